/*
 * Turns pointer and key input on the timeline into hit tests, rectangle selection and drags of
 * objects, their edges and mid-points. A drag begins with beginDrag or beginEditDrag, which record
 * the press; planStep then works out a limited step as a list of places, landStep writes it to the
 * scene and finishEditDrag closes the undo step. Planning leaves the objects alone, though a move
 * may scroll the view, and landing works out the limits again on the scene as it then is. The
 * current layer and frame hold what has been applied so far, so deltas count from the last landed
 * step, while the extent and start values stay as they were at the press.
 */
#include "ui/editor/timeline/layer_object_editor.h"

#include "core/event_service.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/timeline_settings.h"
#include "ui/editor/timeline/timeline_view_state.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace Component {

namespace {

using Mode = LayerObjectEditor::DragMode;

// The object's frames changed: its layer's list sorts again, and a control
// object's layer range is found again. True for a control object.
bool framesChanged(Edit::Scene& s, const Edit::Object& object)
{
    Edit::LayerObjectList& list = s.layerList(object.layer);
    // The lookups by frame in this file stop early on the list's order, so a changed object must
    // flag its layer.
    list.needSort = true;
    // The flag is only ever added here, so a request left by another object on the layer is kept.
    list.needRangeUpdate |= object.layerControl;
    return object.layerControl;
}

// The frame of mid-point k (1-based).
int midFrame(const Edit::Object& object, int k)
{
    // Mid-points are stored as offsets from the object's start. The caller must have checked that
    // k lies between 1 and their number.
    return object.start + object.midPoints[size_t(k - 1)];
}

} // namespace

LayerObjectEditor::LayerObjectEditor(TimelineViewState& v, const TimelineSettings& s) : view(v), settings(s) {}

Edit::Scene& LayerObjectEditor::scene() const
{
    return view.scene();
}

Edit::EditService& LayerObjectEditor::edit() const
{
    return view.edit;
}

// ---------------------------------------------------------------- under the pointer

std::shared_ptr<Edit::Object> LayerObjectEditor::hitTestObject(int x, int y) const
{
    // Above the rows (a press handed down by the time gauge) lies no object.
    if (y < 0)
        return {};
    // The test for negative y is needed because the division rounds towards zero: y = -5 with rows
    // of 30 would give row 0.
    const int layer = y / view.metrics.layerHeight + scene().displayLayer;
    if (layer >= scene().layerCount())
        return {};
    // The search reaches eight pixels to both sides, so that very narrow objects can still be hit.
    return scene().getLayer(layer).findNearestObject(view.frameAt(x - 8), view.frameAt(x + 8));
}

// Returns the 1-based number of the mid-point nearest to x, or -1 if there is none within eight
// pixels.
int LayerObjectEditor::findSectionPoint(const Edit::Object& object, int x) const
{
    const int count = int(object.midPoints.size());
    if (count == 0)
        return -1;
    const int frame = view.frameAt(x);
    // This counts the mid-points at or before the pointer, which needs the offsets in rising
    // order. With start 100, offsets 20 and 50 and the pointer at frame 140 the count is 1; point
    // 2 is 10 frames away and point 1 is 20, so point 2 is chosen. On equal distance the earlier
    // one stays.
    const int section = int(std::upper_bound(object.midPoints.begin(), object.midPoints.end(), frame - object.start) -
                            object.midPoints.begin());
    int candidate = 1;
    if (section > 0) {
        candidate = section;
        if (section + 1 <= count &&
            std::abs(int64_t(midFrame(object, section + 1)) - frame) < std::abs(int64_t(midFrame(object, section)) - frame))
            candidate = section + 1;
    }
    const int at = midFrame(object, candidate);
    return at >= view.frameAt(x - 8) && at <= view.frameAt(x + 8) ? candidate : -1;
}

// Tells which part of an object a press at x would grab. The index is set only for a mid-point and
// is -1 otherwise.
LayerObjectEditor::HoverPart LayerObjectEditor::getHoverPart(const Edit::Object& object, int x, int& index) const
{
    index = -1;
    // On a locked layer the edges and mid-points are not offered; the whole object counts as body.
    if (object.layer >= 0 && scene().getLayer(object.layer).layer->lock)
        return HoverPart::Body;
    // g and h are the distances in pixels to the left and right edges. On a narrow object both can
    // be under nine, and then the nearer edge counts, with the right one taken on a tie.
    const int64_t g = x - view.pixelOf(object.start);
    const int64_t h = view.pixelOf(int64_t(object.end) + 1) - x;
    const int m = findSectionPoint(object, x);
    if (g < 9 || h < 9) {
        const HoverPart edge = g < h ? HoverPart::Start : HoverPart::End;
        if (m < 0)
            return edge;
        const int64_t toMid = std::abs(view.pixelOf(midFrame(object, m)) - x);
        // Close to an edge, a mid-point wins when it is as near or nearer: with the edge 6 pixels
        // away and the point 4, the point is grabbed.
        if (std::min(g, h) < toMid)
            return edge;
        index = m;
        return HoverPart::Section;
    }
    if (m >= 0) {
        index = m;
        return HoverPart::Section;
    }
    return HoverPart::Body;
}

