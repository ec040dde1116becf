// The frame length, scene, trust and grid dialogs, driven for real.
#include "core/module_trust_list.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "tests/project/edit_fixture.h"
#include "tests/ui/dialogs/dialog_fixture.h"
#include "ui/menus/dialogs/grid_dialog.h"
#include "ui/menus/dialogs/trust_dialogs.h"
#include "ui/menus/dialogs/input_dialog.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <tuple>
#include "project/model/frame_rate.h"

using namespace DialogTest;
namespace Key = Platform::Ui::Key;

namespace {
struct Inputs : DialogFixture {};

// The text the other field shows after typing into one.
struct Exchange {
    // The frame rate as a fraction, rate / scale: 30000 / 1001 is about 29.97 frames per second.
    int rate, scale;
    bool intoSeconds;
    const wchar_t* typed;
    const wchar_t* other;
};
} // namespace

TEST_F(Inputs, SecondsAndFramesFollowEachOtherAtTheSceneRate)
{
    // Seconds × rate / scale gives frames: 2.5 × 30 = 75, and 1 second at 29.97 fps is rounded to
    // 30, not cut to 29. The other way, 31 / 30 shows six decimals and 300 × 1001 / 30000 is
    // exactly 10.01. Text that is no number, or no text at all, empties the other field instead of
    // leaving an old value in it.
    const Exchange cases[] = {
        {30, 1, true, L"2.5", L"75"},          {30, 1, false, L"31", L"1.033333"},
        {30000, 1001, true, L"1", L"30"},      {30, 1, true, L"a", L""},
        {30, 1, false, L"", L""},             {30000, 1001, false, L"300", L"10.01"},
    };
    for (const Exchange& c : cases) {
        Dialog::FrameLengthDialog dialog;
        dialog.title = L"指定時間に移動";
        dialog.frames = 12;
        dialog.videoRate = c.rate;
        dialog.videoScale = c.scale;
        std::wstring startSeconds, other;
        drive([&](Ui::DialogHandle d) {
            startSeconds = Ui::controlText(dialog.secondsRow->hwnd);
            Ui::ControlHandle into = c.intoSeconds ? dialog.secondsRow->hwnd : dialog.framesRow->hwnd;
            Drive::replaceText(into, c.typed);
            // The other field is read straight after the typing, with nothing submitted in
            // between: the fields follow each other as the text changes.
            other = Ui::controlText(c.intoSeconds ? dialog.framesRow->hwnd : dialog.secondsRow->hwnd);
            Drive::keyToDialog(d, Key::Escape);
        });
        EXPECT_FALSE(dialog.show());
        // The 12 frames set before opening, converted at each rate: 12 / 30 = 0.4 and 12 × 1001 /
        // 30000 = 0.4004.
        EXPECT_EQ(startSeconds, c.rate == 30 ? L"0.4" : L"0.4004");
        EXPECT_EQ(other, c.other) << System::wideToUtf8(c.typed);
    }
}

TEST_F(Inputs, EnterSubmitsBothRowsAndTheSecondsLimitHoldsPast32Bits)
{
    Dialog::FrameLengthDialog dialog;
    dialog.videoRate = 30000;
    dialog.videoScale = 1001;
    // 2000000000 frames at 29.97 fps; the product 2000000000 × 1001 passes 32 bits.
    EXPECT_NEAR(dialog.secondsLimit(), 66733333.333, 0.001);
    // Both flags start at the opposite of what is expected, so the test can't pass if the driver
    // never runs.
    bool refused = false;
    bool hasOk = true;
    drive([&](Ui::DialogHandle d) {
        hasOk = Ui::findControl(d, Dialog::IdSubmit) != nullptr;
        // 66733334 lies just above the limit of 66733333.33, so Enter must leave the dialog open
        // and show the range. The next whole second below is accepted.
        Drive::replaceText(dialog.secondsRow->hwnd, L"66733334");
        Drive::keyToDialog(d, Key::Return);
        refused = Ui::dialogOpen(d) && hint() == L"値が不正です (0 - 66733333.33333334)";
        Drive::replaceText(dialog.secondsRow->hwnd, L"66733333");
        Drive::keyToDialog(d, Key::Return);
    });
    ASSERT_TRUE(dialog.show());
    // This dialog has no OK button, which is why Enter in a field submits it. The scene dialog
    // below shows the opposite case.
    EXPECT_FALSE(hasOk);
    EXPECT_TRUE(refused);
    // 66733333 × 30000 / 1001 is about 1999999990.01, rounded to a whole frame. It stays below the
    // 2000000000 that the limit stands for.
    EXPECT_EQ(dialog.frames, 1999999990);
}

