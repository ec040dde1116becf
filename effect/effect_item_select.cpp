/*
 * Holds a choice as an integer and reads and writes it as the label that a list gives it. A list
 * maps both ways, value to label and label to value, and several items can point to the same one.
 * Fixed tables and the font families each get their list on first use, guarded against several
 * threads. Items read through the raw list pointer, while the shared pointer beside it only keeps
 * the list alive.
 */
#include "effect/effect_item_select.h"

#include "core/setting_service.h"
#include "core/text.h"
#include "effect/item_text.h"
#include "media/direct2d_service.h"
#include "platform/os/waits.h"


namespace Effect {

// ---- SharedList ----

std::shared_ptr<EffectItemSelect::SharedList> EffectItemSelect::SharedList::create()
{
    return std::make_shared<SharedList>();
}

// Lists are keyed by the table's address, so equal tables at two addresses get two lists. The
// returned reference stays good after the lock is released, because map nodes do not move and
// nothing is erased.
const std::shared_ptr<EffectItemSelect::SharedList>& EffectItemSelect::SharedList::of(Vocabulary::ChoiceTable table)
{
    static Platform::Os::Mutex mutex{"the shared choice lists (Effect::EffectItemSelect::SharedList::of)"};
    static std::map<const Vocabulary::Choice*, std::shared_ptr<SharedList>> lists;
    // Held through the filling as well, so no other thread gets a half-filled list.
    std::lock_guard lock(mutex);
    std::shared_ptr<SharedList>& list = lists[table.data()];
    if (!list) {
        list = create();
        for (const Vocabulary::Choice& choice : table)
            list->insert(choice.value, choice.name);
    }
    return list;
}

// Only the pointer goes into labels, so the text must outlive the list; values holds a copy. After
// (0, "A"), a pair (0, "B") is dropped entirely, while (1, "A") gives value 1 its label but "A"
// still answers 0.
void EffectItemSelect::SharedList::insert(int value, const wchar_t* label)
{
    // A label already known keeps the value it answered with first.
    if (labels.emplace(value, label).second)
        values.emplace(label, value);
}

void EffectItemSelect::SharedList::add(int value, const wchar_t* label)
{
    // labels points into these strings, so they must not move; std::list keeps its elements in
    // place as it grows, where a vector would not.
    ownedLabels.emplace_back(label);
    insert(value, ownedLabels.back().c_str());
}

int EffectItemSelect::SharedList::getValue(const std::wstring& label) const
{
    auto it = values.find(label);
    if (it == values.end())
        throwUnorderedMapKeyError();
    return it->second;
}

bool EffectItemSelect::SharedList::contains(const std::wstring& label) const
{
    return values.count(label) != 0;
}

const wchar_t* EffectItemSelect::SharedList::getLabel(int value) const
{
    auto it = labels.find(value);
    if (it == labels.end())
        throwMapKeyError();
    return it->second;
}

// ---- Select ----

EffectItemSelect::EffectItemSelect(EffectItemList& owner, std::wstring name, int value,
                                   std::shared_ptr<SharedList> list)
    : EffectItemSelect(owner, EffectItemKind::Select, std::move(name), value, list.get(), list)
{
}

// holder may be null when the list lives long enough by itself, as the static font list does.
EffectItemSelect::EffectItemSelect(EffectItemList& owner, uint8_t kind, std::wstring name, int value,
                                   SharedList* list, std::shared_ptr<SharedList> holder)
    : EffectItemBase(owner, kind, std::move(name)), list(list), value(value), holder(std::move(holder))
{
}

// Throws when the current value has no label in the list.
std::string EffectItemSelect::toString() const
{
    return System::wideToUtf8(list->getLabel(value));
}

void EffectItemSelect::fromString(const std::string& text)
{
    const std::wstring label = System::utf8ToWide(text);
    if (!list->contains(label))
        return;
    const int v = list->getValue(label);
    // insert records a label only after its value, so the fallback matters only if the public maps
    // were filled some other way.
    value = list->labels.count(v) ? v : list->smallestValue();
}

void EffectItemSelect::fromTsoString(const std::string& text, const std::wstring&, const wchar_t*, bool)
{
    // The length is counted in characters, not UTF-8 bytes. "12" is taken as value 12, while "100"
    // is looked up as a label. An unknown number selects the smallest value, unlike an unknown
    // label, which changes nothing.
    if (System::utf8ToWide(text).size() <= 2 && isIntText(text)) {
        const int v = parseInt(text);
        value = list->labels.count(v) ? v : list->smallestValue();
        return;
    }
    fromString(text);
}

EffectItemSelectButton::EffectItemSelectButton(EffectItemList& owner, std::wstring name, int value,
                                               std::shared_ptr<SharedList> list, float left, float right)
    : EffectItemBase(owner, EffectItemKind::SelectButton, std::move(name), value, list.get(), list), left(left),
      right(right)
{
}

// ---- FontSelect ----

EffectItemSelect::SharedList& EffectItemFontSelect::getFontList()
{
    // Built once, also when the first effects with a font item are made on
    // several threads at once (scripts create effects on render workers).
    static SharedList list;
    static Platform::Os::Once built("the font list's making (EffectItemFontSelect::getFontList)");
    built.run([] {
        // Without the font service the list stays empty, and getDefaultIndex then gives 0.
        if (const Media::Direct2DService* fonts = Media::Direct2DService::Get()) {
            int value = 0;
            // Values are positions among the installed fonts, so they can differ between machines;
            // the family name is what toString writes. add copies each name into the list.
            for (const Media::FontDefine* font : fonts->getFontListByName())
                list.add(value++, font->getName());
        }
    });
    return list;
}

int EffectItemFontSelect::getDefaultIndex()
{
    SharedList& list = getFontList();
    return list.contains(Setting::Font::DefaultFamily) ? list.getValue(Setting::Font::DefaultFamily) : 0;
}

namespace {
int fontValue(const wchar_t* family)
{
    auto& list = EffectItemFontSelect::getFontList();
    // The null test comes first, because contains would build a string from the pointer.
    if (family && list.contains(family))
        return list.getValue(family);
    // A family that is not installed falls back to the default, so the effect still registers.
    return EffectItemFontSelect::getDefaultIndex();
}
} // namespace

EffectItemFontSelect::EffectItemFontSelect(EffectItemList& owner, std::wstring name, const wchar_t* family)
    : EffectItemBase(owner, EffectItemKind::Font, std::move(name), fontValue(family), &getFontList(), nullptr)
{
}

} // namespace Effect
