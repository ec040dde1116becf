/*
 * Plays a user's input to the main surface by making Qt events inside the test process. Mouse
 * buttons, moves and keys enter at the frame's native window, so Qt's own routing finds the
 * widget; wheel, input-method and drag events are sent straight to the canvas. Menu and list
 * helpers hold no pointer of their own: they act on whatever pop-up Qt reports as active, so a
 * menu must be opened before its items are asked for. Apart from activate and the key senders, the
 * window helpers use the frame unchecked and need a main surface that exists. Many helpers end in
 * wait, so that the effects are handled before the test looks.
 */
#include "platform/ui/test_input.h"

#include "platform/ui/surface_qt.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QHeaderView>
#include <QTreeView>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <cstring>
#include <functional>
#include <memory>

namespace Platform::Ui::TestInput {

namespace {
// Looked up anew at each call, so no pointer to an earlier surface is kept; null while there is no
// main surface.
QWidget* canvas()
{
    Surface* surface = Surface::main();
    return surface ? surfaceCanvas(*surface) : nullptr;
}

QMainWindow* frame()
{
    Surface* surface = Surface::main();
    return surface ? surfaceFrame(*surface) : nullptr;
}

// Tests each bit by itself, so combinations add up: 3 (Shift and Control) gives ShiftModifier with
// ControlModifier. Bits outside the four are dropped.
Qt::KeyboardModifiers qtModifiers(uint32_t modifiers)
{
    Qt::KeyboardModifiers m;
    if (modifiers & Shift)
        m |= Qt::ShiftModifier;
    if (modifiers & Control)
        m |= Qt::ControlModifier;
    if (modifiers & Alt)
        m |= Qt::AltModifier;
    if (modifiers & Keypad)
        m |= Qt::KeypadModifier;
    return m;
}

// For the one button that an event is about; Left is reached through the default case. Held
// buttons, which may be several, go through qtButtons.
Qt::MouseButton qtButton(Button button)
{
    switch (button) {
    case Right: return Qt::RightButton;
    case Middle: return Qt::MiddleButton;
    default: return Qt::LeftButton;
    }
}

// Takes a mask of Button values: 5 is Left (1) with Middle (4).
Qt::MouseButtons qtButtons(int buttons)
{
    Qt::MouseButtons b;
    if (buttons & Left)
        b |= Qt::LeftButton;
    if (buttons & Right)
        b |= Qt::RightButton;
    if (buttons & Middle)
        b |= Qt::MiddleButton;
    return b;
}

// The canvas point in the frame window's coordinates (device pixels are
// logical ones in tests).
QPoint inWindow(int x, int y)
{
    // The native window also holds what surrounds the canvas. With the canvas 24 pixels below the
    // frame's top, canvas point (10, 10) becomes (10, 34). mapTo needs the frame to be an ancestor
    // of the canvas.
    return canvas()->mapTo(frame(), QPoint(x, y));
}

// Maps Windows virtual-key codes to Qt keys: ranges by arithmetic, single keys by the table. A
// code without an entry becomes Key_unknown.
Qt::Key qtKey(int vk, uint32_t modifiers)
{
    // Qt numbers letters and digits by their ASCII codes, as virtual keys do, so the value passes
    // through: 'A' is 0x41 in both.
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return Qt::Key(vk);
    // Keypad digits: 0x65 gives Key_0 + 5, which is Key_5, the same key as the top row's 5.
    if (vk >= 0x60 && vk <= 0x69)
        return Qt::Key(Qt::Key_0 + (vk - 0x60));
    // Function keys F1 to F24: 0x74 gives Key_F1 + 4, which is Key_F5.
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    // Qt reports Shift+Tab as a key of its own, so the modifier has to be known here.
    case 0x09: return (modifiers & Shift) ? Qt::Key_Backtab : Qt::Key_Tab;
    case 0x0D: return Qt::Key_Return;
    case 0x10: return Qt::Key_Shift;
    case 0x11: return Qt::Key_Control;
    case 0x12: return Qt::Key_Alt;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    // The keypad's operators share their Qt keys with the main block; only the keypad modifier
    // that sendKey adds tells them apart.
    case 0x6A: return Qt::Key_Asterisk;
    case 0x6B: return Qt::Key_Plus;
    case 0x6D: return Qt::Key_Minus;
    case 0x6E: return Qt::Key_Period;
    case 0x6F: return Qt::Key_Slash;
    case 0xBA: return Qt::Key_Semicolon;
    case 0xBB: return Qt::Key_Equal;
    case 0xBC: return Qt::Key_Comma;
    case 0xBD: return Qt::Key_Minus;
    case 0xBE: return Qt::Key_Period;
    case 0xBF: return Qt::Key_Slash;
    case 0xC0: return Qt::Key_QuoteLeft;
    case 0xDB: return Qt::Key_BracketLeft;
    case 0xDC: return Qt::Key_Backslash;
    case 0xDD: return Qt::Key_BracketRight;
    case 0xDE: return Qt::Key_Apostrophe;
    default: return Qt::Key_unknown;
    }
}

// The text a key press carries on a US keyboard.
QString keyText(int vk, uint32_t modifiers)
{
    // Tested before Control and Shift, so Alt wins: a letter carries its small form ('F' is 70,
    // plus 32 is 'f'), and other keys carry nothing.
    if (modifiers & Alt)
        return vk >= 'A' && vk <= 'Z' ? QString(QChar(vk + 32)) : QString();
    if (vk >= 'A' && vk <= 'Z') {
        // Control with a letter carries the ASCII control character: 'C' gives 67 - 65 + 1 = 3.
        if (modifiers & Control)
            return QString(QChar(vk - 'A' + 1));
        return QString(QChar((modifiers & Shift) ? vk : vk + 32));
    }
    // Letters have returned by now, so Control leaves the remaining keys without text, Return and
    // Backspace included.
    if (modifiers & Control)
        return QString();
    if (vk >= '0' && vk <= '9')
        return QString(QChar(vk));
    // Keypad digits carry the plain digit: 0x67 gives "7".
    if (vk >= 0x60 && vk <= 0x69)
        return QString(QChar('0' + vk - 0x60));
    switch (vk) {
    case 0x08: return QStringLiteral("\b");
    case 0x09: return (modifiers & Shift) ? QString() : QStringLiteral("\t"); // an X server's Backtab has none
    case 0x0D: return QStringLiteral("\r");
    case 0x1B: return QStringLiteral("\x1b");
    case 0x20: return QStringLiteral(" ");
    case 0x6B: return QStringLiteral("+");
    case 0x6D: return QStringLiteral("-");
    case 0x6E: return QStringLiteral(".");
    case 0xBD: return (modifiers & Shift) ? QStringLiteral("_") : QStringLiteral("-");
    case 0xBE: return (modifiers & Shift) ? QStringLiteral(">") : QStringLiteral(".");
    default: return QString();
    }
}

// Sends to the frame's native window and not to the canvas, so that the key takes Qt's usual way
// to the focused widget. Without a frame, or before the frame has a native window, nothing is
// sent. A release carries no text.
void sendKey(bool press, int vk, uint32_t modifiers, bool repeat)
{
    QWindow* window = frame() ? frame()->windowHandle() : nullptr;
    if (!window)
        return;
    Qt::KeyboardModifiers m = qtModifiers(modifiers);
    // Codes 0x60 to 0x6F are the keypad's. The modifier is added here because qtKey gives 0x61 and
    // '1' the same Key_1.
    if (vk >= 0x60 && vk <= 0x6F)
        m |= Qt::KeypadModifier;
    QTest::simulateEvent(window, press, qtKey(vk, modifiers), m, press ? keyText(vk, modifiers) : QString(), repeat);
}

// Null when no pop-up is open or when the active one is something else, such as a drop-down list.
// With sub-menus open, it is the one opened last.
QMenu* activeMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QListWidget* activeList()
{
    return qobject_cast<QListWidget*>(QApplication::activePopupWidget());
}

// The item's text as a person reads it: before its tab, without its & marks.
QString shownText(const QAction* action)
{
    // Cuts the shortcut after the tab: "&Save\tCtrl+S" goes on as "&Save" and ends as "Save".
    QString text = action->text().section(QLatin1Char('\t'), 0, 0);
    // A doubled & stands for a real one. It is parked as \x01 before the single marks are removed,
    // so "R&&D" ends as "R&D"; removing first would lose it.
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Searches the menu in order and clicks the first item that satisfies wanted, opening sub-menus on
// the way as a user would. True tells that the click was sent, not what the item did with it.
bool clickIn(QMenu* menu, const std::function<bool(const QAction*)>& wanted, int depth)
{
    // Callers pass activeMenu() unchecked, so null ends here as "not found". The depth limit stops
    // a chain of menus that never ends.
    if (!menu || depth > 8)
        return false;
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            // Opens the sub-menu and looks there.
            if (!action->isEnabled())
                continue;
            // The sub-menu is searched before it is opened, so that one without a match stays
            // closed. findChildren goes down through all descendants, which covers deeper
            // sub-menus owned by this one.
            QMenu* sub = action->menu();
            bool found = false;
            for (QAction* inner : sub->findChildren<QAction*>())
                if (!inner->menu() && wanted(inner))
                    found = true;
            if (!found)
                continue;
            // Hovering the item opens its sub-menu.
            menu->setActiveAction(action);
            // Lets the events run that bring the sub-menu up before the next level clicks in it.
            QTest::qWait(20);
            // The first sub-menu with a match settles the search; items after it are not tried,
            // even if this call returns false.
            return clickIn(sub, wanted, depth + 1);
        }
        if (wanted(action)) {
            // actionGeometry is in the menu's own coordinates, as mouseClick expects for that
            // widget.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

// Builds one drag event and hands it to the canvas, without a real drag running. Enter and move
// report the canvas's answer through accepted; any other type is sent as a drop and leaves
// accepted untouched.
void sendDrag(QEvent::Type type, const QMimeData& data, int x, int y, bool* accepted)
{
    QWidget* target = canvas();
    const QPointF at(x, y);
    if (type == QEvent::DragEnter) {
        QDragEnterEvent e(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &e);
        // On entering, any action but Ignore counts as taken.
        if (accepted)
            *accepted = e.isAccepted() && e.dropAction() != Qt::IgnoreAction;
    } else if (type == QEvent::DragMove) {
        QDragMoveEvent e(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &e);
        // A move is judged more strictly than the enter: only Copy counts, so a canvas that
        // settles on Move or Link gives false.
        if (accepted)
            *accepted = e.isAccepted() && e.dropAction() == Qt::CopyAction;
    } else {
        QDropEvent e(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &e);
    }
}

// Offers the paths as file URLs. The caller owns the result and must keep it while the events are
// sent, since they hold only a pointer to it.
std::unique_ptr<QMimeData> fileData(const std::vector<std::wstring>& files)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const std::wstring& f : files)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdWString(f)));
    data->setUrls(urls);
    return data;
}

