// How long the window takes to answer a person's edit while the preview
// draws a heavy frame, in the real program on an X display (run it under
// tests/ui/on_xvfb.sh). Heavy frames at the sizes a person has them:
// a 1920x1080 picture under three ぼかし 範囲=1000 (one with 光の強さ=60) and a
// second under two more; 500 particles a second living 600 s over a photo
// under 画像ループ 100x100; a nested scene of twenty 6000x4000 photos (more
// than the image cache holds); a trusted スクリプト制御 filter that computes
// 2.5 s a frame; an SVG figure of 20,000 polygons drawn at 4000 px (anew
// each frame: its file is touched); the copy of the slow script's frame to
// the clipboard (each gesture lands in the copy's frame); a 1920x1080 photo
// under 発光 with a script reading pixels of its figure and of the frame
// back from the device. For each, the frame's time alone, then gestures in turn (a
// drag of a figure on the timeline, Ctrl+Z, a value typed into the settings
// window with Ctrl+S), each landing at a random point of a frame being
// drawn (anywhere in it, not only its first seconds), timed from its first
// input event to the window's answer: the figure moved or back, the file
// saved with the value. Printed per frame and gesture: median and 95th
// percentile (the goal: the 95th under 100 ms), how many landed while the
// frame was drawn, how many got no answer within 30 s; and, for the tries
// over 100 ms, where the main thread's time went (run, waited for a
// processor, for the project lock, for other things, or idle).
//
// Then a drag in the preview over a frame of about 0.4 s (a 3000x2000 photo
// under a light blur): 150 moves 16 ms apart (a hand's 3 s); printed are the
// frames the preview showed while the button was down, and whether the
// frame shown last and the figure are where it was dropped.
//
// Then a hand's drags on the timeline, a short figure's bar and the cursor,
// over the blurs (paced_drag) and over the 0.4 s frame (paced_drag_light):
// 190 moves 16 ms apart, each timed from its event to the window drawing
// its place and to its edit landing.
//
// Then values typed into the figure's X one after another at a person's pace
// (thirty, each typed, then 600 ms of looking) beside a trusted スクリプト制御
// filter that computes about 3 s a frame without reading anything but its
// object: printed are the pictures the preview showed meanwhile (and per
// minute), and the time between shown pictures (from the first value to the
// first picture, between pictures, from the last picture to the last value):
// median, 95th percentile and longest.
//
// Each case runs the program in a process of its own. Arguments: the number
// of each gesture per frame (default 4), then the cases to run (default all:
// blurs particles nested_photos slow_script svg_figure clipboard_copy
// glow_pixels preview_drag paced_drag paced_drag_light typed_values). With
// --beside <bench>, each case runs next with that bench of another build of
// the program (the one to compare with: an earlier commit's), whose figures
// are printed under ours with the ratio of each median and 95th percentile.
#include "app/entry.h"
#include "bench/beside.h"
#include "core/event_service.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/person.h"
#include "project/edit/undo_service.h"
#include "render/frame_run.h"
#include "tests/app/heavy_frames.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
using namespace HeavyFrames;

constexpr int LimitMs = 30000;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

// The program's settings in the home, with the case's own after the bench's.
void writeSettings(const std::string& home, const std::string& settings)
{
    writeFile(home + "/velmora2/velmora2.ini",
              "[Window]\r\nx=0\r\ny=0\r\nw=1500\r\nh=940\r\n[Edit]\r\nLayerObjectMoveSnap=0\r\n"
              "[Translate]\r\nLanguage=\r\n" + settings);
}

// A fresh home for this process's program: its data folder, its settings.
std::string freshHome()
{
    char pattern[] = "/tmp/velmora_edit_latency_XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir)
        return "";
    ::setenv("HOME", dir, 1);
    ::setenv("XDG_DATA_HOME", dir, 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    shell("mkdir -p '" + std::string(dir) + "/velmora2'");
    writeSettings(dir, "");
    return dir;
}

// Runs the steps in the program once it has started, with the project
// loaded and shown, then closes it. False when the program did not start or
// the project did not open.
bool inProgram(const std::string& project, const std::function<void()>& steps)
{
    bool opened = false;
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint& point) { return point.defaultAnswer; });
    App::setStartedHook([&] {
        Ui::setDialogDriver(allowCode);
        Input::activate();
        if (Edit::EditService::Get()->loadProject(System::utf8ToWide(project), false, true) &&
            waitFor([] { return figure() != nullptr; }, 20000)) {
            opened = true;
            Input::activate();
            steps();
        }
        Ui::setDialogDriver(nullptr);
        Undo::UndoService::Get()->modified = false;
        Window::WindowService::Get()->surface->requestClose();
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    return status == 0 && opened;
}

// The frame's time alone: the median of two, after one that warms up.
double frameAlone(Kind kind)
{
    waitFor([] { return !drawing(); }, 300000);
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        const int64_t start = now();
        freshFrame(kind, 300000);
        waitFor([] { return !drawing(); }, 300000);
        if (i > 0)
            times.push_back(double(now() - start));
    }
    return percentile(times, 0.5);
}

