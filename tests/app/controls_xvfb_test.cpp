// The program's controls as a person meets them, on an X display of its own
// (Xvfb) in Japanese with a fresh data folder, started from its entry and
// driven by real input: the timeline's zoom gauge lit from the start and
// following the zoom, the preview's zoom menu of the shipped settings with
// its fitted view, tips that give way to menus and to time, the explorer's
// view menu and its bookmark name, typed numbers taken whole or refused in a
// dialog and in a slider, and the end of an export told in the footer of a
// desktop without a notification area. Screenshots of each are kept in the
// artefacts (controls/).
#include "app/entry.h"
#include "core/ini_file.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "io/output/output_service.h"
#include "platform/draw/resources.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/panes/explorer_component.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
using Brushes = Window::ColorBrushList;
using ProgramTest::waitFor;
using XvfbTest::Screenshot;

uint32_t colour(int brush)
{
    Platform::Draw::SolidColorBrush* solid = Window::WindowService::Get()->colorBrushList.solid(brush);
    if (!solid) {
        ADD_FAILURE() << "brush " << brush << " is no solid colour";
        return 0;
    }
    const Platform::Draw::Color c = solid->getColor();
    auto byte = [](float v) { return uint32_t(v * 255.0f + 0.5f); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

bool near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 3)
            return false;
    return true;
}

void origin(int& x, int& y)
{
    x = y = 0;
    Window::WindowService::Get()->surface->clientToScreen(x, y);
}

using ProgramTest::withMenu;

// The same with a right click at the client point.
bool withMenuAt(int x, int y, const std::function<void()>& action)
{
    return withMenu([x, y] { Input::click(x, y, Input::Right); }, action);
}

std::string joined(const std::vector<std::wstring>& items)
{
    std::string text;
    for (const std::wstring& item : items)
        text += System::wideToUtf8(item) + "|";
    return text;
}

bool contains(const std::vector<std::wstring>& items, const std::wstring& wanted)
{
    return std::find(items.begin(), items.end(), wanted) != items.end();
}

// Starts the program with the settings, runs the steps once it shows, and
// closes it (a box asked on the way is answered with its default, the
// discarding question at the end with OK). The program's status.
int runProgram(const std::string& settings, const std::function<void()>& steps,
               const std::function<void(Ui::DialogHandle)>& driver = [](Ui::DialogHandle) {})
{
    if (!ProgramTest::freshJapaneseDesktop({"/controls"}))
        return -1;
    if (!settings.empty()) {
        const std::string ini = TestKit::tempDir() + "/velmora2/velmora2.ini";
        TestKit::writeFile(ini, TestKit::readFile(ini) + settings);
    }
    bool leaving = false;
    const auto started = [&] {
        ProgramTest::runThenClose(driver, [&] {
            ASSERT_TRUE(Input::activate());
            Input::wait(300);
            steps();
        }, leaving);
    };
    return ProgramTest::runProgram(started, ProgramTest::defaultAnswers(leaving));
}

std::string storedSetting(const char* section, const char* key)
{
    System::IniFile ini;
    ini.loadFile(System::utf8ToWide(TestKit::tempDir() + "/velmora2/velmora2.ini").c_str(), false);
    const System::IniFile::VALUE* value = ini.getSection(section).section().find(key);
    return value ? value->text : "(none)";
}

} // namespace

