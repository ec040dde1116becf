// The render plan of a frame on the software driver, against a processor
// model of the same placement and compositing rules: layer order, group,
// camera and time controls, clipping groups, the preview tint, pre-rendered
// frames and scenes that show themselves.
#include "tests/render/render_fixture.h"

#include <algorithm>

using RenderTest::Canvas;
using RenderTest::effectLog;
using RenderTest::RenderFixture;
using TestKit::Pixel;

namespace {

// Colours are premultiplied RGBA, so a colour channel may not exceed its alpha. HalfYellow is pure
// yellow at half strength, with the 0.5 alpha already multiplied in.
const Pixel Red{1, 0, 0, 1}, Green{0, 1, 0, 1}, Blue{0, 0, 1, 1}, White{1, 1, 1, 1};
const Pixel HalfYellow{0.5f, 0.5f, 0, 0.5f};

// Picks one kind of event out of the effect log and keeps the logged order, which lets a test
// compare drawing order while other events lie between.
std::vector<std::string> only(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of a line, so a prefix that
    // turns up later in a line does not count.
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0)
            out.push_back(l);
    return out;
}

using Lines = std::vector<std::string>;

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class RenderPlan : public RenderFixture {};

TEST_F(RenderPlan, EmptyFrameIsTransparentAtTheScenesSize)
{
    image(0, 50, 60, Red); // not at the frame
    const TestKit::Picture frame = renderPlan(10);
    // Checked first and fatally, because the pixel comparison needs a picture of exactly this many
    // pixels.
    ASSERT_EQ(frame.size(), size_t(Width) * Height);
    EXPECT_TRUE(TestKit::nearPicture(frame, Canvas(Width, Height).pixels, Width));
    // An object outside the frame must not even be prepared or read, so the log stays empty rather
    // than merely lacking draws.
    EXPECT_TRUE(effectLog().take().empty());
}

TEST_F(RenderPlan, HigherLayersCoverLowerOnes)
{
    image(0, 0, 99, Blue, 0, 0, 40);
    image(1, 0, 99, Red, -6, 2, 16);
    // Layer 2 is left empty on purpose: a gap must neither stop the plan nor leave a line in the
    // log.
    image(3, 0, 99, HalfYellow, 4, -2, 12);
    Canvas want(Width, Height);
    // The model paints bottom up, so the calls must follow the layer numbers; HalfYellow comes
    // last because it blends with what lies beneath it.
    want.draw(0, 0, 40, 40, Blue);
    want.draw(-6, 2, 16, 16, Red);
    want.draw(4, -2, 12, 12, HalfYellow);
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(5), want.pixels, Width));
    EXPECT_EQ(only(effectLog().take(), "draw"), (Lines{"draw L0 f5", "draw L1 f5", "draw L3 f5"}));
}

TEST_F(RenderPlan, GroupControlsGovernTheirRangeOfLayers)
{
    struct Case {
        int range;
        bool governsLayer6;
    };
    // A range counts layers above the control, and 0 means no limit. On layer 2, range 3 reaches
    // layers 3 to 5 and leaves layer 6 alone, while range 0 takes in layer 6 too.
    for (const Case c : {Case{3, false}, Case{0, true}}) {
        SCOPED_TRACE(c.range);
        // Both cases use the same layers, so the objects of the first must go before the second is
        // built.
        clearScene();
        control<RenderTest::TestGroup>(2, 0, 99, c.range)->dx = 10;
        // The 6 pixel squares sit 7 apart, at y -14, -7, 0 and 7, so they never overlap and each
        // shows its own shift.
        for (int layer = 3; layer <= 6; ++layer)
            image(layer, 0, 99, Red, -20, -14 + 7 * (layer - 3), 6);
        Canvas want(Width, Height);
        for (int layer = 3; layer <= 6; ++layer) {
            const bool governed = layer <= 5 || c.governsLayer6;
            want.draw(governed ? -10.0f : -20.0f, -14.0f + 7 * (layer - 3), 6, 6, Red);
        }
        EXPECT_TRUE(TestKit::nearPicture(renderPlan(0), want.pixels, Width));
    }
}

