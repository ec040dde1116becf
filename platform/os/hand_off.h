#pragma once
// Work handed to another thread through a queue the thread checker cannot see:
// a toolkit's event queue or thread pool, not built with the checker, orders
// the giver's work before the taker's with locks of its own. The giver holds
// give() while it queues the work, and the work calls take() on its thread
// before it touches anything it was given. Under the checker both take one
// lock, so that it sees the order the queue gives; elsewhere they do nothing.
// A lock, not a release before the queueing: the queue copies the work into
// storage of its own while it queues it, after any release the giver could
// make before, and a release after the queueing may come after the take.
// Nothing is locked under it: it cannot be part of a cycle.
#include <mutex>

namespace Platform::Os {

class HandOff {
public:
    [[nodiscard]] std::unique_lock<std::mutex> give()
    {
#if defined(__SANITIZE_THREAD__)
        return std::unique_lock(mutex_);
#else
        return {};
#endif
    }
    void take()
    {
#if defined(__SANITIZE_THREAD__)
        std::lock_guard taken(mutex_);
#endif
    }

private:
    std::mutex mutex_;
};

} // namespace Platform::Os
