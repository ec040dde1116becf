#include "script/run_budget.h"

#include "core/text.h"
#include "core/watch_limits.h"
#include "effect/script_plugin.h"
#include "effect/script_stops.h"
#include "platform/os/code_interrupt.h"
#include "platform/os/project_hold.h"
#include "platform/os/run_record.h"
#include "platform/os/stack_reserve.h"
#include "platform/os/stop_request.h"
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"
#include "script/lua_instance.h"
#include "script/script_functions.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

namespace Plugin::RunBudget {

namespace {

// What the watch thread sees of a thread that runs scripts.
struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> running{false};
    std::atomic<uint64_t> run{0};  // the number of the outermost run, one more each
    // The number of the run that used up its processor time, of the run that
    // lasted past its elapsed time, and of the run that may be taken out of
    // the engine's code (it went on too long after its end): a verdict the
    // watch reached on a run that ended meanwhile never reaches the next one.
    std::atomic<uint64_t> expiredRun{0};
    std::atomic<uint64_t> elapsedRun{0};
    std::atomic<uint64_t> leaveRun{0};
    // The number of the run whose thread reached the reserve of its stack.
    std::atomic<uint64_t> nestingRun{0};
    // The number of the run cancelled (cancelRun), and when.
    std::atomic<uint64_t> cancelledRun{0};
    std::atomic<int64_t> cancelledAt{0};
    // What the outermost run works for (Platform::Os::WorkKind): a stop
    // request stops only the work it names.
    std::atomic<int> work{0};
    // The watch's own (under slotMutex): the run it saw last, the processor
    // time and the wall time then.
    uint64_t seenRun = 0;
    int64_t seenAt = 0;
    int64_t seenWallAt = 0;
    // The outermost run in flight, for findStuckRun; under its lock.
    Platform::Os::Mutex runLock{"a script thread's run in flight (Script::runLock)"};
    const ScriptPluginInstance* instance = nullptr;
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
// A slot for every thread that ever ran a script, given back when it ends
// and taken again by a later thread; never freed (a deque keeps each in
// place as it grows).
std::deque<Slot> slots;
// Held while a slot is taken or given back, and while the watch signals its
// thread, so that no thread is signalled after it ended.
Platform::Os::Mutex slotMutex{"the script threads' slots (Script::slotMutex)"};

// How long a run may go on past the moment it should have stopped before the
// watch takes it out of compiled code: the hook stops interpreted code sooner.
constexpr int64_t HookMarginMs = System::WatchLimits::RunLeaveMarginMs;
constexpr int64_t GiveWayMarginMs = System::WatchLimits::GiveWayLeaveMarginMs;
// The watch looks every round, and also at once when a stop is asked and when
// a verdict on the clock falls due (a margin ends, an elapsed limit passes).
constexpr int64_t WatchPeriodMs = 100;
// The looks kept for lastLooks().
constexpr size_t LooksKept = 64;

class Watch;
Watch& watch();

class Watch {
public:
    void start()
    {
        started_.run([this] {
            thread_ = Platform::Os::startThread("a script watch's end (Script::Watch)", [this] { run(); });
            // A run asked to stop is stopped at once, not at the next round.
            Platform::Os::setStopWake([] { watch().lookNow(); });
        });
    }
    void lookNow()
    {
        {
            std::lock_guard lock(mutex_);
            if (!lookNow_)
                askedAt_ = Platform::Os::steadyMilliseconds();
            lookNow_ = true;
        }
        wake_.notify_all();
    }
    std::vector<Look> lastLooks()
    {
        std::lock_guard lock(mutex_);
        return {looks_.begin(), looks_.end()};
    }
    ~Watch()
    {
        Platform::Os::setStopWake(nullptr);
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
        int64_t dueAt = 0; // the moment the last look found next on the clock; 0: none
        for (;;) {
            const int64_t from = Platform::Os::steadyMilliseconds();
            const bool due = dueAt && dueAt < from + WatchPeriodMs;
            const int64_t planned = due ? dueAt : from + WatchPeriodMs;
            {
                const Platform::Os::ProjectHold::NamedWait named("a script watch's next look (Script::Watch::run)");
                wake_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(planned - from, 0)),
                               [this] { return ending_ || lookNow_; });
            }
            if (ending_)
                return;
            Look seen{LookCause::Round, planned, 0, 0};
            if (lookNow_) {
                seen.cause = LookCause::Asked;
                seen.plannedAt = askedAt_;
            } else if (due) {
                seen.cause = LookCause::Due;
            }
            lookNow_ = false;
            seen.at = Platform::Os::steadyMilliseconds();
            seen.tookOut = look(seen.at, dueAt);
            if (looks_.size() == LooksKept)
                looks_.pop_front();
            looks_.push_back(seen);
        }
    }
    // Looks at every run at now: interrupts those due to stop, lets those
    // past their margin out of compiled code (returns how many), and sets
    // dueAt to the earliest moment on the clock a verdict on a run falls due
    // (0: none). The processor time limit has no moment on the clock: its
    // verdicts come at a round (its margin is several rounds long).
    static int look(int64_t now, int64_t& dueAt)
    {
        int tookOut = 0;
        dueAt = 0;
        const auto dueThen = [&](int64_t at) {
            if (!dueAt || at < dueAt)
                dueAt = at;
        };
        std::lock_guard lock(slotMutex);
        for (Slot& slot : slots) {
            if (!slot.used.load(std::memory_order_acquire) || !slot.running.load(std::memory_order_acquire))
                continue;
            // A run's time counts from the watch's first sight of it, so
            // that a run reads no clock.
            const uint64_t run = slot.run.load(std::memory_order_acquire);
            int64_t stopSince =
                Platform::Os::stopRequestedSince(Platform::Os::WorkKind(slot.work.load(std::memory_order_acquire)));
            if (slot.cancelledRun.load(std::memory_order_acquire) == run) {
                const int64_t at = slot.cancelledAt.load(std::memory_order_acquire);
                stopSince = stopSince ? std::min(stopSince, at) : at;
            }
            const int64_t used = processorMs(slot.clock);
            if (run != slot.seenRun) {
                slot.seenRun = run;
                slot.seenAt = used;
                slot.seenWallAt = now;
            }
            bool due = false, leave = false;
            // Nested so deep that its stack is nearly used up: out at once.
            if (slot.nestingRun.load(std::memory_order_acquire) == run)
                due = leave = true;
            if (const int ms = System::WatchLimits::runTimeLimitMs()) {
                const bool expired = used - slot.seenAt >= ms;
                leave = used - slot.seenAt > ms + HookMarginMs;
                if (expired)
                    slot.expiredRun.store(run, std::memory_order_release);
                due = expired;
            }
            // A run that waits uses no processor time: its elapsed time is
            // bounded too.
            if (const int ms = System::WatchLimits::runElapsedLimitMs()) {
                const int64_t expiresAt = slot.seenWallAt + ms, leavesAt = expiresAt + HookMarginMs + 1;
                const bool expired = now >= expiresAt;
                leave = leave || now >= leavesAt;
                if (expired)
                    slot.elapsedRun.store(run, std::memory_order_release);
                else
                    dueThen(expiresAt);
                if (now < leavesAt)
                    dueThen(leavesAt);
                due = due || expired;
            }
            if (stopSince) {
                due = true;
                const int work = slot.work.load(std::memory_order_acquire);
                const bool givesWay =
                    work == int(Platform::Os::WorkKind::GivesWay) || work == int(Platform::Os::WorkKind::Away);
                const int64_t leavesAt = stopSince + (givesWay ? GiveWayMarginMs : HookMarginMs) + 1;
                leave = leave || now >= leavesAt;
                if (now < leavesAt)
                    dueThen(leavesAt);
            }
            if (!due)
                continue;
            if (leave) {
                slot.leaveRun.store(run, std::memory_order_release);
                ++tookOut;
            }
            Platform::Os::interruptGuardedCall(slot.thread);
        }
        return tookOut;
    }

