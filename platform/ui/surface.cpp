/*
 * Joins a Qt main window and its canvas to a handler that works on Message values. Frame events,
 * menu commands, the hover timer and calls such as requestClose() become messages that pass
 * through Impl::send(), which runs the handler, or defaultProc() when there is none. Pixels live
 * in Impl::buffer, counted in device pixels: the owner writes them through bits() and has them
 * shown with present(). create() builds the window, the first show() sends Create and
 * GetMinMaxInfo, and destroy() hides the frame and sends Destroy once; from then on exists() is
 * false, though the frame is deleted only with the Surface.
 */
#include "platform/ui/surface_qt.h"

#include "platform/ui/input_hold.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/menu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace Platform::Ui {

namespace {
// The surface created last; its destructor resets this, while the end of an earlier one leaves it
// alone.
Surface* mainSurface = nullptr;

QString toQString(const std::wstring& text)
{
    return QString::fromStdWString(text);
}
} // namespace

// ---- the frame: close button, position and size, activation ----

class SurfaceFrame : public QMainWindow {
public:
    explicit SurfaceFrame(Surface::Impl& impl) : impl_(impl) {}

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // Qt must not close the window itself: whether it goes is decided by the answer to
        // Msg::Close.
        e->ignore();
        if (impl_.owner)
            impl_.owner->requestClose();
    }
    void moveEvent(QMoveEvent*) override { positionChanged(PosFlags::NoSize); }
    void resizeEvent(QResizeEvent* e) override
    {
        QMainWindow::resizeEvent(e);
        positionChanged(PosFlags::NoMove);
    }
    void changeEvent(QEvent* e) override
    {
        QMainWindow::changeEvent(e);
        // No flag is set, since maximizing or restoring can change position and size together.
        if (e->type() == QEvent::WindowStateChange)
            positionChanged(0);
        if (e->type() == QEvent::ActivationChange) {
            Message m;
            m.id = Msg::Activate;
            m.flags = isActiveWindow() ? 1 : 0;
            impl_.send(m);
        }
    }

private:
    void positionChanged(uint32_t flags)
    {
        // A hidden frame reports nothing, so the placing in the first show() sends no message
        // before the window is visible.
        if (!isVisible())
            return;
        Message m;
        m.id = Msg::WindowPosChanged;
        m.flags = flags;
        if (isMaximized())
            m.flags |= PosFlags::Maximized;
        if (isMinimized())
            m.flags |= PosFlags::Minimized;
        // The position is that of the outer frame, while width() and height() leave the window's
        // borders out.
        const QRect frame = frameGeometry();
        m.left = frame.x();
        m.top = frame.y();
        m.width = width();
        m.height = height();
        impl_.send(m);
    }

    Surface::Impl& impl_;
};

// ---- Surface::Impl ----

namespace {
// One hook for all surfaces; null means none.
void (*answeredHook)(uint32_t message) = nullptr;

// Picks the messages after which the answered hook runs. Pointer moves, hovers and paints are not
// among them, so the hook stays out of the most frequent traffic.
bool changesThings(uint32_t id)
{
    switch (id) {
    case Msg::Size:
    case Msg::WindowPosChanged:
    case Msg::ContextMenu:
    case Msg::KeyDown:
    case Msg::KeyUp:
    case Msg::SysKeyDown:
    case Msg::SysKeyUp:
    case Msg::Command:
    case Msg::LButtonDown:
    case Msg::LButtonUp:
    case Msg::RButtonDown:
    case Msg::RButtonUp:
    case Msg::MButtonDown:
    case Msg::MButtonUp:
    case Msg::MouseWheel:
    case Msg::MouseHWheel:
    case Msg::Drop: return true;
    default: return false;
    }
}
} // namespace

void Surface::setAnswered(void (*hook)(uint32_t message))
{
    answeredHook = hook;
}

