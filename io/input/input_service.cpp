#include "io/input/input_service.h"

#include "core/failure.h"
#include "core/file.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/load_deferral.h"
#include "core/object_reads.h"
#include "core/log.h"
#include "core/memory_pools.h"
#include "core/module_trust_list.h"
#include "core/report.h"
#include "core/text.h"
#include "io/input/avi_file_reader.h"
#include "io/input/image_file_reader.h"
#include "io/input/input_file.h"
#include "io/input/input_plugin.h"
#include "io/input/unopened_file.h"
#include "io/input/wave_file_reader.h"
#include "io/plugin/external_input_plugin.h"
#include "io/plugin/plugin_module.h"
#include "platform/os/project_hold.h"
#include "platform/os/waits.h"
#include "render/cache/load_pool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cxxabi.h>
#include <exception>

namespace Plugin {

namespace {
constexpr const char* OpenPlace = "Plugin::InputService::openFile";
constexpr unsigned TrackMax = 50;
// Failed opens remembered at most (then forgotten all at once).
constexpr size_t FailedOpenMax = 256;

// A file opened whole that lacks the kind of media asked for, or an extension
// no reader of that kind lists: no failure of the file itself, unless the
// file holds that kind and its reader leaves it out (why: the reader's
// reason, a key of the Message table).
class KindRefused : public std::runtime_error {
public:
    explicit KindRefused(const std::runtime_error& report, const wchar_t* why = nullptr)
        : std::runtime_error(report), why(why)
    {
    }
    const wchar_t* why;
};

// Whether this thread's failed open failed for the moment only: the process
// had no descriptor or memory to spare.
bool failedForNow()
{
    const int cause = System::File::lastOpenFailure();
    return cause == EMFILE || cause == ENFILE || cause == ENOMEM || cause == EAGAIN || cause == EINTR;
}

// "Label (*.a;*.b)" NUL "*.a;*.b" NUL NUL over the keys of a map.
std::wstring makeFilter(const wchar_t* label, const InputService::ExtensionMap& map)
{
    std::wstring patterns;
    for (const auto& [extension, readers] : map)
        patterns += (patterns.empty() ? L"*." : L";*.") + extension;
    std::wstring filter = std::wstring(label) + L" (" + patterns + L")";
    filter.push_back(L'\0');
    filter += patterns;
    filter.push_back(L'\0');
    return filter;
}
} // namespace

InputService::InputService() : trustList(ModuleTrustList::Get())
{
    if (System::Config::iniFile) {
        section.load(*System::Config::iniFile);
        saver_ = std::make_unique<System::Config::SectionSaver>(&section);
    } else {
        fileHandleMaxValue_.reset();
    }
    {
        std::lock_guard lock(fileCache.mutex);
        fileCache.limit = fileHandleMax;
        trimFileHandleCache();
    }
    registerPlugin<ImageFileReader>();
    registerPlugin<AviFileReader>();
    registerPlugin<WaveFileReader>();
    for (const std::wstring& module : findTrustedModules(trustList, L"vmi2"))
        registerPlugin(module);
    updateExtTypeList();
    // The files a closed project opened close with their decoders; those a
    // later frame or an export holds or found again stay open.
    System::MemoryPools::Pool pool;
    pool.name = "open media files";
    pool.shrink = [this](System::MemoryPools::Point point) {
        if (point == System::MemoryPools::Point::ProjectClosed)
            closeUnusedUntil(closedAt_.load());
    };
    pool.end = [this](System::MemoryPools::Point point) {
        if (point != System::MemoryPools::Point::ProjectClosed)
            return;
        std::lock_guard lock(fileCache.mutex);
        closedAt_ = fileCache.clock;
    };
    pool_ = System::MemoryPools::add(std::move(pool));
}

InputService::~InputService()
{
    pool_.reset();
    if (openPool_)
        openPool_->stop();
    clearFileCache();
}

namespace {
// A file's open for a render attempt, by the name and kind asked for: what
// the attempts at the frame after it find (System::LoadDeferral::given).
struct AttemptOpen {
    Platform::Os::Mutex mutex{"the state of a file's open for an attempt (Plugin::InputService::AttemptOpen)"};
    Platform::Os::Condition ended{"a file's open (Plugin::InputService::openLater)"};
    bool done = false;
    std::shared_ptr<InputFile> file; // null when the open failed

