/*
 * Draws outlines, drop shadows and bevelled edges. The outline sums the picture's alpha under a
 * cone of weights; drawBorder picks among an early-out pixel pass, a tiled compute pass, a plain
 * pixel pass and, for large sizes, a pass over a reduced picture. The shadow is a tinted, blurred
 * copy placed under the picture or output on its own, and the bevel is a single shader pass. The
 * outline and bevel fill constant blocks shared through their common resources, so each upload has
 * to come before the draw that reads it.
 */
#include "effects/filters/decoration/decoration_filters.h"

#include "core/static_tables.h"
#include "effect/effect_service.h"
#include "effects/filters/blur/bokashi_filter.h"
#include "effects/filters/blur/bokeh_filter.h"
#include "effects/filters/light/list_draw.h"
#include "media/image_buffer.h"
#include "media/state_list.h"
#include "platform/gpu/gpu.h"
#include "render/cache/image_cache.h"
#include "render/render_object.h"

#include "effects/filters/decoration/bevel.ps.hlsl.h"
#include "effects/filters/decoration/border_early_color.ps.hlsl.h"
#include "effects/filters/decoration/border_full_color.ps.hlsl.h"
#include "effects/filters/decoration/border_full_pattern.ps.hlsl.h"
#include "effects/filters/decoration/border_reduced_color.ps.hlsl.h"
#include "effects/filters/decoration/border_reach.ps.hlsl.h"
#include "effects/filters/decoration/border_reduced_pattern.ps.hlsl.h"
#include "effects/filters/decoration/border_tile_color.cs.glsl.h"
#include "effects/filters/decoration/border_tile_pattern.cs.glsl.h"

#include <algorithm>
#include <cmath>

namespace Effect {

using namespace FilterPass;
using Shader::BlendStateList;

namespace {
constexpr const wchar_t* Category = L"装飾";
}

// ---- 縁取り ----

BorderResource::BorderResource()
{
    load(fullColorShader, border_full_color_ps_hlsl);
    load(reducedColorShader, border_reduced_color_ps_hlsl);
    load(fullPatternShader, border_full_pattern_ps_hlsl);
    load(reducedPatternShader, border_reduced_pattern_ps_hlsl);
    load(tileColorShader, border_tile_color_cs_glsl);
    load(tilePatternShader, border_tile_pattern_cs_glsl);
    load(reachShader, border_reach_ps_hlsl);
    load(earlyColorShader, border_early_color_ps_hlsl);
}

BorderFilter::BorderFilter()
    : ShaderFilterEffect(Name, Category), pattern(items, L"パターン画像", Tables::allFileFilter.data())
{
}

void BorderFilter::preInputVideo(Render::RenderObject& object)
{
    if (!pattern.path.empty() && cacheService && cacheService->imageCache)
        cacheService->imageCache->preloadImage(pattern.path, object.resourceCache);
}

Picture BorderFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    const int e = roundToInt(size.getValue(object));
    if (e <= 0)
        return picture;
    return drawBorder(*picture, e, roundToInt(blur.getValue(object)), colour.getColor(object), pattern.path,
                      e <= MaxTileSize ? Path::Early : Path::Pixel, true);
}

// Gives the border alone, without the picture drawn over it, on the path that filterVideo would
// choose for this size.
Picture BorderFilter::drawBorder(Media::ResourceBuffer& picture, int e, int b, const ColorF& c,
                                 const std::wstring& patternPath)
{
    return drawBorder(picture, e, b, c, patternPath, e <= MaxTileSize ? Path::Early : Path::Pixel, false);
}

