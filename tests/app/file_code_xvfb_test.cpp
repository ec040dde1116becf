// The program started from its command line with a project whose text
// block appends to a marker file, on an X display of its own (Xvfb): the
// question about the project's code shows and names the project, the
// preview draws behind it without running the code, the focused button
// wears the focus ring, and the keys a person presses (Tab to the accept
// button, Enter) move the ring and let the code run. The screenshots of the
// question stay in the test artefacts.
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <sys/wait.h>

namespace {

using XvfbTest::Running;
using XvfbTest::Screenshot;
using XvfbTest::sleepMs;

constexpr const char* QuestionTitle = "スクリプトを含むファイル";

// Pixels of the rectangle darker than dark / lighter than light (sums of the channels).
struct Shades {
    int dark = 0, light = 0, all = 0;
};
Shades shades(const Screenshot& s, int left, int top, int right, int bottom)
{
    Shades n;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x, ++n.all) {
            const uint32_t c = s.at(x, y);
            const int sum = int(c >> 16 & 0xFF) + int(c >> 8 & 0xFF) + int(c & 0xFF);
            n.dark += sum < 200;
            n.light += sum > 600;
        }
    return n;
}

// Pixels of the rectangle in a clear blue (the focus ring's highlight colour).
int bluePixels(const Screenshot& s, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const uint32_t c = s.at(x, y);
            n += int(c & 0xFF) > int(c >> 16 & 0xFF) + 60;
        }
    return n;
}

// A painted question: a light box with dark text on it.
bool painted(const Shades& s)
{
    return s.all > 0 && s.light * 2 > s.all && s.dark > 1000;
}

} // namespace

TEST(FileCodeOnDisplay, TheProjectOfTheCommandLineRunsItsCodeOnlyAfterTheUserSaidYes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // The texts as written (the question is found by its title), whatever the machine's language.
    const std::string home = XvfbTest::freshProgramHome(
        "file_code", "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1400\r\nh=900\r\n"
                     "[Translate]\r\nLanguage=\r\n");
    ASSERT_FALSE(home.empty());
    const std::string data = home + "/velmora2";
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + TestKit::artefactDir() + "/file_code'"), 0);
    const std::string marker = home + "/marker.txt";
    const std::string project = home + "/作品.vmp2";
    TestKit::writeFile(project, "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=640\r\n"
                                "video.height=360\r\nvideo.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n"
                                "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=テキスト\r\n"
                                "テキスト=A<?local f=io.open(\"" + marker +
                                    "\",\"a\") f:write(\"x\") f:close()?>B\r\n[0.1]\r\neffect.name=標準描画\r\n");
    const std::string out = home + "/out.txt";
    auto log = [&] { return XvfbTest::programLog(data); };
    Running program{XvfbTest::startProgram(home, out, {project})};
    ASSERT_GT(program.pid, 0);

    // The software driver's warning box may come first: Enter on that box
    // goes on, as a person does, until the question shows. (A key sent to
    // whatever has the focus would answer the question itself.)
    std::string question;
    for (int step = 0; step < 300 && question.empty() && !program.poll(); ++step) {
        question = XvfbTest::programWindowTitled(program.pid, QuestionTitle);
        if (!question.empty())
            break;
        if (const std::string box = XvfbTest::programWindowTitled(program.pid, "Velmora Tessel2"); !box.empty())
            TestKit::runCommand("xdotool windowfocus --sync " + box + " key Return 2>/dev/null");
        sleepMs(100);
    }
    ASSERT_FALSE(question.empty()) << "the question did not show\n" << log() << TestKit::readFile(out);

    // Behind the question the preview draws the project: its block is refused.
    bool refused = false;
    for (int step = 0; step < 300 && !refused; ++step) {
        refused = log().find("project code not allowed") != std::string::npos;
        if (!refused)
            sleepMs(100);
    }
    EXPECT_TRUE(refused) << "no frame was drawn while the question stood\n" << log();
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the code ran while the question stood";

    // The question as it shows: the project's path in its frame, the two buttons.
    std::string geometry;
    TestKit::runCommand("xdotool getwindowgeometry --shell " + question, &geometry);
    int x = 0, y = 0, width = 0, height = 0;
    for (std::istringstream lines(geometry); std::getline(lines, geometry);) {
        const size_t eq = geometry.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = geometry.substr(0, eq);
        const int value = std::atoi(geometry.c_str() + eq + 1);
        if (key == "X")
            x = value;
        else if (key == "Y")
            y = value;
        else if (key == "WIDTH")
            width = value;
        else if (key == "HEIGHT")
            height = value;
    }
    ASSERT_GT(width, 300) << geometry;
    // The focused button, "実行しない" in the right quarter of the bottom row,
    // wears the focus ring; the wide accept button, from the left edge past
    // the middle, does not. The ring shows on the active window: the display
    // has no window manager, so the test gives the question the input focus
    // as one would (the program's own activation can come before the window
    // is mapped, and the server then drops it).
    const int rowTop = y + height * 3 / 4, middle = x + width / 2, quarter = x + width * 3 / 4;
    auto acceptRing = [&](const Screenshot& s) { return bluePixels(s, x, rowTop, middle, y + height); };
    auto declineRing = [&](const Screenshot& s) { return bluePixels(s, quarter, rowTop, x + width, y + height); };
    TestKit::runCommand("xdotool windowfocus --sync " + question + " 2>/dev/null");
    const Screenshot shot = XvfbTest::captureWhen(
        "file_code/question",
        [&](const Screenshot& s) { return painted(shades(s, x, y, x + width, y + height)) && declineRing(s) > 150; },
        sleepMs);
    EXPECT_TRUE(painted(shades(shot, x, y, x + width, y + height))) << "the question's texts show";
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_GT(declineRing(shot), 150) << "a ring on the focused button";
    EXPECT_LT(acceptRing(shot), 20) << "no ring on the other";

    // A person moves to the accept button: the ring goes with the focus.
    TestKit::runCommand("xdotool windowactivate --sync " + question + " 2>/dev/null; xdotool windowfocus --sync " +
                        question + " key Tab");
    const Screenshot tabbed = XvfbTest::captureWhen(
        "file_code/tabbed",
        [&](const Screenshot& s) { return acceptRing(s) > 150 && declineRing(s) < 20; }, sleepMs);
    EXPECT_GT(acceptRing(tabbed), 150) << "the ring moved to the accept button";
    EXPECT_LT(declineRing(tabbed), 20) << "and left the other";
    EXPECT_FALSE(std::filesystem::exists(marker));

    // Enter presses the button the ring is on: the code runs.
    TestKit::runCommand("xdotool windowfocus --sync " + question + " key Return");
    bool ran = false;
    for (int step = 0; step < 300 && !ran; ++step) {
        ran = std::filesystem::exists(marker);
        if (!ran)
            sleepMs(100);
    }
    EXPECT_TRUE(ran) << "the allowed code did not run\n" << log();
    EXPECT_TRUE(XvfbTest::programWindowTitled(program.pid, QuestionTitle).empty()) << "the question closed";
    XvfbTest::captureWhen("file_code/allowed", [](const Screenshot&) { return true; }, sleepMs);
    // The answer is remembered for this project and its code.
    EXPECT_NE(TestKit::readFile(data + "/module.ini").find("[" + project + "|"), std::string::npos);

    ASSERT_TRUE(program.terminate()) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0) << TestKit::readFile(out);
}
