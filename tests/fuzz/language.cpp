// Language files: the five tables filled from the file's sections, then every
// key looked up again, and every translation checked and filled as the
// program fills a text with placeholders: values of the kinds the key's
// placeholders take, the translation only when its placeholders are the key's.
#include "core/ini_file.h"
#include "core/placeholder_text.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "tests/fuzz/fuzz_target.h"

#include <vector>

namespace {

std::vector<System::PlaceholderValue> valuesFor(const std::wstring& key)
{
    std::vector<System::PlaceholderValue> values;
    size_t at = 0;
    for (System::Placeholder p; System::nextPlaceholder(key, at, p);) {
        switch (p.kind) {
        case System::PlaceholderKind::Integer: values.emplace_back(-2147483647 - 1); break;
        case System::PlaceholderKind::Real: values.emplace_back(-1.7976931348623157e308); break;
        default: values.emplace_back(L"text"); break;
        }
    }
    return values;
}

} // namespace

FUZZ_TARGET(language)
{
    System::IniFile ini;
    ini.loadText(Fuzz::text(data, size), L"fuzz.vml2", false);
    Translate::TranslateTable table;
    for (const char* section : {"Effect", "Message", "Menu", "Dialog", "Name"}) {
        table.load(ini, section);
        for (const System::IniFile::Entry& entry : ini.getSection(section).section()) {
            const std::wstring key = System::utf8ToWide(entry.key);
            const wchar_t* translated = table.translate(key.c_str());
            const std::vector<System::PlaceholderValue> values = valuesFor(key);
            const wchar_t* shown = System::samePlaceholders(key, translated) ? translated : key.c_str();
            System::fillPlaceholders(shown, values.data(), values.size());
            // A filler given values of any kinds, as many or not, writes only text.
            System::fillPlaceholders(translated, values.data(), values.size() / 2);
        }
    }
    table.translate(nullptr);
}
