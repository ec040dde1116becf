// The filters whose passes were rebuilt for speed (tiled compute passes,
// running sums, passes merged, loads without bounds tests inside the
// picture) against the straightforward passes they replace, on a 1920 x 1080 object picture at typical parameters: the
// straightforward passes still run here, from the program's own pieces or,
// where the program no longer has them, from their shaders kept beside this
// test (tests/effects/filters/before). Each picture may differ by one 8-bit
// level at most (the rounding of intermediate pictures and running sums),
// and never holds a value that is not a number or infinite. The small
// pictures of the other filter tests hold the new passes to the formulas.
#include "effects/filters/blur/blur_direction_filter.h"
#include "effects/filters/blur/blur_filter.h"
#include "effects/filters/blur/bokeh_filter.h"
#include "effects/filters/blur/bokashi_filter.h"
#include "effects/filters/light/bloom_filter.h"
#include "effects/filters/light/glow_filter.h"
#include "effects/filters/decoration/decoration_filters.h"
#include "effects/filters/light/light_filter.h"
#include "effects/filters/light/list_draw.h"
#include "media/state_list.h"
#include "tests/effects/filters/filter_fixture.h"

#include "tests/effects/filters/before/direction_blur.ps.hlsl.h"
#include "tests/effects/filters/before/glow_streak.ps.hlsl.h"
#include "tests/effects/filters/before/light_h.ps.hlsl.h"
#include "tests/effects/filters/before/light_h_grow.ps.hlsl.h"
#include "tests/effects/filters/before/light_v_alpha.ps.hlsl.h"
#include "tests/effects/filters/before/light_v_grow_alpha.ps.hlsl.h"
#include "tests/effects/filters/before/light_v_inverse_alpha.ps.hlsl.h"
#include "tests/effects/filters/before/radial_blur.ps.hlsl.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace FilterTest {
namespace {

using namespace Effect;
using namespace Effect::FilterPass;

constexpr int W = 1920, H = 1080;

// An object as the filters meet it: a transparent margin, an opaque body
// with an anti-aliased oval edge, smooth shading, bright highlights, fine
// stripes and a band of per-pixel noise, and a half-transparent corner.
Image objectPicture()
{
    Image image = blank(W, H);
    uint32_t seed = 5;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float u = (x + 0.5f - W / 2.0f) / (W * 0.45f), v = (y + 0.5f - H / 2.0f) / (H * 0.42f);
            // Coverage of the oval, one pixel wide at its edge.
            const float d = (std::sqrt(u * u + v * v) - 1) * W * 0.45f;
            float a = std::clamp(0.5f - d, 0.0f, 1.0f);
            if (x > W * 0.75f && y > H * 0.7f)
                a *= 0.5f;
            float r = 0.2f + 0.6f * x / W, g = 0.3f + 0.5f * y / H, b = 0.5f + 0.4f * std::sin(x * 0.01f + y * 0.02f);
            if ((x / 3) % 7 == 0 && y < H / 2)
                r = g = b = 0.05f; // stripes
            const float hx = x - W * 0.35f, hy = y - H * 0.4f;
            if (hx * hx + hy * hy < 90.0f * 90.0f)
                r = g = b = 1.0f; // a highlight
            if (y > H * 0.55f && y < H * 0.65f) {
                seed = seed * 1664525u + 1013904223u;
                b = static_cast<float>(seed >> 8) / 16777216.0f;
            }
            image(x, y) = {r * a, g * a, b * a, a};
        }
    return stored(image);
}

