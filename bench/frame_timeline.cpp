/*
 * Turns a flat list of timestamped marks into one record per frame and prints where the frames'
 * time went: medians for the steps, busy shares, and a few frames in detail. Meanwhile a sampling
 * thread reads the driver threads' running totals of processor time from /proc, and the report
 * interpolates those totals at the moments taken from the marks. Marks and samples are compared
 * directly, so both need the same steady clock. The samples are filled without a lock, so sampling
 * has to be stopped before the report reads them.
 */
#include "bench/frame_timeline.h"
#include "bench/peer_tool.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace Bench {

namespace {

// Stamps the samples; the marks' times are looked up among these values, so the two clocks must
// agree.
int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Watched {
    std::string path; // its schedstat file
    // Chooses which total of a sample the thread's run time goes to: raster if true, queue if
    // false.
    bool raster;
};

// The driver's raster threads, and the unnamed threads that carry the
// process's own name (the driver's queue thread among them).
std::vector<Watched> driverThreads()
{
    std::vector<Watched> found;
    std::string self;
    std::getline(std::ifstream("/proc/self/comm"), self);
    // The main thread carries the process's name, and a new thread inherits its creator's, so both
    // would pass the name test below. They are left out by id: on Linux the main thread's id
    // equals the process id, and gettid() names the caller, so this has to run on the sampling
    // thread itself.
    const std::string main = std::to_string(::getpid()), sampler = std::to_string(::gettid());
    // If the directory can't be opened the list stays empty, and the samples hold zeros.
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] == '.' || entry->d_name == main || entry->d_name == sampler)
                continue;
            const std::string base = std::string("/proc/self/task/") + entry->d_name;
            std::string name;
            std::getline(std::ifstream(base + "/comm"), name);
            // rfind from position 0 can match only at the start, so this is a prefix test:
            // "llvmpipe-3" passes.
            if (name.rfind("llvmpipe", 0) == 0)
                found.push_back({base + "/schedstat", true});
            else if (name == self)
                found.push_back({base + "/schedstat", false});
        }
        ::closedir(tasks);
    }
    return found;
}

// Nanoseconds run, and waited for a processor while runnable.
std::pair<int64_t, int64_t> runNs(const std::string& path)
{
    // One byte is held back from the read so that the terminator written at text[n] always fits.
    char text[128] = {};
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return {0, 0};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    char* end = nullptr;
    const int64_t run = std::strtoll(text, &end, 10);
    // The first parse leaves end just past the run time, and the second goes on from there. With
    // no digits in the text both values come out 0.
    return {run, std::strtoll(end, nullptr, 10)};
}

} // namespace

