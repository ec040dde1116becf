/*
 * Builds the rows of a dialog and reads them back. A row whose size depends on text is measured
 * first, then creates its controls from the stored value; update writes the value to the control
 * again, and submit reads the control, checks what it finds and stores it. A refused submit shows
 * a hint at the control and returns false, and stored values are to be relied on only after a
 * submit that returned true. All rows share one record of the last hint.
 */
#include "ui/menus/dialogs/dialog_item.h"

#include "core/failure.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "ui/window/number_text.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <type_traits>

namespace Dialog {

namespace Ui = Platform::Ui;
using Ui::ControlStyle::Bold;
using Ui::ControlType;

const wchar_t* const HintRequired = L"必須項目です";
const wchar_t* const HintInvalidChars = L"使用できない文字が含まれています";
const wchar_t* const HintFormat = L"フォーマットが正しくありません";
const wchar_t* const HintInvalid = L"値が不正です";
const wchar_t* const NameTooLong = L"名前が長すぎます";
const wchar_t* const GridTooMany = L"グリッドの線が多すぎます";
// These lists are what the hint shows, spaced for reading; the sets below are what is tested. A
// change to one needs the same change in the other.
const wchar_t* const NameCharList = L"  \\ / :*? \"'<>|%=,.";
const wchar_t* const FolderCharList = L"  / :*? \"'<>|%=,.";

namespace {
constexpr std::wstring_view NameChars = L"\\/:*?\"'<>|%=,.";
// The backslash is left out because it separates folders.
constexpr std::wstring_view FolderChars = L"/:*?\"'<>|%=,.";

std::wstring rangeText(int min, int max)
{
    wchar_t text[64];
    System::formatWide(text, 64, L"(%d - %d)", min, max);
    return text;
}

std::wstring rangeText(double min, double max)
{
    wchar_t text[128];
    System::formatWide(text, 128, L"(%.16lg - %.16lg)", min, max);
    return text;
}

} // namespace

namespace Rule {

// An empty name passes; the required flag of the text row is what refuses it.
bool isName(const std::wstring& value)
{
    return value.find_first_of(NameChars) == std::wstring::npos;
}

// The order decides the message: a backslash at either end or a doubled one is reported before a
// forbidden character. The folder combo box compares the result with HintFormat by address, so the
// constants themselves must be returned.
const wchar_t* folderFault(const std::wstring& value)
{
    if (value.empty())
        return nullptr;
    if (value.front() == L'\\' || value.back() == L'\\' || value.find(L"\\\\") != std::wstring::npos)
        return HintFormat;
    if (value.find_first_of(FolderChars) != std::wstring::npos)
        return HintInvalidChars;
    return nullptr;
}

// Accepts 12, 12.5 and 12f; refuses empty text, .5, 12.5f and a number ending in the point. The
// digit test checks the bound itself, so i may reach n.
bool isMove(const std::wstring& value)
{
    // ^[0-9]+([.]?[0-9]+|f)?$
    size_t i = 0;
    const size_t n = value.size();
    auto digit = [&](size_t at) { return at < n && value[at] >= L'0' && value[at] <= L'9'; };
    if (!digit(i))
        return false;
    while (digit(i))
        ++i;
    if (i == n)
        return true;
    if (value[i] == L'f')
        return i + 1 == n;
    if (value[i] != L'.')
        return false;
    ++i;
    if (!digit(i))
        return false;
    while (digit(i))
        ++i;
    return i == n;
}

// Keeps six decimals at most: 1.5 is printed as 1.500000 and cut to 1.5, and 100.000000 is cut to
// 100. Zeros are stripped only after a point was found, so a text without one keeps its own.
std::wstring formatNumber(double value)
{
    wchar_t text[512];
    System::formatWide(text, 512, L"%f", value);
    std::wstring shown = text;
    if (shown.find(L'.') != std::wstring::npos) {
        while (!shown.empty() && shown.back() == L'0')
            shown.pop_back();
        if (!shown.empty() && shown.back() == L'.')
            shown.pop_back();
    }
    return shown;
}

// The check keeps the tooLong pointer, so the text behind it must live as long as the check. A
// value of exactly maxLength passes.
std::function<const wchar_t*(const std::wstring&)> lengthCheck(size_t maxLength, const wchar_t* tooLong)
{
    return [maxLength, tooLong](const std::wstring& value) { return value.size() > maxLength ? tooLong : nullptr; };
}

} // namespace Rule

// ---- base ----

DialogItem::DialogItem(std::wstring label) : label(std::move(label)) {}

DialogItem::~DialogItem()
{
    // The hook on the control calls back through this item, so it has to go before the item does.
    if (hwnd)
        Ui::setControlHook(hwnd, nullptr);
    messageHook = nullptr;
}

// The base versions of create, submit and update throw, so a row kind that reaches one without its
// own override fails at once.
void DialogItem::create(DialogHandle, int, int, int, int)
{
    throw System::makeException("Dialog::DialogItem::create", "not implement.", "");
}

bool DialogItem::submit()
{
    throw System::makeException("Dialog::DialogItem::submit", "not implement.", "");
}

void DialogItem::update()
{
    throw System::makeException("Dialog::DialogItem::update", "not implement.", "");
}

bool DialogItem::notify(const DialogEvent&)
{
    return false;
}

void DialogItem::measure(DialogHandle) {}

// Translates the text it is given, which is why the text and combo rows create their control empty
// and set the person's value afterwards. A failed creation throws, so callers use the handle
// unchecked.
ControlHandle DialogItem::createControl(DialogHandle dialog, ControlType type, uint32_t style,
                                        const std::wstring& text, int id, int x, int y, int width, int height)
{
    ControlHandle control =
        Ui::createControl(dialog, type, style, translateDialog(text), id, x, y, width, height);
    if (!control)
        throw System::makeCallException("Platform::Ui::createControl", "Dialog::DialogItem::createControl",
                                        "the dialog has no window");
    return control;
}

void DialogItem::installHook()
{
    if (!hwnd || !messageHook)
        return;
    Ui::setControlHook(hwnd, [this](const DialogEvent& event) { return messageHook(hwnd, event); });
}

namespace {
// The text of the hint shown last (as the tip shows it).
std::wstring& shownHint()
{
    static std::wstring text;
    return text;
}
} // namespace

void DialogItem::showHint(ControlHandle control, const std::wstring& title, const std::wstring& detail)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    Ui::controlScreenRect(control, left, top, right, bottom);
    Window::ToolTips& tips = Window::ToolTips::get();
    if (detail.empty())
        tips.show({left, bottom + 1}, translateMessage(title), 3000);
    else
        tips.showBelowWindow(left, bottom, title, detail);
    // Kept as the tip holds it, since translation may have changed the title; hideHint compares
    // against this.
    shownHint() = tips.text;
}

