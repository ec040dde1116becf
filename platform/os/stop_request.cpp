#include "platform/os/stop_request.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace Platform::Os {

namespace {
// Requests held, and when their count left 0.
std::atomic<int> held{0};
std::atomic<int64_t> since{0};
std::mutex changing;

void add(int n)
{
    std::lock_guard lock(changing);
    const int before = held.fetch_add(n, std::memory_order_acq_rel);
    if (before == 0 && n > 0)
        since.store(steadyMilliseconds(), std::memory_order_release);
    else if (before + n == 0)
        since.store(0, std::memory_order_release);
}
} // namespace

StopRequest::StopRequest()
{
    add(1);
}

StopRequest::~StopRequest()
{
    add(-1);
}

bool stopRequested()
{
    return held.load(std::memory_order_relaxed) > 0;
}

int64_t stopRequestedSince()
{
    return since.load(std::memory_order_acquire);
}

int64_t steadyMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace Platform::Os
