#include "app/entry.h"

#include "app/fault_policy.h"
#include "app/wiring.h"
#include "core/config.h"
#include "core/event_service.h"
#include "core/log.h"
#include "core/module_trust_list.h"
#include "core/service.h"
#include "io/export/output_file.h"
#include "io/output/output_service.h"
#include "platform/os/child_process.h"
#include "platform/os/process.h"
#include "platform/os/project_hold.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_service.h"
#include "render/cache/cache_service.h"
#include "render/cache/waveform_cache.h"
#include "render/render_service.h"
#include "ui/menus/dialog.h"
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
void startUp(System::ServiceStack& services)
{
    Wiring::startServices(services);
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
    // The settings are written as the person's input changes them; a window
    // moved or sized along comes as a stream, written a few times a second.
    System::Config::startKeeping();
    Platform::Ui::Surface::setAnswered([](uint32_t message) {
        namespace Msg = Platform::Ui::Msg;
        System::Config::keepSettings(message != Msg::WindowPosChanged && message != Msg::Size);
    });
    System::Log::info(Place, "start up");
    // The start-up listeners run once, before the main loop.
    Event::EventService::Get()->startup();
    // The unsaved work of a run gone, where the user chose to open it.
    FaultPolicy::openKeptWork();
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

// Before any service or pane is released: no waveform is built any more, the
// shut-down listeners run (the resume file), and playback and the render
// threads stop, so that from here on only the main thread runs program code
// and no thread reaches what the release frees.
void shutDown()
{
    System::Log::info(Place, "shut down");
    // The settings as they are now, should the rest not end; the release writes them again.
    Platform::Ui::Surface::setAnswered(nullptr);
    System::Config::stopKeeping();
    // Script runs stop; a hung call cannot hold the end.
    FaultPolicy::beginShutDown();
    if (Cache::CacheService* caches = Cache::CacheService::Get(); caches && caches->waveformCache) {
        caches->waveformCache->cancel = true;
        caches->waveformCache->cache.stop();
    }
    std::exception_ptr failed;
    try {
        Event::EventService::Get()->shutdown();
    } catch (const std::exception&) {
        failed = std::current_exception(); // shown once the threads stopped
    }
    // An export still running (an exception ended the main loop during it)
    // is cancelled and ends before the render threads it waits on stop.
    if (Plugin::OutputService* output = Plugin::OutputService::Get(); output && output->current) {
        output->current->abortRequested = true;
        const Platform::Os::ProjectHold::NamedWait named("a cancelled export's end (the program's end)");
        output->worker.wait();
    }
    if (Render::RenderService* render = Render::RenderService::Get()) {
        render->player.stop(false);
        render->stopWorkers();
    }
    if (failed)
        std::rethrow_exception(failed);
}
} // namespace

void setStartedHook(std::function<void()> hook)
{
    startedHook() = std::move(hook);
}

int run()
{
    Platform::Os::keepLargeBlocksApart();
    // A write to a closed pipe fails instead of ending the program.
    FaultPolicy::passOverSignals();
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
        System::ServiceStack services;
        try {
            startUp(services);
            runMainLoopGuarded();
            shutDown();
        } catch (const std::exception& e) {
            // Shown while the logger still exists, so the failure reaches the log file.
            Dialog::showException(e);
            exitCode = 1;
        }
        FaultPolicy::releasing();
        services.releaseAll();
        // What scripts' commands left running in the background ends with
        // the program (the states closed above ended the rest).
        Platform::Os::killChildren();
    }
    Wiring::uninstall();
    FaultPolicy::finishRun();
    Platform::Ui::shutdownApplication();
    return exitCode;
}

} // namespace App
