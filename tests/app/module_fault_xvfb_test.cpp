// A plug-in module that breaks the process, in the real program on an X
// display of its own (Xvfb): a double free, a write past a block or an
// abort() in the module's open, a thread of the module that faults seconds
// after the open, a fault in the module's constructor, an exit() in its open.
// Each time the program ends at once instead of freezing, the project with
// its last edit is kept in an exception backup, the log names the module,
// and the next start names the module in a question, keeps it out unless the
// user allows it again, and reaches the main window.
//
// The edit is a drag on the timeline of the program started in a test
// process of its own (its end is the point), which tells its steps on its
// output; the next start is the program as a user starts it.
#include "app/entry.h"
#include "core/text.h"
#include "project/edit/ready_backup.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace Input = Platform::Ui::TestInput;

const std::string ModuleName = "test_input_module.vmi2";
const std::string Question = "アプリケーションを終了させたプラグイン";

std::string projectText(const std::string& objects)
{
    return "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=320\r\nvideo.height=180\r\n"
           "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n"
           "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n" +
           objects;
}

std::string mediaText(const std::string& crash)
{
    return "video=1 width=8 height=4 bits=24 compression=0 frames=30 rate=30 scale=1 crash=" + crash;
}

// The data folder's module: copied into its Plugin folder and trusted.
void installModule(const std::string& data)
{
    TestKit::runCommand("mkdir -p '" + data + "/Plugin' && cp '" + std::string(VELMORA_TEST_MODULES) + "/" +
                        ModuleName + "' '" + data + "/Plugin/'");
    TestKit::writeFile(data + "/module.ini", "[" + ModuleName + "]\r\ntrust=1\r\n");
}

using HangSteps::Deadline;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// In the test process of its own: the program started on its data folder
// with a figure (and for "thread" the module's movie) on the timeline; the
// figure dragged; once the ready backup holds the drag, the module's fault
// brought on (its file dropped on the timeline, or the thread told to go).
// The program must end there.
[[noreturn]] void editThenFault(const std::string& crash)
{
    if (!ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/module_fault"},
                                   "[Edit]\r\nEditResume=1\r\n[Logger]\r\nFileLogLevel=1\r\n[Translate]\r\nLanguage=\r\n")) {
        say("FAILED: no data folder");
        ::_exit(3);
    }
    const std::string home = TestKit::tempDir(), data = home + "/velmora2", media = home + "/fault.tst";
    say("data=" + data);
    installModule(data);
    TestKit::writeFile(media, mediaText(crash));
    const bool thread = crash == "thread";
    TestKit::writeFile(data + "/resume.vmp2",
                       projectText(thread ? "[1]\r\nlayer=1\r\nscene=0\r\nframe=0,29\r\n[1.0]\r\neffect.name=動画ファイル\r\n"
                                            "ファイル=" + media + "\r\n[1.1]\r\neffect.name=標準描画\r\n"
                                          : ""));
    Deadline deadline(150);
    App::setStartedHook([&] {
        std::shared_ptr<Edit::Object> object;
        ProgramTest::waitFor([&] {
            object = Edit::EditService::Get()->currentScene->findObject(0, 30, 0);
            return object != nullptr;
        });
        if (!object) {
            say("FAILED: the project did not open");
            ::_exit(3);
        }
        // The window shown and painted before the drag.
        ProgramTest::waitFor([] { return false; }, 1500);
        deadline.step = "the drag";
        ProgramTest::dragOnLayer(0, 30, 50);
        ProgramTest::waitFor([] { return false; }, 200);
        deadline.step = "the ready backup";
        const bool ready = ProgramTest::waitFor([] { return Edit::ReadyBackup::Get()->current(); }, 20000);
        say("edited frame=" + std::to_string(object->start) + "," + std::to_string(object->end) +
            (ready ? "" : " FAILED: the ready backup did not take the drag"));
        XvfbTest::capture("module_fault/" + crash + "_edited");
        deadline.step = "the fault";
        if (thread) {
            TestKit::writeFile(media + ".go", "");
        } else {
            int x, y2;
            ProgramTest::layerPoint(2, 10, x, y2);
            Input::dropFiles({System::utf8ToWide(media)}, x, y2);
        }
        ProgramTest::waitFor([] { return false; }, 30000);
        say("FAILED: the program went on after the fault");
        ::_exit(3);
    });
    App::run();
    say("FAILED: the program ended by itself");
    ::_exit(3);
}

struct Ended {
    std::string data, output;
    int status = 0; // the shell's: 128 + the signal that ended it
};

// Runs editThenFault for the crash in a test process of its own.
Ended runEditThenFault(const std::string& crash, const std::string& test)
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    Ended ended;
    TestKit::runCommand("VELMORA_FRESH_PROCESS=1 VELMORA_FAULT_CASE=" + crash + " '" +
                            std::string(exe, n > 0 ? size_t(n) : 0) + "' --gtest_filter=ModuleFaultOnDisplay." + test +
                            " 2>&1; echo \"status=$?\"",
                        &ended.output);
    const size_t at = ended.output.find("data=");
    if (at != std::string::npos)
        ended.data = ended.output.substr(at + 5, ended.output.find('\n', at) - at - 5);
    const size_t status = ended.output.rfind("status=");
    if (status != std::string::npos)
        ended.status = std::atoi(ended.output.c_str() + status + 7);
    return ended;
}