// A hint about a refused value goes with its dialog, however it ends
// (Escape, the close box): it does not stay over the window below.
TEST_F(Inputs, AHintAboutARefusedValueGoesWithItsDialog)
{
    for (const bool closeBox : {false, true}) {
        Dialog::FrameLengthDialog dialog;
        dialog.videoRate = 30;
        dialog.videoScale = 1;
        std::wstring shown;
        drive([&](Ui::DialogHandle d) {
            // At 30 fps the limit is 2000000000 / 30, about 66666667 seconds, so this value is
            // refused and a hint appears.
            Drive::replaceText(dialog.secondsRow->hwnd, L"999999999");
            Drive::keyToDialog(d, Key::Return);
            shown = hint();
            if (closeBox)
                Drive::closeBox(d);
            else
                Drive::keyToDialog(d, Key::Escape);
        });
        EXPECT_FALSE(dialog.show());
        // Without this check the next one would also pass if no hint had ever been shown.
        EXPECT_FALSE(shown.empty()) << "no hint about the value past the range";
        EXPECT_EQ(hint(), L"") << (closeBox ? "after the close box" : "after Escape");
    }
}

TEST_F(Inputs, SceneDialogRowsFollowWhatIsAsked)
{
    Dialog::SceneDialog nameOnly;
    nameOnly.title = L"シーンを作成";
    // With every optional part switched off, only the name row is left, at index 0. There is then
    // no OK button, and Enter submits.
    nameOnly.withSize = nameOnly.withRate = nameOnly.withAudio = false;
    bool ok = true;
    drive([&](Ui::DialogHandle d) {
        ok = Ui::findControl(d, Dialog::IdSubmit) != nullptr;
        Drive::replaceText(nameOnly.items[0]->hwnd, L"Scene 2");
        Drive::keyToDialog(d, Key::Return);
    });
    ASSERT_TRUE(nameOnly.show());
    EXPECT_FALSE(ok);
    EXPECT_EQ(nameOnly.values.name, L"Scene 2");

    // Left at its defaults, the dialog has all four rows: name, size, frame rate and audio rate,
    // at indexes 0 to 3. It then has an OK button, and Enter no longer submits.
    Dialog::SceneDialog all;
    all.title = L"シーンの設定";
    all.values.name = L"Root";
    std::wstring rateHint;
    drive([&](Ui::DialogHandle d) {
        ok = Ui::findControl(d, Dialog::IdSubmit) != nullptr;
        Drive::keyToDialog(d, Key::Return); // no effect with an OK button
        EXPECT_TRUE(Ui::dialogOpen(d));
        // The cast is unchecked and relies on the size row being at index 1; a change in the order
        // of the rows has to be followed here.
        auto* size = static_cast<Dialog::DialogItemImageSize*>(all.items[1].get());
        Drive::replaceText(size->heightControl, L"720");
        // Below the smallest rate of 0.001, so the first click on OK is refused and the dialog
        // stays open with what was already typed. The height of 720 survives this and arrives with
        // the second click.
        Drive::replaceText(all.items[2]->hwnd, L"0.0005");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        rateHint = hint();
        Drive::replaceText(all.items[2]->hwnd, L"29.97");
        Drive::replaceText(all.items[3]->hwnd, L"48000");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
    });
    ASSERT_TRUE(all.show());
    EXPECT_TRUE(ok);
    EXPECT_EQ(all.items.size(), 4u);
    EXPECT_EQ(rateHint, L"値が不正です (0.001 - 1000)");
    EXPECT_EQ(all.values.height, 720);
    // Only the height was typed; the width keeps its default.
    EXPECT_EQ(all.values.width, 1920);
    // The rate is stored as a fraction, and the tolerance asks for the typed 29.97 itself. A pair
    // equal to 2997 / 100 passes, while the usual 30000 / 1001, about 29.97003, would not.
    EXPECT_NEAR(Edit::getFrameRateValue(all.values.videoRate, all.values.videoScale), 29.97, 1e-9);
    EXPECT_EQ(all.values.audioRate, 48000);
}

