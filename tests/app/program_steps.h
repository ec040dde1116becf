#pragma once
// What the whole-program tests share: steps run on the main loop once the
// program started, the closing after them, and points of the timeline.
#include "platform/ui/dialog_window.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/window/window_service.h"

#include <functional>

namespace ProgramTest {

// Runs the steps with the dialog driver installed, then closes the program
// whatever happened: `leaving` is set first, so that the box answerer discards
// the edits a failed step left.
inline void runThenClose(const std::function<void(Platform::Ui::DialogHandle)>& driver,
                         const std::function<void()>& steps, bool& leaving)
{
    Platform::Ui::setDialogDriver(driver);
    steps();
    leaving = true;
    Platform::Ui::setDialogDriver(nullptr);
    Platform::Ui::TestInput::closePopups();
    if (Window::WindowService* window = Window::WindowService::Get(); window && window->surface)
        window->surface->requestClose();
}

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