// Where the main thread's time went during a gesture: run, runnable with no
// processor free (both from the kernel's schedstat), and its sleep split by
// what it slept in, sampled every millisecond by a thread of its own: the
// project lock (a futex while a writer waits for the lock: the gesture's
// edit), another wait (any other futex, a file, a sleep), or the event loop
// idle (poll: nothing for the main thread to do).
struct Split {
    double ran = 0, queued = 0, lock = 0, blocked = 0, idle = 0;
    std::string mostlyIn; // where the other waits slept most (the kernel's wait channel)
};

class MainThreadWatch {
public:
    MainThreadWatch() : task_("/proc/self/task/" + std::to_string(::getpid())), thread_([this] { loop(); }) {}
    ~MainThreadWatch()
    {
        stop_ = true;
        thread_.join();
    }
    void begin()
    {
        {
            std::lock_guard lock(channelsMutex_);
            channels_.clear();
        }
        lock_ = blocked_ = idle_ = 0;
        at_ = schedstat();
        watching_ = true;
    }
    // The split since begin (nothing when the gesture never began).
    Split end(double wallMs)
    {
        if (!watching_.exchange(false))
            return {};
        const auto [ran, queued] = schedstat();
        Split split;
        split.ran = double(ran - at_.first) * 1e-6;
        split.queued = double(queued - at_.second) * 1e-6;
        const double asleep = std::max(0.0, wallMs - split.ran - split.queued);
        const double samples = double(lock_ + blocked_ + idle_);
        if (samples > 0) {
            split.lock = asleep * double(lock_) / samples;
            split.blocked = asleep * double(blocked_) / samples;
            split.idle = asleep * double(idle_) / samples;
        } else {
            split.idle = asleep;
        }
        std::lock_guard lock(channelsMutex_);
        int most = 0;
        for (const auto& [channel, count] : channels_)
            if (count > most) {
                most = count;
                split.mostlyIn = channel;
            }
        return split;
    }

private:
    std::string read(const char* name) const
    {
        char text[512] = {};
        std::FILE* f = std::fopen((task_ + name).c_str(), "r");
        if (!f)
            return "";
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        return std::string(text, n);
    }
    // Nanoseconds run, and waited for a processor while runnable.
    std::pair<int64_t, int64_t> schedstat() const
    {
        const std::string text = read("/schedstat");
        char* rest = nullptr;
        const int64_t ran = std::strtoll(text.c_str(), &rest, 10);
        return {ran, std::strtoll(rest, nullptr, 10)};
    }
    void loop()
    {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!watching_)
                continue;
            // The state follows the command's name, which ends with ')'.
            const std::string stat = read("/stat");
            const size_t name = stat.rfind(')');
            if (name == std::string::npos || name + 2 >= stat.size() || stat[name + 2] == 'R')
                continue;
            const std::string wchan = read("/wchan");
            Edit::EditService* edit = Edit::EditService::Get();
            if (wchan.find("futex") != std::string::npos)
                ++(edit && edit->projectLock.writerWaiting() ? lock_ : blocked_);
            else if (wchan.find("poll") != std::string::npos || wchan.find("select") != std::string::npos)
                ++idle_;
            else {
                ++blocked_;
                std::lock_guard lock(channelsMutex_);
                ++channels_[wchan];
            }
        }
    }

    const std::string task_;
    std::pair<int64_t, int64_t> at_;
    std::atomic<bool> watching_{false}, stop_{false};
    std::atomic<int> lock_{0}, blocked_{0}, idle_{0};
    std::mutex channelsMutex_;
    std::map<std::string, int> channels_;
    std::thread thread_;
};

