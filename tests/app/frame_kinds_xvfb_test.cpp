// Frames of other kinds than the preview's, and read-backs from the device in
// the middle of a frame, in the real program on an X display of its own
// (Xvfb), under the rule that no thread waits while it holds the project
// (tests/support/rules_checked.cpp): a value typed while the copy of a slow
// script's frame to the clipboard is drawn is answered at once, and the copy
// comes after it; a project of 発光 and of a script that reads pixels of its
// object and of the frame (obj.getpixel) is drawn and edited without a wait
// made with the project held.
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

// A photo under 発光 (its lit box read back from the device) and a figure
// whose script reads a pixel of its own picture and one of the frame drawn
// so far: each frame reads back from the device three times. Frames are
// drawn, and a drag, Ctrl+Z and a typed value with Ctrl+S are made while
// they are drawn; no wait is made with the project held (the rule fails the
// test), and the script's reads came back: the figure it halves is drawn
// half transparent.
TEST(FrameKindsOnDisplay, AProjectOfGlowAndOfAScriptReadingPixelsIsDrawnAndEditedUnderTheRule)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/frame_kinds"}));
    const std::string dir = TestKit::tempDir();
    const std::string project = glowAndPixels(dir, false);
    ASSERT_FALSE(project.empty()) << "ImageMagick made no photo";
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", TestKit::readFile(dir + "/velmora2/velmora2.ini") +
                                                           "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n");
    Gestures gestures;
    int64_t alone = -1;
    std::vector<int> halved;
    inProgram(project, [&] {
        alone = frameAlone();
        ASSERT_TRUE(focusFigure()) << "the figure's settings did not show";
        waitFor([] { return !drawing(); }, LimitMs);
        gestures = makeGestures([] { return midFrame(IntoFrameMs / 3); }, project, "frame_kinds/glow_and_pixels");
        waitFor([] { return !drawing(); }, LimitMs);
        Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
        std::lock_guard lock(preview.frameMutex);
        if (preview.pendingImage) {
            const uint32_t w = preview.pendingImage->width;
            const uint8_t* p = preview.pendingImage->row(preview.pendingImage->height / 2) +
                               size_t(w / 2 - uint32_t(w * GlowFigureShare)) * 4;
            halved = {p[0], p[1], p[2], p[3]};
        }
    });
    printGestures("glow_and_pixels", alone, gestures);
    std::printf("\n");
    for (const TimedGesture& g : gestures.each)
        EXPECT_GE(g.took, 0) << g.name << " was not answered";
    ASSERT_EQ(halved.size(), 4u) << "no frame was shown";
    // White at half alpha over the darker photo: between the two, never white.
    EXPECT_LT(halved[0], 250) << "the script's reads did not halve the figure";
    EXPECT_GT(halved[0], 100) << "the figure was not drawn";
}
