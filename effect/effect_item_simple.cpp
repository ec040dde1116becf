/*
 * Moves the values of integer, check, multi-line and one-line text items to and from the strings
 * that files hold. The text readers decode into a local string and assign it only after the last
 * size check, so an exception on the way leaves the old text standing. Both text classes carry an
 * origin beside their characters, and the methods here that replace the text update the origin
 * with it. For undo, makeDifference shrinks a pair of text items to what differs, and setData
 * later puts such a piece back into a full text.
 */
#include "effect/effect_item_simple.h"

#include "core/text.h"
#include "effect/item_text.h"

namespace Effect {

// ---- Integer ----

EffectItemInteger::EffectItemInteger(EffectItemList& owner, std::wstring name, int value, int minValue, int maxValue,
                                     uint8_t kind, const wchar_t* zeroText)
    : EffectItemBase(owner, kind, std::move(name)), value(value), defaultValue(value), minValue(minValue),
      maxValue(maxValue), zeroText(zeroText)
{
}

std::string EffectItemInteger::toString() const
{
    return std::to_string(value);
}

void EffectItemInteger::fromString(const std::string& text)
{
    value = parseInt(text);
}

// ---- Check ----

EffectItemCheck::EffectItemCheck(EffectItemList& owner, std::wstring name, bool value)
    : EffectItemCheck(owner, EffectItemKind::Check, std::move(name), value)
{
}

// Lets a derived class pass its own kind, as the check button does with CheckButton.
EffectItemCheck::EffectItemCheck(EffectItemList& owner, uint8_t kind, std::wstring name, bool value)
    : EffectItemBase(owner, kind, std::move(name)), value(value)
{
}

std::string EffectItemCheck::toString() const
{
    return value ? "1" : "0";
}

void EffectItemCheck::fromString(const std::string& text)
{
    // Any nonzero integer sets the box, so "2" is read as set and written back as "1".
    value = parseInt(text) != 0;
}

EffectItemCheckButton::EffectItemCheckButton(EffectItemList& owner, std::wstring name, bool value, float left,
                                             float right)
    : EffectItemBase(owner, EffectItemKind::CheckButton, std::move(name), value), left(left), right(right)
{
}

// ---- Text ----

EffectItemText::EffectItemText(EffectItemList& owner, std::wstring name, std::wstring text)
    : EffectItemBase(owner, EffectItemKind::Text, std::move(name)), text(std::move(text))
{
}

void EffectItemText::setData(const EffectItem& source)
{
    auto& s = itemOfClass<EffectItemText>(source, "Effect::EffectItemText::setData");
    // Two zero lengths mean either a plain text or a difference with nothing in common at its
    // ends. In both cases the source text is the whole new text, so copying is right.
    if (s.prefixLength == 0 && s.suffixLength == 0) {
        text = s.text;
        origin = s.origin;
        return;
    }
    // This item's text may be shorter than the one the difference was cut from. The prefix is
    // limited to the text and the suffix to what the prefix leaves, so the two never overlap and
    // substr stays in range.
    const size_t prefix = std::min<size_t>(s.prefixLength, text.size());
    const size_t suffix = std::min<size_t>(s.suffixLength, text.size() - prefix);
    // With "abXcd" here and a source of "YZ" with prefix 2 and suffix 2, the result is "ab" + "YZ"
    // + "cd" = "abYZcd".
    std::wstring result = text.substr(0, prefix) + s.text + text.substr(text.size() - suffix);
    // The splice is given both the old text and the result, so it has to run before the move
    // replaces the old one.
    origin.splice(text, prefix, suffix, s.origin, s.text, result);
    text = std::move(result);
}

void EffectItemText::setText(std::wstring after, const PutIn* putIn)
{
    // The origin must follow first, since the move below empties the argument. A putIn is then
    // marked against the text already stored.
    origin.follow(after);
    text = std::move(after);
    if (putIn)
        origin.put(text, putIn->from, putIn->to, putIn->origin, putIn->text);
}

std::string EffectItemText::toString() const
{
    std::wstring escaped;
    escaped.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\\') {
            escaped += L"\\\\";
        } else if (c == L'\r') {
            // CR LF, a lone CR and a lone LF are all written as one "\n", so a text read back
            // holds only line feeds.
            escaped += L"\\n";
            if (i + 1 < text.size() && text[i + 1] == L'\n')
                ++i;
        } else if (c == L'\n') {
            escaped += L"\\n";
        } else {
            escaped += c;
        }
    }
    return System::wideToUtf8(escaped);
}

std::wstring EffectItemText::unescape(std::wstring_view wide)
{
    std::wstring out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        // Pairs are consumed from left to right, so two backslashes followed by n give a backslash
        // and the letter n, not a line feed. A backslash before any other character, or at the
        // very end, is kept as it is.
        if (wide[i] == L'\\' && i + 1 < wide.size()) {
            if (wide[i + 1] == L'\\') {
                out += L'\\';
                ++i;
                continue;
            }
            if (wide[i + 1] == L'n') {
                out += L'\n';
                ++i;
                continue;
            }
        }
        out += wide[i];
    }
    return out;
}

