#pragma once
// Heavy frames as a person meets them in the real program, and what a person
// does while one is drawn: the heavy-frame tests and bench_edit_latency share
// them. Each project holds the heavy work on layers 0-1 (or in a nested
// scene) and a figure on layer 5 that the gestures move; the cursor stands
// 21 s in. The gestures run on the main thread inside the program's started
// hook, with real input events into the window, and each returns the
// milliseconds from its first event until the window has answered it (its
// effect is in the project, or its file on disk), or -1 when it did not
// answer within the limit.
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "platform/os/stop_request.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "tests/app/layer_point.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/window_service.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace HeavyFrames {

namespace Input = Platform::Ui::TestInput;

constexpr int FigureLayer = 5;
// 21 s in: 500 particles a second fill the 10,000 drawn at most.
constexpr int CursorFrame = 630;
// A short figure after the cursor (not in its frame): a bar whose start
// shows on the timeline, for drags that take it by its body.
constexpr int ShortLayer = FigureLayer + 1, ShortStart = CursorFrame + 10, ShortEnd = CursorFrame + 69;

// SteadyScript (not among cases()): a trusted script of seconds a frame that
// reads nothing outside its object, so that its picture is kept.
enum class Kind { Blurs, Particles, NestedPhotos, SlowScript, SteadyScript, SvgFigure };

struct Case {
    Kind kind;
    const char* key;  // a name for files and test names
    const char* name; // what it is, for a person
};
inline const std::vector<Case>& cases()
{
    static const std::vector<Case> all{
        {Kind::Blurs, "blurs", "a picture under three ぼかし 範囲=1000 (one 光の強さ=60), a second under two more, two more under three each"},
        {Kind::Particles, "particles", "500 particles a second living 600 s over a photo under 画像ループ 100x100"},
        {Kind::NestedPhotos, "nested_photos", "a nested scene of 20 photos, more than the image cache holds"},
        {Kind::SlowScript, "slow_script", "a trusted スクリプト制御 filter that runs seconds a frame"},
        {Kind::SvgFigure, "svg_figure", "an SVG figure of 20,000 half-transparent polygons drawn at 4000 px"},
    };
    return all;
}

// How a test names a case.
inline void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.key;
}

inline int shell(const std::string& command)
{
    return std::system(command.c_str());
}
inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An object's section and its effects ("name\r\nkey=value\r\n..." each).
inline std::string object(int& index, int layer, int scene, const std::vector<std::string>& effects, int start = 0,
                          int end = 2999)
{
    const std::string n = std::to_string(index++);
    std::string text = "[" + n + "]\r\nlayer=" + std::to_string(layer) + "\r\nscene=" + std::to_string(scene) +
                       "\r\nframe=" + std::to_string(start) + "," + std::to_string(end) + "\r\n";
    for (size_t e = 0; e < effects.size(); ++e)
        text += "[" + n + "." + std::to_string(e) + "]\r\neffect.name=" + effects[e];
    return text;
}

inline std::string sceneHead(int id, const char* name, int width, int height)
{
    return "[scene." + std::to_string(id) + "]\r\nscene=" + std::to_string(id) + "\r\nname=" + name +
           "\r\nvideo.width=" + std::to_string(width) + "\r\nvideo.height=" + std::to_string(height) +
           "\r\nvideo.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\ncursor.frame=" + std::to_string(CursorFrame) +
           "\r\ndisplay.frame=" + std::to_string(CursorFrame - 30) + "\r\ndisplay.layer=0\r\n";
}

// A photo-like picture (ImageMagick), made at a tenth of its size and scaled up.
inline bool makePicture(const std::string& path, int width, int height, const char* options = "")
{
    return shell("convert -size " + std::to_string(std::max(width / 10, 8)) + "x" +
                 std::to_string(std::max(height / 10, 8)) + " plasma:fractal -resize " + std::to_string(width) + "x" +
                 std::to_string(height) + "! " + options + " '" + path + "' 2>/dev/null") == 0;
}

// The steps of the loop "n = n + i % 7" LuaJIT (the program's engine) runs in
// about the seconds given on this machine now (measured with the luajit
// interpreter; 10^9 when it cannot be).
inline long long loopStepsFor(double seconds)
{
    const std::string out = "/tmp/velmora_loop_steps_" + std::to_string(::getpid());
    const int status = shell("luajit -e 'local t = os.clock() local n = 0 for i = 1, 100000000 do n = n + i % 7 end "
                             "io.write(os.clock() - t)' > " + out + " 2>/dev/null");
    const std::string text = readFile(out);
    shell("rm -f " + out);
    const double per = status == 0 ? std::atof(text.c_str()) : 0;
    return per > 0 ? static_cast<long long>(seconds / per * 1e8) : 1000000000LL;
}

