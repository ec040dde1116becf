#pragma once
// The rows of a dialog. Each row kind owns its controls while the dialog is
// open, checks the user's input when the dialog is submitted and keeps the
// accepted value after the controls are gone. A failed check shows a hint
// for 3 seconds right below the control and keeps the dialog open.
#include "ui/menus/dialogs/dialog_template.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Dialog {

class DialogItem {
public:
    explicit DialogItem(std::wstring label = {});
    virtual ~DialogItem();
    DialogItem(const DialogItem&) = delete;
    DialogItem& operator=(const DialogItem&) = delete;

    // Creates the row's controls in the rectangle (client pixels).
    virtual void create(DialogHandle dialog, int x, int y, int width, int height);
    // Checks and takes the input: false keeps the dialog open.
    virtual bool submit();
    // Shows the value in the controls again.
    virtual void update();
    // Commands of the row's controls (list views); true when handled.
    virtual bool notify(const DialogEvent& event);
    // Sets width (and height, for a fixed-height row) from the dialog's font.
    virtual void measure(DialogHandle dialog);

    // Creates a control with the text translated through the "Dialog" table.
    static ControlHandle createControl(DialogHandle dialog, Platform::Ui::ControlType type, uint32_t style,
                                       const std::wstring& text, int id, int x, int y, int width, int height);

    std::wstring label;
    int width = 0;
    int height = 0;
    ControlHandle hwnd = nullptr;
    int controlId = 0; // the first control id the dialog gives the row
    // Takes the hint of a failed check away (the dialog does it once the
    // person types, chooses or leaves a field: the hint stood over the next field).
    static void hideHint();
    // Sees the main control's keys, focus and context menu first; true consumes.
    std::function<bool(ControlHandle, const DialogEvent&)> messageHook;

protected:
    // Joins messageHook to the main control when one is set.
    void installHook();
    // The hint below the control: the title through the "Message" table and,
    // when given, a blank and the detail.
    static void showHint(ControlHandle control, const std::wstring& title, const std::wstring& detail = {});
    // The field's text into value; an empty text of a required field shows the hint instead.
    static bool takeRequiredText(ControlHandle control, bool required, std::wstring& value);
    // A check's verdict on the taken value: a hint (fault) shows it below the
    // control and keeps the dialog open; none passes.
    static bool passes(ControlHandle control, const wchar_t* fault, const std::wstring& detail = {});
};

// Hint texts of the checks.
extern const wchar_t* const HintRequired;     // "必須項目です"
extern const wchar_t* const HintInvalidChars; // "使用できない文字が含まれています"
extern const wchar_t* const HintFormat;       // "フォーマットが正しくありません"
extern const wchar_t* const HintInvalid;      // "値が不正です"
// Hints of the bounds a project file holds (the reader names the same words).
extern const wchar_t* const NameTooLong;      // "名前が長すぎます"
extern const wchar_t* const GridTooMany;      // "グリッドの線が多すぎます"
// The characters the name and folder rules show after their hint.
extern const wchar_t* const NameCharList;
extern const wchar_t* const FolderCharList;

// The checks, free of controls (the rows apply them to their text).
namespace Rule {
// A check for DialogItemTextField::check refusing more than maxLength
// characters with the hint tooLong.
std::function<const wchar_t*(const std::wstring&)> lengthCheck(size_t maxLength, const wchar_t* tooLong);
// "" when the name holds none of \ / : * ? " ' < > | % = , .
bool isName(const std::wstring& value);
// Group folders separated by single backslashes, the name characters otherwise.
// fault: which hint fails (null when it passes).
const wchar_t* folderFault(const std::wstring& value);
// Digits, then more digits after an optional point, or an f: 30, 1.5, 15f.
bool isMove(const std::wstring& value);
// "%f" without its trailing zeros and point.
std::wstring formatNumber(double value);
} // namespace Rule

// A row whose value is the text of its field (an edit or a combo box); a
// required one refuses an empty text.
class DialogItemTextField : public DialogItem {
public:
    DialogItemTextField(std::wstring label, std::wstring value, bool required);
    bool submit() override;

    std::wstring value;
    bool required = false;
    // The hint (a "Message" key) for a text the row refuses, null to take it:
    // a bound of what the value may hold (a name's length, a list's lines).
    std::function<const wchar_t*(const std::wstring&)> check;

protected:
    bool takeText();
};

class DialogItemText : public DialogItemTextField {
public:
    DialogItemText(std::wstring label, std::wstring value, bool required = false);
    void create(DialogHandle dialog, int x, int y, int width, int height) override;
    void update() override;
};

