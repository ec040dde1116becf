/*
 * Runs the main window: it creates the surface, sorts its messages, lays out and paints the
 * panels, and shows notices. A message enters windowProc and passes the input lock, an open list
 * box and the mouse router before procWindowMessage acts on it; what remains goes to
 * defaultWindowProc. A new size binds the drawing target to the surface's memory, sets the area
 * that the panels' fractions refer to and repaints. Painting, layout and separator dragging share
 * the clients list. The application object must exist before the service is constructed.
 */
#include "ui/window/window_service.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "platform/draw/target.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "platform/ui/tray_icon.h"
#include "ui/window/list_box.h"
#include "ui/window/resources/window_resources.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_client.h"
#include "ui/window/window_footer.h"

#include <algorithm>

namespace Window {

using Platform::Ui::Message;
namespace Msg = Platform::Ui::Msg;

bool WindowService::notifyIconShown = false;

namespace {
// Built on first use and shared by the static notice functions, which also work without a service.
System::Timer& notifyTimer()
{
    static System::Timer timer;
    return timer;
}

// The footer's notice that tells the balloon's news, while it does.
std::wstring& balloonNotice()
{
    // Kept so that removeNotifyIcon can name the exact text to take back; empty while the footer
    // carries no balloon news.
    static std::wstring text;
    return text;
}

// What the input lock swallows: mouse, keys, commands, closing and drops. Sizing and painting are
// not among them, so a locked window still draws itself.
bool isInputMessage(uint32_t id)
{
    return (id >= Msg::MouseFirst && id <= Msg::MouseHWheel) || (id >= Msg::KeyFirst && id <= Msg::UniChar) ||
           id == Msg::Command || id == Msg::Close || id == Msg::DragOver || id == Msg::Drop || id == Msg::DragLeave;
}
} // namespace

// ---- RenderTargetWindow ----

void RenderTargetWindow::createRenderTarget(Platform::Ui::Surface& s)
{
    // Later calls bind the same target object to the new memory, so pointers to it stay valid
    // across a resize.
    if (!windowTarget)
        windowTarget = Platform::Draw::Target::createOnMemory(s.bits(), s.width(), s.height(), s.stride());
    else
        windowTarget->setMemory(s.bits(), s.width(), s.height(), s.stride());
    target = windowTarget.get();
    width = s.width();
    height = s.height();
    clipLeft = clipTop = 0;
    clipWidth = width;
    clipHeight = height;
    bitmapList.target = target;
    // Holds the surface by reference, so it must be dropped before the surface goes; the
    // destructor does that.
    present = [&s](int l, int t, int r, int b) { s.present(l, t, r, b); };
}

// ---- WindowService ----

WindowService::WindowService() : WindowMouse(&clientArea, 0)
{
    if (System::Config::iniFile)
        section.load(*System::Config::iniFile);
    Resources::registerPictures();
    createWindowManager();
}

// The surface is destroyed first, while the handler and the members it uses still exist. Callbacks
// and pointers held elsewhere are then cut before the surface object itself is released.
WindowService::~WindowService()
{
    if (surface && surface->exists())
        surface->destroy();
    if (System::Config::iniFile)
        section.save(*System::Config::iniFile);
    for (auto& [handle, function] : waitHandles)
        Platform::Ui::unwatchHandle(handle);
    waitHandles.clear();
    footer.reset();
    filter = nullptr;
    dragClients.clear();
    clients.clear();
    // The callback captures this service and would otherwise be called on a dead object.
    if (ShortcutManager* shortcuts = ShortcutManager::Get())
        shortcuts->runCommand = nullptr;
    // The router is left alone when it already serves another window.
    if (WindowMouseService* mouse = WindowMouseService::Get(); mouse && mouse->window == surface.get())
        mouse->setWindow(nullptr);
    WindowMenuManager::window = nullptr;
    present = nullptr;
    target = nullptr;
    bitmapList.target = nullptr;
    surface.reset();
    windowTarget.reset();
}

// The order matters: the target gives width and height, which clientArea needs, and the footer is
// built on this service. Showing comes last, so that the size and paint messages it may cause find
// everything in place.
void WindowService::createWindowManager()
{
    if (!Platform::Ui::hasApplication())
        throw System::makeCallException("Platform::Ui::Surface::create", "Window::WindowService::createWindowManager",
                                        "the application object does not exist");
    surface = Platform::Ui::Surface::create(title, "velmora2Manager");
    surface->setHandler([this](Message& m) { return windowProc(m); });
    const Resources::Data icon = Resources::find(107);
    if (icon.bytes)
        surface->setIcon(icon.bytes, icon.size);
    if (WindowMouseService* mouse = WindowMouseService::Get())
        mouse->setWindow(surface.get());
    createRenderTarget(*surface);
    clientArea = {0, 0, width, height};
    footer = std::make_unique<WindowFooter>(*this);
    setWindowMenu(surface.get());
    if (ShortcutManager* shortcuts = ShortcutManager::Get())
        shortcuts->runCommand = [this](int id) { runCommand(id); };
    surface->show(x, y, w, h, zoom != 0);
}

void WindowService::processMessage()
{
    // The main loop can be ended while the window still exists; it is then entered again. Destroy
    // sets windowGone, which ends this for good.
    while (!windowGone && surface && surface->exists())
        Platform::Ui::runMainLoop();
}

// With a service, the function is kept in waitHandles and looked up at each signal; without one,
// it is handed straight to the platform's watch.
void WindowService::registerWaitHandle(int handle, std::function<void()> function)
{
    WindowService* self = Get();
    if (!self) {
        Platform::Ui::watchHandle(handle, true, std::move(function));
        return;
    }
    if (self->waitHandles.count(handle))
        return; // the first function stays
    self->waitHandles.emplace(handle, std::move(function));
    // Captures just the handle number, so a signal that comes after the service or the entry has
    // gone does nothing.
    Platform::Ui::watchHandle(handle, true, [handle] {
        WindowService* service = Get();
        if (!service)
            return;
        auto it = service->waitHandles.find(handle);
        if (it == service->waitHandles.end())
            return;
        // A copy: the function may remove its own handle.
        std::function<void()> run = it->second;
        run();
    });
}

void WindowService::removeWaitHandle(int handle)
{
    if (WindowService* self = Get()) {
        if (!self->waitHandles.erase(handle))
            return;
    }
    Platform::Ui::unwatchHandle(handle);
}

// Locks do not nest: locking again while locked changes nothing, the first filter stays, and a
// single enable ends the lock.
void WindowService::setInputEnable(bool enable, InputFilter newFilter)
{
    if (enable == inputEnabled)
        return;
    inputEnabled = enable;
    filter = std::move(newFilter);
    enableMenus(enable);
    System::Log::verbose("Window::WindowService::setInputEnable", L"input %s", enable ? L"enabled" : L"locked");
}

// True means the message must go no further. While locked, the filter sees each message first,
// even a paint; if it declines, a key press is swallowed here but a paint goes on.
bool WindowService::offerInput(uint32_t message, uintptr_t wParam)
{
    if (inputEnabled)
        return false;
    // A copy: the filter may end the lock while it runs.
    InputFilter f = filter;
    if (f && f(message, wParam))
        return true;
    return isInputMessage(message);
}

intptr_t WindowService::windowProc(Message& m)
{
    if (!inputEnabled) {
        const bool key = m.id >= Msg::KeyFirst && m.id <= Msg::UniChar;
        // Key messages and commands hand their code to the filter; others hand it 0.
        if (offerInput(m.id, key || m.id == Msg::Command ? uintptr_t(m.key) : 0))
            return 0;
    }
    // A left press on the main window closes the open list and is used up, so it does not also
    // press what lies beneath. A right press is dropped and leaves the list open.
    if (ListBox::isOpen) {
        if (m.id == Msg::LButtonDown) {
            ListBox::hide();
            return 0;
        }
        if (m.id == Msg::RButtonDown || m.id == Msg::ContextMenu)
            return 0;
    }
    if (WindowMouseService* mouse = WindowMouseService::Get(); mouse && mouse->procMessage(m))
        return 0;
    return procWindowMessage(m);
}

intptr_t WindowService::procWindowMessage(Message& m)
{
    switch (m.id) {
    case Msg::Size: resizeWindow(m.width, m.height); return 0;
    case Msg::Paint: paintWindow(); return 0;
    // A refusal by confirmClose keeps the window; without that callback, closing goes ahead.
    case Msg::Close:
        if (confirmClose && !confirmClose())
            return 0;
        return defaultWindowProc(m);
    case Msg::MouseActivate:
        // The click that activates the window is eaten, so it does not also work a control.
        return surface && surface->isActive() ? Platform::Ui::MouseActivateAndKeep : Platform::Ui::MouseActivateEat;
    case Msg::GetMinMaxInfo:
        m.width = MinimumSize;
        m.height = MinimumSize;
        return 0;
    case Msg::WindowPosChanged:
        // x, y, w and h keep the normal placement: a maximized window changes just zoom, a
        // minimized one nothing. The NoMove and NoSize flags tell which of the fields are to be
        // ignored.
        if (!(m.flags & Platform::Ui::PosFlags::Minimized)) {
            if (m.flags & Platform::Ui::PosFlags::Maximized) {
                zoom = 1;
            } else {
                zoom = 0;
                if (!(m.flags & Platform::Ui::PosFlags::NoMove)) {
                    x = m.left;
                    y = m.top;
                }
                if (!(m.flags & Platform::Ui::PosFlags::NoSize)) {
                    w = m.width;
                    h = m.height;
                }
            }
        }
        defaultWindowProc(m);
        return 0;
    case Msg::Command: runCommand(m.key); return 0;
    case Msg::InitMenuPopup:
        ToolTips::hideShownTip();
        initMenuPopup();
        return 0;
    default: return defaultWindowProc(m);
    }
}

intptr_t WindowService::defaultWindowProc(Message& m)
{
    switch (m.id) {
    case Msg::Create: return 0;
    case Msg::Destroy:
        // Set before the loop is told to quit, because processMessage tests it as soon as the loop
        // returns.
        windowGone = true;
        Platform::Ui::quitMainLoop();
        return 0;
    default: return surface ? surface->defaultProc(m) : 0;
    }
}

// Paints with the present layout, unlike repaintAll, which computes it anew. Separators come last
// because their borders run one pixel outside the panels.
void WindowService::paintWindow()
{
    if (!target)
        return;
    DrawSection scope(*this, 0, 0, width, height, true);
    // Walks a copy, so a panel may change the clients list while it paints.
    for (WindowClient* client : std::vector<WindowClient*>(clients))
        if (client->isVisible())
            client->procPaint();
    drawEmptyArea();
    if (footer)
        footer->draw();
    drawSeparators();
}

void WindowService::repaintAll()
{
    // Must come first: the drawing below uses the pixel rectangles that follow from the panels'
    // fractions.
    layoutClients();
    for (WindowClient* client : std::vector<WindowClient*>(clients))
        if (client->isVisible())
            client->updateRect(true);
    drawEmptyArea();
    if (footer)
        footer->draw();
    drawSeparators();
}

void WindowService::resizeWindow(int newWidth, int newHeight)
{
    if (!surface)
        return;
    // The memory is compared as well, since the surface may have moved its pixels without changing
    // size.
    if (newWidth != width || newHeight != height || surface->bits() != (target ? target->bits() : nullptr))
        createRenderTarget(*surface);
    clientArea = {0, 0, width, height};
    if (!target)
        return;
    const int s = Setting::Layout::WindowSeparatorSize;
    DrawSection scope(*this, 0, 0, width, height, true);
    // Panels give up a separator's width on the right and bottom, so the area is that much larger
    // to let the last ones reach the edge. With s = 4 and width 1000 it is 1002: the last panel
    // ends at 1002 - 4 + 1 = 999, leaving one pixel for the border.
    areaWidth = width - 2 + s;
    areaHeight = height + s - Setting::Layout::FooterHeight;
    repaintAll();
}

void WindowService::hideClient(WindowClient& client)
{
    if (!client.isVisible())
        return;
    client.setVisible(false);
    if (WindowService* service = Get())
        service->updateWindowLayout();
}

void WindowService::updateWindowLayout()
{
    // The size is usually unchanged here, so resizeWindow just lays out and repaints.
    if (surface)
        resizeWindow(surface->width(), surface->height());
}

void WindowService::drawSeparators()
{
    if (!target)
        return;
    const int s = Setting::Layout::WindowSeparatorSize;
    DrawSection scope(*this, 0, 0, width, height, true);
    Platform::Draw::Brush* separator = colorBrushList.get(ColorBrushList::WindowSeparator);
    for (WindowClient* c : clients) {
        if (!c->isVisible())
            continue;
        const Rect& r = c->clientRect;
        // The outermost panels get no strip. With s = 4 and an area of 1002, a panel ending at 500
        // gets one from 500 to 504, while one ending at 999 fails the test, as 1003 is not below
        // 1002.
        if (r.x + r.width + s < areaWidth)
            fillRect(r.x + r.width, r.y, r.x + r.width + s, r.y + r.height, separator);
        // Reaches s further to the right, to fill the corner where two separators meet.
        if (r.y + r.height + s < areaHeight)
            fillRect(r.x, r.y + r.height, r.x + r.width + s, r.y + r.height + s, separator);
    }
    const WindowMouseService* mouse = WindowMouseService::Get();
    // Hovering over a gap also fills dragClients, so the highlight asks for a real press on this
    // service.
    const bool draggingHere = mouse && mouse->pressTarget == this && pressed;
    for (WindowClient* c : clients) {
        if (!c->isVisible())
            continue;
        const Rect& r = c->clientRect;
        const bool listed = draggingHere && std::find(dragClients.begin(), dragClients.end(), c) != dragClients.end();
        drawRect(r.x - 1, r.y - 1, r.x + r.width + 1, r.y + r.height + 1,
                 colorBrushList.get(listed ? ColorBrushList::BorderFocus : ColorBrushList::WindowBorder), 1, nullptr);
    }
}

// Stands in for the panels and draws nothing as soon as one of them is visible.
void WindowService::drawEmptyArea()
{
    if (!target)
        return;
    for (WindowClient* c : clients)
        if (c->isVisible())
            return;
    const int s = Setting::Layout::WindowSeparatorSize;
    DrawSection scope(*this, 0, 0, width, height, true);
    fillRect(1, 0, areaWidth - s + 1, areaHeight - s, colorBrushList.get(ColorBrushList::Background));
    drawRect(0, -1, areaWidth - s + 2, areaHeight - s + 1, colorBrushList.get(ColorBrushList::WindowBorder), 1,
             nullptr);
}

// Replaces the notice before it, whose timer and footer text go first. Longer titles and texts are
// cut to 63 and 255 characters, in the footer as well.
void WindowService::showNotify(const std::wstring& title, const std::wstring& text)
{
    static bool onShutdownList = false;
    removeNotifyIcon();
    const std::wstring balloonTitle = title.substr(0, 63);
    const std::wstring balloonText = text.substr(0, 255);
    const Resources::Data icon = Resources::find(107);
    if (!Platform::Ui::hasApplication() || !Platform::Ui::showTrayIcon(icon.bytes, icon.size, balloonTitle, balloonText)) {
        System::Log::info("Window::WindowService::showNotify", L"no notification area: %s", balloonText.c_str());
        // The footer tells it instead, until the next click in the window: the
        // person may be away while the work ends.
        if (WindowService* service = Get(); service && service->footer) {
            service->footer->setNotice(balloonText);
            balloonNotice() = balloonText;
        }
    }
    // Set even when the footer tells the news. The timer calls removeTrayIcon, not
    // removeNotifyIcon, so the footer's text outlasts it.
    notifyIconShown = true;
    notifyTimer().set(NotifyShowMs, [] { removeTrayIcon(); });
    // Registers the clean-up once for the whole run; if the event service does not exist yet, the
    // next notice tries again.
    if (!onShutdownList) {
        if (Event::EventService* events = Event::EventService::Get()) {
            events->shutdown.push_back([] { removeNotifyIcon(); });
            onShutdownList = true;
        }
    }
}

void WindowService::removeNotifyIcon()
{
    // Only the balloon's own notice goes: the others wait to be read.
    if (WindowService* service = Get(); service && service->footer)
        service->footer->removeNotice(balloonNotice());
    // Cleared after the footer was asked, since the text is what identifies the notice.
    balloonNotice().clear();
    removeTrayIcon();
}

// Does nothing when no notice is up, so repeated calls do no harm. Without an application the
// platform call is skipped, but the flag and the timer are still reset.
void WindowService::removeTrayIcon()
{
    if (!notifyIconShown)
        return;
    if (Platform::Ui::hasApplication())
        Platform::Ui::removeTrayIcon();
    notifyIconShown = false;
    notifyTimer().clear();
}

} // namespace Window