// The gauge lights as many segments as the zoom's place in the table from the
// start (19 of 26 at the default 10000), and follows the wheel and a click.
// The preview's zoom menu, read from the shipped system.conf, offers the
// fitted view ("WindowSize") even after a start with a fixed zoom, and the
// choice is kept. A tip gives way to a popup menu and goes after the usual
// delay when the pointer rests.
TEST(ControlsOnDisplay, ZoomGaugeZoomMenuAndTips)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    std::vector<int> lit;      // the lit segments on screen after each step
    std::vector<int> zooms;    // the scene's zoom after each step
    std::vector<std::wstring> zoomMenu;
    int zoomChosen = -1;
    bool tipBeforeMenu = false, tipOverBarMenu = true, tipAtRest = false, tipAfterDelay = true;
    const int status = runProgram("[Window.preview]\r\nDisplayZoom=200\r\n", [&] {
        Component::EditComponent& timeline = *Component::EditComponent::Get();
        const Edit::Scene& scene = *Edit::EditService::Get()->currentScene;
        Control::ZoomGaugeControl& gauge = timeline.zoomGauge;
        int ox, oy;
        origin(ox, oy);
        // The lit segments as the screen shows them (a prefix of the 26), -1 when they are no prefix.
        auto litOnScreen = [&](const Screenshot& s) {
            const uint32_t on[] = {colour(Brushes::ZoomGauge), colour(Brushes::ZoomGaugeHover)};
            const uint32_t off[] = {colour(Brushes::ZoomGaugeOff), colour(Brushes::ZoomGaugeOffHover)};
            int count = 0;
            bool ended = false;
            for (int i = 0; i < gauge.segmentCount; ++i) {
                const uint32_t p = s.at(ox + gauge.rect.x + gauge.segmentOffset + i * gauge.segmentWidth +
                                            gauge.segmentWidth / 2,
                                        oy + gauge.rect.y + gauge.rect.height / 2);
                const bool isOn = near(p, on[0]) || near(p, on[1]);
                const bool isOff = near(p, off[0]) || near(p, off[1]);
                if (!isOn && !isOff)
                    return -1;
                if (isOn && ended)
                    return -1;
                ended = ended || isOff;
                count += isOn;
            }
            return count;
        };
        auto step = [&](const std::string& name, int wanted) {
            const Screenshot s = XvfbTest::captureWhen(
                "controls/" + name, [&](const Screenshot& shot) { return litOnScreen(shot) == wanted; });
            lit.push_back(litOnScreen(s));
            zooms.push_back(scene.displayZoom.zoom);
        };
        step("01_zoom_gauge_start", 19);
        const int cx = gauge.rect.x + gauge.rect.width / 2, cy = gauge.rect.y + gauge.rect.height / 2;
        Input::wheel(cx, cy, 120);
        step("02_zoom_gauge_wheel", 20);
        // A click on the tenth segment asks for table entry 10 (zoom 500): ten segments.
        Input::click(gauge.rect.x + gauge.segmentOffset + 9 * gauge.segmentWidth + gauge.segmentWidth / 2, cy);
        step("03_zoom_gauge_click", 10);

        // The gauge's tip shows with the pointer at rest, and goes with an opening menu.
        Input::move(cx, cy - 40);
        Input::wait(600);
        Input::move(cx, cy);
        tipBeforeMenu = waitFor([] { return Drive::tipShown(); }, 3000);
        // The menu bar is no part of the window's canvas: its click moves and presses nothing there.
        withMenu([] { Input::openMenuBarMenu(2); }, [&] {
            tipOverBarMenu = Drive::tipShown();
            XvfbTest::capture("controls/04_bar_menu_without_tip");
        });
        // At rest over the gauge: the tip shows, then goes after the usual delay.
        Input::move(cx, cy - 40);
        Input::wait(600);
        Input::move(cx, cy);
        tipAtRest = waitFor([] { return Drive::tipShown(); }, 3000);
        // The desktop's usual delay: ten double-click times.
        Input::wait(10 * Ui::queryMachineFacts().doubleClickTime + 1000);
        tipAfterDelay = Drive::tipShown();

        // The zoom button's menu of the preview: the shipped levels with the fitted view.
        Component::PreviewEditComponent& preview = *Component::PreviewEditComponent::Get();
        const Window::Rect button = preview.playerBar.zoomButton.rect;
        withMenuAt(button.x + button.width / 2, button.y + button.height / 2, [&] {
            zoomMenu = Input::openMenuItems();
            XvfbTest::capture("controls/05_preview_zoom_menu");
            Input::clickMenuItemText(L"WindowSize");
        });
        zoomChosen = preview.displayZoom;
        XvfbTest::capture("controls/06_preview_fitted");
    });
    ASSERT_EQ(status, 0);

    EXPECT_EQ(lit, (std::vector<int>{19, 20, 10})) << "lit segments on screen after start, wheel and click";
    EXPECT_EQ(zooms, (std::vector<int>{10000, 15000, 500}));
    EXPECT_TRUE(tipBeforeMenu) << "the gauge showed no tip";
    EXPECT_FALSE(tipOverBarMenu) << "the gauge's tip stayed over the menu bar's menu";
    EXPECT_TRUE(tipAtRest);
    EXPECT_FALSE(tipAfterDelay) << "the tip stayed after the usual delay";
    EXPECT_TRUE(contains(zoomMenu, L"WindowSize")) << joined(zoomMenu);
    EXPECT_TRUE(contains(zoomMenu, L"*200%")) << "the zoom of the start, checked: " << joined(zoomMenu);
    EXPECT_EQ(zoomChosen, 0);
    EXPECT_EQ(storedSetting("Window.preview", "DisplayZoom"), "0") << "the fitted view is kept";
}

