// Calls that do not come back, in the real program on an X display of its
// own (Xvfb). A trusted filter script that loops for ever on an object: the
// timeline drag still completes, and SIGTERM ends the program after an
// exception backup that holds the drag. An input plug-in module whose open
// calls exit(0): the log names the module and a backup is kept before the
// process goes; one whose open never returns: SIGTERM still ends the
// program, and the log names the call. (A module that aborts ends the
// program: module_fault_xvfb_test.cpp.)
#include "app/entry.h"
#include "core/text.h"
#include "io/plugin/plugin_module.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "platform/ui/person.h"
#include "platform/os/guarded_exit.h"
#include "platform/os/project_hold.h"
#include "platform/os/ready_text.h"
#include "platform/os/rwlock.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "script/run_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;

std::string projectText(const std::string& effects)
{
    return HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n" + effects);
}

using HangSteps::backups;
using HangSteps::Deadline;

} // namespace

TEST(HangOnDisplay, AnEndlessScriptLeavesTheDragToTheUserAndSigtermKeepsItInABackup)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // The last project is opened at the start: a figure with the looping filter.
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/hang"}, "[Edit]\r\nEditResume=1\r\n"));
    const std::string data = TestKit::tempDir() + "/velmora2";
    HangSteps::trustScripts(data, {{"endless", "while true do end"}});
    TestKit::writeFile(data + "/resume.vmp2", projectText("[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=endless\r\n"
                                                          "[0.2]\r\neffect.name=標準描画\r\n"));

    std::vector<std::wstring> boxes;
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&](Ui::ModalPoint& point) {
        boxes.push_back(point.text);
        return point.defaultAnswer;
    });
    int start = -1, end = -1;
    Deadline deadline(180);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> object = ProgramTest::openedObject(0, 30);
        ASSERT_TRUE(object) << "the project did not open";
        // The preview's render thread is inside the loop by now.
        ProgramTest::waitFor([] { return false; }, 1500);
        deadline.step = "the drag";
        ProgramTest::dragOnLayer(0, 30, 50);
        ProgramTest::waitFor([] { return false; }, 200);
        start = object->start;
        end = object->end;
        XvfbTest::capture("hang/dragged");
        deadline.step = "the end after SIGTERM";
        ::kill(::getpid(), SIGTERM);
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    EXPECT_EQ(status, 0);
    EXPECT_GT(start, 0) << "the drag moved the object";
    EXPECT_EQ(end - start, 59);
    for (const std::wstring& box : boxes)
        EXPECT_EQ(box.find(L"破棄"), std::wstring::npos) << "the signal asked nobody about the changes";
    const std::vector<std::string> kept = backups(data);
    ASSERT_EQ(kept.size(), 1u) << "one exception backup";
    EXPECT_NE(kept[0].find("frame=" + std::to_string(start) + "," + std::to_string(end)), std::string::npos)
        << kept[0];
}

namespace {

// The program started with a project whose movie object reads a file of the
// test input module; the module trusted in the data folder, its calls given
// the limit. The warning boxes of the start are answered as a person does.
struct ModuleRun {
    std::string home, data, out, file;
    XvfbTest::Running program;

    ModuleRun(const std::string& name, const std::string& crash)
    {
        home = XvfbTest::freshProgramHome(
            name, "[Logger]\r\nFileLogLevel=1\r\n[Translate]\r\nLanguage=\r\n[Plugin]\r\nCallTimeLimit=1000\r\n"
                  "[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=800\r\n");
        data = home + "/velmora2";
        out = home + "/out.txt";
        file = home + "/" + name + ".tst";
        TestKit::runCommand("mkdir -p '" + data + "/Plugin' && cp '" + std::string(VELMORA_TEST_MODULES) +
                            "/test_input_module.vmi2' '" + data + "/Plugin/'");
        TestKit::writeFile(data + "/module.ini", "[test_input_module.vmi2]\r\ntrust=1\r\n");
        TestKit::writeFile(file, "video=1 width=8 height=4 bits=24 compression=0 frames=30 rate=30 scale=1 crash=" +
                                     crash);
        const std::string project = home + "/" + name + ".vmp2";
        TestKit::writeFile(project, projectText("[0.0]\r\neffect.name=動画ファイル\r\nファイル=" + file +
                                                "\r\n[0.1]\r\neffect.name=標準描画\r\n"));
        program.pid = XvfbTest::startProgram(home, out, {project});
    }
    std::string log() const { return XvfbTest::programLog(data); }
    // Handles the program's boxes until the condition holds or about ms passed.
    bool waitFor(const std::function<bool()>& done, int ms)
    {
        for (int waited = 0; waited < ms; waited += 100) {
            if (done())
                return true;
            if (program.poll())
                return done();
            for (const std::string& box : XvfbTest::programWindows(program.pid))
                TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
            XvfbTest::sleepMs(100);
        }
        return done();
    }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
};

} // namespace

