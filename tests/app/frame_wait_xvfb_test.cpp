// Edits made while the preview draws a heavy first frame, in the real program
// on an X display of its own (Xvfb): a figure on layer 13 over twelve
// 6000x4000 photos, which the program opens at its start. While that frame
// is still being drawn (its read-back not made yet), a drag of the figure on
// the timeline, a value typed into the settings window, and a drag followed
// by Ctrl+S are each applied within a fraction of a second, and no box comes.
// A script that loads, filters and draws in a loop that never ends still
// brings the box of the edit's wait, which names the script and its object;
// a wait that no script or module holds brings none.
#include "app/entry.h"
#include "core/long_wait.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "platform/ui/test_input.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_ticket.h"
#include "script/run_budget.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;

constexpr int FigureLayer = 12;
// What "at once" allows a gesture on a loaded machine; the frame it lands
// in takes seconds.
constexpr int64_t AtOnceMs = 1000;

// Twelve copies of a 6000x4000 photo in the test's folder.
std::vector<std::string> photos(const std::string& run)
{
    const std::string master = TestKit::tempDir() + "/photo.jpg";
    EXPECT_EQ(
        TestKit::runCommand("convert -size 600x400 plasma:fractal -resize 6000x4000! -quality 90 '" + master + "'"), 0);
    const std::string dir = TestKit::tempDir() + "/photos_" + run;
    TestKit::runCommand("mkdir -p '" + dir + "'");
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(dir + "/photo" + std::to_string(i) + ".jpg");
        TestKit::runCommand("cp '" + master + "' '" + files.back() + "'");
    }
    return files;
}

// A 640x360 scene: the photos on layers 1 to 12, a figure (with the filter
// given, if any) on layer 13, the timeline showing layers 7 on; the
// project's own file is `path`.
std::string projectText(const std::string& path, const std::string& run, const std::string& figureFilter = "")
{
    std::string text = "[project]\r\nfile=" + path +
                       "\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=640\r\nvideo.height=360\r\n"
                       "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\ndisplay.layer=6\r\n";
    const std::vector<std::string> files = photos(run);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string n = std::to_string(i);
        text += "[" + n + "]\r\nlayer=" + n + "\r\nscene=0\r\nframe=0,299\r\n[" + n +
                ".0]\r\neffect.name=画像ファイル\r\nファイル=" + files[i] + "\r\n[" + n +
                ".1]\r\neffect.name=標準描画\r\nX=" + std::to_string(int(i % 4) * 160 - 240) +
                "\r\nY=" + std::to_string(int(i / 4) * 120 - 120) + "\r\n拡大率=2\r\n";
    }
    const std::string f = std::to_string(files.size());
    text += "[" + f + "]\r\nlayer=" + std::to_string(FigureLayer) + "\r\nscene=0\r\nframe=0,299\r\n[" + f +
            ".0]\r\neffect.name=図形\r\nサイズ=120\r\n";
    int e = 1;
    if (!figureFilter.empty())
        text += "[" + f + "." + std::to_string(e++) + "]\r\neffect.name=" + figureFilter + "\r\n";
    text += "[" + f + "." + std::to_string(e) + "]\r\neffect.name=標準描画\r\n";
    return text;
}

std::shared_ptr<Edit::Object> figure()
{
    return Edit::EditService::Get()->currentScene->findObject(FigureLayer, 30, 0);
}

// What one run saw.
struct HeavyRun {
    std::string shot;          // the screenshot's name after the gesture
    int64_t took = -1;         // from the gesture's start to its effect
    bool inFlight = false;     // the preview's first frame was being drawn as the gesture began
    std::vector<std::wstring> boxes; // the texts of the boxes that came before the program closed
    bool leaving = false;
    std::string data;
};

// Starts the program on the project (the data folder's resume file), waits
// until its first frame is being drawn, then runs the gesture, which
// returns the time it took to be applied (-1: never). The boxes are answered
// with their default and kept.
void runHeavy(HeavyRun& run, const std::string& figureFilter, const std::string& settings,
              const std::function<int64_t()>& gesture)
{
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/frame_wait"},
                                          "[Edit]\r\nEditResume=1\r\n[Translate]\r\nLanguage=\r\n" + settings));
    run.data = TestKit::tempDir() + "/velmora2";
    const std::string path = TestKit::tempDir() + "/heavy.vmp2";
    TestKit::writeFile(run.data + "/resume.vmp2", projectText(path, run.shot, figureFilter));
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&run](Ui::ModalPoint& point) {
        if (run.leaving)
            return int(Ui::BoxAnswer::Ok); // the edits are left
        run.boxes.push_back(point.text);
        return point.defaultAnswer;
    });
    HangSteps::Deadline deadline(240);
    App::setStartedHook([&] {
        ProgramTest::runThenClose(nullptr, [&] {
            // The preview's frame of the opened project, asked for and not shown yet.
            std::shared_ptr<Render::FrameTicket> frame;
            ASSERT_TRUE(ProgramTest::waitFor([&] {
                frame = Component::PreviewEditComponent::Get()->videoTicket;
                return figure() != nullptr && frame && !frame->finished();
            })) << "the project did not open, or its frame was not asked for";
            ASSERT_TRUE(Input::activate());
            // Well inside the frame: its photos take seconds to read.
            ProgramTest::waitFor([] { return false; }, 300);
            deadline.step = "the gesture";
            // The frame the preview waits for now (a later request replaces the first).
            const std::shared_ptr<Render::FrameTicket> drawn = Component::PreviewEditComponent::Get()->videoTicket;
            run.inFlight = drawn && !drawn->finished();
            run.took = gesture();
            XvfbTest::capture("frame_wait/" + run.shot);
            deadline.step = "the end";
        }, run.leaving);
    });
    App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
}

