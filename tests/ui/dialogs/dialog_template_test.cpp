// The dialog framework and its rows, driven for real.
#include "core/text.h"
#include "platform/ui/clipboard.h"
#include "tests/support/test_support.h"
#include "tests/ui/dialogs/dialog_fixture.h"
#include "ui/menus/dialogs/dialog_item.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/window/number_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

using namespace DialogTest;
using Dialog::DialogTemplate;
namespace Key = Platform::Ui::Key;

namespace {
// Adds nothing to the base, only a suite name of its own; every test here still gets a started
// application, a fresh driven count of 0, and a teardown that removes the driver it left
// installed.
struct Framework : DialogFixture {};

// dialogClientSize fills both sizes through references, so the height needs a variable even though
// it is dropped here.
int clientWidth(Ui::DialogHandle dialog)
{
    int w = 0, h = 0;
    Ui::dialogClientSize(dialog, w, h);
    return w;
}
} // namespace

// One template object is created three times with a new driver each time, so this also holds
// create() to being repeatable. It returns true for a submit and false for a cancel.
TEST_F(Framework, AnEmptyDialogIsSmallAndEnterSubmitsItEscapeAndTheCloseBoxCancel)
{
    int w = 0, h = 0;
    bool hasButton = true;
    drive([&](Ui::DialogHandle dialog) {
        Ui::dialogClientSize(dialog, w, h);
        // Looked up while the dialog is open, since the handle is valid only inside the driver;
        // the result goes to a local and is checked after create() returns.
        hasButton = Ui::findControl(dialog, Dialog::IdSubmit) != nullptr;
        Drive::keyToDialog(dialog, Key::Return);
    });
    DialogTemplate empty(L"空");
    EXPECT_TRUE(empty.create());
    EXPECT_EQ(w, 324);
    EXPECT_EQ(h, 18);
    EXPECT_FALSE(hasButton);
    EXPECT_FALSE(empty.showOk);

    drive([](Ui::DialogHandle dialog) { Drive::keyToDialog(dialog, Key::Escape); });
    EXPECT_FALSE(empty.create());
    drive([](Ui::DialogHandle dialog) { Drive::closeBox(dialog); });
    EXPECT_FALSE(empty.create());
    // The count lives in the fixture, not in the driver, so replacing the driver does not reset
    // it: three create() calls give 3.
    EXPECT_EQ(driven, 3);
}

// A refused Enter leaves the dialog open, so one driver can try 0, 50abc and 50 in turn within a
// single create(). Only the last lies in 1 - 100 as a whole number, and it alone ends the loop.
TEST_F(Framework, OneIntegerRowSubmitsOnEnterOnlyWhenValidAndShowsTheRangeHint)
{
    DialogTemplate dialog(L"数値");
    // The returned row pointer stays usable after create(), where the value is read. Its hwnd is
    // used only inside the driver, while the control exists.
    auto* row = dialog.addItem<Dialog::DialogItemInteger>(L"値", 5, 1, 100);
    std::wstring shownHint, junkHint;
    bool openAfterBadEnter = false, openAfterJunk = false;
    drive([&](Ui::DialogHandle d) {
        Drive::replaceText(row->hwnd, L"0");
        Drive::keyToDialog(d, Key::Return);
        openAfterBadEnter = Ui::dialogOpen(d);
        shownHint = hint();
        // A number with more after it is no number: nothing of it is taken.
        Drive::replaceText(row->hwnd, L"50abc");
        Drive::keyToDialog(d, Key::Return);
        openAfterJunk = Ui::dialogOpen(d);
        junkHint = hint();
        Drive::replaceText(row->hwnd, L"50");
        Drive::keyToDialog(d, Key::Return);
    });
    ASSERT_TRUE(dialog.create());
    EXPECT_TRUE(openAfterBadEnter);
    EXPECT_EQ(shownHint, L"値が不正です (1 - 100)");
    EXPECT_TRUE(openAfterJunk);
    EXPECT_EQ(junkHint, L"値が不正です (1 - 100)");
    EXPECT_EQ(row->value, 50);
    EXPECT_FALSE(dialog.showOk);
    EXPECT_FALSE(dialog.ignoreEnter);
}

