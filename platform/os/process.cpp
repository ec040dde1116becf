#include "platform/os/process.h"

#include "platform/os/thread_start.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <climits>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Os {

std::string executablePath()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

int commandLineArguments(std::vector<std::string>& out)
{
    out.clear();
    // A /proc file tells no size: read until its end.
    std::FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (!file)
        return errno;
    std::string bytes;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, n);
    const int e = std::ferror(file) ? EIO : 0;
    std::fclose(file);
    if (e)
        return e;
    // Each argument ends with a NUL.
    size_t begin = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            out.emplace_back(bytes, begin, i - begin);
            begin = i + 1;
        }
    }
    if (begin < bytes.size())
        out.emplace_back(bytes, begin);
    return 0;
}

std::string userDataHome()
{
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
        return x;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (passwd* pw = ::getpwuid(::getuid()))
            home = pw->pw_dir;
    }
    return std::string(home ? home : "") + "/.local/share";
}

uint64_t currentThreadId()
{
    thread_local uint64_t id = static_cast<uint64_t>(::syscall(SYS_gettid));
    return id;
}

void setCurrentThreadName(const std::string& name)
{
    // The kernel keeps 15 bytes of a thread name.
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

namespace {
// Nice value of the calling thread; errno result.
int readNice(int tid, int& nice)
{
    errno = 0;
    nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return nice == -1 && errno != 0 ? errno : 0;
}

// The nice value the process started with, read before main() while only the
// main thread exists: every thread's priority is set from it, because a new
// thread inherits its creator's value, whatever that was changed to.
int readStartingNice()
{
    int nice = 0;
    return readNice(0, nice) == 0 ? nice : 0;
}
const int startingNice = readStartingNice();
} // namespace

int processStartingNice()
{
    return startingNice;
}

int setCurrentThreadPriority(int priority)
{
    const int tid = static_cast<int>(currentThreadId());
    // The threads started from here on are made by a thread that has not left
    // the starting priority: they would inherit what the main thread takes now.
    if (tid == static_cast<int>(::getpid()))
        keepStartingPriority();
    int nice = 0;
    if (int error = readNice(tid, nice))
        return error;
    const int wanted = std::clamp(startingNice - priority, -20, 19);
    if (nice == wanted)
        return 0;
    // Lowering the nice value needs privileges; a refusal is reported to the caller.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted) != 0)
        return errno;
    return 0;
}

std::string userInterfaceLanguage()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string text = value;
        // "ja_JP.UTF-8", "en_US:en", "pt-BR": the letters before the first separator.
        size_t end = text.find_first_of(":_.@-");
        std::string primary = text.substr(0, end);
        if (primary.empty())
            continue;
        if (primary == "C" || primary == "POSIX")
            return {};
        for (char& c : primary) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return primary;
    }
    return {};
}

uint64_t installedMemoryKiB()
{
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 1024;
}

void returnHeapFreePages()
{
    ::malloc_trim(0);
}

void keepLargeBlocksApart()
{
    // Set once, the threshold stays: the heap no longer raises it to the
    // size of each large block freed (up to 32 MB), which put the pictures
    // that followed inside its arenas, whose free room it keeps (a closed
    // project's pictures stayed resident, malloc_trim or not).
    ::mallopt(M_MMAP_THRESHOLD, LargeBlockBytes);
}

LocalTime localTime()
{
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm {};
    ::localtime_r(&seconds, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000)};
}

std::string errorText(int error)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text ? text : "unknown error";
}

const char* errorDescription(int error)
{
    const char* text = ::strerrordesc_np(error);
    return text ? text : "unknown error";
}

void debugOutput(const char* text)
{
    // Not through the C library's stream: a thread held in its write would
    // hold the stream's lock for every other writer too.
    writeWithoutWaiting(STDERR_FILENO, text, std::strlen(text));
}

bool writeWithoutWaiting(int descriptor, const char* data, size_t size)
{
    // A pipe that shows room takes a write of up to PIPE_BUF bytes whole.
    constexpr size_t Block = PIPE_BUF;
    while (size > 0) {
        pollfd ready{descriptor, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0 || !(ready.revents & POLLOUT))
            return false;
        const ssize_t n = ::write(descriptor, data, size < Block ? size : Block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace Platform::Os
