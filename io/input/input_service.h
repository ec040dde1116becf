#pragma once
// The input service: turns a media file name into an opened file through its
// readers (the built-in still-image, AVI and WAV readers and the input plug-in
// modules of "%Plugin%"), chooses the readers of a file by its extension in
// the order of their priorities, builds the file-dialog filters, and keeps the
// files it opened in a small least-recently-used cache so that every user of a
// file shares one open handle.
//
// A name may carry a track prefix: ':' and the character '0' + track (tracks
// 1 to 50) before the path.
#include "core/config.h"
#include "core/service.h"
#include "platform/os/file.h"
#include "platform/os/waits.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace System { class LoadPool; }

namespace Plugin {

class InputFile;
class InputPlugin;
class ModuleTrustList;

class InputService : public System::Singleton<InputService> {
public:
    // Kinds of media asked for.
    static constexpr int TypeVideo = 1;
    static constexpr int TypeAudio = 2;

    InputService();
    ~InputService();
    InputService(const InputService&) = delete;
    InputService& operator=(const InputService&) = delete;

    // The cached or newly opened file of a name, null when the name is empty,
    // the file cannot be opened (the failure is logged) or lacks that kind of
    // media. A name whose open failed is opened again when asked for once its
    // file changed (it came back, was replaced or rewritten); until then it
    // fails at once without a new report. An open that failed for want of a
    // descriptor or memory is no failure of the file and is not remembered. Any thread: files open side by
    // side, and one name is opened by one thread at a time, the others
    // waiting for its result. A wait behind a plug-in module call that has
    // not returned within the module call limit fails (logged) without
    // marking the name failed. Inside a render attempt (System::LoadDeferral,
    // its last ones too) nothing is opened or waited for: the file is the
    // cached one or the one an earlier attempt at the frame was given, else
    // it opens on one of the service's open threads, the attempt keeps the
    // wait and the call returns null.
    std::shared_ptr<InputFile> getInputFile(const std::wstring& name, int type);
    // The file the thread is opening through getInputFile, without its track
    // prefix; empty when it opens none.
    std::wstring fileOpeningOn(std::thread::id thread);
    // Why the name's open for that kind failed, as the user was told (a key
    // of the Message table: the file is missing, unreadable, or its reader
    // leaves that kind out); empty when it did not fail, or lacks the kind.
    std::wstring failureOf(const std::wstring& name, int type);
    // The file for video, else for audio, each asked for only when readers
    // of that kind list the file's extension (an extension no reader lists
    // fails as an unsupported file).
    std::shared_ptr<InputFile> getAnyInputFile(const std::wstring& name);
    // Opens the file through the readers of its extension; throws on failure.
    std::shared_ptr<InputFile> openFile(const std::wstring& name, int type);

    // What is kept from a media file (its opened reader here, its decoded
    // pictures and sound in the caches) is of the file as it was: each user
    // checks the file where it uses what it keeps (checkFile), which looks at
    // the file at most once a check round (a frame's attempt starts one:
    // nextCheckRound). A file whose identity moved on (it exists, its device,
    // inode, size and times) since it was last looked at is dropped from the
    // open-file cache, the media generation moves on, and the listeners of
    // changed files drop what they keep of it (on the checking thread): the
    // file is read again as it is now, or, gone, is told as missing. True
    // when it changed. The path carries no track prefix.
    bool checkFile(const std::wstring& path);
    static void nextCheckRound() { checkRound_.fetch_add(1, std::memory_order_relaxed); }
    // Registered until the returned value goes.
    using FileChanged = std::function<void(const std::wstring& path)>;
    [[nodiscard]] std::shared_ptr<void> onFileChanged(FileChanged listener);

    // Drops every cached file (files still held elsewhere stay open) and moves
    // the media generation on.
    void clearFileCache();
    // The media generation: the media sources read their file information
    // again when it differs from the stamp they read it at (never 0).
    static inline std::atomic<int> mediaInfoGeneration{1};
    // Evicts the least recently used files until the cache is within its
    // limit. The caller holds fileCache.mutex (set fileCache.limit under it first).
    void trimFileHandleCache();
    // Rebuilds the priority order, the extension maps and the filters.
    void updateExtTypeList();

