// Measures in one run the export of the largest pictures taken: a 1920x1080
// 30/1 scene of 30 frames showing one PNG picture of 16384 x 16384 pixels (one
// colour: 0.8 MB, 1 GiB decoded, 2 GiB in the working format) at 100 %, then
// scaled to fit, then four such pictures scaled to fit side by side, exported
// through the AVI export job (RGB24). Each export runs in a process of its own, whose frames per second,
// decodes of the pictures and peak resident memory are printed; beside
// ImageMagick decoding and scaling the same PNGs into a raw output of as many
// frames (ffmpeg takes no picture of this size), its seconds and peak
// resident memory, and the ratios. Targets: one
// picture at 1 frame/s or better in under 3 GB. The machine's load is printed
// before each figure; the files go to a temporary folder, deleted at the end.
// Arguments: "one" or "four" run that case only; "ours" leaves the peer out;
// "deep" runs one picture of 16 bits a channel, a PNG and a TIFF, scaled to
// fit (target: under 3 GB); "budget=MB" runs the four pictures once more
// with that budget of pictures in use ([Cache] PictureMemorySize), whose
// decodes then tell how many were drawn; "child N fit|full FOLDER BUDGET EXT"
// is an export itself (run by the others).
#include "bench/export_stack.h"
#include "bench/peer_tool.h"
#include "bench/quiet_hosts.h"
#include "io/input/input_plugin.h"
#include "io/input/input_service.h"
#include "io/output/avi_file_save.h"
#include "io/output/output_service.h"
#include "platform/os/timeline.h"
#include "platform/ui/application.h"
#include "project/edit/edit_service.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Width = 1920, Height = 1080, Frames = 30, Side = 16384;
const char* const Colours[4] = {"2080c0", "c04020", "20c060", "e0e0e0"};

std::string picture(const std::string& folder, int i, const std::string& ext = "png")
{
    return folder + "/picture" + std::to_string(i) + "." + ext;
}

// The project: n pictures side by side, each scaled to fit its share of the
// frame, or at 100 % (a picture as it is dropped on the timeline: its middle
// fills the frame).
std::string project(const std::string& folder, int n, bool fit, const std::string& ext)
{
    const double share = double(Width) / n;
    const double scale = fit ? std::min(share, double(Height)) / Side * 100.0 : 100.0;
    std::string text = "[project]\n[scene.0]\nscene=0\nname=Root\nvideo.width=" + std::to_string(Width) +
                       "\nvideo.height=" + std::to_string(Height) + "\nvideo.rate=30\nvideo.scale=1\naudio.rate=48000\n";
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        char place[128];
        std::snprintf(place, sizeof place, "X=%.1f\n拡大率=%.3f\n", -Width / 2.0 + share * (i + 0.5), scale);
        text += "[" + k + "]\nlayer=" + k + "\nscene=0\nframe=0," + std::to_string(Frames - 1) + "\n[" + k +
                ".0]\neffect.name=画像ファイル\nファイル=" + picture(folder, i, ext) + "\n[" + k +
                ".1]\neffect.name=標準描画\n" + place;
    }
    const std::string path = folder + "/pictures" + std::to_string(n) + ".vmp2";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The export itself, in this process: prints its frames per second, its
