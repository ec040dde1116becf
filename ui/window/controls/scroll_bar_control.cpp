/*
 * Turns positions in a range into pixels and pointer input back into wanted positions, for a
 * scroll bar, a track bar and a row of zoom segments. Layout starts in procMove, which fixes the
 * track length and, for the two bars, the rectangle that their nested mouse target is hit by. A
 * press on the thumb or cursor stores the current position, and drags add the scaled distance to
 * it, so rounding does not pile up. The scroll bar and the gauge keep their state until the owner
 * writes it back, while a dragged track bar value is handed to GesturePace and written by the
 * bar's own callback.
 */
#include "ui/window/controls/scroll_bar_control.h"

#include "platform/draw/target.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/gesture_pace.h"
#include "ui/window/tool_tips.h"

#include <algorithm>
#include <cmath>

namespace Control {

using Brushes = Window::ColorBrushList;

namespace {
// Rounds halves away from zero.
int roundAway(double v)
{
    return int(std::lround(v));
}

// Callers here test the result for null before using it.
Window::WindowMouseService* router()
{
    return Window::WindowMouseService::Get();
}

// The state body colour of a bare input target.
int bodyOf(const Window::WindowMouse& m)
{
    // The first match wins, so a disabled target looks disabled even while pressed, and a pressed
    // one does not take the hover colour.
    if (!m.enabled)
        return Brushes::ButtonBodyDisable;
    if (m.pressed)
        return Brushes::ButtonBodyPress;
    if (m.hovered)
        return Brushes::ButtonBodyHover;
    return Brushes::ButtonBody;
}
} // namespace

// ---- ScrollBarControl ----

ScrollBarControl::ScrollBarControl(Window::ControlContainer& container, int x, int y, int width)
    : WindowControlRenderTarget(container, x, y, width, 0), arrows(0, 0, priority + 1, &visibleRect, &rect),
      firstArrow(arrows), secondArrow(arrows), thumb(*this)
{
    build(width, 0);
}

ScrollBarControl::ScrollBarControl(Window::WindowControl& parent, int x, int y, int width, int height)
    : WindowControlRenderTarget(parent, x, y, width, height), arrows(0, 0, priority + 1, &visibleRect, &rect),
      firstArrow(arrows), secondArrow(arrows), thumb(*this)
{
    build(width, height);
}

ScrollBarControl::~ScrollBarControl() = default;

void ScrollBarControl::build(int width, int height)
{
    background = brushOf(*this, Brushes::Background);
    // Height is tested first, so a bar with neither size given becomes vertical; the container
    // constructor relies on this by passing 0.
    if (height <= 0) {
        vertical = true;
        firstArrow.icon = &Icons::Up;
        secondArrow.icon = &Icons::Down;
    } else if (width <= 0) {
        vertical = false;
        firstArrow.icon = &Icons::Left;
        secondArrow.icon = &Icons::Right;
    } else {
        vertical = width < height;
    }
    // first and lineStep are read at each click, so an owner may change lineStep after the bar is
    // built.
    firstArrow.onClick = [this](ButtonControl&) { requestScroll(first - lineStep); };
    secondArrow.onClick = [this](ButtonControl&) { requestScroll(first + lineStep); };
    acceptWheel = true;
}

// Both ends are inclusive, hence the extra 1 in the span: range 0 to 99 with window 20 to 39 gives
// the fractions 0.2 and 0.4. last is clamped after first because first is its lower bound. minPos
// and maxPos must be set before the call, as the clamps and the fractions read them.
void ScrollBarControl::setPosition(int f, int l)
{
    first = std::clamp(f, minPos, std::max(minPos, maxPos));
    last = std::clamp(l, first, std::max(first, maxPos));
    const double span = double(maxPos) - minPos + 1;
    startFraction = float((double(first) - minPos) / span);
    endFraction = float((double(last) - minPos + 1) / span);
    updateThumb();
}

void ScrollBarControl::setPositionRatio(double ratio)
{
    const int window = last - first, range = maxPos - minPos;
    // A window that covers the whole range has nowhere to go.
    if (range <= window)
        return;
    // With range 0 to 99, window 0 to 19 and ratio 0.5, 100 * 0.5 - 9.5 = 40.5 rounds to 41, so
    // the window becomes 41 to 60. The next line keeps its far end inside the range without
    // shortening it.
    int f = minPos + roundAway((range + 1) * ratio - window * 0.5);
    f = std::max(std::min(f, maxPos - window), minPos);
    setPosition(f, f + window);
}

void ScrollBarControl::requestScroll(int wanted)
{
    // The upper limit leaves room for the whole window: with range 0 to 99 and window 20 to 39, a
    // wanted 95 becomes 80. first is not touched here; it changes when the owner answers with
    // setPosition.
    wanted = std::clamp(wanted, minPos, std::max(minPos, maxPos - (last - first)));
    if (wanted != first && onScroll)
        onScroll(*this, wanted);
}

void ScrollBarControl::updateThumb()
{
    // The thumb is a target of its own: it follows the bar's state.
    thumb.visible = visible;
    thumb.enabled = enabled;
    // Three extra pixels at each end keep the thumb at least 6 pixels long however small the
    // window is. On a track of 200 with fractions 0.2 and 0.4 it runs from 37 to 83. Both ends
    // count from the start of the track, so the hit rectangle adds arrowLength.
    thumbStart = trackLength * startFraction - 3;
    thumbEnd = trackLength * endFraction + 3;
    const int along = arrowLength + roundAway(thumbStart), length = roundAway(thumbEnd - thumbStart) + 1;
    if (vertical)
        thumbRect = {visibleRect.x, visibleRect.y + along, visibleRect.width, length};
    else
        thumbRect = {visibleRect.x + along, visibleRect.y, length, visibleRect.height};
}

// The order matters: updateThumb reads arrowLength and trackLength, and the arrows are laid out
// from the places assigned here.
void ScrollBarControl::procMove()
{
    const int W = visibleRect.width, H = visibleRect.height;
    const int along = vertical ? H : W, across = vertical ? W : H;
    // Arrows are square until the bar gets short, then shrink so that 6 pixels of track remain: a
    // bar 100 long and 16 thick gets arrows of 16 and a track of 68, one 20 long gets 7 and 6.
    arrowLength = along / 2 < 3 ? 0 : std::min(across, along / 2 - 3);
    trackLength = std::max(0, along - 2 * arrowLength);
    if (vertical) {
        // A size of 0 stretches, so each arrow gives just its extent along the bar.
        firstArrow.placeX = 0, firstArrow.placeY = 0, firstArrow.placeWidth = 0, firstArrow.placeHeight = arrowLength;
        secondArrow.placeX = 0, secondArrow.placeY = H - arrowLength, secondArrow.placeWidth = 0,
        secondArrow.placeHeight = arrowLength;
    } else {
        firstArrow.placeX = 0, firstArrow.placeY = 0, firstArrow.placeWidth = arrowLength, firstArrow.placeHeight = 0;
        secondArrow.placeX = W - arrowLength, secondArrow.placeY = 0, secondArrow.placeWidth = arrowLength,
        secondArrow.placeHeight = 0;
    }
    // An arrow of no length would stretch over the whole bar: hide it instead.
    firstArrow.visible = secondArrow.visible = arrowLength > 0 && visible;
    updateThumb();
    arrows.updateLayout();
}

void ScrollBarControl::procPaint()
{
    PaintSection section;
    if (!openPaint(*this, section))
        return;
    const int W = visibleRect.width, H = visibleRect.height;
    // The bar draws in its visible rectangle's coordinates.
    originX = visibleRect.x;
    originY = visibleRect.y;
    if (background)
        fillRect(0, 0, W, H, background);
    firstArrow.procPaint();
    secondArrow.procPaint();
    const int thickness = vertical ? W : H;
    // The gap beside the thumb is a fifth of the thickness, 3.2 pixels on each side of a bar 16
    // thick.
    const float g = std::max(0.5f, 0.2f * float(thickness));
    Platform::Draw::Brush* body = brushOf(*this, enabled ? bodyOf(thumb) : Brushes::ButtonBodyDisable);
    if (!body || trackLength <= 0)
        return;
    // The thumb, clipped to the track.
    const int trackStart = arrowLength, trackEnd = arrowLength + trackLength;
    // Without the clip, the extra pixels at the thumb's ends would cover an arrow when the window
    // touches an end of the range.
    Media::RenderTarget::DrawSection track(*this, vertical ? 0 : trackStart, vertical ? trackStart : 0,
                                           vertical ? W : trackEnd, vertical ? trackEnd : H, false);
    // thumbStart and thumbEnd leave arrowLength out, so the origin is read after the track section
    // opens, not before.
    const float ox = float(originX), oy = float(originY);
    if (vertical)
        target->fillRectangle({ox + g, oy + thumbStart, ox + thickness - g, oy + thumbEnd}, *body);
    else
        target->fillRectangle({ox + thumbStart, oy + g, ox + thumbEnd, oy + thickness - g}, *body);
}

// A page click, judged against the middle of the thumb. From window 20 to 39 it asks for 1
// (showing 1 to 20) or for 39 (showing 39 to 58), so one position stays in view from page to page.
void ScrollBarControl::procLButtonDown(int x, int y)
{
    const int p = (vertical ? y : x) - arrowLength;
    if (p < int((thumbStart + thumbEnd) * 0.5f))
        requestScroll(first - (last - first));
    else
        requestScroll(last);
}

void ScrollBarControl::procMouseWheel(int, int, int delta)
{
    // Each event moves by one lineStep whatever the size of delta, and a delta of 0 counts as
    // forward.
    requestScroll(delta <= 0 ? first + lineStep : first - lineStep);
}

// The target is given the address of thumbRect, so updateThumb moves the hit area by writing that
// rectangle.
ScrollBarControl::BarMouse::BarMouse(ScrollBarControl& b) : WindowMouse(&b.thumbRect, 300), bar(b) {}

void ScrollBarControl::BarMouse::procLButtonDown(int x, int y)
{
    if (Window::WindowMouseService* r = router())
        r->beginDrag(x, y, r->mouseCursor.requestedCursor);
    // Drag distances count from the press, so the position at this moment is their base.
    bar.firstAtPress = bar.first;
    bar.procPaint();
}

void ScrollBarControl::BarMouse::procMouseDrag(int dx, int dy)
{
    if (bar.trackLength < 1)
        return;
    const float d = float(bar.vertical ? dy : dx);
    // With range 0 to 99 and a track of 200, a drag of 50 pixels gives 24.75, cut to 24 and added
    // to firstAtPress. The product is taken in float, so a wide range cannot overflow int.
    bar.requestScroll(int(float(bar.maxPos - bar.minPos) * d / float(bar.trackLength)) + bar.firstAtPress);
}

void ScrollBarControl::BarMouse::procMouseEnter()
{
    bar.procPaint();
}

void ScrollBarControl::BarMouse::procMouseLeave()
{
    bar.procPaint();
}

void ScrollBarControl::BarMouse::procRelease()
{
    bar.procPaint();
}

// ---- TrackBarControl ----

TrackBarControl::TrackBarControl(Window::WindowControl& parent, int x, int y, int width, int height)
    : WindowControlRenderTarget(parent, x, y, width, height), cursor(*this)
{
}

TrackBarControl::TrackBarControl(Window::ControlContainer& container, int x, int y, int width, int height)
    : WindowControlRenderTarget(container, x, y, width, height), cursor(*this)
{
}

TrackBarControl::~TrackBarControl()
{
    // The callbacks handed to GesturePace::move refer to this bar, so they must not outlive it.
    Window::GesturePace::forget(this);
}

float TrackBarControl::fractionOf(int v) const
{
    // The extra 1 counts positions, not the steps between them: over 0 to 99, 50 gives 0.5 and 99
    // gives 0.99. It also keeps the divisor at 1 when the range is a single position.
    return float((double(v) - minPos) / (double(maxPos) - minPos + 1));
}

// Zero stays inside the range: -5 gives -5 to 0. Starts are clamped before ends, because each
// start is the lower bound of its end.
void TrackBarControl::setMaximum(int n)
{
    minPos = std::min(n, 0);
    maxPos = std::max(n, 0);
    value = std::clamp(value, minPos, maxPos);
    rangeStart = std::clamp(rangeStart, minPos, maxPos);
    rangeEnd = std::clamp(rangeEnd, rangeStart, maxPos);
    selectStart = std::clamp(selectStart, minPos, maxPos);
    selectEnd = std::clamp(selectEnd, selectStart, maxPos);
    updateBarLayout();
}

void TrackBarControl::setRange(int start, int end)
{
    rangeStart = std::clamp(start, minPos, maxPos);
    rangeEnd = std::clamp(end, rangeStart, maxPos);
    updateBarLayout();
}

void TrackBarControl::setSelectRange(int start, int end)
{
    selectStart = std::clamp(start, minPos, maxPos);
    selectEnd = std::clamp(end, selectStart, maxPos);
    updateBarLayout();
}

// The owner's way to write a value back. It does not call onChange, so answering changeValue with
// it starts no loop.
void TrackBarControl::setValue(int v)
{
    // While the drag's value waits for the frame, the cursor stays under the hand.
    if (Window::GesturePace::waiting(this))
        return;
    value = std::clamp(v, minPos, maxPos);
    updateBarLayout();
}

void TrackBarControl::changeValue(int wanted)
{
    wanted = std::clamp(wanted, minPos, maxPos);
    if (wanted != value && onChange)
        onChange(*this, wanted);
}

// The cursor is 2 * margin wide, and the track is the room left for its left edge. cursorX is that
// left edge, while the range and selection marks add margin to line up with the cursor's middle. A
// bar of 310 by 32 gives inset 4, margin 4.8, a cursor of 10 and a track of 300; value 50 of 0 to
// 99 puts the cursor at 150. On a very narrow bar trackLength can be zero or negative, which the
// input methods test for.
void TrackBarControl::updateBarLayout()
{
    valueFraction = fractionOf(value);
    rangeStartFraction = fractionOf(rangeStart);
    rangeEndFraction = fractionOf(rangeEnd);
    selectStartFraction = fractionOf(selectStart);
    selectEndFraction = fractionOf(selectEnd);
    const int W = visibleRect.width, H = visibleRect.height;
    inset = H * 0.125f;
    margin = std::max(3.0f, (H - 2 * inset) * 0.2f);
    const int c = roundAway(2 * margin);
    trackLength = W - c;
    cursorX = trackLength * valueFraction;
    rangeStartX = trackLength * rangeStartFraction + margin;
    rangeEndX = trackLength * rangeEndFraction + margin;
    selectStartX = trackLength * selectStartFraction + margin;
    selectEndX = trackLength * selectEndFraction + margin;
    cursorRect = {visibleRect.x + roundAway(cursorX), visibleRect.y, c, H};
    cursor.visible = visible;
    cursor.enabled = enabled;
}

void TrackBarControl::procMove()
{
    updateBarLayout();
}

void TrackBarControl::procPaint()
{
    PaintSection section;
    if (!openPaint(*this, section))
        return;
    originX = visibleRect.x;
    originY = visibleRect.y;
    const float W = float(visibleRect.width), H = float(visibleRect.height);
    const float ox = float(originX), oy = float(originY);
    auto fill = [&](float l, float t, float r, float b, int brush) {
        if (Platform::Draw::Brush* p = brushOf(*this, brush))
            target->fillRectangle({ox + l, oy + t, ox + r, oy + b}, *p);
    };
    fill(0, 0, W, H, Brushes::Background);
    // Equal ends mean that there is no range to show, and the selection below follows the same
    // rule. Later fills cover earlier ones, so the cursor is drawn last.
    if (rangeStart != rangeEnd) {
        fill(rangeStartX, 1, rangeEndX, H - 1, Brushes::TrackBarRange);
        Platform::Draw::Brush* mark = brushOf(*this, Brushes::ButtonBodyDisable);
        for (float x : {rangeStartX, rangeEndX}) {
            target->drawLine({ox + x, oy}, {ox + x, oy + H}, *mark, 1.0f, nullptr);
            // Bars up to 8 pixels high have an inset of 1 or less and go without the triangles.
            if (inset > 1) {
                const Platform::Draw::Point top[3] = {{x - inset, 0}, {x + inset, 0}, {x, inset}};
                const Platform::Draw::Point bottom[3] = {{x - inset, H}, {x + inset, H}, {x, H - inset}};
                fillPath(top, mark);
                fillPath(bottom, mark);
            }
        }
    }
    fill(margin, (H - margin) / 2, W - margin, (H + margin) / 2, Brushes::ButtonBodyDisable);
    if (selectStart != selectEnd)
        fill(selectStartX, (H - margin) / 2, selectEndX, (H + margin) / 2, Brushes::FrameRangeSelect);
    fill(cursorX, inset - 1, cursorX + 2 * margin, H - inset + 1, enabled ? bodyOf(cursor) : Brushes::ButtonBodyDisable);
}

void TrackBarControl::procLButtonDown(int x, int)
{
    if (trackLength > 0)
        changeValue(int(double(maxPos - minPos) * (x - margin) / trackLength));
    // The same press goes on as a drag of the cursor.
    Window::WindowMouseService* r = router();
    // The value was changed first, so that the cursor takes the new one as the base of its drag if
    // the owner has written it back. Replacing pressTarget hands the press over, and the
    // coordinates are made relative to the cursor's rectangle. The vertical one matters little,
    // since the drag uses dx alone.
    if (r && r->pressTarget == this) {
        r->pressTarget = &cursor;
        const int cx = rect.x + x, cy = rect.y;
        cursor.procLButtonDown(cx - cursorRect.x, cy - cursorRect.y);
    }
}

TrackBarControl::BarMouse::BarMouse(TrackBarControl& b) : WindowMouse(&b.cursorRect, b.priority + 1), bar(b) {}

void TrackBarControl::BarMouse::procLButtonDown(int x, int y)
{
    if (Window::WindowMouseService* r = router())
        r->beginDrag(x, y, r->mouseCursor.requestedCursor);
    bar.valueAtPress = bar.value;
    bar.procPaint();
}

// With range 0 to 99 and a track of 300, moving 60 pixels from a press at 50 gives 19.8, cut to
// 19, so the wanted value is 69.
void TrackBarControl::BarMouse::procMouseDrag(int dx, int)
{
    if (bar.trackLength <= 0)
        return;
    // Each value asks for a frame, which ends the one in flight: the value
    // follows the preview's frames, the cursor the hand.
    const int wanted = std::clamp(int(double(bar.maxPos - bar.minPos) * dx / bar.trackLength) + bar.valueAtPress,
                                  bar.minPos, bar.maxPos);
    // Movement too small to reach another value asks for no frame.
    if (wanted == bar.value)
        return;
    TrackBarControl& owner = bar;
    // The first callback shows the value and the second reports it. The value is written directly
    // because setValue turns writes away while this bar has a change waiting. owner refers to the
    // bar itself and so outlasts this call, whereas wanted is local and is copied.
    Window::GesturePace::move(&bar, {[&owner, wanted] {
                                         owner.value = wanted;
                                         owner.updateBarLayout();
                                         owner.procPaint();
                                     },
                                     [&owner, wanted] {
                                         if (owner.onChange)
                                             owner.onChange(owner, wanted);
                                     }});
}

void TrackBarControl::BarMouse::procMouseEnter()
{
    bar.procPaint();
}

void TrackBarControl::BarMouse::procMouseLeave()
{
    bar.procPaint();
}

void TrackBarControl::BarMouse::procRelease()
{
    // Settles the waiting value first, so that the repaint comes after it.
    Window::GesturePace::settle(&bar);
    bar.procPaint();
}

// ---- ZoomGaugeControl ----

ZoomGaugeControl::ZoomGaugeControl(Window::WindowControl& parent, int x, int y, int width, int height)
    : WindowControlRenderTarget(parent, x, y, width, height)
{
    acceptWheel = true;
}

ZoomGaugeControl::ZoomGaugeControl(Window::ControlContainer& container, int x, int y, int width, int height)
    : WindowControlRenderTarget(container, x, y, width, height)
{
    acceptWheel = true;
}

void ZoomGaugeControl::zoomAt(int x)
{
    // The table has one level more than there are segments, hence the 1 added. With offset 5 and
    // width 10, x = 27 gives 22 / 10 + 1 = 3. The division cuts toward zero, so level 0 needs a
    // point at least a whole segment left of the first one.
    const int index = std::clamp((x - segmentOffset) / segmentWidth + 1, 0, segmentCount);
    applyZoom(Edit::FrameZoom(Edit::FrameZoom::ZoomTable[size_t(index)]));
}

void ZoomGaugeControl::applyZoom(Edit::FrameZoom wanted)
{
    // Once the owner has written zoom back, further moves within the same segment stop here.
    if (wanted.zoom != zoom.zoom && onZoom)
        onZoom(*this, wanted);
}

void ZoomGaugeControl::procMove()
{
    // At least 1, because zoomAt divides by it. Left-over pixels are split between the sides: 10
    // segments in 107 pixels are 10 wide and start at 3.
    segmentWidth = std::max(1, rect.width / segmentCount);
    segmentOffset = (rect.width - segmentCount * segmentWidth) / 2;
}

void ZoomGaugeControl::procPaint()
{
    PaintSection section;
    if (!openPaint(*this, section))
        return;
    originX = visibleRect.x;
    originY = visibleRect.y;
    const int H = visibleRect.height;
    fillRect(0, 0, visibleRect.width, H, brushOf(*this, Brushes::Background));
    for (int i = 0; i < segmentCount; ++i) {
        // litCount is not set by this class; at its initial -1 no segment is lit.
        const bool lit = i < litCount;
        const int brush = lit ? (hovered ? Brushes::ZoomGaugeHover : Brushes::ZoomGauge)
                              : (hovered ? Brushes::ZoomGaugeOffHover : Brushes::ZoomGaugeOff);
        // One pixel is left off at the right so that neighbouring segments stay apart.
        fillRect(segmentOffset + i * segmentWidth, 2, segmentOffset + (i + 1) * segmentWidth - 1, H - 2,
                 brushOf(*this, brush));
    }
}

void ZoomGaugeControl::procLButtonDown(int x, int)
{
    if (Window::WindowMouseService* r = router())
        r->takePress();
    zoomAt(x);
}

void ZoomGaugeControl::procMouseMove(int x, int)
{
    // Without this test, merely passing over the gauge would change the zoom.
    if (pressed)
        zoomAt(x);
}

void ZoomGaugeControl::procMouseWheel(int, int, int delta)
{
    applyZoom(Edit::FrameZoom::stepZoomLevel(zoom.zoom, delta <= 0 ? -1 : 1));
}

void ZoomGaugeControl::procMouseHover()
{
    Window::ToolTips::get().showAtCursor(L"レイヤー表示の拡大率を変更");
}

// The segment brushes depend on hovered, so entering and leaving both repaint.
void ZoomGaugeControl::procMouseEnter()
{
    procPaint();
}

void ZoomGaugeControl::procMouseLeave()
{
    procPaint();
}

void ZoomGaugeControl::procRelease()
{
    procPaint();
}

} // namespace Control
