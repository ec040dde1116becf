#pragma once
// The name a file made of a person's name is given.
#include <cstddef>
#include <string>

namespace System {

// The name when it and a tail of tailBytes (UTF-8: an extension with its
// dot, say) fit a folder entry's 255 bytes, else its first whole characters
// that leave the tail room.
std::wstring fitFileName(const std::wstring& name, size_t tailBytes);

} // namespace System