// Prepares the pattern and the constants, then branches on size: up to MaxFullSize the kernel runs
// on the picture itself, above that on a reduced copy. The output grows by e on each side, so 100
// x 50 with e = 5 becomes 110 x 60.
Picture BorderFilter::drawBorder(Media::ResourceBuffer& picture, int e, int b, const ColorF& c,
                                 const std::wstring& patternPath, Path path, bool composite)
{
    // The pattern arrives with straight alpha and is uploaded premultiplied.
    Picture image;
    if (!patternPath.empty() && cacheService && cacheService->imageCache) {
        const int options[2] = {0, 0};
        image = Media::ResourceBuffer::createFromImage(cacheService->imageCache->getImage(patternPath), options);
        // An image without content counts as no pattern, and the border is then drawn in the
        // colour.
        if (image && image->empty())
            image.reset();
    }
    const int W = widthOf(picture), H = heightOf(picture);
    Picture out = newPicture(W + 2 * e, H + 2 * e);
    BorderResource::Block& k = common->constants.block;
    k = {};
    k.color[0] = c.r;
    k.color[1] = c.g;
    k.color[2] = c.b;
    k.color[3] = c.a;
    // The weighted alpha sum is measured against this limit, which grows with softness and range:
    // b = 5 and r = 5 give 1.25 squared, about 1.56, while b = 0 gives 1.
    auto limit = [b](int r) {
        const float v = static_cast<float>(b * r) / 100 + 1;
        return v * v;
    };
    Platform::Gpu::Buffer* constants = common->constants.buffer.buffer.get();
    // The picture over its border, where the pass did not draw it.
    auto finish = [&](Picture border) {
        if (composite)
            ListDraw::copyOffset(*border, picture, -e, -e, ListDraw::blend(BlendStateList::Over));
        return border;
    };
    if (e <= MaxFullSize) {
        k.offset[0] = k.offset[1] = static_cast<float>(-e);
        k.range = e;
        k.inverseRange = 1 / static_cast<float>(e);
        k.limit = limit(e);
        if (path == Path::Early && image)
            path = Path::Tile;
        // The size test also guards the weight table, which has room for a range of 32 at most; a
        // larger size falls through to the plain pixel pass whatever path was asked for.
        if (path != Path::Pixel && e <= MaxTileSize) {
            k.composite = composite ? 1 : 0;
            // The weights as the pixel shader computes them.
            BorderResource::WeightBlock& wb = common->weights.block;
            float centre = 0; // the weights of the 3 x 3 centre
            for (int j = -e; j <= e; ++j) {
                // Starting values that describe an empty span (first greater than last), which
                // stays so for a row without a weight above 0.
                int first = e, last = -e - 1;
                for (int i = -e; i < e; ++i) {
                    // A cone that falls from 1 at the centre to 0 at distance e: for e = 5 the
                    // offset (3, 4) lies at distance 5 and weighs 0.
                    const float w =
                        1 - std::min(std::sqrt(static_cast<float>(i * i + j * j)) * k.inverseRange, 1.0f);
                    // Rows are packed 2 * e apart, not at the table's full 64. For e = 2 the
                    // centre is entry 2 * 4 + 2 = 10; for e = 32 the last entry is 4159, the end
                    // of the array.
                    wb.weights[(j + e) * 2 * e + i + e] = w;
                    if (std::abs(i) <= 1 && std::abs(j) <= 1)
                        centre += w;
                    if (w > 0) {
                        first = std::min(first, i);
                        last = i;
                    }
                }
                wb.rows[j + e][0] = first;
                wb.rows[j + e][1] = last;
            }
            common->weights.upload();
            // With a margin over the rounding of a sum of up to 4160 terms.
            k.fullAlpha = k.limit * 1.001f / centre;
            k.reachBlock = BorderResource::ReachBlock;
            // Comes after fullAlpha and reachBlock are set, as the upload is what passes the block
            // to the GPU.
            common->constants.upload();
            using Platform::Gpu::Stage;
            if (path == Path::Early) {
                const int n = BorderResource::ReachBlock;
                // Rounded up so that a partial block at the edge gets a texel too: a width of 100
                // gives 13 blocks of 8.
                Picture reach = newPicture((W + n - 1) / n, (H + n - 1) / n);
                // Neither draw below takes a constant buffer, so both blocks are bound once and
                // stay for the two. The reach map has to be drawn first because the second pass
                // reads it.
                Direct3D->bindConstantBuffer(Stage::Pixel, 0, constants);
                Direct3D->bindConstantBuffer(Stage::Pixel, 1, common->weights.buffer.buffer.get());
                common->reachShader.drawNoConstant(*reach, picture);
                common->earlyColorShader.drawTwoSources(*out, picture, *reach);
                return out;
            }
            Direct3D->bindConstantBuffer(Stage::Compute, 0, constants);
            Direct3D->bindConstantBuffer(Stage::Compute, 1, common->weights.buffer.buffer.get());
            Platform::Gpu::View* sources[2] = {picture.getShaderResourceView(),
                                               image ? image->getShaderResourceView() : nullptr};
            Platform::Gpu::Context& context = *Direct3D->context;
            context.setShaderResources(Stage::Compute, 0, image ? 2 : 1, sources);
            Direct3D->setComputeUnorderedAccessView(0, *out);
            // One group per 16 x 16 pixels, rounded up: a width of 110 needs 7 groups.
            const uint32_t groupsX = (static_cast<uint32_t>(widthOf(*out)) + 15) / 16;
            const uint32_t groupsY = (static_cast<uint32_t>(heightOf(*out)) + 15) / 16;
            (image ? common->tilePatternShader : common->tileColorShader).dispatch(groupsX, groupsY, 1);
            // Unbinds the inputs and the output, since Direct3D does not let a texture stay bound
            // for compute writes while a later pass reads it, or as an input while it is drawn to.
            context.setShaderResources(Stage::Compute, 0, image ? 2 : 1, nullptr);
            context.setComputeUnorderedAccessViews(0, 1, nullptr);
            return out;
        }
        common->constants.upload();
        Direct3D->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0, constants);
        if (image)
            common->fullPatternShader.drawTwoSources(*out, picture, *image);
        else
            common->fullColorShader.drawNoConstant(*out, picture);
        return finish(std::move(out));
    }

    // The reduction is chosen so that the kernel range r never exceeds MaxFullSize: e = 100 gives
    // t = 3 and r = 34, e = 41 gives t = 2 and r = 21.
    const int t = e / MaxFullSize + 1;
    // shrinkImage takes over the picture it is given, so it gets a clone; finish still needs the
    // original at full size.
    Picture reduced = shrinkImage(picture.clone(), static_cast<unsigned>(t));
    const int r = (e + t) / t;
    const float fw = static_cast<float>(W), fh = static_cast<float>(H), fr = static_cast<float>(r);
    k.range = r;
    k.inverseRange = 1 / fr;
    k.ratio[0] = 1 / fw;
    k.ratio[1] = 1 / fh;
    // The distance between kernel samples as a fraction of the picture: for e = 100 it is 104 /
    // 34, about 3.06 full-size pixels, divided by the width or height.
    k.step[0] = static_cast<float>(2 * (t - 1) + e) / (fw * fr);
    k.step[1] = static_cast<float>(2 * (t - 1) + e) / (fh * fr);
    // Starts at the output's corner, e pixels outside the picture, and goes back r more steps to
    // the first sample of the kernel.
    k.offset[0] = -static_cast<float>(e) / fw - fr * k.step[0];
    k.offset[1] = -static_cast<float>(e) / fh - fr * k.step[1];
    // Uses r rather than e, because the weights are summed over the reduced kernel.
    k.limit = limit(r);
    common->constants.upload();
    bindSampler(Shader::SamplerStateList::LinearBorder);
    Direct3D->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0, constants);
    if (image)
        common->reducedPatternShader.drawTwoSources(*out, *reduced, *image);
    else
        common->reducedColorShader.drawNoConstant(*out, *reduced);
    return finish(std::move(out));
}

