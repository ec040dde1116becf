// The main window on a real X display (Xvfb): the screen as ImageMagick's
// import captures it, checked region by region, and the program itself shown
// and closed by SIGTERM. Run on Xvfb by on_xvfb.sh (ctest label "xvfb"); the
// screenshots stay in the test artefacts.
#include "core/config.h"
#include "core/ini_file.h"
#include "tests/ui/controls_fixture.h"
#include "tests/ui/screen_capture.h"
#include "tests/ui/window_fixture.h"
#include "ui/window/controls/button_input_control.h"
#include "ui/window/controls/edit_control.h"
#include "ui/window/controls/list_controls.h"
#include "ui/window/controls/slider_input_control.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace WindowTest;
using namespace XvfbTest;

namespace {

// This program runs on the display it was given, not offscreen.
struct OnTheDisplay : ::testing::Environment {
    // Qt reads QT_QPA_PLATFORM when the application object is made, so it has to be set here,
    // before the first test can create one. An unset or empty DISPLAY leaves the variable as it
    // was.
    void SetUp() override
    {
        if (const char* display = std::getenv("DISPLAY"); display && *display)
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
};
// Registered while statics are initialised, so it is known before the tests run. GoogleTest owns
// the object and deletes it; do not delete it here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new OnTheDisplay);

// The tests built on this read real screen pixels, so each window coordinate must have the client
// origin added before it is looked up in a screenshot.
class OnDisplay : public WindowFixture {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once: without a display no window is built, the test
        // body does not run, and the result is skipped, not failed.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
        WindowFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no pixel is compared when
        // the platform found no display.
        ASSERT_TRUE(Platform::Ui::hasDisplay());
    }
    // The client area's origin on the screen.
    void origin(int& x, int& y) const
    {
        // clientToScreen converts its arguments in place. Starting from client point 0, 0 gives
        // the screen position of the client area's corner.
        x = y = 0;
        window->surface->clientToScreen(x, y);
    }
};

} // namespace

TEST_F(OnDisplay, EveryPanelHiddenShowsTheBackgroundFramedAndTheFooter)
{
    // The placement spans the whole area, but its last value is false where the two-panel test has
    // true. The panel therefore leaves the background uncovered.
    TestPanel hidden("Window.hidden", {0, 0, 1, 1, 0, false});
    window->updateWindowLayout();
    window->footer->setText(L"フッター 左のテキスト", L"右 100%");
    int ox, oy;
    origin(ox, oy);
    const uint32_t footer = colour(Window::ColorBrushList::Footer);
    const int footerY = oy + window->height - Setting::Layout::FooterHeight;
    // Pixels of text ink on the footer's left.
    auto ink = [&](const Screenshot& shot) {
        // Each comparison adds 0 or 1. The scan takes columns 5 to 199 over the full footer
        // height, so blended glyph edges count as ink too.
        int count = 0;
        for (int x = ox + 5; x < ox + 200; ++x)
            for (int y = footerY; y < footerY + Setting::Layout::FooterHeight; ++y)
                count += shot.at(x, y) != footer;
        return count;
    };
    // The condition asks for the background and the footer text together, since one may reach the
    // screen before the other. Both are asserted again below, so a shot that never met it fails
    // with its real values.
    const Screenshot shot = captureWhen("window_empty", [&](const Screenshot& s) {
        return s.at(ox + 100, oy + 100) == colour(Window::ColorBrushList::Background) && ink(s) > 20;
    });
    ASSERT_GT(shot.width, 0);
    const int s = Setting::Layout::WindowSeparatorSize;
    // These are the frame's last column and row. With a separator of 4 and an area of 800 by 600,
    // right is 797 and bottom is 596; the background probe then sits at 794, 593, three pixels
    // inside.
    const int right = window->areaWidth - s + 1, bottom = window->areaHeight - s;
    EXPECT_EQ(shot.at(ox + 100, oy + 100), colour(Window::ColorBrushList::Background));
    EXPECT_EQ(shot.at(ox + right - 3, oy + bottom - 3), colour(Window::ColorBrushList::Background));
    EXPECT_EQ(shot.at(ox, oy + 100), colour(Window::ColorBrushList::WindowBorder));
    EXPECT_EQ(shot.at(ox + right, oy + 100), colour(Window::ColorBrushList::WindowBorder));
    // The frame's bottom line lies under the footer, which starts there.
    EXPECT_EQ(shot.at(ox + 100, oy + bottom - 1), colour(Window::ColorBrushList::Background));
    EXPECT_EQ(shot.at(ox + 100, oy + bottom), colour(Window::ColorBrushList::Footer));
    // The footer below, in its colour, with text ink somewhere on its left.
    EXPECT_EQ(shot.at(ox + window->width / 2, footerY + 1), footer);
    EXPECT_GT(ink(shot), 20) << "the left text";
}

