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
// does not blame the module. (The other ends of a run: module_end_xvfb_test.cpp.)
//
// The edit is a drag on the timeline of the program started in a test
// process of its own (its end is the point), which tells its steps on its
// output; the next start is the program as a user starts it.
#include "tests/app/module_fault_steps.h"

using namespace ModuleFaultSteps;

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


// A fault in a module's timer callback, on a thread the C library starts
// with every signal blocked there, and a stack overflow in the function an
// asynchronous read's end or a message queue's notice runs, on threads the C
// library starts without a stack for the handler: each such function runs
// with the fault signals unblocked and a stack for the handler, so the
// fault takes the road, the drag kept and the module named at once, and the
// next start asks about it.
TEST(ModuleFaultOnDisplay, AFaultInAModulesTimerCallbackEndsTheProgramWithTheEditKept)
{
    if (TimerThreadsUnusable)
        GTEST_SKIP() << TimerThreadsUnusable;
    bool first = true;
    for (const std::string crash : {"timer_thread", "aio_overflow", "mq_overflow"}) {
        SCOPED_TRACE(crash);
        Left left = roadBlaming(SIGSEGV, "its own code faulted");
        left.nextStart = first;
        expectEditKept(crash, "AFaultInAModulesTimerCallbackEndsTheProgramWithTheEditKept", left);
        first = false;
    }
}

// SIGSEGV raised inside the process by a thread of the module (a kill of
// the process, which the kernel hands to the main thread; a tgkill of the
// main thread; a sigqueue to the process; a kill again and again, which
// reaches the thread on the road meanwhile): no fault of the code it
// interrupts, it names the module that raised it. The program ends through
// the fault road, the drag kept, the module to blame and asked about at the
// next start.
TEST(ModuleFaultOnDisplay, AFaultSignalAModulesThreadRaisesInsideTheProcessNamesTheModule)
{
    bool first = true;
    for (const std::string crash : {"thread_kills", "thread_tgkills_main", "thread_queues", "thread_kills_again"}) {
        SCOPED_TRACE(crash);
        Left left = roadBlaming(SIGSEGV, "its code raised the signal inside the program");
        left.logged.push_back("SIGSEGV raised inside the process [Code: 0xC0000005");
        left.nextStart = first;
        expectEditKept(crash, "AFaultSignalAModulesThreadRaisesInsideTheProcessNamesTheModule", left);
        first = false;
    }
}

// A thread of the module cancels the program's main thread: an end like
// the module's exit(), the drag kept, the module named and asked about at
// the next start (not a process left without its window).
TEST(ModuleFaultOnDisplay, AModuleThatCancelsTheMainThreadEndsTheProgramWithTheEditKept)
{
    Left left = roadBlaming(SIGSEGV, "its code ended the process");
    left.status = 0;
    left.logged.push_back("pthread_cancel(0) [Code: 0x00000000");
    expectEditKept("thread_cancels_main", "AModuleThatCancelsTheMainThreadEndsTheProgramWithTheEditKept", left);
}