// Hides the tip only while it still shows the last hint, so a tip with another text stays up.
void DialogItem::hideHint()
{
    Window::ToolTips& tips = Window::ToolTips::get();
    if (tips.shown && !shownHint().empty() && tips.text == shownHint())
        tips.hide();
    shownHint().clear();
}

bool DialogItem::passes(ControlHandle control, const wchar_t* fault, const std::wstring& detail)
{
    if (!fault)
        return true;
    showHint(control, fault, detail);
    return false;
}

namespace {

const wchar_t* nameFault(const std::wstring& value)
{
    return Rule::isName(value) ? nullptr : HintInvalidChars;
}

// The number the control's text holds into value (kept when none parses);
// no number, or one outside [min, max], is invalid.
bool parseValue(const std::wstring& text, int& value)
{
    return Window::NumberText::parseInteger(text, value);
}

bool parseValue(const std::wstring& text, double& value)
{
    return Window::NumberText::parseNumber(text, value);
}

std::wstring valueText(int value)
{
    return std::to_wstring(value);
}

std::wstring valueText(double value)
{
    return Rule::formatNumber(value);
}

// A number out of range is stored all the same, while text that does not parse leaves value alone:
// with limits 1 and 100, 250 sets value to 250 and fails, and empty text fails with the old value.
template <class T>
const wchar_t* rangeFault(ControlHandle control, T& value, T min, T max, bool (*parse)(const std::wstring&, T&))
{
    const std::wstring text = Ui::controlText(control);
    T parsed{};
    const bool valid = !text.empty() && parse(text, parsed);
    if (valid)
        value = parsed;
    return valid && min <= value && value <= max ? nullptr : HintInvalid;
}

} // namespace

// ---- text kinds ----

