// Whole processes timed from outside: a child run to its end with its
// seconds, its processor seconds and the machine's processors busy meanwhile,
// the medians of several runs and the table they are printed in.
#include "bench/whole_process.h"

#include "bench/peer_tool.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this; posix_spawn gets it so that the child inherits
// the environment.
extern char** environ;

namespace Bench {

namespace {

// The machine's processor ticks from /proc/stat: busy and all.
struct MachineTicks {
    // Counts running since boot, so only the difference of two readings means anything.
    double busy = 0, all = 0;
    static MachineTicks now()
    {
        MachineTicks t;
        std::ifstream stat("/proc/stat");
        std::string cpu;
        stat >> cpu;
        // user nice system idle iowait irq softirq steal
        for (int i = 0; i < 8; ++i) {
            // Starts at 0 for each field, so one that can't be read adds nothing. Fields 3 and 4,
            // idle and iowait, count as time passed but not as busy.
            double v = 0;
            stat >> v;
            t.all += v;
            if (i != 3 && i != 4)
                t.busy += v;
        }
        return t;
    }
    // Processors busy between two readings.
    static double busySince(const MachineTicks& before)
    {
        const MachineTicks after = now();
        // With 8 processors, 1000 ticks passed and 250 of them busy, the result is 2.0. Readings
        // too close together for a tick to pass give 0 instead of a division by zero.
        const double all = after.all - before.all;
        return all > 0 ? double(std::thread::hardware_concurrency()) * (after.busy - before.busy) / all : 0;
    }
};

// "-" for a figure not had; else with the decimals asked for.
std::string figure(double v, int decimals = 2)
{
    // Stays "-" for zero as well as for the -1 that WholeRun uses for a figure not taken.
    char text[32] = "-";
    if (v > 0)
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

} // namespace

double monotonicNow()
{
    // The monotonic clock isn't moved by changes to the system time, so differences are true
    // durations.
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double runChild(const std::vector<std::string>& args, std::string* out, double& cpu, double* machine)
{
    // Holds pointers into args, which must stay unchanged until the spawn. args needs at least the
    // program, given as a path: posix_spawn doesn't search PATH.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (out) {
        if (::pipe(pipeEnds) != 0)
            return -1;
        ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        ::posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        ::posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    }
    // Taken before the spawn, so that starting the process is part of its time.
    const double start = monotonicNow();
    const MachineTicks ticks = MachineTicks::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent's own write end has to be closed first, or the read below would never see the end
    // of the output.
    if (out) {
        ::close(pipeEnds[1]);
        char buffer[4096];
        ssize_t n;
        // Drained before waiting for the child: one that filled the pipe with nobody reading would
        // block and not exit.
        while (spawned == 0 && (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            out->append(buffer, size_t(n));
        ::close(pipeEnds[0]);
    }
    if (spawned != 0)
        return -1;
    // WNOWAIT leaves the ended child unreaped, which keeps its /proc entry readable for the
    // processor times below.
    siginfo_t info{};
    ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
    const double seconds = monotonicNow() - start;
    if (machine)
        *machine = MachineTicks::busySince(ticks);
    // utime, stime, cutime and cstime: fields 14 to 17 after the name.
    cpu = 0;
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    // The name stands in parentheses and may itself hold spaces or a ")", so fields are counted
    // from the last one. close + 2 skips to field 3.
    const size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        // Ticks over ticks per second: 250 at 100 a second are 2.5 s. The last two fields cover
        // children the process has waited for, which is where a command run through a shell shows
        // up.
        for (int i = 3; i <= 17 && fields >> field; ++i)
            if (i >= 14)
                cpu += std::atof(field.c_str()) / double(::sysconf(_SC_CLK_TCK));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit code other than 0 or death by a signal gives -1, though cpu and machine are already
    // set by then.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string selfPath()
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminating null, so the length comes from its result; a failure gives an
    // empty string.
    return std::string(exe, n > 0 ? size_t(n) : 0);
}

WholeRun peerWhole(const std::function<std::string(int frames)>& command, int frames)
{
    WholeRun r;
    double cpu = 0;
    ::sync();
    r.first = runChild({"/bin/sh", "-c", command(1)}, nullptr, cpu);
    // Kept aside because the next runChild overwrites cpu. The sync before each run keeps earlier
    // unwritten data from being flushed during it.
    const double oneFrameCpu = cpu;
    ::sync();
    r.end = runChild({"/bin/sh", "-c", command(frames)}, nullptr, cpu, &r.machine);
    // Covers a failure of either run, since -1 is below any first time, and keeps the divisor end
    // - first above zero.
    if (r.first <= 0 || r.end <= r.first)
        return WholeRun{};
    r.busy = cpu / r.end;
    // The frames after the first: the whole run less the one-frame run.
    r.steadyBusy = (cpu - oneFrameCpu) / (r.end - r.first);
    r.cpu = cpu;
    // With 101 frames, 1 s for one frame and 6 s for all, this is 100 / 5 = 20 a second; the
    // start-up cost in both runs cancels out.
    r.steady = (frames - 1) / (r.end - r.first);
    return r;
}

WholeRun medianRun(const std::vector<WholeRun>& runs)
{
    // Each figure gets its own median, so the result may join figures of different runs and match
    // no single one. Failed runs take part with their -1.
    auto m = [&](double WholeRun::*field) {
        std::vector<double> v;
        for (const WholeRun& r : runs)
            v.push_back(r.*field);
        return Bench::median(v);
    };
    WholeRun r;
    r.ready = m(&WholeRun::ready);
    r.first = m(&WholeRun::first);
    r.steady = m(&WholeRun::steady);
    r.last = m(&WholeRun::last);
    r.saved = m(&WholeRun::saved);
    r.end = m(&WholeRun::end);
    r.busy = m(&WholeRun::busy);
    r.steadyBusy = m(&WholeRun::steadyBusy);
    r.cpu = m(&WholeRun::cpu);
    r.machine = m(&WholeRun::machine);
    return r;
}

void printWholeHead()
{
    // The column widths must match those in printWhole.
    std::printf("    %-40s %7s %9s %8s %7s %7s %8s %5s %6s %13s %8s\n", "whole process (s from its start)", "ready",
                "1st frame", "steady/s", "saved", "end", "frames/s", "busy", "steady", "cpu ms/frame", "machine");
}

void printWhole(const char* name, const WholeRun& r, int frames)
{
    // Frames a second here include start and end, unlike the steady rate: 120 frames in 6 s are
    // 20.0, and 3 processor seconds over them are 25.0 ms a frame.
    std::printf("    %-40s %7s %9s %8s %7s %7s %8s %5.1f %6.1f %13s %8.1f\n", name, figure(r.ready).c_str(),
                figure(r.first).c_str(), figure(r.steady, 1).c_str(), figure(r.saved).c_str(), figure(r.end).c_str(),
                figure(r.end > 0 ? frames / r.end : 0, 1).c_str(), r.busy, r.steadyBusy,
                figure(r.cpu > 0 ? r.cpu * 1e3 / frames : 0, 1).c_str(), r.machine);
}

} // namespace Bench