// The mean split of the tries over the goal, and the slowest try's.
void printSplit(const std::vector<double>& times, const std::vector<Split>& splits)
{
    constexpr double GoalMs = 100;
    Split sum;
    int over = 0;
    size_t slowest = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        if (times[i] > times[slowest])
            slowest = i;
        if (times[i] <= GoalMs)
            continue;
        ++over;
        sum.ran += splits[i].ran;
        sum.queued += splits[i].queued;
        sum.lock += splits[i].lock;
        sum.blocked += splits[i].blocked;
        sum.idle += splits[i].idle;
    }
    const auto print = [](const char* what, const Split& s, double n) {
        std::printf("    %s: ran %.0f, waited for a processor %.0f, for the project lock %.0f, other waits %.0f%s%s%s, "
                    "event loop idle %.0f ms\n",
                    what, s.ran / n, s.queued / n, s.lock / n, s.blocked / n, s.mostlyIn.empty() ? "" : " (mostly in ",
                    s.mostlyIn.c_str(), s.mostlyIn.empty() ? "" : ")", s.idle / n);
    };
    if (over == 0)
        return;
    print(("main thread, mean of the " + std::to_string(over) + " over 100 ms").c_str(), sum, over);
    print(("main thread, the slowest (" + std::to_string(int(times[slowest])) + " ms)").c_str(), splits[slowest], 1);
}

void printGesture(const char* what, const std::vector<double>& times, int unanswered)
{
    std::printf("  %-22s median %8.1f ms   95th %8.1f ms   longest %8.1f ms   (%zu tries%s)\n", what,
                percentile(times, 0.5), percentile(times, 0.95), percentile(times, 1.0), times.size(),
                unanswered ? (", " + std::to_string(unanswered) + " not answered within 30 s").c_str() : "");
}

// The frames a case's gestures land in: the time of one alone, how one is
// begun (or left under way), and whether one is under way.
struct Frames {
    std::function<double()> alone;
    std::function<void()> begin;
    std::function<bool()> underWay;
};

// Gestures in turn (a drag of the figure on the timeline, Ctrl+Z, a typed
// value with Ctrl+S), each landing at a random point of a frame, timed from
// its first event to the window's answer; printed under the case's line.
int measureGestures(const char* key, const char* name, const std::string& project, const Frames& frames, int tries)
{
    double alone = 0;
    std::vector<double> times[3];
    std::vector<Split> splits[3];
    MainThreadWatch watch;
    int unanswered[3] = {0, 0, 0}, landed = 0, all = 0;
    std::mt19937 random(86);
    const bool ran = inProgram(project, [&] {
        alone = frames.alone();
        if (!focusFigure()) {
            std::printf("%s: the figure's settings did not show\n", key);
            return;
        }
        std::uniform_real_distribution<double> landing(0.0, std::max(1.0, alone * 0.9));
        for (int i = 0; i < tries * 3; ++i) {
            const int gesture = i % 3;
            frames.begin();
            const int64_t until = now() + int64_t(landing(random));
            waitFor([&] { return now() >= until; }, LimitMs);
            landed += frames.underWay();
            ++all;
            int64_t took = -1;
            int64_t began = now();
            atGestureStart() = [&] {
                began = now();
                watch.begin();
            };
            if (gesture == 0)
                took = dragFigure(LimitMs);
            else if (gesture == 1)
                took = undoDrag(LimitMs);
            else
                took = typeAndSave(100 + i, project, LimitMs);
            splits[gesture].push_back(watch.end(double(now() - began)));
            if (took < 0) {
                ++unanswered[gesture];
                took = LimitMs;
                // What the gesture left is undone before the next one.
                waitFor([] { return !drawing(); }, 300000);
                if (gesture == 0 && figure() && figure()->start != 0)
                    Input::keyClick('Z', Input::Control);
            }
            times[gesture].push_back(double(took));
        }
        atGestureStart() = nullptr;
        waitFor([&] { return !drawing() && !frames.underWay(); }, 300000);
    });
    if (!ran) {
        std::printf("%s: the program did not open the project\n", key);
        return 1;
    }
    std::printf("%s (%s): frame alone %.0f ms; %d of %d gestures landed while a frame was drawn\n", key, name,
                alone, landed, all);
    const char* names[3] = {"drag on the timeline", "Ctrl+Z", "typed value + Ctrl+S"};
    std::vector<double> every;
    for (int g = 0; g < 3; ++g) {
        printGesture(names[g], times[g], unanswered[g]);
        printSplit(times[g], splits[g]);
        every.insert(every.end(), times[g].begin(), times[g].end());
    }
    printGesture("every gesture", every, unanswered[0] + unanswered[1] + unanswered[2]);
    std::fflush(stdout);
    return 0;
}

