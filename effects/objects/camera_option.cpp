/*
 * Passes an object's facing and back-face settings on through its draw state.
 */
#include "effects/objects/camera_option.h"

#include "effect/effect_types.h"
#include "media/resource_buffer.h"

namespace Effect {

std::shared_ptr<EffectItemSelect::SharedList> CameraOption::orientationList()
{
    return EffectItemSelect::SharedList::of(Vocabulary::objectFacings);
}

CameraOption::CameraOption() : EffectBase(Name, EffectType::Filter, MediaType::Video, MediaType::Video, L"カメラ制御") {}

std::unique_ptr<Media::ResourceBuffer> CameraOption::filterVideo(Render::RenderObject& object,
                                                                 std::unique_ptr<Media::ResourceBuffer> picture)
{
    // Both values are copied as stored, without a check here. The picture goes back to the caller
    // untouched, along with its ownership.
    object.drawState.culling = hideBackFace.value;
    object.drawState.billboard = orientation.value;
    return picture;
}

} // namespace Effect
