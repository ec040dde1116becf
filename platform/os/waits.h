#pragma once
// The program's waiting primitives: a mutex, a recursive mutex, a condition,
// a one-time start and a sleep. Outside platform/ the program waits only
// through primitives of this layer, and each names its wait for the rule that
// no thread waits while it holds the project (ProjectHold::waitPoint): a
// mutex when it finds itself taken past a moment (a short section's holder,
// preempted on a busy machine, ends within it; with the checks on, the time
// the kernel keeps it from running, waiting for a processor or held in a page
// fault, is not counted) and has to block on, a
// condition, a sleep and a one-time start that another thread is running
// whenever they wait.
// Every member that may block is out of line, so that the blocking call
// itself stays in this layer: the layout test refuses a library outside
// platform/ that calls one (WaitGate).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace Platform::Os {

class Mutex {
public:
    // name: what a thread that waits here waits for, said in the rule's report.
    explicit Mutex(const char* name) noexcept : name_(name) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock() noexcept;
    void unlock() noexcept;
    const char* name() const { return name_; }

private:
    friend class Condition;
    std::mutex mutex_;
    const char* name_;
};

class RecursiveMutex {
public:
    explicit RecursiveMutex(const char* name) noexcept : name_(name) {}
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock();
    bool try_lock() noexcept;
    void unlock() noexcept;
    const char* name() const { return name_; }

private:
    std::recursive_mutex mutex_;
    const char* name_;
};

// A condition over a Mutex, with the standard condition variable's members
// (time-outs on the steady clock). A null name is a wait its maker says
// beside it is none of the rule ("wait rule: ..."), and names nothing.
class Condition {
public:
    using Lock = std::unique_lock<Mutex>;
    using Clock = std::chrono::steady_clock;

    explicit Condition(const char* name) noexcept : name_(name) {}
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    void notify_one() noexcept;
    void notify_all() noexcept;

    void wait(Lock& lock);
    // Waits until deadline at most: false when it passed first.
    bool waitUntil(Lock& lock, Clock::time_point deadline);

    template <class Ready>
    void wait(Lock& lock, Ready ready)
    {
        while (!ready())
            wait(lock);
    }
    template <class Ready>
    bool wait_until(Lock& lock, Clock::time_point deadline, Ready ready)
    {
        while (!ready())
            if (!waitUntil(lock, deadline))
                return ready();
        return true;
    }
    template <class Rep, class Period>
    std::cv_status wait_for(Lock& lock, const std::chrono::duration<Rep, Period>& time)
    {
        return waitUntil(lock, deadlineAfter(time)) ? std::cv_status::no_timeout : std::cv_status::timeout;
    }
    template <class Rep, class Period, class Ready>
    bool wait_for(Lock& lock, const std::chrono::duration<Rep, Period>& time, Ready ready)
    {
        return wait_until(lock, deadlineAfter(time), std::move(ready));
    }

private:
    // Now plus time, kept within the clock's range (a wait "for ever" is one).
    template <class Rep, class Period>
    static Clock::time_point deadlineAfter(const std::chrono::duration<Rep, Period>& time)
    {
        const Clock::time_point now = Clock::now();
        if (time <= time.zero())
            return now;
        const auto room = std::chrono::duration_cast<std::chrono::duration<double>>(Clock::time_point::max() - now);
        if (std::chrono::duration_cast<std::chrono::duration<double>>(time) >= room)
            return Clock::time_point::max();
        return now + std::chrono::ceil<Clock::duration>(time);
    }

    std::condition_variable condition_;
    const char* name_;
};

// Runs a start once: the first caller runs it, a caller that comes while it
// runs waits for its end (named), later callers return at once. A start that
// throws counts as not run.
class Once {
public:
    explicit Once(const char* name) noexcept : mutex_(name) {}
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    void run(const std::function<void()>& start);

private:
    Mutex mutex_;
    std::atomic<bool> done_{false};
};

// Sleeps ms milliseconds; name says what for.
void sleepFor(const char* name, int ms);

} // namespace Platform::Os
