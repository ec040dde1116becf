// Measures in one run, beside the peer tools doing the same work, each
// figure the median of three runs with the machine's load printed before it:
// - export: 300 frames of a 1920x1080 30/1 scene of three 1080p movies (two
//   seconds each, looped), each scaled to 50 %, moving across the frame and
//   50 % transparent, exported through the AVI export job (RGB24) in frames
//   per second; beside melt compositing the same with its Qt blend transition
//   into a raw BGR24 AVI (under xvfb-run; melt, libmlt-data and xvfb are
//   installed when missing) and ffmpeg scaling and overlaying the same into a
//   rawvideo AVI; the ratios (target: 1.5x melt); the same with MJPEG copies
//   of the movies; and our processor time per frame split by the threads that
//   do each stage, the processors busy, and the device's passes, barriers,
//   copies and waits per frame. Then the whole processes, ours and the peers'
//   interleaved run by run: ours this bench started again on one export
//   (start, load, export, release, end) with the times it started, had its
//   first frame, its steady rate, the file complete and its end; a peer's
//   one-frame run and its whole run; each with the processors it kept busy
//   (its processor time over its time, read from /proc/<pid>/stat), the
//   processors busy while the steady frames flow (ours: its own processor
//   time between the marks; a peer's: its whole run less its one-frame run,
//   start and end taken out), its processor time a frame (which load on the machine changes less than the
//   times), the whole machine's processors busy meanwhile (every process's:
//   what ours leaves idle another may take), ours again with its file in
//   memory (tmpfs, where the disk is no part of it), and why ours differs
//   from the figure inside the process.
// - tutorial: the same of a 2560x1440 MJPEG recording, blurred and zoomed
//   from 75 % to 100 % over black, 1080p out, beside ffmpeg's graph of the
//   same (gblur, scale, overlay).
// Each timed export (ours and the peers') starts after a sync: the file an earlier one left in the page cache is not
//   written out during the next one's time. Ours waits for its file to reach
//   the disk before its end (it replaces the target only then); the peers'
//   times end when their writes are in the page cache.
// - sound: a 48 kHz scene of eight stereo WAV files on eight layers, each with
//   its audio output, rendered through the export job's sound path
//   (getAudioSamples, one second at a time) as a multiple of real time, beside
//   ffmpeg's amix of the same eight files to a null output; and the mix step
//   alone (eight one-frame blocks mixed into a frame's block), and the
//   processor time of a pull (the pulling thread's, all threads'), which load
//   on the machine inflates less than the times. Targets: at least 2,000x real
//   time and 10x amix. A digest of the 16-bit output is
//   printed first: two builds that mix alike print the same one.
// The inputs are made by ffmpeg into a temporary folder, deleted at the end
// (the sound's noise from fixed seeds, so the digest is the same run to run).
// Arguments name the parts to run (export, mjpeg, tutorial, sound; all when
// none);
// "ours" leaves the peers out and runs ours once, for quick looks;
// "timeline" adds one more export of ours with the frame road's timeline
// printed (where a frame's time goes, how busy the device and the driver's
// threads are);
// VELMORA_BENCH_COUNT sets how many times the sound is pulled (for profiles),
// VELMORA_BENCH_RUNS how many runs each median takes (3).
#include "bench/export_stack.h"
#include "bench/frame_timeline.h"
#include "bench/gpu_counts.h"
#include "bench/peer_tool.h"
#include "bench/quiet_hosts.h"
#include "bench/whole_process.h"
#include "core/event_service.h"
#include "core/setting_service.h"
#include "effect/effect_service.h"
#include "effects/built_in_effects.h"
#include "effects/objects/audio_output.h"
#include "io/export/output_file.h"
#include "io/input/input_service.h"
#include "io/output/avi_file_save.h"
#include "io/output/output_service.h"
#include "media/audio_buffer.h"
#include "media/direct3d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "platform/ui/application.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"
#include "render/render_audio_object.h"
#include "render/render_service.h"

#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bench::WholeRun;
using Bench::monotonicNow;
using Bench::runChild;
using Bench::selfPath;
using Bench::peerWhole;
using Bench::medianRun;
using Bench::printWholeHead;
using Bench::printWhole;

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
constexpr int Width = 1920, Height = 1080;
constexpr int MovieFrames = 60;   // 2 s of each movie, looped
constexpr int ExportFrames = 300; // the whole scene
int Runs = 3;
bool withPeers = true;
bool withTimeline = false;
constexpr int SoundSeconds = 60;
constexpr int SoundRate = 48000, SoundFiles = 8;

std::string folder;

