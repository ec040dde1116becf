// Prints the milliseconds of one full paint of a 1920 x 1080 main window with
// ten panels of 100 rectangles and 50 labels each (into the back buffer, and
// with the window's own repaint of the screen), beside ImageMagick drawing the
// same rectangles and labels into a picture of that size, and the mouse moves
// per second the window procedure routes over 1,000 input targets.
#include "bench/window_stack.h"
#include "bench/peer_tool.h"
#include "core/event_service.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "media/direct2d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "platform/ui/application.h"
#include "platform/ui/message.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/window_client.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// A pane of 100 rectangles in a grid and 50 labels, as a busy pane draws.
class BusyPanel : public Window::WindowClientRenderTarget {
public:
    BusyPanel(const char* section, const Placement& placement) : WindowClientRenderTarget(L"ベンチ", section, placement)
    {
        // Built here rather than in procPaint, so that making the strings isn't timed as painting.
        for (int i = 0; i < 50; ++i)
            labels.push_back(L"ラベル " + std::to_wstring(i) + L" Label");
    }
    void procPaint() override
    {
        const Window::Rect& r = clientRect;
        // A pane without an area has nothing to paint, and no drawing section is opened for it.
        if (r.width <= 0 || r.height <= 0)
            return;
        // The section is given the pane's place in the window; the drawing after it counts from
        // the pane's own corner at 0, 0.
        DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
        fillRect(0, 0, r.width, r.height, colorBrushList->get(Window::ColorBrushList::Background));
        // Whole pixels, at least 1 so that a tiny pane still has cells. A pane of 384 x 540 gets
        // cells of 38 x 54, the numbers peerPaint uses; the 4 pixels left over at the right show
        // only background.
        const int cw = std::max(r.width / 10, 1), ch = std::max(r.height / 10, 1);
        // Each rectangle is drawn one pixel inside its cell, and i % 5 goes through five brushes,
        // which relies on ButtonBody and the four list entries after it being consecutive.
        for (int i = 0; i < 100; ++i)
            fillRect((i % 10) * cw + 1, (i / 10) * ch + 1, (i % 10 + 1) * cw - 1, (i / 10 + 1) * ch - 1,
                     colorBrushList->get(Window::ColorBrushList::ButtonBody + i % 5));
        Platform::Draw::TextFormat* format =
            Resource::ResourceService::Get()->textFormats.get(Resource::TextFormatList::Control);
        Platform::Draw::Brush* ink = colorBrushList->get(Window::ColorBrushList::Text);
        // Five columns by ten rows, at the row height of the rectangles: label 49 is in column 4,
        // row 9.
        for (int i = 0; i < 50; ++i)
            drawText(labels[size_t(i)].c_str(), format, ink, (i % 5) * (r.width / 5) + 2, (i / 5) * ch + 2,
                     r.width / 5 - 4, ch - 2);
    }
    std::vector<std::wstring> labels;
};

class Target : public Window::WindowMouse {
public:
    // The base is given the address of area, so a target must stay where it was made; main holds
    // each through a unique_ptr for that.
    explicit Target(Window::Rect r) : WindowMouse(&area, 200), area(r) {}
    // Does no more than count, so the timing is that of the routing. main adds the counts up to
    // see that the moves arrived.
    void procMouseMove(int, int) override { ++moves; }
    Window::Rect area;
    long moves = 0;
};

// ImageMagick drawing the same 1,000 rectangles and 500 labels into a 1920 x 1080 picture.
double peerPaint()
{
    std::string draw;
    for (int p = 0; p < 10; ++p) {
        // Same layout as the ten panes at 1920 x 1080: five across at 384 and two down at 540.
        // Pane 7 starts at 768, 540.
        const int x0 = (p % 5) * 384, y0 = (p / 5) * 540;
        for (int i = 0; i < 100; ++i)
            draw += " rectangle " + std::to_string(x0 + (i % 10) * 38 + 1) + "," + std::to_string(y0 + (i / 10) * 54 + 1) +
                    " " + std::to_string(x0 + (i % 10) * 38 + 37) + "," + std::to_string(y0 + (i / 10) * 54 + 53);
    }
    // ImageMagick's default face (helvetica) is often not installed: take the desktop's sans face.
    std::string text;
    // ImageMagick places text by its baseline, so y is 14 below the cell's top where BusyPanel
    // gives a box 2 below it. The step of 76 is a fifth of 384, rounded down.
    for (int p = 0; p < 10; ++p)
        for (int i = 0; i < 50; ++i)
            text += " text " + std::to_string((p % 5) * 384 + (i % 5) * 76 + 2) + "," +
                    std::to_string((p / 5) * 540 + (i / 5) * 54 + 14) + " 'Label " + std::to_string(i) + "'";
    // The shell sees the drawing in double quotes, which leaves the single quotes around the
    // labels to ImageMagick and still lets $(fc-match ...) expand to a font file.
    const std::string command = "convert -size 1920x1080 xc:'#202124' -fill '#2e3136' -draw \"" + draw +
                                "\" -fill '#e0e2e6' -font \"$(fc-match -f %{file} sans)\" -pointsize 12 -draw \"" + text +
                                "\" bmp:/dev/null";
    // Starting the tool and writing an empty picture, to be taken off the best run.
    const double base = Bench::timeCommand("convert -size 1920x1080 xc:'#202124' bmp:/dev/null");
    double best = 1e9;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, Bench::timeCommand(command));
    // In seconds; -1 when a command failed, and main then prints no comparison.
    return best > 0 && base >= 0 ? best - base : -1;
}
} // namespace

