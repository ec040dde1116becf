// SIGTERM, as a log-out or a service manager sends it (and SIGINT and SIGHUP), to the real program
// on an X display of its own: whatever runs, nobody is asked, the unsaved
// project is kept in an exception backup and the process has ended within
// ten seconds. While an export runs (it is cut, and nothing stays under its
// file's name), while the box about a module call that does not come back is
// up, and while a render thread is stuck in a script's call that does not
// come back.
//
// The program may end its process at once, so each test runs it in a process
// of its own, which tells its steps on its output; the test reads them.
#include "app/entry.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "io/plugin/module_call_watch.h"
#include "platform/ui/person.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/menus/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
using HangSteps::tell;
using HangSteps::tellNow;

constexpr int64_t EndWithinMs = 10000;

// The object's section: on the layer of the scene over the frames, with the
// effects given as "name=value" lines of sections "<n>.0", "<n>.1", ...
std::string object(int index, int layer, int start, int end, const std::vector<std::string>& effects, int scene = 0)
{
    const std::string n = std::to_string(index);
    std::string text = "[" + n + "]\r\nlayer=" + std::to_string(layer) + "\r\nscene=" + std::to_string(scene) +
                       "\r\nframe=" +
                       std::to_string(start) + "," + std::to_string(end) + "\r\n";
    for (size_t i = 0; i < effects.size(); ++i)
        text += "[" + n + "." + std::to_string(i) + "]\r\n" + effects[i] + "\r\n";
    return text;
}

// A fresh desktop whose last project (opened at the start) is the text; the
// data folder's path is told.
std::string startingProject(const std::string& project, const std::string& settings = "")
{
    EXPECT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/signal"},
                                          "[Edit]\r\nEditResume=1\r\n[Logger]\r\nFileLogLevel=2\r\n[Translate]\r\n"
                                          "Language=\r\n" + settings));
    const std::string data = TestKit::tempDir() + "/velmora2";
    TestKit::writeFile(data + "/resume.vmp2", project);
    tell("data", data);
    return data;
}

// The object that holds the frame on the layer, once the project is open.
std::shared_ptr<Edit::Object> openedObject(int layer, int frame)
{
    std::shared_ptr<Edit::Object> found;
    ProgramTest::waitFor([&] {
        found = Edit::EditService::Get()->currentScene->findObject(layer, frame, 0);
        return found != nullptr;
    });
    return found;
}

// Drags the object on the timeline by frames, as a person does; tells where it went.
void drag(const std::shared_ptr<Edit::Object>& object, int from, int frames)
{
    ProgramTest::dragOnLayer(object->layer, from, from + frames);
    ProgramTest::waitFor([] { return false; }, 200);
    tell("dragged", std::to_string(object->start) + "," + std::to_string(object->end));
}

// What the parent reads of every run: the end within its limit after the
// signal, and one backup that holds the dragged object.
void expectEndedWithTheWorkKept(const HangSteps::ChildRun& run)
{
    const std::string data = run.value("data");
    const std::string log = XvfbTest::programLog(data);
    EXPECT_NE(run.status, 137) << "the program was still running at the test's limit\n" << run.output << log;
    EXPECT_EQ(run.value("FAILED"), "") << run.output << log;
    const int64_t ms = run.msAfter("signalled");
    ASSERT_GE(ms, 0) << "no signal was sent\n" << run.output << log;
    EXPECT_LT(ms, EndWithinMs) << "the process ended " << ms << " ms after the signal\n" << run.output << log;
    std::printf("the process ended %lld ms after the signal\n", (long long)ms);
    const std::string dragged = run.value("dragged");
    ASSERT_FALSE(dragged.empty()) << run.output;
    const std::vector<std::string> kept = HangSteps::backups(data);
    ASSERT_EQ(kept.size(), 1u) << "one exception backup\n" << run.output << log;
    EXPECT_NE(kept[0].find("frame=" + dragged), std::string::npos) << "the backup holds the drag\n" << kept[0];
    EXPECT_EQ(run.output.find("asked="), std::string::npos) << "nobody was asked after the signal\n" << run.output;
}