// With several rows Enter no longer submits and OK checks the rows. The first OK fails because 12
// is outside 1 - 9; after 7 is typed the second passes. The number row drops the blanks round
// 0.25, and the untouched name comes through as it was given.
TEST_F(Framework, ThreeRowsCloseOnlyThroughOkAfterEveryRowPassed)
{
    DialogTemplate dialog(L"三行");
    auto* name = dialog.addItem<Dialog::DialogItemNameText>(L"名前", L"ab");
    auto* count = dialog.addItem<Dialog::DialogItemInteger>(L"数", 3, 1, 9);
    auto* ratio = dialog.addItem<Dialog::DialogItemNumber>(L"比", 0.5, 0.0, 1.0);
    bool openAfterEnter = false, openAfterBadOk = false;
    drive([&](Ui::DialogHandle d) {
        // Sent to the edit control itself rather than to the dialog, so this covers Enter pressed
        // while a field is being typed in.
        Drive::key(name->hwnd, Key::Return);
        openAfterEnter = Ui::dialogOpen(d);
        Drive::replaceText(count->hwnd, L"12");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        openAfterBadOk = Ui::dialogOpen(d);
        Drive::replaceText(count->hwnd, L"7");
        Drive::replaceText(ratio->hwnd, L"  0.25  ");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
    });
    ASSERT_TRUE(dialog.create());
    EXPECT_TRUE(openAfterEnter);
    EXPECT_TRUE(openAfterBadOk);
    EXPECT_TRUE(dialog.showOk && dialog.ignoreEnter && dialog.centre);
    EXPECT_EQ(name->value, L"ab");
    EXPECT_EQ(count->value, 7);
    EXPECT_DOUBLE_EQ(ratio->value, 0.25);
}

// Mode 0 decides by the number of rows: one row has no OK button and submits on Enter, two rows
// have the button and ignore Enter. Mode 1 forces the button even for one row, mode 2 forces Enter
// even for two, and mode 3 gives neither.
TEST_F(Framework, ButtonModesDecideTheOkButtonAndEnter)
{
    struct Case {
        int mode;
        int rows;
        bool ok;
        bool enterSubmits;
    };
    for (const Case& c : {Case{0, 1, false, true}, Case{0, 2, true, false}, Case{1, 1, true, false},
                          Case{2, 2, false, true}, Case{3, 1, false, false}}) {
        DialogTemplate dialog(L"モード");
        dialog.buttonMode = c.mode;
        // Plain text rows accept what they hold, so no row check can refuse Enter and the result
        // depends on the mode and the row count alone.
        for (int i = 0; i < c.rows; ++i)
            dialog.addItem<Dialog::DialogItemText>(L"行", L"x");
        bool ok = false;
        drive([&](Ui::DialogHandle d) {
            ok = Ui::findControl(d, Dialog::IdSubmit) != nullptr;
            Drive::keyToDialog(d, Key::Return);
        });
        // The driver sends nothing but Enter. Where that is ignored, the dialog is still open when
        // the driver returns, and create() is expected to report false, as for a cancel.
        EXPECT_EQ(dialog.create(), c.enterSubmits) << c.mode << "/" << c.rows;
        EXPECT_EQ(ok, c.ok) << c.mode << "/" << c.rows;
    }
}

