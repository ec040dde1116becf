#include "platform/os/fatal_fault.h"

#include "platform/os/code_map.h"
#include "platform/os/guard.h"
#include "platform/os/guard_frame.h"
#include "platform/os/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <vector>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

using CodeMap::Kind;
using CodeMap::Owner;

constexpr size_t PathMax = 4096;

// A setting the road reads: written before, in normal context.
struct PathSetting {
    char path[PathMax] = "";
    void set(const std::string& value)
    {
        // A path too long to hold is no path: nothing is written there.
        const size_t size = value.size() < PathMax ? value.size() : 0;
        std::memcpy(path, value.data(), size);
        path[size] = 0;
    }
};
PathSetting backupFolder, recordFile, logFolder;
// The text kept ready, also in a file of the backups' folder, so that an end
// no handler sees (the kernel's, SIGKILL) still leaves it: "<folder>/.ready-<pid>".
PathSetting readyFile;
constexpr const char* ReadyPrefix = ".ready-";
std::atomic<int> logDescriptor{-1};
// Seconds east of UTC when a setting or the backup text was last kept, for
// the road's time stamps (the local time functions take locks).
std::atomic<long> localOffset{0};

void readLocalOffset()
{
    const time_t now = ::time(nullptr);
    tm local {};
    if (::localtime_r(&now, &local))
        localOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
}

// The backup text: two blocks of their own memory; the one published is the
// one the road reads, the other is the one filled next. Each text kept has a
// number of its own (from 1).
struct Slot {
    char* data = nullptr;
    size_t capacity = 0;
    size_t size = 0;
    uint64_t number = 0;
};
Slot slots[2];
std::atomic<int> publishedSlot{-1};
uint64_t lastNumber = 0; // keepMutex
std::mutex keepMutex;
// The thread on the road; 0 before. Once it reads the text kept, nothing is kept any more.
std::atomic<pid_t> roadThread{0};
std::atomic<bool> roadReads{false};
// A newer text is being made; the last one could not be made; the thread
// that makes them.
std::atomic<bool> readyComing{false};
std::atomic<bool> readyFailed{false};
std::atomic<pid_t> readyMaker{0};
// The thread writing the text as a backup (0: none), and the text a backup
// already holds, with its file.
std::atomic<pid_t> backupWriter{0};
std::atomic<uint64_t> writtenNumber{0};

pid_t threadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void pauseMs(int ms)
{
    timespec pause{0, ms * 1000L * 1000L};
    ::nanosleep(&pause, nullptr);
}

// Text built on the stack.
template <size_t Capacity>
class Text {
public:
    Text& add(const char* text)
    {
        while (text && *text && size_ + 1 < Capacity)
            data_[size_++] = *text++;
        data_[size_] = 0;
        return *this;
    }
    Text& add(char c)
    {
        const char text[2] = {c, 0};
        return add(text);
    }
    Text& number(unsigned long long value, unsigned base = 10, int width = 0)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value && n < 24);
        while (n < width && n < 24)
            digits[n++] = '0';
        while (n > 0)
            add(digits[--n]);
        return *this;
    }
    // Wide text as UTF-8; code points that are none become U+FFFD.
    Text& wide(const wchar_t* text)
    {
        for (; text && *text; ++text) {
            unsigned long c = static_cast<unsigned long>(*text);
            if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                c = 0xFFFD;
            char bytes[5] = {};
            if (c < 0x80) {
                bytes[0] = char(c);
            } else if (c < 0x800) {
                bytes[0] = char(0xC0 | (c >> 6));
                bytes[1] = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                bytes[0] = char(0xE0 | (c >> 12));
                bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
                bytes[2] = char(0x80 | (c & 0x3F));
            } else {
                bytes[0] = char(0xF0 | (c >> 18));
                bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
                bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
                bytes[3] = char(0x80 | (c & 0x3F));
            }
            if (size_ + std::strlen(bytes) + 1 >= Capacity)
                break;
            add(bytes);
        }
        return *this;
    }
    const char* c_str() const { return data_; }
    size_t size() const { return size_; }
    void clear()
    {
        size_ = 0;
        data_[0] = 0;
    }

