#pragma once
// The program's services and hooks, started by the program's own start-up on
// the offscreen platform, real input through the test-input kit, and
// dialogs, boxes and file boxes answered by the test.
#include "app/wiring.h"
#include "core/config.h"
#include "core/service.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/effect_service.h"
#include "io/output/output_plugin.h"
#include "io/output/output_service.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/signal_watch.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "tests/support/test_support.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/menus/dialogs/file_dialog.h"
#include "ui/menus/dialogs/dialog_item.h"
#include "ui/menus/edit_service_host.h"
#include "ui/menus/menubar/main_menu_set.h"
#include "ui/window/list_box.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_menu.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace MenuBarTest {

namespace Input = Platform::Ui::TestInput;

class MenuBarFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestKit::useSoftwareGpu();
        Platform::Ui::initializeApplication();
        Edit::EditHost::install(&host);
        beforeServices();
        // The services and hooks as the program's start makes them, the user's
        // settings asking for the texts as written, whatever the machine's language.
        services.acquire<Setting::SettingService>();
        System::Config::iniFile->addSection("Translate").add("Language", nullptr).text.clear();
        App::Wiring::startServices(services);
        translate = Translate::TranslateService::Get();
        shortcuts = Window::ShortcutManager::Get();
        window = Window::WindowService::Get();
        output = Plugin::OutputService::Get();
        undo = Undo::UndoService::Get();
        edit = Edit::EditService::Get();
        timeline = Component::EditComponent::Get();
        render = Render::RenderService::Get();
        preview = Component::PreviewEditComponent::Get();
        menus = Menu::MainMenuSet::Get();
        ASSERT_TRUE(Input::activate());
        window->updateWindowLayout();
        Input::wait(20);
    }
    void TearDown() override
    {
        Platform::Ui::setDialogDriver(nullptr);
        Platform::Ui::clearAnswerers();
        Platform::Ui::setMessageBoxAnswerer(nullptr);
        Window::PopupMenu::setChooser(nullptr);
        Dialog::setSaveFileAnswerer(nullptr);
        Input::closePopups();
        Window::ListBox::release();
        Window::ToolTips::get().release();
        // Released as the program's end releases them, the menu bar first.
        Platform::Ui::onTerminationSignal(nullptr);
        services.releaseAll();
        App::Wiring::uninstall();
    }
    virtual void beforeServices() {}

    Edit::Scene& scene() { return *edit->currentScene; }
    // The item of the menu bar's menu whose text (before the tab) is the given one.
    Platform::Ui::MenuEntry find(Window::BaseMenu menu, const std::wstring& text)
    {
        for (int i = 0; i < menu.itemCount(); ++i) {
            Platform::Ui::MenuEntry entry = menu.item(i);
            if (entry.text.substr(0, entry.text.find(L'\t')) == text)
                return entry;
            if (entry.subMenu) {
                Platform::Ui::MenuEntry inner = find(menu.subMenu(i), text);
                if (inner.id || inner.subMenu)
                    return inner;
            }
        }
        return {};
    }
    int idOf(int menu, const std::wstring& text) { return find(*window->menus[menu], text).id; }
    // Runs an item as its click would (through the bar's command map).
    void choose(int menu, const std::wstring& text)
    {
        const int id = idOf(menu, text);
        ASSERT_NE(id, 0) << "no item " << std::string(text.begin(), text.end());
        window->runCommand(id);
    }
    // A click (by default a right click) at the client point; the popup menu it
    // opens chooses its entry (at any depth) that reads the text. Whether the
    // menu had it.
    bool popupChoose(int x, int y, const std::wstring& text, Input::Button button = Input::Right)
    {
        bool found = false;
        std::function<int(Window::BaseMenu)> pick = [&](Window::BaseMenu menu) {
            for (int i = 0; i < menu.itemCount(); ++i) {
                const Platform::Ui::MenuEntry e = menu.item(i);
                if (e.subMenu) {
                    if (const int id = pick(menu.subMenu(i)))
                        return id;
                } else if (!e.separator && e.text.substr(0, e.text.find(L'\t')) == text) {
                    return e.id;
                }
            }
            return 0;
        };
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            const int id = pick(menu);
            found = id != 0;
            return id;
        });
        Input::click(x, y, button);
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        return found;
    }
    // The shortcut bound to the item's command id.
    const Window::Shortcut* shortcutOf(int commandId)
    {
        for (const Window::Shortcut& s : shortcuts->shortcuts)
            if (s.commandId == commandId)
                return &s;
        return nullptr;
    }
    // An object of the named effect placed on the layer from start to end.
    std::shared_ptr<Edit::Object> place(int layer, int start, int end, const wchar_t* effect = L"図形");
    // Waits until the preview draws no frame and what it drew is shown (a
    // drag's moves made meanwhile land then).
    void framesRest()
    {
        for (int i = 0; i < 6000 && preview->frameInFlight(); ++i)
            Input::wait(5);
        Input::wait();
    }
    // Whether the item is greyed after the bar's rules ran.
    bool greyed(int menu, const std::wstring& text)
    {
        window->initMenuPopup();
        return !find(*window->menus[menu], text).enabled;
    }

    Dialog::EditServiceHost host;
    System::ServiceStack services;
    Translate::TranslateService* translate = nullptr;
    Window::ShortcutManager* shortcuts = nullptr;
    Window::WindowService* window = nullptr;
    Plugin::OutputService* output = nullptr;
    Undo::UndoService* undo = nullptr;
    Edit::EditService* edit = nullptr;
    Component::EditComponent* timeline = nullptr;
    Render::RenderService* render = nullptr;
    Component::PreviewEditComponent* preview = nullptr;
    Menu::MainMenuSet* menus = nullptr;
};

} // namespace MenuBarTest