TEST_F(RenderPlan, NestedGroupsRecordTheirParentAndAddUp)
{
    control<RenderTest::TestGroup>(1, 0, 99, 0)->dx = 10;
    // Range 1 covers layer 4 only. Layer 4 therefore gets both shifts, (0 + 10, 0 + 6), while
    // layer 5 has left the inner group and gets just the outer one, -20 + 10 = -10.
    control<RenderTest::TestGroup>(3, 0, 99, 1)->dy = 6;
    image(4, 0, 99, Red, 0, 0, 4);
    image(5, 0, 99, Green, -20, 0, 4);
    Canvas want(Width, Height);
    want.draw(10, 6, 4, 4, Red);
    want.draw(-10, 0, 4, 4, Green);
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0), want.pixels, Width));
    // Parent -1 marks a group with no group around it; the inner one names the layer of the group
    // that holds it.
    EXPECT_EQ(only(effectLog().take(), "group"), (Lines{"group L1 f0 parent -1", "group L3 f0 parent 1"}));
}

TEST_F(RenderPlan, TimeControlShiftsItsLayersThenTheFrameComesBack)
{
    // Range 1 covers layer 2 only, which is looked up at 10 + 45 = 55. Layers 3 and 4 are looked
    // up at 10 again.
    control<RenderTest::TestTime>(1, 0, 99, 1)->shift = 45;
    image(2, 50, 60, Red, -10, 0, 6);   // only at the shifted frame
    image(3, 0, 20, Green, 10, 0, 6);   // only at the requested frame
    image(4, 50, 60, Blue, 0, 10, 6);   // past the range: not at the requested frame
    Canvas want(Width, Height);
    want.draw(-10, 0, 6, 6, Red);
    want.draw(10, 0, 6, 6, Green);
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(10), want.pixels, Width));
    EXPECT_EQ(only(effectLog().take(), "input"), (Lines{"input L2 f55 o0", "input L3 f10 o0"}));

    // A second time control restores the requested frame before shifting again.
    clearScene();
    control<RenderTest::TestTime>(0, 0, 99, 0)->shift = 45;
    // The shifts must not add up: layer 2 is read at 10 + 5 = 15, not at 60. Its object exists at
    // both frames and looks the same, so only the frame in the log can tell them apart.
    control<RenderTest::TestTime>(1, 0, 99, 0)->shift = 5;
    image(2, 0, 99, Red);
    renderPlan(10);
    EXPECT_EQ(only(effectLog().take(), "input"), (Lines{"input L2 f15 o0"}));
}

TEST_F(RenderPlan, CameraBatchesAreDepthSortedAndFlushedAtTheNextCamera)
{
    control<RenderTest::TestCamera>(1, 0, 99, 0);
    // The depths disagree with the layer order. The greatest z is drawn first, giving 30, 20, 10,
    // that is layers 2, 4, 3, with green ending on top.
    image(2, 0, 99, Red, -4, 0, 12).output->z = 30;
    image(3, 0, 99, Green, 0, 0, 12).output->z = 10;
    image(4, 0, 99, Blue, 4, 0, 12).output->z = 20;
    auto flat = image(5, 0, 99, White, 0, 12, 4);
    flat.object->camera = false; // drawn flat over the camera's result
    control<RenderTest::TestCamera>(6, 0, 99, 0);
    // No camera or flat object follows this one, so its batch has to be flushed by the end of the
    // frame.
    image(7, 0, 99, HalfYellow, 0, -12, 4);

    Canvas want(Width, Height);
    want.draw(-4, 0, 12, 12, Red);
    want.draw(4, 0, 12, 12, Blue);
    want.draw(0, 0, 12, 12, Green);
    want.draw(0, 12, 4, 4, White);
    want.draw(0, -12, 4, 4, HalfYellow);
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0), want.pixels, Width));

    const Lines log = effectLog().take();
    // Draws and camera events stay in one list because their relative order is the point: the
    // three sorted draws must fall between the camera's met and flush, and the flat object after
    // the flush.
    Lines order;
    for (const std::string& l : log)
        if (l.rfind("draw", 0) == 0 || l.rfind("camera", 0) == 0)
            order.push_back(l);
    EXPECT_EQ(order, (Lines{"camera L1 f0 met", "draw L2 f0", "draw L4 f0", "draw L3 f0", "camera L1 f0 flush",
                            "draw L5 f0", "camera L6 f0 met", "draw L7 f0", "camera L6 f0 flush"}));
}