int runHeavyCase(const Case& c, int tries)
{
    const std::string home = freshHome();
    const Built built = build(c.kind, home, true);
    if (!built.ok) {
        std::printf("%s: ImageMagick's convert failed: not run\n", c.key);
        return 1;
    }
    // The case's settings (the slow script's run has no clock limit).
    writeSettings(home, built.settings);
    Frames frames;
    frames.alone = [&] { return frameAlone(c.kind); };
    // A frame being drawn: the one the last edit asked for, or a new one.
    // The nested scene's is drawn again only after an edit inside it, and
    // the SVG figure's drawing is kept while its file is unchanged: for
    // those the frame the last edit asked for is a light one, so each
    // gesture gets a fresh heavy frame once it has ended.
    frames.begin = [&] {
        if (!drawing() || c.kind == Kind::NestedPhotos || c.kind == Kind::SvgFigure)
            freshFrame(c.kind, 300000);
    };
    frames.underWay = [] { return drawing(); };
    return measureGestures(c.key, c.name, built.project, frames, tries);
}

// The copy of a frame to the clipboard (編集 > クリップボードにイメージをコピー)
// of the slow script's frame: each gesture lands in the copy's frame.
int runClipboardCase(int tries)
{
    const std::string home = freshHome();
    const Built built = build(Kind::SlowScript, home, true);
    writeSettings(home, built.settings);
    const auto copying = [] { return Render::FrameRun::holding(Render::RenderTaskType::Single); };
    const auto copied = [] {
        int width = 0, height = 0;
        std::vector<uint8_t> bgra;
        return Ui::getClipboardPicture(width, height, bgra) == 0 && width > 0;
    };
    Frames frames;
    frames.alone = [&] {
        waitFor([&] { return !drawing() && !copying(); }, 300000);
        Ui::setClipboardText(L"");
        const int64_t start = now();
        copyFrameByMenu();
        waitFor(copied, 300000);
        return double(now() - start);
    };
    frames.begin = [&] {
        waitFor([&] { return !drawing() && !copying(); }, 300000);
        copyFrameByMenu();
        waitFor(copying, 20000);
    };
    frames.underWay = copying;
    return measureGestures("clipboard_copy", "a copy to the clipboard of the slow script's frame", built.project, frames,
                           tries);
}

// A 1920x1080 photo under 発光 and a figure whose script reads a pixel of
// its picture and of the frame (obj.getpixel): frames that read back from
// the device.
int runGlowCase(int tries)
{
    const std::string home = freshHome();
    const std::string project = glowAndPixels(home, true);
    if (project.empty()) {
        std::printf("glow_pixels: ImageMagick's convert failed: not run\n");
        return 1;
    }
    Frames frames;
    frames.alone = [] { return frameAlone(Kind::Blurs); };
    frames.begin = [] {
        if (!drawing())
            freshFrame(Kind::Blurs, 300000);
    };
    frames.underWay = [] { return drawing(); };
    return measureGestures("glow_pixels", "a photo under 発光 and a script reading pixels back (obj.getpixel)",
                           project, frames, tries);
}

