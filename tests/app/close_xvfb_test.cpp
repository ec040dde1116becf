// Closing the program while it works, on an X display of its own: the main
// window closed as its close button closes it, while a movie plays with its
// sound and while an export runs. The program stops playback and its render
// threads before it releases any pane, ends with 0 and writes its settings;
// under the sanitizers nothing it frees is reached afterwards.
#include "app/entry.h"
#include "tests/app/program_steps.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "render/movie_player.h"
#include "render/render_service.h"
#include "ui/editor/preview/preview_edit_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
using ProgramTest::waitFor;

const std::wstring CancelQuestion = L"ファイル出力を中断しますか？";

// A project of a 320 x 180 scene: a movie with its sound on the two layers
// below for its 75 frames, and a figure for a minute over them.
std::string movieProject(const std::string& dir)
{
    const std::string movie = dir + "/movie.avi", project = dir + "/close.vmp2";
    if (TestKit::runCommand("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x180:r=30 -f lavfi "
                            "-i sine=frequency=440:sample_rate=48000 -t 2.5 -c:v mjpeg -q:v 3 -c:a pcm_s16le '" +
                            movie + "'") != 0)
        return {};
    TestKit::writeFile(project, "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=320\r\n"
                                "video.height=180\r\nvideo.rate=30\r\nvideo.scale=1\r\naudio.rate=48000\r\n"
                                "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,74\r\n[0.0]\r\neffect.name=動画ファイル\r\n"
                                "ファイル=" + movie + "\r\n[0.1]\r\neffect.name=標準描画\r\n"
                                "[1]\r\nlayer=1\r\nscene=0\r\nframe=0,74\r\n[1.0]\r\neffect.name=音声ファイル\r\n"
                                "ファイル=" + movie + "\r\n[1.1]\r\neffect.name=音声再生\r\n"
                                "[2]\r\nlayer=2\r\nscene=0\r\nframe=0,1799\r\n[2.0]\r\neffect.name=図形\r\n"
                                "[2.1]\r\neffect.name=標準描画\r\n");
    return project;
}

struct Closed {
    int status = -1;
    std::string ini, log;
    std::vector<std::wstring> boxes;
};

// Starts the program on a fresh desktop, opens the project and runs the steps
// on its main loop; the steps end by closing the window. What was left.
Closed runProgram(const std::string& shots, const std::function<void(const std::string& dir)>& steps)
{
    Closed run;
    const std::string dir = TestKit::tempDir();
    // The texts as written (the boxes are told apart by them), whatever the machine's language.
    if (!ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {shots.c_str()},
                                   "[Logger]\r\nFileLogLevel=2\r\n[Translate]\r\nLanguage=\r\n"))
        return run;
    bool leaving = false;
    const auto started = [&] {
        ProgramTest::runThenClose([&](Ui::DialogHandle d) {
            if (Ui::dialogName(d) == "SaveFileDialog")
                Ui::TestDialog::acceptFile(d, System::utf8ToWide(dir + "/close.avi"));
        },
                                  [&] { steps(dir); }, leaving);
    };
    run.status = ProgramTest::runProgram(started, [&](Ui::ModalPoint& point) {
        run.boxes.push_back(point.text);
        // The export's question is answered yes; the software driver's warning with OK.
        return point.text == CancelQuestion || leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    run.ini = TestKit::readFile(dir + "/velmora2/velmora2.ini");
    for (const std::string& name : TestKit::listFolder(dir + "/velmora2/Log"))
        run.log += TestKit::readFile(dir + "/velmora2/Log/" + name);
    return run;
}

// The project opened and its first frame shown in the preview.
bool openProject(const std::string& dir)
{
    const std::string project = movieProject(dir);
    Edit::EditService* edit = Edit::EditService::Get();
    if (project.empty() || !edit->loadProject(System::fromLocalPath(project), false, true))
        return false;
    Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
    return waitFor([&] {
        std::lock_guard lock(preview.frameMutex);
        return preview.picture.picture != nullptr;
    });
}

// What the close leaves in the settings: the window's place, the panes' and the player's sections.
void expectSettingsWritten(const std::string& ini)
{
    for (const char* section : {"[Window]\r\nx=", "[Window.preview]\r\n", "[Player]\r\n", "[Render.video]\r\n"})
        EXPECT_NE(ini.find(section), std::string::npos) << section << " missing\n" << ini;
}

} // namespace

TEST(CloseOnXvfb, WhileAMoviePlaysWithItsSound)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    bool playingAtClose = false;
    int shownAtClose = -1;
    const Closed run = runProgram("/close", [&](const std::string& dir) {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(openProject(dir));
        // The player bar's play button, clicked.
        Render::MoviePlayer& player = Render::RenderService::Get()->player;
        Control::IconButtonControl& play = *Component::PreviewEditComponent::Get()->playerBar.buttons[0];
        Input::click(play.rect.x + play.rect.width / 2, play.rect.y + play.rect.height / 2);
        const Edit::Scene& scene = *Edit::EditService::Get()->currentScene;
        ASSERT_TRUE(waitFor([&] { return scene.playFrame >= 10 || !player.isPlaying(); }));
        XvfbTest::capture("close/playing");
        playingAtClose = player.isPlaying();
        shownAtClose = scene.playFrame;
    });
    EXPECT_TRUE(playingAtClose) << "playback ended at frame " << shownAtClose << " before the close";
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.log.find("[App::run] shut down"), std::string::npos) << run.log;
    expectSettingsWritten(run.ini);
}

TEST(CloseOnXvfb, WhileAnExportRuns)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    bool exportingAtClose = false;
    const Closed run = runProgram("/close", [&](const std::string& dir) {
        ASSERT_TRUE(Input::activate());
        ASSERT_TRUE(openProject(dir));
        Plugin::OutputService::Get()->outputFile(0); // the AVI writer, through its save dialog
        ASSERT_TRUE(waitFor([] { return Plugin::OutputService::isExporting(); }, 10000)) << "no export started";
        // The close asks whether to cancel the export (yes); the program
        // stays until the export has ended, and a second close ends it.
        exportingAtClose = Plugin::OutputService::isExporting();
        Window::WindowService::Get()->surface->requestClose();
        ASSERT_TRUE(waitFor([] { return !Plugin::OutputService::isExporting(); }));
    });
    EXPECT_TRUE(exportingAtClose);
    EXPECT_EQ(std::count(run.boxes.begin(), run.boxes.end(), CancelQuestion), 1);
    EXPECT_NE(run.log.find("export file cancel"), std::string::npos) << run.log;
    EXPECT_EQ(run.status, 0);
    expectSettingsWritten(run.ini);
}