class FasterPassTest : public FilterFixture {
protected:
    // Within one 8-bit level of the straightforward pass, every value finite.
    ::testing::AssertionResult withinOneLevel(const Media::ResourceBuffer& got, const Media::ResourceBuffer& want,
                                              const char* what)
    {
        if (got.getWidth() != want.getWidth() || got.getHeight() != want.getHeight())
            return ::testing::AssertionFailure() << "size " << got.getWidth() << "x" << got.getHeight() << ", want "
                                                 << want.getWidth() << "x" << want.getHeight();
        const Image a = download(got), b = download(want);
        float worst = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i)
            for (int c = 0; c < 4; ++c) {
                const float g = a.pixels[i][c], w = b.pixels[i][c];
                if (!std::isfinite(g) || !std::isfinite(w))
                    return ::testing::AssertionFailure() << "pixel (" << i % a.width << ", " << i / a.width
                                                         << ") channel " << c << ": " << g << " against " << w;
                worst = std::max(worst, std::fabs(g - w) * 255 / std::max(1.0f, std::fabs(w)));
            }
        std::printf("%s: largest difference %.4f levels\n", what, worst);
        if (worst > 1)
            return ::testing::AssertionFailure() << what << ": " << worst << " levels apart";
        return ::testing::AssertionSuccess();
    }

    // The whole picture, or a 480 x 270 part of it across the oval's edge for
    // the cases that would keep the straightforward passes long at work.
    std::unique_ptr<Media::ResourceBuffer> picture(bool whole = true) { return upload(whole ? source : part); }

    // A 480 x 270 part of the object picture from (left, top).
    Image crop(int left, int top) const
    {
        Image p = blank(480, 270);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p(x, y) = source.at(x + left, y + top);
        return p;
    }

    Image source = objectPicture();
    Image part = crop(40, 700);
};

// 縁取り: the tiled compute pass and the early pixel pass (the picture drawn
// over its border in the same pass) against the pixel shader and the
// separate over-draw. (The pattern's tiled pass is held to the formula by
// the pattern test.) The parts of the object picture hold opaque areas, the
// transparent margin (the early pass's reach map) and the anti-aliased edge.
TEST_F(FasterPassTest, BorderFasterPassesMatchThePixelPass)
{
    auto& border = core<BorderFilter>();
    const struct {
        int size, softness;
        bool whole;
    } cases[] = {{5, 5, true}, {8, 0, false}, {3, 40, false}, {1, 100, false}, {BorderFilter::MaxTileSize, 20, false}};
    for (const auto& c : cases)
        for (const auto fastPath : {BorderFilter::Path::Tile, BorderFilter::Path::Early}) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << " softness " << c.softness << " path "
                                            << static_cast<int>(fastPath));
            auto image = picture(c.whole);
            const ColorF colour{1, 0.5f, 0.25f, 1};
            const std::wstring path;
            auto fast = border.drawBorder(*image, c.size, c.softness, colour, path, fastPath, true);
            auto slow = border.drawBorder(*image, c.size, c.softness, colour, path, BorderFilter::Path::Pixel, true);
            EXPECT_TRUE(withinOneLevel(*fast, *slow, "縁取り"));
            // The border alone (the core's own result).
            fast = border.drawBorder(*image, c.size, c.softness, colour, path, fastPath, false);
            slow = border.drawBorder(*image, c.size, c.softness, colour, path, BorderFilter::Path::Pixel, false);
            EXPECT_TRUE(withinOneLevel(*fast, *slow, "縁取り, the border alone"));
        }
}

// レンズブラー: one tiled pass against the exponential scale, the kernel
// pixel shader and the logarithm as three passes with half-precision
// pictures between them.
TEST_F(FasterPassTest, LensBlurTiledPassMatchesTheThreePasses)
{
    const struct {
        int range, shape;
        double light;
        bool fixed, whole;
    } cases[] = {{5, 1, 32, false, true}, {12, 6, 60, false, false}, {8, 2, 0, true, false}, {3, 7, 45, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " shape " << c.shape << " light " << c.light);
        auto f = make<BokehFilter>();
        f->range.setValue(c.range, 0);
        f->light.setValue(c.light, 0);
        f->shape.value = c.shape;
        f->fixedSize.value = c.fixed;
        auto fast = f->filterVideo(render, picture(c.whole));
        const float g = 1.0f + 0.15f * static_cast<float>(c.light);
        auto slow = core<BokehFilter>().stepwise(picture(c.whole), g, c.shape, c.range, c.fixed);
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "レンズブラー"));
    }
}