TEST(HangOnDisplay, AModuleThatCallsExitLeavesItsNameInTheLogAndABackup)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ModuleRun run("exit", "exit");
    ASSERT_GT(run.program.pid, 0);
    EXPECT_TRUE(run.waitFor([&] { return run.program.poll(); }, 60000)) << "the module's exit() ended the program";
    const std::string log = run.log();
    EXPECT_NE(log.find("table.func_open() of the plug-in [test module 1.0] called exit(0)"), std::string::npos)
        << log << TestKit::readFile(run.out);
    const std::vector<std::string> kept = backups(run.data);
    ASSERT_EQ(kept.size(), 1u) << log;
    EXPECT_NE(kept[0].find("ファイル=" + run.file), std::string::npos) << kept[0];
}

// A module's exit() inside a frame's hold of the project, with no unsaved
// changes (the backup then made from the project) while an edit waits for
// the lock: the hold the thread has keeps the project whole, so the backup
// is made at once through it, not after a second of tries at a second hold
// that the waiting edit refuses (and then not at all).
TEST(HangOnDisplay, AModulesExitInsideAFramesHoldKeepsTheProjectAtOnceWhileAnEditWaits)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/hang"}, "[Edit]\r\nEditResume=1\r\n"));
    const std::string data = TestKit::tempDir() + "/velmora2";
    TestKit::writeFile(data + "/resume.vmp2", projectText("[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n"));
    int64_t took = -1;
    bool writerWaited = false;
    Deadline deadline(120);
    App::setStartedHook([&] {
        ASSERT_TRUE(ProgramTest::openedObject(0, 30)) << "the project did not open";
        Platform::Os::dropReadyBackup();
        Platform::Os::ReaderWriterLock& lock = Edit::EditService::Get()->projectLock;
        deadline.step = "the exit inside the hold";
        std::thread frame([&] {
            lock.lockShared();
            std::thread edit([&] {
                lock.lockExclusive();
                lock.unlockExclusive();
            });
            {
                Platform::Os::ProjectHold::Mark reading;
                while (!lock.writerWaiting())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                writerWaited = true;
                const int64_t began = Platform::Os::steadyMilliseconds();
                Platform::Os::guardedExitHandler()("exit", "table.func_proc", L"probe module", 0);
                took = Platform::Os::steadyMilliseconds() - began;
            }
            lock.unlockShared();
            edit.join();
        });
        frame.join();
        deadline.step = "the end after SIGTERM";
        ::kill(::getpid(), SIGTERM);
    });
    const int status = App::run();
    App::setStartedHook(nullptr);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(writerWaited);
    const std::string log = XvfbTest::programLog(data);
    EXPECT_EQ(log.find("an edit holds it"), std::string::npos) << log;
    const std::vector<std::string> kept = backups(data);
    ASSERT_EQ(kept.size(), 1u) << "the project kept through the frame's hold\n" << log;
    EXPECT_NE(kept[0].find("effect.name=図形"), std::string::npos) << kept[0];
    EXPECT_LT(took, 500) << "the exit waited behind the edit";
}

