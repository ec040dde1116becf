/*
 * Turns scroll, zoom, cursor and selection requests into a consistent view of the current scene.
 * Changes go into the scene first, then out as redraw flags and, for the visible range and the
 * selection, as events. The client size must be set before the scroll ranges mean anything, and
 * the zoom must not be zero, since frames are found by dividing by it.
 */
#include "ui/editor/timeline/timeline_view_state.h"

#include "core/event_service.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace Component {

TimelineViewState::TimelineViewState(Edit::EditService& e) : edit(e) {}

Edit::Scene& TimelineViewState::scene() const
{
    return *edit.currentScene;
}

int TimelineViewState::zoom() const
{
    return scene().displayZoom.zoom;
}

// Zoom is pixels per 10000 frames, and the 5000 rounds to the nearest pixel: 3 frames past the
// display frame at zoom 15000 give (45000 + 5000) / 10000 = 5.
int64_t TimelineViewState::pixelOf(int64_t frame) const
{
    return ((frame - scene().displayFrame) * zoom() + 5000) / 10000;
}

// The way back, without rounding: at zoom 15000, pixel 25 is 250000 / 15000 = 16 frames past the
// display frame.
int TimelineViewState::frameAt(int x) const
{
    return static_cast<int>(scene().displayFrame + int64_t(x) * 10000 / zoom());
}

void TimelineViewState::setClientSize(int width, int height)
{
    clientWidth = width;
    clientHeight = height;
}

int TimelineViewState::objectViewWidth() const
{
    return std::max(clientWidth - metrics.layerHeaderWidth - metrics.scrollBarSize, 0);
}

int TimelineViewState::objectViewHeight() const
{
    return std::max(clientHeight - metrics.timeGaugeHeight - metrics.scrollBarSize, 0);
}

void TimelineViewState::emit(unsigned what, int layer)
{
    if (what && redraw)
        redraw(what, layer);
}

bool TimelineViewState::updateLayerScroll(int top, bool force)
{
    Edit::Scene& s = scene();
    // A partly covered row counts too: a client height of 400 with the default metrics gives 348 /
    // 26 = 13, so 14 rows.
    const int quotient = (clientHeight - metrics.timeGaugeHeight - metrics.scrollBarSize) / metrics.layerHeight;
    // A window too small for one whole row still shows one.
    visibleLayers = quotient < 0 ? 0 : quotient + 1;
    // Computed wide: a layer or frame at its type's end stays in range.
    const int wanted = static_cast<int>(
        std::min<int64_t>(std::max<int64_t>(visibleLayers, visibleLayers / 2 + int64_t(s.lastLayer)), INT_MAX));
    bool changed = false;
    // The range grows by itself but shrinks only when forced. It reaches half a window past the
    // last layer: 14 rows and last layer 40 give 47.
    if (layerScrollRange < wanted || force) {
        changed = layerScrollRange != wanted;
        layerScrollRange = wanted;
    }
    const int layer = std::clamp(top, 0, std::max(layerScrollRange - visibleLayers, 0));
    if (layer != s.displayLayer) {
        s.displayLayer = layer;
        changed = true;
    }
    return changed;
}

bool TimelineViewState::updateFrameScroll(int start, bool force)
{
    Edit::Scene& s = scene();
    // 1000 pixels at zoom 10000 give 1001 frames, one more for a partly shown frame. With last
    // frame 5000 a forced range is 500 + 5000 = 5500 and the highest start 4499.
    const int64_t visible = int64_t(clientWidth - metrics.layerHeaderWidth - metrics.scrollBarSize) * 10000 / zoom() + 1;
    const int count = visible > 0 ? static_cast<int>(std::min<int64_t>(visible, INT32_MAX / 2)) : 0;
    const int wanted =
        static_cast<int>(std::min<int64_t>(std::max<int64_t>(count, count / 2 + int64_t(s.lastFrame)), INT_MAX));
    bool rangeChanged = false;
    if (wanted >= frameScrollRange || force) {
        rangeChanged = wanted != frameScrollRange;
        frameScrollRange = wanted;
    }
    visibleFrames = count;
    const int frame = std::clamp(start, 0, std::max(frameScrollRange - count, 0));
    const bool moved = frame != s.displayFrame;
    const bool countChanged = count != s.displayFrameCount;
    if (moved || countChanged) {
        s.displayFrame = frame;
        s.displayFrameCount = count;
        if (edit.eventService)
            edit.eventService->displayRangeChanged(frame, count);
    }
    return moved || rangeChanged || countChanged;
}

