// The policy for work that faults, hangs or is ended from outside. The
// mechanisms that watch lie beside what they watch; each limit is read from
// core/watch_limits.h (the user's among the settings of the main ini).
//
// | watched                         | limit                        | what the user sees                     | what is kept              |
// |---------------------------------|------------------------------|----------------------------------------|---------------------------|
// | a script run (script/run_budget)| [Script] RunTimeLimit of the | the run fails as a script error        | -                         |
// |                                 | run's processor time         | (the log names the script)             |                           |
// | a call into a plug-in module    | [Plugin] CallTimeLimit       | a box names the module and the call:   | OK: the exception backup  |
// | (io/plugin/module_call_watch)   |                              | OK keeps a backup and quits, Cancel    | (unsaved changes)         |
// |                                 |                              | waits; asked once per call             |                           |
// | a fault or abort() in a module  | -                            | the call fails; a box with the report, | -                         |
// | call (platform/os/guard)        |                              | once per module and call               |                           |
// | exit() in a module call         | -                            | the process ends with the module's     | the exception backup      |
// | (platform/os/guarded_exit)      |                              | status; the log names the module       | (always)                  |
// | an edit's wait for the project  | EditStopRunsAfterMs, then    | the script runs are asked to stop; a   | OK: the exception backup  |
// | lock (project/edit/lock_wait)   | [Plugin] CallTimeLimit       | module call that holds it brings its   | (unsaved changes)         |
// |                                 |                              | box, again after every further limit   |                           |
// | SIGTERM, SIGINT                 | UnansweredSignalMs           | no question: the window closes; during | the exception backup      |
// | (platform/ui/signal_watch)      |                              | an export the close asks to cancel it; | (unsaved changes)         |
// |                                 |                              | a main thread that does not take the   |                           |
// |                                 |                              | signal: the end from another thread    |                           |
// | the shut-down (entry.cpp)       | ShutDownLimitMs              | the process ends; the log says why     | -                         |
// |                                 |                              | (a hung module call: at once)          | (hung call: the backup)   |
// | an exception out of the main    | -                            | the exception box, then the end        | the exception backup      |
// | loop (entry.cpp)                |                              |                                        |                           |
#include "app/fault_policy.h"

#include "core/log.h"
#include "core/narrow_text.h"
#include "core/translate_service.h"
#include "core/watch_limits.h"
#include "io/output/output_service.h"
#include "io/plugin/module_call_watch.h"
#include "platform/os/guarded_exit.h"
#include "platform/os/stop_request.h"
#include "platform/os/thread_start.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/signal_watch.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "ui/menus/dialog.h"
#include "ui/window/window_service.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace App::FaultPolicy {

namespace {
constexpr const char* Place = "App::FaultPolicy";

bool closingNow = false;
uintptr_t lookTimer = 0;
// From the start of the shut-down: every script run stops.
std::optional<Platform::Os::StopRequest> ending;

bool modified()
{
    const Undo::UndoService* undo = Undo::UndoService::Get();
    return undo && undo->modified;
}

// The backup from any thread. Off the main thread the project is read under
// the lock held shared, which a render thread that holds it already gets at
// once; a main thread that holds it and hangs is waited for a moment only.
void saveBackup()
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit)
        return;
    if (Platform::Ui::isMainThread()) {
        edit->saveExceptionBackup();
        return;
    }
    bool locked = false;
    for (int i = 0; i < 100 && !(locked = edit->projectLock.tryLockShared()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    edit->saveExceptionBackup();
    if (locked)
        edit->projectLock.unlockShared();
}

[[noreturn]] void end(const char* why)
{
    System::Log::error(Place, "%s: the program ends", why);
    ::_exit(1);
}

void logHungCall(const Plugin::HungModuleCall& call)
{
    System::Log::error(Place, L"%s() of the plug-in [%s] has not returned for %lld ms",
                       System::narrowToWide(call.call).c_str(), call.plugin.c_str(), (long long)call.elapsedMs);
}

// Main thread: a module call past its limit is named, and the user may keep
// the project in a backup and quit. Once for each call; while an edit waits
// for the project lock (which the call may hold for good), again after every
// further limit, as the user has nothing else to do.
void lookAtModuleCalls(bool editWaits)
{
    static std::unordered_map<uint64_t, int64_t> asked; // the call, when it was asked about
    static bool asking = false;
    Plugin::HungModuleCall call;
    if (asking || !Plugin::findHungModuleCall(call))
        return;
    const int64_t now = Platform::Os::steadyMilliseconds();
    if (auto at = asked.find(call.id);
        at != asked.end() && (!editWaits || now - at->second < System::WatchLimits::callTimeLimitMs()))
        return;
    const bool named = asked.contains(call.id);
    asked[call.id] = now;
    if (!named)
        logHungCall(call);
    using Translate::Table;
    const std::wstring text = std::wstring(Translate::translate(Table::Message, L"プラグインが応答しません")) + L"\n\n" +
                              call.plugin + L"\n" + System::narrowToWide(call.call) + L"()" +
                              Translate::translate(Table::Message,
                                                   L"\n\nOKでプロジェクトをバックアップしてアプリケーションを終了します");
    asking = true;
    const bool quit = Dialog::showConfirm(text.c_str());
    asking = false;
    asked[call.id] = Platform::Os::steadyMilliseconds();
    if (quit) {
        saveBackup();
        end("a plug-in module does not answer");
    }
}

void onModuleExit(const char* call, const wchar_t* owner, int status)
{
    System::Log::error(Place, L"%s() of the plug-in [%s] called exit(%d)",
                       System::narrowToWide(call ? call : "").c_str(), owner ? owner : L"", status);
    saveBackup();
}

// Ends the process when the shut-down has not ended within its time.
class ShutDownLimit {
public:
    void start()
    {
        std::lock_guard lock(mutex_);
        if (thread_.joinable())
            return;
        thread_ = Platform::Os::startThread([this] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, std::chrono::milliseconds(System::WatchLimits::ShutDownLimitMs), [this] { return cancelled_; })) {
                Plugin::HungModuleCall call;
                if (Plugin::findHungModuleCall(call, 0))
                    logHungCall(call);
                end("the shut-down did not end");
            }
        });
    }
    void cancel()
    {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
        cancelled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool cancelled_ = false;
    std::thread thread_;
};
ShutDownLimit shutDownLimit;

