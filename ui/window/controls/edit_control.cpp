/*
 * Turns keys, characters, pastes, IME strings and mouse input into changes of a text, its caret
 * and its selection, then scrolls and repaints. Every change of the text must be followed by
 * updateTextLayout, because hit testing, scrolling and textLength read its results; completeEdit
 * then closes the edit and reports it through onChange. Selections grow between a fixed anchor and
 * the moving caret. Fields may share a group list through which Tab passes the focus. On top of
 * this sit a field that swaps places with a face control while it is edited, and a scroll bar that
 * follows the field and moves it.
 */
#include "ui/window/controls/edit_control.h"

#include "core/failure.h"
#include "effect/copied_text.h"
#include "platform/draw/target.h"
#include "platform/draw/text.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/message.h"
#include "platform/ui/surface.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace Control {

using Brushes = Window::ColorBrushList;
namespace Key = Platform::Ui::Key;

namespace {
// Pixels between the control's edge and the text on each side. Layout coordinates are control
// coordinates minus Inset plus the scroll offset, and the painting code applies the reverse.
constexpr int Inset = 4;
constexpr wchar_t LineFeed = L'\n';

Window::WindowMouseService* router()
{
    return Window::WindowMouseService::Get();
}

bool keyDown(int key)
{
    return Window::WindowMouseService::isKeyDown(key);
}

// Ends a word for selectWord. Full stop and underscore are not in the set, so a double click takes
// "3.14" or "a_b" whole.
bool isSeparator(wchar_t c)
{
    static const std::wstring separators = L" ,(){}[]=+-/*<>#|\"\n\t";
    return separators.find(c) != std::wstring::npos;
}

// Characters waiting behind a key a hook or the field took are dropped
// (the toolkit sends them right after the key, within the same event).
uint64_t swallowUntil = 0;
} // namespace

// ---- EditFocusGroup ----

EditFocusGroup::~EditFocusGroup()
{
    leaveGroup();
}

// Leaving the old group first keeps this entry out of two lists at once. A null group only leaves.
void EditFocusGroup::setGroup(std::shared_ptr<FocusGroupArray> group)
{
    leaveGroup();
    focusGroup = std::move(group);
    if (focusGroup)
        focusGroup->push_back(this);
}

// The shared list holds plain pointers and can outlive this member, so the entry has to go before
// the object does.
void EditFocusGroup::leaveGroup()
{
    if (focusGroup)
        std::erase(*focusGroup, this);
    focusGroup.reset();
}

// ---- EditControl ----

EditControl::EditControl(Window::ControlContainer& container) : WindowControlRenderTarget(container, 0, 0, 0, 0)
{
    initialize();
}

EditControl::EditControl(Window::WindowControl* parent, int x, int width)
    : WindowControlRenderTarget(*parent, x, 0, width, 0)
{
    initialize();
}

EditControl::~EditControl()
{
    // The timer's callback captures this, so it is stopped first.
    caretTimer.clear();
    leaveGroup();
}

void EditControl::initialize()
{
    // The order matters: the layout needs the format, and updateScroll reads the caret's cell,
    // which throws without a layout.
    textFormat = textFormatList->get(Resource::TextFormatList::EditControl);
    background = brushOf(*this, Brushes::Background);
    updateTextLayout();
    updateScroll();
}

int EditControl::viewWidth() const
{
    return std::max(visibleRect.width - 2 * Inset, 0);
}

int EditControl::viewHeight() const
{
    return std::max(visibleRect.height - 2 * Inset, 0);
}

// Height of an empty layout, measured again only when the format's address differs from the last
// one. The cache is shared by all fields, so fields with different formats displace each other's
// entry.
int EditControl::lineHeight()
{
    static Platform::Draw::TextFormat* measured = nullptr;
    static int height = 0;
    if (measured != textFormat) {
        Platform::Draw::TextLayout empty(L"", 0, *textFormat, 65536, 65536);
        height = int(std::ceil(empty.getMetrics().height));
        measured = textFormat;
    }
    return height;
}

int EditControl::horizontalMargin()
{
    return std::min(visibleRect.width / 4, 2 * lineHeight());
}

int EditControl::verticalMargin()
{
    return std::min(visibleRect.height / 4, lineHeight());
}