// An SVG figure of many half-transparent polygons of every colour, each a
// few percent of the figure's side.
inline std::string manyPolygons(int count)
{
    uint32_t seed = 97;
    const auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % uint32_t(range));
    };
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\">\n";
    char colour[8];
    for (int i = 0; i < count; ++i) {
        const int cx = next(1000), cy = next(1000), r = 20 + next(180);
        text += "<polygon points=\"";
        for (int p = 0; p < 6; ++p)
            text += std::to_string(cx + next(2 * r) - r) + "," + std::to_string(cy + next(2 * r) - r) + " ";
        std::snprintf(colour, sizeof colour, "#%06x", next(1 << 24));
        text += "\" fill=\"" + std::string(colour) + "\" fill-opacity=\"0.5\"/>\n";
    }
    return text + "</svg>\n";
}

// The SVG file of the figure case: freshFrame draws it anew (the program
// keeps a figure drawn while its file is unchanged).
inline std::string& svgFigureFile()
{
    static std::string file;
    return file;
}

// What a heavy frame's run needs: the project's file, the settings the main
// ini takes, whether its code is asked about at the open (and must be allowed).
struct Built {
    std::string project;
    std::string settings;
    bool asksForCode = false;
    bool ok = false;
};

// How many times the tests' heavy frames repeat their work on this machine.
// The software driver shares a frame's drawing among the processors, so with
// eight a frame of the base work ended in 1.0-1.2 s on a quiet machine, under
// the 1.5 s a gesture needs to show a wait behind it; with two (CI's) it
// takes several seconds.
inline int workTimes()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return processors <= 4 ? 1 : processors <= 8 ? 2 : 3;
}

