/*
 * Stores file paths, either alone or as the alternative to an entry of a shared list. Paths pass
 * through expanded before they are kept, whether they come from text, a setter or the file item's
 * constructor. In the list items a value of -1 means that the path counts; selecting an entry
 * clears the path, and choosing a file sets the value to -1. Figure items share one list, which
 * they look at again whenever they are read or set.
 */
#include "effect/effect_item_file.h"

#include "core/file_name.h"
#include "core/text.h"
#include "effect/item_text.h"
#include "render/cache/image_cache.h"

namespace Effect {

namespace {
std::wstring expanded(std::wstring path)
{
    System::FileName::expandVariable(path);
    return path;
}
} // namespace

// ---- File ----

EffectItemFile::EffectItemFile(EffectItemList& owner, std::wstring name, const wchar_t* filter, std::wstring path,
                               bool clearable)
    : EffectItemBase(owner, EffectItemKind::File, std::move(name)), filter(filter), path(expanded(std::move(path))),
      clearable(clearable)
{
}

std::string EffectItemFile::toString() const
{
    return System::wideToUtf8(path);
}

void EffectItemFile::fromString(const std::string& text)
{
    constexpr const char* Place = "Effect::EffectItemFile::fromString";
    // The byte count is checked before the conversion and the character count after it. path is
    // assigned last, so a check that throws leaves the old path in place.
    checkItemBytes(text, ItemPathLimit, Place);
    std::wstring wide = System::utf8ToWide(text);
    checkItemLength(wide.size(), ItemPathLimit, Place);
    path = expanded(std::move(wide));
}

const wchar_t* EffectItemFile::getFilePath() const
{
    return path.c_str();
}

void EffectItemFile::setFilePath(const wchar_t* newPath)
{
    // Null clears the path here, whereas EffectItemComboFile ignores it.
    path = expanded(newPath ? newPath : L"");
}

int EffectItemFile::shownSceneId() const
{
    return Cache::sceneIdOfFileName(path);
}

// ---- ComboFile ----

EffectItemComboFile::EffectItemComboFile(EffectItemList& owner, std::wstring name, uint8_t kind,
                                         std::shared_ptr<EffectItemSelect::SharedList> list, int value)
    : EffectItemBase(owner, kind, std::move(name)), list(std::move(list)), value(value)
{
}

std::string EffectItemComboFile::toString() const
{
    if (value < 0)
        return System::wideToUtf8(path);
    // An entry the list does not (yet) hold, as before the figure list is
    // filled, saves as an empty text, which reads back as no change.
    const auto label = list->labels.find(value);
    return label == list->labels.end() ? std::string() : System::wideToUtf8(label->second);
}

void EffectItemComboFile::fromString(const std::string& text)
{
    constexpr const char* Place = "Effect::EffectItemComboFile::fromString";
    checkItemBytes(text, ItemPathLimit, Place);
    const std::wstring wide = System::utf8ToWide(text);
    checkItemLength(wide.size(), ItemPathLimit, Place);
    // Labels are tried before paths, so a label that contains a dot still selects its entry.
    if (list->contains(wide)) {
        setSelectIndex(list->getValue(wide));
        return;
    }
    if (!wide.empty() && wide.find(L'.') != std::wstring::npos) {
        path = expanded(wide);
        value = -1;
    }
}

void EffectItemComboFile::fromTsoString(const std::string& text, const std::wstring&, const wchar_t*, bool)
{
    // One or two characters that form an integer are an entry number; "100" is too long for that
    // and is read as a label or path.
    if (System::utf8ToWide(text).size() <= 2 && isIntText(text)) {
        setSelectIndex(parseInt(text));
        return;
    }
    fromString(text);
}

const wchar_t* EffectItemComboFile::getFilePath() const
{
    return path.c_str();
}

void EffectItemComboFile::setFilePath(const wchar_t* newPath)
{
    if (!newPath || !*newPath)
        return;
    path = expanded(newPath);
    value = -1;
}

void EffectItemComboFile::setSelectIndex(int v)
{
    // With entries 1, 2 and 5, a request for 3 selects 1.
    value = list->labels.count(v) ? v : list->smallestValue();
    // path takes part in isEqual, so a leftover one would make two items with the same entry
    // differ.
    path.clear();
}

// ---- FigureSelect ----

const std::shared_ptr<EffectItemSelect::SharedList>& EffectItemFigureSelect::getFigureList()
{
    // Created on the first call and shared by pointer, so items built before the list is filled
    // see the entries added later.
    static const std::shared_ptr<EffectItemSelect::SharedList> list = EffectItemSelect::SharedList::create();
    return list;
}

// A figure name is looked up right here, so the list must already hold it; null takes the value 1
// without a lookup.
EffectItemFigureSelect::EffectItemFigureSelect(EffectItemList& owner, std::wstring name, const wchar_t* figure,
                                               uint8_t kind)
    : EffectItemBase(owner, std::move(name), kind, getFigureList(), figure ? getFigureList()->getValue(figure) : 1)
{
}

} // namespace Effect
