// What a person does while the preview draws a heavy frame, in the real
// program on an X display of its own (Xvfb), with real input events: for
// each heavy frame (blurs of a wide range, ten thousand particles over a
// picture tiled 100x100, a nested scene of photos the image cache cannot
// hold, a filter script that computes for seconds, an SVG figure of 20,000
// polygons drawn anew each frame) a drag on the timeline,
// Ctrl+Z and a value typed with Ctrl+S, each begun while a frame is drawn,
// are answered within a fraction of a second, and every frame of the nested
// scene shown is whole (its photos all drawn). A drag in the preview over a
// frame of a few tenths of a second shows frames as it goes and ends with
// the figure, and the frame shown last, where it was dropped.
#include "core/event_service.h"
#include "media/image_buffer.h"
#include "tests/app/heavy_frame_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace HeavyFrames;

// The share of the picture's points (a grid of 32x18) that are opaque.
double opaqueShare(const Media::ImageBuffer& image)
{
    int opaque = 0;
    for (uint32_t j = 0; j < 18; ++j)
        for (uint32_t i = 0; i < 32; ++i)
            opaque += image.row(image.height * (2 * j + 1) / 36)[size_t(image.width * (2 * i + 1) / 64) * 4 + 3] > 200;
    return opaque / (32.0 * 18.0);
}

// Looks at every frame of the project the preview receives while it lives:
// the nested scene's photos cover the whole frame, so a frame drawn without
// them is mostly clear, and one photo missing leaves about 4% of it clear.
// The frames of the project are those asked once it is open: the frame of
// the empty project the program starts with may come while it opens.
class WholeSceneFrames {
public:
    WholeSceneFrames()
    {
        eachLook() = [this] {
            Component::PreviewEditComponent* preview = Component::PreviewEditComponent::Get();
            if (!preview)
                return;
            if (before < 0) {
                if (!figure())
                    return;
                before = preview->requests;
            }
            std::lock_guard lock(preview->frameMutex);
            if (!preview->pendingImage || preview->pendingImage == seen_ || preview->pendingRequest <= before)
                return;
            seen_ = preview->pendingImage;
            ++frames;
            least = std::min(least, opaqueShare(*seen_));
        };
    }
    ~WholeSceneFrames() { eachLook() = nullptr; }
    WholeSceneFrames(const WholeSceneFrames&) = delete;
    WholeSceneFrames& operator=(const WholeSceneFrames&) = delete;

    int frames = 0;
    double least = 1; // the least opaque share of a frame received

private:
    std::shared_ptr<const Media::ImageBuffer> seen_;
    int before = -1; // the preview's requests made before the project was open
};

class HeavyFrameOnDisplay : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(HeavyFrameOnDisplay, ADragCtrlZAndATypedValueWithCtrlSAreAnsweredAtOnceWhileTheFrameIsDrawn)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const Case& c = GetParam();
    // The script's frame gives way to a gesture once the stop's signal
    // reaches its loop.
    if (c.kind == Kind::SlowScript)
        SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/heavy_frames"}));
    const std::string dir = TestKit::tempDir();
    const Built built = build(c.kind, dir, false);
    ASSERT_TRUE(built.ok) << "ImageMagick made no pictures";
    TestKit::writeFile(dir + "/velmora2/velmora2.ini", TestKit::readFile(dir + "/velmora2/velmora2.ini") +
                                                           "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n" +
                                                           built.settings);
    const bool nested = c.kind == Kind::NestedPhotos;
    Gestures gestures;
    int64_t alone = -1;
    int64_t figureStart = -1;
    double x = 0;
    std::optional<WholeSceneFrames> whole;
    if (nested)
        whole.emplace();
    inProgram(built.project, [&] {
        // The frame alone, so that the figures below say what they mean.
        alone = frameAlone([&] { freshFrame(c.kind, LimitMs); });
        ASSERT_TRUE(focusFigure()) << "the figure's settings did not show";
        waitFor([] { return !drawing(); }, LimitMs);
        gestures = makeGestures([&] { return midFrame(IntoFrameMs, [&] { freshFrame(c.kind, LimitMs); }); },
                                built.project, "heavy_frames/" + std::string(c.key));
        figureStart = figure() ? figure()->start : -1;
        x = figureItem(L"X") ? figureItem(L"X")->getIndexValue(0) : 0;
        waitFor([] { return !drawing(); }, LimitMs);
    });
    printGestures(c.key, alone, gestures);
    if (whole)
        std::printf("; %d frames shown, the least opaque %.2f", whole->frames, whole->least);
    std::printf("\n");
    expectBegunMidWork(gestures, alone);
    expectAnsweredAtOnce(gestures, alone);
    if (whole) {
        // The first frame, the frame alone and one for each gesture at least.
        EXPECT_GE(whole->frames, 5);
        EXPECT_GT(whole->least, 0.98) << "a frame was shown without the whole nested scene (of " << whole->frames
                                     << " frames shown)";
    }
    EXPECT_EQ(figureStart, 0) << "the drag and its undo leave the figure where it was";
    EXPECT_EQ(x, TypedValue);
    const std::string saved = TestKit::readFile(built.project);
    EXPECT_NE(saved.find("X=" + std::to_string(TypedValue)), std::string::npos) << "the typed value is in the file\n" << saved;
}

