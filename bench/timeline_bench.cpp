// The timeline window on the offscreen main window at 1920 x 1080 with 1,000
// objects over 50 layers (a third of them sound with waveforms, each with a
// name and two mid-points). Prints, in ms: a full repaint, one row, one step
// of the play cursor, and one drag step of 20 selected objects across
// obstacles; beside ImageMagick drawing the same bars into a
// picture of that size, and the ratio.
#include "app/wiring.h"
#include "bench/peer_tool.h"
#include "bench/quiet_hosts.h"
#include "bench/window_stack.h"
#include "core/service.h"
#include "effect/effect_base.h"
#include "effect/effect_service.h"
#include "effect/effect_types.h"
#include "media/audio_buffer.h"
#include "platform/ui/application.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_object.h"
#include "tests/support/noise_waveform.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A picture source and a sound source with a waveform of 128 columns a frame.
template <uint8_t Media>
class BenchSource : public Effect::EffectBase {
public:
    // The names here are the same strings main passes to createObject, so change both together.
    BenchSource()
        : EffectBase(Media == Effect::MediaType::Audio ? L"音声ファイル" : L"画像ファイル", Effect::EffectType::Input,
                     Media, Media, L"bench")
    {
    }
    std::shared_ptr<EffectBase> create() override { return std::make_shared<BenchSource>(); }
    std::shared_ptr<Media::WaveformBuffer> getWaveform() override { return Media == Effect::MediaType::Audio ? wave() : nullptr; }
    double getWaveformPosition(Render::RenderObject& object) override
    {
        // Frames since the object's start times 128 columns: 10 frames in gives column 1280.
        // Without an object behind it the start counts as 0.
        return (object.time - (object.object ? object.object->start : 0)) * 128.0;
    }
    static std::shared_ptr<Media::WaveformBuffer> wave()
    {
        // Made on the first call and shared from then on, so its cost falls once and not per
        // object. An object of 40 frames needs 128 * 40 = 5120 columns of it.
        static const std::shared_ptr<Media::WaveformBuffer> shared = TestKit::noiseWaveform(128 * 200, 1);
        return shared;
    }
};

// The outputs a new object of each source gets.
template <uint8_t Media>
class BenchOutput : public Effect::EffectBase {
public:
    BenchOutput()
        : EffectBase(Media == Effect::MediaType::Audio ? L"音声再生" : L"標準描画", Effect::EffectType::Output, Media,
                     Media, L"bench")
    {
    }
    std::shared_ptr<EffectBase> create() override { return std::make_shared<BenchOutput>(); }
};

// Passed to EffectService as an entry of builtInEffects in main; without these four types the
// object names used there would have nothing registered for them here.
void registerBenchEffects(Effect::EffectService& service)
{
    service.registerEffect<BenchOutput<Effect::MediaType::Video>>();
    service.registerEffect<BenchOutput<Effect::MediaType::Audio>>();
    service.registerEffect<BenchSource<Effect::MediaType::Video>>();
    service.registerEffect<BenchSource<Effect::MediaType::Audio>>();
}

// ImageMagick drawing the same visible bars (without names: its text needs a font
// setup this machine's policy refuses) into a 1920 x 1080 picture.
double peerPaint(const std::vector<std::array<int, 4>>& bars)
{
    std::string draw;
    for (const auto& b : bars) {
        // MVG takes a rectangle as two opposite corners, not as a corner and a size, which is why
        // Figures::bars holds corners too.
        draw += " rectangle " + std::to_string(b[0]) + "," + std::to_string(b[1]) + " " + std::to_string(b[2]) + "," +
                std::to_string(b[3]);
    }
    const std::string file = "/tmp/velmora-timeline-bench.mvg";
    FILE* f = std::fopen(file.c_str(), "w");
    if (!f)
        return -1;
    // A fill colour holds for the shapes after it, so the background has to come first and the
    // bars follow the second fill.
    std::fprintf(f, "viewbox 0 0 1920 1080\nfill '#26282c' rectangle 0,0 1920,1080\nfill '#4a6a8a'%s\n\n", draw.c_str());
    std::fclose(f);
    const std::string command = "convert mvg:" + file + " bmp:/dev/null";
    // The cost of starting ImageMagick and writing a blank picture of the same size, taken off
    // below so that mostly the drawing is left.
    const double base = Bench::timeCommand("convert -size 1920x1080 xc:'#26282c' bmp:/dev/null");
    // The fastest of three runs counts, as other work on the machine can only add time. A negative
    // result from one of them would win the minimum and end as -1 below.
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, Bench::timeCommand(command));
    std::remove(file.c_str());
    return best > 0 && base >= 0 ? best - base : -1;
}

