// A plug-in module that breaks the process, in the real program on an X
// display of its own (Xvfb): a double free, a write past a block or an
// abort() in the module's open, a thread of the module that faults seconds
// after the open, a fault in the module's constructor, an exit() in its open.
// Each time the program ends at once instead of freezing, the project with
// its last edit is kept in an exception backup, the log names the module,
// and the next start names the module in a question, keeps it out unless the
// user allows it again, and reaches the main window. So too for the other
// ends a module calls (_exit, _Exit, quick_exit, exit from its thread), a
// thread of it that overflows its stack, a fault after it set the fault
// signal back to its default by a system call, and a write into a freed
// block that the C library finds later (whose writer the log says it cannot
// tell). A fault in the program's own code after a call into the module
// does not blame the module. A fault in a library below the program's own
// frames, reached by a script or through an output module's callback, is
// not taken back over those frames: the program ends with the edit kept. A module that unguards the fault signals and
// faults in its call, and one whose forked helper ends before its exec,
// leave the program going with nothing of a fault's kept.
//
// The edit is a drag on the timeline of the program started in a test
// process of its own (its end is the point), which tells its steps on its
// output; the next start is the program as a user starts it.
#include "app/entry.h"
#include "core/text.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/menus/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <csignal>
#include <dlfcn.h>
#include <functional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace Input = Platform::Ui::TestInput;

const std::string ModuleName = "test_input_module.vmi2";
const std::string OutputModuleName = "test_output_module.vmo2";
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
void installModule(const std::string& data, const std::string& module = ModuleName)
{
    TestKit::runCommand("mkdir -p '" + data + "/Plugin' && cp '" + std::string(VELMORA_TEST_MODULES) + "/" + module +
                        "' '" + data + "/Plugin/'");
    TestKit::writeFile(data + "/module.ini", "[" + module + "]\r\ntrust=1\r\n");
}

using HangSteps::Deadline;

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// What the program logs when it found a fault handler replaced and put it back.
const std::string HandlerPutBack = "a fault handler had been replaced: it is the guard's again";

// On the program's main loop once it started: the figure of layer 0 (frames
// 0 to 59) dragged on the timeline, until the program has taken the release
// (nobody waits for a backup). The figure.
std::shared_ptr<Edit::Object> dragTheFigure(Deadline& deadline)
{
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
    Input::activate();
    ProgramTest::dragOnLayer(0, 30, 50);
    ProgramTest::waitFor([&] { return object->start != 0; }, 5000);
    return object;
}

// The cases whose fault a thread of the module brings once told to go: the
// module's movie is on the timeline from the start.
bool faultsOnItsThread(const std::string& crash)
{
    return crash == "thread" || crash == "thread_overflow" || crash == "thread_exit" || crash == "raw_default_thread" ||
           crash == "thread_blocked" || crash == "thread_raw_blocked" || crash == "thread_raw_default";
}

// A fault in the program's own code whose own frame holds, unwritten, the
// stack words that calls which returned before left there: the module's
// open returned from calls nested far deeper than the drop's own calls.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void faultOverStaleWords()
{
    char* area = static_cast<char*>(__builtin_alloca(512 * 1024));
    asm volatile("" : : "r"(area) : "memory");
    volatile int* volatile nothing = nullptr;
    *nothing = 1;
}

// "script_driver": a figure whose trusted filter script, once told to go,
// reads a pixel of its picture, which the graphics driver draws: the
// library that faults (tests/app/library_fault.c, loaded before the graphics
// library) is told by the script to fault at its next call on that thread.
const std::string ScriptDriver = "script_driver";

// "output_library": the project exported through the output module, which
// tells the library that faults to fault at its next call on the export's
// thread and asks the program for a frame: the program's frame getter,
// holding the export frame's buffer, logs the format it refuses and the C
// library's formatting faults there.
const std::string OutputLibrary = "output_library";

// Its script and the object, in the data folder; the text of the object's sections.
std::string prepareScriptDriver(const std::string& data, const std::string& go)
{
    TestKit::runCommand("mkdir -p '" + data + "/Script'");
    TestKit::writeFile(data + "/Script/pixel.anm2", "local go = io.open(\"" + go + "\")\r\nif go then\r\n"
                                                    "    go:close()\r\n    os.getenv(\"VELMORA_TEST_LIBRARY_FAULT\")\r\n"
                                                    "    obj.getpixel(0, 0)\r\nend\r\n");
    TestKit::writeFile(data + "/module.ini", "[pixel.anm2]\r\ntrust=1\r\n");
    return "[1]\r\nlayer=1\r\nscene=0\r\nframe=0,59\r\n[1.0]\r\neffect.name=図形\r\n[1.1]\r\neffect.name=pixel\r\n"
           "[1.2]\r\neffect.name=標準描画\r\n";
}

// Ends no handler of the program sees, or that leave its backups' folder
// unusable: kill -9 after the drag; kill -9 while the module's open waits;
// the backups' folder gone (a file in its place) before SIGTERM.
const std::string Killed = "kill";
const std::string KilledInAnOpen = "kill_in_open";
const std::string BackupFolderGone = "backup_folder_gone";

// A fault signal another process sends: "sent_<signal>" to the process
// after the drag (kill -<signal>); SentIntoAnOpen, SIGSEGV to the thread of
// the module's open as it waits.
const std::string Sent = "sent_";
const std::string SentIntoAnOpen = "sent_into_an_open";