// decodes and where its time goes.
int child(int n, bool fit, const std::string& folder, int budget, const std::string& ext)
{
    Platform::Ui::initializeApplication();
    Bench::QuietHosts hosts;
    System::ServiceStack services;
    const Bench::ExportStack stack = Bench::acquireExportStack(services);
    Edit::EditService* edit = stack.edit;
    Plugin::OutputService* output = stack.output;
    // TIFF files as a user reads them: their extension added to the image reader's list.
    if (Plugin::InputService* input = Plugin::InputService::Get(); input && ext.ends_with("tif")) {
        for (const auto& reader : input->readers)
            if (reader->name == L"Image file reader")
                reader->setExtList(L"png,jpg,bmp,gif,tif");
        input->updateExtTypeList();
    }
    if (!edit->loadProject(wide(project(folder, n, fit, ext)), false, true))
        return 1;
    if (budget > 0)
        Cache::CacheService::Get()->imageCache->setPictureMemorySize(budget);
    auto* writer = dynamic_cast<Plugin::AviFileSave*>(output->writers[0].get());
    Platform::Timeline::start();
    const auto start = Clock::now();
    {
        Plugin::AviFileSaveFile job(wide(folder + "/ours.avi"), writer);
        job.save();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::vector<Platform::Timeline::Mark> marks = Platform::Timeline::stop();
    // Where the time goes: the decodes (first start to last end), the frames
    // read back after them, and the pictures written into the device.
    long decodes = 0, written = 0;
    int64_t decodeStart = INT64_MAX, decodeEnd = 0, lastFrame = 0;
    for (const Platform::Timeline::Mark& m : marks) {
        if (std::strcmp(m.what, "decode") == 0)
            ++decodes, decodeStart = std::min(decodeStart, m.ns);
        else if (std::strcmp(m.what, "decoded") == 0)
            decodeEnd = std::max(decodeEnd, m.ns);
        else if (std::strcmp(m.what, "read back") == 0)
            lastFrame = std::max(lastFrame, m.ns);
        else if (std::strcmp(m.what, "picture writing") == 0)
            ++written;
    }
    const int64_t first = marks.empty() ? 0 : marks.front().ns;
    std::printf("%.3f %ld %.2f %.2f %.3f %ld\n", Frames / seconds, decodes, (decodeStart - first) / 1e9,
                (decodeEnd - decodeStart) / 1e9, (lastFrame - decodeEnd) / 1e9 / Frames, written);
    std::fflush(stdout);
    services.releaseAll();
    Platform::Ui::shutdownApplication();
    return 0;
}

struct Run {
    double seconds = -1;
    long peakKilobytes = 0;
    std::string output;
};

// A command run in a process of its own: its time, its peak resident memory
// (that of its largest process) and what it printed.
Run measure(const std::vector<std::string>& command)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<char*> args;
        for (const std::string& a : command)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    Run run;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

std::string self()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

double gigabytes(long kilobytes)
{
    return kilobytes * 1024.0 / 1e9;
}

// budget: megabytes of pictures in use, 0 for the machine's own; ext: the
// pictures' files (png; deep.png and deep.tif hold 16 bits a channel).
void part(int n, bool fit, const std::string& folder, bool peers, int budget = 0, const std::string& ext = "png")
{
    std::printf("%d picture%s (%s) of %d x %d at %s, %d frames of %dx%d", n, n == 1 ? "" : "s", ext.c_str(), Side,
                Side, fit ? "the scale that fits the frame" : "100 %", Frames, Width, Height);
    if (budget > 0)
        std::printf(", a budget of pictures in use of %d MB", budget);
    std::printf(":\n");
    Bench::printLoad();
    const Run ours =
        measure({self(), "child", std::to_string(n), fit ? "fit" : "full", folder, std::to_string(budget), ext});
    double fps = 0, beforeDecode = 0, decoding = 0, perFrame = 0;
    long decodes = 0, written = 0;
    if (ours.seconds < 0 || std::sscanf(ours.output.c_str(), "%lf %ld %lf %lf %lf %ld", &fps, &decodes, &beforeDecode,
                                        &decoding, &perFrame, &written) != 6) {
        std::printf("  ours: the export failed\n");
        return;
    }
    std::printf("  ours: %.2f frames/s, %ld decode%s, peak resident %.2f GB%s\n", fps, decodes, decodes == 1 ? "" : "s",
                gigabytes(ours.peakKilobytes),
                n != 1 ? ""
                : ext != "png" ? (gigabytes(ours.peakKilobytes) < 3 ? " (target met)" : " (target missed)")
                : (fps >= 1 && gigabytes(ours.peakKilobytes) < 3 ? " (target met)" : " (target missed)"));
    std::printf("  where the time goes: %.2f s to the first decode, %.2f s decoding, then %.3f s a frame; "
                "%ld pictures written into the device\n",
                beforeDecode, decoding, perFrame, written);
    if (!peers || !fit || ext != "png" || budget > 0)
        return;
    // ImageMagick: each picture decoded and scaled as it is read, laid side by
    // side in a frame of the scene's size, written as many times as the scene
    // has frames. Its resource policy is opened up for pictures this large.
    const int share = std::min(Width / n, Height);
    std::vector<std::string> command{"env", "MAGICK_CONFIGURE_PATH=" + folder, "convert"};
    for (int i = 0; i < n; ++i)
        command.push_back(picture(folder, i) + "[" + std::to_string(share) + "x" + std::to_string(share) + "]");
    for (const char* a : {"+append", "-background", "black", "-gravity", "center", "-extent"})
        command.push_back(a);
    command.push_back(std::to_string(Width) + "x" + std::to_string(Height));
    command.push_back("-duplicate");
    command.push_back(std::to_string(Frames - 1));
    command.push_back("-depth");
    command.push_back("8");
    command.push_back("bgr:" + folder + "/peer.raw");
    Bench::printLoad();
    const Run peer = measure(command);
    if (peer.seconds < 0) {
        std::printf("  ImageMagick: failed\n");
        return;
    }
    const double peerFps = Frames / peer.seconds;
    std::printf("  ImageMagick (decode, scale, %d frames written): %.2f frames/s, peak resident %.2f GB\n", Frames,
                peerFps, gigabytes(peer.peakKilobytes));
    std::printf("  ratios ours / ImageMagick: %.2f x the frames per second, %.2f x the memory\n", fps / peerFps,
                double(ours.peakKilobytes) / double(std::max(1L, peer.peakKilobytes)));
    std::remove((folder + "/peer.raw").c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::string(argv[1]) == "child")
        return child(std::atoi(argv[2]), std::string(argv[3]) == "fit", argv[4], std::atoi(argv[5]), argv[6]);
    bool one = true, four = true, peers = true, deep = false;
    int budget = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "one")
            four = false;
        else if (a == "four")
            one = false;
        else if (a == "ours")
            peers = false;
        else if (a == "deep")
            deep = true, one = four = false;
        else if (a.rfind("budget=", 0) == 0)
            budget = std::atoi(a.c_str() + 7);
    }
    const std::string folder = "/tmp/velmora_picture_bench_" + std::to_string(::getpid());
    struct statvfs disk {};
    if (::statvfs("/tmp", &disk) == 0 && uint64_t(disk.f_bavail) * disk.f_frsize < (uint64_t(4) << 30)) {
        std::printf("less than 4 GB free in /tmp: not run\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::system(("mkdir -p '" + folder + "'").c_str());
    std::ofstream(folder + "/policy.xml") << "<policymap>\n"
                                            "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                                            "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                                            "  <policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
                                            "  <policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                                            "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                                            "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                                            "</policymap>\n";
    auto make = [&](const std::string& command) {
        if (std::system(command.c_str()) == 0)
            return true;
        std::printf("could not make the pictures\n");
        return false;
    };
    const std::string oneColour = "python3 '" VELMORA_SOURCE_DIR "/tests/effects/objects/one_colour_png.py' '";
    for (int i = 0; i < (deep ? 0 : 4); ++i)
        if (!make(oneColour + picture(folder, i) + "' " + std::to_string(Side) + " " + std::to_string(Side) + " " +
                  Colours[i]))
            return 1;
    if (deep) {
        // 16 bits a channel: a PNG, and the same picture as a TIFF by ImageMagick.
        if (!make(oneColour + picture(folder, 0, "deep.png") + "' " + std::to_string(Side) + " " +
                  std::to_string(Side) + " 20208080c0c0") ||
            !make("env MAGICK_CONFIGURE_PATH='" + folder + "' convert '" + picture(folder, 0, "deep.png") +
                  "' -depth 16 -compress zip 'TIFF:" + picture(folder, 0, "deep.tif") + "'"))
            return 1;
        part(1, true, folder, false, budget, "deep.png");
        part(1, true, folder, false, budget, "deep.tif");
    }
    if (one) {
        part(1, false, folder, peers);
        part(1, true, folder, peers);
    }
    if (four) {
        part(4, true, folder, peers);
        if (budget > 0)
            part(4, true, folder, false, budget);
    }
    std::system(("rm -rf '" + folder + "'").c_str());
    return 0;
}
