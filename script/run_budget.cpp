#include "script/run_budget.h"

#include "core/watch_limits.h"
#include "platform/os/code_interrupt.h"
#include "platform/os/stop_request.h"
#include "script/lua_instance.h"

#include <pthread.h>
#include <time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Plugin::RunBudget {

namespace {

// What the watch thread sees of a thread that runs scripts.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> running{false};
    std::atomic<uint64_t> run{0};  // the number of the outermost run, one more each
    std::atomic<bool> expired{false}; // the run used up its time
    // The run may be taken out of compiled code (it went on too long after its end).
    std::atomic<bool> mayLeave{false};
    // The watch's own: the run it saw last and the processor time then.
    uint64_t seenRun = 0;
    int64_t seenAt = 0;
    unsigned long thread = 0;
    clockid_t clock = CLOCK_THREAD_CPUTIME_ID; // the thread's processor time
};

// Processor time of a thread's clock, in milliseconds: a loaded machine
// does not bring a run nearer its limit.
int64_t processorMs(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
constexpr int SlotCount = 64;
std::array<Slot, SlotCount> slots;
// Held while a slot is taken or given back, and while the watch signals its
// thread, so that no thread is signalled after it ended.
std::mutex slotMutex;

// How long a run may go on past the moment it should have stopped before the
// watch takes it out of compiled code: the hook stops interpreted code sooner.
constexpr int64_t HookMarginMs = System::WatchLimits::RunLeaveMarginMs;
constexpr auto WatchPeriod = std::chrono::milliseconds(100);

class Watch {
public:
    void start()
    {
        std::call_once(started_, [this] { thread_ = std::thread([this] { run(); }); });
    }
    ~Watch()
    {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, WatchPeriod, [this] { return ending_; }))
            look();
    }
    static void look()
    {
        const int64_t now = Platform::Os::steadyMilliseconds();
        const int64_t stopSince = Platform::Os::stopRequestedSince();
        std::lock_guard lock(slotMutex);
        for (Slot& slot : slots) {
            if (!slot.used.load(std::memory_order_acquire) || !slot.running.load(std::memory_order_acquire))
                continue;
            // A run's time counts from the watch's first sight of it, so
            // that a run reads no clock.
            const uint64_t run = slot.run.load(std::memory_order_acquire);
            const int64_t used = processorMs(slot.clock);
            if (run != slot.seenRun) {
                slot.seenRun = run;
                slot.seenAt = used;
            }
            const int ms = System::WatchLimits::runTimeLimitMs();
            bool due = false, leave = false;
            if (ms) {
                due = used - slot.seenAt >= ms;
                leave = used - slot.seenAt > ms + HookMarginMs;
                if (due)
                    slot.expired.store(true, std::memory_order_release);
            }
            if (stopSince) {
                due = true;
                leave = leave || now > stopSince + HookMarginMs;
            }
            if (!due)
                continue;
            if (leave)
                slot.mayLeave.store(true, std::memory_order_release);
            Platform::Os::interruptGuardedCall(slot.thread);
        }
    }

    std::once_flag started_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
};

Watch& watch()
{
    static Watch w;
    return w;
}

// This thread's slot, for the signal handler.
thread_local Slot* ownSlot = nullptr;

// This thread's slot, taken at its first run and given back when it ends.
struct ThreadRun {
    Slot* slot = nullptr;
    bool running = false;
    ThreadRun()
    {
        std::lock_guard lock(slotMutex);
        for (Slot& s : slots) {
            if (!s.used.load(std::memory_order_relaxed)) {
                s.thread = static_cast<unsigned long>(::pthread_self());
                if (::pthread_getcpuclockid(::pthread_self(), &s.clock) != 0)
                    s.clock = CLOCK_MONOTONIC;
                s.running.store(false, std::memory_order_relaxed);
                s.used.store(true, std::memory_order_release);
                slot = &s;
                ownSlot = &s;
                break;
            }
        }
    }
    ~ThreadRun()
    {
        if (!slot)
            return;
        std::lock_guard lock(slotMutex);
        slot->running.store(false, std::memory_order_relaxed);
        slot->used.store(false, std::memory_order_release);
    }
};

ThreadRun& threadRun()
{
    thread_local ThreadRun run;
    return run;
}

void hook(Lua::lua_State* state, Lua::lua_Debug*)
{
    LuaInstance* run = LuaInstance::current();
    if (!run || run->state != state)
        return;
    if (const char* reason = threadRun().running ? stopReason() : nullptr)
        run->stopRunning(reason);
    // Set for a stop that was taken back: the run goes on at full speed.
    run->armStopHook(false);
}

// Inside the interrupt signal: the running state stops at its next
// instruction; compiled code is left once the watch allows.
bool onInterrupt()
{
    if (LuaInstance* run = LuaInstance::current())
        run->armStopHook(true);
    return ownSlot && ownSlot->mayLeave.load(std::memory_order_acquire);
}

} // namespace

void setStopHook(const Lua::Api& api, Lua::lua_State* state, bool on)
{
    api.lua_sethook(state, on ? hook : nullptr, on ? Lua::LUA_MASKCOUNT : 0, on ? 1 : 0);
}

Platform::Os::GuardInterruptHandler interruptHandler()
{
    return onInterrupt;
}

void beginRun()
{
    ThreadRun& run = threadRun();
    run.running = true;
    if (run.slot) {
        run.slot->expired.store(false, std::memory_order_relaxed);
        run.slot->mayLeave.store(false, std::memory_order_relaxed);
        run.slot->run.fetch_add(1, std::memory_order_relaxed);
        run.slot->running.store(true, std::memory_order_release);
        watch().start();
    }
}

void endRun()
{
    ThreadRun& run = threadRun();
    run.running = false;
    if (run.slot)
        run.slot->running.store(false, std::memory_order_release);
}

const char* stopReason()
{
    const ThreadRun& run = threadRun();
    if (!run.running)
        return nullptr;
    if (Platform::Os::stopRequested())
        return "script run cancelled.";
    if (run.slot && run.slot->expired.load(std::memory_order_acquire)) {
        thread_local char text[80];
        std::snprintf(text, sizeof text, "script run exceeded its time limit of %d ms.", System::WatchLimits::runTimeLimitMs());
        return text;
    }
    return nullptr;
}

} // namespace Plugin::RunBudget
