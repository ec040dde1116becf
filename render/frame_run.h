#pragma once
// One attempt at a frame (or at a frame's sound), from its plan to its last
// task. The threads that work for it make it current (Scope): the planning
// thread while it plans, the object thread while it runs one of its tasks.
//
// An attempt stops (its remaining tasks do nothing, it is drawn again) when
// it missed a load (System::LoadDeferral: it lets the project lock go, waits
// for the loads and is made again) or when it gave way to an edit: a
// preview, playback or clipboard frame that sees, at a safe point, an edit
// waiting for the project lock stops there and is drawn again after the
// edit. An export frame never gives way.
//
// The states of an attempt, and how work lets go of the project in each.
// What is let go is the attempt's read section; an attempt without one, or
// one that never gives way, holds the project throughout. Work of any of
// the attempt's threads goes away from the project by one road, offLock
// (FrameRun::Away): the attempt's state as the work starts decides how the
// section goes (the Away road named in brackets below), and the same Away
// takes it back, within the work (rejoin) or at its end. Work inside other
// work away on its thread lets nothing go [Through]: the outer one judges.
//
//   made (FrameAttempts::next: the loads the attempt before missed are
//   |     waited for first, holding nothing)
//   v
//   PLANNING   the planning thread reads through the section, and the tasks
//   |          posted so far read beside it, so nothing lets it go now.
//   |          The planner's work runs in place, held [InPlace] (unless its
//   |          tasks run in place too: then as in RUNNING [Paused]). A task's
//   |          work stops reading [BesidePlan]: the plan's end lets the
//   |          section go on its behalf, and the work's end (or its rejoin)
//   |          takes it back.
//   | planDone
//   v
//   QUEUED     no task has started (they may queue behind the device work
//   |          of the frame ahead): the plan's end let the section go, and
//   |          nobody reads or works for the attempt. Not work's road: the
//   |          first task takes it back before its work starts.
//   | taskStarts: the section taken back; an edit meanwhile stops the attempt
//   v
//   RUNNING    the object thread reads through the section; its work pauses
//   |          it and takes it back after [Paused]; rejoin, within that
//   |          work, takes it back before the work's end. An edit that ran
//   |          meanwhile stops the attempt (Next::Stops).
//   | the last task ends (FrameAttempts::end)
//   v
//   DRAWN, or GAVE WAY / SHORT OF LOADS: made again (the next attempt)
//
// Why the roads are not one: a pause (Edit::ReadSection::pause) is the
// reading thread's own, and its rejoin may fail without giving the section
// up; the plan's letGo is on behalf of nobody reading and is taken back at
// once or not at all, from whichever thread comes next. A task's work
// before the plan's end can use neither itself, since the plan still reads.
#include "core/load_deferral.h"
#include "core/render_task_type.h"
#include "platform/os/stop_request.h"
#include "platform/os/waits.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Edit {
class ReadHold;
class ReadSection;
}
namespace Platform::Os { class ReaderWriterLock; }

namespace Render {

class FrameRun {
public:
    // What became of the attempt at a safe point or across a wait made off
    // the lock: it goes on with the project as it planned it, or it stops
    // (it gave way to an edit, an edit ran meanwhile, or it missed a load)
    // and is made again.
    enum class Next { GoesOn, Stops };

    // lock: the project lock the attempt holds shared (null: never gives way).
    // defers: whether the attempt defers the loads it misses. givesWay:
    // whether it gives way to an edit (by default every kind but Single).
    FrameRun(RenderTaskType type, Platform::Os::ReaderWriterLock* lock, bool defers);
    FrameRun(RenderTaskType type, Platform::Os::ReaderWriterLock* lock, bool defers, bool givesWay);
    FrameRun(const FrameRun&) = delete;
    FrameRun& operator=(const FrameRun&) = delete;

