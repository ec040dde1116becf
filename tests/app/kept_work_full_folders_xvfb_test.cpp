// Folders with no room, in the real program on an X display of its own (the
// test's own mounts): the backups' folder full after a first text, or
// read-only with no second place, then SIGKILL; the data folder full from
// the start, then SIGKILL. The next start tells what was kept and where, and
// what could not be, never that there was no unsaved work.
#include "tests/app/kept_work_xvfb.h"

#include "tests/app/hang_steps.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace KeptWork;

namespace {

const std::string NoWork = "保存されていない作業はありませんでした。";

// The line of the log that holds the text ("" where none does).
std::string lineWith(const std::string& log, const std::string& text)
{
    const size_t at = log.find(text);
    if (at == std::string::npos)
        return "";
    const size_t start = log.rfind('\n', at);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return log.substr(from, log.find('\n', at) - from);
}

} // namespace

// The backups' folder full after a first text: the next text goes beside
// the project's file, and the next start after SIGKILL keeps that newer
// text and says where the first place refused it and why. The backups'
// folder read-only from the start and no second place either: nothing can
// be kept, and the next start says so (never that there was no unsaved work).
TEST(KeptWorkOnXvfb, ABackupsFolderFullOrReadOnlyIsToldTruthfully)
{
    if (const std::string why = whyNotHere(true); !why.empty())
        GTEST_SKIP() << why;
    struct Case {
        const char* name;
        bool readOnly;
    };
    for (const Case c : {Case{"read_only", true}, Case{"full", false}}) {
        SCOPED_TRACE(c.name);
        const std::string home =
            freshHome(std::string("folder_") + c.name, c.readOnly ? HangSteps::projectText(HangSteps::FigureObject) : "");
        const std::string data = home + "/velmora2";
        const std::string backups = data + "/Backup", temporary = home + "/tmp";
        TestKit::runCommand("mkdir -p '" + backups + "' '" + temporary + "'");
        ASSERT_EQ(::mount("tmpfs", backups.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        ASSERT_EQ(::mount("tmpfs", temporary.c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0);
        if (c.readOnly) {
            ASSERT_EQ(::mount(nullptr, backups.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        Child run;
        spawn(run, std::string("folder_") + c.name,
              {{"VELMORA_KEPT_HOME", home},
               {"VELMORA_KEPT_PROJECT", c.readOnly ? "" : home + "/film/film.vmp2"},
               {"VELMORA_KEPT_THEN", c.readOnly ? "readOnly" : "fill"},
               {"TMPDIR", temporary}});
        // The folder's texts held open while it is full: the program's move of
        // its text beside the project removes the older one here, and a drive
        // full of other files keeps no room for the next text either.
        std::vector<int> held;
        if (!c.readOnly) {
            ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
            for (const std::string& file : TestKit::listFolder(backups))
                held.push_back(::open((backups + "/" + file).c_str(), O_RDONLY | O_CLOEXEC));
            TestKit::runCommand("dd if=/dev/zero of='" + backups + "/filler' bs=4k 2>/dev/null");
            TestKit::writeFile(home + "/go", "1");
            ASSERT_EQ(run.waitFor("kept2"), "40,99") << TestKit::readFile(run.out);
        } else {
            ASSERT_EQ(run.waitFor("kept"), "none") << TestKit::readFile(run.out);
        }
        run.end(SIGKILL);
        for (const int fd : held)
            ::close(fd);

        const NextStart next = startAgain(home, std::string("folder_") + c.name);
        const std::vector<std::string> told = toldRuns(next.log);
        ASSERT_EQ(told.size(), 1u) << next.log;
        const std::string& text = told[0];
        EXPECT_NE(text.find(NoRoad), std::string::npos) << text;
        EXPECT_EQ(text.find(NoWork), std::string::npos) << "said there was no unsaved work\n" << text;
        EXPECT_NE(text.find("実行中に作業を次の場所に残せませんでした:\n  " + backups + "/.ready-"), std::string::npos)
            << text;
        if (c.readOnly) {
            EXPECT_NE(text.find("理由: 読み取り専用のドライブです"), std::string::npos) << text;
            EXPECT_NE(text.find("最後の変更は、どこにも残せませんでした。"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("理由: ドライブの空き容量が足りません"), std::string::npos) << text;
            // The newer text, kept in the backups' folder where it has room again, else beside the project.
            const size_t named = text.find(KeptIn);
            ASSERT_NE(named, std::string::npos) << text;
            const std::string kept = text.substr(named + KeptIn.size(), text.find('\n', named + KeptIn.size()) -
                                                                           named - KeptIn.size());
            EXPECT_TRUE(kept.rfind(backups + "/ExceptionBackup_", 0) == 0 ||
                        kept.rfind(home + "/film/ExceptionBackup_", 0) == 0)
                << kept;
            EXPECT_EQ(figureFrames(TestKit::readFile(kept)), "40,99") << kept;
        }
        ::umount2(backups.c_str(), MNT_DETACH);
        ::umount2(temporary.c_str(), MNT_DETACH);
    }
}

// The data folder (settings, backups, logs) on a drive full from the start,
// as a home that ran out of room before the program started: the run's
// record goes to the user's folder under the system's temporary folder, and
// its log says so; the text kept ready goes beside the project. After
// SIGKILL the drive is still full at the next start, as a user meets it who
// starts the program again at once: that start reads the record from the
// temporary folder, keeps the text as a backup beside it (the backups' folder
// has no room), tells the run with its drag and opens the drag's work as its
// project, whose file Ctrl+S writes.
TEST(KeptWorkOnXvfb, ADataFolderFullFromTheStartKeepsTheRunsRecordElsewhere)
{
    if (const std::string why = whyNotHere(true); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("data_full");
    const std::string data = home + "/velmora2", film = home + "/film/film.vmp2", temporary = home + "/tmp";
    const std::string second = temporary + "/velmora2-runs-" + std::to_string(::geteuid());
    // The settings and the files a run before left (it ended with nothing to
    // tell), on a drive then filled; the log goes to the program's output as
    // well, for its files have no room.
    std::string settings = TestKit::readFile(data + "/velmora2.ini");
    settings.replace(settings.find("FileLogLevel=1"), 14, "FileLogLevel=1\r\nDebuggerLogLevel=1");
    ASSERT_EQ(::mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    TestKit::writeFile(data + "/velmora2.ini", settings);
    ASSERT_TRUE(toldRuns(startAgain(home, "data_full_before").log).empty());
    TestKit::runCommand("mkdir -p '" + temporary + "' && dd if=/dev/zero of='" + data + "/filler' bs=4k 2>/dev/null");
    const std::string movedRecord = "the run's record could not be made in " + data + " (";
    const std::string recordIn = "errno 28): it is in " + second + "/.run-";
    {
        Child run;
        spawn(run, "data_full",
              {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "wait"},
               {"VELMORA_KEPT_FOLDER", home + "/film"}, {"TMPDIR", temporary}});
        ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
        const std::string out = TestKit::readFile(run.out);
        EXPECT_NE(lineWith(out, movedRecord).find(recordIn), std::string::npos) << out;
        run.end(SIGKILL);
    }

    // The next start has the same temporary folder.
    const std::string before = env("TMPDIR");
    ::setenv("TMPDIR", temporary.c_str(), 1);
    const NextStart next = startAgain(home, "data_full", "film[.]vmp2", true);
    if (before.empty())
        ::unsetenv("TMPDIR");
    else
        ::setenv("TMPDIR", before.c_str(), 1);
    // Its own record went there too.
    EXPECT_NE(lineWith(next.log, movedRecord).find(recordIn), std::string::npos) << next.log;
    const std::vector<std::string> told = toldRuns(next.log);
    ASSERT_EQ(told.size(), 1u) << next.log;
    const std::string& text = told[0];
    EXPECT_NE(text.find(NoRoad), std::string::npos) << text;
    EXPECT_EQ(text.find(NoWork), std::string::npos) << "said there was no unsaved work\n" << text;
    EXPECT_NE(text.find("実行中に作業を次の場所に残せませんでした:\n  " + data + "/Backup/.ready-"), std::string::npos) << text;
    EXPECT_NE(text.find("理由: ドライブの空き容量が足りません"), std::string::npos) << text;
    // The drag's work, kept beside the project, opened as the project: Ctrl+S wrote it there.
    const size_t named = text.find(KeptIn + home + "/film/ExceptionBackup_");
    ASSERT_NE(named, std::string::npos) << text;
    const std::string kept = text.substr(named + KeptIn.size(), text.find('\n', named + KeptIn.size()) - named - KeptIn.size());
    EXPECT_EQ(figureFrames(TestKit::readFile(kept)), "20,79") << kept;
    EXPECT_NE(next.log.find("the work kept by a run gone is opened: " + kept + " as " + film), std::string::npos)
        << next.log;
    EXPECT_EQ(figureFrames(TestKit::readFile(film)), "20,79") << "Ctrl+S saved the work into its project\n" << next.log;
    ::umount2(data.c_str(), MNT_DETACH);
}