// A right click on the explorer's folder view opens the pane's menu with the
// view modes and the columns; a choice shows and is kept in the main ini. A
// bookmark's name is required: an empty name keeps the dialog open with the
// hint "必須項目です".
TEST(ControlsOnDisplay, ExplorerViewMenuAndBookmarkName)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // A folder of Japanese name (kept as UTF-8 bytes: the test's locale converts nothing).
    const std::string folder = TestKit::tempDir() + "/素材";
    const std::wstring wideFolder = System::utf8ToWide(folder);
    TestKit::runCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "/clips'");
    for (const char* name : {"/a.png", "/b.wav", "/c.avi"})
        TestKit::writeFile(folder + name, std::string(100, 'x'));

    std::vector<std::wstring> paneMenu, viewMenu, columnMenu, heads;
    int mode = 0, iconSize = 0;
    std::vector<std::wstring> hints;
    std::vector<bool> openAfterSubmit;
    std::vector<Component::ExplorerComponent::Bookmark> bookmarks;
    const int status = runProgram(
        "[Window.explorer:1]\r\nFolderPath=" + folder + "\r\n",
        [&] {
            Component::ExplorerComponent& pane = *Component::explorerPanes().front();
            ASSERT_TRUE(waitFor([&] { return pane.explorer.folderPath == wideFolder; }, 5000));
            const Window::Rect view = pane.explorer.visibleRect;
            const int x = view.x + view.width / 2, y = view.y + view.height - 20;
            ASSERT_TRUE(withMenuAt(x, y, [&] {
                paneMenu = Input::openMenuItems();
                if (Input::openSubMenu(L"表示")) {
                    viewMenu = Input::openMenuItems();
                    XvfbTest::capture("controls/07_explorer_view_menu");
                    Input::clickMenuItemText(L"大アイコン");
                }
            })) << "no menu on the folder view";
            pane.explorer.saveSetting();
            mode = pane.explorer.folderViewMode;
            iconSize = pane.explorer.folderIconSize;
            Input::wait(300);
            XvfbTest::capture("controls/08_explorer_large_icons");
            withMenuAt(x, y, [&] {
                if (Input::openSubMenu(L"表示")) {
                    Input::clickMenuItemText(L"詳細");
                }
            });
            withMenuAt(x, y, [&] {
                if (Input::openSubMenu(L"表示する列")) {
                    columnMenu = Input::openMenuItems();
                    XvfbTest::capture("controls/09_explorer_column_menu");
                    // The second entry: the type column, named as the toolkit names its head.
                    if (columnMenu.size() == 4)
                        Input::clickMenuItemText(columnMenu[1]);
                }
            });
            Input::wait(300);
            for (const Input::ExplorerHead& head : Input::explorerHeads())
                heads.push_back(head.title);
            XvfbTest::capture("controls/10_explorer_type_column");
            // The bookmark of the folder: the driver empties the name first.
            withMenuAt(x, y, [&] { Input::clickMenuItemText(L"ブックマークに追加"); });
            bookmarks = Component::ExplorerComponent::bookmarkList;
        },
        [&](Ui::DialogHandle d) {
            if (Ui::dialogName(d) != "InputStringDialog")
                return;
            Ui::ControlHandle name = nullptr;
            for (Ui::ControlHandle c : Ui::dialogControls(d))
                if (Ui::controlType(c) == Ui::ControlType::Edit)
                    name = c;
            ASSERT_TRUE(name);
            Drive::replaceText(name, L"");
            Drive::key(name, Ui::Key::Return);
            std::wstring tip;
            hints.push_back(Drive::tipShown(&tip) ? tip : L"(none)");
            openAfterSubmit.push_back(Ui::dialogOpen(d));
            Input::wait(300); // the hint's window painted
            XvfbTest::capture("controls/11_bookmark_name_required");
            if (!Ui::dialogOpen(d))
                return;
            Drive::imeCommit(name, L"よく使う素材");
            Drive::key(name, Ui::Key::Return);
            openAfterSubmit.push_back(Ui::dialogOpen(d));
        });
    ASSERT_EQ(status, 0);

    for (const wchar_t* item : {L"ブックマークに追加", L"表示", L"表示する列", L"アプリケーションデータ"})
        EXPECT_TRUE(contains(paneMenu, item)) << System::wideToUtf8(item) << " in " << joined(paneMenu);
    // Checked ("*"): the view of the start (details) and its default columns.
    EXPECT_EQ(viewMenu, (std::vector<std::wstring>{L"特大アイコン", L"大アイコン", L"中アイコン", L"小アイコン", L"一覧",
                                                   L"*詳細", L"並べて表示", L"コンテンツ"}));
    // The columns by their heads' titles: the type column added shows between the name and the size.
    ASSERT_EQ(columnMenu.size(), 4u) << joined(columnMenu);
    std::vector<std::wstring> titles;
    std::vector<bool> checked;
    for (const std::wstring& item : columnMenu) {
        checked.push_back(item[0] == L'*');
        titles.push_back(checked.back() ? item.substr(1) : item);
    }
    EXPECT_EQ(checked, (std::vector<bool>{true, false, true, true})) << "the default columns";
    EXPECT_EQ(heads, titles) << joined(heads) << " / " << joined(titles);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(iconSize, 96);
    // Kept: details again, with the type column added to the defaults.
    EXPECT_EQ(storedSetting("Window.explorer:1", "FolderViewMode"), "4");
    EXPECT_EQ(storedSetting("Window.explorer:1", "ColumnNum"), "4");
    EXPECT_NE(storedSetting("Window.explorer:1", "ColumnList").find("{B725F130-47EF-101A-A5F1-02608C9EEBAC} 4"),
              std::string::npos)
        << storedSetting("Window.explorer:1", "ColumnList");

    EXPECT_EQ(hints, std::vector<std::wstring>{L"必須項目です"});
    EXPECT_EQ(openAfterSubmit, (std::vector<bool>{true, false})) << "an empty name closed the dialog";
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(bookmarks[0].name, L"よく使う素材");
    EXPECT_EQ(bookmarks[0].path, wideFolder);
}

