/*
 * Cuts texts to a bounded form before they are laid out: shownText() keeps several lines,
 * shownLine() the first one only.
 */
#include "platform/ui/shown_text.h"

#include <algorithm>

namespace Platform::Ui {

namespace {
constexpr wchar_t Ellipsis = L'\u2026';
} // namespace

std::wstring shownText(std::wstring_view text)
{
    if (text.size() <= ShownLineCharacters && text.find(L'\n') == std::wstring_view::npos)
        return std::wstring(text);
    const size_t end = std::min(text.size(), ShownCharacters);
    std::wstring kept;
    kept.reserve(end + 1);
    size_t i = 0, lines = 1;
    while (i < end) {
        size_t j = i;
        while (j < end && text[j] != L'\n' && j - i < ShownLineCharacters)
            ++j;
        kept.append(text.substr(i, j - i));
        if (j < end && text[j] == L'\n') {
            // The newline is dropped here, and the count above the limit brings the ellipsis
            // below.
            if (++lines > ShownLines)
                break;
            kept.push_back(L'\n');
            i = j + 1;
        } else if (j < end) {
            // A line longer than a screen's row: the rest of it is left out.
            kept.push_back(Ellipsis);
            while (j < end && text[j] != L'\n')
                ++j;
            i = j;
        } else {
            i = j;
        }
    }
    // A last line that was cut already ends in an ellipsis and gets no second one.
    if ((text.size() > end || lines > ShownLines) && (kept.empty() || kept.back() != Ellipsis))
        kept.push_back(Ellipsis);
    return kept;
}

std::wstring shownLine(std::wstring_view text, size_t characters)
{
    // Without a newline find() gives npos, the largest size_t, which min() passes over. "ab\ncd"
    // gives end 2 and "ab" with an ellipsis.
    const size_t end = std::min({text.size(), characters, text.substr(0, characters).find(L'\n')});
    std::wstring kept(text.substr(0, end));
    if (end < text.size())
        kept.push_back(Ellipsis);
    return kept;
}

} // namespace Platform::Ui
