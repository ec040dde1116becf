// What a project may hold past what anyone types, in the real program on an
// X display of its own (Xvfb): a scene name of twenty million characters (as
// a reader that let it through would leave it) shown on the timeline's scene
// button, and an object alias of 10,000 filters dropped on the timeline from
// a file manager (refused with a box: more effects than an object holds).
// The window answers a key pressed on the display within a second all the
// while; the scene button shows the name's start and an ellipsis
// (screenshots in the artefacts, large/).
#include "app/entry.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "platform/audio/audio.h"
#include "platform/os/stop_request.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
using HangSteps::Deadline;

// How long a key may take to be handled: a second of the program's pace,
// which the thread checker's build slows by its BuildPace.
constexpr int64_t AnsweredMs = 1000 * System::WatchLimits::BuildPace;

// A fresh desktop and a project of two 320 x 180 scenes, each with a figure
// on layer 0 (frames 0-59).
struct LargeProgram {
    std::string home, data, project;
    LargeProgram()
    {
        EXPECT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/large"}, "[Translate]\r\nLanguage=\r\n"));
        home = TestKit::tempDir();
        data = home + "/velmora2";
        project = home + "/large.vmp2";
        TestKit::writeFile(project, HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n"
                                                           "[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n") +
                                        "[scene.1]\r\nscene=1\r\nname=Second\r\nvideo.width=320\r\nvideo.height=180\r\n"
                                        "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n"
                                        "[1]\r\nlayer=0\r\nscene=1\r\nframe=0,59\r\n[1.0]\r\neffect.name=図形\r\n"
                                        "[1.1]\r\neffect.name=標準描画\r\n");
    }
};

// The main window's id on the display (its title is the project's file name).
std::string mainWindow()
{
    const std::vector<std::string> ids = XvfbTest::programWindows(::getpid(), "^large[.]vmp2$");
    return ids.empty() ? "" : ids.front();
}

// The cursor frame of the current scene, asked of the main thread from the
// person's: it answers once its loop is free.
int cursorFrame()
{
    auto frame = std::make_shared<std::atomic<int>>(INT_MIN);
    Ui::postToMainThread([frame] { *frame = Edit::EditService::Get()->currentScene->cursorFrame; });
    while (*frame == INT_MIN)
        XvfbTest::sleepMs(5);
    return *frame;
}

// The objects on a layer of the current scene, asked of the main thread.
size_t objectsOnLayer(int layer)
{
    auto count = std::make_shared<std::atomic<int>>(-1);
    Ui::postToMainThread([count, layer] {
        *count = int(Edit::EditService::Get()->currentScene->getLayer(layer).objects.size());
    });
    while (*count < 0)
        XvfbTest::sleepMs(5);
    return size_t(count->load());
}

// Milliseconds from the press of Right on the display (the main window
// focused first) until the main loop has handled it: the cursor is one frame on.
int64_t answerToRight()
{
    const std::string window = mainWindow();
    TestKit::runCommand("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool windowfocus --sync " +
                        window + " 2>/dev/null");
    const int from = cursorFrame();
    const int64_t pressed = Platform::Os::steadyMilliseconds();
    TestKit::runCommand("xdotool key Right");
    while (cursorFrame() == from && Platform::Os::steadyMilliseconds() - pressed < 60000)
        XvfbTest::sleepMs(10);
    return Platform::Os::steadyMilliseconds() - pressed;
}

// Milliseconds the main loop takes to answer a question asked a moment
// (300 ms, a person's pace) after the last input: what the input set going
// after its first answer (a paint, a refresh) is over by then.
int64_t answerAMomentLater()
{
    XvfbTest::sleepMs(300);
    const int64_t asked = Platform::Os::steadyMilliseconds();
    cursorFrame();
    return Platform::Os::steadyMilliseconds() - asked;
}

// The second scene of the project (main thread).
Edit::Scene& secondScene()
{
    for (const auto& scene : Edit::EditService::Get()->project.getSceneList())
        if (scene->id == 1)
            return *scene;
    throw std::runtime_error("no second scene");
}

// The program run with the project loaded: `start` on its main thread, then
// `steps` on a thread of the person's own, after which the window is closed
// (the project taken as saved). The program's exit status.
int runWithPerson(const LargeProgram& program, const std::function<void()>& start,
                  const std::function<void()>& steps)
{
    std::thread person;
    auto close = [] {
        Undo::UndoService::Get()->modified = false;
        Window::WindowService::Get()->surface->requestClose();
    };
    App::setStartedHook([&] {
        EXPECT_TRUE(Edit::EditService::Get()->loadProject(System::utf8ToWide(program.project), false, true));
        EXPECT_TRUE(Ui::TestInput::activate());
        if (!::testing::Test::HasFailure())
            start();
        if (::testing::Test::HasFailure())
            return close();
        person = std::thread([&] {
            steps();
            Ui::postToMainThread(close);
        });
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    if (person.joinable())
        person.join();
    return status;
}

} // namespace

TEST(LargeModel, ASceneNameOfTwentyMillionCharactersIsShownCutAndTheWindowAnswers)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    LargeProgram program;
    Deadline deadline(240);
    int64_t worst = -1;
    EXPECT_EQ(runWithPerson(
                  program,
                  [] {
                      {
                          // A rename, as the scene menu's entry makes it.
                          Edit::UpdateSection update;
                          update.markModified = true;
                          secondScene().name.assign(20'000'000, L'\u9577');
                      }
                      Edit::EditService::Get()->updateScene(1); // what the scene menu's entry runs
                  },
                  [&] {
                      deadline.step = "the window with the name";
                      int64_t first = answerToRight();
                      // The scene button once the window answers: the name's start and the ellipsis.
                      XvfbTest::capture("large/scene_button");
                      worst = std::max({first, answerAMomentLater(), answerToRight(), answerAMomentLater()});
                      deadline.step = "the end";
                  }),
              0);
    EXPECT_GE(worst, 0);
    EXPECT_LT(worst, AnsweredMs) << "ms from a key press to its handling";
}

