#include "platform/os/ready_text.h"
#include "platform/os/folder.h"

#include "platform/os/end_text.h"
#include "platform/os/file.h"
#include "platform/os/guard.h"
#include "platform/os/lock_holders.h"
#include "platform/os/run_record.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/file.h>
#include <map>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform::Os {

using namespace EndText;

namespace {

PathSetting backupFolder;
// The text kept ready, also in a file, so that an end no handler sees (the
// kernel's, SIGKILL) still leaves it: "<folder>/.ready-<run identity>" in the
// backups' folder, else in the second places a backup takes. The file's locks
// (its own and the process's, see LockHolders) are held while the run lives
// (the kernel lets go as the process ends).
PathSetting readyName;
PathSetting readyAt; // keepMutex: where the text is now (empty: nowhere)
int readyFd = -1;    // keepMutex: its descriptor, which holds its lock
constexpr const char* ReadyPrefix = ".ready-";

// The backup text: two blocks of their own memory; the one published is the
// one the road reads, the other is the one filled next. Each text kept has a
// number of its own (from 1).
struct Slot {
    char* data = nullptr;
    size_t capacity = 0;
    size_t size = 0;
    uint64_t number = 0;
    // The number it was asked as (expectReadyBackup).
    uint64_t asked = 0;
    // The project's own file and its folder (empty: none).
    PathSetting projectFile;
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

// Renames without replacing: 0, else errno (EEXIST where the name is taken).
int renameNew(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second link is made only where no name is.
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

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

// "<folder>/ExceptionBackup_<stamp>.vmp2", the stamp's millisecond moved on
// by step (a name another run took in the same millisecond is not replaced).
void backupName(Path& path, const char* folder, Stamp stamp, int step)
{
    path.clear();
    stamp.millisecond = (stamp.millisecond + step) % 1000;
    path.add(folder).add("/ExceptionBackup_");
    addStamp(path, stamp);
    path.add(".vmp2");
}

// Writes the slot's text as an exception backup into the folder; its path
// into path. False when it could not be written (errno kept in error).
bool writeSlot(int slot, const char* folder, const Stamp& stamp, Path& path, int& error)
{
    error = 0;
    path.clear();
    if (!folder[0])
        return false;
    ::mkdir(folder, 0755);
    backupName(path, folder, stamp, 0);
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
    for (int step = 1; written && (error = renameNew(temporary.c_str(), path.c_str())) == EEXIST && step < 1000; ++step)
        backupName(path, folder, stamp, step);
    if (written && error) {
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
        RunRecord::keptIn(path.c_str(), slots[slot].asked);
    backupWriter.store(0);
    return kept;
}

// Writes the text into "<folder>/.ready-<identity>", whole or not at all
// (written beside it, locked, then renamed over it); kept in the system's
// cache, which outlives the process. The new file's descriptor, which holds
// its lock, else -1 with errno in error. keepMutex held.
int writeReadyInto(const char* folder, std::string_view text, Path& path, int& error)
{
    path.clear();
    error = 0;
    if (!folder[0])
        return -1;
    path.add(folder).add("/").add(readyName.path);
    Path temporary;
    temporary.add(path.c_str()).add(".new");
    ::mkdir(folder, 0755);
    int fd = -1;
    {
        LockHolders::Opening opening;
        fd = opening.keep(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (fd < 0) {
        error = errno;
        return -1;
    }
    bool written = LockHolders::lockForProcess(fd) != LockHolders::ProcessLock::Held &&
                   ::flock(fd, LOCK_EX | LOCK_NB) == 0 && writeAll(fd, text.data(), text.size());
    if (!written)
        error = errno;
    // A road that reads the text now removes the file once its backup is written.
    if (written && !roadReads.load() && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        written = false;
    }
    if (!written || roadReads.load()) {
        ::unlink(temporary.c_str());
        LockHolders::close(fd);
        return -1;
    }
    return fd;
}

// The text of that number kept ready into its file: in the backups' folder,
// else in the second places a backup takes. The run's record is told where it
// went, and the first place that refused it. keepMutex held.
void writeReadyFile(std::string_view text, uint64_t number, const Slot& slot)
{
    if (!readyName.path[0])
        return;
    Path path, first;
    int error = 0, firstError = 0;
    int fd = writeReadyInto(backupFolder.path, text, path, error);
    if (fd < 0 && error) {
        first.add(path.c_str());
        firstError = error;
        RunRecord::readyNotKept(number, first.c_str(), firstError);
        if (slot.projectFolder.path[0] && std::strcmp(slot.projectFolder.path, backupFolder.path) != 0)
            fd = writeReadyInto(slot.projectFolder.path, text, path, error);
        if (fd < 0 && !roadReads.load())
            fd = writeReadyInto(temporaryFolder.path, text, path, error);
    }
    if (fd < 0)
        return;
    RunRecord::readyKept(number, path.c_str(), slot.projectFile.path);
    // The text's file moved: the older place goes.
    if (readyAt.path[0] && std::strcmp(readyAt.path, path.c_str()) != 0)
        ::unlink(readyAt.path);
    readyAt.set(path.c_str());
    LockHolders::close(readyFd);
    readyFd = fd;
}

// The text's file goes (nothing unsaved, or a backup holds it). keepMutex held, or the road's.
void removeReadyFile()
{
    if (readyAt.path[0])
        ::unlink(readyAt.path);
}

// A dead run's text read whole through the descriptor that holds its locks
// (one more descriptor of it, closed, would let go of the process lock).
bool readOpenText(int fd, std::string& out)
{
    out.clear();
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, size_t(n));
        at += n;
    }
}

// Whether the text (open as fd) and the file hold the same bytes.
bool sameBytes(int fd, const std::string& file)
{
    std::string first, second;
    return readOpenText(fd, first) && readWholeFile(file, second) == 0 && first == second;
}

// Opens a kept text's file when it is a regular file of this user whose
// writer is gone (its locks taken and held by the descriptor returned, the
// name still the file's); -1 otherwise. Never waits. Its writer's process
// lock held says it lives; its lock of the file held says so too, unless the
// writer is known gone (its run's record read dead): a child it forked by a
// system call of its own keeps that one.
int openDeadText(const std::string& path, struct stat& about, bool writerGone)
{
    int fd = -1;
    {
        LockHolders::Opening opening;
        fd = opening.keep(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        // A text that may not be written (a folder made read-only since) is read all the same.
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = opening.keep(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    }
    if (fd < 0)
        return -1;
    struct stat named {};
    if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || about.st_uid != ::geteuid() ||
        LockHolders::lockForProcess(fd) == LockHolders::ProcessLock::Held ||
        (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !writerGone) || ::stat(path.c_str(), &named) != 0 ||
        named.st_ino != about.st_ino || named.st_dev != about.st_dev) {
        LockHolders::close(fd);
        return -1;
    }
    return fd;
}

// Moves a dead run's text (open as fd) into the folder as an exception backup
// of the time it was kept, under a name no other file has; copied where the
// folder is on another drive. The backup's path, empty where the folder could
// not take it.
std::string moveInto(const std::string& text, int fd, const Stamp& stamp, const std::string& folder)
{
    ::mkdir(folder.c_str(), 0755);
    struct stat own {}, there {};
    if (::fstat(fd, &own) != 0 || ::stat(folder.c_str(), &there) != 0)
        return {};
    std::string from = text;
    Path copy;
    if (own.st_dev != there.st_dev) {
        std::string bytes;
        copy.add(folder.c_str()).add(text.c_str() + text.find_last_of('/')).add(".copy");
        const int out = readOpenText(fd, bytes)
                            ? ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                            : -1;
        const bool copied = out >= 0 && writeAll(out, bytes.data(), bytes.size()) && ::fsync(out) == 0;
        if (out >= 0)
            ::close(out);
        if (!copied) {
            ::unlink(copy.c_str());
            return {};
        }
        from = copy.c_str();
    }
    Path path;
    for (int step = 0; step < 1000; ++step) {
        backupName(path, folder.c_str(), stamp, step);
        const int error = renameNew(from.c_str(), path.c_str());
        if (error == 0) {
            if (from != text)
                ::unlink(text.c_str());
            syncFolder(folder.c_str());
            return path.c_str();
        }
        if (error != EEXIST)
            break;
    }
    if (from != text)
        ::unlink(from.c_str());
    return {};
}

// A dead run's text (open as fd, its lock held) made an exception backup in
// the folder, else (the folder full, read-only) beside itself. The backup's
// path; the text's own where neither could take it.
std::string keepAsBackup(const std::string& text, int fd, const struct stat& about, const std::string& folder)
{
    readLocalOffset();
    const Stamp stamp = stampAt(about.st_mtim);
    if (std::string kept = moveInto(text, fd, stamp, folder); !kept.empty())
        return kept;
    const std::string own = text.substr(0, text.find_last_of('/'));
    if (own != folder)
        if (std::string kept = moveInto(text, fd, stamp, own); !kept.empty())
            return kept;
    return text;
}

// The text at that path kept (see recoverReadyText); writerGone as for openDeadText.
std::string recoverText(const std::string& text, const std::string& backup, const std::string& folder, bool writerGone)
{
    if (text.empty())
        return {};
    struct stat about {};
    const int fd = openDeadText(text, about, writerGone);
    if (fd < 0)
        return {};
    std::string kept;
    // Removed only where a backup of the same run holds the same text.
    if (!backup.empty() && sameBytes(fd, backup)) {
        ::unlink(text.c_str());
        kept = backup;
    } else {
        kept = keepAsBackup(text, fd, about, folder);
    }
    LockHolders::close(fd);
    return kept;
}

} // namespace

std::string recoverReadyText(const std::string& text, const std::string& backup, const std::string& folder)
{
    return recoverText(text, backup, folder, true);
}

std::vector<std::string> recoverReadyTexts(const std::string& folder)
{
    std::vector<std::string> recovered;
    DIR* listing = openListing(folder);
    if (!listing)
        return recovered;
    std::vector<std::string> ready;
    while (const dirent* entry = ::readdir(listing))
        if (RunRecord::identityName(entry->d_name, ReadyPrefix) && entry->d_name != std::string(readyName.path))
            ready.push_back(entry->d_name);
    ::closedir(listing);
    std::sort(ready.begin(), ready.end());
    for (const std::string& name : ready)
        // Named by no record: its writer is not known gone.
        if (std::string kept = recoverText(folder + "/" + name, {}, folder, false); !kept.empty())
            recovered.push_back(std::move(kept));
    return recovered;
}

bool EndText::keepForRoad(const Stamp& stamp, Path& path, Path& missed, int& error)
{
    waitForComingText(threadId());
    roadReads.store(true, std::memory_order_seq_cst);
    const bool kept = writeBackup(stamp, path, missed, error);
    if (kept)
        removeReadyFile();
    return kept;
}

bool EndText::readyBehind()
{
    return readyComing() || readyFailed.load();
}

void setFatalBackupFolder(const std::string& folder)
{
    readLocalOffset();
    {
        std::lock_guard lock(keepMutex);
        readyName.set(std::string(ReadyPrefix) + RunRecord::identity());
    }
    // A child forked without an exec lets go of the text's descriptor: the
    // lock stays its parent's alone.
    static std::once_flag forking;
    std::call_once(forking, [] {
        // Closed as the child begins (LockHolders); forgotten here.
        ::pthread_atfork(nullptr, nullptr, [] { readyFd = -1; });
    });
    // The texts of runs gone are the next start's to keep and tell
    // (recoverReadyText at the start's box): one moved here unseen would be
    // missed by the record that names it.
    {
        std::lock_guard lock(keepMutex);
        backupFolder.set(folder);
        const char* temporary = std::getenv("TMPDIR");
        temporaryFolder.set(temporary && temporary[0] == '/' ? temporary : "/tmp");
    }
    installFaultHandlers();
}

bool keepReadyBackup(std::string_view text, uint64_t number, std::string_view projectFile)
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
    const std::string file(projectFile);
    slot.projectFile.set(file);
    slot.projectFolder.set(file.substr(0, file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/')));
    slot.number = ++lastNumber;
    slot.asked = number ? number : askedNumber.load();
    publishedSlot.store(target, std::memory_order_seq_cst);
    readyFailed.store(false);
    doneUpTo(number);
    // Into its file after the road may read it: the road does not wait for the disk.
    writeReadyFile(text, slot.asked, slot);
    return true;
}

void dropReadyBackup(uint64_t number)
{
    std::lock_guard lock(keepMutex);
    publishedSlot.store(-1, std::memory_order_seq_cst);
    readyFailed.store(false);
    doneUpTo(number);
    // The record first: a file still there after it is kept all the same.
    RunRecord::readyDropped(number ? number : askedNumber.load());
    removeReadyFile();
    readyAt.set("");
    LockHolders::close(readyFd);
    readyFd = -1;
}

uint64_t expectReadyBackup(bool putOff)
{
    putOffBy.store(putOff ? threadId() : 0);
    const uint64_t number = askedNumber.fetch_add(1) + 1;
    // Noted before the text is made: an end meanwhile is told its text is older.
    RunRecord::readyAsked(number);
    return number;
}

void readyBackupFailed(uint64_t number)
{
    std::lock_guard lock(keepMutex);
    readyFailed.store(true);
    doneUpTo(number);
    RunRecord::readyFailed(number);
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
