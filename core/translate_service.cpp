#include "core/translate_service.h"

#include "core/failure.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/file_text.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/path_failure.h"
#include "core/text.h"
#include "core/wiring.h"
#include "platform/os/file.h"
#include "platform/os/folder.h"
#include "platform/os/process.h"
#include "platform/ui/application.h"

#include <algorithm>
#include <cerrno>

namespace Translate {

bool TranslateService::enabled = false;
std::function<void(Table, const wchar_t*)> TranslateService::lookupRecorder;

namespace {
constexpr const char* SectionNames[] = {"Effect", "Message", "Menu", "Dialog", "Name"};
constexpr const wchar_t* LanguageFolder = L"%Language%";
// Language files shipped with the program; the user's folder comes first.
constexpr const wchar_t* InstalledLanguageFolder = L"%AppInstall%/Language";

// The two characters backslash and n stand for a line break.
void expandLineBreaks(std::wstring& text)
{
    System::replaceString(text, L"\\n", L"\n");
}

// The language files of a folder as the listing finds them: the extension in any case.
std::vector<std::wstring> languageFiles(const wchar_t* folder)
{
    std::vector<std::wstring> paths;
    for (auto& file : System::FileName::findFiles(System::FileName::expand(folder) + L"/*.vml2", folder))
        paths.push_back(file.path);
    return paths;
}

std::vector<std::wstring> languageNames(const wchar_t* folder)
{
    std::vector<std::wstring> names;
    for (auto& path : languageFiles(folder))
        names.push_back(System::FileName::getBaseName(path));
    return names;
}

// The file of a language under the name the listing gave it (the user's folder
// first, then the installed one), so "Deutsch.VML2" opens as it was listed; the
// user's "<language>.vml2" when neither folder has it.
std::wstring languageFilePath(const std::wstring& language)
{
    for (const wchar_t* folder : {LanguageFolder, InstalledLanguageFolder}) {
        for (auto& path : languageFiles(folder)) {
            if (System::FileName::getBaseName(path) == language)
                return path;
        }
    }
    return System::FileName::expand(LanguageFolder) + L"/" + language + L".vml2";
}

// What a language file reads into the tables: a full translation is some
// tens of kilobytes (the English one 60 KB, 1,300 texts), and every key of
// a file is a table entry made as the program starts, about half a second a
// megabyte on a busy machine.
constexpr uint64_t LanguageFileLimit = uint64_t(1) << 20;

// Reads a language file as ini text (UTF-8 or UTF-16). A file that is not
// there, cannot be read (a pipe, a device), is over the bound or is broken
// UTF-16 throws "file not found.", "failed to open file.", "file is too
// large." or "invalid UTF-16 text.".
void readLanguageFile(const std::wstring& path, System::IniFile& ini)
{
    constexpr const char* Place = "Translate::TranslateService::loadLanguage";
    std::string bytes;
    switch (System::readFileBytes(path, LanguageFileLimit, bytes)) {
    case System::FileTextState::Read: break;
    case System::FileTextState::TooLarge:
        throw System::makeFormatException(Place, "file is too large.", L"%s", path.c_str());
    case System::FileTextState::Missing:
        throw System::makeFormatException(Place, "file not found.", L"%s", path.c_str());
    default: throw System::makeFormatException(Place, "failed to open file.", L"%s", path.c_str());
    }
    ini.savePath = path; // names the file in the reports of its lines (it is never saved)
    ini.sizeLimit = LanguageFileLimit;
    ini.loadText(bytes, path.c_str(), false);
    if (ini.fileState == System::FileTextState::BadText)
        throw System::makeFormatException(Place, "invalid UTF-16 text.", L"%s", path.c_str());
}

// The lines and keys of a language file no table takes are named in the log.
void logUntaken(const System::IniFile& ini, const std::wstring& path)
{
    constexpr const char* Place = "Translate::TranslateService::loadLanguage";
    for (const System::IniFile::SkippedLine& line : ini.skippedLines)
        if (line.why != System::IniFile::LineLoss::UnderRepeatedSection)
            System::Log::warn(Place, L"language file line not read : %s(line %d)", path.c_str(), line.line);
    ini.forEachUntaken([&](const std::string& section, const System::IniFile::Entry& entry) {
        System::Log::warn(Place, L"language file key of no table : %s(line %d) [%s]", path.c_str(), entry.value.line,
                          System::narrowToWide(section).c_str());
    });
}

// Everything after the last separator.
std::wstring fileNameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
} // namespace

const wchar_t* TranslateTable::translate(const wchar_t* text) const
{
    if (!text)
        return nullptr;
    if (TranslateService::lookupRecorder)
        TranslateService::lookupRecorder(kind, text);
    auto it = map_.find(std::wstring_view(text));
    return it == map_.end() ? text : it->second.c_str();
}

void TranslateTable::load(System::IniFile& file, const char* section)
{
    map_.clear();
    const auto& entries = file.getSection(section).section();
    entries.takeAll();
    map_.reserve(entries.size());
    for (auto& entry : entries) {
        std::wstring key = System::utf8ToWide(entry.key);
        expandLineBreaks(key);
        // An empty translation stands for the source text itself.
        std::wstring value = entry.value.toString(key.c_str());
        expandLineBreaks(value);
        map_.insert_or_assign(std::move(key), std::move(value));
    }
}

TranslateService::TranslateService()
{
    if (System::Config::iniFile)
        section_.load(*System::Config::iniFile);
    loadLanguage();
}

TranslateService::~TranslateService()
{
    enabled = false;
}

void TranslateService::loadLanguage()
{
    if (language == L"*") {
        language.clear();
        if (Platform::Os::userInterfaceLanguage() != "ja") {
            auto list = getLanguageList();
            if (list.size() >= 2)
                language = list[1];
        }
    }
    allMenuTables_.clear();
    allMenuTablesRead_ = false;
    refusedTexts_.clear();
    if (language.empty()) {
        enabled = false;
        Platform::Ui::setToolkitJapanese(true);
        return;
    }
    const std::wstring path = languageFilePath(language);
    try {
        System::IniFile ini;
        readLanguageFile(path, ini);
        TranslateTable* tables[] = {&effect, &message, &menu, &dialog, &name};
        for (size_t i = 0; i < std::size(tables); ++i)
            tables[i]->load(ini, SectionNames[i]);
        logUntaken(ini, path);
        enabled = true;
        System::Log::verbose("Translate::TranslateService::loadLanguage", L"language loaded : %s", path.c_str());
    } catch (const std::exception& e) {
        // The failure report has logged its ERROR line; the texts stay Japanese.
        enabled = false;
        // A file refused for what it holds is named in a box: it is there, and
        // the user chose it.
        const std::string_view what = e.what();
        const wchar_t* why = what.starts_with("file is too large.")     ? L"ファイルが大きすぎます"
                             : what.starts_with("invalid UTF-16 text.") ? L"UTF-16 の文字列が壊れています"
                                                                         : nullptr;
        if (why) {
            Platform::Ui::MessageBox box;
            box.owned = false;
            box.text = std::wstring(L"言語ファイルを読み込めません") + L"\n\n" + path + L" : " + why;
            box.caption = L"Velmora Tessel2";
            box.icon = Platform::Ui::BoxIcon::Warning;
            Platform::Ui::showMessageBox(box);
        }
    }
    Platform::Ui::setToolkitJapanese(!enabled);
}

std::vector<std::wstring> TranslateService::getLanguageList() const
{
    std::vector<std::wstring> names = languageNames(LanguageFolder);
    for (auto& installed : languageNames(InstalledLanguageFolder)) {
        if (std::find(names.begin(), names.end(), installed) == names.end())
            names.push_back(installed);
    }
    // One listing sorted by name, as the folder listing is.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return System::wideToUtf8(a) < System::wideToUtf8(b);
    });
    names.insert(names.begin(), L"Default");
    return names;
}

