// What a project may hold past what anyone types, in the real program on an
// X display of its own (Xvfb): a scene name of twenty million characters (as
// a reader that let it through would leave it) shown on the timeline's scene
// button, and an object alias of 10,000 filters dropped on the timeline from
// a file manager (refused with a box: more effects than an object holds).
// The window answers a key pressed on the display within a second all the
// while; the scene button shows the name's start and an ellipsis
// (screenshots in the artefacts, large/). Project files dropped on the
// preview: scenes nested 10,000 deep (the objects that nest them past the
// limit named in a box, the first frame drawn), 100,000 scenes (the first
// as many as a project holds opened, those past them named in a box, in a
// few seconds) and as many as a project holds,
// a text of seven million characters and a path of twenty million (named
// in a box, the object selected at once, the save writing them back).
#include "app/entry.h"
#include "core/project_bounds.h"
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
#include "platform/ui/test_dialog.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/stat.h>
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

using HangSteps::mainWindow;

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

// The file's number on its device (0 when there is none): a file written
// in place of another has a new one.
ino_t fileNumber(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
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

// `ask` run on the main loop from the person's thread; false when it did
// not run within 20 seconds.
bool onMainLoop(const std::function<void()>& ask)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    Ui::postToMainThread([ask, done] {
        ask();
        *done = true;
    });
    for (int waited = 0; waited < 20000 && !*done; waited += 10)
        XvfbTest::sleepMs(10);
    return *done;
}

// Whether a box of this program is on the display.
bool boxShown()
{
    for (const std::string& window : XvfbTest::programWindows(::getpid()))
        if (HangSteps::isBox(window))
            return true;
    return false;
}

// The boxes that come while it lives, read as a person reads them: each
// one's text kept, captured as large/<shot>_box<n>, closed with Return, or
// with `key` for a box whose text holds `asking`.
class BoxReader {
public:
    explicit BoxReader(std::string shot, std::wstring asking = L"", std::string key = "Return")
        : shot_(std::move(shot)), asking_(std::move(asking)), key_(std::move(key)),
          person_([this](int number, const std::string& box) {
              if (!HangSteps::isBox(box))
                  return;
              {
                  std::lock_guard lock(mutex_);
                  firstAt_ = firstAt_ < 0 ? Platform::Os::steadyMilliseconds() : firstAt_;
              }
              XvfbTest::sleepMs(300);
              std::vector<std::wstring> texts;
              onMainLoop([&] { texts = Ui::TestDialog::shownBoxTexts(); });
              XvfbTest::capture("large/" + shot_ + "_box" + std::to_string(number));
              const bool asks = !asking_.empty() && !texts.empty() && texts.back().find(asking_) != std::wstring::npos;
              {
                  std::lock_guard lock(mutex_);
                  for (std::wstring& text : texts)
                      texts_.push_back(std::move(text));
              }
              HangSteps::keysAt(box, asks ? key_ : "Return");
              ++closed_;
          })
    {
    }
    std::vector<std::wstring> texts()
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    // When the first box showed (-1: none yet).
    int64_t firstAt()
    {
        std::lock_guard lock(mutex_);
        return firstAt_;
    }
    int closed() const { return closed_; }
    void stop() { person_.stop(); }

private:
    std::string shot_;
    std::wstring asking_;
    std::string key_;
    std::mutex mutex_;
    std::vector<std::wstring> texts_;
    int64_t firstAt_ = -1;
    std::atomic<int> closed_ = 0;
    HangSteps::Person person_;
};

// Drops the file on the middle of the preview from a file manager's window
// (the person's thread); the milliseconds when it was let go. The file
// manager stays until `taken` holds (at most three minutes): the window
// reads the dropped names from it after the drop.
int64_t dropOnPreview(const std::string& file, const std::function<bool()>& taken)
{
    int x = 0, y = 0;
    onMainLoop([&] {
        const auto& video = Component::PreviewEditComponent::Get()->picture.video;
        x = video.rect.x + video.rect.width / 2;
        y = video.rect.y + video.rect.height / 2;
        Window::WindowService::Get()->surface->clientToScreen(x, y);
    });
    HangSteps::Pointer pointer;
    HangSteps::DragSource source("project", 1520, 880, {file});
    EXPECT_TRUE(source.dropAt(pointer, x, y)) << TestKit::readFile(source.out);
    const int64_t dropped = Platform::Os::steadyMilliseconds();
    for (int i = 0; i < 1800 && !taken(); ++i)
        XvfbTest::sleepMs(100);
    return dropped;
}

