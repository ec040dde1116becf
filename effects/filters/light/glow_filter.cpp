/*
 * Extracts the bright parts of a picture as a light, spreads them over a canvas and adds the
 * picture to the result. The shape picks the path: Normal adds two successive blurs of the light,
 * the other shapes fill a table of streaks that drawStreaks renders in one compute dispatch. That
 * dispatch also reads the coarse map that lightCells makes in a dispatch of its own. The streak
 * table travels in the constant block shared through common, which drawStreaks rewrites and
 * uploads on each call that has something to draw.
 */
#include "effects/filters/light/glow_filter.h"

#include "effect/effect_service.h"
#include "effects/filters/blur/bokashi_filter.h"
#include "effects/filters/light/list_draw.h"
#include "media/state_list.h"
#include "platform/gpu/gpu.h"

#include "effects/filters/light/glow_streaks.cs.glsl.h"
#include "effects/filters/light/light_cells.cs.glsl.h"

#include <algorithm>
#include <cmath>

namespace Effect {

using namespace FilterPass;
using Platform::Gpu::Stage;

namespace {
std::shared_ptr<EffectItemSelect::SharedList> shapeList()
{
    return EffectItemSelect::SharedList::of(Vocabulary::glowShapes);
}
} // namespace

GlowResource::GlowResource()
{
    load(cellShader, light_cells_cs_glsl);
    load(streakShader, glow_streaks_cs_glsl);
}

GlowFilter::GlowFilter() : ShaderFilterEffect(Name, L"光効果"), shape(items, L"形状", Cross4, shapeList()) {}

Picture GlowFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    using Shader::BlendStateList;
    BokashiFilter& blurCore = *EffectService::Get()->getDefaultEffect<BokashiFilter>();
    const int W = widthOf(*picture), H = heightOf(*picture);
    // Strength 40 gives 0.4 * 32 = 12.8, and 51.2 for the Normal shape.
    float gain = static_cast<float>(strength.getValue(object) * 0.01) * 32.0f;
    if (shape.value == Normal)
        gain *= 4;
    const ColorF tint = colour.getColor(object);
    Picture light = ListDraw::extractLight(*picture, static_cast<float>(threshold.getValue(object) * 0.01), gain,
                                           colour.none ? nullptr : &tint);

    const int o = roundToInt(spread.getValue(object));
    // The canvas starts with undefined contents, so each path below has to clear it or write all
    // of it. A spread of 50 makes a 100 wide picture's canvas 200 wide, unless the size is fixed.
    Picture canvas = fixedSize.value ? newPicture(W, H) : newPicture(W + 2 * o, H + 2 * o);

    const float D = static_cast<float>(o);
    const float F = static_cast<float>(ratio.getValue(object) * 0.01);
    // D is the full spread and G the spread scaled by the ratio: spread 50 at ratio 40 gives 50
    // and 20.
    const float G = F * D;
    const float a0 = static_cast<float>(angle.getValue(object));
    Streak streaks[GlowResource::MaxStreaks];
    int count = 0;
    switch (shape.value) {
    case Normal: {
        const float clear[4] = {0, 0, 0, 0};
        canvas->clearRenderTargetView(clear);
        Platform::Gpu::BlendState* add = ListDraw::blend(BlendStateList::AddColorOver);
        // A layer 100 wide on a canvas 200 wide gets the offset -50 and so starts at canvas column
        // 50. A layer larger than the canvas gets a positive offset and is cropped evenly.
        auto addCentred = [&](Media::ResourceBuffer& layer) {
            ListDraw::copyOffset(*canvas, layer, (widthOf(layer) - widthOf(*canvas)) / 2,
                                 (heightOf(layer) - heightOf(*canvas)) / 2, add);
        };
        // The spread is split over two blurs, the second working on the first one's result: 51
        // becomes 25 and 26. blur1 has to be drawn before it is moved into the second blur.
        Picture blur1 = blurCore.blurImage(std::move(light), o / 2, 0, BokashiFilter::Grow);
        addCentred(*blur1);
        Picture blur2 = blurCore.boxBlur(std::move(blur1), static_cast<unsigned>(o - o / 2));
        addCentred(*blur2);
        break;
    }
    case Cross4: streaks[count++] = {D, 1, a0}, streaks[count++] = {G, 1, a0 + 90}; break;
    // Here the ratio shortens the backward arms instead of whole axes: three axes 120 degrees
    // apart show six equal rays at ratio 100 and three rays at 0. Cross10 does the same with five
    // axes.
    case Cross6:
        for (float a : {a0, a0 + 120, a0 - 120})
            streaks[count++] = {D, F, a};
        break;
    case Cross8:
        streaks[count++] = {D, 1, a0}, streaks[count++] = {G, 1, a0 + 45};
        streaks[count++] = {D, 1, a0 + 90}, streaks[count++] = {G, 1, a0 - 45};
        break;
    case Cross10:
        for (float a : {a0, a0 + 72, a0 + 144, a0 + 216, a0 + 288})
            streaks[count++] = {D, F, a};
        break;
    case Cross12:
        // Six axes 30 degrees apart, alternating D and G, fill the streak array exactly; a further
        // axis needs a larger MaxStreaks, here and in the shader's block.
        for (int i = 0; i < 6; ++i)
            streaks[count++] = {i % 2 ? G : D, 1, a0 + 30.0f * static_cast<float>(i)};
        break;
    case Line: streaks[count++] = {G, 1, a0 + 90}; break;
    // Another value leaves count at 0, and drawStreaks then just clears the canvas.
    default: break;
    }
    // Normal has already moved its light into the blur, so the light must not be dereferenced for
    // that shape.
    if (shape.value != Normal)
        drawStreaks(*canvas, *light, streaks, count);
    light.reset();

