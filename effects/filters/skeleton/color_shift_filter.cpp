/*
 * Splits the picture's colour channels along an angle: two of them get opposite shifts and the
 * third stays put. The shifts are worked out in pixels to size the margins, then converted to
 * texture coordinates for the shader. The margins are equal on opposite sides, so the drawing
 * centre needs no correction.
 */
#include "effects/filters/skeleton/color_shift_filter.h"

#include "media/state_list.h"

#include "effects/filters/skeleton/color_shift.ps.hlsl.h"

#include <cmath>

namespace Effect {

namespace {
std::shared_ptr<EffectItemSelect::SharedList> kindList()
{
    return EffectItemSelect::SharedList::of(Vocabulary::colorShiftKinds);
}
} // namespace

ColorShiftResource::ColorShiftResource() { FilterPass::load(shader, color_shift_ps_hlsl); }

ColorShiftFilter::ColorShiftFilter() : ShaderFilterEffect(Name, L"光効果"), kind(items, L"色ずれの種類", 0, kindList()) {}

Picture ColorShiftFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    using namespace FilterPass;
    const float theta = static_cast<float>(angle.getValue(object) * 3.14159265358979323846 / 180.0);
    const float d = static_cast<float>(width.getValue(object));
    // Angle 0 shifts along y and angle 90 along negative x.
    const float sx = -std::sin(theta) * d, sy = std::cos(theta) * d;
    // The 0.001 keeps a shift of exactly n pixels (up to rounding) at n.
    const int mx = static_cast<int>(std::ceil(std::fabs(sx) - 0.001f));
    // At 90 degrees the cosine leaves a tiny remainder instead of 0; without the subtraction it
    // would round up to a needless one-pixel margin.
    const int my = static_cast<int>(std::ceil(std::fabs(sy) - 0.001f));
    const int w = widthOf(*picture), h = heightOf(*picture);

    ColorShiftResource::Block& b = common->constants.block;
    b.inverseSize[0] = 1.0f / static_cast<float>(w);
    b.inverseSize[1] = 1.0f / static_cast<float>(h);
    b.offset[0] = static_cast<float>(-mx);
    b.offset[1] = static_cast<float>(-my);
    b.alpha = static_cast<float>(strength.getValue(object) * 0.01);
    const float t[2] = {sx / static_cast<float>(w), sy / static_cast<float>(h)};
    const float zero[2] = {0, 0}, minus[2] = {-t[0], -t[1]};
    const float *r, *g, *bl;
    // Kinds 0 to 2 choose which channel stays still, and 3 to 5 repeat the same choices in the
    // other mode, so kind 4 gives mode 1 with green unmoved.
    switch (kind.value) {
    case 0:
    case 3: r = t, g = minus, bl = zero; break;
    case 1:
    case 4: r = t, g = zero, bl = minus; break;
    case 2:
    case 5: r = zero, g = t, bl = minus; break;
    default: return picture; // a kind outside the list: the input unchanged
    }
    b.mode = kind.value / 3;
    std::memcpy(b.offsetR, r, sizeof b.offsetR);
    std::memcpy(b.offsetG, g, sizeof b.offsetG);
    std::memcpy(b.offsetB, bl, sizeof b.offsetB);

    // Room for the shift on both sides: a width of 100 with a 5-pixel shift becomes 110.
    Picture out = newPicture(w + 2 * mx, h + 2 * my);
    common->constants.upload();
    bindSampler(Shader::SamplerStateList::LinearBorder);
    common->shader.draw(*out, *picture, &common->constants.buffer);
    return out;
}

} // namespace Effect