TEST_F(OnDisplay, ASubMenuEntryShowsItsCheckMark)
{
    // An ASSERT inside a helper leaves only the helper. The HasFatalFailure check below is what
    // stops this test when the menu could not be set up.
    addCheckedSubMenu();
    if (HasFatalFailure())
        return;
    // The menu has to be open before its entries are measured. The rectangles are used as screen
    // positions, without adding the window's origin.
    ASSERT_TRUE(Input::openMenuBarMenu(2));
    int cx, cy, cw, ch, ux, uy, uw, uh;
    ASSERT_TRUE(Input::openMenuItemRect(L"図形", cx, cy, cw, ch));
    ASSERT_TRUE(Input::openMenuItemRect(L"文字", ux, uy, uw, uh));
    // Ink in the mark's column (the item's first item-height pixels, where no text stands):
    // pixels that differ from the item's background beside the mark.
    auto markInk = [](const Screenshot& shot, int x, int y, int h) {
        // The reference colour comes from the item itself, so an entry drawn on a different
        // background, such as a highlighted one, is still measured correctly.
        const uint32_t background = shot.at(x + 2, y + 2);
        int ink = 0;
        // A square with a margin of 2 pixels is scanned: an item 24 high gives 20 by 20 samples.
        // The margin keeps the item's edges out of the count.
        for (int j = y + 2; j < y + h - 2; ++j)
            for (int i = x + 2; i < x + h - 2; ++i)
                ink += shot.at(i, j) != background;
        return ink;
    };
    const Screenshot shot = captureWhen("submenu_check", [&](const Screenshot& s) { return markInk(s, cx, cy, ch) > 10; });
    // The picture is already taken, so the popups can close before the checks; the measured
    // rectangles stay valid for that picture.
    Input::closePopups();
    EXPECT_GT(markInk(shot, cx, cy, ch), 10) << "the checked sub-menu entry shows a mark";
    EXPECT_EQ(markInk(shot, ux, uy, uh), 0) << "the unchecked one none";
}

TEST_F(OnDisplay, TwoPanelsShowTheirFillsAndTheSeparatorBetween)
{
    // The panels get different brushes, so a pixel tells which panel painted it. They share the
    // edge at 0.3, which is where the separator must appear.
    TestPanel left("Window.left", {0, 0, 0.3f, 1, 0, true}, Window::ColorBrushList::ButtonBodySelect);
    TestPanel right("Window.right", {0.3f, 0, 1, 1, 4, true}, Window::ColorBrushList::ObjectAudioSelect);
    window->updateWindowLayout();
    int ox, oy;
    origin(ox, oy);
    const Window::Rect& a = left.clientRect;
    const Window::Rect& b = right.clientRect;
    const Screenshot shot = captureWhen("window_two_panels", [&](const Screenshot& s) {
        return s.at(ox + a.x + 10, oy + a.y + 10) == colour(left.brush) &&
               s.at(ox + b.x + b.width / 2, oy + b.y + b.height / 2) == colour(right.brush);
    });
    ASSERT_GT(shot.width, 0);
    EXPECT_EQ(shot.at(ox + a.x + 10, oy + a.y + 10), colour(left.brush));
    EXPECT_EQ(shot.at(ox + b.x + b.width / 2, oy + b.y + b.height / 2), colour(right.brush));
    // The separator between them: the frames of both at its edges, the separator colour inside.
    const int gap = a.x + a.width;
    // Column gap is the first one past the left panel and b.x - 1 the last before the right one.
    // Both carry a frame line, with the separator colour between them.
    EXPECT_EQ(shot.at(ox + gap, oy + 50), colour(Window::ColorBrushList::WindowBorder));
    EXPECT_EQ(shot.at(ox + gap + 2, oy + 50), colour(Window::ColorBrushList::WindowSeparator));
    EXPECT_EQ(shot.at(ox + b.x - 1, oy + 50), colour(Window::ColorBrushList::WindowBorder));
    // The client areas lie exactly one separator apart, so the two frame lines are part of the
    // separator's width and not added to it.
    EXPECT_EQ(b.x - gap, Setting::Layout::WindowSeparatorSize);
}

