/*
 * Routes the window's input messages to rectangular targets that register themselves when
 * constructed. procMessage takes a message, hitTest picks one target for a position, and that
 * target's handler gets coordinates relative to its rectangle, or to the drag origin during a
 * drag. The router shares pointers to the targets holding focus, press, hover, drop, key watch and
 * colour pick; removeMouse clears them when a target dies, so they must be read again after a
 * handler has run. A press begins at button down, captures later hit tests and ends when the
 * capture changes. Handlers merely request a cursor, which is applied after them.
 */
#include "ui/window/window_mouse.h"

#include "core/setting_service.h"
#include "platform/ui/surface.h"
#include "ui/window/resources/window_resources.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <cstdlib>

namespace Window {

using Platform::Ui::Cursor;
using Platform::Ui::Message;
namespace Msg = Platform::Ui::Msg;

namespace Cursors {
// Cursors are compared by address, not by content: a copy of Hidden would hide the pointer but not
// start the anchored drag of beginDrag. The second value is a resource number, read for the Custom
// shape alone.
const CursorRecord Hidden{Cursor::Hidden, 0};
const CursorRecord Arrow{Cursor::Arrow, 0};
const CursorRecord SizeWE{Cursor::SizeWE, 0};
const CursorRecord SizeNS{Cursor::SizeNS, 0};
const CursorRecord SizeAll{Cursor::SizeAll, 0};
const CursorRecord Hand{Cursor::Hand, 0};
const CursorRecord IBeam{Cursor::IBeam, 0};
const CursorRecord No{Cursor::No, 0};
const CursorRecord Wait{Cursor::Wait, 0};
const CursorRecord AppStarting{Cursor::AppStarting, 0};
const CursorRecord Custom129{Cursor::Custom, 129};
const CursorRecord Custom143{Cursor::Custom, 143};
const CursorRecord Custom130{Cursor::Custom, 130};
const CursorRecord System32652{Cursor::SplitH, 0};
const CursorRecord System32653{Cursor::SplitV, 0};
} // namespace Cursors

// Set when hitTest hands out a new target and cleared when the outermost procMessage returns.
bool WindowMouseService::dispatchGuard = false;

namespace {
// Keeps the low 16 bits of each coordinate, x below y, so two points compare as one number.
// Negative values survive when read back through int16_t: (-1, 2) packs to 0x0002FFFF, and 0xFFFF
// reads as -1 again.
uint32_t packPoint(int x, int y)
{
    return (uint32_t(uint16_t(y)) << 16) | uint32_t(uint16_t(x));
}

bool acceptsContextMenu(WindowMouse& t)
{
    return t.acceptContextMenu;
}
bool acceptsRightButton(WindowMouse& t)
{
    return t.acceptRightButton;
}
bool acceptsDrop(WindowMouse& t)
{
    return t.acceptDrop;
}

// The wheel's predicate needs the router's wheel state.
WindowMouseService* wheelRouter = nullptr;
// Set together with wheelRouter just before the hit test, because a plain function pointer cannot
// carry state.
uint64_t wheelNow = 0;
bool acceptsWheel(WindowMouse& t)
{
    if (!t.acceptWheel || !t.acceptMouseWheel())
        return false;
    const uint64_t limit = uint64_t(Setting::SettingService::Get() ? Setting::SettingService::Get()->system.doubleClickTime
                                                                   : 500);
    // A running scroll stays with its target even when another one slides under the pointer. With
    // a limit of 500 and the last wheel message at 1000, a different target is refused at 1500 and
    // accepted at 1501.
    return &t == wheelRouter->lastWheelTarget || wheelNow - wheelRouter->lastWheelTime > limit;
}
} // namespace

// ---- WindowMouse ----

WindowMouse::WindowMouse(Rect* r, int p) : mouseService(WindowMouseService::Get()), rect(r), priority(p)
{
    // Without a router at construction the target is never registered and gets no input.
    if (mouseService)
        mouseService->targets.push_back(this);
}

WindowMouse::~WindowMouse()
{
    // A router that was destroyed first has already set mouseService to null, so a dead router is
    // not called here.
    if (mouseService && WindowMouseService::Get() == mouseService)
        mouseService->removeMouse(this);
}

void WindowMouse::procMouseMove(int, int) {}
void WindowMouse::procMouseDrag(int, int) {}
void WindowMouse::procDragCancel() {}
bool WindowMouse::procDragKey(int)
{
    return false;
}
void WindowMouse::procKeyRelease() {}
void WindowMouse::procLButtonDown(int, int) {}
void WindowMouse::procLButtonUp(int, int) {}
void WindowMouse::procRButtonDown(int, int) {}
void WindowMouse::procRButtonUp(int, int) {}
void WindowMouse::procMouseEnter() {}
void WindowMouse::procMouseLeave() {}
void WindowMouse::procRelease() {}
void WindowMouse::procMouseWheel(int, int, int) {}
// By default the acceptWheel flag alone decides; an override can refuse at the moment of
// scrolling.
bool WindowMouse::acceptMouseWheel()
{
    return true;
}
bool WindowMouse::procKeyDown(int)
{
    return false;
}
bool WindowMouse::procChar(wchar_t)
{
    return false;
}
// A target that handles just single characters still gets composed text, one wchar_t at a time.
// Where wchar_t has 16 bits, a character outside the basic plane arrives as two calls.
void WindowMouse::procImeString(const std::wstring& text)
{
    for (wchar_t c : text)
        procChar(c);
}
void WindowMouse::procKillFocus(WindowMouse*) {}
void WindowMouse::procContextMenu(int, int) {}
bool WindowMouse::procFocusIme(ImeState&)
{
    return false;
}
bool WindowMouse::procDragOver(int, int, DropInfo&)
{
    return false;
}
bool WindowMouse::procDrop(int, int, DropInfo&)
{
    return false;
}
void WindowMouse::procDragLeave() {}
void WindowMouse::procPickColor(const uint8_t*) {}
void WindowMouse::procMouseHover() {}

// Repeats the tracking request that is made when the pointer enters a target, so a target can ask
// for a further hover. Does nothing unless this target is the hovered one.
void WindowMouse::trackMouseHover()
{
    if (mouseService && mouseService->hoverTarget == this && mouseService->window)
        mouseService->window->trackMouse(false);
}

bool WindowMouse::isDragging() const
{
    return mouseService && mouseService->dragging && mouseService->pressTarget == this;
}

void WindowMouse::beginColorPick()
{
    WindowMouseService* r = mouseService;
    if (!r || r->colorPickTarget == this)
        return;
    // One pick runs at a time: the earlier picker is told that nothing was picked, and its pointer
    // is cleared first so that it sees no pick in progress.
    if (WindowMouse* previous = r->colorPickTarget) {
        r->colorPickTarget = nullptr;
        previous->procPickColor(nullptr);
        r->setCursor(r->mouseCursor.defaultCursor);
    }
    // The next click belongs to the pick, so a press under way ends here. Unlike releasePress,
    // this calls procRelease even when the target had not taken the press.
    if (WindowMouse* press = r->pressTarget) {
        press->pressed = false;
        r->pressTarget = nullptr;
        press->procRelease();
    }
    r->dragging = false;
    r->hoverLeave();
    r->colorPickTarget = this;
    r->setCursor(&Cursors::Custom130);
    r->mouseCursor.updateWindowCursor();
}

// ---- cursor ----

void WindowMouseService::MouseCursor::updateWindowCursor()
{
    // The same record is not applied twice, which spares the window a call for each mouse move.
    if (!requestedCursor || requestedCursor == appliedCursor)
        return;
    appliedCursor = requestedCursor;
    if (!window)
        return;
    if (appliedCursor->shape == Cursor::Custom) {
        // If the resource is not found, the window keeps the cursor it had, though this record now
        // counts as applied.
        const Resources::Data data = Resources::find(appliedCursor->resource);
        if (data.bytes)
            window->setCustomCursor(data.bytes, data.size, 16, 9);
        return;
    }
    window->setCursor(appliedCursor->shape);
}

// ---- router ----

WindowMouseService::WindowMouseService() = default;

WindowMouseService::~WindowMouseService()
{
    // Targets still alive outlive the router: they must not call it.
    for (WindowMouse* t : targets)
        t->mouseService = nullptr;
}

void WindowMouseService::setWindow(Platform::Ui::Surface* w)
{
    window = w;
    mouseCursor.window = w;
    mouseCursor.defaultCursor = &Cursors::Arrow;
    mouseCursor.requestedCursor = &Cursors::Arrow;
    // Forgetting the applied cursor forces the update below to reach the new window, even when the
    // old one already showed the arrow.
    mouseCursor.appliedCursor = nullptr;
    mouseCursor.updateWindowCursor();
}

bool WindowMouseService::isKeyDown(int virtualKey)
{
    return Platform::Ui::isKeyDown(virtualKey);
}

int WindowMouseService::doubleClickTime() const
{
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings ? settings->system.doubleClickTime : 500;
}

void WindowMouseService::removeMouse(WindowMouse* target)
{
    auto it = std::find(targets.begin(), targets.end(), target);
    // The last target fills the gap, so the order of targets changes. Nothing may remove a target
    // while the list is being walked.
    if (it != targets.end()) {
        *it = targets.back();
        targets.pop_back();
    }
    // The roles are dropped without any farewell call, since the target is being destroyed.
    for (WindowMouse** p : {&focusTarget, &pressTarget, &hoverTarget, &dropTarget, &keyWatchTarget, &colorPickTarget})
        if (*p == target)
            *p = nullptr;
}

WindowMouse* WindowMouseService::hitTest(int px, int py, bool (*accept)(WindowMouse&))
{
    // Input arriving while a handler's nested loop runs reaches no target,
    // not even the press's.
    if (dispatchGuard)
        return nullptr;
    // During a press the position, the accept test and the visible and enabled flags do not count:
    // a drag that leaves the rectangle still reaches its target. The guard is not set on this
    // path.
    if (pressTarget)
        return pressTarget;
    WindowMouse* best = nullptr;
    int bestDistance = 0;
    for (WindowMouse* t : targets) {
        if (!t->visible || !t->rect || !t->rect->contains(px, py) || (accept && !accept(*t)))
            continue;
        const Rect& r = *t->rect;
        // Distance to the centre, horizontal plus vertical, breaks ties of priority, which favours
        // a small target inside a large one. At (30, 10), a rectangle 100 wide and 20 high at the
        // origin gives 20, and one 40 wide at x 20 with the same height gives 10 and wins.
        const int distance = std::abs(r.x + r.width / 2 - px) + std::abs(r.y + r.height / 2 - py);
        if (!best || t->priority > best->priority || (t->priority == best->priority && distance < bestDistance)) {
            best = t;
            bestDistance = distance;
        }
    }
    // The enabled flag is tested after the choice, so a disabled target blocks the input instead
    // of letting it fall through to the one below.
    if (!best || !best->enabled)
        return nullptr;
    // The caller is about to run a handler; a message pumped inside it must find the guard set.
    dispatchGuard = true;
    return best;
}

// Returns whether a target really lost the focus, which RButtonDown remembers for its release.
// Passing the current focus target as next changes nothing.
bool WindowMouseService::removeFocus(WindowMouse* next)
{
    WindowMouse* focus = focusTarget;
    if (!focus || focus == next)
        return false;
    // Cleared before procKillFocus, so the handler sees no focus and a nested call ends at once.
    focusTarget = nullptr;
    if (focus->focused) {
        focus->focused = false;
        focus->procKillFocus(next);
    }
    if (ime.imeEnabled) {
        ime.imeEnabled = false;
        if (window)
            window->setImeEnabled(false);
    }
    // A watch set with WatchFocus waits for the loss of focus instead of a key, so it is due now.
    if (keyWatchTarget && keyWatchKey == WatchFocus) {
        WindowMouse* watcher = keyWatchTarget;
        keyWatchTarget = nullptr;
        watcher->procKeyRelease();
    }
    mouseCursor.requestedCursor = mouseCursor.defaultCursor;
    applyCursor();
    return true;
}

void WindowMouseService::setFocus(WindowMouse* target)
{
    if (focusTarget == target)
        return;
    // The old target hears of the loss before the new one is marked. This also switches the input
    // method off, which is why it is switched on again below.
    removeFocus(target);
    focusTarget = target;
    if (target)
        target->focused = true;
    if (window)
        window->setKeyboardFocus();
    if (!ime.imeEnabled) {
        ime.imeEnabled = true;
        if (window)
            window->setImeEnabled(true);
    }
}

// Called by a target's button-down handler to claim the press. Without the pressed flag the
// matching button-up handler is not run, and dragMoved makes the release count as handled without
// any movement.
void WindowMouseService::takePress()
{
    if (!pressTarget)
        return;
    pressTarget->pressed = true;
    dragMoved = true;
}

// There is one watch at a time; a new one replaces the old without telling its target.
void WindowMouseService::watchKey(WindowMouse* target, int virtualKey)
{
    keyWatchTarget = target;
    keyWatchKey = virtualKey;
}

void WindowMouseService::setCursor(const CursorRecord* cursor)
{
    mouseCursor.requestedCursor = cursor;
}

// Starts a drag for the press target, or just changes the cursor when a drag already runs without
// one. The offset fixes what procMouseDrag reports: with the rectangle at x 100 and dx 5 the
// origin is 105, so a pointer at 130 gives 25.
void WindowMouseService::beginDrag(int dx, int dy, const CursorRecord* cursor)
{
    if (pressTarget) {
        pressTarget->pressed = true;
        dragging = true;
        dragMoved = false;
        dragOriginX = pressTarget->rect->x + dx;
        dragOriginY = pressTarget->rect->y + dy;
    } else if (!dragging) {
        return;
    }
    mouseCursor.requestedCursor = cursor;
    // A hidden pointer is put back to this spot throughout the drag, so the screen edge does not
    // stop the movement.
    if (cursor == &Cursors::Hidden)
        Platform::Ui::getCursorPos(dragAnchorX, dragAnchorY);
}

void WindowMouseService::checkKeyWatch()
{
    if (!keyWatchTarget)
        return;
    // Asks for the key's present state, because a key released while another window was active
    // sends no KeyUp here. Activate calls this for that reason.
    const bool ended = keyWatchKey == WatchFocus ? focusTarget == nullptr : !isKeyDown(keyWatchKey);
    if (!ended)
        return;
    WindowMouse* watcher = keyWatchTarget;
    keyWatchTarget = nullptr;
    watcher->procKeyRelease();
}

// Takes the press away from its target but leaves pressTarget set, so the rest of the gesture goes
// to no other target. With pressed cleared, the drag, button-up and release handlers stay silent
// until the capture changes.
void WindowMouseService::cancelPress()
{
    WindowMouse* press = pressTarget;
    if (press) {
        press->pressed = false;
        if (dragging) {
            dragging = false;
            press->procDragCancel();
        }
    }
    mouseCursor.requestedCursor = mouseCursor.defaultCursor;
    applyCursor();
}

void WindowMouseService::hoverLeave()
{
    if (WindowMouse* hover = hoverTarget; hover && hover->hovered) {
        // Cleared before the call, so a handler that leads back here does not get a second leave.
        hover->hovered = false;
        hover->procMouseLeave();
        if (window)
            window->trackMouse(true);
    }
    hoverTarget = nullptr;
}

void WindowMouseService::prepareButtonDown(Message& m)
{
    ToolTips::hideAtPress();
    // The person is back at the window: the footer's notice was read.
    if (WindowService* service = WindowService::Get(); service && service->footer)
        service->footer->setNotice(L"");
    if (window && !window->hasKeyboardFocus())
        window->setKeyboardFocus();
    const uint32_t point = packPoint(m.x, m.y);
    const uint64_t now = m.time;
    // A second press counts as a double click just for the same button message at the same point.
    // The stored time is not renewed then, so with a limit of 500, presses at 0, 200 and 400 give
    // one single and two double clicks, and one at 600 is single again.
    if (m.id == lastButtonMessage && now - lastButtonTime < uint64_t(doubleClickTime()) && point == lastButtonPoint) {
        doubleClick = true;
        return;
    }
    lastButtonMessage = m.id;
    lastButtonTime = now;
    lastButtonPoint = point;
    doubleClick = false;
    if (point != lastMovePoint) {
        // Hover and cursor follow the click point first.
        Message move = m;
        move.id = Msg::MouseMove;
        // This nested call clears the guard when it returns, so the button's own hit test can
        // still find a target.
        procMessage(move);
    }
}

// Tells a target only if it had claimed the press; an unclaimed pressTarget is left for the caller
// to replace or clear.
void WindowMouseService::releasePress()
{
    if (WindowMouse* press = pressTarget; press && press->pressed) {
        press->pressed = false;
        pressTarget = nullptr;
        press->procRelease();
    }
}

// The press state is not touched here: the CaptureChanged message does that.
void WindowMouseService::releaseCapture()
{
    if (window)
        window->releaseCapture();
}

// The old target is released before the new one is stored. Pressing a second button on the same
// target keeps the press and any drag.
void WindowMouseService::changePress(WindowMouse* hit)
{
    if (hit == pressTarget)
        return;
    releasePress();
    dragging = false;
    pressTarget = hit;
}

void WindowMouseService::finishColorPick()
{
    WindowMouse* picker = colorPickTarget;
    if (!picker)
        return;
    colorPickTarget = nullptr;
    const uint32_t last = lastMovePoint;
    const int lx = int16_t(last & 0xFFFF), ly = int16_t(last >> 16);
    // A click on the picker itself picks nothing. The value 0xFFFFFFFF is treated as no known
    // pointer position, and then the screen is read.
    if (last != 0xFFFFFFFF && picker->rect && picker->rect->contains(lx, ly)) {
        picker->procPickColor(nullptr);
    } else {
        int sx = 0, sy = 0;
        Platform::Ui::getCursorPos(sx, sy);
        uint8_t rgb[3] = {0, 0, 0};
        if (Platform::Ui::readScreenPixel(sx, sy, rgb))
            picker->procPickColor(rgb);
        else
            picker->procPickColor(nullptr); // the screen cannot be read here: nothing picked
    }
    mouseCursor.requestedCursor = mouseCursor.defaultCursor;
    applyCursor();
}

void WindowMouseService::cancelColorPick()
{
    WindowMouse* picker = colorPickTarget;
    if (!picker)
        return;
    // Cleared first, so a handler that cancels again finds no pick.
    colorPickTarget = nullptr;
    picker->procPickColor(nullptr);
    mouseCursor.requestedCursor = mouseCursor.defaultCursor;
    applyCursor();
}

void WindowMouseService::dropLeave()
{
    ToolTips::hideShownTip();
    if (WindowMouse* target = dropTarget) {
        // Cleared before the call, so the target is told once that the drag has left.
        dropTarget = nullptr;
        target->procDragLeave();
    }
}

bool WindowMouseService::mouseMove(Message& m)
{
    const uint32_t point = packPoint(m.x, m.y);
    if (point != lastMovePoint)
        ToolTips::hideUntilMoveTip();
    const bool hiddenDrag = dragging && mouseCursor.requestedCursor == &Cursors::Hidden;
    // Once a hidden drag has begun to move, the pointer is warped back to its anchor at every
    // message.
    if (hiddenDrag && dragMoved && window && Platform::Ui::setCursorPos(dragAnchorX, dragAnchorY)) {
        if (m.screenX != dragAnchorX || m.screenY != dragAnchorY) {
            // Only the horizontal movement counts; the warp back reports it.
            dragOriginX += dragAnchorX - m.screenX;
            return true;
        }
        lastMovePoint = point;
    } else {
        // A move message without movement is dropped here, so handlers are not run for it.
        if (point == lastMovePoint)
            return true;
        lastMovePoint = point;
    }
    // The position has been recorded for finishColorPick, but no target gets hover or move calls
    // during a pick.
    if (colorPickTarget)
        return true;
    if (dragging) {
        if (!dragMoved) {
            if (point == lastButtonPoint)
                return true;
            const Setting::SettingService* settings = Setting::SettingService::Get();
            const int dragWidth = std::max(settings ? settings->system.dragWidth : 4, 1);
            const int dragHeight = std::max(settings ? settings->system.dragHeight : 4, 1);
            const int bx = int16_t(lastButtonPoint & 0xFFFF), by = int16_t(lastButtonPoint >> 16);
            // The drag starts once the pointer has gone far enough on either axis, or at any
            // movement after the double-click time. With 4 by 4 and 500, a shift of 3 after 100 is
            // ignored, while a shift of 4, or of 1 after 500, starts it.
            if (std::abs(m.x - bx) < dragWidth && std::abs(m.y - by) < dragHeight &&
                m.time - lastButtonTime < uint64_t(doubleClickTime()))
                return true;
            dragMoved = true;
        }
        // During a press this returns the press target wherever the pointer is. The pressed flag
        // is tested because cancelPress may have cleared it.
        if (WindowMouse* hit = hitTest(m.x, m.y); hit && hit->pressed)
            hit->procMouseDrag(m.x - dragOriginX, m.y - dragOriginY);
        applyCursor();
        return true;
    }
    // Back to the default before the handlers run, so a target has to request its cursor again at
    // each move, and leaving it restores the arrow.
    mouseCursor.requestedCursor = mouseCursor.defaultCursor;
    WindowMouse* hit = hitTest(m.x, m.y);
    if (hit != hoverTarget) {
        hoverLeave();
        if (hit) {
            hoverTarget = hit;
            hit->hovered = true;
            hit->procMouseEnter();
            if (window)
                window->trackMouse(false);
        }
    }
    if (hit)
        hit->procMouseMove(m.x - hit->rect->x, m.y - hit->rect->y);
    applyCursor();
    return true;
}

bool WindowMouseService::dragMessage(Message& m, bool drop)
{
    DropInfo* info = m.drop;
    // A drag that carries no files is reported as handled but offered to no target.
    if (!info || info->files.empty())
        return true;
    if (drop)
        ToolTips::hideShownTip();
    int x = info->x, y = info->y;
    if (window)
        window->screenToClient(x, y);
    WindowMouse* hit = hitTest(x, y, acceptsDrop);
    // The old target is told of the leave before the new one gets its first call.
    if (hit != dropTarget) {
        dropLeave();
        dropTarget = hit;
    }
    if (!hit)
        return true;
    const bool taken = drop ? hit->procDrop(x - hit->rect->x, y - hit->rect->y, *info)
                            : hit->procDragOver(x - hit->rect->x, y - hit->rect->y, *info);
    // A refused drop leaves accepted as it was and does not bring the window to the front.
    if (taken) {
        info->accepted = true;
        if (window && !window->isActive())
            window->activate();
    }
    return true;
}

bool WindowMouseService::procMessage(Message& m)
{
    // Only the outermost call may clear the guard. A message pumped inside a handler finds it set
    // and leaves it so, and the destructor covers all the returns below.
    const bool guarded = dispatchGuard;
    struct GuardEnd {
        bool guarded;
        ~GuardEnd()
        {
            if (!guarded)
                dispatchGuard = false;
        }
    } guardEnd{guarded};

    switch (m.id) {
    case Msg::MouseMove: return mouseMove(m);

    case Msg::LButtonDown: {
        // The click that ends a pick is used up by it and does not press what lies under the
        // pointer.
        if (colorPickTarget) {
            finishColorPick();
            return false;
        }
        prepareButtonDown(m);
        WindowMouse* hit = hitTest(m.x, m.y);
        // Pressing anywhere but on the focused target, empty space included, takes the focus away
        // before the new target's handler runs.
        removeFocus(hit);
        changePress(hit);
        if (hit && !hit->pressed)
            hit->procLButtonDown(m.x - hit->rect->x, m.y - hit->rect->y);
        applyCursor();
        // The handler may have destroyed its target (a toggle that rebuilds
        // its panel): that cleared the press target, so hit is read through it.
        return pressTarget == hit && hit && hit->pressed;
    }
    case Msg::LButtonUp: {
        WindowMouse* hit = hitTest(m.x, m.y);
        // Worked out before the handler, which may change the pressed flag or destroy the target.
        const bool handled = hit && hit->pressed && dragMoved;
        if (hit && hit->pressed)
            hit->procLButtonUp(m.x - hit->rect->x, m.y - hit->rect->y);
        applyCursor();
        releaseCapture();
        return handled;
    }
    case Msg::RButtonDown: {
        cancelColorPick();
        prepareButtonDown(m);
        WindowMouse* hit = hitTest(m.x, m.y, acceptsRightButton);
        // Remembered for the release: a right click that just took the focus away counts as
        // handled, so it does not go on to ask for a context menu.
        rightPressRemovedFocus = removeFocus(hit);
        changePress(hit);
        if (hit && !hit->pressed)
            hit->procRButtonDown(m.x - hit->rect->x, m.y - hit->rect->y);
        applyCursor();
        return pressTarget == hit && hit && hit->pressed;
    }
    case Msg::RButtonUp: {
        WindowMouse* hit = hitTest(m.x, m.y, acceptsRightButton);
        const bool handled = rightPressRemovedFocus || (hit && hit->pressed && dragMoved);
        if (hit && hit->pressed)
            hit->procRButtonUp(m.x - hit->rect->x, m.y - hit->rect->y);
        applyCursor();
        // The press ends here, so the context menu that an unanswered release
        // asks for goes to the target under the pointer, not the press target.
        releaseCapture();
        return handled;
    }
    case Msg::CaptureChanged: {
        // The claimed target gets procRelease first; the line below then clears a press that
        // nobody had claimed.
        releasePress();
        pressTarget = nullptr;
        dragging = false;
        mouseCursor.requestedCursor = mouseCursor.defaultCursor;
        applyCursor();
        return true;
    }
    case Msg::ContextMenu: {
        cancelColorPick();
        int x = m.screenX, y = m.screenY;
        if (window)
            window->screenToClient(x, y);
        if (WindowMouse* hit = hitTest(x, y, acceptsContextMenu))
            hit->procContextMenu(x - hit->rect->x, y - hit->rect->y);
        return true;
    }
    case Msg::MouseWheel: {
        int x = m.screenX, y = m.screenY;
        if (window)
            window->screenToClient(x, y);
        // acceptsWheel reads both values during the hit test, so they must be set before it.
        wheelRouter = this;
        wheelNow = m.time;
        WindowMouse* hit = hitTest(x, y, acceptsWheel);
        removeFocus(hit);
        if (hit) {
            lastWheelTarget = hit;
            lastWheelTime = m.time;
            hit->procMouseWheel(x - hit->rect->x, y - hit->rect->y, m.delta);
        }
        applyCursor();
        return true;
    }
    case Msg::MouseHover:
        if (WindowMouse* hover = hoverTarget; hover && !hover->pressed)
            hover->procMouseHover();
        return true;
    case Msg::MouseLeave:
    case Msg::NcMouseMove: hoverLeave(); return true;

    case Msg::KeyDown: {
        // When another press of this key is already waiting, this one is skipped, so a held key
        // does not pile up work behind a slow handler.
        if (window && window->hasQueuedKeyDown(m.key))
            return false;
        cancelColorPick();
        if (dragging && pressTarget) {
            // An arrow key moves a drag as the mouse would, so the distance threshold no longer
            // applies.
            if (m.key >= Platform::Ui::Key::Left && m.key <= Platform::Ui::Key::Down)
                dragMoved = true;
            if (pressTarget->procDragKey(m.key))
                return true;
        }
        // The focused target has the key to itself: even when it returns false, no shortcut is
        // tried.
        if (focusTarget)
            return focusTarget->procKeyDown(m.key);
        ShortcutManager* shortcuts = ShortcutManager::Get();
        return shortcuts && shortcuts->procShortcutKey(m.key);
    }
    case Msg::SysKeyDown: {
        if (window && window->hasQueuedKeyDown(m.key))
            return false;
        cancelColorPick();
        ShortcutManager* shortcuts = ShortcutManager::Get();
        // Shortcuts come first here even with a focus target. The result is kept so that the
        // SysChar following this key gets the same answer.
        sysKeyHandled = shortcuts && shortcuts->procShortcutKey(m.key);
        return sysKeyHandled;
    }
    case Msg::SysChar: return sysKeyHandled;
    case Msg::KeyUp:
        if (keyWatchTarget && m.key == keyWatchKey) {
            WindowMouse* watcher = keyWatchTarget;
            // Cleared before the call, so the handler can start a new watch that is not wiped
            // afterwards.
            keyWatchTarget = nullptr;
            watcher->procKeyRelease();
        }
        return false;
    case Msg::Char: return focusTarget && focusTarget->procChar(wchar_t(m.key));
    case Msg::ImeStartComposition: {
        // If the focused target does not take the composition, or there is none, the input method
        // is switched off.
        const bool own = focusTarget && focusTarget->procFocusIme(ime);
        if (!own && ime.imeEnabled) {
            ime.imeEnabled = false;
            if (window)
                window->setImeEnabled(false);
        }
        return false;
    }
    case Msg::ImeComposition:
        // Just finished text is passed on, and it is read from the main surface when the message
        // brings none.
        if ((m.flags & Platform::Ui::ImeResult) && focusTarget && ime.imeEnabled) {
            const std::wstring text = m.text.empty() ? readImeResultString() : m.text;
            if (!text.empty())
                focusTarget->procImeString(text);
        }
        return false;
    // The finished text was already delivered through ImeComposition; letting these characters
    // pass could enter it twice.
    case Msg::ImeChar: return true;
    case Msg::Activate:
        // Losing activation completes a pick, so clicking on another window takes the colour
        // there.
        if (m.flags == 0)
            finishColorPick();
        else
            checkKeyWatch();
        return false;
    case Msg::KillFocus: removeFocus(nullptr); return true;
    case Msg::DragOver: return dragMessage(m, false);
    case Msg::Drop: return dragMessage(m, true);
    case Msg::DragLeave: dropLeave(); return true;
    default: return false;
    }
}

// Gives an empty string when there is no main surface, and the caller then delivers nothing.
std::wstring readImeResultString()
{
    Platform::Ui::Surface* surface = Platform::Ui::Surface::main();
    return surface ? surface->imeResult() : std::wstring();
}

} // namespace Window