intptr_t Surface::Impl::send(Message& message)
{
    // Zero means not stamped yet; a time set by the sender is kept.
    if (!message.time)
        message.time = tickCount();
    // The hook is not run on this way. During the destructor the owner is null too, and the answer
    // is 0.
    if (!handler)
        return owner ? owner->defaultProc(message) : 0;
    intptr_t result = 0;
    // A copy: the handler may replace itself.
    Handler h = handler;
    runFromEvent([&] { result = h(message); });
    // Runs after the handler whatever it returned, in a runFromEvent() of its own.
    if (answeredHook && changesThings(message.id))
        runFromEvent([id = message.id] { answeredHook(id); });
    return result;
}

qreal Surface::Impl::ratio() const
{
    // Device pixels per toolkit pixel, 1.0 without a canvas.
    return canvas ? canvas->devicePixelRatioF() : 1.0;
}

void Surface::Impl::resizeBuffer()
{
    const qreal r = ratio();
    // Rounded up so the buffer covers the whole canvas: 101 wide at a ratio of 1.5 is 151.5, so
    // 152. An empty canvas still gets one pixel.
    const int w = std::max(1, int(std::ceil(canvas->width() * r)));
    const int h = std::max(1, int(std::ceil(canvas->height() * r)));
    if (buffer.width() == w && buffer.height() == h)
        return;
    QImage next(w, h, QImage::Format_ARGB32_Premultiplied);
    // Opaque black, which stays visible where the new buffer is larger than the old one.
    next.fill(0xff000000);
    if (!buffer.isNull()) {
        QPainter painter(&next);
        // Copies the old pixels as they are, alpha included, instead of blending them over the
        // black.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, buffer);
    }
    // The storage changes here, so a pointer from bits() and the stride must be fetched again
    // after a resize.
    buffer = std::move(next);
}

void Surface::Impl::rebuildMenuBar()
{
    if (!frame)
        return;
    QMenuBar* menuBar = frame->menuBar();
    // The toolkit menus of the last build go with it (clear() removes their
    // titles only); later, since a refresh may come from one of their commands.
    for (QMenu* old : menuBar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        old->deleteLater();
    menuBar->clear();
    if (!bar)
        return;
    for (int i = 0, n = menuItemCount(bar); i < n; ++i) {
        MenuEntry entry;
        getMenuItem(bar, i, entry);
        // A title without a submenu is a command of its own on the bar.
        if (!entry.subMenu) {
            QAction* action = menuBar->addAction(toQString(entry.text));
            action->setEnabled(entry.enabled);
            const int id = entry.id;
            QObject::connect(action, &QAction::triggered, menuBar, [this, id] {
                Message m;
                m.id = Msg::Command;
                m.key = id;
                send(m);
            });
            continue;
        }
        auto* menu = new QMenu(toQString(entry.text), menuBar);
        menu->setEnabled(entry.enabled);
        NativeMenu* list = entry.subMenu;
        // Filled at each opening: InitMenuPopup goes first so the handler can bring the items up
        // to date before they are read. The submenu is held by pointer and must outlive the menu
        // built here.
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu, list] {
            Message m;
            m.id = Msg::InitMenuPopup;
            send(m);
            fillToolkitMenu(*menu, list);
        });
        QObject::connect(menu, &QMenu::triggered, menu, [this](QAction* action) {
            // An action without data carries no command id, so nothing is sent.
            if (!action->data().isValid())
                return;
            Message m;
            m.id = Msg::Command;
            m.key = action->data().toInt();
            send(m);
        });
        menuBar->addMenu(menu);
    }
}

// ---- Surface ----

Surface::Surface() : impl_(std::make_unique<Impl>()) {}

