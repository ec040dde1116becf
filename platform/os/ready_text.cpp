#include "platform/os/ready_text.h"
#include "platform/os/folder.h"

#include "platform/os/end_text.h"
#include "platform/os/guard.h"
#include "platform/os/run_record.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <map>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform::Os {

using namespace EndText;

namespace {

PathSetting backupFolder;
// The text kept ready, also in a file of the backups' folder, so that an end
// no handler sees (the kernel's, SIGKILL) still leaves it: "<folder>/.ready-<pid>".
PathSetting readyFile;
constexpr const char* ReadyPrefix = ".ready-";

// The backup text: two blocks of their own memory; the one published is the
// one the road reads, the other is the one filled next. Each text kept has a
// number of its own (from 1).
struct Slot {
    char* data = nullptr;
    size_t capacity = 0;
    size_t size = 0;
    uint64_t number = 0;
    // The folder of the project's own file (empty: none).
    PathSetting projectFolder;
};
Slot slots[2];
std::atomic<int> publishedSlot{-1};
uint64_t lastNumber = 0; // keepMutex
std::mutex keepMutex;
// Once the road reads the text kept, nothing is kept any more.
std::atomic<bool> roadReads{false};
// The texts asked (numbered from 1) and the last one kept, dropped or given
// up: a newer text is coming while the first is ahead. The last one could not
// be made; the thread that makes them; the thread that put the newest off
// (0: none).
std::atomic<uint64_t> askedNumber{0};
std::atomic<uint64_t> doneNumber{0};
std::atomic<bool> readyFailed{false};
std::atomic<pid_t> readyMaker{0};
std::atomic<pid_t> putOffBy{0};

bool readyComing()
{
    return askedNumber.load() > doneNumber.load();
}

// The texts up to number (0: all asked) are done with. keepMutex held.
void doneUpTo(uint64_t number)
{
    if (number == 0)
        number = askedNumber.load();
    if (number > doneNumber.load())
        doneNumber.store(number);
}
// The thread writing the text as a backup (0: none), and the text a backup
// already holds, with its file.
std::atomic<pid_t> backupWriter{0};
std::atomic<uint64_t> writtenNumber{0};

Path writtenPath; // backupWriter held

void syncFolder(const char* folder)
{
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The last place of a backup that neither the backups' folder nor the
// project's own folder could take (full, gone, not writable): the system's
// temporary folder, read beforehand.
PathSetting temporaryFolder;

// Writes the slot's text as an exception backup into the folder; its path
// into path. False when it could not be written (errno kept in error).
bool writeSlot(int slot, const char* folder, const Stamp& stamp, Path& path, int& error)
{
    error = 0;
    path.clear();
    if (!folder[0])
        return false;
    ::mkdir(folder, 0755);
    path.add(folder).add("/ExceptionBackup_");
    addStamp(path, stamp);
    path.add(".vmp2");
    // Beside the target under the name a killed writer's copy has, so that
    // what an end in the middle leaves is cleared like theirs.
    Path temporary;
    temporary.add(path.c_str()).add(".tmp-").number(unsigned(::getpid())).add("-0");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool written = writeAll(fd, slots[slot].data, slots[slot].size);
    if (!written)
        error = errno;
    if (written && ::fsync(fd) != 0) {
        error = errno;
        written = false;
    }
    ::close(fd);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

// Writes the slot's text into the backups' folder, else into a second
// place: the folder of the project's own file, where the user looks for the
// project, then the system's temporary folder. The first place that failed
// into missed (empty when none), with its errno.
bool writeSlotSomewhere(int slot, const Stamp& stamp, Path& path, Path& missed, int& error)
{
    missed.clear();
    if (writeSlot(slot, backupFolder.path, stamp, path, error))
        return true;
    if (!error)
        return false;
    missed.add(path.c_str());
    RunRecord::notKeptIn(missed.c_str(), error);
    int second = 0;
    const char* project = slots[slot].projectFolder.path;
    if (project[0] && std::strcmp(project, backupFolder.path) != 0 && writeSlot(slot, project, stamp, path, second))
        return true;
    return writeSlot(slot, temporaryFolder.path, stamp, path, second);
}

// Waits, for at most ReadyWaitMs, for a text being made by another thread
// (not for one this thread would make, or ask for once its moment came).
void waitForComingText(pid_t self)
{
    for (int waited = 0; waited < ReadyWaitMs && readyComing() && readyMaker.load() != self && putOffBy.load() != self;
         waited += 10) {
        // wait rule: on a fault's road, which ends the process: no edit comes after it.
        pauseMs(10);
    }
}

// Writes the published text as an exception backup, once: a text a backup
// holds already is named by that backup's path. One writer at a time; a
// thread that finds another writing waits for it. False when there is no
// text or it could not be written (errno kept in error).
bool writeBackup(const Stamp& stamp, Path& path, Path& missed, int& error)
{
    error = 0;
    const pid_t self = threadId();
    waitForComingText(self);
    pid_t free = 0;
    for (int waited = 0; !backupWriter.compare_exchange_strong(free, self); waited += 10) {
        // This thread faulted while it wrote, or the other writer does not come back.
        if (free == self || waited >= 5000)
            return false;
        free = 0;
        // wait rule: on a fault's road, which ends the process: no edit comes after it.
        pauseMs(10);
    }
    const int slot = publishedSlot.load();
    bool kept = false;
    if (slot >= 0 && slots[slot].number == writtenNumber.load()) {
        path.add(writtenPath.c_str());
        kept = true;
    } else if (slot >= 0 && writeSlotSomewhere(slot, stamp, path, missed, error)) {
        writtenPath.clear();
        writtenPath.add(path.c_str());
        writtenNumber.store(slots[slot].number);
        kept = true;
    }
    if (kept)
        RunRecord::keptIn(path.c_str());
    backupWriter.store(0);
    return kept;
}

// The text kept ready into its file, whole or not at all (written beside it,
// then renamed over it); kept in the system's cache, which outlives the
// process. keepMutex held.
void writeReadyFile(std::string_view text)
{
    if (!readyFile.path[0])
        return;
    const std::string temporary = std::string(readyFile.path) + ".new";
    ::mkdir(backupFolder.path, 0755);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool written = writeAll(fd, text.data(), text.size());
    ::close(fd);
    // A road that reads the text now removes the file once its backup is written.
    if (!written || roadReads.load() || ::rename(temporary.c_str(), readyFile.path) != 0)
        ::unlink(temporary.c_str());
}

// "ExceptionBackup_<stamp>.vmp2" in the folder, the stamp the local time of when.
std::string exceptionBackupName(const std::string& folder, time_t when)
{
    tm local {};
    ::localtime_r(&when, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S-000", &local);
    return folder + "/ExceptionBackup_" + stamp + ".vmp2";
}

} // namespace

std::map<long, std::string> recoverReadyTexts(const std::string& folder)
{
    std::map<long, std::string> recovered;
    DIR* listing = openListing(folder);
    if (!listing)
        return recovered;
    std::vector<std::string> ready;
    time_t newestBackup = 0;
    std::string newestName;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat about {};
        if (::stat((folder + "/" + name).c_str(), &about) != 0)
            continue;
        if (name.rfind("ExceptionBackup_", 0) == 0 && name.find(".tmp-") == std::string::npos &&
            (about.st_mtime > newestBackup || (about.st_mtime == newestBackup && name > newestName))) {
            newestBackup = about.st_mtime;
            newestName = name;
        } else if (name.rfind(ReadyPrefix, 0) == 0) {
            ready.push_back(name);
        }
    }
    ::closedir(listing);
    for (const std::string& name : ready) {
        const std::string path = folder + "/" + name;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(ReadyPrefix), &end, 10);
        if (pid <= 0 || pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // its run goes on
        struct stat about {};
        if (*end || ::stat(path.c_str(), &about) != 0) {
            ::unlink(path.c_str()); // half written
            continue;
        }
        if (about.st_mtime <= newestBackup) {
            ::unlink(path.c_str()); // a backup kept later holds it
            recovered[pid] = folder + "/" + newestName;
            continue;
        }
        const std::string backup = exceptionBackupName(folder, about.st_mtime);
        if (::access(backup.c_str(), F_OK) == 0 || ::rename(path.c_str(), backup.c_str()) != 0)
            ::unlink(path.c_str());
        else
            recovered[pid] = backup;
    }
    return recovered;
}

bool EndText::keepForRoad(const Stamp& stamp, Path& path, Path& missed, int& error)
{
    waitForComingText(threadId());
    roadReads.store(true, std::memory_order_seq_cst);
    const bool kept = writeBackup(stamp, path, missed, error);
    if (kept && readyFile.path[0])
        ::unlink(readyFile.path);
    return kept;
}

bool EndText::readyBehind()
{
    return readyComing() || readyFailed.load();
}

void setFatalBackupFolder(const std::string& folder)
{
    readLocalOffset();
    recoverReadyTexts(folder);
    {
        std::lock_guard lock(keepMutex);
        backupFolder.set(folder);
        readyFile.set(folder + "/" + ReadyPrefix + std::to_string(::getpid()));
        const char* temporary = std::getenv("TMPDIR");
        temporaryFolder.set(temporary && temporary[0] == '/' ? temporary : "/tmp");
    }
    installFaultHandlers();
}

bool keepReadyBackup(std::string_view text, uint64_t number, std::string_view projectFolder)
{
    std::lock_guard lock(keepMutex);
    readLocalOffset();
    readyMaker.store(threadId());
    // A backup being written reads the published block, which may be the
    // one filled next once another is published: it ends first.
    // wait rule: the text's writer calls this with the project let go (Edit::ReadyBackup writes
    // the text it made without the lock), and waits only for a fault's road.
    for (int waited = 0; backupWriter.load() != 0 && waited < 10000; ++waited)
        pauseMs(1);
    // Once the road reads the published block nothing is written any more;
    // while it waits for this text, the text is what it reads.
    if (roadReads.load(std::memory_order_seq_cst))
        return false;
    const int target = publishedSlot.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    Slot& slot = slots[target];
    if (slot.capacity < text.size() || !slot.data) {
        if (slot.data)
            ::munmap(slot.data, slot.capacity);
        slot = {};
        const size_t page = 1 << 16;
        const size_t capacity = (text.size() + text.size() / 4 + page) / page * page;
        void* memory = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        slot.data = static_cast<char*>(memory);
        slot.capacity = capacity;
    }
    std::memcpy(slot.data, text.data(), text.size());
    slot.size = text.size();
    slot.projectFolder.set(std::string(projectFolder));
    slot.number = ++lastNumber;
    publishedSlot.store(target, std::memory_order_seq_cst);
    readyFailed.store(false);
    doneUpTo(number);
    // Into its file after the road may read it: the road does not wait for the disk.
    writeReadyFile(text);
    return true;
}

void dropReadyBackup(uint64_t number)
{
    std::lock_guard lock(keepMutex);
    publishedSlot.store(-1, std::memory_order_seq_cst);
    readyFailed.store(false);
    doneUpTo(number);
    if (readyFile.path[0])
        ::unlink(readyFile.path);
}

uint64_t expectReadyBackup(bool putOff)
{
    putOffBy.store(putOff ? threadId() : 0);
    return askedNumber.fetch_add(1) + 1;
}

void readyBackupFailed(uint64_t number)
{
    std::lock_guard lock(keepMutex);
    readyFailed.store(true);
    doneUpTo(number);
}

bool writeReadyBackup(char* path, size_t size, BackupMissed* missed)
{
    readLocalOffset();
    Path written, notWritten;
    int error = 0;
    const bool kept = writeBackup(now(), written, notWritten, error);
    if (path && size > 0) {
        const size_t n = kept && written.size() < size ? written.size() : 0;
        std::memcpy(path, written.c_str(), n);
        path[n] = 0;
    }
    if (missed) {
        missed->error = notWritten.size() ? error : 0;
        const size_t n = notWritten.size() < sizeof missed->path ? notWritten.size() : 0;
        std::memcpy(missed->path, notWritten.c_str(), n);
        missed->path[n] = 0;
    }
    return kept;
}

bool holdsReadyBackup()
{
    return publishedSlot.load(std::memory_order_acquire) >= 0;
}

std::string readyBackupText()
{
    std::lock_guard lock(keepMutex);
    const int slot = publishedSlot.load(std::memory_order_acquire);
    return slot < 0 ? std::string() : std::string(slots[slot].data, slots[slot].size);
}

} // namespace Platform::Os
