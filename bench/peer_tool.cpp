/*
 * Runs shell commands and reads the system's clocks, so a benchmark can set its own work beside
 * another tool's. A rate for ffmpeg comes from timing whole command lines through the shell and
 * subtracting a short run from a long one, while the processor-time readers each ask the kernel
 * for a running total, so a caller takes the difference of two readings.
 */
#include "bench/peer_tool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace Bench {

void printLoad()
{
    std::string line;
    if (std::FILE* pipe = ::popen("uptime", "r")) {
        char text[256];
        while (std::fgets(text, sizeof text, pipe))
            line += text;
        ::pclose(pipe);
    }
    std::printf("  uptime:%s", line.empty() ? " (unknown)\n" : line.c_str());
}

double timeCommand(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    // The shell is waited for, so the time covers starting it as well as the command; any non-zero
    // status counts as failure.
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ffmpegRate(const std::string& input, const std::string& output, const std::string& firstPart, double units,
                  double firstUnits, const std::string& inputOptions)
{
    auto best = [&](const std::string& limit) {
        double t = 1e30;
        for (int i = 0; i < 3; ++i)
            t = std::min(t, timeCommand("ffmpeg -v error -nostdin " + inputOptions + " -i '" + input + "' " + limit +
                                        " " + output + " -y /dev/null"));
        return t;
    };
    // Both runs pay the same start-up, which the subtraction cancels: 300 frames in 2.1 s against
    // 1 frame in 0.1 s gives 299 / 2.0 = 149.5 per second.
    const double whole = best(""), first = best(firstPart);
    return whole > first ? (units - firstUnits) / (whole - first) : -1;
}

namespace {
double clockSeconds(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace

double threadCpuSeconds() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

double processCpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

double childCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

OneProcessor::OneProcessor()
{
    ::sched_getaffinity(0, sizeof(all_), &all_);
    processor_ = ::sched_getcpu();
    // Without a known processor the mask stays as it was, and the destructor merely sets the saved
    // one again.
    if (processor_ < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor_, &one);
    ::sched_setaffinity(0, sizeof(one), &one);
}

OneProcessor::~OneProcessor()
{
    ::sched_setaffinity(0, sizeof(all_), &all_);
}

} // namespace Bench
