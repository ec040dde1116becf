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

#include <cmath>
#include <cstdio>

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

    Image source = objectPicture();
    Image part = [this] {
        Image p = blank(480, 270);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p(x, y) = source.at(x + 40, y + 700);
        return p;
    }();
};

// 縁取り: the tiled compute pass (the picture drawn over its border in the
// same pass) against the pixel shader and the separate over-draw. (The
// pattern's tiled pass is held to the formula by the pattern test.)
TEST_F(FasterPassTest, BorderTiledPassMatchesThePixelPass)
{
    auto& border = core<BorderFilter>();
    const struct {
        int size, softness;
        bool whole;
    } cases[] = {{5, 5, true}, {8, 0, false}, {3, 40, false}, {1, 100, false}, {BorderFilter::MaxTileSize, 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " softness " << c.softness);
        auto image = picture(c.whole);
        const ColorF colour{1, 0.5f, 0.25f, 1};
        const std::wstring path;
        auto fast = border.drawBorder(*image, c.size, c.softness, colour, path, BorderFilter::Path::Tile, true);
        auto slow = border.drawBorder(*image, c.size, c.softness, colour, path, BorderFilter::Path::Pixel, true);
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "縁取り"));
        // The border alone (the core's own result).
        fast = border.drawBorder(*image, c.size, c.softness, colour, path, BorderFilter::Path::Tile, false);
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
                 {80, 30, 100, false, false}, {120, 25, 30, true, false}, {200, 8, -40, true, false}};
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

// 発光: each layer blurred from the light itself and added onto the canvas
// by the blur's last pass, against a copy of the light blurred into a layer
// of its own and then added.
TEST_F(FasterPassTest, BloomLayersAddedByTheBlurMatchSeparateLayers)
{
    auto& blurCore = core<BokashiFilter>();
    const struct {
        double strength, spread, speed;
        bool fixed, whole;
    } cases[] = {{100, 250, 0, false, true}, {200, 60, 30, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spread " << c.spread << " fixed " << c.fixed);
        auto f = make<BloomFilter>();
        f->strength.setValue(c.strength, 0);
        f->spread.setValue(c.spread, 0);
        f->speed.setValue(c.speed, 0);
        f->fixedSize.value = c.fixed;
        auto fast = f->filterVideo(render, picture(c.whole));

        auto input = picture(c.whole);
        const int w = widthOf(*input), h = heightOf(*input);
        auto light = ListDraw::extractLight(*input, 0.8f, BloomFilter::gain(static_cast<float>(c.strength * 0.01)),
                                            nullptr);
        const int L = static_cast<int>(c.spread);
        auto canvas = c.fixed ? input->copyToCanvas(w, h, 0, 0) : input->copyToCanvas(w + 2 * L, h + 2 * L, L, L);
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

// 放射ブラー, 方向ブラー and グロー's streaks load the texels of pixels whose
// samples all lie in the picture without a bounds test: the same picture as
// their shaders with the test at every load, which run here in their place.
class InsideSamplesTest : public FasterPassTest {
protected:
    template <class Run>
    std::unique_ptr<Media::ResourceBuffer> withShader(Media::PixelShader& used, const uint32_t* code, size_t bytes,
                                                      Run&& run)
    {
        Media::PixelShader before;
        before.loadFromMemory(code, bytes);
        std::swap(used.shader, before.shader);
        auto out = run();
        std::swap(used.shader, before.shader);
        return out;
    }
};

TEST_F(InsideSamplesTest, RadialBlur)
{
    auto f = make<BlurFilter>();
    const struct {
        double strength, x;
        bool whole;
    } cases[] = {{20, 0, true}, {35, -100, false}};
    for (const auto& c : cases) {
        f->range.setValue(c.strength, 0);
        f->x.setValue(c.x, 0);
        auto run = [&] {
            render.drawState = {};
            return f->filterVideo(render, picture(c.whole));
        };
        auto fast = run();
        auto slow = withShader(f->commonResource()->shader, radial_blur_ps_hlsl, sizeof radial_blur_ps_hlsl, run);
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "放射ブラー"));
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

TEST_F(InsideSamplesTest, GlowStreaks)
{
    auto f = make<GlowFilter>();
    for (const auto& [shape, whole] : {std::pair{GlowFilter::Cross4, true}, std::pair{GlowFilter::Cross6, false}}) {
        f->shape.value = shape;
        auto run = [&, whole = whole] { return f->filterVideo(render, picture(whole)); };
        auto fast = run();
        auto slow =
            withShader(f->commonResource()->streakShader, glow_streak_ps_hlsl, sizeof glow_streak_ps_hlsl, run);
        EXPECT_TRUE(withinOneLevel(*fast, *slow, "グロー"));
    }
}

} // namespace
} // namespace FilterTest