// A drag in the preview over a frame of about 0.4 s.
int runPreviewDrag()
{
    const std::string home = freshHome();
    const std::string photo = home + "/photo.jpg", project = home + "/light.vmp2";
    if (!makePicture(photo, 3000, 2000, "-evaluate multiply 0.6 -quality 90")) {
        std::printf("preview_drag: ImageMagick's convert failed: not run\n");
        return 1;
    }
    writeFile(project, "[project]\r\n" + sceneHead(0, "Root", 640, 360) +
                           "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,2999\r\n[0.0]\r\neffect.name=画像ファイル\r\n"
                           "ファイル=" + photo +
                           "\r\n[0.1]\r\neffect.name=ぼかし\r\n範囲=4\r\n[0.2]\r\neffect.name=標準描画\r\n拡大率=25\r\n"
                           "[1]\r\nlayer=" + std::to_string(FigureLayer) +
                           "\r\nscene=0\r\nframe=0,2999\r\n[1.0]\r\neffect.name=図形\r\nサイズ=120\r\n"
                           "[1.1]\r\neffect.name=標準描画\r\n");
    double alone = 0;
    PreviewDrag drag;
    const bool ran = inProgram(project, [&] {
        alone = frameAlone(Kind::Blurs);
        drag = dragInPreview(LimitMs, 150, 150);
    });
    if (!ran) {
        std::printf("preview_drag: the program did not open the project\n");
        return 1;
    }
    std::printf("preview_drag (a drag of 150 moves 16 ms apart over a 3000x2000 photo under a light blur): frame "
                "alone %.0f ms; the drag took %lld ms and showed %d frames while the button was down (%s); dropped "
                "at X=%.1f, the figure ends at X=%.1f, the last frame shows it at X=%.1f\n",
                alone, (long long)drag.tookMs, drag.framesDuring, drag.rested ? "then rested" : "never rested",
                drag.dropped, drag.end, drag.shown);
    std::fflush(stdout);
    return 0;
}

// A hand's drags over a slow frame, on the timeline: the bar of a short
// figure, then the cursor, each 190 moves 16 ms apart (about 3 s), pressed
// while a frame is drawn. For each move, the time from its event to the
// window drawing its place (the bar's start or the cursor in the window's
// back buffer, looked at on every turn of the main loop), and to its edit
// landing (the figure's start in the project; the cursor frame told to the
// panes, which asks the preview for it). A move never drawn or landed
// within the limit after the release counts as the limit.
int runPacedDrag(bool light)
{
    const std::string home = freshHome();
    std::string project;
    if (light) {
        // The preview drag's frame: a 3000x2000 photo under a light blur.
        project = home + "/light.vmp2";
        const std::string photo = home + "/photo.jpg";
        int index = 0;
        if (!makePicture(photo, 3000, 2000, "-quality 90")) {
            std::printf("paced_drag_light: ImageMagick's convert failed: not run\n");
            return 1;
        }
        writeFile(project, "[project]\r\n" + sceneHead(0, "Root", 640, 360) +
                               object(index, 0, 0, {"画像ファイル\r\nファイル=" + photo + "\r\n", "ぼかし\r\n範囲=4\r\n",
                                                    "標準描画\r\n拡大率=25\r\n"}) +
                               object(index, FigureLayer, 0, {"図形\r\nサイズ=120\r\n", "標準描画\r\n"}) +
                               object(index, ShortLayer, 0, {"図形\r\nサイズ=60\r\n", "標準描画\r\n"}, ShortStart,
                                      ShortEnd));
    } else {
        const Built built = build(Kind::Blurs, home, true);
        if (!built.ok) {
            std::printf("paced_drag: ImageMagick's convert failed: not run\n");
            return 1;
        }
        project = built.project;
    }
    constexpr int Moves = 190, Distance = 200, EmptyLayer = ShortLayer + 1;
    const char* key = light ? "paced_drag_light" : "paced_drag";
    struct Paced {
        std::string name;
        std::vector<double> shown, landed;
        int unshown = 0, unlanded = 0;
    };
    Paced paced[2];
    paced[0].name = "bar";
    paced[1].name = "cursor";
    double alone = 0;
    const bool ran = inProgram(project, [&] {
        alone = frameAlone(Kind::Blurs);
        int told = -1; // the last cursor frame told to the panes
        const Event::Subscription telling =
            Event::EventService::Get()->cursorFrameChanged.add([&](int frame) { told = frame; });
        for (int g = 0; g < 2; ++g) {
            const bool bar = g == 0;
            auto shownX = [&] { return bar ? shownBarLeft(drawnPixel, ShortLayer, EmptyLayer) : shownCursor(drawnPixel, EmptyLayer); };
            auto landedAt = [&] { return bar ? (shortFigure() ? shortFigure()->start : -1) : told; };
            std::vector<int64_t> sent(Moves + 1, -1), shownAt(Moves + 1, -1), landedAt_(Moves + 1, -1);
            int x0 = -1, v0 = -1, nextShown = 1, nextLanded = 1;
            int64_t released = -1;
            eachLook() = [&] {
                if (x0 < 0)
                    return;
                const int64_t t = now();
                const int x = shownX(), v = landedAt();
                // Moves go right a pixel (a frame) at a time: a place at or past
                // a move's is that move's too.
                while (nextShown <= Moves && sent[size_t(nextShown)] >= 0 &&
                       x >= x0 + Distance * nextShown / Moves - 1)
                    shownAt[size_t(nextShown++)] = t;
                while (nextLanded <= Moves && sent[size_t(nextLanded)] >= 0 &&
                       v >= v0 + Distance * nextLanded / Moves - 1)
                    landedAt_[size_t(nextLanded++)] = t;
            };
            DragHooks hooks;
            hooks.beforeMove = [&](int move) {
                if (move == 0) {
                    freshFrame(LimitMs);
                    return;
                }
                if (move == 1) {
                    told = Edit::EditService::Get()->currentScene->cursorFrame;
                    x0 = shownX();
                    v0 = landedAt();
                }
                sent[size_t(move)] = now();
            };
            if (bar)
                dragShortFigure(LimitMs, Moves, Distance, hooks);
            else
                dragTimelineCursor(LimitMs, Moves, Distance, hooks);
            released = now();
            waitFor([&] { return nextShown > Moves && nextLanded > Moves; }, LimitMs);
            eachLook() = nullptr;
            for (int i = 1; i <= Moves; ++i) {
                const int64_t s = sent[size_t(i)], a = shownAt[size_t(i)], b = landedAt_[size_t(i)];
                paced[g].unshown += a < 0;
                paced[g].unlanded += b < 0;
                paced[g].shown.push_back(a < 0 ? double(released + LimitMs - s) : double(a - s));
                paced[g].landed.push_back(b < 0 ? double(released + LimitMs - s) : double(b - s));
            }
            waitFor([] { return !drawing(); }, 300000);
        }
    });
    if (!ran) {
        std::printf("%s: the program did not open the project\n", key);
        return 1;
    }
    std::printf("%s (drags on the timeline of %d moves 16 ms apart over %s, pressed while a frame is drawn): frame "
                "alone %.0f ms\n",
                key, Moves, light ? "a 3000x2000 photo under a light blur" : "the blurs", alone);
    for (const Paced& p : paced) {
        printGesture((p.name + " drawn").c_str(), p.shown, p.unshown);
        printGesture((p.name + " landed").c_str(), p.landed, p.unlanded);
    }
    std::fflush(stdout);
    return 0;
}

