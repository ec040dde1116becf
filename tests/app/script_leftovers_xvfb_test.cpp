// Scripts stopped in the real program on an X display of its own (Xvfb)
// leave nothing behind: trusted filter scripts of the data folder's Script
// folder on the objects of the project the program opens at its start.
// - Scripts that write a file and loop, start a command and wait for it,
//   wait for input that does not come, sleep in a loop, or nest without end,
//   on both engines: each is stopped (for its processor time, its elapsed
//   time, or as a script error), named with its object in the log at its
//   default level; the files it wrote hold the text and are closed, its
//   commands are gone, and a drag goes on; a command a script left in the
//   background ends with the program.
// - File > 終了 while a script waits where no stop reaches it ends the
//   program within ten seconds, and the command another script started ends
//   with it.
// - A partial export of a program killed while it exported is removed at the
//   next start.
#include "app/entry.h"
#include "core/text.h"
#include "io/output/output_service.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/menus/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using TestKit::descriptorsOn;
using TestKit::SilentInput;

namespace Ui = Platform::Ui;
using HangSteps::logCount;

using HangSteps::Script;

// The program's home on this display: the scripts trusted in its data
// folder's Script folder, the project it opens at its start, the settings
// given (the log at its default level). Returns the data folder.
std::string prepare(const std::vector<Script>& scripts, const std::string& settings)
{
    EXPECT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/script_leftovers"},
                                          "[Edit]\r\nEditResume=1\r\n" + settings));
    const std::string data = TestKit::tempDir() + "/velmora2";
    HangSteps::trustScripts(data, scripts);
    TestKit::writeFile(data + "/resume.vmp2", HangSteps::scriptedProject(scripts));
    return data;
}

std::shared_ptr<Edit::Object> objectAt(int layer, int frame)
{
    return Edit::EditService::Get()->currentScene->findObject(layer, frame, 0);
}

// The processes whose command line holds the text (a marker of the test's commands).
std::vector<std::string> commandsWith(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& id : TestKit::listFolder("/proc")) {
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line = TestKit::readFile("/proc/" + id + "/cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos && line.find("pgrep") == std::string::npos)
            found.push_back(id + ": " + line);
    }
    return found;
}



} // namespace

