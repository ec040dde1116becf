/*
 * Turns the picture into a light by running the shared BlurFilter's radial blur on it, tints and
 * fades that light in place, then lays the picture into it behind or over. The picture goes in
 * last, so tint and strength act on the light alone.
 */
#include "effects/filters/light/flash_filter.h"

#include "effect/effect_service.h"
#include "effects/filters/blur/blur_filter.h"
#include "effects/filters/light/list_draw.h"
#include "media/state_list.h"
#include "render/render_object.h"

namespace Effect {

using namespace FilterPass;
using Shader::BlendStateList;

namespace {
std::shared_ptr<EffectItemSelect::SharedList> modeList()
{
    return EffectItemSelect::SharedList::of(Vocabulary::flashSyntheses);
}
} // namespace

FlashFilter::FlashFilter() : FilterEffect(Name, L"光効果"), mode(items, L"合成モード", Front, modeList()) {}

Picture FlashFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    BlurFilter& radial = *EffectService::Get()->getDefaultEffect<BlurFilter>();
    const int W = widthOf(*picture), H = heightOf(*picture);
    float cx = 0, cy = 0;
    Picture light = radial.radialBlur(*picture, cx, cy, Zoom, static_cast<float>(x.getValue(object)),
                                      static_cast<float>(y.getValue(object)), fixedSize.value);
    if (!light)
        return nullptr; // the frame stopped in the middle of the blur
    object.drawState.cx += cx;
    object.drawState.cy += cy;
    // The picture's place in the light: the blur's left and top growth.
    const int ox = roundToInt((static_cast<float>(W - widthOf(*light))) * 0.5f - cx);
    // A picture 100 wide in a light 140 wide with cx 5 gives ox = -20 - 5 = -25; copyOffset reads
    // the source at P + ox, so the picture starts at light column 25.
    const int oy = roundToInt((static_cast<float>(H - heightOf(*light))) * 0.5f - cy);

    if (!colour.none)
        ListDraw::fill(*light, colour.getColor(object), ListDraw::blend(BlendStateList::MultiplyTargetAlpha));
    const float h = static_cast<float>(strength.getValue(object) * 0.01);
    // Strength 40 gives h 0.4; at 100 the draw is skipped.
    if (h < 1)
        ListDraw::fill(*light, {0, 0, 0, h}, ListDraw::blend(BlendStateList::MultiplyAlpha));
    // LightOnly matches neither branch and returns the light without the picture.
    if (mode.value == Front)
        ListDraw::copyOffset(*light, *picture, ox, oy, ListDraw::blend(BlendStateList::AddColorBehind));
    else if (mode.value == Back)
        ListDraw::copyOffset(*light, *picture, ox, oy, ListDraw::blend(BlendStateList::Over));
    return light;
}

} // namespace Effect