void TranslateService::reloadLanguage()
{
    loadLanguage();
    if (rebuildTranslatedTexts)
        rebuildTranslatedTexts();
    else
        System::Wiring::missing("Translate::TranslateService::rebuildTranslatedTexts");
}

void TranslateService::registerLanguageFile(const wchar_t* path)
{
    std::wstring source = path ? path : L"";
    std::wstring expanded = System::FileName::expand(source.c_str());
    std::wstring fileName = fileNameOf(expanded);
    std::wstring destination = System::FileName::expand(LanguageFolder) + L"/" + fileName;

    // The copy: read the dropped file whole (within the bound of a language
    // file), then replace the destination.
    std::string bytes;
    if (int error = Platform::Os::readPlainFile(System::toLocalPath(source), LanguageFileLimit, bytes)) {
        errno = error;
        throw System::makeLastErrorException("read", "Translate::TranslateService::registerLanguageFile", source.c_str());
    }
    Platform::Os::File out;
    size_t done = 0;
    int error = out.open(System::toLocalPath(destination), Platform::Os::OpenMode::Replace);
    if (!error)
        error = out.write(bytes.data(), bytes.size(), done);
    if (!error)
        error = out.close();
    else
        out.discard();
    if (error) {
        errno = error;
        throw System::makeLastErrorException("write", "Translate::TranslateService::registerLanguageFile",
                                             destination.c_str());
    }

    size_t dot = fileName.rfind(L'.');
    language = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
    reloadLanguage();

    const wchar_t* text = L"言語ファイルを設定しました";
    if (enabled)
        text = message.translate(text);
    Platform::Ui::MessageBox box;
    box.text = text;
    box.caption = L"Velmora Tessel2";
    box.icon = Platform::Ui::BoxIcon::Information;
    Platform::Ui::showMessageBox(box);
}