void TimelineViewState::updateZoom(Edit::FrameZoom z)
{
    // Stored first, because the scroll update reads the zoom back from the scene.
    scene().displayZoom = z;
    zoomIndex = Edit::FrameZoom::indexOf(z.zoom);
    updateFrameScroll(scene().displayFrame, false);
}

void TimelineViewState::setFrameZoom(Edit::FrameZoom z, int anchor)
{
    // Read before updateZoom overwrites them. The anchor keeps its pixel unless the start is
    // clamped: display 100, anchor 300 and zoom 10000 put it at pixel 200, so zoom 20000 starts at
    // 300 - 200 * 10000 / 20000 = 200.
    const int64_t display = scene().displayFrame;
    const int64_t old = zoom();
    updateZoom(z);
    const int64_t pixel = ((anchor - display) * old + 5000) / 10000;
    updateFrameScroll(static_cast<int>(anchor - pixel * 10000 / z.zoom), false);
    emit(RedrawZoomGauge | RedrawHorizontalBar | RedrawGauge | RedrawObjects);
}

void TimelineViewState::setFrameSelection(int start, int end)
{
    Edit::Scene& s = scene();
    // One missing end is filled in: with 10 to 50 selected, (30, -1) gives 30 to 50, while (60,
    // -1) takes the last frame, as the old end lies before 60. Two missing ends clear the
    // selection.
    if (start >= 0 && end < 0)
        end = s.frameSelectionEnd >= 0 && s.frameSelectionEnd >= start ? s.frameSelectionEnd : s.lastFrame;
    else if (start < 0 && end >= 0)
        start = s.frameSelectionStart >= 0 && s.frameSelectionStart <= end ? s.frameSelectionStart : 0;
    if (start >= 0 && end >= 0) {
        if (start > end)
            std::swap(start, end);
    } else {
        start = end = -1;
    }
    if (start == s.frameSelectionStart && end == s.frameSelectionEnd)
        return;
    s.frameSelectionStart = start;
    s.frameSelectionEnd = end;
    emit(RedrawGauge);
    if (edit.eventService)
        edit.eventService->selectFrameRangeChanged(start, end);
}

void TimelineViewState::updateSelectAnchor(int frame)
{
    Edit::Scene& s = scene();
    // Without Shift or the mode, the anchor follows the frame and the selection stays. With both,
    // the anchor stays: anchor 100 and frame 80 select 80 to 100.
    if (!edit.moveFrameSelectRangeMode || !isShiftDown || !isShiftDown()) {
        s.selectionAnchor = frame;
        return;
    }
    const int start = std::min(frame, s.selectionAnchor), end = std::max(frame, s.selectionAnchor);
    if (start == s.frameSelectionStart && end == s.frameSelectionEnd)
        return;
    s.frameSelectionStart = start;
    s.frameSelectionEnd = end;
    emit(RedrawGauge);
    if (edit.eventService)
        edit.eventService->selectFrameRangeChanged(start, end);
}

void TimelineViewState::setDisplayPosition(int layer, int frame, int cursor)
{
    Edit::Scene& s = scene();
    const bool layers = updateLayerScroll(layer, false);
    const bool frames = updateFrameScroll(frame, false);
    cursor = std::clamp(cursor, 0, std::max(s.lastFrame, 0));
    const bool cursorMoved = cursor != s.cursorFrame;
    if (cursorMoved) {
        s.cursorFrame = cursor;
        updateSelectAnchor(cursor);
    }
    unsigned what = 0;
    if (layers)
        what |= RedrawVerticalBar | RedrawHeader | RedrawObjects;
    if (frames || cursorMoved)
        what |= RedrawHorizontalBar | RedrawGauge | RedrawObjects;
    emit(what);
    // Marks the cursor as drawn, so onCursorFrameChanged with the same frame returns at once.
    lastDrawnCursor = s.cursorFrame;
}

