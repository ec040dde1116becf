/*
 * Gives parameter items their shared fallbacks and the length checks that refuse oversized values
 * by throwing. Script and older-file values go through the item's own fromString unless its class
 * overrides them.
 */
#include "effect/effect_item.h"

#include "core/failure.h"

#include <string>

namespace Effect {

EffectItem::EffectItem(EffectItemList& owner, uint8_t kind, std::wstring name) : kind(kind), name(std::move(name))
{
    // The list holds a plain pointer and the destructor does not remove it, so the list must not
    // be used after the item is gone.
    owner.push_back(this);
}

EffectItem::~EffectItem() = default;

void EffectItem::fromScriptString(const std::string& text)
{
    fromString(text);
}

void EffectItem::fromTsoString(const std::string& text, const std::wstring&, const wchar_t*, bool)
{
    fromString(text);
}

const wchar_t* EffectItem::getFilePath() const
{
    return nullptr;
}

void EffectItem::setFilePath(const wchar_t*)
{
    throw System::makeException("Effect::EffectItem::setFilePath", "not implement.", nullptr);
}

int EffectItem::shownSceneId() const
{
    return 0;
}

void checkItemLength(size_t length, size_t limit, const char* place)
{
    if (length > limit)
        throw System::makeException(place, "text is too long.", ("length=" + std::to_string(length)).c_str());
}

void checkItemBytes(const std::string& utf8, size_t limit, const char* place)
{
    // With a limit of 100, 404 bytes are at least 101 characters and are refused, while 403 pass
    // here and need checkItemLength once converted.
    if (utf8.size() / 4 > limit)
        checkItemLength(utf8.size() / 4, limit, place);
}

void throwDifferentItemClass(const char* place)
{
    throw System::makeException(place, "different item class.", nullptr);
}

} // namespace Effect