// ---------------------------------------------------------------- drags

bool LayerObjectEditor::isEditMode() const
{
    // These are the modes that change objects. Only they open an undo step in beginEditDrag and
    // commit it in finishEditDrag.
    return mode == Mode::MoveObject || mode == Mode::ResizeStart || mode == Mode::ResizeEnd ||
           mode == Mode::MoveSection;
}

// Records where the press happened in layers and frames rather than pixels, so scrolling during
// the drag does not shift the reference. The hovered object must be set before, as its edges are
// noted here for finishEditDrag.
void LayerObjectEditor::beginDrag(DragMode m, int x, int y)
{
    mode = m;
    sectionSide = 0;
    pressDisplayLayer = scene().displayLayer;
    pressDisplayFrame = scene().displayFrame;
    startLayer = currentLayer = y / view.metrics.layerHeight + scene().displayLayer;
    startFrame = currentFrame = view.frameAt(x);
    if (hoverObject) {
        pressStart = hoverObject->start;
        pressEnd = hoverObject->end;
    }
    if ((m == Mode::ResizeStart || m == Mode::ResizeEnd || m == Mode::MoveSection) && onDragTime)
        onDragTime();
}

// Starts a drag and, for a mode that changes objects, prepares undo and the limits of the move.
// The hover index must still belong to the pressed mid-point.
void LayerObjectEditor::beginEditDrag(DragMode m, int x, int y, bool shift)
{
    beginDrag(m, x, y);
    if (!isEditMode())
        return;
    if (Undo::UndoService* undo = edit().undoService) {
        // The selected objects are handed to the undo step now, while they still have their old
        // frames.
        undo->openStep();
        for (const auto& object : scene().selection.objects)
            undo->addObjectUpdate(object);
    }
    // Objects with a negative layer have no row, so they do not count towards the extent. Without
    // a placed object there is no extent, and fitMove then refuses to move.
    Edit::ObjectList placed;
    for (const auto& object : scene().selection.objects)
        if (object->layer >= 0)
            placed.push_back(object);
    hasExtent = !placed.empty();
    extent = hasExtent ? Edit::getObjectListRange(placed) : Edit::ObjectListRange{};
    // Shift on a mid-point moves one side of the object along with it: 1 when pressed left of the
    // point, so the start follows, and 2 when pressed at or right of it, so the end follows. At 0
    // only the point moves.
    if (m == Mode::MoveSection && shift && hoverObject && hoverIndex >= 1 &&
        hoverIndex <= int(hoverObject->midPoints.size()))
        sectionSide = x < view.pixelOf(midFrame(*hoverObject, hoverIndex)) ? 1 : 2;
}

void LayerObjectEditor::finishEditDrag()
{
    if (isEditMode()) {
        const auto& selected = scene().selection.objects;
        if ((mode == Mode::ResizeStart || mode == Mode::ResizeEnd) && selected.size() == 1) {
            // The input effect hears which edge moved and where it was at the
            // press; what it records in reply joins the drag's step.
            const std::shared_ptr<Edit::Object> object = selected.front();
            const int before = mode == Mode::ResizeStart ? pressStart : pressEnd;
            // The section lives until the end of this block, so it is closed before the undo step
            // is committed below.
            Edit::UpdateSection update(edit());
            Effect::ItemEvent event;
            event.code = mode == Mode::ResizeStart ? Effect::ItemEvent::StartMoved : Effect::ItemEvent::EndMoved;
            event.update = &update;
            // The payload points to a local value, so it can be read only while the event is being
            // handled.
            event.payload = &before;
            object->sendInputItemEvent(event);
        }
        if (Undo::UndoService* undo = edit().undoService; undo && undo->recording)
            undo->commitUndo();
    }
    // The drag state is cleared for other modes too. Emptying the planned places makes the objects
    // show at their stored frames again.
    mode = Mode::None;
    hasExtent = false;
    extent = {};
    shown.clear();
}

// ---------------------------------------------------------------- snapping

int LayerObjectEditor::snapThreshold() const
{
    // The reach is eight pixels turned into frames, plus one because the comparisons are strict.
    // At zoom 20000 this is 4 + 1 = 5, so targets up to four frames away count.
    return 80000 / view.zoom() + 1;
}

