#pragma once
// The time a script run may take. A watch thread looks at the outermost run
// of every thread that runs scripts; once one has passed its time limit, or
// was asked to stop (an edit waiting for the project lock, the program's end:
// Platform::Os::StopRequest), it interrupts that thread
// (Platform::Os::interruptGuardedCall). Inside the signal the running state
// gets a hook at every instruction that fails the run with an interpreter
// error, as the stand-alone interpreter stops a script on an interrupt; code
// that LuaJIT compiled calls no hook, so a run still in such code a moment
// later is taken out of it. Runs that end in time pay nothing.
#include "platform/os/code_interrupt.h"
#include "platform/os/stop_request.h"
#include "script/lua_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Plugin {
class ScriptPluginInstance;
}

namespace Plugin::RunBudget {

// The limits of one run (with the runs nested in it) are
// System::WatchLimits::runTimeLimitMs(), in milliseconds of its thread's
// processor time, and System::WatchLimits::runElapsedLimitMs() on the clock
// (a run that waits uses no processor time). Every thread is watched.

// Sets the stopping hook on the state (look at every instruction), or takes
// it off. Async-signal-safe.
void setStopHook(const Lua::Api& api, Lua::lua_State* state, bool on);

// What the guarded call of a run does when the watch interrupts it.
Platform::Os::GuardInterruptHandler interruptHandler();
// Around every interruptible guarded call: enterGuard notes the function
// bodies on the stack then (and returns their count), leaveGuard forgets
// the call and sets the count back to it (a jump out of the engine leaves
// the count of the bodies it passed over).
int enterGuard();
void leaveGuard(int depth);

// The outermost run of this thread begins and ends (its stack's reserve is
// put in place when it begins). The watch thread
// (started with the first run) counts the run's processor time from when it
// first sees it; the run itself reads no clock. The run is kept as it is
// (its script and object are named only when findStuckRun asks): it must
// live until endRun. Null for work of the engine that belongs to no run
// (closing a state, whose finalisers run).
void beginRun(const ScriptPluginInstance* run);
void endRun();

// The outermost run of this thread works from now on for work of that kind
// (a frame's run that goes away from the project lock, and back): stop
// requests stop it by that kind.
void setRunWork(Platform::Os::WorkKind work);
// The outermost run of this thread must stop (what it read of the project
// is no longer the project's): it fails as cancelled at its next
// instruction, and is taken out of compiled code after the margin.
void cancelRun();
// The outermost run of this thread, for another thread to cancel (as
// cancelRun does); a run that ended meanwhile is not touched.
struct RunHandle {
    void* slot = nullptr;
    uint64_t run = 0;
};
RunHandle currentRun();
void cancel(const RunHandle& handle);

// Why the run of this thread must stop: it nested so deep that its thread
// reached the reserve at the end of its stack (Platform::Os::StackReserve;
// the run fails with "C stack overflow" as the older engine fails it), the
// program asked it to (an edit waiting for the project lock, the program's
// end), or it ran past [Script] RunTimeLimit or [Script] RunElapsedLimit.
enum class StopKind { None, Nesting, Cancelled, TimeLimit, ElapsedLimit };
StopKind stopKind();
// The same as the interpreter error message, null while it may go on.
const char* stopReason();

// A run that holds its thread (and the project lock, read) for long.
struct StuckRun {
    std::wstring script;   // the script file's path; where the code has no file (a text block, the
                           // script-control filter's script), the shown name of its effect
    std::wstring object;   // the object the run draws, as the object list names it ("<layer> : <name>");
                           // empty if none
    int64_t elapsedMs = 0; // wall time since the run began (as the watch first saw it)
};
// The outermost script run in flight longest on any thread, when it has run
// at least ms; false when none. askedToStop: only among the runs asked to
// stop (Platform::Os::StopRequest), which go on though asked; an export
// frame's run, which an edit's wait does not stop, is then none of them.
// Any thread.
bool findStuckRun(StuckRun& found, int64_t ms, bool askedToStop = false);

// The watch's last looks, oldest first, for the tests: why each came (its
// round, a stop asked, a verdict falling due on the clock), the moment it was
// asked or planned for and the moment it looked (steadyMilliseconds), and how
// many runs it let out of compiled code.
enum class LookCause { Round, Asked, Due };
struct Look {
    LookCause cause = LookCause::Round;
    int64_t plannedAt = 0;
    int64_t at = 0;
    int tookOut = 0;
};
std::vector<Look> lastLooks();

} // namespace Plugin::RunBudget