DialogItemTextField::DialogItemTextField(std::wstring label, std::wstring value, bool required)
    : DialogItem(std::move(label)), value(std::move(value)), required(required)
{
}

// Works on a copy, so value keeps what it had when the text is refused. The extra check runs
// second, so an empty required row gets the required hint.
bool DialogItemTextField::takeText()
{
    std::wstring taken = value;
    if (!takeRequiredText(hwnd, required, taken) || (check && !passes(hwnd, check(taken))))
        return false;
    value = std::move(taken);
    return true;
}

bool DialogItemTextField::submit()
{
    return takeText();
}

DialogItemText::DialogItemText(std::wstring label, std::wstring value, bool required)
    : DialogItemTextField(std::move(label), std::move(value), required)
{
}

bool DialogItem::takeRequiredText(ControlHandle hwnd, bool required, std::wstring& value)
{
    const std::wstring text = Ui::controlText(hwnd);
    if (!text.empty() || !required) {
        value = text;
        return true;
    }
    showHint(hwnd, HintRequired);
    return false;
}

void DialogItemText::create(DialogHandle dialog, int x, int y, int w, int h)
{
    hwnd = createControl(dialog, ControlType::Edit, 0, L"", controlId, x, y, w, h);
    installHook();
    Ui::setControlText(hwnd, value);
}

void DialogItemText::update()
{
    Ui::setControlText(hwnd, value);
}

DialogItemNameText::DialogItemNameText(std::wstring label, std::wstring value)
    : DialogItemText(std::move(label), std::move(value), true)
{
}

// takeText has stored the text before its characters are tested, so value may hold a refused name
// after false.
bool DialogItemNameText::submit()
{
    return takeText() && passes(hwnd, nameFault(value), NameCharList);
}

DialogItemMoveFrameText::DialogItemMoveFrameText(std::wstring label, std::wstring value)
    : DialogItemText(std::move(label), std::move(value), true)
{
}

bool DialogItemMoveFrameText::submit()
{
    return takeText() && passes(hwnd, Rule::isMove(value) ? nullptr : HintInvalid);
}

// ---- combo boxes ----

DialogItemComboBox::DialogItemComboBox(std::wstring label, std::wstring value, std::vector<std::wstring> choices)
    : DialogItemTextField(std::move(label), std::move(value), false), choices(std::move(choices))
{
}

// Choices go in untranslated because the control's text, picked or typed, becomes the value.
void DialogItemComboBox::create(DialogHandle dialog, int x, int y, int w, int h)
{
    hwnd = createControl(dialog, ControlType::ComboBox, 0, L"", controlId, x, y, w, h);
    installHook();
    for (const std::wstring& choice : choices)
        Ui::addChoice(hwnd, choice);
    Ui::setControlText(hwnd, value);
}

void DialogItemComboBox::update()
{
    if (choiceProvider) {
        choiceProvider(choices);
        Ui::clearChoices(hwnd);
        for (const std::wstring& choice : choices)
            Ui::addChoice(hwnd, choice);
    }
    Ui::setControlText(hwnd, value);
}

// The combo box base passes false for required, so an empty name is accepted here, unlike in
// DialogItemNameText.
bool DialogItemNameComboBox::submit()
{
    return takeText() && passes(hwnd, nameFault(value), NameCharList);
}

bool DialogItemNameFolderComboBox::submit()
{
    if (!takeText())
        return false;
    const wchar_t* fault = Rule::folderFault(value);
    // A misplaced backslash gets no character list, since the characters themselves are allowed;
    // the list goes with the forbidden ones.
    return passes(hwnd, fault, fault == HintFormat ? std::wstring() : std::wstring(FolderCharList));
}

// ---- numbers ----

template <class T>
DialogItemRange<T>::DialogItemRange(std::wstring label, T value, T min, T max)
    : DialogItem(std::move(label)), value(value), min(min), max(max)
{
}

template <class T>
void DialogItemRange<T>::create(DialogHandle dialog, int x, int y, int w, int h)
{
    constexpr bool integer = std::is_integral_v<T>;
    // Every character typed stays: the text is read whole when the dialog is submitted.
    hwnd = createControl(dialog, ControlType::Edit, 0, L"", controlId, x, y, w, h);
    installHook();
    if (integer)
        Ui::setControlInputMethod(hwnd, false);
    update();
}