TEST_F(Framework, CaptionIsCutAt127AndMinWidthHoldsAndCustomButtonsRun)
{
    std::wstring title;
    int w = 0;
    int pressed = 0;
    drive([&](Ui::DialogHandle d) {
        w = clientWidth(d);
        // Button ids count up from FirstButtonId in the order of addButton, so + 1 is the second
        // button. Its action adds 10 and the first one's adds 1, which makes the sum tell which
        // ran: 10 here, 11 if both had. The click does not close the dialog, so Escape has to.
        Drive::click(Ui::findControl(d, Dialog::FirstButtonId + 1));
        Drive::keyToDialog(d, Key::Escape);
    });
    DialogTemplate dialog(std::wstring(200, L'あ'));
    dialog.addItem<Dialog::DialogItemText>(L"", L"");
    dialog.addButton(L"一", [&] { pressed += 1; });
    dialog.addButton(L"二", [&] { pressed += 10; });
    // Made before the dialogs run, so that the line logged by the last create() is captured.
    TestKit::LogCapture log;
    EXPECT_FALSE(dialog.create(600));
    EXPECT_GE(w, 600);
    // The template's width is updated to the client width really used, not left at the 600 asked
    // for.
    EXPECT_EQ(dialog.width, w);
    EXPECT_EQ(pressed, 10);

    // Without a driver and a display the dialog logs its caption (cut) and cancels.
    Ui::setDialogDriver(nullptr);
    // The dialog logs and returns false instead of waiting for input that nobody could give.
    EXPECT_FALSE(dialog.create());
    // Both checks are needed: a longer caption would also contain the 127 characters, so the
    // absence of 128 proves the cut. It counts characters, not bytes; the 127 kana are 381 bytes
    // in UTF-8.
    EXPECT_TRUE(log.contains("INFO|Dialog::DialogTemplate::create|" + System::wideToUtf8(std::wstring(127, L'あ'))));
    EXPECT_FALSE(log.contains(System::wideToUtf8(std::wstring(128, L'あ'))));
}

// The exception is raised deep inside the modal loop, in a button's action or while a row is being
// made, and must reach the caller of create() with its type and message kept.
TEST_F(Framework, WhatARowOrActionThrowsEndsTheDialogAndComesOutOfCreate)
{
    DialogTemplate dialog(L"例外");
    dialog.addButton(L"壊す", [] { throw std::runtime_error("broken action"); });
    drive([](Ui::DialogHandle d) { Drive::click(Ui::findControl(d, Dialog::FirstButtonId)); });
    EXPECT_EQ(TestKit::errorText([&] { dialog.create(); }), "broken action");

    // The driver installed above is still in place and clicks this dialog's first button too. An
    // empty action is accepted by addButton and throws std::bad_function_call only when it is
    // called.
    DialogTemplate empty(L"空の動作");
    empty.addButton(L"無", nullptr);
    EXPECT_THROW(empty.create(), std::bad_function_call);

    // The base row refuses to be made.
    DialogTemplate bare(L"基底");
    bare.addItem<Dialog::DialogItem>(L"行");
    // A driver that does nothing shows that the error needs no input. It also replaces the one
    // that clicks a button, which this dialog does not have.
    drive([](Ui::DialogHandle) {});
    EXPECT_NE(TestKit::errorText([&] { bare.create(); }).find("not implement."), std::string::npos);
}

