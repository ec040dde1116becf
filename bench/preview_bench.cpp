// Measures the preview pane (the real pane on an offscreen window, frames
// rendered on the GPU) with a light 1920x1080 scene at 30 frames/s: one
// 1920x1080 picture and one sound read through the audio cache.
// - playback, 10 s, played as a user plays a project: its first frame shown
//   in the paused preview, then play after a user's pause of half a second:
//   frames painted per second over the whole playback (from play to its end,
//   the wait for the first frame included), frames dropped (%), the start
//   (play to the first frame painted) on its own line, and the pane's time per
//   frame (the player's frame made a bitmap, scaled into the picture area and
//   painted; the player makes the picture at the area's size where that is a
//   reduction, so the pane copies it), the paints over 4 ms and where in the
//   playback they fell, and the size the pictures came at. Targets: 30
//   frames/s, under 1 % dropped, under 8 ms. Beside
//   it, the start with nothing made ahead: play pressed at once after the
//   cursor moved to the middle of the scene, and the stop that follows with
//   the read-ahead in flight.
// - scrubbing: cursor moves to frames spread over the scene, each timed from
//   the move to the rendered frame painted in the pane: median and worst, and
//   the paint time of those frames. Target: median under 50 ms.
// Beside ffmpeg decoding the same picture as a 30 frames/s stream of 10 s and
// scaling every frame to the picture area (flags=area), start-up taken out.
#include "bench/bench_effects.h"
#include "bench/peer_tool.h"
#include "bench/quiet_hosts.h"
#include "core/event_service.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "effect/effect_service.h"
#include "io/input/input_service.h"
#include "media/direct2d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "media/xaudio2_service.h"
#include "platform/audio/audio.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/render_service.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

constexpr int PlaySeconds = 10;
constexpr int Scrubs = 60;

// A 1920x1080 picture of gradients (so that scaling has work to do).
std::shared_ptr<Media::ImageBuffer> makePicture()
{
    auto image = Media::ImageBuffer::create(Media::Format::R8G8B8A8Unorm, 1920, 1080);
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            uint8_t* p = image->row(y) + 4 * x;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
        }
    return image;
}

double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The pane's handling of each rendered frame, timed by a listener before its own and one after.
struct PaneTimes {
    Clock::time_point started, firstShown;
    std::vector<double> playback, preview;
    int lastPreviewFrame = -1;
    uint32_t madeWidth = 0, madeHeight = 0; // the player's picture of the last frame painted
};