// Needs any earlier sampling to have been stopped: assigning to a std::thread that is still
// joinable ends the program.
void ThreadSampler::start()
{
    samples.clear();
    // Room for 262144 samples. With at least 500 microseconds between them, that lasts 131 seconds
    // or more before the vector has to grow and copy during a measurement.
    samples.reserve(1 << 18);
    // Set before the thread exists; otherwise its loop could find the flag false and end at once.
    running_ = true;
    thread_ = std::thread([this] {
        // The list is taken once, so the driver's threads must already be running when sampling
        // starts; ones created later are not counted.
        const std::vector<Watched> watched = driverThreads();
        rasterThreads = int(std::count_if(watched.begin(), watched.end(), [](const Watched& w) { return w.raster; }));
        while (running_.load()) {
            // The counters are totals since each thread began, not amounts per interval, so a
            // span's use is the difference between two samples.
            Sample s{steadyNs(), 0, 0, 0};
            for (const Watched& w : watched) {
                const auto [run, waited] = runNs(w.path);
                (w.raster ? s.raster : s.queue) += run;
                if (w.raster)
                    s.rasterWaiting += waited;
            }
            samples.push_back(s);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
}

// Returns once the loop has finished its current round, after which samples no longer changes. A
// second call, or one without start(), finds nothing to join.
void ThreadSampler::stop()
{
    running_ = false;
    if (thread_.joinable())
        thread_.join();
}

namespace {

// A frame's road: the time of each step (0: not seen).
struct Road {
    int64_t plan = 0, planned = 0, draw = 0, drawn = 0, submitted = 0;
    int64_t movieWait = 0, pictureWrite = 0; // summed over the frame's drawing
    // Ties the frame to its device submission; 0 means none was seen, and the device times then
    // stay 0.
    uint64_t serial = 0;
    int64_t deviceStart = 0, deviceDone = 0, waited = 0, readBack = 0, fetch = 0, fetched = 0;
    int64_t converted = 0, write = 0, written = 0; // the export's steps after the fetch
};

double ms(int64_t ns) { return double(ns) * 1e-6; }

// The raster threads' run time between two moments, from the samples.
int64_t between(const std::vector<ThreadSampler::Sample>& s, int64_t a, int64_t b,
               int64_t ThreadSampler::Sample::*field = &ThreadSampler::Sample::raster)
{
    // The running total at time t, estimated on a straight line between the samples around it.
    // Before the first sample or after the last it takes that sample's value, so time outside the
    // sampled span adds nothing.
    auto at = [&](int64_t t) -> double {
        auto it = std::lower_bound(s.begin(), s.end(), t,
                                   [](const ThreadSampler::Sample& x, int64_t v) { return x.ns < v; });
        if (it == s.begin() || it == s.end())
            return double((it == s.end() ? s.back() : *it).*field);
        auto prev = std::prev(it);
        // Here prev->ns < t <= it->ns. With samples at 1000 and 1500 holding 200 and 600, t = 1250
        // gives f = 0.5 and a total of 400.
        const double f = double(t - prev->ns) / double(std::max<int64_t>(it->ns - prev->ns, 1));
        return double((*prev).*field) + double((*it).*field - (*prev).*field) * f;
    };
    // The empty case must be caught first, as at() reads an element. The result adds up threads:
    // four running throughout 1 ms give 4 ms.
    return s.empty() ? 0 : int64_t(at(b) - at(a));
}

} // namespace

// Marks must come in time order: waits are paired by the last opening mark, and the first and last
// marks are taken as the run's ends.
void printTimeline(const std::vector<Platform::Timeline::Mark>& marks, const ThreadSampler& sampler)
{
    // Ordered by frame number, so the whole frames collected from it below are in that order too.
    std::map<int, Road> roads;
    std::map<uint64_t, int64_t> submits, done;
    std::map<int, uint64_t> lastSubmit;    // by thread: the serial it submitted last
    std::map<int, int64_t> movieGet, writing; // by thread: open waits
    std::map<int, int> drawing;            // by thread: the frame being drawn
    // Unlike the movie and picture waits this one isn't kept by thread, so it counts on one
    // write-out wait being open at a time.
    int64_t writeOutWait = 0, writeOutFrom = 0;
    int writeOutWaits = 0;
    // Attempts drawn again: short of a load (a movie frame not decoded in
    // time), given way to an edit; and the device waited for whole meanwhile.
    int shortOfLoads = 0, gaveWay = 0, deviceBehind = 0;
    for (const auto& m : marks) {
        const std::string what = m.what;
        // The id is a frame number for the frame steps, but a submission serial for "submit" and
        // "device done", which read m.id at full width instead.
        const int f = int(m.id);
        if (what == "plan")
            roads[f].plan = m.ns;
        else if (what == "planned")
            roads[f].planned = m.ns;
        else if (what == "draw") {
            roads[f].draw = m.ns;
            drawing[m.thread] = f;
        } else if (what == "drawn")
            roads[f].drawn = m.ns;
        else if (what == "submitted") {
            roads[f].submitted = m.ns;
            // Relies on the "submit" mark coming first on the same thread: if thread 3 marks
            // submit 17 and then submitted for frame 5, frame 5 gets serial 17. Without an earlier
            // submit the lookup yields 0.
            roads[f].serial = lastSubmit[m.thread];
            // From here until the thread's next "draw", its movie and picture waits are charged to
            // no frame.
            drawing.erase(m.thread);
        } else if (what == "submit") {
            submits[uint64_t(m.id)] = m.ns;
            lastSubmit[m.thread] = uint64_t(m.id);
        } else if (what == "device done")
            done[uint64_t(m.id)] = m.ns;
        else if (what == "read back")
            roads[f].readBack = m.ns;
        else if (what == "fetch")
            roads[f].fetch = m.ns;
        else if (what == "fetched")
            roads[f].fetched = m.ns;
        else if (what == "converted")
            roads[f].converted = m.ns;
        else if (what == "write")
            roads[f].write = m.ns;
        else if (what == "written")
            roads[f].written = m.ns;
        else if (what == "write-out wait")
            writeOutFrom = m.ns;
        else if (what == "write-out waited") {
            writeOutWait += m.ns - writeOutFrom;
            ++writeOutWaits;
        }
        else if (what == "short of loads")
            ++shortOfLoads;
        else if (what == "gave way")
            ++gaveWay;
        else if (what == "device behind")
            ++deviceBehind;
        else if (what == "movie get")
            movieGet[m.thread] = m.ns;
        else if (what == "movie got" && drawing.count(m.thread))
            roads[drawing[m.thread]].movieWait += m.ns - movieGet[m.thread];
        else if (what == "picture writing")
            writing[m.thread] = m.ns;
        else if (what == "picture written" && drawing.count(m.thread))
            roads[drawing[m.thread]].pictureWrite += m.ns - writing[m.thread];
    }
    // The device runs its submissions in order: one starts once it is
    // submitted and the one before it is done.
    for (auto& [f, r] : roads) {
        // A frame without both device marks keeps zero times and so drops out of the whole frames
        // below.
        if (!r.serial || !submits.count(r.serial) || !done.count(r.serial))
            continue;
        r.deviceStart = submits[r.serial];
        // Submitted at 100 with the previous serial done at 140, the frame starts at 140; had that
        // been done at 80, it would start at 100.
        if (done.count(r.serial - 1))
            r.deviceStart = std::max(r.deviceStart, done[r.serial - 1]);
        r.deviceDone = done[r.serial];
    }
    std::vector<const Road*> whole;
    for (auto& [f, r] : roads)
        if (r.plan && r.planned && r.draw && r.drawn && r.submitted && r.deviceDone && r.readBack && r.fetched)
            whole.push_back(&r);
    // Returning here also guards the code below, which takes front() and back() of the marks and
    // of the whole frames.
    if (whole.size() < 8) {
        std::printf("  timeline: too few whole frames (%zu)\n", whole.size());
        return;
    }
    // The whole run: the first frame's plan to the last one's fetch, beside
    // the first and last mark (the export's start and end around them).
    std::printf("  timeline: %zu whole frames of %zu; first mark to last %.1f ms, first plan to last fetch %.1f ms "
                "(%.1f frames/s)\n",
                whole.size(), roads.size(), ms(marks.back().ns - marks.front().ns),
                ms(whole.back()->fetched - whole.front()->plan),
                double(whole.size() - 1) / (double(whole.back()->fetched - whole.front()->plan) * 1e-9));
    // The frames past the start and before the end.
    const size_t from = whole.size() / 10, to = whole.size() - whole.size() / 10;
    // A tenth is cut from each end: 50 whole frames leave positions 5 to 44, while 8 or 9 lose
    // none. The window runs from the first kept plan to the last kept fetch, and the shares below
    // are measured against it.
    const int64_t t0 = whole[from]->plan, t1 = whole[to - 1]->fetched;
    const double wall = double(t1 - t0);
    // The index into steps is also the index into names below, so the two must change together.
    std::vector<double> steps[11], inFlight, writer[2];
    double writerTotal[3] = {};
    double objectBusy = 0, rasterInDevice = 0, waitingInDevice = 0, deviceTime = 0;
    for (size_t i = from; i < to; ++i) {
        const Road& r = *whole[i];
        steps[0].push_back(ms(r.planned - r.plan));
        steps[1].push_back(ms(r.draw - r.planned));
        steps[2].push_back(ms(r.movieWait));
        steps[3].push_back(ms(r.pictureWrite));
        // What remains of the drawing after its two measured waits: 12 ms from draw to submitted,
        // with 3 ms for movies and 2 ms for pictures, leaves 7 ms.
        steps[4].push_back(ms(r.submitted - r.draw - r.movieWait - r.pictureWrite));
        steps[5].push_back(ms(r.deviceStart - r.submitted));
        steps[6].push_back(ms(r.deviceDone - r.deviceStart));
        steps[7].push_back(ms(r.readBack - r.deviceDone));
        steps[8].push_back(ms(r.fetched - r.readBack));
        steps[9].push_back(ms(r.fetched - r.plan));
        steps[10].push_back(ms(r.fetched - r.fetch));
        // Frames lacking these marks still count in the steps above; if none has them, the
        // writer's lines are not printed.
        if (r.converted && r.write && r.written) {
            writer[0].push_back(ms(r.converted - r.fetched));
            writer[1].push_back(ms(r.written - r.write));
            writerTotal[0] += ms(r.fetched - r.fetch);
            writerTotal[1] += ms(r.converted - r.fetched);
            writerTotal[2] += ms(r.written - r.write);
        }
        deviceTime += double(r.deviceDone - r.deviceStart);
        rasterInDevice += double(between(sampler.samples, r.deviceStart, r.deviceDone));
        waitingInDevice += double(between(sampler.samples, r.deviceStart, r.deviceDone,
                                          &ThreadSampler::Sample::rasterWaiting));
        // Counts the whole span from draw to submitted, waits for movie frames included, so busy
        // here means occupied rather than computing.
        objectBusy += double(r.submitted - r.draw);
        int n = 0;
        // Counts the frames planned but not yet fetched at the moment this one was submitted,
        // itself included. It searches all whole frames, so neighbours cut off at the edges still
        // count.
        for (const Road* o : whole)
            n += o->plan <= r.submitted && o->fetched > r.submitted;
        inFlight.push_back(n);
    }
    const size_t frames = to - from;
    const double rasterAll = double(between(sampler.samples, t0, t1));
    const double queueAll = double(between(sampler.samples, t0, t1, &ThreadSampler::Sample::queue));
    // At least 1, since the share printed below divides by it and no raster thread may have been
    // found.
    const int threads = std::max(sampler.rasterThreads, 1);
    std::printf("  timeline of frames %zu-%zu (%.1f frames/s; medians, ms):\n", from, to - 1,
                double(frames - 1) / (wall * 1e-9));
    const char* names[11] = {"plan (request thread)",
                             "planned -> drawing begins (object thread busy with earlier frames)",
                             "  drawing: waiting for decoded movie frames",
                             "  drawing: writing the pictures in place",
                             "  drawing: the rest (draw calls, the read-back's start, submit)",
                             "submitted -> the device starts it (earlier submissions running)",
                             "on the device (setup, shading, the barriers' waits)",
                             "device done -> read back and converted",
                             "converted -> fetched by the export thread",
                             "a frame's whole road (plan -> fetched)",
                             "the export thread waiting in each fetch"};
    for (int i = 0; i < 11; ++i)
        std::printf("    %-72s %6.2f\n", names[i], Bench::median(steps[i]));
    if (!writer[0].empty()) {
        std::printf("    %-72s %6.2f\n", "the export thread converting a fetched frame for the file", Bench::median(writer[0]));
        std::printf("    %-72s %6.2f\n", "writing a frame's chunks to the file", Bench::median(writer[1]));
        std::printf("    over these frames: %.0f ms waiting in fetches, %.0f converting, %.0f writing (of %.0f)\n",
                    writerTotal[0], writerTotal[1], writerTotal[2], ms(int64_t(wall)));
    }
    std::printf("    attempts drawn again: %d short of a load, %d given way; %d waits for a device behind (the whole job)\n",
                shortOfLoads, gaveWay, deviceBehind);
    if (writeOutWaits)
        std::printf("    the written file's write-out: %d waits for the disk, %.0f ms in all (the whole job)\n",
                    writeOutWaits, ms(writeOutWait));
    std::printf("    frames on the road (planned, not yet fetched), median: %.0f\n", Bench::median(inFlight));
    std::printf("    the device busy %.0f %% of the time; the object thread %.0f %%\n", 100 * deviceTime / wall,
                100 * objectBusy / wall);
    // Thread time divided by elapsed time gives the average number of threads busy: 30 ms of run
    // time over 10 ms is 3.00, or 75 % of four threads. "Outside" divides the run time left over
    // by the part of the window when the device was idle; the floors of 1.0 keep the divisors from
    // being zero.
    std::printf("    the driver's %d raster threads: %.2f busy on average, %.2f while the device runs a frame "
                "(%.0f %% of them; %.2f more runnable, waiting for a processor), %.2f outside; its queue thread %.2f\n",
                threads, rasterAll / wall, rasterInDevice / std::max(deviceTime, 1.0),
                100 * rasterInDevice / std::max(deviceTime, 1.0) / threads, waitingInDevice / std::max(deviceTime, 1.0),
                (rasterAll - rasterInDevice) / std::max(wall - deviceTime, 1.0), queueAll / wall);
    std::printf("    five frames in detail (ms from the first one's plan): plan planned draw drawn submitted "
                "dev.start dev.done read-back fetched\n");
    const int64_t base = whole[whole.size() / 2]->plan;
    // Starts at the middle frame and stops early if the list ends: 8 whole frames give positions 4
    // to 7, four rows.
    for (size_t i = whole.size() / 2; i < whole.size() / 2 + 5 && i < whole.size(); ++i) {
        const Road& r = *whole[i];
        std::printf("     ");
        for (int64_t t : {r.plan, r.planned, r.draw, r.drawn, r.submitted, r.deviceStart, r.deviceDone, r.readBack,
                          r.fetched})
            std::printf(" %7.2f", ms(t - base));
        std::printf("\n");
    }
}

} // namespace Bench
