// SIGTERM, as a log-out or a service manager sends it (and the other signals
// that end a process), to the real program on an X display of its own:
// whatever runs, nobody is asked, the unsaved project is kept in an exception
// backup and the process has ended within ten seconds. While an export runs
// (it is cut, and nothing stays under its file's name), while the box about a
// module call that does not come back is up, while a render thread is stuck
// in a script's call that does not come back, while a thread is stuck in a
// log line, and inside a long edit. A signal ignored at the start stays ignored; a write to
// a closed pipe does not end the program; after kill -9 the recent projects
// and the settings are there.
//
// The program may end its process at once, so each test runs it in a process
// of its own, which tells its steps on its output; the test reads them.
#include "app/entry.h"
#include "core/logger_service.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "io/plugin/module_call_watch.h"
#include "platform/ui/person.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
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
#include <thread>

#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
using HangSteps::tell;
using HangSteps::tellNow;

constexpr int64_t EndWithinMs = HangSteps::SignalEndWithinMs;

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

// Drags the object on the timeline by frames, as a person does, until the
// program has taken the release; tells where it went.
void drag(const std::shared_ptr<Edit::Object>& object, int from, int frames)
{
    const int before = object->start;
    ProgramTest::dragOnLayer(object->layer, from, from + frames);
    ProgramTest::waitFor([&] { return object->start != before; }, 5000);
    tell("dragged", std::to_string(object->start) + "," + std::to_string(object->end));
}

// Once the project is open, the figure at frame 30 of layer 0 dragged 20
// frames on, the window active; null when the project did not open.
std::shared_ptr<Edit::Object> openedAndDragged()
{
    const std::shared_ptr<Edit::Object> figure = openedObject(0, 30);
    if (!figure || !Input::activate())
        return nullptr;
    drag(figure, 30, 20);
    return figure;
}

// The program run in the child until it ends; its status told.
[[noreturn]] void runToItsEnd()
{
    tell("status", std::to_string(App::run()));
    ::_exit(0);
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

// The effects of a figure whose filter script "stuck" is trusted.
const std::vector<std::string> StuckFigure = {"effect.name=図形", "effect.name=stuck", "effect.name=標準描画"};

// The program's home with the project (the cursor at its frame) and the
// script "stuck", which waits in a call of the C library (which no run
// budget stops) from the object's frame `from` on.
std::string stuckScriptProject(const std::string& objectText, int cursor, int from)
{
    const std::string data = startingProject(HangSteps::projectText(objectText, cursor));
    HangSteps::trustScripts(data, {{"stuck", "if obj.frame >= " + std::to_string(from) +
                                                 " then os.execute('sleep 60 >/dev/null 2>&1') end"}});
    return data;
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
        const std::shared_ptr<Edit::Object> figure = openedAndDragged();
        ASSERT_TRUE(figure) << "the project did not open";
        Plugin::OutputService::Get()->outputFile(0); // the AVI writer
        ProgramTest::waitFor([] {
            Plugin::OutputService* output = Plugin::OutputService::Get();
            return output->current && output->current->progress.done >= 10;
        });
        tell("exporting", Plugin::OutputService::isExporting() ? "1" : "0");
        deadline.step = "the end after SIGTERM";
        sendSigterm();
    });
    runToItsEnd();
}

// Ctrl+C and Ctrl+\ in the terminal, the terminal closed and the processor
// time's limit end the program as SIGTERM does, with the window up and
// nothing else running.
TEST(SignalOnXvfb, CtrlCCtrlBackslashAClosedTerminalAndTheTimeLimitEndTheProgramWithTheWorkKept)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        for (const int signal : {SIGINT, SIGQUIT, SIGHUP, SIGXCPU}) {
            SCOPED_TRACE(::strsignal(signal));
            expectEndedWithTheWorkKept(HangSteps::runInChild(120, {{"VELMORA_TEST_SIGNAL", std::to_string(signal)}}));
        }
        return;
    }

    const int signal = std::atoi(std::getenv("VELMORA_TEST_SIGNAL") ? std::getenv("VELMORA_TEST_SIGNAL") : "0");
    ASSERT_TRUE(signal == SIGINT || signal == SIGQUIT || signal == SIGHUP || signal == SIGXCPU);
    startingProject(HangSteps::projectText(object(0, 0, 0, 59, {"effect.name=図形", "effect.name=標準描画"})));
    answerBoxes();
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedAndDragged();
        ASSERT_TRUE(figure) << "the project did not open";
        deadline.step = "the end after the signal";
        sendSignal(signal);
    });
    runToItsEnd();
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
        const std::shared_ptr<Edit::Object> figure = openedAndDragged();
        ASSERT_TRUE(figure) << "the project did not open";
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
    const std::string data = stuckScriptProject(object(0, 0, 10, 69, StuckFigure), 29, 30);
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
    runToItsEnd();
}