    Platform::Os::Once started_{"a script watch's start (Script::Watch::start)"};
    Platform::Os::Thread thread_;
    Platform::Os::Mutex mutex_{"a script watch's state (Script::Watch)"};
    Platform::Os::Condition wake_{"a script watch's next look (Script::Watch::run)"};
    bool ending_ = false;
    bool lookNow_ = false;
    int64_t askedAt_ = 0; // when the look asked for was first asked
    std::deque<Look> looks_;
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
    Platform::Os::WorkKind work = Platform::Os::WorkKind::Other; // of the outermost run
    int recordSlot = 0; // the run in the run's record (Platform::Os::RunRecord)
    ThreadRun()
    {
        std::lock_guard lock(slotMutex);
        for (Slot& s : slots) {
            if (!s.used.load(std::memory_order_relaxed)) {
                slot = &s;
                break;
            }
        }
        if (!slot)
            slot = &slots.emplace_back();
        slot->thread = static_cast<unsigned long>(::pthread_self());
        if (::pthread_getcpuclockid(::pthread_self(), &slot->clock) != 0)
            slot->clock = CLOCK_MONOTONIC;
        slot->running.store(false, std::memory_order_relaxed);
        slot->used.store(true, std::memory_order_release);
        ownSlot = slot;
    }
    ~ThreadRun()
    {
        std::lock_guard lock(slotMutex);
        {
            std::lock_guard named(slot->runLock);
            slot->instance = nullptr;
        }
        slot->running.store(false, std::memory_order_relaxed);
        slot->used.store(false, std::memory_order_release);
    }
};