// Tests the parsers directly, without opening a dialog. The integer limits are tried on both
// sides: 2147483647 is taken, while 2147483648 and -2147483649, each one past the range of int,
// are refused rather than wrapped or clamped.
TEST_F(Framework, IntegerAndNumberRowsReadTheWholeTextOrNothing)
{
    // A text is one number or none: no prefix is taken, full-width forms count as ASCII.
    struct IntegerCase {
        const wchar_t* text;
        bool valid;
        int value;
    } integers[] = {
        {L"  42 ", true, 42},    {L"-7", true, -7},          {L"+8", true, 8},        {L"2147483647", true, INT_MAX},
        {L"４２", true, 42},     {L"－１２", true, -12},     {L"\u3000７", true, 7}, {L"50abc", false, 0},
        {L"1e9", false, 0},      {L"1.0", false, 0},         {L"12 34", false, 0},    {L"0x10", false, 0},
        {L"2147483648", false, 0}, {L"-2147483649", false, 0}, {L"-", false, 0},      {L"", false, 0},
    };
    for (const IntegerCase& c : integers) {
        // No valid case expects -1, so a parser that reports success without writing its result
        // fails the comparison below. For refused text the value is left unchecked.
        int value = -1;
        EXPECT_EQ(Window::NumberText::parseInteger(c.text, value), c.valid) << System::wideToUtf8(c.text);
        if (c.valid) {
            EXPECT_EQ(value, c.value) << System::wideToUtf8(c.text);
        }
    }
    // Too small and too large are treated differently: 1e-400 underflows to 0 and is valid, 1e400
    // overflows and is refused. The words nan and inf and hexadecimal forms, which strtod would
    // accept, are refused as well.
    struct NumberCase {
        const wchar_t* text;
        bool valid;
        double value;
    } numbers[] = {
        {L" 2.5 ", true, 2.5}, {L"-1e300", true, -1e300}, {L".5", true, 0.5},    {L"2.", true, 2.0},
        {L"１．５", true, 1.5}, {L"−3", true, -3.0},       {L"1e-400", true, 0.0}, {L"1e3x", false, 0},
        {L"1e", false, 0},     {L"nan", false, 0},        {L"-inf", false, 0},    {L"1e400", false, 0},
        {L"0x1p3", false, 0},  {L".", false, 0},          {L"   ", false, 0},     {L"1.2.3", false, 0},
    };
    for (const NumberCase& c : numbers) {
        double value = -1;
        EXPECT_EQ(Window::NumberText::parseNumber(c.text, value), c.valid) << System::wideToUtf8(c.text);
        if (c.valid) {
            EXPECT_EQ(value, c.value) << System::wideToUtf8(c.text);
        }
    }
    // Whole numbers lose their decimal point, and long fractions are shortened: 31/30 is
    // 1.0333333... and comes out as 1.033333.
    EXPECT_EQ(Dialog::Rule::formatNumber(30.0), L"30");
    EXPECT_EQ(Dialog::Rule::formatNumber(29.97), L"29.97");
    EXPECT_EQ(Dialog::Rule::formatNumber(31.0 / 30.0), L"1.033333");
}

