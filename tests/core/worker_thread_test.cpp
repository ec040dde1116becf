/*
 * Tests the worker thread's queue, its bound, cancelling, stopping and error reporting, and then
 * the waitable timer and event. Most queue tests park the worker inside one task, arrange the
 * queue behind it and then let it go, so that the outcome does not depend on scheduling. Small
 * helpers record which tasks ran, in what order, and which were destroyed unrun. Steps that could
 * block forever mostly run under TestKit::finishWithin, which takes a limit in milliseconds.
 */
#include "core/event_service.h"
#include "core/sync.h"
#include "core/worker_thread.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <latch>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
// Holds the worker inside a task until opened.
struct Gate {
    // Set from inside the task: once it is signalled, the task has left the queue and is running.
    Sync::Event entered{nullptr};
    // Stays signalled after the first set(), so a task made from the same gate later passes
    // straight through.
    Sync::Event open{nullptr};
    std::function<void()> task()
    {
        // The task refers to the gate through this, so the gate must live until the task has
        // ended.
        return [this] {
            entered.set();
            open.wait();
        };
    }
};

// Counts how its copies end: run, or destroyed without running.
struct Probe {
    std::shared_ptr<std::atomic<int>> ran = std::make_shared<std::atomic<int>>(0);
    // Number of created tasks whose callable still exists, whether queued or running.
    std::shared_ptr<std::atomic<int>> alive = std::make_shared<std::atomic<int>>(0);
    std::function<void()> task()
    {
        struct Token {
            std::shared_ptr<std::atomic<int>> alive;
            explicit Token(std::shared_ptr<std::atomic<int>> a) : alive(std::move(a)) { ++*alive; }
            ~Token() { --*alive; }
        };
        // std::function may copy the callable. The copies share one token, so alive counts tasks
        // and not copies, and falls when the last copy is gone.
        auto token = std::make_shared<Token>(alive);
        // Holds the counter by shared pointer, so the task does not depend on the probe's
        // lifetime.
        return [token, ran = ran] { ++*ran; };
    }
};

// Collects the values of the tasks in the order they run. The worker writes while the test thread
// may read, so both sides take the lock, and the reader gets a copy.
class Recorder {
public:
    std::function<void()> task(int value)
    {
        return [this, value] {
            std::lock_guard lock(mutex_);
            values_.push_back(value);
        };
    }
    std::vector<int> values()
    {
        std::lock_guard lock(mutex_);
        return values_;
    }

private:
    std::mutex mutex_;
    std::vector<int> values_;
};

// Returns once the kernel reports the thread asleep (blocked in a wait).
void waitUntilAsleep(pid_t thread)
{
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/stat";
    // Has no time limit of its own: it spins for as long as the thread is not asleep or its file
    // cannot be read. The caller has to bound it.
    for (;;) {
        std::ifstream stat(path);
        // The state can change at any moment, so the file is opened and read afresh in each round.
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "tid (name) S ...": the state follows the name's closing parenthesis.
        const size_t close = text.rfind(')');
        // Searched from the end because the thread name may itself contain a parenthesis. The
        // state letter stands two places on, after ") ".
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S')
            return;
        std::this_thread::yield();
    }
}

std::string threadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}
} // namespace

TEST(WorkerThread, RunsTasksInOrderOnItsNamedThread)
{
    Worker::WorkerThread worker("RenderObjectWorkerVideo");
    Recorder recorder;
    std::string name;
    std::thread::id id;
    // Writes to locals of the test without a lock; they are read only after wait() has returned.
    worker.request(0, [&] {
        name = threadName();
        id = std::this_thread::get_id();
    });
    // The keys cycle through 0, 1 and 2, so the check below also shows that tasks of different
    // keys keep their common order.
    for (int i = 1; i <= 500; ++i)
        worker.request(i % 3, recorder.task(i));
    TestKit::finishWithin(5000, [&] { worker.wait(); }, "wait");
    // The kernel keeps the first 15 bytes of a thread name.
    EXPECT_EQ(name, "RenderObjectWor");
    EXPECT_NE(id, std::this_thread::get_id());
    auto values = recorder.values();
    ASSERT_EQ(values.size(), 500u);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(values[static_cast<size_t>(i)], i + 1);
}