// Builds the kind's pictures and project in dir. full: the sizes of the
// case as a person has it (the bench); otherwise smaller ones where the
// point holds (the tests: the frame still takes a few seconds).
inline Built build(Kind kind, const std::string& dir, bool full)
{
    Built built;
    built.project = dir + "/heavy.vmp2";
    built.ok = true;
    const int width = full ? 1920 : 640, height = full ? 1080 : 360;
    std::string text = "[project]\r\n" + sceneHead(0, "Root", width, height);
    int index = 0;
    switch (kind) {
    case Kind::Blurs: {
        const std::string a = dir + "/still_a.png", b = dir + "/still_b.png";
        built.ok = makePicture(a, full ? 1920 : 640, full ? 1080 : 360) && makePicture(b, full ? 1920 : 640, full ? 1080 : 360);
        text += object(index, 0, 0,
                       {"画像ファイル\r\nファイル=" + a + "\r\n", "ぼかし\r\n範囲=1000\r\n",
                        "ぼかし\r\n範囲=1000\r\n光の強さ=60\r\n", "ぼかし\r\n範囲=1000\r\n", "標準描画\r\n"});
        text += object(index, 1, 0,
                       {"画像ファイル\r\nファイル=" + b + "\r\n", "ぼかし\r\n範囲=1000\r\n", "ぼかし\r\n範囲=1000\r\n",
                        "標準描画\r\n"});
        // Two more pictures under three each: with two pictures the frame took
        // 0.64-0.77 s on a quiet machine once the blur's walks got faster, too
        // fast to show a wait behind it. Below the layers the cases press on
        // (the cursor's drag takes it on an empty layer 3, the figures are on
        // 5 and 6, 7 is left empty).
        // The tests' frame repeats these four for each further workTimes().
        const int lastLayer = full ? 9 : 9 + 4 * (workTimes() - 1);
        for (int layer = 8; layer <= lastLayer; ++layer)
            text += object(index, layer, 0,
                           {"画像ファイル\r\nファイル=" + (layer % 2 == 0 ? a : b) + "\r\n", "ぼかし\r\n範囲=1000\r\n",
                            "ぼかし\r\n範囲=1000\r\n", "ぼかし\r\n範囲=1000\r\n", "標準描画\r\n"});
        break;
    }
    case Kind::Particles: {
        const std::string photo = dir + "/photo.jpg";
        // Tiled 100x100, the photo makes a picture of thousands of pixels a side.
        built.ok = makePicture(photo, full ? 200 : 100, full ? 150 : 75, "-quality 90");
        text += object(index, 0, 0,
                       {"画像ファイル\r\nファイル=" + photo + "\r\n", "画像ループ\r\n横回数=100\r\n縦回数=100\r\n",
                        "標準描画\r\n"});
        // The tests' shapes are large: with 40 px ones the frame took 0.45 s
        // on a quiet machine, too fast to show a wait behind it.
        text += object(index, 1, 0,
                       {"図形\r\nサイズ=" + std::string(full ? "40" : "320") + "\r\n", "パーティクル出力\r\n出力頻度=500\r\n生存時間=600\r\n拡散角度=360\r\n"
                                                "出力速度=" + std::string(full ? "60" : "20") + "\r\n"});
        break;
    }
    case Kind::NestedPhotos: {
        // Twenty photos that the image cache cannot hold together: each
        // frame reads them again.
        const int photoWidth = full ? 6000 : 4800, photoHeight = full ? 4000 : 3200;
        const std::string first = dir + "/photo0.jpg";
        built.ok = makePicture(first, photoWidth, photoHeight, "-quality 90");
        std::string inner = sceneHead(1, "Inner", width, height);
        for (int i = 0; i < 20; ++i) {
            const std::string file = dir + "/photo" + std::to_string(i) + ".jpg";
            if (i > 0)
                shell("cp '" + first + "' '" + file + "'");
            inner += object(index, i, 1,
                            {"画像ファイル\r\nファイル=" + file + "\r\n",
                             "標準描画\r\nX=" + std::to_string((i % 5) * width / 5 - width * 2 / 5) +
                                 "\r\nY=" + std::to_string((i / 5) * height / 4 - height * 3 / 8) + "\r\n拡大率=" +
                                 std::to_string(100 * width / 5 / photoWidth + 1) + "\r\n"});
        }
        text += object(index, 0, 0, {"シーン\r\nシーン=1\r\n", "標準描画\r\n"}) + inner;
        if (!full) // a cache of a few photos, as the bench's is for 6000x4000 ones
            built.settings = "[Cache]\r\nImageCacheSize=32\r\n";
        break;
    }
    case Kind::SlowScript: {
        // The script's own work: seconds of computing on every frame.
        const std::string seconds = "2.5";
        text += object(index, 0, 0,
                       {"図形\r\nサイズ=200\r\n",
                        "スクリプト制御\r\nスクリプト=local t = os.clock() local n = 0 while os.clock() - t < " +
                            seconds + " do n = n + 1 end\r\n",
                        "標準描画\r\n"});
        built.asksForCode = true;
        // The run's 2.5 s of processor time pass the 20 s clock limit on a
        // busy machine (load 40 on 8 cores: stopped at the first frame, and
        // every frame after drew without it): no clock limit here.
        built.settings = "[Script]\r\nRunElapsedLimit=0\r\n";
        break;
    }
    case Kind::SteadyScript: {
        // The same seconds of computing without a clock: a loop of so many steps.
        text += object(index, 0, 0,
                       {"図形\r\nサイズ=200\r\n",
                        "スクリプト制御\r\nスクリプト=local n = 0 for i = 1, " + std::to_string(loopStepsFor(3.0)) +
                            " do n = n + i % 7 end\r\n",
                        "標準描画\r\n"});
        built.asksForCode = true;
        built.settings = "[Script]\r\nRunTimeLimit=0\r\nRunElapsedLimit=0\r\n";
        break;
    }
    case Kind::SvgFigure: {
        svgFigureFile() = dir + "/polygons.svg";
        writeFile(svgFigureFile(), manyPolygons(20000));
        text += object(index, 0, 0,
                       {"図形\r\n図形の種類=" + svgFigureFile() + "\r\nサイズ=" + (full ? "4000" : "1000") + "\r\n",
                        "標準描画\r\n"});
        break;
    }
    }
    text += object(index, FigureLayer, 0, {"図形\r\nサイズ=120\r\n", "標準描画\r\n"});
    text += object(index, ShortLayer, 0, {"図形\r\nサイズ=60\r\n", "標準描画\r\n"}, ShortStart, ShortEnd);
    // The nested scene's objects follow the root's in the file's order.
    writeFile(built.project, text);
    return built;
}

