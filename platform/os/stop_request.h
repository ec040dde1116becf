#pragma once
// Work that can stop part-way on request (a script run) asks stopRequested()
// now and then. A thread that must not wait for such work to end by itself
// holds a StopRequest while it waits (an edit waiting for the project lock,
// the program's end).
#include <cstdint>

namespace Platform::Os {

// What the work on a thread is, for a stop request: a frame that gives way to
// edits (it is drawn again after them), a frame that must be drawn whole (an
// export's), a frame's work made away from the project lock (an edit's wait
// is not for it: only the program's end stops it), or any other work.
enum class WorkKind { Other, GivesWay, MustFinish, Away };

// Marks the work of this thread while it lives (scopes nest).
class WorkScope {
public:
    explicit WorkScope(WorkKind kind);
    ~WorkScope();
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    WorkKind previous_;
};
WorkKind currentWork();

// What a request stops: everything (the program's end), the work that gives
// way (an edit waits: such work is made again after it), or all work but
// what must finish (an edit has waited a while).
enum class StopScope { Everything, GivingWay, AllButFinishing };

class StopRequest {
public:
    explicit StopRequest(StopScope scope = StopScope::Everything);
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;

private:
    const StopScope scope_;
};

// Whether work of that kind is asked to stop; without a kind, this thread's.
bool stopRequested(WorkKind work);
bool stopRequested();
// When a request that stops work of that kind began, in milliseconds of
// steadyMilliseconds() (the earliest held); 0 while none is held.
int64_t stopRequestedSince(WorkKind work);
// Called (on the requesting thread) when a request begins, so that whoever
// stops the work looks at once rather than at its next round. One at a time.
void setStopWake(void (*wake)());

// A steady clock in milliseconds.
int64_t steadyMilliseconds();

} // namespace Platform::Os
