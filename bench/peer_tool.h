#pragma once
// Timing the peer tool a benchmark measures beside the program's own code.
#include <string>
#include <vector>

#include <sched.h>

namespace Bench {

// Seconds the shell command took; -1 when it failed.
double timeCommand(const std::string& command);

// ffmpeg's rate in units per second, its start-up taken out: the whole input
// against its first part only (firstPart: output options that stop early),
// best of three runs each. inputOptions go before the input ("-threads 1").
double ffmpegRate(const std::string& input, const std::string& output, const std::string& firstPart, double units,
                  double firstUnits, const std::string& inputOptions = "-threads 1");

// Prints the machine's load as "  uptime: ..." on a line of its own.
void printLoad();

// Processor seconds the calling thread has used: on a shared machine, the
// work itself beside the wall-clock figure that includes waiting for a core.
double threadCpuSeconds();
// The same for the whole process, every thread (a graphics driver's too).
double processCpuSeconds();
// The same for the child processes waited for so far (a shell and the tool
// it ran), user and system time.
double childCpuSeconds();

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// Holds this process, and the commands it starts, to the processor it runs
// on until destroyed: ours and a peer measured on one processor, as one
// processor of a shared machine may run slower than another for a while.
class OneProcessor {
public:
    OneProcessor();
    ~OneProcessor();
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;
    int processor() const { return processor_; }

private:
    cpu_set_t all_{};
    int processor_ = -1;
};

} // namespace Bench
