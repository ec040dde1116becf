/*
 * Finds line ends in a text held in memory, so a caller alternates findLineEnd and skipLineEnd to
 * walk it line by line.
 */
#include "effect/text_file.h"

namespace Effect {

size_t findLineEnd(std::string_view text, size_t start)
{
    const size_t end = text.find_first_of("\r\n", start);
    return end == std::string_view::npos ? text.size() : end;
}

size_t skipLineEnd(std::string_view text, size_t end)
{
    if (end >= text.size())
        return text.size();
    // CR LF counts as one end: in "a\r\nb", end 1 gives 3, not an empty line between.
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
        return end + 2;
    return end + 1;
}

} // namespace Effect
