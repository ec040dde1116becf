// The program in English as a user meets it, on an X display of its own
// (Xvfb) with a fresh data folder, on a Japanese desktop with the English
// language chosen: the main
// window with a text object in the settings window, the five menus of the bar,
// the timeline's menu, the tips of the player bar's buttons and of the
// object's show tick, the text and colour windows, and the dialogs: log
// settings, an object's length from the timeline's menu, the explorer's
// sizes, new project, go to time (with a value out of range), the export
// boxes with the AVI settings, the PNG writer's menu and the JPEG quality,
// the add-object menu settings, an alias, the plug-in and script lists.
// Every menu item, tip and text of the dialogs reads without Japanese;
// screenshots of each are kept in the artefacts (english/) for a person to
// look at.
#include "app/entry.h"
#include "core/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/settings/window/setting_component.h"
#include "ui/window/controls/button_control.h"
#include "ui/window/window_client.h"
#include "ui/window/window_mouse.h"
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

bool hasJapanese(const std::wstring& text)
{
    return std::any_of(text.begin(), text.end(), [](wchar_t c) {
        return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
    });
}

struct Seen {
    std::vector<std::string> japanese; // "where: text" of every text shown in Japanese
    std::vector<std::string> dialogs;
    std::vector<std::wstring> explorerCells;
    size_t menuItems = 0;
    size_t settingMenus = 0; // the writers' settings menus seen
    bool leaving = false;
};