// Brings everything derived from text up to date: line breaks become single line feeds, caret and
// anchor are pulled into range, and a selection reaching past the end is dropped. The pattern
// tries "\r\n" before a lone "\r", otherwise one break would become two.
void EditControl::updateTextLayout()
{
    if (text.find(L'\r') != std::wstring::npos) {
        static const std::wregex breaks(L"(\r\n|\r)");
        text = std::regex_replace(text, breaks, L"\n");
    }
    textLength = int(text.size());
    caret = std::clamp(caret, 0, textLength);
    anchor = std::clamp(anchor, 0, textLength);
    if (hasSelection() && selectionEnd > textLength) {
        anchor = caret;
        selectionStart = selectionEnd = 0;
    }
    // The very large box leaves ordinary lines unwrapped, so the measured size can be used as the
    // scrollable extent.
    textLayout = std::make_shared<Platform::Draw::TextLayout>(text.data(), text.size(), *textFormat, 65536.0f,
                                                              65536.0f, Platform::Draw::TextLayout::Use::Edited);
    const Platform::Draw::TextMetrics m = textLayout->getMetrics();
    layoutWidth = int(std::ceil(m.width));
    layoutHeight = int(std::ceil(m.height));
    hitTestCount = int(m.lineCount);
}

// The caret's cell in layout coordinates, with neither scroll nor inset applied. place names the
// caller in the exception.
EditControl::Cell EditControl::caretCell(const char* place)
{
    if (!textLayout)
        throw System::makeCallException("Platform::Draw::TextLayout::hitTestTextPosition", place, "no text layout");
    float x = 0, y = 0;
    const Platform::Draw::HitTestMetrics m = textLayout->hitTestTextPosition(uint32_t(caret), false, x, y);
    return {x, m.top, m.width, m.height};
}

// Centres text that fits and caps the scroll of text that doesn't. Centring yields a negative
// offset: a layout 40 wide in a view of 100 gives -30, which shifts the text 30 to the right.
// Otherwise a layout of 300 with a margin of 40 stops at 300 + 20 - 100 = 220. Negative offsets
// are not raised here; the callers do that beforehand, so that centring survives.
void EditControl::clampScroll()
{
    const int hm = horizontalMargin(), vm = verticalMargin();
    if (centerHorizontal && layoutWidth + hm / 2 < viewWidth())
        scrollX = (layoutWidth - viewWidth()) / 2;
    if (centerVertical && layoutHeight + vm / 2 < viewHeight())
        scrollY = (layoutHeight - viewHeight()) / 2;
    scrollX = std::min(scrollX, std::max(layoutWidth + hm / 2 - viewWidth(), 0));
    scrollY = std::min(scrollY, std::max(layoutHeight + vm / 2 - viewHeight(), 0));
}

// Scrolls just far enough to show the caret with its margin. With a view of 100, a margin of 20
// and a zero-width caret cell at 200, scrollX must lie between 120 and 180, so 0 becomes 120 and
// 150 stays. The upper bound is applied second and therefore wins when the view is too narrow for
// both.
void EditControl::updateScroll()
{
    const Cell c = caretCell("Control::EditControl::updateScroll");
    const int hm = horizontalMargin(), vm = verticalMargin();
    scrollX = std::max(scrollX, int(c.left + c.width) - viewWidth() + hm);
    scrollX = std::min(scrollX, int(c.left) - hm);
    scrollY = std::max(scrollY, int(c.top + c.height) - viewHeight() + vm);
    scrollY = std::min(scrollY, int(c.top) - vm);
    scrollX = std::max(scrollX, 0);
    scrollY = std::max(scrollY, 0);
    clampScroll();
    if (onScroll)
        onScroll(*this);
}

// Passes the caret's rectangle to the window so that the composition appears beside it. Without
// the focus check, a field that is merely updated would move the position belonging to another
// one.
void EditControl::updateImePosition()
{
    Window::WindowMouseService* r = router();
    if (!r || r->focusTarget != this || !r->ime.imeEnabled)
        return;
    if (!r->window)
        return;
    const Cell c = caretCell("Control::EditControl::updateImePosition");
    r->window->setImePosition(rect.x + Inset + int(std::lround(c.left)) - scrollX,
                              rect.y + Inset + 1 + int(std::lround(c.top)) - scrollY, 1,
                              std::max(1, int(std::lround(c.height))));
}

// Takes layout coordinates. A hit on the trailing half of a character gives the position after it:
// the right half of character 3 returns 4.
int EditControl::getTextPosition(int x, int y)
{
    bool trailing = false, inside = false;
    const Platform::Draw::HitTestMetrics m = textLayout->hitTestPoint(float(x), float(y), trailing, inside);
    int position = int(m.textPosition);
    if (trailing && position < textLength)
        ++position;
    return std::clamp(position, 0, textLength);
}

