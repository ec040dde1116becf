#pragma once
// A text in the forms files from elsewhere hold it: LF line ends made CRLF or
// CR alone, UTF-16 of either byte order with or without its mark, and a part
// of it replaced (a damage).
#include "core/text.h"

#include <algorithm>
#include <functional>
#include <string>

namespace TestKit {

inline std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// CRLF line ends made CR alone.
inline std::string crOnly(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

// The text from the first `from` on with CR alone for its line ends, the
// part before as it was: a tail pasted from another editor, two files joined.
inline std::string crTail(const std::string& text, const std::string& from)
{
    const size_t at = text.find(from);
    return text.substr(0, at) + crOnly(text.substr(at));
}

// UTF-16 of a UTF-8 text, with its byte-order mark unless told not to.
inline std::string utf16(const std::string& text, bool little, bool mark = true)
{
    std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (wchar_t c : System::utf8ToWide(text)) {
        auto unit = [&](unsigned u) {
            out += little ? char(u & 0xFF) : char(u >> 8);
            out += little ? char(u >> 8) : char(u & 0xFF);
        };
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(unsigned(c));
        }
    }
    return out;
}

// An edit of a text: its first `from` replaced by `to`.
inline std::function<void(std::string&)> replacing(std::string from, std::string to)
{
    return [from, to](std::string& text) { text.replace(text.find(from), from.size(), to); };
}

} // namespace TestKit