bool shell(const std::string& command)
{
    if (std::system(command.c_str()) == 0)
        return true;
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::string writeProject(const std::string& name, const std::string& text)
{
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Where each movie goes over the scene: its centre's offset from the frame
// centre (y down) at the first and at the last frame.
struct Path {
    int x0, y0, x1, y1;
};
constexpr Path Paths[3] = {{-480, -270, 480, -270}, {0, -270, 0, 270}, {480, 270, -480, 270}};
constexpr int ScaledW = Width / 2, ScaledH = Height / 2;

std::string moving(int from, int to)
{
    return from == to ? std::to_string(from) : std::to_string(from) + "," + std::to_string(to) + ",直線移動,0";
}

std::string exportProject(const std::vector<std::string>& movies)
{
    std::string text = "[project]\n[scene.0]\nscene=0\nname=Root\nvideo.width=1920\nvideo.height=1080\n"
                       "video.rate=30\nvideo.scale=1\naudio.rate=48000\n";
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        text += "[" + n + "]\nlayer=" + n + "\nscene=0\nframe=0," + std::to_string(ExportFrames - 1) + "\n";
        text += "[" + n + ".0]\neffect.name=動画ファイル\nループ再生=1\nファイル=" + movies[size_t(i)] + "\n";
        text += "[" + n + ".1]\neffect.name=映像再生\nX=" + moving(Paths[i].x0, Paths[i].x1) +
                "\nY=" + moving(Paths[i].y0, Paths[i].y1) + "\n拡大率=50\n透明度=50\n";
    }
    return writeProject("export.vmp2", text);
}

std::string soundProject(const std::vector<std::string>& sounds)
{
    std::string text = "[project]\n[scene.0]\nscene=0\nname=Root\nvideo.width=320\nvideo.height=240\n"
                       "video.rate=30\nvideo.scale=1\naudio.rate=48000\n";
    for (int i = 0; i < SoundFiles; ++i) {
        const std::string n = std::to_string(i);
        text += "[" + n + "]\nlayer=" + n + "\nscene=0\nframe=0," + std::to_string(SoundSeconds * 30 - 1) + "\n";
        text += "[" + n + ".0]\neffect.name=音声ファイル\nファイル=" + sounds[size_t(i)] + "\n";
        text += "[" + n + ".1]\neffect.name=音声再生\n音量=50\n左右=" + std::to_string(i * 20 - 70) + "\n";
    }
    return writeProject("sound.vmp2", text);
}

// A job of the export's base that only pulls the scene's sound, a second at a
// time, as a sound-only writer would.
class SoundPull : public Plugin::OutputFile {
public:
    SoundPull() : Plugin::OutputFile(L"", false) {}
    bool save() override
    {
        Media::AudioBuffer out;
        const int64_t block = scene.audioRate;
        for (int64_t done = 0; done < audioSampleCount; done += block) {
            getAudioSamples(out, audioStart + done, std::min(block, audioSampleCount - done), 1);
            samples += out.sampleCount;
            if (hashed)
                digest = hashBytes(digest, out.data.data, out.data.size);
        }
        return true;
    }
    // FNV-1a over the bytes: equal digests across builds show the same output.
    static uint64_t hashBytes(uint64_t h, const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ p[i]) * 0x100000001b3ull;
        return h;
    }
    int64_t samples = 0;
    bool hashed = false; // off while timed
    uint64_t digest = 0xcbf29ce484222325ull;
};

// Processor time (user + system, in clock ticks) of this process's threads,
// summed by what each thread does in the export.
struct StageTimes {
    static constexpr int Count = 8;
    static constexpr const char* Names[Count] = {
        "decode (image cache loads)",
        "plan (render request thread)",
        "upload and draw calls (object thread)",
        "shade (software driver's raster threads)",
        "driver's queue and compute threads",
        "read back and convert",
        "export thread (fetch, convert)",
        "row bands of the conversions (helpers)",
    };
    double ticks[Count] = {};

    static int stageOf(const std::string& name, bool mainThread)
    {
        if (mainThread)
            return 6;
        if (name.rfind("ImageDecode", 0) == 0 || name.rfind("PreLoadCache", 0) == 0)
            return 0;
        if (name.rfind("RenderVideoWork", 0) == 0)
            return 1;
        if (name.rfind("RenderObjectWor", 0) == 0)
            return 2;
        if (name.rfind("llvmpipe", 0) == 0)
            return 3;
        if (name.rfind("bench_media", 0) == 0)
            return 4;
        if (name.rfind("RenderReadBack", 0) == 0)
            return 5;
        if (name.rfind("SplitRows", 0) == 0)
            return 7;
        return -1;
    }

    static StageTimes now()
    {
        StageTimes times;
        const pid_t self = ::getpid();
        if (DIR* tasks = ::opendir("/proc/self/task")) {
            while (dirent* entry = ::readdir(tasks)) {
                if (entry->d_name[0] == '.')
                    continue;
                const std::string base = std::string("/proc/self/task/") + entry->d_name;
                std::string name, stat;
                std::getline(std::ifstream(base + "/comm"), name);
                std::getline(std::ifstream(base + "/stat"), stat);
                const size_t close = stat.rfind(')');
                if (close == std::string::npos)
                    continue;
                std::istringstream fields(stat.substr(close + 2));
                std::string field;
                double user = 0, system = 0;
                for (int i = 3; i <= 15 && fields >> field; ++i) {
                    if (i == 14)
                        user = std::atof(field.c_str());
                    if (i == 15)
                        system = std::atof(field.c_str());
                }
                const int stage = stageOf(name, std::atoi(entry->d_name) == self);
                if (stage >= 0)
                    times.ticks[stage] += user + system;
            }
            ::closedir(tasks);
        }
        return times;
    }
    StageTimes operator-(const StageTimes& o) const
    {
        StageTimes d;
        for (int i = 0; i < Count; ++i)
            d.ticks[i] = ticks[i] - o.ticks[i];
        return d;
    }
};

