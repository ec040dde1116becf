// Dialogs on a real X display (Xvfb), as a person sees them: the shortcut key
// dialog with a key cell being edited, a menu definition dialog with labels
// and check boxes, the log settings dialog and the trust prompt, checked region
// by region (the screenshots stay among the test artefacts), and where dialogs
// open, read back from the X server. Run by on_xvfb.sh (label "xvfb").
#include "core/logger_service.h"
#include "core/menu_define.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "platform/ui/surface.h"
#include "tests/ui/dialogs/dialog_fixture.h"
#include "tests/ui/screen_capture.h"
#include "ui/menus/dialogs/trust_dialogs.h"
#include "ui/menus/dialogs/menu_define_dialog.h"
#include "ui/menus/dialogs/setting_dialogs.h"
#include "ui/menus/dialogs/shortcut_key_dialog.h"
#include "ui/window/base_menu.h"
#include "ui/window/shortcut_manager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace DialogTest;
using XvfbTest::Screenshot;
using Platform::Ui::TestInput::Control;
using Platform::Ui::TestInput::Shift;

namespace {

struct OnTheDisplay : ::testing::Environment {
    void SetUp() override
    {
        if (const char* display = std::getenv("DISPLAY"); display && *display)
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new OnTheDisplay);

struct DialogsOnDisplay : DialogFixture {
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
        DialogFixture::SetUp();
    }
};

// Screen pixels of a point of the dialog's client area.
struct ClientOrigin {
    explicit ClientOrigin(Ui::ControlHandle anyControl)
    {
        int sl = 0, st = 0, sr = 0, sb = 0, cl = 0, ct = 0, cr = 0, cb = 0;
        Ui::controlScreenRect(anyControl, sl, st, sr, sb);
        Ui::controlClientRect(anyControl, cl, ct, cr, cb);
        x = sl - cl;
        y = st - ct;
    }
    int x = 0, y = 0;
};

// Pixels in the rectangle (screen) that differ from its top-left corner's.
int ink(const Screenshot& shot, int left, int top, int right, int bottom)
{
    const uint32_t back = shot.at(left, top);
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += shot.at(x, y) != back;
    return count;
}

// Pixels darker than mid grey in the rectangle (left, top, right, bottom; screen).
int dark(const Screenshot& shot, const int* r)
{
    int count = 0;
    for (int y = r[1]; y < r[3]; ++y)
        for (int x = r[0]; x < r[2]; ++x) {
            const uint32_t c = shot.at(x, y);
            count += ((c >> 16 & 0xFF) * 299 + (c >> 8 & 0xFF) * 587 + (c & 0xFF) * 114) / 1000 < 128;
        }
    return count;
}

class Define final : public Menu::MenuDefineBase {
public:
    Define(const wchar_t* name, int order, const wchar_t* label, bool visible)
        : MenuDefineBase("ShotMenu", name, order, label, visible), name_(name)
    {
    }
    ~Define() = default;
    const wchar_t* getName() const override { return name_.c_str(); }

private:
    std::wstring name_;
};

class ShotMenuDialog : public Dialog::MenuDefineDialog<Define> {
public:
    ShotMenuDialog() : MenuDefineDialog(L"オブジェクト追加メニューの設定", "ShotMenuDialog") {}
    std::vector<Define*> defines;

protected:
    void createLines(std::vector<std::unique_ptr<Dialog::DialogItemListViewBase::Item>>& lines) override
    {
        addLines(lines, defines);
    }
};

} // namespace