// Checks what every heavy run must show: the gesture was made while the
// first frame was drawn, it was applied at once, and no box came.
void expectAtOnce(const HeavyRun& run)
{
    ASSERT_GE(run.took, 0) << "the gesture was not applied";
    EXPECT_LT(run.took, AtOnceMs) << "the gesture waited for the frame\n" << XvfbTest::programLog(run.data);
    EXPECT_TRUE(run.inFlight) << "the first frame was shown before the gesture began: nothing was drawn meanwhile";
    for (const std::wstring& box : run.boxes)
        ADD_FAILURE() << "a box came: " << System::wideToUtf8(box);
    EXPECT_EQ(HangSteps::logCount(run.data, HangSteps::WaitLogged), 0) << XvfbTest::programLog(run.data);
}

// Drags the figure from frame 30 to frame 50 with the mouse; the time from
// the press until it has moved.
int64_t dragFigure()
{
    const int64_t start = Platform::Os::steadyMilliseconds();
    ProgramTest::dragOnLayer(FigureLayer, 30, 50);
    if (!ProgramTest::waitFor([] { return figure() && figure()->start == 20; }, 30000))
        return -1;
    return Platform::Os::steadyMilliseconds() - start;
}

} // namespace

TEST(FrameWaitOnDisplay, ADragWhileTheFirstFrameIsDrawnIsAppliedAtOnceAndNoBoxComes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    HeavyRun run;
    run.shot = "dragged";
    runHeavy(run, "", "", dragFigure);
    expectAtOnce(run);
}

TEST(FrameWaitOnDisplay, AValueTypedInTheSettingsWindowWhileTheFirstFrameIsDrawnIsAppliedAtOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    HeavyRun run;
    run.shot = "typed";
    runHeavy(run, "", "", [] {
        // The figure becomes the focus object with a click (it waits for
        // nothing), and its settings show.
        int x, y;
        ProgramTest::layerPoint(FigureLayer, 100, x, y);
        Input::click(x, y);
        std::shared_ptr<Edit::Object> object = figure();
        Effect::EffectItem* item = nullptr;
        for (Effect::EffectItem* i : object->effects.back()->items)
            if (i->name == L"X")
                item = i;
        Component::NumberItemControl* control = nullptr;
        ProgramTest::waitFor([&] {
            for (const auto& panel : Component::SettingWindows::Get()->setting.panelList)
                if (auto* c = dynamic_cast<Component::NumberItemControl*>(panel->findItemControl(item)))
                    control = c;
            return control != nullptr;
        }, 10000);
        if (!control) {
            ADD_FAILURE() << "the settings window shows no X of the figure";
            return int64_t(-1);
        }
        // A click on the value opens its field; the value typed over it and Enter.
        Control::SliderInputControl& slider = control->startSlider;
        const Window::Rect face = slider.face.visibleRect;
        const int64_t start = Platform::Os::steadyMilliseconds();
        Input::click(face.x + face.width / 2, face.y + face.height / 2);
        ProgramTest::waitFor([&] { return slider.edit.visible; }, 3000);
        Input::keyClick('A', Input::Control);
        for (int key : {'1', '2', '3'})
            Input::keyClick(key);
        Input::keyClick(Ui::Key::Return);
        auto* number = dynamic_cast<Effect::EffectItemNumber*>(item);
        if (!ProgramTest::waitFor([&] { return number && number->getIndexValue(0) == 123; }, 30000))
            return int64_t(-1);
        return Platform::Os::steadyMilliseconds() - start;
    });
    expectAtOnce(run);
}

TEST(FrameWaitOnDisplay, ADragAndCtrlSWhileTheFirstFrameIsDrawnAreSavedAtOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    HeavyRun run;
    run.shot = "saved";
    const std::string path = TestKit::tempDir() + "/heavy.vmp2";
    std::string saved;
    runHeavy(run, "", "", [&] {
        TestKit::runCommand("rm -f '" + path + "'");
        const int64_t start = Platform::Os::steadyMilliseconds();
        ProgramTest::dragOnLayer(FigureLayer, 30, 50);
        Input::keyClick('S', Input::Control);
        if (!ProgramTest::waitFor([&] { return !TestKit::readFile(path).empty(); }, 30000))
            return int64_t(-1);
        const int64_t took = Platform::Os::steadyMilliseconds() - start;
        saved = TestKit::readFile(path);
        return took;
    });
    expectAtOnce(run);
    EXPECT_NE(saved.find("frame=20,319"), std::string::npos) << "the drag is in the file\n" << saved;
}