TEST(HangOnDisplay, AModuleCallThatNeverReturnsIsNamedAndSigtermEndsTheProgram)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ModuleRun run("hang", "hang");
    ASSERT_GT(run.program.pid, 0);
    const std::string named = "table.func_open() of the plug-in [test module 1.0] has not returned";
    // Named once past its limit where the main thread is free to; else at the signal.
    run.waitFor([&] { return run.logHas(named); }, 8000);
    XvfbTest::capture("hang/module");
    const int64_t signalled = Platform::Os::steadyMilliseconds();
    ASSERT_TRUE(run.program.terminate()) << "SIGTERM did not end the program\n" << run.log();
    EXPECT_LT(Platform::Os::steadyMilliseconds() - signalled, HangSteps::SignalEndWithinMs) << run.log();
    EXPECT_TRUE(run.logHas(named)) << run.log() << TestKit::readFile(run.out);
}

// A module open that never returns, made for the preview's frame, then the
// user drops a picture on the timeline: the drop is placed at once (neither
// its open nor its edit waits behind the hung call, which holds no project
// lock), and the box about the call, once past its limit, offers a backup;
// OK keeps one that holds the drop and quits. The box's OK ends the process,
// so the program runs in a test process of its own, which tells its steps
// on its output.
TEST(HangOnDisplay, ADropWhileAModuleOpenHangsReachesTheBoxThatOffersABackup)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!std::getenv("VELMORA_FRESH_PROCESS")) {
        char exe[4096];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string output;
        const int status = TestKit::runCommand(
            "VELMORA_FRESH_PROCESS=1 '" + std::string(exe, n > 0 ? size_t(n) : 0) +
                "' --gtest_filter=HangOnDisplay.ADropWhileAModuleOpenHangsReachesTheBoxThatOffersABackup 2>&1",
            &output);
        const size_t at = output.find("data=");
        ASSERT_NE(at, std::string::npos) << output;
        const std::string data = output.substr(at + 5, output.find('\n', at) - at - 5);
        const std::string log = XvfbTest::programLog(data);
        EXPECT_EQ(output.find("FAILED"), std::string::npos) << output << log;
        EXPECT_NE(output.find("dropped at once"), std::string::npos) << output << log;
        EXPECT_NE(output.find("the box came after the drop"), std::string::npos) << output << log;
        EXPECT_NE(log.find("table.func_open() of the plug-in [test module 1.0] has not returned"), std::string::npos)
            << log;
        EXPECT_NE(log.find("a plug-in module does not answer: the program ends"), std::string::npos) << log;
        EXPECT_EQ(log.find(" has waited "), std::string::npos) << "an edit waited\n" << log;
        EXPECT_EQ(status, 1) << "the box's OK ended the program\n" << output;
        const std::vector<std::string> kept = backups(data);
        ASSERT_EQ(kept.size(), 1u) << log;
        EXPECT_NE(kept[0].find("hang.tst"), std::string::npos) << kept[0];
        EXPECT_NE(kept[0].find("picture.png"), std::string::npos) << "the backup holds the drop\n" << kept[0];
        TestKit::runCommand("rm -rf '" + data.substr(0, data.rfind('/')) + "'");
        return;
    }

    // The last project is opened at the start: a movie object whose file the
    // module's open never returns from, read first by the preview's render thread.
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/hang"},
                                          "[Edit]\r\nEditResume=1\r\n[Plugin]\r\nCallTimeLimit=4000\r\n"));
    const std::string home = TestKit::tempDir(), data = home + "/velmora2";
    std::printf("data=%s\n", data.c_str());
    std::fflush(stdout);
    TestKit::runCommand("mkdir -p '" + data + "/Plugin' && cp '" + std::string(VELMORA_TEST_MODULES) +
                        "/test_input_module.vmi2' '" + data + "/Plugin/'");
    TestKit::writeFile(data + "/module.ini", "[test_input_module.vmi2]\r\ntrust=1\r\n");
    const std::string hang = home + "/hang.tst", picture = home + "/picture.png";
    TestKit::writeFile(hang, "video=1 width=8 height=4 bits=24 compression=0 frames=30 rate=30 scale=1 crash=hang");
    ASSERT_EQ(TestKit::runCommand("convert -size 64x48 xc:orange '" + picture + "'"), 0);
    TestKit::writeFile(data + "/resume.vmp2", projectText("[0.0]\r\neffect.name=動画ファイル\r\nファイル=" + hang +
                                                          "\r\n[0.1]\r\neffect.name=標準描画\r\n"));

    // What shows as the program's boxes: before the drop (a warning of the
    // start) Enter goes on; after it, the box is kept as a screenshot and OK
    // is chosen (Tab from the focused Cancel, then Enter).
    std::atomic<bool> dropping{false}, running{true};
    Deadline deadline(120);
    std::thread person([&] {
        while (running) {
            for (const std::string& box : XvfbTest::programWindows(::getpid())) {
                if (!dropping) {
                    TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
                    continue;
                }
                std::printf("the box came after the drop\n");
                std::fflush(stdout);
                XvfbTest::sleepMs(300);
                XvfbTest::capture("hang/drop_box");
                TestKit::runCommand("xdotool windowactivate --sync " + box + " 2>/dev/null; xdotool windowfocus --sync " +
                                    box + " key Tab; xdotool windowfocus --sync " + box + " key Return");
            }
            XvfbTest::sleepMs(100);
        }
    });
    App::setStartedHook([&] {
        deadline.step = "the module's open";
        Plugin::HungModuleCall call;
        ProgramTest::waitFor([&] { return Plugin::findHungModuleCall(call, 0) && call.call == "table.func_open"; });
        ASSERT_EQ(call.call, "table.func_open") << "the render thread did not open the file";
        deadline.step = "the drop";
        int x, y;
        ProgramTest::layerPoint(2, 10, x, y);
        dropping = true;
        const int64_t start = Platform::Os::steadyMilliseconds();
        Input::dropFiles({System::utf8ToWide(picture)}, x, y);
        // The files are placed from the main loop, after the drop.
        if (ProgramTest::waitFor([] { return Edit::EditService::Get()->currentScene->findObject(2, 10, 0) != nullptr; },
                                 2000) &&
            Platform::Os::steadyMilliseconds() - start < 2000)
            std::printf("dropped at once\n");
        std::fflush(stdout);
        deadline.step = "the box about the call";
        ProgramTest::waitFor([] { return false; }, 60000);
        std::printf("FAILED: no box about the call\n");
        std::fflush(stdout);
    });
    App::run();
    running = false;
    person.join();
    std::printf("FAILED: the program ended without the box's OK\n");
    std::fflush(stdout);
    ::_exit(3);
}

