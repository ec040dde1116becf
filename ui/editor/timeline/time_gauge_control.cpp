/*
 * Paints a time ruler for the timeline and passes left presses, right presses and the wheel on to
 * the object view in that view's coordinates. Painting layers the frame selection, ticks with time
 * labels and the cursor, all placed by the owner's view state, so a scroll or zoom there moves
 * them together. Only the context menu is handled here.
 */
#include "ui/editor/timeline/time_gauge_control.h"

#include "core/setting_service.h"
#include "core/text.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace Component {

namespace {
using Brushes = Window::ColorBrushList;
}

TimeGaugeControl::TimeGaugeControl(Window::ControlContainer& c, EditComponent& o, int x, int y, int width, int height)
    : WindowControlRenderTarget(c, x, y, width, height), owner(o)
{
    acceptContextMenu = true;
    acceptRightButton = true;
    acceptWheel = true;
    // A scale of zero or less counts as 1, which keeps the tick spacing above zero.
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        uiScale = settings->system.dpiScale > 0 ? settings->system.dpiScale : 1.0f;
}

// Frames between ticks: 10 scaled pixels, converted by a zoom in ten-thousandths of a pixel per
// frame and rounded down. Scale 1.5 and zoom 20000 give 15 * 10000 / 20000 = 7 frames.
int TimeGaugeControl::tickStep(float scale, int zoom)
{
    const int spacing = int(std::lround(10.0 * scale));
    // Below 10 pixels a tick at the widest zoom the step would be 0 frames: one frame is the least.
    return std::max(int(int64_t(spacing) * 10000 / std::max(zoom, 1)), 1);
}

void TimeGaugeControl::procLButtonDown(int x, int y)
{
    EditLayerObjectControl& view = *owner.objectView;
    if (!mouseService || mouseService->pressTarget != this)
        return;
    // The press changes hands before the call, so the view's handler already finds itself as the
    // press target.
    mouseService->pressTarget = &view;
    // Through the shared parent coordinates into the view's own; the result can lie outside the
    // view, even below zero.
    view.procLButtonDown(rect.x + x - view.rect.x, rect.y + y - view.rect.y);
}

void TimeGaugeControl::procRButtonDown(int x, int y)
{
    EditLayerObjectControl& view = *owner.objectView;
    if (!mouseService || mouseService->pressTarget != this)
        return;
    mouseService->pressTarget = &view;
    view.procRButtonDown(rect.x + x - view.rect.x, rect.y + y - view.rect.y);
}

void TimeGaugeControl::procMouseWheel(int x, int y, int delta)
{
    EditLayerObjectControl& view = *owner.objectView;
    view.procMouseWheel(rect.x + x - view.rect.x, rect.y + y - view.rect.y, delta);
}

void TimeGaugeControl::procContextMenu(int, int)
{
    Window::PopupMenu menu;
    // A negative start means that no range is selected.
    const bool selected = owner.view.scene().frameSelectionStart >= 0;
    menu.insertItem(L"フレーム範囲選択を解除", [this] { owner.setFrameSelection(-1, -1); }).setEnable(selected);
    menu.insertSeparator();
    owner.procWindowMenu(menu);
    menu.show();
}

void TimeGaugeControl::procPaint()
{
    if (!target || !visible || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    Media::RenderTarget::DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                                             visibleRect.y + visibleRect.height, true);
    originX = rect.x;
    originY = rect.y;
    const TimelineViewState& view = owner.view;
    const Edit::Scene& scene = view.scene();
    const int h = rect.height, width = rect.width;
    Brushes& brushes = *colorBrushList;
    fillRect(0, 0, width, h, brushes[Brushes::Background]);
    const int half = int(h * 0.5), quarter = int(h * 0.75);
    if (scene.frameSelectionStart >= 0 && scene.frameSelectionEnd >= 0) {
        fillRect(0, half + 1, width, h, brushes[Brushes::FrameRangeOutside]);
        // Clamped in 64 bits just past both edges, so the later casts to int hold for frames far
        // outside the view.
        const int64_t x0 = std::max<int64_t>(view.pixelOf(scene.frameSelectionStart), -1);
        // The end frame is inclusive: a selection of 10 to 19 reaches to the left edge of frame
        // 20.
        const int64_t x1 = std::min<int64_t>(view.pixelOf(int64_t(scene.frameSelectionEnd) + 1), width + 1);
        if (x1 > x0)
            fillRect(int(x0), half + 1, int(x1), h, brushes[Brushes::FrameRangeSelect]);
    }
    const int64_t step = tickStep(uiScale, view.zoom());
    const int64_t label = step * 10;
    const int64_t display = scene.displayFrame;
    Platform::Draw::TextFormat* format = textFormatList->get(Resource::TextFormatList::TimeGauge);
    const int textY = int(std::lround(h * 0.5 - textFormatList->at(Resource::TextFormatList::TimeGauge).getLineHeight())) + 1;
    // Starts at the labelled frame at or before the first one shown, so a label cut by the left
    // edge still draws its text. With step 10 and display 250 it starts at 200. The loop ends only
    // because the step is at least 1.
    for (int64_t f = display - display % label;; f += step) {
        const int64_t x = view.pixelOf(f);
        if (x >= width)
            break;
        const bool labelled = f % label == 0;
        if (labelled) {
            // Frame 100 at rate 30000 and scale 1001 is 3.3366 seconds, cut to 00:00:03.33.
            const double t = double(f) * scene.videoScale / scene.videoRate;
            const long long whole = static_cast<long long>(t);
            wchar_t text[48];
            System::formatWide(text, 48, L"%02lld:%02lld:%02lld.%02lld", whole / 3600, (whole % 3600) / 60, whole % 60,
                               static_cast<long long>(t * 100) % 100);
            drawText(text, format, brushes[Brushes::Text], int(x), textY, 0, 0);
        }
        if (x >= 0)
            drawLine(int(x), labelled ? half : quarter, int(x), h, brushes[Brushes::Border], 1, nullptr);
    }
    const int cursor = scene.cursorFrame;
    const int64_t c0 = view.pixelOf(cursor), c1 = view.pixelOf(int64_t(cursor) + 1);
    if (c1 >= 0 && c0 < width) {
        // A frame narrower than 2 pixels gets a line, since a fill could vanish.
        if (c1 - c0 < 2)
            drawLine(int(c0), 0, int(c0), h, brushes[Brushes::FrameCursor], 1, nullptr);
        else
            fillRect(int(c0), 0, int(c1), h, brushes[Brushes::FrameCursorWide]);
    }
}

} // namespace Component
