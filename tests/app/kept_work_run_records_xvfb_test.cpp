// The records of runs gone, in the real program on an X display of its own:
// a run killed in a PID namespace of its own and the next run there with the
// same process number; records planted in the data folder (a FIFO, a record
// naming files that are not the program's); the next start killed while its
// box about a run is up. The next start says only what the runs' records
// prove, and keeps every run's work.
#include "tests/app/kept_work_xvfb.h"

#include "platform/os/run_record.h"
#include "tests/app/hang_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace KeptWork;

namespace {

// A record of the right form in the data folder, by a process that names
// others' files in it (the notes as its kept text) and dies.
void plantRecord(const std::string& data, const std::string& notes)
{
    const pid_t planter = ::fork();
    if (planter == 0) {
        namespace RunRecord = Platform::Os::RunRecord;
        RunRecord::start(data);
        RunRecord::keptIn("/etc/passwd", 1);
        RunRecord::readyKept(1, notes.c_str(), "/etc/passwd");
        RunRecord::readyNotKept(2, "/etc/shadow", 28);
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(planter, &status, 0), planter);
}

} // namespace

// Each run in a PID namespace of its own (as sandboxed desktop programs run):
// the run killed had the number the next run has. Its work is the dead run's,
// told and opened at the next start, not taken as the new run's own.
TEST(KeptWorkOnXvfb, ARunGoneWithTheNextRunsProcessNumberIsToldAndItsWorkKept)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    if (TestKit::runCommand("unshare --pid --fork true") != 0)
        GTEST_SKIP() << "no PID namespace here";
    const std::string home = freshHome("own_pids");
    {
        Child gone;
        spawn(gone, "own_pids_gone",
              {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", home + "/film/film.vmp2"}, {"VELMORA_KEPT_THEN", "wait"}},
              true);
        ASSERT_EQ(gone.waitFor("kept"), "20,79") << TestKit::readFile(gone.out);
        gone.end(SIGKILL);
    }
    Child next;
    spawn(next, "own_pids_next", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_THEN", "look"}}, true);
    ASSERT_FALSE(next.waitFor("status").empty()) << TestKit::readFile(next.out);
    const std::string out = TestKit::readFile(next.out);
    EXPECT_EQ(next.value("ownPid"), "1") << out;
    EXPECT_EQ(next.value("FAILED"), "") << out;
    EXPECT_NE(out.find("box=" + LastRunBox + " | " + NoRoad), std::string::npos) << out;
    // Opened as the project it came from, with the drag.
    EXPECT_EQ(next.value("opened"), "20,79") << out;
    EXPECT_EQ(next.value("path"), home + "/film/film.vmp2") << out;
}

// Files the program did not write, under a record's or a kept text's name:
// FIFOs (which would hold a reader that waits), a link to a file of the
// system, and a record of the right form that names files that are not the
// program's. The next start is not held, names none of them, and moves nothing.
TEST(KeptWorkOnXvfb, PlantedRecordsAreCheckedNotBelieved)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("planted");
    const std::string data = home + "/velmora2";
    const std::string id = "00112233445566778899aabbccddeeff";
    TestKit::runCommand("mkdir -p '" + data + "/Backup' && mkfifo '" + data + "/.run-99999999' '" + data + "/.run-" + id +
                        "' '" + data + "/Backup/.ready-" + id + "' && ln -s /etc/passwd '" + data +
                        "/.run-ffeeddccbbaa99887766554433221100'");
    const std::string notes = home + "/notes.txt";
    TestKit::writeFile(notes, "the user's own notes");
    plantRecord(data, notes);

    const NextStart next = startAgain(home, "planted");
    EXPECT_NE(next.log.find("[App::run] start up"), std::string::npos) << "the start was held\n" << next.log;
    for (const std::string& text : toldRuns(next.log)) {
        EXPECT_EQ(text.find("/etc/"), std::string::npos) << text;
        EXPECT_EQ(text.find(notes), std::string::npos) << text;
    }
    EXPECT_EQ(TestKit::readFile(notes), "the user's own notes");
    EXPECT_TRUE(backupsIn(data + "/Backup").empty());
    EXPECT_EQ(next.log.find("the work kept by a run gone is opened"), std::string::npos) << next.log;
}

// A run killed after a drag; the next start is killed (SIGKILL, as the
// kernel's memory killer does) while its box about that run is up. The start
// after tells the run again and names the backup its work became, with the
// drag; its box's Return opens that work as its project, whose file Ctrl+S
// writes.
TEST(KeptWorkOnXvfb, ANextStartKilledWhileItsBoxIsUpLeavesTheRunToTheStartAfter)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("killed_at_the_box");
    const std::string data = home + "/velmora2", film = home + "/film/film.vmp2";
    {
        Child run;
        spawn(run, "killed_at_the_box", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film},
                                         {"VELMORA_KEPT_THEN", "wait"}});
        ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
        run.end(SIGKILL);
    }
    {
        XvfbTest::Running next;
        next.pid = XvfbTest::startProgram(home, home + "/killed.txt");
        ASSERT_GT(next.pid, 0);
        std::string box;
        for (int waited = 0; waited < 900 && box.empty() && !next.poll(); ++waited) {
            box = XvfbTest::programWindowTitled(next.pid, LastRunBox);
            XvfbTest::sleepMs(100);
        }
        ASSERT_FALSE(box.empty()) << "no box about the run\n" << TestKit::readFile(home + "/killed.txt");
        ::kill(next.pid, SIGKILL);
        for (int waited = 0; waited < 300 && !next.poll(); ++waited)
            XvfbTest::sleepMs(100);
        // The display has let the killed program's windows go before the next start connects.
        for (int waited = 0; waited < 100 && !XvfbTest::programWindowTitled(next.pid, LastRunBox).empty(); ++waited)
            XvfbTest::sleepMs(100);
        XvfbTest::sleepMs(500);
    }

    // What the start killed said is in the log before: only the start after's counts.
    const size_t before = XvfbTest::programLog(data).size();
    const NextStart after = startAgain(home, "killed_at_the_box", "film[.]vmp2");
    const std::vector<std::string> told = toldRuns(after.log.substr(std::min(before, after.log.size())));
    std::string kept;
    for (const std::string& text : told)
        if (const size_t named = text.find(KeptIn + data + "/Backup/ExceptionBackup_"); named != std::string::npos)
            kept = text.substr(named + KeptIn.size(), text.find('\n', named + KeptIn.size()) - named - KeptIn.size());
    ASSERT_FALSE(kept.empty()) << "the run and its work were told again\n" << after.log;
    EXPECT_EQ(figureFrames(TestKit::readFile(kept)), "20,79") << kept;
    EXPECT_EQ(backupsIn(data + "/Backup").size(), 1u) << "one backup of the run's work";
    EXPECT_EQ(figureFrames(TestKit::readFile(film)), "20,79") << "Ctrl+S saved the work into its project\n" << after.log;
}