private:
    char data_[Capacity] = {};
    size_t size_ = 0;
};
using Path = Text<PathMax + 128>;
using Line = Text<4096>;
Path writtenPath; // backupWriter held

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The local time, from the clock and the offset read before.
struct Stamp {
    long long year;
    int month, day, hour, minute, second, millisecond;
};

Stamp now()
{
    timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const long long seconds = clock.tv_sec + localOffset.load(std::memory_order_relaxed);
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The civil date of a day count from 1970-01-01.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    Stamp stamp {};
    stamp.day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    stamp.month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    stamp.year = yearOfEra + era * 400 + (stamp.month <= 2);
    stamp.hour = int(rest / 3600);
    stamp.minute = int(rest / 60 % 60);
    stamp.second = int(rest % 60);
    stamp.millisecond = int(clock.tv_nsec / 1000000);
    return stamp;
}

// "YYYY-MM-DD_hh-mm-ss-mmm", as the program names its backups and logs.
template <size_t N>
void addStamp(Text<N>& text, const Stamp& s)
{
    text.number(s.year, 10, 2).add('-').number(s.month, 10, 2).add('-').number(s.day, 10, 2).add('_');
    text.number(s.hour, 10, 2).add('-').number(s.minute, 10, 2).add('-').number(s.second, 10, 2).add('-');
    text.number(s.millisecond, 10, 3);
}

void syncFolder(const char* folder)
{
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the slot's text as an exception backup; its path into path.
// False when it could not be written (errno kept in error).
bool writeSlot(int slot, const Stamp& stamp, Path& path, int& error)
{
    error = 0;
    if (!backupFolder.path[0])
        return false;
    ::mkdir(backupFolder.path, 0755);
    path.add(backupFolder.path).add("/ExceptionBackup_");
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
    syncFolder(backupFolder.path);
    return true;
}

// Waits, for at most ReadyWaitMs, for a text being made by another thread.
void waitForComingText(pid_t self)
{
    for (int waited = 0; waited < ReadyWaitMs && readyComing.load() && readyMaker.load() != self; waited += 10)
        pauseMs(10);
}

// Writes the published text as an exception backup, once: a text a backup
// holds already is named by that backup's path. One writer at a time; a
// thread that finds another writing waits for it. False when there is no
// text or it could not be written (errno kept in error).
bool writeBackup(const Stamp& stamp, Path& path, int& error)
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
        pauseMs(10);
    }
    const int slot = publishedSlot.load();
    bool kept = false;
    if (slot >= 0 && slots[slot].number == writtenNumber.load()) {
        path.add(writtenPath.c_str());
        kept = true;
    } else if (slot >= 0 && writeSlot(slot, stamp, path, error)) {
        writtenPath.clear();
        writtenPath.add(path.c_str());
        writtenNumber.store(slots[slot].number);
        kept = true;
    }
    backupWriter.store(0);
    return kept;
}

