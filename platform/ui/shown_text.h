#pragma once
// What a screen can show of a text. A text handed to the toolkit to be shown
// (a label, a name, a log line, a menu entry, a box's message) is cut to it
// first, so that laying it out costs the same whatever the text holds: its
// first ShownCharacters characters in at most ShownLines lines (an 8K screen
// of 4320 rows holds fewer lines of the smallest type), at most
// ShownLineCharacters on a line (its row of 7680 pixels holds fewer of the
// narrowest glyphs), with an ellipsis where some was left out.
#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::Ui {

constexpr size_t ShownLineCharacters = 4096;
constexpr size_t ShownLines = 1024;
constexpr size_t ShownCharacters = 16 * ShownLineCharacters;
// A menu entry or a caption is one line of a narrow window: at most this many
// characters of it are shown.
constexpr size_t ShownEntryCharacters = 256;

// The part of a text of count characters that its shown form depends on.
inline size_t shownPrefix(size_t count)
{
    return count < ShownCharacters + 1 ? count : ShownCharacters + 1;
}

// The shown form of a text; reads no further than its shown prefix.
std::wstring shownText(std::wstring_view text);
// The shown form of one line of at most `characters` characters.
std::wstring shownLine(std::wstring_view text, size_t characters = ShownEntryCharacters);

} // namespace Platform::Ui
