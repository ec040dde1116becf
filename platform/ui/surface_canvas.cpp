/*
 * Turns the canvas's paint, resize, mouse, wheel, key and focus events into Messages and passes
 * them to impl_.send, which returns the handler's answer. Input handlers note the modifiers first,
 * and key handlers also record the key's state, so both are up to date before a message goes out.
 * Presses, releases and focus losses share the capture and the set of eaten buttons kept in Impl.
 * Painting only copies from the back buffer; drawing into it happens elsewhere. First key presses
 * are delivered at once, while auto-repeats take a detour through the event queue.
 */
#include "platform/ui/surface_qt.h"

#include "platform/ui/input_hold.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Platform::Ui {

namespace {
uint32_t keyStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    uint32_t state = 0;
    if (buttons & Qt::LeftButton)
        state |= KeyState::LButton;
    if (buttons & Qt::RightButton)
        state |= KeyState::RButton;
    if (buttons & Qt::MiddleButton)
        state |= KeyState::MButton;
    if (modifiers & Qt::ShiftModifier)
        state |= KeyState::Shift;
    if (modifiers & Qt::ControlModifier)
        state |= KeyState::Control;
    return state;
}

// Gives 0 for other buttons, such as the side buttons; press and release then send nothing for
// them.
uint32_t buttonDown(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return Msg::LButtonDown;
    case Qt::RightButton: return Msg::RButtonDown;
    case Qt::MiddleButton: return Msg::MButtonDown;
    default: return 0;
    }
}
} // namespace

// ---- the canvas: every input event of the client area becomes a message ----

SurfaceCanvas::SurfaceCanvas(Surface::Impl& impl) : impl_(impl)
{
    setObjectName(QStringLiteral("canvas"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held, and hovering could not be
    // timed.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Qt no longer erases the background, so paintEvent has to fill the whole exposed region from
    // the buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_InputMethodEnabled, true);
}

void SurfaceCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const qreal ratio = impl_.ratio();
    for (const QRect& r : event->region()) {
        // Event rectangles are in logical pixels, the buffer in device pixels. At ratio 1.5, x 3
        // and width 5 become source x 4 (from 4.5) and width 8 (from 7.5).
        const QRect source(int(std::floor(r.x() * ratio)), int(std::floor(r.y() * ratio)),
                           int(std::ceil(r.width() * ratio)), int(std::ceil(r.height() * ratio)));
        painter.drawImage(QRectF(r), impl_.buffer, QRectF(source));
    }
}

void SurfaceCanvas::resizeEvent(QResizeEvent*)
{
    // Must come before the message, which reports the new buffer's size in device pixels.
    impl_.resizeBuffer();
    Message m;
    m.id = Msg::Size;
    m.width = impl_.buffer.width();
    m.height = impl_.buffer.height();
    impl_.send(m);
}

void SurfaceCanvas::mouseMoveEvent(QMouseEvent* e)
{
    noteModifiers(e->modifiers());
    // Starting a running timer restarts it, so each move puts the hover off again.
    if (impl_.hoverArmed)
        impl_.hoverTimer.start();
    Message m;
    m.id = Msg::MouseMove;
    impl_.fillMouse(m, e->position(), e->globalPosition(), e->buttons(), e->modifiers());
    impl_.send(m);
}

void SurfaceCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    noteModifiers(e->modifiers());
    // The press of this button was dropped, so its release is too, once; the bit is cleared for
    // the next press.
    if (impl_.eaten & e->button()) {
        impl_.eaten &= ~Qt::MouseButtons(e->button());
        return;
    }
    const uint32_t down = buttonDown(e->button());
    if (!down)
        return;
    Message m;
    // Relies on each button's release number directly following its press number in Msg.
    m.id = down + 1;
    impl_.fillMouse(m, e->position(), e->globalPosition(), e->buttons(), e->modifiers());
    impl_.send(m);
    // buttons() no longer contains the one just released. With left and right held, releasing left
    // keeps the capture and releasing right ends it; side buttons do not count.
    if (!(e->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)))
        impl_.endCapture(false);
}

void SurfaceCanvas::wheelEvent(QWheelEvent* e)
{
    noteModifiers(e->modifiers());
    const QPoint angle = e->angleDelta();
    Message m;
    // The vertical axis wins when both have moved.
    m.id = angle.y() != 0 ? Msg::MouseWheel : Msg::MouseHWheel;
    m.delta = angle.y() != 0 ? angle.y() : angle.x();
    impl_.fillMouse(m, e->position(), e->globalPosition(), e->buttons(), e->modifiers());
    impl_.send(m);
}

void SurfaceCanvas::contextMenuEvent(QContextMenuEvent* e)
{
    // A mouse's context menu follows an unanswered right-button release
    // (defaultProc); this one comes from the keyboard.
    if (e->reason() == QContextMenuEvent::Mouse)
        return;
    Message m;
    m.id = Msg::ContextMenu;
    // -1, -1 stands for no pointer position, as the menu was asked for by key.
    m.screenX = m.screenY = -1;
    m.time = tickCount();
    impl_.send(m);
}

