#pragma once
// Whole processes timed from outside, for the benches that set ours beside a
// peer's: what a user waits for, start and end included.
#include <functional>
#include <string>
#include <vector>

namespace Bench {

double monotonicNow();

struct WholeRun {
    double ready = -1;  // the services started and the project loaded (ours)
    double first = -1;  // the first frame handed to the writer (ours); a peer's one-frame run
    double steady = -1; // frames a second from frame SteadyFrom to the last
    double last = -1;   // the last frame handed to the writer (ours)
    double saved = -1;  // the file complete (ours)
    double end = -1;    // the process ended
    double busy = 0;    // processors busy over the whole process
    double steadyBusy = 0; // processors busy while the steady frames flow (no start, load or end)
    double cpu = -1;    // its processor seconds: on a loaded machine the truer measure of its work
    double machine = 0; // processors busy over its time in the whole machine, every process's
};

// Runs argv to its end with its standard output read into out; the seconds
// from the start to the end and the processor seconds of it and its children
// (-1: it failed); machine: the whole machine's processors busy meanwhile.
double runChild(const std::vector<std::string>& args, std::string* out, double& cpu, double* machine = nullptr);
// This program's path, to start it again.
std::string selfPath();
// A peer's command of frames run twice, for one frame then for all: its
// first frame, its steady rate between the two, its end and its processors.
WholeRun peerWhole(const std::function<std::string(int frames)>& command, int frames);
// The medians of each figure over the runs.
WholeRun medianRun(const std::vector<WholeRun>& runs);
// The table of whole runs of frames: its head, and a row.
void printWholeHead();
void printWhole(const char* name, const WholeRun& r, int frames);

} // namespace Bench
