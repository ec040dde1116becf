#include "core/split_rows.h"

#include "core/process.h"
#include "platform/os/errand.h"
#include "platform/os/process.h"
#include "platform/os/project_hold.h"
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace System {

namespace {

constexpr uint64_t PixelsPerBand = 1 << 17;

// One call's bands: taken one at a time by the caller and the helpers.
struct Job {
    const std::function<void(uint32_t, uint32_t)>* work = nullptr;
    uint32_t rows = 0, bands = 0;
    Platform::Os::Errand errand; // made on the caller
    std::atomic<uint32_t> next{0};
    Platform::Os::Mutex mutex{"a band job's state (System::splitRows)"};
    Platform::Os::Condition finished{nullptr}; // the caller's own work: see splitRows' wait rule
    uint32_t done = 0; // bands ended (under mutex)
    std::exception_ptr failure;

    // Runs bands until none is left to hand out.
    void runBands()
    {
        // A helper reads what the caller reads: it works as the caller.
        const Platform::Os::Errand::Scope scope(errand);
        for (uint32_t band; (band = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
            const uint32_t first = uint32_t(uint64_t(rows) * band / bands);
            const uint32_t end = uint32_t(uint64_t(rows) * (band + 1) / bands);
            std::exception_ptr error;
            try {
                (*work)(first, end);
            } catch (...) {
                error = std::current_exception();
            }
            // The failure is handed over, never shared: this thread keeps no
            // hold on it past the lock, and the caller takes it whole.
            std::lock_guard lock(mutex);
            if (error && !failure)
                failure = std::move(error);
            error = nullptr;
            if (++done == bands)
                finished.notify_all();
        }
    }
};

class Helpers {
public:
    Helpers()
    {
        const int count = splitRowsHelpers();
        // Read here: the pool outlives the settings, and a helper may start late.
        const int priority = System::Process::ReadThreadPriority("WorkerThreadPriority");
        for (int i = 0; i < count; ++i)
            threads_.push_back(Platform::Os::startThread("the row helpers' end (System::splitRows)", [this, priority] { threadMain(priority); }));
    }
    ~Helpers()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        work_.notify_all();
        for (Platform::Os::Thread& t : threads_)
            t.join();
    }

    void offer(const std::shared_ptr<Job>& job)
    {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(job);
        }
        // One helper a band beyond the caller's own.
        if (job->bands > 2)
            work_.notify_all();
        else
            work_.notify_one();
    }

    size_t count() const { return threads_.size(); }

private:
    void threadMain(int priority)
    {
        Platform::Os::setCurrentThreadName("SplitRows");
        System::Process::ApplyThreadPriority(priority);
        std::unique_lock lock(mutex_);
        for (;;) {
            {
                const Platform::Os::ProjectHold::NamedWait named("a row helper's next band (System::splitRows)");
                work_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
            }
            if (stopped_)
                return;
            std::shared_ptr<Job> job = jobs_.front();
            // A job whose bands are all handed out leaves the queue.
            if (job->next.load(std::memory_order_relaxed) >= job->bands) {
                jobs_.pop_front();
                continue;
            }
            lock.unlock();
            job->runBands();
            lock.lock();
        }
    }

    Platform::Os::Mutex mutex_{"the row helpers' queue (System::splitRows)"};
    Platform::Os::Condition work_{"a row helper's next band (System::splitRows)"};
    std::deque<std::shared_ptr<Job>> jobs_;
    bool stopped_ = false;
    std::vector<Platform::Os::Thread> threads_;
};

Helpers& helpers()
{
    static Helpers pool;
    return pool;
}

} // namespace

int splitRowsHelpers()
{
    return std::clamp(int(std::thread::hardware_concurrency() / 2) - 1, 1, 3);
}

void splitRows(uint32_t rows, uint32_t pixelsPerRow, const std::function<void(uint32_t first, uint32_t end)>& work)
{
    if (rows == 0)
        return;
    const uint64_t pixels = uint64_t(rows) * std::max<uint32_t>(pixelsPerRow, 1);
    Helpers& pool = helpers();
    const uint64_t wanted = std::min<uint64_t>({pixels / PixelsPerBand, rows, pool.count() + 1});
    if (wanted < 2) {
        work(0, rows);
        return;
    }
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->rows = rows;
    job->bands = uint32_t(wanted);
    pool.offer(job);
    job->runBands();
    // wait rule: no wait for anything but the call's own work, which the
    // helpers run for it as its own thread would (Platform::Os::Errand).
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done == job->bands; });
    if (std::exception_ptr failure = std::move(job->failure))
        std::rethrow_exception(failure);
}

} // namespace System
