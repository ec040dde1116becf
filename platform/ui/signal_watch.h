#pragma once
// SIGTERM, SIGINT and SIGHUP, taken by the main loop instead of ending the process
// at once, and a watch on another thread that ends the process within its
// limit whatever the main thread does.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace Platform::Ui {

struct TerminationRoad {
    // On the main thread, from whichever loop runs (the main loop or a box's):
    // keeps the work and asks the program to end. Runs for every signal.
    std::function<void()> taken;
    // On a thread of its own, once, when `taken` has not returned within
    // unansweredMs of the first signal (the main thread hangs, or waits for
    // something that does not come back): keeps what it can.
    std::function<void()> unanswered;
    // On the watch's thread when endMs have passed since the first signal
    // and the process still runs: its last words. The process then ends with
    // status 1, without exit-time destructors.
    std::function<void()> ending;
    int64_t unansweredMs = 2000;
    int64_t endMs = 8000;
};

// Installs the road for those signals; the watch of the last road ends.
void onTerminationSignal(TerminationRoad road);
// Gives the signals back their default action. A watch whose unanswered
// road still runs is waited for up to its end.
void onTerminationSignal(std::nullptr_t);
// Whether a termination signal came since the road was installed.
bool terminationSignalled();

} // namespace Platform::Ui
