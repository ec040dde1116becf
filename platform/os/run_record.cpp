#include "platform/os/run_record.h"
#include "platform/os/folder.h"
#include "platform/os/lock_holders.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os::RunRecord {

namespace {

constexpr const char* Prefix = ".run-";
constexpr char Magic[16] = "velmora-run 2\n";
constexpr int IdentityDigits = 32;
constexpr int SlotCount = 32;
constexpr size_t TextMax = 240;
constexpr size_t PathMax = 1024;

// A slot's state: free, being written by its thread, or holding work in progress.
enum : uint32_t { Free = 0, Writing = 1, Held = 2 };

struct Slot {
    uint32_t state;
    char work;
    char what[TextMax];
    char detail[TextMax];
};

// The text kept ready, as its writer last told. Each number is written after
// the place it names, so a number read names a place already there.
struct ReadyState {
    uint64_t asked;
    uint64_t kept;
    uint64_t dropped;
    uint64_t failed;
    uint64_t missedNumber;
    int32_t missedError;
    char path[PathMax];
    char project[PathMax];
    char missed[PathMax];
};

// The file's whole content, in the program's own layout (only the program reads it).
struct Page {
    char magic[16];
    char identity[IdentityDigits + 1];
    // ProcessLocked where the run holds the record's process lock too (in
    // bytes an earlier layout left unused, which it wrote as 0).
    char locks;
    int64_t pid;
    int64_t startedAt;
    uint32_t told;
    int32_t notKeptError;
    uint64_t keptNumber;
    char keptIn[PathMax];
    char notKeptIn[PathMax];
    ReadyState ready;
    Slot slots[SlotCount];
};

static_assert(offsetof(Page, locks) == 49 && offsetof(Page, pid) == 56, "the record's layout is every build's");

// A run holds its record's lock of the file (flock), which every build's
// start reads, and, where the file system keeps them, a process lock, which
// no child has however it was forked: a run whose record says so is gone
// once its process lock can be taken, whoever else holds the other.
constexpr char ProcessLocked = 'P';

std::atomic<Page*> page{nullptr};
char filePath[4096] = "";
// The record's descriptor, which holds its lock while the run lives.
std::atomic<int> lockFd{-1};
// The process whose record it is: a child forked shares the mapping and leaves it alone.
std::atomic<pid_t> owner{0};

std::atomic_ref<uint32_t> word(uint32_t& value)
{
    return std::atomic_ref<uint32_t>(value);
}
std::atomic_ref<uint64_t> number(uint64_t& value)
{
    return std::atomic_ref<uint64_t>(value);
}

void copyText(char* to, size_t size, const char* from)
{
    size_t n = 0;
    for (; from && from[n] && n + 1 < size; ++n)
        to[n] = from[n];
    // A character cut in the middle is left out whole.
    while (from && n > 0 && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80)
        --n;
    to[n] = 0;
}

// A number only grows: a slower writer of an older text leaves the newer one.
void raise(uint64_t& value, uint64_t to)
{
    uint64_t now = number(value).load(std::memory_order_relaxed);
    while (to > now && !number(value).compare_exchange_weak(now, to, std::memory_order_release))
        ;
}

// The run's record, where this process is the one that made it (a child
// forked shares the mapping, and writes nothing into it).
Page* mine()
{
    Page* p = page.load(std::memory_order_acquire);
    return p && ::getpid() == owner.load(std::memory_order_relaxed) ? p : nullptr;
}

std::string textOf(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

char identityText[IdentityDigits + 1] = "";

// The records of runs gone that this run read and has not told yet, each
// with its descriptor (which holds its lock).
struct HeldRecord {
    std::string identity, path;
    int fd;
};
std::mutex heldMutex;
std::vector<HeldRecord> held;


// A child forked without an exec lets go of the record's descriptor (its
// mapping is not forked): the lock stays its parent's alone, and ends with
// the parent.
void forgetInChild()
{
    // The descriptors themselves are closed as the fork's child begins (LockHolders).
    lockFd.store(-1);
    page.store(nullptr);
    // The records of runs gone held to be told: the child is single-threaded
    // here, and their mutex may have been held by another thread at the fork.
    new (&held) std::vector<HeldRecord>();
}

// The second place of the record: a folder of this user's own under the
// system's temporary folder (one that is somebody else's, or not a folder, is not used).
std::string secondPlace()
{
    const char* temporary = std::getenv("TMPDIR");
    return std::string(temporary && temporary[0] == '/' ? temporary : "/tmp") + "/velmora2-runs-" +
           std::to_string(::geteuid());
}

bool ownFolder(const std::string& folder)
{
    ::mkdir(folder.c_str(), 0700);
    struct stat about {};
    return ::lstat(folder.c_str(), &about) == 0 && S_ISDIR(about.st_mode) && about.st_uid == ::geteuid();
}

// Makes the record in the folder, locked and mapped; errno where it could not.
bool startIn(const std::string& folder, int& error)
{
    const std::string path = folder + "/" + Prefix + identity();
    if (path.size() >= sizeof filePath) {
        error = ENAMETOOLONG;
        return false;
    }
    int fd = -1;
    {
        LockHolders::Opening opening;
        fd = opening.keep(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (fd < 0) {
        error = errno;
        return false;
    }
    // Locked before a byte is in it: a start that reads it meanwhile finds it alive.
    const LockHolders::ProcessLock process = LockHolders::lockForProcess(fd);
    if (process == LockHolders::ProcessLock::Held || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = process == LockHolders::ProcessLock::Held ? EWOULDBLOCK : errno;
        LockHolders::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    // Written whole now, so that no page of the mapping waits for room on the
    // disk later (a page of a file system that is full faults when written).
    Page blank {};
    std::memcpy(blank.magic, Magic, sizeof Magic);
    std::memcpy(blank.identity, identity(), IdentityDigits + 1);
    blank.locks = process == LockHolders::ProcessLock::Taken ? ProcessLocked : 0;
    blank.pid = ::getpid();
    blank.startedAt = ::time(nullptr);
    size_t written = 0;
    while (written < sizeof blank) {
        const ssize_t n = ::write(fd, reinterpret_cast<const char*>(&blank) + written, sizeof blank - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += size_t(n);
    }
    void* memory = written == sizeof blank ? ::mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                           : MAP_FAILED;
    if (written == sizeof blank && memory == MAP_FAILED)
        error = errno;
    // The mapping holds the descriptor's file, and with it the lock: a child
    // forked (a module's helper that execs nothing) that kept it would keep
    // the run looking alive after the run's end, and could write into its
    // record. It is not the child's.
    if (memory != MAP_FAILED && ::madvise(memory, sizeof(Page), MADV_DONTFORK) != 0) {
        error = errno;
        ::munmap(memory, sizeof(Page));
        memory = MAP_FAILED;
    }
    if (memory == MAP_FAILED) {
        ::unlink(path.c_str());
        LockHolders::close(fd);
        return false;
    }
    std::memcpy(filePath, path.c_str(), path.size() + 1);
    lockFd.store(fd);
    owner.store(::getpid(), std::memory_order_relaxed);
    page.store(static_cast<Page*>(memory), std::memory_order_release);
    return true;
}

// Reads the record at path into p when it is a dead run's record of this
// user, holding its locks (its descriptor into fd); never waits. A run's
// process lock held says it lives (or another start reads it). Its lock of
// the file held says so for a run of an earlier build, which holds no other;
// a run that held both is gone all the same once its process lock is free:
// what holds the other then is a child it forked by a system call of its
// own, which runs no handler that would let go of it (or a start of an
// earlier build that reads the record too).
bool readDead(const std::string& path, const std::string& id, Page& p, int& fd)
{
    {
        LockHolders::Opening opening;
        fd = opening.keep(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    }
    if (fd < 0)
        return false;
    struct stat about {};
    const bool ours = ::fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_uid == ::geteuid();
    const LockHolders::ProcessLock process = ours ? LockHolders::lockForProcess(fd) : LockHolders::ProcessLock::Held;
    const bool fileLock = process != LockHolders::ProcessLock::Held && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool record = process != LockHolders::ProcessLock::Held && ::fstat(fd, &about) == 0 &&
                        about.st_size == off_t(sizeof(Page)) && ::pread(fd, &p, sizeof p, 0) == ssize_t(sizeof p) &&
                        std::memcmp(p.magic, Magic, sizeof Magic) == 0 &&
                        std::memcmp(p.identity, id.c_str(), IdentityDigits) == 0 && p.identity[IdentityDigits] == 0;
    const bool gone =
        fileLock || (record && p.locks == ProcessLocked && process == LockHolders::ProcessLock::Taken);
    if (!gone) {
        LockHolders::close(fd);
        fd = -1;
        return false; // not a record of ours, or its run goes on
    }
    // Another start may have read and removed it while this one waited for its lock.
    return record && about.st_nlink > 0;
}

} // namespace

size_t recordSize()
{
    return sizeof(Page);
}

const char* identity()
{
    static std::once_flag made;
    std::call_once(made, [] {
        unsigned char bytes[IdentityDigits / 2] = {};
        ssize_t got = ::getrandom(bytes, sizeof bytes, GRND_NONBLOCK);
        if (got != ssize_t(sizeof bytes)) {
            // The kernel's pool not ready yet (early in a boot): the clock, the
            // process and an address, which two runs at once do not share.
            timespec t {};
            ::clock_gettime(CLOCK_REALTIME, &t);
            uint64_t mix[2] = {uint64_t(t.tv_sec) * 1000000007u ^ uint64_t(t.tv_nsec),
                               (uint64_t(::getpid()) << 32) ^ uint64_t(reinterpret_cast<uintptr_t>(&got))};
            std::memcpy(bytes, mix, sizeof bytes);
        }
        for (size_t i = 0; i < sizeof bytes; ++i) {
            identityText[2 * i] = "0123456789abcdef"[bytes[i] >> 4];
            identityText[2 * i + 1] = "0123456789abcdef"[bytes[i] & 15];
        }
        ::pthread_atfork(nullptr, nullptr, forgetInChild);
    });
    return identityText;
}

bool identityName(const std::string& name, const char* prefix, std::string* id)
{
    const size_t start = std::strlen(prefix);
    if (name.size() != start + IdentityDigits || name.compare(0, start, prefix) != 0)
        return false;
    for (size_t i = start; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    if (id)
        *id = name.substr(start);
    return true;
}

std::vector<std::string> places(const std::string& folder)
{
    return {folder, secondPlace()};
}

Started start(const std::string& folder)
{
    finish();
    Started started;
    ::mkdir(folder.c_str(), 0755);
    int error = 0;
    if (startIn(folder, error)) {
        started.path = filePath;
        return started;
    }
    started.missed = folder;
    started.error = error;
    const std::string second = secondPlace();
    if (ownFolder(second) && startIn(second, error))
        started.path = filePath;
    return started;
}

void finish()
{
    if (!mine())
        return;
    Page* p = page.exchange(nullptr, std::memory_order_acq_rel);
    // Work kept in a backup as the run ended, or a place that could not take
    // it, is told at the next start: the record stays, the end told. Else the
    // file goes. The mapping stays (a few pages): work still in flight on
    // another thread writes into it no more.
    if (p->notKeptIn[0] || p->keptIn[0])
        word(p->told).store(1, std::memory_order_release);
    else if (filePath[0])
        ::unlink(filePath);
    filePath[0] = 0;
    LockHolders::close(lockFd.exchange(-1));
}

void told()
{
    if (Page* p = mine())
        word(p->told).store(1, std::memory_order_release);
}

void keptIn(const char* path, uint64_t kept)
{
    if (Page* p = mine()) {
        copyText(p->keptIn, PathMax, path);
        number(p->keptNumber).store(kept, std::memory_order_release);
    }
}

void notKeptIn(const char* path, int error)
{
    if (Page* p = mine()) {
        p->notKeptError = error;
        copyText(p->notKeptIn, PathMax, path);
    }
}

void readyAsked(uint64_t asked)
{
    if (Page* p = mine())
        raise(p->ready.asked, asked);
}

void readyKept(uint64_t kept, const char* path, const char* project)
{
    if (Page* p = mine()) {
        copyText(p->ready.path, PathMax, path);
        copyText(p->ready.project, PathMax, project);
        raise(p->ready.kept, kept);
    }
}

void readyNotKept(uint64_t missed, const char* path, int error)
{
    if (Page* p = mine()) {
        p->ready.missedError = error;
        copyText(p->ready.missed, PathMax, path);
        raise(p->ready.missedNumber, missed);
    }
}

void readyFailed(uint64_t failed)
{
    if (Page* p = mine())
        raise(p->ready.failed, failed);
}

void readyDropped(uint64_t dropped)
{
    if (Page* p = mine())
        raise(p->ready.dropped, dropped);
}

// The slot of the script run this thread runs now (0: none).
thread_local int scriptSlot = 0;

int begin(Work work, const char* what, const char* detail)
{
    Page* p = mine();
    if (!p)
        return 0;
    for (int i = 0; i < SlotCount; ++i) {
        Slot& slot = p->slots[i];
        uint32_t expected = Free;
        if (!word(slot.state).compare_exchange_strong(expected, Writing, std::memory_order_acquire))
            continue;
        slot.work = char(work);
        copyText(slot.what, TextMax, what);
        copyText(slot.detail, TextMax, detail);
        word(slot.state).store(Held, std::memory_order_release);
        if (work == Work::Script)
            scriptSlot = i + 1;
        return i + 1;
    }
    return 0;
}

void end(int slot)
{
    if (slot == scriptSlot)
        scriptSlot = 0;
    Page* p = mine();
    if (p && slot > 0 && slot <= SlotCount)
        word(p->slots[slot - 1].state).store(Free, std::memory_order_release);
}

const char* scriptOfThisThread()
{
    Page* p = mine();
    if (!p || scriptSlot <= 0 || scriptSlot > SlotCount)
        return nullptr;
    const Slot& slot = p->slots[scriptSlot - 1];
    return word(const_cast<uint32_t&>(slot.state)).load(std::memory_order_acquire) == Held ? slot.what : nullptr;
}

std::vector<Ended> collect(const std::vector<std::string>& folders)
{
    std::vector<Ended> ended;
    for (const std::string& folder : folders) {
        DIR* listing = openListing(folder);
        if (!listing)
            continue;
        std::vector<std::pair<std::string, std::string>> names;
        while (const dirent* entry = ::readdir(listing)) {
            std::string id;
            if (identityName(entry->d_name, Prefix, &id) && id != identity())
                names.emplace_back(entry->d_name, id);
        }
        ::closedir(listing);
        std::sort(names.begin(), names.end());
        for (const auto& [name, id] : names) {
            const std::string path = folder + "/" + name;
            // Held already by this process, whose own locks do not keep it out.
            {
                std::lock_guard lock(heldMutex);
                if (std::any_of(held.begin(), held.end(), [&](const HeldRecord& record) { return record.path == path; }))
                    continue;
            }
            auto p = std::make_unique<Page>();
            int fd = -1;
            const bool read = readDead(path, id, *p, fd);
            if (fd < 0)
                continue; // not ours, or its run goes on
            // A dead run's file of this user that is no record goes (the lock
            // held till then); a record stays held until it is told.
            if (!read) {
                ::unlink(path.c_str());
                LockHolders::close(fd);
                continue;
            }
            {
                std::lock_guard lock(heldMutex);
                held.push_back({id, path, fd});
            }
            Ended run;
            run.identity = id;
            run.pid = long(p->pid);
            run.startedAt = p->startedAt;
            run.told = p->told != 0;
            run.keptIn = textOf(p->keptIn, PathMax);
            run.keptNumber = p->keptNumber;
            run.notKeptIn = textOf(p->notKeptIn, PathMax);
            run.notKeptError = p->notKeptError;
            run.ready.asked = p->ready.asked;
            run.ready.kept = p->ready.kept;
            run.ready.dropped = p->ready.dropped;
            run.ready.failed = p->ready.failed;
            run.ready.path = textOf(p->ready.path, PathMax);
            run.ready.project = textOf(p->ready.project, PathMax);
            run.ready.missed = textOf(p->ready.missed, PathMax);
            run.ready.missedNumber = p->ready.missedNumber;
            run.ready.missedError = p->ready.missedError;
            for (const Slot& slot : p->slots) {
                if (slot.state != Held)
                    continue;
                Running work;
                work.work = Work(slot.work);
                work.what = textOf(slot.what, TextMax);
                work.detail = textOf(slot.detail, TextMax);
                run.running.push_back(std::move(work));
            }
            ended.push_back(std::move(run));
        }
    }
    return ended;
}

void recovered(const std::string& id, const std::string& backup, uint64_t kept)
{
    std::lock_guard lock(heldMutex);
    for (const HeldRecord& record : held) {
        if (record.identity != id)
            continue;
        char path[PathMax] = {};
        copyText(path, PathMax, backup.c_str());
        // The path before its number, each whole on the disk before the box.
        if (::pwrite(record.fd, path, PathMax, offsetof(Page, keptIn)) == ssize_t(PathMax) &&
            ::pwrite(record.fd, &kept, sizeof kept, offsetof(Page, keptNumber)) == ssize_t(sizeof kept))
            ::fdatasync(record.fd);
    }
}

void release(const std::string& id)
{
    std::lock_guard lock(heldMutex);
    for (auto it = held.begin(); it != held.end();) {
        if (it->identity != id) {
            ++it;
            continue;
        }
        ::unlink(it->path.c_str());
        LockHolders::close(it->fd);
        it = held.erase(it);
    }
}

} // namespace Platform::Os::RunRecord