namespace {

// An edit behind work that does not come back, in a child process: with the
// project open and `ready` done, a press on the object at layer 0, frame 30
// (a click that begins a drag) waits for the project lock. The person
// answers the program's boxes: every other box goes on as its default
// answers (Cancel for the box about a module call); the box of the wait
// (the log names what holds it before it shows) is shot and answered Cancel,
// and the window shot again until the box's place has been painted over (at
// most about 20 seconds: the X server shows it later on a busy machine); the
// next one is answered OK, which keeps the backup and ends the program.
// Told: how much of the box's place changed after Cancel, and how much of it
// differs from the window before the press.
[[noreturn]] void waitBehind(const std::string& data, const std::string& shots, const std::function<void()>& ready)
{
    XvfbTest::Screenshot before;
    std::atomic<bool> beforeTaken{false};
    std::atomic<int> waits{0};
    HangSteps::Person person([&](int, const std::string& box) {
        XvfbTest::sleepMs(300);
        if (HangSteps::logCount(data, HangSteps::WaitLogged) == waits) {
            if (HangSteps::logCount(data, "has not returned") > 0)
                HangSteps::tell("first box", "cancelled");
            HangSteps::keysAt(box, "Return");
            return;
        }
        if (waits++ == 0) {
            int x = 0, y = 0, width = 0, height = 0;
            const bool placed = HangSteps::boxGeometry(box, x, y, width, height);
            const XvfbTest::Screenshot up = XvfbTest::capture(shots + "_box");
            HangSteps::keysAt(box, "Return"); // Cancel, the box's default
            HangSteps::tell("wait box", "cancelled");
            const XvfbTest::Screenshot after = XvfbTest::captureWhen(
                shots + "_after_cancel",
                [&](const XvfbTest::Screenshot& shot) {
                    return !placed || HangSteps::differing(up, shot, x, y, width, height) > 0.5;
                },
                XvfbTest::sleepMs);
            if (placed && beforeTaken) {
                HangSteps::tell("changed", std::to_string(HangSteps::differing(up, after, x, y, width, height)));
                HangSteps::tell("kept", std::to_string(HangSteps::differing(before, after, x, y, width, height)));
            }
            return;
        }
        XvfbTest::capture(shots + "_again");
        HangSteps::tell("asked again", "ok");
        HangSteps::keysAt(box, "Tab Return"); // OK, from the focused Cancel
    });
    Deadline deadline(150);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> object = ProgramTest::openedObject(0, 30);
        ASSERT_TRUE(object) << "the project did not open";
        ASSERT_TRUE(Input::activate());
        ready();
        // The window as it stands while the work holds the project: two shots
        // a moment apart alike but for the drawing mark's count of seconds
        // and the busy bar (well under a hundredth of the screen).
        XvfbTest::Screenshot last;
        before = XvfbTest::captureWhen(shots + "_before", [&](const XvfbTest::Screenshot& shot) {
            const bool still = last.width == shot.width && last.height == shot.height &&
                               HangSteps::differing(last, shot, 0, 0, shot.width, shot.height) < 0.01;
            last = shot;
            return still;
        });
        beforeTaken = true;
        deadline.step = "the drag behind it";
        ProgramTest::dragOnLayer(0, 30, 40, 1);
        HangSteps::tell("FAILED", "the drag ended while the project lock is held");
    });
    App::run();
    HangSteps::tell("FAILED", "the program ended without the box's OK");
    ::_exit(3);
}

