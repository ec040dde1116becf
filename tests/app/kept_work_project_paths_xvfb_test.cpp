// Where Ctrl+S writes a project, in the real program on an X display of its
// own: a project opened by a relative path whose script changes the process's
// folder, and a project of a long Japanese name with spaces, saved and kept
// through a SIGTERM to come back as its project.
#include "tests/app/kept_work_xvfb.h"

#include "platform/os/folder.h"
#include "tests/app/hang_steps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <unistd.h>

using namespace KeptWork;

// The program started as a user starts it from a terminal, in the project's
// folder with the project's name alone; a trusted script of the project
// changes the process's folder (chdir) in its first frame. Ctrl+S writes the
// project's own file, never a file of that name in the folder the script chose.
TEST(KeptWorkOnXvfb, ARelativeProjectPathSavesIntoItsOwnFileAfterAModuleChangesTheFolder)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    const std::string home = freshHome("relative_path");
    const std::string data = home + "/velmora2", elsewhere = home + "/elsewhere";
    TestKit::runCommand("mkdir -p '" + elsewhere + "'");
    HangSteps::trustScripts(data, {{"move_away", "local ffi = require('ffi') ffi.cdef('int chdir(const char*);') "
                                                 "ffi.C.chdir('" + elsewhere + "')"}});
    TestKit::writeFile(home + "/film/film.vmp2",
                       HangSteps::projectText("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=図形\r\n"
                                              "[0.1]\r\neffect.name=move_away\r\n[0.2]\r\neffect.name=標準描画\r\n"));
    char here[4096] = "";
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir((home + "/film").c_str()), 0);
    XvfbTest::Running program;
    program.pid = XvfbTest::startProgram(home, home + "/relative.txt", {"film.vmp2"});
    ASSERT_EQ(::chdir(here), 0);
    ASSERT_GT(program.pid, 0);
    std::vector<std::string> windows;
    for (int waited = 0; waited < 600 && windows.empty() && !program.poll(); ++waited) {
        windows = XvfbTest::programWindows(program.pid, "film[.]vmp2");
        XvfbTest::sleepMs(100);
    }
    ASSERT_FALSE(windows.empty()) << TestKit::readFile(home + "/relative.txt");
    // The first frame has run the script: the process is in the other folder.
    std::string folder;
    for (int waited = 0; waited < 300 && folder != elsewhere; ++waited) {
        char link[4096] = "";
        const ssize_t n = ::readlink(("/proc/" + std::to_string(program.pid) + "/cwd").c_str(), link, sizeof link - 1);
        folder = n > 0 ? std::string(link, size_t(n)) : "";
        XvfbTest::sleepMs(100);
    }
    ASSERT_EQ(folder, elsewhere) << XvfbTest::programLog(data);
    TestKit::runCommand("xdotool windowfocus --sync " + windows.front() + " key ctrl+s");
    XvfbTest::sleepMs(2000);
    EXPECT_TRUE(program.terminate());
    const std::string log = XvfbTest::programLog(data);
    EXPECT_NE(log.find("save project file : " + home + "/film/film.vmp2"), std::string::npos) << log;
    EXPECT_FALSE(Platform::Os::pathExists(elsewhere + "/film.vmp2")) << "saved into the folder the script chose\n" << log;
}

// A project whose name is as long as a folder entry holds less a few bytes
// (250 bytes of Japanese characters and spaces), in a folder of Japanese
// characters and spaces: the drag and Ctrl+S write it; a drag then kept by a
// SIGTERM is told at the next start, whose Return opens it as its project and
// whose Ctrl+S writes it there too (pressed after a look, and in a second
// run the moment the box and then the window show). Before, the save's replacement copy was
// named after the whole name and more (".tmp-<pid>-<n>"), past what a
// folder entry takes: such a project opened but no save ever wrote it. The
// name is long enough that the copy's would pass 255 bytes whatever the
// process's id: ".tmp-1-0" alone takes 8 more (at 244 bytes, a process of a
// four-digit id still fitted, and the save went through).
TEST(KeptWorkOnXvfb, AProjectOfALongJapaneseNameWithSpacesSavesAndComesBackAsItsProject)
{
    if (const std::string why = whyNotHere(); !why.empty())
        GTEST_SKIP() << why;
    std::string name = "映像の編集 ";
    for (int i = 0; i < 6; ++i)
        name += "長い名前のプロジェクト";
    name += " テスト最終版ですよね.vmp2";
    ASSERT_EQ(name.size(), 250u);
    // A person who looks at the next start's box and window first, and one
    // who answers the box and presses Ctrl+S the moment each shows.
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "at once" : "after a look");
        const std::string run = atOnce ? "long_name_at_once" : "long_name";
        const std::string home = freshHome(run);
        const std::string data = home + "/velmora2", folder = home + "/作業 フォルダ";
        const std::string film = folder + "/" + name;
        TestKit::runCommand("mkdir -p '" + folder + "'");
        TestKit::writeFile(film, HangSteps::projectText(HangSteps::FigureObject));
        {
            Child saving;
            TestKit::writeFile(home + "/go", "1");
            spawn(saving, run + "_save", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film},
                                          {"VELMORA_KEPT_THEN", "turn"}, {"VELMORA_KEPT_GO", home + "/go"}});
            ASSERT_EQ(saving.waitFor("saved"), "20,79") << "Ctrl+S wrote the drag\n" << TestKit::readFile(saving.out);
            EXPECT_EQ(saving.value("box"), "") << TestKit::readFile(saving.out);
            saving.end(SIGTERM);
        }
        {
            Child kept;
            spawn(kept, run + "_kept", {{"VELMORA_KEPT_HOME", home}, {"VELMORA_KEPT_PROJECT", film},
                                        {"VELMORA_KEPT_THEN", "wait"}});
            ASSERT_EQ(kept.waitFor("kept"), "40,99") << TestKit::readFile(kept.out);
            kept.end(SIGTERM);
        }
        const NextStart next = startAgain(home, run, "テスト最終版ですよね[.]vmp2", false, atOnce);
        EXPECT_EQ(next.boxes, 1) << next.log;
        EXPECT_EQ(figureFrames(TestKit::readFile(film)), "40,99") << "Ctrl+S saved the work into its project\n"
                                                                 << next.log;
        std::vector<std::string> left;
        for (const std::string& file : TestKit::listFolder(folder))
            if (file != name)
                left.push_back(file);
        EXPECT_TRUE(left.empty()) << "no copy left beside the project: " << left.front();
    }
}