// ライト as it was drawn: the five window shaders of one axis each.
class LightBefore {
public:
    LightBefore()
    {
        load(horizontalGrow, light_h_grow_ps_hlsl);
        load(verticalGrowAlpha, light_v_grow_alpha_ps_hlsl);
        load(horizontal, light_h_ps_hlsl);
        load(verticalAlpha, light_v_alpha_ps_hlsl);
        load(verticalInverseAlpha, light_v_inverse_alpha_ps_hlsl);
    }
    Effect::Picture run(Effect::Picture picture, float s, int f, float q, bool back, const ColorF& c)
    {
        float inner = s, outer = s;
        if (q > 0)
            inner = (1 - q) * s;
        else if (q < 0)
            outer = (1 + q) * s;
        constants.block = {{c.r, c.g, c.b, 1}, f, 0, {}};
        const float window = static_cast<float>(2 * f + 1);
        const int w = widthOf(*picture), h = heightOf(*picture);
        auto draw = [&](Media::PixelShader& shader, Media::ResourceBuffer& target, Media::ResourceBuffer& source,
                        float divive, Platform::Gpu::BlendState* blend) {
            constants.block.divive = divive;
            constants.upload();
            shader.draw(target, source, &constants.buffer, blend);
        };
        if (inner > 0) {
            Effect::Picture column = newPicture(w, h);
            draw(back ? verticalInverseAlpha : verticalAlpha, *column, *picture, 1 / window, nullptr);
            draw(horizontal, *picture, *column, (back ? inner : inner * 0.5f) / window,
                 ListDraw::blend(Shader::BlendStateList::AddInsideTarget));
        }
        if (outer > 0) {
            Effect::Picture column = newPicture(w, h + 2 * f);
            draw(verticalGrowAlpha, *column, *picture, 1 / window, nullptr);
            Effect::Picture halo = newPicture(w + 2 * f, h + 2 * f);
            draw(horizontalGrow, *halo, *column, outer / window, nullptr);
            ListDraw::copyOffset(*halo, *picture, -f, -f, ListDraw::blend(Shader::BlendStateList::Over));
            return halo;
        }
        return picture;
    }

private:
    struct Block {
        float color[4];
        int32_t range;
        float divive;
        float pad[2];
    };
    Media::PixelShader horizontalGrow, verticalGrowAlpha, horizontal, verticalAlpha, verticalInverseAlpha;
    ConstantSet<Block> constants;
};

TEST_F(FasterPassTest, LightRunningSumsMatchTheWindowShaders)
{
    LightBefore before;
    const struct {
        double strength, spread, ratio;
        bool back, whole;
    } cases[] = {{100, 25, 0, false, true}, {250, 60, 40, false, false}, {150, 12, -100, false, false},
                 {80, 30, 100, false, false}, {120, 25, 30, true, false}, {200, 8, -40, true, false},
                 // Windows wider than the rings hold: the leaving values loaded again.
                 {100, 128, 20, false, false}, {90, 200, 0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "strength " << c.strength << " spread " << c.spread << " ratio " << c.ratio
                                        << " back " << c.back);
        auto f = make<LightFilter>();
        f->strength.setValue(c.strength, 0);
        f->spread.setValue(c.spread, 0);
        f->ratio.setValue(c.ratio, 0);
        f->backLight.value = c.back;
        f->colour.r = 255, f->colour.g = 200, f->colour.b = 120;
        auto fast = f->filterVideo(render, picture(c.whole));
        auto slow = before.run(picture(c.whole), static_cast<float>(c.strength * 0.01), static_cast<int>(c.spread),
                               static_cast<float>(c.ratio * 0.01), c.back, {1, 200 / 255.0f, 120 / 255.0f, 1});
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "ライト"));
    }
    // A picture whose canvas with the halo would pass the size limit: without
    // the halo every row still gets its inner light.
    Image tall = blank(6, 16370);
    for (int y = 0; y < tall.height; ++y)
        for (int x = 0; x < tall.width; ++x) {
            const float a = (x + y / 7) % 3 == 0 ? 0.0f : 1.0f;
            tall(x, y) = {0.5f * a, 0.25f * a, 0.75f * a, a};
        }
    for (bool back : {false, true}) {
        auto f = make<LightFilter>();
        f->spread.setValue(20, 0);
        f->ratio.setValue(-100, 0);
        f->backLight.value = back;
        auto fast = f->filterVideo(render, upload(tall));
        auto slow = before.run(upload(tall), 1, 20, -1, back, {1, 1, 1, 1});
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "ライト near the size limit"));
    }
}