// The parent's look at what the child of waitBehind told and left.
void expectAskedRepaintedAndKept(const HangSteps::ChildRun& run, const std::vector<std::string>& named,
                                 const std::string& kept)
{
    const std::string data = run.value("data");
    const std::string log = XvfbTest::programLog(data);
    EXPECT_EQ(run.value("FAILED"), "") << run.output << log;
    EXPECT_EQ(run.value("wait box"), "cancelled") << "no box came for the edit's wait\n" << run.output << log;
    EXPECT_EQ(run.value("asked again"), "ok") << "no box came after Cancel\n" << run.output << log;
    // The box's place shows the window again after Cancel: it was painted.
    ASSERT_FALSE(run.value("changed").empty()) << run.output;
    EXPECT_GT(std::stod(run.value("changed")), 0.5) << "the box's place kept the box\n" << run.output;
    EXPECT_LT(std::stod(run.value("kept")), 0.25) << "the box's place is not the window\n" << run.output;
    for (const std::string& text : named)
        EXPECT_NE(log.find(text), std::string::npos) << "the wait names " << text << "\n" << log;
    EXPECT_NE(log.find("an edit waited for the project lock: the program ends"), std::string::npos) << log;
    EXPECT_EQ(run.status, 1) << "the box's OK ended the program\n" << run.output;
    const std::vector<std::string> backup = backups(data);
    ASSERT_EQ(backup.size(), 1u) << log;
    EXPECT_NE(backup[0].find(kept), std::string::npos) << backup[0];
}

} // namespace