template <class T>
bool DialogItemRange<T>::submit()
{
    // The pointer's type picks the parseValue overload that fits T.
    bool (*parse)(const std::wstring&, T&) = parseValue;
    return passes(hwnd, rangeFault(hwnd, value, min, max, parse), rangeText(min, max));
}

template <class T>
void DialogItemRange<T>::update()
{
    Ui::setControlText(hwnd, valueText(value));
}

// The template bodies live in this file, so another number type needs its own line here to be
// usable elsewhere.
template class DialogItemRange<int>;
template class DialogItemRange<double>;

// ---- lists ----

DialogItemListBox::DialogItemListBox(std::wstring label, int index) : DialogItem(std::move(label)), index(index) {}

void DialogItemListBox::create(DialogHandle dialog, int x, int y, int w, int h)
{
    hwnd = createControl(dialog, ControlType::DropList, 0, L"", controlId, x, y, w, h);
    installHook();
    // Translated for display, since the row keeps the index and not the text; the order in the
    // control must therefore match choices.
    for (const std::wstring& choice : choices)
        Ui::addChoice(hwnd, translateDialog(choice));
    Ui::selectChoice(hwnd, index);
}

bool DialogItemListBox::submit()
{
    index = Ui::selectedChoice(hwnd);
    return true;
}

void DialogItemListBox::addString(const std::wstring& text)
{
    choices.push_back(text);
}

// Compares with the untranslated choices and leaves index alone when none matches. It does not
// touch the control, so the call belongs after addString and before create.
void DialogItemListBox::selectString(const std::wstring& text)
{
    auto it = std::find(choices.begin(), choices.end(), text);
    if (it != choices.end())
        index = int(it - choices.begin());
}

// ---- static text ----

DialogItemStatic::DialogItemStatic(std::wstring text) : text(std::move(text))
{
    // At a scale of 1.5 the icon is 48 pixels; without the setting service the default size stays.
    if (Setting::SettingService* settings = Setting::SettingService::Get())
        iconSize = int(std::lround(32.0 * settings->system.dpiScale));
}

// Measures the translated text, as that is what createControl shows. The icon width and gap added
// here are taken off again in create: unframed text 200 wide with a 48 pixel icon measures 256,
// and the text control gets 200.
void DialogItemStatic::measure(DialogHandle dialog)
{
    int w = 0, h = 0;
    Ui::measureDialogText(dialog, translateDialog(text), bold, w, h);
    // A framed text keeps 4 pixels inside its frame on every side: never cut.
    if (style & Ui::ControlStyle::Border) {
        h += 8;
        w += 8;
    }
    if (icon != Ui::DialogIcon::None) {
        w += iconSize + 8;
        h = std::max(h, iconSize);
    }
    width = w;
    height = h;
}

void DialogItemStatic::create(DialogHandle dialog, int x, int y, int w, int h)
{
    int textX = x;
    int textWidth = w;
    int textHeight = h;
    if (icon != Ui::DialogIcon::None) {
        // The icon takes the id after the row's own, so no other control may use that one.
        iconControl = createControl(dialog, ControlType::Icon, 0, L"", controlId + 1, x, y, iconSize, iconSize);
        Ui::setControlIcon(iconControl, icon, iconSize);
        textX = x + iconSize + 8;
        textWidth = std::max(0, w - iconSize - 8);
        textHeight = std::max(h, iconSize);
    }
    hwnd = createControl(dialog, ControlType::Static, style | (bold ? Bold : 0), text, controlId, textX, y,
                         textWidth, textHeight);
}

// ---- confirmation row ----

DialogItemConfirmButton::DialogItemConfirmButton(std::wstring acceptText, std::wstring declineText)
    : acceptText(std::move(acceptText)), declineText(std::move(declineText))
{
}

// Leaves a gap as wide as the decline button between the two: text widths 100 and 40 give
// declineWidth 72 and width 276, which create splits into 132 for accept, 72 of gap and 72 for
// decline. Has to run before create, which uses declineWidth.
void DialogItemConfirmButton::measure(DialogHandle dialog)
{
    int acceptWidth = 0, textHeight = 0, declineTextWidth = 0, h = 0;
    Ui::measureDialogText(dialog, translateDialog(acceptText), true, acceptWidth, textHeight);
    Ui::measureDialogText(dialog, translateDialog(declineText), true, declineTextWidth, h);
    declineWidth = declineTextWidth + 32;
    width = acceptWidth + 2 * declineWidth + 32;
    height = textHeight + 16;
}