// Whether the project the program holds is the file's: read from it (no
// box refused it).
bool holdsProject(const std::string& file)
{
    bool holds = false;
    onMainLoop([&] { holds = Edit::EditService::Get()->project.path == System::utf8ToWide(file); });
    return holds;
}

// Scenes 0 .. count - 1 of 64 x 36 pixels, scene k (k < nested) showing
// scene k + 1 through a scene object on layer 0, frames 0-59, a figure on
// layer 1 of scene 0 (frames 0-59, which a key may step through), and
// `masked` figures of scene 0 one after the other on layer 2, each masked by
// the picture file `mask` (a mask item looks among the scenes' names first).
std::string scenesFile(int count, int nested, int masked = 0, const std::string& mask = "")
{
    std::string text = "[project]\r\ndisplay.scene=0\r\n";
    text.reserve(size_t(count) * 160 + size_t(masked) * 200);
    for (int k = 0; k < count; ++k)
        text += "[scene." + std::to_string(k) + "]\r\nscene=" + std::to_string(k) +
                "\r\nvideo.width=64\r\nvideo.height=36\r\nvideo.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n";
    text += "[0]\r\nlayer=1\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n";
    int m = 1;
    for (int k = 0; k + 1 < nested; ++k, ++m) {
        const std::string n = std::to_string(m);
        text += "[" + n + "]\r\nlayer=0\r\nscene=" + std::to_string(k) + "\r\nframe=0,59\r\n[" + n +
                ".0]\r\neffect.name=シーン\r\nシーン=" + std::to_string(k + 1) + "\r\n[" + n +
                ".1]\r\neffect.name=標準描画\r\n";
    }
    for (int k = 0; k < masked; ++k, ++m) {
        const std::string n = std::to_string(m);
        text += "[" + n + "]\r\nlayer=2\r\nframe=" + std::to_string(60 * k) + "," + std::to_string(60 * k + 59) +
                "\r\n[" + n + ".0]\r\neffect.name=図形\r\n[" + n + ".1]\r\neffect.name=マスク\r\nマスクの種類=" + mask + "\r\n[" +
                n + ".2]\r\neffect.name=標準描画\r\n";
    }
    return text;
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

// A project whose scenes are nested 10,000 deep (each shows the next),
// dropped on the preview: a box names the objects through which scenes
// would nest past the limit, the first frame of its first scene is drawn
// (as deep as scenes may nest) and the window answers.
TEST(LargeModel, ScenesNestedTenThousandDeepOpenNamedAndTheirFirstFrameIsDrawn)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    LargeProgram program;
    const std::string deep = program.home + "/deep.vmp2";
    TestKit::writeFile(deep, scenesFile(10000, 10000));
    Deadline deadline(300);
    std::vector<std::wstring> boxes;
    bool opened = false, drawn = false;
    std::vector<int64_t> answers;
    EXPECT_EQ(runWithPerson(
                  program, [] {},
                  [&] {
                      BoxReader reader("deep");
                      deadline.step = "the drop";
                      dropOnPreview(deep, [&] { return reader.closed() > 0; });
                      opened = holdsProject(deep);
                      deadline.step = "the first frame";
                      for (int i = 0; i < 1200 && !drawn; ++i) {
                          onMainLoop([&] {
                              Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
                              std::lock_guard lock(preview.frameMutex);
                              drawn = Edit::EditService::Get()->currentScene->id == 0 && preview.pendingFrame == 0 &&
                                      preview.pendingImage != nullptr;
                          });
                          XvfbTest::sleepMs(100);
                      }
                      XvfbTest::capture("large/deep_frame");
                      deadline.step = "the keys";
                      answers = {answerAMomentLater(), answerToRight(), answerAMomentLater()};
                      reader.stop();
                      boxes = reader.texts();
                  }),
              0);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(drawn);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].starts_with(L"一部のオブジェクトの読み込みに失敗しました\n\n[16] : シーンの入れ子が深すぎます\n[48] : "))
        << System::wideToUtf8(boxes[0]);
    for (int64_t ms : answers)
        EXPECT_LT(ms, AnsweredMs) << ::testing::PrintToString(answers);
}

