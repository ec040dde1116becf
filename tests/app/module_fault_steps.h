#pragma once
// What the tests of a module that ends or breaks the program share: the probe
// modules installed into a fresh home, the drag on the timeline of the program
// started in a test process of its own, the next start as a user starts it,
// and what each end must leave (the edit kept, the module named or not).
#include "app/entry.h"
#include "core/text.h"
#include "platform/os/run_record.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "tests/app/hang_steps.h"
#include "tests/app/program_steps.h"
#include "ui/menus/dialogs/file_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <thread>

#include <csignal>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The C library starts the threads of a timer whose expiry runs a function
// (SIGEV_THREAD) itself, past pthread_create (so too for an asynchronous
// read's end and a message queue's notice): ThreadSanitizer never sets them
// up, and the library's own first allocation there, before any callback
// runs, faults inside the sanitizer's allocator. Why a case with a module's
// such timer cannot run here, or nullptr where it can.
#if defined(__SANITIZE_THREAD__)
inline constexpr const char* TimerThreadsUnusable =
    "ThreadSanitizer does not set up the threads the C library starts for a SIGEV_THREAD timer: the library's "
    "first allocation on its timer thread faults inside the sanitizer, before any callback runs";
#else
inline constexpr const char* TimerThreadsUnusable = nullptr;
#endif

