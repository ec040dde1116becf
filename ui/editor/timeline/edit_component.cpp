/*
 * Builds the timeline window's controls, places them from the style's metrics and ties them to one
 * view state. Events, scroll bars, the zoom gauge and outside callers all change what is shown
 * through that state, which gets a redraw callback taking flags for the parts to paint. The
 * callback brings the bars in line first and then paints just the flagged parts, while a full
 * paint goes through the container. Construction has to read the metrics before it makes the
 * controls, and register the listeners after them, because the handlers reach straight into the
 * controls.
 */
#include "ui/editor/timeline/edit_component.h"

#include "core/event_service.h"
#include "core/failure.h"
#include "core/setting_service.h"
#include "media/resource_service.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_layer_header_control.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/editor/timeline/time_gauge_control.h"
#include "ui/editor/timeline/timeline_commands.h"
#include "ui/menus/scene_menu.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Component {

namespace {

constexpr const char* Place = "Component::EditComponent::EditComponent";

// Used in the constructor's initialiser list, so a missing edit service throws before the view
// state is built on a reference to it.
Edit::EditService& runningEdit()
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit)
        throw System::makeException(Place, "edit service not running.", nullptr);
    return *edit;
}

// A required style [Layout] metric: missing, malformed or not positive fails.
int requiredMetric(const char* key)
{
    Setting::SettingService* settings = Setting::SettingService::Get();
    if (!settings)
        throw System::makeException(Place, "settings service not running.", nullptr);
    const int value = settings->layout.get(key).toInt();
    // Zero is refused along with negatives because later arithmetic leans on these values: the
    // layer header divides by layerHeight to find the row under the mouse, and its paint loop
    // steps by it, so with 0 the loop would not end.
    if (value <= 0)
        throw System::makeException(Place, "invalid style layout value.", key);
    return value;
}

TimelineMetrics readMetrics()
{
    TimelineMetrics m;
    m.timeGaugeHeight = requiredMetric("TimeGaugeHeight");
    m.layerHeaderWidth = requiredMetric("LayerHeaderWidth");
    m.layerHeight = requiredMetric("LayerHeight");
    // Raised to 1 instead of failing. The bars use this as their thickness, and a thickness of 0
    // would mean "stretch to the far edge" under the layout rules in the constructor.
    m.scrollBarSize = std::max(Setting::Layout::ScrollBarSize, 1);
    return m;
}

} // namespace

// ---------------------------------------------------------------- scene button

EditComponent::SceneButtonControl::SceneButtonControl(Window::WindowControl& parent, EditComponent& o)
    : TextButtonControl(parent, 0, 2, -3, -4, 2), owner(o)
{
    acceptContextMenu = true;
    onClick = [this](ButtonControl&) { owner.showSceneMenu(); };
}

// The menu is built anew at each opening, so its items belong to the scene that is current at that
// moment.
void EditComponent::SceneButtonControl::procContextMenu(int, int)
{
    Window::PopupMenu menu;
    Dialog::insertSceneMenu(owner.view.scene(), menu);
    menu.show();
}

// The text is refreshed before the base handler runs, so a renamed or switched scene does not
// leave an old tool tip behind.
void EditComponent::SceneButtonControl::procMouseHover()
{
    toolTip = owner.view.scene().getInformationText();
    TextButtonControl::procMouseHover();
}

// ---------------------------------------------------------------- window

