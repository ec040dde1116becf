#pragma once
// Where a layer's row of the timeline stands at a frame: what the
// whole-program tests and the benches that drive the real window share.
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"

namespace ProgramTest {

// The middle of a layer's row of the current scene at a frame, client pixels.
inline void layerPoint(int layer, int frame, int& x, int& y)
{
    Component::EditComponent& t = *Component::EditComponent::Get();
    const Edit::Scene& scene = *Edit::EditService::Get()->currentScene;
    const Window::Rect& view = t.objectView->rect;
    x = view.x + int((t.view.pixelOf(frame) + t.view.pixelOf(frame + 1)) / 2);
    y = view.y + (layer - scene.displayLayer) * t.view.metrics.layerHeight + t.view.metrics.layerHeight / 2;
}

} // namespace ProgramTest