namespace ModuleFaultSteps {


namespace Input = Platform::Ui::TestInput;

inline const std::string ModuleName = "test_input_module.vmi2";
inline const std::string OutputModuleName = "test_output_module.vmo2";
inline const std::string Question = "アプリケーションを終了させたプラグイン";
inline const std::string LastRunBox = "前回の実行の終了";

inline std::string projectText(const std::string& objects)
{
    return "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=320\r\nvideo.height=180\r\n"
           "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n"
           "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n[0.1]\r\neffect.name=標準描画\r\n" +
           objects;
}

inline std::string mediaText(const std::string& crash)
{
    return "video=1 width=8 height=4 bits=24 compression=0 frames=30 rate=30 scale=1 crash=" + crash;
}

// The data folder's module: copied into its Plugin folder and trusted.
inline void installModule(const std::string& data, const std::string& module = ModuleName)
{
    TestKit::runCommand("mkdir -p '" + data + "/Plugin' && cp '" + std::string(VELMORA_TEST_MODULES) + "/" + module +
                        "' '" + data + "/Plugin/'");
    TestKit::writeFile(data + "/module.ini", "[" + module + "]\r\ntrust=1\r\n");
}

using HangSteps::Deadline;

inline void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// What the program logs when it found a fault handler replaced and put it back.
inline const std::string HandlerPutBack = "a fault handler had been replaced: it is the guard's again";

// On the program's main loop once it started: the figure of layer 0 (frames
// 0 to 59) dragged on the timeline, until the program has taken the release
// (nobody waits for a backup). The figure.
inline std::shared_ptr<Edit::Object> dragTheFigure(Deadline& deadline)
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
inline bool faultsOnItsThread(const std::string& crash)
{
    for (const char* onItsThread :
         {"thread", "thread_overflow", "thread_exit", "raw_default_thread", "thread_blocked", "thread_raw_blocked",
          "thread_raw_default", "timer_thread", "aio_overflow", "mq_overflow", "thread_kills", "thread_tgkills_main",
          "thread_queues", "thread_cancels_main", "thread_kills_again"})
        if (crash == onItsThread)
            return true;
    return false;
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
inline const std::string ScriptDriver = "script_driver";

// "output_library": the project exported through the output module, which
// tells the library that faults to fault at its next call on the export's
// thread and asks the program for a frame: the program's frame getter,
// holding the export frame's buffer, logs the format it refuses and the C
// library's formatting faults there.
inline const std::string OutputLibrary = "output_library";

// Its script and the object, in the data folder; the text of the object's sections.
inline std::string prepareScriptDriver(const std::string& data, const std::string& go)
{
    HangSteps::trustScripts(data, {{"pixel", "local go = io.open(\"" + go + "\")\r\nif go then\r\n"
                                             "    go:close()\r\n    os.getenv(\"VELMORA_TEST_LIBRARY_FAULT\")\r\n"
                                             "    obj.getpixel(0, 0)\r\nend"}});
    return "[1]\r\nlayer=1\r\nscene=0\r\nframe=0,59\r\n[1.0]\r\neffect.name=図形\r\n[1.1]\r\neffect.name=pixel\r\n"
           "[1.2]\r\neffect.name=標準描画\r\n";
}

// Ends no handler of the program sees, or that leave its backups' folder
// unusable: kill -9 after the drag; kill -9 while the module's open waits;
// the backups' folder gone (a file in its place) before SIGTERM, with the
// work an unnamed project (the one resumed), or a project opened from its
// own file (given on the command line).
inline const std::string Killed = "kill";
inline const std::string KilledInAnOpen = "kill_in_open";
// kill -9 while a helper the module forked (no exec) lives on, the project
// opened from its own file (given on the command line): its process ids in
// "<media file>.child" (the media file "fault.tst" beside the data folder).
inline const std::string KilledWithAChild = "kill_with_a_child";
// The same, the helper forked by a system call of the module's own: no fork
// handler of the program runs in it, and it keeps every descriptor.
inline const std::string KilledWithARawChild = "kill_with_a_raw_child";
inline bool killedWithAChild(const std::string& crash)
{
    return crash == KilledWithAChild || crash == KilledWithARawChild;
}
// kill -9 amid a module's pool of workers forked without end on its own
// thread (the media file "fork_storm"), as the program saves its project
// (Ctrl+S) and is edited (a drag) round after round: see editAmidForks.
inline const std::string KilledAmidForks = "kill_amid_forks";
inline const std::string BackupFolderGone = "backup_folder_gone";
inline const std::string BackupFolderGoneWithAFile = "backup_folder_gone_with_a_file";
inline bool backupFolderGone(const std::string& crash)
{
    return crash.rfind(BackupFolderGone, 0) == 0;
}
// The project file of BackupFolderGoneWithAFile and KilledWithAChild, in a folder of the test's own.
inline std::string projectOfItsOwn()
{
    return TestKit::tempDir() + "/own_project/film.vmp2";
}
inline bool opensItsOwnProject(const std::string& crash)
{
    return crash == BackupFolderGoneWithAFile || killedWithAChild(crash) || crash == KilledAmidForks;
}

// A fault signal another process sends: "sent_<signal>" to the process
// after the drag (kill -<signal>); SentIntoAnOpen, SIGSEGV to the thread of
// the module's open as it waits.
inline const std::string Sent = "sent_";
inline const std::string SentIntoAnOpen = "sent_into_an_open";

// The module's open of the media file waits; SIGSEGV is sent to its thread
// by a process of its own (tgkill), then the open is let go.
inline void sendIntoTheOpen(const std::string& data, const std::string& media)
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
inline const std::string DisplayGone = "display_gone";

// An X server of this process's own, made the display: its process.
inline pid_t startOwnDisplay()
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
inline bool hasReadyFile(const std::string& data)
{
    for (const std::string& name : TestKit::listFolder(data + "/Backup"))
        if (name.rfind(".ready-", 0) == 0)
            return true;
    return false;
}

// Whether the text kept ready in its file holds the object where it is now.
inline bool readyFileHolds(const std::string& data, const std::shared_ptr<Edit::Object>& object)
{
    const std::string frames = "frame=" + std::to_string(object->start) + "," + std::to_string(object->end) + "\r\n";
    for (const std::string& name : TestKit::listFolder(data + "/Backup"))
        if (name.rfind(".ready-", 0) == 0 && !name.ends_with(".new") &&
            TestKit::readFile(data + "/Backup/" + name).find(frames) != std::string::npos)
            return true;
    return false;
}

// In the test process of its own: a fresh desktop whose program keeps
// edits for the next start and logs at its file's default level; its data
// folder told on the output. The home.
inline std::string freshProgramHome()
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

// Figures enough that the text kept ready for an end takes a while to write
// (the time a fork on another thread may come in), on layers 10 to 89.
inline std::string manyFigures()
{
    std::string objects;
    for (int i = 0; i < 4000; ++i) {
        const std::string n = std::to_string(i + 1), frames = std::to_string(i / 80 * 3) + "," + std::to_string(i / 80 * 3 + 1);
        objects += "[" + n + "]\r\nlayer=" + std::to_string(10 + i % 80) + "\r\nscene=0\r\nframe=" + frames + "\r\n[" +
                   n + ".0]\r\neffect.name=図形\r\n[" + n + ".1]\r\neffect.name=標準描画\r\n";
    }
    return objects;
}

// The processes listed one a line in the file that hold the file at path (its inode).
inline std::vector<pid_t> holdersOf(const std::string& listed, const std::string& path)
{
    struct stat file {};
    std::vector<pid_t> holders;
    if (::stat(path.c_str(), &file) != 0)
        return holders;
    std::istringstream told(TestKit::readFile(listed));
    for (long pid = 0; told >> pid;) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const std::string& fd : TestKit::listFolder(fds)) {
            struct stat held {};
            if (::stat((fds + "/" + fd).c_str(), &held) == 0 && held.st_dev == file.st_dev && held.st_ino == file.st_ino) {
                holders.push_back(pid_t(pid));
                break;
            }
        }
    }
    return holders;
}

