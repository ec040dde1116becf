#pragma once
// The time a script run may take. Every interpreter state runs with a count
// hook that, every HookCount instructions, asks whether the outermost run of
// its thread has passed its time limit or was asked to stop (an edit waiting
// for the project lock, the program's end: Platform::Os::StopRequest); if so
// the run fails with an interpreter error. Code the LuaJIT engine compiled
// calls no hook: a watch thread takes a run that still goes on a moment after
// it should have stopped out of such code (Platform::Os::interruptGuardedCall).
#include "script/lua_api.h"

#include <cstdint>

namespace Plugin::RunBudget {

// Instructions between two looks of the hook: rare enough to cost nothing on
// the way, often enough to stop a run within a fraction of a millisecond.
constexpr int HookCount = 10000;
constexpr int DefaultLimitMs = 5000;

// The limit of one run (with the runs nested in it), in milliseconds; 0 for
// none. "[Script] RunTimeLimit" of the main ini, read when an engine is made.
int limitMs();
void setLimitMs(int ms);
void loadSettings();

// Gives a state the hook, looking every count instructions.
void installHook(const Lua::Api& api, Lua::lua_State* state, int count = HookCount);

// The outermost run of this thread begins and ends: the deadline is set and
// the watch thread (started with the first run) sees the run.
void beginRun();
void endRun();

// Why the run of this thread must stop (an interpreter error message), null
// while it may go on.
const char* stopReason();

} // namespace Plugin::RunBudget