// The module's open of the media file waits; SIGSEGV is sent to its thread
// by a process of its own (tgkill), then the open is let go.
void sendIntoTheOpen(const std::string& data, const std::string& media)
{
    std::thread([data] {
        void* module = ::dlopen((data + "/Plugin/" + ModuleName).c_str(), RTLD_NOW | RTLD_NOLOAD);
        auto entered = module ? reinterpret_cast<void (*)()>(::dlsym(module, "TestModuleOpenEntered")) : nullptr;
        auto thread = module ? reinterpret_cast<int (*)()>(::dlsym(module, "TestModuleOpenThread")) : nullptr;
        auto release = module ? reinterpret_cast<void (*)()>(::dlsym(module, "TestModuleReleaseOpen")) : nullptr;
        if (!entered || !thread || !release) {
            say("FAILED: the module is not loaded");
            return;
        }
        entered();
        const pid_t program = ::getpid(), sender = ::fork();
        if (sender == 0) {
            ::syscall(SYS_tgkill, program, thread(), SIGSEGV);
            ::_exit(0);
        }
        ::waitpid(sender, nullptr, 0);
        say("sent");
        release();
    }).detach();
    int x, y;
    ProgramTest::layerPoint(2, 10, x, y);
    Input::dropFiles({System::utf8ToWide(media)}, x, y);
}

// The X display the program runs on goes away after the drag: the program
// runs on an X server of its own, which is killed.
const std::string DisplayGone = "display_gone";

// An X server of this process's own, made the display: its process.
pid_t startOwnDisplay()
{
    // The server picks a free display number itself and writes it once it listens.
    const std::string told = TestKit::tempDir() + "/own_display";
    std::string out;
    TestKit::runCommand("Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>'" + told +
                            "' >/dev/null 2>&1 & echo $!",
                        &out);
    const pid_t server = pid_t(std::atoi(out.c_str()));
    std::string number;
    ProgramTest::waitFor([&] {
        number = TestKit::readFile(told);
        return number.find('\n') != std::string::npos;
    }, 10000);
    ::setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
    return server;
}

// Whether the text kept ready for an end is in its file.
bool hasReadyFile(const std::string& data)
{
    for (const std::string& name : TestKit::listFolder(data + "/Backup"))
        if (name.rfind(".ready-", 0) == 0)
            return true;
    return false;
}

// In the test process of its own: a fresh desktop whose program keeps
// edits for the next start and logs at its file's default level; its data
// folder told on the output. The home.
std::string freshProgramHome()
{
    if (!ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/module_fault"},
                                   "[Edit]\r\nEditResume=1\r\n[Logger]\r\nFileLogLevel=1\r\n[Translate]\r\nLanguage=\r\n")) {
        say("FAILED: no data folder");
        ::_exit(3);
    }
    const std::string home = TestKit::tempDir();
    say("data=" + home + "/velmora2");
    return home;
}

// The program run to its end, which must not come by itself.
[[noreturn]] void runProgram()
{
    App::run();
    say("FAILED: the program ended by itself");
    ::_exit(3);
}

// In the test process of its own: the program started on its data folder
// with a figure (and for a thread's fault the module's movie) on the
// timeline; the figure dragged; as soon as the program has taken the drag,
// the module's fault brought on (its file dropped on the timeline, or the
// thread told to go; for "deep", the file dropped and then a fault in the
// program's own code; for a script's picture, the script told to go and the
// next frame shown). The program must end there.
[[noreturn]] void editThenFault(const std::string& crash)
{
    const std::string home = freshProgramHome(), data = home + "/velmora2", media = home + "/fault.tst";
    const bool thread = faultsOnItsThread(crash);
    std::string objects;
    if (crash == BackupFolderGone)
        ::setenv("TMPDIR", (home + "/temporary").c_str(), 1);
    const pid_t ownDisplay = crash == DisplayGone ? startOwnDisplay() : 0;
    if (crash == KilledInAnOpen || crash == SentIntoAnOpen) {
        installModule(data);
        TestKit::writeFile(media, mediaText("open_wait"));
    } else if (crash == ScriptDriver) {
        objects = prepareScriptDriver(data, media + ".go");
    } else if (crash == OutputLibrary) {
        installModule(data, OutputModuleName);
        Dialog::setSaveFileAnswerer([home](std::wstring& path, const std::wstring&) {
            path = System::utf8ToWide(home + "/library.tst");
            return true;
        });
    } else {
        installModule(data);
        TestKit::writeFile(media, mediaText(crash));
        if (thread)
            objects = "[1]\r\nlayer=1\r\nscene=0\r\nframe=0,29\r\n[1.0]\r\neffect.name=動画ファイル\r\nファイル=" + media +
                      "\r\n[1.1]\r\neffect.name=標準描画\r\n";
    }
    TestKit::writeFile(data + "/resume.vmp2", projectText(objects));
    Deadline deadline(150);
    if (crash == BackupFolderGone || crash.rfind(Sent, 0) == 0) {
        // Ends the program takes by its own road, as on SIGTERM.
        App::setStartedHook([&] {
            const std::shared_ptr<Edit::Object> object = dragTheFigure(deadline);
            say("edited frame=" + std::to_string(object->start) + "," + std::to_string(object->end));
            deadline.step = "the end";
            if (crash == BackupFolderGone) {
                ProgramTest::waitFor([&] { return hasReadyFile(data); }, 5000);
                TestKit::runCommand("rm -rf '" + data + "/Backup' && touch '" + data + "/Backup' && mkdir -p '" +
                                    home + "/temporary'");
                ::kill(::getpid(), SIGTERM);
            } else if (crash == SentIntoAnOpen) {
                sendIntoTheOpen(data, media);
            } else {
                // kill(1), another process.
                TestKit::runCommand("kill -" + crash.substr(Sent.size()) + " " + std::to_string(::getpid()));
            }
        });
        App::run();
        say("ended by its road");
        ::_exit(0);
    }
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> object = dragTheFigure(deadline);
        say("edited frame=" + std::to_string(object->start) + "," + std::to_string(object->end));
        // The file the person drops next takes a moment to pick: the program is idle
        // then, as the damage a module leaves in its free blocks is found later.
        if (crash == "use_after_free")
            ProgramTest::waitFor([] { return false; }, 1000);
        deadline.step = "the fault";
        if (crash == DisplayGone) {
            ::kill(ownDisplay, SIGKILL);
        } else if (crash == Killed) {
            ::kill(::getpid(), SIGKILL);
        } else if (crash == KilledInAnOpen) {
            // Killed from another thread once the module's open waits: the drop's open holds the main thread.
            std::thread([data] {
                void* module = ::dlopen((data + "/Plugin/" + ModuleName).c_str(), RTLD_NOW | RTLD_NOLOAD);
                auto entered = module ? reinterpret_cast<void (*)()>(::dlsym(module, "TestModuleOpenEntered")) : nullptr;
                if (!entered)
                    say("FAILED: the module is not loaded");
                else
                    entered();
                ::kill(::getpid(), SIGKILL);
            }).detach();
            int x, y2;
            ProgramTest::layerPoint(2, 10, x, y2);
            Input::dropFiles({System::utf8ToWide(media)}, x, y2);
        } else if (crash == ScriptDriver) {
            // The next frame, drawn with the script told to go.
            TestKit::writeFile(media + ".go", "");
            Input::keyClick(0x27);
        } else if (crash == OutputLibrary) {
            if (!ProgramTest::runMenuItem(*Window::WindowService::Get()->menus[0], L"Test Output", true))
                say("FAILED: no export through the output module");
        } else if (thread) {
            // The program's look at its fault handlers, every second, has found the one the thread unset.
            if (crash == "thread_raw_default" &&
                !ProgramTest::waitFor([&] { return XvfbTest::programLog(data).find(HandlerPutBack) != std::string::npos; }))
                say("FAILED: the handler was not put back");
            TestKit::writeFile(media + ".go", "");
        } else {
            int x, y2;
            ProgramTest::layerPoint(2, 10, x, y2);
            Input::dropFiles({System::utf8ToWide(media)}, x, y2);
        }
        if (crash == "deep") {
            // The module's open has returned once its object is placed.
            ProgramTest::waitFor([] { return Edit::EditService::Get()->currentScene->findObject(2, 10, 0) != nullptr; });
            faultOverStaleWords();
        }
        ProgramTest::waitFor([] { return false; }, 30000);
        say("FAILED: the program went on after the fault");
        ::_exit(3);
    });
    runProgram();
}

