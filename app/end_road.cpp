// The end road: the signals whose default ends the process taken with the
// work kept (and the few passed over), a library's end of the process, the
// shut-down's limit, and the policy's own threads that rest between looks.
#include "app/fault_policy.h"
#include "app/fault_road.h"

#include "core/config.h"
#include "core/log.h"
#include "core/watch_limits.h"
#include "io/output/output_service.h"
#include "io/plugin/module_call_watch.h"
#include "platform/os/guard.h"
#include "platform/os/project_hold.h"
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/signal_watch.h"
#include "platform/ui/surface.h"
#include "script/run_budget.h"
#include "ui/window/window_service.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace App::FaultPolicy::Road {

namespace {
constexpr const char* Place = "App::FaultPolicy";
namespace Limits = System::WatchLimits;

// A thread of the policy's own that rests between its looks until it is
// stopped: its body calls rest(), which says whether the time went by
// unstopped and returns at once at stop(). Started once until stopped.
class PolicyThread {
public:
    void start(std::function<void()> body)
    {
        std::lock_guard lock(mutex_);
        if (thread_.joinable())
            return;
        stopped_ = false;
        thread_ = Platform::Os::startThread("a watch's end", std::move(body));
    }
    bool rest(int64_t ms)
    {
        const Platform::Os::ProjectHold::NamedWait named("a watch's rest between its looks");
        std::unique_lock lock(mutex_);
        return !done_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
    }
    // Ends the rest and waits for the body's end.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    Platform::Os::Mutex mutex_{"a watch thread's state (App::FaultPolicy::PolicyThread::mutex_)"};
    Platform::Os::Condition done_{"a watch's rest between its looks (App::FaultPolicy::PolicyThread)"};
    bool stopped_ = false;
    Platform::Os::Thread thread_;
};

PolicyThread handlerLook;
PolicyThread shutDownLimit;
} // namespace

// Every second, on a thread of its own (a main thread that waits for a lock
// or a box holds no look back): a fault handler that a module's thread
// replaced by a system call of its own, which no function of the program
// sees, is put back. It reads and sets the process's handlers alone: a
// thread's mask or stack is that thread's, put back as each call into a
// module returns.
void startHandlerLook()
{
    handlerLook.start([] {
        while (handlerLook.rest(1000))
            if (Platform::Os::keepFaultHandlers())
                System::Log::error(Place, "a fault handler had been replaced: it is the guard's again");
    });
}

// A library ends the process (the toolkit, once the display's connection
// went away; a library that gives up): an end like SIGTERM's, told. The
// unsaved project and the settings are kept, what the program's commands
// left running ends, and the process ends now: nothing waits for a window
// that is gone, and no exit-time destructor runs beside live threads.
void onLibraryExit(const char* function, const char* library, int status)
{
    endLine(std::string(function) + "(" + std::to_string(status) + ") was called by " + library +
            " (the display went away, or the library gave up)");
    keepBackup(false);
    System::Config::keepSettings(true);
    end("a library ended the process");
}

// Ends the process when the shut-down has not ended within its time.
void startShutDownLimit()
{
    shutDownLimit.start([] {
        // A script run that has not stopped by the time a signal's end
        // allows holds the end for good (its thread waits where no stop
        // reaches): the window is gone, so the process ends now.
        if (!shutDownLimit.rest(Limits::TerminationEndMs))
            return;
        if (Plugin::RunBudget::StuckRun run; Plugin::RunBudget::findStuckRun(run, 0)) {
            const std::wstring on = run.object.empty() ? L"" : L" on [" + run.object + L"]";
            System::Log::error(Place, L"the script %s does not stop%s", run.script.c_str(), on.c_str());
            end("the shut-down waits for a script run");
        }
        if (shutDownLimit.rest(Limits::ShutDownLimitMs - Limits::TerminationEndMs)) {
            Plugin::HungModuleCall call;
            if (Plugin::findHungModuleCall(call, 0))
                logHungCall(call);
            end("the shut-down did not end");
        }
    });
}