struct ExportRun {
    double seconds = 0;
    double busy = 0; // processors busy on average
    StageTimes stages;
    Platform::Gpu::Context::Counters before, after; // the device's counters around the run
};

// Our export of the project: the median of three runs after a warm-up.
ExportRun ourExport(Plugin::OutputService& output, const std::string& target)
{
    auto* writer = dynamic_cast<Plugin::AviFileSave*>(output.writers[0].get());
    // Every run decodes every frame: the image cache holds far less than the
    // looped movies, as when exporting movies longer than the cache holds.
    Cache::ImageCache& decoded = *Cache::CacheService::Get()->imageCache;
    const int cacheSize = decoded.imageCacheSize;
    decoded.setCacheSize(256);
    auto run = [&] {
        decoded.cache.clear();
        Plugin::AviFileSaveFile job(wide(target), writer);
        ExportRun r;
        Platform::Gpu::Context& context = *Media::Direct3DService::Get()->context;
        r.before = context.counters();
        const StageTimes before = StageTimes::now();
        ::sync();
        const double cpu = Bench::processCpuSeconds();
        const auto start = Clock::now();
        job.save();
        r.seconds = seconds(start);
        r.busy = (Bench::processCpuSeconds() - cpu) / r.seconds;
        r.stages = StageTimes::now() - before;
        r.after = context.counters();
        return r;
    };
    run(); // warm-up: pipelines, pooled pictures, the movies in the page cache
    std::vector<ExportRun> runs;
    for (int i = 0; i < Runs; ++i)
        runs.push_back(run());
    std::sort(runs.begin(), runs.end(), [](const ExportRun& a, const ExportRun& b) { return a.seconds < b.seconds; });
    if (withTimeline) {
        Bench::ThreadSampler sampler;
        sampler.start();
        Platform::Timeline::start();
        const ExportRun recorded = run();
        const std::vector<Platform::Timeline::Mark> marks = Platform::Timeline::stop();
        sampler.stop();
        std::printf("  the recorded export: %.1f frames/s over the whole job\n", ExportFrames / recorded.seconds);
        Bench::printTimeline(marks, sampler);
    }
    decoded.setCacheSize(cacheSize);
    std::remove(target.c_str());
    return runs[Runs / 2];
}

// Prints our export's rate, the processors busy and the processor time a
// frame by stage; returns the frames a second.
double printOurExport(const ExportRun& r)
{
    const double fps = ExportFrames / r.seconds;
    std::printf("  ours (export job, AVI writer):          %6.1f frames/s   %.1f processors busy, %.0f ms of "
                "processor time a frame\n",
                fps, r.busy, r.busy / fps * 1e3);
    const double tick = 1000.0 / double(::sysconf(_SC_CLK_TCK));
    double staged = 0;
    for (int i = 0; i < StageTimes::Count; ++i) {
        staged += r.stages.ticks[i] * tick / ExportFrames;
        std::printf("      %-44s %6.1f ms a frame\n", StageTimes::Names[i], r.stages.ticks[i] * tick / ExportFrames);
    }
    // Threads that end with the job (the file writing thread) are gone
    // when the stages are read: their time is the rest of the whole.
    std::printf("      %-44s %6.1f ms a frame\n", "the rest (the file writing thread among it)",
                r.busy / fps * 1e3 - staged);
    std::printf("      a frame on the device: %s\n", Bench::perFrame(r.before, r.after, ExportFrames).c_str());
    return fps;
}

