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
#include "script/lua_api.h"

#include <cstdint>

namespace Plugin::RunBudget {

// The limit of one run (with the runs nested in it) is
// System::WatchLimits::runTimeLimitMs(), in milliseconds of its thread's
// processor time.

// Sets the stopping hook on the state (look at every instruction), or takes
// it off. Async-signal-safe.
void setStopHook(const Lua::Api& api, Lua::lua_State* state, bool on);

// What the guarded call of a run does when the watch interrupts it.
Platform::Os::GuardInterruptHandler interruptHandler();

// The outermost run of this thread begins and ends. The watch thread
// (started with the first run) counts the run's processor time from when it
// first sees it; the run itself reads no clock.
void beginRun();
void endRun();

// Why the run of this thread must stop (an interpreter error message), null
// while it may go on.
const char* stopReason();

} // namespace Plugin::RunBudget