// nohup and a background job: the program started ignoring SIGHUP and
// SIGINT goes on when they come (the terminal closed, Ctrl+C in it), and
// ends on SIGTERM with the work kept.
TEST(SignalOnXvfb, ASignalIgnoredAtTheStartStaysIgnored)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(120);
        EXPECT_TRUE(run.has("again=")) << "the program went on after SIGHUP and SIGINT\n" << run.output;
        expectEndedWithTheWorkKept(run);
        return;
    }

    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);
    startingProject(HangSteps::projectText(object(0, 0, 0, 59, {"effect.name=図形", "effect.name=標準描画"})));
    answerBoxes();
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedAndDragged();
        ASSERT_TRUE(figure) << "the project did not open";
        ::kill(::getpid(), SIGHUP);
        ::kill(::getpid(), SIGINT);
        // A moment of the person's, the program's loop running: it goes on.
        ProgramTest::waitFor([] { return false; }, 500);
        deadline.step = "the drag after SIGHUP and SIGINT";
        ASSERT_FALSE(Window::WindowService::Get()->windowGone) << "the window closed";
        drag(figure, 55, 10);
        tell("again", "1");
        deadline.step = "the end after SIGTERM";
        sendSigterm();
    });
    runToItsEnd();
}

namespace {
// A pipe whose reading end is closed, as a pager that was quit leaves it.
int closedPipe()
{
    int ends[2];
    if (::pipe(ends) != 0)
        return -1;
    ::close(ends[0]);
    return ends[1];
}
} // namespace

// A write to a pipe whose reader went fails and the program goes on: a
// script that prints while the standard output is such a pipe, the log's
// lines while the standard error is one.
TEST(SignalOnXvfb, AWriteToAClosedPipeDoesNotEndTheProgram)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(120);
        EXPECT_TRUE(run.has("again=")) << run.output;
        expectEndedWithTheWorkKept(run);
        return;
    }

    HangSteps::tellDescriptor() = ::dup(STDOUT_FILENO);
    const std::string data = startingProject(
        HangSteps::projectText(object(0, 0, 0, 59, {"effect.name=図形", "effect.name=printing", "effect.name=標準描画"})),
        "[Logger]\r\nDebuggerLogLevel=1\r\n");
    HangSteps::trustScripts(data, {{"printing", "print('frame ' .. obj.frame) io.stdout:flush()"}});
    const int pipe = closedPipe();
    ASSERT_GE(pipe, 0);
    ::dup2(pipe, STDOUT_FILENO);
    ::dup2(pipe, STDERR_FILENO);
    answerBoxes();
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedAndDragged();
        ASSERT_TRUE(figure) << "the project did not open";
        // The frame the drag asked for is drawn: the script has printed.
        Input::keyClick(0x27);
        drag(figure, 55, 10);
        tell("again", "1");
        deadline.step = "the end after SIGTERM";
        sendSigterm();
    });
    runToItsEnd();
}

// A thread that does not come back from a log line (its standard error a
// pipe nobody reads; the logger held by a thread that never lets go, as one
// stuck in that write does) holds neither the work nor the end after SIGTERM.
TEST(SignalOnXvfb, ALogLineThatDoesNotComeBackHoldsNeitherTheWorkNorTheEnd)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        // With the logger held the main thread never takes the signal: the
        // watch ends the process at its limit.
        for (const char* stuck : {"pipe", "logger"}) {
            SCOPED_TRACE(stuck);
            expectEndedWithTheWorkKept(HangSteps::runInChild(120, {{"VELMORA_TEST_STUCK", stuck}}));
        }
        return;
    }

    const std::string stuck = std::getenv("VELMORA_TEST_STUCK") ? std::getenv("VELMORA_TEST_STUCK") : "";
    startingProject(HangSteps::projectText(object(0, 0, 0, 59, {"effect.name=図形", "effect.name=標準描画"})),
                    "[Logger]\r\nDebuggerLogLevel=1\r\n");
    int unread[2] = {-1, -1};
    if (stuck == "pipe") {
        ASSERT_EQ(::pipe(unread), 0);
        ::dup2(unread[1], STDERR_FILENO);
    }
    answerBoxes();
    HangSteps::Deadline deadline(90);
    std::thread holder;
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedAndDragged();
        ASSERT_TRUE(figure) << "the project did not open";
        if (stuck == "logger") {
            std::atomic<bool> held{false};
            holder = std::thread([&held] {
                Logger::LoggerService::Get()->mutex.lock();
                held = true;
                for (;;)
                    ::pause();
            });
            while (!held)
                std::this_thread::yield();
        }
        deadline.step = "the end after SIGTERM";
        sendSigterm();
    });
    runToItsEnd();
}

