// Two copies of the program on one home, in the real program on an X display
// of its own: one killed while the other runs and then ends by SIGTERM, each
// run's work kept and told at the next start; one project opened by both and
// saved in turn, no save written over the other's unasked.
#include "tests/app/kept_work_xvfb.h"

#include "platform/os/run_record.h"
#include "tests/app/hang_steps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using namespace KeptWork;

// Two copies of the program on one home, each with a project of its own: A
// is killed (as the kernel's memory killer does) while B runs, B then ends
// by SIGTERM. The next start keeps both runs' work, each told and each the
// run's own drag; the first box opens A's or B's work as its project, whose
// file Ctrl+S then writes.
TEST(KeptWorkOnXvfb, TwoCopiesOnOneHomeEachKeepTheirOwnWork)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("two_copies");
    const std::string data = home + "/velmora2";
    TestKit::runCommand("cp -r '" + home + "/film' '" + home + "/other'");
    Child a, b;
    spawn(a, "copy_a", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", home + "/film/film.vmp2"},
                        {"VELMORA_KEPT_THEN", "wait"}});
    ASSERT_EQ(a.waitFor("kept"), "20,79") << TestKit::readFile(a.out);
    spawn(b, "copy_b", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", home + "/other/film.vmp2"},
                        {"VELMORA_KEPT_THEN", "wait"}, {"VELMORA_KEPT_FRAMES", "25"}});
    ASSERT_EQ(b.waitFor("kept"), "25,84") << TestKit::readFile(b.out);
    // Both run: a reader of their home (a third copy starting) takes neither
    // record for a run gone, nor removes it; each is its process's for as
    // long as the kernel keeps the process.
    EXPECT_TRUE(Platform::Os::RunRecord::collect(Platform::Os::RunRecord::places(data)).empty());
    a.end(SIGKILL);
    // B's backup, written as it ends, is newer than A's text.
    b.end(SIGTERM);
    ASSERT_TRUE(a.ended() && b.ended());

    const NextStart next = startAgain(home, "two_copies", "film[.]vmp2");
    // One backup of each run, each with its own project and its drag.
    const auto kept = backupsIn(data + "/Backup");
    EXPECT_EQ(kept.size(), 2u) << next.log;
    int ofA = 0, ofB = 0;
    for (const auto& [path, text] : kept) {
        ofA += text.find("/film/film.vmp2") != std::string::npos && figureFrames(text) == "20,79";
        ofB += text.find("/other/film.vmp2") != std::string::npos && figureFrames(text) == "25,84";
    }
    EXPECT_EQ(ofA, 1) << "A's drag in its project";
    EXPECT_EQ(ofB, 1) << "B's drag in its project";
    const std::vector<std::string> told = toldRuns(next.log);
    ASSERT_EQ(told.size(), 2u) << next.log;
    ASSERT_EQ(next.boxes, 2) << next.log;
    // One box asks to open its work; the other names the menu that opens it.
    int killed = 0, ended = 0, asking = 0, menu = 0;
    for (const std::string& text : told) {
        EXPECT_NE(text.find(KeptIn + data + "/Backup/ExceptionBackup_"), std::string::npos) << text;
        killed += text.find(NoRoad) != std::string::npos;
        ended += text.find("保存されていない作業をバックアップに残して終了しました") != std::string::npos;
        asking += text.find("この作業を開きますか？") != std::string::npos;
        menu += text.find("このファイルはメニュー「ファイル」の「バックアップしたプロジェクト」から開けます。") != std::string::npos;
    }
    EXPECT_EQ(killed, 1) << next.log;
    EXPECT_EQ(ended, 1) << next.log;
    EXPECT_EQ(asking, 1) << next.log;
    EXPECT_EQ(menu, 1) << next.log;
    // The first box's Return opened that run's work as its project; Ctrl+S wrote the drag there.
    const size_t opened = next.log.find("the work kept by a run gone is opened: ");
    ASSERT_NE(opened, std::string::npos) << next.log;
    const std::string line = next.log.substr(opened, next.log.find('\n', opened) - opened);
    const std::string project = line.substr(line.rfind(" as ") + 4);
    EXPECT_TRUE(project == home + "/film/film.vmp2" || project == home + "/other/film.vmp2") << line;
    EXPECT_EQ(figureFrames(TestKit::readFile(project)), project == home + "/film/film.vmp2" ? "20,79" : "25,84")
        << "Ctrl+S saved the work where it came from\n" << next.log;
}

// Two copies with one project open (opened twice by mistake): the second
// open says so; B drags and saves, then A drags and saves. A's save finds the
// file changed since A read it and asks first (Cancel, the default, writes
// nothing), so B's saved edit stays in the file.
TEST(KeptWorkOnXvfb, TwoCopiesSavingOneProjectInTurnNeverWriteOverTheOthersSaveUnasked)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("saved_in_turn");
    const std::string film = home + "/film/film.vmp2";
    Child a, b;
    spawn(a, "turn_a", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "turn"},
                        {"VELMORA_KEPT_GO", home + "/go_a"}});
    ASSERT_EQ(a.waitFor("opened"), "0,59") << TestKit::readFile(a.out);
    spawn(b, "turn_b", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film}, {"VELMORA_KEPT_THEN", "turn"},
                        {"VELMORA_KEPT_GO", home + "/go_b"}, {"VELMORA_KEPT_FRAMES", "25"}});
    ASSERT_EQ(b.waitFor("opened"), "0,59") << TestKit::readFile(b.out);
    const std::string openedTwice = "このプロジェクトは、起動している別のプログラムでも開かれています。";
    EXPECT_EQ(a.value("box"), "") << "A opened it first\n" << TestKit::readFile(a.out);
    EXPECT_NE(b.value("box").find(openedTwice), std::string::npos) << TestKit::readFile(b.out);
    EXPECT_NE(b.value("box").find(film), std::string::npos) << TestKit::readFile(b.out);

    TestKit::writeFile(home + "/go_b", "1");
    ASSERT_EQ(b.waitFor("saved"), "25,84") << "B saved its drag\n" << TestKit::readFile(b.out);
    TestKit::writeFile(home + "/go_a", "1");
    ASSERT_FALSE(a.waitFor("saved").empty()) << TestKit::readFile(a.out);
    EXPECT_EQ(a.value("saved"), "25,84") << "A's save wrote over B's unasked\n" << TestKit::readFile(a.out);
    const std::string asked = a.value("box");
    EXPECT_NE(asked.find("別のところで変更されています"), std::string::npos) << TestKit::readFile(a.out);
    EXPECT_NE(asked.find(film), std::string::npos) << asked;
    EXPECT_EQ(figureFrames(TestKit::readFile(film)), "25,84");
    a.end(SIGKILL);
    b.end(SIGKILL);
}
