#include "ui/window/number_text.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Window::NumberText {

namespace {

bool isDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// The ASCII text between the blanks around it.
std::string trimmedAscii(std::wstring_view text)
{
    const std::wstring ascii = toAscii(text);
    const size_t first = ascii.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    const size_t last = ascii.find_last_not_of(L" \t");
    std::string out;
    for (size_t i = first; i <= last; ++i) {
        const wchar_t c = ascii[i];
        // Anything beyond ASCII is no part of a number: it stays as a mark that fails the shape.
        out += c < 0x80 ? char(c) : '\x7f';
    }
    return out;
}

// [sign] digits [. digits] or [sign] . digits, then [e [sign] digits]; integers: [sign] digits.
bool hasShape(const std::string& s, bool integer)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (integer)
        return digits > 0 && i == s.size();
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == s.size();
}

} // namespace

std::wstring toAscii(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out) {
        if (c >= 0xFF10 && c <= 0xFF19)
            c = wchar_t(L'0' + (c - 0xFF10));
        else if (c == 0xFF0B)
            c = L'+';
        else if (c == 0xFF0D || c == 0x2212)
            c = L'-';
        else if (c == 0xFF0E)
            c = L'.';
        else if (c == 0xFF45)
            c = L'e';
        else if (c == 0xFF25)
            c = L'E';
        else if (c == 0x3000)
            c = L' ';
    }
    return out;
}

bool parseInteger(std::wstring_view text, int& value)
{
    const std::string s = trimmedAscii(text);
    if (!hasShape(s, true))
        return false;
    errno = 0;
    const long long parsed = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = int(parsed);
    return true;
}

bool parseNumber(std::wstring_view text, double& value)
{
    const std::string s = trimmedAscii(text);
    if (!hasShape(s, false))
        return false;
    errno = 0;
    const double parsed = std::strtod(s.c_str(), nullptr);
    // Beyond the double range there is no number; below it the nearest one (0 included) is that number.
    if (!std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

} // namespace Window::NumberText
