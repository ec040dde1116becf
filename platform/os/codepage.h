#pragma once
// The legacy "ANSI code page" of older files and of narrow report texts: CP932.
#include <string>
#include <string_view>

namespace Platform::Os {

// Characters the code page lacks become defaultChar.
std::string wideToCodePage(std::wstring_view text, char defaultChar = '?');
// Bytes that do not decode become U+FFFD.
std::wstring codePageToWide(std::string_view bytes);

// The length of the valid UTF-8 sequence at text[i] and its character; 0 when
// none starts there (a bad lead or follower, cut short, overlong, a surrogate
// or past U+10FFFF).
size_t utf8Sequence(std::string_view text, size_t i, char32_t& c);
// Appends the UTF-8 bytes of a character (a valid scalar value).
void appendUtf8(std::string& out, char32_t c);

// A file name's bytes as wide text and back, the same bytes after the round
// trip: UTF-8, and each byte that is not part of valid UTF-8 (a name made on
// a system of another encoding, Latin-1 "caf\xE9") as U+DC80..U+DCFF, which
// no valid text holds alone.
std::wstring localNameToWide(std::string_view bytes);
std::string wideToLocalName(std::wstring_view text);

} // namespace Platform::Os
