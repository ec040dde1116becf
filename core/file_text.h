#pragma once
// The text of a file from outside (settings, lists, projects, aliases,
// language files, presets, palettes), as every reader of one takes it: read
// within a bound, decoded to UTF-8 and cut into lines at every line end.
//
// Encodings: UTF-8, its byte-order mark dropped; UTF-16 of either byte
// order, told by its mark or, without one, by a first character of ASCII
// beside a zero byte (what a text editor saves as "Unicode"). Line ends: CR
// LF, LF and CR alone, mixed in any way (two files joined, a part pasted from
// another editor).
#include <cstdint>
#include <string>
#include <string_view>

namespace System {

enum class FileTextState : uint8_t {
    Read,        // read and decoded whole
    Missing,     // no file there: nothing to read, nothing lost
    NotReadable, // it exists but could not be read (permissions, a pipe, a device, a folder)
    TooLarge,    // over the reader's bound
    BadText,     // UTF-16 that is broken (an odd byte count, a lone surrogate)
};

// Whether a file in that state was read with nothing of it left out.
inline bool isWhole(FileTextState state)
{
    return state == FileTextState::Read || state == FileTextState::Missing;
}

// The UTF-8 text of a file's bytes: a view of the bytes themselves, or of
// storage when they were converted. BadText when they are broken UTF-16
// (text is then empty).
FileTextState decodeFileText(std::string_view bytes, std::string& storage, std::string_view& text);

// Reads the bytes of the file (path expanded) of at most limit bytes; a state
// other than Read leaves bytes empty.
FileTextState readFileBytes(const std::wstring& path, uint64_t limit, std::string& bytes);

// Reads the file (path expanded) of at most limit bytes and decodes it into
// text (UTF-8; line ends as they came). A state other than Read leaves text
// empty.
FileTextState readFileText(const std::wstring& path, uint64_t limit, std::string& text);

// Reads a text the user hands over whole (a .txt dropped on a field or the
// timeline) of at most limit characters: the bytes are bounded before the read
// (what that many characters take at most), decoded (UTF-16 by the rules
// above, else UTF-8, else the ANSI code page) and cut at a NUL. TooLarge when
// the text holds more characters; a state other than Read leaves text empty.
FileTextState readFileWideText(const std::wstring& path, size_t limit, std::wstring& text);

// The why of a file that is there and no plain file (see whyNotRead).
inline constexpr const wchar_t* NotPlainFile = L"通常のファイルではありません";

// Why a file (path expanded) in a state other than Read was not read, as a
// key of the Message table for the user's box: it is missing, no plain file
// (a pipe, a device, a folder), not to be read by this user, too large
// (tooLarge, by default the file's size), or damaged UTF-16.
const wchar_t* whyNotRead(const std::wstring& path, FileTextState state, const wchar_t* tooLarge = nullptr);
// The box text for it in the user's language: "Failed to read the file",
// then "path : why".
std::wstring notReadText(const std::wstring& path, FileTextState state, const wchar_t* tooLarge = nullptr);

// The lines of a text, each without its end, numbered from 1. Each byte is
// looked at a bounded number of times, whatever the mix of line ends.
class FileLines {
public:
    explicit FileLines(std::string_view text) : text_(text) {}
    // The next line; false past the last one. A text that ends with a line end
    // has no empty line after it.
    bool next(std::string_view& line);
    // The number of the line next gave last.
    int number() const { return number_; }

private:
    std::string_view text_;
    size_t at_ = 0;
    size_t lf_ = 0, cr_ = 0; // the next LF and CR at or after at_ (npos when none), once looked for
    bool looked_ = false;
    int number_ = 0;
};

} // namespace System
