#include "platform/os/thread_start.h"

#include "platform/os/process.h"
#include "platform/os/project_hold.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <vector>

namespace Platform::Os {

namespace {

class Keeper {
public:
    Keeper() : thread_([this] { loop(); }) { id_ = thread_.get_id(); }

    bool onKeeper() const { return std::this_thread::get_id() == id_; }

    // Runs work on the keeper, or here once the keeper has ended (at the
    // process's exit, where the priority no longer matters).
    void run(const std::function<void()>& work)
    {
        if (onKeeper()) {
            work();
            return;
        }
        Job job;
        job.work = &work;
        std::unique_lock lock(mutex_);
        if (ended_) {
            lock.unlock();
            work();
            return;
        }
        jobs_.push_back(&job);
        wake_.notify_one();
        // wait rule: the keeper of thread starts runs nothing else (a start is a moment's work); the
        // work of runAtStartingPriority, which may be long, named its wait before it came here.
        done_.wait(lock, [&] { return job.done; });
        lock.unlock();
        if (job.error)
            std::rethrow_exception(job.error);
    }

    // At the exit: the jobs queued are done, then the thread ends and is
    // joined, so that no thread of the program outlives the exit.
    void end()
    {
        {
            std::lock_guard lock(mutex_);
            if (ended_)
                return;
            ended_ = true;
        }
        wake_.notify_one();
        if (onKeeper()) {
            thread_.detach();
        } else {
            // wait rule: at the process's exit (endKeeper), where nothing of the project is held any more.
            thread_.join();
        }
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
            // wait rule: a keeper's own thread runs only the keeper's jobs, none of which reads the project.
            wake_.wait(lock, [this] { return !jobs_.empty() || ended_; });
            if (jobs_.empty())
                return;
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

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job*> jobs_;
    bool ended_ = false;
    std::thread thread_;
    std::thread::id id_;
};

std::mutex keeperMutex;
// Never deleted (a thread may still ask for them during the exit); forgotten
// in the child of a fork, which has no such threads. The keeper makes threads
// and nothing else, so that a thread start never waits behind longer work
// (a device made, the sound system's calls): a thread holding the project
// may start one (a script's first run starts its watch). The other work runs
// on a keeper of its own, made by the first at the starting priority.
Keeper* keeper = nullptr;
Keeper* worksKeeper = nullptr;

void lockKeeper() { keeperMutex.lock(); }
void unlockKeeper() { keeperMutex.unlock(); }
void forgetKeeper()
{
    keeper = nullptr;
    worksKeeper = nullptr;
    keeperMutex.unlock();
}

// The threads nobody waits for but the exit, joined as they are found ended
// when another starts, the others at the exit.
class Unwaited {
public:
    void add(std::thread thread, std::shared_ptr<std::atomic<bool>> ended)
    {
        std::vector<std::thread> finished;
        {
            std::unique_lock lock(mutex_);
            if (ending_) {
                lock.unlock();
                // wait rule: at the process's exit (endKeeper), where nothing of the project is held any more.
                thread.join();
                return;
            }
            for (auto it = threads_.begin(); it != threads_.end();) {
                if (it->ended->load(std::memory_order_acquire)) {
                    finished.push_back(std::move(it->thread));
                    it = threads_.erase(it);
                } else {
                    ++it;
                }
            }
            threads_.push_back({std::move(thread), std::move(ended)});
        }
        // wait rule: each of these threads has set its flag as its last step: the join waits for nothing more.
        for (std::thread& t : finished)
            t.join();
    }
    void end()
    {
        std::vector<Entry> left;
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            left.swap(threads_);
        }
        for (Entry& e : left) {
            if (e.thread.get_id() == std::this_thread::get_id())
                e.thread.detach();
            else // wait rule: at the process's exit (endKeeper), where nothing of the project is held any more.
                e.thread.join();
        }
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex mutex_;
    std::vector<Entry> threads_;
    bool ending_ = false;
};
// Never destroyed: a thread may start one during the exit.
Unwaited& unwaited()
{
    static Unwaited& threads = *new Unwaited;
    return threads;
}

// Run at the exit, after the static objects made since the keeper (those
// that start threads through it among them) are gone.
void endKeeper()
{
    unwaited().end();
    Keeper* ending = nullptr;
    Keeper* endingWorks = nullptr;
    {
        std::lock_guard lock(keeperMutex);
        ending = keeper;
        endingWorks = worksKeeper;
    }
    // The works first: what they run may still start a thread.
    if (endingWorks)
        endingWorks->end();
    if (ending)
        ending->end();
}

Keeper& theKeeper()
{
    std::lock_guard lock(keeperMutex);
    if (!keeper) {
        static const bool registered =
            ::pthread_atfork(lockKeeper, unlockKeeper, forgetKeeper) == 0 && std::atexit(endKeeper) == 0;
        (void)registered;
        keeper = new Keeper;
    }
    return *keeper;
}

Keeper& theWorksKeeper()
{
    Keeper& starts = theKeeper();
    std::lock_guard lock(keeperMutex);
    if (!worksKeeper) {
        // Its thread made by the keeper of thread starts: at the starting priority.
        Keeper* made = nullptr;
        starts.run([&] { made = new Keeper; });
        worksKeeper = made;
    }
    return *worksKeeper;
}

} // namespace

void keepStartingPriority()
{
    theKeeper();
}

void runAtStartingPriority(const std::function<void()>& work)
{
    Keeper& k = theWorksKeeper();
    if (k.onKeeper()) {
        work();
        return;
    }
    ProjectHold::waitPoint("work at the starting priority (Platform::Os::runAtStartingPriority)");
    k.run(work);
}

void Thread::join()
{
    ProjectHold::waitPoint(name_);
    thread_.join();
}

Thread startThread(const char* name, std::function<void()> body)
{
    Thread made;
    made.name_ = name;
    theKeeper().run([&] { made.thread_ = std::thread(std::move(body)); });
    return made;
}

void startUnwaitedThread(std::function<void()> body)
{
    theKeeper();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    theKeeper().run([&] {
        thread = std::thread([body = std::move(body), ended] {
            body();
            ended->store(true, std::memory_order_release);
        });
    });
    unwaited().add(std::move(thread), std::move(ended));
}

} // namespace Platform::Os
