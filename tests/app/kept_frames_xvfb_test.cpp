// Edits beside a slow object, in the real program on an X display of its own
// with real input events: a trusted filter script that computes about three
// seconds a frame (reading nothing but its own object) on layer 0, and a
// figure whose X a person types thirty values into, one after another at a
// person's pace. The script's picture is kept while only the figure
// changes, so the preview shows a new picture for the values as they come,
// at least every few seconds (before, each value made the whole frame
// again, the script included, and the preview showed nothing new until the
// values stopped); the last picture shows the last value.
#include "tests/app/heavy_frame_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace HeavyFrames;

constexpr int Values = 30;
// A person's look at the preview after each value typed.
constexpr int LookMs = 600;
// The longest the preview may show no new picture while the values come:
// less than the script's own three seconds.
constexpr int64_t FewSecondsMs = 2500;

} // namespace

TEST(KeptFramesOnDisplay, ThirtyTypedValuesBesideASlowScriptShowANewPictureEveryFewSeconds)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/kept_frames"}));
    const std::string dir = TestKit::tempDir();
    const Built built = build(Kind::SteadyScript, dir, false);
    ASSERT_TRUE(built.ok);
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", TestKit::readFile(dir + "/velmora2/velmora2.ini") +
                                                           "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n" +
                                                           built.settings);
    int64_t alone = -1;
    EditStream stream;
    double lastValue = 0, lastShown = 0;
    inProgram(built.project, [&] {
        // The script's frame alone: what a value waited for before.
        alone = frameAlone();
        ASSERT_TRUE(focusFigure()) << "the figure's settings did not show";
        waitFor([] { return !drawing(); }, LimitMs);
        stream = typeValues(Values, LookMs, [](int i) {
            if ((i + 1) % 10 == 0)
                XvfbTest::capture("kept_frames/value_" + std::to_string(i + 1));
        });
        waitFor([] { return !drawing(); }, LimitMs);
        waitFor([] { return false; }, 200);
        lastValue = figureX().now();
        lastShown = figureX().shown();
        XvfbTest::capture("kept_frames/rested");
    });
    const std::vector<int64_t> gaps = stream.gaps();
    std::vector<int64_t> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    std::printf("script frame alone %lld ms; %d values in %lld ms, %zu pictures shown meanwhile; "
                "gaps: median %lld ms, worst %lld ms\n",
                (long long)alone, stream.typed, (long long)(stream.ended - stream.began), gaps.size() - 1,
                (long long)sorted[sorted.size() / 2], (long long)sorted.back());
    std::string each;
    for (const int64_t g : gaps)
        each += " " + std::to_string(g);
    std::printf("gaps in order (ms):%s\n", each.c_str());
    EXPECT_GT(alone, FewSecondsMs) << "the script's frame is too fast to show the preview going blind";
    EXPECT_EQ(stream.typed, Values);
    // Judged at the build's pace: on a busy machine the script's frame alone
    // takes longer, and so may a picture between two values; a preview that
    // goes blind shows none for the whole stream of values, past the frame.
    EXPECT_LT(sorted.back(), std::max(FewSecondsMs, alone))
        << "the preview showed no new picture for that long while values came";
    EXPECT_NEAR(lastShown, lastValue, 1) << "the last picture does not show the last value";
}