// The window deactivate shows; activate drops it again.
QWidget* other = nullptr;
} // namespace

// Runs the queue even for 0 ms. The last pass takes what was posted while the earlier ones ran.
void wait(int ms)
{
    QCoreApplication::processEvents();
    if (ms > 0)
        QTest::qWait(ms);
    QCoreApplication::processEvents();
}

// Shows and raises the frame, then waits up to 2 seconds for it to be exposed and up to 2 more for
// activation. True needs both; false comes at once without a main surface.
bool activate()
{
    QMainWindow* f = frame();
    if (!f)
        return false;
    // The window from deactivate must go first, or it could keep the activation. The pointer is
    // cleared so that the next deactivate makes a new one; deleting null does nothing.
    delete other;
    other = nullptr;
    if (!f->isVisible())
        f->show();
    f->raise();
    f->activateWindow();
    // Sets Qt's own record of the active window, where activateWindow is only a request to the
    // window system.
    QApplication::setActiveWindow(f);
    const bool exposed = QTest::qWaitForWindowExposed(f, 2000);
    // Activation is judged below, by the window itself.
    (void)QTest::qWaitForWindowActive(f, 2000);
    // Keys sent through the frame end at the focused widget, so the canvas takes the focus before
    // the test types.
    canvas()->setFocus(Qt::ActiveWindowFocusReason);
    wait();
    return exposed && f->isActiveWindow();
}

