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

class FrameRun::Away {
public:
    // How the work goes away, by the attempt's state as it starts (the map
    // in frame_run.h).
    enum class Road {
        Through,    // nothing to let go: no section, or inside other work away on this thread
        InPlace,    // PLANNING, the planner's work: its tasks read beside it, the work runs held
        BesidePlan, // PLANNING, a task's work: the plan's end lets the section go for it
        Paused,     // RUNNING (or the planner whose tasks run in place): the section paused for the work
    };
    static Road roadOf(const FrameRun& run);
    // The innermost work away on this thread; null outside any.
    static Away* here() { return innermost; }

    explicit Away(FrameRun& run);
    ~Away();
    Away(const Away&) = delete;
    Away& operator=(const Away&) = delete;

    // Lets the section go by the road, runs the work, takes the section back.
    Next run(const std::function<void()>& work);
    // Takes the section back within the work, by the same road.
    Next rejoin();
    FrameRun& attempt() const { return run_; }

private:
    // BesidePlan's end: takes back what the plan let go for the work meanwhile.
    Next endBesidePlan();

    FrameRun& run_;
    Road road_;
    Away* previous_ = nullptr;
    static thread_local Away* innermost;
};

thread_local FrameRun::Away* FrameRun::Away::innermost = nullptr;

FrameRun::Away::Road FrameRun::Away::roadOf(const FrameRun& run)
{
    if (!run.section || innermost)
        return Road::Through;
    if (run.planned_.load(std::memory_order_acquire))
        return Road::Paused;
    if (std::this_thread::get_id() == run.planner_)
        return run.tasksInPlace ? Road::Paused : Road::InPlace;
    return Road::BesidePlan;
}

FrameRun::Away::Away(FrameRun& run) : run_(run), road_(roadOf(run))
{
    if (road_ == Road::Through)
        return;
    previous_ = innermost;
    innermost = this;
    if (road_ == Road::BesidePlan) {
        // Settled under the start mutex: the plan may end meanwhile, and then
        // the section is paused as in RUNNING.
        std::lock_guard guard(run_.startMutex_);
        const bool early = !run_.planned_.load(std::memory_order_acquire);
        run_.taskOffLock_ = early;
        if (!early)
            road_ = Road::Paused;
    }
}

FrameRun::Away::~Away()
{
    if (road_ != Road::Through)
        innermost = previous_;
}

FrameRun::Next FrameRun::Away::run(const std::function<void()>& work)
{
    switch (road_) {
    case Road::Through:
        work();
        return innermost ? run_.goesOnUnlessGaveWay() : Next::GoesOn;
    case Road::InPlace:
        work();
        return Next::GoesOn;
    case Road::BesidePlan: {
        // The thread reads nothing; the plan's end lets the section go for it.
        std::optional<Platform::Os::ProjectHold::Off> off(std::in_place);
        try {
            work();
        } catch (...) {
            off.reset();
            endBesidePlan();
            throw;
        }
        off.reset();
        return endBesidePlan();
    }
    case Road::Paused:
        break;
    }
    switch (run_.section->pause(work)) {
    case Edit::ReadSection::Retake::Held:
        return Next::GoesOn;
    case Edit::ReadSection::Retake::NotHeld:
        // Given up before, when the attempt stopped already.
        return run_.goesOnUnlessGaveWay();
    default:
        // What the attempt planned may no longer be the project's.
        run_.gaveWay_.store(true, std::memory_order_release);
        return Next::Stops;
    }
}

FrameRun::Next FrameRun::Away::rejoin()
{
    FrameRun& run = run_;
    if (road_ == Road::BesidePlan) {
        std::lock_guard guard(run.startMutex_);
        if (run.taskOffLock_) {
            // While the plan still reads, the work reads beside it again (the
            // plan's end leaves the section held); once the plan let it go
            // for the work, it is taken back.
            run.taskOffLock_ = false;
            const Edit::ReadSection::Retake back = std::exchange(run.letGoForTask_, false)
                                                       ? run.section->takeBack()
                                                       : Edit::ReadSection::Retake::Held;
            if (back == Edit::ReadSection::Retake::GivenUp) {
                // Not held: the task's mark goes once the work's end puts it back.
                run.leaveAtWorkEnd_ = true;
                run.gaveWay_.store(true, std::memory_order_release);
                return Next::Stops;
            }
            Platform::Os::ProjectHold::enter();
            innermost = nullptr;
            if (back == Edit::ReadSection::Retake::Changed)
                run.gaveWay_.store(true, std::memory_order_release);
            return run.goesOnUnlessGaveWay();
        }
    }
    if (run.section->rejoin() != Edit::ReadSection::Retake::Held) {
        run.gaveWay_.store(true, std::memory_order_release);
        return Next::Stops;
    }
    // The rest of the work holds the project: a wait in it lets it go as any task's.
    innermost = nullptr;
    return run.goesOnUnlessGaveWay();
}

FrameRun::Next FrameRun::Away::endBesidePlan()
{
    FrameRun& run = run_;
    std::lock_guard guard(run.startMutex_);
    if (std::exchange(run.leaveAtWorkEnd_, false))
        Platform::Os::ProjectHold::leave();
    run.taskOffLock_ = false;
    if (!std::exchange(run.letGoForTask_, false))
        return run.goesOnUnlessGaveWay(); // the plan held the section throughout: the project is as it was
    switch (run.section->takeBack()) {
    case Edit::ReadSection::Retake::Held:
        return Next::GoesOn;
    case Edit::ReadSection::Retake::GivenUp:
        // The thread reads nothing more (its mark is its task's scope's).
        Platform::Os::ProjectHold::leave();
        [[fallthrough]];
    default:
        run.gaveWay_.store(true, std::memory_order_release);
        return Next::Stops;
    }
}

FrameRun::Next FrameRun::offLock(const std::function<void()>& work)
{
    Away away(*this);
    return away.run(work);
}

FrameRun::Next FrameRun::rejoin()
{
    Away* here = Away::here();
    if (!section || !here || &here->attempt() != this)
        return goesOnUnlessGaveWay();
    return here->rejoin();
}

bool FrameRun::mayGoAway() const
{
    if (!yields_ || std::this_thread::get_id() == planner_)
        return false;
    const Away::Road road = Away::roadOf(*this);
    return (road == Away::Road::BesidePlan || road == Away::Road::Paused) && section->holds();
}

bool FrameRun::projectHeld() const
{
    return !section || section->holds();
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
    if (!run || !effectMayLetGo || FrameRun::Away::here()) {
        work();
        return FrameRun::Next::GoesOn;
    }
    if (run->offLock(work) == FrameRun::Next::Stops || run->stopping())
        return FrameRun::Next::Stops;
    return FrameRun::Next::GoesOn;
}

} // namespace Render