// SIGTERM, on the main thread: the exception backup when the project has
// unsaved changes; the close that follows asks no question (closing()).
void saveForTermination()
{
    if (!closingNow && modified())
        saveBackup();
    closingNow = true;
}

// SIGTERM the main loop did not take (its thread hangs): on the signal
// watch's thread, the backup when the project has unsaved changes, then the end.
void endUnanswered()
{
    Plugin::HungModuleCall call;
    if (Plugin::findHungModuleCall(call, 0))
        logHungCall(call);
    if (modified())
        saveBackup();
    end("the main thread did not answer the termination signal");
}
} // namespace

void watchSignals()
{
    // SIGTERM and SIGINT ask the window to close, as its close button does
    // (one that comes during the start closes the window once the loop runs),
    // with unsaved changes kept in an exception backup instead of a question
    // nobody may be there to answer. During an export the close asks whether
    // to cancel it and the locked input drops it: the window then closes once
    // the export has ended. A main thread that hangs cannot take the signal:
    // the backup is then saved and the program ended from another thread.
    Platform::Ui::onTerminationSignal([] {
        saveForTermination();
        static bool closeWaits = false;
        auto close = [] {
            if (Window::WindowService* w = Window::WindowService::Get(); w && w->surface)
                w->surface->requestClose();
        };
        if (Plugin::OutputService* output = Plugin::OutputService::Get(); output && output->current && !closeWaits) {
            closeWaits = true;
            output->afterExport([close] {
                closeWaits = false;
                close();
            });
        }
        close();
    }, endUnanswered);
}

void install()
{
    closingNow = false;
    Platform::Os::setGuardedExitHandler(onModuleExit);
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->waitingForLock = [] { lookAtModuleCalls(true); };
    lookTimer = Platform::Ui::setTimer(0, 1000, [](uintptr_t) { lookAtModuleCalls(false); });
}

void releasing()
{
    Platform::Ui::onTerminationSignal(nullptr);
}

void uninstall()
{
    Platform::Ui::onTerminationSignal(nullptr);
    shutDownLimit.cancel();
    ending.reset();
    if (lookTimer)
        Platform::Ui::killTimer(lookTimer);
    lookTimer = 0;
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->waitingForLock = nullptr;
    Platform::Os::setGuardedExitHandler(nullptr);
}

bool closing()
{
    return closingNow;
}

void beginShutDown()
{
    if (!ending)
        ending.emplace();
    if (lookTimer)
        Platform::Ui::killTimer(lookTimer);
    lookTimer = 0;
    Plugin::HungModuleCall call;
    if (Plugin::findHungModuleCall(call)) {
        logHungCall(call);
        if (modified())
            saveBackup();
        end("a plug-in module does not answer");
    }
    shutDownLimit.start();
}

} // namespace App::FaultPolicy
