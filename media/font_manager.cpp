/*
 * Registers the system's fonts by name and finds a font for a requested name and style.
 * registerFont fills the map that the other methods read without locking, so it must finish before
 * other threads use the manager. getFont derives bold and italic from the family of the registered
 * font and turns to defaultFontFamily for a name outside the map. The lists and findFont hand out
 * pointers to entries the manager owns, which must not be used after it is gone.
 */
#include "media/font_manager.h"

#include "platform/draw/collate.h"

#include "core/failure.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "platform/draw/font.h"

#include <algorithm>
#include <cwctype>

namespace Media {

using Platform::Draw::FontCollection;
using Platform::Draw::FontStyle;
using Platform::Draw::LocalizedName;

namespace {
constexpr const char* RegisterPlace = "Media::FontManager::registerFont";

// The name for the user's locale, else "en-us", else the first one.
const LocalizedName* chooseName(const std::vector<LocalizedName>& names, const std::wstring& locale, bool* localized)
{
    if (localized)
        *localized = false;
    if (names.empty())
        return nullptr;
    int index = Platform::Draw::findLocaleName(names, locale);
    if (index >= 0) {
        if (localized)
            *localized = true;
        // The result points into names, so it is valid only as long as that list.
        return &names[static_cast<size_t>(index)];
    }
    index = Platform::Draw::findLocaleName(names, L"en-us");
    return &names[static_cast<size_t>(index >= 0 ? index : 0)];
}
} // namespace

FontDefine::FontDefine(const std::wstring& name, std::shared_ptr<Platform::Draw::Font> font, int defaultOrder,
                       bool visible)
    : MenuDefineBase("Font", name.c_str(), defaultOrder, L"", visible), name_(name), font_(std::move(font))
{
}

FontDefine::~FontDefine() = default;

FontManager::FontManager() = default;
FontManager::~FontManager() = default;

void FontManager::registerFont()
{
    const std::wstring locale = Platform::Draw::userLocaleName();
    const FontCollection& collection = FontCollection::system();
    fonts_.reserve(static_cast<size_t>(collection.getFamilyCount()));
    for (int i = 0; i < collection.getFamilyCount(); ++i) {
        // The try block is inside the loop, so a failure costs only the rest of that family; fonts
        // it registered before the failure stay.
        try {
            auto family = collection.getFontFamily(i);
            bool localized = false;
            const LocalizedName* familyName = chooseName(family->getFamilyNames(), locale, &localized);
            if (!familyName)
                throw System::makeCallException("Platform::Draw::FontFamily::getFamilyNames", RegisterPlace,
                                                "the family has no name");
            for (int k = 0; k < family->getFontCount(); ++k) {
                auto font = family->getFont(k);
                if (font->getStyle() != FontStyle::Normal)
                    continue; // italic and oblique fonts are reached through their upright member
                const LocalizedName* win32 = chooseName(font->getWin32FamilyNames(), locale, nullptr);
                // The Win32 family name is preferred as the key, so a member that carries a Win32
                // name of its own becomes a separate entry instead of being hidden behind its
                // family.
                const std::wstring name = win32 ? win32->name : familyName->name;
                // Counted before the duplicate check, so the default orders can have gaps: names
                // A, A, B give A order 0 and B order 2. Only their sequence matters.
                const int order = counter_++;
                if (fonts_.count(name))
                    continue; // the first font of a name wins
                // The localized flag becomes the default visibility: a family without a name for
                // the user's locale starts out hidden. The log marks the visible ones with a star.
                fonts_.emplace(name, std::make_unique<FontDefine>(name, font, order, localized));
                System::Log::info(RegisterPlace, L"register font [%s]%c", name.c_str(), localized ? L'*' : L' ');
            }
        } catch (const std::exception&) {
            // A failing family is skipped; its report is already logged.
        }
    }
}

std::wstring configuredFontFamily()
{
    std::wstring family = Setting::Font::DefaultFamily;
    if (Setting::SettingService* settings = Setting::SettingService::Get())
        family = settings->font.get("DefaultFamily").toString(L"Yu Gothic UI");
    // Covers a setting that is present but empty, so callers get a usable name in any case.
    if (family.empty())
        family = L"Yu Gothic UI";
    return family;
}

std::wstring defaultFontFamily()
{
    const std::wstring family = configuredFontFamily();
    if (FontCollection::system().findFamilyName(family) >= 0)
        return family;
    // Not installed here: take what the system's font configuration offers for
    // it, preferring a family that covers Japanese text.
    std::wstring substitute = Platform::Draw::substituteFamilyName(family);
    // Without a substitute the missing name is returned as it is; getFont then fails to find it
    // and takes the first family.
    return substitute.empty() ? family : substitute;
}

std::shared_ptr<Platform::Draw::Font> FontManager::getFont(const wchar_t* name, bool bold, bool italic) const
{
    constexpr const char* Place = "Media::FontManager::getFont";
    // A null name is looked up as an empty one, since a std::wstring cannot be built from a null
    // pointer.
    auto it = fonts_.find(name ? name : L"");
    if (it != fonts_.end()) {
        const auto& font = it->second->font();
        // A plain request returns the registered font itself, shared with the registry, with no
        // matching through the family.
        if (!bold && !italic)
            return font;
        auto family = font->getFontFamily();
        if (!family)
            throw System::makeCallException("Platform::Draw::Font::getFontFamily", Place, "the font has no family");
        int weight = font->getWeight();
        // Bold is relative to the font's own weight: 400 asks for 600 and 700 for 900, while 900
        // would give 1100 and is held at 999. The family then supplies its closest member, which
        // need not have exactly that weight.
        if (bold)
            weight = std::clamp(weight + 200, 1, 999);
        FontStyle style = italic ? FontStyle::Italic : font->getStyle();
        auto match = family->getFirstMatchingFont(weight, font->getStretch(), style);
        if (!match)
            throw System::makeCallException("Platform::Draw::FontFamily::getFirstMatchingFont", Place,
                                            "the family has no font");
        return match;
    }
    const FontCollection& collection = FontCollection::system();
    if (collection.getFamilyCount() == 0)
        throw System::makeCallException("Platform::Draw::FontCollection::getFontFamily", Place,
                                        "the system has no font");
    // The index is -1 when even the default family is absent. Family 0 then serves, and the count
    // check above ensures that it exists.
    int index = collection.findFamilyName(defaultFontFamily());
    auto family = collection.getFontFamily(index < 0 ? 0 : index);
    // No registered font supplies a weight here, so bold asks for 600, the same as a regular 400
    // raised by 200 above.
    auto match = family->getFirstMatchingFont(bold ? 600 : 400, 5, italic ? FontStyle::Italic : FontStyle::Normal);
    if (!match)
        throw System::makeCallException("Platform::Draw::FontFamily::getFirstMatchingFont", Place,
                                        "the family has no font");
    return match;
}

int compareStringLocale(const std::wstring& a, const std::wstring& b)
{
    return Platform::Draw::compareNames(a, b);
}

std::vector<FontDefine*> FontManager::getFontListByName() const
{
    std::vector<FontDefine*> list;
    for (const auto& [name, define] : fonts_)
        list.push_back(define.get());
    std::sort(list.begin(), list.end(), [](const FontDefine* a, const FontDefine* b) {
        int c = compareStringLocale(a->getName(), b->getName());
        // Names that differ only in case or width compare equal by locale. The plain comparison
        // separates them, so the result does not depend on the unspecified order of the map.
        return c ? c < 0 : std::wstring(a->getName()) < b->getName();
    });
    return list;
}

std::vector<FontDefine*> FontManager::getFontList() const
{
    std::vector<FontDefine*> list = getFontListByName();
    // The stable sort keeps the name order among entries with equal order values, which can occur
    // because the user may change them.
    std::stable_sort(list.begin(), list.end(), [](const FontDefine* a, const FontDefine* b) { return a->order < b->order; });
    return list;
}

// Unlike getFont there is no fallback: an unregistered name gives null.
const FontDefine* FontManager::findFont(const std::wstring& name) const
{
    auto it = fonts_.find(name);
    return it == fonts_.end() ? nullptr : it->second.get();
}

} // namespace Media