// On entry the size of offset is the search radius; on return it is the signed distance to the
// nearest target, or unchanged if none is nearer. Because of this, several calls can share one
// offset and compete.
void LayerObjectEditor::findSnapFrame(int frame, int& offset) const
{
    const Edit::Scene& s = scene();
    int64_t r = std::abs(int64_t(offset));
    bool found = false;
    int64_t best = 0;
    // A new target must be strictly nearer, so on equal distance the first one found stays:
    // objects by layer, then the grid, then the cursor. The radius shrinks with each hit, which
    // also ends the walk through a layer sooner.
    auto consider = [&](int64_t g) {
        if (std::abs(g - frame) < r) {
            best = g;
            r = std::abs(g - frame);
            found = true;
        }
    };
    for (int layer = 0; layer <= s.lastLayer && r > 0; ++layer) {
        const Edit::LayerObjectList& list = s.getLayer(layer);
        for (auto it = list.lowerBoundEnd(int(std::max<int64_t>(frame - r, INT_MIN))); it != list.objects.end(); ++it) {
            const Edit::Object& object = **it;
            if (object.start > frame + r)
                break;
            // Selected objects move with the drag, so they cannot serve as targets.
            if (object.selected || object.layer != layer)
                continue;
            consider(object.start);
            for (int offsetInObject : object.midPoints)
                consider(int64_t(object.start) + offsetInObject);
            // The target is the frame after the object's end, where another object can start
            // without a gap or overlap.
            consider(int64_t(object.end) + 1);
        }
    }
    if (settings.tempoGrid) {
        const int g = findTempoGridFrame(frame);
        if (g >= 0)
            consider(g);
    }
    if (r > 0)
        consider(s.cursorFrame);
    if (found)
        offset = int(best - frame);
}

// Returns the grid line nearest to a frame, or -1 when there is no usable one. It picks beats or
// bars by the same rule as the painting of the grid.
int LayerObjectEditor::findTempoGridFrame(int frame) const
{
    const Edit::Scene& s = scene();
    const double beat = double(s.videoRate) * 60.0 / (double(s.videoScale) * s.tempoBpm);
    const double origin = double(s.videoRate) * s.tempoOffset / s.videoScale;
    if (!std::isfinite(beat) || !std::isfinite(origin) || beat <= 0.0)
        return -1;
    auto wide = [&](double step) {
        const double far = step + origin;
        // The size is checked before the conversion to 64-bit integers, which is undefined for
        // values out of range.
        if (std::fabs(far) > 1e9 || std::fabs(origin) > 1e9)
            return false;
        return view.pixelOf(int64_t(far)) - view.pixelOf(int64_t(origin)) > 5;
    };
    auto nearest = [&](double step) {
        // Example: with the grid starting at frame 5 and a step of 15, frame 27 gives round(22 /
        // 15) = 1 and so the line at 20. Lines before frame 0 are turned down.
        const double line = std::round((frame - origin) / step) * step + origin;
        return line >= 0.0 && line < double(INT_MAX) ? int(line) : -1;
    };
    if (wide(beat))
        return nearest(beat);
    // Bars need two beats or more: with 0 or 1 there are no bar lines.
    if (s.tempoBeat >= 2 && wide(beat * s.tempoBeat))
        return nearest(beat * s.tempoBeat);
    return -1;
}

// Adjusts a wanted delta so that the dragged edge or point lands on a nearby target. Only the
// hovered object is aligned; the rest of the selection follows its delta.
void LayerObjectEditor::snapFrame(int& delta) const
{
    if (!edit().layerObjectMoveSnap || !hoverObject)
        return;
    const int threshold = snapThreshold();
    int o = threshold;
    const Edit::Object& h = *hoverObject;
    switch (mode) {
    case Mode::MoveObject:
        // Both edges of a moved object look for a target. The second call starts from the first
        // one's distance, so the end wins only if it is nearer.
        findSnapFrame(h.start + delta, o);
        findSnapFrame(h.end + 1 + delta, o);
        break;
    case Mode::ResizeStart: findSnapFrame(h.start + delta, o); break;
    case Mode::ResizeEnd: findSnapFrame(h.end + 1 + delta, o); break;
    case Mode::MoveSection:
        if (hoverIndex >= 1 && hoverIndex <= int(h.midPoints.size()))
            findSnapFrame(midFrame(h, hoverIndex) + delta, o);
        break;
    default: return;
    }
    // An offset still equal to the threshold means that nothing was found. With start 100, delta 7
    // and a target at 110, the offset is 3 and the delta becomes 10.
    if (std::abs(o) < threshold)
        delta += o;
}

// ---------------------------------------------------------------- moves

bool LayerObjectEditor::overlapsUnselected(int layer, int from, int to, int* firstStart, int* lastEnd) const
{
    const Edit::LayerObjectList& list = scene().getLayer(layer);
    bool any = false;
    for (auto it = list.lowerBoundEnd(from); it != list.objects.end(); ++it) {
        const Edit::Object& object = **it;
        if (object.start > to)
            break;
        if (object.selected || object.layer != layer || object.end < from)
            continue;
        if (!any) {
            if (firstStart)
                *firstStart = object.start;
            if (lastEnd)
                *lastEnd = object.end;
        } else {
            if (firstStart)
                *firstStart = std::min(*firstStart, object.start);
            if (lastEnd)
                *lastEnd = std::max(*lastEnd, object.end);
        }
        any = true;
    }
    return any;
}