int run(const std::string& folder)
{
    Platform::Audio::useNullDevice(true);
    System::ServiceStack services, panes;
    services.acquire<Setting::SettingService>();
    services.acquire<Media::ImageService>();
    services.acquire<Media::Direct3DService>();
    services.acquire<Media::XAudio2Service>();
    services.acquire<Media::Direct2DService>();
    services.acquire<Resource::ResourceService>();
    Event::EventService* events = services.acquire<Event::EventService>();
    services.acquire<Plugin::InputService>();
    services.acquire<Cache::CacheService>();
    Effect::EffectService::builtInEffects = {Bench::registerPictureAndSoundEffects, nullptr};
    services.acquire<Effect::EffectService>();
    Effect::EffectService::builtInEffects = {};
    services.acquire<Undo::UndoService>();
    Edit::EditService* edit = services.acquire<Edit::EditService>();
    Render::RenderService* render = services.acquire<Render::RenderService>();
    services.acquire<Window::ShortcutManager>();
    services.acquire<Window::WindowMouseService>();
    Window::WindowService* window = services.acquire<Window::WindowService>();
    Platform::Ui::TestInput::activate();
    Platform::Ui::TestInput::resizeWindow(1280, 800);

    PaneTimes times;
    events->videoFrameRendered.push_back([&](Render::RenderTaskType, int) { times.started = Clock::now(); });
    Component::PreviewEditComponent* preview = panes.acquire<Component::PreviewEditComponent>();
    events->videoFrameRendered.push_back([&](Render::RenderTaskType type, int frame) {
        const double spent = ms(times.started, Clock::now());
        if (type == Render::RenderTaskType::Playback) {
            if (times.playback.empty())
                times.firstShown = Clock::now();
            times.playback.push_back(spent);
            if (const auto& made = render->player.shownPicture())
                times.madeWidth = made->width, times.madeHeight = made->height;
        } else if (type == Render::RenderTaskType::Preview) {
            times.preview.push_back(spent);
            times.lastPreviewFrame = frame;
        }
    });
    preview->left = 0, preview->top = 0, preview->right = 1, preview->bottom = 1, preview->area = 4, preview->hide = 0;
    window->updateWindowLayout();
    Platform::Ui::TestInput::wait(20);

    Edit::Scene& scene = *edit->currentScene;
    scene.width = 1920;
    scene.height = 1080;
    scene.videoRate = 30;
    scene.videoScale = 1;
    scene.audioRate = 48000;
    const int frames = PlaySeconds * 30;
    scene.lastFrame = frames - 1;
    const std::string tone = folder + "/tone.wav", png = folder + "/picture.png";
    if (std::system(("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                     std::to_string(PlaySeconds) + " -ac 2 -c:a pcm_f32le '" + tone + "'")
                        .c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the tone\n");
        return 1;
    }
    auto& picture = scene.createObject(Bench::PictureInput::Name, 0, 0, frames - 1);
    const std::shared_ptr<Media::ImageBuffer> pixels = makePicture();
    dynamic_cast<Bench::PictureInput&>(*picture->effects[0]).picture = pixels;
    auto& sound = scene.createObject(Bench::CachedSound::Name, 1, 0, frames - 1);
    dynamic_cast<Bench::CachedSound&>(*sound->effects[0]).path = System::utf8ToWide(tone);
    scene.updateLayerObject();

    // The paused preview shows the first frame; a user then takes a moment to press play.
    edit->setCursorFrame(0);
    if (!Platform::Ui::processMessagesUntil([&] { return times.lastPreviewFrame == 0; }, 20000)) {
        std::fprintf(stderr, "the first frame never reached the pane\n");
        return 1;
    }
    Platform::Ui::processMessagesUntil([] { return false; }, 500);

    // Playback.
    Render::MoviePlayer& player = render->player;
    const Clock::time_point playStart = Clock::now();
    player.play(false);
    Platform::Ui::processMessagesUntil([&] { return !player.isPlaying(); }, 120000);
    const double played = ms(playStart, Clock::now()) / 1000.0;
    const double startLatency = times.playback.empty() ? 0 : ms(playStart, times.firstShown);
    const auto& s = player.statistics;
    const int painted = int(times.playback.size());
    const int lost = frames - s.shown;

    // Scrubbing: frames spread over the scene, never the one shown.
    std::vector<double> latency;
    for (int i = 0; i < Scrubs; ++i) {
        const int frame = (i * 97 + 13) % frames;
        if (frame == scene.cursorFrame)
            continue;
        const Clock::time_point start = Clock::now();
        edit->setCursorFrame(frame);
        if (!Platform::Ui::processMessagesUntil([&] { return times.lastPreviewFrame == frame; }, 10000)) {
            std::fprintf(stderr, "frame %d never reached the pane\n", frame);
            return 1;
        }
        latency.push_back(ms(start, Clock::now()));
    }

    // The start with nothing made ahead: play at once after a cursor move.
    const std::vector<double> paints = std::move(times.playback);
    edit->setCursorFrame(frames / 2);
    times.playback.clear();
    const Clock::time_point coldStart = Clock::now();
    player.play(false);
    Platform::Ui::processMessagesUntil([&] { return !times.playback.empty(); }, 20000);
    const double coldLatency = times.playback.empty() ? 0 : ms(coldStart, times.firstShown);
    // The stop with the read-ahead in flight: it cancels the player's requests and waits for none.
    const Clock::time_point stopStart = Clock::now();
    player.stop(true);
    const double stopLatency = ms(stopStart, Clock::now());
    const Component::PictureRect area = preview->picture.video.pictureRect;
    const int areaWidth = area.right - area.left, areaHeight = area.bottom - area.top;

    // ffmpeg: the same picture decoded as a 30 frames/s stream and scaled to the picture area.
    const std::string rgba = folder + "/picture.rgba";
    if (FILE* f = std::fopen(rgba.c_str(), "wb")) {
        for (uint32_t y = 0; y < 1080; ++y)
            std::fwrite(pixels->row(y), 1, 1920 * 4, f);
        std::fclose(f);
    }
    std::system(("ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt rgba -s 1920x1080 -i '" + rgba + "' '" + png + "'")
                    .c_str());
    const double peer = Bench::ffmpegRate(png,
                                          "-vf scale=" + std::to_string(areaWidth) + ":" + std::to_string(areaHeight) +
                                              ":flags=area -f null",
                                          "-frames:v 30", frames, 30,
                                          "-threads 1 -loop 1 -framerate 30 -t " + std::to_string(PlaySeconds));

    std::system("uptime");
    std::printf("preview pane 1280x800, picture area %dx%d, a 1920x1080 scene at 30 frames/s "
                "(one 1920x1080 picture, one sound):\n",
                areaWidth, areaHeight);
    std::printf("playback %d s: %d frames painted in %.2f s = %.1f frames/s (target 30); "
                "dropped %d of %d = %.2f %% (target under 1 %%)\n",
                PlaySeconds, painted, played, painted / played, lost, frames, 100.0 * lost / frames);
    std::printf("  start: the first frame painted %.1f ms after play; then %d frames in %.2f s\n", startLatency,
                std::max(painted - 1, 0), played - startLatency / 1000.0);
    std::printf("  start with nothing made ahead (play at once after a cursor move): the first frame painted %.1f ms "
                "after play; the stop then (the read-ahead in flight) returned in %.2f ms\n",
                coldLatency, stopLatency);
    std::printf("  paint per playback frame (bitmap, scale, paint; pictures made at %ux%u): median %.2f ms, worst "
                "%.2f ms (target under 8 ms)\n",
                times.madeWidth, times.madeHeight, Bench::median(paints), worst(paints));
    std::string slow;
    int slowCount = 0;
    for (size_t i = 0; i < paints.size(); ++i)
        if (paints[i] > 4.0) {
            ++slowCount;
            char item[48];
            std::snprintf(item, sizeof item, " %zu:%.1f", i, paints[i]);
            slow += item;
        }
    std::printf("  paints over 4 ms: %d of %zu (frame:ms)%s\n", slowCount, paints.size(), slow.c_str());
    std::printf("scrubbing, %zu cursor moves: move to painted frame median %.1f ms, worst %.1f ms (target median "
                "under 50 ms); paint median %.2f ms\n",
                latency.size(), Bench::median(latency), worst(latency), Bench::median(times.preview));
    const double ours = Bench::median(paints) > 0 ? 1000.0 / Bench::median(paints) : 0;
    if (peer > 0)
        std::printf("ffmpeg decoding the picture as a stream and scaling each frame to %dx%d (flags=area, one thread): "
                    "%.1f frames/s; the pane's paint alone would allow %.1f frames/s (ratio %.2f)\n",
                    areaWidth, areaHeight, peer, ours, ours / peer);
    panes.releaseAll();
    return 0;
}

} // namespace

int main()
{
    const std::string folder = "/tmp/velmora_preview_bench_" + std::to_string(::getpid());
    std::system(("mkdir -p '" + folder + "'").c_str());
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Platform::Ui::initializeApplication();
    Bench::QuietHosts hosts;
    const int result = run(folder); // the services go before the toolkit application
    Platform::Ui::shutdownApplication();
    std::system(("rm -rf '" + folder + "'").c_str());
    return result;
}
