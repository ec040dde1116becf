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

#include "core/config.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/long_wait.h"
#include "core/narrow_text.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "core/watch_limits.h"
#include "effect/effect_base.h"
#include "io/export/output_file.h"
#include "io/input/input_service.h"
#include "io/output/output_service.h"
#include "io/plugin/module_call_watch.h"
#include "platform/os/child_process.h"
#include "platform/os/end_lines.h"
#include "platform/os/fatal_fault.h"
#include "platform/os/file.h"
#include "platform/os/guard.h"
#include "platform/os/guarded_exit.h"
#include "platform/os/process.h"
#include "platform/os/project_hold.h"
#include "platform/os/ready_text.h"
#include "platform/os/run_record.h"
#include "platform/os/stop_request.h"
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"
#include "platform/ui/application.h"
#include "platform/ui/input_hold.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/signal_watch.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/frame_run.h"
#include "render/movie_player.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "script/run_budget.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/menus/dialog.h"
#include "ui/window/window_service.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace App::FaultPolicy {

namespace {
constexpr const char* Place = "App::FaultPolicy";
namespace Limits = System::WatchLimits;

// Set on the main thread when a termination signal was taken.
std::atomic<bool> closingNow{false};
uintptr_t lookTimer = 0;
// From the start of the shut-down: every script run stops.
std::optional<Platform::Os::StopRequest> ending;
// Boxes of this policy up (main thread): the look at module calls asks none over them.
int asking = 0;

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
    if (Platform::Os::ProjectHold::heldHere()) {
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

// What else reads the project while the main thread waits for it, as far
// as the program knows: an export's frame, the preview's frame, playback's
// frames, each only while a frame of its kind holds its read section (a frame
// queued, or waiting for the project behind the edit, holds nothing). Unknown
// work is said to be so (a reader that does not let go is a fault of the
// program's own).
std::wstring projectReaders()
{
    using Render::FrameRun;
    using Render::RenderTaskType;
    std::wstring lines;
    if (Plugin::OutputService* output = Plugin::OutputService::Get();
        output && output->current && FrameRun::holding(RenderTaskType::Single)) {
        const int frame = output->current->progress.waitingFor.load();
        lines += L"\n" + message(L"書き出し中のフレーム") + (frame >= 0 ? L" " + std::to_wstring(frame) : L"");
    }
    if (Render::RenderService* render = Render::RenderService::Get();
        render && render->player.isPlaying() && FrameRun::holding(RenderTaskType::Playback))
        lines += L"\n" + message(L"再生中のフレーム");
    if (Component::PreviewEditComponent* preview = Component::PreviewEditComponent::Get();
        preview && preview->videoTicket && !preview->videoTicket->finished() &&
        FrameRun::holding(RenderTaskType::Preview))
        lines += L"\n" + message(L"プレビューのフレーム") + L" " + std::to_wstring(preview->videoTicket->frame());
    return lines.empty() ? L"\n" + message(L"プロジェクトを読んでいる処理 (不明)") : lines;
}

// What holds the main thread's wait, once it has lasted its limit, when that
// cannot give way: a call into a module past the module call limit, or a
// script run asked to stop that goes on (blocked where no run budget stops
// it): the work named, then what holds it. Empty for anything else unless
// `anything` (the wait has lasted [Edit] ProjectWaitLimit, or the person
// pressed the close button meanwhile): a frame that is only slow gives way
// or ends by itself, and asks nobody until then; past it whatever holds
// the project is named, a module call or a script run in flight first.
std::wstring holderOfWait(const wchar_t* work, int64_t waitedMs, bool anything)
{
    if (Plugin::HungModuleCall call; Plugin::findHungModuleCall(call, anything ? 0 : -1)) {
        logHungCall(call);
        return describe(call);
    }
    // In flight since before its stop was asked, and still running: its file
    // and the object it draws.
    const int64_t asked = anything ? 0 : std::max<int64_t>(waitedMs - Limits::EditStopRunsAfterMs, 0);
    if (Plugin::RunBudget::StuckRun run; Plugin::RunBudget::findStuckRun(run, asked, !anything)) {
        std::wstring text = std::wstring(work) + L"\n\n" + run.script;
        if (!run.object.empty())
            text += L"\n" + run.object;
        return text;
    }
    if (!anything)
        return {};
    return std::wstring(work) + L"\n" + projectReaders();
}

// One wait of the main thread that may not end by itself: once it has lasted
// EditAskAfterMs and what holds it cannot give way, or has lasted [Edit]
// ProjectWaitLimit whatever holds it, or at once when the person pressed the
// window's close button meanwhile (closeAsked), a box names that and offers
// to keep the project and quit; answered Cancel, it asks again after as
// long. A box is asked also over another one (a wait inside a box's loop):
// the innermost must be answerable.
struct MainWait {
    int64_t lastWaited = 0;
    int64_t askAt = 0;

    // forWhat: what the wait is for, as the log says it; holder(waited,
    // anything): what holds it (see holderOfWait); why: the cause of the
    // end, should the user choose it.
    void step(int64_t waitedMs, const char* forWhat, const std::function<std::wstring(int64_t, bool)>& holder,
              const char* why, bool closeAsked = false)
    {
        if (waitedMs < lastWaited) // another wait
            askAt = 0;
        lastWaited = waitedMs;
        const bool anything = closeAsked || waitedMs >= Limits::projectWaitLimitMs();
        if (closingNow || (!anything && waitedMs < Limits::EditAskAfterMs) ||
            (!closeAsked && askAt && Platform::Os::steadyMilliseconds() < askAt))
            return;
        const std::wstring what = holder(waitedMs, anything);
        if (what.empty())
            return;
        System::Log::error(Place, L"the main thread has waited %lld ms for %s%s: %s", (long long)waitedMs,
                           System::narrowToWide(forWhat).c_str(), closeAsked ? L" (closed meanwhile)" : L"",
                           what.c_str());
        offerBackupAndQuit(what, why);
        askAt = Platform::Os::steadyMilliseconds() +
                (anything && !closeAsked ? Limits::projectWaitLimitMs() : Limits::EditAskAfterMs);
    }
};

// A close pressed during an edit's wait that has not ended this long after
// brings the box: a wait that ends sooner hands the close back, and the
// window closes as it always does.
constexpr int64_t CloseKeptMs = 700;

// Main thread, about every tenth of a second while an edit waits for the
// project lock, the script runs asked to stop: the window repaints (the
// person's input is kept for after), and past the limit, or once the close
// button was pressed, the box names what holds the lock. Nothing that may edit runs meanwhile, in the box's loop neither
// (posted tasks, timers: edits never nest). After a termination signal the
// wait keeps the work and ends the process.
void whileEditWaits(int64_t waitedMs)
{
    if (signalled()) {
        keepBackup(false);
        System::Config::keepSettings(true);
        end("an edit waits for the project lock while the program ends on a signal");
    }
    Platform::Ui::TaskHold hold;
    Platform::Ui::processMessagesKeepingInput();
    // The close button is never held for good: a close the wait has kept a
    // moment brings the box at once. Answered, the close is spent (OK ends
    // the program, Cancel waits on); a wait that ends before hands it back.
    const int64_t closedAt = Platform::Ui::heldCloseAt();
    const bool closeAsked = closedAt && Platform::Os::steadyMilliseconds() - closedAt >= CloseKeptMs;
    if (closeAsked)
        Platform::Ui::dropHeldClose();
    static MainWait wait;
    wait.step(waitedMs, "the project lock",
              [](int64_t waited, bool anything) {
                  return holderOfWait(message(anything ? L"プロジェクトが使われたままで編集を続けられません"
                                                       : L"描画が終わらず編集を続けられません")
                                          .c_str(),
                                      waited, anything);
              },
              "an edit waited for the project lock", closeAsked);
}

// A worker the main thread waits for after a termination signal (a frame's
// end, a thread's stop) that has not come within this time does not come in
// time for the end: the work is kept and the process ends.
constexpr int64_t SignalWorkerWaitMs = 1000 * Limits::BuildPace;

// About every tenth of a second while a thread waits for a worker's queue or
// its stop: on the main thread, past the limit and outside the shut-down,
// the box names what holds the worker. No event is handled meanwhile: the main thread may hold the
// project lock.
void whileWorkerWaits(const char* worker, int64_t waitedMs)
{
    if (!Platform::Ui::isMainThread())
        return;
    if (signalled() && waitedMs >= SignalWorkerWaitMs) {
        keepBackup(false);
        System::Config::keepSettings(true);
        // The worker and the time are named: a worker late at the end on
        // one machine and in time on another is told apart in the log.
        end(("the main thread waits for a worker (" + std::string(worker ? worker : "") + ", " +
             std::to_string(waitedMs) + " ms) while the program ends on a signal")
                .c_str());
    }
    // In the shut-down nobody is asked: its limit ends what does not come back.
    if (ending)
        return;
    static MainWait wait;
    wait.step(waitedMs, worker, [worker](int64_t waited, bool anything) {
        return holderOfWait((message(L"処理が終わらず続けられません") + L"\n\n" + System::narrowToWide(worker)).c_str(),
                            waited, anything);
    }, "the main thread waited for a worker");
}

void onModuleExit(const char* function, const char* call, const wchar_t* owner, int status)
{
    System::Log::error(Place, L"%s() of the plug-in [%s] called %s(%d)", System::narrowToWide(call ? call : "").c_str(),
                       owner ? owner : L"", System::narrowToWide(function ? function : "exit").c_str(), status);
    keepBackup(true);
}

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

// Every second, on a thread of its own (a main thread that waits for a lock
// or a box holds no look back): a fault handler that a module's thread
// replaced by a system call of its own, which no function of the program
// sees, is put back. It reads and sets the process's handlers alone: a
// thread's mask or stack is that thread's, put back as each call into a
// module returns.
PolicyThread handlerLook;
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
PolicyThread shutDownLimit;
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
    Platform::Ui::onTerminationSignal(nullptr);
    if (cutExportTimer)
        Platform::Ui::killTimer(cutExportTimer);
    cutExportTimer = 0;
    Platform::Ui::setPersonGone(false);
    shutDownLimit.stop();
    handlerLook.stop();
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