// Works out where the drag would go for a pointer position, without changing an object. The
// returned layer and frame hold the delta after limiting, so landing the step asks for what was
// shown.
LayerObjectEditor::Step LayerObjectEditor::planStep(int x, int y, bool shift)
{
    Step step{currentLayer, currentFrame, {}};
    if (mode != Mode::MoveObject) {
        int delta = view.frameAt(x) - currentFrame;
        snapFrame(delta);
        // The planners take delta by reference and cut it down to what is possible, so the cut
        // value goes into step.frame below.
        if (mode == Mode::ResizeStart || mode == Mode::ResizeEnd)
            step.places = edgePlaces(delta, mode == Mode::ResizeStart);
        else if (mode == Mode::MoveSection)
            step.places = sectionPlaces(delta);
        else
            delta = 0;
        step.frame += delta;
        return step;
    }
    Edit::Scene& s = scene();
    const int lh = view.metrics.layerHeight;
    // The display layer is part of the sum, so a pointer resting in a view that has scrolled still
    // yields a move.
    int dl = (y - 3) / lh + s.displayLayer - currentLayer;
    int df = view.frameAt(x) - currentFrame;
    snapFrame(df);
    if (shift) {
        // Shift keeps the move on one axis, judged by the whole way since the press. Ten frames at
        // zoom 20000 are 20 pixels; against one layer of 30 pixels the layer wins, and df leads
        // back to the frame of the press. A tie keeps the move in time.
        const int64_t gx = int64_t(currentFrame) + df - startFrame;
        const int64_t gy = int64_t(currentLayer) + dl - startLayer;
        const int64_t width = (std::abs(gx) * view.zoom() + 5000) / 10000;
        if (width < std::abs(gy) * lh)
            df = startFrame - currentFrame;
        else
            dl = startLayer - currentLayer;
    }
    // Auto-scroll at the view's edges, written straight into the scene.
    const int height = view.objectViewHeight(), width = view.objectViewWidth();
    if (y < 0)
        s.displayLayer = std::max(s.displayLayer + y / lh, 0);
    else if (y >= height - lh)
        s.displayLayer = std::max(std::min(s.displayLayer + (y - lh - height) / lh + 1,
                                           view.layerScrollRange - view.visibleLayers),
                                  s.displayLayer);
    if (x < 0)
        s.displayFrame = int(std::max<int64_t>(s.displayFrame - int64_t(-x) * 10000 / view.zoom(), 0));
    else if (x >= width)
        s.displayFrame = int(std::max<int64_t>(
            std::min<int64_t>(s.displayFrame + int64_t(x - width + 1) * 10000 / view.zoom(),
                              view.frameScrollRange - view.visibleFrames),
            0));
    // The limits are applied after scrolling, because findFreePosition searches within the frames
    // now displayed.
    if (fitMove(dl, df) && (dl != 0 || df != 0))
        step.places = movedPlaces(dl, df);
    step.layer += dl;
    step.frame += df;
    return step;
}

// Writes a planned step to the scene. The planned places are dropped first, since the objects are
// about to take them over.
void LayerObjectEditor::landStep(const Step& step)
{
    shown.clear();
    if (mode != Mode::MoveObject) {
        editStep(step.frame - currentFrame);
        return;
    }
    int dl = step.layer - currentLayer, df = step.frame - currentFrame;
    moveObjects(dl, df);
    // moveObjects may cut the deltas again, so the position advances by what was really applied
    // and a blocked rest is asked for anew with the next pointer move.
    currentLayer += dl;
    currentFrame += df;
}

void LayerObjectEditor::dragMove(int x, int y, bool shift)
{
    landStep(planStep(x, y, shift));
}

// Cuts a move down to what the layer range, frame 0 and the unselected objects allow. It returns
// false when there was nothing to do from the start, but true when the limits used the move up;
// moveObjects needs that difference.
bool LayerObjectEditor::fitMove(int& dl, int& df) const
{
    const Edit::Scene& s = scene();
    if (s.selection.objects.empty() || !hasExtent) {
        dl = df = 0;
        return false;
    }
    const int range = view.layerScrollRange;
    if (dl > 0) {
        // The press extent plus the layers moved so far gives the present lowest row. With a range
        // of 100, that row at 97 and dl = 5, the result is 100 - 97 - 1 = 2.
        const int h = currentLayer + extent.maxLayer - startLayer;
        if (dl + h > range - 1)
            dl = std::max(range - h - 1, 0);
    } else if (dl < 0) {
        const int l = currentLayer + extent.minLayer - startLayer;
        if (l + dl < 0)
            dl = -l;
    }
    if (dl == 0 && df == 0)
        return false;
    if (df < 0) {
        // The earliest start of the group may reach frame 0 but not go below it.
        const int first = currentFrame + extent.start - startFrame;
        if (first + df < 0)
            df = -first;
    }
    // The wanted frame delta is kept because a failed search changes df, and the next layer has to
    // be tried with the original wish.
    const int requested = df;
    // This ends because a failed search brings dl one step closer to 0, and once dl is 0 it sets
    // df to 0.
    while (dl != 0 || df != 0) {
        if (findFreePosition(dl, df, requested))
            break;
    }
    return true;
}

