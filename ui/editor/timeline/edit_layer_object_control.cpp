/*
 * Turns pointer, wheel and key input on the object view into hover, focus, selection, scrolling
 * and edit drags. A move settles what is hovered, the next press reads that to choose a drag mode,
 * and procMouseDrag then acts on the mode until endDrag closes it. LayerObjectEditor, held as
 * editor, keeps the mode, the hover and the places shown in mid-drag, while the scene and its
 * selection come from owner.view. Edit drags and cursor drags go through Window::GesturePace as a
 * pair of functions, one that shows and one that commits. GesturePace::settle therefore has to run
 * before anything relies on the drag's final state.
 */
#include "ui/editor/timeline/edit_layer_object_control.h"

#include "core/event_service.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_service.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/timeline_view_state.h"
#include "ui/window/gesture_pace.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace Component {

namespace {

// Windows virtual-key codes, as isKeyDown and procDragKey take them.
constexpr int KeyShift = 16, KeyControl = 17, KeyLeft = 0x25, KeyRight = 0x27;

bool keyDown(int key)
{
    return Window::WindowMouseService::isKeyDown(key);
}

} // namespace

EditLayerObjectControl::EditLayerObjectControl(Window::ControlContainer& c, EditComponent& o, int x, int y, int width,
                                               int height)
    : WindowControlRenderTarget(c, x, y, width, height), owner(o), editor(o.view, o.settings)
{
    acceptContextMenu = true;
    acceptRightButton = true;
    acceptWheel = true;
    acceptDrop = true;
    // The editor does no drawing, so it asks for the time tip through this callback.
    editor.onDragTime = [this] { showDragTime(); };
    // Starts on the scene's present focus, so a first setFocusMarker with the same object has
    // nothing to redraw.
    focusMarker = owner.view.scene().focusObject;
}

EditLayerObjectControl::~EditLayerObjectControl()
{
    // The steps handed to GesturePace capture this control, so none may remain once it is gone.
    Window::GesturePace::forget(this);
    if (dragTimeShown_)
        Window::ToolTips::get().hide();
}

// ---------------------------------------------------------------- hover and focus

void EditLayerObjectControl::redrawRow(const std::shared_ptr<Edit::Object>& object)
{
    // An object with a negative layer stands on no row, so a null or removed object is passed
    // over.
    if (object && object->layer >= 0)
        drawLayer(object->layer);
}

// Stores the new hover before drawing, so both rows are painted in the new state. The old row is
// drawn separately only when it differs from the new one; on a shared layer one drawing covers
// both.
void EditLayerObjectControl::setHover(const std::shared_ptr<Edit::Object>& object, HoverPart part, int index)
{
    std::shared_ptr<Edit::Object> old = editor.hoverObject;
    editor.hoverObject = object;
    editor.hoverPart = part;
    editor.hoverIndex = index;
    if (old && (!object || old->layer != object->layer))
        redrawRow(old);
    redrawRow(object);
}

void EditLayerObjectControl::clearHover()
{
    if (!editor.hoverObject)
        return;
    // The local pointer keeps the object alive until its row has been drawn without the hover.
    std::shared_ptr<Edit::Object> old = std::move(editor.hoverObject);
    editor.hoverObject.reset();
    editor.hoverPart = HoverPart::Body;
    editor.hoverIndex = -1;
    redrawRow(old);
}

// Moves the focus mark and redraws the rows it leaves and enters. An unchanged focus draws
// nothing, and a move within one layer draws that row once.
void EditLayerObjectControl::setFocusMarker(const std::shared_ptr<Edit::Object>& focus)
{
    if (focus == focusMarker)
        return;
    std::shared_ptr<Edit::Object> old = focusMarker;
    focusMarker = focus;
    redrawRow(old);
    if (focus && (!old || focus->layer != old->layer))
        redrawRow(focus);
}

// Lets go of what belongs to the former scene without drawing anything. The saved strip holds
// pixels of the old rows, so it is marked as not saved and cannot be put back over the new ones.
void EditLayerObjectControl::resetScene()
{
    editor.hoverObject.reset();
    editor.hoverIndex = -1;
    focusMarker = owner.view.scene().focusObject;
    stripSaved = false;
}

void EditLayerObjectControl::watchControlKey()
{
    if (mouseService && !mouseService->keyWatchTarget)
        mouseService->watchKey(this, KeyControl);
}