    const int b = roundToInt(blur.getValue(object));
    if (b > 0)
        canvas = blurCore.boxBlur(std::move(canvas), static_cast<unsigned>(b));
    // The offset comes from the canvas's actual size, which the blurs may have changed. With a 100
    // wide picture on a 200 wide canvas it is -50, which centres the picture.
    if (!lightOnly.value)
        ListDraw::copyOffset(*canvas, *picture, (W - widthOf(*canvas)) / 2, (H - heightOf(*canvas)) / 2,
                             ListDraw::blend(BlendStateList::AddColorBehind));
    return canvas;
}

// About one sample a pixel, never fewer than 5 and capped by the light's diagonal when that is
// above 5. For a 300 x 400 light (diagonal 500), length 12.5 gives 13 samples, 2 gives 5 and 600
// gives 500, whose steps are then 1.2 pixels long.
int GlowFilter::sampleCount(const Media::ResourceBuffer& light, float length)
{
    const float lw = static_cast<float>(widthOf(light)), lh = static_cast<float>(heightOf(light));
    return std::max(5, static_cast<int>(std::ceil(std::min(std::hypot(lw, lh), length))));
}

// Splits the arm so that samples steps add up to length. Angle 0 steps along +y and angle 90 along
// -x: length 50 with 50 samples at 90 degrees gives about (-1, 0). samples must not be 0, which
// sampleCount guarantees.
void GlowFilter::stepOf(float length, int samples, float angleDegrees, float step[2])
{
    const float theta = static_cast<float>(angleDegrees * 3.14159265358979323846 / 180.0);
    step[0] = -std::sin(theta) * length / static_cast<float>(samples);
    step[1] = std::cos(theta) * length / static_cast<float>(samples);
}

void GlowFilter::drawStreaks(Media::ResourceBuffer& canvas, Media::ResourceBuffer& light, const Streak* streaks,
                             int count)
{
    GlowResource::Block& b = common->constants.block;
    b = {};
    // Both pictures share a centre: a 100 wide light under a 200 wide canvas gives -50, so canvas
    // pixel 50 falls on light pixel 0.
    b.offset[0] = (static_cast<float>(widthOf(light)) - static_cast<float>(widthOf(canvas))) * 0.5f;
    b.offset[1] = (static_cast<float>(heightOf(light)) - static_cast<float>(heightOf(canvas))) * 0.5f;
    for (int i = 0; i < count; ++i) {
        const Streak& s = streaks[i];
        // Zero lengths occur when the spread or the ratio is 0. Skipping them keeps the rows
        // packed, as b.count advances just for rows that are written.
        if (!(s.length > 0))
            continue;
        const int n = sampleCount(light, s.length);
        float* row = b.streaks[b.count++];
        stepOf(s.length, n, s.angle, row);
        row[2] = s.stepRatio;
        row[3] = static_cast<float>(n);
    }
    // No dispatch follows here, so the new canvas has to be cleared by hand.
    if (b.count == 0) {
        const float clear[4] = {0, 0, 0, 0};
        canvas.clearRenderTargetView(clear);
        return;
    }
    common->constants.upload();

    Platform::Gpu::Context& context = *Direct3D->context;
    // lightCells binds and then empties source slot 0 and the unordered access slot, so it must
    // run before this pass binds its own views there.
    Picture cells = lightCells(light);
    Platform::Gpu::View* sources[2] = {light.getShaderResourceView(), cells->getShaderResourceView()};
    Direct3D->bindConstantBuffer(Stage::Compute, 0, common->constants.buffer.buffer.get());
    context.setShaderResources(Stage::Compute, 0, 2, sources);
    Direct3D->setComputeUnorderedAccessView(0, canvas);
    // Rounded up so that a partial block at the right or bottom edge is covered too: 200 pixels
    // take 13 groups.
    const uint32_t groups[2] = {static_cast<uint32_t>((widthOf(canvas) + 15) / 16),
                                static_cast<uint32_t>((heightOf(canvas) + 15) / 16)};
    common->streakShader.dispatch(groups[0], groups[1], 1);
    context.setShaderResources(Stage::Compute, 0, 2, nullptr);
    context.setComputeUnorderedAccessViews(0, 1, nullptr);
}

// Both divisions round up, so edge texels keep a cell: a 100 x 40 light gives 7 x 3 cells, which
// one group of 8 x 8 covers.
Picture GlowFilter::lightCells(Media::ResourceBuffer& light)
{
    Platform::Gpu::Context& context = *Direct3D->context;
    const auto groups = [](int size, int per) { return static_cast<uint32_t>((size + per - 1) / per); };
    auto cells = std::make_unique<Media::ResourceBuffer>(static_cast<int>(groups(widthOf(light), Cell)),
                                                         static_cast<int>(groups(heightOf(light), Cell)),
                                                         Media::Format::R32Float);
    Platform::Gpu::View* source = light.getShaderResourceView();
    context.setShaderResources(Stage::Compute, 0, 1, &source);
    Direct3D->setComputeUnorderedAccessView(0, *cells);
    common->cellShader.dispatch(groups(widthOf(*cells), 8), groups(heightOf(*cells), 8), 1);
    // Direct3D does not let a texture be read while it is still bound for writing, and the caller
    // reads these cells next.
    context.setShaderResources(Stage::Compute, 0, 1, nullptr);
    context.setComputeUnorderedAccessViews(0, 1, nullptr);
    return cells;
}

} // namespace Effect