// Removes [from, to) after clamping both ends and moves the caret along. Erasing [2, 5) takes a
// caret at 7 to 4 and a caret at 3 to 2. The selection is not shifted, so callers clear it first.
void EditControl::eraseText(int from, int to)
{
    from = std::clamp(from, 0, int(text.size()));
    to = std::clamp(to, from, int(text.size()));
    if (from == to)
        return;
    text.erase(size_t(from), size_t(to - from));
    if (caret >= to)
        caret -= to - from;
    else if (caret > from)
        caret = from;
    updateTextLayout();
}

// Without a filter everything passes; a filter that does not compile lets nothing through.
bool EditControl::filterAccepts(const std::wstring& one) const
{
    if (!charFilter)
        return true;
    try {
        return std::regex_search(one, std::wregex(charFilter));
    } catch (const std::regex_error&) {
        return false;
    }
}

// Inserts at the caret what the length limit and the filter leave over. The limit is applied
// first, so characters the filter drops still use up room: with room for 3 and a digit filter,
// "a1b2" is cut to "a1b" and only "1" goes in. The filter keeps its matches joined together, and
// nothing if it does not compile.
void EditControl::insertText(const std::wstring& whole)
{
    // What fits: the rest of a longer text is not looked at.
    const size_t room = maxLength > text.size() ? maxLength - text.size() : 0;
    const std::wstring inserted = whole.substr(0, room);
    std::wstring kept = inserted;
    if (charFilter) {
        kept.clear();
        try {
            const std::wregex pattern(charFilter);
            for (auto it = std::wsregex_iterator(inserted.begin(), inserted.end(), pattern);
                 it != std::wsregex_iterator(); ++it)
                kept += it->str();
        } catch (const std::regex_error&) {
            kept.clear();
        }
    }
    if (kept.empty())
        return;
    // Line breaks are normalised before insertion so the caret ends right after the text.
    if (kept.find(L'\r') != std::wstring::npos) {
        static const std::wregex breaks(L"(\r\n|\r)");
        kept = std::regex_replace(kept, breaks, L"\n");
    }
    caret = std::clamp(caret, 0, int(text.size()));
    text.insert(size_t(caret), kept);
    caret += int(kept.size());
    updateTextLayout();
}

// Aims at the middle of the wanted line and keeps the caret's x. With the caret's line at 60 and a
// height of 20, one line up probes y = 50, inside the line from 40 to 60.
void EditControl::editCursorUp(int lines)
{
    const Cell c = caretCell("Control::EditControl::editCursorUp");
    const float target = c.top - c.height / 2 - float(lines - 1) * c.height;
    bool trailing = false, inside = false;
    const Platform::Draw::HitTestMetrics m = textLayout->hitTestPoint(c.left, target, trailing, inside);
    // Tests one line up however many were asked for, so a page jump longer than the text above
    // still moves as far as the hit test reaches.
    if (c.top - c.height / 2 < m.top)
        return; // the first line
    int position = int(m.textPosition);
    // Stepping past a line feed would put the caret at the start of the following line instead of
    // the end of the one that was hit.
    if (trailing && position < textLength && text[size_t(position)] != LineFeed)
        ++position;
    caret = std::clamp(position, 0, textLength);
}

// Mirror of editCursorUp: from a line at 40 with height 20 it probes y = 70, the middle of the
// next line. If the cell found ends above that, there is no next line and the caret stays.
void EditControl::editCursorDown(int lines)
{
    const Cell c = caretCell("Control::EditControl::editCursorDown");
    const float target = c.top + 1.5f * c.height + float(lines - 1) * c.height;
    bool trailing = false, inside = false;
    const Platform::Draw::HitTestMetrics m = textLayout->hitTestPoint(c.left, target, trailing, inside);
    if (m.top + m.height < c.top + 1.5f * c.height)
        return; // the last line
    int position = int(m.textPosition);
    if (trailing && position < textLength && text[size_t(position)] != LineFeed)
        ++position;
    caret = std::clamp(position, 0, textLength);
}

void EditControl::showCaret()
{
    caretVisible = true;
    // A blink time of zero or below would become 0 or a huge value in the unsigned conversion.
    const int blink = std::max(1, Platform::Ui::queryMachineFacts().caretBlinkTime);
    caretTimer.set(unsigned(blink), [this] {
        // Each tick redraws only the caret's column, not the whole field.
        caretVisible = !caretVisible;
        drawCaret(caretVisible);
    });
}

void EditControl::hidePointer()
{
    if (Window::WindowMouseService* r = router()) {
        r->setCursor(&Window::Cursors::Hidden);
        r->mouseCursor.updateWindowCursor();
    }
}

