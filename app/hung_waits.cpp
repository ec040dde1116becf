// The main thread's waits that may not end by themselves: an edit's wait for
// the project lock and a wait for a worker. Past their limits (the table in
// fault_policy.cpp) a box names what holds the wait and offers to keep the
// project and quit; after a termination signal the wait keeps the work and
// ends the process.
#include "app/fault_road.h"

#include "core/config.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/watch_limits.h"
#include "io/output/output_service.h"
#include "io/plugin/module_call_watch.h"
#include "platform/os/waits.h"
#include "platform/ui/input_hold.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/signal_watch.h"
#include "render/frame_run.h"
#include "render/movie_player.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "script/run_budget.h"
#include "ui/editor/preview/preview_edit_component.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace App::FaultPolicy::Road {

namespace {
constexpr const char* Place = "App::FaultPolicy";
namespace Limits = System::WatchLimits;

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
} // namespace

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

} // namespace App::FaultPolicy::Road