std::unique_ptr<Surface> Surface::create(const std::wstring& title, const std::string& objectName)
{
    std::unique_ptr<Surface> surface(new Surface());
    Impl& d = *surface->impl_;
    // Set before the frame exists, since closeEvent() and send() reach the Surface through it.
    d.owner = surface.get();
    d.frame = new SurfaceFrame(d);
    d.frame->setObjectName(QString::fromStdString(objectName));
    d.frame->setWindowTitle(toQString(title));
    // Closing must not free the frame; the destructor deletes it.
    d.frame->setAttribute(Qt::WA_DeleteOnClose, false);
    d.canvas = new SurfaceCanvas(d);
    d.frame->setCentralWidget(d.canvas);
    d.hoverTimer.setSingleShot(true);
    d.hoverTimer.setInterval(400);
    // The timer is part of Impl, so it cannot fire after the Impl it refers to is gone.
    QObject::connect(&d.hoverTimer, &QTimer::timeout, [&d] {
        if (!d.hoverArmed)
            return;
        // The pointer's rest is the person's input too: it comes after what
        // the person did before it, once the wait that holds that ended.
        if (inputHeld()) {
            // Still armed: it asks again after another 400 ms.
            d.hoverTimer.start();
            return;
        }
        // Cleared before the message goes out, so the handler can arm it again with trackMouse().
        d.hoverArmed = false; // once per arming
        Message m;
        m.id = Msg::MouseHover;
        d.send(m);
    });
    // Gives width(), height() and bits() a valid buffer even before the first show().
    d.resizeBuffer();
    mainSurface = surface.get();
    return surface;
}

Surface::~Surface()
{
    // Deleting the frame can still raise events; with handler and owner gone, send() returns 0 and
    // closeEvent() asks nobody.
    impl_->handler = nullptr;
    impl_->owner = nullptr;
    if (impl_->frame)
        delete impl_->frame.data();
    if (mainSurface == this)
        mainSurface = nullptr;
}

Surface* Surface::main()
{
    return mainSurface;
}

void Surface::setHandler(Handler handler)
{
    impl_->handler = std::move(handler);
}

void Surface::show(int x, int y, int width, int height, bool maximized)
{
    Impl& d = *impl_;
    if (!d.frame)
        return;
    // Only once, and before the frame is visible, so the handler can prepare itself and the
    // minimum size holds from the start.
    if (!d.created) {
        d.created = true;
        Message create;
        create.id = Msg::Create;
        d.send(create);
        Message minmax;
        minmax.id = Msg::GetMinMaxInfo;
        d.send(minmax);
        // The handler answers by filling in width and height; both left at zero set no minimum.
        if (minmax.width > 0 || minmax.height > 0)
            d.frame->setMinimumSize(minmax.width, minmax.height);
    }
    // Done for a maximized window as well: this is the place it returns to when restored.
    d.frame->move(x, y);
    d.frame->resize(std::max(width, 1), std::max(height, 1));
    if (maximized)
        d.frame->showMaximized();
    else
        d.frame->show();
    d.frame->activateWindow();
    d.canvas->setFocus(Qt::ActiveWindowFocusReason);
    // Painted once shown, as a freshly shown window is.
    QPointer<SurfaceFrame> frame = d.frame;
    // Queued, so Paint goes out from the event loop after show() returned. Qt drops the call if
    // the canvas is deleted first.
    QMetaObject::invokeMethod(
        d.canvas,
        [&d, frame] {
            if (!frame)
                return;
            Message paint;
            paint.id = Msg::Paint;
            d.send(paint);
        },
        Qt::QueuedConnection);
}

intptr_t Surface::defaultProc(Message& message)
{
    switch (message.id) {
    // A handler that wants the window to stay must not pass Close on to here.
    case Msg::Close: destroy(); return 0;
    case Msg::RButtonUp: {
        // An unanswered right-button release asks for the context menu.
        Message menu;
        menu.id = Msg::ContextMenu;
        menu.screenX = message.screenX;
        menu.screenY = message.screenY;
        // Goes through send(), so the handler gets the menu request as a message of its own.
        // Without a handler it comes back here and ends in the default case.
        impl_->send(menu);
        return 0;
    }
    default: return 0;
    }
}

// With force, CaptureChanged is sent even when no capture was held.
void Surface::Impl::endCapture(bool force)
{
    if (!captured && !force)
        return;
    // Cleared before sending, so a releaseCapture() from the handler does not send a second
    // message.
    captured = false;
    Message capture;
    capture.id = Msg::CaptureChanged;
    send(capture);
}

