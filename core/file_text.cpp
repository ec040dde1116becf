/*
 * Reads whole files within a size limit, brings their text to UTF-8 or wide characters, and words
 * the reason when that fails. The bytes are fetched first and decoded next; the two text readers
 * chain these steps and stop at the first state other than Read. That state then goes to
 * whyNotRead or notReadText for the message. FileLines walks a text line by line, keeping its
 * place between calls.
 */
#include "core/file_text.h"

#include "core/error_words.h"
#include "core/narrow_text.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "platform/os/file.h"

#include <cerrno>

namespace System {

namespace {

// Writes one to four bytes by the size of the code: 0x20AC becomes E2 82 AC. Surrogates are not
// checked for here; decodeFileText joins or refuses them before it calls.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A first UTF-16 unit of ASCII (a section's "[", a key's first letter, a
// comment's ";"), which no UTF-8 text begins with: a character and a zero byte.
bool asciiUnit(unsigned char character, unsigned char zero)
{
    return zero == 0 && character >= 0x09 && character < 0x80;
}

} // namespace

// On success text is a view into bytes or, for UTF-16, into storage, so both must outlive it.
// Bytes taken as UTF-8 are passed on without a check of their validity. After BadText both text
// and storage are empty.
FileTextState decodeFileText(std::string_view bytes, std::string& storage, std::string_view& text)
{
    storage.clear();
    text = {};
    bool little = false, big = false;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        text = bytes.substr(3);
        return FileTextState::Read;
    }
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            little = true;
            bytes.remove_prefix(2);
        } else if (b0 == 0xFE && b1 == 0xFF) {
            big = true;
            bytes.remove_prefix(2);
        } else {
            // Without a mark the first two bytes decide: 5B 00 is little-endian "[", 00 5B is
            // big-endian. Both cannot hold, since each needs a zero where the other needs a
            // character.
            little = asciiUnit(b0, b1);
            big = asciiUnit(b1, b0);
        }
    }
    if (!little && !big) {
        text = bytes;
        return FileTextState::Read;
    }
    // An odd count leaves half a unit at the end; past this point unit(i) can read two bytes at
    // every even i.
    if (bytes.size() % 2 != 0)
        return FileTextState::BadText;
    auto unit = [&](size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return little ? char32_t(a | b << 8) : char32_t(b | a << 8);
    };
    // A unit gives at most three bytes and a surrogate pair four for its two units, so the text
    // never outgrows this.
    storage.reserve(bytes.size() / 2 * 3);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xE000) {
            // The second half is read only when both its bytes are there. A pair cut off by the
            // end, or a low half that comes first, leaves 0 here, which the next test refuses.
            const char32_t low = c < 0xDC00 && i + 3 < bytes.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low >= 0xE000) {
                storage.clear();
                return FileTextState::BadText;
            }
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The highest pair gives
            // 0x10FFFF, which still fits four UTF-8 bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(storage, c);
    }
    text = storage;
    return FileTextState::Read;
}

FileTextState readFileBytes(const std::wstring& path, uint64_t limit, std::string& bytes)
{
    switch (Platform::Os::readPlainFile(toLocalPath(path), limit, bytes)) {
    case 0: return FileTextState::Read;
    case ENOENT: return FileTextState::Missing;
    case EFBIG: return FileTextState::TooLarge;
    // The error number is lost here, so whyNotRead probes the file again to find the cause.
    default: return FileTextState::NotReadable;
    }
}

// The limit bounds the bytes in the file: UTF-16 text can grow by half when decoded. On failure
// text is left empty.
FileTextState readFileText(const std::wstring& path, uint64_t limit, std::string& text)
{
    text.clear();
    std::string bytes;
    if (const FileTextState state = readFileBytes(path, limit, bytes); state != FileTextState::Read)
        return state;
    std::string storage;
    std::string_view decoded;
    const FileTextState state = decodeFileText(bytes, storage, decoded);
    if (state != FileTextState::Read)
        return state;
    // Whole buffers are moved rather than copied: storage after UTF-16, bytes when nothing was
    // taken off the front. Only a text that followed a UTF-8 mark, or an empty one after a UTF-16
    // mark, reaches the assign.
    if (decoded.data() == storage.data() && !storage.empty())
        text = std::move(storage);
    else if (decoded.size() == bytes.size())
        text = std::move(bytes);
    else
        text.assign(decoded);
    return FileTextState::Read;
}