class EnglishTour : public ProgramTest::ProgramSteps {
public:
    explicit EnglishTour(Seen& seen) : ProgramSteps(seen.leaving), seen_(seen) {}

private:
    void note(const std::string& where, const std::vector<std::wstring>& texts)
    {
        for (const std::wstring& text : texts)
            if (hasJapanese(text))
                seen_.japanese.push_back(where + ": " + System::wideToUtf8(text));
    }

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        seen_.dialogs.push_back(name);
        std::vector<std::wstring> texts = ProgramTest::dialogTexts(d);
        if (name == "SaveFileDialog") {
            const Drive::FileBoxState box = Drive::fileBoxState(d);
            texts.insert(texts.end(), box.buttons.begin(), box.buttons.end());
            texts.push_back(box.title);
        }
        note(name, texts);
        Input::wait(300);
        const std::string shot = "english/04_dialog_" + std::to_string(seen_.dialogs.size()) + "_" + name;
        XvfbTest::capture(shot);
        auto lookAtMenu = [&] {
            ++seen_.settingMenus;
            const std::vector<std::wstring> items = Input::openMenuItems();
            EXPECT_FALSE(items.empty()) << "an empty settings menu";
            note(name + " settings menu", items);
            XvfbTest::capture(shot + "_settings_menu");
        };
        if (const std::wstring hint = ProgramTest::workFurther(d, lookAtMenu); !hint.empty()) {
            note("range hint", {hint});
            XvfbTest::capture(shot + "_hint");
        }
    }

    // Rests the pointer on the point until a tip shows: its text, after the screenshot.
    std::wstring tipAt(int x, int y, const std::string& shot)
    {
        Input::move(x - 3, y - 3);
        Input::wait(300);
        Input::move(x, y);
        std::wstring text;
        for (int i = 0; i < 40 && !Drive::tipShown(&text); ++i)
            Input::wait(100);
        EXPECT_FALSE(text.empty()) << "no tip at " << x << ", " << y << " (" << shot << ")";
        XvfbTest::capture(shot);
        Input::move(x, y - 300);
        Input::wait(500);
        return text;
    }

    // Chooses the bar menu's item (or that of one of its sub-menus) as a person does.
    void chooseFromBar(int menu, const std::vector<std::wstring>& path)
    {
        ASSERT_TRUE(Input::openMenuBarMenu(menu));
        for (size_t i = 0; i + 1 < path.size(); ++i)
            ASSERT_TRUE(Input::openSubMenu(path[i])) << System::wideToUtf8(path[i]);
        const size_t before = seen_.dialogs.size();
        EXPECT_TRUE(Input::clickMenuItemText(path.back())) << System::wideToUtf8(path.back());
        Ui::processMessagesUntil([&] { return seen_.dialogs.size() > before; }, 10000);
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        // A text object focused: the settings window shows its items.
        Edit::EditService& edit = *Edit::EditService::Get();
        Edit::Scene& scene = *edit.currentScene;
        std::shared_ptr<Edit::Object> text;
        {
            // Placed under the project lock, as the renderer reads the layers under it.
            Edit::UpdateSection update(edit);
            update.updateLayerObject = true;
            text = scene.createObject(L"テキスト", 0, 0, 89);
            scene.createObject(L"図形", 1, 30, 119);
        }
        ASSERT_TRUE(text);
        edit.setFocusObject(text);
        Window::WindowService::Get()->paintWindow();
        Input::wait(500);
        XvfbTest::capture("english/01_main_window");

        const char* names[] = {"file", "edit", "view", "settings", "other"};
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(Input::openMenuBarMenu(i)) << names[i];
            const std::vector<std::wstring> items = Input::openMenuItems();
            seen_.menuItems += items.size();
            note(std::string("menu ") + names[i], items);
            Input::wait(300);
            XvfbTest::capture(std::string("english/02_menu_") + names[i]);
            Input::closePopups();
        }

        // The timeline's menu on an empty place.
        int x, y;
        ProgramTest::layerPoint(3, 10, x, y);
        const std::vector<std::wstring> items = ProgramTest::rightClickMenu(x, y, "english/03_menu_timeline");
        EXPECT_FALSE(items.empty()) << "no timeline menu";
        note("timeline menu", items);

        // Settings > Log settings: the dialog is worked by the driver.
        ASSERT_TRUE(Input::openMenuBarMenu(3));
        EXPECT_TRUE(Input::clickMenuItemText(L"Log settings"));
        Ui::processMessagesUntil([&] { return !seen_.dialogs.empty(); }, 10000);

        // The tips of the player bar's buttons (play, stop, frames, sections) and of the object's show tick,
        // with the cursor inside the text object (the buttons back to the start are enabled).
        Window::WindowService& window = *Window::WindowService::Get();
        edit.setCursorFrame(40);
        Input::wait(300);
        for (Window::WindowClient* client : window.clients)
            if (auto* preview = dynamic_cast<Component::PreviewEditComponent*>(client))
                for (size_t k = 0; k < 6 && k < preview->playerBar.buttons.size(); ++k) {
                    const Window::Rect& r = preview->playerBar.buttons[k]->rect;
                    note("player bar tip",
                         {tipAt(r.x + r.width / 2, r.y + r.height / 2, "english/05_tip_player_" + std::to_string(k))});
                }
        // The zoom button pressed shows the preview's zoom: fitted to the window at first.
        if (Component::PreviewEditComponent* preview = Component::PreviewEditComponent::Get()) {
            const Window::Rect& r = preview->playerBar.zoomButton.rect;
            Input::press(r.x + r.width / 2, r.y + r.height / 2);
            std::wstring zoom;
            Ui::processMessagesUntil([&] { return Drive::tipShown(&zoom); }, 3000);
            XvfbTest::capture("english/05_tip_zoom");
            Input::release(r.x + r.width / 2, r.y + r.height / 2);
            EXPECT_EQ(zoom, L"Fit to window");
        }
        // The first tick of the settings window: the object's show/hide.
        const Window::Rect settings = Component::SettingComponent::Get()->clientRect;
        for (Window::WindowMouse* target : Window::WindowMouseService::Get()->targets)
            if (auto* tick = dynamic_cast<Control::CheckButtonControl*>(target);
                tick && tick->visibleRect.width > 0 && !tick->toolTip.empty() &&
                settings.contains(tick->rect.x, tick->rect.y)) {
                const Window::Rect& r = tick->rect;
                note("show tick tip", {tipAt(r.x + r.width / 2, r.y + r.height / 2, "english/05_tip_show_tick")});
                break;
            }

        // The dialogs of the other menus and of an object.
        chooseFromBar(0, {L"New project"});
        chooseFromBar(0, {L"Export", L"AVI export"});
        chooseFromBar(0, {L"Export", L"PNG export"});
        chooseFromBar(0, {L"Export", L"JPEG export"});
        chooseFromBar(1, {L"Go to time"});
        chooseFromBar(3, {L"Add-object menu settings"});
        chooseFromBar(4, {L"Plug-in information"});
        chooseFromBar(4, {L"Script information"});
        // The object's "Create alias" (what its menu item runs), the text object focused.
        Edit::EditCommand::saveObjectAlias();

        // A figure's length from the timeline's menu over it (in the new project).
        {
            {
                Edit::UpdateSection update(edit);
                Edit::Scene& fresh = *edit.currentScene;
                fresh.createObject(L"図形", 1, 30, 119);
                fresh.updateLayerObject();
            }
            Window::WindowService::Get()->paintWindow();
            Input::wait(300);
            int fx = 0, fy = 0;
            ProgramTest::layerPoint(1, 60, fx, fy);
            const size_t before = seen_.dialogs.size();
            ProgramTest::withMenu([&] { Input::click(fx, fy, Input::Right); },
                                  [&] { EXPECT_TRUE(Input::clickMenuItemText(L"Change length")); });
            Ui::processMessagesUntil([&] { return seen_.dialogs.size() > before; }, 10000);
            EXPECT_EQ(seen_.dialogs.back(), "FrameLengthDialog") << "no length dialog from the timeline's menu";
        }

        // The explorer's table, its folder holding a file of 6 bytes.
        for (const Input::ExplorerHead& head : Input::explorerHeads()) {
            note("explorer head", {head.title});
            note("explorer", head.cells);
            seen_.explorerCells.insert(seen_.explorerCells.end(), head.cells.begin(), head.cells.end());
        }
        XvfbTest::capture("english/07_explorer");

        // The text and colour windows, the colour window picking.
        for (Window::WindowClient* client : window.clients)
            client->setVisible(true);
        window.updateWindowLayout();
        window.paintWindow();
        Input::wait(500);
        if (Component::EffectColorSettingComponent* colour = Component::EffectColorSettingComponent::Get()) {
            const Window::Rect& r = colour->header.pick.rect;
            Input::click(r.x + r.width / 2, r.y + r.height / 2);
            Input::wait(500);
        }
        XvfbTest::capture("english/06_all_windows_colour_pick");
        Input::keyClick(Ui::Key::Escape);
    }

    Seen& seen_;
};

} // namespace