void Surface::releaseCapture()
{
    if (exists())
        impl_->endCapture(false);
}

void Surface::requestClose()
{
    if (!exists())
        return;
    Message m;
    m.id = Msg::Close;
    impl_->send(m);
}

void Surface::destroy()
{
    Impl& d = *impl_;
    if (d.destroyed || !d.frame)
        return;
    // Set before hiding and sending, so a destroy() called from either returns at once.
    d.destroyed = true;
    d.frame->hide();
    Message m;
    m.id = Msg::Destroy;
    d.send(m);
}

bool Surface::exists() const
{
    return impl_->frame && !impl_->destroyed;
}

void Surface::setTitle(const std::wstring& title)
{
    if (impl_->frame)
        impl_->frame->setWindowTitle(toQString(title));
}

void Surface::setIcon(const void* png, size_t size)
{
    QPixmap pixmap;
    // Data that is no readable PNG leaves the icon as it was.
    if (impl_->frame && pixmap.loadFromData(static_cast<const uchar*>(png), uint(size), "PNG"))
        impl_->frame->setWindowIcon(QIcon(pixmap));
}

void Surface::setMenuBar(NativeMenu* bar)
{
    // Only the pointer is kept: changed titles show after refreshMenuBar(), and null empties the
    // bar.
    impl_->bar = bar;
    impl_->rebuildMenuBar();
}

void Surface::refreshMenuBar()
{
    impl_->rebuildMenuBar();
}

bool Surface::isActive() const
{
    return impl_->frame && impl_->frame->isActiveWindow();
}

void Surface::activate()
{
    if (!impl_->frame)
        return;
    impl_->frame->raise();
    impl_->frame->activateWindow();
}

bool Surface::isMaximized() const
{
    return impl_->frame && impl_->frame->isMaximized();
}

bool Surface::isMinimized() const
{
    return impl_->frame && impl_->frame->isMinimized();
}

void Surface::outerRect(int& left, int& top, int& right, int& bottom) const
{
    if (!impl_->frame) {
        left = top = right = bottom = 0;
        return;
    }
    const QRect r = impl_->frame->frameGeometry();
    left = r.x();
    top = r.y();
    // One past the last pixel: a frame at 100 that is 800 wide gives 900, where QRect::right()
    // would give 899.
    right = r.x() + r.width();
    bottom = r.y() + r.height();
}

void Surface::clientToScreen(int& x, int& y) const
{
    const qreal r = impl_->ratio();
    // Client points are device pixels, screen points the toolkit's. At a ratio of 2, x = 101
    // becomes 50 from the canvas's edge.
    const QPoint p = impl_->canvas->mapToGlobal(QPoint(int(x / r), int(y / r)));
    x = p.x();
    y = p.y();
}

void Surface::screenToClient(int& x, int& y) const
{
    const qreal r = impl_->ratio();
    const QPoint p = impl_->canvas->mapFromGlobal(QPoint(x, y));
    // The fraction dropped by clientToScreen() does not come back: the 50 from there gives 100
    // here, not 101.
    x = int(p.x() * r);
    y = int(p.y() * r);
}

int Surface::width() const
{
    // The buffer's size in device pixels, not the frame's.
    return impl_->buffer.width();
}

int Surface::height() const
{
    return impl_->buffer.height();
}

int Surface::stride() const
{
    return int(impl_->buffer.bytesPerLine());
}

uint8_t* Surface::bits()
{
    return impl_->buffer.bits();
}

void Surface::present(int left, int top, int right, int bottom)
{
    if (!impl_->canvas || right <= left || bottom <= top)
        return;
    const qreal r = impl_->ratio();
    // Rounded outwards so that partly touched pixels are repainted: at a ratio of 1.5, 10 to 20 is
    // 6.67 to 13.33, and the update covers 6 to 14.
    impl_->canvas->update(QRect(int(std::floor(left / r)), int(std::floor(top / r)),
                                int(std::ceil((right - left) / r)) + 1, int(std::ceil((bottom - top) / r)) + 1));
}

