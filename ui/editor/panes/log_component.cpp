/*
 * Draws the logger's lines bottom-up and keeps a scroll bar in step with them. The view's procMove
 * starts or stops the timer; a tick compares the logger's counter with the last one seen, sends
 * firstLine to the end, and calls the pane's updateScroll, then its procPaint. Scrolling, dragging
 * and ticks all change view.firstLine first and then go through updateScroll, which caps it,
 * before painting. The logger's line list is shared with the logging threads, so it is touched
 * under logger->mutex, and that lock must be released before a repaint, which takes it again.
 */
#include "ui/editor/panes/log_component.h"

#include "core/clipboard.h"
#include "core/log.h"
#include "core/logger_service.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "platform/draw/resources.h"
#include "platform/draw/target.h"
#include "platform/draw/text.h"
#include "platform/os/waits.h"
#include "render/movie_player.h"
#include "ui/menus/dialogs/setting_dialogs.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace Component {

namespace {
using Brushes = Window::ColorBrushList;
constexpr unsigned RefreshMs = 200;

// Measuring and drawing both take the format from here, so lineHeight matches the text that is
// drawn.
Platform::Draw::TextFormat* logFormat(Resource::TextFormatList* formats)
{
    return formats->get(Resource::TextFormatList::Log);
}

Platform::Draw::Color colourOf(uint32_t rgb)
{
    return {((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f};
}
} // namespace

// ---- LogViewControl ----

LogViewControl::LogViewControl(LogComponent& o, Window::ControlContainer& container, int top)
    : WindowControlRenderTarget(container, 0, top, -Setting::Layout::ScrollBarSize, 0), owner(o)
{
    // One "A" laid out in a box too large to wrap gives the row height. It is kept at 1 or more
    // because procMove and the pane's procMouseDrag divide by it.
    Platform::Draw::TextLayout probe(L"A", 1, *logFormat(textFormatList), 65536.0f, 65536.0f);
    lineHeight = std::max(1, int(std::ceil(probe.getMetrics().height)));
}

// The registered callback holds this, so a handle still being polled has to be removed before the
// timer member is destroyed.
LogViewControl::~LogViewControl()
{
    if (polling)
        Window::WindowService::removeWaitHandle(timer.handle());
}

std::wstring LogViewControl::cleanLogText(const std::string& text)
{
    // The pattern is compiled once, on first use. The lazy .+? stops at the nearest ">::operator
    // ()", so two lambdas in one line are replaced separately: "<lambda_1>::operator ()" becomes
    // "<lambda>".
    static const std::regex lambda("<lambda.+?>::operator \\(\\)");
    try {
        return System::utf8ToWide(std::regex_replace(text, lambda, "<lambda>"));
    } catch (const std::exception&) {
        // A line whose replacement or conversion throws is shown as an empty one, so a single bad
        // line can't stop a paint or a copy.
        return {};
    }
}

void LogViewControl::procMove()
{
    // Computed before the early return below, since a resize while polling changes it too. The
    // extra row covers the one cut off at the top: height 100 with rows of 15 gives 6 + 1 = 7.
    visibleLines = rect.height / lineHeight + 1;
    const bool active = owner.isVisible() && visible && rect.width > 0 && rect.height > 0;
    // Acts on a change of state alone, so repeated moves neither register the handle twice nor
    // remove one that isn't registered.
    if (active == polling)
        return;
    polling = active;
    if (active) {
        timer.setInterval(RefreshMs);
        Window::WindowService::registerWaitHandle(timer.handle(), [this] { refreshTick(); });
        refreshTick(); // the first tick comes at once
    } else {
        timer.clear();
        Window::WindowService::removeWaitHandle(timer.handle());
    }
}

void LogViewControl::refreshTick()
{
    // Returns before lastLogCount is updated, so lines pushed during playback are still noticed by
    // the first tick after it.
    if (Render::MoviePlayer::isPlaybackRunning())
        return;
    Logger::LoggerService* logger = Logger::LoggerService::Get();
    if (!logger)
        return;
    {
        // The lock ends with this block, because procPaint below takes the same mutex.
        std::lock_guard<Platform::Os::Mutex> lock(logger->mutex);
        if (logger->viewCounter == lastLogCount)
            return;
        lastLogCount = logger->viewCounter;
        lineCount = int(logger->viewLines.size());
    }
    // Deliberately past the end: updateScroll cuts it to lineCount - visibleLines, the position
    // that shows the newest lines.
    firstLine = lineCount;
    owner.updateScroll();
    owner.procPaint();
}

void LogViewControl::procPaint()
{
    if (!visible || rect.width <= 0 || rect.height <= 0 || !target)
        return;
    DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                        visibleRect.y + visibleRect.height, true);
    originX = rect.x;
    originY = rect.y;
    fillRect(0, 0, rect.width, rect.height, colorBrushList->get(Brushes::Background));
    shownLines.clear();
    if (Logger::LoggerService* logger = Logger::LoggerService::Get()) {
        // The wanted lines are copied under the lock and laid out after it, so logging threads
        // don't wait for text drawing. The count is read again because lines may have arrived or
        // been cleared since the last tick.
        std::lock_guard<Platform::Os::Mutex> lock(logger->mutex);
        lineCount = int(logger->viewLines.size());
        // Index 0 is the newest line, while firstLine counts from the oldest. With 100 lines and
        // 20 rows, firstLine 80 starts at index 0 and firstLine 50 at index 30. With fewer lines
        // than rows firstLine is negative and the result is still 0.
        const int first = std::max(0, lineCount - firstLine - visibleLines);
        for (int i = first; i < lineCount && int(shownLines.size()) < visibleLines; ++i)
            shownLines.push_back({logger->viewLines[size_t(i)].type, logger->viewLines[size_t(i)].text});
    }
    Platform::Draw::TextFormat* format = logFormat(textFormatList);
    for (size_t g = 0; g < shownLines.size(); ++g) {
        const std::wstring text = cleanLogText(shownLines[g].text);
        Platform::Draw::TextLayout layout(text.data(), text.size(), *format, 65536.0f, 65536.0f);
        const int h = int(std::ceil(layout.getMetrics().height));
        Platform::Draw::SolidColorBrush ink(colourOf(shownLines[g].type ? shownLines[g].type->colour : 0xFFFFFF));
        // Row 0 rests on the bottom edge and later rows stack upwards: height 100, lineHeight 15
        // and h 15 put row 2 at y = 55.
        const int y = rect.height - int(g) * lineHeight - h;
        // This call goes straight to the target, so the control's origin is added by hand, unlike
        // in fillRect above.
        target->drawTextLayout({float(originX), float(originY + y)}, layout, ink);
    }
}

// ---- LogComponent ----

LogComponent::LogComponent()
    : WindowClientRenderTarget(L"ログ表示", "Window.log", defaultPlacement(Tables::PaneLog)),
      container(0, 0, priority, &clientRect, &clientRect), header(container, L"ログ"),
      scrollBar(container, -Setting::Layout::ScrollBarSize, Setting::Layout::TitleHeaderHeight + 2,
                Setting::Layout::ScrollBarSize),
      view(*this, container, Setting::Layout::TitleHeaderHeight + 2)
{
    acceptContextMenu = true;
    acceptRightButton = true;
    acceptWheel = true;
    scrollBar.lineStep = 3;
    scrollBar.onScroll = [this](Control::ScrollBarControl&, int wanted) {
        view.firstLine = wanted;
        updateScroll();
        procPaint();
    };
}

LogComponent::~LogComponent() = default;

void LogComponent::updateScroll()
{
    // Caps firstLine at the newest page. With 5 lines and 20 rows it becomes -15, which leaves the
    // blank rows above the text.
    view.firstLine = std::min(view.firstLine, view.lineCount - view.visibleLines);
    scrollBar.minPos = std::min(view.lineCount - 1, 0);
    scrollBar.maxPos = std::max(view.lineCount - 1, 0);
    scrollBar.setPosition(view.firstLine, view.firstLine + view.visibleLines - 1);
    scrollBar.procMove();
}

void LogComponent::procMove()
{
    // Layout comes first, as updateScroll relies on the view's visibleLines, which follows from
    // its new height.
    container.updateLayout();
    updateScroll();
}

void LogComponent::procPaint()
{
    if (!isVisible() || clientRect.width <= 0 || clientRect.height <= 0 || !target)
        return;
    DrawSection section(*this, clientRect.x, clientRect.y, clientRect.x + clientRect.width,
                        clientRect.y + clientRect.height, true);
    container.paint();
}

void LogComponent::procRButtonDown(int, int)
{
    // The drag works from this saved position, not from the last step, so the rounding in
    // procMouseDrag doesn't add up.
    firstLineAtPress = view.firstLine;
    if (mouseService)
        mouseService->beginDrag(0, 0, &Window::Cursors::SizeAll);
}

void LogComponent::procMouseDrag(int, int y)
{
    // Dragging down reveals older lines: 45 pixels with rows of 15 lower firstLine by 3. Less than
    // one row moves nothing.
    view.firstLine = firstLineAtPress - y / view.lineHeight;
    updateScroll();
    procPaint();
}

void LogComponent::procMouseWheel(int x, int y, int delta)
{
    // The scroll bar does the scrolling, so the client position is first converted to one relative
    // to its rectangle.
    scrollBar.procMouseWheel(x + clientRect.x - scrollBar.rect.x, y + clientRect.y - scrollBar.rect.y, delta);
}

std::wstring LogComponent::copyText() const
{
    std::wstring text;
    if (Logger::LoggerService* logger = Logger::LoggerService::Get()) {
        std::lock_guard<Platform::Os::Mutex> lock(logger->mutex);
        for (const Logger::LoggerService::ViewLine& line : logger->viewLines)
            text += LogViewControl::cleanLogText(line.text) + L"\r\n";
    }
    return text;
}

void LogComponent::clearLog()
{
    if (Logger::LoggerService* logger = Logger::LoggerService::Get()) {
        // Released before procPaint, where the view locks the same mutex and reads the new count.
        std::lock_guard<Platform::Os::Mutex> lock(logger->mutex);
        logger->viewLines.clear();
    }
    procPaint();
}

void LogComponent::procContextMenu(int, int)
{
    Window::PopupMenu menu;
    menu.insertItem(L"ログをコピー", [this] { System::Clipboard::setText(copyText().c_str()); });
    menu.insertItem(L"ログをクリア", [this] { clearLog(); });
    menu.insertSeparator();
    Window::BaseMenu options = menu.insertSubMenu(L"オプション");
    options.insertItem(L"ログの設定", [] { Dialog::LogSettingDialog().show(); });
    procWindowMenu(menu);
    menu.show();
}

} // namespace Component