// A module's open that loops, made for the preview's frame: it holds no
// project lock, so a drag of the object made meanwhile is made at once, with
// no box of an edit's wait; the box about the call names it and the file.
TEST(HangOnDisplay, AnEditWhileAModuleOpenLoopsIsMadeAtOnceAndTheCallIsNamed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // The end with a call in flight ends the process: it runs in one of its own.
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(180);
        const std::string log = XvfbTest::programLog(run.value("data"));
        EXPECT_EQ(run.value("FAILED"), "") << run.output << log;
        EXPECT_EQ(run.value("start"), "10") << "the drag moved the object\n" << run.output;
        ASSERT_FALSE(run.value("took").empty()) << run.output;
        EXPECT_LT(std::stoll(run.value("took")), 2000) << "the drag waited\n" << run.output;
        EXPECT_EQ(log.find(HangSteps::WaitLogged), std::string::npos) << "an edit waited\n" << log;
        EXPECT_EQ(run.value("named"), "1") << "no box named the call and its file\n" << run.output << log;
        return;
    }
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/hang"},
                                          "[Edit]\r\nEditResume=1\r\n[Plugin]\r\nCallTimeLimit=1000\r\n"
                                          "[Translate]\r\nLanguage=\r\n"));
    const std::string home = TestKit::tempDir(), data = home + "/velmora2";
    HangSteps::tell("data", data);
    TestKit::runCommand("mkdir -p '" + data + "/Plugin' && cp '" + std::string(VELMORA_TEST_MODULES) +
                        "/test_input_module.vmi2' '" + data + "/Plugin/'");
    TestKit::writeFile(data + "/module.ini", "[test_input_module.vmi2]\r\ntrust=1\r\n");
    const std::string hang = home + "/hang.tst";
    TestKit::writeFile(hang, "video=1 width=8 height=4 bits=24 compression=0 frames=30 rate=30 scale=1 crash=hang");
    TestKit::writeFile(data + "/resume.vmp2", projectText("[0.0]\r\neffect.name=動画ファイル\r\nファイル=" + hang +
                                                          "\r\n[0.1]\r\neffect.name=標準描画\r\n"));
    // Every box is answered with its default (the one about the call: Cancel).
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint& point) {
        if (point.text.find(L"table.func_open()") != std::wstring::npos && point.text.find(L"hang.tst") != std::wstring::npos)
            HangSteps::tell("named", "1");
        return point.defaultAnswer;
    });
    Deadline deadline(150);
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> object = ProgramTest::openedObject(0, 30);
        ASSERT_TRUE(object) << "the project did not open";
        Plugin::HungModuleCall call;
        ProgramTest::waitFor([&] { return Plugin::findHungModuleCall(call, 0) && call.call == "table.func_open"; });
        ASSERT_EQ(call.call, "table.func_open") << "the preview's frame did not open the file";
        ASSERT_TRUE(Input::activate());
        deadline.step = "the drag beside the call";
        const int64_t began = Platform::Os::steadyMilliseconds();
        ProgramTest::dragOnLayer(0, 30, 40, 1);
        HangSteps::tell("took", std::to_string(Platform::Os::steadyMilliseconds() - began));
        HangSteps::tell("start", std::to_string(object->start));
        // The box about the call, once past its limit.
        deadline.step = "the box about the call";
        ProgramTest::waitFor([&] { return HangSteps::logCount(data, "has not returned") > 0; });
        ProgramTest::waitFor([] { return false; }, 500);
        XvfbTest::capture("hang/module_beside_edit");
        ::_exit(0);
    });
    App::run();
    HangSteps::tell("FAILED", "the program ended by itself");
    ::_exit(3);
}

// A filter script blocked in a wait of the kernel that no stop gives up (a
// futex wait, which is taken up again after every signal) on the render
// thread, then a click and a drag on its object.
TEST(HangOnDisplay, AnEditBehindAScriptBlockedInACallAsksNamesItAndRepaints)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(180);
        expectAskedRepaintedAndKept(run, {"/Script/blocked.anm2", "Layer1 : " + System::wideToUtf8(L"円")},
                                    "effect.name=blocked");
        return;
    }
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/hang"},
                                          "[Edit]\r\nEditResume=1\r\n[Translate]\r\nLanguage=\r\n"));
    const std::string data = TestKit::tempDir() + "/velmora2";
    HangSteps::tell("data", data);
    HangSteps::trustScripts(data, {{"blocked", "local ffi = require('ffi') ffi.cdef('long syscall(long, ...);')\r\n"
                                               "local word = ffi.new('int[1]') ffi.C.syscall(202, word, 0, 0, nil)"}});
    TestKit::writeFile(data + "/resume.vmp2", projectText("[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=blocked\r\n"
                                                          "[0.2]\r\neffect.name=標準描画\r\n"));
    // Once the preview's render thread runs the script (it blocks at once).
    waitBehind(data, "hang/script_wait", [] {
        Plugin::RunBudget::StuckRun run;
        ProgramTest::waitFor([&] {
            return Plugin::RunBudget::findStuckRun(run, 0) && run.script.find(L"blocked.anm2") != std::wstring::npos;
        });
    });
}