// The filter script's run does not return (each of its calls does): the
// drag's wait asks it to stop, it goes on, and the box of the wait names the
// script and the object. Cancel keeps the program waiting; the test then ends it.
TEST(FrameWaitOnDisplay, AScriptThatLoadsFiltersAndDrawsForEverBringsTheBoxNamingItAndItsObject)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun child = HangSteps::runInChild(240);
        const std::string data = child.value("data");
        const std::string log = XvfbTest::programLog(data);
        EXPECT_EQ(child.value("FAILED"), "") << child.output << log;
        const std::string box = child.value("box");
        ASSERT_FALSE(box.empty()) << "no box came\n" << child.output << log;
        EXPECT_NE(box.find("/Script/forever.anm2"), std::string::npos) << "the box names the script\n" << box;
        EXPECT_NE(box.find("Layer13 : "), std::string::npos) << "the box names the object\n" << box;
        return;
    }
    // Each pass loads a figure, blurs it, draws it and blocks in a wait of
    // the kernel that no stop gives up (a futex wait, taken up again after
    // every signal): the run never returns, and no run budget stops it.
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/frame_wait"},
                                          "[Edit]\r\nEditResume=1\r\n[Translate]\r\nLanguage=\r\n"));
    const std::string data = TestKit::tempDir() + "/velmora2";
    HangSteps::tell("data", data);
    HangSteps::trustScripts(data, {{"forever", "local ffi = require('ffi') ffi.cdef('long syscall(long, ...);')\r\n"
                                               "local word = ffi.new('int[1]')\r\n"
                                               "while true do\r\n  obj.load(\"figure\", \"円\", 0xffffff, 100)\r\n"
                                               "  obj.effect(\"ぼかし\", \"範囲\", 5)\r\n  obj.draw()\r\n"
                                               "  ffi.C.syscall(202, word, 0, 0, nil)\r\nend"}});
    TestKit::writeFile(data + "/resume.vmp2", projectText(TestKit::tempDir() + "/forever.vmp2", "forever", "forever"));
    // The box is told and answered Cancel (its default): the program would
    // go on waiting, and the test ends it.
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint& point) {
        std::string text = System::wideToUtf8(point.text);
        for (char& c : text)
            c = c == '\n' ? '|' : c;
        HangSteps::tell("box", text);
        XvfbTest::capture("frame_wait/script_box");
        std::thread([] {
            XvfbTest::sleepMs(500);
            ::_exit(0);
        }).detach();
        return point.defaultAnswer;
    });
    HangSteps::Deadline deadline(200);
    App::setStartedHook([&] {
        ASSERT_TRUE(ProgramTest::waitFor([] { return figure() != nullptr; })) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        // Once the frame's photos are in, the script runs and blocks.
        Plugin::RunBudget::StuckRun stuck;
        ASSERT_TRUE(ProgramTest::waitFor([&] { return Plugin::RunBudget::findStuckRun(stuck, 1000); }, 60000))
            << "the script did not run";
        deadline.step = "the drag behind the script";
        ProgramTest::dragOnLayer(FigureLayer, 30, 50, 1);
        HangSteps::tell("FAILED", "the drag ended while the script runs");
    });
    App::run();
    HangSteps::tell("FAILED", "the program ended without the box");
    ::_exit(3);
}

// The waits of the main thread as the program's policy sees them, past the
// time it asks after: for the project lock while nothing that cannot give
// way holds it (a frame only slow), and for a render worker's queue. No box
// comes, and none names nothing.
TEST(FrameWaitOnDisplay, AWaitThatNoScriptOrModuleHoldsBringsNoBox)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/frame_wait"}, "[Translate]\r\nLanguage=\r\n"));
    const std::string data = TestKit::tempDir() + "/velmora2";
    std::vector<std::wstring> boxes;
    bool leaving = false;
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&](Ui::ModalPoint& point) {
        if (leaving)
            return int(Ui::BoxAnswer::Ok);
        boxes.push_back(point.text);
        return point.defaultAnswer;
    });
    HangSteps::Deadline deadline(120);
    App::setStartedHook([&] {
        ProgramTest::runThenClose(nullptr, [&] {
            Edit::EditService* edit = Edit::EditService::Get();
            ASSERT_TRUE(edit->waitingForLock) << "the program installed no policy for the lock's wait";
            ASSERT_TRUE(System::LongWait::hook()) << "the program installed no policy for a worker's wait";
            for (int64_t waited : {System::WatchLimits::EditAskAfterMs + 100, System::WatchLimits::EditAskAfterMs * 3}) {
                edit->waitingForLock(waited);
                System::LongWait::hook()("RenderVideoWorker", waited);
            }
        }, leaving);
    });
    App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    for (const std::wstring& box : boxes)
        ADD_FAILURE() << "a box came: " << System::wideToUtf8(box);
    EXPECT_EQ(HangSteps::logCount(data, HangSteps::WaitLogged), 0) << XvfbTest::programLog(data);
}