// The next start of the program as a user starts it, on the data folder of
// home: the question names the module; allow answers it (else it is
// declined); then the main window shows. The module is loaded only when allowed.
void expectNextStartAsks(const std::string& home, const std::string& shot, bool allow)
{
    const std::string data = home + "/velmora2";
    TestKit::runCommand("mkdir -p '" + TestKit::tempDir() + "/module_fault' '" + TestKit::artefactDir() + "/module_fault'");
    TestKit::writeFile(data + "/velmora2.ini", "[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=800\r\n[Logger]\r\nFileLogLevel=1\r\n"
                                               "[Translate]\r\nLanguage=\r\n");
    TestKit::runCommand("rm -f '" + data + "'/Log/*.log");
    XvfbTest::Running program;
    program.pid = XvfbTest::startProgram(home, home + "/next.txt");
    ASSERT_GT(program.pid, 0);
    std::string box;
    for (int waited = 0; waited < 60000 && box.empty() && !program.poll(); waited += 100) {
        box = XvfbTest::programWindowTitled(program.pid, Question);
        XvfbTest::sleepMs(100);
    }
    ASSERT_FALSE(box.empty()) << "no question at the next start\n" << XvfbTest::programLog(data)
                              << TestKit::readFile(home + "/next.txt");
    // The question with the input focus, as a person gives it (the display has no window manager).
    TestKit::runCommand("xdotool windowfocus --sync " + box + " 2>/dev/null");
    XvfbTest::sleepMs(700);
    XvfbTest::capture(shot);
    // The focused button declines; Tab reaches the other one.
    if (allow)
        TestKit::runCommand("xdotool windowfocus --sync " + box + " key Tab");
    TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return");
    // The start goes on to its end: the main window is shown and laid out.
    bool started = false;
    for (int waited = 0; waited < 60000 && !started && !program.poll(); waited += 100) {
        started = XvfbTest::programLog(data).find("[App::run] start up") != std::string::npos &&
                  !XvfbTest::programWindows(program.pid).empty();
        XvfbTest::sleepMs(100);
    }
    EXPECT_TRUE(started) << "the next start did not reach the main window\n" << XvfbTest::programLog(data);
    XvfbTest::sleepMs(700);
    XvfbTest::capture(shot + "_main");
    const std::string log = XvfbTest::programLog(data);
    EXPECT_EQ(log.find("dlopen: " + data + "/Plugin/" + ModuleName) != std::string::npos, allow) << log;
    ASSERT_TRUE(program.terminate());
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0) << TestKit::readFile(home + "/next.txt");
    const bool recorded = TestKit::readFile(data + "/module_ended.ini").find("[" + ModuleName + "]") != std::string::npos;
    EXPECT_EQ(recorded, !allow) << "recorded until allowed again";
}

// One case: the edit and the fault in a process of its own, then what is left.
void expectEditKeptAndModuleNamed(const std::string& crash, const std::string& test, int signal)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (const char* running = std::getenv("VELMORA_FAULT_CASE"); running && std::getenv("VELMORA_FRESH_PROCESS")) {
        editThenFault(running);
    }
    const Ended ended = runEditThenFault(crash, test);
    ASSERT_FALSE(ended.data.empty()) << ended.output;
    const std::string log = XvfbTest::programLog(ended.data);
    EXPECT_EQ(ended.output.find("FAILED"), std::string::npos) << ended.output << log;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)signal; // the sanitizer's report ends a fault with its own status
    EXPECT_NE(ended.status, 0) << ended.output;
#else
    EXPECT_EQ(ended.status, 128 + signal) << ended.output;
#endif
    const size_t at = ended.output.find("edited frame=");
    ASSERT_NE(at, std::string::npos) << ended.output;
    const size_t from = at + std::string("edited frame=").size();
    const std::string frames = ended.output.substr(from, ended.output.find_first_of(" \n", from) - from);
    EXPECT_NE(frames, "0,59") << "the drag moved the figure";
    const std::vector<std::string> kept = HangSteps::backups(ended.data);
    ASSERT_EQ(kept.size(), 1u) << log;
    EXPECT_NE(kept[0].find("frame=" + frames + "\r\n"), std::string::npos) << "the backup holds the drag\n" << kept[0];
    EXPECT_NE(log.find("the plug-in module " + ModuleName + " is to blame"), std::string::npos) << log;
    EXPECT_NE(log.find("the project is kept in " + ended.data + "/Backup/ExceptionBackup_"), std::string::npos) << log;
    EXPECT_NE(TestKit::readFile(ended.data + "/module_ended.ini").find("[" + ModuleName + "]"), std::string::npos);
    expectNextStartAsks(ended.data.substr(0, ended.data.rfind('/')), "module_fault/" + crash + "_next", false);
    TestKit::runCommand("rm -rf '" + ended.data.substr(0, ended.data.rfind('/')) + "'");
}