INSTANTIATE_TEST_SUITE_P(Frames, HeavyFrameOnDisplay, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.key;
                             name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
                             return name;
                         });

// Drags over a frame several times slower than the gap between two moves,
// each an edit or a new cursor frame: the figure in the preview, the face of
// its X slider in the settings window, the cursor along the timeline and the
// cursor of the frame bar under the preview; moves 16 ms apart, as a hand
// drags, for 3 s or, where the machine makes the frame slower, for eight
// frames. The preview shows new frames as each drag goes (one every frame or
// two), and once the frames rest the figure or the cursor and the frame
// shown last are where the pointer left them. A frame that gave way to every
// move would never be shown until the drop.
TEST(HeavyFrameDragOnDisplay, ADragOverASlowFrameShowsFramesAsItGoesAndEndsWhereDropped)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // A slider moves about a unit a pixel: both drags move the figure alike.
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/heavy_frames"},
                                          "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n"
                                          "[Setting]\r\nSliderMoveMode=0\r\n"));
    const std::string dir = TestKit::tempDir(), photo = dir + "/photo.jpg", project = dir + "/light.vmp2";
    // Darker than the white circle everywhere.
    ASSERT_TRUE(makePicture(photo, 3000, 2000, "-evaluate multiply 0.6 -quality 90"));
    TestKit::writeFile(project, "[project]\r\n" + sceneHead(0, "Root", 640, 360) +
                                    "[0]\r\nlayer=0\r\nscene=0\r\nframe=0,2999\r\n[0.0]\r\neffect.name=画像ファイル\r\n"
                                    "ファイル=" + photo +
                                    "\r\n[0.1]\r\neffect.name=ぼかし\r\n範囲=40\r\n光の強さ=60\r\n[0.2]\r\neffect.name=標準描画\r\n"
                                    "拡大率=25\r\n[1]\r\nlayer=" + std::to_string(FigureLayer) +
                                    "\r\nscene=0\r\nframe=0,2999\r\n[1.0]\r\neffect.name=図形\r\nサイズ=120\r\n"
                                    "[1.1]\r\neffect.name=標準描画\r\n");
    const struct {
        const char* name;
        PreviewDrag (*drag)(int limitMs, int moves, int distance, const DragHooks& hooks);
    } gestures[] = {{"in_preview", dragInPreview},
                    {"x_slider", dragXSlider},
                    {"timeline_cursor", dragTimelineCursor},
                    {"frame_bar", dragFrameBar}};
    int64_t alone = -1;
    PreviewDrag drags[std::size(gestures)];
    inProgram(project, [&] {
        const int64_t start = now();
        Component::PreviewEditComponent::Get()->requestCursorFrame();
        waitFor([] { return !drawing(); }, LimitMs);
        alone = now() - start;
        ASSERT_TRUE(focusFigure()) << "the figure's settings did not show";
        waitFor([] { return !drawing(); }, LimitMs);
        const int moves = std::max<int>(150, int(8 * alone / PreviewMoveGapMs));
        for (size_t g = 0; g < std::size(gestures); ++g) {
            drags[g] = gestures[g].drag(LimitMs, moves, 150, {});
            XvfbTest::capture("heavy_frames/dropped_" + std::string(gestures[g].name));
        }
    });
    EXPECT_GE(alone, 3 * PreviewMoveGapMs) << "the frame is too fast for the point: make it heavier";
    for (size_t g = 0; g < std::size(gestures); ++g) {
        const PreviewDrag& drag = drags[g];
        SCOPED_TRACE(gestures[g].name);
        std::printf("%s: frame alone %lld ms; drag %lld ms, %d frames during it; from %.1f, dropped at %.1f, "
                    "rested at %.1f, last frame shows %.1f\n",
                    gestures[g].name, (long long)alone, (long long)drag.tookMs, drag.framesDuring, drag.from,
                    drag.dropped, drag.end, drag.shown);
        EXPECT_GE(drag.framesDuring, 3) << "the preview did not follow the drag (frame alone " << alone << " ms, drag "
                                        << drag.tookMs << " ms)";
        EXPECT_TRUE(drag.rested) << "the frames did not rest after the drop";
        EXPECT_GT(drag.dropped - drag.from, 20.0) << "the drag moved nothing";
        EXPECT_NEAR(drag.end, drag.dropped, 2.0) << "it did not stay where it was dropped";
        EXPECT_NEAR(drag.shown, drag.end, 3.0) << "the frame shown last does not show where it is";
    }
}