namespace {
// A cut export that has not ended this long after the signal does not hold the close.
constexpr int64_t CutExportWaitMs = 1000;
uintptr_t cutExportTimer = 0;

void closeWindow()
{
    if (Window::WindowService* w = Window::WindowService::Get(); w && w->surface)
        w->surface->requestClose();
}

void closeAfterCut()
{
    if (cutExportTimer)
        Platform::Ui::killTimer(cutExportTimer);
    cutExportTimer = 0;
    // The export's lock on the window's input ends with the export: a close
    // that does not wait for it passes it.
    if (Window::WindowService* w = Window::WindowService::Get())
        w->setInputEnable(true, nullptr);
    closeWindow();
}

// A signal whose default ends the process, taken on the main thread from
// whichever loop runs: the unsaved project and the settings are kept first
// (what follows may wait), the boxes close and no later one waits for
// anybody, an export is cut and leaves nothing under its name, and the
// window closes (once the cut export has ended) without a question.
void takeSignal()
{
    if (servicesGone)
        return;
    const bool first = !closingNow.exchange(true);
    Platform::Ui::setPersonGone(true);
    keepBackup(false);
    System::Config::keepSettings(true);
    if (first) {
        const char* name = ::sigabbrev_np(Platform::Ui::lastTerminationSignal());
        System::Log::info(Place, "termination signal SIG%s: the program ends", name ? name : "?");
    }
    Plugin::OutputService* output = Plugin::OutputService::Get();
    if (output && output->current) {
        output->cutExport();
        // Closed once the cut export has ended, or after a moment without it
        // (its frame may never come): the shut-down then ends what waits.
        if (!cutExportTimer) {
            cutExportTimer = Platform::Ui::setTimer(0, unsigned(CutExportWaitMs), [](uintptr_t) { closeAfterCut(); });
            output->afterExport(closeAfterCut);
        }
    }
    closeWindow();
}

// The main thread has not taken the signal in time (it hangs, waits for what
// does not come back, or for a lock such a thread holds): on a thread of its
// own, the unsaved project is kept; the signal watch ends the process at its
// limit. No lock: what holds the main thread may hold any.
void keepUnanswered()
{
    endLine("the main thread has not taken the termination signal within " +
            std::to_string(Limits::UnansweredSignalMs) + " ms");
    keepBackup(false);
}

// The end after a signal has not come within its limit: the last words, without a lock.
void endAtLimit()
{
    end("the program did not end within its time after the termination signal");
}
} // namespace

void endSignalWatch()
{
    Platform::Ui::onTerminationSignal(nullptr);
    if (cutExportTimer)
        Platform::Ui::killTimer(cutExportTimer);
    cutExportTimer = 0;
    Platform::Ui::setPersonGone(false);
}

void stopPolicyThreads()
{
    shutDownLimit.stop();
    handlerLook.stop();
}

} // namespace App::FaultPolicy::Road

namespace App::FaultPolicy {

using namespace Road;

// Every signal whose default action ends the process, decided once:
// | signal                         | why it comes                                  | what the program does       |
// |--------------------------------|-----------------------------------------------|-----------------------------|
// | SIGTERM                        | a log-out, a service manager, kill            | ends with the work kept     |
// | SIGINT, SIGQUIT                | Ctrl+C, Ctrl+\ in the terminal                | ends with the work kept     |
// | SIGHUP                         | the terminal it was started from closed       | ends with the work kept     |
// | SIGPWR                         | the power fails (the init system)             | ends with the work kept     |
// | SIGXCPU                        | its processor-time limit (SIGKILL follows)    | ends with the work kept     |
// | SIGUSR1, SIGUSR2, SIGALRM,     | sent by someone: the program gives them no    | ends with the work kept, as |
// | SIGVTALRM, SIGPROF, SIGSTKFLT, | meaning and sets no timer of the kind         | the sender asked            |
// | SIGRTMIN..SIGRTMAX             |                                               |                             |
// | SIGPIPE                        | a write to a pipe whose reader went           | nothing: the write fails    |
// | SIGXFSZ                        | a write past the file-size limit              | nothing: the write fails    |
// | SIGIO                          | a descriptor set to signal (none is)          | nothing                     |
// | SIGSEGV, SIGBUS, SIGFPE,       | a fault                                       | the fault road              |
// | SIGILL, SIGABRT                |                                               | (platform/os/fatal_fault)   |
// | SIGTRAP                        | the stepping of a script that is stopped      | platform/os/code_interrupt  |
// | SIGSYS                         | a system call refused: a fault of its caller  | the default (ends)          |
// A signal ignored when the program started stays ignored (nohup: SIGHUP; a
// background job: SIGINT, SIGQUIT), and one with a handler of another's keeps it.
std::vector<int> endingSignals()
{
    std::vector<int> signals = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGPWR, SIGXCPU, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGSTKFLT};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    return signals;
}

std::vector<int> passedOverSignals()
{
    return {SIGPIPE, SIGXFSZ, SIGIO};
}

void passOverSignals()
{
    Platform::Ui::passOverSignals(passedOverSignals());
}

void watchSignals()
{
    closingNow = false;
    cutExportTimer = 0;
    servicesGone = false;
    backupKept = false;
    Platform::Ui::onTerminationSignal({endingSignals(), takeSignal, keepUnanswered, endAtLimit,
                                       Limits::UnansweredSignalMs, Limits::TerminationEndMs});
}

} // namespace App::FaultPolicy
