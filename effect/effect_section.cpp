// The effect section: the text form of one effect in project, alias and
// default files, and the section of the older object file.
#include "core/failure.h"
#include "core/file.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "effect/kept_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Effect {

namespace {

constexpr const char* LoadPlace = "Effect::EffectBase::loadIniSectionParameter";

// A flag line: set when its integer is not 0. A value that is not an integer
// is reported and read as clear, like a rejected item value, so that one bad
// line does not cost the whole effect.
bool readFlag(const System::IniFile::SectionRef& section, const char* key, const char* place)
{
    try {
        return section.findValue(key).toInt(0) != 0;
    } catch (const std::exception& e) {
        System::Log::warn(place, "ini file effect flag invalid. [%s]\n%s", key, e.what());
        return false;
    }
}

// The value up to a line end: what a reader takes back from the line.
void writeLine(System::File& file, const std::string& key, std::string_view value)
{
    value = System::IniFile::lineValue(value);
    std::string line;
    line.reserve(key.size() + value.size() + 3);
    line += key;
    line += '=';
    line += value;
    line += "\r\n";
    file.write(line.data(), static_cast<int>(line.size()));
}

// Whether an item's text form says what the file wrote: the same pieces
// between the same separators, each the same text or the same number ("12"
// and "12.00"). A piece the file wrote that is no number, or a number the
// item changed (a value past its range, more digits than it keeps), is not.
enum class AsWritten { Same, Form, Value };

// Blanks around the number are no part of it.
bool wholeNumber(const std::string& text, double& value)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const std::string number = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    char* end = nullptr;
    value = std::strtod(number.c_str(), &end);
    return end == number.c_str() + number.size() && std::isfinite(value);
}

AsWritten compareAsWritten(const std::string& written, const std::string& read)
{
    if (written == read)
        return AsWritten::Same;
    auto pieces = [](const std::string& text) {
        std::vector<std::string> list(1);
        for (char c : text) {
            if (c == ',' || c == '|') {
                list.push_back(std::string(1, c));
                list.emplace_back();
            } else {
                list.back() += c;
            }
        }
        return list;
    };
    const std::vector<std::string> a = pieces(written), b = pieces(read);
    AsWritten verdict = AsWritten::Same;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i])
            continue;
        double x = 0, y = 0;
        if (i >= a.size() || !wholeNumber(a[i], x))
            return AsWritten::Form;
        if (i >= b.size() || !wholeNumber(b[i], y) || std::fabs(x - y) > 1e-9 * std::max(1.0, std::fabs(x)))
            verdict = AsWritten::Value;
    }
    return verdict;
}

} // namespace

void EffectBase::loadIniSectionParameter(EffectBase& effect, const System::IniFile::SectionRef& section)
{
    effect.disable = readFlag(section, "effect.disable", LoadPlace);
    effect.hide = readFlag(section, "display.hide", LoadPlace);
    effect.lock = readFlag(section, "display.lock", LoadPlace);
    effect.keptValues.clear();
    effect.changedValues.clear();
    std::string key;
    for (size_t i = 0; i < effect.items.size(); ++i) {
        EffectItem* item = effect.items[i];
        System::wideToUtf8(item->name.c_str(), key);
        const System::IniFile::VALUE* value = section.section().find(key);
        if (!value)
            continue;
        try {
            item->fromString(value->text);
            std::string read;
            try {
                read = item->toString();
            } catch (const std::exception&) {
                continue;
            }
            // A text that is no UTF-8 is named as such.
            if (const AsWritten verdict = compareAsWritten(value->text, read);
                verdict != AsWritten::Same && System::isValidUtf8(value->text))
                effect.changedValues.push_back({i, verdict == AsWritten::Form, value->text, read});
        } catch (const std::exception& refused) {
            System::Log::warn(LoadPlace, "ini file effect parameter invalid. (%d)", static_cast<int>(i));
            try {
                const std::string_view why = refused.what();
                effect.keptValues.push_back({i, value->text, item->toString(), std::string(why.substr(0, why.find('\n')))});
            } catch (const std::exception&) {
                // An item that cannot show its value keeps nothing aside.
            }
        }
    }
}

void EffectBase::saveIniSectionParameter(const EffectBase& effect, System::File& file)
{
    // An effect the registry does not hold goes back as the file gave it.
    const auto* kept = dynamic_cast<const KeptEffect*>(&effect);
    if (kept)
        writeLine(file, "effect.name", kept->storedName);
    else
        System::IniFile::writeKeyValue(file, "effect.name", effect.name);
    if (effect.disable)
        writeLine(file, "effect.disable", "1");
    if (effect.hide)
        writeLine(file, "display.hide", "1");
    if (effect.lock)
        writeLine(file, "display.lock", "1");
    if (kept) {
        for (const auto& [key, value] : kept->storedLines())
            writeLine(file, key, value);
        return;
    }
    for (size_t i = 0; i < effect.items.size(); ++i) {
        const EffectItem* item = effect.items[i];
        std::string text = item->toString();
        for (const KeptValue& kept : effect.keptValues)
            if (kept.item == i && kept.shown == text)
                text = kept.text;
        writeLine(file, System::wideToUtf8(item->name), text);
    }
}

void EffectBase::loadTsoSectionParameter(EffectBase& effect, const System::IniFile::SectionRef& section)
{
    constexpr const char* Place = "Effect::EffectBase::loadTsoSectionParameter";
    effect.disable = readFlag(section, "_disable", Place);
    for (const System::IniFile::Entry& entry : section.section()) {
        if (entry.key == "_name")
            continue;
        const std::wstring key = System::utf8ToWide(entry.key);
        try {
            EffectItem* target = nullptr;
            for (EffectItem* item : effect.items) {
                if (item->name == key) {
                    target = item;
                    break;
                }
            }
            if (!target)
                target = findItem(effect, key);
            if (target) {
                target->fromTsoString(entry.value.text, key, effect.name, false);
                entry.take(); // a value read; one that failed stays for the importer to name
            }
        } catch (const std::exception&) {
            System::Log::warn(Place, L"ini file effect parameter invalid. [%s](%s)", effect.name, key.c_str());
        }
    }
}

EffectItem* EffectBase::findItem(const EffectBase& effect, const std::wstring& oldName)
{
    auto* settings = Setting::SettingService::Get();
    if (!settings)
        return nullptr;
    const std::string sectionName = "OldScript." + System::wideToUtf8(effect.name);
    const System::IniFile::SectionRef section = settings->effect.getSection(sectionName.c_str());
    const System::IniFile::VALUE* value = section.section().find(System::wideToUtf8(oldName));
    if (!value)
        return nullptr;
    const std::wstring itemName = value->toString();
    for (EffectItem* item : effect.items) {
        if (item->name == itemName)
            return item;
    }
    return nullptr;
}

void EffectBase::setItemData(EffectBase& effect, const EffectBase& source)
{
    if (effect.items.size() != source.items.size())
        throw System::makeException("Effect::EffectBase::setItemData", "different number of items.", nullptr);
    for (size_t i = 0; i < effect.items.size(); ++i)
        effect.items[i]->setData(*source.items[i]);
    effect.keptValues = source.keptValues;
}

void setEffectItemValueNum(EffectBase& effect, int sectionCount)
{
    for (EffectItem* item : effect.items) {
        if (auto* number = dynamic_cast<EffectItemNumber*>(item))
            number->resizeValues(sectionCount + 1);
    }
}

} // namespace Effect