TEST_F(Inputs, TheTrustPromptEndsOnlyThroughItsButtonsEscapeAndTheCloseBox)
{
    const std::wstring path = L"/home/user/.local/share/velmora2/Plugin/" + std::wstring(60, L'x') + L".vmi2";
    struct Case {
        int action; // 0 accept, 1 decline, 2 Escape, 3 close box
        bool trusted;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}}) {
        Dialog::ConfirmTrustModule prompt;
        bool openAfterEnter = false;
        int clientWidth = 0, pathWidth = 0, pathHeight = 0;
        drive([&](Ui::DialogHandle d) {
            // Each case starts with Enter, which must do nothing here, so the prompt is still open
            // for the action under test.
            Drive::keyToDialog(d, Key::Return);
            openAfterEnter = Ui::dialogOpen(d);
            int h = 0;
            Ui::dialogClientSize(d, clientWidth, h);
            // Measured inside the driver, as it needs the open dialog. The path is made long on
            // purpose, so that it decides how wide the dialog has to be.
            Ui::measureDialogText(d, path, true, pathWidth, pathHeight);
            switch (c.action) {
            case 0: Drive::click(Ui::findControl(d, Dialog::IdSubmit)); break;
            case 1: Drive::click(Ui::findControl(d, Dialog::IdCancel)); break;
            case 2: Drive::keyToDialog(d, Key::Escape); break;
            default: Drive::closeBox(d);
            }
        });
        EXPECT_EQ(prompt.show(path), c.trusted) << c.action;
        EXPECT_TRUE(openAfterEnter);
        // The 24 stands for the two side margins of 12 that the margin test below checks; the 8 is
        // left for the frame.
        EXPECT_GE(clientWidth, pathWidth + 24 + 8); // the whole path, in its frame
        EXPECT_TRUE(prompt.centre && prompt.ignoreEnter && !prompt.showOk);
    }
}

TEST_F(Inputs, TheFileCodeQuestionNamesTheFileAndTakesEnterOnTheFocusedButton)
{
    const std::wstring path = L"/home/user/作品/" + std::wstring(50, L'y') + L".vmp2";
    struct Case {
        const char* keys;
        bool allowed;
    };
    // Enter first presses "実行しない"; Tab moves to the other button.
    for (const Case& c : {Case{"enter", false}, Case{"tab enter", true}, Case{"tab tab enter", false},
                          Case{"tab space", true}, Case{"tab escape", false}}) {
        Dialog::ConfirmTrustFile question;
        std::vector<std::wstring> texts;
        drive([&](Ui::DialogHandle d) {
            for (Ui::ControlHandle control : Ui::dialogControls(d))
                texts.push_back(Ui::controlText(control));
            // Takes one word at a time off the front: "tab enter" yields "tab" and leaves "enter".
            // For the last word find() returns npos, so substr() takes all of it, and the rest
            // becomes empty and ends the loop.
            for (std::string keys = c.keys; !keys.empty();) {
                const std::string key = keys.substr(0, keys.find(' '));
                keys = keys.size() > key.size() ? keys.substr(key.size() + 1) : "";
                if (key == "tab")
                    Drive::tab(d);
                else
                    Drive::keyToDialog(d, key == "enter" ? Key::Return : key == "space" ? Key::Space : Key::Escape);
            }
        });
        EXPECT_EQ(question.show(path), c.allowed) << c.keys;
        // The path must be the entire text of one control, so a shortened path or one embedded in
        // a sentence fails.
        EXPECT_NE(std::find(texts.begin(), texts.end(), path), texts.end()) << "the file, whole";
        EXPECT_NE(std::find(texts.begin(), texts.end(), L"下記のファイルにはスクリプトが含まれています"), texts.end());
    }
}