// A photo under 発光 (its lit box read back from the device) on layer 0 and,
// on layer 1, a figure whose script reads a pixel of its own picture and one
// of the frame drawn so far (obj.getpixel), halving its alpha when its first
// read is white and the second opaque; the gestures' figure on layer 5.
// full: a 1920x1080 scene with a large glow (the bench), else 640x360. The
// scripted figure stands at GlowFigureShare of the width left of the centre.
// The project's file; empty when ImageMagick made no photo.
constexpr double GlowFigureShare = 0.3125;
inline std::string glowAndPixels(const std::string& dir, bool full)
{
    const int width = full ? 1920 : 640, height = full ? 1080 : 360;
    const std::string photo = dir + "/photo.jpg", project = dir + "/glow.vmp2";
    // Darker than the white figure everywhere, but for the glow's light.
    if (!makePicture(photo, 1920, 1080, "-evaluate multiply 0.6 -quality 90"))
        return {};
    const std::string script =
        "local col, a = obj.getpixel(60, 60) obj.pixeloption(\"get\", \"framebuffer\") local r, g, b, fa = "
        "obj.getpixel(2, 2, \"rgb\") if col == 0xffffff and fa == 255 then obj.alpha = 0.5 end";
    int index = 0;
    std::string text = "[project]\r\n" + sceneHead(0, "Root", width, height);
    text += object(index, 0, 0,
                   {"画像ファイル\r\nファイル=" + photo + "\r\n",
                    "発光\r\n強さ=150\r\n拡散=" + std::string(full ? "1000" : "400") + "\r\nしきい値=60\r\n",
                    "標準描画\r\n拡大率=" + std::string(full ? "100" : "34") + "\r\n"});
    text += object(index, 1, 0,
                   {"図形\r\nサイズ=120\r\n", "スクリプト制御\r\nスクリプト=" + script + "\r\n",
                    "標準描画\r\nX=" + std::to_string(-int(width * GlowFigureShare)) + "\r\n"});
    text += object(index, FigureLayer, 0, {"図形\r\nサイズ=120\r\n", "標準描画\r\n"});
    writeFile(project, text);
    return project;
}

// The dialog driver of a heavy frame's run: the question about the
// project's code is answered yes (the code is the user's own); any other
// dialog is closed.
inline void allowCode(Platform::Ui::DialogHandle d)
{
    namespace Drive = Platform::Ui::TestDialog;
    if (Platform::Ui::dialogName(d) == "ConfirmTrustFile")
        Drive::click(Platform::Ui::findControl(d, Dialog::IdSubmit));
    else
        Drive::keyToDialog(d, Platform::Ui::Key::Escape);
}

// The first object of a layer of the current scene.
inline std::shared_ptr<Edit::Object> firstOf(int layer)
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->currentScene)
        return nullptr;
    for (const std::shared_ptr<Edit::Object>& o : edit->currentScene->getLayer(layer).objects)
        return o;
    return nullptr;
}
inline std::shared_ptr<Edit::Object> figure()
{
    return firstOf(FigureLayer);
}
inline std::shared_ptr<Edit::Object> shortFigure()
{
    return firstOf(ShortLayer);
}

// The figure's number item of 標準描画 with the name.
inline Effect::EffectItemNumber* figureItem(const wchar_t* name)
{
    std::shared_ptr<Edit::Object> f = figure();
    if (!f || f->effects.empty())
        return nullptr;
    for (Effect::EffectItem* item : f->effects.back()->items)
        if (item->name == name)
            return dynamic_cast<Effect::EffectItemNumber*>(item);
    return nullptr;
}

// What a test looks at on every look of a wait below (each frame the preview
// received, say); nothing when empty.
inline std::function<void()>& eachLook()
{
    static std::function<void()> look;
    return look;
}

// Handles the program's events until the condition holds (at most ms).
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    return Platform::Ui::processMessagesUntil([&] {
        if (eachLook())
            eachLook()();
        return done();
    }, ms);
}

inline int64_t now()
{
    return Platform::Os::steadyMilliseconds();
}

// What a bench does as a gesture's first event goes (where its time is
// counted from); nothing when empty.
inline std::function<void()>& atGestureStart()
{
    static std::function<void()> start;
    return start;
}

// The moment a gesture's time is counted from.
inline int64_t gestureStart()
{
    if (atGestureStart())
        atGestureStart()();
    return now();
}

// The preview's frame asked for and not shown yet.
inline bool drawing()
{
    return Component::PreviewEditComponent::Get()->frameInFlight();
}