bool appendRecord(const char* name, const char* why)
{
    if (!recordFile.path[0] || !name[0])
        return false;
    Line entry;
    entry.add('[').add(name).add("]\r\nended=").add(why).add("\r\n");
    const int fd = ::open(recordFile.path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, entry.c_str(), entry.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return written;
}

// The log's descriptor: the open log file's, else a new file of the log folder.
int openLog(const Stamp& stamp, bool& own)
{
    own = false;
    const int open = logDescriptor.load(std::memory_order_acquire);
    if (open >= 0 || !logFolder.path[0])
        return open;
    ::mkdir(logFolder.path, 0755);
    Path path;
    path.add(logFolder.path).add("/velmora2_");
    addStamp(path, stamp);
    path.add(".log");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    own = fd >= 0;
    return fd;
}

// "[MM/DD hh:mm:ss] [ERROR] [<place>] ", as the log's lines begin.
template <size_t N>
void addHead(Text<N>& text, const Stamp& stamp, const char* place)
{
    text.add('[').number(stamp.month, 10, 2).add('/').number(stamp.day, 10, 2).add(' ');
    text.number(stamp.hour, 10, 2).add(':').number(stamp.minute, 10, 2).add(':').number(stamp.second, 10, 2);
    text.add("] [ERROR] [").add(place).add("] ");
}

const char* faultText(uint32_t code, int signal)
{
    switch (code) {
    case 0xC0000005: return "access violation";
    case 0xC0000006: return "bus error";
    case 0xC000001D: return "illegal instruction";
    case 0xC0000094: return "integer division by zero";
    case 0xC0000090: return "floating-point fault";
    case 0x40000015: return "abort()";
    }
    return signal ? "fault" : "exit()";
}

// Who is to blame: a plug-in module; nobody of those (the program's own
// code, a library's); or nobody can tell.
enum class Verdict { Module, None, Unknown };

// The module to blame and how it took part (Module), or why nobody can tell (Unknown, in how).
Verdict blame(const FatalEnd& end, const Owner& faulted, const CodeMap::Callers& callers, Owner& module,
              const char*& how, const char*& why)
{
    const bool called = end.signal == 0; // a call that ends the process, made at end.address
    const char* thread = called ? end.function : "thread";
    if (faulted.kind == Kind::Plugin) {
        module = faulted;
        how = called ? "its code ended the process" : "its own code faulted";
        why = end.call ? end.call : thread;
        return Verdict::Module;
    }
    if (end.owner && CodeMap::ownerOfText(end.owner, module)) {
        how = "the call into it failed";
        why = end.call ? end.call : "call";
        return Verdict::Module;
    }
    if (CodeMap::loadingHere(module) && module.kind == Kind::Plugin) {
        how = "it was loading";
        why = "load";
        return Verdict::Module;
    }
    // In a library or the C library: who called it, by the chain of frames.
    if (faulted.kind != Kind::Program) {
        if (callers.innermost.kind == Kind::Plugin) {
            module = callers.innermost;
            how = end.signal == SIGABRT ? "its code called abort()"
                  : called              ? "its code called the library that ended the process"
                                        : "its code called the code that faulted";
            why = end.call ? end.call : thread;
            return Verdict::Module;
        }
        // Whoever wrote into the heap earlier: not the code that found it.
        if (callers.inAllocator) {
            how = "the C library found its heap damaged, and whose code damaged it cannot be told";
            why = "heap";
            return Verdict::Unknown;
        }
        if (callers.innermost.kind == Kind::None) {
            how = faulted.kind == Kind::None ? "the fault is in no loaded object, and the frames cannot be followed out of it"
                                             : "the frames cannot be followed out of the library";
            why = "unknown";
            return Verdict::Unknown;
        }
        if (callers.plugin.kind == Kind::Plugin) {
            module = callers.plugin;
            how = called ? "its code called the library that ended the process" : "its code called the code that faulted";
            why = end.call ? end.call : thread;
            return Verdict::Module;
        }
    }
    if (CodeMap::threadStarter(module)) {
        how = "it started the thread";
        why = "thread";
        return Verdict::Module;
    }
    return Verdict::None;
}

} // namespace

namespace {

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

// The texts kept ready by runs of the program that ended without their road
// (a process gone whose file is left): each becomes an exception backup of
// the time it was kept, unless that run kept one of its own after it.
void recoverReadyFiles(const std::string& folder)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    std::vector<std::string> ready;
    time_t newestBackup = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat about {};
        if (::stat((folder + "/" + name).c_str(), &about) != 0)
            continue;
        if (name.rfind("ExceptionBackup_", 0) == 0)
            newestBackup = std::max(newestBackup, about.st_mtime);
        else if (name.rfind(ReadyPrefix, 0) == 0)
            ready.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : ready) {
        const std::string path = folder + "/" + name;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(ReadyPrefix), &end, 10);
        if (pid <= 0 || pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue; // its run goes on
        struct stat about {};
        if (*end || ::stat(path.c_str(), &about) != 0 || about.st_mtime <= newestBackup) {
            ::unlink(path.c_str()); // half written, or a backup kept later holds it
            continue;
        }
        const std::string backup = exceptionBackupName(folder, about.st_mtime);
        if (::access(backup.c_str(), F_OK) == 0 || ::rename(path.c_str(), backup.c_str()) != 0)
            ::unlink(path.c_str());
    }
}

} // namespace

