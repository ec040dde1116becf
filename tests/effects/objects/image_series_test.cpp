// 画像ファイル with 連番ファイル on, in a project exported to AVI: each frame
// shows the file of its number, read back with ffmpeg. The series are those
// users make: names of digits alone (as frame exporters write them), and a
// named series beside a file of another series that its pattern also finds.
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "tests/io/export_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int W = 32, H = 24;

class ImageSeries : public IoTest::ExportFixture {
protected:
    // A picture of one colour, half the frame wide.
    static void picture(const std::string& path, const char* colour)
    {
        ASSERT_EQ(TestKit::runCommand("convert -size 16x24 xc:'" + std::string(colour) + "' '" + path + "'"), 0);
    }
};

} // namespace

TEST_F(ImageSeries, EachFrameShowsTheFileOfItsNumber)
{
    const std::string digits = IoTest::tempPath("digits"), named = IoTest::tempPath("named");
    ASSERT_EQ(TestKit::runCommand("mkdir -p '" + digits + "' '" + named + "'"), 0);
    const char* colours[] = {"#ff0000", "#00ff00", "#0000ff"};
    for (int n = 1; n <= 3; ++n) {
        picture(digits + "/000" + std::to_string(n) + ".png", colours[n - 1]);
        picture(named + "/img000" + std::to_string(n) + ".png", colours[n - 1]);
    }
    // Listed before img0003.png, and found by the pattern "img*.png".
    picture(named + "/img-03.png", "#ffffff");

    // Left half: the series of digits alone; right half: the named one.
    const std::string text = IoTest::projectHead(W, H, 44100) +
                             "[0]\nlayer=0\nscene=0\nframe=0,4\n"
                             "[0.0]\neffect.name=画像ファイル\nファイル=" + digits + "/0001.png\n連番ファイル=1\n"
                             "[0.1]\neffect.name=標準描画\nX=-8\n"
                             "[1]\nlayer=1\nscene=0\nframe=0,4\n"
                             "[1.0]\neffect.name=画像ファイル\nファイル=" + named + "/img0001.png\n連番ファイル=1\n"
                             "[1.1]\neffect.name=標準描画\nX=8\n";
    ASSERT_TRUE(openProject("series.vmp2", text));
    const std::string exported = IoTest::tempPath("series.avi");
    ASSERT_TRUE(exportScene(exported));

    const std::string rgb = IoTest::tempPath("series.rgb");
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -i '" + exported + "' -f rawvideo -pix_fmt rgb24 '" + rgb + "'"),
              0);
    const std::string frames = IoTest::readBytes(rgb);
    ASSERT_EQ(frames.size(), size_t(W) * H * 3 * 5);
    // Frame offsets 0 and 1 show number 1 (the series starts there), 2 and 3
    // their own, 4 the last one.
    const int shown[] = {1, 1, 2, 3, 3};
    auto pixel = [&](int frame, int x) {
        const size_t at = (size_t(frame) * W * H + size_t(H / 2) * W + x) * 3;
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", uint8_t(frames[at]), uint8_t(frames[at + 1]),
                      uint8_t(frames[at + 2]));
        return std::string(hex);
    };
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(pixel(f, 8), colours[shown[f] - 1]) << "the series of digits";
        EXPECT_EQ(pixel(f, 24), colours[shown[f] - 1]) << "the named series";
    }
}
