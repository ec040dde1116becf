/*
 * Moves, scales or turns a picture's pixels by amounts read from a map. The map's source starts
 * loading in preInputVideo; filterVideo then places the map, turns the chosen method's items into
 * one constant block and draws picture and map into a new picture of the input's size. The block
 * belongs to the common resource and keeps its values between draws, so each run fills and uploads
 * it before drawing. The method item also decides which amounts the settings panel shows.
 */
#include "effects/filters/deform/displacement_filter.h"

#include "effects/filters/clip/mask_filter.h"
#include "media/direct3d_service.h"
#include "media/state_list.h"
#include "platform/gpu/gpu.h"
#include "project/edit/update_section.h"

#include "effects/filters/deform/displacement_move.ps.hlsl.h"
#include "effects/filters/deform/displacement_rotate.ps.hlsl.h"

#include <cmath>

namespace Effect {

namespace {

constexpr double Pi = 3.14159265358979323846;

std::shared_ptr<EffectItemSelect::SharedList> methods()
{
    return EffectItemSelect::SharedList::of(Vocabulary::displacementModes);
}

// One axis of the scale amount: g > 0 samples at 1 / (g + 1) of the distance
// for a map value of 0.5, g <= 0 at 1 - g times it.
float scaleAmount(double g) { return static_cast<float>(g > 0 ? 2 / (g + 1) - 2 : -2 * g); }

} // namespace

DisplacementResource::DisplacementResource()
{
    // The slot order is fixed by the draw in filterVideo: slot 0 serves both Move and Scale, which
    // it gets through the block's type, and slot 1 serves Rotate.
    FilterPass::load(shaders[0], displacement_move_ps_hlsl);
    FilterPass::load(shaders[1], displacement_rotate_ps_hlsl);
}

// Only the address of fitScene goes to source: fitScene is declared later, so it is not
// constructed yet at that point. The closing updateItemState call hides the amounts that do not
// belong to the initial method, Move.
DisplacementFilter::DisplacementFilter()
    : ShaderFilterEffect(Name, L"変形"), method(items, L"変形方法", Move, methods()),
      source(items, L"マップの種類", 1, &fitScene)
{
    method.notify = true;
    EffectItemNumber::makeGroup(point, {&x, &y});
    pointItems = &point;
    DisplacementFilter::updateItemState();
}

void DisplacementFilter::preInputVideo(Render::RenderObject& object) { source.preLoad(object); }

Picture DisplacementFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    using namespace FilterPass;
    const int type = method.value;
    // The size is rounded to whole pixels first, so a value such as 0.4 counts as 0 and the input
    // passes through.
    const int s = roundToInt(size.getValue(object));
    if (s <= 0)
        return picture;
    const float d = static_cast<float>(aspect.getValue(object) * 0.01);
    // The percentage is now a fraction, so -100 and 100 arrive as exactly -1 and 1 and are
    // refused. With fit on, the aspect is not checked here.
    if (!fit.value && (d <= -1 || d >= 1))
        return picture;
    const int w = widthOf(*picture), h = heightOf(*picture);
    MaskPlacement map;
    // A failed placement leaves before map.width and map.height are used as divisors below.
    if (!map.place(object, source, s, d, roundToInt(blur.getValue(object)), fit.value, w, h))
        return picture;

    DisplacementResource::Block& b = common->constants.block;
    switch (type) {
    case Move:
        // Stored doubled: a moveX of 100 gives 200.
        b.len[0] = static_cast<float>(moveX.getValue(object) * 2);
        b.len[1] = static_cast<float>(moveY.getValue(object) * 2);
        break;
    case Scale: {
        // The aspect weakens one axis and leaves the other at full scale. With scale 100 and
        // scaleAspect 50, S is 1 and V is 0.5, so gx is 0.5 and gy is 1, and the stored amounts
        // are about -0.667 and -1.
        const double S = scale.getValue(object) / 100, V = scaleAspect.getValue(object) / 100;
        const double gx = V > 0 ? S * (1 - V) : S, gy = V < 0 ? S * (1 + V) : S;
        b.len[0] = scaleAmount(gx);
        b.len[1] = scaleAmount(gy);
        break;
    }
    case Rotate:
        // A turn of 100 gives -4 pi, about -12.57 radians. The second amount is cleared because
        // the shared block may still hold one from an earlier Move or Scale.
        b.len[0] = static_cast<float>(turn.getValue(object) / 100 * (-4 * Pi));
        b.len[1] = 0;
        break;
    default: return nullptr;
    }
    const double r = rotation.getValue(object) * Pi / 180;
    b.type = type;
    // The map's centre sits x and y away from the picture's centre. For a picture 640 wide and x =
    // 100 the offset is -420, so position 420 becomes 0.
    b.offset[0] = -static_cast<float>(w) / 2 - static_cast<float>(x.getValue(object));
    b.offset[1] = -static_cast<float>(h) / 2 - static_cast<float>(y.getValue(object));
    b.inverseMaskSize[0] = 1 / map.width;
    b.inverseMaskSize[1] = 1 / map.height;
    b.angleS = static_cast<float>(std::sin(r));
    b.angleC = static_cast<float>(std::cos(r));
    common->constants.upload();

    Picture out = newPicture(w, h);
    // drawTwoSources is given no constant buffer, so the block is bound to pixel slot 0 by hand
    // before the draw.
    Media::Direct3DService::Get()->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0,
                                                       common->constants.buffer.buffer.get());
    bindSampler(Shader::SamplerStateList::LinearBorder);
    common->shaders[type == Rotate ? 1 : 0].drawTwoSources(*out, *picture, *map.mask);
    return out;
}

bool DisplacementFilter::itemEvent(ItemEvent& event)
{
    // Nothing is requested when event.update is null. The changed item is not looked at, so
    // another item with notify set would trigger the same refresh.
    if (event.code == ItemEvent::ItemChanged && event.update) {
        event.update->updateSettingList = true;
        event.update->updateTimeSetting = true;
        event.update->updateColorSetting = true;
        event.update->updateTextSetting = true;
    }
    return false;
}

void DisplacementFilter::updateItemState()
{
    // Hiding everything first means the switch only has to show items. A method outside the three
    // leaves all five hidden.
    for (EffectItemNumber* item : {&moveX, &moveY, &scale, &scaleAspect, &turn})
        item->visible = false;
    switch (method.value) {
    case Move: moveX.visible = moveY.visible = true; break;
    case Scale: scale.visible = scaleAspect.visible = true; break;
    case Rotate: turn.visible = true; break;
    default: break;
    }
}

} // namespace Effect
