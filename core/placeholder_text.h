#pragma once
// Texts with printf-style placeholders ("%d", "%3.2f", "%s") that are filled
// by the program itself, never handed to printf as a format: a text that comes
// from a file (a translation) is safe whatever it holds. The placeholders of
// a text of the program's own code are checked against the types of the
// values given for them at compile time.
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace System {

enum class PlaceholderKind : unsigned char {
    Integer, // d i o u x X, with any length
    Real,    // e E f F g G a A, also with "l"
    Text,    // s ls: wide text
    Other,   // every other conversion (n p c m S C hs, "*" or "$"): never filled
};

// One placeholder: "%" [flags] [width] [.precision] [length] conversion.
struct Placeholder {
    size_t begin = 0, end = 0; // [begin, end) in the text
    PlaceholderKind kind = PlaceholderKind::Other;
};

// The first placeholder at or after `at`, which then points behind it; false
// when there is none. "%%" is a percent sign, and a "%" not followed by a
// conversion is text.
constexpr bool nextPlaceholder(std::wstring_view text, size_t& at, Placeholder& out)
{
    auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    auto oneOf = [](std::wstring_view set, wchar_t c) { return set.find(c) != std::wstring_view::npos; };
    for (size_t i = text.find(L'%', at); i != std::wstring_view::npos; i = text.find(L'%', i)) {
        size_t j = i + 1;
        if (j < text.size() && text[j] == L'%') {
            i = j + 1;
            continue;
        }
        bool other = false;
        while (j < text.size() && (text[j] == L'-' || text[j] == L'+' || text[j] == L' ' || text[j] == L'#' ||
                                   text[j] == L'.' || text[j] == L'*' || text[j] == L'$' || text[j] == L'\'' ||
                                   isDigit(text[j]))) {
            other = other || text[j] == L'*' || text[j] == L'$' || text[j] == L'\'';
            ++j;
        }
        const size_t lengthAt = j;
        while (j < text.size() && (text[j] == L'h' || text[j] == L'l' || text[j] == L'L' || text[j] == L'q' ||
                                   text[j] == L'j' || text[j] == L'z' || text[j] == L'Z' || text[j] == L't'))
            ++j;
        if (j >= text.size() || !oneOf(L"diouxXeEfFgGaAcspnmCS", text[j])) {
            i = i + 1; // not a placeholder: the "%" is text
            continue;
        }
        const std::wstring_view length = text.substr(lengthAt, j - lengthAt);
        const wchar_t c = text[j];
        out.begin = i;
        out.end = j + 1;
        if (other)
            out.kind = PlaceholderKind::Other;
        else if (oneOf(L"diouxX", c))
            out.kind = PlaceholderKind::Integer;
        else if (oneOf(L"eEfFgGaA", c))
            out.kind = length.empty() || length == L"l" ? PlaceholderKind::Real : PlaceholderKind::Other;
        else if (c == L's')
            out.kind = length.empty() || length == L"l" ? PlaceholderKind::Text : PlaceholderKind::Other;
        else
            out.kind = PlaceholderKind::Other;
        at = out.end;
        return true;
    }
    at = text.size();
    return false;
}

// Whether two texts hold the same placeholders, written alike, in the same order.
bool samePlaceholders(std::wstring_view a, std::wstring_view b);

// One value for a placeholder.
struct PlaceholderValue {
    PlaceholderKind kind = PlaceholderKind::Other;
    long long integer = 0;
    double real = 0;
    std::wstring_view text;

    PlaceholderValue() = default;
    template <class T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    PlaceholderValue(T value) : kind(PlaceholderKind::Integer), integer(static_cast<long long>(value))
    {
    }
    template <class T>
        requires std::is_floating_point_v<T>
    PlaceholderValue(T value) : kind(PlaceholderKind::Real), real(static_cast<double>(value))
    {
    }
    PlaceholderValue(std::wstring_view value) : kind(PlaceholderKind::Text), text(value) {}
    PlaceholderValue(const std::wstring& value) : kind(PlaceholderKind::Text), text(value) {}
    PlaceholderValue(const wchar_t* value) : kind(PlaceholderKind::Text), text(value ? value : L"") {}
};

// The text with its placeholders filled by the values, in order: a
// placeholder of the kind of its value is written as printf writes it; one
// past the values or of another kind (and every "Other" one) stays as it is
// written. "%%" gives "%".
std::wstring fillPlaceholders(std::wstring_view text, const PlaceholderValue* values, size_t count);

template <class T>
constexpr PlaceholderKind placeholderKindOf()
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>)
        return PlaceholderKind::Other;
    else if constexpr (std::is_integral_v<U>)
        return PlaceholderKind::Integer;
    else if constexpr (std::is_floating_point_v<U>)
        return PlaceholderKind::Real;
    else if constexpr (std::is_constructible_v<std::wstring_view, const U&>)
        return PlaceholderKind::Text;
    else
        return PlaceholderKind::Other;
}

// Called only where a text's placeholders do not fit its values: the compiler
// names it in its error.
void placeholdersDoNotFitTheValues();

// A text of the program's own code whose placeholders take values of the
// types Args, in order: checked when the program is compiled.
template <class... Args>
class PlaceholderText {
public:
    consteval PlaceholderText(const wchar_t* text) : text_(text)
    {
        constexpr PlaceholderKind kinds[] = {placeholderKindOf<Args>()..., PlaceholderKind::Other};
        const std::wstring_view view(text);
        size_t at = 0, count = 0;
        for (Placeholder p; nextPlaceholder(view, at, p); ++count) {
            // More placeholders than values, one the filler does not fill, or a value of another type.
            if (count >= sizeof...(Args) || p.kind == PlaceholderKind::Other || p.kind != kinds[count])
                placeholdersDoNotFitTheValues();
        }
        if (count != sizeof...(Args))
            placeholdersDoNotFitTheValues();
    }
    const wchar_t* text() const { return text_; }

private:
    const wchar_t* text_;
};

} // namespace System