void setFatalBackupFolder(const std::string& folder)
{
    readLocalOffset();
    recoverReadyFiles(folder);
    {
        std::lock_guard lock(keepMutex);
        backupFolder.set(folder);
        readyFile.set(folder + "/" + ReadyPrefix + std::to_string(::getpid()));
    }
    installFaultHandlers();
}

void setFatalRecordFile(const std::string& path)
{
    readLocalOffset();
    recordFile.set(path);
    installFaultHandlers();
}

void setFatalLogFolder(const std::string& folder)
{
    readLocalOffset();
    logFolder.set(folder);
    installFaultHandlers();
}

void setFatalLogDescriptor(int descriptor)
{
    logDescriptor.store(descriptor, std::memory_order_release);
}

bool keepReadyBackup(std::string_view text)
{
    std::lock_guard lock(keepMutex);
    readLocalOffset();
    readyMaker.store(threadId());
    // A backup being written reads the published block, which may be the
    // one filled next once another is published: it ends first.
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
    slot.number = ++lastNumber;
    publishedSlot.store(target, std::memory_order_seq_cst);
    readyFailed.store(false);
    readyComing.store(false);
    writeReadyFile(text);
    return true;
}

void dropReadyBackup()
{
    std::lock_guard lock(keepMutex);
    publishedSlot.store(-1, std::memory_order_seq_cst);
    if (readyFile.path[0])
        ::unlink(readyFile.path);
    readyFailed.store(false);
    readyComing.store(false);
}

void expectReadyBackup(bool coming)
{
    readyFailed.store(!coming);
    readyComing.store(coming);
}

bool writeReadyBackup(char* path, size_t size)
{
    readLocalOffset();
    Path written;
    int error = 0;
    const bool kept = writeBackup(now(), written, error);
    if (path && size > 0) {
        const size_t n = kept && written.size() < size ? written.size() : 0;
        std::memcpy(path, written.c_str(), n);
        path[n] = 0;
    }
    return kept;
}