TEST(WorkerThread, BoundedQueueBlocksTheProducerUntilATaskLeavesIt)
{
    Worker::WorkerThread worker("Bounded");
    worker.semaphore.setMax(2);
    Gate gate;
    // Parks the worker so that nothing leaves the queue while its bound is tested.
    worker.request(0, gate.task());
    gate.entered.wait(); // the running task does not count against the bound
    Recorder recorder;
    worker.request(1, recorder.task(1));
    worker.request(1, recorder.task(2));

    std::atomic<bool> third{false};
    // Runs on its own thread, because this request is expected to block until there is room.
    std::thread producer([&] {
        worker.request(2, recorder.task(3));
        third = true;
    });
    // Gives the producer time to get through if the bound did not hold. A slow start can only hide
    // a fault here, never cause a false failure.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(third) << "a third task went into a queue bounded at 2";

    // Cancelling both queued tasks gives their room back at once.
    worker.cancel(1);
    TestKit::finishWithin(5000, [&] { producer.join(); }, "the blocked producer");
    EXPECT_TRUE(third);
    // Cancelling freed two places and the producer took one, so this request fits in the second
    // although the worker is still parked.
    TestKit::finishWithin(5000, [&] { worker.request(3, recorder.task(4)); }, "a request into the freed room");
    gate.open.set();
    TestKit::finishWithin(5000, [&] { worker.wait(); }, "wait");
    // Values 1 and 2 were cancelled while queued, so only the later two may appear.
    EXPECT_EQ(recorder.values(), (std::vector<int>{3, 4}));
}

TEST(WorkerThread, CancelRemovesOnlyQueuedTasksOfTheKey)
{
    Worker::WorkerThread worker("Cancel");
    worker.semaphore.setMax(8);
    Gate gate;
    Recorder recorder;
    worker.request(1, gate.task());
    gate.entered.wait();
    worker.request(1, recorder.task(10));
    worker.request(2, recorder.task(20));
    worker.request(1, recorder.task(11));
    worker.request(3, recorder.task(30));
    worker.cancel(7); // no such key: nothing changes
    // Four are queued behind the running task. Cancelling key 1 then takes out 10 and 11 and
    // leaves 20 and 30.
    EXPECT_EQ(worker.queuedCount(), 4u);
    worker.cancel(1); // the running task (key 1) is not affected
    EXPECT_EQ(worker.queuedCount(), 2u);
    gate.open.set();
    worker.wait();
    EXPECT_EQ(recorder.values(), (std::vector<int>{20, 30}));
    // Every unit came back: eight more requests go through without blocking.
    TestKit::finishWithin(5000, [&] {
        // The gate was opened above and stays open, so this task does not hold the worker. With
        // the seven below it makes eight requests, the full bound.
        worker.request(0, gate.task());
        for (int i = 0; i < 7; ++i)
            worker.request(0, recorder.task(i));
    }, "requests up to the bound");
    gate.open.set();
    worker.wait();
}

TEST(WorkerThread, StopFinishesTheRunningTaskAndDropsTheQueue)
{
    // Declared outside the block so that the counts can still be read after the worker is
    // destroyed.
    Probe probe;
    std::atomic<bool> finished{false};
    {
        Worker::WorkerThread worker("Stop");
        Gate gate;
        // The running task goes on until stop has begun, however late the
        // stopping thread gets the processor, so no queued task can start.
        worker.request(0, [&] {
            gate.entered.set();
            // isRunning() turns false when a stop begins, not when the thread ends, so the task
            // can see the stop while it is still running itself.
            while (worker.isRunning())
                std::this_thread::sleep_for(1ms);
            // Keeps the task busy a little longer, so a stop() that did not wait for it would
            // return with finished still false.
            std::this_thread::sleep_for(20ms);
            finished = true;
        });
        gate.entered.wait();
        for (int i = 0; i < 3; ++i)
            worker.request(0, probe.task());
        EXPECT_EQ(*probe.alive, 3);
        TestKit::finishWithin(5000, [&] { worker.stop(); }, "stop");
        EXPECT_TRUE(finished);
        EXPECT_EQ(*probe.ran, 0);
        EXPECT_EQ(*probe.alive, 0); // destroyed, never run

        // Requests after stop are destroyed without running; wait returns at once.
        worker.request(0, probe.task());
        EXPECT_EQ(*probe.alive, 0);
        TestKit::finishWithin(2000, [&] { worker.wait(); }, "wait on a stopped worker");
        worker.stop(); // a second stop does nothing
    }
    EXPECT_EQ(*probe.ran, 0);
}