// Thirty values typed beside a script of about 3 s a frame.
int runTypedValues()
{
    constexpr int Values = 30, LookMs = 600;
    const std::string home = freshHome();
    const Built built = build(Kind::SteadyScript, home, true);
    writeSettings(home, built.settings);
    double alone = 0;
    EditStream stream;
    const bool ran = inProgram(built.project, [&] {
        alone = frameAlone(Kind::SteadyScript);
        if (!focusFigure())
            return;
        waitFor([] { return !drawing(); }, 300000);
        stream = typeValues(Values, LookMs);
        waitFor([] { return !drawing(); }, 300000);
    });
    if (!ran || stream.typed == 0) {
        std::printf("typed_values: the program did not open the project or show the figure's settings\n");
        return 1;
    }
    std::vector<double> gaps;
    for (const int64_t g : stream.gaps())
        gaps.push_back(double(g));
    const double minutes = double(stream.ended - stream.began) / 60000.0;
    std::printf("typed_values (%d values into a figure's X, %d ms apart, beside a script of about 3 s a frame): "
                "frame alone %.0f ms; %zu pictures shown while the values came in %.1f s, %.1f per minute\n",
                stream.typed, LookMs, alone, gaps.size() - 1, minutes * 60, double(gaps.size() - 1) / minutes);
    printGesture("time between pictures", gaps, 0);
    std::fflush(stdout);
    return 0;
}

// The figures of one run of a case: its output's lines, and the median and
// 95th percentile of each gesture line, by the gesture's name.
struct CaseRun {
    std::string text;
    std::vector<std::pair<std::string, std::pair<double, double>>> gestures;
    double alone = -1;      // the frame drawn alone (ms)
    double dragFrames = -1; // frames shown during the preview's drag
};

