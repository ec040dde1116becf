// How the other ends of a run are told and kept, in the real program on an X
// display of its own: a module that unguards the fault signals or forks a
// helper, faults in libraries reached through a script or an output module,
// ends no handler sees (kill -9, a fault with every signal blocked, the
// backups' folder gone) told at the next start, a C++ exception out of a
// module's call, fault signals sent by another process, and a module's own
// fault handler, wherever the fault it is for comes.
#include "tests/app/module_fault_steps.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>

using namespace ModuleFaultSteps;

// Every flock of this test program, the program's own among them, goes to
// the system; once armed, a lock of a file of the run forks a worker there
// (ModuleFaultSteps::forkAtALock).
extern "C" int flock(int fd, int operation) noexcept
{
    const int result = int(::syscall(SYS_flock, fd, operation));
    const int error = errno;
    forkAtALock(fd, operation);
    errno = error;
    return result;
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

// The processes the module forked, as it told them in the home
// (fault.tst.child), killed as this goes: they outlive the program.
struct ForkedByModule {
    std::vector<pid_t> pids;

    explicit ForkedByModule(const std::string& home)
    {
        std::istringstream told(TestKit::readFile(home + "/fault.tst.child"));
        for (long pid = 0; told >> pid;)
            pids.push_back(pid_t(pid));
    }
    ~ForkedByModule()
    {
        for (pid_t pid : pids)
            if (pid > 0)
                ::kill(pid, SIGKILL);
    }
    ForkedByModule(const ForkedByModule&) = delete;
    ForkedByModule& operator=(const ForkedByModule&) = delete;
};

// Nothing of a fault's road: no backup, no module recorded, no module named to blame.
void expectNothingOfAFaultKept(const WentOn& run)
{
    EXPECT_TRUE(HangSteps::backups(run.data).empty()) << run.log;
    EXPECT_EQ(TestKit::readFile(run.data + "/module_ended.ini"), "") << run.log;
    EXPECT_EQ(run.log.find("is to blame"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("the program ends"), std::string::npos) << run.log;
}

} // namespace

// A module that sets SIGSEGV back to its default, ignores it, or blocks
// it, or changes its flags, through the C library under each name it has
// (signal, ssignal, sigaction's __sigaction, sysv_signal and __sysv_signal,
// bsd_signal, sigset, sigvec, sighold, sigignore, siginterrupt, sigprocmask,
// sigblock, sigsetmask, a context switched to by setcontext or swapcontext)
// and faults in the same open, or turns the signal stack off (sigaltstack)
// and overflows the stack, or gives it a small block (sigstack) and faults;
// and one that blocks it, or sets it back to its default, by a system call
// in its open and faults in the file's info_get, which follows at once: each
// fault fails that call alone, its report is shown, and the program goes on.
TEST(ModuleFaultOnDisplay, AModuleThatUnguardsTheFaultSignalsHasItsFaultFailTheOpenAlone)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::vector<std::string> inTheOpen = {
        "default_fault",    "block_fault",       "sigset_fault",          "sighold_fault",    "sysv_fault",
        "bsd_fault",        "sigignore_fault",   "siginterrupt_fault",    "altstack_overflow", "ssignal_fault",
        "sigaction_alias_fault", "sysv_alias_fault", "sigvec_fault",      "sigblock_fault",   "sigsetmask_fault",
        "sigprocmask_fault", "setcontext_fault", "swapcontext_fault",    "sigstack_fault"};
    std::vector<std::string> drops = inTheOpen;
    drops.insert(drops.end(), {"raw_block", "raw_default"});
    const WentOn run = runEditThenDrop("AModuleThatUnguardsTheFaultSignalsHasItsFaultFailTheOpenAlone", drops,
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
    EXPECT_EQ(countOf(run.log, "table.func_open() structured exception in "), int(2 * inTheOpen.size())) << run.log;
    EXPECT_EQ(countOf(run.log, "table.func_info_get() structured exception in "), 4) << run.log;
    expectNothingOfAFaultKept(run);
}

// A module that lets go of itself (dlclose of its own handle and of the
// program's, from the C library's timer thread soon after its open) is still
// there when the program calls it again, for the next file dropped: that
// file opens and is placed, and the program goes on with nothing of a fault.
TEST(ModuleFaultOnDisplay, AModuleThatClosesItselfIsStillThereForItsNextCall)
{
    if (TimerThreadsUnusable)
        GTEST_SKIP() << TimerThreadsUnusable;
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> closing;
    const WentOn run = runEditThenDrop(
        "AModuleThatClosesItselfIsStillThereForItsNextCall", {"dlclose_self", "plain"},
        [&](const std::string& data, int dropped) {
            const std::string calls = moduleCalls(data);
            const size_t closed = calls.find("closes itself;");
            if (dropped == 2)
                return closed != std::string::npos && calls.find("info_get;", closed) != std::string::npos;
            // Both closes are done half a second after they were asked.
            if (!closing && closed != std::string::npos)
                closing = Clock::now();
            return closing && Clock::now() - *closing > std::chrono::milliseconds(1000);
        });
    ASSERT_FALSE(run.data.empty()) << run.output;
    EXPECT_EQ(run.status, 0) << run.output << run.log;
    EXPECT_NE(run.output.find("went on"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    EXPECT_EQ(run.log.find("file not placed"), std::string::npos) << run.log;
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
// was in progress (the module's call, only as what was running: it is not
// asked about, the end may have come from outside) or that nothing was. And SIGTERM once the backups' folder is gone (a file in its
// place): the backup goes beside the project's own file, or for a project
// without one to the temporary folder; the log says so at once, and the next
// start's box names the place missed, why (in the user's words) and where the
// work is instead.
TEST(ModuleFaultOnDisplay, AnEndNoHandlerSeesIsToldAtTheNextStartWithTheEditKept)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (const char* running = std::getenv("VELMORA_FAULT_CASE"); running && std::getenv("VELMORA_FRESH_PROCESS"))
        editThenFault(running);
    const std::string NoRoad = "前回の実行は、プログラム自身の終了処理を経ずに終了しました";
    const std::string Kept = "未保存の作業は次のファイルに保存されています:\n  %DATA%/Backup/ExceptionBackup_";
    const std::string Missed = "終了時に作業をバックアップに保存できませんでした:\n  %DATA%/Backup/ExceptionBackup_";
    const std::string Why = ".vmp2\n理由: フォルダの代わりに同じ名前のファイルがあります\n代わりに次のファイルに保存しました:\n  ";
    struct Case {
        std::string crash;
        int status;
        std::vector<std::string> told; // by the next start
        Asks asks;                     // about the module
        std::string keptIn = {};       // the second place, where the backups' folder is gone
    };
    const Case cases[] = {
        // The module's movie may be being read as it ends (named then), never asked about.
        {"thread_raw_blocked", 128 + SIGSEGV, {NoRoad, Kept}, Asks::No},
        {Killed, 128 + SIGKILL, {NoRoad, "終了したとき、実行中の処理はありませんでした。", Kept}, Asks::No},
        // Named as what was running, not as what ended the run: the module is not asked about.
        {KilledInAnOpen, 128 + SIGKILL,
         {NoRoad, "終了したときに実行中だった処理（原因とは限りません）:\n  プラグイン " + ModuleName + " : table.func_open()",
          Kept},
         Asks::No},
        // A helper the module forked lives on: the run is dead all the same, its work offered.
        {KilledWithAChild, 128 + SIGKILL, {NoRoad, Kept}, Asks::No},
        // So too where the module forked it by a system call of its own, which runs no handler of the program's.
        {KilledWithARawChild, 128 + SIGKILL, {NoRoad, Kept}, Asks::No},
        {BackupFolderGone, 0, {Missed, Why + "%HOME%/temporary/ExceptionBackup_"}, Asks::No, "%HOME%/temporary"},
        {BackupFolderGoneWithAFile, 0, {Missed, Why + "%PROJECT%/ExceptionBackup_"}, Asks::No, "%PROJECT%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crash);
        const Ended ended = runEditThenFault(c.crash, "AnEndNoHandlerSeesIsToldAtTheNextStartWithTheEditKept");
        ASSERT_FALSE(ended.data.empty()) << ended.output;
        const std::string home = ended.data.substr(0, ended.data.rfind('/'));
        const std::string log = XvfbTest::programLog(ended.data);
        EXPECT_EQ(ended.output.find("FAILED"), std::string::npos) << ended.output;
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(ended.status, c.status) << ended.output;
#endif
        ASSERT_FALSE(ended.frames.empty()) << ended.output;
        const std::string& frames = ended.frames;
        const std::string projectFolder = TestKit::tempDir() + "/own_project";
        auto expand = [&](std::string text) {
            for (const auto& [name, value] : {std::pair<std::string, std::string>{"%DATA%", ended.data},
                                              {"%HOME%", home}, {"%PROJECT%", projectFolder}})
                if (const size_t at = text.find(name); at != std::string::npos)
                    text.replace(at, name.size(), value);
            return text;
        };
        if (!c.keptIn.empty()) {
            // Told at once, and kept in the second place, nowhere else.
            EXPECT_NE(log.find("the project could not be kept in " + ended.data +
                               "/Backup/ExceptionBackup_"), std::string::npos) << log;
            EXPECT_NE(log.find(".vmp2 (Not a directory, errno 20)"), std::string::npos) << log;
            std::vector<std::string> kept;
            for (const std::string& place : {home + "/temporary", projectFolder})
                for (const std::string& name : TestKit::listFolder(place))
                    if (name.rfind("ExceptionBackup_", 0) == 0) {
                        EXPECT_EQ(place, expand(c.keptIn)) << name;
                        kept.push_back(TestKit::readFile(place + "/" + name));
                    }
            ASSERT_EQ(kept.size(), 1u) << log;
            EXPECT_NE(kept[0].find("frame=" + frames + "\r\n"), std::string::npos) << kept[0];
        } else {
            EXPECT_EQ(log.find("the program ends"), std::string::npos) << "no handler ran\n" << log;
            EXPECT_TRUE(HangSteps::backups(ended.data).empty());
        }
        // The module's helpers, alive through the next start and ended after it.
        const ForkedByModule forked(home);
        const std::vector<pid_t>& helpers = forked.pids;
        auto helpersAlive = [&] {
            return std::all_of(helpers.begin(), helpers.end(), [](pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; });
        };
        if (killedWithAChild(c.crash)) {
            ASSERT_EQ(helpers.size(), 2u) << ended.output;
            ASSERT_TRUE(helpersAlive());
        }
        if (c.crash == KilledWithARawChild) {
            // The helpers kept what they inherited, the run's record with its
            // lock of the file among it: the next start reads past that lock.
            std::string record;
            for (const std::string& name : TestKit::listFolder(ended.data))
                if (name.rfind(".run-", 0) == 0)
                    record = ended.data + "/" + name;
            EXPECT_FALSE(record.empty() || TestKit::lockFree(record)) << "a helper holds the record's lock";
        }
        if (c.crash == KilledWithAChild) {
            // No copy holds the project it had open: the next open of it is not told it is open elsewhere.
            const int project = ::open(projectOfItsOwn().c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(project, 0);
            EXPECT_EQ(::flock(project, LOCK_EX | LOCK_NB), 0) << "the project's file is still held";
            ::close(project);
        }
        std::vector<std::string> told;
        for (const std::string& text : c.told)
            told.push_back(expand(text));
        // The folder back, as a person who read the box puts it back.
        if (!c.keptIn.empty())
            TestKit::runCommand("rm -f '" + ended.data + "/Backup'");
        expectNextStartTells(home, "module_fault/" + c.crash + "_next", told, c.asks);
        EXPECT_TRUE(helpersAlive()) << "the helpers lived through the next start";
        if (c.keptIn.empty()) {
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

// A module whose pool of workers forks without end on its own thread while
// the program saves its project and is edited, round after round, then kill
// -9: no worker holds a lock of the run's (forked between a file's open and
// the moment the program notes it, it would), so neither the text kept
// ready nor the project is held by anybody once the program is gone; the
// next start offers the work of the last drag. Besides the pool, whose forks
// land where they may, a worker is forked at each lock of the text kept
// ready and of the project, just after its open (forkAtALock): a child that
// kept those descriptors would hold the lock every round.
TEST(ModuleFaultOnDisplay, AModulesWorkersForkedAmidSavesAndEditsHoldNoLockOfTheRun)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    if (const char* running = std::getenv("VELMORA_FAULT_CASE"); running && std::getenv("VELMORA_FRESH_PROCESS"))
        editThenFault(running);
    const Ended ended = runEditThenFault(KilledAmidForks, "AModulesWorkersForkedAmidSavesAndEditsHoldNoLockOfTheRun");
    ASSERT_FALSE(ended.data.empty()) << ended.output;
    const std::string home = ended.data.substr(0, ended.data.rfind('/'));
    EXPECT_EQ(ended.output.find("FAILED"), std::string::npos) << ended.output;
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(ended.status, 128 + SIGKILL) << ended.output;
#endif
    ASSERT_FALSE(ended.frames.empty()) << ended.output;
    // Workers were forked at the locks themselves, each round, not only when a race landed.
    const size_t planted = ended.output.find("planted text=");
    ASSERT_NE(planted, std::string::npos) << ended.output;
    EXPECT_GT(std::atoi(ended.output.c_str() + planted + 13), 0) << ended.output;
    const size_t atProject = ended.output.find(" project=", planted);
    EXPECT_GT(atProject == std::string::npos ? 0 : std::atoi(ended.output.c_str() + atProject + 9), 0) << ended.output;
    const ForkedByModule workers(home);
    std::string text;
    for (const std::string& name : TestKit::listFolder(ended.data + "/Backup"))
        if (name.rfind(".ready-", 0) == 0 && !name.ends_with(".new"))
            text = ended.data + "/Backup/" + name;
    ASSERT_FALSE(text.empty()) << "the text of the last drag is in its file";
    EXPECT_TRUE(TestKit::lockFree(text)) << "a worker holds the lock of the text kept ready\n" << ended.output;
    EXPECT_TRUE(TestKit::lockFree(projectOfItsOwn())) << "a worker holds the project's file\n" << ended.output;
    expectNextStartTells(home, "module_fault/" + KilledAmidForks + "_next",
                         {"前回の実行は、プログラム自身の終了処理を経ずに終了しました",
                          "未保存の作業は次のファイルに保存されています:\n  " + ended.data + "/Backup/ExceptionBackup_"},
                         Asks::No);
    const std::vector<std::string> kept = HangSteps::backups(ended.data);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find("frame=" + ended.frames + "\r\n"), std::string::npos) << "the backup holds the last drag";
    TestKit::runCommand("rm -rf '" + home + "'");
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
// jumps back out of the fault: its handler sees the fault first, in its own
// code, in the C library's memcpy and strlen it called on the address, or in
// the next call when it set the handler by a system call of its own; and a
// handler that mends the page written (read-only, made writable) and returns
// has the write made again. Each such open goes on and opens the file. A
// handler of its own that returns without handling the fault leaves it to
// the guard: that open fails alone.
TEST(ModuleFaultOnDisplay, AModulesOwnFaultHandlerSeesTheFaultInItsOwnCode)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // The files that open (each leaves "probed;" or "mended;" in the
    // module's calls), then the one whose handler returns.
    const std::vector<std::string> drops = {"own_handler", "own_handler_libc", "own_handler_mends", "own_handler_raw",
                                            "own_handler_returns"};
    const WentOn run = runEditThenDrop(
        "AModulesOwnFaultHandlerSeesTheFaultInItsOwnCode", drops, [&](const std::string& data, int dropped) {
            // The file opened is a movie; one that fails to open is tried
            // as a picture and as sound.
            const std::string calls = moduleCalls(data);
            return dropped < int(drops.size())
                       ? countOf(calls, "probed;") + countOf(calls, "mended;") >= dropped
                       : countOf(XvfbTest::programLog(data), "structured exception in ") >= 2;
        });
    ASSERT_FALSE(run.data.empty()) << run.output;
    EXPECT_EQ(run.status, 0) << run.output << run.log;
    EXPECT_NE(run.output.find("went on"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FAILED"), std::string::npos) << run.output;
    // The files opened: own_handler and own_handler_libc probed in the open.
    EXPECT_EQ(countOf(run.output, "open;probed;set_track"), 2) << run.output;
    EXPECT_EQ(countOf(run.output, "open;mended;set_track"), 1) << run.output;
    EXPECT_EQ(countOf(run.output, "info_get;probed;"), 1) << run.output;
    EXPECT_EQ(countOf(run.output, "probed;"), 3) << run.output;
    EXPECT_EQ(countOf(run.log, "table.func_open() structured exception in "), 2) << run.log;
    expectNothingOfAFaultKept(run);
}
