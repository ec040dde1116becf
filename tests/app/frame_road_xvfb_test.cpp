// The frame's road as a person meets it, in the real program on an X display
// of its own (Xvfb). A seek draws its frame once: the player starts from the
// picture shown.
#include "app/entry.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "platform/ui/test_input.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/movie_player.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/editor/preview/preview_edit_component.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;

// The figure's layer.
constexpr int FigureLayer = 5;

std::shared_ptr<Edit::Object> figure()
{
    return Edit::EditService::Get()->currentScene->findObject(FigureLayer, 30, 0);
}

// The preview's frame asked for and not shown yet.
bool drawing()
{
    return Component::PreviewEditComponent::Get()->frameInFlight();
}

// A 640x360 scene: a photo of 3000x2000 under a light blur on layer 0 (a
// frame of a few tenths of a second on the software driver) and the figure,
// a white circle of 120 pixels, at the scene's centre.
std::string lightProject(const std::string& dir, const std::string& path, int cursorFrame = 0)
{
    const std::string photo = dir + "/photo.jpg";
    // Darker than the circle everywhere.
    EXPECT_EQ(TestKit::runCommand("convert -size 300x200 plasma:fractal -resize 3000x2000! -evaluate multiply 0.6 "
                                  "-quality 90 '" + photo + "'"),
              0);
    return "[project]\r\nfile=" + path +
           "\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=640\r\nvideo.height=360\r\nvideo.rate=30\r\n"
           "video.scale=1\r\naudio.rate=44100\r\ncursor.frame=" + std::to_string(cursorFrame) +
           "\r\n[0]\r\nlayer=0\r\nscene=0\r\nframe=0,299\r\n[0.0]\r\neffect.name=画像ファイル\r\nファイル=" + photo +
           "\r\n[0.1]\r\neffect.name=ぼかし\r\n範囲=4\r\n[0.2]\r\neffect.name=標準描画\r\n拡大率=25\r\n"
           "[1]\r\nlayer=" + std::to_string(FigureLayer) +
           "\r\nscene=0\r\nframe=0,299\r\n[1.0]\r\neffect.name=図形\r\nサイズ=120\r\n[1.1]\r\neffect.name=標準描画\r\n";
}

// A fresh desktop whose start resumes the light project with its cursor at
// the frame, every frame drawn logged; each box answered with its default,
// with OK once the test is leaving. The data folder.
std::string resumingLightProject(int cursorFrame, const bool& leaving)
{
    EXPECT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/frame_road"},
                                          "[Edit]\r\nEditResume=1\r\n[Translate]\r\nLanguage=\r\n"
                                          "[Logger]\r\nFileLogLevel=1\r\n"));
    const std::string dir = TestKit::tempDir(), data = dir + "/velmora2";
    TestKit::writeFile(data + "/resume.vmp2", lightProject(dir, dir + "/light.vmp2", cursorFrame));
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&leaving](Ui::ModalPoint& point) {
        return leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    return data;
}

} // namespace

// A click on an empty place of the timeline moves the cursor there (a seek):
// the preview draws that frame once, and the player's start, made once the
// frame has rested shown, is that picture: the frame is not drawn again.
TEST(FrameRoadOnDisplay, ASeekDrawsItsFrameOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    bool leaving = false;
    const std::string data = resumingLightProject(0, leaving);
    constexpr int Seek = 40;
    const std::string drawn = "rendered video frame [" + std::to_string(Seek) + "]";
    int drawnAtStart = -1;
    bool prepared = false;
    HangSteps::Deadline deadline(180);
    App::setStartedHook([&] {
        ProgramTest::runThenClose(nullptr, [&] {
            ASSERT_TRUE(ProgramTest::waitFor([] { return figure() != nullptr; })) << "the project did not open";
            ASSERT_TRUE(Input::activate());
            Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
            Render::MoviePlayer& player = Render::RenderService::Get()->player;
            ASSERT_TRUE(ProgramTest::waitFor([&] { return preview.picture.picture && !drawing(); }, 60000));
            int x, y;
            ProgramTest::layerPoint(2, Seek, x, y);
            Input::click(x, y);
            ASSERT_EQ(Edit::EditService::Get()->currentScene->cursorFrame, Seek) << "the click did not seek";
            // Shown, rested, and the player's start made.
            prepared = ProgramTest::waitFor([&] {
                std::lock_guard lock(preview.frameMutex);
                return preview.pendingFrame == Seek && !drawing() && player.startPrepared();
            }, 30000);
            ProgramTest::waitFor([&] { return HangSteps::logCount(data, drawn) > 0; }, 5000);
            drawnAtStart = HangSteps::logCount(data, drawn);
        }, leaving);
    });
    App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    EXPECT_TRUE(prepared) << "the player's start was not made from the frame shown";
    EXPECT_EQ(drawnAtStart, 1) << "the seek's frame was drawn " << drawnAtStart << " times\n"
                               << XvfbTest::programLog(data);
}

// A project saved with its cursor 20 frames in, opened as the program starts:
// the preview draws that frame, once, and no other (a frame nobody asked for
// would hold the first edit behind it).
TEST(FrameRoadOnDisplay, AStartDrawsTheCursorsFrameOnceAndNoOther)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    constexpr int Saved = 20;
    bool leaving = false;
    const std::string data = resumingLightProject(Saved, leaving);
    int drawnAll = -1, drawnSaved = -1, asked = -1;
    bool shown = false;
    HangSteps::Deadline deadline(180);
    App::setStartedHook([&] {
        ProgramTest::runThenClose(nullptr, [&] {
            ASSERT_TRUE(ProgramTest::waitFor([] { return figure() != nullptr; })) << "the project did not open";
            Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
            Render::MoviePlayer& player = Render::RenderService::Get()->player;
            // Shown and rested: the player's start is made from it.
            shown = ProgramTest::waitFor([&] {
                std::lock_guard lock(preview.frameMutex);
                return preview.picture.picture && preview.pendingFrame == Saved && !drawing() && player.startPrepared();
            }, 60000);
            XvfbTest::capture("frame_road/start");
            drawnAll = HangSteps::logCount(data, "rendered video frame [");
            drawnSaved = HangSteps::logCount(data, "rendered video frame [" + std::to_string(Saved) + "]");
            asked = preview.requests;
        }, leaving);
    });
    App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    EXPECT_TRUE(shown) << "the saved cursor's frame was not shown";
    EXPECT_EQ(asked, 1) << "the preview asked for " << asked << " frames";
    EXPECT_EQ(drawnSaved, 1);
    EXPECT_EQ(drawnAll, 1) << "frames drawn at the start:\n" << XvfbTest::programLog(data);
}
