/*
 * Paints the main window's status strip and decides which text it shows. The setters store their
 * input and call draw only when something changed. A busy message wins over the notices, and these
 * over the plain left text. draw takes the strip's rectangle from the window's current size and
 * leaves two results for the mouse side: area, where the pointer counts as over the footer, and
 * noticeCut, which lets a hover show the notices in full.
 */
#include "ui/window/window_footer.h"

#include "core/log.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "media/resource_service.h"
#include "media/text_format.h"
#include "platform/draw/target.h"
#include "platform/draw/text.h"
#include "platform/ui/surface.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <cmath>

namespace Window {

WindowFooter::WindowFooter(WindowService& w)
    : Media::RenderTarget(static_cast<Media::RenderTarget*>(&w)),
      // Above the main window's own target (the separators), below every pane.
      WindowMouse(&area, 1), window(&w), colorBrushList(&w.colorBrushList)
{
}

void WindowFooter::setText(const wchar_t* left, const wchar_t* right)
{
    bool changed = false;
    // A null pointer leaves its side as it is, while an empty string clears it.
    if (left && leftText != left) {
        leftText = left;
        changed = true;
    }
    if (right && rightText != right) {
        rightText = right;
        changed = true;
    }
    if (changed)
        draw();
}

void WindowFooter::setNotice(const std::wstring& text)
{
    if (text.empty()) {
        if (notices.empty())
            return;
        notices.clear();
    } else if (std::find(notices.begin(), notices.end(), text) == notices.end()) {
        // The whole text is compared, so the same name with another reason counts as a new notice.
        notices.push_back(text);
    } else {
        return;
    }
    // notice is derived from notices and has to be rebuilt after each change: draw reads the
    // joined form, the tip the list itself.
    notice = noticeText(notices);
    draw();
}

void WindowFooter::removeNotice(const std::wstring& text)
{
    const auto found = std::find(notices.begin(), notices.end(), text);
    if (found == notices.end())
        return;
    notices.erase(found);
    notice = noticeText(notices);
    draw();
}

std::wstring WindowFooter::noticeText(const std::vector<std::wstring>& notices)
{
    // "what: name (why)" split into its parts; a notice of another form is a
    // what alone.
    struct Named {
        std::wstring name, why;
    };
    struct Group {
        std::wstring what;
        std::vector<Named> named;
    };
    std::vector<Group> groups;
    for (const std::wstring& text : notices) {
        const size_t colon = text.find(L": ");
        if (colon == std::wstring::npos) {
            groups.push_back({text, {}});
            continue;
        }
        const std::wstring what = text.substr(0, colon);
        std::wstring name = text.substr(colon + 2), why;
        // The last " (" is taken, so "f (1) (why)" gives the name "f (1)" and the reason "why".
        // name.back() is reached only after a match, when name cannot be empty.
        if (const size_t open = name.rfind(L" ("); open != std::wstring::npos && name.back() == L')') {
            // The 3 stands for the " (" and the closing ")": in "a (why)" open is 1 and the size
            // 7, which leaves 3 characters.
            why = name.substr(open + 2, name.size() - open - 3);
            name.resize(open);
        }
        // A group without names is a notice of another form; skipping it keeps "Missing" and
        // "Missing: a" apart even though their what is equal.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.what == what && !g.named.empty(); });
        if (group == groups.end())
            groups.push_back({what, {{name, why}}});
        else
            group->named.push_back({name, why});
    }
    // "Missing: a (x)", "Missing: b (y)" and "Missing: c (x)" become "Missing: a, c (x); b (y)": c
    // moves forward to join its reason.
    std::wstring shown;
    for (const Group& g : groups) {
        if (!shown.empty())
            shown += L"  /  ";
        shown += g.what;
        if (g.named.empty())
            continue;
        shown += L": ";
        // The names of one reason together, the reasons in the order they came.
        std::vector<std::wstring> reasons;
        for (const Named& n : g.named)
            if (std::find(reasons.begin(), reasons.end(), n.why) == reasons.end())
                reasons.push_back(n.why);
        for (size_t r = 0; r < reasons.size(); ++r) {
            if (r)
                shown += L"; ";
            bool first = true;
            for (const Named& n : g.named)
                if (n.why == reasons[r]) {
                    shown += (first ? L"" : L", ") + n.name;
                    first = false;
                }
            if (!reasons[r].empty())
                shown += L" (" + reasons[r] + L")";
        }
    }
    return shown;
}

std::wstring WindowFooter::noticeLines() const
{
    std::wstring lines;
    for (const std::wstring& text : notices)
        lines += (lines.empty() ? L"" : L"\n") + text;
    return lines;
}

void WindowFooter::procMouseMove(int, int)
{
    // A tip goes at the next move; the next rest brings it again.
    trackMouseHover();
}

void WindowFooter::procMouseHover()
{
    if (!noticeCut || notices.empty() || !message.empty())
        return;
    // Over the footer's line, from its left end: the lines it completes.
    int left = area.x, top = area.y;
    if (window->surface)
        window->surface->clientToScreen(left, top);
    ToolTips::get().showAbove({left, top}, noticeLines());
}

void WindowFooter::procMouseLeave()
{
    ToolTips::hideUntilMoveTip();
}

void WindowFooter::setMessage(const std::wstring& text, const std::wstring& detail, float newProgress)
{
    // The detail counts only with a text, so an empty text ends the busy state whatever the detail
    // is.
    std::wstring built;
    if (!text.empty()) {
        built = Translate::translate(Translate::Table::Message, text);
        if (!detail.empty())
            built += L" " + detail;
    }
    if (built == message) {
        // With the message unchanged, only new progress repaints; a NaN counts as new each time.
        if (newProgress != progress || std::isnan(newProgress) || std::isnan(progress)) {
            progress = newProgress;
            draw();
        }
        return;
    }
    // Must be read before message is overwritten, to tell a start or end of the busy state from a
    // mere change of text.
    const bool wasBusy = !message.empty();
    message = built;
    System::Log::verbose("Window::WindowFooter::setMessage", L"%s", message.c_str());
    if (WindowMouseService* mouse = WindowMouseService::Get()) {
        mouse->setCursor(message.empty() ? &Cursors::Arrow : &Cursors::Wait);
        if (wasBusy != !message.empty())
            mouse->mouseCursor.updateWindowCursor();
    }
    progress = newProgress;
    draw();
}

void WindowFooter::getRect(int& left, int& top, int& right, int& bottom) const
{
    const int s = Setting::Layout::WindowSeparatorSize, f = Setting::Layout::FooterHeight;
    left = 0;
    // The strip begins one separator above areaHeight. With s 4, f 24 and areaHeight 600 it runs
    // from 596 to 620, and draw starts the pointer area below the separator, at 600.
    top = window->areaHeight - s;
    right = std::max(0, window->areaWidth + 2 - s);
    bottom = window->areaHeight - s + f;
}

void WindowFooter::draw()
{
    if (!target)
        return;
    int left, top, right, bottom;
    getRect(left, top, right, bottom);
    const int separator = Setting::Layout::WindowSeparatorSize;
    // Set before the size check, so a strip without extent also loses its pointer area. noticeCut
    // is reset here too, so a draw that ends early leaves no tip to show.
    area = {left, top + separator, std::max(right - left, 0), std::max(bottom - top - separator, 0)};
    noticeCut = false;
    if (right <= left || bottom <= top)
        return;
    DrawSection section(*this, left, top, right, bottom, true);
    const int width = right - left, height = bottom - top;
    if (message.empty()) {
        fillRect(0, 0, width, height, colorBrushList->get(ColorBrushList::Footer));
    } else {
        fillRect(0, 0, width, height, colorBrushList->get(ColorBrushList::FooterProgress0));
        // A NaN fails this test and leaves the bar empty; values above 1 fill it. At width 800,
        // progress 0.25 fills 200 pixels.
        if (progress > 0)
            fillRect(0, 0, int(width * std::min(progress, 1.0f)), height,
                     colorBrushList->get(ColorBrushList::FooterProgress1));
    }
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (!resources)
        return;
    Platform::Draw::TextFormat* format = resources->textFormats.get(Resource::TextFormatList::Footer);
    Platform::Draw::Brush* ink = colorBrushList->get(ColorBrushList::Text);
    const int margin = height / 3;
    const std::wstring& leftShown = !message.empty() ? message : !notice.empty() ? notice : leftText;
    auto measure = [format](const std::wstring& text, int& w, int& h) {
        const Platform::Draw::TextMetrics metrics =
            Resource::TextLayout::create(*format, text.c_str(), text.size())->getMetrics();
        // Rounded up so that the last fraction of a pixel is not lost.
        w = int(std::ceil(metrics.widthIncludingTrailingWhitespace));
        h = int(std::ceil(metrics.height));
    };
    int rightWidth = 0, rightHeight = 0, leftWidth = 0, leftHeight = 0;
    if (!rightText.empty())
        measure(rightText, rightWidth, rightHeight);
    if (!leftShown.empty())
        measure(leftShown, leftWidth, leftHeight);
    const int rightX = width - rightWidth - margin;
    if (!rightText.empty())
        drawText(rightText, format, ink, rightX, (height - rightHeight) / 2, rightWidth, rightHeight);
    if (leftShown.empty())
        return;
    // The left text may run up to one margin before the right one. With width 800, height 24 and a
    // right text of 100, margin is 8, rightX 692 and limit 684, so a left text up to 676 wide
    // fits.
    const int limit = std::clamp(rightText.empty() ? width : rightX - margin, 0, std::max(window->areaWidth + 2 -
                                                                                             Setting::Layout::WindowSeparatorSize, 0));
    // Decided before the return below, so notices with no room at all also count as cut.
    noticeCut = message.empty() && !notice.empty() && margin + leftWidth > limit;
    if (limit <= 0)
        return;
    // A second, narrower section ends at limit, which cuts a long left text there instead of
    // letting it run into the right one.
    DrawSection leftPart(*this, left, top, left + limit, bottom, true);
    drawText(leftShown, format, ink, margin, (height - leftHeight) / 2, std::max(leftWidth, 1),
             std::max(leftHeight, 1));
}

} // namespace Window