// Numbers are read whole or refused: in the new project dialog "1e9" as the
// sampling rate and "-5" as the width show their range hints (which go once
// the field is corrected) and keep the dialog open; full-width digits pasted
// or typed through the input method count as digits. In the settings window a
// slider refuses "-1e300" with its hint and keeps its value, and takes "１２３"
// pasted as 123.
// An export's end shows in the footer where no notification area is.
TEST(ControlsOnDisplay, TypedNumbersAndTheExportNotice)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string avi = TestKit::tempDir() + "/controls_notice.avi";
    std::remove(avi.c_str());
    struct Row {
        std::wstring shown, hint;
        bool open = false;
    };
    std::vector<Row> rows;
    bool hintAfterCorrection = true;
    double before = 0, afterRefused = 0, afterTyped = 0;
    std::wstring sliderHint;
    bool hintAfterNextField = true;
    int footerInk = -1, footerInkAfterClick = -1;
    Edit::SceneSettings made;
    const int status = runProgram(
        "",
        [&] {
            Input::keyClick('N', Input::Control);
            Edit::EditService& edit = *Edit::EditService::Get();
            ASSERT_TRUE(waitFor([&] { return edit.currentScene->width == 320; }, 10000)) << "no new project";
            Edit::Scene& scene = *edit.currentScene;
            made = {L"", scene.width, scene.height, scene.videoRate, scene.videoScale, scene.audioRate};

            // A figure in focus: its X slider in the settings window.
            std::shared_ptr<Edit::Object> figure;
            {
                // Placed under the project lock, as the renderer reads the layers under it.
                Edit::UpdateSection update(edit);
                update.updateLayerObject = true;
                figure = scene.createObject(L"図形", 0, 0, 29);
            }
            ASSERT_TRUE(figure);
            edit.setFocusObject(figure);
            auto numberItem = [&](const wchar_t* name) -> Effect::EffectItemNumber* {
                for (const auto& effect : figure->effects)
                    for (Effect::EffectItem* item : effect->items)
                        if (auto* n = dynamic_cast<Effect::EffectItemNumber*>(item); n && n->name == name)
                            return n;
                return nullptr;
            };
            auto sliderOf = [&](Effect::EffectItemNumber* item) -> Control::SliderInputControl* {
                Component::NumberItemControl* control = nullptr;
                waitFor([&] {
                    for (const auto& panel : Component::SettingWindows::Get()->setting.panelList)
                        if (auto* c = dynamic_cast<Component::NumberItemControl*>(panel->findItemControl(item)))
                            control = c;
                    return control && control->startSlider.face.visibleRect.height > 4;
                });
                return control ? &control->startSlider : nullptr;
            };
            Effect::EffectItemNumber* x = numberItem(L"X");
            ASSERT_TRUE(x);
            Control::SliderInputControl* xSlider = sliderOf(x);
            Control::SliderInputControl* ySlider = sliderOf(numberItem(L"Y"));
            ASSERT_TRUE(xSlider && ySlider) << "the settings window shows no X and Y sliders";
            Control::SliderInputControl& slider = *xSlider;
            const Window::Rect face = slider.face.visibleRect;
            before = x->getIndexValue(0);
            auto typeInto = [&](const std::function<void()> typing) {
                Input::click(face.x + face.width / 2, face.y + face.height / 2);
                waitFor([&] { return slider.edit.visible; }, 3000);
                typing();
                Input::keyClick(Ui::Key::Return);
                Input::wait(100);
            };
            typeInto([] {
                for (int key : {0xBD, int('1'), int('E'), int('3'), int('0'), int('0')})
                    Input::keyClick(key);
            });
            afterRefused = x->getIndexValue(0);
            Drive::tipShown(&sliderHint);
            XvfbTest::capture("controls/13_slider_refused");
            // A click into the field below (where the hint stands) takes the hint away.
            const Window::Rect below = ySlider->face.visibleRect;
            Input::click(below.x + below.width / 2, below.y + below.height / 2);
            hintAfterNextField = Drive::tipShown();
            Input::keyClick(Ui::Key::Escape);
            Input::wait(600);
            // Full-width digits pasted (the field types numbers without the input method).
            Ui::setClipboardText(L"１２３");
            typeInto([] { Input::keyClick('V', Input::Control); });
            afterTyped = x->getIndexValue(0);

            // File > export through the AVI writer; the file named by the driver.
            ASSERT_TRUE(Input::openMenuBarMenu(0));
            ASSERT_TRUE(Input::clickMenuItemText(L"AVIファイル出力")) << "no AVI writer in the export list";
            ASSERT_TRUE(waitFor([] { return !Plugin::OutputService::isExporting(); }, 60000));
            Window::WindowService& window = *Window::WindowService::Get();
            int ox, oy;
            origin(ox, oy);
            int left, top, right, bottom;
            window.footer->getRect(left, top, right, bottom);
            // The text on the left half of the footer, once it shows its own colour again (no progress bar).
            auto ink = [&](const Screenshot& s) {
                if (!near(s.at(ox + right - 3, oy + top + 2), colour(Brushes::Footer)))
                    return -1;
                int count = 0;
                for (int py = oy + top + 2; py < oy + bottom - 2; ++py)
                    for (int px = ox + left + 4; px < ox + (left + right) / 2; ++px)
                        count += !near(s.at(px, py), colour(Brushes::Footer));
                return count;
            };
            footerInk = ink(XvfbTest::captureWhen("controls/14_export_notice",
                                                  [&](const Screenshot& s) { return ink(s) > 20; }));
            // Back at the window: a click on the timeline takes the notice away.
            int cx, cy;
            ProgramTest::layerPoint(5, 5, cx, cy);
            Input::click(cx, cy);
            footerInkAfterClick =
                ink(XvfbTest::captureWhen("controls/15_notice_read", [&](const Screenshot& s) { return ink(s) == 0; }));
        },
        [&](Ui::DialogHandle d) {
            const std::string name = Ui::dialogName(d);
            if (name == "SaveFileDialog") {
                Drive::acceptFile(d, System::utf8ToWide(avi));
                return;
            }
            if (name != "SceneDialog")
                return;
            std::vector<Ui::ControlHandle> edits;
            for (Ui::ControlHandle c : Ui::dialogControls(d))
                if (Ui::controlType(c) == Ui::ControlType::Edit)
                    edits.push_back(c);
            ASSERT_GE(edits.size(), 4u);
            const size_t n = edits.size();
            Ui::ControlHandle width = edits[n - 4], height = edits[n - 3], rate = edits[n - 2], audio = edits[n - 1];
            Drive::replaceText(width, L"320");
            Drive::replaceText(height, L"180");
            auto submit = [&](Ui::ControlHandle field) {
                Drive::click(Ui::findControl(d, Dialog::IdSubmit));
                Row row;
                row.shown = Ui::controlText(field);
                std::wstring tip;
                row.hint = Drive::tipShown(&tip) ? tip : L"(none)";
                row.open = Ui::dialogOpen(d);
                rows.push_back(row);
            };
            Drive::replaceText(audio, L"1e9");
            submit(audio);
            XvfbTest::capture("controls/12_scene_dialog_refused");
            if (!Ui::dialogOpen(d))
                return;
            // Corrected with full-width digits pasted: the hint goes with the change.
            Ui::setClipboardText(L"４８０００");
            Drive::replaceText(audio, L"");
            Drive::key(audio, 'V', Input::Control);
            // The frame rate typed through the input method, full-width.
            Drive::replaceText(rate, L"");
            Drive::imeCommit(rate, L"２９．９７");
            hintAfterCorrection = Drive::tipShown();
            Drive::replaceText(width, L"-5");
            submit(width);
            if (!Ui::dialogOpen(d))
                return;
            Drive::replaceText(width, L"320");
            submit(width);
        });
    ASSERT_EQ(status, 0);

    EXPECT_EQ(rows.size(), 3u) << "the dialog closed early";
    if (rows.size() == 3) {
        EXPECT_EQ(rows[0].shown, L"1e9");
        EXPECT_EQ(rows[0].hint, L"値が不正です (1 - 768000)");
        EXPECT_TRUE(rows[0].open);
        EXPECT_FALSE(hintAfterCorrection) << "the range hint stayed after the value was corrected";
        EXPECT_EQ(rows[1].shown, L"-5");
        EXPECT_EQ(rows[1].hint, L"値が不正です (32 - 16384)");
        EXPECT_TRUE(rows[1].open);
        EXPECT_FALSE(rows[2].open);
    }
    EXPECT_EQ(made.width, 320);
    EXPECT_EQ(made.height, 180);
    EXPECT_EQ(made.audioRate, 48000) << "the full-width digits";
    EXPECT_NEAR(double(made.videoRate) / made.videoScale, 29.97, 0.001) << made.videoRate << "/" << made.videoScale;

    EXPECT_EQ(afterRefused, before) << "-1e300 changed the slider";
    EXPECT_EQ(sliderHint.substr(0, 6), L"値が不正です") << System::wideToUtf8(sliderHint);
    EXPECT_FALSE(hintAfterNextField) << "the slider's hint stayed over the next field clicked";
    EXPECT_EQ(afterTyped, 123.0);

    EXPECT_GT(footerInk, 20) << "the footer tells nothing of the export's end";
    EXPECT_EQ(footerInkAfterClick, 0) << "the notice stayed after the click";
    EXPECT_FALSE(TestKit::readFile(avi).empty()) << "nothing was exported";
}