TEST(LargeModel, AnAliasOfTenThousandFiltersDroppedOnTheTimelineLeavesTheWindowAnswering)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    LargeProgram program;
    std::string alias = "[Object]\r\n[Object.0]\r\neffect.name=図形\r\n";
    constexpr int Filters = 10000;
    for (int i = 1; i <= Filters; ++i)
        alias += "[Object." + std::to_string(i) + "]\r\neffect.name=ぼかし\r\n";
    alias += "[Object." + std::to_string(Filters + 1) + "]\r\neffect.name=標準描画\r\n";
    const std::string file = program.home + "/many.object";
    TestKit::writeFile(file, alias);
    Deadline deadline(240);
    std::vector<int64_t> answers;
    size_t placed = 0;
    std::atomic<int> boxes = 0, closed = 0;
    int x = 0, y = 0;
    EXPECT_EQ(runWithPerson(
                  program,
                  [&] {
                      ProgramTest::layerPoint(2, 0, x, y);
                      Window::WindowService::Get()->surface->clientToScreen(x, y);
                  },
                  [&] {
                      // A box that comes (a file refused) is read and closed, as a person does.
                      HangSteps::Person reader([&](int, const std::string& box) {
                          if (!HangSteps::isBox(box))
                              return;
                          ++boxes;
                          XvfbTest::sleepMs(300);
                          XvfbTest::capture("large/alias_box");
                          HangSteps::keysAt(box, "Return");
                          ++closed;
                      });
                      HangSteps::Pointer pointer;
                      deadline.step = "the drop";
                      HangSteps::DragSource source("alias", 1520, 880, {file});
                      EXPECT_TRUE(source.dropAt(pointer, x, y)) << TestKit::readFile(source.out);
                      // The box that refuses the file is read and closed first, as a
                      // person does before pressing the next key.
                      deadline.step = "the box of the drop";
                      for (int i = 0; i < 200 && closed == 0; ++i)
                          XvfbTest::sleepMs(50);
                      deadline.step = "the keys after the drop";
                      answers.push_back(answerAMomentLater());
                      for (int i = 0; i < 3; ++i) {
                          answers.push_back(answerToRight());
                          answers.push_back(answerAMomentLater());
                      }
                      XvfbTest::capture("large/alias_dropped");
                      reader.stop();
                      placed = objectsOnLayer(2);
                      // Undone, as a person takes back a drop, before the window closes.
                      deadline.step = "the undo";
                      std::vector<int64_t> undone;
                      for (int i = 0; i < 50 && placed && objectsOnLayer(2); ++i) {
                          HangSteps::keysAt(mainWindow(), "ctrl+z");
                          undone.push_back(answerAMomentLater());
                      }
                      HangSteps::tell("answers", ::testing::PrintToString(answers));
                      HangSteps::tell("undo answers", ::testing::PrintToString(undone));
                  }),
              0);
    ASSERT_EQ(answers.size(), 7u);
    for (int64_t ms : answers)
        EXPECT_LT(ms, AnsweredMs) << "ms from a key press to its handling: " << ::testing::PrintToString(answers);
    // Refused (more effects than an object holds) with one box.
    EXPECT_EQ(placed, 0u);
    EXPECT_EQ(boxes, 1);
}

// A scene whose cursor, first shown frame and top layer stand at the ends of
// their type (as a reader that let them through would leave them), switched
// to from the scene menu: the window shows it, plays it, stops and steps its
// cursor, each key answered within a second, and nothing computed with those
// numbers goes past its type (the sanitizer build checks each step).
TEST(LargeModel, AFrameAndALayerAtTheEndsOfTheirTypePlayAndStep)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
#if defined(__SANITIZE_THREAD__)
    // The sound system's device watch reads the sound configuration every
    // few seconds, loading and unloading libraries many times a reading, and
    // its close waits for the reading under way. The thread checker reads
    // every loaded library at each load and unload: there the close outlasts
    // the shut-down's minute. The player plays the same frames on the null
    // device there.
    Platform::Audio::useNullDevice(true);
#endif
    LargeProgram program;
    Deadline deadline(240);
    std::vector<int64_t> answers;
    EXPECT_EQ(runWithPerson(
                  program,
                  [] {
                      Edit::Scene& scene = secondScene();
                      scene.cursorFrame = INT_MAX - 1;
                      scene.displayFrame = INT_MAX - 1;
                      scene.displayLayer = INT_MAX;
                      scene.playFrame = INT_MAX;
                      Edit::EditService::Get()->updateScene(1); // what the scene menu's entry runs
                  },
                  [&] {
                      deadline.step = "the scene at the ends";
                      XvfbTest::capture("large/frames_at_the_end");
                      const std::string window = mainWindow();
                      for (const char* keys :
                           {"space", "space", "End", "Home", "Left", "Right", "End", "space", "space", "Home"}) {
                          deadline.step = keys;
                          HangSteps::keysAt(window, keys);
                          answers.push_back(answerAMomentLater());
                      }
                      answers.push_back(answerToRight());
                      XvfbTest::capture("large/frames_stepped");
                      deadline.step = "the end";
                  }),
              0);
    ASSERT_EQ(answers.size(), 11u);
    for (int64_t ms : answers)
        EXPECT_LT(ms, AnsweredMs) << ::testing::PrintToString(answers);
}