// The program as a user starts it, its module given the environment, on a
// fresh home: it must end by itself within a minute.
struct StartedRun {
    std::string home, data;
    XvfbTest::Running program;

    StartedRun(const std::string& name, const std::vector<std::string>& arguments, const char* load)
    {
        home = XvfbTest::freshProgramHome(name, "[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=800\r\n[Logger]\r\nFileLogLevel=1\r\n"
                                                "[Translate]\r\nLanguage=\r\n");
        data = home + "/velmora2";
        installModule(data);
        if (load)
            ::setenv("VELMORA_TEST_MODULE_LOAD", load, 1);
        program.pid = XvfbTest::startProgram(home, home + "/out.txt", arguments);
        ::unsetenv("VELMORA_TEST_MODULE_LOAD");
    }
    bool ends()
    {
        for (int waited = 0; waited < 60000; waited += 100) {
            if (program.poll())
                return true;
            XvfbTest::sleepMs(100);
        }
        return false;
    }
    std::string log() const { return XvfbTest::programLog(data); }
};

} // namespace

TEST(ModuleFaultOnDisplay, ADoubleFreeInTheOpenEndsTheProgramWithTheEditKept)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator reports a double free itself and ends the process";
#endif
    expectEditKeptAndModuleNamed("double_free", "ADoubleFreeInTheOpenEndsTheProgramWithTheEditKept", SIGABRT);
}

TEST(ModuleFaultOnDisplay, AWritePastABlockInTheOpenEndsTheProgramWithTheEditKept)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator reports a write past a block itself and ends the process";
#endif
    expectEditKeptAndModuleNamed("overrun", "AWritePastABlockInTheOpenEndsTheProgramWithTheEditKept", SIGABRT);
}

TEST(ModuleFaultOnDisplay, AnAbortInTheOpenEndsTheProgramWithTheEditKept)
{
    expectEditKeptAndModuleNamed("abort", "AnAbortInTheOpenEndsTheProgramWithTheEditKept", SIGABRT);
}

TEST(ModuleFaultOnDisplay, AThreadOfTheModuleThatFaultsLaterEndsTheProgramWithTheEditKept)
{
    expectEditKeptAndModuleNamed("thread", "AThreadOfTheModuleThatFaultsLaterEndsTheProgramWithTheEditKept", SIGSEGV);
}

// The constructor runs at every start: without the record the program could
// no longer be started. Nothing is unsaved then (the project opens later).
TEST(ModuleFaultOnDisplay, AFaultInTheModulesConstructorIsNamedAndTheNextStartReachesTheWindow)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    StartedRun run("constructor", {}, "fault");
    ASSERT_GT(run.program.pid, 0);
    ASSERT_TRUE(run.ends()) << "the fault in the constructor ended the program\n" << run.log();
    const std::string log = run.log();
    EXPECT_TRUE(WIFSIGNALED(run.program.status) || WEXITSTATUS(run.program.status) != 0);
    EXPECT_NE(log.find("while " + ModuleName + " was loading"), std::string::npos) << log;
    EXPECT_NE(log.find("the plug-in module " + ModuleName + " is to blame (it was loading)"), std::string::npos) << log;
    EXPECT_NE(log.find("no unsaved changes to keep"), std::string::npos) << log;
    EXPECT_EQ(TestKit::readFile(run.data + "/module_ended.ini"), "[" + ModuleName + "]\r\nended=load\r\n");
    // Allowed again (it loads well now), the module is used.
    expectNextStartAsks(run.home, "module_fault/constructor_next", true);
}

// exit() in the module's open: the backup and the name in the log (the
// process side's), and the record, so that the next start asks.
TEST(ModuleFaultOnDisplay, AnExitInTheOpenIsAskedAboutAtTheNextStart)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string home = XvfbTest::freshProgramHome("exit_home", "");
    const std::string media = home + "/exit.tst", project = home + "/exit.vmp2";
    TestKit::writeFile(media, mediaText("exit"));
    TestKit::writeFile(project, projectText("[1]\r\nlayer=1\r\nscene=0\r\nframe=0,29\r\n[1.0]\r\neffect.name=動画ファイル\r\n"
                                            "ファイル=" + media + "\r\n[1.1]\r\neffect.name=標準描画\r\n"));
    StartedRun run("exit", {project}, nullptr);
    ASSERT_GT(run.program.pid, 0);
    ASSERT_TRUE(run.ends()) << run.log();
    EXPECT_EQ(TestKit::readFile(run.data + "/module_ended.ini"), "[" + ModuleName + "]\r\nended=exit\r\n") << run.log();
    expectNextStartAsks(run.home, "module_fault/exit_next", false);
}