// Whether a peer's output holds the frames asked for and its last one is not
// black: a peer that stops compositing part-way runs fast and proves nothing.
bool peerOutputWhole(const std::string& path, int frames)
{
    std::string count;
    if (std::FILE* pipe = ::popen(("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                   "stream=nb_read_packets -of csv=p=0 '" + path + "'").c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, pipe))
            count = line;
        ::pclose(pipe);
    }
    if (std::atoi(count.c_str()) != frames)
        return false;
    bool lit = false;
    const std::string lastFrame = "ffmpeg -v error -nostdin -i '" + path + "' -vf \"select=eq(n\\," +
                                  std::to_string(frames - 1) + ")\" -frames:v 1 -f rawvideo -pix_fmt gray -";
    if (std::FILE* pipe = ::popen(lastFrame.c_str(), "r")) {
        unsigned char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            lit = lit || std::any_of(buffer, buffer + n, [](unsigned char v) { return v > 16; });
        ::pclose(pipe);
    }
    return lit;
}

std::string meltCommand(const std::vector<std::string>& movies, int frames, const std::string& out)
{
    const std::string last = std::to_string(frames - 1);
    std::string command = "xvfb-run -a melt -silent -profile atsc_1080p_30 color:black out=" + last;
    // A clip's out point cannot reach past its own length (a looping end
    // property included: the track goes black after the movie's last frame),
    // so longer runs repeat the whole cut.
    for (const std::string& m : movies)
        command += " -track '" + m + "'" +
                   (frames <= MovieFrames ? " out=" + last
                                          : " -repeat " + std::to_string((frames + MovieFrames - 1) / MovieFrames));
    for (int i = 0; i < 3; ++i) {
        const Path& p = Paths[i];
        auto rect = [&](int x, int y) {
            return std::to_string(Width / 2 + x - ScaledW / 2) + " " + std::to_string(Height / 2 + y - ScaledH / 2) +
                   " " + std::to_string(ScaledW) + " " + std::to_string(ScaledH) + " 0.5";
        };
        command += " -transition qtblend in=0 out=" + last + " a_track=0 b_track=" + std::to_string(i + 1) +
                   " rect=\"0=" + rect(p.x0, p.y0) + ";" + std::to_string(ExportFrames - 1) + "=" + rect(p.x1, p.y1) +
                   "\"";
    }
    // Its frame-parallel mode: as many frames at once as there are processors.
    return command + " -consumer avformat:'" + out + "' vcodec=rawvideo pix_fmt=bgr24 real_time=-" +
           std::to_string(std::max(1u, std::thread::hardware_concurrency())) + " an=1 >/dev/null 2>&1";
}

std::string ffmpegCommand(const std::vector<std::string>& movies, int frames, const std::string& out)
{
    // The same placement over black, each input scaled, its alpha halved, moved by frame number.
    std::string graph = "color=c=black:s=1920x1080:r=30[b0];";
    for (int i = 0; i < 3; ++i)
        graph += "[" + std::to_string(i) + ":v]scale=" + std::to_string(ScaledW) + ":" + std::to_string(ScaledH) +
                 ",format=rgba,colorchannelmixer=aa=0.5[m" + std::to_string(i) + "];";
    const std::string span = std::to_string(ExportFrames - 1);
    for (int i = 0; i < 3; ++i) {
        const Path& p = Paths[i];
        auto axis = [&](int centre, int half, int from, int to) {
            return "'" + std::to_string(centre + from - half) + "+(" + std::to_string(to - from) + ")*n/" + span + "'";
        };
        graph += "[b" + std::to_string(i) + "][m" + std::to_string(i) + "]overlay=x=" +
                 axis(Width / 2, ScaledW / 2, p.x0, p.x1) + ":y=" + axis(Height / 2, ScaledH / 2, p.y0, p.y1) +
                 ":format=rgb" + (i == 2 ? "" : "[b" + std::to_string(i + 1) + "];");
    }
    std::string command = "ffmpeg -v error -nostdin -y";
    for (const std::string& m : movies)
        command += " -stream_loop -1 -i '" + m + "'";
    return command + " -filter_complex \"" + graph + "\" -frames:v " + std::to_string(frames) +
           " -c:v rawvideo -pix_fmt bgr24 '" + out + "'";
}

bool meltReady()
{
    if (std::system("command -v melt >/dev/null && command -v xvfb-run >/dev/null") == 0)
        return true;
    std::printf("  installing melt, libmlt-data and xvfb\n");
    return std::system("apt-get install -y -qq melt libmlt-data xvfb xauth >/dev/null 2>&1") == 0 &&
           std::system("command -v melt >/dev/null && command -v xvfb-run >/dev/null") == 0;
}

// The whole process, as a person waits for it: from the start of the command
// to its end. Ours is this bench started again on one export (--process):
// the services start, the project loads, the export runs, everything is
// released and the process ends; it prints the monotonic clock at its marks.
// A peer's command runs once for one frame (its start, one frame and its end)
// and once whole. Processors busy: the process's processor time (its own and
// its children's, from /proc/<pid>/stat before it is reaped) over its time.
// Frames handed to the writer by the time a steady rate is timed from.
constexpr int SteadyFrom = 30;

WholeRun oursWhole(const std::string& project, const std::string& target)
{
    WholeRun r;
    std::string out;
    double cpu = 0;
    ::sync();
    const double start = monotonicNow();
    r.end = runChild({selfPath(), "--process", project, target}, &out, cpu, &r.machine);
    if (r.end <= 0)
        return WholeRun{};
    r.busy = cpu / r.end;
    r.cpu = cpu;
    double steadyFrom = -1;
    std::istringstream lines(out);
    std::string name;
    double at = 0;
    while (lines >> name >> at) {
        const double since = at - start;
        if (name == "ready")
            r.ready = since;
        else if (name == "first")
            r.first = since;
        else if (name == "steady")
            steadyFrom = since;
        else if (name == "last")
            r.last = since;
        else if (name == "saved")
            r.saved = since;
        else if (name == "steadybusy")
            r.steadyBusy = at;
    }
    if (steadyFrom > 0 && r.last > steadyFrom)
        r.steady = (ExportFrames - 1 - SteadyFrom) / (r.last - steadyFrom);
    std::remove(target.c_str());
    return r;
}

// A file in memory (tmpfs) for our whole export beside the one on the disk;
// empty when there is no tmpfs with room for it.
std::string memoryTarget()
{
    struct statvfs shm {};
    if (::statvfs("/dev/shm", &shm) != 0 || uint64_t(shm.f_bavail) * shm.f_frsize < (uint64_t(4) << 30))
        return {};
    return "/dev/shm/velmora_media_bench_" + std::to_string(::getpid()) + ".avi";
}

// The child's side of oursWhole: one export of the project to the target,
// the marks printed as "<name> <monotonic seconds>".
int exportProcess(const std::string& project, const std::string& target)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int code = 1;
    Platform::Ui::initializeApplication();
    {
        Bench::QuietHosts hosts;
        System::ServiceStack services;
        const Bench::ExportStack stack = Bench::acquireExportStack(services);
        // As in the export timed inside the process: the movies decoded at every frame.
        Cache::CacheService::Get()->imageCache->setCacheSize(256);
        auto* writer = dynamic_cast<Plugin::AviFileSave*>(stack.output->writers[0].get());
        if (writer && stack.edit->loadProject(wide(project), false, true)) {
            Plugin::AviFileSaveFile job(wide(target), writer);
            std::printf("ready %.6f\n", monotonicNow());
            std::atomic<bool> saving{true};
            double first = -1, steady = -1, last = -1, steadyCpu = -1, lastCpu = -1;
            std::thread watch([&] {
                while (saving.load()) {
                    const int done = job.progress.done.load();
                    const double now = monotonicNow();
                    if (first < 0 && done >= 1)
                        first = now;
                    if (steady < 0 && done >= SteadyFrom)
                        steady = now, steadyCpu = Bench::processCpuSeconds();
                    if (last < 0 && done >= job.frameCount - 1)
                        last = now, lastCpu = Bench::processCpuSeconds();
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            });
            bool saved = false;
            try {
                saved = job.save();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "the export failed: %s\n", e.what());
            }
            saving = false;
            watch.join();
            std::printf("first %.6f\nsteady %.6f\nlast %.6f\nsaved %.6f\n", first, steady, last, monotonicNow());
            if (steadyCpu >= 0 && lastCpu > steadyCpu && last > steady)
                std::printf("steadybusy %.6f\n", (lastCpu - steadyCpu) / (last - steady));
            code = saved ? 0 : 1;
        }
        services.releaseAll();
    }
    Platform::Ui::shutdownApplication();
    return code;
}

void exportPart(Edit::EditService& edit, Plugin::OutputService& output, bool withMjpeg)
{
    std::printf("export, %d frames of 1920x1080 30/1, three 1080p movies (%d frames, looped), each scaled to 50%%, "
                "moving and 50%% transparent, to an RGB24 AVI (median of %d):\n",
                ExportFrames, MovieFrames, Runs);
    std::vector<std::string> movies, mjpeg;
    const char* sources[3] = {"testsrc2", "testsrc", "smptehdbars"};
    for (int i = 0; i < 3; ++i) {
        movies.push_back(folder + "/movie" + std::to_string(i) + ".avi");
        mjpeg.push_back(folder + "/mjpeg" + std::to_string(i) + ".avi");
        if (!shell("ffmpeg -v error -nostdin -y -f lavfi -i " + std::string(sources[i]) + "=size=1920x1080:rate=30:"
                   "duration=" + std::to_string(MovieFrames / 30) + " -c:v rawvideo -pix_fmt bgr24 '" +
                   movies.back() + "'") ||
            (withMjpeg && !shell("ffmpeg -v error -nostdin -y -i '" + movies.back() +
                                 "' -c:v mjpeg -q:v 3 -pix_fmt yuvj422p '" + mjpeg.back() + "'")))
            return;
    }
    const bool melt = withPeers && meltReady();
    if (withPeers && !melt)
        std::printf("  melt could not be installed: its lines are left out\n");
    const std::string ours = folder + "/ours.avi", peerOut = folder + "/peer.avi", meltOut = folder + "/melt.avi";

    struct Row {
        const char* name;
        const std::vector<std::string>* inputs;
    };
    std::vector<Row> rows{{"uncompressed BGR24", &movies}};
    if (withMjpeg)
        rows.push_back({"MJPEG", &mjpeg});
    for (const Row& row : rows) {
        const std::string project = exportProject(*row.inputs);
        if (!edit.loadProject(wide(project), false, true)) {
            std::printf("  the project did not load\n");
            return;
        }
        std::printf(" %s movies:\n", row.name);
        Bench::printLoad();
        const ExportRun r = ourExport(output, ours);
        const double fps = printOurExport(r);
        // The whole processes, ours and the peers' interleaved run by run;
        // ours also with its file in memory, where the disk is no part of it
        // (the peers' times end with their files in the page cache, ours with
        // its file on the disk).
        std::vector<WholeRun> oursRuns, inMemoryRuns, meltRuns, ffmpegRuns;
        const std::string inMemory = memoryTarget();
        Bench::printLoad();
        for (int i = 0; i < Runs; ++i) {
            oursRuns.push_back(oursWhole(project, ours));
            if (!inMemory.empty())
                inMemoryRuns.push_back(oursWhole(project, inMemory));
            if (melt)
                meltRuns.push_back(peerWhole([&](int n) { return meltCommand(*row.inputs, n, meltOut); }, ExportFrames));
            if (withPeers)
                ffmpegRuns.push_back(peerWhole([&](int n) { return ffmpegCommand(*row.inputs, n, peerOut); }, ExportFrames));
        }
        Bench::printLoad();
        const WholeRun oursRun = medianRun(oursRuns), meltRun = medianRun(meltRuns), ffmpegRun = medianRun(ffmpegRuns);
        if (melt) {
            if (!peerOutputWhole(meltOut, ExportFrames))
                std::printf("  melt's output is not %d composited frames: its figure is not comparable\n", ExportFrames);
            std::printf("  melt (Qt blend, raw BGR24 AVI, its start-up taken out): %6.1f frames/s   ours / melt %.2f\n",
                        meltRun.steady, meltRun.steady > 0 ? fps / meltRun.steady : 0.0);
        }
        if (withPeers && !peerOutputWhole(peerOut, ExportFrames))
            std::printf("  ffmpeg's output is not %d composited frames: its figure is not comparable\n", ExportFrames);
        if (withPeers)
            std::printf("  ffmpeg (scale, overlay, rawvideo AVI, its start-up taken out): %6.1f frames/s   ours / ffmpeg "
                        "%.2f\n",
                        ffmpegRun.steady, ffmpegRun.steady > 0 ? fps / ffmpegRun.steady : 0.0);
        printWholeHead();
        printWhole("ours (a process: start, load, export, end)", oursRun, ExportFrames);
        if (!inMemoryRuns.empty())
            printWhole("ours, the file in memory (tmpfs)", medianRun(inMemoryRuns), ExportFrames);
        if (melt)
            printWhole("melt (real_time=-processors)", meltRun, ExportFrames);
        if (withPeers)
            printWhole("ffmpeg", ffmpegRun, ExportFrames);
        if (melt)
            std::printf("    ours / melt, whole processes: %.2f   target 1.5\n",
                        oursRun.end > 0 && meltRun.end > 0 ? meltRun.end / oursRun.end : 0.0);
        // Inside the process the export starts with the services up, the
        // project loaded, the shaders built and the pictures pooled, and ends
        // as the file is complete.
        std::printf("    ours inside the process %.1f frames/s against %.1f a whole process: %.2f s to start and load, "
                    "%.2f s to the first frame, %.2f s from the last frame handed to the file complete, %.2f s to end\n",
                    fps, oursRun.end > 0 ? ExportFrames / oursRun.end : 0.0, oursRun.ready,
                    oursRun.first - oursRun.ready,
                    oursRun.saved - oursRun.last,
                    oursRun.end - oursRun.saved);
        std::remove(peerOut.c_str());
        std::remove(meltOut.c_str());
    }
    for (const std::string& m : movies)
        std::remove(m.c_str());
    for (const std::string& m : mjpeg)
        std::remove(m.c_str());
}

// The tutorial's kind of project: a 2560x1440 recording (MJPEG, looped)
// blurred, zoomed from 75 % (the frame's width) to 100 % about the frame's
// centre, over black, 1080p out.
constexpr int RecordingW = 2560, RecordingH = 1440, TutorialBlur = 8;

std::string tutorialProject(const std::string& recording)
{
    std::string text = "[project]\n[scene.0]\nscene=0\nname=Root\nvideo.width=1920\nvideo.height=1080\n"
                       "video.rate=30\nvideo.scale=1\naudio.rate=48000\n";
    text += "[0]\nlayer=0\nscene=0\nframe=0," + std::to_string(ExportFrames - 1) + "\n";
    text += "[0.0]\neffect.name=動画ファイル\nループ再生=1\nファイル=" + recording + "\n";
    text += "[0.1]\neffect.name=ぼかし\n範囲=" + std::to_string(TutorialBlur) + "\n";
    text += "[0.2]\neffect.name=映像再生\n拡大率=75,100,直線移動,0\n";
    return writeProject("tutorial.vmp2", text);
}

// ffmpeg's graph of the same: the blur, the zoom by frame number, the
// overlay centred on black.
std::string tutorialFfmpeg(const std::string& recording, int frames, const std::string& out)
{
    const std::string span = std::to_string(ExportFrames - 1);
    const std::string graph = "color=c=black:s=1920x1080:r=30[b];[0:v]gblur=sigma=" + std::to_string(TutorialBlur / 2) +
                              ",scale=w='trunc(" + std::to_string(RecordingW) + "*(0.75+0.25*n/" + span +
                              ")/2)*2':h=-2:eval=frame[m];[b][m]overlay=x=(W-w)/2:y=(H-h)/2:format=rgb";
    return "ffmpeg -v error -nostdin -y -stream_loop -1 -i '" + recording + "' -filter_complex \"" + graph +
           "\" -frames:v " + std::to_string(frames) + " -c:v rawvideo -pix_fmt bgr24 '" + out + "'";
}

void tutorialPart(Edit::EditService& edit, Plugin::OutputService& output)
{
    std::printf("tutorial, %d frames of 1920x1080 30/1: a %dx%d MJPEG recording (%d frames, looped) blurred (%d), "
                "zoomed from 75%% to 100%%, over black, to an RGB24 AVI (median of %d):\n",
                ExportFrames, RecordingW, RecordingH, MovieFrames, TutorialBlur, Runs);
    const std::string recording = folder + "/recording.avi";
    if (!shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=" + std::to_string(RecordingW) + "x" +
               std::to_string(RecordingH) + ":rate=30:duration=" + std::to_string(MovieFrames / 30) +
               " -c:v mjpeg -q:v 3 -pix_fmt yuvj422p '" + recording + "'"))
        return;
    const std::string project = tutorialProject(recording);
    if (!edit.loadProject(wide(project), false, true)) {
        std::printf("  the project did not load\n");
        return;
    }
    const std::string ours = folder + "/ours.avi", peerOut = folder + "/peer.avi";
    Bench::printLoad();
    const ExportRun r = ourExport(output, ours);
    const double fps = printOurExport(r);
    std::vector<WholeRun> oursRuns, ffmpegRuns;
    Bench::printLoad();
    for (int i = 0; i < Runs; ++i) {
        oursRuns.push_back(oursWhole(project, ours));
        if (withPeers)
            ffmpegRuns.push_back(peerWhole([&](int n) { return tutorialFfmpeg(recording, n, peerOut); }, ExportFrames));
    }
    Bench::printLoad();
    const WholeRun oursRun = medianRun(oursRuns), ffmpegRun = medianRun(ffmpegRuns);
    if (withPeers) {
        if (!peerOutputWhole(peerOut, ExportFrames))
            std::printf("  ffmpeg's output is not %d frames: its figure is not comparable\n", ExportFrames);
        std::printf("  ffmpeg (gblur, scale, overlay, rawvideo AVI, its start-up taken out): %6.1f frames/s   ours / "
                    "ffmpeg %.2f\n",
                    ffmpegRun.steady, ffmpegRun.steady > 0 ? fps / ffmpegRun.steady : 0.0);
    }
    printWholeHead();
    printWhole("ours (a process: start, load, export, end)", oursRun, ExportFrames);
    if (withPeers) {
        printWhole("ffmpeg", ffmpegRun, ExportFrames);
        std::printf("    ours / ffmpeg, whole processes: %.2f   target 1\n",
                    oursRun.end > 0 && ffmpegRun.end > 0 ? ffmpegRun.end / oursRun.end : 0.0);
    }
    std::remove(peerOut.c_str());
    std::remove(recording.c_str());
}

