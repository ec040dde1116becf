// Prints the milliseconds of one drag step of the time window's curve editor:
// a pointer move through the router to the point's new place, the curve
// values written in their edit transaction and the editor repainted — beside
// a plain Qt widget of the same size doing the same per move
// (bench_peer_qt_curve). Target 8 ms.
#include "bench/setting_stack.h"
#include "core/event_service.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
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
#include "ui/settings/window/setting_windows.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/window_service.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
namespace Input = Platform::Ui::TestInput;

// The template argument picks both the effect type and the name, so the two instantiations
// register as separate effects under separate names. The class's create() returns a new instance
// of the same instantiation, each with its own number item.
template <uint8_t Type>
class BenchEffect : public Effect::EffectBase {
public:
    // The Input name has to match the string main passes to createObject, since the effect is
    // asked for by that text.
    static const wchar_t* name() { return Type == Effect::EffectType::Input ? L"ベンチ入力" : L"標準描画"; }
    BenchEffect() : EffectBase(name(), Type, 1, 1, L"ベンチ") {}
    std::shared_ptr<EffectBase> create() override { return std::make_shared<BenchEffect>(); }
    // Built with the inherited items, with a range of -1000 to 1000 and 0.01 as the last argument.
    // main hangs the dragged curve on the Output effect's copy of this item.
    Effect::EffectItemNumber number{items, L"数値", 0.0, -1000.0, 1000.0, 0.01};
};

// Handed to acquireSettingStack as a callback, so both effects are registered while the stack is
// set up, before main creates its object.
void registerBenchEffects(Effect::EffectService& s)
{
    s.registerEffect<BenchEffect<Effect::EffectType::Input>>();
    s.registerEffect<BenchEffect<Effect::EffectType::Output>>();
}

// The peer's milliseconds per step for a widget of that size; -1 when it failed.
double peerStep(const std::string& folder, int width, int height)
{
    const std::string command =
        folder + "/bench_peer_qt_curve " + std::to_string(width) + " " + std::to_string(height) + " 2>/dev/null";
    // -1 means no run has finished yet, so the first figure is taken as it is; later ones replace
    // it only when smaller.
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        double ms = -1;
        const bool read = std::fscanf(pipe, "%lf", &ms) == 1;
        // pclose stands first in the condition so that the child is reaped even when no number
        // could be read. One failed run gives up the whole comparison rather than reporting the
        // best of fewer runs.
        if (::pclose(pipe) != 0 || !read)
            return -1;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt reads its platform name from the environment when it starts, so the variable has to be
    // set before this call.
    Platform::Ui::initializeApplication();
    double stepMs = 0;
    int width = 0, height = 0;
    {
        // The inner block ends the services' lifetime before the application is shut down below.
        // The step time and the editor's size are declared outside because the report and the peer
        // need them afterwards.
        System::ServiceStack services;
        const Bench::SettingStack stack = Bench::acquireSettingStack(services, registerBenchEffects, 1920, 1080);
        Window::WindowService* window = stack.window;
        Effect::EffectService* effects = stack.effects;
        Edit::EditService* edit = stack.edit;
        Component::SettingWindows* windows = stack.windows;

        auto object = edit->currentScene->createObject(L"ベンチ入力", 0, 0, 299);
        // Relies on the output effect standing second in the new object's list; with another
        // effect there the reference cast throws std::bad_cast.
        auto& output = dynamic_cast<BenchEffect<Effect::EffectType::Output>&>(*object->effects[1]);
        output.number.setMovement(effects->findMovement(L"直線移動(時間制御)").movement.get());
        // Twelve values, four for each of three points. Index 4, the first 0.5, is the middle
        // point's horizontal place, which is read back after the drag.
        output.number.curve = {0, 0, 0.2, 0.2, 0.5, 0.5, 0.15, 0.15, 1, 1, 0.2, 0.2};
        Component::EffectTimeSettingComponent& time = *windows->time;
        time.setTarget({object, nullptr, nullptr}, &output.number); // shows it in its default place
        // Layout and a short wait come before the editor's rectangle is read, because the size and
        // the press position are both taken from it.
        window->updateWindowLayout();
        Input::wait(20);
        Component::EffectTimeSettingControl& editor = time.control;
        width = editor.rect.width;
        height = editor.rect.height;
        // The plot starts 10 pixels inside the control, and the middle point at 0.5, 0.5 lies at
        // its centre. With rect.x 50 and plotWidth 300, x is 50 + 10 + 150 = 210.
        const int x = editor.rect.x + 10 + editor.plotWidth / 2, y = editor.rect.y + 10 + editor.plotHeight / 2;
        Input::move(x, y);
        Input::press(x, y);
        if (editor.dragMode != Component::EffectTimeSettingControl::MiddlePoint) {
            std::fprintf(stderr, "the press did not take the middle point\n");
            Platform::Ui::shutdownApplication();
            return 1;
        }
        const int steps = 200;
        const Clock::time_point start = Clock::now();
        // Offsets cycle through 0 to 39 across and 0 to 29 up, so each move goes to a different
        // place from the one before and no step repeats a position.
        for (int i = 1; i <= steps; ++i)
            Input::move(x + i % 40, y - i % 30, Input::None, Input::Left);
        stepMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / steps;
        // Read while the button is still down, since the release names the starting place and not
        // that of the last move.
        const double movedX = output.number.curve.at(4);
        Input::release(x, y);
        // The figure counts only when the steps reached the item.
        if (std::abs(movedX - (0.5 + double(steps % 40) / editor.plotWidth)) > 1e-9) {
            std::fprintf(stderr, "the drag did not reach the curve values\n");
            Platform::Ui::shutdownApplication();
            return 1;
        }
    }
    Platform::Ui::shutdownApplication();
    std::string folder = argv[0];
    // "build/curve_drag_bench" gives "build"; a name without a slash gives an empty string, which
    // becomes "." in the next call.
    folder = folder.substr(0, folder.find_last_of('/') == std::string::npos ? 0 : folder.find_last_of('/'));
    // The peer gets the size measured above so that both paint the same area, and as a child
    // process it inherits the offscreen setting.
    const double peer = peerStep(folder.empty() ? "." : folder, width, height);
    std::system("uptime");
    std::printf("curve editor %dx%d, three points\n", width, height);
    std::printf("curve drag step (router, curve values in a transaction, repaint): %.3f ms (target 8 ms)\n", stepMs);
    // A failed peer returns -1 and its line is left out; the bench's own figure stands without it.
    if (peer > 0)
        std::printf("plain Qt widget, the same drag step and paint: %.3f ms (ratio %.2fx)\n", peer, stepMs / peer);
    return 0;
}