// Starts the program as a process of its own and judges it from outside: by its log, the screen,
// its exit status and the settings it leaves. No fixture window is made here that could cover the
// program's.
TEST(Program, ShowsItsWindowAndClosesOnSigterm)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // The window values written here are used twice below: to find the middle of the window on the
    // screen, and to check what the program saves on exit.
    const std::string home = XvfbTest::freshProgramHome(
        "program", "[Logger]\r\nFileLogLevel=2\r\n[Window]\r\nx=20\r\ny=10\r\nw=900\r\nh=560\r\n");
    ASSERT_FALSE(home.empty());
    const std::string data = home + "/velmora2";
    const std::string out = home + "/out.txt";
    auto log = [&] { return XvfbTest::programLog(data); };
    Running program{startProgram(home, out)};
    ASSERT_GT(program.pid, 0);

    // The software graphics driver lacks ordered pixel access: the start says
    // so in the log and goes on without a box (one would hold it here, with
    // nobody to press its button).
    bool started = false;
    // At most 1200 waits of 100 ms, about two minutes. The log is read afresh in each round, and a
    // true poll() ends the loop early so that a program that has quit is not waited for.
    for (int step = 0; step < 1200 && !started && !program.poll(); ++step) {
        started = log().find("start up") != std::string::npos;
        if (!started)
            sleepMs(100);
    }
    ASSERT_TRUE(started) << "the program did not start\n" << log() << TestKit::readFile(out);
    EXPECT_NE(log().find("VK_EXT_fragment_shader_interlock) not supported"), std::string::npos) << log();

    // Its window where "Window" puts it, painted: not the black screen.
    const int middleX = 20 + 450, middleY = 10 + 280;
    // The middle of a 900 by 560 window at 20, 10 is 470, 290. Opaque black there is the bare
    // screen, so any other colour counts as painted.
    const Screenshot shot =
        captureWhen("program", [&](const Screenshot& s) { return s.at(middleX, middleY) != 0xFF000000u; }, sleepMs);
    EXPECT_NE(shot.at(middleX, middleY), 0xFF000000u) << "the window shows";

    ASSERT_TRUE(program.terminate()) << "SIGTERM did not end the program";
    // WIFEXITED is false for a process killed by a signal. Exit code 0 therefore shows that the
    // program caught SIGTERM and shut down by itself.
    EXPECT_TRUE(WIFEXITED(program.status) && WEXITSTATUS(program.status) == 0)
        << "status " << program.status << "\n" << TestKit::readFile(out);
    // Read only after the exit, when the settings have been saved. The zoom line was not in the
    // file the test wrote, so finding it proves the program wrote the section, with the position
    // and size unchanged.
    const std::string ini = TestKit::readFile(data + "/velmora2.ini");
    EXPECT_NE(ini.find("[Window]\r\nx=20\r\ny=10\r\nw=900\r\nh=560\r\nzoom=0\r\n"), std::string::npos) << ini;
}