void EditLayerObjectControl::procMouseMove(int x, int y)
{
    // The owner works in its own coordinates, so the control's position is added. It is told of
    // the move during drags too.
    owner.mouseMove(rect.x + x, rect.y + y);
    // A drag keeps the hover it started with: showDragTime goes on reading hoverObject while the
    // pointer may be over other bars.
    if (editor.mode != DragMode::None)
        return;
    std::shared_ptr<Edit::Object> object = editor.hitTestObject(x, y);
    if (!object) {
        clearHover();
        return;
    }
    int index = -1;
    const HoverPart part = editor.getHoverPart(*object, x, index);
    // Redraws and restarts the hover timing only when the object, part or index changes, not on
    // each pixel of movement.
    if (object != editor.hoverObject || part != editor.hoverPart || index != editor.hoverIndex) {
        setHover(object, part, index);
        trackMouseHover();
    }
    // With Ctrl down a press on an edge selects instead of resizing, so the resize cursor is held
    // back.
    if (part != HoverPart::Body && !keyDown(KeyControl) && mouseService)
        mouseService->setCursor(&Window::Cursors::SizeWE);
}

void EditLayerObjectControl::procMouseLeave()
{
    // In a drag the pointer may leave the view, and the hovered object is still needed for the
    // time tip.
    if (editor.mode == DragMode::None)
        clearHover();
}

void EditLayerObjectControl::procMouseHover()
{
    const std::shared_ptr<Edit::Object>& object = editor.hoverObject;
    if (!object || object->layer < 0 || object->effects.empty())
        return;
    // Shows the translated name of the first effect and, when its own name differs, adds that
    // after a colon.
    Effect::EffectBase& effect = *object->effects.front();
    std::wstring text = Translate::translate(Translate::Table::Effect, effect.name);
    const std::wstring shown = effect.getName();
    if (shown != text)
        text += L" : " + shown;
    Window::ToolTips::get().showAtCursor(text);
}

// ---------------------------------------------------------------- presses

void EditLayerObjectControl::beginDrag(DragMode mode, int x, int y)
{
    // The cursor requested so far is passed on, so callers set theirs before they begin the drag.
    editor.beginDrag(mode, x, y);
    if (mouseService)
        mouseService->beginDrag(0, 0, mouseService->mouseCursor.requestedCursor);
}

void EditLayerObjectControl::beginEditDrag(DragMode mode, int x, int y)
{
    // Shift is read here, at the press, and handed to the editor with the drag's start.
    editor.beginEditDrag(mode, x, y, keyDown(KeyShift));
    if (mouseService)
        mouseService->beginDrag(0, 0, mouseService->mouseCursor.requestedCursor);
}

