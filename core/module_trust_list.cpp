#include "core/module_trust_list.h"

#include "core/file.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/text.h"
#include "core/wiring.h"
#include "platform/os/fatal_fault.h"
#include "platform/os/folder.h"

#include <algorithm>
#include <exception>

namespace Plugin {

namespace {
constexpr const wchar_t* FileName = L"%AppData%/module.ini";
constexpr const wchar_t* EndedFileName = L"%AppData%/module_ended.ini";

// Project keys begin with their absolute path; module keys are file names.
bool isProjectKey(const std::wstring& key)
{
    return key.starts_with(L"/");
}
} // namespace

ModuleTrustList::ModuleTrustList()
{
    // A module that ends the program is recorded there by the fatal fault road.
    Platform::Os::setFatalRecordFile(System::toLocalPath(endedPath()));
    loadTrustList();
}

ModuleTrustList::~ModuleTrustList() = default;

std::wstring ModuleTrustList::path() const
{
    return System::FileName::expand(FileName);
}

std::wstring ModuleTrustList::endedPath() const
{
    return System::FileName::expand(EndedFileName);
}

void ModuleTrustList::loadEnded()
{
    ended.clear();
    const std::wstring file = endedPath();
    if (!Platform::Os::pathExists(System::toLocalPath(file)))
        return;
    try {
        System::IniFile ini;
        ini.loadFile(file.c_str(), false);
        for (const std::string& name : ini.sectionNames()) {
            ini.getSection(name.c_str()).findValue("ended");
            ended.try_emplace(System::utf8ToWide(name), false);
        }
        ini.keepUnlessReadWhole(System::IniFile::Losses::LinesAndKeys);
    } catch (const std::exception&) {
        // What was read stays (the report is in the log).
    }
}

void ModuleTrustList::saveEnded()
{
    const std::wstring file = endedPath();
    std::string text;
    for (const auto& [key, used] : ended)
        if (used)
            text += "[" + System::wideToUtf8(key) + "]\r\nended=1\r\n";
    try {
        if (text.empty()) {
            System::File::remove(file.c_str());
            return;
        }
        System::File out;
        out.open(file.c_str(), System::File::ModeWrite);
        out.write(text.data(), static_cast<int>(text.size()));
        out.close();
    } catch (const std::exception&) {
        // The old record stays: the module is asked about again.
    }
}

void ModuleTrustList::loadTrustList()
{
    loadEnded();
    entries.clear();
    const std::wstring file = path();
    if (!Platform::Os::pathExists(System::toLocalPath(file)))
        return;
    System::IniFile ini;
    try {
        ini.loadFile(file.c_str(), false);
        for (const std::string& name : ini.sectionNames()) {
            const System::IniFile::VALUE& value = ini.getSection(name.c_str()).getValue("trust");
            const int trust = value.text.empty() ? 0 : value.toInt();
            entries.try_emplace(System::utf8ToWide(name), Entry{trust, false, false});
        }
    } catch (const std::exception&) {
        // A section without "trust" or a value that is not a number ends the
        // reading; what was read before stays (the report is in the log).
    }
    // Written again from the entries read: a file with more is kept first.
    ini.keepUnlessReadWhole(System::IniFile::Losses::LinesAndKeys);
}

void ModuleTrustList::saveTrustList()
{
    started_ = true;
    if (!std::all_of(ended.begin(), ended.end(), [](const auto& e) { return e.second; })) {
        std::erase_if(ended, [](const auto& e) { return !e.second; });
        saveEnded();
    }
    const bool current = std::all_of(entries.begin(), entries.end(), [](const auto& e) {
        return (e.second.used || isProjectKey(e.first)) && !e.second.changed;
    });
    if (entries.empty() || current)
        return;
    const std::wstring file = path();
    try {
        System::Log::verbose("System::IniFile::Save::Save", L"saveFile : %s", file.c_str());
        std::string text;
        for (const auto& [key, entry] : entries) {
            if (!entry.used && !isProjectKey(key))
                continue; // files gone from the folders are forgotten
            text += "[" + System::wideToUtf8(key) + "]\r\ntrust=" + std::to_string(entry.trust) + "\r\n";
        }
        System::File out;
        out.open(file.c_str(), System::File::ModeWrite);
        out.write(text.data(), static_cast<int>(text.size()));
        out.close();
    } catch (const std::exception&) {
        // The old file stays; the list is asked again for new files next time.
    }
}

bool ModuleTrustList::confirmTrustModule(const std::wstring& fileName, const wchar_t* folder, bool ask)
{
    const std::wstring key = folder ? std::wstring(folder) + L"\\" + fileName : fileName;
    auto it = entries.find(key);
    if (it != entries.end())
        it->second.used = true;
    if (auto end = ended.find(key); end != ended.end()) {
        // It ended the program: not used until the user allows it again.
        end->second = true;
        if (!ask || !askEnded(key))
            return false;
        ended.erase(end);
        saveEnded();
    } else if ((it != entries.end() && it->second.trust != 0) || acceptedAfterStart_.count(key)) {
        return true;
    } else if (!ask || !askTrust(key)) {
        return false;
    }
    if (started_) {
        // The list was written at the start: trusted until the program ends.
        acceptedAfterStart_.insert(key);
        return true;
    }
    Entry& entry = entries[key];
    entry = {1, true, true};
    return true;
}

bool ModuleTrustList::confirmTrustFile(const System::FileName::FileInfo& file, const wchar_t* folder, bool ask)
{
    const size_t slash = file.path.find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? file.path : file.path.substr(slash + 1);
    // A script that ended the program is recorded by its file's path (its
    // run knows no key): asked about under its key from here on.
    if (auto byPath = ended.find(file.path); byPath != ended.end()) {
        ended.erase(byPath);
        ended.try_emplace(folder ? std::wstring(folder) + L"\\" + name : name, false);
    }
    return confirmTrustModule(name, folder, ask);
}

std::wstring ModuleTrustList::projectKey(const std::wstring& path, uint64_t codeHash)
{
    wchar_t hash[17];
    System::formatWide(hash, 17, L"%016llx", static_cast<unsigned long long>(codeHash));
    return path + L"|" + hash;
}

bool ModuleTrustList::isTrustedProject(const std::wstring& path, uint64_t codeHash)
{
    auto it = entries.find(projectKey(path, codeHash));
    if (it == entries.end())
        return false;
    it->second.used = true;
    return it->second.trust != 0;
}

bool ModuleTrustList::confirmTrustProject(const std::wstring& path, uint64_t codeHash)
{
    if (isTrustedProject(path, codeHash))
        return true;
    if (!askTrustFile(path))
        return false;
    // The answers for earlier states of the file are dropped.
    const std::wstring key = projectKey(path, codeHash);
    const std::wstring prefix = path + L"|";
    std::erase_if(entries, [&](const auto& e) { return e.first.starts_with(prefix) && e.first != key; });
    entries[key] = {1, true, true};
    saveTrustList();
    return true;
}

std::function<bool(const std::wstring& path)> ModuleTrustList::filePrompt;

bool ModuleTrustList::askTrustFile(const std::wstring& path)
{
    if (filePrompt)
        return filePrompt(path);
    System::Wiring::missing("Plugin::ModuleTrustList::filePrompt");
    return false;
}

std::function<bool(const std::wstring& key)> ModuleTrustList::endedPrompt;

bool ModuleTrustList::askEnded(const std::wstring& key)
{
    if (endedPrompt)
        return endedPrompt(key);
    System::Wiring::missing("Plugin::ModuleTrustList::endedPrompt");
    return false;
}

std::function<bool(const std::wstring& key)> ModuleTrustList::prompt;

bool ModuleTrustList::askTrust(const std::wstring& key)
{
    if (prompt)
        return prompt(key);
    System::Wiring::missing("Plugin::ModuleTrustList::prompt");
    return false;
}

} // namespace Plugin
