/*
 * Converts text between wide characters and two byte forms: CP932 through iconv, and file-name
 * bytes through a hand-written UTF-8 coder. The CP932 pair replaces what it cannot convert, while
 * the file-name pair carries undecodable bytes through as lone surrogates and gets them back. The
 * iconv descriptors belong to one thread each and are reset before a conversion starts.
 */
#include "platform/os/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace Platform::Os {

namespace {
constexpr const char* codePage = "CP932";

// One converter per direction and thread: iconv descriptors keep state.
struct Converter {
    // iconv_open reports failure as -1, not null, so valid() and the destructor test for that
    // value.
    iconv_t cd;
    Converter(const char* to, const char* from) : cd(::iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            ::iconv_close(cd);
    }
    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
};
} // namespace

std::string wideToCodePage(std::wstring_view text, char defaultChar)
{
    thread_local Converter conv(codePage, "WCHAR_T");
    std::string out;
    if (!conv.valid() || text.empty())
        return out;
    ::iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    out.reserve(text.size() * 2);
    char buffer[8];
    // One character goes in per call, so a failed conversion costs that character alone and the
    // rest still converts.
    for (wchar_t c : text) {
        char* in = reinterpret_cast<char*>(&c);
        size_t inLeft = sizeof(wchar_t);
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        if (::iconv(conv.cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
            ::iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
            out.push_back(defaultChar);
            continue;
        }
        out.append(buffer, static_cast<size_t>(o - buffer));
    }
    return out;
}

std::wstring codePageToWide(std::string_view bytes)
{
    thread_local Converter conv("WCHAR_T", codePage);
    std::wstring out;
    if (!conv.valid() || bytes.empty())
        return out;
    ::iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    // One slot per byte is the upper bound: a two-byte character fills one slot, and so does a
    // replaced byte.
    out.resize(bytes.size());
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* o = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(wchar_t);
    while (inLeft > 0) {
        // On failure iconv has already moved in and o past the good part, so the replacement lands
        // right behind it.
        if (::iconv(conv.cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                break; // cannot happen: one byte never yields more than one character
            // Invalid or truncated sequence: replace one byte and go on.
            ::iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
            *reinterpret_cast<wchar_t*>(o) = 0xFFFD;
            o += sizeof(wchar_t);
            outLeft -= sizeof(wchar_t);
            ++in;
            --inLeft;
        }
    }
    // outLeft counts unused bytes: a lone two-byte character gets two slots, leaves one, and the
    // length becomes 1.
    out.resize(out.size() - outLeft / sizeof(wchar_t));
    return out;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

size_t utf8Sequence(std::string_view text, size_t i, char32_t& c)
{
    auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    size_t length;
    // The smallest value that needs this length; anything below is overlong, as C0 80, which
    // decodes to 0 under 0x80.
    char32_t min;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    // Refusing surrogates keeps the name round trip exact: ED B2 80 would decode to U+DC80, which
    // wideToLocalName turns into the single byte 80.
    return c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0 : length;
}

std::wstring localNameToWide(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        if (const size_t n = utf8Sequence(bytes, i, c)) {
            out.push_back(static_cast<wchar_t>(c));
            i += n;
        } else {
            // Bytes below 0x80 always decode, so this gives U+DC80..U+DCFF. In "caf\xE9" the lead
            // E9 needs three bytes, has one, and becomes U+DCE9.
            out.push_back(static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return out;
}

std::string wideToLocalName(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        // Must come before the general surrogate test, which would turn the kept byte into U+FFFD;
        // U+DCE9 gives back E9.
        if (c >= 0xDC80 && c <= 0xDCFF) {
            out.push_back(static_cast<char>(c - 0xDC00));
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

} // namespace Platform::Os
