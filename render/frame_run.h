#pragma once
// One attempt at a frame (or at a frame's sound), from its plan to its last
// task. The threads that work for it make it current (Scope): the planning
// thread while it plans, the object thread while it runs one of its tasks.
//
// An attempt stops (its remaining tasks do nothing, it is drawn again) when
// it missed a load (System::LoadDeferral: it lets the project lock go, waits
// for the loads and is made again), or when the project changed while it
// let the lock go for work that needed none of it.
#include "core/load_deferral.h"
#include "core/render_task_type.h"

#include <atomic>
#include <functional>
#include <memory>

namespace Edit {
class ReadHold;
class ReadSection;
}
namespace Platform::Os { class ReaderWriterLock; }

namespace Render {

class FrameRun {
public:
    // lock: the project lock the attempt holds shared.
    // defers: whether the attempt defers the loads it misses.
    FrameRun(RenderTaskType type, Platform::Os::ReaderWriterLock* lock, bool defers);
    FrameRun(const FrameRun&) = delete;
    FrameRun& operator=(const FrameRun&) = delete;

    // The attempt the calling thread works for; null outside one.
    static FrameRun* current();
    // Makes the attempt current on this thread (its loads deferred there too).
    class Scope {
    public:
        explicit Scope(FrameRun* run);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        FrameRun* previous_;
        System::LoadDeferral::Scope loads_;
    };

    // Whether the attempt stops here: it missed a load, or the project
    // changed while it let the lock go.
    bool stopping() { return gaveWay() || loads.incomplete(); }
    bool gaveWay() const { return gaveWay_.load(std::memory_order_acquire); }
    // Whether the attempt must be made again.
    bool again() const { return gaveWay() || loads.incomplete(); }

    // Runs work that reads nothing of the project without the project lock,
    // once the attempt may let it go (its plan is done: the object thread
    // alone reads through its section); false when an edit ran meanwhile:
    // the attempt then stops, and is made again.
    bool offLock(const std::function<void()>& work);
    // At the start of each of the attempt's tasks: a device so far behind
    // that the task's first command would wait for it is waited for here,
    // without the lock. False when the attempt stops.
    bool beforeTask();
    // The plan is done (set by the planning thread).
    void planDone() { planned_.store(true, std::memory_order_release); }

    const RenderTaskType type;
    System::LoadDeferral loads;
    // The attempt's read section, for a reader it waits for (Edit::ReadSection beside it).
    std::shared_ptr<Edit::ReadHold> hold;
    // The section itself, which offLock lets go and takes again; null: never let go.
    Edit::ReadSection* section = nullptr;

private:
    Platform::Os::ReaderWriterLock* const lock_;
    std::atomic<bool> gaveWay_{false};
    std::atomic<bool> planned_{false};
};

} // namespace Render