    // The attempt the calling thread works for; null outside one.
    static FrameRun* current();
    // On a fault's road of the calling thread, which draws no more: the
    // attempt it works for lets the project go for good (its section given
    // up), so that the edits the screen shows can land before the work is
    // kept. For a signal handler: no allocation, no mutex but the lock's own.
    static void giveUpOnRoad();
    // How many frames of a kind have their read section held now (counted by
    // the sections themselves): a frame that only waits for the project is
    // not among them.
    static std::atomic<int>& holders(RenderTaskType type);
    static bool holding(RenderTaskType type) { return holders(type).load(std::memory_order_acquire) > 0; }
    // Makes the attempt current on this thread (its loads deferred there
    // too, and its script runs stopped as it gives way: a run stops at once
    // when an edit waits, and is made again with the frame; an export's runs
    // are never stopped for an edit).
    class Scope {
    public:
        explicit Scope(FrameRun* run);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FrameRun* previous_;
        System::LoadDeferral::Scope loads_;
        bool marked_; // holds the project meanwhile (Platform::Os::ProjectHold)
        Platform::Os::WorkScope work_;
    };

    // A safe point: whether the attempt stops here. It does when it missed a
    // load or gave way before, and gives way now when it may and an edit
    // waits for the project lock.
    bool stopping() { return givingWay() || loads.incomplete(); }
    // The safe point of the plan, which goes on past a missed load so that
    // every load of the frame starts in its first attempt: whether the
    // attempt gave way, before or now.
    bool givingWay();
    bool gaveWay() const { return gaveWay_.load(std::memory_order_acquire); }
    // The attempt's last safe point, once its tasks have run: whether it must
    // be made again (it gave way, before or now, or missed a load). A script
    // run stopped for the edit that waits left its object undrawn.
    bool again() { return givingWay() || loads.incomplete(); }
    bool yields() const { return yields_; }
    // A frame read under the project lock that never gives way (an export's):
    // drawn whole, its script runs are not stopped for an edit.
    bool drawnWhole() const { return lock_ && !yields_; }

    // The one road away from the project: runs work that reads nothing of
    // it without the project lock, as the attempt's state allows (the map
    // above); Stops when an edit ran meanwhile (the attempt is then made
    // again).
    Next offLock(const std::function<void()>& work);
    // Inside offLock's work on this thread: the project is held again for
    // the rest of the work (GoesOn), or the attempt stops (Stops), since an
    // edit ran or waits. Nested offLocks in the rest of the work let the
    // section go again as any other.
    Next rejoin();
    // Whether work of this thread would let the section go now (offLock,
    // with rejoin for the rest once it must read): a task's work (not the
    // planner's) of a frame that gives way, outside other work away, while
    // the section holds the project.
    bool mayGoAway() const;
    // Whether the project may be read now: the attempt holds its section
    // (or has none). False once the section was given up (an edit ran while
    // the attempt's work was away from the lock).
    bool projectHeld() const;
    // At the start of each of the attempt's tasks: a device so far behind
    // that the task's first command would wait for it is waited for here,
    // without the lock.
    Next beforeTask();
    // What the attempt asked another thread to make for it (the scene's
    // sound ahead), by name: the next attempt at the frame takes it up
    // (earlier->made) instead of asking anew, once the wait for it was made
    // without the project.
    void keepMade(std::wstring name, std::shared_ptr<void> value);
    std::shared_ptr<void> made(const std::wstring& name) const;

    // The plan is done (set by the planning thread). Until the attempt's
    // first task starts (its tasks may queue behind the device work of the
    // frame ahead), its section is let go: nothing reads through it.
    void planDone();
    // At the start of each of the attempt's tasks, before its scope: the
    // first takes the section let go back, and the attempt stops when the
    // project changed meanwhile or the section could not be taken again.
    void taskStarts();

    const RenderTaskType type;
    System::LoadDeferral loads;
    // The attempt's read section, for a reader it waits for (Edit::ReadSection beside it).
    std::shared_ptr<Edit::ReadHold> hold;
    // The section itself, which offLock lets go and takes again; null: never let go.
    Edit::ReadSection* section = nullptr;
    // The attempt's tasks run on its planning thread as they are posted
    // (a sound planned in place): the plan may let the section go itself.
    bool tasksInPlace = false;
    // The frame's attempt before this one: it keeps what the loads it waited
    // for gave in use (cached whatever the cache's limit) until the frame is
    // done, so that a later attempt's loads do not push them out again.
    std::shared_ptr<const FrameRun> earlier;

private:
    // One piece of work of a thread away from the project (offLock).
    class Away;
    friend Next offLockInEffect(const std::function<void()>& work);