struct Ended {
    std::string data, output;
    std::string frames; // the figure's after the drag
    int status = 0;     // the shell's: 128 + the signal that ended it
};

// Runs editThenFault for the crash in a test process of its own.
Ended runEditThenFault(const std::string& crash, const std::string& test)
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    Ended ended;
    // The graphics driver that faults comes before the graphics library
    // (after a sanitizer's run time, which must come first where it runs).
    const std::string preload =
        crash == ScriptDriver || crash == OutputLibrary
            ? "ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" LD_PRELOAD='" VELMORA_TEST_LIBRARY_FAULT "' "
            : "";
    TestKit::runCommand(preload + "VELMORA_FRESH_PROCESS=1 VELMORA_FAULT_CASE=" + crash + " '" +
                            std::string(exe, n > 0 ? size_t(n) : 0) + "' --gtest_filter=ModuleFaultOnDisplay." + test +
                            " 2>&1; echo \"status=$?\"",
                        &ended.output);
    const size_t at = ended.output.find("data=");
    if (at != std::string::npos)
        ended.data = ended.output.substr(at + 5, ended.output.find('\n', at) - at - 5);
    if (const size_t edited = ended.output.find("edited frame="); edited != std::string::npos) {
        const size_t from = edited + std::string("edited frame=").size();
        ended.frames = ended.output.substr(from, ended.output.find_first_of(" \n", from) - from);
    }
    const size_t status = ended.output.rfind("status=");
    if (status != std::string::npos)
        ended.status = std::atoi(ended.output.c_str() + status + 7);
    return ended;
}

// Whether the program's start goes on to its end: the main window shown and laid out.
bool reachesMainWindow(XvfbTest::Running& program, const std::string& data)
{
    for (int waited = 0; waited < 60000 && !program.poll(); waited += 100) {
        if (XvfbTest::programLog(data).find("[App::run] start up") != std::string::npos &&
            !XvfbTest::programWindows(program.pid).empty())
            return true;
        XvfbTest::sleepMs(100);
    }
    return false;
}

// The next start of the program as a user starts it, on the data folder of
// home: the question names the module; allow answers it (else it is
// declined); then the main window shows. The module is loaded only when allowed.
void expectNextStartAsks(const std::string& home, const std::string& shot, bool allow,
                         const std::string& module = ModuleName)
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
    EXPECT_TRUE(reachesMainWindow(program, data)) << "the next start did not reach the main window\n" << XvfbTest::programLog(data);
    XvfbTest::sleepMs(700);
    XvfbTest::capture(shot + "_main");
    const std::string log = XvfbTest::programLog(data);
    EXPECT_EQ(log.find("dlopen: " + data + "/Plugin/" + module) != std::string::npos, allow) << log;
    ASSERT_TRUE(program.terminate());
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0) << TestKit::readFile(home + "/next.txt");
    const bool recorded = TestKit::readFile(data + "/module_ended.ini").find("[" + module + "]") != std::string::npos;
    EXPECT_EQ(recorded, !allow) << "recorded until allowed again";
}

const std::string LastRunBox = "前回の実行の終了";

