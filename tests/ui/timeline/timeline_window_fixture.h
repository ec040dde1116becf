#pragma once
// The timeline window on the offscreen main window, over the command
// fixture's project, with real input through the test-input kit. The pane
// fills the window; zoom 10000 (a pixel a frame) from frame 0.
#include "app/wiring.h"
#include "core/translate_service.h"
#include "media/direct2d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "platform/ui/application.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "effect/effect_item_layer.h"
#include "project/edit/update_section.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/project/command_fixture.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_header_control.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/editor/timeline/time_gauge_control.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/list_box.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <cmath>
#include <cstdlib>

namespace TimelineTest {

namespace Input = Platform::Ui::TestInput;

class TimelineWindow : public EditTest::CommandFixture {
protected:
    void SetUp() override
    {
        Platform::Ui::initializeApplication();
        stack.acquire<Media::ImageService>();
        stack.acquire<Media::Direct2DService>();
        stack.acquire<Resource::ResourceService>();
        stack.acquire<Window::ShortcutManager>();
        mouse = stack.acquire<Window::WindowMouseService>();
        window = stack.acquire<Window::WindowService>();
        ASSERT_TRUE(Input::activate());
        timeline = stack.acquire<Component::EditComponent>();
        App::Wiring::wireTimeline(*timeline);
        timeline->left = 0, timeline->top = 0, timeline->right = 1, timeline->bottom = 1, timeline->area = 4;
        window->updateWindowLayout();
        Input::wait(20);
    }
    void TearDown() override
    {
        Window::PopupMenu::setChooser(nullptr);
        Window::ListBox::release();
        Window::ToolTips::get().release();
        Platform::Ui::clearAnswerers();
        Input::closePopups();
        stack.releaseAll();
    }

    Component::EditLayerObjectControl& view() { return *timeline->objectView; }
    // A point of the object view (view pixels) in window pixels.
    int vx(int x) { return view().rect.x + x; }
    int vy(int y) { return view().rect.y + y; }
    // The middle of a layer's row, in window pixels.
    int rowY(int layer) { return vy((layer - scene().displayLayer) * timeline->view.metrics.layerHeight + 13); }
    // Everything drawn again after the model changed behind the window's back.
    void refresh()
    {
        timeline->updateView(-1);
        timeline->procPaint();
        Input::wait();
    }
    // A left drag in the object view from one window point to another.
    void dragTo(int x0, int y0, int x1, int y1, uint32_t modifiers = Input::None)
    {
        Input::move(x0, y0, modifiers);
        Input::press(x0, y0, Input::Left, modifiers);
        Input::move((x0 + x1) / 2, (y0 + y1) / 2, modifiers, Input::Left);
        Input::move(x1, y1, modifiers, Input::Left);
        Input::release(x1, y1, Input::Left, modifiers);
        Input::wait();
    }
    size_t undoSteps() { return history().steps.size(); }
    // The objects the timeline's look is checked on: a camera on layer 0 whose
    // range covers the two layers below it, a plain and a selected object on
    // layer 1, a clipping one on 2, the focused one on 3 and one on layer 4,
    // which stageLook hides.
    struct LookObjects {
        std::shared_ptr<Edit::Object> camera, plain, selected, clipped, focus, hidden;
    };
    LookObjects putLookObjects()
    {
        LookObjects o;
        o.camera = put(0, 20, 150, L"カメラ制御");
        o.camera->effects.front()->getLayerRange()->value = 2;
        o.plain = put(1, 10, 70);
        o.selected = put(1, 90, 140);
        o.clipped = put(2, 10, 100);
        o.clipped->clipping = true;
        o.focus = put(3, 30, 120);
        o.hidden = put(4, 0, 60);
        return o;
    }
    // Once the test put its own objects: two mid-points on the plain object,
    // layer 4 hidden, the selection and the focus, three pixels a frame, the
    // BPM grid, the cursor at 160 and frames 40-80 selected; drawn again.
    void stageLook(const LookObjects& o)
    {
        {
            Edit::UpdateSection update;
            update.updateLayerObject = true;
            scene().layerList(0).needRangeUpdate = true;
            o.plain->addMidPoint(30);
            o.plain->addMidPoint(50);
        }
        scene().layerList(4).layer->hide = true;
        scene().selection.addObject(o.selected, scene());
        scene().focusObject = o.focus;
        timeline->view.updateZoom(Edit::FrameZoom(30000));
        timeline->settings.tempoGrid = 1; // 120 BPM at 30/1: a beat every 45 pixels
        scene().cursorFrame = 160;
        timeline->setFrameSelection(40, 80);
        view().setFocusMarker(o.focus);
        refresh();
    }
    // A pixel of the back buffer as 0xRRGGBB.
    uint32_t pixel(int x, int y) const
    {
        const uint8_t* p = window->surface->bits() + size_t(y) * size_t(window->surface->stride()) + size_t(x) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // A solid brush's colour as 0xRRGGBB.
    uint32_t colour(int brush)
    {
        const Platform::Draw::Color c = window->colorBrushList.solid(brush)->getColor();
        auto byte = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
        return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
    // Whether the window pixel has the colour, within a rounding step a channel.
    ::testing::AssertionResult near(int x, int y, uint32_t expected)
    {
        const uint32_t got = pixel(x, y);
        for (int shift : {0, 8, 16})
            if (std::abs(int((got >> shift) & 255) - int((expected >> shift) & 255)) > 2)
                return ::testing::AssertionFailure() << std::hex << "pixel " << std::dec << x << "," << y << " is "
                                                     << std::hex << got << ", not " << expected;
        return ::testing::AssertionSuccess();
    }

    System::ServiceStack stack;
    Window::WindowMouseService* mouse = nullptr;
    Window::WindowService* window = nullptr;
    Component::EditComponent* timeline = nullptr;
};

} // namespace TimelineTest