// Shifts the placed objects of the selection by one common delta. Mid-points are offsets from the
// start and need no change.
LayerObjectEditor::Places LayerObjectEditor::movedPlaces(int dl, int df) const
{
    Places places;
    for (const auto& object : scene().selection.objects)
        if (object->layer >= 0)
            places.push_back({object, {object->layer + dl, object->start + df, object->end + df, object->midPoints}});
    return places;
}

// Writes places into the objects within one update section, which closes on return. Pass frames as
// true when starts or ends change, so the layers are sorted again. The result tells whether a
// control object was among them, whose range may affect other rows.
bool LayerObjectEditor::commitPlaces(const Places& places, bool frames)
{
    Edit::Scene& s = scene();
    bool control = false;
    Edit::UpdateSection update(edit());
    update.updateLayerObject = frames;
    update.updateSettingSection = true;
    update.updateTimeSetting = true;
    for (const auto& [object, place] : places) {
        if (object->layer < 0)
            continue;
        // The layer changes first because framesChanged finds the list through the object's layer
        // and has to flag the new one.
        if (place.layer != object->layer)
            s.moveObjectLayer(object, place.layer);
        object->start = place.start;
        object->end = place.end;
        object->midPoints = place.midPoints;
        if (frames)
            control |= framesChanged(s, *object);
    }
    return control;
}

void LayerObjectEditor::moveObjects(int& dl, int& df)
{
    Edit::Scene& s = scene();
    if (!fitMove(dl, df))
        return;
    if (dl == 0 && df == 0) {
        // Even when the objects stay put, planStep may have scrolled the scene, so the display
        // position is passed on.
        view.setDisplayPosition(s.displayLayer, s.displayFrame, s.cursorFrame);
        return;
    }
    const int lastFrame = s.lastFrame;
    const bool control = commitPlaces(movedPlaces(dl, df), true);
    // Redrawing one row is enough only if the group sits on a single layer and stays there, the
    // scene's length is the same and no control object moved. Otherwise -1 is passed in place of a
    // row.
    const bool oneRow = dl == 0 && extent.minLayer == extent.maxLayer && s.lastFrame == lastFrame && !control;
    view.updateView(oneRow ? currentLayer + extent.minLayer - startLayer : -1);
}

// Looks on the wanted layers for the nearest spot where the whole group fits, backwards and
// forwards from the wanted frame. On success df is the delta to use; on failure dl or df is
// brought closer to 0 for the next try by fitMove.
bool LayerObjectEditor::findFreePosition(int& dl, int& df, int requested) const
{
    const int64_t display = scene().displayFrame, visible = view.visibleFrames;
    // The extent holds the frames of the press, so offsets here are counted from there; the part
    // already applied is added now and taken off again at the end.
    const int64_t applied = int64_t(currentFrame) - startFrame;
    const int64_t g = applied + df;
    const int dy = currentLayer + dl - startLayer;
    // The first entry of the drag extent that does not fit at offset x, with
    // the first start and last end of the objects it meets.
    auto misfit = [&](int64_t x, int& entryStart, int& entryEnd, int& firstStart, int& lastEnd) {
        for (const auto& [layer, span] : extent.layers) {
            const int64_t from = span.start + x, to = span.end + x;
            if (from > INT_MAX || to < INT_MIN)
                continue;
            if (overlapsUnselected(layer + dy, int(std::max<int64_t>(from, INT_MIN)), int(std::min<int64_t>(to, INT_MAX)),
                                   &firstStart, &lastEnd)) {
                entryStart = span.start;
                entryEnd = span.end;
                return true;
            }
        }
        return false;
    };
    int entryStart = 0, entryEnd = 0, firstStart = 0, lastEnd = 0;

    // The backward search stays after the point where the group would start at frame 0 or its last
    // end would leave the view on the left.
    const int64_t backBudget = std::max<int64_t>(g + std::min<int64_t>(extent.end - display, extent.start), 0);
    bool backFound = false;
    int64_t back = g;
    while (back > g - backBudget) {
        if (!misfit(back, entryStart, entryEnd, firstStart, lastEnd)) {
            backFound = true;
            break;
        }
        // The blocked entry is put right before the obstacle. An entry from 100 to 109 against an
        // object from 105 to 120 gives 105 - 1 - 109 = -5, thus 95 to 104. The whole group is then
        // tested again at this offset.
        back = int64_t(firstStart) - 1 - entryEnd;
    }

    // The forward search ends where the group's start would pass the right edge of the view.
    const int64_t forwardBudget = std::max<int64_t>(display + visible - g - extent.start, 0);
    bool forwardFound = false;
    int64_t forward = g;
    while (forward < g + forwardBudget) {
        if (!misfit(forward, entryStart, entryEnd, firstStart, lastEnd)) {
            forwardFound = true;
            break;
        }
        // Here the entry goes right behind the obstacle: in the same example 120 + 1 - 100 = 21,
        // thus 121 to 130. Backwards is only 5 frames away, so it would be chosen.
        forward = int64_t(lastEnd) + 1 - entryStart;
        if (entryStart + forward < 0)
            forward = -int64_t(entryStart);
    }

    if (backFound || forwardFound) {
        int64_t x;
        if (backFound && forwardFound)
            x = std::abs(g - back) < std::abs(forward - g) ? back : forward; // after the obstacle on a tie
        else
            x = backFound ? back : forward;
        df = int(x - applied);
        return true;
    }
    // There is no room on these layers within the view, so the next try is one layer nearer to the
    // present one, with the original frame delta.
    if (dl > 0) {
        --dl;
        df = requested;
    } else if (dl < 0) {
        ++dl;
        df = requested;
    } else {
        df = 0;
    }
    return false;
}