// Asks the preview for a fresh frame, as an edit does, once the one drawn
// (if any) has come. The pictures of slow objects kept while they are
// unchanged go first, so that the heavy work is done again (the other
// caches stay, as after an edit). A nested scene's frame is kept drawn
// while its scene is unchanged: with nestedChanged it is drawn again, as
// after an edit inside it.
inline void freshFrame(int limitMs, bool nestedChanged = false)
{
    waitFor([] { return !drawing(); }, limitMs);
    Render::RenderService::Get()->videoWorker.keptResults.release();
    if (nestedChanged) {
        Cache::ImageCache& images = *Cache::CacheService::Get()->imageCache;
        images.sceneChanged(1);
        // The photos a frame drew stay cached past the limit while in use, and
        // leave at the next picture stored: with none stored between frames,
        // a fast machine drew them all from the cache. They leave now, as the
        // cache's limit says, so that the frame reads them again.
        images.cache.evictToLimit();
    }
    Component::PreviewEditComponent::Get()->requestCursorFrame();
}

// A fresh frame of the kind: the nested scene's is drawn again, and so is
// the SVG figure (its file touched).
inline void freshFrame(Kind kind, int limitMs)
{
    if (kind == Kind::SvgFigure) {
        waitFor([] { return !drawing(); }, limitMs);
        ::utimensat(AT_FDCWD, svgFigureFile().c_str(), nullptr, 0);
    }
    freshFrame(limitMs, kind == Kind::NestedPhotos);
}

// A drag of the figure on the timeline, 20 frames later: pressed, moved in
// four steps, released; answered once the figure starts there.
inline int64_t dragFigure(int limitMs)
{
    std::shared_ptr<Edit::Object> f = figure();
    if (!f)
        return -1;
    const int to = f->start + 20;
    int x0, x1, y;
    ProgramTest::layerPoint(FigureLayer, CursorFrame + 10, x0, y);
    ProgramTest::layerPoint(FigureLayer, CursorFrame + 30, x1, y);
    const int64_t start = gestureStart();
    Input::move(x0, y);
    Input::press(x0, y);
    for (int step = 1; step <= 4; ++step)
        Input::move(x0 + (x1 - x0) * step / 4, y, Input::None, Input::Left);
    Input::release(x1, y);
    if (!waitFor([&] { return figure() && figure()->start == to; }, limitMs))
        return -1;
    return now() - start;
}

// 編集 > クリップボードにイメージをコピー, chosen with clicks in the menu bar's
// menu: whether the item was chosen.
inline bool copyFrameByMenu()
{
    bool chosen = false;
    int tries = 0;
    std::function<void()> poll = [&] {
        if (Input::menuOpen()) {
            Input::wait(100);
            chosen = Input::clickMenuItemText(L"クリップボードにイメージをコピー");
            Input::closePopups();
            tries = 100;
        } else if (++tries < 100) {
            Platform::Ui::postToMainThread([&] { Input::wait(50), poll(); });
        }
    };
    Platform::Ui::postToMainThread([&] { poll(); });
    Input::openMenuBarMenu(1);
    waitFor([&] { return tries >= 100; }, 15000);
    return chosen;
}

// Ctrl+Z after a drag of the figure: answered once the figure is back.
inline int64_t undoDrag(int limitMs)
{
    std::shared_ptr<Edit::Object> f = figure();
    if (!f)
        return -1;
    const int back = f->start - 20;
    const int64_t start = gestureStart();
    Input::keyClick('Z', Input::Control);
    if (!waitFor([&] { return figure() && figure()->start == back; }, limitMs))
        return -1;
    return now() - start;
}

// The face of the figure's X slider in the settings window, once it shows
// (the figure is the focus object).
inline Control::SliderInputControl* xSlider(int limitMs)
{
    Effect::EffectItemNumber* item = figureItem(L"X");
    Control::SliderInputControl* slider = nullptr;
    waitFor([&] {
        for (const auto& panel : Component::SettingWindows::Get()->setting.panelList)
            if (auto* c = dynamic_cast<Component::NumberItemControl*>(panel->findItemControl(item)))
                slider = &c->startSlider;
        return slider && slider->face.visibleRect.height > 4;
    }, limitMs);
    return slider;
}

// Makes the figure the focus object with a click on it (its settings show).
inline bool focusFigure()
{
    int x, y;
    ProgramTest::layerPoint(FigureLayer, CursorFrame + 40, x, y);
    Input::click(x, y);
    return xSlider(10000) != nullptr;
}

// A value typed into the figure's X field: a click on its slider opens it,
// the value goes over the old one, Enter. False when the field did not show.
inline bool typeValue(Control::SliderInputControl& slider, int value, int limitMs)
{
    const Window::Rect face = slider.face.visibleRect;
    Input::click(face.x + face.width / 2, face.y + face.height / 2);
    if (!waitFor([&] { return slider.edit.visible; }, limitMs))
        return false;
    Input::keyClick('A', Input::Control);
    for (char digit : std::to_string(value))
        Input::keyClick(digit);
    Input::keyClick(Platform::Ui::Key::Return);
    return true;
}

