/*
 * Shows and hides the single tip, keeping its text, point and duration even where no window
 * exists. The other show functions go through show(), which makes the window on demand, sets the
 * timer and fits the position; the hiding functions end in hide(). The sign of duration decides
 * which of the router's hide points removes the tip.
 */
#include "ui/window/tool_tips.h"

#include "core/event_service.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "platform/ui/application.h"
#include "platform/ui/menu.h"
#include "platform/ui/surface.h"
#include "platform/ui/tip_window.h"

#include <algorithm>

namespace Window {

namespace {
std::wstring translatedMessage(const std::wstring& text)
{
    return Translate::translate(Translate::Table::Message, text);
}
} // namespace

ToolTips& ToolTips::get()
{
    static ToolTips tips;
    return tips;
}

// The window's toolkit part went with the application, when that ended first.
ToolTips::~ToolTips() = default;

void ToolTips::initialize()
{
    if (window || !Platform::Ui::hasApplication())
        return;
    window = std::make_unique<Platform::Ui::TipWindow>();
    // One shut-down entry per life of the window: release() sets the flag again, so a window made
    // later registers anew.
    if (released_) {
        released_ = false;
        if (Event::EventService* events = Event::EventService::Get())
            events->shutdown.push_back([] { get().release(); });
    }
}

int ToolTips::autoHideMs()
{
    // A double-click time of 500 ms gives 5000 ms; the floor of 1 keeps the delay above zero.
    return 10 * std::max(Platform::Ui::queryMachineFacts().doubleClickTime, 1);
}

void ToolTips::show(ScreenPoint at, const std::wstring& newText, int durationMs)
{
    // No tip stands over an open menu's entries (a hover can fall due while one shows).
    if (Platform::Ui::hasApplication() && Platform::Ui::menuShown()) {
        hide();
        return;
    }
    initialize();
    if (durationMs != 0) {
        duration = durationMs;
        // A tip until the next move also goes after the desktop's usual delay
        // (the pointer may rest, or move where the router does not see it);
        // without a window there is nothing to take away.
        if (durationMs > 0 || window)
            timer.set(unsigned(durationMs > 0 ? durationMs : autoHideMs()), [this] {
                if (duration != 0 && shown)
                    hide();
            });
        else
            timer.clear();
    } else {
        duration = 0;
        timer.clear();
    }
    std::wstring translated = translatedMessage(newText);
    if (translated.size() > 1023)
        translated.resize(1023);
    // Compared after translation and cutting, the form in which text is stored; an unchanged tip
    // is only moved.
    if (translated != text) {
        text = translated;
        if (window)
            window->setText(text);
    }
    point = at;
    if (window) {
        int left = 0, top = 0, width = 0, height = 0;
        Platform::Ui::virtualScreen(left, top, width, height);
        // On a desktop from 0 to 1920, a tip 200 wide at x 1800 exceeds by 80 and moves to 1720.
        const int excess = at.x + window->width() - (left + width);
        if (excess > 0)
            point.x -= excess;
        window->moveTo(point.x, point.y);
        if (!shown)
            window->show();
    } else {
        System::Log::verbose("Window::ToolTips::show", L"(%d, %d) %s", at.x, at.y, text.c_str());
    }
    shown = true;
}

void ToolTips::showAtCursor(const std::wstring& newText)
{
    int x = 0, y = 0;
    Platform::Ui::getCursorPos(x, y);
    show({x, y + CursorHeight}, newText, -1);
}

void ToolTips::showAbove(ScreenPoint bottomLeft, const std::wstring& newText)
{
    show(bottomLeft, newText, -1);
    // The height is read after show() has set the text. With a menu open show() leaves nothing
    // shown, and there is nothing to lift.
    if (window && shown) {
        point.y -= window->height();
        window->moveTo(point.x, point.y);
    }
}

void ToolTips::showBelowWindow(int left, int bottom, const std::wstring& title, const std::wstring& newText)
{
    // Only the title is looked up here; show() then looks up the joined text as a whole.
    show({left, bottom + 1}, translatedMessage(title) + L" " + newText, 3000);
}

void ToolTips::hide()
{
    if (!shown)
        return;
    shown = false;
    duration = 0;
    timer.clear();
    if (window)
        window->hide();
}

void ToolTips::release()
{
    hide();
    window.reset();
    // Emptied so that the next show() sees a changed text and hands it to the new window.
    text.clear();
    released_ = true;
}

void ToolTips::hideUntilMoveTip()
{
    ToolTips& tips = get();
    if (tips.shown && tips.duration < 0)
        tips.hide();
}

void ToolTips::hideAtPress()
{
    ToolTips& tips = get();
    if (tips.shown && tips.duration != 0)
        tips.hide();
}

void ToolTips::hideShownTip()
{
    get().hide();
}

} // namespace Window
