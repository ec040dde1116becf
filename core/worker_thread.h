#pragma once
// A named thread that runs queued tasks one after another. Tasks carry an
// integer key by which the owner cancels all queued tasks of one kind; an
// optional bound makes producers wait while the queue is full; wait() returns
// once everything queued before it has run. A task that throws is logged and
// handed to the main thread, and the worker goes on with the next task.
#include "core/sync.h"
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

namespace Worker {

class WorkerThread {
public:
    struct Task {
        int key;
        std::function<void()> function;
        bool bounded = true; // counted against the queue's bound
    };

    // name must outlive the worker (a literal): it is kept, not copied.
    explicit WorkerThread(const char* name);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Queues a task; blocks while a bounded queue is full, unless the calling
    // thread holds the project (Platform::Os::ProjectHold): its task then goes
    // past the bound at once. On a stopped worker the task is destroyed without running.
    void request(int key, std::function<void()> function);
    // The same without waiting for room: the task is not counted against the
    // bound (a producer that must not wait for the worker meanwhile).
    void requestUnbounded(int key, std::function<void()> function);
    // Removes every queued task with this key (the running one is not affected).
    // Markers of wait() are never removed.
    void cancel(int key);
    // Returns once every task queued before the call has run or was dropped. Returns
    // at once on a stopped worker. Must not be called from the worker's own thread.
    void wait();
    // Lets the running task finish, ends the thread and destroys the tasks
    // still queued. The wait for the task calls the LongWait hook as wait() does.
    void stop();

    bool isRunning() const { return running.load(std::memory_order_acquire); }
    // True on the worker's own thread.
    bool onThread() const { return thread.get_id() == std::this_thread::get_id(); }
    const char* getName() const { return name; }
    size_t queuedCount();

    static constexpr int MarkerKey = -1;

private:
    void threadMain();
    bool processTask();
    void spinForWork();
    void dropQueue(std::deque<Task>& tasks);
    void push(Task task);
    static int boundedCount(const std::deque<Task>& tasks);

    Platform::Os::Mutex mutex{"a worker's queue (Worker::WorkerThread)"};
    Sync::Event wakeEvent{"a worker's next task (Worker::WorkerThread::threadMain)"};
    Platform::Os::Thread thread;
    std::deque<Task> queue;

public:
    // Bounds the queue; the owner calls semaphore.setMax(n) right after construction.
    Sync::Semaphore semaphore{"room in a worker's bounded queue (Worker::WorkerThread::request)"};

private:
    std::atomic<bool> running{true};
    const char* name;
    bool sleeping = false; // guarded by mutex: the thread waits on wakeEvent
    bool ended = false;    // guarded by mutex: threadMain has returned
    Platform::Os::Condition endedChanged{"a worker thread's end (Worker::WorkerThread)"};
    std::atomic<size_t> queued{0}; // the queue's length, read without the mutex
};

} // namespace Worker