    static std::wstring key(const std::wstring& name, int type) { return L"input file:" + std::to_wstring(type) + L"|" + name; }
    // The attempt's wait for the open's end, made by its owner without the
    // project (System::LoadDeferral::waitAll).
    static System::LoadDeferral::Wait waitFor(std::shared_ptr<AttemptOpen> open)
    {
        return [open](int ms) {
            std::unique_lock lock(open->mutex);
            return open->ended.wait_for(lock, std::chrono::milliseconds(ms), [&] { return open->done; });
        };
    }
};
} // namespace

void InputService::openLater(const std::wstring& name, int type)
{
    openPoolMade_.run([this] {
        openPool_ = std::make_unique<System::LoadPool>("InputFileOpen", System::LoadPool::defaultThreads(), 64);
    });
    auto opening = std::make_shared<AttemptOpen>();
    struct Done {
        explicit Done(std::shared_ptr<AttemptOpen> o) : opening(std::move(o)) {}
        Done(const Done&) = delete;
        std::shared_ptr<AttemptOpen> opening;
        ~Done()
        {
            {
                std::lock_guard lock(opening->mutex);
                opening->done = true;
            }
            opening->ended.notify_all();
        }
    };
    System::LoadDeferral* deferral = System::LoadDeferral::current();
    deferral->give(AttemptOpen::key(name, type), opening);
    deferral->missed(AttemptOpen::waitFor(opening));
    // However the open ends (opened, failed, dropped unrun by a stopping
    // pool), the wait ends with it.
    auto done = std::make_shared<Done>(opening);
    openPool_->submit(std::hash<std::wstring>()(name), [this, name, type, done] {
        std::shared_ptr<InputFile> file = getInputFile(name, type);
        std::lock_guard lock(done->opening->mutex);
        done->opening->file = std::move(file);
    });
}

std::string InputService::typeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

void InputService::registerPlugin(const char* typeName, const std::function<std::shared_ptr<InputPlugin>()>& create)
{
    try {
        std::shared_ptr<InputPlugin> reader = create();
        System::Log::info("Plugin::InputService::registerPlugin", L"register input plugin [%s]", reader->name.c_str());
        readers.push_back(reader);
        reader->attachConfig(registrationCount++);
    } catch (const std::exception& e) {
        System::Report::showError("failed to register input plugin. [%s]\n\n%s", typeName, e.what());
    }
}

void InputService::registerPlugin(const std::wstring& modulePath)
{
    registerPlugin(typeName(typeid(ExternalInputPlugin)).c_str(),
                   [&] { return std::make_shared<ExternalInputPlugin>(modulePath); });
}

std::wstring InputService::MakeMultiTrackFileName(const std::wstring& path, unsigned track)
{
    if (track == 0)
        return path;
    if (track > TrackMax)
        throw System::makeException("Plugin::InputService::MakeMultiTrackFileName", "invalid track index", nullptr);
    return std::wstring{L':', wchar_t(L'0' + track)} + path;
}

void InputService::updateExtTypeList()
{
    {
        // Other readers may open what failed before.
        std::lock_guard lock(fileCache.mutex);
        fileCache.failed.clear();
        ++fileCache.generation;
    }
    videoExtMap.clear();
    audioExtMap.clear();
    imageExtMap.clear();
    // Readers of equal priority keep their registration order.
    std::stable_sort(readers.begin(), readers.end(),
                     [](const auto& a, const auto& b) { return a->priority < b->priority; });
    constexpr const char* place = "Plugin::InputService::updateExtTypeList";
    for (const auto& reader : readers) {
        for (const std::wstring& extension : reader->getExtList()) {
            if (reader->capability & InputPlugin::CapabilityVideo) {
                videoExtMap[extension].push_back(reader);
                System::Log::info(place, L"[Video] %s -> [%s]", extension.c_str(), reader->name.c_str());
            }
            if (reader->capability & InputPlugin::CapabilityAudio) {
                audioExtMap[extension].push_back(reader);
                System::Log::info(place, L"[Audio] %s -> [%s]", extension.c_str(), reader->name.c_str());
            }
            if (reader->capability & InputPlugin::CapabilityImage) {
                imageExtMap[extension].push_back(reader);
                System::Log::info(place, L"[Image] %s -> [%s]", extension.c_str(), reader->name.c_str());
            }
        }
    }
    videoFilter = makeFilter(L"VideoFile", videoExtMap);
    audioFilter = makeFilter(L"AudioFile", audioExtMap);
    imageFilter = makeFilter(L"ImageFile", imageExtMap);
}

std::shared_ptr<InputFile> InputService::openFile(const std::wstring& name, int type)
{
    unsigned track = 0;
    std::wstring path = name;
    if (!name.empty() && name[0] == L':') {
        track = name.size() > 1 ? unsigned(name[1]) - unsigned(L'0') : ~0u;
        if (track > TrackMax)
            throw System::makeFormatException(OpenPlace, "invalid track index.", L"%s", name.c_str());
        path = name.substr(2);
    }
    System::Log::info(OpenPlace, L"open media file [%s]:%d", path.c_str(), int(track));

    const ExtensionMap& map = type == TypeVideo ? videoExtMap : audioExtMap;
    const std::wstring extension = System::FileName::getExtension(path.c_str());
    auto entry = map.find(extension);
    if (entry == map.end()) {
        // A file no reader of any kind takes (a movie of a container none
        // reads, handed over in a project) is told as one; a kind whose
        // readers do not list the extension is simply not in the file.
        const bool noReader = !videoExtMap.count(extension) && !audioExtMap.count(extension) &&
                              !imageExtMap.count(extension);
        throw KindRefused(System::makeFormatException(OpenPlace, "not supported file.", L"%s", path.c_str()),
                          noReader ? UnopenedFile::NotSupported : nullptr);
    }
    std::shared_ptr<InputFile> file, unread; // unread: a file whose reader reads none of its media, saying why
    for (const auto& reader : entry->second) {
        // An exception from a reader ends the attempt.
        file = reader->openFile(path, int(track));
        if (file && !(file->flags & (InputFile::FlagVideo | InputFile::FlagAudio))) {
            if (!unread)
                unread = std::move(file);
            file = nullptr;
            continue; // another reader may read it
        }
        if (file) {
            file->reader = reader.get();
            break;
        }
    }
    if (!file)
        file = std::move(unread); // refused below for the kind asked for, with its reader's reason
    if (!file)
        throw System::makeFormatException(OpenPlace, "can not open file.", L"%s", path.c_str());
    if (type == TypeVideo && !(file->flags & InputFile::FlagVideo))
        throw KindRefused(System::makeFormatException(OpenPlace, "file is no video.", L"%s", path.c_str()),
                          file->pictureNotRead);
    if (type != TypeVideo && !(file->flags & InputFile::FlagAudio))
        throw KindRefused(System::makeFormatException(OpenPlace, "file is no audio.", L"%s", path.c_str()),
                          file->soundNotRead);
    return file;
}

std::wstring InputService::fileOpeningOn(std::thread::id thread)
{
    std::lock_guard lock(fileCache.mutex);
    for (const auto& [name, opener] : fileCache.opening)
        if (opener == thread)
            return name.size() >= 2 && name[0] == L':' ? name.substr(2) : name;
    return {};
}

std::shared_ptr<InputFile> InputService::getInputFile(const std::wstring& name, int type)
{
    if (name.empty())
        return nullptr;
    System::ObjectReads::file(name[0] == L':' && name.size() >= 2 ? name.substr(2) : name);
    checkFile(name[0] == L':' && name.size() >= 2 ? name.substr(2) : name);
    // A render attempt (its last ones too) neither opens a file nor waits
    // for another thread's open where it is: it finds the file cached, or
    // given to an earlier attempt at its frame (held there, whatever the
    // cache let go since), else it misses it and the file opens on the
    // service's open threads, waited for without the project before the
    // next attempt, which finds it given.
    System::LoadDeferral* const deferral = System::LoadDeferral::current();
    if (deferral)
        if (auto given = std::const_pointer_cast<AttemptOpen>(
                std::static_pointer_cast<const AttemptOpen>(deferral->given(AttemptOpen::key(name, type))))) {
            std::unique_lock lock(given->mutex);
            if (!given->done) { // opening for this attempt already
                lock.unlock();
                deferral->missed(AttemptOpen::waitFor(given));
                return nullptr;
            }
            const uint32_t kind = type == TypeVideo ? InputFile::FlagVideo : InputFile::FlagAudio;
            return given->file && (given->file->flags & kind) ? given->file : nullptr;
        }
    std::shared_ptr<InputFile> file;
    std::list<FileCache::Entry> dropped; // released after the mutex
    {
        std::unique_lock lock(fileCache.mutex);
        // The same name is opened by one thread at a time: the others wait
        // for its result, but not behind a module call that does not come back.
        for (;;) {
            if (auto hit = fileCache.map.find(name); hit != fileCache.map.end()) {
                fileCache.entries.splice(fileCache.entries.begin(), fileCache.entries, hit->second);
                hit->second->used = ++fileCache.clock;
                file = hit->second->file;
                break;
            }
            auto opening = fileCache.opening.find(name);
            if (opening == fileCache.opening.end())
                break;
            if (deferral) {
                lock.unlock();
                openLater(name, type); // joins the open in flight
                return nullptr;
            }
            if (HungModuleCall call; findHungModuleCall(call, opening->second)) {
                makeModuleNotAnswering(OpenPlace, call);
                return nullptr;
            }
            const Platform::Os::ProjectHold::NamedWait named("a file another thread opens (Plugin::InputService::getInputFile)");
            fileCache.opened.wait_for(lock, std::chrono::milliseconds(100));
        }
        if (file && deferral) {
            // Held for the attempts after this one, however the cache goes.
            auto found = std::make_shared<AttemptOpen>();
            found->done = true;
            found->file = file;
            deferral->give(AttemptOpen::key(name, type), std::move(found));
        }
        if (!file) {
            const std::wstring failedKey = std::to_wstring(type) + L"|" + name;
            const Platform::Os::FileStamp stamp =
                Platform::Os::fileStamp(System::wideToUtf8(name[0] == L':' && name.size() >= 2 ? name.substr(2) : name));
            if (auto failed = fileCache.failed.find(failedKey);
                failed != fileCache.failed.end() && failed->second.stamp == stamp)
                return nullptr; // unchanged since it failed
            if (deferral) {
                lock.unlock();
                openLater(name, type);
                return nullptr;
            }
            // Opened without the mutex: an open that hangs (a plug-in
            // module's) holds no other name's open.
            fileCache.opening[name] = std::this_thread::get_id();
            const uint64_t generation = fileCache.generation;
            bool given = false; // up, behind a module call that does not come back
            lock.unlock();
            System::File::resetOpenFailure();
            bool fileFault = false; // the file itself failed, not the kind asked for
            const wchar_t* kindNotRead = nullptr; // the kind is in the file, its reader leaves it out
            try {
                file = openFile(name, type);
            } catch (const ModuleNotAnswering&) {
                given = true;
            } catch (const KindRefused& refused) {
                // The failure's report has logged it.
                kindNotRead = refused.why;
            } catch (const std::exception&) {
                // The failure's report has logged it.
                fileFault = true;
            } catch (...) {
                lock.lock();
                fileCache.opening.erase(name);
                fileCache.opened.notify_all();
                throw;
            }
            lock.lock();
            fileCache.opening.erase(name);
            fileCache.opened.notify_all();
            const bool current = generation == fileCache.generation;
            const std::wstring path = name[0] == L':' && name.size() >= 2 ? name.substr(2) : name;
            if (!file) {
                // A failure of the moment (no descriptor or memory to be had)
                // is no failure of the file: the next request opens it again.
                if (current && !given && !failedForNow()) {
                    if (fileCache.failed.size() >= FailedOpenMax)
                        fileCache.failed.clear();
                    // The user is told once that the file could not be
                    // opened, or that its reader leaves out what was asked
                    // for (a movie's pictures in a format no decoder reads,
                    // its sound of variable rate).
                    const wchar_t* why = kindNotRead;
                    if (fileFault) {
                        why = UnopenedFile::refusalOf(path, System::File::lastOpenFailure());
                        why = why ? why : UnopenedFile::NotRead;
                    }
                    fileCache.failed[failedKey] = {stamp, why ? why : L""};
                    if (why)
                        UnopenedFile::note(path, why, true);
                }
                return nullptr;
            }
            fileCache.failed.erase(failedKey);
            UnopenedFile::opened(path);
            UnopenedFile::openedCut(path, file->cutShort());
            if (current && (file->frameCount > 1 || (file->flags & InputFile::FlagAudio))) {
                fileCache.entries.push_front({1, file, name, ++fileCache.clock});
                fileCache.map[name] = fileCache.entries.begin();
                fileCache.costSum += 1;
                evict(dropped);
            }
        }
    }
    if (type == TypeVideo && (file->flags & InputFile::FlagVideo))
        return file;
    if (type == TypeAudio && (file->flags & InputFile::FlagAudio))
        return file;
    return nullptr;
}

bool InputService::checkFile(const std::wstring& path)
{
    if (path.empty() || path[0] == L'*')
        return false;
    const uint64_t round = checkRound_.load(std::memory_order_relaxed);
    {
        std::lock_guard lock(checkedMutex_);
        if (auto found = checked_.find(path); found != checked_.end() && found->second.round == round)
            return false;
    }
    const Platform::Os::FileStamp stamp = Platform::Os::fileStamp(System::toLocalPath(path));
    std::vector<std::shared_ptr<FileChanged>> listeners;
    {
        std::lock_guard lock(checkedMutex_);
        constexpr size_t CheckedMax = 4096;
        if (checked_.size() >= CheckedMax && !checked_.count(path))
            checked_.clear();
        auto [entry, first] = checked_.try_emplace(path, Checked{stamp, round});
        if (first || entry->second.stamp == stamp) {
            entry->second.round = round;
            return false;
        }
        entry->second = Checked{stamp, round};
        std::erase_if(changeListeners_, [](const auto& listener) { return listener.expired(); });
        for (const auto& listener : changeListeners_)
            if (auto live = listener.lock())
                listeners.push_back(std::move(live));
    }
    System::Log::info("Plugin::InputService::checkFile", L"the file changed: read again [%s]%s", path.c_str(),
                      stamp.exists ? L"" : L" (gone)");
    std::list<FileCache::Entry> dropped; // released after the mutex
    {
        std::lock_guard lock(fileCache.mutex);
        for (auto it = fileCache.entries.begin(); it != fileCache.entries.end();) {
            auto next = std::next(it);
            const std::wstring& name = it->name;
            if (name == path || (name.size() > 2 && name[0] == L':' && name.compare(2, std::wstring::npos, path) == 0)) {
                fileCache.costSum -= it->cost;
                fileCache.map.erase(name);
                dropped.splice(dropped.end(), fileCache.entries, it);
            }
            it = next;
        }
    }
    if (++mediaInfoGeneration == 0)
        ++mediaInfoGeneration;
    for (const auto& listener : listeners)
        (*listener)(path);
    return true;
}

std::shared_ptr<void> InputService::onFileChanged(FileChanged listener)
{
    auto handle = std::make_shared<FileChanged>(std::move(listener));
    std::lock_guard lock(checkedMutex_);
    changeListeners_.push_back(handle);
    return handle;
}

std::wstring InputService::failureOf(const std::wstring& name, int type)
{
    std::lock_guard lock(fileCache.mutex);
    auto failed = fileCache.failed.find(std::to_wstring(type) + L"|" + name);
    return failed == fileCache.failed.end() ? std::wstring() : failed->second.why;
}

std::shared_ptr<InputFile> InputService::getAnyInputFile(const std::wstring& name)
{
    // Only the kinds whose readers list the extension are asked for: a sound
    // file is no video that failed to open (no failure is logged for it).
    const std::wstring extension = System::FileName::getExtension(name.c_str());
    const bool video = videoExtMap.contains(extension);
    if (video)
        if (auto file = getInputFile(name, TypeVideo))
            return file;
    if (video && !audioExtMap.contains(extension))
        return nullptr;
    return getInputFile(name, TypeAudio);
}

void InputService::evict(std::list<FileCache::Entry>& dropped)
{
    while (fileCache.costSum > fileCache.limit && !fileCache.entries.empty()) {
        fileCache.costSum -= fileCache.entries.back().cost;
        fileCache.map.erase(fileCache.entries.back().name);
        dropped.splice(dropped.end(), fileCache.entries, std::prev(fileCache.entries.end()));
    }
}

void InputService::trimFileHandleCache()
{
    std::list<FileCache::Entry> dropped;
    evict(dropped);
}

void InputService::closeUnusedUntil(uint64_t until)
{
    std::list<FileCache::Entry> dropped;
    std::lock_guard lock(fileCache.mutex);
    for (auto it = fileCache.entries.begin(); it != fileCache.entries.end();) {
        auto next = std::next(it);
        if (it->used <= until && it->file.use_count() == 1) {
            fileCache.costSum -= it->cost;
            fileCache.map.erase(it->name);
            dropped.splice(dropped.end(), fileCache.entries, it);
        }
        it = next;
    }
}

void InputService::clearFileCache()
{
    std::list<FileCache::Entry> dropped;
    {
        std::lock_guard lock(fileCache.mutex);
        fileCache.map.clear();
        dropped.swap(fileCache.entries);
        fileCache.costSum = 0;
        fileCache.failed.clear();
        ++fileCache.generation;
    }
    // Skips 0, the stamp of information never read.
    if (++mediaInfoGeneration == 0)
        ++mediaInfoGeneration;
}

} // namespace Plugin
