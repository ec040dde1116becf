#pragma once
// A few threads that run a cache's loads: the loads of one strand (one file)
// one after another in the order they came, those of different strands at
// once. A file's reader is used by one thread at a time, and three movies
// decode side by side instead of in turn.
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace System {

class LoadPool {
public:
    // How submit wakes a waiting thread for a load nobody waits for.
    enum class Wake {
        EveryStrand, // for each strand that becomes ready: long loads (decodes) side by side
        Unseen,      // only where the threads running loads will not come back for it: short loads
    };

    // name must outlive the pool (a literal). At most `bound` loads wait at once.
    LoadPool(const char* name, int threads, int bound, Wake wake = Wake::EveryStrand);
    ~LoadPool();
    LoadPool(const LoadPool&) = delete;
    LoadPool& operator=(const LoadPool&) = delete;

    // Queues a load on its strand; waits while `bound` loads are queued,
    // unless the calling thread holds the project: its load then goes past
    // the bound at once. A stopped pool destroys the load without running it. A waiting thread is
    // woken as the pool's Wake says, and always for a load someone waits for
    // (waitedFor).
    void submit(uint64_t strand, std::function<void()> load, bool waitedFor = false);
    // Returns once no load is queued or running.
    void wait();
    // The running loads finish; the queued ones are destroyed unrun.
    void stop();

    // Threads for a pool beside the render threads: half the processors, 2 to 4.
    static int defaultThreads();

private:
    struct Strand {
        std::deque<std::function<void()>> loads;
        bool running = false; // a thread runs one of its loads
    };

    void threadMain();

    const char* name_;
    const size_t bound_;
    const Wake wake_;
    Platform::Os::Mutex mutex_{"a load pool's queue (System::LoadPool)"};
    Platform::Os::Condition work_{"a load pool's next load (System::LoadPool)"};  // a strand became ready, or the pool stopped
    Platform::Os::Condition room_{"room in a load pool's queue (System::LoadPool)"};  // a queued load was taken
    Platform::Os::Condition idle_{"a load pool's loads (System::LoadPool)"};  // a load finished
    std::unordered_map<uint64_t, Strand> strands_;
    std::deque<uint64_t> ready_; // strands with loads and no running one, oldest first
    size_t queued_ = 0;
    size_t running_ = 0;
    size_t waiting_ = 0; // threads waiting for work
    bool stopped_ = false;
    std::vector<Platform::Os::Thread> threads_;
};

} // namespace System
