#include "platform/os/rwlock.h"

#include "platform/os/project_hold.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace Platform::Os {

// A count of shared holds, a count of waiting writers and a writer flag under
// one mutex. (A system reader/writer lock must be released by the thread that
// took it.)
struct ReaderWriterLock::State {
    std::mutex mutex;
    std::condition_variable changed; // the writer left, the last reader did, or a writer gave up waiting
    long readers = 0;
    int waiting = 0; // writers waiting (a wait of several tries counts once more)
    bool writing = false;
    std::thread::id writer;
    unsigned long long exclusiveEnds = 0;
};

namespace {
// A broken invariant (unlocking a lock not held, locking again on the thread
// that writes): going on would corrupt the project.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "Platform::Os::ReaderWriterLock: %s\n", what);
    std::abort();
}
} // namespace

ReaderWriterLock::ReaderWriterLock() : state_(new State) {}

ReaderWriterLock::~ReaderWriterLock()
{
    delete state_;
}

// A thread that holds the project already and takes the lock again waits
// for its own hold (or, shared, behind a writer that waits for it).
void ReaderWriterLock::lockExclusive()
{
    ProjectHold::waitPoint("the project's lock (Platform::Os::ReaderWriterLock::lockExclusive)");
    std::unique_lock lock(state_->mutex);
    if (state_->writing && state_->writer == std::this_thread::get_id())
        broken("exclusive lock taken twice by one thread");
    ++state_->waiting;
    writers_.fetch_add(1, std::memory_order_acq_rel);
    state_->changed.wait(lock, [this] { return !state_->writing && state_->readers == 0; });
    --state_->waiting;
    state_->writing = true;
    state_->writer = std::this_thread::get_id();
}

// The wakes happen under the mutex: once it is released, the lock may be
// taken and destroyed by a woken thread.
void ReaderWriterLock::unlockExclusive()
{
    std::lock_guard lock(state_->mutex);
    if (!state_->writing)
        broken("exclusive unlock of a lock not held exclusively");
    ++state_->exclusiveEnds;
    state_->writing = false;
    state_->writer = {};
    writers_.fetch_sub(1, std::memory_order_acq_rel);
    state_->changed.notify_all();
}

void ReaderWriterLock::lockShared()
{
    ProjectHold::waitPoint("the project's lock (Platform::Os::ReaderWriterLock::lockShared)");
    std::unique_lock lock(state_->mutex);
    if (state_->writing && state_->writer == std::this_thread::get_id())
        broken("shared lock taken by the thread that holds it exclusively");
    state_->changed.wait(lock, [this] { return !state_->writing && state_->waiting == 0; });
    ++state_->readers;
}

void ReaderWriterLock::lockSharedBeside()
{
    std::lock_guard lock(state_->mutex);
    if (state_->readers <= 0 || state_->writing)
        broken("shared hold beside one that is not held");
    ++state_->readers;
}

void ReaderWriterLock::unlockShared()
{
    std::lock_guard lock(state_->mutex);
    if (state_->readers <= 0)
        broken("shared unlock of a lock not held shared");
    if (--state_->readers == 0)
        state_->changed.notify_all();
}

bool ReaderWriterLock::tryLockExclusive()
{
    std::lock_guard lock(state_->mutex);
    if (state_->writing || state_->readers > 0)
        return false;
    state_->writing = true;
    state_->writer = std::this_thread::get_id();
    writers_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

bool ReaderWriterLock::heldExclusiveHere() const
{
    std::lock_guard lock(state_->mutex);
    return state_->writing && state_->writer == std::this_thread::get_id();
}

bool ReaderWriterLock::tryLockExclusiveFor(int ms)
{
    ProjectHold::waitPoint("the project's lock (Platform::Os::ReaderWriterLock::tryLockExclusiveFor)");
    std::unique_lock lock(state_->mutex);
    if (state_->writing && state_->writer == std::this_thread::get_id())
        broken("exclusive lock taken twice by one thread");
    ++state_->waiting;
    writers_.fetch_add(1, std::memory_order_acq_rel);
    const bool taken = state_->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                                [this] { return !state_->writing && state_->readers == 0; });
    --state_->waiting;
    if (!taken) {
        writers_.fetch_sub(1, std::memory_order_acq_rel);
        // Readers held back by this writer alone may go now.
        if (state_->waiting == 0)
            state_->changed.notify_all();
        return false;
    }
    state_->writing = true;
    state_->writer = std::this_thread::get_id();
    return true;
}

void ReaderWriterLock::announceExclusive()
{
    std::lock_guard lock(state_->mutex);
    ++state_->waiting;
    writers_.fetch_add(1, std::memory_order_acq_rel);
}

void ReaderWriterLock::withdrawExclusive()
{
    std::lock_guard lock(state_->mutex);
    if (state_->waiting <= 0)
        broken("a writer's wait withdrawn that was not announced");
    --state_->waiting;
    writers_.fetch_sub(1, std::memory_order_acq_rel);
    if (state_->waiting == 0)
        state_->changed.notify_all();
}

bool ReaderWriterLock::tryLockShared()
{
    std::lock_guard lock(state_->mutex);
    if (state_->writing || state_->waiting > 0)
        return false;
    ++state_->readers;
    return true;
}

unsigned long long ReaderWriterLock::exclusiveEnds() const
{
    std::lock_guard lock(state_->mutex);
    return state_->exclusiveEnds;
}

} // namespace Platform::Os