// A value typed into the figure's X field, then Ctrl+S: answered once the
// file holds the project saved with the value.
inline int64_t typeAndSave(int value, const std::string& path, int limitMs)
{
    Control::SliderInputControl* slider = xSlider(5000);
    Effect::EffectItemNumber* x = figureItem(L"X");
    if (!slider || !x)
        return -1;
    shell("rm -f '" + path + "'");
    const int64_t start = gestureStart();
    typeValue(*slider, value, limitMs);
    Input::keyClick('S', Input::Control);
    if (!waitFor([&] { return figureItem(L"X") && figureItem(L"X")->getIndexValue(0) == value &&
                              readFile(path).find("[project]") != std::string::npos; },
                 limitMs))
        return -1;
    return now() - start;
}

// The figure's place on the screen's client pixels: the preview picture's
// point of the scene's point (x, y from the centre).
inline void previewPoint(double sceneX, double sceneY, int& x, int& y)
{
    const Component::PreviewVideoControl& video = Component::PreviewEditComponent::Get()->picture.video;
    const Edit::Scene& scene = *Edit::EditService::Get()->currentScene;
    const Component::PictureRect& r = video.pictureRect;
    const double scale = double(r.right - r.left) / scene.width;
    x = video.rect.x + int(std::lround(r.left + (sceneX + scene.width / 2.0) * scale));
    y = video.rect.y + int(std::lround(r.top + (sceneY + scene.height / 2.0) * scale));
}

// The preview picture's pixels per scene pixel.
inline double previewScale()
{
    const Component::PreviewVideoControl& video = Component::PreviewEditComponent::Get()->picture.video;
    return double(video.pictureRect.right - video.pictureRect.left) / Edit::EditService::Get()->currentScene->width;
}

// Counts the frames the preview received (each new picture handed to it).
class FrameCounter {
public:
    FrameCounter() { changed(); }
    // Whether a new picture came since the last look.
    bool changed()
    {
        Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
        std::lock_guard lock(preview.frameMutex);
        // The last picture is held here: a new one never has its address.
        if (preview.pendingImage == seen_)
            return false;
        seen_ = preview.pendingImage;
        return true;
    }

private:
    std::shared_ptr<const Media::ImageBuffer> seen_;
};

// What a drag watched in the preview showed, in the gesture's measure (the
// figure's X in scene pixels, or the cursor frame).
struct PreviewDrag {
    int framesDuring = 0; // new frames shown while the button was down
    int64_t tookMs = 0;   // from the press to the release sent
    double from = 0;      // the measure at the press
    double dropped = 0;   // where the pointer left it
    double end = 0;       // the measure once the frames rested
    double shown = 0;     // the measure in the last frame shown
    bool rested = false;  // the last frame came within the limit
};

// The gap between two moves of a drag, as a hand moves.
constexpr int PreviewMoveGapMs = 16;

// What a gesture moves: its value now, and as the last frame shown drew it.
struct Measure {
    std::function<double()> now, shown;
};

// The figure's X, and its handle in the frame the preview shows: where that
// frame drew it (scene pixels from the centre).
inline Measure figureX()
{
    return {[] { return figureItem(L"X") ? figureItem(L"X")->getIndexValue(0) : -1e9; },
            [] {
                const Component::PreviewVideoControl& video = Component::PreviewEditComponent::Get()->picture.video;
                if (video.anchorList)
                    for (const auto& item : video.anchorList->items)
                        if (item.object == figure() && item.shape == Anchor::Shape::ObjectArea)
                            return (item.screenPosition.x - video.pictureRect.left) / previewScale() -
                                   Edit::EditService::Get()->currentScene->width / 2.0;
                return -1e9;
            }};
}

// The cursor frame, and the frame the preview shows.
inline Measure cursorFrame()
{
    return {[] { return double(Edit::EditService::Get()->currentScene->cursorFrame); },
            [] {
                Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
                std::lock_guard lock(preview.frameMutex);
                return double(preview.pendingFrame);
            }};
}

// What a caller does during a drag: just before each move is sent (move 0:
// the press), and once its gap has passed; nothing where empty.
struct DragHooks {
    std::function<void(int move)> beforeMove, afterMove;
};