class DialogItemNameText : public DialogItemText {
public:
    DialogItemNameText(std::wstring label, std::wstring value);
    bool submit() override;
};

class DialogItemMoveFrameText : public DialogItemText {
public:
    DialogItemMoveFrameText(std::wstring label, std::wstring value);
    bool submit() override;
};

class DialogItemComboBox : public DialogItemTextField {
public:
    DialogItemComboBox(std::wstring label, std::wstring value, std::vector<std::wstring> choices = {});
    void create(DialogHandle dialog, int x, int y, int width, int height) override;
    // Refills the choices from choiceProvider (when set) and shows the value.
    void update() override;

    std::vector<std::wstring> choices;
    std::function<void(std::vector<std::wstring>&)> choiceProvider;
};

class DialogItemNameComboBox : public DialogItemComboBox {
public:
    using DialogItemComboBox::DialogItemComboBox;
    bool submit() override;
};

class DialogItemNameFolderComboBox : public DialogItemComboBox {
public:
    using DialogItemComboBox::DialogItemComboBox;
    bool submit() override;
};

// A row whose value is one number within min .. max, typed in an edit
// field: an integer (digits only where the range stays at or above zero) or
// a real number.
template <class T>
class DialogItemRange : public DialogItem {
public:
    DialogItemRange(std::wstring label, T value, T min, T max);
    void create(DialogHandle dialog, int x, int y, int width, int height) override;
    bool submit() override;
    void update() override;

    T value{};
    T min{};
    T max{};
};
extern template class DialogItemRange<int>;
extern template class DialogItemRange<double>;
using DialogItemInteger = DialogItemRange<int>;
using DialogItemNumber = DialogItemRange<double>;

class DialogItemListBox : public DialogItem {
public:
    DialogItemListBox(std::wstring label, int index);
    void create(DialogHandle dialog, int x, int y, int width, int height) override;
    bool submit() override;
    // Appends a choice (a "Dialog" table key, translated when shown).
    void addString(const std::wstring& text);
    // The first choice equal to the text becomes the selection; none: no change.
    void selectString(const std::wstring& text);

    int index = 0;
    std::vector<std::wstring> choices;
};

class DialogItemStatic : public DialogItem {
public:
    explicit DialogItemStatic(std::wstring text);
    void create(DialogHandle dialog, int x, int y, int width, int height) override;
    bool submit() override { return true; }
    void update() override {}
    void measure(DialogHandle dialog) override;

    std::wstring text;
    int iconSize = 32;
    uint32_t style = 0; // ControlStyle bits (Border adds 8 pixels to the height)
    Platform::Ui::DialogIcon icon = Platform::Ui::DialogIcon::None;
    bool bold = false;
    ControlHandle iconControl = nullptr;
};

// An accept button (submits) and a decline button (cancels) filling the row.
// The buttons take no keyboard focus unless takesFocus is set: then Tab moves
// between them, Enter presses the one focused, and the decline button has the
// focus first.
class DialogItemConfirmButton : public DialogItem {
public:
    DialogItemConfirmButton(std::wstring acceptText, std::wstring declineText);
    void create(DialogHandle dialog, int x, int y, int width, int height) override;
    bool submit() override { return true; }
    void measure(DialogHandle dialog) override;

    std::wstring acceptText;
    std::wstring declineText;
    bool takesFocus = false;
    int declineWidth = 0;
    ControlHandle declineControl = nullptr;
};

class DialogItemMargin : public DialogItem {
public:
    explicit DialogItemMargin(int height);
    void create(DialogHandle, int, int, int, int) override {}
    bool submit() override { return true; }
    void update() override {}
};

// A shortcut key: the next key pressed in the field (with Ctrl, Shift, Alt).
class DialogItemKeyCode : public DialogItem {
public:
    DialogItemKeyCode(std::wstring label, int code);
    void create(DialogHandle dialog, int x, int y, int width, int height) override;
    bool submit() override { return true; }
    void update() override;

    int code = 0;
    static constexpr wchar_t CueBanner[] = L"キーを入力してください";

private:
    bool onKey(const DialogEvent& event);
};

class DialogItemImageSize : public DialogItem {
public:
    DialogItemImageSize(std::wstring label, int width, int height, int min, int max);
    void create(DialogHandle dialog, int x, int y, int width, int height) override;
    bool submit() override;

    int imageWidth = 0;
    int imageHeight = 0;
    int min = 0;
    int max = 0;
    ControlHandle heightControl = nullptr;
};

} // namespace Dialog
