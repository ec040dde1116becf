// The outputs: where 標準描画 and 基本出力 place an object (their drawing
// state, case by case), 基本出力's two routes, and the sounding outputs'
// gains, exact mixing and group factors, and the CommonResource the drawing
// outputs share.
#include "tests/effects/objects/draw_fixture.h"

#include "effects/objects/audio_output.h"
#include "effects/objects/basic_output.h"
#include "media/audio_block_run.h"
#include "media/audio_buffer.h"
#include "platform/gpu/gpu.h"
#include "render/render_audio_object.h"

#include <bit>

using DrawTest::DrawState;
using TestKit::Picture;
using TestKit::Pixel;

namespace {

// These tests drive the output effects on one object and compare what comes out with worked
// numbers. The drawing tests set an effect's values and the render's state, then read either the
// draw state from getOutputView or the pixels that outputVideo left in a small frame. The sound
// tests fill short blocks with constant levels, mix one into another and compare samples, so each
// expected value is the old level plus gain times source. The render and the object belong to the
// fixture and are shared within a test, so state left by one step reaches the next unless it is
// reset.
class OutputEffectTest : public DrawTest::DrawFixture {};

} // namespace

TEST_F(OutputEffectTest, StandardOutputViewCases)
{
    auto out = useOutput<Effect::VideoOutput>();
    // set changes the effect and the render before the view is taken; check reads the resulting
    // draw state.
    struct Case {
        const char* name;
        std::function<void(Effect::BasicOutput&, Render::RenderObject&)> set;
        std::function<void(const DrawState&)> check;
    };
    // Zoom gives a factor of zoom / 100 on all three axes, and aspect then shrinks one of them: a
    // positive value x, a negative one y. Aspect 50 at zoom 200 gives x = 2 * (1 - 0.5) = 1 while
    // y and z stay 2. The comparisons are exact, so neutral settings must leave 0.3f bit for bit
    // as it was.
    const Case cases[] = {
        {"zoom 100 and aspect 0 keep the zoom exactly", [](auto&, auto& r) { r.drawState.sx = 0.3f; },
         [](const DrawState& s) { EXPECT_EQ(s.sx, 0.3f); EXPECT_EQ(s.sy, 1.0f); }},
        {"aspect 100 collapses x", [](auto& o, auto&) { o.aspect.setValue(100, 0); },
         [](const DrawState& s) { EXPECT_EQ(s.sx, 0.0f); EXPECT_EQ(s.sy, 1.0f); }},
        {"aspect -100 collapses y", [](auto& o, auto&) { o.aspect.setValue(-100, 0); },
         [](const DrawState& s) { EXPECT_EQ(s.sx, 1.0f); EXPECT_EQ(s.sy, 0.0f); }},
        {"aspect 50 at zoom 200", [](auto& o, auto&) { o.aspect.setValue(50, 0); o.zoom.setValue(200, 0); },
         [](const DrawState& s) { EXPECT_EQ(s.sx, 1.0f); EXPECT_EQ(s.sy, 2.0f); EXPECT_EQ(s.sz, 2.0f); }},
        {"transparency 100 gives alpha 0", [](auto& o, auto&) { o.transparency.setValue(100, 0); },
         [](const DrawState& s) { EXPECT_EQ(s.alpha, 0.0f); }},
        {"通常 keeps a blend mode set before", [](auto&, auto& r) { r.drawState.blendMode = 5; },
         [](const DrawState& s) { EXPECT_EQ(s.blendMode, 5); }},
        {"another mode replaces it", [](auto& o, auto& r) { r.drawState.blendMode = 5; o.blendMode.value = 3; },
         [](const DrawState& s) { EXPECT_EQ(s.blendMode, 3); }},
        {"position, rotation and centre add",
         [](auto& o, auto& r) {
             // A start of 1 shows that the effect's X is added to the object's own: 1 + 10.5 =
             // 11.5. These sums are exact in float, which is why EXPECT_EQ is enough.
             r.drawState.x = 1;
             o.x.setValue(10.5, 0);
             o.y.setValue(-2, 0);
             o.z.setValue(3, 0);
             o.rotationZ.setValue(30, 0);
             o.centerX.setValue(4, 0);
         },
         [](const DrawState& s) {
             EXPECT_EQ(s.x, 11.5f); EXPECT_EQ(s.y, -2.0f); EXPECT_EQ(s.z, 3.0f);
             EXPECT_EQ(s.rz, 30.0f); EXPECT_EQ(s.cx, 4.0f);
         }},
        {"keep-shape ignores rotation, centre, zoom and aspect but not alpha or blend",
         [](auto& o, auto& r) {
             // Only the shape is held back here: X still moves the object to 7, transparency 25
             // still gives alpha 0.75, and the blend mode is still taken.
             r.skipOutputTransform = true;
             o.rotationX.setValue(10, 0); o.centerY.setValue(5, 0); o.zoom.setValue(300, 0);
             o.aspect.setValue(20, 0); o.transparency.setValue(25, 0); o.blendMode.value = 1; o.x.setValue(7, 0);
         },
         [](const DrawState& s) {
             EXPECT_EQ(s.rx, 0.0f); EXPECT_EQ(s.cy, 0.0f); EXPECT_EQ(s.sx, 1.0f); EXPECT_EQ(s.sy, 1.0f);
             EXPECT_EQ(s.alpha, 0.75f); EXPECT_EQ(s.blendMode, 1); EXPECT_EQ(s.x, 7.0f);
         }},
        {"keep-position ignores X, Y and Z",
         [](auto& o, auto& r) { r.skipOutputPosition = true; o.x.setValue(7, 0); o.zoom.setValue(50, 0); },
         [](const DrawState& s) { EXPECT_EQ(s.x, 0.0f); EXPECT_EQ(s.sx, 0.5f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new effect for each case starts from default values, so an aspect or zoom set by an
        // earlier case cannot leak in. It has to replace the entry in the object's effect list,
        // because getOutputView is not handed the effect.
        auto fresh = std::dynamic_pointer_cast<Effect::VideoOutput>(out->create());
        object->effects[1] = fresh;
        render.drawState = DrawState{};
        // The render outlives each case. If the keep-shape flag stayed set, the keep-position case
        // would see x scale 1 instead of 0.5.
        render.skipOutputTransform = render.skipOutputPosition = false;
        c.set(*fresh, render);
        c.check(render.getOutputView());
    }
}

TEST_F(OutputEffectTest, BasicOutputRoundsHalvesAwayAndTakesTheDirectRouteOnlyWhenAligned)
{
    auto out = useOutput<Effect::SimpleOutput>();
    // The two halves pin the rounding rule: rounding to even would give 10 and -10, and floor(v +
    // 0.5) would give -10 for -10.5.
    for (auto [value, want] : {std::pair{10.5, 11.0f}, {-10.5, -11.0f}, {10.4, 10.0f}}) {
        out->x.setValue(value, 0);
        EXPECT_EQ(render.getOutputView().x, want) << value;
    }
    out->x.setValue(1, 0);
    out->y.setValue(2, 0);
    const Picture texels = fixture(4, 4, 5);
    auto picture = upload(texels, 4, 4);
    const Picture background(size_t(W) * H, Pixel{0, 0, 0, 0});

    // Pixel-aligned: composited directly, and the object itself moves by X, Y.
    render.drawState.x = 2;
    // The camera is switched on so that the geometric draw further down can be seen to drop it.
    useCamera();
    auto frame = makeFrame(W, H, background);
    render.drawState.target = frame.get();
    std::unique_ptr<Media::ResourceBuffer> owned = upload(texels, 4, 4);
    out->outputVideo(render, *frame, owned);
    // The sum is written back into the object's state: 2 + 1 = 3 across and 0 + 2 = 2 down.
    EXPECT_EQ(render.drawState.x, 3.0f);
    EXPECT_EQ(render.drawState.y, 2.0f);
    const Picture direct = readFrame(*frame);
    // The 4x4 picture is centred on the frame's middle, 8, moved by (3, 2), so its first texel
    // lands at x = 8 + 3 - 2 = 9, y = 8 + 2 - 2 = 8.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(direct[size_t(8 + 2 - 2 + y) * W + 8 + 3 - 2 + x][c], texels[size_t(y) * 4 + x][c], 2e-3f);

    // A quarter pixel off: drawn with geometry in plain screen space, the camera dropped.
    render.drawState.x = 2.25f;
    // The direct route moved the state to (3, 2), so both axes are set again. With the effect's X
    // and Y the place is now (3.25, 2), the same row as before and a quarter pixel to the right.
    render.drawState.y = 0;
    frame = makeFrame(W, H, background);
    // The target is a raw pointer and the frame it named has just been replaced, so it must be
    // pointed at the new one before drawing.
    render.drawState.target = frame.get();
    out->outputVideo(render, *frame, owned);
    // Unlike the direct route, the geometric one leaves the object's position as it was; X is not
    // added to it.
    EXPECT_EQ(render.drawState.x, 2.25f);
    EXPECT_FALSE(render.drawState.cameraControl);
    EXPECT_FALSE(frame->getCompanions()[0]) << "the camera's depth path was taken";
    EXPECT_NE(readFrame(*frame), direct);

    // Zoom 50 always takes the geometric route: half size around the position.
    render.drawState = DrawState{};
    // The fresh draw state also cleared the target, which is set again below. X and Y go back to 0
    // so that the picture sits on the frame's middle.
    out->x.setValue(0, 0);
    out->y.setValue(0, 0);
    out->zoom.setValue(50, 0);
    frame = makeFrame(W, H, background);
    render.drawState.target = frame.get();
    out->outputVideo(render, *frame, owned);
    const Picture half = readFrame(*frame);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Half of 4x4 is 2x2 around 8, which covers pixels 7 and 8 on each axis. Only the
            // clear surroundings are checked, not the colours inside.
            if (x < 7 || x >= 9 || y < 7 || y >= 9) {
                ASSERT_EQ(half[size_t(y) * W + x][3], 0.0f) << x << "," << y;
            }
        }
}

TEST_F(OutputEffectTest, StandardOutputCompositesAnOffscreenPictureByTheObjectsOwnPosition)
{
    auto out = useOutput<Effect::VideoOutput>();
    out->x.setValue(5, 0); // ignored by the direct composite
    // The picture is as large as the frame, so at position 0 each texel would fall on the pixel of
    // the same index.
    const Picture texels = fixture(W, H, 8);
    std::unique_ptr<Media::ResourceBuffer> owned = upload(texels, W, H);
    render.offscreenDrawn = true;
    render.drawState.x = -1;
    auto frame = makeFrame(W, H, Picture(size_t(W) * H, Pixel{0, 0, 0, 0}));
    render.drawState.target = frame.get();
    out->outputVideo(render, *frame, owned);
    const Picture got = readFrame(*frame);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The object's x of -1 moves the picture one pixel left: pixel x shows texel x + 1 and
            // the last column stays clear. Had the effect's X of 5 counted, the picture would have
            // moved 4 to the right.
            const Pixel want = x + 1 < W ? texels[size_t(y) * W + x + 1] : Pixel{0, 0, 0, 0};
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(got[size_t(y) * W + x][c], want[c], 2e-3f) << x << "," << y;
        }
}

namespace {

// Makes a block with one constant level per side. In a mono block the second write lands on the
// first, so it holds the right level: block(13, 1, 0.25f, 0.5f) is 0.5 throughout.
std::unique_ptr<Media::AudioBlockBuffer> block(uint32_t samples, uint32_t channels, float left, float right)
{
    auto b = std::make_unique<Media::AudioBlockBuffer>();
    b->allocate(samples, channels);
    for (uint32_t i = 0; i < samples; ++i) {
        b->getChannel(0)[i] = left;
        b->getChannel(1)[i] = right; // the same array for mono
    }
    return b;
}

} // namespace

TEST_F(OutputEffectTest, AudioOutputGainsAndBalance)
{
    auto out = std::dynamic_pointer_cast<Effect::AudioOutput>(effects->createEffect(Effect::AudioOutput::Name));
    ASSERT_TRUE(out);
    struct Case {
        double volume, balance;
        float left, right;
    };
    // Volume / 100 is the gain of both sides, and balance lowers the side it leans away from.
    // Volume 50 with balance 50 gives left 0.5 * (1 - 0.5) = 0.25 and right 0.5. Volume 1000 gives
    // 10, so the gain is not capped at 1.
    for (const Case c : {Case{100, 0, 1, 1}, Case{0, 0, 0, 0}, Case{1000, 0, 10, 10}, Case{100, 100, 0, 1},
                         Case{100, -50, 1, 0.5f}, Case{50, 50, 0.25f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.balance);
        out->volume.setValue(c.volume, 0);
        out->balance.setValue(c.balance, 0);
        Render::RenderAudioObject audio;
        audio.scene = scene.get();
        audio.resetObject(object);
        // The target starts with levels of its own, so overwriting instead of adding would show.
        // For volume 50 and balance 50 the left ends at 0.5 + 0.25 * 0.4 = 0.6.
        auto target = block(16, 2, 0.5f, 0.25f);
        std::unique_ptr<Media::AudioBlockBuffer> source = block(16, 2, 0.4f, 0.2f);
        out->outputAudio(audio, *target, source);
        EXPECT_NEAR(target->getChannel(0)[3], 0.5f + c.left * 0.4f, 1e-6f);
        EXPECT_NEAR(target->getChannel(1)[3], 0.25f + c.right * 0.2f, 1e-6f);
    }
}

TEST_F(OutputEffectTest, MixingAddsExactlyTheShorterLength)
{
    struct Case {
        uint32_t target, source, targetChannels, sourceChannels;
    };
    // Covers a shorter and a longer source, stereo into mono, mono into stereo, and an empty
    // target, for which no sample is compared.
    for (const Case c : {Case{20, 11, 2, 2}, Case{11, 20, 2, 2}, Case{13, 13, 1, 2}, Case{13, 5, 2, 1}, Case{0, 8, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.target << " <- " << c.source);
        Render::RenderAudioObject audio;
        audio.leftGain = 0.5f;
        audio.rightGain = 2;
        auto target = block(c.target, c.targetChannels, 1, 1);
        auto source = block(c.source, c.sourceChannels, 0.25f, 0.5f);
        // Whatever lies in the source's padding past its samples must not be mixed.
        const uint32_t padded = (c.source + 7) / 8 * 8;
        // This writes past the sample count and relies on allocate giving each channel room up to
        // a multiple of 8: 11 samples have 5 more places to fill. At 1000 each, one mixed by
        // mistake could not be missed.
        for (uint32_t i = c.source; i < padded; ++i)
            for (uint32_t ch = 0; ch < 2; ++ch)
                source->getChannel(ch)[i] = 1000;
        Effect::OutputAudioEffect::mixAudio(audio, *target, *source);
        const float left = c.sourceChannels == 1 ? 0.5f : 0.25f; // a mono source feeds both sides
        for (uint32_t i = 0; i < c.target; ++i) {
            const bool mixed = i < c.source;
            // A mono target takes the sum of both sides after their gains: 1 + 0.5 * 0.25 + 2 *
            // 0.5 = 2.125.
            if (c.targetChannels == 1) {
                EXPECT_FLOAT_EQ(target->getChannel(0)[i], mixed ? 1 + 0.5f * left + 2 * 0.5f : 1) << i;
            } else {
                EXPECT_FLOAT_EQ(target->getChannel(0)[i], mixed ? 1 + 0.5f * left : 1) << i;
                EXPECT_FLOAT_EQ(target->getChannel(1)[i], mixed ? 1 + 2 * 0.5f : 1) << i;
            }
        }
    }
}

// A file's 16-bit frames lent from the cache mix bit for bit as the float
// block of the same samples does, over exactly the shorter length, into a
// stereo or a mono target, from any start in the block.
TEST_F(OutputEffectTest, LentSixteenBitFramesMixAsTheirFloatBlock)
{
    constexpr uint32_t Frames = 45;
    auto pcm = std::make_shared<Media::AudioBlockBuffer>();
    pcm->allocatePcm16(Frames);
    const int16_t extremes[] = {-32768, 32767, 0, -1, 1, 12345, -20001};
    // The values are interleaved, left then right, so 45 frames take 90 of them. After the seven
    // extremes the rest are spread over the 16-bit range: i = 7 gives 55433 - 32768 = 22665. Where
    // the unsigned subtraction wraps, the cast to int16_t brings back the negative value.
    for (uint32_t i = 0; i < 2 * Frames; ++i)
        pcm->pcm16Frames()[i] = i < 7 ? extremes[i] : int16_t((i * 7919u) % 65536u - 32768);
    auto floats = std::make_shared<Media::AudioBlockBuffer>();
    floats->allocate(Frames, 2);
    Media::widenPcm16Stereo(pcm->pcm16Frames(), Frames, floats->getChannel(0), floats->getChannel(1));
    // Widening divides by 32768, so the lowest sample becomes exactly -1 and the highest stays
    // just under 1.
    EXPECT_EQ(floats->getChannel(0)[0], -1.0f);
    EXPECT_EQ(floats->getChannel(1)[0], 32767.0f / 32768.0f);

    struct Case {
        uint32_t start, samples, target, targetChannels;
    };
    // The runs cover the whole block, odd starts, a target shorter than the run (30 into 13), a
    // mono target, and a run of no samples, which must leave the target untouched.
    for (const Case c : {Case{0, 45, 48, 2}, Case{3, 21, 40, 2}, Case{5, 30, 13, 2}, Case{1, 17, 24, 1}, Case{9, 0, 8, 2}}) {
        SCOPED_TRACE(testing::Message() << c.start << " +" << c.samples << " into " << c.target << " x" << c.targetChannels);
        Render::RenderAudioObject audio;
        // Neither gain is exact in binary, so multiplying or adding in a different order on the
        // two paths is likely to show in the last bits.
        audio.leftGain = 0.3f;
        audio.rightGain = 1.7f;
        auto fromPcm = block(c.target, c.targetChannels, 0.1f, -0.6f);
        auto fromFloats = block(c.target, c.targetChannels, 0.1f, -0.6f);
        Render::mixAudio(audio, *fromPcm, Media::AudioBlockRun{pcm, c.start, c.samples});
        Render::mixAudio(audio, *fromFloats, Media::AudioBlockRun{floats, c.start, c.samples});
        const uint32_t mixed = std::min(c.samples, c.target);
        for (uint32_t ch = 0; ch < c.targetChannels; ++ch)
            for (uint32_t i = 0; i < c.target; ++i) {
                const float got = fromPcm->getChannel(ch)[i];
                // Comparing bits is stricter than comparing floats, which would let 0 and -0 pass
                // as equal.
                ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(fromFloats->getChannel(ch)[i]))
                    << i << " channel " << ch;
                if (i >= mixed) {
                    // Past the mixed length the starting level must remain; for mono that is -0.6,
                    // the right level, which block writes last.
                    ASSERT_EQ(got, c.targetChannels == 1 ? -0.6f : ch == 0 ? 0.1f : -0.6f) << i;
                }
            }
    }
}

TEST_F(OutputEffectTest, TheGroupAudioControlsGainsJoinTheMix)
{
    // The enclosing group audio control's factors stay 1 until a control sets them.
    auto group = std::make_shared<Render::ControlView>(std::make_shared<Edit::Object>(), nullptr);
    auto movie = std::dynamic_pointer_cast<Effect::MovieOutput>(effects->createEffect(Effect::MovieOutput::Name));
    ASSERT_TRUE(movie);
    struct Case {
        float groupLeft, groupRight;
        double volume;
        float left, right;
    };
    // The gain heard is the group's factor times volume / 100: factor 0.5 at volume 50 gives 0.25
    // on the left, and the untouched right side gives 0.5.
    for (const Case c : {Case{1, 1, 100, 1, 1}, Case{0.5f, 1, 100, 0.5f, 1}, Case{0.5f, 1, 50, 0.25f, 0.5f},
                         Case{1, 0, 200, 2, 0}}) {
        SCOPED_TRACE(testing::Message() << c.groupLeft << " " << c.groupRight << " " << c.volume);
        group->leftFactor = c.groupLeft;
        group->rightFactor = c.groupRight;
        movie->volume.setValue(c.volume, 0);
        Render::RenderAudioObject audio;
        audio.scene = scene.get();
        audio.resetObject(object);
        audio.groupAudioControl = group;
        // A silent target leaves just the source times its gain to compare.
        auto target = block(16, 2, 0, 0);
        std::unique_ptr<Media::AudioBlockBuffer> source = block(16, 2, 0.4f, 0.2f);
        movie->outputAudio(audio, *target, source);
        EXPECT_FLOAT_EQ(target->getChannel(0)[15], c.left * 0.4f);
        EXPECT_FLOAT_EQ(target->getChannel(1)[15], c.right * 0.2f);
        // With factor 0.5 and volume 50 the left gain stays 0.5 although the mix used 0.25. The
        // expected value is worked out in double and then narrowed, since the comparison is exact.
        EXPECT_EQ(audio.leftGain, float(c.volume * 0.01)) << "the object's own gains exclude the group's";
    }
}

TEST_F(OutputEffectTest, TheDrawingOutputsShareOneCommonResourcePerClass)
{
    auto video = std::dynamic_pointer_cast<Effect::VideoOutput>(effects->createEffect(Effect::VideoOutput::Name));
    auto again = std::dynamic_pointer_cast<Effect::VideoOutput>(effects->createEffect(Effect::VideoOutput::Name));
    auto movie = std::dynamic_pointer_cast<Effect::MovieOutput>(effects->createEffect(Effect::MovieOutput::Name));
    ASSERT_TRUE(video && again && movie);
    ASSERT_TRUE(video->common);
    // Pointers are compared, so two effects of one class must hold the same record, not equal
    // copies.
    EXPECT_EQ(video->common, again->common);
    EXPECT_NE(video->common, movie->common) << "one record per registered class";
    ASSERT_TRUE(movie->common && movie->common->constants.buffer);
    EXPECT_EQ(movie->common->constants.buffer->size(), 160u);
    // An instance made outside the registry holds none until it is handed one.
    auto loose = std::make_shared<Effect::VideoOutput>();
    EXPECT_FALSE(loose->common);
    // Sharing hands over the other effect's record itself, as the pointer comparison below shows.
    loose->shareResource(*video);
    EXPECT_EQ(loose->common, video->common);
}
