// The program in English as a user meets it, on an X display of its own
// (Xvfb) with a fresh data folder and the English language chosen: the main
// window with a text object in the settings window, the five menus of the bar,
// the timeline's menu and the log settings dialog. Every menu item and every
// text of the dialog reads without Japanese; screenshots of each are kept in
// the artefacts (english/) for a person to look at.
#include "app/entry.h"
#include "core/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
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

bool hasJapanese(const std::wstring& text)
{
    return std::any_of(text.begin(), text.end(), [](wchar_t c) {
        return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
    });
}

struct Seen {
    std::vector<std::string> japanese; // "where: text" of every text shown in Japanese
    std::vector<std::string> dialogs;
    size_t menuItems = 0;
    bool leaving = false;
};

class EnglishTour {
public:
    explicit EnglishTour(Seen& seen) : seen_(seen) {}

    void operator()()
    {
        ProgramTest::runThenClose([this](Ui::DialogHandle d) { driveDialog(d); }, [this] { steps(); }, seen_.leaving);
    }

private:
    void note(const std::string& where, const std::vector<std::wstring>& texts)
    {
        for (const std::wstring& text : texts)
            if (hasJapanese(text))
                seen_.japanese.push_back(where + ": " + System::wideToUtf8(text));
    }

    void driveDialog(Ui::DialogHandle d)
    {
        const std::string name = Ui::dialogName(d);
        seen_.dialogs.push_back(name);
        std::vector<std::wstring> texts;
        for (Ui::ControlHandle c : Ui::dialogControls(d))
            texts.push_back(Ui::controlText(c));
        note(name, texts);
        Input::wait(300);
        XvfbTest::capture("english/04_dialog_" + name);
    }

    void steps()
    {
        ASSERT_TRUE(Input::activate());
        // A text object focused: the settings window shows its items.
        Edit::EditService& edit = *Edit::EditService::Get();
        Edit::Scene& scene = *edit.currentScene;
        std::shared_ptr<Edit::Object> text = scene.createObject(L"テキスト", 0, 0, 89);
        scene.createObject(L"図形", 1, 30, 119);
        scene.updateLayerObject();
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
    }

    Seen& seen_;
};

} // namespace

TEST(EnglishProgram, MenusDialogAndWindowsShowNoJapanese)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshDesktop("en_US.UTF-8", "en", {"/english"}, "[Translate]\r\nLanguage=English\r\n"));

    Seen seen;
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&](Ui::ModalPoint& point) {
        return seen.leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    App::setStartedHook(EnglishTour(seen));
    const int status = App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    ASSERT_EQ(status, 0);

    EXPECT_GT(seen.menuItems, 40u);
    EXPECT_EQ(seen.dialogs, std::vector<std::string>{"LogSettingDialog"});
    std::string shown;
    for (const std::string& line : seen.japanese)
        shown += line + "\n";
    EXPECT_TRUE(seen.japanese.empty()) << "Japanese in the English program:\n" << shown;
}