// Takes the activation away with a small second window. It is made once, used again by repeated
// calls, and lives until activate deletes it.
void deactivate()
{
    if (!other) {
        other = new QWidget();
        other->setObjectName(QStringLiteral("other"));
        other->resize(64, 64);
    }
    other->show();
    other->activateWindow();
    QApplication::setActiveWindow(other);
    (void)QTest::qWaitForWindowActive(other, 2000);
    wait();
}

void moveWindow(int x, int y)
{
    frame()->move(x, y);
    // Handles the resulting events before the caller looks at the new position.
    wait();
}

void resizeWindow(int width, int height)
{
    frame()->resize(width, height);
    wait();
}

void maximizeWindow()
{
    frame()->showMaximized();
    // The window system may answer a change of state later, so some time is given besides the
    // queue.
    wait(20);
}

void restoreWindow()
{
    frame()->showNormal();
    wait(20);
}

void closeWindow()
{
    // Sends a close event as the close button does; the window may refuse it and stay open.
    frame()->close();
    wait();
}

// Hands the move to Qt directly because QTest::mouseMove takes neither modifiers nor a mask of
// held buttons, which a test of dragging needs.
void move(int x, int y, uint32_t modifiers, int buttons)
{
    // Kept between calls and raised before each use, so each move is stamped later than the one
    // before: 1, 2, 3.
    static int timestamp = 0;
    QWindow* window = frame()->windowHandle();
    const QPoint at = inWindow(x, y);
    // A move changes no button, hence NoButton; those held down go in the mask before it.
    qt_handleMouseEvent(window, at, window->mapToGlobal(at), qtButtons(buttons), Qt::NoButton, QEvent::MouseMove,
                        qtModifiers(modifiers), ++timestamp);
}