// ぼかし's compute walks (both boxes of an axis in one pass, the middle of
// each line walked without edge tests) against the four one-box pixel
// passes, in every edge mode: the whole picture at the bench's radius, and
// parts of it at small radii, at radii whose windows cover most of a line,
// at the rings' limit and past it (the walk that loads again), and with one
// axis shortened.
TEST_F(FasterPassTest, BlurComputeWalksMatchTheBoxPasses)
{
    auto& blur = core<BokashiFilter>();
    const struct {
        int range;
        float aspect;
        int mode;
        bool whole;
    } cases[] = {{10, 0, BokashiFilter::Grow, true},    {10, 0, BokashiFilter::Clamp, false},
                 {3, 0, BokashiFilter::Transparent, false}, {50, 0.4f, BokashiFilter::Grow, false},
                 {1, 0, BokashiFilter::Clamp, false},  {7, -0.5f, BokashiFilter::Transparent, false},
                 {254, 0, BokashiFilter::Clamp, false}, {260, 0, BokashiFilter::Transparent, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " aspect " << c.aspect << " mode " << c.mode);
        auto fast = blur.blurImage(picture(c.whole), c.range, c.aspect, c.mode, BokashiFilter::Path::Compute);
        auto slow = blur.blurImage(picture(c.whole), c.range, c.aspect, c.mode, BokashiFilter::Path::Pixel);
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "ぼかし"));
    }
}