void Surface::setKeyboardFocus()
{
    if (impl_->canvas)
        impl_->canvas->setFocus(Qt::OtherFocusReason);
}

bool Surface::hasKeyboardFocus() const
{
    return impl_->canvas && impl_->canvas->hasFocus();
}

void Surface::trackMouse(bool cancel)
{
    Impl& d = *impl_;
    // Hover and leave are armed and cancelled together; arming again starts the 400 ms anew.
    d.hoverArmed = d.leaveArmed = !cancel;
    if (cancel)
        d.hoverTimer.stop();
    else
        d.hoverTimer.start();
}

void Surface::setCursor(Cursor cursor)
{
    if (!impl_->canvas)
        return;
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (cursor) {
    case Cursor::Hidden: shape = Qt::BlankCursor; break;
    case Cursor::Arrow: shape = Qt::ArrowCursor; break;
    case Cursor::SizeWE: shape = Qt::SizeHorCursor; break;
    case Cursor::SizeNS: shape = Qt::SizeVerCursor; break;
    case Cursor::SizeAll: shape = Qt::SizeAllCursor; break;
    case Cursor::Hand: shape = Qt::PointingHandCursor; break;
    case Cursor::IBeam: shape = Qt::IBeamCursor; break;
    case Cursor::No: shape = Qt::ForbiddenCursor; break;
    case Cursor::Wait: shape = Qt::WaitCursor; break;
    case Cursor::AppStarting: shape = Qt::BusyCursor; break;
    case Cursor::SplitH: shape = Qt::SplitVCursor; break; // blocked horizontal separator: arrows up and down
    case Cursor::SplitV: shape = Qt::SplitHCursor; break;
    // Keeps the picture that setCustomCursor() put on the canvas.
    case Cursor::Custom: return;
    }
    impl_->canvas->setCursor(shape);
}

void Surface::setCustomCursor(const void* png, size_t size, int hotX, int hotY)
{
    QPixmap pixmap;
    if (impl_->canvas && pixmap.loadFromData(static_cast<const uchar*>(png), uint(size), "PNG"))
        impl_->canvas->setCursor(QCursor(pixmap, hotX, hotY));
}

void Surface::setImeEnabled(bool enabled)
{
    Impl& d = *impl_;
    d.imeEnabled = enabled;
    if (!d.canvas)
        return;
    d.canvas->setAttribute(Qt::WA_InputMethodEnabled, enabled);
    // The input method follows the focused widget, so it is told only when that is the canvas.
    if (d.canvas->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

void Surface::setImePosition(int x, int y, int width, int height)
{
    Impl& d = *impl_;
    // Kept even without the focus, when the input method is not told of it.
    d.imeRect = QRect(x, y, width, height);
    if (d.canvas && d.canvas->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

bool Surface::imeEnabled() const
{
    return impl_->imeEnabled;
}

std::wstring Surface::imeResult() const
{
    return impl_->imeResult;
}

bool Surface::hasQueuedKeyDown(int virtualKey) const
{
    // A key never queued has no entry, and one whose count fell to zero counts as not queued.
    auto it = impl_->queuedKeyDowns.find(virtualKey);
    return it != impl_->queuedKeyDowns.end() && it->second > 0;
}

void activateAfterModal()
{
    // A modal window still open comes first, since it blocks the main frame beneath it.
    QWidget* next = QApplication::activeModalWidget();
    if (!next)
        if (Surface* main = Surface::main())
            next = main->impl().frame;
    // A hidden window is not activated, and one already active is left alone.
    if (next && next->isVisible() && !next->isActiveWindow())
        next->activateWindow();
}

QWidget* surfaceCanvas(Surface& surface)
{
    return surface.impl().canvas;
}

QMainWindow* surfaceFrame(Surface& surface)
{
    return surface.impl().frame;
}

} // namespace Platform::Ui