int main()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Platform::Ui::initializeApplication();
    // Declared outside the block so that they can be printed once the window and services are
    // gone.
    double paintMs = 0, paintCpuMs = 0, presentMs = 0, movesPerSecond = 0;
    int clientWidth = 0, clientHeight = 0;
    {
        System::ServiceStack services;
        Window::WindowService* window = Bench::acquireWindowStack(services);
        Platform::Ui::TestInput::activate();
        int l, t, r, b;
        window->surface->outerRect(l, t, r, b);
        // Asks for 1080 plus what the frame takes, outer height less client height, so that the
        // client area itself is 1080 high.
        Platform::Ui::TestInput::resizeWindow(1920, 1080 + (b - t) - window->height);
        std::vector<std::unique_ptr<BusyPanel>> panels;
        for (int p = 0; p < 10; ++p) {
            const std::string name = "Bench.panel" + std::to_string(p);
            static std::vector<std::string> names;
            names.push_back(name);
            // Edges as fractions of the window: pane 7 reaches from 0.4 to 0.6 across and from 0.5
            // to 1.0 down.
            panels.push_back(std::make_unique<BusyPanel>(
                names.back().c_str(), Window::WindowClient::Placement{(p % 5) * 0.2f, (p / 5) * 0.5f,
                                                                       (p % 5 + 1) * 0.2f, (p / 5 + 1) * 0.5f,
                                                                       p < 5 ? 2 : 3, true}));
        }
        // Needed once the panes exist, to turn their fractions into the client rectangles they
        // paint in.
        window->updateWindowLayout();
        clientWidth = window->width;
        clientHeight = window->height;
        // Untimed, so that what is set up on a first paint doesn't weigh on the average.
        for (int i = 0; i < 3; ++i)
            window->paintWindow();
        const int runs = 40;
        Clock::time_point start = Clock::now();
        const double cpuStart = Bench::threadCpuSeconds();
        for (int i = 0; i < runs; ++i)
            window->paintWindow();
        // This thread's processor time alone; the wall time taken next also holds waits and other
        // threads' work.
        paintCpuMs = (Bench::threadCpuSeconds() - cpuStart) * 1000 / runs;
        paintMs = seconds(start, Clock::now()) * 1000 / runs;
        start = Clock::now();
        for (int i = 0; i < runs; ++i) {
            // The same paint again, now with the events handled after each one, so the difference
            // from paintMs is the cost of showing it.
            window->paintWindow();
            Platform::Ui::TestInput::wait(); // the canvas shows the back buffer
        }
        presentMs = seconds(start, Clock::now()) * 1000 / runs;
        // The panes go before the targets are made, so that they don't take part in the routing.
        panels.clear();

        std::vector<std::unique_ptr<Target>> targets;
        // A grid of 40 by 25. At 1920 x 1080 a target is 48 x 43, and since 25 * 43 is 1075 the
        // lowest 5 pixels belong to none.
        for (int i = 0; i < 1000; ++i)
            targets.push_back(std::make_unique<Target>(
                Window::Rect{(i % 40) * (clientWidth / 40), (i / 40) * (clientHeight / 25), clientWidth / 40,
                             clientHeight / 25}));
        const int moves = 200000;
        Platform::Ui::Message message;
        message.id = Platform::Ui::Msg::MouseMove;
        start = Clock::now();
        for (int i = 0; i < moves; ++i) {
            // Steps of 37 and 53 pixels scatter the moves: i = 100 gives 1780, 980, in column 37
            // and row 22. A step of 53 is more than a target's height of 43, so one move isn't
            // followed by another on the same target.
            message.x = (i * 37) % clientWidth;
            message.y = (i * 53) % clientHeight;
            message.time = uint64_t(i);
            window->windowProc(message);
        }
        movesPerSecond = moves / seconds(start, Clock::now());
        long delivered = 0;
        for (const auto& target : targets)
            delivered += target->moves;
        // Guards the figure against moves that are routed fast because they reach nothing. Fewer
        // than 100,000 of the 200,000 print a warning but don't fail the run.
        if (delivered < moves / 2)
            std::printf("warning: only %ld moves reached a target\n", delivered);
    }
    const double peer = peerPaint();
    std::system("uptime");
    std::printf("window %dx%d, 10 panels of 100 rectangles and 50 labels\n", clientWidth, clientHeight);
    std::printf("full paint into the back buffer: %.2f ms (target < 8 ms); on the processor %.2f ms\n", paintMs,
                paintCpuMs);
    std::printf("full paint and repaint of the canvas: %.2f ms\n", presentMs);
    // Seconds to milliseconds; a ratio above 1 means the window's own paint is the faster one.
    if (peer > 0)
        std::printf("ImageMagick, the same rectangles and labels: %.2f ms (ratio %.1fx)\n", peer * 1000,
                    peer * 1000 / paintMs);
    std::printf("routed mouse moves over 1,000 targets: %.0f /s (target >= 200000 /s)\n", movesPerSecond);
    Platform::Ui::shutdownApplication();
    return 0;
}