// 発光: each layer blurred from the light itself and added onto the canvas
// by the blur's last pass (on a growing canvas, from the part of the light
// that holds light only), against a copy of the whole light blurred into a
// layer of its own and then added. Cases: the whole picture, a part lit in
// one corner, サイズ固定, and a light dark everywhere.
TEST_F(FasterPassTest, BloomLayersAddedByTheBlurMatchSeparateLayers)
{
    auto& blurCore = core<BokashiFilter>();
    const struct {
        double strength, spread, speed, threshold;
        bool fixed;
        int left, top; // the part of the picture (-1: the whole)
    } cases[] = {{100, 250, 0, 80, false, -1, -1},
                 {200, 60, 30, 80, false, 500, 300},
                 {200, 60, 30, 80, true, 40, 700},
                 {100, 40, 10, 200, false, 40, 700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spread " << c.spread << " fixed " << c.fixed << " at " << c.left);
        auto input = [&] { return c.left < 0 ? picture() : upload(crop(c.left, c.top)); };
        auto f = make<BloomFilter>();
        f->strength.setValue(c.strength, 0);
        f->spread.setValue(c.spread, 0);
        f->speed.setValue(c.speed, 0);
        f->threshold.setValue(c.threshold, 0);
        f->fixedSize.value = c.fixed;
        auto fast = f->filterVideo(render, input());

        auto picture = input();
        const int w = widthOf(*picture), h = heightOf(*picture);
        auto light = ListDraw::extractLight(*picture, static_cast<float>(c.threshold * 0.01),
                                            BloomFilter::gain(static_cast<float>(c.strength * 0.01)), nullptr);
        const int L = static_cast<int>(c.spread);
        auto canvas =
            c.fixed ? picture->copyToCanvas(w, h, 0, 0) : picture->copyToCanvas(w + 2 * L, h + 2 * L, L, L);
        for (int r : BloomFilter::radii(L, static_cast<int>(c.speed))) {
            auto layer = blurCore.blurImage(light->clone(), r, 0,
                                            c.fixed ? BokashiFilter::Transparent : BokashiFilter::Grow);
            ListDraw::copyOffset(*canvas, *layer, (widthOf(*layer) - widthOf(*canvas)) / 2,
                                 (heightOf(*layer) - heightOf(*canvas)) / 2,
                                 ListDraw::blend(Shader::BlendStateList::AddColorOver));
        }
        EXPECT_TRUE(withinOneLevel(*fast, *canvas, "発光"));
    }
}

// The lit part of a light: whole 16 x 16 cells, cut at the light's edges;
// a value that is not a number counts as light.
TEST_F(FasterPassTest, BloomLitBoxHoldsEveryLitTexel)
{
    const struct {
        std::vector<std::pair<int, int>> lit;
        float value;
        std::array<int, 4> box;
    } cases[] = {
        {{}, 1, {0, 0, 0, 0}},
        {{{37, 3}}, 1, {32, 0, 8, 16}},
        {{{0, 0}, {16, 17}}, 0.001f, {0, 0, 32, 20}},
        {{{15, 19}}, std::nanf(""), {0, 16, 16, 4}},
    };
    for (const auto& c : cases) {
        Image light = blank(40, 20);
        for (const auto& [x, y] : c.lit)
            light(x, y) = {0, 0, 0, c.value};
        EXPECT_EQ(BloomFilter::litBox(*upload(light)), c.box);
    }
}

// 放射ブラー and 方向ブラー load the texels of pixels whose samples all lie in
// the picture without a bounds test (放射ブラー also leaves out the samples
// outside the picture): the same picture as their shaders with the test at
// every load, which run here in their place.
class InsideSamplesTest : public FasterPassTest {
protected:
    template <class Run>
    std::unique_ptr<Media::ResourceBuffer> withShader(Media::PixelShader& used, const uint32_t* code, size_t bytes,
                                                      Run&& run)
    {
        Media::PixelShader before;
        before.loadFromMemory(code, bytes);
        // The device service binds by the shader object's address: the
        // object whose code is swapped must be bound anew each time.
        auto swap = [&] {
            std::swap(used.shader, before.shader);
            if (d3d->currentPixelShader == &used)
                d3d->currentPixelShader = nullptr;
        };
        swap();
        auto out = run();
        swap();
        return out;
    }
};

// Cases: the default, an uneven canvas, 閃光's zoom of 4 (most of the canvas
// outside the picture), the centre far outside the picture, サイズ固定, the
// strengths near 0 and 80, and the centre on a pixel's centre (a sample
// segment of length 0); most centres lie on texel corners. Each with the
// shader's own choice between walking the texels and loading every sample,
// and with the walk everywhere (also where a sample crosses several texel
// edges). On the object picture or parts of it (noise, stripes, a one-pixel
// edge, flat areas; the strong zooms on a 160 x 90 part, whose canvas and
// sample count grow with the part) and on flat colour, where only the
// samples inside the picture count.
TEST_F(InsideSamplesTest, RadialBlur)
{
    auto f = make<BlurFilter>();
    enum Content { Whole, Part, Small, Flat };
    Image small = blank(160, 90);
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            small(x, y) = source.at(x + 560, y + 560); // the noise band, the oval's edge, the highlight's rim
    const Image flat = solid(160, 90, {0.5f, 0.25f, 0.75f, 1});
    const struct {
        double strength, x, y;
        bool fixed;
        Content content;
    } cases[] = {
        {20, 0, 0, false, Whole},       {35, -100, 0, false, Part},    {75, 0, 0, false, Small},
        {75, 0, 0, false, Flat},        {60, 200, -130, false, Small}, {60, 200, -130, false, Flat},
        {50, 120, 90, true, Part},      {0.01, 30, 20, false, Part},   {79.99, -10, 70, false, Small},
        {79.99, 0, 0, true, Small},     {79.99, 0, 0, true, Flat},     {40, 0.5, 0.5, false, Part},
    };
    const float defaultWalk = f->walkBelow;
    for (const auto& c : cases) {
        f->range.setValue(c.strength, 0);
        f->x.setValue(c.x, 0);
        f->y.setValue(c.y, 0);
        f->fixedSize.value = c.fixed;
        auto run = [&] {
            render.drawState = {};
            return f->filterVideo(render, c.content == Small  ? upload(small)
                                          : c.content == Flat ? upload(flat)
                                                              : picture(c.content == Whole));
        };
        auto slow = withShader(f->commonResource()->shader, radial_blur_ps_hlsl, sizeof radial_blur_ps_hlsl, run);
        for (float walkBelow : {defaultWalk, 1e9f}) {
            SCOPED_TRACE(testing::Message() << "strength " << c.strength << " at " << c.x << ", " << c.y
                                            << (c.fixed ? " fixed" : "") << " content " << c.content
                                            << " walking under " << walkBelow);
            f->walkBelow = walkBelow;
            EXPECT_TRUE(withinOneLevel(*run(), *slow, "放射ブラー"));
        }
        f->walkBelow = defaultWalk;
    }
}

TEST_F(InsideSamplesTest, DirectionBlur)
{
    auto f = make<BlurDirectionFilter>();
    for (const auto& [length, whole] : {std::pair{20.0, true}, std::pair{75.0, false}}) {
        f->range.setValue(length, 0);
        auto run = [&, whole = whole] { return f->filterVideo(render, picture(whole)); };
        auto fast = run();
        auto slow =
            withShader(f->commonResource()->shader, direction_blur_ps_hlsl, sizeof direction_blur_ps_hlsl, run);
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "方向ブラー"));
    }
}