TEST(ScriptLeftoversOnDisplay, StoppedScriptsLeaveNothingBehindAndAreNamedInTheLog)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const SilentInput input;
    const std::string dir = TestKit::tempDir();
    // The commands carry a mark of this process, to be found (or not) afterwards.
    const std::string mark = std::to_string(3000 + ::getpid() % 1000) + ".25";
    // Commands left in the background by a run that ended: gone with the program.
    const std::string later = std::to_string(5000 + ::getpid() % 1000) + ".25";
    const std::string lua = "--script:lua\r\n";
    auto writing = [&](const char* name) {
        return "local f = io.open('" + dir + "/" + name + ".txt', 'w') f:write('kept')\r\n";
    };
    const std::vector<Script> scripts = {
        // Taken out of the engine where it loops: a coroutine made before
        // the stop on the older engine, compiled code on LuaJIT.
        {"file_lua", lua + writing("file_lua") + "coroutine.wrap(function() while true do end end)()"},
        {"file_jit", writing("file_jit") + "while true do end"},
        {"command_lua", lua + "os.execute('exec sleep " + mark + "')"},
        {"pipe_jit", "local p = io.popen('exec sleep " + mark + "') p:read('*a')"},
        {"input_lua", lua + "io.read()"},
        {"sleep_jit", "while true do os.execute('sleep 0.05') end"},
        {"usleep_jit", "local ffi = require('ffi') ffi.cdef('int usleep(unsigned int);')\r\n"
                       "while true do ffi.C.usleep(1000) end"},
        // Each level a call of the engine's library back into the script,
        // on the render thread's own stack: cheap levels, so that the stack
        // is used up well before the elapsed limit on a busy machine.
        {"nest_jit", "local function f() return (string.gsub('a', 'a', f)) end f()"},
        // Ends at once, leaving its command in the background.
        {"background_lua", lua + "os.execute('sleep " + later + " &')"},
    };
    const std::string data = prepare(scripts, "[Script]\r\nRunTimeLimit=1000\r\nRunElapsedLimit=2000\r\n");
    auto namedOf = [&](const Script& s) {
        return logCount(data, "[ERROR] [Effect::ScriptStops::stopped] the script " + data + "/Script/" + s.name +
                                  ".anm2 ran past [Script] ") +
               logCount(data, "[ERROR] [Effect::ScriptStops::failed] the script " + data + "/Script/" + s.name +
                                  ".anm2 failed on [");
    };

    HangSteps::Deadline deadline(200);
    bool named = false;
    int start = -1;
    std::vector<std::string> commandsLeft, backgroundStarted;
    std::map<std::string, std::pair<std::string, int>> filesLeft; // the text, the descriptors open
    const int status = ProgramTest::runProgram([&] {
        ProgramTest::waitFor([] { return objectAt(0, 30) != nullptr; });
        ASSERT_TRUE(objectAt(0, 30)) << "the project did not open";
        deadline.step = "the stops";
        named = ProgramTest::waitFor(
            [&] {
                for (const Script& s : scripts)
                    if (s.name != "background_lua" && namedOf(s) == 0)
                        return false;
                return true;
            },
            90000);
        commandsLeft = commandsWith("sleep " + mark);
        // Its layer is drawn once those before it are.
        ProgramTest::waitFor([&] { return !commandsWith("sleep " + later).empty(); }, 20000);
        backgroundStarted = commandsWith("sleep " + later);
        // While the program runs on (every state closes at its end anyway).
        deadline.step = "the files";
        for (const char* name : {"file_lua", "file_jit"}) {
            const std::string path = dir + "/" + name + ".txt";
            ProgramTest::waitFor([&] { return TestKit::readFile(path) == "kept" && descriptorsOn(path) == 0; }, 20000);
            filesLeft[name] = {TestKit::readFile(path), descriptorsOn(path)};
        }
        deadline.step = "the drag";
        std::shared_ptr<Edit::Object> object = objectAt(0, 30);
        ProgramTest::dragOnLayer(0, 30, 50);
        // The drop lands once the frame being drawn gives way to it.
        ProgramTest::waitFor([&] { return object->start > 0; }, 20000);
        start = object->start;
        XvfbTest::capture("script_leftovers/after_the_stops");
        Window::WindowService::Get()->surface->requestClose();
    }, [](Ui::ModalPoint&) { return int(Ui::BoxAnswer::Ok); });
    EXPECT_EQ(status, 0);
    const std::string log = XvfbTest::programLog(data);
    EXPECT_TRUE(named) << "every script is named in the log at its default level\n" << log;
    for (const Script& s : scripts)
        EXPECT_EQ(namedOf(s) >= 1, s.name != "background_lua") << s.name;
    EXPECT_NE(log.find("nest_jit.anm2 failed on [Layer8 : "), std::string::npos) << log;
    EXPECT_NE(log.find("C stack overflow"), std::string::npos) << log;
    for (const char* name : {"file_lua", "file_jit"}) {
        EXPECT_EQ(filesLeft[name].first, "kept") << name << ": what the script wrote reaches its file";
        EXPECT_EQ(filesLeft[name].second, 0) << name << ": the file is closed";
    }
    EXPECT_EQ(commandsLeft, std::vector<std::string>{}) << "the commands ended with their runs";
    EXPECT_NE(backgroundStarted, std::vector<std::string>{}) << "the command in the background started";
    EXPECT_EQ(commandsWith("sleep " + later), std::vector<std::string>{})
        << "the command left in the background ended with the program";
    EXPECT_GT(start, 0) << "the drag after the stops moved the object";
}

