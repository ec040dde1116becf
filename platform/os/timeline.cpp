/*
 * Collects marks from the threads that record into one mutex-guarded list, which start empties and
 * stop moves out.
 */
#include "platform/os/timeline.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace Platform::Timeline {

std::atomic<bool> recording{false};

namespace {
std::mutex marksMutex;
std::vector<Mark> marks;
} // namespace

void record(const char* what, int64_t id)
{
    thread_local const int self = int(::syscall(SYS_gettid));
    // Read before the lock, so a wait for it does not shift the time; marks may thus lie slightly
    // out of time order.
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    std::lock_guard lock(marksMutex);
    // Looked at again under the lock, since stop may have taken the list after mark's own check.
    if (recording.load(std::memory_order_relaxed))
        marks.push_back({what, id, self, ns});
}

void start()
{
    std::lock_guard lock(marksMutex);
    marks.clear();
    marks.reserve(1 << 16);
    recording = true;
}

std::vector<Mark> peek()
{
    std::lock_guard lock(marksMutex);
    return marks;
}

std::vector<Mark> stop()
{
    std::lock_guard lock(marksMutex);
    recording = false;
    return std::move(marks);
}

} // namespace Platform::Timeline
