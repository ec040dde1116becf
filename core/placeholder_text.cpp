#include "core/placeholder_text.h"

#include <cwchar>

namespace System {

namespace {

// The text between placeholders: "%%" gives "%", any other "%" stays.
void appendText(std::wstring& out, std::wstring_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'%')
            ++i;
    }
}

struct Spec {
    bool left = false;
    std::wstring_view flags;
    int width = -1, precision = -1;
    wchar_t conversion = 0;
};

// Reads flags, width and precision of a placeholder; false when a number is
// longer than three digits (no text of the program pads that far).
bool readSpec(std::wstring_view placeholder, Spec& spec)
{
    size_t i = 1;
    const size_t flagsAt = i;
    for (; i < placeholder.size() && std::wstring_view(L"-+ #0").find(placeholder[i]) != std::wstring_view::npos; ++i)
        spec.left = spec.left || placeholder[i] == L'-';
    spec.flags = placeholder.substr(flagsAt, i - flagsAt);
    auto number = [&](int& value) {
        const size_t from = i;
        value = 0;
        // Digits past the fourth are counted, not added: a long run of them
        // would overflow the value before the length refuses it.
        for (; i < placeholder.size() && placeholder[i] >= L'0' && placeholder[i] <= L'9'; ++i)
            if (i - from < 4)
                value = value * 10 + (placeholder[i] - L'0');
        return i - from <= 3;
    };
    if (i < placeholder.size() && placeholder[i] >= L'1' && placeholder[i] <= L'9' && !number(spec.width))
        return false;
    if (i < placeholder.size() && placeholder[i] == L'.') {
        ++i;
        if (!number(spec.precision))
            return false;
    }
    spec.conversion = placeholder.back();
    return true;
}

void appendPadded(std::wstring& out, std::wstring_view text, const Spec& spec)
{
    const size_t pad = spec.width > 0 && size_t(spec.width) > text.size() ? size_t(spec.width) - text.size() : 0;
    if (!spec.left)
        out.append(pad, L' ');
    out.append(text);
    if (spec.left)
        out.append(pad, L' ');
}

// One value as printf writes it with the placeholder; false when it cannot.
bool appendValue(std::wstring& out, std::wstring_view placeholder, const PlaceholderValue& value)
{
    Spec spec;
    if (!readSpec(placeholder, spec))
        return false;
    if (value.kind == PlaceholderKind::Text) {
        std::wstring_view text = value.text;
        if (spec.precision >= 0 && text.size() > size_t(spec.precision))
            text = text.substr(0, size_t(spec.precision));
        appendPadded(out, text, spec);
        return true;
    }
    // The C library writes numbers, with a format made here of the read parts
    // and the length the value is passed with.
    std::wstring format = L"%";
    format += spec.flags;
    if (spec.width >= 0)
        format += std::to_wstring(spec.width);
    if (spec.precision >= 0)
        format += L"." + std::to_wstring(spec.precision);
    wchar_t buffer[2048];
    int n = -1;
    if (value.kind == PlaceholderKind::Integer) {
        format += L"ll";
        format += spec.conversion;
        if (spec.conversion == L'd' || spec.conversion == L'i')
            n = std::swprintf(buffer, std::size(buffer), format.c_str(), value.integer);
        else
            n = std::swprintf(buffer, std::size(buffer), format.c_str(), static_cast<unsigned long long>(value.integer));
    } else if (value.kind == PlaceholderKind::Real) {
        format += spec.conversion;
        n = std::swprintf(buffer, std::size(buffer), format.c_str(), value.real);
    }
    if (n < 0)
        return false;
    out.append(buffer, size_t(n));
    return true;
}

} // namespace

bool samePlaceholders(std::wstring_view a, std::wstring_view b)
{
    size_t atA = 0, atB = 0;
    Placeholder pa, pb;
    for (;;) {
        const bool moreA = nextPlaceholder(a, atA, pa), moreB = nextPlaceholder(b, atB, pb);
        if (moreA != moreB)
            return false;
        if (!moreA)
            return true;
        if (a.substr(pa.begin, pa.end - pa.begin) != b.substr(pb.begin, pb.end - pb.begin))
            return false;
    }
}

std::wstring fillPlaceholders(std::wstring_view text, const PlaceholderValue* values, size_t count)
{
    std::wstring out;
    out.reserve(text.size());
    size_t at = 0, copied = 0, index = 0;
    for (Placeholder p; nextPlaceholder(text, at, p); ++index) {
        appendText(out, text.substr(copied, p.begin - copied));
        const std::wstring_view placeholder = text.substr(p.begin, p.end - p.begin);
        const bool fits = index < count && p.kind != PlaceholderKind::Other && values[index].kind == p.kind;
        if (!fits || !appendValue(out, placeholder, values[index]))
            out.append(placeholder);
        copied = p.end;
    }
    appendText(out, text.substr(copied));
    return out;
}

} // namespace System
