#include "script/lua_error_report.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace Plugin {

namespace {

// The line that starts at pos and where the next one starts (lines end at
// CR, LF or CR LF).
std::string_view takeLine(std::string_view text, size_t& pos)
{
    const size_t start = pos;
    while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n')
        ++pos;
    const std::string_view line = text.substr(start, pos - start);
    if (pos < text.size() && text[pos] == '\r')
        ++pos;
    if (pos < text.size() && text[pos] == '\n' && (pos == start + line.size() || text[pos - 1] == '\r'))
        ++pos;
    return line;
}

} // namespace

// The log text of an interpreter error: "[chunk]:line: message" becomes the
// message and up to three lines of the chunk from the line before the failed
// one; any other message stays as it is.
std::string formatErrorReport(const std::string& message, std::string_view chunk)
{
    size_t i = 0;
    int depth = 0;
    bool closed = false;
    for (; i < message.size(); ++i) {
        if (message[i] == '[') {
            ++depth;
        } else if (message[i] == ']' && depth > 0) {
            if (depth == 1) {
                closed = true;
                ++i;
                break;
            }
            --depth;
        }
    }
    if (!closed || i >= message.size() || message[i] != ':')
        return message;
    ++i;
    while (i < message.size() && message[i] == ' ')
        ++i;
    const size_t numberStart = i;
    while (i < message.size() && message[i] != ':' && static_cast<unsigned char>(message[i]) >= 0x20)
        ++i;
    if (i >= message.size() || message[i] != ':')
        return message;
    // Leading digits count, and a number too large for an int saturates.
    long long line = 0;
    size_t digits = 0;
    for (size_t k = numberStart; k < i && message[k] >= '0' && message[k] <= '9'; ++k, ++digits)
        line = std::min<long long>(line * 10 + (message[k] - '0'), INT_MAX);
    if (digits == 0)
        return message;
    const size_t space = message.find(' ', i + 1);
    if (space == std::string::npos || space + 1 >= message.size())
        return message;
    std::string text = message.substr(space + 1);
    size_t pos = 0;
    for (long long skip = line - 2; skip > 0 && pos < chunk.size(); --skip)
        takeLine(chunk, pos);
    for (int n = 0; n < 3 && pos < chunk.size(); ++n) {
        text += "\r\n> ";
        text += takeLine(chunk, pos);
    }
    return text;
}

} // namespace Plugin