// Giving up the focus goes through the mouse service when this field holds it; otherwise
// procKillFocus runs directly, so that the caret timer and the selection are cleared either way.
void EditControl::setGroupFocus(bool take)
{
    if (!take) {
        if (Window::WindowMouseService* r = router(); r && r->focusTarget == this)
            r->removeFocus(nullptr);
        else
            procKillFocus(nullptr);
        return;
    }
    showCaret();
    if (wheelTarget)
        acceptWheel = true;
    if (contextMenu)
        acceptRightButton = true;
    if (Window::WindowMouseService* r = router(); r && r->focusTarget != this)
        r->setFocus(this);
    procPaint();
}

bool EditControl::canGroupFocus()
{
    return visible && enabled;
}

// ---- mouse ----

void EditControl::procMouseMove(int, int)
{
    if (focused)
        if (Window::WindowMouseService* r = router())
            r->setCursor(&Window::Cursors::IBeam);
}

void EditControl::procLButtonDown(int x, int y)
{
    showCaret();
    if (wheelTarget)
        acceptWheel = true;
    if (contextMenu)
        acceptRightButton = true;
    Window::WindowMouseService* r = router();
    if (r) {
        if (r->focusTarget != this)
            r->setFocus(this);
        if (r->pressTarget)
            r->beginDrag(0, 0, &Window::Cursors::IBeam);
    }
    // From control to layout coordinates: a click at x = 24 with scrollX at 100 looks up 24 - 4 +
    // 100 = 120.
    caret = getTextPosition(x - Inset + scrollX, y - Inset + scrollY);
    if (r && r->doubleClick)
        selectWord(caret);
    else
        extendSelection(keyDown(Key::Shift));
    updateImePosition();
    procPaint();
}

// Searches left from p - 1 and right from p for separators. In "foo bar" with p = 5 the space at 3
// gives the range [4, 7). If that range is already selected, it grows to the whole line without
// its line feed. A line feed exactly at p counts as the end of this line, which is why the
// backward search starts one before it.
void EditControl::selectWord(int p)
{
    int start = 0;
    for (int i = std::min(p, textLength) - 1; i >= 0; --i)
        if (isSeparator(text[size_t(i)])) {
            start = i + 1;
            break;
        }
    int end = textLength;
    for (int i = p; i < textLength; ++i)
        if (isSeparator(text[size_t(i)])) {
            end = i;
            break;
        }
    if (start == selectionStart && end == selectionEnd) {
        // Again on the same word: the whole line.
        const size_t before = p > 0 ? text.rfind(LineFeed, size_t(p - 1)) : std::wstring::npos;
        start = before == std::wstring::npos ? 0 : int(before) + 1;
        const size_t after = text.find(LineFeed, size_t(p));
        end = after == std::wstring::npos ? textLength : int(after);
    }
    selectionStart = start;
    selectionEnd = end;
}

// Scrolls by a quarter of the distance the pointer is outside the control, so pulling further
// scrolls faster: x = -20 moves by -5. The thresholds begin at 4 pixels because a smaller distance
// divided by 4 is zero. Returns whether the offset really changed after clamping.
bool EditControl::dragScroll(int x, int y)
{
    int sx = scrollX, sy = scrollY;
    if (x < -3)
        sx += x / 4;
    else if (x >= rect.width + 4)
        sx += (x - rect.width) / 4;
    if (y < -3)
        sy += y / 4;
    else if (y >= rect.height + 4)
        sy += (y - rect.height) / 4;
    const int oldX = scrollX, oldY = scrollY;
    scrollX = std::max(sx, 0);
    scrollY = std::max(sy, 0);
    clampScroll();
    if (scrollX == oldX && scrollY == oldY)
        return false;
    if (onScroll)
        onScroll(*this);
    return true;
}

void EditControl::procMouseDrag(int x, int y)
{
    // Scrolling comes first, so that the position below is looked up with the new offsets. The
    // pointer is then held inside the control, and the anchor stays where the press left it.
    dragScroll(x, y);
    x = std::clamp(x, 0, rect.width);
    y = std::clamp(y, 0, rect.height);
    caret = getTextPosition(x - Inset + scrollX, y - Inset + scrollY);
    selectionStart = std::min(anchor, caret);
    selectionEnd = std::max(anchor, caret);
    procPaint();
}

void EditControl::procMouseWheel(int x, int y, int delta)
{
    // Goes through the window's coordinates to those of the target: x = 5 in a field at 50 is 45
    // for a target at 10.
    if (wheelTarget && wheelTarget->rect)
        wheelTarget->procMouseWheel(x + rect.x - wheelTarget->rect->x, y + rect.y - wheelTarget->rect->y, delta);
}

void EditControl::procRButtonDown(int, int)
{
    if (Window::WindowMouseService* r = router())
        r->takePress();
    Window::PopupMenu menu;
    insertEditMenu(menu);
    menu.show();
}