// The mix step alone: eight one-frame stereo blocks into the frame's block, as
// many frames as the scene holds.
double mixOnly()
{
    constexpr uint32_t PerFrame = SoundRate / 30;
    std::vector<Media::AudioBlockBuffer> sources(SoundFiles);
    for (int i = 0; i < SoundFiles; ++i) {
        sources[size_t(i)].allocate(PerFrame, 2);
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t s = 0; s < PerFrame; ++s)
                sources[size_t(i)].getChannel(c)[s] = float((s * (i + 3) + c * 7) % 200) / 400.0f - 0.25f;
    }
    Media::AudioBlockBuffer target;
    target.allocate(PerFrame, 2);
    Render::RenderAudioObject audio;
    const int frames = SoundSeconds * 30;
    double best = 1e30;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (int f = 0; f < frames; ++f) {
            std::memset(target.getChannel(0), 0, PerFrame * 4);
            std::memset(target.getChannel(1), 0, PerFrame * 4);
            for (const Media::AudioBlockBuffer& s : sources) {
                audio.leftGain = 0.5f;
                audio.rightGain = 0.4f;
                Effect::OutputAudioEffect::mixAudio(audio, target, s);
            }
        }
        best = std::min(best, seconds(start));
    }
    return SoundSeconds / best;
}