    Next goesOnUnlessGaveWay() const { return gaveWay() ? Next::Stops : Next::GoesOn; }

    Platform::Os::ReaderWriterLock* const lock_;
    const bool yields_;
    std::atomic<bool> gaveWay_{false};
    std::atomic<bool> planned_{false};
    Platform::Os::Mutex startMutex_{"a frame attempt's start of tasks (Render::FrameRun::startMutex_)"};
    bool started_ = false;     // guarded by startMutex_: a task of the attempt started
    // Guarded by startMutex_, what the BesidePlan road shares with the plan's end:
    bool taskOffLock_ = false;    // a task's work is away from before the plan's end
    bool letGoForTask_ = false;   // the plan's end let the section go for that work
    bool leaveAtWorkEnd_ = false; // that work's rejoin found the section given up
    const std::thread::id planner_; // the thread that plans the attempt
    mutable Platform::Os::Mutex madeMutex_{"what a frame attempt made (Render::FrameRun::madeMutex_)"};
    std::vector<std::pair<std::wstring, std::shared_ptr<void>>> made_;
};

// The attempts at one frame (or one frame's sound), each made once the one
// before stopped: the one home of what they hand on (the attempt before, the
// loads it missed, how many missed a load). An attempt defers the loads it
// misses up to DeferringAttempts times; later ones wait for them, without
// the project (FrameRun::offLock), so that a frame whose loads never stay
// cached is still made.
class FrameAttempts {
public:
    static constexpr int DeferringAttempts = 4;
    // What became of an attempt at its last safe point.
    enum class End { Drawn, GaveWay, ShortOfLoads };

    // lock: the project lock the attempts hold shared (null: they never give
    // way). givesWay: whether they give way to an edit: a Single frame does
    // not (an export's), but for the copy of a frame to the clipboard.
    FrameAttempts(RenderTaskType type, Platform::Os::ReaderWriterLock* lock)
        : FrameAttempts(type, lock, type != RenderTaskType::Single)
    {
    }
    FrameAttempts(RenderTaskType type, Platform::Os::ReaderWriterLock* lock, bool givesWay)
        : type_(type), lock_(lock), givesWay_(givesWay)
    {
    }
    // The next attempt, made on the calling thread (its planning thread).
    // The loads the attempt before missed are waited for first, without the
    // lock; null when that wait was abandoned (abandoned() answered true).
    std::shared_ptr<FrameRun> next(int frame, const std::function<bool()>& abandoned);
    // The attempt's last safe point, once its tasks have run, while it still
    // holds the project: whether it was drawn or is made again, and why.
    End end(const std::shared_ptr<FrameRun>& run);

private:
    const RenderTaskType type_;
    Platform::Os::ReaderWriterLock* const lock_;
    const bool givesWay_;
    std::shared_ptr<FrameRun> previous_;
    int deferred_ = 0; // attempts that missed a load
};

// The safe point of whatever draws on this thread (between the passes of a
// long filter): true when the frame it draws stops (nothing it draws from
// here on is shown). False outside a frame.
bool frameStopping();

// Whether an effect working on this thread may let its frame's section go in
// the middle of its work (offLockInEffect): an object's task allows it for
// its input and each filter of its own chain, whose driver reads nothing
// more once the frame stops; a chain that an effect walks for its parts
// (tiles, pieces, characters) forbids it, since that effect reads on after
// it. Scopes nest.
class EffectMayLetGo {
public:
    explicit EffectMayLetGo(bool may);
    ~EffectMayLetGo();
    EffectMayLetGo(const EffectMayLetGo&) = delete;
    EffectMayLetGo& operator=(const EffectMayLetGo&) = delete;

private:
    bool previous_;
};

// Work in the middle of an effect that reads nothing of the project (a
// read-back from the device, which waits for it): made without the project
// where the effect may let it go (EffectMayLetGo), else where it is. Stops
// when the frame stops: the project may have changed meanwhile, and the
// effect then reads nothing more of it (nor of its own items) but returns
// at once with no picture; the frame is drawn again.
FrameRun::Next offLockInEffect(const std::function<void()>& work);

} // namespace Render