// 100,000 scenes (12 MB) dropped on the preview open within seconds with the
// first as many as a project holds, and a box that names the scenes not read;
// as many scenes as a project holds, with 4,000 objects whose masks look for
// their scene among them by name, open without a box in the same time. The
// window answers after each.
TEST(LargeModel, ScenesPastTheirBoundCostTheirSectionsWithABoxAndTheBoundOpensInSeconds)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    LargeProgram program;
    const std::string many = program.home + "/many.vmp2", bound = program.home + "/bound.vmp2";
    TestKit::writeFile(many, scenesFile(100000, 0));
    const std::string mask = program.home + "/mask.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 8x8 xc:white '" + mask + "'"), 0);
    TestKit::writeFile(bound, scenesFile(10000, 0, 4000, mask));
    Deadline deadline(300);
    std::vector<std::wstring> boxes;
    int64_t toBox = -1, toOpen = -1;
    bool openedMany = false, opened = false;
    size_t scenesRead = 0;
    std::vector<int64_t> answers;
    EXPECT_EQ(runWithPerson(
                  program, [] {},
                  [&] {
                      BoxReader reader("many");
                      deadline.step = "the drop of 100,000 scenes";
                      const int64_t dropped = dropOnPreview(many, [&] { return reader.closed() > 0; });
                      toBox = reader.firstAt() < 0 ? -1 : reader.firstAt() - dropped;
                      openedMany = holdsProject(many);
                      onMainLoop([&] { scenesRead = Edit::EditService::Get()->project.scenes.size(); });
                      answers.push_back(answerAMomentLater());
                      deadline.step = "the drop of as many as a project holds";
                      const int64_t again = dropOnPreview(bound, [&] { return holdsProject(bound); });
                      toOpen = Platform::Os::steadyMilliseconds() - again;
                      HangSteps::tell("ms to the box of the first project, to the second", std::to_string(toBox) + ", " +
                                                                                    std::to_string(toOpen));
                      opened = holdsProject(bound);
                      answers.push_back(answerAMomentLater());
                      answers.push_back(answerToRight());
                      XvfbTest::capture("large/many_scenes_opened");
                      reader.stop();
                      boxes = reader.texts();
                  }),
              0);
    // A few seconds, on a busy machine, where the whole read took 165 s.
    const int64_t seconds = 10000 * System::WatchLimits::BuildPace;
    EXPECT_TRUE(openedMany);
    EXPECT_EQ(scenesRead, System::Bounds::Scenes);
    EXPECT_GE(toBox, 0);
    EXPECT_LT(toBox, seconds) << "ms from the drop to the box";
    ASSERT_EQ(boxes.size(), 1u);
    // The first lines the box has room for, and how many more.
    std::wstring named = L"一部のシーンの読み込みに失敗しました\n";
    for (int k = 10000; k < 10029; ++k)
        named += L"\n[scene." + std::to_wstring(k) + L"] : シーンが多すぎます";
    named += L"\n他にもあります (" + std::to_wstring(90000 - 29) + L")";
    EXPECT_EQ(boxes[0], named);
    EXPECT_TRUE(opened);
    EXPECT_LT(toOpen, seconds) << "ms from the drop to the project";
    for (int64_t ms : answers)
        EXPECT_LT(ms, AnsweredMs) << ::testing::PrintToString(answers);
}