    // Registers a reader made by create; a failure is reported to the user
    // with typeName and the reader is left out.
    void registerPlugin(const char* typeName, const std::function<std::shared_ptr<InputPlugin>()>& create);
    template <class Reader>
    void registerPlugin()
    {
        registerPlugin(typeName(typeid(Reader)).c_str(), [] { return std::make_shared<Reader>(); });
    }
    // Registers the input plug-in module at the path.
    void registerPlugin(const std::wstring& modulePath);

    // The name of a track of a file: the path for track 0, else ':' and the
    // character '0' + track before it. A track above 50 throws "invalid track index".
    static std::wstring MakeMultiTrackFileName(const std::wstring& path, unsigned track);

    using ReaderList = std::vector<std::shared_ptr<InputPlugin>>;
    using ExtensionMap = std::map<std::wstring, ReaderList>; // lower-case extension without dot

    ModuleTrustList* trustList = nullptr;
    System::Config::Section section{"Input"};
    int fileHandleMax = 20;
    int registrationCount = 0;
    ReaderList readers; // in priority order after updateExtTypeList
    ExtensionMap videoExtMap;
    ExtensionMap audioExtMap;
    ExtensionMap imageExtMap;
    std::wstring videoFilter; // "VideoFile (*.avi;...)" NUL "*.avi;..." NUL NUL
    std::wstring audioFilter;
    std::wstring imageFilter;

    struct FileCache {
        struct Entry {
            int cost = 1;
            std::shared_ptr<InputFile> file;
            std::wstring name; // as requested, track prefix included
            uint64_t used = 0; // the clock when last opened or found
        };
        std::list<Entry> entries; // most recently used first
        std::unordered_map<std::wstring, std::list<Entry>::iterator> map;
        int limit = 0;
        int costSum = 0;
        // The names (after the kind asked for) whose open failed, with the
        // state their file was in then.
        struct Failed {
            Platform::Os::FileStamp stamp;
            std::wstring why; // what the user was told (a key of the Message table); empty: nothing
        };
        std::unordered_map<std::wstring, Failed> failed;
        // The names being opened, with the thread that opens each; opened
        // is signalled when one ends.
        std::unordered_map<std::wstring, std::thread::id> opening;
        Platform::Os::Condition opened{"a file another thread opens (Plugin::InputService::fileCache)"};
        // Moves on when the cache is cleared or the readers change: an open
        // that began before leaves neither an entry nor a failure.
        uint64_t generation = 0;
        uint64_t clock = 0; // counts the opens and finds
        Platform::Os::Mutex mutex{"the open files' table (Plugin::InputService::fileCache)"};
    } fileCache;

private:
    static std::string typeName(const std::type_info& type);
    // Moves the least recently used entries over the limit to dropped (mutex held).
    void evict(std::list<FileCache::Entry>& dropped);

    // Starts the open of a name on the open threads, for the attempt that
    // missed it; the attempt keeps the wait.
    void openLater(const std::wstring& name, int type);

    // The files checked (checkFile): each one's identity when last looked
    // at, and the round it was looked at in.
    struct Checked {
        Platform::Os::FileStamp stamp;
        uint64_t round = 0;
    };
    static inline std::atomic<uint64_t> checkRound_{1};
    Platform::Os::Mutex checkedMutex_{"the media files checked (Plugin::InputService::checkFile)"};
    std::unordered_map<std::wstring, Checked> checked_;
    std::vector<std::weak_ptr<FileChanged>> changeListeners_; // under checkedMutex_

    System::Config::Int fileHandleMaxValue_{section, "FileHandleMax", &fileHandleMax, 20};
    std::unique_ptr<System::Config::SectionSaver> saver_;
    // The threads that open files for render attempts, made at the first one.
    Platform::Os::Once openPoolMade_{"the open pool's making (Input::InputService::openLater)"};
    std::unique_ptr<System::LoadPool> openPool_;
    // The clock when the last project closed, and the register of pools.
    std::atomic<uint64_t> closedAt_{0};
    std::shared_ptr<void> pool_;
    // Closes the files found or opened last up to the clock read until that
    // nothing else holds (a closed project's decoders).
    void closeUnusedUntil(uint64_t until);
};

} // namespace Plugin
