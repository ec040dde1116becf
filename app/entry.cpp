#include "app/entry.h"

#include "app/hang_watch.h"
#include "app/wiring.h"
#include "core/event_service.h"
#include "core/log.h"
#include "core/module_trust_list.h"
#include "core/service.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "project/edit/edit_service.h"
#include "ui/menus/dialog.h"
#include "ui/menus/menubar/main_menu_set.h"
#include "ui/window/window_client.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace App {

namespace {
constexpr const char* Place = "App::run";

std::function<void()>& startedHook()
{
    static std::function<void()> hook;
    return hook;
}

// The services and hooks, then the first paint and the start-up listeners.
void startUp(System::ServiceStack& services, std::unique_ptr<System::ServiceReference<Menu::MainMenuSet>>& menuSet)
{
    Wiring::startServices(services, menuSet);
    // Written once, when every script and plug-in of the start has been checked.
    Plugin::ModuleTrustList::Get()->saveTrustList();
    // Every panel exists: the window lays them out and paints once.
    Window::WindowService* window = Window::WindowService::Get();
    {
        Media::RenderTarget::DrawSection scope(*window, 0, 0, window->width, window->height, true);
        window->layoutClients();
        for (Window::WindowClient* client : window->clients)
            if (client->isVisible())
                client->updateRect(false);
        window->drawEmptyArea();
        window->drawSeparators();
    }
    window->footer->setMessage(L"", L"", 0.0f);
    System::Log::info(Place, "start up");
    // The start-up listeners run once, before the main loop.
    Event::EventService::Get()->startup();
    if (startedHook())
        Platform::Ui::postToMainThread(startedHook());
}

// The main loop: runs until the main window is closed.
void runMainLoop()
{
    Window::WindowService::Get()->processMessage();
}

// An exception that escapes the main loop ends the program after the edit
// service saved an exception backup and told the user.
void runMainLoopGuarded()
{
    try {
        runMainLoop();
    } catch (const std::exception& e) {
        if (Edit::EditService* edit = Edit::EditService::Get())
            edit->applicationException(e);
        else
            Dialog::showException(e);
    }
}

void shutDown()
{
    System::Log::info(Place, "shut down");
    // Script runs stop; a hung call cannot hold the end.
    HangWatch::beginShutDown();
    Event::EventService::Get()->shutdown();
}
} // namespace

void setStartedHook(std::function<void()> hook)
{
    startedHook() = std::move(hook);
}

int run()
{
    Platform::Ui::initializeApplication();
    // A window nobody can see is of no use to anyone, and a program running
    // unseen could only be stopped by a signal: say why and end before
    // anything starts or writes.
    if (const std::string missing = Platform::Ui::missingDisplay(); !missing.empty()) {
        std::fprintf(stderr,
                     "velmora2: %s, so the window cannot be shown and the program ends.\n"
                     "Start it in a desktop session (or set DISPLAY to a running X server).\n",
                     missing.c_str());
        Platform::Ui::shutdownApplication();
        return 1;
    }
    Wiring::installSeams();
    int exitCode = 0;
    {
        std::unique_ptr<System::ServiceReference<Menu::MainMenuSet>> menuSet;
        System::ServiceStack services;
        try {
            startUp(services, menuSet);
            runMainLoopGuarded();
            shutDown();
        } catch (const std::exception& e) {
            // Shown while the logger still exists, so the failure reaches the log file.
            Dialog::showException(e);
            exitCode = 1;
        }
        Platform::Ui::onTerminationSignal(nullptr);
        services.releaseAll();
        menuSet.reset();
    }
    Wiring::uninstall();
    Platform::Ui::shutdownApplication();
    return exitCode;
}

} // namespace App
