#pragma once
// Threads made by a thread that kept the process's starting priority. A new
// thread inherits its creator's nice value, and only a privileged process may
// lower a nice value again: a worker started by the main thread after it took
// its own priority could never go back to the starting one. Every thread the
// program makes is therefore made by one keeper thread, which the main thread
// starts before it changes its own priority. The keeper makes threads and
// nothing else: other work at the starting priority runs on a second thread
// it made, so that no thread start waits behind such work.
#include <functional>
#include <thread>

namespace Platform::Os {

// Makes the keeper thread while the calling thread still has the process's
// starting priority (once; later calls do nothing).
void keepStartingPriority();
// Runs work on the second keeper thread and waits for it; what it throws is
// thrown here. Threads that work makes (also those of libraries) take the
// starting priority. On that thread itself, work runs in place.
void runAtStartingPriority(const std::function<void()>& work);
// A thread the program made: its end is waited for by join, which names the
// wait with the thread's name (ProjectHold::waitPoint). Like std::thread, it
// must be joined before it is destroyed or given another thread.
class Thread {
public:
    Thread() noexcept = default;
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&&) noexcept = default;

    bool joinable() const noexcept { return thread_.joinable(); }
    std::thread::id get_id() const noexcept { return thread_.get_id(); }
    void join();
    // Joins a thread whose body has returned, as its caller knows (its last
    // step was seen): no wait, so none is named.
    void joinEnded() { thread_.join(); }

private:
    friend Thread startThread(const char* name, std::function<void()> body);
    std::thread thread_;
    const char* name_ = "";
};

// A thread running body, made by the keeper thread; name says what its end is
// for a thread that waits for it. Throws std::system_error as std::thread does
// when no thread can be made.
Thread startThread(const char* name, std::function<void()> body);
// A thread running body that its starter does not wait for: the process's
// exit does (every thread the program starts ends, joined, before the exit).
// Throws as startThread.
void startUnwaitedThread(std::function<void()> body);

} // namespace Platform::Os