// ---------------------------------------------------------------- edges and mid-points

namespace {

// The start delta an object can take: not over an unselected neighbour, not
// past its first mid-point (or its end), not before frame 0.
template <class Overlap>
int limitStart(const Edit::Object& o, int delta, Overlap&& overlap)
{
    int lastEnd = 0;
    // Example: start 50, a neighbour ending at 39 and delta -20 give 39 + 1 - 50 = -10, so the
    // start stops at 40. The min with 0 keeps an obstacle from pushing the start to the right.
    if (overlap(o.layer, o.start + delta, o.end, nullptr, &lastEnd))
        delta = std::min(lastEnd + 1 - o.start, 0);
    // Without mid-points the start may go as far as the end frame, which leaves an object one
    // frame long.
    const int limit = (o.midPoints.empty() ? o.end + 1 : o.start + o.midPoints.front()) - 1;
    return std::clamp(o.start + delta, 0, limit) - o.start;
}

// The lowest delta the end can take. Without mid-points one frame remains; otherwise the end stays
// a frame behind the last point. With start 0, end 50 and the last point at 30 this is 1 - 20 =
// -19, so the end stops at 31.
int lowestEndDelta(const Edit::Object& o)
{
    if (o.midPoints.empty())
        return o.start - o.end;
    return std::min(1 - (o.end - o.start - o.midPoints.back()), 0);
}

// The end delta an object can take: up to the frame limit, not into an unselected neighbour and
// not below lowestEndDelta. The lower limit is applied last.
template <class Overlap>
int limitEnd(const Edit::Object& o, int delta, Overlap&& overlap)
{
    int firstStart = 0;
    const int64_t to = std::min<int64_t>(int64_t(o.end) + delta, Edit::FrameLimit);
    delta = int(to - o.end);
    if (overlap(o.layer, o.start, int(to), &firstStart, nullptr))
        delta = std::max(firstStart - 1 - o.end, 0);
    return std::max(delta, lowestEndDelta(o));
}

} // namespace

void LayerObjectEditor::resizeStart(int& delta)
{
    resizeEdge(delta, true);
}

void LayerObjectEditor::resizeEnd(int& delta)
{
    resizeEdge(delta, false);
}

// Plans a resize of the selected objects, led by the first one in the selection. Its limited delta
// is returned through the reference; if that is 0, the others stay as they are too.
LayerObjectEditor::Places LayerObjectEditor::edgePlaces(int& delta, bool atStart) const
{
    const auto& selected = scene().selection.objects;
    if (selected.empty() || selected.front()->layer < 0) {
        delta = 0;
        return {};
    }
    auto overlap = [this](int layer, int from, int to, int* first, int* last) {
        return overlapsUnselected(layer, from, to, first, last);
    };
    auto limit = [&](const Edit::Object& o, int request) {
        return atStart ? limitStart(o, request, overlap) : limitEnd(o, request, overlap);
    };
    const Edit::Object& first = *selected.front();
    delta = limit(first, delta);
    Places places;
    if (delta == 0)
        return places;
    for (const auto& object : selected) {
        if (object->layer < 0)
            continue;
        // The others take the first one's delta as their request, without feeding back.
        const int d = object.get() == &first ? delta : limit(*object, delta);
        ObjectPlace place{object->layer, object->start, object->end, object->midPoints};
        // When the start moves, the offsets take the opposite change: start 100 with offset 20
        // becomes start 105 with offset 15, still frame 120. Moving the end leaves the offsets
        // alone.
        if (atStart) {
            place.start += d;
            for (int& offset : place.midPoints) // mid-points keep their frames
                offset -= d;
        } else {
            place.end += d;
        }
        places.push_back({object, std::move(place)});
    }
    return places;
}

