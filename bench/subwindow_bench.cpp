// Prints the milliseconds of the settings sub-windows' heavy steps, each the
// median of many runs, beside a program written in plain Qt doing the same
// work in the same run (bench_subwindow_peer), with the ratio:
// - the colour window's ring-and-square image rebuilt at 400 px (target 10 ms);
// - one drag step on the colour window's saturation/value square: the move
//   event through to the colour item written in its transaction and the
//   window repainted (target 8 ms);
// The easing curve editor's drag step is bench_curve_drag.
#include "bench/setting_stack.h"
#include "core/event_service.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item_color.h"
#include "effect/effect_service.h"
#include "media/direct2d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "platform/ui/application.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace Input = Platform::Ui::TestInput;
using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A source with one colour item and the output its objects need.
template <uint8_t Type>
class BenchEffect : public Effect::EffectBase {
public:
    static const wchar_t* name() { return Type == Effect::EffectType::Input ? L"ベンチ入力" : L"標準描画"; }
    BenchEffect() : EffectBase(name(), Type, 1, 1, L"ベンチ") {}
    std::shared_ptr<EffectBase> create() override { return std::make_shared<BenchEffect>(); }
    Effect::EffectItemColor color{items, L"色", 255, 128, 0};
};

void registerBenchEffects(Effect::EffectService& s)
{
    s.registerEffect<BenchEffect<Effect::EffectType::Input>>();
    s.registerEffect<BenchEffect<Effect::EffectType::Output>>();
}

struct Figures {
    double ringMs = -1, squareMs = -1;
};

// The ring and square image of a 400 px ring, rebuilt for a new hue each run.
double ringRebuild(Component::EffectColorSettingComponent& w)
{
    Component::EffectColorCircleControl& circle = w.circle;
    circle.placeWidth = circle.placeHeight = 402; // a diameter of 400
    circle.updateRect();
    circle.procMove();
    if (circle.geometry.diameter != 400)
        return -1;
    std::vector<double> runs;
    for (int i = 0; i < 31; ++i) {
        w.hue = float(i) / 31.0f;
        const Clock::time_point start = Clock::now();
        circle.updateImage();
        runs.push_back(ms(start, Clock::now()));
    }
    return median(runs);
}

// Moves with the button held over the square, each through the router, the
// write-back with its transaction and the repaint of the window.
double squareDrag(Component::EffectColorSettingComponent& w, Effect::EffectItemColor& item, Undo::UndoService& undo,
                  Edit::Scene& scene)
{
    Component::EffectColorCircleControl& circle = w.circle;
    const Component::ColorCircleGeometry& g = circle.geometry;
    const int x0 = circle.rect.x + g.left + g.squareOffset, y0 = circle.rect.y + g.top + g.squareOffset;
    const size_t steps = scene.undoHistory.steps.size();
    Input::move(x0 + 5, y0 + 5);
    Input::press(x0 + 5, y0 + 5);
    Input::wait();
    std::vector<double> runs;
    for (int i = 0; i < 200; ++i) {
        const int x = x0 + 5 + (i * 13) % (g.side - 10), y = y0 + 5 + (i * 7) % (g.side - 10);
        const Clock::time_point start = Clock::now();
        Input::move(x, y, Input::None, Input::Left);
        Input::wait();
        runs.push_back(ms(start, Clock::now()));
    }
    Input::release(x0 + 5, y0 + 5);
    Input::wait();
    // The figure counts only when the drag wrote the item and made one step.
    if (scene.undoHistory.steps.size() != steps + 1 || !undo.undo() || item.r != 255 || item.g != 128)
        return -1;
    return median(runs);
}

// The peer's two medians, run beside this program.
bool peerFigures(double& ring, double& drag)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = 0;
    std::string peer(self);
    peer = peer.substr(0, peer.find_last_of('/')) + "/bench_subwindow_peer";
    FILE* out = popen(("QT_QPA_PLATFORM=offscreen '" + peer + "'").c_str(), "r");
    if (!out)
        return false;
    const bool read = std::fscanf(out, "ring %lf drag %lf", &ring, &drag) == 2;
    return pclose(out) == 0 && read;
}

void line(const char* what, double ours, double target, bool peerOk, double peer)
{
    if (ours < 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    std::printf("%s: %.3f ms (target %.0f ms)", what, ours, target);
    if (peerOk && peer > 0)
        std::printf(", plain Qt %.3f ms (ratio %.1fx)", peer, ours / peer);
    std::printf("\n");
}

} // namespace

int main()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Platform::Ui::initializeApplication();
    Figures f;
    {
        System::ServiceStack services;
        const Bench::SettingStack stack = Bench::acquireSettingStack(services, registerBenchEffects, 1920, 1080);
        Window::WindowService* window = stack.window;
        Undo::UndoService* undo = stack.undo;
        Edit::EditService* edit = stack.edit;
        Component::SettingWindows* windows = stack.windows;
        Component::SettingComponent& setting = windows->setting;
        setting.area = Window::WindowClient::AreaCenter;
        setting.left = setting.top = 0;
        setting.right = 0.4f;
        setting.bottom = 1;
        Component::EffectColorSettingComponent& colour = *windows->color;
        colour.area = Window::WindowClient::AreaCenter;
        colour.left = 0.4f;
        colour.top = 0;
        colour.right = colour.bottom = 1;

        Edit::Scene& scene = *edit->currentScene;
        auto object = scene.createObject(L"ベンチ入力", 0, 0, 299);
        auto& item = dynamic_cast<BenchEffect<Effect::EffectType::Input>&>(*object->effects.front()).color;
        colour.setTarget({object, nullptr, nullptr}, &item);
        window->updateWindowLayout();
        Input::wait(20);

        f.ringMs = ringRebuild(colour);
        f.squareMs = squareDrag(colour, item, *undo, scene);
    }
    double peerRing = -1, peerDrag = -1;
    const bool peerOk = peerFigures(peerRing, peerDrag);
    std::system("uptime");
    if (!peerOk)
        std::printf("plain Qt peer (bench_subwindow_peer) did not run\n");
    line("colour ring and square image rebuilt at 400 px", f.ringMs, 10, peerOk, peerRing);
    line("colour square drag step (event, write-back, transaction, repaint)", f.squareMs, 8, peerOk, peerDrag);
    Platform::Ui::shutdownApplication();
    return f.ringMs < 0 || f.squareMs < 0 ? 1 : 0;
}
