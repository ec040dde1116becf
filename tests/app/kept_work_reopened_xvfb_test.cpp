// The work a run left opened again as the project it came from, in the real
// program on an X display of its own: after SIGTERM or Ctrl+C during an
// export, among automatic backups at their count's limit and through their
// rotation, and over a newer save of the project's file, which Ctrl+S never
// writes over unasked.
#include "tests/app/kept_work_xvfb.h"

#include "tests/app/hang_steps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

using namespace KeptWork;

// SIGTERM, and Ctrl+C in the terminal, while an export runs after a drag in
// a project of its own file: the export is cut, the work kept in a backup;
// the next start tells it and opens it as that project, and Ctrl+S writes
// the drag into the project's own file.
TEST(KeptWorkOnXvfb, AnEndDuringAnExportIsToldAndItsWorkOpenedAsItsProject)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    for (const int signal : {SIGTERM, SIGINT}) {
        const std::string name = std::string("export_") + ::sigabbrev_np(signal);
        SCOPED_TRACE(name);
        const std::string home = freshHome(name);
        const std::string data = home + "/velmora2";
        const std::string film = home + "/film/film.vmp2";
        // A minute of the figure, so that the export is still running when the signal comes.
        TestKit::writeFile(film, HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,1799\r\n[0.0]\r\neffect.name="
                                                        "図形\r\n[0.1]\r\neffect.name=標準描画\r\n"));
        {
            Child run;
            spawn(run, name, {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "export"},
                              {"VELMORA_KEPT_SIGNAL", std::to_string(signal)}});
            ASSERT_FALSE(run.waitFor("status").empty()) << TestKit::readFile(run.out);
            EXPECT_EQ(run.value("exporting"), "1") << TestKit::readFile(run.out);
            EXPECT_EQ(run.value("status"), "0") << TestKit::readFile(run.out);
        }
        const auto kept = backupsIn(data + "/Backup");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(figureFrames(kept[0].second), "20,1819");

        const NextStart next = startAgain(home, name, "film[.]vmp2");
        const std::vector<std::string> told = toldRuns(next.log);
        ASSERT_EQ(told.size(), 1u) << next.log;
        EXPECT_NE(told[0].find("保存されていない作業をバックアップに残して終了しました"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find(KeptIn + kept[0].first), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("元のプロジェクト（" + film + "）として開きます"), std::string::npos) << told[0];
        EXPECT_NE(next.log.find("the work kept by a run gone is opened: " + kept[0].first + " as " + film),
                  std::string::npos)
            << next.log;
        EXPECT_EQ(figureFrames(TestKit::readFile(film)), "20,1819") << "Ctrl+S saved the work into its project\n"
                                                                    << next.log;
    }
}

// The work a run gone left, kept as an exception backup, among automatic
// backups at their count's limit (10): Return at the next start's box ("Yes")
// opens it, also when ten newer automatic backups are there, and Ctrl+S writes
// it into its project; answered "Cancel", it stays through more than an hour
// of automatic backups (13 at 5 minutes), as the box says it can be opened
// later from the File menu.
TEST(KeptWorkOnXvfb, ARecoveredBackupStaysThroughTheAutomaticBackupsRotation)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel, then automatic backups" : "Yes, with ten newer automatic backups");
        const std::string name = cancel ? "rotation_cancel" : "rotation_yes";
        const std::string home = freshHome(name);
        const std::string data = home + "/velmora2", film = home + "/film/film.vmp2";
        {
            Child run;
            spawn(run, name, {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "wait"}});
            ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
            run.end(SIGKILL);
        }
        if (!cancel) {
            // Ten automatic backups newer than the run's work (another copy's, a clock set back since).
            for (int i = 0; i < 10; ++i)
                TestKit::writeFile(data + "/Backup/AutoBackup_2099-01-01_00-00-0" + std::to_string(i) + "-000.vmp2",
                                   HangSteps::projectText(HangSteps::FigureObject));
            const NextStart next = startAgain(home, name, "film[.]vmp2");
            EXPECT_EQ(next.log.find("指定のファイルが存在しません"), std::string::npos) << next.log;
            EXPECT_EQ(figureFrames(TestKit::readFile(film)), "20,79") << "the work opened and saved\n" << next.log;
            ASSERT_EQ(backupsIn(data + "/Backup").size(), 1u) << next.log;
            continue;
        }
        Child next;
        spawn(next, name + "_next",
              {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_THEN", "backups"}, {"VELMORA_KEPT_ANSWER", "cancel"}});
        ASSERT_EQ(next.waitFor("status"), "backed") << TestKit::readFile(next.out);
        EXPECT_NE(next.value("box").find("メニュー「ファイル」の「バックアップしたプロジェクト」からも開けます"), std::string::npos)
            << TestKit::readFile(next.out);
        EXPECT_EQ(next.value("autoBackups"), "10") << "the rotation kept its count";
        const auto kept = backupsIn(data + "/Backup");
        ASSERT_EQ(kept.size(), 1u) << "the work kept stays\n" << TestKit::readFile(next.out);
        EXPECT_EQ(figureFrames(kept[0].second), "20,79");
    }
}

// A run killed after a drag; another copy then saves the project's file
// (newer than the work kept). The next start's Return opens the work as that
// project; Ctrl+S there finds the file newer than the work's state and asks
// first (nothing is written unasked): the newer save stays.
TEST(KeptWorkOnXvfb, OpenedAsItsProjectTheWorkKeptNeverWritesOverANewerSaveUnasked)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("newer_save");
    const std::string film = home + "/film/film.vmp2";
    {
        Child run;
        spawn(run, "newer_save", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "wait"}});
        ASSERT_EQ(run.waitFor("kept"), "20,79") << TestKit::readFile(run.out);
        run.end(SIGKILL);
    }
    XvfbTest::sleepMs(1100);
    const std::string newer = HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=100,159\r\n[0.0]\r\neffect.name="
                                                     "図形\r\n[0.1]\r\neffect.name=標準描画\r\n");
    TestKit::writeFile(film, newer);
    const NextStart next = startAgain(home, "newer_save", "film[.]vmp2");
    EXPECT_NE(next.log.find("the work kept by a run gone is opened: "), std::string::npos) << next.log;
    EXPECT_NE(next.log.find("asked before saving over the file changed since : " + film), std::string::npos) << next.log;
    EXPECT_EQ(TestKit::readFile(film), newer) << "the newer save stays\n" << next.log;
}
