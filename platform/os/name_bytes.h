#pragma once
// File names made of a person's or a project's name and something added to
// it: what a folder entry takes.
#include <cstddef>
#include <string>

namespace Platform::Os {

// The longest name of a folder entry (NAME_MAX of Linux's file systems), in bytes.
constexpr size_t NameBytesMax = 255;
// The name (UTF-8) when it and a tail of tailBytes fit a folder entry's name,
// else its first bytes that leave the tail room, never cutting a character:
// a name the folder cannot take fails every write.
std::string fittingStem(const std::string& name, size_t tailBytes);

} // namespace Platform::Os