// Leaves the button down: the caller pairs it with release, with moves that name the held button
// in between for a drag.
void press(int x, int y, Button button, uint32_t modifiers)
{
    QTest::mousePress(frame()->windowHandle(), qtButton(button), qtModifiers(modifiers), inWindow(x, y));
}

void release(int x, int y, Button button, uint32_t modifiers)
{
    QTest::mouseRelease(frame()->windowHandle(), qtButton(button), qtModifiers(modifiers), inWindow(x, y));
}

void click(int x, int y, Button button, uint32_t modifiers)
{
    press(x, y, button, modifiers);
    release(x, y, button, modifiers);
}

// Goes straight to the canvas, so the point stays in canvas coordinates. Only the vertical angle
// is set: -240 is two notches towards the user.
void wheel(int x, int y, int delta, uint32_t modifiers)
{
    QWidget* target = canvas();
    const QPointF at(x, y);
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, qtModifiers(modifiers),
                  Qt::NoScrollPhase, false);
    // sendEvent returns after the handling, so the event can live on the stack.
    QApplication::sendEvent(target, &e);
}

void keyDown(int virtualKey, uint32_t modifiers, bool repeat)
{
    sendKey(true, virtualKey, modifiers, repeat);
}

void keyUp(int virtualKey, uint32_t modifiers)
{
    sendKey(false, virtualKey, modifiers, false);
}

