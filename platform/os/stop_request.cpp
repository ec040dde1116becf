/*
 * Keeps process-wide counts of the stop requests held in each scope and tells running work whether
 * to stop. A StopRequest raises its scope's count while it lives, and the first one also stamps
 * the time. Work polls stopRequested(), which matches the thread's kind, set through WorkScope,
 * against the scopes held.
 */
#include "platform/os/stop_request.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace Platform::Os {

namespace {
// Must equal the number of StopScope values, which index the arrays below.
constexpr int Scopes = 3;
// Requests held of each scope, and when their count left 0.
std::atomic<int> held[Scopes] = {};
std::atomic<int64_t> since[Scopes] = {};
std::mutex changing;
std::atomic<void (*)()> wakeHook{nullptr};
thread_local WorkKind work = WorkKind::Other;

void add(StopScope scope, int n)
{
    const int s = int(scope);
    {
        // Count and time change together: otherwise a last release crossing a new first request
        // could leave a held scope with time 0.
        std::lock_guard lock(changing);
        const int before = held[s].fetch_add(n, std::memory_order_acq_rel);
        if (before == 0 && n > 0)
            since[s].store(steadyMilliseconds(), std::memory_order_release);
        else if (before + n == 0)
            since[s].store(0, std::memory_order_release);
    }
    // Called after the mutex is released, so a slow hook does not hold up other requests.
    if (n > 0)
        if (void (*wake)() = wakeHook.load(std::memory_order_acquire))
            wake();
}

bool stops(StopScope scope, WorkKind kind)
{
    switch (scope) {
    case StopScope::Everything: return true;
    case StopScope::GivingWay: return kind == WorkKind::GivesWay;
    // Work that is Away thus stops for Everything alone, work that GivesWay for all three scopes.
    case StopScope::AllButFinishing: return kind != WorkKind::MustFinish && kind != WorkKind::Away;
    }
    return false;
}
} // namespace

WorkScope::WorkScope(WorkKind kind) : previous_(work)
{
    work = kind;
}

WorkScope::~WorkScope()
{
    work = previous_;
}

WorkKind currentWork()
{
    return work;
}

StopRequest::StopRequest(StopScope scope) : scope_(scope)
{
    add(scope_, 1);
}

StopRequest::~StopRequest()
{
    add(scope_, -1);
}

bool stopRequested(WorkKind kind)
{
    for (int s = 0; s < Scopes; ++s)
        if (stops(StopScope(s), kind) && held[s].load(std::memory_order_relaxed) > 0)
            return true;
    return false;
}

bool stopRequested()
{
    return stopRequested(work);
}

int64_t stopRequestedSince(WorkKind kind)
{
    int64_t earliest = 0;
    for (int s = 0; s < Scopes; ++s) {
        if (!stops(StopScope(s), kind))
            continue;
        const int64_t at = since[s].load(std::memory_order_acquire);
        if (at && (!earliest || at < earliest))
            earliest = at;
    }
    return earliest;
}

void setStopWake(void (*wake)())
{
    wakeHook.store(wake, std::memory_order_release);
}

int64_t steadyMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 345678901 ns give 2000 + 345 = 2345.
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace Platform::Os