// A drag from (x0, y0): pressed, moves PreviewMoveGapMs apart to the right
// (150 of them are a hand's 3 s), released; the frames the preview received
// meanwhile are counted, then let rest. dropped is the measure just after
// the release, unless the caller knows better.
inline PreviewDrag dragWatchingThePreview(int x0, int y0, const Measure& measure, int moves, int distance, int limitMs,
                                          const std::function<bool()>& pressable = nullptr, const DragHooks& hooks = {})
{
    PreviewDrag seen;
    // As a person sees it before the press: the frame shown is the present one.
    waitFor([&] { return !drawing() && std::abs(measure.shown() - measure.now()) < 1; }, limitMs);
    seen.from = measure.now();
    FrameCounter frames;
    const int64_t start = now();
    Input::move(x0, y0);
    Input::wait(50);
    if (pressable)
        waitFor(pressable, limitMs);
    if (hooks.beforeMove)
        hooks.beforeMove(0);
    Input::press(x0, y0);
    for (int i = 1; i <= moves; ++i) {
        if (hooks.beforeMove)
            hooks.beforeMove(i);
        Input::move(x0 + distance * i / moves, y0, Input::None, Input::Left);
        // The gap is the program's: each of its looks is the caller's too.
        waitFor([] { return false; }, PreviewMoveGapMs);
        seen.framesDuring += frames.changed();
        if (hooks.afterMove)
            hooks.afterMove(i);
    }
    Input::release(x0 + distance, y0);
    seen.tookMs = now() - start;
    seen.dropped = measure.now();
    seen.rested = waitFor([&] { return !drawing(); }, limitMs);
    Input::wait(100);
    seen.end = measure.now();
    seen.shown = measure.shown();
    return seen;
}

// A drag of the figure (at the scene's centre) in the preview; dropped where
// the pointer left it.
inline PreviewDrag dragInPreview(int limitMs, int moves, int distance, const DragHooks& hooks = {})
{
    int x0, y0;
    previewPoint(0, 0, x0, y0);
    // Pressed once the pointer is over the figure's handle.
    const Component::PreviewVideoControl& video = Component::PreviewEditComponent::Get()->picture.video;
    PreviewDrag seen = dragWatchingThePreview(
        x0, y0, figureX(), moves, distance, limitMs,
        [&] { return video.hoverItem && video.hoverItem->object == figure(); }, hooks);
    seen.dropped = distance / previewScale();
    return seen;
}

// A drag of the face of the figure's X slider in the settings window; the
// figure is dropped where the slider shows it.
inline PreviewDrag dragXSlider(int limitMs, int moves, int distance, const DragHooks& hooks = {})
{
    Control::SliderInputControl* slider = xSlider(limitMs);
    if (!slider)
        return {};
    const Window::Rect face = slider->face.visibleRect;
    PreviewDrag seen = dragWatchingThePreview(face.x + face.width / 4, face.y + face.height / 2, figureX(), moves,
                                              distance, limitMs, nullptr, hooks);
    seen.dropped = slider->getValue();
    return seen;
}

// A drag of the cursor along an empty layer of the timeline.
inline PreviewDrag dragTimelineCursor(int limitMs, int moves, int distance, const DragHooks& hooks = {})
{
    int x0, y0;
    ProgramTest::layerPoint(FigureLayer - 2, Edit::EditService::Get()->currentScene->cursorFrame, x0, y0);
    return dragWatchingThePreview(x0, y0, cursorFrame(), moves, distance, limitMs, nullptr, hooks);
}

// A drag of the short figure's bar along the timeline, taken 10 frames
// after its start; its start is the measure.
inline PreviewDrag dragShortFigure(int limitMs, int moves, int distance, const DragHooks& hooks = {})
{
    int x0, y0;
    ProgramTest::layerPoint(ShortLayer, ShortStart + 10, x0, y0);
    const auto start = [] { return shortFigure() ? double(shortFigure()->start) : -1e9; };
    return dragWatchingThePreview(x0, y0, {start, start}, moves, distance, limitMs, nullptr, hooks);
}

// A pixel of the main window's client area (0xRRGGBB) as something shows it.
using ClientPixels = std::function<uint32_t(int x, int y)>;

