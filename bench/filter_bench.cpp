// Prints, on the software graphics driver at 1920x1080: ぼかし at 範囲 10 and
// 50 in frames per second beside ffmpeg's boxblur with the same tent (two
// boxes per axis) and gblur with the same standard deviation, on the same
// picture as raw gbrap frames, with the ratio to the faster (medians of three
// interleaved rounds, each side's figure in a round the best of three runs,
// the load printed before each; the processor time a frame of each; also against ffmpeg's
// filters alone, its null filter's time taken out, or the ratio of the whole
// times where what is left lies within the null run's noise); then one table of every
// filter of the filter families at their defaults: frames per second,
// samples per pixel, samples per second, the load average as the figure
// was taken and the processor time of every thread a frame (audio filters: 48 kHz stereo
// blocks of one 30 fps frame, with the multiple of real time), and the three
// slowest; 放射ブラー with every sample loaded, as it runs and with its
// texels walked everywhere; 方向ブラー beside ffmpeg's dblur over the same length and angle,
// グロー, 発光 and ライト beside ffmpeg's nearest filter graphs (three
// interleaved rounds each, the load before each, the medians), and so レンズブラー
// beside its convolve and 縁取り beside its morpho. Samples per pixel are those of the filters' formulas (what the result
// is made of), whatever fewer loads the passes spend. Each video frame is the pass on a picture already on the device,
// waited for; the copy that gives each pass its own input is timed alone and
// taken out. Names given as arguments measure only those filters (ぼかし
// among them also runs the comparison with ffmpeg and the blur core's paths).
#include "bench/peer_tool.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "effect/effect_item_color.h"
#include "effect/effect_service.h"
#include "effects/built_in_effects.h"
#include "effects/filters/blur/blur_filter.h"
#include "effects/filters/blur/bokashi_filter.h"
#include "effects/filters/deform/displacement_filter.h"
#include "media/audio_buffer.h"
#include "media/direct2d_service.h"
#include "media/direct3d_service.h"
#include "media/image_buffer.h"
#include "media/image_service.h"
#include "media/resource_buffer.h"
#include "media/resource_service.h"
#include "media/shader_list.h"
#include "media/state_list.h"
#include "platform/gpu/gpu.h"
#include "platform/ui/application.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_audio_object.h"
#include "media/render_buffer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int W = 1920, H = 1080;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Seconds per run of work, the device finished before the clock stops; two
// warm-up runs fill the device's picture pool.
double perRun(int runs, const std::function<void()>& work)
{
    Media::Direct3DService* d3d = Media::Direct3DService::Get();
    for (int i = 0; i < 2; ++i)
        work();
    d3d->context->finish();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < runs; ++i) {
        work();
        d3d->context->finish();
    }
    return seconds(start) / runs;
}

// The ぼかし tent of range R as two boxes per axis: its standard deviation.
// Frames per second of a pass timed together with the copy of its input
// (t seconds a run, copy seconds of them the copy): the copy is taken out,
// unless what is left lies within the copy's noise (under a tenth of it),
// where a difference would claim any rate up to infinity; then the measured
// time stands as it is and copyBound says so.
double passRate(double t, double copy, bool& copyBound)
{
    copyBound = t - copy < 0.1 * copy;
    return copyBound ? 1.0 / t : 1.0 / (t - copy);
}

double tentSigma(int range)
{
    const int r1 = range - range / 2, r2 = range / 2;
    return std::sqrt((r1 * (r1 + 1.0) + r2 * (r2 + 1.0)) / 3.0);
}

// One gbrap 1080p frame of the bench picture (planes g, b, r, a).
std::string writeGbrap(const Media::ImageBuffer& image, const std::string& folder)
{
    const std::string path = folder + "/frame.gbrap";
    std::vector<uint8_t> planes(size_t(W) * H * 4);
    for (int y = 0; y < H; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(image.row(y));
        for (int x = 0; x < W; ++x) {
            const size_t i = size_t(y) * W + x;
            planes[i] = static_cast<uint8_t>(row[4 * x + 1] >> 8);
            planes[size_t(W) * H + i] = static_cast<uint8_t>(row[4 * x + 2] >> 8);
            planes[2 * size_t(W) * H + i] = static_cast<uint8_t>(row[4 * x] >> 8);
            planes[3 * size_t(W) * H + i] = 255;
        }
    }
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(planes.data(), 1, planes.size(), f);
        std::fclose(f);
    }
    return path;
}

