#include "platform/os/waits.h"

#include "platform/os/project_hold.h"

#include <string>
#include <thread>

#include <cerrno>
#include <pthread.h>
#include <time.h>

namespace Platform::Os {

namespace {
// A mutex taken by another thread for a short section is free again within a
// moment: a spin, then a wait of at most GraceMs, which a holder that was
// only preempted on a busy machine also ends. Past it the holder keeps the
// mutex through work or a wait of its own: the lock blocks, and names it.
constexpr long GraceMs = 50;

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
    // On the monotonic clock: a change of the wall clock neither ends the
    // grace at once nor makes it last.
    timespec until{};
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += GraceMs * 1000000L;
    until.tv_sec += until.tv_nsec / 1000000000L;
    until.tv_nsec %= 1000000000L;
    int e;
    while ((e = ::pthread_mutex_clocklock(mutex.native_handle(), CLOCK_MONOTONIC, &until)) == EINTR) {
    }
    return e == 0;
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