void keyClick(int virtualKey, uint32_t modifiers)
{
    keyDown(virtualKey, modifiers);
    keyUp(virtualKey, modifiers);
}

// Events go to the canvas itself, whatever has the focus, and no release follows. postEvent takes
// ownership, which is why each one is allocated with new.
void keyRepeats(int virtualKey, int count)
{
    // Posted together, as repeats pile up behind a slow handler.
    for (int i = 0; i < count; ++i)
        QCoreApplication::postEvent(canvas(), new QKeyEvent(QEvent::KeyPress, qtKey(virtualKey, None), Qt::NoModifier,
                                                             keyText(virtualKey, None), true));
    // The whole pile is handled here, not while it is being posted.
    wait();
}

// Each call replaces the composition shown so far; nothing is committed.
void imeCompose(const std::wstring& preedit)
{
    QInputMethodEvent e(QString::fromStdWString(preedit), {});
    QApplication::sendEvent(canvas(), &e);
}

// The event has an empty preedit beside its commit string, so it ends a running composition as it
// delivers the text.
void imeCommit(const std::wstring& text)
{
    QInputMethodEvent e;
    e.setCommitString(QString::fromStdWString(text));
    QApplication::sendEvent(canvas(), &e);
}

// A refused enter ends the drag without a move, as Qt sends moves only to a widget that took the
// enter. After a taken one the drag still hovers: end it with dragLeave.
bool dragFiles(const std::vector<std::wstring>& files, int x, int y)
{
    auto data = fileData(files);
    bool entered = false, moved = false;
    sendDrag(QEvent::DragEnter, *data, x, y, &entered);
    if (!entered)
        return false;
    sendDrag(QEvent::DragMove, *data, x, y, &moved);
    return moved;
}

// Only the enter is sent, so the answer is the looser one: any action but Ignore.
bool dragText(const std::wstring& text, int x, int y)
{
    QMimeData data;
    data.setText(QString::fromStdWString(text));
    bool entered = false;
    sendDrag(QEvent::DragEnter, data, x, y, &entered);
    return entered;
}

void dragLeave()
{
    QDragLeaveEvent e;
    QApplication::sendEvent(canvas(), &e);
}

// Plays the whole drag, enter and move included, so no dragFiles call is needed before it. The
// result is the canvas's answer to the move; the drop itself reports nothing.
bool dropFiles(const std::vector<std::wstring>& files, int x, int y)
{
    auto data = fileData(files);
    bool entered = false, moved = false;
    sendDrag(QEvent::DragEnter, *data, x, y, &entered);
    if (entered)
        sendDrag(QEvent::DragMove, *data, x, y, &moved);
    if (!entered)
        return false;
    sendDrag(QEvent::Drop, *data, x, y, nullptr);
    return moved;
}

bool openMenuBarMenu(int index)
{
    QMenuBar* bar = frame()->menuBar();
    const QList<QAction*> actions = bar->actions();
    // The index counts the bar's actions from 0; outside the range nothing is clicked.
    if (index < 0 || index >= actions.size())
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(actions[index]).center());
    wait(10);
    // A title that opens no menu, such as a disabled one, gives false.
    return activeMenu() != nullptr;
}

bool clickMenuItem(int commandId)
{
    // An action without data would read as 0 through toInt and match command 0, hence the isValid
    // test.
    const bool clicked = clickIn(
        activeMenu(), [commandId](const QAction* a) { return a->data().isValid() && a->data().toInt() == commandId; },
        0);
    wait();
    return clicked;
}

bool clickMenuItemText(const std::wstring& text)
{
    const QString wanted = QString::fromStdWString(text);
    // A separator's text is usually empty and would match an empty wanted text, so separators are
    // ruled out first.
    const bool clicked = clickIn(
        activeMenu(), [&wanted](const QAction* a) { return !a->isSeparator() && shownText(a) == wanted; }, 0);
    wait();
    return clicked;
}

