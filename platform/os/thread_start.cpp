#include "platform/os/thread_start.h"

#include "platform/os/process.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>

namespace Platform::Os {

namespace {

class Keeper {
public:
    Keeper()
    {
        std::thread thread([this] { loop(); });
        id_ = thread.get_id();
        // The keeper lives as long as the process: threads may be started until the end.
        thread.detach();
    }

    bool onKeeper() const { return std::this_thread::get_id() == id_; }

    void run(const std::function<void()>& work)
    {
        Job job;
        job.work = &work;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
        }
        wake_.notify_one();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return job.done; });
        lock.unlock();
        if (job.error)
            std::rethrow_exception(job.error);
    }

private:
    struct Job {
        const std::function<void()>* work = nullptr;
        std::exception_ptr error;
        bool done = false;
    };

    void loop()
    {
        // Not named: the threads made here take this thread's name, the
        // program's (the main thread makes it), as they would from the main thread.
        // Made from a thread that had left the starting priority (a late first
        // use): back to it where the system lets this thread.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), processStartingNice());
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            lock.unlock();
            try {
                (*job->work)();
            } catch (...) {
                job->error = std::current_exception();
            }
            lock.lock();
            job->done = true;
            done_.notify_all();
        }
    }

    std::thread::id id_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> jobs_;
};

std::mutex keeperMutex;
Keeper* keeper = nullptr; // never deleted; forgotten in the child of a fork, which has no such thread

void lockKeeper() { keeperMutex.lock(); }
void unlockKeeper() { keeperMutex.unlock(); }
void forgetKeeper()
{
    keeper = nullptr;
    keeperMutex.unlock();
}

Keeper& theKeeper()
{
    std::lock_guard lock(keeperMutex);
    if (!keeper) {
        static const bool forkHandled = ::pthread_atfork(lockKeeper, unlockKeeper, forgetKeeper) == 0;
        (void)forkHandled;
        keeper = new Keeper;
    }
    return *keeper;
}

} // namespace

void keepStartingPriority()
{
    theKeeper();
}

void runAtStartingPriority(const std::function<void()>& work)
{
    Keeper& k = theKeeper();
    if (k.onKeeper()) {
        work();
        return;
    }
    k.run(work);
}

std::thread startThread(std::function<void()> body)
{
    std::thread made;
    runAtStartingPriority([&] { made = std::thread(std::move(body)); });
    return made;
}

} // namespace Platform::Os