TEST(EnglishProgram, MenusDialogAndWindowsShowNoJapanese)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    // English chosen on a Japanese desktop.
    ASSERT_TRUE(ProgramTest::freshDesktop("ja_JP.UTF-8", "ja", {"/english"}, "[Translate]\r\nLanguage=English\r\n"));
    TestKit::writeFile(TestKit::tempDir() + "/six.txt", "6 byte");

    Seen seen;
    const int status = ProgramTest::runProgram(EnglishTour(seen), ProgramTest::defaultAnswers(seen.leaving));
    ASSERT_EQ(status, 0);

    EXPECT_GT(seen.menuItems, 40u);
    std::string dialogs;
    for (const std::string& name : seen.dialogs)
        dialogs += name + " ";
    EXPECT_EQ(seen.settingMenus, 1u) << "the PNG writer's menu";
    for (const char* name : {"LogSettingDialog", "SceneDialog", "SaveFileDialog", "AviFileSaveDialog",
                             "InputIntegerDialog", "FrameLengthDialog", "EffectMenuDialog", "ListViewDialog",
                             "AliasDialog"})
        EXPECT_NE(dialogs.find(name), std::string::npos) << name << " not among " << dialogs;
    EXPECT_NE(std::find(seen.explorerCells.begin(), seen.explorerCells.end(), L"6 bytes"), seen.explorerCells.end())
        << "the explorer's size of a file of 6 bytes";
    std::string shown;
    for (const std::string& line : seen.japanese)
        shown += line + "\n";
    EXPECT_TRUE(seen.japanese.empty()) << "Japanese in the English program:\n" << shown;
}