// The next start of the program on the data folder of home after a run that
// ended without its own road, or could not keep its work: the box about the
// last run comes first, and says each of told (in its log line); when asks,
// the question about the module follows and is declined (unknown: declined
// if it comes); then the main window shows.
enum class Asks { No, Yes, Unknown };
void expectNextStartTells(const std::string& home, const std::string& shot, const std::vector<std::string>& told,
                          Asks asks)
{
    const std::string data = home + "/velmora2";
    TestKit::runCommand("mkdir -p '" + TestKit::tempDir() + "/module_fault' '" + TestKit::artefactDir() + "/module_fault'");
    TestKit::writeFile(data + "/velmora2.ini", "[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=800\r\n[Logger]\r\nFileLogLevel=1\r\n"
                                               "[Translate]\r\nLanguage=\r\n");
    TestKit::runCommand("rm -f '" + data + "'/Log/*.log");
    XvfbTest::Running program;
    program.pid = XvfbTest::startProgram(home, home + "/next.txt");
    ASSERT_GT(program.pid, 0);
    // Until the box comes, or (when not sure to come) the main window.
    auto answer = [&](const std::string& title, const std::string& name, bool sure = true) {
        std::string box;
        for (int waited = 0; waited < 60000 && box.empty() && !program.poll(); waited += 100) {
            box = XvfbTest::programWindowTitled(program.pid, title);
            if (!sure && box.empty() && XvfbTest::programLog(data).find("[App::run] start up") != std::string::npos)
                return false;
            XvfbTest::sleepMs(100);
        }
        if (box.empty())
            return false;
        TestKit::runCommand("xdotool windowfocus --sync " + box + " 2>/dev/null");
        XvfbTest::sleepMs(700);
        XvfbTest::capture(shot + name);
        TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return");
        return true;
    };
    ASSERT_TRUE(answer(LastRunBox, "")) << "no box about the last run\n" << XvfbTest::programLog(data)
                                        << TestKit::readFile(home + "/next.txt");
    bool asked = false;
    if (asks == Asks::Yes)
        EXPECT_TRUE(asked = answer(Question, "_question")) << "no question about the module\n" << XvfbTest::programLog(data);
    else if (asks == Asks::Unknown)
        asked = answer(Question, "_question", false);
    EXPECT_TRUE(reachesMainWindow(program, data)) << XvfbTest::programLog(data);
    const std::string log = XvfbTest::programLog(data);
    for (const std::string& text : told)
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    EXPECT_EQ(log.find("dlopen: " + data + "/Plugin/" + ModuleName) != std::string::npos, !asked) << log;
    ASSERT_TRUE(program.terminate());
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0) << TestKit::readFile(home + "/next.txt");
}

// What a case leaves: the status the process ended with (the shell's), the
// texts its log must hold, whether the module is recorded for the next
// start, and whether that start is tried.
struct Left {
    int status = 0;
    std::vector<std::string> logged;
    std::string module = ModuleName;
    bool recorded = true;
    bool nextStart = true;
};

// The fatal road's lines, the module to blame named as how says.
Left roadBlaming(int signal, const std::string& how, const std::string& module = ModuleName)
{
    Left left;
    left.status = 128 + signal;
    left.module = module;
    left.logged = {"the plug-in module " + module + " is to blame" + (how.empty() ? "" : " (" + how + ")"),
                   "the project is kept in %DATA%/Backup/ExceptionBackup_"};
    return left;
}

// One case: the edit and the fault in a process of its own, then what is left.
void expectEditKept(const std::string& crash, const std::string& test, const Left& left)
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
    // The sanitizer's report ends a fault with its own status.
    if (left.status > 128)
        EXPECT_NE(ended.status, 0) << ended.output;
    else
        EXPECT_EQ(ended.status, left.status) << ended.output;
#else
    EXPECT_EQ(ended.status, left.status) << ended.output;
#endif
    ASSERT_FALSE(ended.frames.empty()) << ended.output;
    const std::string& frames = ended.frames;
    EXPECT_NE(frames, "0,59") << "the drag moved the figure";
    const std::vector<std::string> kept = HangSteps::backups(ended.data);
    ASSERT_EQ(kept.size(), 1u) << log;
    EXPECT_NE(kept[0].find("frame=" + frames + "\r\n"), std::string::npos) << "the backup holds the drag\n" << kept[0];
    for (std::string text : left.logged) {
        if (const size_t data = text.find("%DATA%"); data != std::string::npos)
            text.replace(data, 6, ended.data);
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
    const std::string record = TestKit::readFile(ended.data + "/module_ended.ini");
    EXPECT_EQ(record.find("[" + left.module + "]") != std::string::npos, left.recorded) << record << log;
    if (left.nextStart)
        expectNextStartAsks(ended.data.substr(0, ended.data.rfind('/')), "module_fault/" + crash + "_next", false,
                            left.module);
    TestKit::runCommand("rm -rf '" + ended.data.substr(0, ended.data.rfind('/')) + "'");
}

void expectEditKeptAndModuleNamed(const std::string& crash, const std::string& test, int signal)
{
    expectEditKept(crash, test, roadBlaming(signal, ""));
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
    if (BrokenHeapCheckMissing)
        GTEST_SKIP() << BrokenHeapCheckMissing;
    expectEditKeptAndModuleNamed("double_free", "ADoubleFreeInTheOpenEndsTheProgramWithTheEditKept", SIGABRT);
}