TEST_F(DialogsOnDisplay, TheShortcutKeyDialogShowsNamesKeysAndTheKeyFieldOverItsCell)
{
    System::ServiceStack services;
    services.acquire<Setting::SettingService>();
    services.acquire<Window::ShortcutManager>();
    Window::ShortcutManager& manager = *Window::ShortcutManager::Get();
    const std::pair<const wchar_t*, int> shortcuts[] = {
        {L"ファイル:新規作成", 0x404E}, {L"ファイル:開く", 0x404F},   {L"ファイル:上書き保存", 0x4053},
        {L"編集:元に戻す", 0x405A},     {L"編集:やり直し", 0x605A},   {L"編集:切り取り", 0x4058},
        {L"編集:コピー", 0x4043},       {L"編集:貼り付け", 0x4056},   {L"表示:再生/停止", 0x20},
        {L"表示:次のフレーム", 0x27},   {L"表示:前のフレーム", 0x25}, {L"表示:拡大", 0},
    };
    for (const auto& [name, code] : shortcuts)
        manager.registerShortcut(name, code, [] {}, nullptr, 0);

    Dialog::ShortcutKeyDialog dialog;
    Screenshot shot;
    int okLeft = 0, okTop = 0, okRight = 0, okBottom = 0, clientWidth = 0, clientHeight = 0;
    int nameCell[4] = {}, keyCell[4] = {}, fieldRect[4] = {};
    drive([&](Ui::DialogHandle d) {
        auto* list = dialog.list;
        Ui::ControlHandle field = list->columns[1].editor->hwnd;
        int x = 0, y = 0;
        ASSERT_TRUE(Drive::listCellPoint(list->hwnd, 3, 1, x, y));
        Drive::listClick(list->hwnd, x, y);
        Drive::key(field, 'A', Control | Shift);
        Ui::listCellRect(list->hwnd, 0, 0, nameCell[0], nameCell[1], nameCell[2], nameCell[3]);
        Ui::listCellRect(list->hwnd, 1, 1, keyCell[0], keyCell[1], keyCell[2], keyCell[3]);
        Ui::controlClientRect(field, fieldRect[0], fieldRect[1], fieldRect[2], fieldRect[3]);
        Ui::controlScreenRect(Ui::findControl(d, Dialog::IdSubmit), okLeft, okTop, okRight, okBottom);
        Ui::dialogClientSize(d, clientWidth, clientHeight);
        const ClientOrigin origin(list->hwnd);
        shot = XvfbTest::captureWhen("shortcut_key_dialog", [&](const Screenshot& s) {
            return ink(s, origin.x + nameCell[0], origin.y + nameCell[1], origin.x + nameCell[2],
                       origin.y + nameCell[3]) > 30;
        });
        for (int* r : {nameCell, keyCell, fieldRect}) {
            r[0] += origin.x, r[2] += origin.x;
            r[1] += origin.y, r[3] += origin.y;
        }
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
    });
    ASSERT_TRUE(dialog.show());
    ASSERT_GT(shot.width, 0);
    EXPECT_EQ(clientWidth, 600) << "the dialog's least width";
    // Japanese names and key names drawn in their cells.
    EXPECT_GT(ink(shot, nameCell[0], nameCell[1], nameCell[2], nameCell[3]), 30);
    EXPECT_GT(ink(shot, keyCell[0], keyCell[1], keyCell[2], keyCell[3]), 20);
    // The key field lies over the fourth line's key cell, showing the key pressed.
    EXPECT_GT(ink(shot, fieldRect[0] + 2, fieldRect[1] + 2, fieldRect[2] - 2, fieldRect[3] - 2), 20);
    EXPECT_EQ(manager.shortcuts[3].code, 0x6041);
    // The OK button at the bottom right, 12 pixels in, with its text.
    EXPECT_GT(ink(shot, okLeft + 4, okTop + 4, okRight - 4, okBottom - 4), 10);
}