// Filled inside main's inner block and printed after it, so the figures outlive the services they
// were measured on. Times are in milliseconds; bars are x0, y0, x1, y1 in pixels.
struct Figures {
    double full = 0, fullCpu = 0, row = 0, cursor = 0, drag = 0, dragWorst = 0;
    int width = 0, height = 0;
    std::vector<std::array<int, 4>> bars;
};

} // namespace

int main()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform variable must be set before this, because Qt chooses its platform plugin when
    // the application object is made.
    Platform::Ui::initializeApplication();
    Figures figures;
    {
        // Declared before the services, so it is destroyed after them.
        Bench::QuietHosts hosts;
        System::ServiceStack services;
        Window::WindowService* window = Bench::acquireWindowStack(services);
        // The list ends with a null entry and is filled before EffectService is acquired, and the
        // effects are needed before the first createObject below.
        Effect::EffectService::builtInEffects = {registerBenchEffects, nullptr};
        services.acquire<Effect::EffectService>();
        services.acquire<Undo::UndoService>();
        Edit::EditService& edit = *services.acquire<Edit::EditService>();
        Platform::Ui::TestInput::activate();
        int l, t, r, b;
        window->surface->outerRect(l, t, r, b);
        // Outer height less client height is what the frame takes, added so that the client area
        // comes out 1080 high: an outer 1040 around a client 1000 asks for 1120.
        Platform::Ui::TestInput::resizeWindow(1920, 1080 + (b - t) - window->height);
        Platform::Ui::TestInput::wait(50);

        Edit::Scene& scene = *edit.currentScene;
        {
            // Lives only for this block, so the section around the 1,000 insertions is closed
            // before the timeline is acquired.
            Edit::UpdateSection update(edit);
            update.updateLayerObject = true;
            for (int i = 0; i < 1000; ++i) {
                // Object 123 lands on layer 23 in slot 2 and covers frames 100 to 139.
                const int layer = i % 50, slot = i / 50; // 20 objects a layer, 40 frames each, 10 apart
                const bool sound = i % 3 == 0;
                // The end frame is inclusive: start + 39 makes 40 frames, and the next object on
                // the layer starts 50 after this one, so no two overlap.
                auto& object = scene.createObject(sound ? L"音声ファイル" : L"画像ファイル", layer, slot * 50,
                                                  slot * 50 + 39);
                object->midPoints = {13, 26};
            }
        }
        Component::EditComponent* timeline = services.acquire<Component::EditComponent>();
        App::Wiring::wireTimeline(*timeline);
        // Edges are fractions of the window, so the timeline fills it. They take effect through
        // updateWindowLayout, which therefore comes before the sizes are read.
        timeline->left = 0, timeline->top = 0, timeline->right = 1, timeline->bottom = 1, timeline->area = 4;
        window->updateWindowLayout();
        timeline->view.updateZoom(Edit::FrameZoom(20000)); // two pixels a frame: every object in view
        timeline->updateView(-1);
        figures.width = timeline->clientRect.width;
        figures.height = timeline->clientRect.height;
        Component::EditLayerObjectControl& view = *timeline->objectView;
        for (int i = 0; i < 1000; ++i) {
            // Works out the bars for ImageMagick by hand, so it must follow the zoom and row
            // height: 50 frames at two pixels make the step of 100, 40 frames the width of 80, and
            // a row is 26 high. Object 123 spans x 200 to 280 and y 604 to 624 from the view's
            // corner. Rows cut off at the bottom are left out.
            const int layer = i % 50, slot = i / 50, rowTop = view.rect.y + layer * 26;
            if (rowTop + 26 <= view.rect.y + view.rect.height)
                figures.bars.push_back({view.rect.x + slot * 100, rowTop + 6, view.rect.x + slot * 100 + 80, rowTop + 26});
        }

        const int runs = 30;
        // Untimed paints first, so that work done once, such as building the shared waveform,
        // stays out of the average.
        for (int i = 0; i < 3; ++i)
            timeline->procPaint();
        Clock::time_point start = Clock::now();
        const double cpuStart = Bench::threadCpuSeconds();
        for (int i = 0; i < runs; ++i)
            timeline->procPaint();
        // Processor seconds of this thread only. Set against the wall time below, it shows how
        // much of a repaint was waiting or work on other threads.
        figures.fullCpu = (Bench::threadCpuSeconds() - cpuStart) * 1000 / runs;
        figures.full = msSince(start) / runs;

        start = Clock::now();
        // Goes round the visible rows, so the figure averages rows with different mixes of picture
        // and sound objects.
        for (int i = 0; i < runs * 10; ++i)
            view.drawLayer(i % timeline->view.visibleLayers);
        figures.row = msSince(start) / (runs * 10);

        start = Clock::now();
        for (int i = 0; i < runs * 10; ++i) {
            // The scene's frame is set before the timeline is told, so both agree during the step.
            // The cursor advances one frame, two pixels, each time.
            scene.playFrame = i;
            timeline->onPlaybackFrame(2, i);
        }
        figures.cursor = msSince(start) / (runs * 10);
        view.restoreStrip();

        // 20 objects of layer 0 and 1 selected; each step moves them 7 frames, across the others.
        edit.layerObjectMoveSnap = 0;
        Component::LayerObjectEditor& editor = view.editor;
        // Takes the object at index 5 from each of layers 0 to 19, which makes the 20 selected.
        for (int i = 0; i < 20; ++i)
            scene.selection.addObject(scene.getLayer(i).objects[5], scene);
        editor.hoverObject = scene.selection.objects.front();
        // The editor gets its hovered object by hand here, as no mouse move has set it. The press
        // lies 4 pixels inside that object's left edge.
        const int pressX = int(timeline->view.pixelOf(editor.hoverObject->start)) + 4;
        editor.beginEditDrag(Component::LayerObjectEditor::DragMode::MoveObject, pressX, 10, false);
        const int steps = 60;
        double total = 0;
        for (int i = 1; i <= steps; ++i) {
            const Clock::time_point step = Clock::now();
            // The position is counted from the press point, not from the last step: i = 1 gives 14
            // pixels or 7 frames, i = 19 gives 266 pixels, and i = 20 jumps back to 0. The 60
            // steps make three such sweeps.
            editor.dragMove(pressX + (i % 20) * 14, 10, false);
            // Each step is timed alone because the worst one is reported beside the mean.
            const double ms = msSince(step);
            total += ms;
            figures.dragWorst = std::max(figures.dragWorst, ms);
        }
        std::printf("drag moved the first selected object to frame %d (selected %zu)\n", editor.hoverObject->start,
                    scene.selection.objects.size());
        editor.finishEditDrag();
        figures.drag = total / steps;
        scene.selection.clear();
        // The references to edit, scene, timeline and view are not to be used past this point;
        // what is printed later was copied into figures.
        services.releaseAll();
    }
    // Run after the window and services are gone, so the two programs don't compete for the
    // machine.
    const double peer = peerPaint(figures.bars);
    std::system("uptime");
    std::printf("timeline %dx%d, 1,000 objects over 50 layers (a third sound with waveforms), names, mid-points\n",
                figures.width, figures.height);
    std::printf("full repaint: %.2f ms (target < 16 ms); on the processor %.2f ms\n", figures.full, figures.fullCpu);
    // The peer's time is in seconds, hence the 1000. A ratio above 1 means the timeline repaints
    // faster; a failed or non-positive measurement leaves the line out.
    if (peer > 0)
        std::printf("ImageMagick, the visible bars: %.2f ms (ratio %.1fx)\n", peer * 1000,
                    peer * 1000 / figures.full);
    std::printf("one row: %.3f ms (target < 2 ms)\n", figures.row);
    std::printf("one play-cursor step: %.3f ms (target < 1 ms)\n", figures.cursor);
    std::printf("one drag step of 20 selected objects: %.2f ms, worst %.2f ms (target < 16 ms)\n", figures.drag,
                figures.dragWorst);
    Platform::Ui::shutdownApplication();
    return 0;
}
