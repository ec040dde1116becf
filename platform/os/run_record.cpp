#include "platform/os/run_record.h"
#include "platform/os/folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os::RunRecord {

namespace {

constexpr const char* Prefix = ".run-";
constexpr char Magic[16] = "velmora-run 1\n";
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

// The file's whole content, in the program's own layout (only the program reads it).
struct Page {
    char magic[16];
    uint32_t told;
    int32_t notKeptError;
    char keptIn[PathMax];
    char notKeptIn[PathMax];
    Slot slots[SlotCount];
};

std::atomic<Page*> page{nullptr};
char filePath[4096] = "";
// The process whose record it is: a child forked shares the mapping and leaves it alone.
std::atomic<pid_t> owner{0};

std::atomic_ref<uint32_t> word(uint32_t& value)
{
    return std::atomic_ref<uint32_t>(value);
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

} // namespace

void start(const std::string& folder)
{
    finish();
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/" + Prefix + std::to_string(::getpid());
    if (path.size() >= sizeof filePath)
        return;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Written whole now, so that no page of the mapping waits for room on the
    // disk later (a page of a file system that is full faults when written).
    Page blank {};
    std::memcpy(blank.magic, Magic, sizeof Magic);
    size_t written = 0;
    while (written < sizeof blank) {
        const ssize_t n = ::write(fd, reinterpret_cast<const char*>(&blank) + written, sizeof blank - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    void* memory = written == sizeof blank ? ::mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                           : MAP_FAILED;
    ::close(fd);
    if (memory == MAP_FAILED) {
        ::unlink(path.c_str());
        return;
    }
    std::memcpy(filePath, path.c_str(), path.size() + 1);
    owner.store(::getpid(), std::memory_order_relaxed);
    page.store(static_cast<Page*>(memory), std::memory_order_release);
}

void finish()
{
    if (!mine())
        return;
    Page* p = page.exchange(nullptr, std::memory_order_acq_rel);
    // A backup that could not be written where it belongs is told at the
    // next start: the record stays, the end told. Else the file goes. The
    // mapping stays (a few pages): work still in flight on another thread
    // writes into it no more.
    if (p->notKeptIn[0])
        word(p->told).store(1, std::memory_order_release);
    else if (filePath[0])
        ::unlink(filePath);
    filePath[0] = 0;
}

void told()
{
    if (Page* p = mine())
        word(p->told).store(1, std::memory_order_release);
}

void keptIn(const char* path)
{
    if (Page* p = mine())
        copyText(p->keptIn, PathMax, path);
}

void notKeptIn(const char* path, int error)
{
    if (Page* p = mine()) {
        p->notKeptError = error;
        copyText(p->notKeptIn, PathMax, path);
    }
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

std::vector<Ended> collect(const std::string& folder)
{
    std::vector<Ended> ended;
    DIR* listing = openListing(folder);
    if (!listing)
        return ended;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind(Prefix, 0) == 0)
            names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        char* rest = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(Prefix), &rest, 10);
        if (pid <= 0 || *rest || pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // its run goes on
        const std::string path = folder + "/" + name;
        Page p {};
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = fd >= 0 && ::read(fd, &p, sizeof p) == ssize_t(sizeof p);
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.c_str());
        if (!read || std::memcmp(p.magic, Magic, sizeof Magic) != 0)
            continue;
        Ended run;
        run.pid = pid;
        run.told = p.told != 0;
        run.keptIn = textOf(p.keptIn, PathMax);
        run.notKeptIn = textOf(p.notKeptIn, PathMax);
        run.notKeptError = p.notKeptError;
        for (const Slot& slot : p.slots) {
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
    return ended;
}

} // namespace Platform::Os::RunRecord