// What the window drew last: its back buffer.
inline uint32_t drawnPixel(int x, int y)
{
    Platform::Ui::Surface* surface = Platform::Ui::Surface::main();
    if (!surface || x < 0 || y < 0 || x >= surface->width() || y >= surface->height())
        return 0;
    const uint8_t* p = surface->bits() + size_t(y) * size_t(surface->stride()) + size_t(x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The client x where the timeline shows the first bar of a layer's row
// begin, low in the row (under the names), against the row of an empty
// layer (which the cursor and grid lines cross alike); -1 when none shows.
inline int shownBarLeft(const ClientPixels& pixel, int layer, int emptyLayer)
{
    const Window::Rect& view = Component::EditComponent::Get()->objectView->rect;
    const int low = Component::EditComponent::Get()->view.metrics.layerHeight / 2 - 3;
    int x, y, ex, ey;
    ProgramTest::layerPoint(layer, 0, x, y);
    ProgramTest::layerPoint(emptyLayer, 0, ex, ey);
    for (int px = view.x; px < view.x + view.width; ++px)
        if (pixel(px, y + low) != pixel(px, ey + low))
            return px;
    return -1;
}

// The frame bar's cursor as the window drew it last: the colour of its middle.
inline uint32_t frameBarCursorColour()
{
    const Window::Rect& cursor = Component::PreviewEditComponent::Get()->playerBar.trackBar.cursorRect;
    return drawnPixel(cursor.x + cursor.width / 2, cursor.y + cursor.height / 2 - 1);
}

// The client x where the frame bar shows its cursor in the colour: the
// first pixel of that colour along the bar, above its groove; -1 when none.
inline int shownFrameBarCursor(const ClientPixels& pixel, uint32_t colour)
{
    const Control::TrackBarControl& bar = Component::PreviewEditComponent::Get()->playerBar.trackBar;
    const int y = bar.cursorRect.y + bar.cursorRect.height / 2 - 1;
    for (int px = bar.visibleRect.x; px < bar.visibleRect.x + bar.visibleRect.width; ++px)
        if (pixel(px, y) == colour)
            return px;
    return -1;
}

// The client x where the timeline shows the cursor in an empty layer's row
// (the first pixel unlike the row's right end); -1 when none shows.
inline int shownCursor(const ClientPixels& pixel, int emptyLayer)
{
    const Window::Rect& view = Component::EditComponent::Get()->objectView->rect;
    int x, y;
    ProgramTest::layerPoint(emptyLayer, 0, x, y);
    const uint32_t background = pixel(view.x + view.width - 2, y);
    for (int px = view.x; px < view.x + view.width - 2; ++px)
        if (pixel(px, y) != background)
            return px;
    return -1;
}

// A drag of the cursor of the frame bar under the preview.
inline PreviewDrag dragFrameBar(int limitMs, int moves, int distance, const DragHooks& hooks = {})
{
    const Window::Rect& cursor = Component::PreviewEditComponent::Get()->playerBar.trackBar.cursorRect;
    return dragWatchingThePreview(cursor.x + cursor.width / 2, cursor.y + cursor.height / 2, cursorFrame(), moves,
                                  distance, limitMs, nullptr, hooks);
}

// Values typed into the figure's X one after another at a person's pace
// (each typed, then gapMs of looking), beside the heavy work: the moments
// the preview was handed a new picture meanwhile, the first value's and the
// last's, and the gaps between them.
struct EditStream {
    std::vector<int64_t> shown; // each new picture, from the first value on
    int64_t began = 0;          // the first value typed
    int64_t ended = 0;          // the last value typed
    int typed = 0;              // values the field took
    // The time from the first value to the first picture, between pictures,
    // and from the last picture to the last value: how long the preview
    // showed no new picture while the values came.
    std::vector<int64_t> gaps() const
    {
        std::vector<int64_t> g;
        int64_t last = began;
        for (const int64_t t : shown) {
            if (t > ended)
                break;
            g.push_back(t - last);
            last = t;
        }
        g.push_back(ended - last);
        return g;
    }
};
inline EditStream typeValues(int count, int gapMs, const std::function<void(int)>& afterEach = nullptr)
{
    EditStream stream;
    Control::SliderInputControl* slider = xSlider(10000);
    if (!slider)
        return stream;
    FrameCounter frames;
    const auto previous = eachLook();
    eachLook() = [&] {
        if (previous)
            previous();
        if (frames.changed())
            stream.shown.push_back(now());
    };
    for (int i = 0; i < count; ++i) {
        const int64_t at = now();
        if (i == 0)
            stream.began = at;
        stream.typed += typeValue(*slider, 100 + 10 * (i % 20), 5000);
        stream.ended = at;
        if (afterEach)
            afterEach(i);
        waitFor([] { return false; }, gapMs);
    }
    eachLook() = previous;
    return stream;
}

} // namespace HeavyFrames