// A worker forked at the moment a race would have to hit: as the program
// takes the lock (flock, LOCK_EX) of the text kept ready, still written
// beside its name (".ready-<identity>.new"), or of the project of its own it
// holds, a child is forked through the C library right there, after the
// file's open and before anything else of the program's. A child that still
// holds that descriptor hands it to a process it forks by a system call
// (which keeps what the child kept), whose id goes into the file at told; it
// lives on while the file is there (two minutes at most). The test program's
// own flock calls this (module_end_xvfb_test.cpp) once editAmidForks arms it.
struct PlantedWorkers {
    std::atomic<bool> armed{false};
    std::string told, project;
    std::atomic<int> atText{0}, atProject{0}; // the workers forked so
};
inline PlantedWorkers planted;

inline void forkAtALock(int fd, int operation)
{
    if (!planted.armed.load() || !(operation & LOCK_EX))
        return;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return;
    const std::string_view name(target, size_t(n));
    const bool text = name.find("/.ready-") != std::string_view::npos && name.ends_with(".new");
    if (!text && name != planted.project)
        return;
    ++(text ? planted.atText : planted.atProject);
    const char* told = planted.told.c_str();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here: the program's other threads are gone.
        if (::fcntl(fd, F_GETFD) == -1 || ::syscall(SYS_fork) != 0)
            ::_exit(0);
        // The pipes go, so that whoever reads the program's output sees its end.
        for (int other = 0; other < 1024; ++other) {
            struct stat about {};
            if (::fstat(other, &about) == 0 && S_ISFIFO(about.st_mode))
                ::close(other);
        }
        char line[32];
        long pid = ::syscall(SYS_getpid);
        int at = int(sizeof line);
        line[--at] = '\n';
        do {
            line[--at] = char('0' + pid % 10);
            pid /= 10;
        } while (pid > 0);
        if (const int out = ::open(told, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); out >= 0) {
            [[maybe_unused]] const ssize_t written = ::write(out, line + at, sizeof line - size_t(at));
            ::close(out);
        }
        const struct timespec step = {0, 100 * 1000 * 1000};
        for (int i = 0; i < 1200; ++i) {
            struct stat held {};
            if (::fstat(fd, &held) != 0 || held.st_nlink == 0)
                break;
            ::nanosleep(&step, nullptr);
        }
        ::_exit(0);
    }
    if (child > 0)
        ::waitpid(child, nullptr, 0);
}