// Plans and commits a resize in one go and leaves the applied delta in the reference. Only a
// single resized object that is no control object, in a scene of unchanged length, allows a
// one-row redraw.
void LayerObjectEditor::resizeEdge(int& delta, bool atStart)
{
    Edit::Scene& s = scene();
    const Places places = edgePlaces(delta, atStart);
    if (delta != 0) {
        const int lastFrame = s.lastFrame;
        const bool control = commitPlaces(places, true);
        const auto& selected = s.selection.objects;
        view.updateView(selected.size() == 1 && !control && s.lastFrame == lastFrame ? selected.front()->layer : -1);
    }
    // The drag time is reported even when the limits cut the delta to 0.
    if (onDragTime)
        onDragTime();
}

// Plans a mid-point move, alone or with one side of the object. It works only if the hovered
// object is the whole selection; in other cases delta becomes 0.
LayerObjectEditor::Places LayerObjectEditor::sectionPlaces(int& delta) const
{
    const Edit::Scene& s = scene();
    const auto& selected = s.selection.objects;
    if (selected.size() != 1 || !hoverObject || selected.front() != hoverObject || hoverObject->layer < 0) {
        delta = 0;
        return {};
    }
    const Edit::Object& o = *hoverObject;
    const int count = int(o.midPoints.size());
    const int k = hoverIndex;
    if (k < 1 || k > count) {
        delta = 0;
        return {};
    }
    const std::vector<int>& off = o.midPoints;
    // A point stays at least one frame away from its neighbours. With offsets 10 and 30, point 2
    // can go back by 10 - 30 + 1 = -19 to offset 11.
    int lower = k == 1 ? std::min(1 - off[0], 0) : std::min(off[size_t(k - 2)] - off[size_t(k - 1)] + 1, 0);
    // The last point is limited by the object's end instead of a next point. With offset 30 in an
    // object whose end is 50 after its start, the span is 20 and the point can go forward by 19.
    const int span = k < count ? off[size_t(k)] - off[size_t(k - 1)] : o.end - o.start - off[size_t(k - 1)];
    int upper = span >= 2 ? span - 1 : 0;
    const Edit::LayerObjectList& list = s.getLayer(o.layer);
    if (sectionSide == 1) {
        // The start may go back to the previous object's end + 1 (or frame 0).
        int previousEnd = -1;
        for (const auto& other : list.objects)
            if (other.get() != &o && other->layer == o.layer && other->end < o.start)
                previousEnd = std::max(previousEnd, other->end);
        // The start and the points up to k keep their distances, so the lower limit comes from the
        // previous object alone: with its end at 39 and a start of 50 it is -10. With no previous
        // object, -1 + 1 - 50 leads to frame 0.
        lower = previousEnd + 1 - o.start;
    } else if (sectionSide == 2) {
        // This mirrors the case above: the end may go up to the frame before the next object, or
        // to the frame limit if there is none.
        int64_t nextStart = -1;
        for (const auto& other : list.objects)
            if (other.get() != &o && other->layer == o.layer && other->start > o.end &&
                (nextStart < 0 || other->start < nextStart))
                nextStart = other->start;
        upper = nextStart < 0 ? Edit::FrameLimit - o.end : int(nextStart - o.end - 1);
    }
    // std::clamp needs an upper bound that is not below the lower one, which the max ensures.
    delta = std::clamp(delta, lower, std::max(upper, lower));
    if (delta == 0)
        return {};
    ObjectPlace place{o.layer, o.start, o.end, o.midPoints};
    std::vector<int>& offsets = place.midPoints;
    if (sectionSide == 0) {
        offsets[size_t(k - 1)] += delta;
    } else if (sectionSide == 1) {
        place.start += delta;
        // Points up to k ride along with the start, as their offsets stay the same. The later ones
        // take the opposite change and so keep their frames.
        for (size_t i = size_t(k); i < offsets.size(); ++i)
            offsets[i] -= delta;
    } else {
        // Point k and those after it move together with the end, while the start and the earlier
        // points stay.
        for (size_t i = size_t(k - 1); i < offsets.size(); ++i)
            offsets[i] += delta;
        place.end += delta;
    }
    return {{hoverObject, std::move(place)}};
}

void LayerObjectEditor::moveSectionPoint(int& delta)
{
    Edit::Scene& s = scene();
    const Places places = sectionPlaces(delta);
    // From here on the hovered object is known to exist, because sectionPlaces leaves a delta
    // other than 0 only for one.
    if (delta == 0)
        return;
    const int lastFrame = s.lastFrame;
    // Moving a point alone changes neither start nor end, so the layer needs no new sorting.
    commitPlaces(places, sectionSide != 0);
    const Edit::Object& o = *hoverObject;
    view.updateView(s.lastFrame == lastFrame && !o.layerControl ? o.layer : -1);
    if (onDragTime)
        onDragTime();
}