// The questions about code from a file or a new module keep the same margin
// on the right as on the left, whichever row is widest (the long text line,
// the framed path, the buttons): by the controls' rectangles and by what
// shows (the outermost painted columns of a grab).
TEST_F(Inputs, TheCodeQuestionsKeepEqualMarginsLeftAndRight)
{
    const std::wstring shortPath = L"/tmp/作品.vmp2";
    const std::wstring longPath = L"/home/user/作品/" + std::wstring(90, L'y') + L".vmp2";
    for (bool module : {false, true})
        for (const std::wstring& path : {shortPath, longPath}) {
            SCOPED_TRACE(std::string(module ? "module " : "file ") + System::wideToUtf8(path));
            // `left` starts at the largest int and `right` at 0, so the first control sets both.
            // The ink columns start at -1, meaning not found yet, which also keeps the scans below
            // running.
            int width = 0, height = 0, left = INT_MAX, right = 0, inkLeft = -1, inkRight = -1;
            drive([&](Ui::DialogHandle d) {
                Ui::dialogClientSize(d, width, height);
                for (Ui::ControlHandle control : Ui::dialogControls(d)) {
                    int l = 0, t = 0, r = 0, b = 0;
                    Ui::controlClientRect(control, l, t, r, b);
                    left = std::min(left, l);
                    right = std::max(right, r);
                }
                int w = 0, h = 0;
                const std::vector<uint8_t> pixels = Drive::grab(d, w, h);
                // Compares a pixel with the one at (1, 1), which stands for the dialog's
                // background. The differences of three colour channels are added up, and a sum of
                // 60 or less counts as background, so faint shading isn't taken for paint.
                auto differs = [&](int x, int y) {
                    const uint8_t* p = pixels.data() + (size_t(y) * w + x) * 4;
                    const uint8_t* corner = pixels.data() + (size_t(1) * w + 1) * 4;
                    return std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) > 60;
                };
                // Goes column by column from the left and stops at the first column with a painted
                // pixel; the loop after it does the same from the right.
                for (int x = 0; x < w && inkLeft < 0; ++x)
                    for (int y = 0; y < h && inkLeft < 0; ++y)
                        if (differs(x, y))
                            inkLeft = x;
                for (int x = w - 1; x >= 0 && inkRight < 0; --x)
                    for (int y = 0; y < h && inkRight < 0; ++y)
                        if (differs(x, y))
                            inkRight = x;
                Drive::keyToDialog(d, Key::Escape);
            });
            EXPECT_FALSE(module ? Dialog::ConfirmTrustModule().show(path) : Dialog::ConfirmTrustFile().show(path));
            ASSERT_GT(width, 0);
            EXPECT_EQ(left, 12);
            // `right` is an edge, so the margin is simply width - right. The ink positions below
            // are pixel columns, which need one more subtracted: in a width of 400, ink from
            // column 12 to column 387 leaves 12 on both sides, as 400 - 1 - 387 = 12.
            EXPECT_EQ(width - right, left) << "control margins";
            ASSERT_GE(inkLeft, 0);
            EXPECT_NEAR(width - 1 - inkRight, inkLeft, 1) << "painted margins";
        }
}

namespace {
// A button's rectangle in the dialog's client pixels.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Box boxOf(Ui::ControlHandle button)
{
    Box b;
    Ui::controlClientRect(button, b.left, b.top, b.right, b.bottom);
    return b;
}

// Pixels of the band two to four pixels inside a button's left and top edges,
// where the focus ring lies, from a grab of the dialog.
std::vector<std::array<int, 3>> ringBand(const std::vector<uint8_t>& pixels, int width, const Box& b)
{
    std::vector<std::array<int, 3>> band;
    auto at = [&](int x, int y) {
        const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4; // BGRA
        // Stored as red, green, blue, so that index 2 is blue in ringChange.
        band.push_back({p[2], p[1], p[0]});
    };
    for (int y = b.top + 6; y < b.bottom - 6; ++y)
        for (int x = b.left + 2; x < b.left + 4; ++x)
            at(x, y);
    for (int x = b.left + 8; x < b.right - 8; ++x)
        for (int y = b.top + 2; y < b.top + 4; ++y)
            at(x, y);
    return band;
}

// How many band pixels differ by more than 60 in some channel, and how many of
// the first band's are clearly blue (the highlight, not the grey body).
std::pair<int, int> ringChange(const std::vector<std::array<int, 3>>& focused,
                               const std::vector<std::array<int, 3>>& plain)
{
    int changed = 0, blue = 0;
    for (size_t i = 0; i < focused.size() && i < plain.size(); ++i) {
        int most = 0;
        for (int c = 0; c < 3; ++c)
            most = std::max(most, std::abs(focused[i][c] - plain[i][c]));
        changed += most > 60;
        blue += focused[i][2] > focused[i][0] + 60;
    }
    return {changed, blue};
}
} // namespace