EditComponent::EditComponent()
    : WindowClientRenderTarget(L"レイヤー編集", "Window.edit", defaultPlacement(Tables::PaneTimeline)),
      view(runningEdit()), container(0, 0, priority, &clientRect, &clientRect),
      corner(container, 0, 0, 1, 1), sceneButton(corner, *this), zoomGauge(container, 0, 0, 1, 1),
      horizontalBar(corner, 0, 0, 0, 1), verticalBar(corner, 0, 0, 1, 0)
{
    // Without an ini file nothing is loaded and the settings keep the values they were built with.
    if (System::Config::iniFile)
        section_.load(*System::Config::iniFile);
    view.metrics = readMetrics();
    const TimelineMetrics& m = view.metrics;
    const int s = m.scrollBarSize, g = m.timeGaugeHeight, w = m.layerHeaderWidth;

    // Layout numbers: a negative position counts from the far edge, a size of 0
    // or less stretches to the far edge less its magnitude.
    corner.placeX = 0, corner.placeY = 0, corner.placeWidth = w, corner.placeHeight = g;
    timeGauge = std::make_unique<TimeGaugeControl>(container, *this, w, 0, -s, g);
    layerHeader = std::make_unique<EditLayerHeaderControl>(container, *this, 0, g, w, -s);
    // With w = 100, g = 30, s = 16 and a client area of 1000 by 400, the object view starts at
    // 100,30 and ends at 984,384, leaving room for both bars.
    objectView = std::make_unique<EditLayerObjectControl>(container, *this, w, g, -s, -s);
    zoomGauge.placeX = 0, zoomGauge.placeY = -s, zoomGauge.placeWidth = w, zoomGauge.placeHeight = s;
    // The bars (made on the corner for their orientation) are laid out in the panel's area.
    horizontalBar.areaRect = verticalBar.areaRect = &container.area;
    horizontalBar.clipRect = verticalBar.clipRect = container.clipRect;
    horizontalBar.placeX = w, horizontalBar.placeY = -s, horizontalBar.placeWidth = -s, horizontalBar.placeHeight = s;
    // Height 0 runs to the bottom edge, while the horizontal bar stops s short of the right edge,
    // so the square where the two meet belongs to the vertical bar.
    verticalBar.placeX = -s, verticalBar.placeY = 0, verticalBar.placeWidth = s, verticalBar.placeHeight = 0;
    horizontalBar.lineStep = 100;
    if (colorBrushList)
        corner.fill = colorBrushList->get(Window::ColorBrushList::Background);

    // Texts sit in the middle of a row (the object view's below the bars' 6-pixel top).
    if (Resource::ResourceService* resources = Resource::ResourceService::Get()) {
        // With rows of 30 and a line height of 14 the header offset is (30 - 14) / 2 = 8 and the
        // object offset 6 + (30 - 6 - 14) / 2 = 11. Without the resource service both stay 0.
        const int line = int(resources->textFormats.at(Resource::TextFormatList::LayerObject).getLineHeight());
        textOffsetHeader = (m.layerHeight - line) / 2;
        textOffsetObject = 6 + (m.layerHeight - 6 - line) / 2;
    }
    view.redraw = [this](unsigned what, int layer) { redraw(what, layer); };
    // 16 is the Windows virtual key code of Shift.
    view.isShiftDown = [] { return Window::WindowMouseService::isKeyDown(16); };
    // The top layer stops where the last page is full: a range of 100 with 20 visible layers ends
    // at 80. When everything fits, the max with 0 keeps the clamp's upper bound from falling below
    // its lower one. Frame and cursor are passed back unchanged; the horizontal bar does the same
    // for frames.
    verticalBar.onScroll = [this](Control::ScrollBarControl&, int wanted) {
        const Edit::Scene& sc = view.scene();
        setDisplayPosition(std::clamp(wanted, 0, std::max(view.layerScrollRange - view.visibleLayers, 0)),
                           sc.displayFrame, sc.cursorFrame);
    };
    horizontalBar.onScroll = [this](Control::ScrollBarControl&, int wanted) {
        const Edit::Scene& sc = view.scene();
        setDisplayPosition(sc.displayLayer,
                           std::clamp(wanted, 0, std::max(view.frameScrollRange - view.visibleFrames, 0)),
                           sc.cursorFrame);
    };
    // Zooming from the gauge is anchored at the cursor frame.
    zoomGauge.onZoom = [this](Control::ZoomGaugeControl&, Edit::FrameZoom& zoom) {
        setFrameZoom(zoom, view.scene().cursorFrame);
    };
    sceneButton.label = view.scene().name;
    view.scene().selectionAnchor = view.scene().cursorFrame;
    registerListeners();
}

// Another host may have been installed since, so the slot is emptied only if it still holds this
// pane. The listeners are dropped before any member goes, since their handlers use the controls.
EditComponent::~EditComponent()
{
    if (Edit::TimelineHost::installed() == this)
        Edit::TimelineHost::install(nullptr);
    listeners_.clear();
}