// Applies a delta to the edge or mid-point being dragged, and returns false in other modes. The
// current frame advances by the limited delta, not the requested one.
bool LayerObjectEditor::editStep(int delta)
{
    switch (mode) {
    case Mode::ResizeStart: resizeEdge(delta, true); break;
    case Mode::ResizeEnd: resizeEdge(delta, false); break;
    case Mode::MoveSection: moveSectionPoint(delta); break;
    default: return false;
    }
    currentFrame += delta;
    return true;
}

void LayerObjectEditor::dragEdit(int x)
{
    // The y of 0 and the missing shift have no effect for edges and mid-points; they would matter
    // only when moving objects.
    landStep(planStep(x, 0, false));
}

// Moves the drag by a given number of frames from the keyboard. It goes around planStep, so there
// is no snapping or scrolling, but the same limits apply. In a move it returns true even if the
// way was blocked.
bool LayerObjectEditor::dragKey(int direction)
{
    if (mode != Mode::MoveObject)
        return editStep(direction);
    int dl = 0, delta = direction;
    moveObjects(dl, delta);
    currentLayer += dl;
    currentFrame += delta;
    return true;
}

// Adds the objects touched by a rectangle in view pixels to the selection; what is already
// selected stays so. The edges are expected in order, left before right and top before bottom.
void LayerObjectEditor::selectRect(int left, int top, int right, int bottom)
{
    Edit::Scene& s = scene();
    const int lh = view.metrics.layerHeight;
    const int firstLayer = s.displayLayer + std::max(top, 0) / lh;
    const int lastLayer = s.displayLayer + std::min(bottom, view.objectViewHeight()) / lh;
    const int from = view.frameAt(std::max(left, 0));
    const int to = view.frameAt(std::min(right, view.objectViewWidth()));
    for (int layer = firstLayer; layer <= lastLayer && layer < s.layerCount(); ++layer) {
        const Edit::LayerObjectList& list = s.getLayer(layer);
        // Objects on a locked layer cannot be picked up by the rectangle.
        if (list.layer->lock)
            continue;
        for (auto it = list.lowerBoundEnd(from); it != list.objects.end() && (*it)->start <= to; ++it)
            if (!(*it)->selected && (*it)->layer == layer)
                s.selection.addObject(*it, s);
    }
    // The change is announced once after the loop rather than per object, and also when nothing
    // was added.
    if (edit().eventService)
        edit().eventService->selectionChanged();
}

// ---------------------------------------------------------------- drag time

int LayerObjectEditor::dragTimeFrame() const
{
    if (!hoverObject)
        return 0;
    // The shown place is used, so during a drag the time matches what is drawn and not the stored
    // frames.
    const ObjectPlace o = placeOf(*hoverObject);
    switch (hoverPart) {
    case HoverPart::Start: return o.start;
    // The end is given as the frame after the last one, the same edge that snapping uses.
    case HoverPart::End: return o.end + 1;
    case HoverPart::Section:
        return hoverIndex >= 1 && hoverIndex <= int(o.midPoints.size()) ? o.start + o.midPoints[size_t(hoverIndex - 1)]
                                                                        : o.start;
    default: return o.start;
    }
}

// Returns the planned place of an object, or null if it has none. The pointer leads into the list
// of planned places, so it must not be kept beyond a step, which empties that list.
const LayerObjectEditor::ObjectPlace* LayerObjectEditor::shownPlace(const Edit::Object& object) const
{
    for (const Placed& placed : shown)
        if (placed.object.get() == &object)
            return &placed.place;
    return nullptr;
}

// Returns a copy, which stays valid when the planned places are cleared.
LayerObjectEditor::ObjectPlace LayerObjectEditor::placeOf(const Edit::Object& object) const
{
    if (const ObjectPlace* place = shownPlace(object))
        return *place;
    return {object.layer, object.start, object.end, object.midPoints};
}

std::wstring LayerObjectEditor::dragTimeText(int frame, int start) const
{
    const Edit::Scene& s = scene();
    wchar_t absolute[32];
    // Frames become seconds through the scene's rate: frame 45 at a rate of 30 and a scale of 1 is
    // 1.5 seconds.
    System::formatTime(absolute, double(frame) * s.videoScale / s.videoRate);
    const double offset = double(frame - start) * s.videoScale / s.videoRate;
    // The sign is written separately, as whole minutes and seconds of 0 would lose it: -0.5
    // seconds shows as -00:00.50.
    const double t = std::fabs(offset);
    const long long whole = static_cast<long long>(t);
    wchar_t relative[64];
    // Hundredths are cut off, not rounded. An offset of -75.25 seconds gives -01:15.25.
    System::formatWide(relative, 64, L"%ls%02lld:%02lld.%02lld", offset < 0 ? L"-" : L"", whole / 60, whole % 60,
                       static_cast<long long>(t * 100) % 100);
    wchar_t text[128];
    System::formatWide(text, 128, L"%ls ( %ls )", absolute, relative);
    return text;
}

} // namespace Component