// The one-minute load average, as uptime prints it.
double loadNow()
{
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Ours beside ffmpeg's nearest filter graph on the same raw frames (frames
// of them, looped): three rounds, ours and ffmpeg's interleaved with the
// load printed before each, then the medians and their ratio. ffmpeg's
// figure includes its raw read and write.
void besidePeer(const std::string& name, const std::function<double()>& ours, const std::string& input, int frames,
                const std::string& graph, const std::string& peerName)
{
    const std::string raw =
        "-f rawvideo -pix_fmt gbrap -s 1920x1080 -threads 1 -stream_loop " + std::to_string(frames - 1);
    std::vector<double> a, b;
    for (int round = 0; round < 3; ++round) {
        std::fflush(stdout);
        std::system("uptime");
        a.push_back(ours());
        b.push_back(Bench::ffmpegRate(input, "-filter_complex \"" + graph + "\" -f rawvideo", "-frames:v 1", frames, 1,
                                      raw));
        std::printf("  round %d: %s %.1f, ffmpeg %s %.1f frames/s\n", round + 1, name.c_str(), a.back(),
                    peerName.c_str(), b.back());
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::printf("%s: %.1f frames/s; ffmpeg %s %.1f frames/s (medians of 3); ratio %.2f\n", name.c_str(), a[1],
                peerName.c_str(), b[1], b[1] > 0 ? a[1] / b[1] : 0.0);
}

// ffmpeg's nearest graphs for the light filters at their defaults, on the
// same canvas sizes as ours. The light: a per-channel threshold at 0.8 with
// the gain (lutrgb; ours takes the luminance). グロー クロス(4本): two
// directional blurs of 拡散 50 across each other at 角度 25, added, the box of
// ぼかし 1, the picture added. 発光: four Gaussian blurs with the standard
// deviations of the tents of 拡散 250, 125, 62 and 31, added with the
// picture. ライト: the halo as a box of 拡散 25 over every plane, the picture
// over it.
std::string lightPeerGraph(const std::string& name)
{
    const std::string light = "lutrgb=r='max(val-204\\,0)*5':g='max(val-204\\,0)*5':b='max(val-204\\,0)*5'";
    char text[1024];
    if (name == "グロー") {
        std::snprintf(text, sizeof text,
                      "pad=2020:1180:50:50,split[a][b];[b]%s,split[c][d];[c]dblur=angle=115:radius=50[e];"
                      "[d]dblur=angle=205:radius=50[f];[e][f]blend=all_mode=addition,boxblur=1:1[g];"
                      "[a][g]blend=all_mode=addition",
                      light.c_str());
    } else if (name == "発光") {
        std::snprintf(text, sizeof text,
                      "pad=2420:1580:250:250,split[a][b];[b]%s,split=4[c][d][e][f];[c]gblur=sigma=%.2f[g];"
                      "[d]gblur=sigma=%.2f[h];[e]gblur=sigma=%.2f[i];[f]gblur=sigma=%.2f[j];"
                      "[g][h]blend=all_mode=addition[k];[i][j]blend=all_mode=addition[l];"
                      "[k][l]blend=all_mode=addition[m];[a][m]blend=all_mode=addition",
                      light.c_str(), tentSigma(250), tentSigma(125), tentSigma(62), tentSigma(31));
    } else {
        std::snprintf(text, sizeof text,
                      "pad=1970:1130:25:25,split[a][b];[b]boxblur=luma_radius=25:luma_power=1:chroma_radius=25:"
                      "chroma_power=1:alpha_radius=25:alpha_power=1[c];[c][a]overlay=format=gbrp");
    }
    return text;
}

struct Row {
    std::string name;
    double framesPerSecond;
    double samplesPerPixel;
    bool audio;
    bool copyBound = false; // the pass costs less than the noise of the copy taken out: 1 / (copy + pass)
    double processor = 0;   // processor time of every thread a frame, ms (a loaded machine inflates it less)
    double load = loadNow(); // the machine's load when the figure was taken (it is shared)
};

// A geq expression: 255 inside the disc of the radius about (cx, cy), else 0.
std::string discExpression(int cx, int cy, double radius)
{
    char text[96];
    std::snprintf(text, sizeof text, "'if(lte(hypot(X-%d\\,Y-%d)\\,%.1f)\\,255\\,0)'", cx, cy, radius);
    return text;
}

// ffmpeg's nearest filters for two more of ours, on the same gbrap frames:
// レンズブラー at its defaults (an aperture of diameter 11 on a brightness
// scale) beside convolve, the frame convolved with a disc of diameter 11 in
// every plane (in the frequency domain); 縁取り at its defaults (a cone of
// radius 5 over the alpha) beside morpho's dilation of the alpha plane by a
// disc of diameter 11. Neither peer has our brightness scale or cone; they do
// the nearest work ffmpeg has. Empty for another name.
std::string nearestPeerGraph(const std::string& name)
{
    if (name == "レンズブラー") {
        const std::string disc = discExpression(W / 2, H / 2, 5.5);
        return "color=black:s=1920x1080:r=1:d=1,format=gbrap,geq=g=" + disc + ":b=" + disc + ":r=" + disc +
               ":a=" + disc + "[k];[0][k]convolve=planes=15:impulse=first";
    }
    if (name == "縁取り") {
        const std::string disc = discExpression(5, 5, 5.5);
        return "color=black:s=11x11:r=1:d=1,format=gbrap,geq=g=" + disc + ":a=" + disc +
               "[k];[0][k]morpho=dilate:planes=8:structure=first";
    }
    return {};
}

// The figures. Every service is on the stack, so the locals (pictures, shader
// lists, the scene and the effects) go first, then the services in reverse.
int run(const std::vector<std::string>& only)
{
    auto wanted = [&](const std::string& name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    if (!std::getenv("XDG_DATA_HOME")) {
        char folder[] = "/tmp/velmora-bench-XXXXXX";
        if (mkdtemp(folder))
            setenv("XDG_DATA_HOME", folder, 1);
    }
    System::ServiceStack services;
    services.acquire<Setting::SettingService>();
    services.acquire<Media::ImageService>();
    services.acquire<Media::Direct2DService>();
    Media::Direct3DService* d3d = services.acquire<Media::Direct3DService>();
    Shader::SamplerStateList samplers;
    Shader::BlendStateList blends;
    Shader::RasterizerStateList rasterizers;
    Shader::ShaderList shaders;
    services.acquire<Resource::ResourceService>();
    Effect::EffectService::builtInEffects = Effect::builtInEffectTable();
    Effect::EffectService* effects = services.acquire<Effect::EffectService>();
    // An effect of the registry by name; null, said once, when it is missing.
    auto create = [&](const wchar_t* name) {
        std::shared_ptr<Effect::EffectBase> effect = effects->createEffect(name);
        if (!effect)
            std::printf("%s is not registered\n", System::wideToUtf8(name).c_str());
        return effect;
    };
    std::printf("device: %s\n", d3d->device->facts().name.c_str());

    // A picture with detail everywhere, opaque.
    auto image = Media::ImageBuffer::create(Media::Format::R16G16B16A16Unorm, W, H);
    uint32_t seed = 3;
    for (int y = 0; y < H; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->row(y));
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[4 * x] = static_cast<uint16_t>(x * 34);
            row[4 * x + 1] = static_cast<uint16_t>(y * 60);
            row[4 * x + 2] = static_cast<uint16_t>(seed >> 16);
            row[4 * x + 3] = 65535;
        }
    }
    const int options[2] = {0, 0};
    Media::ResourceBuffer source(*image, options);

    auto object = std::make_shared<Edit::Object>();
    object->start = 0;
    object->end = 9999;
    Edit::Scene scene(0, 0);
    scene.videoRate = 30;
    scene.videoScale = 1;
    scene.audioRate = 48000;
    Render::RenderAudioObject render;
    render.scene = &scene;
    render.frame = 100;
    render.time = 100;
    render.resetObject(object);

    // perRun, with the processor time of every thread a run (warm-up runs
    // included) in processorMs.
    double processorMs = 0;
    auto perRunTimed = [&](int runs, const std::function<void()>& work) {
        const double start = Bench::processCpuSeconds();
        const double t = perRun(runs, work);
        processorMs = (Bench::processCpuSeconds() - start) / (runs + 2) * 1000;
        return t;
    };
    const double copy = perRun(20, [&] { source.clone(); });
    bool copyBound = false;
    auto videoRate = [&](Effect::EffectBase& effect, int runs) {
        const double t = perRunTimed(runs, [&] {
            render.drawState = {};
            effect.filterVideo(render, source.clone());
        });
        return passRate(t, copy, copyBound);
    };
    std::printf("the copy of each input: %.2f ms (taken out below)\n", copy * 1000);

    // ぼかし beside ffmpeg.
    char folderName[] = "/tmp/velmora-filter-XXXXXX";
    const std::string folder = mkdtemp(folderName) ? folderName : "/tmp";
    const std::string input = writeGbrap(*image, folder);
    const int peerFrames = 60;
    const std::string rawInput = "-f rawvideo -pix_fmt gbrap -s 1920x1080 -stream_loop " + std::to_string(peerFrames - 1);
    // Three rounds, ours and ffmpeg's interleaved (the machine is shared),
    // the load printed before each; the medians. Each of ffmpeg's figures is
    // the best of three runs (Bench::ffmpegRate), so each of ours is the
    // best of three batches of ten frames: the same statistic on both sides.
    // ffmpeg's run also reads
    // and writes the raw frames: its null filter on the same frames is
    // timed in each round, and its filter's own rate (the median null time
    // taken out of the median whole time) is printed too; ours is the pass
    // alone (the input's copy taken out).
    double bokashi10 = 0;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // ffmpeg's filter alone: its time a frame less the null filter's, from
    // the medians of the whole times; 0 where what is left lies within the
    // null run's noise (under a tenth of it), where a difference would claim
    // any rate up to infinity.
    auto alone = [](double rate, double nullRate) {
        if (!(rate > 0 && nullRate > 0))
            return 0.0;
        const double t = 1.0 / rate - 1.0 / nullRate;
        return t > 0.1 / nullRate ? 1.0 / t : 0.0;
    };
    for (int range : {10, 50}) {
        if (!wanted("ぼかし"))
            break;
        auto blur = std::dynamic_pointer_cast<Effect::BokashiFilter>(effects->createEffect(L"ぼかし"));
        blur->range.setValue(range, 0);
        const double sigma = tentSigma(range);
        const std::string output = "-f rawvideo";
        auto peer = [&](const std::string& filter) {
            return Bench::ffmpegRate(input, "-vf " + filter + " " + output, "-frames:v 1", peerFrames, 1,
                                     rawInput);
        };
        char gblur[64];
        std::snprintf(gblur, sizeof gblur, "gblur=sigma=%.3f", sigma);
        std::vector<double> ours, single, box, gauss, none;
        for (int round = 0; round < 3; ++round) {
            std::fflush(stdout);
            std::system("uptime");
            double best = 0;
            for (int batch = 0; batch < 3; ++batch) {
                const double rate = videoRate(*blur, 10);
                if (batch == 0)
                    single.push_back(rate);
                best = std::max(best, rate);
            }
            ours.push_back(best);
            box.push_back(peer("boxblur=luma_radius=" + std::to_string(range / 2) + ":luma_power=2"));
            gauss.push_back(peer(gblur));
            none.push_back(peer("null"));
            std::printf("  round %d: ぼかし %.1f (its first batch alone %.1f), boxblur %.1f, gblur %.1f, null %.1f "
                        "frames/s\n",
                        round + 1, ours.back(), single.back(), box.back(), gauss.back(), none.back());
        }
        const double o = median(ours), b = median(box), g = median(gauss), n = median(none);
        if (range == 10)
            bokashi10 = o;
        const double bA = alone(b, n), gA = alone(g, n);
        const double faster = std::max(b, g);
        std::printf("ぼかし 範囲 %d (sigma %.2f): %.1f frames/s; ffmpeg boxblur %.1f, gblur %.1f frames/s (with its "
                    "raw read and write); ratio of the whole times to the faster %.2f (a single batch of ours: %.1f "
                    "frames/s, %.2f)\n",
                    range, sigma, o, b, g, faster > 0 ? o / faster : 0.0, median(single),
                    faster > 0 ? median(single) / faster : 0.0);
        // The faster of the filters alone is the one whose own time is the
        // shorter; one within the noise can not be told, and the ratio is
        // then that of the whole times above.
        std::printf("  ffmpeg's filters alone (its null filter on the same frames, %.1f frames/s, taken out): ", n);
        auto figure = [](double rate) {
            char text[48];
            if (rate > 0)
                std::snprintf(text, sizeof text, "%.1f frames/s", rate);
            else
                std::snprintf(text, sizeof text, "within the null run's noise");
            return std::string(text);
        };
        std::printf("boxblur %s, gblur %s; ", figure(bA).c_str(), figure(gA).c_str());
        if (bA > 0 && gA > 0)
            std::printf("ratio to the faster alone %.2f\n", o / std::max(bA, gA));
        else
            std::printf("not measurable alone: the ratio is that of the whole times, %.2f\n",
                        faster > 0 ? o / faster : 0.0);
        // The work a frame costs the machine, whatever the load: processor
        // time of every thread (ours: the device's driver threads, the input's
        // copy taken out; ffmpeg's: the process's, its start-up taken out by
        // the run of one frame, with its raw read and write).
        auto peerProcessor = [&](const std::string& filter) {
            auto run = [&](const std::string& limit) {
                const double before = Bench::childCpuSeconds();
                Bench::timeCommand("ffmpeg -v error -nostdin " + rawInput + " -i '" + input + "' " + limit + " -vf " +
                                   filter + " " + output + " -y /dev/null");
                return Bench::childCpuSeconds() - before;
            };
            return (run("") - run("-frames:v 1")) / (peerFrames - 1);
        };
        auto oursProcessor = [&](int runs) {
            const double start = Bench::processCpuSeconds();
            perRun(runs, [&] {
                render.drawState = {};
                blur->filterVideo(render, source.clone());
            });
            const double frames = Bench::processCpuSeconds() - start;
            const double copies = Bench::processCpuSeconds();
            perRun(runs, [&] { source.clone(); });
            return (frames - (Bench::processCpuSeconds() - copies)) / (runs + 2);
        };
        std::fflush(stdout);
        std::system("uptime");
        std::printf("  processor time a frame: ぼかし %.1f ms, boxblur %.1f ms, gblur %.1f ms\n", oursProcessor(10) * 1000,
                    peerProcessor("boxblur=luma_radius=" + std::to_string(range / 2) + ":luma_power=2") * 1000,
                    peerProcessor(gblur) * 1000);
    }

    // The blur core on both paths, where the compute passes take over.
    auto* core = effects->getDefaultEffect<Effect::BokashiFilter>();
    if (wanted("ぼかし"))
        std::printf("blurImage (mode 0), frames/s on the pixel and the compute path:");
    for (int range : {2, 4, 6, 10, 25, 50, 75, 100}) {
        if (!wanted("ぼかし"))
            break;
        double rate[2];
        bool bound[2];
        for (int p = 0; p < 2; ++p) {
            const auto path = p ? Effect::BokashiFilter::Path::Compute : Effect::BokashiFilter::Path::Pixel;
            const double t = perRun(4, [&] { core->blurImage(source.clone(), range, 0, 0, path); });
            rate[p] = passRate(t, copy, bound[p]);
        }
        // "*": within the copy's noise, the rate with the copy.
        std::printf("  %d: %.1f%s / %.1f%s", range, rate[0], bound[0] ? "*" : "", rate[1], bound[1] ? "*" : "");
    }
    if (wanted("ぼかし"))
        std::printf("\n");
    // Each axis alone (縦横比 -1 keeps only the vertical passes, 1 only the
    // horizontal ones): where a frame's time goes, with the processor time
    // of every thread a run (the input's copy taken out), which a loaded
    // machine inflates less than the clock time.
    auto processorPerRun = [&](int runs, const std::function<void()>& work) {
        const double start = Bench::processCpuSeconds();
        perRun(runs, work);
        return (Bench::processCpuSeconds() - start) / (runs + 2);
    };
    const double copyProcessor = wanted("ぼかし") ? processorPerRun(20, [&] { source.clone(); }) : 0;
    for (int range : {10, 50}) {
        if (!wanted("ぼかし"))
            break;
        double rate[2], processor[2];
        bool bound[2];
        for (int axis = 0; axis < 2; ++axis) {
            auto run = [&] { core->blurImage(source.clone(), range, axis ? 1.0f : -1.0f, 0); };
            rate[axis] = passRate(perRun(6, run), copy, bound[axis]);
            processor[axis] = processorPerRun(6, run) - copyProcessor;
        }
        // Threads busy: processor time over clock time, what the driver's
        // threads make of the machine's eight processors on that pass.
        std::printf("blurImage 範囲 %d, one axis alone: vertical %.1f%s, horizontal %.1f%s frames/s; processor "
                    "time a run %.1f / %.1f ms; threads busy %.1f / %.1f\n",
                    range, rate[0], bound[0] ? "*" : "", rate[1], bound[1] ? "*" : "", processor[0] * 1000,
                    processor[1] * 1000, processor[0] * rate[0], processor[1] * rate[1]);
    }
    // What a frame of ぼかし asks of the device beside its input's copy.
    if (wanted("ぼかし")) {
        auto counted = [&](const std::function<void()>& work) {
            work();
            d3d->context->finish();
            const Platform::Gpu::Context::Counters before = d3d->context->counters();
            work();
            d3d->context->finish();
            const Platform::Gpu::Context::Counters after = d3d->context->counters();
            return std::array<uint64_t, 6>{after.dispatches - before.dispatches, after.draws - before.draws,
                                           after.barriers - before.barriers, after.copies - before.copies,
                                           after.submits - before.submits, after.waits - before.waits};
        };
        auto blur = std::dynamic_pointer_cast<Effect::BokashiFilter>(effects->createEffect(L"ぼかし"));
        blur->range.setValue(10, 0);
        const auto frame = counted([&] {
            render.drawState = {};
            blur->filterVideo(render, source.clone());
        });
        const auto input = counted([&] { source.clone(); });
        std::printf("ぼかし 範囲 10 a frame on the device, its input's copy taken out: %llu dispatches, %llu draws, "
                    "%llu barriers, %llu copies, %llu submits, %llu waits\n",
                    (unsigned long long)(frame[0] - input[0]), (unsigned long long)(frame[1] - input[1]),
                    (unsigned long long)(frame[2] - input[2]), (unsigned long long)(frame[3] - input[3]),
                    (unsigned long long)(frame[4] - input[4]), (unsigned long long)(frame[5] - input[5]));
    }

    // Every filter at its defaults. Samples per pixel from the passes'
    // formulas at 1080p: 色ずれ 3 + 1 (0 at strength 0: passed on); ぼかし 5 as
    // radii 3 + 2 per axis, (7 + 5) x 2; 境界ぼかし one load; 放射ブラー at 20:
    // k = 1.25, margins 240 and 135, N = trunc(hypot(240, 135)) = 275;
    // 方向ブラー at 20: 2 N - 1 = 39; レンズブラー 5: an 11 x 11 kernel plus the
    // two brightness passes; the basic effects at their defaults pass the
    // picture on or change only the drawing state.
    const std::vector<std::pair<const wchar_t*, double>> video = {
        {L"ぼかし", 24},   {L"レンズブラー", 123}, {L"放射ブラー", 275}, {L"方向ブラー", 39}, {L"境界ぼかし", 1},
        {L"色ずれ", 4},    {L"座標", 0},         {L"拡大率", 0},       {L"透明度", 0},      {L"回転", 0},
        {L"領域拡張", 0},  {L"反転", 0},
    };
    std::vector<Row> rows;
    for (const auto& [name, samples] : video) {
        if (!wanted(System::wideToUtf8(name)))
            continue;
        auto effect = create(name);
        if (!effect)
            continue;
        const double rate = videoRate(*effect, samples > 100 ? 4 : 10);
        rows.push_back({System::wideToUtf8(name), rate, samples, false, copyBound, processorMs});
        if (std::wstring(name) == L"放射ブラー") {
            // Where its time goes: every sample loaded, the texels walked
            // where a sample crosses fewer than the default's texel edges
            // (the default), and the texels walked everywhere; three rounds
            // in turn, the medians of the processor time a frame.
            auto& radial = dynamic_cast<Effect::BlurFilter&>(*effect);
            const float walkBelow = radial.walkBelow;
            const float ways[3] = {0, walkBelow, 1e9f};
            std::vector<double> ms[3], rate[3];
            for (int round = 0; round < 3; ++round)
                for (int way = 0; way < 3; ++way) {
                    radial.walkBelow = ways[way];
                    rate[way].push_back(videoRate(*effect, 4));
                    ms[way].push_back(processorMs);
                }
            radial.walkBelow = walkBelow;
            std::fflush(stdout);
            std::system("uptime");
            std::printf("放射ブラー, processor time a frame / frames/s (medians of 3 rounds): every sample %.0f ms / "
                        "%.1f, walking under %.2f edges a sample %.0f ms / %.1f, walking everywhere %.0f ms / %.1f\n",
                        median(ms[0]), median(rate[0]), walkBelow, median(ms[1]), median(rate[1]), median(ms[2]),
                        median(rate[2]));
        }
        if (std::wstring(name) == L"方向ブラー") {
            // ffmpeg's directional blur over the same length and direction
            // (our 角度 50 from the vertical is 140 degrees from the x axis),
            // on our canvas grown by the reach.
            besidePeer("方向ブラー", [&] { return videoRate(*effect, 10); }, input, 30,
                       "pad=1952:1106:16:13,dblur=angle=140:radius=20", "dblur");
        }
    }
    // The key, colour, clipping and deformation filters. The keys and
    // 特定色域変換 get a green key colour (an unset one passes the picture on),
    // 特定色域変換 red as its target. Samples per pixel: the key map 1, the
    // 3 x 3 boundary 9 (クロマキー, カラーキー and 特定色域変換 at 境界補正 1),
    // エッジ抽出 9, グラデーション 2 (gradient, then its blend), マスク 1,
    // ラスター at its defaults the spread of the neighbouring rows' shifts
    // (about 2 x 100 x 2 pi / 100 + 1 = 14), 極座標変換 up to 16 x 2; the clips
    // read none, クリッピング and リサイズ at their defaults pass the picture on.
    const std::vector<std::pair<const wchar_t*, double>> keyed = {
        {L"クロマキー", 11}, {L"カラーキー", 10},  {L"ルミナンスキー", 1}, {L"エッジ抽出", 9},  {L"色調補正", 1},
        {L"グラデーション", 2}, {L"単色化", 1},     {L"特定色域変換", 11},  {L"拡張色設定", 0},  {L"クリッピング", 0},
        {L"斜めクリッピング", 0}, {L"扇クリッピング", 0}, {L"マスク", 1},     {L"波紋", 1},        {L"ラスター", 14},
        {L"極座標変換", 32}, {L"リサイズ", 0},
    };
    for (const auto& [name, samples] : keyed) {
        if (!wanted(System::wideToUtf8(name)))
            continue;
        auto effect = create(name);
        if (!effect)
            continue;
        for (Effect::EffectItem* item : effect->items)
            if (auto* colour = dynamic_cast<Effect::EffectItemColor*>(item); colour && colour->none) {
                const bool target = colour->name == L"変換後の色";
                colour->r = target ? 255 : 0, colour->g = target ? 0 : 255, colour->b = 0, colour->none = false;
            }
        const double rate = videoRate(*effect, samples > 20 ? 4 : 10);
        rows.push_back({System::wideToUtf8(name), rate, samples, false, copyBound, processorMs});
    }
    // ディスプレイスメントマップ at its defaults (the circle, ぼかし 5) but
    // with the map spread over the picture (元のサイズに合わせる) and an amount
    // for each method, so every pixel is displaced. Samples per pixel: the
    // four corner reads of the map and one of the picture; 回転変形 20 turns
    // the pixel square by 72 degrees inside the circle, a 2 x 2 box of the
    // picture. Where the map's blurred edge lies far from its centre the
    // corners turn by different angles and the box grows (up to 16 x 16).
    for (const auto& [label, method, samples] :
         {std::tuple<const char*, int, double>{"移動変形", 0, 5}, {"拡大変形", 1, 5}, {"回転変形", 2, 8}}) {
        if (!wanted("ディスプレイスメントマップ"))
            break;
        auto effect = std::dynamic_pointer_cast<Effect::DisplacementFilter>(
            effects->createEffect(Effect::DisplacementFilter::Name));
        if (!effect) {
            std::printf("ディスプレイスメントマップ is not registered\n");
            break;
        }
        effect->fit.value = true;
        effect->method.value = method;
        effect->moveX.setValue(20, 0);
        effect->moveY.setValue(-20, 0);
        effect->scale.setValue(50, 0);
        effect->turn.setValue(20, 0);
        const double rate = videoRate(*effect, 10);
        rows.push_back({std::string("ディスプレイスメントマップ ") + label, rate, samples, false, copyBound, processorMs});
        if (method == 0) {
            // ffmpeg's displace moves each pixel by two map planes (here the
            // picture itself, split three ways), nearest-pixel.
            const double peer = Bench::ffmpegRate(
                input, "-filter_complex '[0]split=3[a][b][c];[a][b][c]displace' -f rawvideo", "-frames:v 1",
                peerFrames, 1, rawInput);
            std::printf("ディスプレイスメントマップ 移動変形: %.1f frames/s; ffmpeg displace %.1f frames/s; ratio %.2f\n",
                        rate, peer, peer > 0 ? rate / peer : 0.0);
        }
    }
    // The light, decoration, processing and placement filters at their
    // defaults. Samples per pixel of the input from the passes' formulas:
    // グロー two streaks of 50 (2 x 99) on a canvas 100 larger, the threshold,
    // ぼかし 1 (3 + 3) and the add; 発光 radii 250, 125 (compute passes, 2 loads
    // per pass), 62 and 31 (pixel passes) and the threshold and adds; 閃光 the
    // radial blur at 75 (zoom 4: N = 2202 on a canvas 16 times the picture)
    // and the adds; 拡散光 ぼかし 12 and the diffusion; ライト four windows of
    // 51 and the copy; 縁取り a 10 x 11 kernel and the copy; ドロップシャドウ
    // ぼかし 10 and the draws; 凸エッジ 1 + 2 x 4; シャープ ぼかし 5 and 2;
    // ノイズ除去 5 x 5; ノイズ six octaves of 8; モザイク about 2 (the
    // averaging passes read each pixel once); オフスクリーン描画 one sample
    // of the object per pixel of the frame-sized picture; 画像ループ one
    // sample per pixel of its single tile; オブジェクト分割 the copies of
    // 100 pieces and their draws through the output; フェード, ワイプ (the
    // frame lies between its fades), 振動 and 材質設定 change only the drawing
    // state.
    {
        // The output the pieces of オブジェクト分割 draw through: each piece
        // copied into a frame-sized picture where it lies. It places the
        // object by its drawing state alone (オフスクリーン描画 asks).
        class PieceOutput : public Effect::EffectBase {
        public:
            PieceOutput()
                : EffectBase(L"出力", Effect::EffectType::Output, Effect::MediaType::Video,
                             Effect::MediaType::Video, L"")
            {
            }
            std::shared_ptr<EffectBase> create() override { return std::make_shared<PieceOutput>(); }
            Render::RenderObject::DrawState getOutputView(Render::RenderObject& r) override { return r.drawState; }
            void outputVideo(Render::RenderObject& r, Media::RenderBuffer&,
                             std::unique_ptr<Media::ResourceBuffer>& picture) override
            {
                Shader::ShaderList& list = *Shader::ShaderList::published();
                const float left = r.drawState.x + (W - static_cast<float>(picture->getWidth())) * 0.5f;
                const float top = r.drawState.y + (H - static_cast<float>(picture->getHeight())) * 0.5f;
                const int32_t offset[2] = {-static_cast<int>(left), -static_cast<int>(top)};
                std::memcpy(list.constants, offset, sizeof offset);
                list.updateConstants();
                list.copyOffsetShader.draw(frame, *picture, &list.constantBuffer);
            }
            Media::ResourceBuffer frame{W, H};
        };
        auto output = std::make_shared<PieceOutput>();
        Media::RenderBuffer target(Media::Format::R16G16B16A16Float);
        target.createTexture2D(W, H);
        const std::vector<std::pair<const wchar_t*, double>> placed = {
            {L"グロー", 206},      {L"発光", 402},         {L"閃光", 35234},        {L"拡散光", 56},
            {L"ライト", 205},      {L"縁取り", 111},       {L"ドロップシャドウ", 48}, {L"凸エッジ", 9},
            {L"シャープ", 26},     {L"ノイズ除去", 25},    {L"インターレース解除", 3}, {L"ノイズ", 48},
            {L"モザイク", 2},      {L"オフスクリーン描画", 1}, {L"画像ループ", 1},     {L"オブジェクト分割", 2},
            {L"フェード", 0},      {L"ワイプ", 0},
            {L"振動", 0},          {L"材質設定(カメラ制御)", 0},
        };
        for (const auto& [name, samples] : placed) {
            if (!wanted(System::wideToUtf8(name)))
                continue;
            auto effect = create(name);
            if (!effect)
                continue;
            // オブジェクト分割's pieces go through the program's own 基本出力
            // (each piece drawn over the frame where it lies); the others
            // through the stand-in.
            std::shared_ptr<Effect::EffectBase> drawer = output;
            if (std::wstring(name) == L"オブジェクト分割")
                drawer = effects->createEffect(L"基本出力");
            object->effects = {drawer, drawer, effect};
            render.objectList = std::make_shared<Render::ObjectList>(Render::ObjectList{object});
            const double t = perRunTimed(samples > 10000 ? 1 : samples > 100 ? 4 : 10, [&] {
                render.drawState = {};
                render.drawState.target = &target;
                render.index = 0;
                render.num = 1;
                render.offscreenDrawn = render.skipOutputTransform = false;
                effect->filterVideo(render, source.clone());
            });
            bool bound = false;
            const double rate = passRate(t, copy, bound);
            rows.push_back({System::wideToUtf8(name), rate, samples, false, bound, processorMs});
        }
        // The light filters, レンズブラー and 縁取り beside ffmpeg's nearest
        // graphs (15 frames a run, 12 for the last two: its graphs run a few
        // frames a second).
        for (const std::string name : {"グロー", "発光", "ライト", "レンズブラー", "縁取り"}) {
            if (!only.empty() && !wanted(name))
                continue;
            auto effect = create(System::utf8ToWide(name).c_str());
            if (!effect)
                continue;
            object->effects = {output, output, effect};
            render.objectList = std::make_shared<Render::ObjectList>(Render::ObjectList{object});
            auto ours = [&] {
                const double t = perRun(4, [&] {
                    render.drawState = {};
                    render.drawState.target = &target;
                    render.index = 0;
                    render.num = 1;
                    effect->filterVideo(render, source.clone());
                });
                bool bound = false;
                return passRate(t, copy, bound);
            };
            const std::string nearest = nearestPeerGraph(name);
            if (!nearest.empty()) {
                besidePeer(name, ours, input, 12, nearest, name == "縁取り" ? "morpho dilate" : "convolve");
                continue;
            }
            const char* peer = name == "発光" ? "gblur x4" : name == "グロー" ? "dblur x2" : "boxblur";
            besidePeer(name, ours, input, 15, lightPeerGraph(name), peer);
        }
        object->effects.clear();
        render.objectList.reset();
    }
    std::remove(input.c_str());
    std::remove(folder.c_str());
    // Audio: stereo blocks of one frame at 48 kHz and 30 fps, a frame inside
    // the fades so the ramp runs.
    const uint32_t blockSamples = 1600;
    for (const wchar_t* name : {L"音量フェード", L"モノラル化", L"音量調整"}) {
        if (!wanted(System::wideToUtf8(name)))
            continue;
        auto effect = effects->createEffect(name);
        auto block = std::make_unique<Media::AudioBlockBuffer>();
        block->allocate(blockSamples, 2);
        for (uint32_t c = 0; c < 2; ++c)
            std::fill(block->getChannel(c), block->getChannel(c) + blockSamples, 0.25f);
        render.frame = 5;
        render.time = 5;
        const int runs = 20000;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < runs; ++i) {
            render.leftGain = render.rightGain = 1;
            block = effect->filterAudio(render, std::move(block));
        }
        const double blocksPerSecond = runs / seconds(start);
        rows.push_back({System::wideToUtf8(name), blocksPerSecond, blockSamples, true});
    }

    std::printf("\n%-16s %14s %18s %22s %6s %14s\n", "filter (1080p)", "frames/s", "samples per pixel", "samples/s",
                "load", "processor ms");
    for (const Row& row : rows) {
        if (row.audio) {
            const double samples = row.framesPerSecond * row.samplesPerPixel;
            std::printf("%-16s %14.1f %18s %16.3g (%.0fx real time) %6.1f\n", row.name.c_str(),
                        row.framesPerSecond, "audio", samples, samples / 48000, row.load);
        } else if (row.copyBound) {
            std::printf("%-16s %14s %18.0f %22s %6.1f %14.1f (within the copy's noise; with the copy %.1f frames/s)\n",
                        row.name.c_str(), "copy-bound", row.samplesPerPixel, "-", row.load, row.processor,
                        row.framesPerSecond);
        } else {
            std::printf("%-16s %14.1f %18.0f %22.3g %6.1f %14.1f\n", row.name.c_str(), row.framesPerSecond,
                        row.samplesPerPixel, row.framesPerSecond * row.samplesPerPixel * W * H, row.load,
                        row.processor);
        }
    }
    std::vector<const Row*> order;
    for (const Row& row : rows)
        if (!row.audio)
            order.push_back(&row);
    std::sort(order.begin(), order.end(),
              [](const Row* a, const Row* b) { return a->framesPerSecond < b->framesPerSecond; });
    std::printf("slowest: ");
    for (size_t i = 0; i < std::min<size_t>(3, order.size()); ++i)
        std::printf("%s%s (%.1f frames/s)", i ? ", " : "", order[i]->name.c_str(), order[i]->framesPerSecond);
    std::printf("\n");
    if (bokashi10 > 0)
        std::printf("ぼかし at 範囲 10: %.3g samples/s (44 samples per pixel), the mark for filters of more than 100 "
                "samples per pixel\n",
                bokashi10 * 44 * W * H);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    const int result = run(std::vector<std::string>(argv + 1, argv + argc));
    // The services went with run(); the toolkit application a service made
    // goes before exit. Left to the exit handlers, the settings file and the
    // application were destroyed after what they use, the program crashed
    // and a buffered stdout lost every figure.
    Platform::Ui::shutdownApplication();
    return result;
}