// A text object of seven million characters and a picture whose path is
// twenty million, dropped on the preview: a box names both values, the text
// object is selected on the timeline at once (its settings shown, the
// window answering), and a save the person allows writes both back as the
// file held them.
TEST(LargeModel, ATextAndAPathPastTheirBoundAreNamedTheObjectSelectsAtOnceAndTheSaveKeepsThem)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    LargeProgram program;
    const std::string file = program.home + "/long.vmp2";
    const std::string text(7'000'000, 'a'), path = "/" + std::string(20'000'000, 'p') + ".png";
    TestKit::writeFile(file, HangSteps::projectText("[0]\r\nlayer=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=テキスト\r\n"
                                                    "テキスト=" + text + "\r\n[0.1]\r\neffect.name=標準描画\r\n"
                                                    "[1]\r\nlayer=1\r\nframe=0,59\r\n[1.0]\r\neffect.name=画像ファイル\r\n"
                                                    "ファイル=" + path + "\r\n[1.1]\r\neffect.name=標準描画\r\n"));
    Deadline deadline(300);
    std::vector<std::wstring> boxes;
    std::vector<int64_t> answers;
    bool selected = false;
    // The save's question over a file read with losses is answered Yes.
    EXPECT_EQ(runWithPerson(
                  program, [] {},
                  [&] {
                      BoxReader reader("long", L"一部を読み込めずに開かれました", "y");
                      deadline.step = "the drop";
                      dropOnPreview(file, [&] { return reader.closed() > 0; });
                      deadline.step = "the selection";
                      int x = 0, y = 0;
                      onMainLoop([&] {
                          ProgramTest::layerPoint(0, 10, x, y);
                          Window::WindowService::Get()->surface->clientToScreen(x, y);
                      });
                      HangSteps::Pointer pointer;
                      pointer.press(x, y);
                      pointer.release(x, y);
                      answers.push_back(answerAMomentLater());
                      answers.push_back(answerToRight());
                      onMainLoop([&] {
                          const auto& focus = Edit::EditService::Get()->currentScene->focusObject;
                          selected = focus && focus->layer == 0;
                      });
                      XvfbTest::capture("large/long_text_selected");
                      deadline.step = "the save";
                      const ino_t before = fileNumber(file);
                      const int cursorBefore = cursorFrame();
                      HangSteps::keysAt(mainWindow(), "ctrl+s");
                      for (int i = 0; i < 600 && reader.closed() < 2; ++i)
                          XvfbTest::sleepMs(100);
                      // The question's answer is sent, not yet taken: a key that
                      // came while the box is still up would go to the box's modal
                      // loop, which drops it. Its window gone, the question is over.
                      for (int i = 0; i < 100 && boxShown(); ++i)
                          XvfbTest::sleepMs(20);
                      // A key pressed at once, as the question closes and the save
                      // goes on: handled once, after the save. (The window is given
                      // the focus back first, as a window manager does; the test's
                      // display has none.)
                      TestKit::runCommand("xdotool windowfocus --sync " + mainWindow() + " 2>/dev/null; xdotool key Right");
                      // Writing the 27 MB the file kept is the save's own work on
                      // the main loop: the window's answer is asked once it is over,
                      // when the new file took the old one's place (a call put on the
                      // main loop may run in the question's own loop, before the save).
                      for (int i = 0; i < 600 && fileNumber(file) == before; ++i)
                          XvfbTest::sleepMs(100);
                      EXPECT_NE(fileNumber(file), before) << "the save did not replace the file";
                      EXPECT_TRUE(onMainLoop([] {}));
                      for (int i = 0; i < 100 && cursorFrame() == cursorBefore; ++i)
                          XvfbTest::sleepMs(20);
                      EXPECT_EQ(cursorFrame(), cursorBefore + 1) << "the key pressed during the save";
                      answers.push_back(answerAMomentLater());
                      reader.stop();
                      boxes = reader.texts();
                  }),
              0);
    std::printf("answers (ms): %s\n", ::testing::PrintToString(answers).c_str());
    EXPECT_TRUE(selected);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], L"一部の値を書かれたとおりに読み込めませんでした\n\n[0] テキスト : 文字列が長すぎます\n"
                        L"[1] ファイル : 文字列が長すぎます");
    for (int64_t ms : answers)
        EXPECT_LT(ms, AnsweredMs) << ::testing::PrintToString(answers);
    const std::string saved = TestKit::readFile(file);
    EXPECT_NE(saved.find("\r\nテキスト=" + text + "\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\r\nファイル=" + path + "\r\n"), std::string::npos);
}
