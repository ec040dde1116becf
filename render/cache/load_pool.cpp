#include "render/cache/load_pool.h"

#include "core/log.h"
#include "core/process.h"
#include "platform/os/process.h"
#include "platform/os/project_hold.h"
#include "platform/os/thread_start.h"

#include <algorithm>

namespace System {

LoadPool::LoadPool(const char* name, int threads, int bound, Wake wake)
    : name_(name), bound_(size_t(std::max(bound, 1))), wake_(wake)
{
    for (int i = 0; i < std::max(threads, 1); ++i)
        threads_.push_back(Platform::Os::startThread("a load pool's end (System::LoadPool::stop)", [this] { threadMain(); }));
}

LoadPool::~LoadPool() { stop(); }

int LoadPool::defaultThreads()
{
    return std::clamp(int(std::thread::hardware_concurrency() / 2), 2, 4);
}

void LoadPool::submit(uint64_t strand, std::function<void()> load, bool waitedFor)
{
    std::unique_lock lock(mutex_);
    // A thread that holds the project never waits for room: its load goes
    // past the bound. Such a thread is a frame's, which asks for the few
    // loads of its own inputs and then waits for them without the project,
    // so the loads it puts past the bound stay few; the bound holds back
    // those who read ahead holding nothing.
    if (Platform::Os::ProjectHold::mayWait()) {
        // wait rule: reached only by a thread that holds nothing of the project (mayWait above).
        room_.wait(lock, [this] { return stopped_ || queued_ < bound_; });
    }
    if (stopped_) {
        lock.unlock();
        return; // destroyed outside the lock
    }
    Strand& s = strands_[strand];
    s.loads.push_back(std::move(load));
    ++queued_;
    if (!s.running && s.loads.size() == 1) {
        ready_.push_back(strand);
        // Each thread running a load takes a ready strand when it is done:
        // for short loads, waking another costs about as much as waiting.
        const bool wake =
            waiting_ > 0 && (waitedFor || wake_ == Wake::EveryStrand || ready_.size() > running_);
        // The thread woken takes the lock at once: it is let go first, so
        // the thread does not wake only to wait for it.
        lock.unlock();
        if (wake)
            work_.notify_one();
    }
}

void LoadPool::wait()
{
    const Platform::Os::ProjectHold::NamedWait named("a load pool's loads (System::LoadPool::wait)");
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stopped_ || (queued_ == 0 && running_ == 0); });
}

void LoadPool::stop()
{
    std::unordered_map<uint64_t, Strand> dropped;
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        dropped.swap(strands_);
        ready_.clear();
        queued_ = 0;
    }
    work_.notify_all();
    room_.notify_all();
    idle_.notify_all();
    for (Platform::Os::Thread& t : threads_)
        t.join();
    threads_.clear();
    // The queued loads go here, outside the lock: their captures release waiters.
    dropped.clear();
}

void LoadPool::threadMain()
{
    Platform::Os::setCurrentThreadName(name_);
    System::Process::SetThreadPriority("WorkerThreadPriority");
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        // A load left nothing of the project held on its thread.
        {
            const Platform::Os::ProjectHold::NamedWait named("a load pool's next load (System::LoadPool::threadMain)");
            work_.wait(lock, [this] { return stopped_ || !ready_.empty(); });
        }
        --waiting_;
        if (stopped_)
            return;
        const uint64_t strand = ready_.front();
        ready_.pop_front();
        Strand& s = strands_[strand];
        std::function<void()> load = std::move(s.loads.front());
        s.loads.pop_front();
        s.running = true;
        --queued_;
        ++running_;
        room_.notify_one();
        lock.unlock();
        try {
            load();
        } catch (const std::exception& e) {
            System::Log::error("System::LoadPool::threadMain", "[%s] exception.\n%s", name_, e.what());
        }
        load = nullptr;
        lock.lock();
        --running_;
        if (!stopped_) {
            Strand& after = strands_[strand];
            after.running = false;
            if (after.loads.empty())
                strands_.erase(strand);
            else
                ready_.push_back(strand);
            // This thread takes the first ready strand itself; another is
            // woken only for those the threads running loads leave.
            if (waiting_ > 0 && ready_.size() > (wake_ == Wake::EveryStrand ? 1 : running_ + 1))
                work_.notify_one();
        }
        idle_.notify_all();
    }
}

} // namespace System
