// A fault signal raised inside the process is no fault of the code it
// interrupts: the kernel delivers a kill() to the process to whichever
// thread does not block it (the main thread first), and the signal carries
// only the process that sent it. So the program defines the C library's
// senders (kill, killpg, raise and gsignal, tgkill, pthread_kill, sigqueue,
// pthread_sigqueue: every module binds to the program's), and each notes,
// before it sends a fault signal to this process, who sends it: the plug-in
// module whose code, call or thread it is. An event the process asked to
// raise a fault signal (a timer's, a message queue's, an asynchronous
// read's: guarded_thread.cpp) is noted as it is asked for. The handler
// (guard.cpp) names that module. A sender's system call of its own is not
// seen: the signal is then raised by code that cannot be told.
#include "platform/os/code_map.h"
#include "platform/os/guard_frame.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

template <class F>
F library(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The C library's senders, looked up as the program starts (an end
// raises its signal from a handler).
const auto libraryKill = library<int (*)(pid_t, int)>("kill");
const auto libraryKillGroup = library<int (*)(pid_t, int)>("killpg");
const auto libraryRaise = library<int (*)(int)>("raise");
const auto libraryThreadKill = library<int (*)(pid_t, pid_t, int)>("tgkill");
const auto libraryPthreadKill = library<int (*)(pthread_t, int)>("pthread_kill");
const auto libraryQueue = library<int (*)(pid_t, int, const union sigval)>("sigqueue");
const auto libraryPthreadQueue = library<int (*)(pthread_t, int, const union sigval)>("pthread_sigqueue");

// A sender's note counts for a signal that comes this soon after it (the
// kernel delivers at once; the thread checker holds a signal back until the
// thread's next call into a library).
constexpr int64_t SentNoteMs = 5000;

int64_t nowMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// One note: who, and when. Written by one sender at a time (the guard), read
// by a handler at any moment: its sequence is odd while it is written.
struct Note {
    std::atomic<unsigned> sequence{0};
    std::atomic_flag writing = ATOMIC_FLAG_INIT;
    CodeMap::Owner by;
    int64_t atMs = 0;
    bool set = false;
};

constexpr size_t SignalCount = sizeof GuardFrames::FaultSignals / sizeof GuardFrames::FaultSignals[0];
Note senders[SignalCount];
Note events[SignalCount];

Note* noteOf(Note (&notes)[SignalCount], int signal)
{
    for (size_t i = 0; i < SignalCount; ++i)
        if (GuardFrames::FaultSignals[i] == signal)
            return &notes[i];
    return nullptr;
}

void write(Note* note, const CodeMap::Owner& by)
{
    if (!note || note->writing.test_and_set(std::memory_order_acquire))
        return;
    note->sequence.fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(&note->by, &by, sizeof by);
    note->atMs = nowMs();
    note->set = true;
    note->sequence.fetch_add(1, std::memory_order_release);
    note->writing.clear(std::memory_order_release);
}

bool read(Note* note, CodeMap::Owner& by, int64_t& atMs)
{
    if (!note)
        return false;
    for (int tries = 0; tries < 100; ++tries) {
        const unsigned before = note->sequence.load(std::memory_order_acquire);
        if (before & 1)
            continue;
        std::memcpy(&by, &note->by, sizeof by);
        atMs = note->atMs;
        const bool set = note->set;
        std::atomic_thread_fence(std::memory_order_acquire);
        if (note->sequence.load(std::memory_order_relaxed) == before)
            return set;
    }
    return false;
}

// Before a fault signal is sent to this process by the code that returns to caller.
void noteSender(int signal, const void* caller)
{
    if (!GuardFrames::isFaultSignal(signal) || !GuardFrames::handlersInstalled() || !GuardFrames::inProgram())
        return;
    CodeMap::Owner by = GuardFrames::callingModule(caller);
    if (by.kind != CodeMap::Kind::Plugin)
        by = CodeMap::find(caller);
    GuardFrames::noteRaised(signal, by);
}

// Whether a kill() to pid reaches this process.
bool reachesThisProcess(pid_t pid)
{
    return pid == ::getpid() || pid == 0 || pid == -1 || (pid < -1 && -pid == ::getpgrp());
}

} // namespace

namespace GuardFrames {

void noteRaised(int signal, const CodeMap::Owner& by)
{
    write(noteOf(senders, signal), by);
}

void noteEventSignal(int signal, const CodeMap::Owner& by)
{
    write(noteOf(events, signal), by);
}

bool raisedBy(int signal, int siCode, CodeMap::Owner& by)
{
    int64_t atMs = 0;
    switch (siCode) {
    case SI_USER:
    case SI_QUEUE:
    case SI_TKILL:
        return read(noteOf(senders, signal), by, atMs) && nowMs() - atMs <= SentNoteMs;
    case SI_TIMER:
    case SI_MESGQ:
    case SI_ASYNCIO:
        return read(noteOf(events, signal), by, atMs);
    }
    return false;
}

} // namespace GuardFrames

} // namespace Platform::Os

extern "C" {

int kill(pid_t pid, int signal) noexcept
{
    using namespace Platform::Os;
    if (GuardFrames::isFaultSignal(signal) && reachesThisProcess(pid))
        noteSender(signal, __builtin_return_address(0));
    return libraryKill ? libraryKill(pid, signal) : -1;
}

int killpg(pid_t group, int signal) noexcept
{
    using namespace Platform::Os;
    if (GuardFrames::isFaultSignal(signal) && (group == 0 || group == ::getpgrp()))
        noteSender(signal, __builtin_return_address(0));
    return libraryKillGroup ? libraryKillGroup(group, signal) : -1;
}

int raise(int signal) noexcept
{
    using namespace Platform::Os;
    noteSender(signal, __builtin_return_address(0));
    return libraryRaise ? libraryRaise(signal) : -1;
}

int gsignal(int) noexcept __attribute__((alias("raise")));

int tgkill(pid_t process, pid_t thread, int signal)
{
    using namespace Platform::Os;
    if (process == ::getpid())
        noteSender(signal, __builtin_return_address(0));
    return libraryThreadKill ? libraryThreadKill(process, thread, signal) : -1;
}

int pthread_kill(pthread_t thread, int signal) noexcept
{
    using namespace Platform::Os;
    noteSender(signal, __builtin_return_address(0));
    return libraryPthreadKill ? libraryPthreadKill(thread, signal) : ESRCH;
}

int sigqueue(pid_t pid, int signal, const union sigval value) noexcept
{
    using namespace Platform::Os;
    if (pid == ::getpid())
        noteSender(signal, __builtin_return_address(0));
    return libraryQueue ? libraryQueue(pid, signal, value) : -1;
}

int pthread_sigqueue(pthread_t thread, int signal, const union sigval value) noexcept
{
    using namespace Platform::Os;
    noteSender(signal, __builtin_return_address(0));
    return libraryPthreadQueue ? libraryPthreadQueue(thread, signal, value) : ESRCH;
}

} // extern "C"