// The boxes the program asks without a window: what it asks after the
// signal is told (nobody may be there); before, the default answers.
std::atomic<bool> signalled{false};
void answerBoxes()
{
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint& point) {
        if (signalled)
            tell("asked", System::wideToUtf8(point.text));
        return point.defaultAnswer;
    });
}

void sendSignal(int signal)
{
    signalled = true;
    tellNow("signalled");
    ::kill(::getpid(), signal);
}
void sendSigterm()
{
    sendSignal(SIGTERM);
}

} // namespace

TEST(SignalOnXvfb, AnExportIsCutWithoutAQuestionAndLeavesNothingUnderItsName)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(180);
        expectEndedWithTheWorkKept(run);
        EXPECT_TRUE(run.has("exporting=1")) << run.output;
        const std::string log = XvfbTest::programLog(run.value("data"));
        EXPECT_NE(log.find("export file cancel"), std::string::npos) << log;
        // Nothing under the export's name, and no copy of it half written.
        const std::string target = run.value("target");
        ASSERT_FALSE(target.empty()) << run.output;
        const std::string folder = target.substr(0, target.rfind('/'));
        const std::string name = target.substr(target.rfind('/') + 1);
        for (const std::string& file : TestKit::listFolder(folder))
            EXPECT_NE(file.rfind(name, 0), 0u) << file << " stayed in " << folder;
        return;
    }

    // A minute of a figure; the export writes it as an AVI.
    const std::string data =
        startingProject(HangSteps::projectText(object(0, 0, 0, 1799, {"effect.name=図形", "effect.name=標準描画"})));
    const std::string target = TestKit::tempDir() + "/signalled.avi";
    tell("target", target);
    answerBoxes();
    Dialog::setSaveFileAnswerer([&](std::wstring& path, const std::wstring&) {
        path = System::utf8ToWide(target);
        return true;
    });
    HangSteps::Deadline deadline(120);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedObject(0, 30);
        ASSERT_TRUE(figure) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        drag(figure, 30, 20);
        Plugin::OutputService::Get()->outputFile(0); // the AVI writer
        ProgramTest::waitFor([] {
            Plugin::OutputService* output = Plugin::OutputService::Get();
            return output->current && output->current->progress.done >= 10;
        });
        tell("exporting", Plugin::OutputService::isExporting() ? "1" : "0");
        deadline.step = "the end after SIGTERM";
        sendSigterm();
    });
    tell("status", std::to_string(App::run()));
    ::_exit(0);
}

// Ctrl+C in the terminal and the terminal closed end the program as SIGTERM
// does, with the window up and nothing else running.
TEST(SignalOnXvfb, CtrlCAndAClosedTerminalEndTheProgramWithTheWorkKept)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        for (const int signal : {SIGINT, SIGHUP}) {
            SCOPED_TRACE(::strsignal(signal));
            ::setenv("VELMORA_TEST_SIGNAL", std::to_string(signal).c_str(), 1);
            const HangSteps::ChildRun run = HangSteps::runInChild(120);
            expectEndedWithTheWorkKept(run);
        }
        ::unsetenv("VELMORA_TEST_SIGNAL");
        return;
    }

    const int signal = std::atoi(std::getenv("VELMORA_TEST_SIGNAL") ? std::getenv("VELMORA_TEST_SIGNAL") : "0");
    ASSERT_TRUE(signal == SIGINT || signal == SIGHUP);
    startingProject(HangSteps::projectText(object(0, 0, 0, 59, {"effect.name=図形", "effect.name=標準描画"})));
    answerBoxes();
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedObject(0, 30);
        ASSERT_TRUE(figure) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        drag(figure, 30, 20);
        deadline.step = "the end after the signal";
        sendSignal(signal);
    });
    tell("status", std::to_string(App::run()));
    ::_exit(0);
}