void SurfaceCanvas::keyPressEvent(QKeyEvent* e)
{
    const int vk = virtualKeyOf(e->key(), e->modifiers());
    noteModifiers(e->modifiers());
    if (vk != 0)
        setKeyDown(vk, true);
    // A key without a virtual key but with text goes on, and yields character messages only.
    if (vk == 0 && e->text().isEmpty())
        return;
    Message m;
    m.key = vk;
    m.repeat = e->isAutoRepeat();
    m.time = tickCount();
    const bool system = (e->modifiers() & Qt::AltModifier) || vk == Key::Menu || vk == Key::F10;
    m.id = system ? Msg::SysKeyDown : Msg::KeyDown;
    QString text = e->text();
    // Shift+Tab comes from an X server as Backtab without text; Tab with or
    // without Shift types a tab character (Ctrl+Tab none), which the text
    // fields' Tab groups walk on.
    if (text.isEmpty() && vk == Key::Tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        text = QStringLiteral("\t");
    if (!m.repeat) {
        deliverKey(m, text, system);
        return;
    }
    // A repeat waits in the queue, so that presses piling up behind a slow
    // handler can tell that another of their key waits.
    ++impl_.queuedKeyDowns[vk];
    QPointer<SurfaceCanvas> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, m, text, system]() mutable {
            if (!self)
                return;
            // Lowered before delivery, so the count covers only later presses: with three waiting,
            // the first one's handler sees two.
            int& queued = self->impl_.queuedKeyDowns[m.key];
            queued = std::max(queued - 1, 0);
            self->deliverKey(m, text, system);
        },
        Qt::QueuedConnection);
}

void SurfaceCanvas::keyReleaseEvent(QKeyEvent* e)
{
    // Releases made up between repeats are skipped, so the key stays down until it is really let
    // go.
    if (e->isAutoRepeat())
        return;
    const int vk = virtualKeyOf(e->key(), e->modifiers());
    noteModifiers(e->modifiers());
    if (vk == 0)
        return;
    setKeyDown(vk, false);
    Message m;
    m.key = vk;
    m.time = tickCount();
    m.id = (e->modifiers() & Qt::AltModifier) || vk == Key::Menu || vk == Key::F10 ? Msg::SysKeyUp : Msg::KeyUp;
    impl_.send(m);
}

void SurfaceCanvas::focusInEvent(QFocusEvent*)
{
    Message m;
    m.id = Msg::SetFocus;
    impl_.send(m);
}

void SurfaceCanvas::focusOutEvent(QFocusEvent* e)
{
    // A pop-up of the program's own (a menu, the list) takes the keyboard
    // for a while without ending the focus of the control that had it.
    if (e->reason() != Qt::PopupFocusReason) {
        Message m;
        m.id = Msg::KillFocus;
        impl_.send(m);
    }
    impl_.endCapture(true);
}

void SurfaceCanvas::leaveEvent(QEvent*)
{
    impl_.hoverTimer.stop();
    impl_.hoverArmed = false;
    if (!impl_.leaveArmed)
        return;
    // Cleared before sending, so the handler can arm leave tracking again from within MouseLeave.
    impl_.leaveArmed = false;
    Message m;
    m.id = Msg::MouseLeave;
    impl_.send(m);
}

void SurfaceCanvas::press(QMouseEvent* e)
{
    noteModifiers(e->modifiers());
    const uint32_t down = buttonDown(e->button());
    if (!down)
        return;
    QWidget* top = window();
    // A press kept while the main thread waited was made in the active
    // window, even if the person went to another one before it was handed back.
    if (!top->isActiveWindow() && !givenBackWhileActive()) {
        Message activate;
        activate.id = Msg::MouseActivate;
        activate.time = tickCount();
        const intptr_t answer = impl_.send(activate);
        top->activateWindow();
        if (answer == MouseActivateEat) {
            // The window is activated even when the press is eaten; only the press and its release
            // are lost.
            impl_.eaten |= e->button();
            return;
        }
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    Message m;
    m.id = down;
    impl_.fillMouse(m, e->position(), e->globalPosition(), e->buttons(), e->modifiers());
    // Set before sending, so that the handler can already release the capture while answering the
    // press.
    impl_.captured = true;
    impl_.send(m);
}

// Sends the key message, then one character message per UTF-16 unit, whatever the handler
// answered; a character outside the basic plane therefore comes as two.
void SurfaceCanvas::deliverKey(Message& m, const QString& text, bool system)
{
    if (m.key != 0)
        impl_.send(m);
    for (QChar c : text) {
        if (c.isNull())
            continue;
        Message ch;
        ch.id = system ? Msg::SysChar : Msg::Char;
        ch.key = c.unicode();
        ch.time = m.time;
        impl_.send(ch);
    }
}

void Surface::Impl::fillMouse(Message& m, const QPointF& local, const QPointF& global, Qt::MouseButtons buttons,
                              Qt::KeyboardModifiers modifiers) const
{
    const qreal r = ratio();
    // Floor, not truncation, matters left of or above the canvas during a drag: at ratio 1.5, -0.4
    // gives -1 rather than 0. Screen coordinates are not scaled.
    m.x = int(std::floor(local.x() * r));
    m.y = int(std::floor(local.y() * r));
    m.screenX = int(std::floor(global.x()));
    m.screenY = int(std::floor(global.y()));
    m.keyState = keyStateOf(buttons, modifiers);
    m.time = tickCount();
}

} // namespace Platform::Ui