// グロー's streaks as they were drawn: one streak pixel shader draw each,
// added onto the cleared canvas with the add-light blend.
class GlowBefore {
public:
    GlowBefore() { load(shader, glow_streak_ps_hlsl); }
    void draw(Media::ResourceBuffer& canvas, Media::ResourceBuffer& light, const GlowFilter::Streak* streaks, int count)
    {
        const float clear[4] = {0, 0, 0, 0};
        canvas.clearRenderTargetView(clear);
        for (int i = 0; i < count; ++i) {
            const GlowFilter::Streak& s = streaks[i];
            if (!(s.length > 0))
                continue;
            const int n = GlowFilter::sampleCount(light, s.length);
            Block& b = constants.block;
            b = {};
            GlowFilter::stepOf(s.length, n, s.angle, b.step);
            b.offset[0] = (static_cast<float>(widthOf(light)) - static_cast<float>(widthOf(canvas))) * 0.5f;
            b.offset[1] = (static_cast<float>(heightOf(light)) - static_cast<float>(heightOf(canvas))) * 0.5f;
            b.stepRatio = s.stepRatio;
            b.sampleNum = n;
            constants.upload();
            shader.draw(canvas, light, &constants.buffer, ListDraw::blend(Shader::BlendStateList::AddColorOver));
        }
    }

private:
    struct Block {
        float offset[2];
        float step[2];
        float stepRatio;
        int32_t sampleNum;
        float pad[2];
    };
    Media::PixelShader shader;
    ConstantSet<Block> constants;
};

// All streaks in one compute pass, leaving out the runs of samples and the
// groups that reach no light, against one pixel shader draw per streak: on the light of the object
// picture and of a part of it around its highlight (bright there, dark
// elsewhere) and on single lit texels at
// the far reach of a streak, where a group that skips wrongly would lose a
// streak's end.
TEST_F(FasterPassTest, GlowStreaksInOnePassMatchTheStreakDraws)
{
    auto& glow = core<GlowFilter>();
    GlowBefore before;
    using S = GlowFilter::Streak;
    const struct {
        const char* what;
        bool whole;
        int grow; // the canvas margin (0: サイズ固定)
        std::vector<S> streaks;
    } cases[] = {
        {"クロス(4本)", true, 50, {{50, 1, 25}, {50, 1, 115}}},
        {"クロス(6本) at 比率 60", false, 0, {{80, 0.6f, 10}, {80, 0.6f, 130}, {80, 0.6f, -110}}},
        {"クロス(12本), a streak of length 0", false, 120,
         {{120, 1, 0}, {0, 1, 30}, {120, 1, 60}, {0, 1, 90}, {120, 1, 120}, {0, 1, 150}}},
        {"ライン", false, 7, {{7, 1, 90}}},
        {"ライン longer than 512 steps (runs of 9)", false, 20, {{600, 1, 70}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto input = c.whole ? picture() : upload(crop(500, 300));
        auto light = ListDraw::extractLight(*input, 0.8f, 12.8f, nullptr);
        const int w = widthOf(*light) + 2 * c.grow, h = heightOf(*light) + 2 * c.grow;
        auto fast = newPicture(w, h), slow = newPicture(w, h);
        const int count = static_cast<int>(c.streaks.size());
        glow.drawStreaks(*fast, *light, c.streaks.data(), count);
        before.draw(*slow, *light, c.streaks.data(), count);
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "グロー"));
    }
    // One lit texel in a dark 203 x 117 light, at cell corners and edges.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 16}, std::pair{202, 116}, std::pair{100, 47}}) {
        SCOPED_TRACE(testing::Message() << "lit texel " << x << ", " << y);
        Image dark = blank(203, 117);
        dark(x, y) = {3, 2, 1, 1};
        auto light = upload(dark);
        const S streaks[] = {{60, 1, 25}, {60, 0.5f, 200}};
        auto fast = newPicture(203 + 120, 117 + 120), slow = newPicture(203 + 120, 117 + 120);
        glow.drawStreaks(*fast, *light, streaks, 2);
        before.draw(*slow, *light, streaks, 2);
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "グロー, one lit texel"));
    }
}

} // namespace
} // namespace FilterTest