void EditLayerObjectControl::procLButtonDown(int x, int y)
{
    Edit::EditService& edit = owner.view.edit;
    Edit::Scene& scene = owner.view.scene();
    const bool ctrl = keyDown(KeyControl), shift = keyDown(KeyShift);
    const bool doubleClick = mouseService && mouseService->doubleClick;
    std::shared_ptr<Edit::Object> hover = editor.hoverObject;
    // The hover dates from the last move. If the object has since left its layer or no longer lies
    // under the pointer, the press counts as one on empty space.
    if (hover && (hover->layer < 0 || editor.hitTestObject(x, y) != hover))
        hover.reset();

    if (hover) {
        if (!ctrl) {
            // A double click on the focused object clears the focus. Otherwise the setting chooses
            // the click that focuses: when it is 0 a double click does, when it is on a single
            // click does and a double click on another object changes nothing.
            if (doubleClick && hover == scene.focusObject)
                edit.setFocusObject(nullptr);
            else if (doubleClick != (edit.singleClickFocusLayerObject != 0))
                edit.setFocusObject(hover);
        }
        if (ctrl && doubleClick) {
            // The hovered part chooses what joins the selection.
            bool any = false;
            const Edit::LayerObjectList& list = scene.getLayer(hover->layer);
            // A locked layer and a section point add nothing. From a hovered object at 100 to 200,
            // its start edge takes objects that start before 100, its end edge those that end
            // after 200, and its body the whole layer.
            if (!list.layer->lock && editor.hoverPart != HoverPart::Section) {
                for (const auto& object : list.objects) {
                    if (object->layer != hover->layer || object->selected)
                        continue;
                    const bool take = editor.hoverPart == HoverPart::Body ||
                                      (editor.hoverPart == HoverPart::Start && object->start < hover->start) ||
                                      (editor.hoverPart == HoverPart::End && object->end > hover->end);
                    if (take)
                        any |= scene.selection.addObjectWithGroup(object, scene);
                }
            }
            if (!scene.selection.objects.empty()) {
                // The selection lives while Ctrl is held, so its release has to reach
                // procKeyRelease here.
                watchControlKey();
                if (edit.eventService)
                    edit.eventService->selectionChanged();
            }
            (void)any;
            drawLayer(hover->layer);
            return;
        }
        if (!ctrl && (editor.hoverPart == HoverPart::Start || editor.hoverPart == HoverPart::End)) {
            if (mouseService)
                mouseService->setCursor(&Window::Cursors::SizeWE);
            // An existing selection is resized as it stands. With none, the hovered object is
            // taken along with the group members that share the dragged edge. If it starts at 100
            // and two members start at 100 and 130, a start drag takes only the first member, and
            // with Shift both.
            if (scene.selection.objects.empty()) {
                edit.addSelectObject(hover, false);
                if (hover->group) {
                    for (const auto& member : hover->group->getObjectList(scene)) {
                        if (member == hover || member->layer < 0)
                            continue;
                        const bool same = editor.hoverPart == HoverPart::Start ? member->start == hover->start
                                                                               : member->end == hover->end;
                        if (shift || same)
                            edit.addSelectObject(member, false);
                    }
                }
                // One notice for the whole set, after the group members have joined.
                if (edit.eventService)
                    edit.eventService->selectionChanged();
            }
            beginEditDrag(editor.hoverPart == HoverPart::Start ? DragMode::ResizeStart : DragMode::ResizeEnd, x, y);
            drawLayer(hover->layer);
            return;
        }
        if (!ctrl && editor.hoverPart == HoverPart::Section) {
            if (mouseService)
                mouseService->setCursor(&Window::Cursors::SizeWE);
            edit.addSelectObject(hover, true);
            beginEditDrag(DragMode::MoveSection, x, y);
            drawLayer(hover->layer);
            return;
        }
        if (mouseService)
            mouseService->setCursor(&Window::Cursors::Arrow);
        // A Ctrl click on an object already selected marks it: released without a move, it leaves the selection.
        if (ctrl && hover->selected)
            scene.selection.reselected = hover.get();
        // selectObject may clear the mark, so it is kept here and put back afterwards, but only if
        // its object is still selected. endDrag relies on it to tell a plain click from a move.
        Edit::Object* mark = scene.selection.reselected;
        edit.selectObject(this, hover, edit.clickLayerObjectSelectGroup != 0);
        if (!scene.selection.reselected)
            scene.selection.reselected = mark && mark->selected ? mark : nullptr;
        beginEditDrag(DragMode::MoveObject, x, y);
        drawLayer(hover->layer);
        return;
    }

    if (ctrl) {
        watchControlKey();
        bandX = x;
        bandY = y;
        // A zero size means no band yet, so a Ctrl click without movement leaves endDrag nothing
        // to wipe.
        bandWidth = bandHeight = 0;
        beginDrag(DragMode::SelectRect, x, y);
        return;
    }
    // Above the first row y is negative. A double click there without Shift drops the frame
    // selection, with -1 for both ends.
    if (y < 0 && scene.frameSelectionStart >= 0 && doubleClick && !shift) {
        owner.setFrameSelection(-1, -1);
        return;
    }
    if (mouseService)
        mouseService->setCursor(&Window::Cursors::Arrow);
    beginDrag(DragMode::MoveCursor, x, y);
    // The cursor jumps to the press at once, so a click without a drag is enough to place it.
    owner.setCursorFrameAt(x);
}

void EditLayerObjectControl::procRButtonDown(int x, int y)
{
    editor.beginDrag(DragMode::ScrollView, x, y);
    // The press point is given as origin, where the other drags give 0, 0. The ScrollView case
    // accordingly reads x and y as distances from the press, not as positions in the view.
    if (mouseService)
        mouseService->beginDrag(x, y, &Window::Cursors::SizeAll);
}

// ---------------------------------------------------------------- drags