// Without an event service the pane is left unsubscribed and changes only through direct calls.
void EditComponent::registerListeners()
{
    Event::EventService* events = view.edit.eventService;
    if (!events)
        return;
    listeners_.add(events->cursorFrameChanged, [this](int frame) { onCursorFrameChanged(frame); });
    // The object in the event is ignored and the view is updated with no particular layer, so an
    // empty pointer, as the layer header sends after a drag, is fine here.
    listeners_.add(events->editChanged, [this](std::shared_ptr<Edit::Object>&) { updateView(-1); });
    listeners_.add(events->sceneChanged, [this](int) { resetScene(); });
    listeners_.add(events->videoFrameRendered,
                   [this](Render::RenderTaskType type, int frame) { onPlaybackFrame(int(type), frame); });
    listeners_.add(events->playStateChanged, [this](bool playing) { onPlayStateChanged(playing); });
    // The waveform cache filled a waveform: its objects are drawn again.
    listeners_.add(events->waveformUpdated, [this] { objectView->procPaint(); });
    listeners_.add(events->focusObjectChanged,
                   [this](std::shared_ptr<Edit::Object>& focus) { objectView->setFocusMarker(focus); });
    listeners_.add(events->selectionChanged, [this] { objectView->procPaint(); });
    listeners_.add(events->layerChanged, [this] { layerHeader->procPaint(); });
}

Edit::TimelineHost::TimelineView EditComponent::getTimelineView()
{
    // Starts from the pointer position last noted by mouseMove and fills in the object view's
    // place at the time of the call, so a resize needs no update of the stored record. The
    // rectangle becomes edges: x 100 with width 884 gives right 984.
    TimelineView v = mouse_;
    const Window::Rect& r = objectView->rect;
    v.left = r.x;
    v.top = r.y;
    v.right = r.x + r.width;
    v.bottom = r.y + r.height;
    v.layerHeight = view.metrics.layerHeight;
    return v;
}

void EditComponent::mouseMove(int x, int y)
{
    mouse_.hasMouse = true;
    mouse_.mouseX = x;
    mouse_.mouseY = y;
}

void EditComponent::setFrameSelection(int start, int end)
{
    view.setFrameSelection(start, end);
}

void EditComponent::setFrameZoom(Edit::FrameZoom zoom, int anchor)
{
    view.setFrameZoom(zoom, anchor);
}

void EditComponent::updateView(int layer)
{
    view.updateView(layer);
}

void EditComponent::setDisplayPosition(int layer, int frame, int cursor)
{
    view.setDisplayPosition(layer, frame, cursor);
}

void EditComponent::setCursorFrameAt(int x)
{
    view.setCursorFrameAt(x);
}

// The full paint comes last because it copies the view state's ranges and positions into the bars,
// which must already be those of the new scene.
void EditComponent::resetScene()
{
    objectView->resetScene();
    sceneButton.label = view.scene().name;
    view.resetScene();
    procPaint();
}

void EditComponent::onCursorFrameChanged(int frame)
{
    view.onCursorFrameChanged(frame);
}

void EditComponent::onPlaybackFrame(int taskType, int frame)
{
    // Frames of other task types do not move the playback cursor.
    if (taskType != 2)
        return;
    // The strip is restored only when the view state returns false, and before the cursor is
    // drawn; the cursor is drawn in both cases.
    if (!view.onPlaybackFrame(frame))
        objectView->restoreStrip();
    objectView->drawPlayerCursor();
}

void EditComponent::onPlayStateChanged(bool playing)
{
    // The start of playback needs nothing here, as the rendered frames then drive the drawing
    // through onPlaybackFrame. Only the stop restores the strip and repaints the objects.
    if (playing)
        return;
    objectView->restoreStrip();
    objectView->procPaint();
}

