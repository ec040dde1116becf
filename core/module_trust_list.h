#pragma once
// Which script files and plug-in modules the user allowed to run. A file seen
// for the first time makes the list ask; an accepted file is remembered in
// "%AppData%/module.ini", one section per key. The list is loaded when it is
// made and written once after start-up; a file accepted later (a reload of
// the scripts) is trusted until the program ends and asked about again at the
// next start.
//
// A plug-in module that ended the program while it loaded or ran is recorded
// by the fatal fault road (Platform::Os::setFatalRecordFile) in
// "%AppData%/module_ended.ini", one section per key; at the next start it is
// named in a question of its own (askEnded) and not used until the user
// allows it again, whatever module.ini says.
#include "core/file_name.h"
#include "core/service.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace Plugin {

class ModuleTrustList : public System::Singleton<ModuleTrustList> {
public:
    struct Entry {
        int trust = 0;
        bool used = false;    // looked up since the program started
        bool changed = false; // accepted since the program started
    };

    ModuleTrustList();
    ~ModuleTrustList();
    ModuleTrustList(const ModuleTrustList&) = delete;
    ModuleTrustList& operator=(const ModuleTrustList&) = delete;

    // Empties the list and reads the file; a malformed section ends the reading.
    void loadTrustList();
    // Writes the used entries back when an entry was accepted or one was not
    // used; failures are ignored. The first call is the start's: what is
    // accepted after it is never written.
    void saveTrustList();

    // Whether the file may be used. The key is folder "\" fileName, or fileName
    // alone without a folder. A key not trusted yet, or one that ended the
    // program, is asked about when ask is set (the answer "yes" is
    // remembered), and refused without asking otherwise.
    bool confirmTrustModule(const std::wstring& fileName, const wchar_t* folder, bool ask = true);
    // The trust check of a script file found in the script folder or one of its
    // sub-folders (folder is the sub-folder's name).
    bool confirmTrustFile(const System::FileName::FileInfo& file, const wchar_t* folder, bool ask = true);

    // Whether the code a file brings (a project, an older object file, an
    // alias) may run: the file is known by its path (absolute) and a hash of
    // its code. An unknown pair is asked about (askTrustFile); "yes" is
    // remembered at once, replacing the answer for an older state of the same
    // file. These entries stay in the file when unused.
    bool confirmTrustProject(const std::wstring& path, uint64_t codeHash);
    // Whether "yes" was remembered for the pair; never asks (marks it used).
    bool isTrustedProject(const std::wstring& path, uint64_t codeHash);
    // The key of a file's code: the path, "|" and the hash in hexadecimal.
    static std::wstring projectKey(const std::wstring& path, uint64_t codeHash);

    // The trust prompt: true when the user chose to trust the key. The
    // program's start-up installs the prompt; without one the key is refused.
    static bool askTrust(const std::wstring& key);
    static std::function<bool(const std::wstring& key)> prompt;
    // The question about the code of the file at path: true when the user
    // allowed it. The program's start-up installs filePrompt; without one the
    // code is refused.
    static bool askTrustFile(const std::wstring& path);
    static std::function<bool(const std::wstring& path)> filePrompt;
    // The question about a module that ended the program: true when the user
    // allows it again. The program's start-up installs endedPrompt; without
    // one the module is refused.
    static bool askEnded(const std::wstring& key);
    static std::function<bool(const std::wstring& key)> endedPrompt;

    std::map<std::wstring, Entry> entries;
    // The modules that ended the program, read from the record when the list
    // is loaded: whether each was looked up since.
    std::map<std::wstring, bool> ended;

private:
    // Set by the start's write: acceptances after it go to acceptedAfterStart_.
    bool started_ = false;
    // The modules accepted after the start: trusted until the program ends.
    std::set<std::wstring> acceptedAfterStart_;

    std::wstring path() const;
    std::wstring endedPath() const;
    void loadEnded();
    // Writes the record of the modules that ended the program anew, without
    // those not looked up (gone from the folder); removed when none is left.
    void saveEnded();
};

} // namespace Plugin