void soundPart(Edit::EditService& edit)
{
    std::printf("sound, %d s of a 48 kHz scene of %d stereo WAV files, each on its layer with its audio output:\n",
                SoundSeconds, SoundFiles);
    std::vector<std::string> sounds;
    std::string inputs;
    for (int i = 0; i < SoundFiles; ++i) {
        sounds.push_back(folder + "/sound" + std::to_string(i) + ".wav");
        inputs += " -i '" + sounds.back() + "'";
        if (!shell("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=" + std::to_string(220 + 110 * i) +
                   ":sample_rate=48000:duration=" + std::to_string(SoundSeconds) + " -f lavfi -i anoisesrc=r=48000:d=" +
                   std::to_string(SoundSeconds) + ":a=0.1:seed=" + std::to_string(i + 1) + " -filter_complex '[0:a][1:a]amerge=inputs=2' "
                   "-c:a pcm_s16le '" + sounds.back() + "'"))
            return;
    }
    if (!edit.loadProject(wide(soundProject(sounds)), false, true)) {
        std::printf("  the project did not load\n");
        return;
    }
    // Processor time of the pulling thread and of the whole process beside
    // each pull's time: at load, time waiting for a processor shows there.
    std::vector<double> callerTimes, processTimes;
    auto pull = [&] {
        SoundPull job;
        const double caller = Bench::threadCpuSeconds(), process = Bench::processCpuSeconds();
        const auto start = Clock::now();
        job.save();
        const double t = seconds(start);
        callerTimes.push_back(Bench::threadCpuSeconds() - caller);
        processTimes.push_back(Bench::processCpuSeconds() - process);
        if (job.samples != int64_t(SoundSeconds) * SoundRate)
            std::printf("  wrong length: %lld samples\n", static_cast<long long>(job.samples));
        return t;
    };
    {
        // Warm-up (the files opened and in the page cache), with the output's digest.
        SoundPull job;
        job.hashed = true;
        job.save();
        std::printf("  output digest (16-bit stereo, FNV-1a):    %016llx\n",
                    static_cast<unsigned long long>(job.digest));
    }
    Bench::printLoad();
    // VELMORA_BENCH_COUNT pulls instead of Runs, for a profile long enough to read.
    const char* countText = std::getenv("VELMORA_BENCH_COUNT");
    const int pulls = countText ? std::max(std::atoi(countText), 1) : Runs;
    std::vector<double> times;
    for (int i = 0; i < pulls; ++i)
        times.push_back(pull());
    const double ours = SoundSeconds / Bench::median(times);
    const double mix = mixOnly();
    std::printf("  ours (export job's sound path, 16-bit):   %7.0fx real time   target 2000x\n", ours);
    std::printf("  the mix step alone (8 blocks a frame):    %7.0fx real time\n", mix);
    std::printf("  processor time a pull (median):           %7.1f ms the pulling thread, %.1f ms all threads\n",
                Bench::median(callerTimes) * 1e3, Bench::median(processTimes) * 1e3);

    const std::string command = "ffmpeg -v error -nostdin" + inputs + " -filter_complex amix=inputs=" +
                                std::to_string(SoundFiles) + " -f null -";
    Bench::printLoad();
    times.clear();
    for (int i = 0; i < Runs; ++i)
        times.push_back(Bench::timeCommand(command));
    const double peer = Bench::median(times);
    const double peerMultiple = peer > 0 ? SoundSeconds / peer : -1;
    std::printf("  ffmpeg (amix of the 8 files, null out):   %7.0fx real time   ours / amix %.1f   target 10\n",
                peerMultiple, peerMultiple > 0 ? ours / peerMultiple : 0.0);
    for (const std::string& s : sounds)
        std::remove(s.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--process") == 0)
        return exportProcess(argv[2], argv[3]);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "ours") == 0) {
            withPeers = false;
            Runs = 1;
        } else if (std::strcmp(argv[i], "timeline") == 0) {
            withTimeline = true;
        }
    auto wanted = [&](const char* part) {
        if (argc - withTimeline < 2 || (argc - withTimeline == 2 && !withPeers))
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], part) == 0)
                return true;
        return false;
    };
    if (const char* runs = std::getenv("VELMORA_BENCH_RUNS"))
        Runs = std::max(std::atoi(runs), 1);
    folder = "/tmp/velmora_media_bench_" + std::to_string(::getpid());
    struct statvfs disk {};
    if (::statvfs("/tmp", &disk) == 0 && uint64_t(disk.f_bavail) * disk.f_frsize < (uint64_t(6) << 30)) {
        std::printf("less than 6 GB free in /tmp: not run\n");
        return 1;
    }
    shell("mkdir -p '" + folder + "'");

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Platform::Ui::initializeApplication();
    Bench::QuietHosts hosts;
    System::ServiceStack services;
    const Bench::ExportStack stack = Bench::acquireExportStack(services);
    Edit::EditService* edit = stack.edit;
    Plugin::OutputService* output = stack.output;

    if (wanted("export") || wanted("mjpeg"))
        exportPart(*edit, *output, wanted("mjpeg"));
    if (wanted("tutorial"))
        tutorialPart(*edit, *output);
    if (wanted("sound"))
        soundPart(*edit);

    services.releaseAll();
    Platform::Ui::shutdownApplication();
    shell("rm -rf '" + folder + "'");
    return 0;
}