// Runs at paint time, so the usual case has to return without opening an edit. With a range of 100
// and 40 layers it asks for layer 99, the last one that can be scrolled to; LayerLimit caps the
// range.
void EditComponent::ensureLayerRange()
{
    Edit::Scene& scene = view.scene();
    const int range = std::min(view.layerScrollRange, Edit::LayerLimit);
    // Growing the layer list is an edit of the scene, and an edit stops
    // playback: while the scene plays the rows past its layers paint as empty
    // layers, and the list grows at the paint after playback ends.
    if (scene.layerCount() >= range || scene.playing)
        return;
    // The section stays open over the growth. No undo step is opened, unlike in the layer header's
    // commands, since the user did not ask for this change.
    Edit::UpdateSection update(view.edit);
    scene.ensureLayer(range - 1);
}

void EditComponent::syncScrollBars()
{
    const Edit::Scene& s = view.scene();
    verticalBar.minPos = 0;
    verticalBar.maxPos = view.layerScrollRange;
    // The ends computed wide: a position at its type's end stays in range.
    auto end = [](int first, int count) { return static_cast<int>(std::min<int64_t>(int64_t(first) + count, INT_MAX)); };
    // The bar takes the first and the end position of the visible part: top layer 5 with 20
    // visible layers gives 5 to 25.
    verticalBar.setPosition(s.displayLayer, end(s.displayLayer, view.visibleLayers));
    horizontalBar.minPos = 0;
    horizontalBar.maxPos = view.frameScrollRange;
    horizontalBar.setPosition(s.displayFrame, end(s.displayFrame, view.visibleFrames));
    zoomGauge.zoom = s.displayZoom;
    zoomGauge.litCount = view.zoomIndex;
}

void EditComponent::redraw(unsigned what, int layer)
{
    // Done before the check for a target, so the bars hold the right positions even when nothing
    // can be painted now.
    if (what & (TimelineViewState::RedrawVerticalBar | TimelineViewState::RedrawHorizontalBar |
                TimelineViewState::RedrawZoomGauge))
        syncScrollBars();
    if (!target || clientRect.width <= 0 || clientRect.height <= 0)
        return;
    const Window::Rect& r = clientRect;
    // One section spans the whole client area, so all flagged parts are painted inside a single
    // drawing pass.
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    if (what & TimelineViewState::RedrawVerticalBar)
        verticalBar.procPaint();
    if (what & TimelineViewState::RedrawHeader)
        layerHeader->procPaint();
    // A paint of all objects already includes the single row, so the row is drawn alone only
    // without that flag. The layer argument matters in that case only.
    if (what & TimelineViewState::RedrawObjects)
        objectView->procPaint();
    else if (what & TimelineViewState::RedrawRow)
        objectView->drawLayer(layer);
    if (what & TimelineViewState::RedrawHorizontalBar)
        horizontalBar.procPaint();
    if (what & TimelineViewState::RedrawGauge)
        timeGauge->procPaint();
    if (what & TimelineViewState::RedrawZoomGauge)
        zoomGauge.procPaint();
}

// The new client size goes in first and the bars are synced last, because they show the ranges,
// visible counts and zoom index that the calls in between may change. Nothing is painted here.
void EditComponent::procMove()
{
    view.setClientSize(clientRect.width, clientRect.height);
    view.updateLayerScroll(view.scene().displayLayer, true);
    view.updateFrameScroll(view.scene().displayFrame, true);
    view.updateZoom(view.scene().displayZoom);
    container.updateLayout();
    syncScrollBars();
}

void EditComponent::procPaint()
{
    if (!target || clientRect.width <= 0 || clientRect.height <= 0)
        return;
    syncScrollBars();
    const Window::Rect& r = clientRect;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    container.paint();
}

// The layer header appends this same menu to its own context menu, so an item added here shows up
// there too.
void EditComponent::procWindowMenu(Window::BaseMenu& menu)
{
    insertTimelineOptionMenu(*this, menu);
    WindowClient::procWindowMenu(menu);
}

void EditComponent::showSceneMenu()
{
    Window::PopupMenu menu;
    Edit::EditService& edit = view.edit;
    for (const auto& scene : edit.project.getSceneList()) {
        // The item keeps the id and not the scene, so the menu holds no scene alive and the lookup
        // happens when the item is chosen.
        const int id = scene->id;
        Window::MenuItem item = menu.insertName(scene->name, [&edit, id] { edit.updateScene(id); });
        item.setRadioCheck().setCheck(scene == edit.currentScene);
    }
    menu.show();
}

} // namespace Component