Picture BorderFilter::shrinkImage(Picture image, unsigned t)
{
    return EffectService::Get()->getDefaultEffect<BokehFilter>()->shrinkImage(std::move(image), t);
}

// ---- ドロップシャドウ ----

DropShadowFilter::DropShadowFilter() : FilterEffect(Name, Category) {}

Picture DropShadowFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    Picture shadow = picture->clone();
    const float k = static_cast<float>(density.getValue(object) * 0.01);
    const ColorF c = colour.getColor(object);
    // Multiplies the flat colour by the alpha already in the clone, which leaves a silhouette. The
    // colour is premultiplied by the density, so 40 gives k = 0.4 in alpha and as the factor of
    // each channel.
    ListDraw::fill(*shadow, {c.r * k, c.g * k, c.b * k, k}, ListDraw::blend(BlendStateList::MultiplyTargetAlpha));
    const int spreadPixels = roundToInt(spread.getValue(object));
    if (spreadPixels > 0)
        shadow = EffectService::Get()->getDefaultEffect<BokashiFilter>()->blurImage(std::move(shadow), spreadPixels, 0,
                                                                                   BokashiFilter::Grow);
    const int dx = roundToInt(x.getValue(object)), dy = roundToInt(y.getValue(object));
    Render::RenderObject::DrawState& state = object.drawState;

    if (separate.value) {
        // The draw state is moved only for the shadow's own output and then moved back, so the
        // returned picture keeps its place. The shadow goes out first and the picture follows.
        state.x += static_cast<float>(dx);
        state.y += static_cast<float>(dy);
        object.outputVideo(shadow);
        state.x -= static_cast<float>(dx);
        state.y -= static_cast<float>(dy);
        return picture;
    }

    Picture canvas = newPicture(widthOf(*shadow) + std::abs(dx), heightOf(*shadow) + std::abs(dy));
    // The shadow's copy replaces every pixel of the canvas (transparent
    // outside the shadow): no clear before it.
    int ox = dx < 0 ? 0 : -dx, oy = dy < 0 ? 0 : -dy;
    ListDraw::copyOffset(*canvas, *shadow, ox, oy, nullptr);
    ox += dx - spreadPixels;
    oy += dy - spreadPixels;
    ListDraw::copyOffset(*canvas, *picture, ox, oy, ListDraw::blend(BlendStateList::Over));
    // The canvas grows on one side only, so the centre moves by half the shift to stay on the
    // picture: dx = -40 adds 20 to cx.
    state.cx -= static_cast<float>(dx) / 2;
    state.cy -= static_cast<float>(dy) / 2;
    return canvas;
}

// ---- 凸エッジ ----

BevelResource::BevelResource() { load(shader, bevel_ps_hlsl); }

BevelFilter::BevelFilter() : ShaderFilterEffect(Name, Category) {}

Picture BevelFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    const float a = static_cast<float>(angle.getValue(object) * (-3.14159265358979323846 / 180.0));
    const int W = widthOf(*picture), H = heightOf(*picture);
    // The bevel is held to half the shorter side, so opposite edges do not overlap. A result of 0
    // returns the input, which also keeps the division for depth below from dividing by 0.
    const int n = std::min({roundToInt(width.getValue(object)), W / 2, H / 2});
    if (n <= 0)
        return picture;
    BevelResource::Block& b = common->constants.block;
    b.step[0] = std::sin(a);
    b.step[1] = std::cos(a);
    // Half the height spread over the samples: height 1 and width 4 give 0.125 for each.
    b.depth = static_cast<float>(height.getValue(object) * 0.5 / n);
    b.sampleNum = n;
    common->constants.upload();
    Media::Direct3DService::Get()->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0,
                                                      common->constants.buffer.buffer.get());
    Picture out = newPicture(W, H);
    common->shader.drawNoConstant(*out, *picture);
    return out;
}

} // namespace Effect
