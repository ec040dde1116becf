#include "platform/os/waits.h"

#include "platform/os/project_hold.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace Platform::Os {

namespace {
// A mutex taken by another thread for a short section is free again within a
// moment: a spin, then a wait of at most GraceMs, which a holder that was
// only preempted on a busy machine also ends. Past it the holder keeps the
// mutex through work or a wait of its own: the lock blocks, and names it.
constexpr long GraceMs = 50;
constexpr auto Grace = std::chrono::milliseconds(GraceMs);
// With the checks on, the grace counts the holder's own time only (see
// takenWithinHoldersGrace), looked at this often, and ends after this long
// whatever kept the holder.
constexpr auto LookEvery = std::chrono::milliseconds(2);
constexpr auto CheckedMax = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC, as the lock's deadline

// Takes the mutex unless it stays held until the deadline, on the monotonic
// clock: a change of the wall clock neither ends the wait at once nor makes
// it last.
template <class Lockable>
bool lockedBy(Lockable& mutex, Clock::time_point deadline)
{
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const timespec until{static_cast<time_t>(seconds.count()),
                         static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
    int e;
    while ((e = ::pthread_mutex_clocklock(mutex.native_handle(), CLOCK_MONOTONIC, &until)) == EINTR) {
    }
    return e == 0;
}

// The thread that holds the mutex now, as the C library records it (0: none).
int holderOf(pthread_mutex_t* mutex)
{
    return __atomic_load_n(&mutex->__data.__owner, __ATOMIC_RELAXED);
}

// A small file of /proc, read whole ("" when it cannot be).
std::string readProc(const std::string& path)
{
    char text[512];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    ssize_t n;
    while ((n = ::read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return std::string(text, n > 0 ? size_t(n) : 0);
}

// What the kernel keeps a thread of this process from running by.
struct Kept {
    // Runnable: on a processor, or waiting for one.
    bool runnable = false;
    // Blocked outside any system call: held in a page fault. A fork of the
    // process copies its memory while every thread that writes to it waits;
    // a reclaim or a page read back holds a thread alike.
    bool inAFault = false;
    // Its time on a processor so far (-1: unknown), to the moment.
    Clock::duration ran{-1};
};

Kept keptByTheKernel(int tid)
{
    Kept kept;
    if (tid <= 0)
        return kept;
    const std::string task = "/proc/self/task/" + std::to_string(tid) + "/";
    // The state follows the name, which may hold ") ".
    const std::string stat = readProc(task + "stat");
    const size_t named = stat.rfind(") ");
    if (named == std::string::npos || named + 2 >= stat.size())
        return kept;
    kept.runnable = stat[named + 2] == 'R';
    // "running", the system call's number, or -1 when blocked outside one.
    kept.inAFault = !kept.runnable && readProc(task + "syscall").rfind("-1 ", 0) == 0;
    // The thread's processor clock (the kernel's id of a thread's scheduler
    // clock), which counts a running thread's time to the moment.
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
    timespec ran{};
    if (::clock_gettime(clock, &ran) == 0)
        kept.ran = std::chrono::seconds(ran.tv_sec) + std::chrono::nanoseconds(ran.tv_nsec);
    return kept;
}

// With the checks on, a lock is named when the holder keeps the mutex past
// the grace of its own time: running, or asleep in a wait of its own. The
// time the kernel keeps it from running does not count: runnable but
// waiting for a processor on a busy machine, or held in a page fault, where
// a module that forks without end holds every thread that writes to memory
// (the holder of a short section among them) for as long as each fork
// copies the process. The holder is looked at every LookEvery.
template <class Lockable>
bool takenWithinHoldersGrace(Lockable& mutex)
{
    const Clock::time_point start = Clock::now();
    Clock::duration kept{};
    Clock::time_point looked = start;
    int holder = 0;
    Clock::duration ranBefore{-1};
    for (;;) {
        const Clock::time_point next = std::min({start + Grace + kept, looked + LookEvery, start + CheckedMax});
        if (lockedBy(mutex, next))
            return true;
        const Clock::time_point now = Clock::now();
        const int tid = holderOf(mutex.native_handle());
        const Kept seen = keptByTheKernel(tid);
        const Clock::duration since = now - looked;
        if (seen.inAFault)
            kept += since;
        else if (seen.runnable && tid == holder && seen.ran.count() >= 0 && ranBefore.count() >= 0)
            kept += std::clamp<Clock::duration>(since - (seen.ran - ranBefore), Clock::duration::zero(), since);
        holder = tid;
        ranBefore = seen.ran;
        looked = now;
        if (now - start >= Grace + kept || now - start >= CheckedMax)
            return false;
    }
}

template <class Lockable>
bool takenWithinGrace(Lockable& mutex)
{
    for (int tries = 0; tries < 64; ++tries) {
        if (mutex.try_lock())
            return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    if (ProjectHold::checking())
        return takenWithinHoldersGrace(mutex);
    return lockedBy(mutex, Clock::now() + Grace);
}

// A lock past its grace, named for the rule's report with the grace it
// outlasted (the text made only while the checks run).
void blocked(const char* name)
{
    if (!ProjectHold::checking())
        return;
    const std::string named = std::string(name) + " (held past the lock's grace of " + std::to_string(GraceMs) + " ms)";
    ProjectHold::waitPoint(named.c_str());
}
} // namespace

void Mutex::lock()
{
    if (takenWithinGrace(mutex_))
        return;
    blocked(name_);
    mutex_.lock();
}

bool Mutex::try_lock() noexcept
{
    return mutex_.try_lock();
}

void Mutex::unlock() noexcept
{
    mutex_.unlock();
}

void RecursiveMutex::lock()
{
    if (takenWithinGrace(mutex_))
        return;
    blocked(name_);
    mutex_.lock();
}

bool RecursiveMutex::try_lock() noexcept
{
    return mutex_.try_lock();
}

void RecursiveMutex::unlock() noexcept
{
    mutex_.unlock();
}

void Condition::notify_one() noexcept
{
    condition_.notify_one();
}

void Condition::notify_all() noexcept
{
    condition_.notify_all();
}

// The standard condition waits on the Mutex's own mutex, which the caller's
// lock holds: it is lent for the wait and handed back held.
void Condition::wait(Lock& lock)
{
    if (name_)
        ProjectHold::waitPoint(name_);
    std::unique_lock<std::mutex> lent(lock.mutex()->mutex_, std::adopt_lock);
    condition_.wait(lent);
    lent.release();
}

bool Condition::waitUntil(Lock& lock, Clock::time_point deadline)
{
    if (Clock::now() >= deadline)
        return false;
    if (name_)
        ProjectHold::waitPoint(name_);
    std::unique_lock<std::mutex> lent(lock.mutex()->mutex_, std::adopt_lock);
    const std::cv_status status = deadline == Clock::time_point::max() ? (condition_.wait(lent), std::cv_status::no_timeout)
                                                                        : condition_.wait_until(lent, deadline);
    lent.release();
    return status == std::cv_status::no_timeout;
}

void Once::run(const std::function<void()>& start)
{
    if (done_.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(mutex_);
    if (done_.load(std::memory_order_relaxed))
        return;
    start();
    done_.store(true, std::memory_order_release);
}

void sleepFor(const char* name, int ms)
{
    if (ms <= 0)
        return;
    ProjectHold::waitPoint(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Platform::Os