// Each case opens a dialog with a single row, types one text and presses Enter. A passing text
// submits and shows no hint; a failing one keeps the dialog open with the row's own hint.
TEST_F(Framework, RowRulesAsOneTable)
{
    // Picks the row type, and for the two integer kinds the range as well: Integer is 1 - 100,
    // Negative is -60 - 0.
    enum Kind { Text, Required, Name, Folder, Move, Integer, Negative, Number };
    struct Case {
        Kind kind;
        const wchar_t* typed;
        bool passes;
        const wchar_t* hint;
    };
    // These two strings must outlive the table, which keeps only their c_str() pointers.
    const std::wstring nameHint = std::wstring(Dialog::HintInvalidChars) + L" " + Dialog::NameCharList;
    const std::wstring folderHint = std::wstring(Dialog::HintInvalidChars) + L" " + Dialog::FolderCharList;
    const Case cases[] = {
        {Text, L"", true, L""},
        {Required, L"", false, L"必須項目です"},
        {Name, L"ab", true, L""},
        {Name, L"a.b", false, nameHint.c_str()},
        {Folder, L"A\\B", true, L""},
        {Folder, L"\\A", false, L"フォーマットが正しくありません"},
        {Folder, L"A\\", false, L"フォーマットが正しくありません"},
        {Folder, L"A\\\\B", false, L"フォーマットが正しくありません"},
        {Folder, L"A/B", false, folderHint.c_str()},
        {Folder, L"", true, L""},
        {Move, L"15f", true, L""},
        {Move, L"1.25", true, L""},
        {Move, L"30", true, L""},
        {Move, L"1.", false, L"値が不正です"},
        {Move, L"f", false, L"値が不正です"},
        {Move, L"1/2", false, L"値が不正です"},
        {Integer, L"0", false, L"値が不正です (1 - 100)"},
        {Integer, L"-5", false, L"値が不正です (1 - 100)"}, // every character typed stays
        {Integer, L"1e9", false, L"値が不正です (1 - 100)"},
        {Integer, L"４２", true, L""},
        {Negative, L"-60", true, L""},
        {Negative, L"-61", false, L"値が不正です (-60 - 0)"},
        {Number, L" 2.5 ", true, L""},
        {Number, L"nan", false, L"値が不正です (0 - 10)"},
        {Number, L"-1e300", false, L"値が不正です (0 - 10)"},
        {Number, L"", false, L"値が不正です (0 - 10)"},
    };
    for (const Case& c : cases) {
        DialogTemplate dialog(L"規則");
        Dialog::DialogItem* row = nullptr;
        switch (c.kind) {
        case Text: row = dialog.addItem<Dialog::DialogItemText>(L"文字", L"x"); break;
        case Required: row = dialog.addItem<Dialog::DialogItemText>(L"名前", L"x", true); break;
        case Name: row = dialog.addItem<Dialog::DialogItemNameText>(L"名前", L"x"); break;
        case Folder: row = dialog.addItem<Dialog::DialogItemNameFolderComboBox>(L"ラベル", L"x"); break;
        case Move: row = dialog.addItem<Dialog::DialogItemMoveFrameText>(L"移動", L"x"); break;
        case Integer: row = dialog.addItem<Dialog::DialogItemInteger>(L"整数", 3, 1, 100); break;
        case Negative: row = dialog.addItem<Dialog::DialogItemInteger>(L"整数", -3, -60, 0); break;
        case Number: row = dialog.addItem<Dialog::DialogItemNumber>(L"数", 1.0, 0.0, 10.0); break;
        }
        std::wstring shown;
        std::wstring text;
        drive([&](Ui::DialogHandle d) {
            const std::wstring typed = c.typed;
            // An empty text counts as ASCII, because all_of is true for an empty range, so it is
            // typed as an empty replacement and the clipboard is not touched.
            if (std::all_of(typed.begin(), typed.end(), [](wchar_t ch) { return ch < 0x80; })) {
                Drive::replaceText(row->hwnd, typed);
            } else {
                // Full-width text comes pasted (number rows take no input method).
                Platform::Ui::setClipboardText(typed);
                // Empties the field first, so that the paste leaves the typed text alone and not
                // the starting value joined to it.
                Drive::replaceText(row->hwnd, L"");
                Drive::key(row->hwnd, 'V', Platform::Ui::TestInput::Control);
            }
            // Read before Enter, since a passing row closes the dialog and the control goes with
            // it.
            text = Ui::controlText(row->hwnd);
            Drive::keyToDialog(d, Key::Return);
            shown = hint();
            // The tool tips are one shared object. A hint left showing would be read again by the
            // next case, which may expect none.
            Window::ToolTips::get().hide();
        });
        EXPECT_EQ(dialog.create(), c.passes) << System::wideToUtf8(c.typed);
        EXPECT_EQ(shown, c.hint) << System::wideToUtf8(c.typed);
        // Number rows must show exactly what was typed, even when it is refused: a minus sign is
        // not filtered out, and full-width digits are read as 42 but not rewritten in the field.
        if (c.kind == Integer || c.kind == Negative || c.kind == Number) {
            EXPECT_EQ(text, c.typed);
        }
    }
}