void DialogItemConfirmButton::create(DialogHandle dialog, int x, int y, int w, int h)
{
    const uint32_t style = Bold | (takesFocus ? 0 : Ui::ControlStyle::NoFocus);
    hwnd = createControl(dialog, ControlType::Button, style, acceptText, IdSubmit, x, y, w - 2 * declineWidth, h);
    declineControl =
        createControl(dialog, ControlType::Button, style, declineText, IdCancel, x + w - declineWidth, y, declineWidth, h);
    // The focus starts on decline, so a key pressed right away does not go to the accept button.
    if (takesFocus)
        Ui::setControlFocus(declineControl);
}

DialogItemMargin::DialogItemMargin(int margin)
{
    height = margin;
}

// ---- shortcut key ----

DialogItemKeyCode::DialogItemKeyCode(std::wstring label, int code) : DialogItem(std::move(label)), code(code) {}

void DialogItemKeyCode::create(DialogHandle dialog, int x, int y, int w, int h)
{
    hwnd = createControl(dialog, ControlType::Edit, 0, L"", controlId, x, y, w, h);
    Ui::setControlInputMethod(hwnd, false);
    Ui::setControlPlaceholder(hwnd, translateDialog(CueBanner));
    Ui::setControlHook(hwnd, [this](const DialogEvent& event) { return onKey(event); });
    update();
}

void DialogItemKeyCode::update()
{
    Ui::setControlText(hwnd, Window::Shortcut::getCodeName(code));
}

bool DialogItemKeyCode::onKey(const DialogEvent& event)
{
    // Gaining the focus empties the box, and losing it puts the name of code back. A key press
    // sets code and shows its name, so the box does not collect typed characters.
    switch (event.kind) {
    case DialogEvent::FocusIn: Ui::setControlText(hwnd, L""); return false;
    case DialogEvent::FocusOut: update(); return false;
    case DialogEvent::KeyDown: {
        const int key = event.key;
        if (key == 16 || key == 17 || key == 18)
            return true; // a modifier alone changes nothing
        int pressed = key | (event.modifiers & 2 ? Window::Shortcut::Ctrl : 0) |
                      (event.modifiers & 1 ? Window::Shortcut::Shift : 0) |
                      (event.modifiers & 4 ? Window::Shortcut::Alt : 0);
        const auto& names = Window::Shortcut::keyNameTable();
        // A key with no entry in the name table gives code 0, whichever modifiers are held.
        code = names.count(pressed & 0xFFF) ? pressed : 0;
        update();
        return true;
    }
    case DialogEvent::KeyUp:
    case DialogEvent::ContextMenu: return true;
    default: return false;
    }
}

// ---- image size ----

DialogItemImageSize::DialogItemImageSize(std::wstring label, int w, int h, int min, int max)
    : DialogItem(std::move(label)), imageWidth(w), imageHeight(h), min(min), max(max)
{
}

void DialogItemImageSize::create(DialogHandle dialog, int x, int y, int w, int h)
{
    // Two equal boxes with 4 pixels between them: a width of 204 gives 100 each, the second at x +
    // 104. A row narrower than the gap gets width 0, not a negative one.
    const int each = std::max(0, (w - 4) / 2);
    hwnd = createControl(dialog, ControlType::Edit, 0, std::to_wstring(imageWidth), controlId, x, y, each, h);
    heightControl =
        createControl(dialog, ControlType::Edit, 0, std::to_wstring(imageHeight), controlId + 1, x + each + 4, y, each, h);
}

bool DialogItemImageSize::submit()
{
    // Width is read before height and the first fault ends the loop, so a refused height leaves
    // the new width stored.
    for (auto [control, target] : {std::pair{hwnd, &imageWidth}, std::pair{heightControl, &imageHeight}}) {
        const std::wstring text = Ui::controlText(control);
        int parsed = 0;
        bool valid = !text.empty() && Window::NumberText::parseInteger(text, parsed);
        if (valid)
            *target = parsed;
        if (!valid || *target < min || *target > max) {
            showHint(control, HintInvalid, rangeText(min, max));
            return false;
        }
    }
    return true;
}

} // namespace Dialog