CaseRun runCase(const std::string& bench, const std::string& key, int tries)
{
    CaseRun run;
    // A case ends within its limit: 300 s for the project and the frame
    // alone, and 50 s for each gesture (30 s for its answer, then the rest
    // of the frame), so more tries get more time (900 s at the default 4).
    // The SVG figure's frame is drawn anew for each gesture, a minute or
    // more on a busy machine: four times as long.
    const int limitS = (300 + 3 * tries * 50) * (key == "svg_figure" ? 4 : 1);
    // The program's own log lines go to the process's error output, left out here.
    const std::string command = "timeout -s KILL " + std::to_string(limitS) + " '" + bench + "' --case " + key +
                                " " + std::to_string(tries) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        run.text = key + ": could not be started\n";
        return run;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        run.text += line;
        const std::string text = line;
        if (const size_t at = text.find("frame alone "); at != std::string::npos)
            std::sscanf(text.c_str() + at, "frame alone %lf", &run.alone);
        if (const size_t at = text.find(" showed "); at != std::string::npos)
            std::sscanf(text.c_str() + at, " showed %lf", &run.dragFrames);
        const size_t median = text.find(" median ");
        double m = 0, p95 = 0;
        if (median != std::string::npos &&
            std::sscanf(text.c_str() + median, " median %lf ms 95th %lf ms", &m, &p95) == 2) {
            std::string name = text.substr(0, median);
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            run.gestures.push_back({name, {m, p95}});
        }
    }
    const int status = ::pclose(pipe);
    if (status != 0)
        run.text += key + ": ended with status " + std::to_string(status) + "\n";
    return run;
}

// Each gesture's median and 95th percentile beside the other build's, and
// the ratio (ours over theirs).
void printBeside(const CaseRun& ours, const CaseRun& theirs)
{
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    if (ours.alone >= 0 && theirs.alone >= 0)
        std::printf("  %-22s %8.0f / %8.0f ms (x%.3f)\n", "frame alone", ours.alone, theirs.alone,
                    ratio(ours.alone, theirs.alone));
    if (ours.dragFrames >= 0 && theirs.dragFrames >= 0)
        std::printf("  %-22s %8.0f / %8.0f\n", "frames during the drag", ours.dragFrames, theirs.dragFrames);
    for (const auto& [name, figures] : ours.gestures)
        for (const auto& [otherName, other] : theirs.gestures)
            if (name == otherName)
                std::printf("  %-22s median %8.1f / %8.1f ms (x%.3f)   95th %8.1f / %8.1f ms (x%.3f)\n",
                            name.c_str(), figures.first, other.first, ratio(figures.first, other.first),
                            figures.second, other.second, ratio(figures.second, other.second));
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "edit latency bench: no display; run under tests/ui/on_xvfb.sh\n");
        return 1;
    }
    // A case in the process of its own.
    if (argc > 2 && std::strcmp(argv[1], "--case") == 0) {
        const int tries = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
        if (std::string(argv[2]) == "preview_drag")
            return runPreviewDrag();
        if (std::string(argv[2]) == "paced_drag" || std::string(argv[2]) == "paced_drag_light")
            return runPacedDrag(std::string(argv[2]) == "paced_drag_light");
        if (std::string(argv[2]) == "typed_values")
            return runTypedValues();
        if (std::string(argv[2]) == "clipboard_copy")
            return runClipboardCase(tries);
        if (std::string(argv[2]) == "glow_pixels")
            return runGlowCase(tries);
        for (const Case& c : cases())
            if (c.key == std::string(argv[2]))
                return runHeavyCase(c, tries);
        std::fprintf(stderr, "no case %s\n", argv[2]);
        return 1;
    }
    const Bench::BesideArgs given = Bench::besideArgs(argc, argv);
    const std::vector<std::string>& args = given.rest;
    const int tries = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 4;
    std::vector<std::string> chosen(args.begin() + std::min<size_t>(1, args.size()), args.end());
    if (chosen.empty()) {
        for (const Case& c : cases())
            chosen.push_back(c.key);
        chosen.push_back("clipboard_copy");
        chosen.push_back("glow_pixels");
        chosen.push_back("preview_drag");
        chosen.push_back("paced_drag");
        chosen.push_back("paced_drag_light");
        chosen.push_back("typed_values");
    }
    Bench::runEach(
        chosen, given.beside, [tries](const std::string& bench, const std::string& key) { return runCase(bench, key, tries); },
        printBeside);
    return 0;
}
