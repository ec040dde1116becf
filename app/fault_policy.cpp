// The policy for work that faults, hangs or is ended from outside. The
// mechanisms that watch lie beside what they watch; each limit is read from
// core/watch_limits.h (the user's among the settings of the main ini).
//
// | watched                          | limit                      | what the user sees                      | what is kept             |
// |----------------------------------|----------------------------|-----------------------------------------|--------------------------|
// | a script run (script/run_budget) | [Script] RunTimeLimit of   | the run fails as a script error (the    | -                        |
// |                                  | the run's processor time,  | log names the script and the object);   |                          |
// |                                  | [Script] RunElapsedLimit   | its files are closed, its children end  |                          |
// |                                  | on the clock               |                                         |                          |
// | a call into a plug-in module     | [Plugin] CallTimeLimit     | a box names the module and the call:    | OK: the exception backup |
// | (io/plugin/module_call_watch)    |                            | OK keeps a backup and quits, Cancel     |                          |
// |                                  |                            | goes on; once per call                  |                          |
// | a fault in the code a guarded    | -                          | the call fails; a box with the report,  | -                        |
// | call runs: a module's, a codec's |                            | once per module and call                |                          |
// | (platform/os/guard)              |                            |                                         |                          |
// | an abort(); a fault in the C     | -                          | the process ends; the log names the     | the exception backup of  |
// | library, the run time or our     |                            | module to blame (or says none is); the  | the text kept ready      |
// | code; any fault outside a guard, |                            | next start asks about that module and   | (project/edit/ready_     |
// | a module's constructor's too     |                            | loads it only once allowed again        | backup; unsaved changes) |
// | (platform/os/fatal_fault)        |                            | (core/module_trust_list); so too for    |                          |
// |                                  |                            | the script file whose run was on the    |                          |
// |                                  |                            | thread, where no module is to blame     |                          |
// | exit(), _exit(), _Exit(),        | -                          | the process ends with the module's      | the exception backup     |
// | quick_exit(), daemon() in a      |                            | status; the log names the module; the   | (in a call), else the    |
// | module call, or by a module's    |                            | next start asks about it. daemon()      | one kept ready           |
// | thread (platform/os/             |                            | forks nothing: nothing of the module    |                          |
// | guarded_exit)                    |                            | outlives the program                    |                          |
// | an exec (every form) by a        | -                          | the program's road is taken first (as   | the exception backup     |
// | module's code in the program's   |                            | for exit()); an exec that fails ends    | (in a call), else the    |
// | own process (platform/os/        |                            | the process with 127; one in a child    | one kept ready           |
// | guarded_exit)                    |                            | the module made is the child's          |                          |
// | a C++ exception out of a module  | -                          | the call fails as the module's fault;   | -                        |
// | call (core/failure)              |                            | a box names the module and the call     |                          |
// | a fault its own handler is set   | -                          | its handler sees it first: in its own   | -                        |
// | for, in a module's code, or      |                            | code; in code it called (the C          |                          |
// | while a call into it or a thread |                            | library's memcpy), nothing of the       |                          |
// | of its runs (platform/os/guard)  |                            | program's between. One that returns has |                          |
// |                                  |                            | the instruction made again once its     |                          |
// |                                  |                            | access is allowed (a page mended), else |                          |
// |                                  |                            | the fault is the guard's                |                          |
// | a module's calls of the C        | -                          | kept aside as the module's own: the     | -                        |
// | library's signal functions,      |                            | fault signals stay the guard's,         |                          |
// | under every name it gives them   |                            | unblocked, with the guard's stack       |                          |
// | (sigaction, __sigaction, signal, |                            |                                         |                          |
// | ssignal, sysv_signal, sigvec,    |                            |                                         |                          |
// | sigblock, setcontext, ...) and   |                            |                                         |                          |
// | the stacks (platform/os/         |                            |                                         |                          |
// | fault_signals)                   |                            |                                         |                          |
// | a fault handler or mask changed  | every second, on a thread  | put back as the kernel has it (a        | -                        |
// | otherwise: a system call         | of its own; as each module | handler kept as the module's own), and  |                          |
// | (handlerLook below; platform/os/ | call begins (the mask) and | logged                                  |                          |
// | guard)                           | returns                    |                                         |                          |
// | a fault signal raised inside the | -                          | the fault road, naming the module that  | the exception backup of  |
// | process: kill, tgkill, sigqueue, |                            | raised it (asked about at the next      | the text kept ready      |
// | raise, an event's (platform/os/  |                            | start); by a system call of its own:    |                          |
// | raised_signals)                  |                            | who cannot be told, each module asked   |                          |
// | a module's pthread_cancel() of   | -                          | as its exit(): the log names it, the    | the exception backup     |
// | the main thread (platform/os/    |                            | next start asks about it; a cancel past | (in a call), else the    |
// | guarded_exit)                    |                            | the program's is held (the main thread  | one kept ready           |
// |                                  |                            | acts on none) and the program goes on   |                          |
// | a library's exit(): the display  | -                          | the process ends at once; the log names | the exception backup of  |
// | gone (platform/os/guarded_exit)  |                            | the library                             | the text kept ready; the |
// |                                  |                            |                                         | settings                 |
// | an end no handler sees: SIGKILL, | -                          | the next start's box: that the run      | the text kept ready, in  |
// | a fault on a thread with the     |                            | ended without its road, what was in     | its file, which the next |
// | fault signals blocked            |                            | progress (a module's call, not asked    | start makes a backup     |
// | (platform/os/run_record)         |                            | about; a script; an export), not as its |                          |
// |                                  |                            | cause, where the work is kept and how   |                          |
// |                                  |                            | new it is, as the run's record proves   |                          |
// | a backup that cannot be written  | -                          | the log at once; the next start's box   | beside the project's own |
// | (platform/os/ready_text)         |                            | (the place, why, where the work is)     | file, else in the        |
// |                                  |                            |                                         | system's temporary folder|
// | a fault in a module's callback   | -                          | as a fault of its thread: the threads   | as a fault of its thread |
// | of a timer, an asynchronous      |                            | the C library starts for its callbacks  |                          |
// | read, a message queue's notice   |                            | are readied as every other (the fault   |                          |
// | on the C library's thread        |                            | signals unblocked, a handler's stack)   |                          |
// | (platform/os/guarded_thread)     |                            |                                         |                          |
// | a module that closes itself      | -                          | nothing: a plug-in module stays mapped  | -                        |
// | (dlclose; platform/os/module)    |                            | to the end, whoever closes it           |                          |
// | a still picture's memory         | [Cache] PictureMemorySize  | past the budget once the caches let     | -                        |
// | (media/picture_memory)           | (0: half the machine's     | go: the picture is not drawn, named     |                          |
// |                                  | memory)                    | once in the log and the footer, asked   |                          |
// |                                  |                            | for again later; an export fails with   |                          |
// |                                  |                            | a box naming the picture and frame      |                          |
// | a preview or playback frame's    | at once: every safe point  | nothing: the frame gives way to an      | -                        |
// | hold of the project              | (a task's start, a wait    | edit that waits and is drawn again      |                          |
// | (render/frame_run)               | off the lock, a script     | after it; an export frame never gives   |                          |
// |                                  | run's next instruction)    | way and is drawn whole                  |                          |
// | an edit's wait for the project   | at once for a frame that   | the script runs are asked to stop (but  | OK: the exception backup |
// | lock (project/edit/lock_wait)    | gives way, else            | an export frame's, drawn whole); the    |                          |
// |                                  | EditStopRunsAfterMs, then  | window repaints; when what holds the    |                          |
// |                                  | EditAskAfterMs; [Edit]     |                                         |                          |
// |                                  | ProjectWaitLimit for       | lock cannot give way (a module call     |                          |
// |                                  | anything else              | past its limit, a script run that does  |                          |
// |                                  |                            | not stop), a box names it (module and   |                          |
// |                                  |                            | call, or script; the object) and offers |                          |
// |                                  |                            | to keep the project and quit; Cancel:   |                          |
// |                                  |                            | asked again after as long. A frame that |                          |
// |                                  |                            | is only slow gives way: no box until    |                          |
// |                                  |                            | ProjectWaitLimit, then the box names    |                          |
// |                                  |                            | whatever holds it (an export's frame,   |                          |
// |                                  |                            | the preview's, playback's). The close   |                          |
// |                                  |                            | button pressed meanwhile brings the box |                          |
// |                                  |                            | at once (a wait that ends sooner closes |                          |
// |                                  |                            | the window as always)                   |                          |
// | the main thread's wait for a     | EditAskAfterMs;            | the same box, naming the worker and the | OK: the exception backup |
// | worker (core/long_wait)          | ProjectWaitLimit for       | module call or script that holds it;    |                          |
// |                                  | anything else              | for a worker only slow, past the limit  |                          |
// | SIGTERM and the other signals    | UnansweredSignalMs,        | no question: boxes close, an export is  | the exception backup of  |
// | whose default ends the process,  | TerminationEndMs           | cut and leaves nothing under its name,  | the text kept ready      |
// | and a fault signal another       |                            | the window closes; a main thread that   | (unsaved changes), from  |
// | process sends (guard.h)          |                            |                                         |                          |
// | (endingSignals below;            |                            |                                         |                          |
// | platform/ui/signal_watch)        |                            | does not answer, or an end that does    | another thread when the  |
// |                                  |                            | not come: the process ends at the limit | main thread does not     |
// |                                  |                            | (its lines written without a lock); the | answer; the settings     |
// |                                  |                            | next start names the backup and offers  |                          |
// |                                  |                            | to open it (app/last_run.cpp)           |                          |
// | the shut-down (entry.cpp)        | ShutDownLimitMs; a script  | the process ends; the log says why (a   | a hung call: the backup  |
// |                                  | run that does not stop:    | hung module call: at once; a script run | (unsaved changes)        |
// |                                  | TerminationEndMs           | named)                                  |                          |
// | an exception out of the main     | -                          | the exception box, then the end         | the exception backup     |
// | loop (entry.cpp)                 |                            |                                         |                          |
#include "app/fault_policy.h"
#include "app/fault_road.h"