// The drawn controls on the display: each state colour at its place.
TEST_F(OnDisplay, ControlsShowTheirStateColoursInPlace)
{
    using Brushes = Window::ColorBrushList;
    ControlsTest::ControlPanel panel;
    window->updateWindowLayout();
    Window::ControlContainer& box = panel.container;
    Control::TextButtonControl normal(box, 20, 40, 140, 28, 0), hovered(box, 170, 40, 140, 28, 0),
        disabled(box, 320, 40, 140, 28, 0);
    normal.label = L"通常のボタン";
    hovered.label = L"ホバー";
    disabled.label = L"無効なボタン";
    disabled.enabled = false;
    Control::CheckButtonControl check(box, 480, 40, 28, 28);
    check.checked = true;
    Control::LayoutControl row(box, 20, 90, 440, 26);
    Control::SliderInputControl slider(row, 0, 0, 26);
    slider.setRange(0.5, 0, 100, 0.01);
    Control::ScrollBarControl bar(box, 480, 90, 16);
    bar.placeHeight = 200;
    bar.minPos = 0, bar.maxPos = 999;
    bar.setPosition(100, 399);
    Control::EditControl field(box);
    field.placeX = 20, field.placeY = 140, field.placeWidth = 440, field.placeHeight = 30;
    field.text = L"日本語のテキスト abc";
    field.updateTextLayout();
    // The layout goes before the paint, and both before the input: the clicks and probes below aim
    // at the controls' rectangles.
    panel.procMove();
    panel.procPaint();
    Input::click(field.rect.x + field.rect.width - 10, field.rect.y + 15);
    // The pointer must come to rest on this button. Clicking the field after this move would take
    // the hover away; clicking first gives the field the focus, which it keeps.
    Input::move(hovered.rect.x + 5, hovered.rect.y + 5);
    Input::wait(300);
    const Screenshot shot = capture("controls_panel");
    ASSERT_GT(shot.width, 0);
    int ox, oy;
    origin(ox, oy);
    // Offsets are relative to a control: the client origin, the control's rectangle and the offset
    // add up to the screen pixel.
    auto at = [&](const Window::Rect& r, int dx, int dy) { return shot.at(ox + r.x + dx, oy + r.y + dy); };
    EXPECT_EQ(at(normal.rect, 4, 4), colour(Brushes::ButtonBody));
    EXPECT_EQ(at(normal.rect, 0, 10), colour(Brushes::Border)) << "the frame";
    EXPECT_EQ(at(hovered.rect, 4, 4), colour(Brushes::ButtonBodyHover));
    EXPECT_EQ(at(disabled.rect, 4, 4), colour(Brushes::ButtonBodyDisable));
    EXPECT_EQ(at(check.rect, 3, 24), colour(Brushes::ButtonBody)) << "checked and framed: the body colour";
    int tick = 0;
    // Only exact matches with the text colour count, so the tick's blended edge pixels are left
    // out. That is why a threshold as low as 8 is enough.
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 28; ++x)
            tick += at(check.rect, x, y) == colour(Brushes::Text);
    EXPECT_GT(tick, 8) << "the tick in Text";
    EXPECT_EQ(at(slider.face.rect, 3, 3), colour(Brushes::ButtonBody));
    EXPECT_EQ(at(bar.thumbRect, 8, bar.thumbRect.height / 2), colour(Brushes::ButtonBody)) << "the thumb";
    EXPECT_EQ(at(bar.rect, 8, bar.rect.height - 30), colour(Brushes::Background)) << "the track";
    EXPECT_EQ(at(field.rect, 0, 15), colour(Brushes::BorderFocus)) << "the focused field's frame";
    EXPECT_EQ(at(field.rect, 3, 15), colour(Brushes::Background));
    int ink = 0;
    // Here everything but the background counts, blended edges included. The scan starts 4 pixels
    // in to keep the field's frame out.
    for (int y = 4; y < 26; ++y)
        for (int x = 4; x < 200; ++x)
            ink += at(field.rect, x, y) != colour(Brushes::Background);
    EXPECT_GT(ink, 40) << "the field's text";
}