void EditLayerObjectControl::procMouseDrag(int x, int y)
{
    TimelineViewState& view = owner.view;
    Edit::Scene& scene = view.scene();
    switch (editor.mode) {
    case DragMode::MoveObject:
        // With nothing selected there is nothing to move, so the cursor says so and no step is
        // paced.
        if (scene.selection.objects.empty()) {
            if (mouseService)
                mouseService->setCursor(&Window::Cursors::No);
            return;
        }
        paceStep(x, y, keyDown(KeyShift));
        return;
    case DragMode::ResizeStart:
    case DragMode::ResizeEnd:
    case DragMode::MoveSection: paceStep(x, y, false); return;
    case DragMode::MoveCursor:
        // The cursor stands under the hand at once; telling where (the
        // preview asks for that frame) follows the preview's frames.
        if (const std::optional<TimelineViewState::CursorStep> step = view.cursorStepAt(x))
            Window::GesturePace::move(this, {[this, shown = *step] { owner.view.showCursorStep(shown); },
                                             [this] { owner.view.edit.setCursorFrame(owner.view.scene().cursorFrame); }});
        return;
    case DragMode::SelectRect: {
        // Width and height keep their sign, while the four edges are put in order. A press at x
        // 200 dragged to 150 gives width -50, left 150 and right 200.
        bandWidth = x - bandX;
        bandHeight = y - bandY;
        bandLeft = std::min(bandX, x);
        bandRight = std::max(bandX, x);
        bandTop = std::min(bandY, y);
        bandBottom = std::max(bandY, y);
        editor.selectRect(bandLeft, bandTop, bandRight, bandBottom);
        // The band can cross many rows and shrink again, so the whole view is painted instead of
        // single rows.
        procPaint();
        return;
    }
    case DragMode::ScrollView: {
        const int lh = view.metrics.layerHeight;
        // Content follows the hand, so a downward drag lowers the first layer. With rows of 20
        // pixels, 45 pixels down from layer 5 gives 5 - 2 = 3. The inner max keeps the upper bound
        // at 0 or more when all layers fit.
        const int layer = std::clamp(editor.pressDisplayLayer - y / lh, 0,
                                     std::max(view.layerScrollRange - view.visibleLayers, 0));
        // Zoom 10000 is one pixel per frame. At zoom 5000 a drag of 100 pixels to the right goes
        // back 200 frames. The product is formed in 64 bits so that it cannot overflow an int.
        const int64_t frame = std::clamp<int64_t>(editor.pressDisplayFrame - int64_t(x) * 10000 / view.zoom(), 0,
                                                  std::max(view.frameScrollRange - view.visibleFrames, 0));
        owner.setDisplayPosition(layer, int(frame), scene.cursorFrame);
        return;
    }
    default: return;
    }
}

void EditLayerObjectControl::paceStep(int x, int y, bool shift)
{
    // Each step is an edit, which a frame in flight gives way to: the edits
    // follow the preview's frames, while the objects show where the hand
    // takes them at once.
    auto step = std::make_shared<LayerObjectEditor::Step>();
    // Both functions share the step through a shared_ptr, since they can run after this call has
    // returned. The first fills it and the second lands it.
    Window::GesturePace::move(this, {[this, step, x, y, shift] {
                                         const Edit::Scene& scene = owner.view.scene();
                                         // Planning a step may scroll the view. The display
                                         // position is noted first, so that a scroll redraws
                                         // everything and otherwise only the touched rows are
                                         // drawn.
                                         const int layer = scene.displayLayer, frame = scene.displayFrame;
                                         *step = editor.planStep(x, y, shift);
                                         // The former places are kept to wipe the bars from the
                                         // rows they leave.
                                         LayerObjectEditor::Places before = std::move(editor.shown);
                                         editor.shown = step->places;
                                         if (scene.displayLayer != layer || scene.displayFrame != frame)
                                             owner.view.updateView(-1);
                                         else
                                             redrawPlaces(before, editor.shown);
                                         if (editor.mode != DragMode::MoveObject)
                                             showDragTime();
                                     },
                                     [this, step] {
                                         // Emptied before the step lands, so that drawing from
                                         // then on uses the objects' own places.
                                         const LayerObjectEditor::Places shown = std::move(editor.shown);
                                         editor.landStep(*step);
                                         // Where the shown places were, should the edit have
                                         // landed elsewhere.
                                         redrawPlaces(shown, {});
                                     }});
}

void EditLayerObjectControl::redrawPlaces(const LayerObjectEditor::Places& a, const LayerObjectEditor::Places& b)
{
    std::vector<int> rows;
    for (const LayerObjectEditor::Places* places : {&a, &b})
        for (const auto& [object, place] : *places) {
            // Both the shown row and the object's own row count: an object of layer 3 shown on
            // layer 5 gives 3 and 5. Sorting and unique below leave each row to be drawn once.
            rows.push_back(place.layer);
            rows.push_back(object->layer);
        }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows)
        if (row >= 0)
            drawLayer(row);
}

bool EditLayerObjectControl::procDragKey(int virtualKey)
{
    // Other keys are refused with false. Left and right become a step of -1 or 1, and the editor's
    // answer is returned.
    if (virtualKey != KeyLeft && virtualKey != KeyRight)
        return false;
    // A key's step goes from where the last move left the drag.
    Window::GesturePace::settle(this);
    return editor.dragKey(virtualKey == KeyLeft ? -1 : 1);
}