#include "core/config.h"
#include "core/log.h"
#include "core/long_wait.h"
#include "core/narrow_text.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "io/input/input_service.h"
#include "io/plugin/module_call_watch.h"
#include "platform/os/child_process.h"
#include "platform/os/end_lines.h"
#include "platform/os/file.h"
#include "platform/os/guarded_exit.h"
#include "platform/os/process.h"
#include "platform/os/project_hold.h"
#include "platform/os/ready_text.h"
#include "platform/os/run_record.h"
#include "platform/os/waits.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/signal_watch.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/menus/dialog.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace App::FaultPolicy {

namespace {
constexpr const char* Place = "App::FaultPolicy";

uintptr_t lookTimer = 0;
// Boxes of this policy up (main thread): the look at module calls asks none over them.
int asking = 0;
} // namespace

namespace Road {

// Set on the main thread when a termination signal was taken.
std::atomic<bool> closingNow{false};
// From the start of the shut-down: every script run stops.
std::optional<Platform::Os::StopRequest> ending;
// The backup, once, from any thread; nothing made from the services once they go.
std::atomic<bool> backupKept{false};
std::atomic<bool> servicesGone{false};

// A line of an end that may not wait for the logger: a thread that does not
// come back may hold it (a write to a pipe nobody reads).
void endLine(const std::string& text)
{
    Platform::Os::writeEndLine(Place, text.c_str());
}

// The exception backup, once: the project text kept ready, made under the
// project lock as the last edit ended (project/edit/ready_backup), when the
// project has unsaved changes; written without a lock from any thread.
// always (the user chose it, a module ends the process): without unsaved
// changes too, the project then made under the lock, on the main thread
// outside an edit or held shared elsewhere, for a moment at most.
void keepBackup(bool always)
{
    if (backupKept.exchange(true))
        return;
    char path[4400];
    Platform::Os::BackupMissed missed;
    const bool kept = Platform::Os::writeReadyBackup(path, sizeof path, &missed);
    // Told at once, and at the next start (the run's record holds it).
    if (missed.error)
        endLine(std::string("the project could not be kept in ") + missed.path + " (" +
                Platform::Os::errorDescription(missed.error) + ", errno " + std::to_string(missed.error) +
                (kept ? ")" : "), nor in a second place"));
    if (kept) {
        endLine(std::string("exception backup : ") + path);
        return;
    }
    Edit::EditService* edit = Edit::EditService::Get();
    if (!always || servicesGone || !edit)
        return;
    if (Platform::Ui::isMainThread()) {
        // Inside an edit the project is half changed: what the road holds is all there is.
        if (!edit->projectLock.heldExclusiveHere())
            edit->saveExceptionBackup();
        return;
    }
    // A thread that reads the project through its own section (a frame's
    // module call) keeps it whole already; a second section would wait
    // behind an edit that waits for the first.
    if (!Platform::Os::ProjectHold::mayWait()) {
        edit->saveExceptionBackup();
        return;
    }
    bool locked = false;
    for (int i = 0; i < 50 && !(locked = edit->projectLock.tryLockShared()); ++i) {
        Platform::Os::sleepFor("the edit ahead of an exception's backup", 20);
    }
    if (!locked) {
        endLine("the project could not be kept: an edit holds it");
        return;
    }
    edit->saveExceptionBackup();
    edit->projectLock.unlockShared();
}

// Ends the process now: no exit-time destructor runs while other threads
// still work, and the replacement files the process still writes (an
// export's) go with it. Its line takes no lock.
[[noreturn]] void end(const char* why)
{
    endLine(std::string(why) + ": the program ends");
    Platform::Os::RunRecord::told();
    Platform::Os::removeOpenReplacements();
    // The commands scripts started end with the program.
    Platform::Os::killChildren();
    Platform::Os::endProcessNow(1);
}

// Whether the program ends on a signal: taken, or noted by a handler while
// the main thread waits and takes nothing.
bool signalled()
{
    return closingNow || Platform::Ui::terminationSignalled();
}

void logHungCall(const Plugin::HungModuleCall& call)
{
    System::Log::error(Place, L"%s() of the plug-in [%s] has not returned for %lld ms",
                       System::narrowToWide(call.call).c_str(), call.plugin.c_str(), (long long)call.elapsedMs);
}

std::wstring message(const wchar_t* japanese)
{
    return Translate::translate(Translate::Table::Message, japanese);
}

namespace {
// The objects of the current scene that read the file, as the object list
// names them ("<layer> : <name>"), a line each (main thread).
std::wstring objectsReading(const std::wstring& file)
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (file.empty() || !edit || !edit->currentScene)
        return {};
    const Edit::Scene& scene = *edit->currentScene;
    std::wstring lines;
    for (int layer = 0; layer < scene.usedLayerCount(); ++layer)
        for (const std::shared_ptr<Edit::Object>& object : scene.getLayer(layer).objects) {
            bool reads = false;
            for (const auto& effect : object->effects)
                for (const auto& item : effect->items)
                    if (const wchar_t* path = item->getFilePath(); path && file == path)
                        reads = true;
            if (!reads || object->effects.empty())
                continue;
            const wchar_t* name = object->effects.front()->getName();
            lines += L"\n" + edit->getLayerName(object->layer) + L" : " +
                     Translate::translate(Translate::Table::Effect, name ? name : L"");
        }
    return lines;
}
} // namespace