TEST(WorkerThread, StopReleasesWaitersAndBlockedProducers)
{
    Worker::WorkerThread worker("StopWaiters");
    worker.semaphore.setMax(1);
    Gate gate;
    worker.request(0, gate.task());
    gate.entered.wait();
    Probe probe;
    worker.request(0, probe.task()); // fills the queue
    // Kernel thread ids, as they name the folders under /proc/self/task; std::thread::id is not
    // specified to be that number.
    std::atomic<pid_t> waiterId{0}, producerId{0};
    // Each thread stores its id before counting down, so both ids are valid once the latch opens.
    std::latch arrived(2);
    std::thread waiter([&] { // its marker cannot even be queued yet
        waiterId = static_cast<pid_t>(::syscall(SYS_gettid));
        arrived.count_down();
        worker.wait();
    });
    std::thread producer([&] {
        std::function<void()> task = probe.task();
        producerId = static_cast<pid_t>(::syscall(SYS_gettid));
        arrived.count_down();
        worker.request(0, std::move(task));
    });
    // Declared out here because it is started inside the bounded step but joined in a later one.
    std::thread stopper;
    TestKit::finishWithin(5000, [&] {
        // Both block for room in the queue before the worker is stopped, and
        // the stop has begun before the running task ends: otherwise the
        // queued probe would run.
        arrived.wait();
        waitUntilAsleep(waiterId);
        waitUntilAsleep(producerId);
        stopper = std::thread([&] { worker.stop(); });
        while (worker.isRunning())
            std::this_thread::yield();
    }, "the waiter and the producer block, the stop begins");
    // Opened only now that the stop has begun: the worker then finishes this task and must not
    // take the next.
    gate.open.set();
    TestKit::finishWithin(5000, [&] {
        stopper.join();
        waiter.join();
        producer.join();
    }, "stop with a waiter and a blocked producer");
    EXPECT_EQ(*probe.ran, 0);
    // Covers the queued task as well as the one whose request was still blocked: both must be
    // destroyed, not leaked.
    EXPECT_EQ(*probe.alive, 0);
}

