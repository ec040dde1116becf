#pragma once
// The fixed patterns the program matches texts against (wide, ECMAScript
// grammar). One is a regular expression compiled once; the others are
// scanned by hand in one pass, because the expression engine recurses once
// per character (and backtracks) and these texts come from files.
#include <cstddef>
#include <regex>
#include <string_view>

namespace System::Expressions {

// One character allowed in the input plug-in dialog's text field: "[0-9a-zA-Z,_-]".
const std::wregex& inputPluginCharacter();

// A numbered file name split into its parts as "^(.+?)([0-9]+)(\.[^.]+)$"
// splits it: the prefix (at least one character, no line end), the digits
// right before the extension, and the extension from the last dot on (at
// least one character after it). "shot0012.png": "shot", "0012", ".png".
struct NumberedFileName {
    std::wstring_view prefix, digits, suffix;
};
// Whether the name matches; the parts view into name. Linear in its length.
bool numberedFileName(std::wstring_view name, NumberedFileName& parts);
// A script block embedded in a text object's text: "<?script?>", the script
// holding no NUL and ending at the first "?>". Scanned by hand, not by a
// regular expression, whose matcher recurses once per character and overflows
// the stack on a long block.
struct TextScriptBlock {
    size_t begin = 0;        // of "<?"
    size_t end = 0;          // just past "?>"
    size_t scriptBegin = 0;
    size_t scriptLength = 0;
};
// Finds the first block that starts at or after from; false when there is
// none. Linear in the length of the text.
bool findTextScriptBlock(std::wstring_view text, size_t from, TextScriptBlock& block);
// Whether the characters [from, to), put into the text, touch its scripts:
// a block overlaps them, or a block stands that the text without them does
// not hold in the same place (a NUL put into a block frees a block inside it).
bool touchesTextScriptBlock(std::wstring_view text, size_t from, size_t to);

} // namespace System::Expressions
