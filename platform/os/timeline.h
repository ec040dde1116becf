#pragma once
// Marks on the timeline of one measured run: what happened to which frame or
// submission, on which thread, when. Off unless a measurement (a bench) turns
// it on; a mark while off costs one relaxed atomic load.
#include <atomic>
#include <cstdint>
#include <vector>

namespace Platform::Timeline {

struct Mark {
    const char* what; // a string literal
    int64_t id;       // a frame number or a submission's serial
    int thread;       // the kernel's thread id
    int64_t ns;       // the steady clock
};

extern std::atomic<bool> recording;

void record(const char* what, int64_t id);
inline void mark(const char* what, int64_t id)
{
    if (recording.load(std::memory_order_relaxed))
        record(what, id);
}

// Drops what was recorded and starts recording.
void start();
// Stops recording and hands over the marks in the order they were made.
std::vector<Mark> stop();
// A copy of the marks made so far, recording on.
std::vector<Mark> peek();

} // namespace Platform::Timeline