// Each entry sends the control character of the matching shortcut, so menu and keyboard share
// procChar: 24 cuts, 3 copies, 22 pastes, 127 deletes and 1 selects all. The entries capture this,
// so the menu must not outlive the field.
void EditControl::insertEditMenu(Window::BaseMenu& menu)
{
    if (hasSelection()) {
        menu.insertItem(L"切り取り", [this] { procChar(24); });
        menu.insertItem(L"コピー", [this] { procChar(3); });
    }
    menu.insertItem(L"貼り付け", [this] { procChar(22); });
    if (hasSelection())
        menu.insertItem(L"削除", [this] { procChar(127); });
    else
        menu.insertItem(L"すべてを選択", [this] { procChar(1); });
}

// ---- keys ----

void EditControl::extendSelection(bool shift)
{
    // The selection is kept in ascending order whichever way the caret went: anchor 8 and caret 3
    // give [3, 8). Without shift the anchor follows the caret, ready for the next extension.
    if (shift) {
        anchor = std::clamp(anchor, 0, textLength);
        selectionStart = std::min(anchor, caret);
        selectionEnd = std::max(anchor, caret);
    } else {
        anchor = caret;
        selectionStart = selectionEnd = 0;
    }
}

// Shared ending of the keys that move the caret. Scrolling precedes the IME position, which
// subtracts the scroll offsets. onChange is not called, since the text is the same.
void EditControl::afterCaretMove(bool shift)
{
    extendSelection(shift);
    showCaret();
    updateScroll();
    updateImePosition();
    procPaint();
    hidePointer();
}

bool EditControl::procKeyDown(int key)
{
    // A new key ends the dropping of characters and forgets half a pair. This also lets the
    // procChar calls below get through.
    swallowUntil = 0;
    pendingHigh_ = 0;
    if (keyHook && keyHook(key)) {
        swallowUntil = Platform::Ui::tickCount() + 50;
        return true;
    }
    const bool shift = keyDown(Key::Shift), ctrl = keyDown(Key::Control);
    switch (key) {
    case Key::Prior:
    case Key::Next: {
        // Whole lines that fit the view, at least one: a height of 200 with lines of 18 moves by
        // 11.
        const int n = std::max(1, viewHeight() / std::max(lineHeight(), 1));
        key == Key::Prior ? editCursorUp(n) : editCursorDown(n);
        break;
    }
    case Key::End:
        if (ctrl) {
            caret = textLength;
        } else {
            // Stops before the line feed; a caret already there finds it at once and stays.
            const size_t at = text.find(LineFeed, size_t(caret));
            caret = at == std::wstring::npos ? textLength : int(at);
        }
        break;
    case Key::Home:
        if (ctrl) {
            caret = 0;
        } else {
            // The search starts before the caret, because a line feed at the caret ends the
            // current line. At 0 the subtraction would wrap and search from the end of the text.
            const size_t at = caret > 0 ? text.rfind(LineFeed, size_t(caret - 1)) : std::wstring::npos;
            caret = at == std::wstring::npos ? 0 : int(at) + 1;
        }
        break;
    case Key::Left: caret = std::max(caret - 1, 0); break;
    case Key::Right: caret = std::min(caret + 1, textLength); break;
    case Key::Up: editCursorUp(1); break;
    case Key::Down: editCursorDown(1); break;
    // Ctrl+Insert copies and Shift+Insert pastes; the key alone is reported as not handled.
    case Key::Insert:
        if (ctrl)
            procChar(3);
        else if (shift)
            procChar(22);
        else
            return false;
        return true;
    case Key::Delete:
        // Delete removes forwards, and procChar reads Ctrl again to extend that to the line's end.
        // Shift without Ctrl cuts a selection, or deletes backwards when there is none. The
        // deadline is set only after these calls, or they would be swallowed themselves.
        if (!shift || ctrl)
            procChar(127);
        else
            procChar(hasSelection() ? 24 : 8);
        // The toolkit follows the key with a DEL character; it is not a second delete.
        swallowUntil = Platform::Ui::tickCount() + 50;
        return true;
    default: return false;
    }
    afterCaretMove(shift);
    return true;
}

// Closes every edit, even one that left the text as it was, so onChange alone does not prove a
// difference. The callback runs last and sees the finished text, caret and scroll position. What
// paste recorded in pasted_ stays until it returns and is then discarded, so it never reaches a
// later edit.
void EditControl::completeEdit()
{
    anchor = caret;
    selectionStart = selectionEnd = 0;
    showCaret();
    updateScroll();
    updateImePosition();
    procPaint();
    hidePointer();
    if (onChange)
        onChange(*this);
    pasted_.reset();
}