TEST(WorkerThread, WaitCoversEverythingQueuedBeforeIt)
{
    Worker::WorkerThread worker("Wait");
    std::atomic<int> done{0};
    // The sleeps keep tasks waiting in the queue when wait() is called, so an early return would
    // show as a count below 50.
    for (int i = 0; i < 50; ++i) {
        worker.request(0, [&] {
            std::this_thread::sleep_for(100us);
            ++done;
        });
    }
    worker.cancel(Worker::WorkerThread::MarkerKey); // markers are never cancelled
    TestKit::finishWithin(5000, [&] { worker.wait(); }, "wait");
    EXPECT_EQ(done, 50);
    // Waiting from inside a task would wait for itself: refused with a report.
    std::string error;
    // The exception is caught inside the task, so it lands in error and does not take the path of
    // a failed task.
    worker.request(0, [&] {
        try {
            worker.wait();
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    TestKit::finishWithin(5000, [&] { worker.wait(); }, "wait");
    EXPECT_NE(error.find("Worker::WorkerThread::wait"), std::string::npos) << error;
}

TEST(WorkerThread, EmptyTaskIsDroppedAndReturnsItsUnit)
{
    Worker::WorkerThread worker("Empty");
    // With room for a single task, an empty request that kept its unit would block the next one
    // for good.
    worker.semaphore.setMax(1);
    worker.semaphore.setMax(5); // a second bound changes nothing
    EXPECT_EQ(worker.semaphore.max(), 1);
    Recorder recorder;
    TestKit::finishWithin(5000, [&] {
        for (int i = 0; i < 20; ++i) {
            worker.request(0, std::function<void()>());
            worker.request(0, recorder.task(i));
        }
        worker.wait();
    }, "requests with empty tasks");
    EXPECT_EQ(recorder.values().size(), 20u);
}

TEST(WorkerThread, SetMaxZeroLeavesTheQueueUnbounded)
{
    Worker::WorkerThread worker("Unbounded");
    worker.semaphore.setMax(0);
    // A bound of 0 creates no semaphore at all, so there is nothing for a request to wait on.
    EXPECT_FALSE(worker.semaphore.exists());
    Gate gate;
    worker.request(0, gate.task());
    gate.entered.wait();
    Probe probe;
    TestKit::finishWithin(5000, [&] {
        // The worker is still parked, so the thousand tasks pile up; a hidden bound would block
        // here and run into the limit.
        for (int i = 0; i < 1000; ++i)
            worker.request(0, probe.task());
    }, "a thousand requests");
    gate.open.set();
    worker.wait();
    EXPECT_EQ(*probe.ran, 1000);
}

TEST(WorkerThread, TaskExceptionIsLoggedAndRethrownOnTheMainThread)
{
    Platform::Ui::initializeApplication();
    // Keeps the event service alive for the length of the test.
    System::ServiceReference<Event::EventService> events;
    TestKit::LogCapture log;
    Worker::WorkerThread worker("Thrower");
    Recorder recorder;
    worker.request(0, [] { throw std::runtime_error("broken task"); });
    worker.request(0, recorder.task(1)); // the worker goes on
    worker.wait();
    // The value shows that the thread survived the exception and took the next task.
    EXPECT_EQ(recorder.values(), std::vector<int>{1});
    EXPECT_TRUE(log.contains("ERROR|Worker::WorkerThread::processTask|[Thrower] exception.\nbroken task"));

    std::string rethrown;
    try {
        // The condition is never true, so this ends only by the rethrown exception or after 500
        // ms, which would leave the text empty.
        Platform::Ui::processMessagesUntil([] { return false; }, 500);
    } catch (const std::exception& e) {
        rethrown = e.what();
    }
    EXPECT_EQ(rethrown, "broken task");
    // Stopped before the application goes down, so no task can still run afterwards.
    worker.stop();
    Platform::Ui::shutdownApplication();
}

TEST(SyncTimer, SignalsAfterTheIntervalAndThenEveryInterval)
{
    Sync::Timer timer{nullptr};
    // Taken before the timer is set, so the measured times can come out longer than the interval
    // but not shorter.
    auto start = std::chrono::steady_clock::now();
    timer.setInterval(200);
    std::vector<double> at;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(timer.wait(2000));
        at.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Allows one millisecond below the nominal 200. The third signal is due at 3 * 200 = 600, so
    // its lower bound is 599.
    EXPECT_GE(at[0], 199.0);
    EXPECT_LT(at[0], 400.0);
    EXPECT_GE(at[2], 599.0);
    EXPECT_LT(at[2], 900.0);
    timer.clear();
    // Waits longer than one interval, so a timer that was still running would signal in time.
    EXPECT_FALSE(timer.wait(300));
}

TEST(SyncEvent, ManualResetStaysSignalledUntilReset)
{
    Sync::Event event{nullptr};
    EXPECT_FALSE(event.wait(0));
    event.set();
    // A second set() adds nothing: the event is a flag and not a counter, and the single reset
    // below clears it.
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0)); // waiting does not reset it
    event.reset();
    EXPECT_FALSE(event.wait(10));
    // Sets the event from another thread while this one is most likely waiting, so the wake-up is
    // tested as well as the flag.
    std::thread setter([&] {
        std::this_thread::sleep_for(30ms);
        event.set();
    });
    EXPECT_TRUE(event.wait(5000));
    setter.join();
}
