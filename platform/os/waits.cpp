#include "platform/os/waits.h"

#include "platform/os/project_hold.h"

#include <thread>

namespace Platform::Os {

namespace {
// A mutex held for a few instructions by another core is free again within
// a short spin: the lock blocks, and names its wait, only past it.
template <class Lockable>
bool takenWithinSpin(Lockable& mutex)
{
    for (int tries = 0; tries < 64; ++tries) {
        if (mutex.try_lock())
            return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return false;
}
} // namespace

void Mutex::lock()
{
    if (takenWithinSpin(mutex_))
        return;
    ProjectHold::waitPoint(name_);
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
    if (takenWithinSpin(mutex_))
        return;
    ProjectHold::waitPoint(name_);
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
    ProjectHold::waitPoint(name_);
    std::unique_lock<std::mutex> lent(lock.mutex()->mutex_, std::adopt_lock);
    condition_.wait(lent);
    lent.release();
}

bool Condition::waitUntil(Lock& lock, Clock::time_point deadline)
{
    if (Clock::now() >= deadline)
        return false;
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