// Looks only at the open menu's own items, not deeper; call it once per level to go down. Disabled
// items are passed over.
bool openSubMenu(const std::wstring& text)
{
    QMenu* menu = activeMenu();
    if (!menu)
        return false;
    const QString wanted = QString::fromStdWString(text);
    for (QAction* action : menu->actions()) {
        if (!action->menu() || !action->isEnabled() || shownText(action) != wanted)
            continue;
        const QRect item = menu->actionGeometry(action);
        // The pointer move and the active action together stand for hovering; the loop below then
        // waits up to 50 × 20 ms, one second, for the sub-menu.
        QTest::mouseMove(menu, item.center());
        menu->setActiveAction(action);
        QMenu* sub = action->menu();
        for (int i = 0; i < 50 && !sub->isVisible(); ++i)
            QTest::qWait(20);
        // If hovering did not bring it up in time, it is opened at the item's top right corner,
        // where a sub-menu usually stands.
        if (!sub->isVisible())
            sub->popup(menu->mapToGlobal(item.topRight()));
        wait();
        return sub->isVisible();
    }
    return false;
}

bool menuOpen()
{
    return activeMenu() != nullptr;
}

// Gives the texts raw, with their & marks and the shortcut after the tab, unlike the texts that
// clickMenuItemText compares.
std::vector<std::wstring> openMenuItems()
{
    std::vector<std::wstring> items;
    QMenu* menu = activeMenu();
    if (!menu)
        return items;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items.push_back(L"-");
            continue;
        }
        std::wstring text = action->text().toStdWString();
        // The star goes on before the brackets, so a checked and greyed "Grid" reads "(*Grid)".
        if (action->isChecked())
            text = L"*" + text;
        if (!action->isEnabled())
            text = L"(" + text + L")";
        items.push_back(text);
    }
    return items;
}

// The four outputs are written only when the item is found; on false they keep their old values.
bool openMenuItemRect(const std::wstring& text, int& x, int& y, int& width, int& height)
{
    QMenu* menu = activeMenu();
    if (!menu)
        return false;
    const QString wanted = QString::fromStdWString(text);
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || shownText(action) != wanted)
            continue;
        const QRect item = menu->actionGeometry(action);
        // actionGeometry is relative to the menu, so the corner is mapped to the screen; the size
        // needs no mapping.
        const QPoint at = menu->mapToGlobal(item.topLeft());
        x = at.x();
        y = at.y();
        width = item.width();
        height = item.height();
        return true;
    }
    return false;
}

int toolkitMenuCount()
{
    // Menus given to deleteLater exist until this event is handled and would be counted otherwise.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int count = 0;
    // allWidgets lists hidden widgets too, so a menu that was closed but not deleted still counts.
    for (QWidget* widget : QApplication::allWidgets())
        if (qobject_cast<QMenu*>(widget))
            ++count;
    return count;
}

void closePopups()
{
    // The active pop-up is asked for anew after each close, so sub-menus go before the menus that
    // opened them.
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    wait();
}

bool listShown()
{
    return activeList() != nullptr;
}

void clickListEntry(int index, uint32_t modifiers)
{
    QListWidget* list = activeList();
    // item() gives null for an index outside the list, so such a call does nothing.
    if (!list || !list->item(index))
        return;
    const QPoint at = list->visualItemRect(list->item(index)).center();
    // visualItemRect is in the viewport's coordinates, so the click goes to the viewport and not
    // to the list around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, qtModifiers(modifiers), at);
    wait();
}