TEST_F(RenderPlan, EqualDepthsKeepLayerOrderUnderACamera)
{
    control<RenderTest::TestCamera>(0, 0, 99, 0);
    constexpr int Count = 40; // enough for the sort to partition
    Lines want;
    for (int layer = 1; layer <= Count; ++layer) {
        // Each layer has its own shade, so the centre pixel tells which one is on top: layer 40
        // gives red 1.0, layer 39 only 0.975.
        const float shade = static_cast<float>(layer) / Count;
        image(layer, 0, 99, Pixel{shade, 0, 1 - shade, 1}, 0, 0, 8);
        want.push_back("draw L" + std::to_string(layer) + " f0");
    }
    const TestKit::Picture frame = renderPlan(0);
    // All depths are equal here, so a sort that is not stable would show up as a changed order in
    // this list.
    EXPECT_EQ(only(effectLog().take(), "draw"), want);
    const Pixel centre = frame[size_t(Height / 2) * Width + Width / 2];
    EXPECT_FLOAT_EQ(centre[0], 1.0f); // the last layer is on top
}

TEST_F(RenderPlan, ClippingObjectCutsTheNextObjectToItsShape)
{
    image(0, 0, 99, Blue, 0, 0, 64);
    image(1, 0, 99, White, 0, 0, 10).object->clipping = true;
    image(2, 0, 99, Red, 4, 0, 20);
    // Drawn into the mask, never into the frame.
    Canvas want(Width, Height);
    want.draw(0, 0, 64, 64, Blue);
    Canvas mask(Width, Height);
    mask.draw(0, 0, 10, 10, White);
    // A copy with the red square drawn in full; the loop takes from it only the pixels the mask
    // covers. Red spans x -6 to 14 and the mask -5 to 5, so the result is a red square of the
    // mask's size.
    Canvas drawn = want;
    drawn.draw(4, 0, 20, 20, Red);
    for (size_t i = 0; i < want.pixels.size(); ++i)
        if (mask.pixels[i][3] > 0)
            want.pixels[i] = drawn.pixels[i];
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0), want.pixels, Width));
    EXPECT_EQ(only(effectLog().take(), "draw"), (Lines{"draw L0 f0", "draw L1 f0 mask", "draw L2 f0"}));
}

TEST_F(RenderPlan, TwoClippingObjectsShareOneMask)
{
    image(0, 0, 99, Blue, 0, 0, 64);
    image(1, 0, 99, White, -10, 0, 8).object->clipping = true;
    // Follows another clipping object directly, so it must add to the mask already begun rather
    // than replace it or be cut by it. Its half alpha lets the next object through only in part.
    image(2, 0, 99, Pixel{0.5f, 0.5f, 0.5f, 0.5f}, 10, 0, 8).object->clipping = true;
    image(3, 0, 99, Red, 0, 0, 40);
    Canvas mask(Width, Height);
    mask.draw(-10, 0, 8, 8, White);
    mask.draw(10, 0, 8, 8, Pixel{0.5f, 0.5f, 0.5f, 0.5f});
    Canvas want(Width, Height);
    want.draw(0, 0, 64, 64, Blue);
    Canvas drawn = want;
    drawn.draw(0, 0, 40, 40, Red);
    // Mixes the pictures without and with the red square by the mask level: 0 keeps the
    // background, 1 takes the red picture, and a level between blends them.
    for (size_t i = 0; i < want.pixels.size(); ++i) {
        const float m = RenderTest::maskLevel(mask.pixels[i][3]);
        for (int c = 0; c < 4; ++c)
            want.pixels[i][c] = want.pixels[i][c] * (1 - m) + drawn.pixels[i][c] * m;
    }
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0), want.pixels, Width, 5e-3f));
}