ThreadRun& threadRun()
{
    thread_local ThreadRun run;
    return run;
}

// The body depth (ScriptCall::bodyDepth) at the entry of each interruptible
// guarded call of this thread, innermost last: the signal may leave the
// innermost only where no body of its own run lies between.
constexpr int GuardDepthMax = 32;
thread_local int guardDepths[GuardDepthMax];
thread_local volatile int guardCount = 0;

void hook(Lua::lua_State* state, Lua::lua_Debug*)
{
    LuaInstance* run = LuaInstance::current();
    if (!run)
        return;
    // The state that runs may be a coroutine of the run's state (it has the
    // hook when it was made after the hook was set, or on an engine whose
    // hook is global): the error is raised where the code runs.
    if (const char* reason = threadRun().running ? stopReason() : nullptr)
        run->stopRunning(state, reason);
    // Set for a stop that was taken back: the run goes on at full speed.
    setStopHook(run->engine.api, state, false);
    run->armStopHook(false);
}

// Whether the outermost run of this thread is in flight; read by the fault
// handler, which may not set up the thread's storage.
thread_local bool inRun = false;

// Inside the fault handler, the thread's stack reserve reached during a run:
// the run is taken out of the engine as soon as it is back in the engine's
// code (the next interrupt, at once). Unwinding a recursion thousands of
// calls deep would cost more than the run is worth, and compiled code calls
// no hook.
void onStackReserveReached()
{
    if (!inRun || !ownSlot)
        return;
    const uint64_t run = ownSlot->run.load(std::memory_order_acquire);
    ownSlot->nestingRun.store(run, std::memory_order_release);
    ownSlot->leaveRun.store(run, std::memory_order_release);
    Platform::Os::interruptThisThread();
}