void hoverListEntry(int index)
{
    QListWidget* list = activeList();
    if (!list || !list->item(index))
        return;
    QWidget* viewport = list->viewport();
    const QPointF at = list->visualItemRect(list->item(index)).center();
    QMouseEvent e(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
    wait();
}

void wheelList(int delta)
{
    QListWidget* list = activeList();
    if (!list)
        return;
    // The wheel turns over the middle of the visible part, whichever entry lies there.
    const QPointF at = list->viewport()->rect().center();
    QWheelEvent e(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, {},
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &e);
    wait();
}

void keyList(int virtualKey)
{
    QListWidget* list = activeList();
    if (!list)
        return;
    // Sent to the list itself as a press and a release, without modifiers.
    QTest::keyClick(list, qtKey(virtualKey, None));
    wait();
}

std::vector<uint8_t> grabWindow(int& width, int& height)
{
    // grab renders the widget itself, so windows lying over it do not show. ARGB32 pixels lie in
    // memory as B, G, R, A on little-endian machines.
    const QImage image = frame()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    width = image.width();
    height = image.height();
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    // Copies row by row, which keeps the result packed whatever the image's row stride: 640 × 480
    // gives 1,228,800 bytes.
    for (int y = 0; y < height; ++y)
        std::memcpy(bytes.data() + size_t(y) * size_t(width) * 4, image.constScanLine(y), size_t(width) * 4);
    return bytes;
}

bool saveWindow(const std::string& path)
{
    return frame()->grab().save(QString::fromStdString(path), "PNG");
}

} // namespace Platform::Ui::TestInput

namespace Platform::Ui::TestInput {

// For the dialog half of the kit (test_dialog.cpp).
Qt::Key toolkitKey(int virtualKey, uint32_t modifiers)
{
    return qtKey(virtualKey, modifiers);
}

Qt::KeyboardModifiers toolkitModifiers(uint32_t modifiers)
{
    return qtModifiers(modifiers);
}

QString toolkitKeyText(int virtualKey, uint32_t modifiers)
{
    return keyText(virtualKey, modifiers);
}

// Reads the table of a visible widget named explorerView; if several match, the last one found
// counts. An empty result means that none is shown. The wait for rows ends after 200 rounds of at
// least 10 ms, so an empty folder costs about two seconds and gives heads without cells.
std::vector<ExplorerHead> explorerHeads()
{
    std::vector<ExplorerHead> heads;
    QTreeView* table = nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("explorerView") && widget->isVisible())
            table = widget->findChild<QTreeView*>();
    if (!table || !table->model())
        return heads;
    // The folder is read on a thread of its own: wait for its rows.
    for (int i = 0; i < 200 && table->model()->rowCount(table->rootIndex()) == 0; ++i)
        wait(10);
    // The first row ends the loop above, so this leaves time for more rows and for the layout.
    wait(50);
    QHeaderView* header = table->header();
    for (int visual = 0; visual < header->count(); ++visual) {
        // Columns can be moved: the loop follows the order on screen, while the model and the
        // sizes are asked by logical section.
        const int section = header->logicalIndex(visual);
        if (header->isSectionHidden(section))
            continue;
        ExplorerHead head;
        head.title = table->model()->headerData(section, Qt::Horizontal).toString().toStdWString();
        head.width = header->sectionSize(section);
        head.headNeeded = header->sectionSizeHint(section);
        // QTreeView makes this method protected, but it is public in the base class; the call is
        // virtual and still runs the tree view's version.
        head.cellsNeeded = static_cast<QAbstractItemView*>(table)->sizeHintForColumn(section);
        // A column at 300 that is 120 wide ends at 420; with a viewWidth of 400 its last 20 pixels
        // are cut. The position shifts with horizontal scrolling.
        head.right = header->sectionViewportPosition(section) + head.width;
        head.viewWidth = table->viewport()->width();
        for (int row = 0; row < table->model()->rowCount(table->rootIndex()); ++row)
            head.cells.push_back(
                table->model()->index(row, section, table->rootIndex()).data().toString().toStdWString());
        heads.push_back(head);
    }
    return heads;
}

} // namespace Platform::Ui::TestInput