TEST(ModuleFaultOnDisplay, AWritePastABlockInTheOpenEndsTheProgramWithTheEditKept)
{
    if (BrokenHeapCheckMissing)
        GTEST_SKIP() << BrokenHeapCheckMissing;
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

// _exit(), _Exit() and quick_exit() in the open, an exec of another
// program in the program's own process, and daemon() (which would leave a
// copy of the program without its window running), as exit() does: the
// backup holds the drag, the log names the call and the module, and the
// next start asks about it.
TEST(ModuleFaultOnDisplay, TheOtherEndsAModuleCallsInItsOpenKeepTheEditAndAreAskedAbout)
{
    bool first = true;
    for (const std::string end : {"_exit", "_Exit", "quick_exit", "exec", "daemon"}) {
        SCOPED_TRACE(end);
        Left left;
        left.logged = {"table.func_open() of the plug-in [test module 1.0] called " + (end == "exec" ? "execv" : end) +
                       "(0)"};
        left.nextStart = first;
        expectEditKept(end, "TheOtherEndsAModuleCallsInItsOpenKeepTheEditAndAreAskedAbout", left);
        first = false;
    }
}

// The X server goes away after the drag: the toolkit's exit(1) is an end the
// program takes as SIGTERM's, the edit kept, at once, and the log says so.
TEST(ModuleFaultOnDisplay, TheDisplayGoingAwayEndsTheProgramWithTheEditKept)
{
    Left left;
    left.status = 1;
    left.logged = {"exit(1) was called by libQt6XcbQpa.so", "a library ended the process: the program ends",
                   "exception backup : %DATA%/Backup/ExceptionBackup_"};
    left.recorded = false;
    left.nextStart = false;
    expectEditKept(DisplayGone, "TheDisplayGoingAwayEndsTheProgramWithTheEditKept", left);
}

TEST(ModuleFaultOnDisplay, AThreadOfTheModuleThatOverflowsItsStackEndsTheProgramWithTheEditKept)
{
    expectEditKept("thread_overflow", "AThreadOfTheModuleThatOverflowsItsStackEndsTheProgramWithTheEditKept",
                   roadBlaming(SIGSEGV, "its own code faulted"));
}

TEST(ModuleFaultOnDisplay, AThreadOfTheModuleThatCallsExitEndsTheProgramWithTheEditKept)
{
    Left left = roadBlaming(SIGSEGV, "its code ended the process");
    left.status = 0;
    left.logged.push_back("exit(0) [Code: 0x00000000");
    left.nextStart = false;
    expectEditKept("thread_exit", "AThreadOfTheModuleThatCallsExitEndsTheProgramWithTheEditKept", left);
}

// A thread of the module that sets SIGSEGV back to its default by a system
// call outside any call of the program: the program's look every second puts
// the handler back (and says so), so the thread's later fault is seen.
TEST(ModuleFaultOnDisplay, AThreadThatUnsetsTheHandlerOutsideAnyCallHasItPutBackBeforeItFaults)
{
    Left left = roadBlaming(SIGSEGV, "its own code faulted");
    left.logged.push_back(HandlerPutBack);
    left.nextStart = false;
    expectEditKept("thread_raw_default", "AThreadThatUnsetsTheHandlerOutsideAnyCallHasItPutBackBeforeItFaults", left);
}

// A thread that blocks every signal through the C library keeps the fault
// signals: its fault is seen.
TEST(ModuleFaultOnDisplay, AThreadOfTheModuleThatBlocksEverySignalThenFaultsEndsTheProgramWithTheEditKept)
{
    Left left = roadBlaming(SIGSEGV, "its own code faulted");
    left.nextStart = false;
    expectEditKept("thread_blocked", "AThreadOfTheModuleThatBlocksEverySignalThenFaultsEndsTheProgramWithTheEditKept",
                   left);
}

// The handler set back to the default by a system call in the open, which no
// function of the program sees: it is the guard's again when the open
// returns, before the module's thread faults.
TEST(ModuleFaultOnDisplay, AThreadFaultAfterTheModuleUnsetTheHandlerBySystemCallEndsTheProgramWithTheEditKept)
{
    Left left = roadBlaming(SIGSEGV, "its own code faulted");
    left.nextStart = false;
    expectEditKept("raw_default_thread",
                   "AThreadFaultAfterTheModuleUnsetTheHandlerBySystemCallEndsTheProgramWithTheEditKept", left);
}

// The C library finds the damage at a later allocation of the program's:
// whose write it was cannot be told, and the module loaded is asked about.
TEST(ModuleFaultOnDisplay, AWriteIntoAFreedBlockFoundLaterIsNotBlamedOnTheProgram)
{
    if (BrokenHeapCheckMissing)
        GTEST_SKIP() << BrokenHeapCheckMissing;
    Left left;
    left.status = 128 + SIGABRT;
    left.logged = {"it cannot be told which code is to blame: the C library found its heap damaged",
                   "the plug-in modules loaded are not loaded at the next start unless the user allows them again: " +
                       ModuleName,
                   "the project is kept in %DATA%/Backup/ExceptionBackup_"};
    expectEditKept("use_after_free", "AWriteIntoAFreedBlockFoundLaterIsNotBlamedOnTheProgram", left);
}

// The module's open returned from calls nested thousands deep; then the
// program's own code faults on the same thread, over their return addresses.
TEST(ModuleFaultOnDisplay, AFaultInTheProgramsCodeAfterAnOpenOfTheModuleDoesNotBlameIt)
{
    Left left;
    left.status = 128 + SIGSEGV;
    left.logged = {"no plug-in module is to blame: the fault is in the program's own code",
                   "the project is kept in %DATA%/Backup/ExceptionBackup_"};
    left.recorded = false;
    left.nextStart = false;
    expectEditKept("deep", "AFaultInTheProgramsCodeAfterAnOpenOfTheModuleDoesNotBlameIt", left);
}

namespace {

// The module's own record of its calls, read in the program's process.
std::string moduleCalls(const std::string& data)
{
    void* module = ::dlopen((data + "/Plugin/" + ModuleName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module)
        return {};
    auto calls = reinterpret_cast<const char* (*)()>(::dlsym(module, "TestModuleCalls"));
    std::string text = calls ? calls() : "";
    ::dlclose(module);
    return text;
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// In the test process of its own: the program started with a figure, the
// figure dragged (unsaved changes the fault road would keep), then each
// file of the module dropped on the timeline in turn, the next once done
// says so; the boxes that show are answered. The program must go on.
[[noreturn]] void editThenDrop(const std::vector<std::string>& crashes,
                               const std::function<bool(const std::string& data, int dropped)>& done)
{
    const std::string home = freshProgramHome(), data = home + "/velmora2";
    installModule(data);
    TestKit::writeFile(data + "/resume.vmp2", projectText(""));
    Deadline deadline(150);
    // A box (a fault's report, a file no reader opens) is answered as a person
    // would, again while it stays up: the box of one drop may open over the
    // box of the drop before.
    HangSteps::Person person(
        [](int, const std::string& box) {
            if (HangSteps::isBox(box))
                HangSteps::keysAt(box, "Return");
        },
        true);
    App::setStartedHook([&] {
        dragTheFigure(deadline);
        for (size_t i = 0; i < crashes.size(); ++i) {
            deadline.step = "a drop";
            const std::string media = home + "/" + crashes[i] + ".tst";
            TestKit::writeFile(media, mediaText(crashes[i]));
            // On the four layers below the figure in turn, all shown: a file that fails to open places nothing.
            int x, y;
            ProgramTest::layerPoint(2 + int(i % 4), 10, x, y);
            Input::dropFiles({System::utf8ToWide(media)}, x, y);
            if (!ProgramTest::waitFor([&] { return done(data, int(i) + 1); }, 30000))
                say("FAILED: the drop of " + crashes[i] + " was not done");
            say("dropped " + crashes[i]);
        }
        say("calls=" + moduleCalls(data));
        XvfbTest::capture("module_fault/" + crashes.front() + "_went_on");
        say("went on");
        ::_exit(0);
    });
    runProgram();
}

struct WentOn {
    std::string data, output, log;
    int status = -1;
};

WentOn runEditThenDrop(const std::string& test, const std::vector<std::string>& crashes,
                       const std::function<bool(const std::string&, int)>& done)
{
    if (std::getenv("VELMORA_FRESH_PROCESS"))
        editThenDrop(crashes, done);
    const HangSteps::ChildRun run = HangSteps::runInChild(200);
    WentOn wentOn;
    wentOn.output = run.output;
    wentOn.status = run.status;
    wentOn.data = run.value("data");
    if (!wentOn.data.empty())
        wentOn.log = XvfbTest::programLog(wentOn.data);
    return wentOn;
}

// Nothing of a fault's road: no backup, no module recorded, no module named to blame.
void expectNothingOfAFaultKept(const WentOn& run)
{
    EXPECT_TRUE(HangSteps::backups(run.data).empty()) << run.log;
    EXPECT_EQ(TestKit::readFile(run.data + "/module_ended.ini"), "") << run.log;
    EXPECT_EQ(run.log.find("is to blame"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("the program ends"), std::string::npos) << run.log;
}

} // namespace

// A module that sets SIGSEGV back to its default, or blocks it, through the
// C library (signal, sigprocmask, sigset, sighold, sysv_signal, bsd_signal)
// and faults in the same open; and one that blocks it, or sets it back to
// its default, by a system call in its open and faults in the file's
// info_get, which follows at once: each fault fails that call alone, its
// report is shown, and the program goes on.
TEST(ModuleFaultOnDisplay, AModuleThatUnguardsTheFaultSignalsHasItsFaultFailTheOpenAlone)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const WentOn run = runEditThenDrop("AModuleThatUnguardsTheFaultSignalsHasItsFaultFailTheOpenAlone",
                                       {"default_fault", "block_fault", "sigset_fault", "sighold_fault",
                                        "sysv_fault", "bsd_fault", "raw_block", "raw_default"},
                                       [](const std::string& data, int dropped) {
                                           // Each drop tries the file as a picture and as sound: two faults.
                                           return countOf(XvfbTest::programLog(data), "structured exception in ") >=
                                                  2 * dropped;
                                       });
    ASSERT_FALSE(run.data.empty()) << run.output;
    EXPECT_EQ(run.status, 0) << run.output << run.log;
    EXPECT_NE(run.output.find("went on"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    // Each drop tries the file as a picture and as sound: two opens.
    EXPECT_EQ(countOf(run.log, "table.func_open() structured exception in "), 12) << run.log;
    EXPECT_EQ(countOf(run.log, "table.func_info_get() structured exception in "), 4) << run.log;
    expectNothingOfAFaultKept(run);
}

// A helper the module forks whose exec fails, and which then calls exit(1),
// _exit(1) or faults: the child is not the program. It runs none of the
// program's roads (no backup, no record, no log of an end), ends as it
// would alone, and the program goes on.
TEST(ModuleFaultOnDisplay, AHelperTheModuleForksThatEndsBeforeItsExecIsNotTheProgram)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const WentOn run = runEditThenDrop("AHelperTheModuleForksThatEndsBeforeItsExecIsNotTheProgram",
                                       {"fork_exit", "fork__exit", "fork_fault"},
                                       [](const std::string& data, int dropped) {
                                           return countOf(moduleCalls(data), "helper(") >= 2 * dropped;
                                       });
    ASSERT_FALSE(run.data.empty()) << run.output;
    EXPECT_EQ(run.status, 0) << run.output << run.log;
    EXPECT_NE(run.output.find("went on"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    // Each drop tries the file as a picture and as sound: two opens.
    EXPECT_EQ(countOf(run.output, "helper(1);"), 4) << run.output;
    EXPECT_EQ(countOf(run.output, "helper(" + std::to_string(128 + SIGSEGV) + ");"), 2) << run.output;
    EXPECT_EQ(run.log.find("called exit"), std::string::npos) << run.log;
    expectNothingOfAFaultKept(run);
}

// A fault in the graphics driver that a script reaches through the
// program's drawing (reading a pixel of its picture): the program's frames
// (the script's function, the read-back, the graphics layer) lie between the
// script's guard and the fault, so the guard does not jump over them (their
// locks held, the device's work half recorded): the program ends through
// the fault road with the edit kept, and no module is to blame.
TEST(ModuleFaultOnDisplay, AFaultInTheGraphicsDriverAScriptReachesEndsTheProgramWithTheEditKept)
{
    Left left;
    left.status = 128 + SIGSEGV;
    left.logged = {"access violation in lua.pcall()",
                   "no plug-in module is to blame: the fault is in test_library_fault.so",
                   "the project is kept in %DATA%/Backup/ExceptionBackup_"};
    left.recorded = false;
    left.nextStart = false;
    expectEditKept(ScriptDriver, "AFaultInTheGraphicsDriverAScriptReachesEndsTheProgramWithTheEditKept", left);
}

// A fault in a library that an output module reaches through the program's
// callback (the frame getter, which holds the export frame's buffer while
// it logs): jumping out of the module's call over the program's frames would
// leave that buffer's lock held for ever, and the next export waiting on it.
// The program ends through the fault road with the edit kept; the module
// whose call it was is asked about at the next start.
TEST(ModuleFaultOnDisplay, AFaultInALibraryAnOutputModuleReachesThroughTheProgramEndsTheProgramWithTheEditKept)
{
    Left left = roadBlaming(SIGSEGV, "the call into it failed", OutputModuleName);
    left.logged.push_back("access violation in table.func_output() of the plug-in [test output module 1.0] "
                          "[Code: 0xC0000005 Address: ");
    left.logged.push_back(" Module: test_library_fault.so]");
    expectEditKept(OutputLibrary, "AFaultInALibraryAnOutputModuleReachesThroughTheProgramEndsTheProgramWithTheEditKept",
                   left);
}

// Ends no handler sees: a thread of the module that blocks every signal by
// a system call of its own and then faults, kill -9 after the drag, and kill
// -9 while the module's open waits. The kernel ends the process with nothing
// written then; the text kept ready at the drag's end is in its file, and
// what was in progress in the run's record. The next start keeps the text as
// an exception backup that holds the drag and says so in a box, naming what
// was in progress (the module's call, which it then asks about) or that
// nothing was. And SIGTERM once the backups' folder is gone: the backup goes
// to the temporary folder, the log says so at once, and the next start's box.
TEST(ModuleFaultOnDisplay, AnEndNoHandlerSeesIsToldAtTheNextStartWithTheEditKept)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (const char* running = std::getenv("VELMORA_FAULT_CASE"); running && std::getenv("VELMORA_FRESH_PROCESS"))
        editThenFault(running);
    const std::string NoRoad = "前回の実行は、プログラム自身の終了処理を経ずに終了しました";
    const std::string Kept = "未保存の作業は次のファイルに保存されています:\n  %DATA%/Backup/ExceptionBackup_";
    struct Case {
        std::string crash;
        int status;
        std::vector<std::string> told; // by the next start
        Asks asks;                     // about the module
    };
    const Case cases[] = {
        // The module's movie may be being read as it ends: what was in progress is not known.
        {"thread_raw_blocked", 128 + SIGSEGV, {NoRoad, Kept}, Asks::Unknown},
        {Killed, 128 + SIGKILL, {NoRoad, "終了したとき、実行中の処理はありませんでした。", Kept}, Asks::No},
        {KilledInAnOpen, 128 + SIGKILL,
         {NoRoad, "終了したときに実行中だった処理（原因とは限りません）:\n  プラグイン " + ModuleName + " : table.func_open()",
          Kept},
         Asks::Yes},
        {BackupFolderGone, 0,
         {"終了時に作業をバックアップに保存できませんでした:\n  %DATA%/Backup/ExceptionBackup_",
          "(errno 20)\n代わりに次のファイルに保存しました:\n  %HOME%/temporary/ExceptionBackup_"},
         Asks::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crash);
        const Ended ended = runEditThenFault(c.crash, "AnEndNoHandlerSeesIsToldAtTheNextStartWithTheEditKept");
        ASSERT_FALSE(ended.data.empty()) << ended.output;
        const std::string home = ended.data.substr(0, ended.data.rfind('/'));
        const std::string log = XvfbTest::programLog(ended.data);
        EXPECT_EQ(ended.output.find("FAILED"), std::string::npos) << ended.output;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_EQ(ended.status, c.status) << ended.output;
#endif
        ASSERT_FALSE(ended.frames.empty()) << ended.output;
        const std::string& frames = ended.frames;
        if (c.crash == BackupFolderGone) {
            // Told at once, and kept in the second place.
            EXPECT_NE(log.find("the project could not be kept in " + ended.data + "/Backup/ExceptionBackup_"),
                      std::string::npos) << log;
            std::vector<std::string> kept;
            for (const std::string& name : TestKit::listFolder(home + "/temporary"))
                if (name.rfind("ExceptionBackup_", 0) == 0)
                    kept.push_back(TestKit::readFile(home + "/temporary/" + name));
            ASSERT_EQ(kept.size(), 1u) << log;
            EXPECT_NE(kept[0].find("frame=" + frames + "\r\n"), std::string::npos) << kept[0];
        } else {
            EXPECT_EQ(log.find("the program ends"), std::string::npos) << "no handler ran\n" << log;
            EXPECT_TRUE(HangSteps::backups(ended.data).empty());
        }
        std::vector<std::string> told;
        for (std::string text : c.told) {
            for (const auto& [name, value] : {std::pair<std::string, std::string>{"%DATA%", ended.data}, {"%HOME%", home}})
                if (const size_t at = text.find(name); at != std::string::npos)
                    text.replace(at, name.size(), value);
            told.push_back(text);
        }
        // The folder back, as a person who read the box puts it back.
        if (c.crash == BackupFolderGone)
            TestKit::runCommand("rm -f '" + ended.data + "/Backup'");
        expectNextStartTells(home, "module_fault/" + c.crash + "_next", told, c.asks);
        if (c.crash != BackupFolderGone) {
            const std::vector<std::string> kept = HangSteps::backups(ended.data);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_NE(kept[0].find("frame=" + frames + "\r\n"), std::string::npos) << "the backup holds the drag\n" << kept[0];
            for (const std::string& name : TestKit::listFolder(ended.data + "/Backup"))
                EXPECT_NE(name.rfind(".ready-", 0), 0u) << name;
        }
        const bool recorded = TestKit::readFile(ended.data + "/module_ended.ini").find("[" + ModuleName + "]") != std::string::npos;
        if (c.asks != Asks::Unknown) {
            EXPECT_EQ(recorded, c.asks == Asks::Yes) << "recorded until allowed again";
        }
        TestKit::runCommand("rm -rf '" + home + "'");
    }
}

// A C++ exception that leaves the module's open (an int, a
// std::runtime_error): caught where the call enters the module, it fails
// that open alone as the module's fault, and the box names the module and
// the call; the program goes on with nothing of an end kept.
TEST(ModuleFaultOnDisplay, AnExceptionOutOfAModulesCallFailsThatCallNamingTheModule)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string Thrown = "table.func_open() let a C++ exception out in ";
    const WentOn run = runEditThenDrop("AnExceptionOutOfAModulesCallFailsThatCallNamingTheModule",
                                       {"throw_int", "throw_error"}, [&](const std::string& data, int dropped) {
                                           // Each drop tries the file as a picture and as sound: two opens.
                                           return countOf(XvfbTest::programLog(data), Thrown) >= 2 * dropped;
                                       });
    ASSERT_FALSE(run.data.empty()) << run.output;
    EXPECT_EQ(run.status, 0) << run.output << run.log;
    EXPECT_NE(run.output.find("went on"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_EQ(countOf(run.log, Thrown), 4) << run.log;
    EXPECT_EQ(countOf(run.log, "[int Plugin: test module 1.0]"), 2) << run.log;
    EXPECT_EQ(countOf(run.log, "[std::runtime_error: the module's own error Plugin: test module 1.0]"), 2) << run.log;
    // The box the person saw, once for the module and the call.
    EXPECT_NE(run.log.find("show exception dialog.\ntable.func_open() let a C++ exception out\n\n[Note]\nint\n"),
              std::string::npos) << run.log;
    EXPECT_NE(run.log.find("[Plugin]\ntest module 1.0"), std::string::npos) << run.log;
    expectNothingOfAFaultKept(run);
}

// SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT sent by another process (kill
// -SEGV, or tgkill to the thread of a module's open as it waits) are no
// fault: the program ends as on SIGTERM, with the edit kept, naming the
// signal and its sender, and blames no module.
TEST(ModuleFaultOnDisplay, AFaultSignalSentByAnotherProcessEndsTheProgramAsSigtermWithNoModuleBlamed)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (const char* running = std::getenv("VELMORA_FAULT_CASE"); running && std::getenv("VELMORA_FRESH_PROCESS"))
        editThenFault(running);
    for (const std::string& crash : {Sent + "SEGV", Sent + "BUS", Sent + "FPE", Sent + "ILL", Sent + "ABRT", SentIntoAnOpen}) {
        SCOPED_TRACE(crash);
        const Ended ended =
            runEditThenFault(crash, "AFaultSignalSentByAnotherProcessEndsTheProgramAsSigtermWithNoModuleBlamed");
        ASSERT_FALSE(ended.data.empty()) << ended.output;
        const std::string log = XvfbTest::programLog(ended.data);
        EXPECT_EQ(ended.output.find("FAILED"), std::string::npos) << ended.output << log;
        EXPECT_NE(ended.output.find("ended by its road"), std::string::npos) << ended.output << log;
        EXPECT_EQ(ended.status, 0) << ended.output;
        const std::string signal = crash == SentIntoAnOpen ? "SEGV" : crash.substr(Sent.size());
        EXPECT_NE(log.find("SIG" + signal + " sent by process "), std::string::npos) << log;
        EXPECT_NE(log.find("termination signal SIG" + signal + ": the program ends"), std::string::npos) << log;
        ASSERT_FALSE(ended.frames.empty()) << ended.output;
        const std::vector<std::string> kept = HangSteps::backups(ended.data);
        ASSERT_EQ(kept.size(), 1u) << log;
        EXPECT_NE(kept[0].find("frame=" + ended.frames + "\r\n"), std::string::npos) << kept[0];
        EXPECT_EQ(log.find("is to blame"), std::string::npos) << log;
        EXPECT_EQ(log.find("structured exception"), std::string::npos) << log;
        EXPECT_EQ(TestKit::readFile(ended.data + "/module_ended.ini"), "") << log;
        TestKit::runCommand("rm -rf '" + ended.data.substr(0, ended.data.rfind('/')) + "'");
    }
}

// A module that probes memory under a SIGSEGV handler of its own, which
// jumps back out of the fault: its handler sees the fault in its own code
// first, and the open goes on and opens the file. A handler of its own that
// returns without handling the fault leaves it to the guard: that open fails
// alone.
TEST(ModuleFaultOnDisplay, AModulesOwnFaultHandlerSeesTheFaultInItsOwnCode)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const WentOn run = runEditThenDrop("AModulesOwnFaultHandlerSeesTheFaultInItsOwnCode",
                                       {"own_handler", "own_handler_returns"}, [](const std::string& data, int dropped) {
                                           // The file opened is a movie; one that fails to open is tried
                                           // as a picture and as sound.
                                           return dropped == 1 ? countOf(moduleCalls(data), "probed;") >= 1
                                                               : countOf(XvfbTest::programLog(data),
                                                                         "structured exception in ") >= 2;
                                       });
    ASSERT_FALSE(run.data.empty()) << run.output;
    EXPECT_EQ(run.status, 0) << run.output << run.log;
    EXPECT_NE(run.output.find("went on"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_EQ(countOf(run.output, "probed;"), 1) << run.output;
    EXPECT_NE(run.output.find("calls=open;probed;set_track"), std::string::npos) << "the probed file opened\n" << run.output;
    EXPECT_EQ(countOf(run.log, "table.func_open() structured exception in "), 2) << run.log;
    expectNothingOfAFaultKept(run);
}