// Inside the interrupt signal: the running state stops at its next
// instruction; the engine's code is left once the watch allows and no
// function body of the run is on the stack.
bool onInterrupt()
{
    if (LuaInstance* run = LuaInstance::current())
        run->armStopHook(true);
    if (!ownSlot || ownSlot->leaveRun.load(std::memory_order_acquire) != ownSlot->run.load(std::memory_order_acquire))
        return false;
    const int count = guardCount;
    return count > 0 && count <= GuardDepthMax && guardDepths[count - 1] == ScriptCall::bodyDepth();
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

int enterGuard()
{
    const int depth = ScriptCall::bodyDepth();
    const int count = guardCount;
    if (count < GuardDepthMax)
        guardDepths[count] = depth;
    // The signal reads the depth once it sees the count.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    guardCount = count + 1;
    return depth;
}

void leaveGuard(int depth)
{
    guardCount = guardCount - 1;
    ScriptCall::resetBodyDepth(depth);
}

void beginRun(const ScriptPluginInstance* instance)
{
    ThreadRun& run = threadRun();
    run.running = true;
    inRun = true;
    run.work = Platform::Os::currentWork();
    run.slot->work.store(int(run.work), std::memory_order_release);
    {
        std::lock_guard named(run.slot->runLock);
        run.slot->instance = instance;
    }
    run.slot->run.fetch_add(1, std::memory_order_relaxed);
    run.slot->running.store(true, std::memory_order_release);
    // An end no handler sees names the script at the next start.
    if (instance)
        run.recordSlot = Platform::Os::RunRecord::begin(
            Platform::Os::RunRecord::Work::Script,
            System::wideToUtf8(Effect::ScriptStops::scriptName(instance->script, instance->effect)).c_str(), "");
    watch().start();
    static Platform::Os::Once handlerSet("the stack reserve's handler (Script::beginRun)");
    handlerSet.run([] { Platform::Os::StackReserve::onReached(onStackReserveReached); });
    Platform::Os::StackReserve::arm();
}

void setRunWork(Platform::Os::WorkKind work)
{
    ThreadRun& run = threadRun();
    if (!run.running)
        return;
    run.work = work;
    run.slot->work.store(int(work), std::memory_order_release);
}

void cancelRun()
{
    ThreadRun& run = threadRun();
    if (!run.running)
        return;
    cancel(currentRun());
    if (LuaInstance* instance = LuaInstance::current())
        instance->armStopHook(true);
}

RunHandle currentRun()
{
    ThreadRun& run = threadRun();
    if (!run.running)
        return {};
    return {run.slot, run.slot->run.load(std::memory_order_acquire)};
}

void cancel(const RunHandle& handle)
{
    auto* slot = static_cast<Slot*>(handle.slot);
    if (!slot)
        return;
    slot->cancelledAt.store(Platform::Os::steadyMilliseconds(), std::memory_order_release);
    slot->cancelledRun.store(handle.run, std::memory_order_release);
    // The watch interrupts it at once, and takes it out after the margin.
    watch().lookNow();
}

void endRun()
{
    ThreadRun& run = threadRun();
    run.running = false;
    inRun = false;
    Platform::Os::RunRecord::end(run.recordSlot);
    run.recordSlot = 0;
    run.slot->running.store(false, std::memory_order_release);
    std::lock_guard named(run.slot->runLock);
    run.slot->instance = nullptr;
}

StopKind stopKind()
{
    const ThreadRun& run = threadRun();
    if (!run.running)
        return StopKind::None;
    const uint64_t number = run.slot->run.load(std::memory_order_acquire);
    if (run.slot->nestingRun.load(std::memory_order_acquire) == number)
        return StopKind::Nesting;
    if (run.slot->cancelledRun.load(std::memory_order_acquire) == number ||
        Platform::Os::stopRequested(run.work))
        return StopKind::Cancelled;
    if (run.slot->expiredRun.load(std::memory_order_acquire) == number)
        return StopKind::TimeLimit;
    if (run.slot->elapsedRun.load(std::memory_order_acquire) == number)
        return StopKind::ElapsedLimit;
    return StopKind::None;
}

const char* stopReason()
{
    thread_local char text[80];
    switch (stopKind()) {
    case StopKind::None: return nullptr;
    case StopKind::Nesting: return "C stack overflow";
    case StopKind::Cancelled: return "script run cancelled.";
    case StopKind::TimeLimit:
        std::snprintf(text, sizeof text, "script ran past [Script] RunTimeLimit (%d ms).",
                      System::WatchLimits::runTimeLimitMs());
        break;
    case StopKind::ElapsedLimit:
        std::snprintf(text, sizeof text, "script ran past [Script] RunElapsedLimit (%d ms).",
                      System::WatchLimits::runElapsedLimitMs());
        break;
    }
    return text;
}

std::vector<Look> lastLooks()
{
    return watch().lastLooks();
}

bool findStuckRun(StuckRun& found, int64_t ms, bool askedToStop)
{
    const int64_t now = Platform::Os::steadyMilliseconds();
    Slot* longest = nullptr;
    uint64_t longestRun = 0;
    int64_t elapsed = -1;
    {
        std::lock_guard lock(slotMutex);
        for (Slot& slot : slots) {
            if (!slot.used.load(std::memory_order_acquire) || !slot.running.load(std::memory_order_acquire))
                continue;
            // A run the watch has not seen yet began less than its period ago.
            if (slot.seenRun != slot.run.load(std::memory_order_acquire))
                continue;
            if (askedToStop &&
                !Platform::Os::stopRequested(Platform::Os::WorkKind(slot.work.load(std::memory_order_acquire))))
                continue;
            const int64_t runFor = now - slot.seenWallAt;
            if (runFor >= ms && runFor > elapsed) {
                longest = &slot;
                longestRun = slot.seenRun;
                elapsed = runFor;
            }
        }
    }
    if (!longest)
        return false;
    // The run stays until it lets go of its slot's lock: its names are read
    // where they live, and copied.
    std::lock_guard named(longest->runLock);
    const ScriptPluginInstance* run = longest->instance;
    if (!run || longest->run.load(std::memory_order_acquire) != longestRun)
        return false;
    found.script = Effect::ScriptStops::scriptName(run->script, run->effect);
    found.object = Effect::ScriptStops::objectName(run->renderTarget ? run->renderTarget : run->itemObject);
    found.elapsedMs = elapsed;
    return true;
}

} // namespace Plugin::RunBudget