TEST_F(RenderPlan, ClippingWaitsForTheGroupThatFollowsIt)
{
    image(0, 0, 99, Blue, 0, 0, 64);
    image(1, 0, 99, White, 0, 0, 12).object->clipping = true;
    // Range 2 covers layers 3 and 4, moving them from x -8 and 8 to -6 and 10. The clipping shape
    // lies below the group and stays where it is.
    control<RenderTest::TestGroup>(2, 0, 99, 2)->dx = 2;
    image(3, 0, 99, Red, -8, 0, 12);
    image(4, 0, 99, Green, 8, 0, 12);
    image(5, 0, 99, HalfYellow, 0, 10, 30); // after the cut
    Canvas want(Width, Height);
    want.draw(0, 0, 64, 64, Blue);
    // The group is cut as a whole, with both members drawn before the mask applies. Within the
    // mask's x -6 to 6, red fills -6 to 0, the background shows from 0 to 4, and green fills 4 to
    // 6.
    Canvas drawn = want;
    drawn.draw(-6, 0, 12, 12, Red);
    drawn.draw(10, 0, 12, 12, Green);
    Canvas mask(Width, Height);
    mask.draw(0, 0, 12, 12, White);
    for (size_t i = 0; i < want.pixels.size(); ++i)
        if (mask.pixels[i][3] > 0)
            want.pixels[i] = drawn.pixels[i];
    // Drawn after the masked copy, since the cut is used up by the group and this object must
    // appear at its full size.
    want.draw(0, 10, 30, 30, HalfYellow);
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0), want.pixels, Width));
}

TEST_F(RenderPlan, PreviewFramesTintTheClippingShape)
{
    image(1, 0, 99, White, 0, 0, 10).object->clipping = true;
    image(2, 0, 99, Red, 0, 0, 20);
    // Passing an anchor list is what makes renderPlan draw a preview frame; the calls without it
    // must show no tint.
    Anchor::AnchorList anchors;
    const float* tint = worker->clippingMaskColor; // "ClippingObjectMask" 00000080, premultiplied
    EXPECT_FLOAT_EQ(tint[3], 128.0f / 255);

    Canvas plain(Width, Height);
    plain.draw(0, 0, 10, 10, Red);
    // The tint goes over the clipped result, not under it: red 1.0 under a black of alpha 128/255
    // becomes 127/255, about 0.498.
    Canvas tinted = plain;
    tinted.draw(0, 0, 10, 10, Pixel{tint[0], tint[1], tint[2], tint[3]});

    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0, &anchors), tinted.pixels, Width, 5e-3f));
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0), plain.pixels, Width));
    // With the option off, even a preview frame must match the plain one.
    worker->visibleClippingObject = 0;
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0, &anchors), plain.pixels, Width));
}

TEST_F(RenderPlan, FilterThatEndsTheChainDrawsNothingAndAddsNoHandles)
{
    image(0, 0, 99, Blue, 0, 0, 8);
    auto stopped = image(1, 0, 99, Red, 0, 0, 8);
    addFilter(stopped.object, "a");
    // This filter still runs and is logged, then stops the chain: filter c, the draw and the
    // anchor of layer 1 must all be missing from the log.
    addFilter(stopped.object, "b")->ends = true;
    addFilter(stopped.object, "c");
    Anchor::AnchorList anchors;
    Canvas want(Width, Height);
    want.draw(0, 0, 8, 8, Blue);
    EXPECT_TRUE(TestKit::nearPicture(renderPlan(0, &anchors), want.pixels, Width));
    // Prepare lines are left out, so the test fixes only the order of the remaining events and not
    // how preparation falls among them.
    Lines objectThread;
    for (const std::string& l : effectLog().take())
        if (l.rfind("prepare", 0) != 0)
            objectThread.push_back(l);
    // The first object's picture is held until the next object's input came.
    EXPECT_EQ(objectThread, (Lines{"input L0 f0 o0", "draw L0 f0", "anchor L0 f0 8x8", "input L1 f0 o0",
                                   "filter a L1 f0 spare 0", "filter b L1 f0 spare 0"}));
}