TEST(SignalOnXvfb, WithTheBoxAboutAModuleUpTheProgramEndsAndKeepsTheWork)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(180);
        expectEndedWithTheWorkKept(run);
        return;
    }

    // The first scene holds a figure; the second a movie whose file the
    // module's open never returns from, opened for the frame when the scene
    // shows.
    const std::string home = TestKit::tempDir();
    const std::string hang = home + "/hang.tst";
    TestKit::writeFile(hang, "video=1 width=8 height=4 bits=24 compression=0 frames=30 rate=30 scale=1 crash=hang");
    const std::string data = startingProject(
        HangSteps::projectText(object(0, 0, 0, 59, {"effect.name=図形", "effect.name=標準描画"})) +
            "[scene.1]\r\nscene=1\r\nname=Hang\r\nvideo.width=320\r\nvideo.height=180\r\nvideo.rate=30\r\n"
            "video.scale=1\r\naudio.rate=44100\r\n" +
            object(1, 0, 0, 59, {"effect.name=動画ファイル\r\nファイル=" + hang, "effect.name=標準描画"}, 1),
        "[Plugin]\r\nCallTimeLimit=1000\r\n");
    TestKit::runCommand("mkdir -p '" + data + "/Plugin' && cp '" + std::string(VELMORA_TEST_MODULES) +
                        "/test_input_module.vmi2' '" + data + "/Plugin/'");
    TestKit::writeFile(data + "/module.ini", "[test_input_module.vmi2]\r\ntrust=1\r\n");

    // Every box goes on as its default answers until the box about the
    // call, which stays up when the signal comes.
    HangSteps::Person person([&](int, const std::string& box) {
        XvfbTest::sleepMs(300);
        if (HangSteps::logCount(data, "has not returned") == 0) {
            HangSteps::keysAt(box, "Return");
            return;
        }
        XvfbTest::capture("signal/box_up");
        sendSigterm();
    });
    HangSteps::Deadline deadline(120);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedObject(0, 30);
        ASSERT_TRUE(figure) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        drag(figure, 30, 20);
        // The second scene, chosen with the timeline's scene button.
        deadline.step = "the scene's choice";
        const Control::TextButtonControl& button = Component::EditComponent::Get()->sceneButton;
        ASSERT_TRUE(ProgramTest::withMenu(
            [&] { Input::click(button.rect.x + button.rect.width / 2, button.rect.y + button.rect.height / 2); },
            [] { Input::clickMenuItemText(L"Hang"); }));
        deadline.step = "the module's open";
        Plugin::HungModuleCall call;
        ProgramTest::waitFor([&] { return Plugin::findHungModuleCall(call, 0) && call.call == "table.func_open"; });
        ASSERT_EQ(call.call, "table.func_open") << "the frame did not open the movie";
        deadline.step = "the box about the call";
        ProgramTest::waitFor([] { return false; }, 60000);
    });
    App::run();
    tell("FAILED", "the program ended by itself");
    ::_exit(3);
}

TEST(SignalOnXvfb, ARenderThreadStuckInAScriptDoesNotHoldTheEnd)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(180);
        expectEndedWithTheWorkKept(run);
        return;
    }

    // The filter waits in a call of the C library (which no run budget
    // stops) from the object's 30th frame on; the cursor stands before it.
    const std::string data = startingProject(HangSteps::projectText(
        object(0, 0, 10, 69, {"effect.name=図形", "effect.name=stuck", "effect.name=標準描画"}), 29));
    TestKit::runCommand("mkdir -p '" + data + "/Script'");
    TestKit::writeFile(data + "/Script/stuck.anm2",
                       "if obj.frame >= 30 then os.execute('sleep 60 >/dev/null 2>&1') end\r\n");
    TestKit::writeFile(data + "/module.ini", "[stuck.anm2]\r\ntrust=1\r\n");
    answerBoxes();
    HangSteps::Deadline deadline(120);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedObject(0, 20);
        ASSERT_TRUE(figure) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        drag(figure, 20, -10);
        // The next frame is the object's 30th: its render stays in the call.
        Input::keyClick(0x27);
        ProgramTest::waitFor([] { return false; }, 1500);
        deadline.step = "the end after SIGTERM";
        sendSigterm();
    });
    tell("status", std::to_string(App::run()));
    ::_exit(0);
}
