#include "render/frame_run.h"

#include "io/input/input_service.h"
#include "media/direct3d_service.h"
#include "platform/gpu/gpu.h"
#include "platform/os/project_hold.h"
#include "platform/os/rwlock.h"
#include "platform/os/timeline.h"
#include "project/edit/update_section.h"

#include <optional>
#include <utility>

namespace Render {

namespace {
thread_local FrameRun* currentRun = nullptr;
} // namespace

FrameRun::FrameRun(RenderTaskType t, Platform::Os::ReaderWriterLock* lock, bool defers)
    : FrameRun(t, lock, defers, t != RenderTaskType::Single)
{
}

FrameRun::FrameRun(RenderTaskType t, Platform::Os::ReaderWriterLock* lock, bool defers, bool givesWay)
    : type(t), loads(defers), lock_(lock), yields_(lock && givesWay), planner_(std::this_thread::get_id())
{
    // The media files the attempt uses are each looked at once in it.
    Plugin::InputService::nextCheckRound();
    loads.waitsOffLock = [this](const std::function<void()>& wait) {
        return offLock(wait) == Next::GoesOn && !stopping();
    };
}

FrameRun* FrameRun::current()
{
    return currentRun;
}

void FrameRun::giveUpOnRoad()
{
    if (FrameRun* run = currentRun; run && run->section)
        run->section->giveUpOnRoad();
}

std::atomic<int>& FrameRun::holders(RenderTaskType type)
{
    static std::atomic<int> preview{0}, playback{0}, single{0};
    switch (type) {
    case RenderTaskType::Preview:
        return preview;
    case RenderTaskType::Playback:
        return playback;
    default:
        return single;
    }
}

namespace {
Platform::Os::WorkKind workOf(const FrameRun* run)
{
    if (!run)
        return Platform::Os::WorkKind::Other;
    if (run->yields())
        return Platform::Os::WorkKind::GivesWay;
    return run->drawnWhole() ? Platform::Os::WorkKind::MustFinish : Platform::Os::WorkKind::Other;
}
} // namespace

FrameRun::Scope::Scope(FrameRun* run)
    : previous_(currentRun), loads_(run ? &run->loads : nullptr),
      marked_(run && run->section && run->section->holds() && !Platform::Os::ProjectHold::heldHere()),
      work_(workOf(run))
{
    currentRun = run;
    // The thread reads through the attempt's section while it works for it
    // (the thread that took the section is marked by the section itself).
    if (marked_)
        Platform::Os::ProjectHold::enter();
}

FrameRun::Scope::~Scope()
{
    currentRun = previous_;
    // Unless the section was given up meanwhile (ReadSection::pause).
    if (marked_ && Platform::Os::ProjectHold::heldHere())
        Platform::Os::ProjectHold::leave();
}

bool FrameRun::givingWay()
{
    if (gaveWay())
        return true;
    if (yields_ && lock_->writerWaiting()) {
        gaveWay_.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

void FrameRun::planDone()
{
    std::lock_guard guard(startMutex_);
    planned_.store(true, std::memory_order_release);
    // Nothing reads through the section now: no task has started (they may
    // queue behind the frame ahead), or the one that runs waits off the lock.
    if (section && (!started_ || taskOffLock_)) {
        section->letGo();
        letGoForTask_ = taskOffLock_;
    }
}

void FrameRun::taskStarts()
{
    std::lock_guard guard(startMutex_);
    if (std::exchange(started_, true) || !section)
        return;
    // Taken back from the plan's letGo: an edit meanwhile stops the attempt.
    const Edit::ReadSection::Retake found = section->takeBack();
    if (found == Edit::ReadSection::Retake::Changed || found == Edit::ReadSection::Retake::GivenUp)
        gaveWay_.store(true, std::memory_order_release);
}

namespace {
// The attempt whose offLock runs on this thread: a wait inside it runs there.
thread_local const FrameRun* offLockHere = nullptr;
} // namespace

FrameRun::Next FrameRun::offLock(const std::function<void()>& work)
{
    if (!section || offLockHere) {
        work();
        return offLockHere ? goesOnUnlessGaveWay() : Next::GoesOn;
    }
    struct Here {
        const FrameRun* previous = offLockHere;
        explicit Here(const FrameRun* run) { offLockHere = run; }
        ~Here() { offLockHere = previous; }
    } here(this);
    const bool planner = std::this_thread::get_id() == planner_;
    if (!planned_.load(std::memory_order_acquire)) {
        // The plan reads through the section beside its tasks: it cannot go.
        if (planner && !tasksInPlace) {
            work();
            return Next::GoesOn;
        }
        if (!planner) {
            bool early = false;
            {
                std::lock_guard guard(startMutex_);
                early = !planned_.load(std::memory_order_acquire);
                taskOffLock_ = early;
            }
            if (early) {
                // The plan's end lets the section go for this work.
                std::optional<Platform::Os::ProjectHold::Off> off(std::in_place);
                try {
                    work();
                } catch (...) {
                    off.reset();
                    endTaskOffLock();
                    throw;
                }
                off.reset();
                return endTaskOffLock();
            }
        }
    }
    switch (section->pause(work)) {
    case Edit::ReadSection::Retake::Held:
        return Next::GoesOn;
    case Edit::ReadSection::Retake::NotHeld:
        // Given up before, when the attempt stopped already.
        return goesOnUnlessGaveWay();
    default:
        // What the attempt planned may no longer be the project's.
        gaveWay_.store(true, std::memory_order_release);
        return Next::Stops;
    }
}

bool FrameRun::mayGoAway() const
{
    return yields_ && section && !offLockHere && std::this_thread::get_id() != planner_ && section->holds();
}

bool FrameRun::projectHeld() const
{
    return !section || section->holds();
}

FrameRun::Next FrameRun::rejoin()
{
    if (!section || offLockHere != this)
        return goesOnUnlessGaveWay();
    {
        std::lock_guard guard(startMutex_);
        if (taskOffLock_) {
            // Work begun before the plan's end: while the plan still reads,
            // the task reads beside it again (the plan's end leaves the
            // section held); once the plan let it go for the task, it is
            // taken back.
            taskOffLock_ = false;
            const Edit::ReadSection::Retake back =
                std::exchange(letGoForTask_, false) ? section->takeBack() : Edit::ReadSection::Retake::Held;
            if (back == Edit::ReadSection::Retake::GivenUp) {
                // Not held: the task's mark goes once the work's end puts it back.
                leaveAtWorkEnd_ = true;
                gaveWay_.store(true, std::memory_order_release);
                return Next::Stops;
            }
            Platform::Os::ProjectHold::enter();
            offLockHere = nullptr;
            if (back == Edit::ReadSection::Retake::Changed)
                gaveWay_.store(true, std::memory_order_release);
            return goesOnUnlessGaveWay();
        }
    }
    if (section->rejoin() != Edit::ReadSection::Retake::Held) {
        gaveWay_.store(true, std::memory_order_release);
        return Next::Stops;
    }
    // The rest of the work holds the project: a wait in it lets it go as any task's.
    offLockHere = nullptr;
    return goesOnUnlessGaveWay();
}

FrameRun::Next FrameRun::endTaskOffLock()
{
    std::lock_guard guard(startMutex_);
    if (std::exchange(leaveAtWorkEnd_, false))
        Platform::Os::ProjectHold::leave();
    taskOffLock_ = false;
    if (!std::exchange(letGoForTask_, false))
        return goesOnUnlessGaveWay(); // the plan held the section throughout: the project is as it was
    switch (section->takeBack()) {
    case Edit::ReadSection::Retake::Held:
        return Next::GoesOn;
    case Edit::ReadSection::Retake::GivenUp:
        // The thread reads nothing more (its mark is its task's scope's).
        Platform::Os::ProjectHold::leave();
        [[fallthrough]];
    default:
        gaveWay_.store(true, std::memory_order_release);
        return Next::Stops;
    }
}

FrameRun::Next FrameRun::beforeTask()
{
    if (stopping())
        return Next::Stops;
    // A frame that gives way to edits waits well before the device makes it:
    // one task drops no more than the other half.
    // Only where the section can go: while the plan still reads through it
    // the device is not waited for (the next task after the plan does).
    Media::Direct3DService* d3d = Media::Direct3DService::Get();
    const bool mayLetGo = !section || planned_.load(std::memory_order_acquire);
    if (mayLetGo && d3d && d3d->context && d3d->context->behind(yields_ ? 50 : 100)) {
        Platform::Timeline::mark("device behind", 0);
        if (offLock([d3d] { d3d->context->finish(); }) == Next::Stops)
            return Next::Stops;
    }
    return stopping() ? Next::Stops : Next::GoesOn;
}

void FrameRun::keepMade(std::wstring name, std::shared_ptr<void> value)
{
    std::lock_guard lock(madeMutex_);
    made_.emplace_back(std::move(name), std::move(value));
}

std::shared_ptr<void> FrameRun::made(const std::wstring& name) const
{
    std::lock_guard lock(madeMutex_);
    for (const auto& entry : made_)
        if (entry.first == name)
            return entry.second;
    return nullptr;
}

std::shared_ptr<FrameRun> FrameAttempts::next(int frame, const std::function<bool()>& abandoned)
{
    if (previous_) {
        Platform::Timeline::mark("loads", frame);
        if (!previous_->loads.waitAll(abandoned))
            return nullptr;
    }
    auto run = std::make_shared<FrameRun>(type_, lock_, deferred_ < DeferringAttempts, givesWay_);
    run->earlier = previous_;
    run->loads.earlier = previous_ ? &previous_->loads : nullptr;
    return run;
}

FrameAttempts::End FrameAttempts::end(const std::shared_ptr<FrameRun>& run)
{
    if (!run->again())
        return End::Drawn;
    const bool shortOfLoads = run->loads.incomplete();
    deferred_ += shortOfLoads ? 1 : 0;
    previous_ = run;
    return shortOfLoads ? End::ShortOfLoads : End::GaveWay;
}

bool frameStopping()
{
    FrameRun* run = FrameRun::current();
    return run && run->stopping();
}

namespace {
thread_local bool effectMayLetGo = false;
} // namespace

EffectMayLetGo::EffectMayLetGo(bool may) : previous_(effectMayLetGo)
{
    effectMayLetGo = may;
}

EffectMayLetGo::~EffectMayLetGo()
{
    effectMayLetGo = previous_;
}

FrameRun::Next offLockInEffect(const std::function<void()>& work)
{
    FrameRun* run = FrameRun::current();
    // Already away from the lock (a script run that reads nothing of the
    // project goes on through an edit): that work judges at its end.
    if (!run || !effectMayLetGo || offLockHere) {
        work();
        return FrameRun::Next::GoesOn;
    }
    if (run->offLock(work) == FrameRun::Next::Stops || run->stopping())
        return FrameRun::Next::Stops;
    return FrameRun::Next::GoesOn;
}

} // namespace Render