TEST_F(RenderPlan, SceneChangePreRendersTheLayersAboveItAtTheFrameBefore)
{
    // The squares stand apart at x -20, -10, 0 and 10 with red rising by 0.25, so a missing or
    // swapped layer shows in the picture.
    for (int layer = 0; layer <= 3; ++layer)
        image(layer, 0, 200, Pixel{0.25f * layer, 0, 1, 1}, -20 + 10 * layer, 0, 6);
    // Starts at frame 100, so the picture it needs is of frame 99. Frame 104 lies within its
    // length, which is why both frames are read.
    auto* change = control<RenderTest::TestSceneChange>(4, 100, 150, 0);
    image(5, 0, 200, Red, 0, 10, 6);
    renderPlan(104);
    Lines inputs = only(effectLog().take(), "input");
    // The lower layers are read at the requested frame, then again at 99 when the control is met,
    // and layer 5 follows at 104: the pre-render must not leave its own frame behind for later
    // layers.
    EXPECT_EQ(inputs, (Lines{"input L0 f104 o0", "input L1 f104 o0", "input L2 f104 o0", "input L3 f104 o0",
                             "input L0 f99 o5", "input L1 f99 o5", "input L2 f99 o5", "input L3 f99 o5",
                             "input L5 f104 o0"}));
    // Fatal, because the next line dereferences it.
    ASSERT_TRUE(change->last);
    auto& before = static_cast<Render::RenderVideoWorker::RenderingBuffer&>(*change->last).buffer;
    Canvas want(Width, Height);
    for (int layer = 0; layer <= 3; ++layer)
        want.draw(-20.0f + 10 * layer, 0, 6, 6, Pixel{0.25f * layer, 0, 1, 1});
    // Layer 5 lies past the control, so the red square must not be in the stored picture.
    EXPECT_TRUE(TestKit::nearPicture(readBuffer(before), want.pixels, Width));
}

TEST_F(RenderPlan, SceneShowingItselfWarnsOncePerNestingAndShowsNothingOfIt)
{
    Edit::Scene* inner = project->getScene(1).get();
    inner->width = Width;
    inner->height = Height;
    image(0, 0, 99, Blue, 0, 0, 10, inner);
    for (int layer : {1, 2}) {
        auto& shown = inner->createObject(RenderTest::TestScene::Name, layer, 0, 99);
        dynamic_cast<RenderTest::TestScene*>(shown->effects[0].get())->shown = inner;
    }
    // Scene 0 shows scene 1, which shows itself twice.
    auto& outer = scene->createObject(RenderTest::TestScene::Name, 0, 0, 99);
    dynamic_cast<RenderTest::TestScene*>(outer->effects[0].get())->shown = inner;
    // These objects were added to the inner scene directly, so its layer lists are brought up to
    // date here before the plan reads them.
    inner->updateLayerObject();

    TestKit::LogCapture log;
    const TestKit::Picture frame = renderPlan(0);
    const auto warnings = std::ranges::count_if(log.lines(), [](const std::string& l) {
        return l.find("recursive scene. index=1 num=2") != std::string::npos;
    });
    // One for each of the two objects in scene 1 that show scene 1; the outer object's showing of
    // it is legitimate and adds none.
    EXPECT_EQ(warnings, 2);
    Canvas want(Width, Height);
    want.draw(0, 0, 10, 10, Blue);
    EXPECT_TRUE(TestKit::nearPicture(frame, want.pixels, Width));
    // No scene may remain listed as being planned once the frame has ended.
    EXPECT_TRUE(worker->planningScenes.empty());
}

