#pragma once
// Signals that would end the process at once, taken by the main loop
// instead, and a watch on another thread that ends the process within its
// limit whatever the main thread does; and signals that would end it for a
// condition a failed call reports better (a write to a closed pipe), passed
// over. A signal the process was started ignoring (nohup, a background job)
// stays ignored, and one that has a handler of another's keeps it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Platform::Ui {

struct TerminationRoad {
    // The signals that take this road.
    std::vector<int> signals;
    // On the main thread, from whichever loop runs (the main loop or a box's):
    // keeps the work and asks the program to end. Runs for every signal.
    std::function<void()> taken;
    // On a thread of its own, once, when `taken` has not returned within
    // unansweredMs of the first signal (the main thread hangs, or waits for
    // something that does not come back): keeps what it can. It must take no
    // lock a thread that does not come back may hold.
    std::function<void()> unanswered;
    // On the watch's thread when endMs have passed since the first signal
    // and the process still runs: its last words, under the same rule. The
    // process then ends with status 1, without exit-time destructors. The
    // watch waits on nothing but the clock.
    std::function<void()> ending;
    int64_t unansweredMs = 2000;
    int64_t endMs = 8000;
};

// Installs the road for its signals; the watch of the last road ends.
void onTerminationSignal(TerminationRoad road);
// Gives the signals back what they had before. A watch whose unanswered
// road still runs is waited for.
void onTerminationSignal(std::nullptr_t);
// Whether a termination signal came since the road was installed, and the last one.
bool terminationSignalled();
int lastTerminationSignal();

// The signals do nothing from here on, so that the call that brought one
// fails instead (EPIPE, EFBIG). A handler, not "ignored": the programs the
// process starts get their defaults back.
void passOverSignals(const std::vector<int>& signals);

} // namespace Platform::Ui