// A code is the key in the low byte plus modifier bits: 0x1000 for Alt, 0x2000 for Shift and
// 0x4000 for Control. Control+Shift+A is therefore 0x4000 + 0x2000 + 0x41 = 0x6041.
TEST_F(Framework, KeyRowTakesTheNextKeyWithItsModifiers)
{
    struct Case {
        int key;
        uint32_t modifiers;
        int code;
    };
    const Case cases[] = {
        {'A', Platform::Ui::TestInput::Control | Platform::Ui::TestInput::Shift, 0x6041},
        {Key::Control, Platform::Ui::TestInput::Control, 0x77}, // a modifier alone: unchanged
        {Key::Tab, 0, Key::Tab},
        {Key::Escape, 0, 0}, // taken as a key (it has no name): the dialog stays
        {Key::Space, Platform::Ui::TestInput::Shift, 0x2000 | Key::Space},
        {Key::Return, Platform::Ui::TestInput::Alt, 0x1000 | Key::Return},
    };
    for (const Case& c : cases) {
        DialogTemplate dialog(L"キー");
        // Starts from a code that no pressed key in the table gives, so the modifier-only case can
        // show that the old code was kept even though the field was emptied on focus.
        auto* row = dialog.addItem<Dialog::DialogItemKeyCode>(L"キー", 0x77);
        // The second row gives the dialog its OK button, which the driver clicks; with one row
        // there would be none to find.
        dialog.addItem<Dialog::DialogItemText>(L"次", L"");
        std::wstring focusedText, placeholderShownText;
        bool stillOpen = false;
        drive([&](Ui::DialogHandle d) {
            focusedText = Ui::controlText(row->hwnd); // the first row has the focus: emptied
            Drive::key(row->hwnd, c.key, c.modifiers);
            // Tab, Escape and Enter would normally move the focus or end the dialog. The row has
            // to take them first, so the dialog must still be open here.
            stillOpen = Ui::dialogOpen(d);
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        });
        ASSERT_TRUE(dialog.create());
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(focusedText, L"");
        EXPECT_EQ(row->code, c.code) << c.key;
    }
    // A key without a name stores no key and shows nothing.
    DialogTemplate dialog(L"キー");
    auto* row = dialog.addItem<Dialog::DialogItemKeyCode>(L"キー", 0x41);
    // Starts as something other than the expected empty text, so the check fails if the driver
    // never ran.
    std::wstring shown = L"?";
    drive([&](Ui::DialogHandle d) {
        Drive::key(row->hwnd, 0xFF);
        shown = Ui::controlText(row->hwnd);
        Drive::keyToDialog(d, Key::Escape); // consumed by the row: the dialog stays
        EXPECT_TRUE(Ui::dialogOpen(d));
    });
    EXPECT_FALSE(dialog.create());
    // The code is 0 although the dialog was not submitted: this row stores a key as it is pressed,
    // and cancelling does not bring back 0x41.
    EXPECT_EQ(row->code, 0);
    EXPECT_EQ(shown, L"");
}

// Choices are numbered from 0 in the order added, so the second is 1 and an unknown name leaves it
// at 1. The driver reads that 1 from the control, selects 2, and the row holds 2 after OK.
TEST_F(Framework, ListRowsKeepTheirChoiceAndStaticRowsMeasureTheirText)
{
    DialogTemplate dialog(L"一覧");
    auto* list = dialog.addItem<Dialog::DialogItemListBox>(L"種類", 0);
    for (const wchar_t* choice : {L"甲", L"乙", L"丙"})
        list->addString(choice);
    list->selectString(L"乙");
    list->selectString(L"丁"); // no such choice: kept
    auto* text = dialog.addItem<Dialog::DialogItemStatic>(L"説明\n二行目");
    // Set before create(), which measures the text, so that the border is part of the height
    // checked at the end.
    text->style = Platform::Ui::ControlStyle::Border;
    auto* margin = dialog.addItem<Dialog::DialogItemMargin>(8);
    int shownIndex = -1;
    drive([&](Ui::DialogHandle d) {
        shownIndex = Ui::selectedChoice(list->hwnd);
        Ui::selectChoice(list->hwnd, 2);
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
    });
    ASSERT_TRUE(dialog.create());
    EXPECT_EQ(shownIndex, 1);
    EXPECT_EQ(list->index, 2);
    EXPECT_EQ(margin->height, 8);
    // A lower bound rather than an exact height, as the font decides the real one; a row measured
    // for one line only would fall short of it.
    EXPECT_GT(text->height, 2 * dialog.lineHeight - 8); // two lines and the border
}