void EditLayerObjectControl::showDragTime()
{
    if (!owner.settings.showMoveObjectTime || !editor.hoverObject || editor.hoverObject->layer < 0)
        return;
    // The shown place is used, not the object's own, because the edit may not have landed yet.
    const LayerObjectEditor::ObjectPlace object = editor.placeOf(*editor.hoverObject);
    const int frame = editor.dragTimeFrame();
    const TimelineViewState& view = owner.view;
    const int lh = view.metrics.layerHeight;
    int x = rect.x + int(view.pixelOf(frame));
    // Puts the tip 3 pixels below the object's row. For layer 4 with layer 2 on top and rows of 20
    // pixels that is (4 - 2 + 1) * 20 + 3 = 63 below the view's top.
    int y = rect.y + (object.layer - view.scene().displayLayer + 1) * lh + 3;
    if (Window::WindowService* window = Window::WindowService::Get(); window && window->surface)
        window->surface->clientToScreen(x, y);
    Window::ToolTips::get().show({x, y}, editor.dragTimeText(frame, object.start), 0);
    dragTimeShown_ = true;
}

void EditLayerObjectControl::finishEditDrag()
{
    editor.finishEditDrag();
    // Hides the tip only if a drag showed it, so a tip from procMouseHover is left alone.
    if (dragTimeShown_) {
        Window::ToolTips::get().hide();
        dragTimeShown_ = false;
    }
}

void EditLayerObjectControl::endDrag(bool checkSelection)
{
    // The drop lands where the pointer left it, whatever frame is drawn.
    Window::GesturePace::settle(this);
    Edit::EditService& edit = owner.view.edit;
    Edit::Scene& scene = owner.view.scene();
    bool redraw = false;
    if (bandWidth != 0 && bandHeight != 0) {
        bandWidth = bandHeight = 0;
        redraw = true;
    }
    // Both states are read before finishEditDrag closes the drag, as the steps after it still
    // depend on them.
    const bool editMode = editor.isEditMode();
    const bool moved = mouseService && mouseService->dragMoved;
    if (editMode) {
        Edit::ObjectSelection& selection = scene.selection;
        // A press on an object that was already selected, released without a move, takes it out of
        // the selection. The flag and the list must change together.
        if (!moved && selection.reselected && selection.reselected->selected) {
            Edit::Object* mark = selection.reselected;
            mark->selected = false;
            std::erase_if(selection.objects, [mark](const auto& o) { return o.get() == mark; });
            if (edit.eventService)
                edit.eventService->selectionChanged();
            redraw = true;
        }
        // Cleared after each edit drag, moved or not, so the mark cannot act on a later press.
        selection.reselected = nullptr;
    }
    finishEditDrag();
    if (checkSelection)
        edit.clickClearSelectObject(this);
    // A moved edit is announced through editChanged with no particular object. The plain view
    // update is for a vanished band or a deselected object.
    if (editMode && moved) {
        if (edit.eventService) {
            std::shared_ptr<Edit::Object> none;
            edit.eventService->editChanged(none);
        }
    } else if (redraw) {
        owner.updateView(-1);
    }
}

void EditLayerObjectControl::procRelease()
{
    endDrag(true);
}

void EditLayerObjectControl::procDragCancel()
{
    // Takes the same path as a release but skips clickClearSelectObject.
    endDrag(false);
}

void EditLayerObjectControl::procKeyRelease()
{
    // Ctrl let go while the press goes on: the selection waits for the press's end.
    if (pressed) {
        owner.view.edit.clickClearSelectObject(this);
        return;
    }
    // With no button down there is no press to wait for, and endDrag is run to let the selection
    // go.
    endDrag(true);
}

void EditLayerObjectControl::procMouseWheel(int x, int, int delta)
{
    TimelineViewState& view = owner.view;
    Edit::Scene& scene = view.scene();
    if (keyDown(KeyControl)) {
        // The frame under the pointer is passed along as the point to zoom about.
        owner.setFrameZoom(Edit::FrameZoom::stepZoomLevel(view.zoom(), delta > 0 ? 1 : -1), view.frameAt(x));
        return;
    }
    if (owner.settings.layerWheelMode) {
        owner.setDisplayPosition(scene.displayLayer + (delta > 0 ? -1 : 1), scene.displayFrame, scene.cursorFrame);
        return;
    }
    // One notch scrolls by about 100 pixels' worth of frames at any zoom: 100 frames at 10000, 200
    // at 5000. Wheel up goes toward the start.
    const int step = 1000000 / view.zoom();
    owner.setDisplayPosition(scene.displayLayer, scene.displayFrame + (delta > 0 ? -step : step), scene.cursorFrame);
}

} // namespace Component