// On the program's main loop once it started, its project (of its own file)
// open: the module's file dropped, and its pool of workers forks without end
// from then on, and a worker is planted at each lock of the text kept ready
// and of the project (forkAtALock). Round after round, Ctrl+S and then a
// drag of the figure, until the text the drag left to keep is in its file. A
// worker forked as that file was written, that holds it (and so its lock,
// were it inherited), ends the rounds at once; else they end after Rounds.
// Then kill -9.
inline void editAmidForks(const std::string& data, const std::string& media, Deadline& deadline)
{
    constexpr int Rounds = 100, RoundsAtLeast = 10, RoundsSeconds = 90;
    std::shared_ptr<Edit::Object> object = dragTheFigure(deadline);
    const std::string text = data + "/Backup/.ready-" + Platform::Os::RunRecord::identity();
    deadline.step = "the drop";
    int x, y;
    ProgramTest::layerPoint(2, 10, x, y);
    Input::dropFiles({System::utf8ToWide(media)}, x, y);
    // The project as the test that started this process named it (this process's own temporary folder is another).
    const char* named = std::getenv("VELMORA_FAULT_PROJECT");
    const std::string project = named ? named : projectOfItsOwn();
    planted.told = media + ".child";
    if (char* real = ::realpath(project.c_str(), nullptr)) {
        planted.project = real;
        std::free(real);
    }
    planted.armed = true;
    // The file's inode and when it was made (an inode number freed is soon another file's).
    auto made = [&] {
        struct stat about {};
        return ::stat(text.c_str(), &about) == 0 ? std::to_string(about.st_ino) + "@" +
                                                       std::to_string(about.st_ctim.tv_sec) + "." +
                                                       std::to_string(about.st_ctim.tv_nsec)
                                                 : std::string();
    };
    int round = 0;
    bool caught = false;
    // A worker is forked at each lock every round, so a round that lets one
    // keep a lock shows it at once; the rounds after the first few only give
    // the pool's own forks more chances to land, as long as the time allows
    // (a round of a save and a drag's kept text of many figures took 1.3 to
    // 3.9 s beside the forks on a quiet machine of eight).
    const auto roundsUntil = std::chrono::steady_clock::now() + std::chrono::seconds(RoundsSeconds);
    for (; round < Rounds && !caught && (round < RoundsAtLeast || std::chrono::steady_clock::now() < roundsUntil);
         ++round) {
        deadline.step = "a round of Ctrl+S and a drag";
        Input::activate();
        Input::keyClick('S', Input::Control);
        if (!ProgramTest::waitFor([&] { return !Undo::UndoService::Get()->modified; }, 20000))
            say("FAILED: Ctrl+S did not save");
        const std::string saved = made();
        const int from = object->start + 30, to = round % 2 == 0 ? from + 20 : from - 20;
        ProgramTest::dragOnLayer(0, from, to);
        // The drag's text in its file, and no newer one coming.
        std::string kept;
        if (!ProgramTest::waitFor([&] { return !(kept = made()).empty() && kept != saved; }, 20000))
            say("FAILED: the drag's text was not kept in its file");
        ProgramTest::waitFor([&] { return false; }, 300);
        caught = !holdersOf(media + ".child", text).empty();
    }
    say("rounds=" + std::to_string(round) + (caught ? " a worker holds the text" : ""));
    say("planted text=" + std::to_string(planted.atText.load()) + " project=" + std::to_string(planted.atProject.load()));
    say("edited frame=" + std::to_string(object->start) + "," + std::to_string(object->end));
    ::kill(::getpid(), SIGKILL);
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
    if (backupFolderGone(crash))
        ::setenv("TMPDIR", (home + "/temporary").c_str(), 1);
    const pid_t ownDisplay = crash == DisplayGone ? startOwnDisplay() : 0;
    if (crash == KilledInAnOpen || crash == SentIntoAnOpen) {
        installModule(data);
        TestKit::writeFile(media, mediaText("open_wait"));
    } else if (crash == KilledAmidForks) {
        installModule(data);
        TestKit::writeFile(media, mediaText("fork_storm"));
        objects = manyFigures();
    } else if (killedWithAChild(crash)) {
        installModule(data);
        TestKit::writeFile(media, mediaText(crash == KilledWithAChild ? "fork_lives" : "fork_raw_lives"));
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
    if (const char* file = std::getenv("VELMORA_FAULT_PROJECT"); file && opensItsOwnProject(crash))
        TestKit::writeFile(file, projectText(objects));
    else
        TestKit::writeFile(data + "/resume.vmp2", projectText(objects));
    Deadline deadline(crash == KilledAmidForks ? 400 : 150);
    if (backupFolderGone(crash) || crash.rfind(Sent, 0) == 0) {
        // Ends the program takes by its own road, as on SIGTERM.
        App::setStartedHook([&] {
            const std::shared_ptr<Edit::Object> object = dragTheFigure(deadline);
            say("edited frame=" + std::to_string(object->start) + "," + std::to_string(object->end));
            deadline.step = "the end";
            if (backupFolderGone(crash)) {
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
    if (crash == KilledAmidForks) {
        App::setStartedHook([&] { editAmidForks(data, media, deadline); });
        runProgram();
    }
    App::setStartedHook([&] {
        const std::shared_ptr<Edit::Object> object = dragTheFigure(deadline);
        say("edited frame=" + std::to_string(object->start) + "," + std::to_string(object->end));
        // An end no handler sees (a kill, a fault with the signal blocked)
        // keeps what the text kept ready in its file holds: the drag's text
        // is written on a worker after the edit's end, and an end before that
        // (which a busy machine may put a good while after the drag) leaves
        // nothing of the drag for any end to keep.
        if (crash == Killed || crash == KilledInAnOpen || killedWithAChild(crash) || crash == "thread_raw_blocked")
            ProgramTest::waitFor([&] { return readyFileHolds(data, object); }, 5000);
        // The file the person drops next takes a moment to pick: the program is idle
        // then, as the damage a module leaves in its free blocks is found later.
        if (crash == "use_after_free")
            ProgramTest::waitFor([] { return false; }, 1000);
        deadline.step = "the fault";
        if (crash == DisplayGone) {
            ::kill(ownDisplay, SIGKILL);
        } else if (crash == Killed) {
            ::kill(::getpid(), SIGKILL);
        } else if (killedWithAChild(crash)) {
            // Killed from another thread once both opens of the drop (as a
            // picture and as sound) have forked their helper: a box of the
            // drop may hold the main thread.
            std::thread([media] {
                auto helpers = [&] {
                    const std::string told = TestKit::readFile(media + ".child");
                    return std::count(told.begin(), told.end(), '\n');
                };
                for (int waited = 0; helpers() < 2 && waited < 20000; waited += 50)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (helpers() < 2)
                    say("FAILED: the module forked no helper");
                ::kill(::getpid(), SIGKILL);
            }).detach();
            int x, y2;
            ProgramTest::layerPoint(2, 10, x, y2);
            Input::dropFiles({System::utf8ToWide(media)}, x, y2);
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
inline Ended runEditThenFault(const std::string& crash, const std::string& test)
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
    // The project opened from its own file, named on the command line as a user starts it.
    std::string project;
    if (opensItsOwnProject(crash)) {
        TestKit::runCommand("rm -rf '" + TestKit::tempDir() + "/own_project' && mkdir -p '" + TestKit::tempDir() +
                            "/own_project'");
        project = " '" + projectOfItsOwn() + "'";
    }
    TestKit::runCommand(preload + "VELMORA_FRESH_PROCESS=1 VELMORA_FAULT_CASE=" + crash +
                            " VELMORA_FAULT_PROJECT='" + projectOfItsOwn() + "' '" +
                            std::string(exe, n > 0 ? size_t(n) : 0) + "' --gtest_filter=ModuleFaultOnDisplay." + test +
                            project + " 2>&1; echo \"status=$?\"",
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
inline bool reachesMainWindow(XvfbTest::Running& program, const std::string& data)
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
// home, with a fresh log: its window at the screen's corner, in Japanese.
inline void startNextRun(const std::string& home, XvfbTest::Running& program)
{
    const std::string data = home + "/velmora2";
    TestKit::runCommand("mkdir -p '" + TestKit::tempDir() + "/module_fault' '" + TestKit::artefactDir() + "/module_fault'");
    TestKit::writeFile(data + "/velmora2.ini", "[Window]\r\nx=0\r\ny=0\r\nw=1200\r\nh=800\r\n[Logger]\r\nFileLogLevel=1\r\n"
                                               "[Translate]\r\nLanguage=\r\n");
    TestKit::runCommand("rm -f '" + data + "'/Log/*.log");
    program.pid = XvfbTest::startProgram(home, home + "/next.txt");
    ASSERT_GT(program.pid, 0);
}

// The next start of the program as a user starts it, on the data folder of
// home: the question names the module; allow answers it (else it is
// declined); then the main window shows. The module is loaded only when allowed.
void expectNextStartAsks(const std::string& home, const std::string& shot, bool allow,
                         const std::string& module = ModuleName)
{
    const std::string data = home + "/velmora2";
    XvfbTest::Running program;
    ASSERT_NO_FATAL_FAILURE(startNextRun(home, program));
    std::string box;
    for (int waited = 0; waited < 60000 && box.empty() && !program.poll(); waited += 100) {
        box = XvfbTest::programWindowTitled(program.pid, Question);
        // The work the run kept is told first: left in its backup (Escape), the
        // module's file opens no project of the run's.
        if (const std::string told = XvfbTest::programWindowTitled(program.pid, LastRunBox); !told.empty())
            TestKit::runCommand("xdotool windowfocus --sync " + told + " key Escape");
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
    XvfbTest::Running program;
    ASSERT_NO_FATAL_FAILURE(startNextRun(home, program));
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
        // The box about the last run is left with Escape: the work stays in
        // its backup, and the module's file opens no project of the run's.
        TestKit::runCommand("xdotool windowfocus --sync " + box + (title == LastRunBox ? " key Escape" : " key Return"));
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
inline Left roadBlaming(int signal, const std::string& how, const std::string& module = ModuleName)
{
    Left left;
    left.status = 128 + signal;
    left.module = module;
    left.logged = {"the plug-in module " + module + " is to blame" + (how.empty() ? "" : " (" + how + ")"),
                   "the project is kept in %DATA%/Backup/ExceptionBackup_"};
    return left;
}

// One case: the edit and the fault in a process of its own, then what is left.
inline void expectEditKept(const std::string& crash, const std::string& test, const Left& left)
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
#if defined(__SANITIZE_ADDRESS__)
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

inline void expectEditKeptAndModuleNamed(const std::string& crash, const std::string& test, int signal)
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


} // namespace ModuleFaultSteps
