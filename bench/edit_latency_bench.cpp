// Measures how long an edit takes, from its start to its end, when it comes
// while the preview draws a heavy frame: a figure over twelve 6000x4000
// photos (decoded again for each try), a 1920x1080 photo under a long blur,
// and a nested scene that holds the twelve photos. Each try asks for the
// preview frame, waits a random part of that frame's time alone, then moves
// the figure in an edit transaction on this (the main) thread, and asks for
// the edited frame as the preview does. Printed: each frame's time alone,
// then the edit's time (median and 95th percentile) per frame kind.
//
// The same source built against the program as it was before frames let the
// project lock go while they load and gave way to edits (a worktree at that
// commit) gives the figures to set beside these; run both in one session.
// Target: the 95th percentile under 100 ms. The machine's load (uptime) is
// printed before the figures.
// Arguments: the number of tries per kind (default 20); with a second
// argument "marks" the timeline of each kind's slowest edit is printed too
// (what each thread did, from the frame's request to the edit's end).
#include "bench/export_stack.h"
#include "core/service.h"
#include "effect/effect_base.h"
#include "effect/effect_item.h"
#include "platform/os/timeline.h"
#include "platform/ui/application.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/image_cache.h"
#include "render/render_ticket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

void printUptime()
{
    std::fflush(stdout);
    if (std::system("uptime") != 0)
        std::printf("uptime: (unknown)\n");
    std::fflush(stdout);
}

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

const std::string Head = "\r\nvideo.width=1920\r\nvideo.height=1080\r\nvideo.rate=30\r\nvideo.scale=1\r\n"
                         "audio.rate=48000\r\n";

// An object section: its layer, scene and effects ("name\r\nkey=value..." each).
std::string object(int& index, int layer, int scene, const std::vector<std::string>& effects)
{
    const std::string n = std::to_string(index++);
    std::string text = "[" + n + "]\r\nlayer=" + std::to_string(layer) + "\r\nscene=" + std::to_string(scene) +
                       "\r\nframe=0,299\r\n";
    for (size_t e = 0; e < effects.size(); ++e)
        text += "[" + n + "." + std::to_string(e) + "]\r\neffect.name=" + effects[e];
    return text;
}

std::string figureOnTop(int& index, int layer)
{
    return object(index, layer, 0, {"図形\r\nサイズ=200\r\n", "標準描画\r\nX=0\r\n"});
}

std::string photos(int& index, int scene, const std::vector<std::string>& files)
{
    std::string text;
    for (size_t i = 0; i < files.size(); ++i)
        text += object(index, int(i), scene,
                       {"画像ファイル\r\nファイル=" + files[i] + "\r\n",
                        "標準描画\r\nX=" + std::to_string(int(i % 4) * 480 - 720) + "\r\nY=" +
                            std::to_string(int(i / 4) * 360 - 360) + "\r\n拡大率=7\r\n"});
    return text;
}

struct Kind {
    const char* name;
    std::string project;
    bool decodesAgain; // the pictures are decoded again for each try
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

} // namespace

