/*
 * Runs modal dialogs made of rows: create opens a window through the platform layer or, where the
 * dialog is not to be shown, logs the caption and takes an answerer's result. The window's
 * initialize callback leads to layout, which measures the rows, derives size and position, makes
 * the controls and ends with initialized. Commands then arrive in message, which passes them to
 * submit, a button's action, the rows or procMessage. Rows and buttons have to be added before
 * create, because layout builds the controls from both vectors in one pass.
 */
#include "ui/menus/dialogs/dialog_template.h"

#include "core/log.h"
#include "core/translate_service.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "ui/menus/dialog.h"
#include "ui/menus/dialogs/dialog_item.h"
#include "ui/window/base_menu.h"
#include "ui/window/tool_tips.h"

#include <algorithm>

namespace Dialog {

namespace Ui = Platform::Ui;

std::wstring translateDialog(const std::wstring& text)
{
    return Translate::translate(Translate::Table::Dialog, text);
}

std::wstring shownEffectLabel(const std::wstring& label)
{
    return Translate::translate(Translate::Table::Effect, label);
}

// Translates each label in turn and compares the result with the shown text, so when two labels
// show alike the first in the list wins.
std::wstring effectLabelOf(const std::wstring& shown, const std::vector<std::wstring>& labels)
{
    for (const std::wstring& label : labels)
        if (shownEffectLabel(label) == shown)
            return label;
    return shown;
}

std::wstring translateMessage(const std::wstring& text)
{
    return Translate::translate(Translate::Table::Message, text);
}

DialogTemplate::DialogTemplate(std::wstring caption, std::string name)
    : caption(std::move(caption)), name(std::move(name))
{
}

// Buttons (their actions) go before the rows.
DialogTemplate::~DialogTemplate()
{
    buttons.clear();
    items.clear();
}

void DialogTemplate::addButton(const std::wstring& text, std::function<void()> action, int buttonWidth)
{
    Button button;
    button.text = text;
    button.action = std::move(action);
    button.width = buttonWidth;
    // The id is taken before the push, so the first button gets 10000 and the second 10001;
    // message subtracts FirstButtonId to find the index again.
    button.id = FirstButtonId + int(buttons.size());
    buttons.push_back(std::move(button));
}

bool DialogTemplate::create(int minWidth, DialogHandle owner)
{
    Window::ToolTips::get().hide();
    stopPlayback();
    // minWidth is only a lower bound here; layout raises width when the rows need more.
    width = minWidth;
    height = 0;
    ownerDialog = owner;
    // The title holds at most 127 characters.
    std::wstring title = translateDialog(caption);
    if (title.size() > size_t(CaptionLimit))
        title.resize(CaptionLimit);
    // On this path no control is created and no row is submitted, so the rows keep the values they
    // have unless the answerer changes them through the subject.
    if (!Ui::dialogShown(name)) {
        System::Log::info("Dialog::DialogTemplate::create", L"%s", title.c_str());
        Ui::ModalPoint point;
        point.kind = Ui::ModalKind::Dialog;
        point.name = name;
        point.caption = title;
        point.defaultAnswer = 0;
        point.setSubject(this);
        return Ui::answerWithoutPerson(point) != 0;
    }
    Ui::DialogProcedure procedure;
    procedure.initialize = [this](DialogHandle dialog) {
        // Set before layout runs, so that initialized and a submit started from there already find
        // the window handle.
        hwnd = dialog;
        layout(dialog);
    };
    procedure.message = [this](DialogHandle dialog, const DialogEvent& event) { return message(dialog, event); };
    int result = 0;
    try {
        result = Ui::runDialog(name, title, procedure);
    } catch (...) {
        DialogItem::hideHint();
        hwnd = nullptr;
        throw;
    }
    // A hint about a field goes with its dialog, however the dialog ended.
    DialogItem::hideHint();
    hwnd = nullptr;
    // The controls are gone with the window; message and layout test item->hwnd to tell whether a
    // row has a control.
    for (auto& item : items)
        item->hwnd = nullptr;
    return result != 0;
}

bool DialogTemplate::submit()
{
    // Stops at the first row that refuses. Rows before it have already been submitted, so their
    // values may be new even though the dialog stays open.
    for (auto& item : items)
        if (!item->submit())
            return false;
    Ui::endDialog(hwnd, 1);
    return true;
}

bool DialogTemplate::procMessage(DialogHandle, const DialogEvent&)
{
    return false;
}

void DialogTemplate::initialized() {}

bool DialogTemplate::message(DialogHandle dialog, const DialogEvent& event)
{
    // Hiding comes before the event is handled, so a hint raised while handling this same event
    // stays visible.
    if (event.kind == DialogEvent::Command &&
        (event.code == DialogEvent::TextUpdate || event.code == DialogEvent::FocusLost ||
         event.code == DialogEvent::SelectionChange))
        DialogItem::hideHint();
    if (event.kind == DialogEvent::Command) {
        if (event.id == IdOk && event.code == 0) {
            if (!ignoreEnter)
                submit();
        } else if (event.id == IdCancel && event.code == 0) {
            Ui::endDialog(dialog, 0);
        } else if (event.id == IdSubmit && event.code == 0) {
            submit();
        } else if (event.id >= FirstButtonId && size_t(event.id - FirstButtonId) < buttons.size()) {
            // The id range was checked above, so the index is valid. A handled button returns at
            // once and its command does not reach procMessage.
            Button& button = buttons[size_t(event.id - FirstButtonId)];
            if (!button.action)
                throw std::bad_function_call();
            button.action();
            return false;
        } else {
            // Commands of a row's own controls (list views and their editors) go to the rows.
            for (auto& item : items)
                if (item->hwnd && item->notify(event))
                    return true;
        }
    }
    // The Enter, cancel and OK branches fall through to here as well, so an override also sees
    // those ids, possibly after endDialog has been called.
    return procMessage(dialog, event);
}

void DialogTemplate::layout(DialogHandle dialog)
{
    // Line height: a four-character sample and 4 pixels.
    int sampleWidth = 0, sampleHeight = 0;
    Ui::measureDialogText(dialog, L"!#@/", false, sampleWidth, sampleHeight);
    lineHeight = sampleHeight ? sampleHeight + 4 : 0;
    showOk = items.size() >= 2;
    int contentWidth = 300;
    // 18 is the 12-pixel top margin plus 6; each row adds its height and 6. Two rows of 20 give 18
    // + 26 + 26 = 70: they lie at 12 and 38, the last ends at 58, and 12 pixels remain below.
    int clientHeight = 18;
    int labelWidth = 0;
    bool anyLabel = false;
    for (auto& item : items) {
        item->measure(dialog);
        contentWidth = std::max(contentWidth, item->width);
        // A height still zero after measure means an ordinary one-line row; any other height is
        // the row's own and brings the OK button.
        if (item->height != 0)
            showOk = true;
        else
            item->height = lineHeight;
        clientHeight += 6 + item->height;
        if (!item->label.empty()) {
            int w = 0, h = 0;
            Ui::measureDialogText(dialog, translateDialog(item->label), false, w, h);
            labelWidth = std::max(labelWidth, w);
            anyLabel = true;
        }
    }
    const int labelColumn = anyLabel ? labelWidth + 8 : 0;
    // A nonzero mode overrides the automatic choice: 1 forces the OK button, every other value
    // removes it.
    if (buttonMode != 0)
        showOk = buttonMode == 1;
    if (showOk || !buttons.empty())
        clientHeight += lineHeight + 12;
    // Both flags are only ever set here, never cleared, so a dialog may set either one itself
    // before create.
    if (showOk || buttonMode == 3) {
        ignoreEnter = true;
        centre = true;
    }
    // 24 is the left and right margin together. Rows 300 wide with an 80-pixel label give 300 + 88
    // + 24 = 412.
    width = std::max(contentWidth + labelColumn + 24, width);
    height = std::max(clientHeight, height);

    int windowWidth = 0, windowHeight = 0;
    // Positions are worked out with the outer window size, while placeDialog takes the client
    // size.
    Ui::dialogWindowSize(dialog, width, height, windowWidth, windowHeight);
    int ownerLeft = 0, ownerTop = 0, ownerRight = 0, ownerBottom = 0;
    if (ownerDialog)
        Ui::dialogWindowRect(ownerDialog, ownerLeft, ownerTop, ownerRight, ownerBottom);
    else
        Ui::ownerWindowRect(ownerLeft, ownerTop, ownerRight, ownerBottom);
    int x = 0, y = 0;
    if (centre) {
        x = (ownerLeft + ownerRight - windowWidth) / 2;
        y = (ownerTop + ownerBottom - windowHeight) / 2;
    } else {
        if (Window::PopupMenu::active) {
            x = Window::PopupMenu::pointX;
            y = Window::PopupMenu::pointY;
        } else {
            Ui::getCursorPos(x, y);
        }
        x = std::min(x, ownerRight - windowWidth);
        y = std::min(y, ownerBottom - windowHeight);
    }
    Ui::placeDialog(dialog, x, y, width, height);

    int rowY = 12;
    int id = 100;
    for (auto& item : items) {
        if (!item->label.empty())
            DialogItem::createControl(dialog, Ui::ControlType::Static, 0, item->label, -1, 12, rowY, labelColumn,
                                      lineHeight);
        // Control ids go 100, 110, 120 and so on, leaving nine unused numbers after each row's
        // own.
        item->controlId = id;
        id += 10;
        item->create(dialog, 12 + labelColumn, rowY, std::max(0, width - labelColumn - 24), item->height);
        rowY += item->height + 6;
    }
    const int buttonY = rowY + 6;
    int buttonX = 12;
    for (Button& button : buttons) {
        const int buttonWidth = button.width ? button.width : lineHeight * 4;
        // A button that would pass the right margin is moved left to end 12 pixels before the
        // edge. With a width of 324 and 80-pixel buttons, x is at most 232.
        const int bx = std::min(buttonX, width - buttonWidth - 12);
        DialogItem::createControl(dialog, Ui::ControlType::Button, 0, button.text, button.id, bx, buttonY,
                                  buttonWidth, lineHeight);
        buttonX = bx + buttonWidth + 12;
    }
    if (showOk)
        DialogItem::createControl(dialog, Ui::ControlType::Button, 0, L"OK", IdSubmit,
                                  std::max(12, width - lineHeight * 4 - 12), buttonY, lineHeight * 4, lineHeight);
    // The first row that takes typing gets the keyboard.
    for (auto& item : items)
        if (item->hwnd && Ui::controlType(item->hwnd) != Ui::ControlType::Static &&
            Ui::controlType(item->hwnd) != Ui::ControlType::Button &&
            Ui::controlType(item->hwnd) != Ui::ControlType::ListView) {
            Ui::setControlFocus(item->hwnd);
            break;
        }
    // Comes last, so an override may change the focus or any control set up above.
    initialized();
}

} // namespace Dialog