void EditControl::deleteSelection()
{
    if (!hasSelection())
        return;
    // The bounds are copied because the selection is cleared before the text shrinks.
    const int from = selectionStart, to = selectionEnd;
    selectionStart = selectionEnd = 0;
    eraseText(from, to);
}

void EditControl::deleteBackward()
{
    if (hasSelection())
        deleteSelection();
    else if (caret > 0)
        eraseText(caret - 1, caret);
}

// A selection takes precedence over both forms. To the line's end in "ab\ncd", a caret at 1
// removes "b", while a caret at 2 stands on the line feed and removes nothing. At the end of the
// text eraseText clamps the range to empty.
void EditControl::deleteForward(bool toLineEnd)
{
    if (hasSelection()) {
        deleteSelection();
    } else if (toLineEnd) {
        const size_t at = text.find(LineFeed, size_t(caret));
        eraseText(caret, at == std::wstring::npos ? textLength : int(at));
    } else {
        eraseText(caret, caret + 1);
    }
}

void EditControl::paste()
{
    std::wstring clip;
    Effect::TextOrigin origin;
    // With nothing to take, text and selection remain untouched.
    if (!Effect::CopiedText::take(clip, origin))
        return;
    deleteSelection();
    // Position and room are measured after the selection is gone, so the space it freed counts.
    const int from = std::clamp(caret, 0, int(text.size()));
    const size_t room = maxLength > text.size() ? maxLength - text.size() : 0;
    insertText(clip);
    clip.resize(std::min(clip.size(), room)); // what the field took it from
    // Text whose origin is not plain typing is remembered with the range [from, caret) it now
    // fills, for the onChange that completeEdit calls next.
    if (!origin.typed())
        pasted_ = Effect::PutIn{size_t(from), size_t(std::max(from, caret)), std::move(clip), std::move(origin)};
}

// Needs a selection, which procChar checks. The origin travels with the text when originOf can
// supply one.
void EditControl::copySelection()
{
    const size_t from = size_t(selectionStart), to = size_t(selectionEnd);
    Effect::CopiedText::put(text.substr(from, to - from), originOf ? originOf(from, to) : Effect::TextOrigin());
}

bool EditControl::cycleGroup(bool backward)
{
    if (!focusGroup || focusGroup->size() < 2)
        return false;
    // A copy, so that handlers run by the focus change can alter the group without disturbing the
    // walk.
    const FocusGroupArray members = *focusGroup;
    const auto self = std::find(members.begin(), members.end(), static_cast<EditFocusGroup*>(this));
    if (self == members.end())
        return false;
    const int n = int(members.size()), at = int(self - members.begin());
    for (int step = 1; step < n; ++step) {
        // Wraps in both directions. With n = 3 and at = 0, one step back is -1, whose remainder is
        // -1; adding n and reducing again gives 2.
        EditFocusGroup* next = members[size_t(((backward ? at - step : at + step) % n + n) % n)];
        if (next->canGroupFocus()) {
            setGroupFocus(false);
            next->setGroupFocus(true);
            return true;
        }
    }
    return false;
}

// Takes every edit that arrives as a character, including those the keys and the menu send. False
// comes back only for Tab in a group where nobody else can take the focus.
bool EditControl::procChar(wchar_t c)
{
    if (swallowUntil && Platform::Ui::tickCount() <= swallowUntil)
        return true;
    swallowUntil = 0;
    // Halves of a pair arriving one by one become one character.
    if (c >= 0xD800 && c <= 0xDBFF) {
        pendingHigh_ = c;
        return true;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
        // A second half without a first one is dropped.
        if (!pendingHigh_)
            return true;
        // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        c = wchar_t(0x10000 + ((pendingHigh_ - 0xD800) << 10) + (c - 0xDC00));
        pendingHigh_ = 0;
    }
    if (c < 32) {
        // Copying happens before the switch, while the selection still exists: 24 goes on to
        // delete it, 3 has no case of its own and ends in the default.
        if (hasSelection() && (c == 3 || c == 24))
            copySelection();
        switch (c) {
        case 1:
            // The caret stays put, so the view does not jump to the end.
            selectionStart = 0;
            selectionEnd = textLength;
            updateScroll();
            procPaint();
            hidePointer();
            return true;
        case 8:
            deleteBackward();
            completeEdit();
            return true;
        case 9:
            if (focusGroup) {
                // A group of fewer than two, or nobody to take the focus: not handled.
                return cycleGroup(keyDown(Key::Shift));
            }
            break; // a tab character
        case 13: c = LineFeed; break;
        case 22:
            paste();
            completeEdit();
            return true;
        case 24:
            deleteSelection();
            completeEdit();
            return true;
        default: return true; // swallowed
        }
    } else if (c == 127) {
        deleteForward(keyDown(Key::Control));
        completeEdit();
        return true;
    }
    // Removing the selection first makes room, so a full field can be typed over. It is gone even
    // if the filter then refuses the character.
    deleteSelection();
    const std::wstring one(1, c);
    if (text.size() < maxLength && filterAccepts(one)) {
        caret = std::clamp(caret, 0, int(text.size()));
        text.insert(size_t(caret), one);
        ++caret;
        updateTextLayout();
    }
    completeEdit();
    return true;
}