const wchar_t* TranslateService::translateMenu(const std::wstring& text) const
{
    return enabled ? menu.translate(text.c_str()) : text.c_str();
}

TranslateTable& TranslateService::table(Table kind)
{
    switch (kind) {
    case Table::Effect: return effect;
    case Table::Message: return message;
    case Table::Menu: return menu;
    case Table::Dialog: return dialog;
    case Table::Name: break;
    }
    return name;
}

const std::vector<TranslateTable>& TranslateService::menuTablesOfAllLanguages()
{
    if (allMenuTablesRead_)
        return allMenuTables_;
    allMenuTablesRead_ = true;
    const std::vector<std::wstring> languages = getLanguageList();
    for (size_t i = 1; i < languages.size(); ++i) {
        try {
            System::IniFile ini;
            readLanguageFile(languageFilePath(languages[i]), ini);
            allMenuTables_.emplace_back(Table::Menu);
            allMenuTables_.back().load(ini, "Menu");
        } catch (const std::exception&) {
            // A file that cannot be read names nothing; its report is in the log.
        }
    }
    return allMenuTables_;
}

const wchar_t* translate(Table table, const wchar_t* text)
{
    TranslateService* service = TranslateService::Get();
    return TranslateService::enabled && service ? service->table(table).translate(text) : text;
}

std::wstring translate(Table table, const std::wstring& text)
{
    return translate(table, text.c_str());
}

std::wstring fillText(Table table, const wchar_t* text, const System::PlaceholderValue* values, size_t count)
{
    const wchar_t* translated = translate(table, text);
    if (translated != text && !System::samePlaceholders(text, translated)) {
        // Named once while the language stays loaded: the footer fills its text again every moment.
        TranslateService* service = TranslateService::Get();
        if (service && service->refusedTexts_.emplace(text).second) {
            System::Log::warn("Translate::fill",
                              L"the translation of [%s] in the language file [%s] has other placeholders: [%s]; "
                              L"the text is shown untranslated",
                              text, service->language.c_str(), translated);
        }
        translated = text;
    }
    return System::fillPlaceholders(translated, values, count);
}

} // namespace Translate
