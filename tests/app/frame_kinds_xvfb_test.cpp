// Frames of other kinds than the preview's, in the real program on an X
// display of its own (Xvfb), under the rule that no thread waits while it
// holds the project (tests/support/rules_checked.cpp): a value typed while
// the copy of a slow script's frame to the clipboard is drawn is answered at
// once, and the copy comes after it.
#include "platform/ui/clipboard.h"
#include "render/frame_run.h"
#include "tests/app/heavy_frame_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace HeavyFrames;

// The copy's frame is under way: it holds the project while its script runs.
bool copyDrawing()
{
    return Render::FrameRun::holding(Render::RenderTaskType::Single);
}

// The BGRA pixel of a picture at (x, y).
std::vector<int> pixel(const std::vector<uint8_t>& bgra, int width, int x, int y)
{
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {bgra[at], bgra[at + 1], bgra[at + 2], bgra[at + 3]};
}

} // namespace

// 編集 > クリップボードにイメージをコピー on a frame whose script runs 2.5 s:
// a value typed into the figure's X with Ctrl+S while the copy's frame is
// drawn stops that frame's script and lands at once (the copy waited its
// script out); the copy is drawn again after it and comes to the clipboard
// with the figure where the value put it.
TEST(FrameKindsOnDisplay, AValueTypedWhileTheCopyOfASlowScriptsFrameIsDrawnIsAnsweredAtOnce)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/frame_kinds"}));
    const std::string dir = TestKit::tempDir();
    const Built built = build(Kind::SlowScript, dir, false);
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", TestKit::readFile(dir + "/velmora2/velmora2.ini") +
                                                           "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n" +
                                                           built.settings);
    bool copying = false, copied = false;
    int64_t typed = -1;
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
    inProgram(built.project, [&] {
        ASSERT_TRUE(focusFigure()) << "the figure's settings did not show";
        waitFor([] { return !drawing(); }, LimitMs);
        Platform::Ui::setClipboardText(L"");
        ASSERT_TRUE(copyFrameByMenu()) << "the copy was not chosen in the edit menu";
        copying = waitFor(copyDrawing, 20000);
        waitFor([] { return false; }, IntoFrameMs);
        copying = copying && copyDrawing();
        typed = typeAndSave(TypedValue, built.project, LimitMs);
        copied = waitFor([&] { return Platform::Ui::getClipboardPicture(width, height, bgra) == 0 && width > 0; },
                         LimitMs);
        XvfbTest::capture("frame_kinds/typed_during_the_copy");
        waitFor([] { return !drawing(); }, LimitMs);
    });
    std::printf("typed value and Ctrl+S during the copy: %lld ms\n", (long long)typed);
    EXPECT_TRUE(copying) << "the copy's frame was not under way as the value was typed";
    EXPECT_GE(typed, 0) << "the value was not answered";
    EXPECT_LT(typed, AtOnceMs) << "the value waited for the copy's script";
    ASSERT_TRUE(copied) << "nothing came to the clipboard";
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 360);
    // The figure (a white circle of 120 px) where X=321 put it, after the
    // value: its left part inside the frame's right edge, black before.
    EXPECT_EQ(pixel(bgra, width, 620, 180), (std::vector<int>{255, 255, 255, 255}))
        << "the copy does not show the figure where the value put it";
}