// A composed string replaces the selection as one edit, under the same limit and filter as a
// paste.
void EditControl::procImeString(const std::wstring& s)
{
    deleteSelection();
    insertText(s);
    completeEdit();
}

void EditControl::procKillFocus(Window::WindowMouse*)
{
    if (wheelTarget)
        acceptWheel = false;
    if (contextMenu)
        acceptRightButton = false;
    anchor = caret;
    selectionStart = selectionEnd = 0;
    caretTimer.clear();
    // Cleared before the repaint, since procPaint draws the caret while this is set.
    caretVisible = false;
    procPaint();
}

bool EditControl::procFocusIme(Window::ImeState& state)
{
    if (!state.imeEnabled) {
        state.imeEnabled = true;
        if (Window::WindowMouseService* r = router(); r && r->window)
            r->window->setImeEnabled(true);
    }
    state.compositionFontFamily = textFormat->getFontFamilyName().substr(0, 31);
    state.compositionFontHeight = -int(std::ceil(textFormat->getFontSize()));
    updateImePosition();
    return true;
}

// ---- painting ----

void EditControl::drawCaret(bool show)
{
    if (!focused || !target || !visible || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    const Cell c = caretCell("Control::EditControl::drawCursor");
    const int x = int(std::lround(c.left)) - scrollX + Inset, y = int(std::lround(c.top)) - scrollY + Inset;
    const int h = int(std::lround(c.height));
    auto view = makeDrawSection(Inset, Inset, rect.width - Inset, rect.height - Inset);
    originX = rect.x;
    originY = rect.y;
    if (show) {
        fillRect(x, y, x + 1, y + h, brushOf(*this, Brushes::Text));
    } else {
        // Hiding covers the one-pixel column with the background and then redraws the text clipped
        // to that column, which restores glyph parts beneath the caret without repainting the
        // field.
        fillRect(x, y, x + 1, y + h, background);
        Media::RenderTarget::DrawSection column(*this, rect.x + x, rect.y + y, rect.x + x + 1, rect.y + y + h, true);
        target->drawTextLayout({float(rect.x - scrollX + Inset), float(rect.y - scrollY + Inset)}, *textLayout,
                               *brushOf(*this, Brushes::Text));
    }
}

// Paints from back to front: background, frame, selection, text, caret. Text and selection are
// clipped to the inset area, so scrolled text cannot run over the frame.
void EditControl::procPaint()
{
    PaintSection section;
    if (!openPaint(*this, section))
        return;
    fillRect(0, 0, rect.width, rect.height, background);
    drawFrame(*this, focused ? Brushes::BorderFocus : Brushes::Border);
    {
        auto view = makeDrawSection(Inset, Inset, rect.width - Inset, rect.height - Inset);
        const float ox = float(rect.x - scrollX + Inset), oy = float(rect.y - scrollY + Inset);
        if (hasSelection()) {
            // The number of lines is a first guess at how many rectangles the selection needs. If
            // the call reports more, the buffer grows and the call is repeated.
            std::vector<Platform::Draw::HitTestMetrics> cells(size_t(std::max(hitTestCount, 1)));
            uint32_t count = textLayout->hitTestTextRange(uint32_t(selectionStart),
                                                          uint32_t(selectionEnd - selectionStart), cells.data(),
                                                          uint32_t(cells.size()));
            if (count > cells.size()) {
                cells.resize(count);
                count = textLayout->hitTestTextRange(uint32_t(selectionStart), uint32_t(selectionEnd - selectionStart),
                                                     cells.data(), count);
            }
            Platform::Draw::Brush* select = brushOf(*this, Brushes::TextSelect);
            for (uint32_t i = 0; i < count && select; ++i) {
                const Platform::Draw::HitTestMetrics& m = cells[i];
                target->fillRectangle({ox + m.left, oy + m.top, ox + m.left + m.width, oy + m.top + m.height},
                                      *select);
            }
        }
        if (Platform::Draw::Brush* ink = brushOf(*this, Brushes::Text))
            target->drawTextLayout({ox, oy}, *textLayout, *ink);
    }
    if (caretVisible)
        drawCaret(true);
}

// ---- FieldEdit ----

FieldEdit::FieldEdit(Window::ControlContainer& container, Window::WindowControl& o, Window::WindowControl& f,
                     Platform::Draw::TextFormat* format)
    : EditControl(container), owner(o), face(f)
{
    // Hidden until swapIn. The base constructor laid the text out with the default format, so the
    // layout is built again after the format is replaced.
    visible = false;
    textFormat = format;
    centerHorizontal = centerVertical = true;
    updateTextLayout();
}

// Shows either the field or the face, never both. Going in, the text is loaded and fully selected
// with the anchor at 0 and the caret at the end, so Shift with an arrow key shortens the selection
// from its end.
void FieldEdit::swapIn(bool on, const std::wstring& shown)
{
    Window::WindowMouseService* r = router();
    face.visible = !on;
    visible = on;
    if (on) {
        text = shown;
        caret = int(shown.size());
        anchor = 0;
        updateTextLayout();
        updateScroll();
        // Set after updateTextLayout, which computes textLength and may shorten the text by
        // joining line breaks.
        selectionStart = 0;
        selectionEnd = textLength;
        showCaret();
        // As a click into the field would.
        if (wheelTarget)
            acceptWheel = true;
        if (contextMenu)
            acceptRightButton = true;
        if (r)
            r->setFocus(this);
    } else if (r && r->focusTarget == this) {
        r->removeFocus(nullptr);
    }
    // Both are asked to paint; the field draws nothing while it is hidden.
    procPaint();
    face.procPaint();
}

// Enter and Escape are taken before the base class runs, so keyHook does not see them.
bool FieldEdit::procKeyDown(int key)
{
    // Enter and Escape alike: the value was taken while typing.
    if (key == Key::Return || key == Key::Escape) {
        if (Window::WindowMouseService* r = router(); r && r->focusTarget == this)
            r->removeFocus(nullptr);
        return true;
    }
    return EditControl::procKeyDown(key);
}

void FieldEdit::procKillFocus(Window::WindowMouse* next)
{
    // The base class clears caret and selection before the owner swaps the face back in.
    EditControl::procKillFocus(next);
    if (setEditMode)
        setEditMode(false);
    // Typing may have left the pointer hidden, or hovering left it as a text cursor.
    if (Window::WindowMouseService* r = router())
        r->setCursor(r->mouseCursor.defaultCursor);
}

// The field is hidden while the face shows, so taking the focus has to go through setEditMode,
// which swaps it in.
void FieldEdit::setGroupFocus(bool take)
{
    if (take) {
        if (setEditMode)
            setEditMode(true);
    } else if (Window::WindowMouseService* r = router(); r && r->focusTarget == this) {
        r->removeFocus(nullptr);
    } else {
        procKillFocus(nullptr);
    }
}

// Asks the owner, because the field's own visible is false until it is edited.
bool FieldEdit::canGroupFocus()
{
    return owner.visible && owner.enabled;
}

// ---- EditScrollBarControl ----

EditScrollBarControl::EditScrollBarControl(Window::ControlContainer& container, int x, int y, int width,
                                           EditControl& e)
    : ScrollBarControl(container, x, y, width), edit(e)
{
    bind();
}

EditScrollBarControl::EditScrollBarControl(Window::WindowControl& parent, int x, int y, int width, int height,
                                           EditControl& e)
    : ScrollBarControl(parent, x, y, width, height), edit(e)
{
    bind();
}

// Ties both directions together. The field has a single onScroll, so an earlier handler is
// replaced, and the bar must live as long as the field can scroll. The bar writes scrollY
// directly: updateScroll would pull the view back to the caret.
void EditScrollBarControl::bind()
{
    edit.onScroll = [this](EditControl&) { updateRange(); };
    onScroll = [this](ScrollBarControl&, int wanted) {
        edit.scrollY = wanted;
        edit.procPaint();
        updateRange();
    };
}

// Maps the text's height to the range and the view to the thumb. A text of 500 with a margin of 20
// gives a range up to 520; a view of 200 scrolled to 100 gives a thumb from 100 to 300. Without a
// view the range is empty.
void EditScrollBarControl::updateRange()
{
    const int view = edit.viewHeight();
    minPos = 0;
    maxPos = view > 0 ? edit.layoutHeight + edit.verticalMargin() : 0;
    setPosition(edit.scrollY, edit.scrollY + view);
    procPaint();
}

} // namespace Control