// A module call that does not come back, for a box: the module, the call,
// and for an open the file and the objects that read it.
std::wstring describe(const Plugin::HungModuleCall& call)
{
    std::wstring text = message(L"プラグインが応答しません") + L"\n\n" + call.plugin + L"\n" +
                        System::narrowToWide(call.call) + L"()";
    if (Plugin::InputService* input = Plugin::InputService::Get()) {
        const std::wstring file = input->fileOpeningOn(call.thread);
        if (!file.empty())
            text += L"\n" + file + objectsReading(file);
    }
    return text;
}

// The box that offers to keep the project in a backup and quit (main
// thread): OK keeps it and ends the process, Cancel returns.
void offerBackupAndQuit(const std::wstring& what, const char* why)
{
    ++asking;
    const bool quit =
        Dialog::showConfirm((what + message(L"\n\nOKでプロジェクトをバックアップしてアプリケーションを終了します")).c_str());
    --asking;
    if (quit) {
        keepBackup(true);
        end(why);
    }
}

} // namespace Road

namespace {
using namespace Road;

// Main thread, once a second: a module call past its limit is named, and the
// user may keep the project in a backup and quit. Once for each call.
void lookAtModuleCalls()
{
    static std::unordered_set<uint64_t> asked;
    Plugin::HungModuleCall call;
    if (asking || closingNow || !Plugin::findHungModuleCall(call) || !asked.insert(call.id).second)
        return;
    logHungCall(call);
    offerBackupAndQuit(describe(call), "a plug-in module does not answer");
}

void onModuleExit(const char* function, const char* call, const wchar_t* owner, int status)
{
    System::Log::error(Place, L"%s() of the plug-in [%s] called %s(%d)", System::narrowToWide(call ? call : "").c_str(),
                       owner ? owner : L"", System::narrowToWide(function ? function : "exit").c_str(), status);
    keepBackup(true);
}
} // namespace

using namespace Road;

void install()
{
    Platform::Os::setGuardedExitHandler(onModuleExit);
    Platform::Os::setLibraryExitHandler(onLibraryExit);
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->waitingForLock = whileEditWaits;
    System::LongWait::setHook(whileWorkerWaits);
    startHandlerLook();
    lookTimer = Platform::Ui::setTimer(0, 1000, [](uintptr_t) { lookAtModuleCalls(); });
}

bool closing()
{
    return closingNow;
}

void releasing()
{
    servicesGone = true;
    // The shut-down limit holds on: a release that hangs ends the process too.
}

void uninstall()
{
    endSignalWatch();
    stopPolicyThreads();
    ending.reset();
    if (lookTimer)
        Platform::Ui::killTimer(lookTimer);
    lookTimer = 0;
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->waitingForLock = nullptr;
    System::LongWait::setHook(nullptr);
    Platform::Os::setGuardedExitHandler(nullptr);
    Platform::Os::setLibraryExitHandler(nullptr);
    closingNow = false;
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
        keepBackup(false);
        end("a plug-in module does not answer");
    }
    startShutDownLimit();
}

} // namespace App::FaultPolicy