void TimelineViewState::setCursorFrameAt(int x)
{
    if (const std::optional<CursorStep> step = cursorStepAt(x)) {
        showCursorStep(*step);
        edit.setCursorFrame(scene().cursorFrame); // as the edit service's cursor move: clamped, then told
    }
}

// Past an edge the view moves as far as x lies outside it: at zoom 10000 and width 1000, x = 1003
// scrolls 4 frames on and x = -5 scrolls 5 back, within the scroll range. The state is read, not
// changed.
std::optional<TimelineViewState::CursorStep> TimelineViewState::cursorStepAt(int x) const
{
    const Edit::Scene& s = scene();
    const int64_t at = s.displayFrame + int64_t(x) * 10000 / zoom();
    if (at == s.cursorFrame)
        return std::nullopt;
    const int width = objectViewWidth();
    int display = s.displayFrame;
    if (x < 0)
        display = static_cast<int>(std::max<int64_t>(display - int64_t(-x) * 10000 / zoom(), 0));
    else if (x >= width)
        display = static_cast<int>(
            std::min<int64_t>(display + int64_t(x - width + 1) * 10000 / zoom(), frameScrollRange - visibleFrames));
    return CursorStep{display, static_cast<int>(std::clamp<int64_t>(at, INT_MIN, INT_MAX))};
}

void TimelineViewState::showCursorStep(const CursorStep& step)
{
    setDisplayPosition(scene().displayLayer, step.display, step.cursor);
}

// Forces both ranges anew, so they can shrink with the scene, and pulls the cursor back inside it.
// If that changed nothing, drawing one row or the object view is enough.
void TimelineViewState::updateView(int layer)
{
    Edit::Scene& s = scene();
    const bool layers = updateLayerScroll(s.displayLayer, true);
    const bool frames = updateFrameScroll(s.displayFrame, true);
    const int clamped = std::clamp(s.cursorFrame, 0, std::max(s.lastFrame, 0));
    const bool cursorMoved = clamped != s.cursorFrame;
    if (cursorMoved) {
        s.cursorFrame = clamped;
        updateSelectAnchor(clamped);
    }
    unsigned what = 0;
    if (layers)
        what |= RedrawVerticalBar | RedrawHeader | RedrawObjects;
    if (frames || cursorMoved)
        what |= RedrawHorizontalBar | RedrawGauge | RedrawObjects;
    if (!what)
        what = layer >= 0 ? RedrawRow : RedrawObjects;
    emit(what, layer);
}

void TimelineViewState::onCursorFrameChanged(int frame)
{
    if (frame == lastDrawnCursor)
        return;
    updateSelectAnchor(frame);
    Edit::Scene& s = scene();
    // A cursor out of view is brought to the middle: frame 3000 with 1001 visible frames asks for
    // start 2500.
    if (frame < s.displayFrame || frame > int64_t(s.displayFrame) + visibleFrames)
        updateFrameScroll(static_cast<int>(std::max<int64_t>(int64_t(frame) - visibleFrames / 2, INT_MIN)), false);
    emit(RedrawHorizontalBar | RedrawGauge | RedrawObjects);
    lastDrawnCursor = frame;
}

// Near the end the start is clamped, so the played frame may land further right: range 5500 with
// 1001 visible frames stops at 4499.
bool TimelineViewState::onPlaybackFrame(int frame)
{
    Edit::Scene& s = scene();
    if (frame >= s.displayFrame && frame <= int64_t(s.displayFrame) + visibleFrames)
        return false;
    // Playback pages: the played frame becomes the first visible one.
    updateFrameScroll(frame, false);
    emit(RedrawHorizontalBar | RedrawGauge | RedrawObjects);
    return true;
}

// Zoom comes first because the frame range depends on it; the forced updates then replace ranges
// left from another scene. The anchor restarts at this scene's cursor, so Shift does not extend
// from a stale frame.
void TimelineViewState::resetScene()
{
    Edit::Scene& s = scene();
    updateZoom(s.displayZoom);
    updateLayerScroll(s.displayLayer, true);
    updateFrameScroll(s.displayFrame, true);
    s.selectionAnchor = s.cursorFrame;
    lastDrawnCursor = s.cursorFrame;
    emit(RedrawVerticalBar | RedrawHeader | RedrawObjects | RedrawHorizontalBar | RedrawGauge | RedrawZoomGauge);
}

} // namespace Component
