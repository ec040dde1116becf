// SIGTERM while the program exports: the program started from its entry, an
// AVI export started from the real output service, a real signal sent to the
// process. The close it asks for waits for the export's end (finished, or
// cancelled by the question the close asks) and then ends the program.
#include "app/entry.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "tests/support/test_support.h"
#include "ui/menus/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Ui = Platform::Ui;

constexpr int Frames = 300;
const std::wstring Question = L"ファイル出力を中断しますか？";

struct Outcome {
    int status = -1;
    std::vector<std::wstring> boxes;  // the texts of the boxes asked, in order
    bool exportingWhenAsked = false;  // the export still ran when the question came
    bool closedByItself = true;       // false: the watchdog had to send a second signal
    std::string log;
    int exportedFrames = -1;
};

// Starts the program, exports the scene's frames to an AVI, sends SIGTERM
// once the export runs and answers the question with the answer.
Outcome exportAndSignal(Ui::BoxAnswer answer)
{
    const std::string dir = TestKit::tempDir();
    TestKit::useSoftwareGpu();
    ::setenv("HOME", dir.c_str(), 1);
    TestKit::runCommand("mkdir -p '" + dir + "/velmora2'");
    // The texts as written (the boxes are told apart by them), whatever the machine's language.
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", "[Logger]\r\nFileLogLevel=2\r\n[Translate]\r\nLanguage=\r\n");
    const std::string avi = dir + "/signalled.avi";

    Outcome run;
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&](Ui::ModalPoint& point) {
        run.boxes.push_back(point.text);
        if (point.text == Question) {
            run.exportingWhenAsked = Plugin::OutputService::isExporting();
            return int(answer);
        }
        return int(Ui::BoxAnswer::Ok); // the software driver's warning; discarding the edits
    });
    Dialog::setSaveFileAnswerer([&](std::wstring& path, const std::wstring&) {
        path = System::utf8ToWide(avi);
        return true;
    });
    std::atomic<bool> ended{false};
    std::thread watchdog;
    App::setStartedHook([&] {
        Edit::Scene& scene = *Edit::EditService::Get()->currentScene;
        scene.width = 64;
        scene.height = 36;
        scene.createObject(L"図形", 0, 0, Frames - 1);
        scene.updateLayerObject();
        Plugin::OutputService::Get()->outputFile(0);
        ::kill(::getpid(), SIGTERM);
        // A close that is dropped leaves the program running: after two
        // minutes a second signal ends it, and the test fails.
        watchdog = std::thread([&] {
            for (int i = 0; i < 1200 && !ended; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            while (!ended) {
                run.closedByItself = false;
                ::kill(::getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
    });
    run.status = App::run();
    ended = true;
    if (watchdog.joinable())
        watchdog.join();
    App::setStartedHook(nullptr);
    Dialog::setSaveFileAnswerer({});
    Ui::clearAnswerers();

    for (const std::string& name : TestKit::listFolder(dir + "/velmora2/Log"))
        run.log += TestKit::readFile(dir + "/velmora2/Log/" + name);
    std::string frames;
    if (TestKit::runCommand("ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames "
                            "-of csv=p=0 '" + avi + "'",
                            &frames) == 0)
        run.exportedFrames = std::atoi(frames.c_str());
    return run;
}

} // namespace

TEST(ExportOnSignal, OkCancelsTheExportAndTheProgramEnds)
{
    const Outcome run = exportAndSignal(Ui::BoxAnswer::Ok);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.closedByItself) << "the close the signal asked for was dropped";
    EXPECT_EQ(std::count(run.boxes.begin(), run.boxes.end(), Question), 1);
    EXPECT_TRUE(run.exportingWhenAsked);
    EXPECT_NE(run.log.find("export file cancel"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[App::run] shut down"), std::string::npos);
    // The cancelled file is complete up to where it stopped (a loaded machine
    // may not have written a frame yet).
    EXPECT_GE(run.exportedFrames, 0);
    EXPECT_LT(run.exportedFrames, Frames);
}

TEST(ExportOnSignal, CancelLetsTheExportFinishAndThenTheProgramEnds)
{
    const Outcome run = exportAndSignal(Ui::BoxAnswer::Cancel);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.closedByItself) << "the close the signal asked for was dropped";
    EXPECT_EQ(std::count(run.boxes.begin(), run.boxes.end(), Question), 1);
    EXPECT_TRUE(run.exportingWhenAsked);
    EXPECT_NE(run.log.find("export file complete"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[App::run] shut down"), std::string::npos);
    EXPECT_EQ(run.exportedFrames, Frames);
}