TEST_F(DialogsOnDisplay, AMenuDefinitionDialogShowsChecksLabelsAndTheSortedOrder)
{
    std::vector<std::unique_ptr<Define>> defines;
    const std::tuple<const wchar_t*, const wchar_t*, bool> entries[] = {
        {L"ぼかし", L"フィルタ\\ぼかし系", true}, {L"縁取り", L"フィルタ", true},
        {L"グロー", L"フィルタ\\光", false},      {L"色調補正", L"", true},
        {L"クロマキー", L"合成", true},           {L"図形", L"", true},
        {L"テキスト", L"", true},                 {L"音声波形表示", L"音声", false},
    };
    ShotMenuDialog dialog;
    int order = 0;
    for (const auto& [name, label, visible] : entries) {
        defines.push_back(std::make_unique<Define>(name, order++, label, visible));
        dialog.defines.push_back(defines.back().get());
    }
    Screenshot shot;
    int checked[4] = {}, unchecked[4] = {}, labelCell[4] = {};
    drive([&](Ui::DialogHandle d) {
        auto* list = dialog.list;
        Drive::clickListHeader(list->hwnd, 1); // by label
        const ClientOrigin origin(list->hwnd);
        // After the sort: "", "", "", フィルタ, フィルタ\ぼかし系, フィルタ\光, 音声, 合成 (kana before kanji,
        // kanji in the Japanese collation's order, where 音 comes before 合).
        const auto labels = Drive::listTexts(list->hwnd, 1);
        ASSERT_EQ(labels.size(), 8u);
        // Inside a line's check box, ±3 pixels around its middle, in screen pixels.
        auto box = [&](int line, int* r) {
            int x = 0, y = 0;
            ASSERT_TRUE(Drive::listCheckPoint(list->hwnd, line, x, y));
            Drive::listPointToClient(list->hwnd, x, y);
            x += origin.x;
            y += origin.y;
            r[0] = x - 3, r[1] = y - 3, r[2] = x + 4, r[3] = y + 4;
        };
        for (int line = 0; line < 8; ++line) {
            const bool shown = dialog.list->getItem(line)->getCheck();
            if (shown && !checked[3])
                box(line, checked);
            if (!shown && !unchecked[3])
                box(line, unchecked);
        }
        Ui::listCellRect(list->hwnd, 5, 1, labelCell[0], labelCell[1], labelCell[2], labelCell[3]);
        for (int* r : {labelCell}) {
            r[0] += origin.x, r[2] += origin.x;
            r[1] += origin.y, r[3] += origin.y;
        }
        shot = XvfbTest::captureWhen("menu_define_dialog", [&](const Screenshot& s) {
            return ink(s, labelCell[0], labelCell[1], labelCell[2], labelCell[3]) > 30;
        });
        Drive::click(Ui::findControl(d, Dialog::IdSubmit));
    });
    ASSERT_TRUE(dialog.show());
    ASSERT_GT(shot.width, 0);
    EXPECT_GT(ink(shot, labelCell[0], labelCell[1], labelCell[2], labelCell[3]), 30);
    // A checked box holds a dark mark; an unchecked one is light inside.
    EXPECT_GT(dark(shot, checked), 4);
    EXPECT_EQ(dark(shot, unchecked), 0);
    // The sort by label is what OK stored.
    EXPECT_EQ(defines[1]->order, 3);
    EXPECT_EQ(defines[0]->order, 4);
    EXPECT_EQ(defines[7]->order, 6);
    EXPECT_EQ(defines[4]->order, 7);
    EXPECT_EQ(defines[2]->hide, 1);
}

