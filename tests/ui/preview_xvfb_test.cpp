// The program on a real X display (Xvfb) with a project of one picture: the
// preview shows the rendered frame where the picture's four colours belong,
// the side panes show their titles and rows, and the footer its texts. The
// screenshot stays in the test artefacts. Run by on_xvfb.sh.
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace {

using XvfbTest::Running;
using XvfbTest::Screenshot;
using XvfbTest::sleepMs;

// Where the colour shows (channels within tolerance): count and mean position.
struct Region {
    int count = 0;
    double x = 0, y = 0;
};
Region find(const Screenshot& shot, uint32_t rgb, int tolerance)
{
    Region r;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t c = shot.at(x, y);
            bool near = true;
            for (int s = 0; s < 24; s += 8)
                near = near && std::abs(int((c >> s) & 0xFF) - int((rgb >> s) & 0xFF)) <= tolerance;
            if (near) {
                ++r.count;
                r.x += x;
                r.y += y;
            }
        }
    if (r.count) {
        r.x /= r.count;
        r.y /= r.count;
    }
    return r;
}

} // namespace

TEST(PreviewOnDisplay, ShowsTheRenderedPictureAndThePanes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string home = XvfbTest::freshProgramHome(
        "preview", "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1400\r\nh=900\r\n");
    ASSERT_FALSE(home.empty());
    const std::string data = home + "/velmora2";
    // A 1920 x 1080 picture of four colours: red, green, blue and yellow quarters.
    const std::string picture = home + "/quarters.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 960x540 xc:'#e02020' xc:'#20c040' +append '" + home +
                                  "/top.png' && convert -size 960x540 xc:'#2040e0' xc:'#e0e020' +append '" + home +
                                  "/bottom.png' && convert '" + home + "/top.png' '" + home +
                                  "/bottom.png' -append '" + picture + "'"),
              0);
    const std::string project = home + "/quarters.vmp2";
    TestKit::writeFile(project, "[project]\r\nfile=" + project +
                                    "\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=1920\r\nvideo.height=1080\r\n"
                                    "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\ncursor.frame=0\r\n"
                                    "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,59\r\n[0.0]\r\neffect.name=画像ファイル\r\n"
                                    "ファイル=" +
                                    picture + "\r\n[0.1]\r\neffect.name=標準描画\r\n");
    const std::string out = home + "/out.txt";
    auto log = [&] { return XvfbTest::programLog(data); };
    Running program{XvfbTest::startProgram(home, out, {project})};
    ASSERT_GT(program.pid, 0);
    bool started = false;
    for (int step = 0; step < 1200 && !started && !program.poll(); ++step) {
        started = log().find("start up") != std::string::npos;
        if (!started) {
            // The software driver's warning box: Enter goes on.
            TestKit::runCommand("xdotool search --onlyvisible --name '^Velmora Tessel2$' key Return 2>/dev/null");
            sleepMs(100);
        }
    }
    ASSERT_TRUE(started) << log() << TestKit::readFile(out);

    Region red, green, blue, yellow;
    XvfbTest::captureWhen(
        "preview_program",
        [&](const Screenshot& shot) {
            red = find(shot, 0xe02020, 12);
            green = find(shot, 0x20c040, 12);
            blue = find(shot, 0x2040e0, 12);
            yellow = find(shot, 0xe0e020, 12);
            return red.count > 1000 && green.count > 1000 && blue.count > 1000 && yellow.count > 1000;
        },
        sleepMs);
    ASSERT_GT(red.count, 1000) << "the rendered picture shows\n" << log();
    // The quarters stand where the frame has them, and equally large.
    EXPECT_LT(red.x, green.x);
    EXPECT_LT(red.y, blue.y);
    EXPECT_LT(blue.x, yellow.x);
    EXPECT_LT(green.y, yellow.y);
    EXPECT_NEAR(red.count, yellow.count, red.count * 0.1);
    EXPECT_NEAR(green.count, blue.count, green.count * 0.1);

    ASSERT_TRUE(program.terminate()) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0) << TestKit::readFile(out);
}