TEST(ScriptLeftoversOnDisplay, FileQuitWhileAScriptWaitsEndsInTimeAndItsCommandWithIt)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (!HangSteps::inChild()) {
        const HangSteps::ChildRun run = HangSteps::runInChild(120);
        ASSERT_FALSE(run.value("quit").empty()) << run.output;
        const int64_t ms = run.msAfter("quit");
        std::printf("the program ended %lld ms after File > 終了\n", static_cast<long long>(ms));
        EXPECT_LT(ms, 10000) << "the close waited for the script\n" << run.output;
        EXPECT_TRUE(run.has("/Script/wait_jit.anm2 does not stop on [Layer1 : "))
            << "the log names the script that did not stop\n" << run.output;
        EXPECT_EQ(commandsWith("sleep " + run.value("mark")), std::vector<std::string>{})
            << "the command ended with the program";
        return;
    }
    const std::string mark = std::to_string(4000 + ::getpid() % 1000) + ".75";
    HangSteps::tell("mark", mark);
    // The script starts a command that goes on in the background, then
    // waits where no stop reaches (a futex wait, taken up again after every
    // signal).
    const std::vector<Script> scripts = {
        {"wait_jit", "os.execute('sleep " + mark + " &')\r\n"
                     "local ffi = require('ffi') ffi.cdef('long syscall(long, ...);')\r\n"
                     "local word = ffi.new('int[1]') ffi.C.syscall(202, word, 0, 0, nil)"},
    };
    const std::string data =
        prepare(scripts, "[Logger]\r\nDebuggerLogLevel=4\r\n");
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint&) { return int(Ui::BoxAnswer::Ok); });
    HangSteps::Deadline deadline(100);
    App::setStartedHook([&] {
        ProgramTest::waitFor([] { return objectAt(0, 30) != nullptr; });
        ASSERT_TRUE(objectAt(0, 30)) << "the project did not open";
        deadline.step = "the command";
        ProgramTest::waitFor([&] { return !commandsWith("sleep " + mark).empty(); }, 60000);
        // The run waits by then.
        ProgramTest::waitFor([] { return false; }, 500);
        deadline.step = "File > 終了";
        HangSteps::tellNow("quit");
        ProgramTest::runMenuItem(*Window::WindowService::Get()->menus[0], L"終了");
    });
    HangSteps::tell("status", std::to_string(App::run()));
    ::_exit(0);
}

TEST(ScriptLeftoversOnDisplay, APartialExportOfAKilledProgramIsRemovedAtTheNextStart)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [](Ui::ModalPoint&) { return int(Ui::BoxAnswer::Ok); });
    if (const char* killedHome = std::getenv("VELMORA_KILLED_HOME"); killedHome && HangSteps::inChild()) {
        // The next start, in the home of the killed program.
        const std::string partial = std::getenv("VELMORA_KILLED_PARTIAL");
        ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/script_leftovers"}));
        ::setenv("HOME", killedHome, 1);
        ::setenv("XDG_DATA_HOME", killedHome, 1);
        App::setStartedHook([&] {
            HangSteps::tell("gone", std::filesystem::exists(partial) ? "no" : "yes");
            Window::WindowService::Get()->surface->requestClose();
        });
        HangSteps::tell("status", std::to_string(App::run()));
        ::_exit(0);
    }
    if (HangSteps::inChild()) {
        // The program exports a project of ten seconds and is killed while it does.
        const std::string data = prepare({}, "");
        const std::string objects = "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,299\r\n[0.0]\r\neffect.name=図形\r\n"
                                    "[0.1]\r\neffect.name=標準描画\r\n";
        TestKit::writeFile(data + "/resume.vmp2", HangSteps::projectText(objects));
        const std::string home = TestKit::tempDir(), avi = home + "/killed.avi";
        HangSteps::tell("home", home);
        Dialog::setSaveFileAnswerer([&](std::wstring& path, const std::wstring&) {
            path = System::utf8ToWide(avi);
            return true;
        });
        HangSteps::Deadline deadline(100);
        App::setStartedHook([&] {
            ProgramTest::waitFor([] { return objectAt(0, 30) != nullptr; });
            deadline.step = "the export";
            ASSERT_TRUE(ProgramTest::runMenuItem(*Window::WindowService::Get()->menus[0], L"AVI", true));
            std::string partial;
            ProgramTest::waitFor([&] {
                for (const std::string& name : TestKit::listFolder(home))
                    if (name.rfind("killed.avi.tmp-", 0) == 0 && !TestKit::readFile(home + "/" + name).empty())
                        partial = home + "/" + name;
                return !partial.empty();
            }, 60000);
            HangSteps::tell("partial", partial);
            ::kill(::getpid(), SIGKILL);
        });
        App::run();
        ::_exit(3);
    }
    const HangSteps::ChildRun killed = HangSteps::runInChild(120);
    const std::string home = killed.value("home"), partial = killed.value("partial");
    ASSERT_FALSE(partial.empty()) << killed.output;
    EXPECT_TRUE(std::filesystem::exists(partial)) << "the killed program left its partial export";
    const HangSteps::ChildRun next =
        HangSteps::runInChild(120, {{"VELMORA_KILLED_HOME", home}, {"VELMORA_KILLED_PARTIAL", partial}});
    Ui::clearAnswerers();
    EXPECT_EQ(next.value("status"), "0") << next.output;
    EXPECT_EQ(next.value("gone"), "yes") << "the partial export of the killed run is removed at the next start";
    EXPECT_FALSE(std::filesystem::exists(partial));
    TestKit::runCommand("rm -rf '" + home + "'");
}