namespace {

// A control's rectangle in screen pixels: left, top, right, bottom.
struct ScreenRect {
    int r[4] = {};
    explicit ScreenRect(Ui::ControlHandle control)
    {
        const ClientOrigin origin(control);
        Ui::controlClientRect(control, r[0], r[1], r[2], r[3]);
        r[0] += origin.x, r[2] += origin.x;
        r[1] += origin.y, r[3] += origin.y;
    }
    ScreenRect() = default;
    int left() const { return r[0]; }
    int top() const { return r[1]; }
    int right() const { return r[2]; }
    int bottom() const { return r[3]; }
};

// 0 .. 255, as a person sees the brightness of a pixel.
int luma(uint32_t c)
{
    return int(((c >> 16 & 0xFF) * 299 + (c >> 8 & 0xFF) * 587 + (c & 0xFF) * 114) / 1000);
}

// The columns of the rectangle that hold a pixel unlike the background colour given.
std::pair<int, int> inkColumns(const Screenshot& shot, int left, int top, int right, int bottom, uint32_t back)
{
    int first = -1, last = -1;
    for (int x = left; x < right; ++x)
        for (int y = top; y < bottom; ++y)
            if (shot.at(x, y) != back) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

TEST_F(DialogsOnDisplay, TheLogSettingsDialogAlignsItsLabelsAndControlsOnOneBackground)
{
    System::ServiceStack services;
    services.acquire<Logger::LoggerService>();
    Dialog::LogSettingDialog dialog;
    Screenshot shot;
    std::vector<ScreenRect> labels, fields;
    ScreenRect ok, client;
    drive([&](Ui::DialogHandle d) {
        for (Ui::ControlHandle control : Ui::dialogControls(d)) {
            const Ui::ControlType type = Ui::controlType(control);
            if (type == Ui::ControlType::Static)
                labels.emplace_back(control);
            else if (type != Ui::ControlType::Button)
                fields.emplace_back(control);
        }
        ok = ScreenRect(Ui::findControl(d, Dialog::IdSubmit));
        const ClientOrigin origin(Ui::findControl(d, Dialog::IdSubmit));
        Ui::dialogClientSize(d, client.r[2], client.r[3]);
        client.r[0] = origin.x, client.r[1] = origin.y;
        client.r[2] += origin.x, client.r[3] += origin.y;
        shot = XvfbTest::captureWhen("log_setting_dialog", [&](const Screenshot& s) {
            return ink(s, ok.left() + 4, ok.top() + 4, ok.right() - 4, ok.bottom() - 4) > 10 &&
                   ink(s, labels.back().left(), labels.back().top(), labels.back().right(),
                       labels.back().bottom()) > 30;
        });
        Drive::keyToDialog(d, Platform::Ui::Key::Escape);
    });
    EXPECT_FALSE(dialog.show());
    ASSERT_GT(shot.width, 0);
    ASSERT_EQ(labels.size(), 5u);
    ASSERT_EQ(fields.size(), 5u);

    // One light background: the margins round the rows share the corner's colour.
    const uint32_t back = shot.at(client.left() + 2, client.top() + 2);
    EXPECT_GT(luma(back), 200);
    for (const auto& [x, y] : {std::pair{client.right() - 3, client.top() + 2}, {client.left() + 2, client.bottom() - 3},
                               {client.right() - 3, client.bottom() - 3}, {client.left() + 6, ok.top() + 4}})
        EXPECT_EQ(shot.at(x, y), back) << x << "," << y;
    // Labels in one column left of one column of controls, every row drawn.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(labels[i].left(), labels[0].left());
        EXPECT_EQ(fields[i].left(), fields[0].left());
        EXPECT_EQ(fields[i].right(), fields[0].right());
        EXPECT_LE(labels[i].right(), fields[i].left());
        const auto [first, last] =
            inkColumns(shot, labels[i].left(), labels[i].top(), fields[i].left(), labels[i].bottom(), back);
        EXPECT_GE(first, labels[i].left()) << "label " << i << " drawn";
        EXPECT_LT(last, fields[i].left() - 2) << "label " << i << " ends before its control";
        EXPECT_GT(ink(shot, fields[i].left() + 3, fields[i].top() + 3, fields[i].right() - 3, fields[i].bottom() - 3),
                  10)
            << "control " << i << " shows its value";
    }
    // The OK button at the bottom right, 12 pixels in, with its text.
    EXPECT_EQ(ok.right(), client.right() - 12);
    EXPECT_GT(ink(shot, ok.left() + 4, ok.top() + 4, ok.right() - 4, ok.bottom() - 4), 10);
}

TEST_F(DialogsOnDisplay, TheTrustPromptShowsTheWarningTheWholeFramedPathAndBothButtons)
{
    const std::wstring path =
        L"/home/編集者/.local/share/velmora2/Plugin/とても長い名前の入力プラグイン_with_a_long_tail_0123456789.vmi2";
    Dialog::ConfirmTrustModule dialog;
    Screenshot shot;
    ScreenRect icon, framed, accept, decline;
    int textWidth = 0, textHeight = 0;
    drive([&](Ui::DialogHandle d) {
        for (Ui::ControlHandle control : Ui::dialogControls(d)) {
            if (Ui::controlType(control) == Ui::ControlType::Icon)
                icon = ScreenRect(control);
            if (Ui::controlType(control) == Ui::ControlType::Static && Ui::controlText(control) == path)
                framed = ScreenRect(control);
            if (Ui::controlType(control) == Ui::ControlType::Button)
                (Ui::controlId(control) == Dialog::IdCancel ? decline : accept) = ScreenRect(control);
        }
        Ui::measureDialogText(d, path, true, textWidth, textHeight);
        shot = XvfbTest::captureWhen("trust_prompt", [&](const Screenshot& s) {
            return ink(s, framed.left() + 2, framed.top() + 2, framed.right() - 2, framed.bottom() - 2) > 100 &&
                   ink(s, decline.left() + 4, decline.top() + 4, decline.right() - 4, decline.bottom() - 4) > 10;
        });
        Drive::keyToDialog(d, Platform::Ui::Key::Escape);
    });
    EXPECT_FALSE(dialog.show(path));
    ASSERT_GT(shot.width, 0);
    ASSERT_GT(framed.right(), 0) << "the path's label";

    // The warning icon is drawn in colour.
    int coloured = 0;
    for (int y = icon.top(); y < icon.bottom(); ++y)
        for (int x = icon.left(); x < icon.right(); ++x) {
            const uint32_t c = shot.at(x, y);
            const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
            coloured += std::max({r, g, b}) - std::min({r, g, b}) > 80;
        }
    EXPECT_GT(coloured, 50) << "warning icon";
    // The path inside its frame, whole: its ink spans the measured text and
    // stops short of the frame on the right.
    const uint32_t inside = shot.at(framed.left() + 2, framed.top() + 2);
    const auto [first, last] =
        inkColumns(shot, framed.left() + 2, framed.top() + 2, framed.right() - 2, framed.bottom() - 2, inside);
    ASSERT_GE(first, 0);
    EXPECT_GE(last - first + 1, textWidth - 6) << "the whole path is drawn";
    EXPECT_LT(last, framed.right() - 3) << "the path is not cut at the frame";
    EXPECT_GT(dark(shot, framed.r), 0);
    // Both buttons with their texts, side by side on one line.
    for (const ScreenRect& button : {accept, decline})
        EXPECT_GT(ink(shot, button.left() + 4, button.top() + 4, button.right() - 4, button.bottom() - 4), 10);
    EXPECT_EQ(accept.top(), decline.top());
    EXPECT_LT(accept.right(), decline.left());
}

namespace {

// A top-level window as the X server has it, found by its (ASCII) title.
struct XWindow {
    int x = 0, y = 0, width = 0, height = 0;
    bool found = false;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
};
XWindow xWindow(const std::string& title)
{
    XWindow window;
    for (int attempt = 0; attempt < 50 && !window.found; ++attempt) {
        std::string out;
        if (TestKit::runCommand("xwininfo -name '" + title + "'", &out) == 0 &&
            out.find("IsViewable") != std::string::npos) {
            auto value = [&](const char* key) {
                const size_t at = out.find(key);
                return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + std::strlen(key));
            };
            window.x = value("Absolute upper-left X:");
            window.y = value("Absolute upper-left Y:");
            window.width = value("Width:");
            window.height = value("Height:");
            window.found = window.width > 0;
        }
        if (!window.found)
            Ui::TestInput::wait(100);
    }
    return window;
}

} // namespace