FileTextState readFileWideText(const std::wstring& path, size_t limit, std::wstring& text)
{
    text.clear();
    // A character takes at most four bytes in UTF-8 and in UTF-16, with a
    // byte-order mark of at most three before them.
    std::string bytes;
    if (const FileTextState state = readFileBytes(path, uint64_t(limit) * 4 + 3, bytes); state != FileTextState::Read)
        return state;
    std::string storage;
    std::string_view decoded;
    if (const FileTextState state = decodeFileText(bytes, storage, decoded); state != FileTextState::Read)
        return state;
    // The text ends at its first zero character; whatever follows is dropped and does not count
    // towards the limit.
    std::wstring wide = narrowToWide(decoded.substr(0, decoded.find('\0')));
    // The byte bound alone is not enough: with a limit of 10 it lets 43 bytes through, which may
    // be 43 ASCII characters.
    if (wide.size() > limit)
        return FileTextState::TooLarge;
    text = std::move(wide);
    return FileTextState::Read;
}

// Null is returned for Read. The words are not yet translated; notReadText does that.
const wchar_t* whyNotRead(const std::wstring& path, FileTextState state, const wchar_t* tooLarge)
{
    switch (state) {
    case FileTextState::Read: return nullptr;
    case FileTextState::Missing: return L"指定のファイルが存在しません";
    case FileTextState::TooLarge: return tooLarge ? tooLarge : L"ファイルが大きすぎます";
    case FileTextState::BadText: return L"UTF-16 の文字列が壊れています";
    case FileTextState::NotReadable: break;
    }
    // The file may have changed since it was read, so it can turn out to be missing only now.
    switch (const int error = Platform::Os::probePlainFile(toLocalPath(path))) {
    case ENOENT: return L"指定のファイルが存在しません";
    case ENODEV: return NotPlainFile;
    default:
        if (const wchar_t* words = ErrorWords::of(error, ErrorWords::Doing::Reading))
            return words;
        return L"ファイルを開けませんでした";
    }
}

std::wstring notReadText(const std::wstring& path, FileTextState state, const wchar_t* tooLarge)
{
    using Translate::Table;
    // The path goes into the message as it is; only the heading and the reason are translated.
    const wchar_t* why = whyNotRead(path, state, tooLarge);
    return Translate::translate(Table::Message, std::wstring(L"ファイルの読み込みに失敗しました")) + L"\n\n" + path +
           L" : " + Translate::translate(Table::Message, std::wstring(why ? why : L""));
}

// LF, CR and CR LF each end a line, and line is a view into the text. A break at the very end adds
// no empty line: "a\n" gives "a" alone, while "\n\n" gives two empty lines.
bool FileLines::next(std::string_view& line)
{
    if (at_ >= text_.size())
        return false;
    // The next LF and CR are found once each and kept until passed, so a
    // long run of lines of one kind does not make the other be looked for
    // again at every line.
    auto find = [&](char c, size_t& cached) {
        // npos is kept as an answer too: once a character is known not to follow, it is not
        // searched for again.
        if (!looked_ || (cached != std::string_view::npos && cached < at_))
            cached = text_.find(c, at_);
    };
    find('\n', lf_);
    find('\r', cr_);
    looked_ = true;
    const size_t end = std::min(std::min(lf_, cr_), text_.size());
    line = text_.substr(at_, end - at_);
    // After a last line without a break this is one past the size, which the test at the top also
    // takes as the end.
    at_ = end + 1;
    // Without this step CR LF would count as two breaks: in "a\r\nb" the line after "a" would be
    // an empty one.
    if (end < text_.size() && text_[end] == '\r' && at_ < text_.size() && text_[at_] == '\n')
        ++at_;
    ++number_;
    return true;
}

} // namespace System