TEST_F(Inputs, TheFocusedButtonShowsARingInTheHighlightColourWhereverTheFocusCameFrom)
{
    // The question focuses "実行しない" itself when it opens; Tab moves the focus
    // to the other button, and the ring goes with it.
    Dialog::ConfirmTrustFile question;
    std::vector<uint8_t> opened, tabbed;
    int width = 0, height = 0, w2 = 0, h2 = 0;
    Box accept, decline;
    bool openedOnDecline = false, focusMoved = false;
    drive([&](Ui::DialogHandle d) {
        Ui::ControlHandle acceptButton = Ui::findControl(d, Dialog::IdSubmit);
        Ui::ControlHandle declineButton = Ui::findControl(d, Dialog::IdCancel);
        if (!acceptButton || !declineButton)
            return;
        accept = boxOf(acceptButton);
        decline = boxOf(declineButton);
        // The dialog's window becomes active on the next turns of the loop.
        for (int i = 0; i < 50 && Drive::focused(d) != declineButton; ++i)
            Platform::Ui::TestInput::wait(10);
        openedOnDecline = Drive::focused(d) == declineButton;
        // One grab before Tab and one after it. In each, one button has the focus and the other is
        // plain, so the two grabs serve as each other's comparison.
        opened = Drive::grab(d, width, height);
        Drive::tab(d);
        focusMoved = Drive::focused(d) == acceptButton;
        tabbed = Drive::grab(d, w2, h2);
        Drive::keyToDialog(d, Key::Escape);
    });
    EXPECT_FALSE(question.show(L"/tmp/作品.vmp2"));
    ASSERT_TRUE(openedOnDecline && focusMoved);
    // Both bands are cut out with the same width and boxes, which holds only if the dialog kept
    // its size between the grabs.
    ASSERT_TRUE(width > 0 && width == w2 && height == h2);
    for (auto [name, button, focusedGrab, plainGrab] :
         {std::tuple{"decline", decline, &opened, &tabbed}, std::tuple{"accept", accept, &tabbed, &opened}}) {
        const auto focused = ringBand(*focusedGrab, width, button);
        const auto [changed, blue] = ringChange(focused, ringBand(*plainGrab, width, button));
        // Makes sure there is a real sample: with an empty band, the two checks below would
        // compare 0 with 0 and pass.
        ASSERT_GT(focused.size(), 100u) << name;
        // The ring runs along the whole band, not a dotted hint.
        EXPECT_GE(changed * 10, int(focused.size()) * 9) << name;
        EXPECT_GE(blue * 10, int(focused.size()) * 9) << name;
    }
}

namespace {
// These tests need a scene to edit, so they build on the edit fixture and set the dialog driver
// themselves. The destructor removes it, because the drivers capture local variables of the test
// that are gone by then.
struct Grid : EditTest::EditFixture {
    ~Grid() override { Ui::setDialogDriver(nullptr); }
};
} // namespace

TEST_F(Grid, GridDialogStoresNormalisedAxesAndItsCancelOpensNoTransaction)
{
    Setting::SettingService* settings = Setting::SettingService::Get();
    ASSERT_TRUE(settings);
    int transactions = 0;
    // Counts the edit notifications; the count shows how many times the dialog really changed the
    // project.
    events().editChanged.push_back([&](const auto&...) { ++transactions; });
    std::wstring widthHint, listHint;
    Ui::setDialogDriver([&](Ui::DialogHandle d) {
        std::vector<Ui::ControlHandle> edits;
        for (Ui::ControlHandle c : Ui::dialogControls(d))
            if (Ui::controlType(c) == Ui::ControlType::Edit)
                edits.push_back(c);
        ASSERT_EQ(edits.size(), 4u);
        // Just below the smallest width of 8. The dialog stays open after each refusal, so a
        // single driver call can go through two refused attempts and an accepted one.
        Drive::replaceText(edits[0], L"7");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        widthHint = DialogTest::DialogFixture::hint();
        Drive::replaceText(edits[0], L"64");
        // A part that is no number is refused, not dropped with what follows it.
        Drive::replaceText(edits[2], L"10,-20,x,5");
        // An empty list is a valid entry: it stays empty through the final, accepted click and is
        // stored as no lines for that axis.
        Drive::replaceText(edits[3], L"");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        listHint = DialogTest::DialogFixture::hint();
        // The space after the comma is accepted, and so is the negative number.
        Drive::replaceText(edits[2], L"10, -20");
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
    });
    ASSERT_TRUE(Dialog::GridDialog().show());
    EXPECT_EQ(widthHint, L"値が不正です (8 - 10000)");
    EXPECT_EQ(listHint, L"フォーマットが正しくありません");
    EXPECT_EQ(scene().gridWidth, 64);
    EXPECT_EQ(scene().gridX, (std::vector<int>{10, -20}));
    EXPECT_TRUE(scene().gridY.empty());
    EXPECT_EQ(settings->gridWidth, 64);
    // The accepted values go both to the scene, as numbers, and to the settings, where each axis
    // is a text. The expected text is built from the scene's list, so the check doesn't depend on
    // how the separators are written.
    EXPECT_EQ(settings->gridX, Edit::intListToString(scene().gridX));
    EXPECT_EQ(settings->gridY, L"");
    // Three clicks on OK but a single change: the two refused attempts must not have touched the
    // project.
    EXPECT_EQ(transactions, 1);

    // Replaces the first driver, so the second dialog is only cancelled. The count and the width
    // then have to be the same as before.
    Ui::setDialogDriver([&](Ui::DialogHandle d) { Drive::keyToDialog(d, Key::Escape); });
    EXPECT_FALSE(Dialog::GridDialog().show());
    EXPECT_EQ(transactions, 1);
    EXPECT_EQ(scene().gridWidth, 64);
}