TEST_F(DialogsOnDisplay, ADialogOpensAtThePointerOrThePopupPointInsideItsOwnerOrCentredOnIt)
{
    std::unique_ptr<Ui::Surface> owner = Ui::Surface::create(L"PlacementOwner", "PlacementOwner");
    owner->show(100, 80, 800, 600, false);
    const XWindow main = xWindow("PlacementOwner");
    ASSERT_TRUE(main.found);

    // Where a dialog of one row (at the pointer) or two (centred) opens, from X.
    auto open = [&](const std::string& title, int rows) {
        XWindow placed;
        Dialog::DialogTemplate dialog(System::utf8ToWide(title), title);
        for (int i = 0; i < rows; ++i)
            dialog.addItem<Dialog::DialogItemText>(L"値", L"");
        drive([&](Ui::DialogHandle d) {
            placed = xWindow(title);
            Drive::keyToDialog(d, Platform::Ui::Key::Escape);
        });
        dialog.create();
        return placed;
    };

    // Inside the owner: the top-left corner at the pointer.
    ASSERT_TRUE(Ui::setCursorPos(main.x + 50, main.y + 40));
    XWindow at = open("AtPointer", 1);
    ASSERT_TRUE(at.found);
    EXPECT_EQ(at.x, main.x + 50);
    EXPECT_EQ(at.y, main.y + 40);
    // Near the bottom-right corner: moved left and up to end at the owner's edges.
    ASSERT_TRUE(Ui::setCursorPos(main.right() - 20, main.bottom() - 10));
    XWindow clamped = open("Clamped", 1);
    ASSERT_TRUE(clamped.found);
    EXPECT_EQ(clamped.right(), main.right());
    EXPECT_EQ(clamped.bottom(), main.bottom());

    // From a popup menu's command: where the menu opened, not where the pointer went since.
    XWindow fromMenu;
    Window::PopupMenu menu;
    menu.insertItem(L"開く", [&] {
        Ui::setCursorPos(main.right() - 5, main.y + 5);
        fromMenu = open("FromMenu", 1);
    });
    Window::PopupMenu::setChooser([](const Window::PopupMenu& m) { return m.item(0).id; });
    ASSERT_TRUE(Ui::setCursorPos(main.x + 30, main.bottom() - 5));
    menu.show();
    Window::PopupMenu::setChooser(nullptr);
    ASSERT_TRUE(fromMenu.found);
    EXPECT_EQ(fromMenu.x, main.x + 30);
    EXPECT_EQ(fromMenu.bottom(), main.bottom()) << "limited at the bottom";

    // Two rows: an OK button and centred on the owner, wherever the pointer is.
    XWindow centred = open("Centred", 2);
    ASSERT_TRUE(centred.found);
    EXPECT_EQ(centred.x, (main.x + main.right() - centred.width) / 2);
    EXPECT_EQ(centred.y, (main.y + main.bottom() - centred.height) / 2);
}
