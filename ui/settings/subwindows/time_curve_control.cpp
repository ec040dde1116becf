/*
 * Draws and edits the curve of a number item as anchors with handles in a unit square, and moves
 * the scene's frame cursor when the plot is pressed away from them. Stored values become anchors
 * in loadControlAnchors and go back through getParams and storeInto. Adding, deleting and pasting
 * are transactions with an undo step of their own; a drag opens its step at the press, writes
 * through GesturePace while moving and commits in endDrag. The part that hitTest last found
 * decides what a press or the context menu acts on.
 */
#include "ui/settings/subwindows/time_curve_control.h"

#include "core/curve.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "platform/draw/resources.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "ui/settings/subwindows/subwindow_paint.h"
#include "ui/settings/subwindows/time_window.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/gesture_pace.h"

#include <algorithm>
#include <cmath>

namespace Component {

namespace {

using Brushes = Window::ColorBrushList;
using Anchor = EffectTimeSettingControl::ControlAnchor;

constexpr int Margin = 10;   // the plot's inset on every side
constexpr int HitRange = 12; // pixels within which a point or handle is hit
constexpr double Gap = 1e-7; // the least distance in x between two anchors
constexpr int VkShift = 16;

// The cubic Bezier polynomial in one coordinate: t = 0 gives p0, t = 1 gives p3, and t = 0.5 gives
// (p0 + 3 p1 + 3 p2 + p3) / 8.
double bezier(double p0, double p1, double p2, double p3, double t)
{
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

// Cuts off the fraction, so a point 12.9 pixels away counts as 12 and is just out of HitRange,
// while 11.9 counts as 11 and is hit.
int distance(double x0, double y0, double x1, double y1)
{
    return int(std::hypot(x1 - x0, y1 - y0));
}

} // namespace

EffectTimeSettingControl::EffectTimeSettingControl(EffectTimeSettingComponent& o, Window::ControlContainer& container)
    : WindowControlRenderTarget(container, 0, 0, 0, 0), owner(o)
{
    acceptContextMenu = true;
}

EffectTimeSettingControl::~EffectTimeSettingControl()
{
    // Moves handed to GesturePace capture this control, so they must be dropped before it is gone.
    Window::GesturePace::forget(this);
}

// The unchecked cast holds because setTarget accepts nothing but number items; without a target
// the result is null.
Effect::EffectItemNumber* EffectTimeSettingControl::item() const
{
    return static_cast<Effect::EffectItemNumber*>(target.item);
}

// Binding the same target again leaves the anchors alone, so a repeated call does not disturb a
// drag. It also means that such a call does not pick up a curve changed elsewhere.
bool EffectTimeSettingControl::setTarget(const std::shared_ptr<Edit::Object>& object,
                                         const std::shared_ptr<Effect::EffectBase>& effect,
                                         Effect::EffectItemNumber* number)
{
    if (target.object == object && target.effect == effect && target.item == number)
        return false;
    target = {object, effect, number};
    loadControlAnchors(number ? number->curve : std::vector<double>());
    procPaint();
    return true;
}

bool EffectTimeSettingControl::clearTarget()
{
    if (!target)
        return false;
    target = {};
    // The hover index refers to the anchors cleared below, so it goes with them.
    hoverPart = None;
    hoverIndex = -1;
    anchors.clear();
    procPaint();
    return true;
}

// Reads three stored forms. Four values are the two handles of a curve whose ends stay at (0, 0)
// and (1, 1): {0.1, 0.5, 0.3, 0.2} gives the first anchor the handle (0.1, 0.5) and the last one
// (0.3, 0.2). Eight or more, in fours, are x, y, dx and dy per anchor. Any other length, zero
// included, gives the default straight line.
void EffectTimeSettingControl::loadControlAnchors(const std::vector<double>& values)
{
    anchors.clear();
    const size_t c = values.size();
    if (c < 4 || c % 4 != 0) {
        anchors = {{0, 0, 0.25, 0.25}, {1, 1, 0.25, 0.25}};
    } else if (c == 4) {
        anchors = {{0, 0, values[0], values[1]}, {1, 1, values[2], values[3]}};
    } else {
        // Taken over unsorted and unclamped: curveAt and dragStep count on the values being stored
        // with x rising from anchor to anchor.
        for (size_t i = 0; i < c; i += 4)
            anchors.push_back({values[i], values[i + 1], values[i + 2], values[i + 3]});
    }
}

// The way back from loadControlAnchors, in the shortest form that fits: nothing for a straight
// line, four values for two anchors in the corners, otherwise four per anchor. Two anchors with an
// end moved to y = 0.5 therefore take eight values.
std::vector<double> EffectTimeSettingControl::getParams() const
{
    const size_t n = anchors.size();
    if (n <= 1)
        return {};
    if (n == 2) {
        const Anchor &a = anchors[0], &b = anchors[1];
        // Comparing exactly works because dragStep assigns 0 and 1 to the ends' x and clamps y to
        // exactly those limits.
        if (a.x == 0 && a.y == 0 && b.x == 1 && b.y == 1) {
            // Handles with equal parts lie on the diagonal, so the curve is y = x whatever their
            // length. That length is not kept: loading the empty list again gives handles of 0.25.
            if (a.dx == a.dy && b.dx == b.dy)
                return {};
            return {a.dx, a.dy, b.dx, b.dy};
        }
    }
    std::vector<double> values;
    values.reserve(4 * n);
    for (const Anchor& a : anchors)
        values.insert(values.end(), {a.x, a.y, a.dx, a.dy});
    return values;
}

void EffectTimeSettingControl::storeParams(const std::vector<double>& values)
{
    storeInto(item(), values);
}

// Items in a group share one curve, so every member gets the same values. The item is passed in,
// which lets a delayed drag write reach the item it started on even if the control has been bound
// to another since.
void EffectTimeSettingControl::storeInto(Effect::EffectItemNumber* number, const std::vector<double>& values)
{
    if (!number)
        return;
    if (!number->group) {
        number->curve = values;
        return;
    }
    for (Effect::EffectItemNumber* member : *number->group)
        member->curve = values;
}

// Stores the anchors as they stand, so callers change them first. The effect is recorded before
// the curve is overwritten, which lets undo return to the old one; the copy of the target keeps
// object and effect alive until the transaction has ended.
void EffectTimeSettingControl::commitAnchors()
{
    const EffectItemTarget bound = target;
    {
        Edit::UpdateSection update;
        update.notifyEdit = true;
        update.targetObject = bound.object;
        update.openUndoStep();
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->addEffectUpdate(bound.effect);
        storeParams(getParams());
    }
    procPaint();
}

// Differs from commitAnchors in its direction: the given values are stored as they came, and the
// anchors are rebuilt from them.
void EffectTimeSettingControl::applyParams(const std::vector<double>& values)
{
    if (!target)
        return;
    const EffectItemTarget bound = target;
    {
        Edit::UpdateSection update;
        update.notifyEdit = true;
        update.targetObject = bound.object;
        update.openUndoStep();
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->addEffectUpdate(bound.effect);
        loadControlAnchors(values);
        storeParams(values);
    }
    procPaint();
}

void EffectTimeSettingControl::setCursorFrame(int frame)
{
    // While a seek's cursor waits for the frame, the plot shows the hand's.
    if (!target || Window::GesturePace::waiting(this))
        return;
    // Both end frames belong to the object. With start 100 and end 200, frame 150 gives 0.5; the
    // lower limit of 1 avoids a division by zero for an object of a single frame.
    const int s = target.object->start, e = target.object->end;
    if (s <= frame && frame <= e) {
        cursorPosition = float(double(frame - s) / std::max(e - s, 1));
        procPaint();
    } else if (cursorPosition >= 0) {
        // A negative position hides the cursor line. Testing the old value first saves a repaint
        // for every further frame outside the object.
        cursorPosition = -1.0f;
        procPaint();
    }
}

void EffectTimeSettingControl::addPoint(double px, double py)
{
    // std::clamp would let a NaN through, and sorting by it would have no defined order.
    if (!target || !std::isfinite(px) || !std::isfinite(py))
        return;
    // Keeps the new anchor strictly between the two ends, which must remain first and last.
    const double start = std::clamp(px, Gap, 1.0 - Gap);
    double x = start;
    const double y = std::clamp(py, 0.0, 1.0);
    // Two anchors at the same x would leave a segment without width between them, so an x in use
    // has to be avoided.
    auto taken = [this](double v) {
        return std::any_of(anchors.begin(), anchors.end(), [v](const Anchor& a) { return a.x == v; });
    };
    double step = Gap;
    // Moves up in steps of Gap until a free x turns up: with 0.5 taken, 0.5000001 is tried next.
    // On reaching 1 the search starts over from the first x and goes downwards.
    while (taken(x)) {
        const double next = x + step;
        if (next > 0.0 && next < 1.0) {
            x = next;
        } else if (step > 0) {
            step = -Gap; // the top is full: search downwards from where we began
            x = start;
        } else {
            break; // both ways full: keep the last x
        }
    }
    // New handles get shorter as anchors are added: with two present the length is 1 / 5 = 0.2,
    // with five it is 0.125. They start level, with dy at 0.
    const double handle = 1.0 / double(anchors.size() + 3);
    anchors.push_back({x, y, handle, 0.0});
    // curveAt and dragStep treat neighbours in the list as neighbours in x, so the order is
    // restored before anything is stored.
    std::stable_sort(anchors.begin(), anchors.end(), [](const Anchor& a, const Anchor& b) { return a.x < b.x; });
    commitAnchors();
}

// The first and last anchors hold the curve's ends and cannot be deleted, which also keeps at
// least two in the list.
void EffectTimeSettingControl::deletePoint(int index)
{
    const int n = int(anchors.size());
    if (!target || index <= 0 || index >= n - 1)
        return;
    anchors.erase(anchors.begin() + index);
    // The indices behind the deleted anchor have moved down, so the old hover would point at
    // another one.
    hoverPart = None;
    hoverIndex = -1;
    commitAnchors();
}

// Finds the segment holding p, solves its x curve for the parameter t to within 1e-6, then takes y
// at that t. For the default line, p = 0.5 gives t = 0.5 and y = 0.5. With fewer than two anchors
// the input comes back unchanged.
double EffectTimeSettingControl::curveAt(double p) const
{
    const int n = int(anchors.size());
    if (n < 2)
        return p;
    int k = 0;
    // Stopping at n - 2 leaves a following anchor for the segment's end, so the last segment also
    // takes any p beyond it.
    while (k < n - 2 && anchors[k + 1].x < p)
        ++k;
    const Anchor &a = anchors[k], &b = anchors[k + 1];
    // The handle of the right anchor is subtracted because the same dx and dy serve both sides:
    // added for the outgoing handle, taken away for the incoming one.
    const double t = solveCubicBezier(a.x, a.x + a.dx, b.x - b.dx, b.x, p, 1e-6);
    return bezier(a.y, a.y + a.dy, b.y - b.dy, b.y, t);
}

// ---- input ----

void EffectTimeSettingControl::hitTest(int mx, int my)
{
    int part = None, index = -1;
    const int n = int(anchors.size());
    if (target && n >= 2 && hasPlot()) {
        const double W = plotWidth, H = plotHeight;
        // The nearest part wins, and on a tie the one tested first. Handles are tested before
        // their own point, so a handle of zero length can still be grabbed and pulled out from
        // under it.
        int best = HitRange;
        for (int i = 0; i < n; ++i) {
            const Anchor& a = anchors[i];
            // The y axis is turned round, since pixels count downwards: with a plot of 100 by 100,
            // the anchor (0.25, 0.75) lies at pixel (35, 35), margin included.
            const double px = W * a.x + Margin, py = (1.0 - a.y) * H + Margin;
            const double hx = W * a.dx, hy = -H * a.dy;
            if (i < n - 1) {
                const int d = distance(mx, my, px + hx, py + hy);
                if (d < best)
                    part = Outgoing, index = i, best = d;
            }
            if (i > 0) {
                const int d = distance(mx, my, px - hx, py - hy);
                if (d < best)
                    part = Incoming, index = i, best = d;
            }
            const int d = distance(mx, my, px, py);
            // The ends form a part of their own because dragStep moves them up and down only and
            // the menu refuses to delete them.
            if (d < best)
                part = (i > 0 && i < n - 1) ? MiddlePoint : EndPoint, index = i, best = d;
        }
    }
    // Repaints just when the highlighted part changes, not at every mouse move.
    if (part != hoverPart || index != hoverIndex) {
        hoverPart = part;
        hoverIndex = index;
        procPaint();
    }
}

void EffectTimeSettingControl::procMouseMove(int x, int y)
{
    // endDrag needs the last position for its hit test, so it is kept even while hovering is
    // suspended by a drag or seek.
    lastX_ = x;
    lastY_ = y;
    if (dragMode == None && !seeking_)
        hitTest(x, y);
}

void EffectTimeSettingControl::procMouseLeave()
{
    // A drag goes on outside the control, so its highlight stays until the release.
    if (dragMode == None && hoverPart != None) {
        hoverPart = None;
        hoverIndex = -1;
        procPaint();
    }
}

// Maps a pixel to a frame: with frames 100 to 500 on a plot 200 wide, one pixel is two frames and
// x = 60 gives 100 + 50 * 2 = 200. Pointers beyond the plot are clamped to the first or last
// frame.
void EffectTimeSettingControl::seek(int x)
{
    if (!target)
        return;
    const int s = target.object->start, e = target.object->end;
    const double span = double(e - s) / std::max(plotWidth, 1);
    const int frame = std::clamp(s + int(std::lround((x - Margin) * span)), s, e);
    // The plot's cursor follows the hand at once, the scene's the frames.
    Window::GesturePace::move(this, {[this, frame, s, e] {
                                         cursorPosition = float(double(frame - s) / std::max(e - s, 1));
                                         procPaint();
                                     },
                                     [frame] {
                                         if (Edit::EditService* edit = Edit::EditService::Get())
                                             edit->setCursorFrame(frame);
                                     }});
}

void EffectTimeSettingControl::procLButtonDown(int x, int y)
{
    lastX_ = x;
    lastY_ = y;
    if (dragMode != None || seeking_)
        return;
    if (hoverPart == None) {
        if (!target)
            return;
        seeking_ = true;
        // Starting the drag at 0, 0 makes the offsets reported later equal to positions, which is
        // what seek expects. The anchor drag below starts at the press instead and receives true
        // offsets.
        if (mouseService)
            mouseService->beginDrag(0, 0, &Window::Cursors::Arrow);
        // Called at once, so a click without any movement also moves the cursor.
        seek(x);
        return;
    }
    // The anchors may have changed since the mouse last moved, so the remembered index is checked
    // again.
    if (!hasPlot() || hoverIndex < 0 || hoverIndex >= int(anchors.size()))
        return;
    dragMode = hoverPart;
    dragIndex = hoverIndex;
    // Each step is computed from this copy and the total offset, so clamping in one step does not
    // distort the next.
    dragStart = anchors[dragIndex];
    pressX_ = x;
    pressY_ = y;
    if (mouseService)
        mouseService->beginDrag(x, y, &Window::Cursors::SizeAll);
    // This step stays open for the whole drag and takes in the writes made on the way; endDrag
    // commits it. The effect is recorded now, while it still has its old curve.
    if (Undo::UndoService* undo = Undo::UndoService::Get()) {
        undo->openStep();
        undo->addEffectUpdate(target.effect);
    }
}

void EffectTimeSettingControl::procMouseDrag(int mx, int my)
{
    if (seeking_) {
        lastX_ = mx;
        seek(mx);
        return;
    }
    if (dragMode == None)
        return;
    // The offsets count from the press, so they are added to it to get back a position for the hit
    // test in endDrag.
    lastX_ = pressX_ + mx;
    lastY_ = pressY_ + my;
    dragStep(mx, my);
}

void EffectTimeSettingControl::dragStep(int ix, int iy)
{
    const int n = int(anchors.size());
    // Without a pixel of plot a pointer offset means no distance in the square.
    if (n < 2 || !hasPlot() || !target || dragIndex < 0 || dragIndex >= n)
        return;
    const double W = plotWidth, H = plotHeight;
    const bool shift = Window::WindowMouseService::isKeyDown(VkShift);
    double mx = ix, my = iy;
    Anchor& a = anchors[dragIndex];
    const Anchor& s = dragStart;
    switch (dragMode) {
    case EndPoint:
        // Moving up gives a negative offset and must raise y: 20 pixels up on a plot 100 high adds
        // 0.2.
        a.y = s.y - my / H;
        break;
    case MiddlePoint:
        // Shift holds the point to the axis with the larger offset from the press; equal offsets
        // keep the horizontal one.
        if (shift) {
            if (std::abs(mx) < std::abs(my))
                mx = 0;
            else
                my = 0;
        }
        a.x = s.x + mx / W;
        a.y = s.y - my / H;
        break;
    case Incoming:
    case Outgoing: {
        // The incoming handle is drawn at the point minus (dx, dy), so its offsets count the other
        // way: pulling it 20 pixels left on a plot 100 wide makes dx larger by 0.2.
        const double sign = dragMode == Outgoing ? 1.0 : -1.0;
        a.dx = s.dx + sign * mx / W;
        a.dy = s.dy - sign * my / H;
        if (shift) {
            if (std::abs(W * a.dy) <= std::abs(H * a.dx))
                a.dy = 0;
            else
                a.dx = 0;
        }
        break;
    }
    default:
        return;
    }
    const int i = dragIndex;
    // Whatever the drag computed for x, the ends go back to 0 and 1, so the curve keeps covering
    // the whole range.
    if (i == 0) {
        a.x = 0;
    } else if (i == n - 1) {
        a.x = 1;
    } else {
        // An inner anchor stays at least Gap away from its neighbours, which keeps the list sorted
        // during the drag. If they are less than two gaps apart the limits cross, and both become
        // the middle, because std::clamp needs the lower one first.
        double lo = anchors[i - 1].x + Gap, hi = anchors[i + 1].x - Gap;
        if (lo > hi)
            lo = hi = (lo + hi) / 2;
        a.x = std::clamp(a.x, lo, hi);
    }
    // y is settled before the handles, whose limits below are measured from it.
    a.y = std::clamp(a.y, 0.0, 1.0);
    // A negative dx would turn the handle round to the other side of its point.
    a.dx = std::max(a.dx, 0.0);
    if (i == 0) {
        a.dx = std::min(a.dx, 1.0);
        // Clamps the height of the handle's tip instead of dy itself: at y = 0.8 a dy of 0.5 would
        // end at 1.3, so it is cut to 0.2.
        a.dy = std::clamp(a.y + a.dy, 0.0, 1.0) - a.y;
    } else if (i == n - 1) {
        a.dx = std::min(a.dx, 1.0);
        // The mirrored case, since the last anchor has just an incoming handle, whose tip lies at
        // y - dy.
        a.dy = a.y - std::clamp(a.y - a.dy, 0.0, 1.0);
    } else {
        auto inside = [](double p, double d) {
            const double out = std::clamp(p + d, 0.0, 1.0) - p, in = p - std::clamp(p - d, 0.0, 1.0);
            return std::abs(in) < std::abs(out) ? out : in;
        };
        a.dx = inside(a.x, a.dx);
        a.dy = inside(a.y, a.dy);
    }
    // The curve drawn follows the hand at once; the item's values (an edit,
    // which a preview frame gives way to) follow the frames.
    Window::GesturePace::move(this, {[this] { procPaint(); },
                                     [bound = target, values = getParams()] {
                                         // No undo step is opened here, because the one from
                                         // procLButtonDown is still open. The target and values
                                         // are copies, so a delayed write stores the curve of its
                                         // own step.
                                         Edit::UpdateSection update;
                                         update.notifyEdit = true;
                                         update.targetObject = bound.object;
                                         storeInto(static_cast<Effect::EffectItemNumber*>(bound.item), values);
                                     }});
}

void EffectTimeSettingControl::endDrag()
{
    // The drop lands where the hand left it, inside the drag's undo step.
    Window::GesturePace::settle(this);
    // A seek opened no undo step, so it must return before the commit below.
    if (seeking_) {
        seeking_ = false;
        hitTest(lastX_, lastY_);
        return;
    }
    if (dragMode == None)
        return;
    // Cleared before the commit, so a second call, or one arriving during it, finds no drag and
    // commits nothing again.
    dragMode = None;
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->commitUndo();
    // Hovering stood still during the drag, so the part under the pointer is looked up afresh once
    // the mode is cleared.
    hitTest(lastX_, lastY_);
}

// This and procRelease end the drag in the same way; when both arrive, the later one has nothing
// left to commit.
void EffectTimeSettingControl::procKeyRelease()
{
    endDrag();
}

void EffectTimeSettingControl::procRelease()
{
    endDrag();
}

void EffectTimeSettingControl::procContextMenu(int x, int y)
{
    const bool has = bool(target);
    // Copied now, because the hover can change while the menu is open and the entry must act on
    // the point it was opened for.
    const int part = hoverPart, index = hoverIndex;
    Window::PopupMenu menu;
    menu.insertItem(L"制御点を追加", [this, x, y] {
            // Tested again when the entry is chosen, as the divisions need a plot with some size.
            // On a plot 100 by 100, a menu opened at (60, 35) adds the point (0.5, 0.75).
            if (hasPlot())
                addPoint(double(x - Margin) / plotWidth, 1.0 - double(y - Margin) / plotHeight);
        })
        .setEnable(has && hasPlot());
    menu.insertItem(L"制御点を削除", [this, index] { deletePoint(index); }).setEnable(has && part == MiddlePoint);
    menu.insertSeparator();
    menu.insertItem(L"コピー", [this] { copiedParams = getParams(); }).setEnable(has);
    // The copied list is empty for a straight curve or before the first copy, and applyParams then
    // sets the default straight line.
    menu.insertItem(L"貼り付け", [this] { applyParams(copiedParams); }).setEnable(has);
    menu.insertSeparator();
    owner.procWindowMenu(menu);
    menu.show();
}

// ---- geometry and painting ----

void EffectTimeSettingControl::procMove()
{
    // Either size can be zero or negative in a narrow control, for example 15 - 20 = -5, so
    // whatever divides by them or draws the square has to test them first.
    plotWidth = rect.width - 2 * Margin;
    plotHeight = rect.height - 2 * Margin;
}

void EffectTimeSettingControl::drawAnchor(int i, bool highlight, int part)
{
    const int n = int(anchors.size());
    const Anchor& a = anchors[i];
    const float W = float(plotWidth), H = float(plotHeight);
    const float px = W * float(a.x) + Margin, py = (1.0f - float(a.y)) * H + Margin;
    const float hx = W * float(a.dx), hy = -H * float(a.dy);
    Platform::Draw::Brush* anchor = Control::brushOf(*this, Brushes::Anchor);
    Platform::Draw::Brush* select = Control::brushOf(*this, Brushes::AnchorSelect);
    Paint::disc(*this, px, py, 4.0f, anchor);
    const float length = std::hypot(hx, hy);
    auto handle = [&](float sign, int brush) {
        const float ex = px + sign * hx, ey = py + sign * hy;
        // The line ends 4 pixels before the tip so that it does not run into the circle there: a
        // handle 10 pixels long is drawn to 0.6 of its length. Shorter ones get just the circle,
        // which also rules out a division by zero.
        if (length >= 4.0f) {
            const float k = (length - 4.0f) / length;
            Paint::line(*this, px, py, px + sign * hx * k, py + sign * hy * k, highlight ? select : anchor, 2.0f);
        }
        Paint::circle(*this, ex, ey, 3.5f, Control::brushOf(*this, brush), 1.0f);
    };
    if (i < n - 1)
        handle(1.0f, Brushes::AnchorIn);
    if (i > 0)
        handle(-1.0f, Brushes::AnchorOut);
    if (!highlight)
        return;
    // Fills the hovered part on top of its outline, so one handle stands out from the other
    // although both lines are highlighted.
    if (part == Outgoing)
        Paint::disc(*this, px + hx, py + hy, 4.5f, Control::brushOf(*this, Brushes::AnchorIn));
    else if (part == Incoming)
        Paint::disc(*this, px - hx, py - hy, 4.5f, Control::brushOf(*this, Brushes::AnchorOut));
    else
        Paint::disc(*this, px, py, 5.0f, select);
}

void EffectTimeSettingControl::procPaint()
{
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    fillRect(0, 0, rect.width, rect.height, Control::brushOf(*this, Brushes::Background));
    const int W = plotWidth, H = plotHeight;
    Platform::Draw::Brush* border = Control::brushOf(*this, Brushes::Border);
    Platform::Draw::SolidColorBrush half(Paint::halfColor(border));
    if (W > 0 && H > 0) {
        Paint::fill(*this, Margin, Margin, float(W + Margin + 1), float(H + Margin + 1),
                    Control::brushOf(*this, Brushes::Grouping));
        // The half pixel puts the one-pixel lines on pixel centres, so they are not smeared over
        // two rows.
        Paint::frame(*this, Margin + 0.5f, Margin + 0.5f, W + Margin + 0.5f, H + Margin + 0.5f, border, 1.0f);
        const float midY = (H + 2 * Margin) / 2.0f, midX = (W + 2 * Margin) / 2.0f;
        Paint::line(*this, Margin, midY, float(W + Margin), midY, &half, 1.0f, true);
        Paint::line(*this, midX, Margin, midX, float(H + Margin), &half, 1.0f, true);
    }
    const int n = int(anchors.size());
    // An unbound control has no anchors and shows just the empty grid.
    if (n < 2)
        return;
    const float top = Margin, bottom = float(H + Margin);
    if (target && owner.displaySectionPosition != 0) {
        const Edit::Object& object = *target.object;
        const double span = std::max(object.end - object.start, 1);
        // The offsets count from the object's start: 50 of a span of 200, on a plot 400 wide,
        // lands at 100 + 10 + 0.5 = 110.5.
        for (int offset : object.midPoints) {
            const float x = float(std::lround(offset / span * W + Margin)) + 0.5f; // a whole pixel
            Paint::line(*this, x, top, x, bottom, &half, 1.0f);
        }
    }
    if (cursorPosition >= 0) {
        const float x = float(std::lround(W * double(cursorPosition)) + Margin) + 0.5f;
        Paint::line(*this, x, 0, x, float(rect.height), Control::brushOf(*this, Brushes::FrameCursor), 1.0f);
    }
    // At least one step, however narrow the plot.
    const int steps = std::max(W / 3, 1);
    Platform::Draw::Brush* anchor = Control::brushOf(*this, Brushes::Anchor);
    float lastX = 0, lastY = 0;
    // The curve is drawn as straight pieces about three pixels wide: a plot 300 wide takes 100
    // steps and 101 samples. The first sample just sets the starting point.
    for (int j = 0; j <= steps; ++j) {
        const double p = double(j) / steps;
        const float x = float(W * p + Margin), y = float((1.0 - curveAt(p)) * H + Margin);
        if (j > 0)
            Paint::line(*this, lastX, lastY, x, y, anchor, 1.0f);
        lastX = x;
        lastY = y;
    }
    for (int i = 0; i < n; ++i)
        drawAnchor(i, false, None);
    // Drawn last, so the highlighted anchor lies above its neighbours. The index is checked
    // because the anchors may have changed since the hit test.
    if (hoverPart != None && hoverIndex >= 0 && hoverIndex < n)
        drawAnchor(hoverIndex, true, hoverPart);
}

} // namespace Component
