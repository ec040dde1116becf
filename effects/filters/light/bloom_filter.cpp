/*
 * Adds a soft glow by extracting a picture's light, blurring it at four radii and adding each
 * layer onto a canvas that already holds the picture. When the canvas may grow, only the box that
 * litBox finds is blurred, and offsets put each layer in place; at fixed size the whole light is
 * used. litBox waits for a read from the device, during which the frame may stop, and filterVideo
 * then returns no picture. The blur and the cell map come from the default instances of two other
 * filters.
 */
#include "effects/filters/light/bloom_filter.h"

#include "effect/effect_service.h"
#include "effects/filters/blur/bokashi_filter.h"
#include "effects/filters/light/glow_filter.h"
#include "effects/filters/light/list_draw.h"
#include "media/image_buffer.h"
#include "media/state_list.h"
#include "render/frame_run.h"

#include <algorithm>

namespace Effect {

using namespace FilterPass;

BloomFilter::BloomFilter() : FilterEffect(Name, L"光効果") {}

// The two pieces meet at 1.25 for e = 1, and the slope is three times steeper beyond it: 0.5 gives
// 0.625, 2 gives 5.
float BloomFilter::gain(float e) { return e <= 1 ? 1.25f * e : 1.25f * (3 * e - 2); }

// Each step truncates. Spread 250 at speed 0 gives 250, 125, 62, 31; above speed 50 the factor
// exceeds 100 %, so speed 60 gives 250, 275, 302, 332.
std::array<int, 4> BloomFilter::radii(int spread, int speed)
{
    const int d = speed + 50;
    std::array<int, 4> r{spread, 0, 0, 0};
    for (size_t i = 1; i < r.size(); ++i)
        r[i] = d * r[i - 1] / 100;
    return r;
}

Picture BloomFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    BokashiFilter& blurCore = *EffectService::Get()->getDefaultEffect<BokashiFilter>();
    const int W = widthOf(*picture), H = heightOf(*picture);
    const ColorF tint = colour.getColor(object);
    Picture light = ListDraw::extractLight(*picture, static_cast<float>(threshold.getValue(object) * 0.01),
                                           gain(static_cast<float>(strength.getValue(object) * 0.01)),
                                           colour.none ? nullptr : &tint);
    const int L = roundToInt(spread.getValue(object));
    // The grown canvas has a margin of L on every side: 640 x 360 with L = 250 becomes 1140 x 860,
    // with the picture at (250, 250).
    Picture canvas = fixedSize.value ? picture->copyToCanvas(W, H, 0, 0)
                                     : picture->copyToCanvas(W + 2 * L, H + 2 * L, L, L);
    picture.reset();

    const std::array<int, 4> r = radii(L, roundToInt(speed.getValue(object)));
    Platform::Gpu::BlendState* add = ListDraw::blend(Shader::BlendStateList::AddColorOver);
    if (!fixedSize.value) {
        // The canvas grows: only the part of the light that holds light is
        // blurred (the rest blurs to transparent black and adds nothing),
        // each layer placed where the whole light's layer puts that part.
        const std::array<int, 4> lit = litBox(*light);
        // The stopped case is tested before the dark one, since -1 means the box is unknown, not
        // empty.
        if (lit[2] < 0)
            return nullptr; // the frame stopped: nothing more is read
        if (lit[2] == 0)
            return canvas;
        Picture part = newPicture(lit[2], lit[3]);
        part->copyRegion(*light, lit[0], lit[1], lit[2], lit[3]);
        // A layer extends its radius beyond the part on each side, so it starts that much earlier.
        // With the box at x = 32, L = 250 and radius 125 it starts at 157, which puts the part
        // itself at 282. copyOffset takes the opposite sign, -282, to reach the same place.
        for (int radius : r) {
            if (radius > 0)
                blurCore.blurAdd(*part, radius, *canvas, lit[0] + L - radius, lit[1] + L - radius);
            else
                ListDraw::copyOffset(*canvas, *part, -(lit[0] + L), -(lit[1] + L), add);
        }
        return canvas;
    }
    const int mode = BokashiFilter::Transparent;
    // Each layer is the light blurred and added onto the canvas in one go:
    // the blur reads the light without a copy, and its last pass adds.
    for (int radius : r) {
        // The canvas is W x H here, so both offsets of the unblurred copy come to 0.
        if (radius > 0)
            blurCore.blurAdd(*light, radius, mode, *canvas);
        else
            ListDraw::copyOffset(*canvas, *light, (W - widthOf(*canvas)) / 2, (H - heightOf(*canvas)) / 2, add);
    }
    return canvas;
}

std::array<int, 4> BloomFilter::litBox(Media::ResourceBuffer& light)
{
    GlowFilter& glow = *EffectService::Get()->getDefaultEffect<GlowFilter>();
    std::shared_ptr<Media::ImageBuffer> cells;
    const Picture lit = glow.lightCells(light);
    // The lambda fills cells, so on a stop the function returns without touching them.
    if (Render::offLockInEffect([&] { cells = lit->readImageBuffer(); }) == Render::FrameRun::Next::Stops)
        return {0, 0, -1, 0};
    const int w = static_cast<int>(cells->width), h = static_cast<int>(cells->height);
    // The box starts inside out; right stays -1 if no cell is lit.
    int left = w, top = h, right = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const float*>(cells->row(y));
        for (int x = 0; x < w; ++x)
            if (row[x] != 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return {0, 0, 0, 0};
    const int c = GlowFilter::Cell;
    const int x = left * c, y = top * c;
    // The last cell may reach past the light's edge, so the far side is cut. For a light 100 wide
    // with columns 2 to 6 lit, x is 32, the end is min(112, 100) and the width is 68.
    return {x, y, std::min((right + 1) * c, widthOf(light)) - x, std::min((bottom + 1) * c, heightOf(light)) - y};
}

} // namespace Effect