void writeEndLine(const char* place, const char* text)
{
    // The log file of lines like these when the logger opened none: opened once.
    static std::atomic<int> ownLog{-1};
    const Stamp stamp = now();
    Line line;
    addHead(line, stamp, place);
    line.add(text).add('\n');
    int log = logDescriptor.load(std::memory_order_acquire);
    if (log < 0) {
        log = ownLog.load();
        bool own = false;
        if (log < 0 && (log = openLog(stamp, own)) >= 0) {
            int none = -1;
            if (!ownLog.compare_exchange_strong(none, log)) {
                ::close(log);
                log = none;
            }
        }
    }
    if (log >= 0)
        writeAll(log, line.c_str(), line.size());
    writeWithoutWaiting(STDERR_FILENO, line.c_str(), line.size());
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

void takeFatalRoad(const FatalEnd& end)
{
    // A child a module forked is not the program: it writes nothing of the program's.
    if (!GuardFrames::inProgram())
        return;
    const pid_t self = threadId();
    pid_t taken = 0;
    if (!roadThread.compare_exchange_strong(taken, self, std::memory_order_seq_cst)) {
        // A fault on the road itself ends at once; another thread's road
        // ends the process soon: this thread waits for that.
        if (taken != self) {
            for (int i = 0; i < 600; ++i) {
                timespec pause{0, 50 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
        return;
    }
    const int savedError = errno;
    const Stamp stamp = now();

    const Owner faulted = CodeMap::find(end.address);
    CodeMap::Callers callers;
    if (end.context)
        CodeMap::findCallers(end.context, end.signalContext, callers, end.caller);
    Owner module;
    const char* how = "";
    const char* why = "";
    const Verdict verdict = blame(end, faulted, callers, module, how, why);

    Path backup;
    int backupError = 0;
    waitForComingText(self);
    roadReads.store(true, std::memory_order_seq_cst);
    const bool kept = writeBackup(stamp, backup, backupError);
    if (kept && readyFile.path[0])
        ::unlink(readyFile.path);
    bool recorded = verdict == Verdict::Module && appendRecord(module.name, why);
    // Nobody can tell: each plug-in module loaded is asked about at the next start.
    constexpr int SuspectMax = 16;
    Owner suspects[SuspectMax];
    const int suspectCount = verdict == Verdict::Unknown ? CodeMap::loadedPlugins(suspects, SuspectMax) : 0;
    for (int i = 0; i < suspectCount; ++i)
        recorded = appendRecord(suspects[i].name, why) || recorded;

    // The lines, in the log's own form.
    Text<160> head;
    addHead(head, stamp, "Platform::Os::takeFatalRoad");
    Line text;
    text.add(head.c_str());
    if (end.signal == 0)
        text.add(end.function ? end.function : "exit").add('(').number(unsigned(end.status)).add(')');
    else
        text.add(faultText(end.code, end.signal));
    if (end.call) {
        text.add(" in ").add(end.call).add("()");
        if (end.owner)
            text.add(" of the plug-in [").wide(end.owner).add(']');
    } else if (Owner loading; CodeMap::loadingHere(loading)) {
        text.add(" while ").add(loading.name).add(" was loading");
    }
    // Where it happened: for an abort(), the code that called it (not the C
    // library); for a fault, the code that faulted; for a call, its caller.
    const Owner& where =
        end.signal == SIGABRT && callers.innermost.kind != Kind::None ? callers.innermost : faulted;
    text.add(" [Code: 0x").number(end.code, 16, 8).add(" Address: 0x");
    text.number(reinterpret_cast<uintptr_t>(end.address), 16, int(2 * sizeof(void*)));
    text.add(" Module: ").add(where.kind != Kind::None ? where.name : "unknown").add("]\n");
    text.add(head.c_str());
    if (verdict == Verdict::Module) {
        text.add("the plug-in module ").add(module.name).add(" is to blame (").add(how).add(")");
        text.add(recorded ? ": it is not loaded at the next start unless the user allows it again\n"
                          : ": it could not be recorded for the next start\n");
    } else if (verdict == Verdict::Unknown) {
        text.add("it cannot be told which code is to blame: ").add(how);
        if (suspectCount == 0) {
            text.add("; no plug-in module is loaded\n");
        } else {
            text.add("; the plug-in modules loaded are not loaded at the next start unless the user allows them again:");
            for (int i = 0; i < suspectCount; ++i)
                text.add(' ').add(suspects[i].name);
            text.add(recorded ? "\n" : " (they could not be recorded)\n");
        }
    } else {
        text.add("no plug-in module is to blame: ");
        text.add(end.signal == SIGABRT ? "abort() was called by " : end.signal == 0 ? "the end was called by " : "the fault is in ");
        text.add(where.kind == Kind::Program   ? "the program's own code"
                 : where.kind == Kind::Runtime ? "the C library or the language's run time"
                 : where.kind == Kind::None    ? "no loaded object"
                                               : where.name);
        text.add('\n');
    }
    text.add(head.c_str());
    // A text being made that did not come in time, or that could not be made:
    // what is kept is older than the last edit, or nothing is.
    const bool behind = readyComing.load() || readyFailed.load();
    if (kept) {
        text.add("the project is kept in ").add(backup.c_str());
        text.add(behind ? " as it was before its last edit, whose text was not made\n" : "\n");
    } else if (backupError) {
        text.add("the project could not be kept in ").add(backup.c_str()).add(" (errno ").number(unsigned(backupError));
        text.add(")\n");
    } else if (publishedSlot.load() >= 0) {
        text.add("no folder to keep the project in\n");
    } else {
        text.add(behind ? "the unsaved changes could not be kept: their text was not made\n"
                        : "no unsaved changes to keep\n");
    }
    text.add(head.c_str()).add("the process cannot go on safely: the program ends\n");

    bool ownLog = false;
    const int log = openLog(stamp, ownLog);
    if (log >= 0) {
        writeAll(log, text.c_str(), text.size());
        ::fsync(log);
        if (ownLog)
            ::close(log);
    }
    writeWithoutWaiting(STDERR_FILENO, text.c_str(), text.size());
    errno = savedError;
}

bool recordEndingModule(const wchar_t* owner, const char* why)
{
    Owner module;
    if (!CodeMap::ownerOfText(owner, module) && !(CodeMap::loadingHere(module) && module.kind == Kind::Plugin))
        return false;
    return appendRecord(module.name, why);
}

} // namespace Platform::Os
