#pragma once
// The program's narrow texts (log lines, failure reports) are UTF-8.
#include <string>
#include <string_view>

namespace System {

// A narrow text as wide text: UTF-8, or CP932 when it is not valid UTF-8
// (texts of older files and modules).
std::wstring narrowToWide(std::string_view text);
// The longest prefix of at most size bytes that does not end inside a UTF-8 sequence.
size_t utf8Prefix(std::string_view text, size_t size);

} // namespace System