// Drags over a frame of seconds, the hand's moves 16 ms apart for 3 s: a
// short figure's bar along the timeline, the timeline's cursor and the
// cursor of the frame bar under the preview. Each drag is pressed while a
// frame is drawn, and its edits (or the cursor frames it tells) wait for
// that frame, yet every screenshot taken as it goes shows the bar or the
// cursor where the hand has it (kept as artefacts); the release lands the
// drop at once. Before, they stood where they were pressed until a frame
// came (the press's frame: seconds).
TEST(HeavyFrameDragOnDisplay, ADragOverAFrameOfSecondsShowsWhereTheHandIsAsItGoes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/heavy_frames"},
                                          "[Edit]\r\nLayerObjectMoveSnap=0\r\n[Translate]\r\nLanguage=\r\n"));
    const std::string dir = TestKit::tempDir();
    const Built built = build(Kind::Blurs, dir, false);
    ASSERT_TRUE(built.ok) << "ImageMagick made no pictures";
    constexpr int EmptyLayer = ShortLayer + 1, Moves = 190, Distance = 200;
    // A pixel a frame on the timeline at its zoom; the frame bar's cursor
    // moves by whole frames of the scene's.
    constexpr int Reach = 3;
    // Where the screen showed the drag's place at a look, and where the hand had it.
    struct Look {
        int move = 0;
        int shown = -1, hand = -1;
        int landed = 0; // edits landed since the first move (the object moved, a cursor frame told)
        int captures = 0;
    };
    // The frame bar's cursor in the colour it has while pressed.
    uint32_t pressedKnob = 0;
    const struct {
        const char* name;
        PreviewDrag (*drag)(int limitMs, int moves, int distance, const DragHooks& hooks);
        // Where the screen shows the drag's place (client x; -1: nowhere).
        std::function<int(const ClientPixels& pixel)> shown;
    } gestures[] = {
        {"timeline_object", dragShortFigure,
         [](const ClientPixels& pixel) { return shownBarLeft(pixel, ShortLayer, EmptyLayer); }},
        {"timeline_cursor", dragTimelineCursor, [](const ClientPixels& pixel) { return shownCursor(pixel, EmptyLayer); }},
        {"frame_bar", dragFrameBar, [&](const ClientPixels& pixel) { return shownFrameBarCursor(pixel, pressedKnob); }},
    };
    int64_t alone = -1;
    PreviewDrag drags[std::size(gestures)];
    std::vector<Look> looks[std::size(gestures)];
    inProgram(built.project, [&] {
        alone = frameAlone();
        int told = 0; // cursor frames told to the panes
        const Event::Subscription telling = Event::EventService::Get()->cursorFrameChanged.add([&](int) { ++told; });
        for (size_t g = 0; g < std::size(gestures); ++g) {
            int shownAtPress = -1, toldAtPress = 0, startAtPress = 0;
            DragHooks hooks;
            hooks.beforeMove = [&](int move) {
                if (move == 0) // a frame is being drawn as the hand presses
                    freshFrame(LimitMs);
                if (move == 1) {
                    pressedKnob = frameBarCursorColour();
                    shownAtPress = gestures[g].shown(drawnPixel);
                }
            };
            hooks.afterMove = [&](int move) {
                if (move == 1) {
                    toldAtPress = told;
                    startAtPress = shortFigure()->start;
                }
                if (move % 50 != 20)
                    return;
                const std::string name = "heavy_frames/during_" + std::string(gestures[g].name) + "_" + std::to_string(move);
                Look look{move, -1, shownAtPress + Distance * move / Moves, 0, 0};
                int ox = 0, oy = 0;
                Platform::Ui::Surface::main()->clientToScreen(ox, oy);
                // The X server shows what the window drew a moment later on a
                // busy machine: looked at again a few times within half a
                // second, far less than a frame.
                for (int attempt = 0; attempt < 3 && std::abs(look.shown - look.hand) > Reach; ++attempt) {
                    if (attempt > 0)
                        Input::wait(150);
                    const XvfbTest::Screenshot shot = XvfbTest::capture(name);
                    ++look.captures;
                    look.shown = gestures[g].shown([&](int x, int y) { return shot.at(x + ox, y + oy) & 0xFFFFFFu; });
                }
                look.landed = told - toldAtPress + (shortFigure()->start != startAtPress);
                looks[g].push_back(look);
            };
            // A cursor's frames wait for the frame under way: after the drop
            // come that frame's rest and the drop's own, two frames of the
            // length measured alone (38 s each on a machine at load 75, past
            // a fixed minute).
            const int restMs = int(std::max<int64_t>(LimitMs, 3 * alone));
            drags[g] = gestures[g].drag(restMs, Moves, Distance, hooks);
            XvfbTest::capture("heavy_frames/dropped_heavy_" + std::string(gestures[g].name));
        }
    });
    // The press's frame alone outlasts the first look (20 moves, about half a
    // second in) by far: 1.4-1.7 s on a quiet machine of eight processors.
    EXPECT_GT(alone, 1000) << "the frame is too fast for the point: make it heavier";
    for (size_t g = 0; g < std::size(gestures); ++g) {
        SCOPED_TRACE(gestures[g].name);
        const PreviewDrag& drag = drags[g];
        std::printf("%s: frame alone %lld ms; drag %lld ms; from %.1f, dropped at %.1f, rested at %.1f;", gestures[g].name,
                    (long long)alone, (long long)drag.tookMs, drag.from, drag.dropped, drag.end);
        for (const Look& look : looks[g])
            std::printf(" move %d: shown at %d, the hand at %d, %d landed, %d capture(s);", look.move, look.shown,
                        look.hand, look.landed, look.captures);
        std::printf("\n");
        ASSERT_EQ(looks[g].size(), 4u);
        // At the first look no edit has landed: what the screen shows there is
        // the hand's place alone.
        EXPECT_EQ(looks[g].front().landed, 0) << "an edit landed before the first look: make the frame heavier";
        for (const Look& look : looks[g])
            EXPECT_NEAR(look.shown, look.hand, Reach) << "at move " << look.move << " the screen did not show the hand's place";
        EXPECT_TRUE(drag.rested) << "the frames did not rest after the drop";
        EXPECT_GT(drag.dropped - drag.from, 20.0) << "the drag moved nothing";
        EXPECT_NEAR(drag.end, drag.dropped, 0.5) << "it did not stay where it was dropped";
    }
}
