#pragma once
// Translation of the user-visible texts. The texts are written in Japanese and
// serve as keys; a language file "<name>.vml2" fills five tables, one per kind of
// text. Callers test TranslateService::enabled first and otherwise show the text
// as it is.
#include "core/config.h"
#include "core/placeholder_text.h"
#include "core/service.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace System {
class IniFile;
}

namespace Translate {

// The five kinds of text, in the order of the sections of a language file.
enum class Table { Effect, Message, Menu, Dialog, Name };

class TranslateTable {
public:
    explicit TranslateTable(Table kind = Table::Effect) : kind(kind) {}

    // The translation of exactly this text, or text itself when the table has none;
    // null stays null. The result stays valid until the table is reloaded.
    const wchar_t* translate(const wchar_t* text) const;
    void load(System::IniFile& file, const char* section);
    void clear() { map_.clear(); }
    size_t size() const { return map_.size(); }
    // Whether the table has an entry for exactly this text.
    bool contains(std::wstring_view text) const { return map_.find(text) != map_.end(); }

    Table kind;

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::wstring_view text) const { return std::hash<std::wstring_view>()(text); }
    };
    std::unordered_map<std::wstring, std::wstring, Hash, std::equal_to<>> map_;
};

class TranslateService : public System::Singleton<TranslateService> {
public:
    // Loads the "Translate" section from the main ini file, then the language.
    TranslateService();
    ~TranslateService();
    TranslateService(const TranslateService&) = delete;
    TranslateService& operator=(const TranslateService&) = delete;

    // True while a language file is loaded.
    static bool enabled;

    // Chooses the language ("*": by the user's interface language) and fills the tables.
    void loadLanguage();
    // "Default", then the names of the language files, sorted by name.
    std::vector<std::wstring> getLanguageList() const;
    // loadLanguage, then lets the windows and menus show the new texts.
    void reloadLanguage();
    // Copies a language file into "%Language%", selects it and reloads.
    void registerLanguageFile(const wchar_t* path);
    // The "Menu" translation when enabled, else the text itself.
    const wchar_t* translateMenu(const std::wstring& text) const;
    TranslateTable& table(Table kind);
    // The "Menu" tables of every language file the language list names, read on
    // the first call after a (re)load: the names of menu commands in each language.
    const std::vector<TranslateTable>& menuTablesOfAllLanguages();

    // The five tables, in the order of the sections of a language file.
    TranslateTable effect{Table::Effect};   // "Effect": effect names, parameter labels, choice texts
    TranslateTable message{Table::Message}; // "Message": message box texts
    TranslateTable menu{Table::Menu};       // "Menu": menu texts
    TranslateTable dialog{Table::Dialog};   // "Dialog": dialog texts and titles
    TranslateTable name{Table::Name};       // "Name": default names

    // Told of every text looked up in a table while set: the census of the texts
    // the program shows. Main thread only, like the look-ups.
    static std::function<void(Table table, const wchar_t* text)> lookupRecorder;

    // Rebuilds what shows translated text (menus, shortcuts, windows); set by the
    // window framework, run by reloadLanguage.
    std::function<void()> rebuildTranslatedTexts;

private:
    friend std::wstring fillText(Table, const wchar_t*, const System::PlaceholderValue*, size_t);
    std::vector<TranslateTable> allMenuTables_;
    std::set<std::wstring> refusedTexts_; // texts whose translation fill refused, named in the log
    bool allMenuTablesRead_ = false;
    System::Config::Section section_{"Translate"};

public:
    std::wstring language; // "*": choose by the interface language; empty: none

private:
    System::Config::String languageParameter_{section_, "Language", &language, L"*"};
    System::Config::SectionSaver saver_{&section_};
};

// The text through the table of its kind while a language is loaded, else the
// text itself (also without the service).
const wchar_t* translate(Table table, const wchar_t* text);
std::wstring translate(Table table, const std::wstring& text);

// A text with placeholders ("フレームを描画中... %d秒") through the table of its
// kind, the placeholders filled with the values in order (their types are
// checked against the placeholders when the program is compiled). The
// translation is never a format: a translation whose placeholders differ from
// the text's is refused, the text itself is filled instead, and the line is
// named once in the log.
std::wstring fillText(Table table, const wchar_t* text, const System::PlaceholderValue* values, size_t count);
template <class... Args>
std::wstring fill(Table table, System::PlaceholderText<std::type_identity_t<Args>...> text, const Args&... values)
{
    const System::PlaceholderValue list[] = {System::PlaceholderValue(values)..., System::PlaceholderValue()};
    return fillText(table, text.text(), list, sizeof...(Args));
}

} // namespace Translate