int main(int argc, char** argv)
{
    const int tries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const bool marks = argc > 2 && std::string(argv[2]) == "marks";
    const std::string folder = "/tmp/velmora_edit_latency_" + std::to_string(::getpid());
    std::system(("mkdir -p '" + folder + "'").c_str());
    // One 6000x4000 photo, copied under twelve names: each is decoded on its own.
    const std::string first = folder + "/photo0.jpg";
    if (std::system(("convert -size 600x400 plasma:fractal -resize 6000x4000! -quality 92 '" + first + "'").c_str()) !=
        0) {
        std::printf("ImageMagick's convert failed: not run\n");
        return 1;
    }
    std::vector<std::string> files{first};
    for (int i = 1; i < 12; ++i) {
        files.push_back(folder + "/photo" + std::to_string(i) + ".jpg");
        std::system(("cp '" + first + "' '" + files.back() + "'").c_str());
    }
    const std::string still = folder + "/still.png";
    std::system(("convert -size 480x270 plasma:fractal -resize 1920x1080! '" + still + "'").c_str());

    std::vector<Kind> kinds;
    {
        int index = 0;
        std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root" + Head + photos(index, 0, files);
        text += figureOnTop(index, 12);
        kinds.push_back({"twelve 6000x4000 photos", text, true});
    }
    {
        int index = 0;
        std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root" + Head;
        text += object(index, 0, 0,
                       {"画像ファイル\r\nファイル=" + still + "\r\n", "標準描画\r\n", "ぼかし\r\n範囲=400\r\n",
                        "ぼかし\r\n範囲=300\r\n光の強さ=20\r\n", "ぼかし\r\n範囲=200\r\n"});
        text += figureOnTop(index, 1);
        kinds.push_back({"a long blur (three blurs of a 1920x1080 photo)", text, false});
    }
    {
        int index = 0;
        std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root" + Head + "[scene.1]\r\nscene=1\r\nname=Inner" +
                           Head + photos(index, 1, files);
        text += object(index, 0, 0, {"シーン\r\nシーン=1\r\n", "標準描画\r\n"});
        text += figureOnTop(index, 1);
        kinds.push_back({"a nested scene of the twelve photos", text, true});
    }

    Platform::Ui::initializeApplication();
    System::ServiceStack services;
    Bench::ExportStack stack = Bench::acquireExportStack(services);
    Edit::EditService& edit = *stack.edit;
    Render::RenderService& render = *Render::RenderService::Get();
    Cache::ImageCache& images = *Cache::CacheService::Get()->imageCache;
    std::mt19937 random(79);

    struct Result {
        const char* name;
        double alone;
        std::vector<double> edits;
        std::vector<Platform::Timeline::Mark> slowest; // with marks
    };
    std::vector<Result> results;
    for (const Kind& kind : kinds) {
        const std::string path = folder + "/project.vmp2";
        std::ofstream(path, std::ios::binary) << kind.project;
        if (!edit.loadProject(wide(path), false, true)) {
            std::printf("%s: the project did not load\n", kind.name);
            continue;
        }
        Edit::Scene& scene = *edit.currentScene;
        std::shared_ptr<Edit::Object> figure;
        for (int layer = 0; layer <= scene.lastLayer; ++layer)
            for (const auto& o : scene.getLayer(layer).objects)
                if (!o->effects.empty() && std::wstring(o->effects[0]->name) == L"図形")
                    figure = o;
        Effect::EffectItem* x = nullptr;
        if (figure && figure->effects.size() > 1)
            for (Effect::EffectItem* item : figure->effects[1]->items)
                if (item->name == L"X")
                    x = item;
        if (!x) {
            std::printf("%s: no figure to move\n", kind.name);
            continue;
        }
        auto preview = [&] {
            return render.videoWorker.requestFrameImage(Render::RenderTaskType::Preview, 0, {});
        };
        auto fresh = [&] {
            if (kind.decodesAgain)
                images.cache.clear();
        };
        // The frame's time alone: the median of three.
        std::vector<double> alone;
        preview()->wait(); // pipelines, pooled pictures
        for (int i = 0; i < 3; ++i) {
            fresh();
            const auto start = Clock::now();
            preview()->wait();
            alone.push_back(msSince(start));
        }
        Result result{kind.name, percentile(alone, 0.5), {}, {}};
        std::uniform_real_distribution<double> landing(0.0, std::min(result.alone, 4000.0));
        int moved = 0;
        for (int i = 0; i < tries; ++i) {
            fresh();
            if (marks)
                Platform::Timeline::start();
            auto ticket = preview();
            std::this_thread::sleep_for(std::chrono::microseconds(int64_t(landing(random) * 1000)));
            const auto start = Clock::now();
            Platform::Timeline::mark("edit begins", 0);
            {
                Edit::UpdateSection update(edit);
                Platform::Timeline::mark("edit holds the lock", 0);
                x->fromString(std::to_string(++moved % 400));
                update.updateSettingValue = true;
                update.notifyEdit = true;
            }
            Platform::Timeline::mark("edit ends", 0);
            const double took = msSince(start);
            if (marks) {
                std::vector<Platform::Timeline::Mark> recorded = Platform::Timeline::stop();
                if (result.edits.empty() || took > *std::max_element(result.edits.begin(), result.edits.end()))
                    result.slowest = std::move(recorded);
            }
            result.edits.push_back(took);
            // The preview asks for the edited frame.
            ticket->cancel();
            preview()->wait();
            ticket->wait();
        }
        results.push_back(std::move(result));
    }
    services.releaseAll();
    Platform::Ui::shutdownApplication();
    std::system(("rm -rf '" + folder + "'").c_str());

    printUptime();
    for (const Result& r : results) {
        std::printf("%s: frame alone %.0f ms; an edit during it: median %.1f ms, 95th percentile %.1f ms, "
                    "longest %.1f ms (%zu tries)\n",
                    r.name, r.alone, percentile(r.edits, 0.5), percentile(r.edits, 0.95),
                    percentile(r.edits, 1.0), r.edits.size());
        if (r.slowest.empty())
            continue;
        int64_t origin = r.slowest.front().ns;
        for (const Platform::Timeline::Mark& m : r.slowest)
            if (std::string(m.what) == "edit begins")
                origin = m.ns;
        for (const Platform::Timeline::Mark& m : r.slowest)
            std::printf("    %9.1f ms  thread %6d  %s %lld\n", double(m.ns - origin) / 1e6, m.thread, m.what,
                        (long long)m.id);
    }
    return 0;
}