void EffectItemText::fromString(const std::string& utf8)
{
    constexpr const char* Place = "Effect::EffectItemText::fromString";
    // Each escaped character ("\\", "\n") is two bytes.
    checkItemBytes(utf8, 2 * ItemTextLimit, Place);
    std::wstring out = unescape(System::utf8ToWide(utf8));
    // Counted again after unescaping, because the byte check above allows for text made wholly of
    // two-byte escapes.
    checkItemLength(out.size(), ItemTextLimit, Place);
    text = std::move(out);
    origin.clear(); // a reader of a file marks what the file brought
}

void EffectItemText::fromTsoString(const std::string& value, const std::wstring& key, const wchar_t*, bool)
{
    // Other keys carry the ordinary escaped form.
    if (key != L"text") {
        fromString(value);
        return;
    }
    // Four digits a unit, two units at most a character.
    checkItemLength(value.size() / 8, ItemTextLimit, "Effect::EffectItemText::fromTsoString");
    std::wstring out;
    // Fewer than four digits left at the end are dropped.
    for (size_t i = 0; i + 4 <= value.size(); i += 4) {
        int low = parseInt(value.substr(i, 2), 16);
        int high = parseInt(value.substr(i + 2, 2), 16);
        // "4230" gives low 0x42 and high 0x30, so the unit is 0x3042. "3DD800DE" gives 0xD83D and
        // then 0xDE00, which the branch below joins into 0x1F600.
        wchar_t unit = static_cast<wchar_t>(low | (high << 8));
        // Surrogate pairs of the UTF-16 text become one code point.
        if (unit >= 0xDC00 && unit <= 0xDFFF && !out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF)
            out.back() = static_cast<wchar_t>(0x10000 + ((out.back() - 0xD800) << 10) + (unit - 0xDC00));
        else
            out += unit;
    }
    checkItemLength(out.size(), ItemTextLimit, "Effect::EffectItemText::fromTsoString");
    text = std::move(out);
    origin.clear();
}

void EffectItemText::makeDifference(EffectItemText& oldItem, EffectItemText& newItem)
{
    const std::wstring& a = oldItem.text;
    const std::wstring& b = newItem.text;
    size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p] && a[p] != 0)
        ++p;
    if (p == a.size() && p == b.size())
        return; // the same text: nothing to cut
    size_t q = 0;
    // The bounds leave out the prefix, so no character is counted twice. For "aa" and "aaa", p is
    // 2 and q stays 0, leaving "" and "a"; without the bound the lengths below would wrap around.
    while (q < a.size() - p && q < b.size() - p && a[a.size() - 1 - q] == b[b.size() - 1 - q])
        ++q;
    std::wstring oldMiddle = a.substr(p, a.size() - p - q);
    std::wstring newMiddle = b.substr(p, b.size() - p - q);
    // a and b refer to the items' own texts, so the origins must be cut before those texts are
    // replaced.
    oldItem.origin = oldItem.origin.part(a, p, a.size() - q);
    newItem.origin = newItem.origin.part(b, p, b.size() - q);
    oldItem.text = std::move(oldMiddle);
    newItem.text = std::move(newMiddle);
    // Both items get the same lengths, so setData can apply either one to the other's full text,
    // which serves undo as well as redo.
    oldItem.prefixLength = newItem.prefixLength = static_cast<int>(p);
    oldItem.suffixLength = newItem.suffixLength = static_cast<int>(q);
}

// ---- String ----

EffectItemString::EffectItemString(EffectItemList& owner, std::wstring name, std::wstring text, uint8_t kind)
    : EffectItemBase(owner, kind, std::move(name)), text(std::move(text))
{
}

std::string EffectItemString::toString() const
{
    return System::wideToUtf8(text);
}

void EffectItemString::fromString(const std::string& utf8)
{
    constexpr const char* Place = "Effect::EffectItemString::fromString";
    // The limit is not doubled as for the multi-line text, since nothing is escaped here.
    checkItemBytes(utf8, ItemTextLimit, Place);
    std::wstring wide = System::utf8ToWide(utf8);
    checkItemLength(wide.size(), ItemTextLimit, Place);
    text = std::move(wide);
    origin.clear(); // a reader of a file marks what the file brought
}

void EffectItemString::setText(std::wstring after, const PutIn* putIn)
{
    // The same order as in the multi-line item: follow before the move, put after it.
    origin.follow(after);
    text = std::move(after);
    if (putIn)
        origin.put(text, putIn->from, putIn->to, putIn->origin, putIn->text);
}

} // namespace Effect