TEST_F(OnDisplay, ListsGaugesAndTitlesShowTheirColoursInPlace)
{
    using Brushes = Window::ColorBrushList;
    ControlsTest::ControlPanel panel;
    window->updateWindowLayout();
    Window::ControlContainer& box = panel.container;
    Control::TitleHeaderControl title(box, L"オブジェクト設定");
    title.subTitle = L"テキスト [1]";
    Control::TrackBarControl track(box, 20, 40, 500, 24);
    track.setMaximum(999);
    // The values are nested: 380 lies in the selection 300 to 450, which lies in the range 200 to
    // 600 of a maximum of 999.
    track.setRange(200, 600);
    track.setSelectRange(300, 450);
    track.setValue(380);
    Control::ZoomGaugeControl zoom(box, 20, 80, 260, 20);
    // Only part of the gauge is lit, so the probes at columns 5 and 255 of its 260 pixels must
    // find different colours.
    zoom.litCount = 10;
    Control::LayoutControl row(box, 300, 80, 220, 24);
    Control::ButtonInputControl colourField(row, 0, 220);
    colourField.emptyText = L"未指定";
    Control::TextControl label(box, 20, 200, L"中央寄せのラベル");
    label.placeY = 120, label.placeHeight = 24, label.style = 1;
    label.frame = window->colorBrushList.get(Brushes::Border);
    Control::EditControl field(box);
    field.placeX = 20, field.placeY = 160, field.placeWidth = 480, field.placeHeight = 90;
    Control::EditScrollBarControl fieldBar(box, 500, 160, 16, field);
    fieldBar.placeHeight = 90;
    for (int i = 0; i < 12; ++i)
        field.text += L"行 " + std::to_wstring(i) + L": 選択されたテキストと text\n";
    field.updateTextLayout();
    panel.procMove();
    panel.procPaint();
    Input::click(field.rect.x + 30, field.rect.y + 10);
    // The click puts the caret in the first line. Shift+Down extends the selection into the second
    // line and Shift+End to that line's end, so the second line is selected from its start.
    Input::keyClick(Platform::Ui::Key::Down, Input::Shift);
    Input::keyClick(Platform::Ui::Key::End, Input::Shift);
    Input::wait(300);
    const Screenshot shot = capture("controls_lists_gauges");
    ASSERT_GT(shot.width, 0);
    int ox, oy;
    origin(ox, oy);
    auto at = [&](const Window::Rect& r, int dx, int dy) { return shot.at(ox + r.x + dx, oy + r.y + dy); };
    EXPECT_EQ(at(title.rect, title.rect.width - 5, 5), colour(Brushes::TitleHeader));
    EXPECT_EQ(at(track.rect, int(track.rangeStartX) + 20, 2), colour(Brushes::TrackBarRange)) << "the highlighted range";
    EXPECT_EQ(at(zoom.rect, 5, 10), colour(Brushes::ZoomGauge)) << "a lit segment";
    EXPECT_EQ(at(zoom.rect, 255, 10), colour(Brushes::ZoomGaugeOff));
    EXPECT_EQ(at(colourField.button.rect, 3, 3), colour(Brushes::ButtonBody));
    EXPECT_EQ(at(label.rect, 0, 12), colour(Brushes::Border)) << "the label's frame";
    // The second line alone has 20 characters, so a selection of 10 or fewer means that one of the
    // key presses did not extend it.
    EXPECT_GT(field.selectionEnd - field.selectionStart, 10);
    int selected = 0;
    // Samples 160 pixels along one row of the second line. Glyphs cover part of the selection
    // colour, so the check asks for more than 20 matches and not for all of them.
    for (int x = 40; x < 200; ++x)
        selected += at(field.rect, x, 24) == colour(Brushes::TextSelect);
    EXPECT_GT(selected, 20) << "the selection's colour on the second line";
}