// Scenes nested 10,000 deep, each showing the next (as no file read lets
// through, but edits may make): the frame draws the scenes as deep as they
// may nest and nothing of those inside them, told once in the log, and the
// planning thread's stack holds no more than that many plans.
TEST_F(RenderPlan, ScenesNestedPastTheLimitAreDrawnAsDeepAsTheyMayNest)
{
    constexpr int Depth = 10000;
    // Entry k is scene k and is shown by entry k - 1, so a position in this list is also a nesting
    // depth, with the fixture's scene at 0.
    std::vector<Edit::Scene*> nested{scene};
    for (int k = 1; k < Depth; ++k) {
        Edit::Scene* shown = project->readScene(k).get();
        shown->width = Width;
        shown->height = Height;
        auto& showing = nested.back()->createObject(RenderTest::TestScene::Name, 0, 0, 99);
        dynamic_cast<RenderTest::TestScene*>(showing->effects[0].get())->shown = shown;
        nested.push_back(shown);
    }
    // Depths count from 0, so the limit's last permitted scene is one less than the limit; with a
    // limit of 4, depths 0 to 3 would be drawn.
    const int deepest = Edit::SceneNestingLimit - 1; // the last scene a frame draws
    image(1, 0, 99, Blue, 0, 0, 10, nested[deepest]);
    // Larger than the blue square on purpose: if the scene past the limit were drawn, red would
    // stick out around the blue.
    image(1, 0, 99, Red, 0, 0, 20, nested[deepest + 1]);
    for (Edit::Scene* s : nested)
        s->updateLayerObject();

    TestKit::LogCapture log;
    const TestKit::Picture frame = renderPlan(0);
    const std::string told = "scene nested too deep. index=" + std::to_string(deepest + 1) + " num=" +
                             std::to_string(Edit::SceneNestingLimit);
    // Exactly one line although thousands of scenes lie deeper, since planning stops at the first
    // scene refused and never reaches the rest.
    EXPECT_EQ(std::ranges::count_if(log.lines(), [&](const std::string& l) { return l.find("nested too deep") != std::string::npos; }), 1);
    EXPECT_TRUE(log.contains(told));
    Canvas want(Width, Height);
    want.draw(0, 0, 10, 10, Blue);
    EXPECT_TRUE(TestKit::nearPicture(frame, want.pixels, Width));
    EXPECT_TRUE(worker->planningScenes.empty());
}

TEST_F(RenderPlan, PreRenderingOffThePlanningThreadThrows)
{
    // The test's own thread is not the planning thread, so a direct call must throw. The error
    // text has to name the method, which shows that this check failed and not something further
    // in.
    EXPECT_NE(TestKit::errorText([&] { worker->renderSceneFrame(scene, 0, [](std::shared_ptr<Media::ImageBuffer>, bool) {}); })
                  .find("Render::RenderVideoWorker::renderSceneFrame"),
              std::string::npos);
    EXPECT_NE(TestKit::errorText([&] { worker->preRenderFrame(scene, 0, 0, 0); })
                  .find("Render::RenderVideoWorker::preRenderFrame"),
              std::string::npos);
}

TEST_F(RenderPlan, PreparationThatThrowsEndsThePlanAndFreesTheScene)
{
    image(0, 0, 99, Blue, 0, 0, 8);
    auto failing = image(1, 0, 99, Red, 0, 0, 8);
    // Fails on layer 1, between an object already planned and one still to come, so the draw log
    // shows where the plan ended.
    addFilter(failing.object, "x")->prepareThrows = true;
    image(2, 0, 99, Green, 0, 0, 4);
    TestKit::LogCapture log;
    // Must return normally: the failure is reported in the log and does not reach the caller as an
    // exception.
    renderPlan(0);
    EXPECT_TRUE(log.contains("prepare failed"));
    EXPECT_TRUE(worker->planningScenes.empty());
    // What was queued before the failure ran; nothing after it was planned.
    EXPECT_EQ(only(effectLog().take(), "draw"), (Lines{"draw L0 f0"}));
}