// SIGTERM while the main thread is inside a long edit (it adds 2000 objects
// and does not end before the process does): the backup holds a state the
// project had, the drag before the edit, not the edit's middle.
TEST(SignalOnXvfb, SigtermInsideALongEditKeepsAStateTheProjectHad)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(120);
        expectEndedWithTheWorkKept(run);
        const std::vector<std::string> kept = HangSteps::backups(run.value("data"));
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_NE(kept[0].find("[0]\r\n"), std::string::npos) << kept[0];
        EXPECT_EQ(kept[0].find("[1]\r\n"), std::string::npos) << "an object of the edit's middle\n" << kept[0];
        return;
    }

    startingProject(HangSteps::projectText(object(0, 0, 0, 59, {"effect.name=図形", "effect.name=標準描画"})));
    answerBoxes();
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedAndDragged();
        ASSERT_TRUE(figure) << "the project did not open";
        deadline.step = "the end after SIGTERM inside the edit";
        Edit::UpdateSection edit;
        edit.updateLayerObject = true;
        edit.notifyEdit = true;
        Edit::Scene& scene = *Edit::EditService::Get()->currentScene;
        for (int i = 0; i < 2000; ++i)
            scene.createObject(L"図形", 0, 100 + i * 10, 105 + i * 10);
        sendSigterm();
        // The edit goes on longer than the program may take to end.
        for (int second = 0; second < 60; ++second)
            ::sleep(1);
    });
    App::run();
    tell("FAILED", "the program ended by itself");
    ::_exit(3);
}

// kill -9, which nothing can take: what the person changed before it is
// there at the next start, the recent projects (a project opened from the
// menu) and the settings (the window moved, a display option set).
TEST(SignalOnXvfb, AfterKillTheHistoryAndTheSettingsAreThere)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(120);
        EXPECT_EQ(run.status, 128 + SIGKILL) << run.output;
        const std::string data = run.value("data");
        ASSERT_FALSE(data.empty()) << run.output;
        EXPECT_NE(TestKit::readFile(data + "/history.ini").find("1=" + run.value("opened") + "\r\n"), std::string::npos)
            << TestKit::readFile(data + "/history.ini");
        const std::string settings = TestKit::readFile(data + "/velmora2.ini");
        EXPECT_NE(settings.find("x=" + run.value("x") + "\r\n"), std::string::npos) << settings;
        EXPECT_NE(settings.find("GridXY=1\r\n"), std::string::npos) << settings;
        return;
    }

    const std::string data = startingProject(HangSteps::projectText(""));
    const std::string project = TestKit::tempDir() + "/opened.vmp2";
    TestKit::writeFile(project, HangSteps::projectText(object(0, 0, 0, 59, {"effect.name=図形", "effect.name=標準描画"})));
    answerBoxes();
    Platform::Ui::setDialogDriver([&](Platform::Ui::DialogHandle d) {
        if (Platform::Ui::dialogName(d) == "OpenFileDialog")
            Platform::Ui::TestDialog::acceptFile(d, System::utf8ToWide(project));
    });
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        ASSERT_TRUE(Input::activate());
        deadline.step = "the project opened from the menu";
        Input::keyClick('O', Input::Control);
        ASSERT_TRUE(openedObject(0, 30)) << "the project did not open";
        tell("opened", project);
        deadline.step = "the window moved";
        Window::WindowService& window = *Window::WindowService::Get();
        Input::moveWindow(window.x + 37, window.y + 11);
        ProgramTest::waitFor([&] { return window.x != 0; }, 5000);
        tell("x", std::to_string(window.x));
        deadline.step = "the display option";
        ASSERT_TRUE(ProgramTest::withMenu([] { Input::openMenuBarMenu(2); },
                                          [] { Input::clickMenuItemText(Translate::translate(
                                                   Translate::Table::Menu, L"グリッド(XY軸)の表示")); }));
        tell("killed", "1");
        ::kill(::getpid(), SIGKILL);
    });
    App::run();
    tell("FAILED", "the program ended by itself");
    ::_exit(3);
}

// SIGTERM while an export waits for a frame that does not come (its script
// waits in a call of the C library, which no limit stops): the cut export
// does not hold the end, which runs the program's own shut-down (the resume
// file written) within the limit instead of waiting for the watch's end.
TEST(SignalOnXvfb, AnExportWaitingForAStuckScriptDoesNotHoldTheShutDown)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(120);
        expectEndedWithTheWorkKept(run);
        const std::string data = run.value("data");
        const std::string log = XvfbTest::programLog(data);
        EXPECT_EQ(log.find("did not end within its time"), std::string::npos) << log;
        EXPECT_NE(log.find("[App::run] shut down"), std::string::npos) << log;
        EXPECT_NE(TestKit::readFile(data + "/resume.vmp2").find("frame=" + run.value("dragged")), std::string::npos)
            << "the resume file holds the drag";
        return;
    }

    const std::string data = stuckScriptProject(object(0, 0, 0, 299, StuckFigure), 0, 40);
    const std::string target = TestKit::tempDir() + "/stuck.avi";
    answerBoxes();
    Dialog::setSaveFileAnswerer([&](std::wstring& path, const std::wstring&) {
        path = System::utf8ToWide(target);
        return true;
    });
    HangSteps::Deadline deadline(90);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> figure = openedAndDragged();
        ASSERT_TRUE(figure) << "the project did not open";
        Plugin::OutputService::Get()->outputFile(0); // the AVI writer
        // The export reaches the frame whose script waits.
        ProgramTest::waitFor([] {
            Plugin::OutputService* output = Plugin::OutputService::Get();
            return output->current && output->current->progress.done >= 58;
        });
        ProgramTest::waitFor([] { return false; }, 500);
        deadline.step = "the end after SIGTERM";
        sendSigterm();
    });
    runToItsEnd();
}
