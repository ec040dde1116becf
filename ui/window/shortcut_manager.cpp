/*
 * Binds key codes to commands and keeps the user's changed keys in an ini file. Construction
 * extends the key name table and then reads the saved pairs into savedCodes; registration consults
 * that map, so it has to follow the load. A key press is joined with the modifiers held into one
 * code, looked up in the shortcuts list and run as a menu command or a handler. Saving rebuilds
 * the file from the list and from the saved pairs no shortcut claimed.
 */
#include "ui/window/shortcut_manager.h"

#include "core/file.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "core/static_tables.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "platform/ui/message.h"
#include "platform/ui/surface.h"
#include "ui/window/base_menu.h"
#include "ui/window/window_mouse.h"

#include <deque>
#include <exception>
#include <string>

namespace Window {

namespace {
const wchar_t* const ShortcutFile = L"%AppData%/keyboard.ini";

// The fixed key names; system.conf may add more (addKeyNames).
Shortcut::KeyNameTable builtInNames()
{
    Shortcut::KeyNameTable table;
    // The table keeps bare pointers, so the strings behind Tables::keyNames() must outlive it.
    for (const auto& [code, name] : Tables::keyNames())
        table[int(code)] = name.c_str();
    return table;
}

// Names read from system.conf live as long as the program.
std::deque<std::wstring>& addedNames()
{
    // A deque, because push_back leaves its existing elements where they are: the c_str() pointers
    // in the key name table stay valid. A vector would move the strings when it grows.
    static std::deque<std::wstring> names;
    return names;
}
} // namespace

// ---- Shortcut ----

Shortcut::KeyNameTable& Shortcut::keyNameTable()
{
    static KeyNameTable table = builtInNames();
    return table;
}

std::wstring Shortcut::getCodeName(int code)
{
    if (code == 0)
        return L"";
    const KeyNameTable& table = keyNameTable();
    // The low 12 bits pick the name and the modifiers become prefixes: 0x6041 looks up 0x41 and
    // puts "Ctrl+Shift+" before it.
    auto it = table.find(code & 0xFFF);
    if (it == table.end()) {
        System::Log::warn("Window::Shortcut::getCodeName", "invalid shortcut key code. %08x", unsigned(code));
        return L"";
    }
    std::wstring name;
    if (code & Ctrl)
        name += L"Ctrl+";
    if (code & Shift)
        name += L"Shift+";
    if (code & Alt)
        name += L"Alt+";
    return name + it->second;
}

// ---- ShortcutManager ----

size_t ShortcutManager::NameHash::operator()(const std::wstring& name) const
{
    uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](uint16_t unit) {
        // Low byte first, by shifting, so the result does not depend on the machine's byte order.
        for (int shift = 0; shift < 16; shift += 8) {
            hash ^= uint8_t(unit >> shift);
            hash *= 1099511628211ull;
        }
    };
    for (wchar_t c : name) {
        const uint32_t cp = uint32_t(c);
        // Where wchar_t has 32 bits, a character beyond 0xFFFF is hashed as its surrogate pair,
        // giving the same hash as 16-bit text: 0x1F600 adds 0xD83D, then 0xDE00.
        if (cp >= 0x10000) {
            add(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            add(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            add(uint16_t(cp));
        }
    }
    return size_t(hash);
}

ShortcutManager::ShortcutManager()
{
    addKeyNames();
    loadShortcutFile();
}

ShortcutManager::~ShortcutManager() = default;

void ShortcutManager::addKeyNames()
{
    Setting::SettingService* settings = Setting::SettingService::Get();
    if (!settings)
        return;
    System::IniFile::SectionRef section = settings->system.file.getSection("KeyCode");
    for (const System::IniFile::Entry& entry : section.section()) {
        // The try stands inside the loop, so a bad entry is skipped and the following ones are
        // still read.
        try {
            System::IniFile::VALUE key;
            key.text = entry.key;
            const int number = key.toInt();
            std::wstring name = System::utf8ToWide(entry.value.text);
            if (name.empty())
                continue;
            // Stored first, because the table must point at the lasting copy and not at the local
            // string. A number that already has a name gets the new one.
            addedNames().push_back(std::move(name));
            Shortcut::keyNameTable()[number & 0xFFF] = addedNames().back().c_str();
        } catch (const std::exception&) {
            // A key that is not a number names nothing.
        }
    }
}

void ShortcutManager::loadShortcutFile()
{
    // Only the saved pairs start afresh; shortcuts already registered keep their codes.
    savedCodes.clear();
    renamed_ = false;
    const std::wstring path = System::FileName::expand(ShortcutFile);
    System::IniFile ini;
    try {
        ini.loadFile(path.c_str(), false);
        // Sections must be numbered from 0 without a gap: with shortcut.0 and shortcut.2 present,
        // reading ends after the first.
        for (int n = 0;; ++n) {
            System::IniFile::SectionRef section = ini.getNumberedSection("shortcut", n);
            if (!section.exists())
                break;
            const std::wstring name = section.getValue("name").toString();
            const int code = section.getValue("code").toInt();
            // emplace keeps the first pair when a name occurs twice.
            savedCodes.emplace(name, code);
        }
    } catch (const std::exception&) {
        // The pairs read so far stand.
    }
    // Written again from the pairs read: a file with more is kept first.
    ini.keepUnlessReadWhole(System::IniFile::Losses::LinesAndKeys);
}

// The text is built in memory, and savedCodes, the saved names and renamed_ change only after the
// file is closed. If opening or writing throws, they stay as they were, so saveIfRenamed can try
// again.
void ShortcutManager::saveShortcutFile()
{
    const std::wstring path = System::FileName::expand(ShortcutFile);
    System::Log::verbose("System::IniFile::Save::Save", L"saveFile : %s", path.c_str());
    try {
        std::vector<std::pair<std::wstring, int>> written;
        std::unordered_map<std::wstring, bool, NameHash> named; // names a shortcut has or took
        for (const Shortcut& s : shortcuts) {
            // Claimed under both names, so that a pair saved in another language is not written
            // again beside the shown name. A shortcut set back to its default is claimed too,
            // which drops its pair from the file.
            named.emplace(s.name, true);
            if (!s.savedName.empty())
                named.emplace(s.savedName, true);
            if (s.code != s.defaultCode)
                written.emplace_back(s.name, s.code);
        }
        // Keys of commands this run does not have stay in the file.
        for (const auto& [name, code] : savedCodes)
            if (!named.count(name))
                written.emplace_back(name, code);
        std::string text;
        // Numbered from 0 without gaps, as loadShortcutFile needs.
        for (size_t n = 0; n < written.size(); ++n) {
            text += "[shortcut." + std::to_string(n) + "]\r\n";
            text += "name=" + System::wideToUtf8(written[n].first) + "\r\n";
            text += "code=" + std::to_string(written[n].second) + "\r\n";
        }
        System::File file;
        file.open(path.c_str(), System::File::ModeWrite);
        if (!text.empty())
            file.write(text.data(), int(text.size()));
        file.close();
        // The file now names every shortcut as it is shown.
        savedCodes.clear();
        for (const auto& [name, code] : written)
            savedCodes.emplace(name, code);
        // Only a shortcut just written has a name in the file; one on its default key has none.
        for (Shortcut& s : shortcuts)
            s.savedName = s.code != s.defaultCode ? s.name : std::wstring();
        renamed_ = false;
    } catch (const std::exception&) {
        // The save is abandoned; the reason is in the log.
    }
}

void ShortcutManager::saveIfRenamed()
{
    if (renamed_)
        saveShortcutFile();
}

// Tries the shown name, then the untranslated one, then each language's, and stops at the first
// hit. Shortcuts without a source title go no further than the shown name, and an empty map saves
// the walk through the tables.
std::unordered_map<std::wstring, int, ShortcutManager::NameHash>::iterator
ShortcutManager::findSaved(const Shortcut& shortcut)
{
    auto found = savedCodes.find(shortcut.name);
    if (found != savedCodes.end() || savedCodes.empty() || shortcut.sourceTitle.empty())
        return found;
    auto other = [&](const std::wstring& name) {
        auto it = savedCodes.find(name);
        if (it != savedCodes.end() && name != shortcut.name)
            renamed_ = true;
        return it;
    };
    found = other(shortcut.sourceTitle + L":" + shortcut.sourceItem);
    if (found != savedCodes.end())
        return found;
    // The name in another language: through the "Menu" table of each language file.
    if (Translate::TranslateService* translate = Translate::TranslateService::Get()) {
        for (const Translate::TranslateTable& table : translate->menuTablesOfAllLanguages()) {
            found = other(std::wstring(table.translate(shortcut.sourceTitle.c_str())) + L":" +
                          table.translate(shortcut.sourceItem.c_str()));
            if (found != savedCodes.end())
                return found;
        }
    }
    return savedCodes.end();
}

void ShortcutManager::registerShortcut(const wchar_t* name, int defaultCode, std::function<void()> handler,
                                       Platform::Ui::MenuHandle menu, int commandId, const wchar_t* sourceTitle,
                                       const std::wstring& sourceItem)
{
    Shortcut shortcut;
    shortcut.name = name ? name : L"";
    shortcut.sourceTitle = sourceTitle ? sourceTitle : L"";
    shortcut.sourceItem = sourceItem;
    shortcut.defaultCode = defaultCode;
    shortcut.handler = std::move(handler);
    shortcut.menu = menu;
    shortcut.commandId = commandId;
    auto saved = findSaved(shortcut);
    if (saved != savedCodes.end()) {
        shortcut.savedName = saved->first;
        // A saved 0 counts as well: the shortcut then has no key and does not fall back to its
        // default.
        shortcut.code = saved->second;
        if (shortcut.code != 0)
            if (Shortcut* holder = findByCode(shortcut.code))
                holder->code = 0; // the user's key moves to the shortcut that saved it
    } else {
        // The earlier shortcut wins a shared default: if 0x4043 is taken, this one starts with no
        // key.
        shortcut.code = findByCode(defaultCode) ? 0 : defaultCode;
    }
    if (menu)
        BaseMenu::setShortcutText(menu, commandId, Shortcut::getCodeName(shortcut.code));
    shortcuts.push_back(std::move(shortcut));
}

// The pointer leads into the shortcuts vector and is good only until a shortcut is added or
// removed. Code 0 is refused, since it would match the first shortcut without a key.
Shortcut* ShortcutManager::findByCode(int code)
{
    if (code == 0)
        return nullptr;
    for (Shortcut& s : shortcuts)
        if (s.code == code)
            return &s;
    return nullptr;
}

int ShortcutManager::currentCode(int virtualKey)
{
    int code = virtualKey & 0xFFF;
    if (Platform::Ui::isKeyDown(Platform::Ui::Key::Control))
        code |= Shortcut::Ctrl;
    if (Platform::Ui::isKeyDown(Platform::Ui::Key::Shift))
        code |= Shortcut::Shift;
    if (Platform::Ui::isKeyDown(Platform::Ui::Key::Menu))
        code |= Shortcut::Alt;
    return code;
}

bool ShortcutManager::procShortcutKey(int virtualKey)
{
    const int code = currentCode(virtualKey);
    Shortcut* found = findByCode(code);
    // The second search drops Shift and Ctrl but keeps Alt: 0x6070 is tried again as 0x0070, and
    // 0x3070 as 0x1070.
    if (!found)
        found = findByCode(code & 0x1FFF);
    if (!found)
        return false;
    // Comes before the recording check, so the mouse press is cancelled even when that check then
    // stops the command.
    if (WindowMouseService* mouse = WindowMouseService::Get())
        mouse->cancelPress();
    if (isRecording && isRecording())
        return false;
    // Copies: the command may change the list.
    if (found->menu) {
        const int id = found->commandId;
        if (runCommand)
            runCommand(id);
    } else {
        std::function<void()> handler = found->handler;
        if (handler)
            handler();
    }
    // The key counts as taken even when neither runCommand nor a handler was set.
    return true;
}

// Wants an exact match, without the second search of procShortcutKey. The default code identifies
// the command whatever key it has now: with default 0x4043 moved to 0x0070, pressing 0x0070
// returns 0x4043.
int ShortcutManager::getCommandCode(int virtualKey)
{
    const Shortcut* found = findByCode(currentCode(virtualKey));
    return found ? found->defaultCode : 0;
}

// Leaves savedCodes alone, so a command registered again finds its saved key, and a save in
// between still writes that pair.
void ShortcutManager::removeShortcuts(const std::function<bool(const Shortcut&)>& predicate)
{
    std::erase_if(shortcuts, predicate);
}

} // namespace Window
