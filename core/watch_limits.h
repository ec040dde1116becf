#pragma once
// The limits of the work the program watches because it may not come back
// or may take what the program needs: script runs, calls into plug-in
// modules, the wait of an edit for the project lock, the end after a
// termination signal, the shut-down. Each mechanism reads its limit here;
// what happens when one is passed is decided in one place of the program's
// composition (app/fault_policy.cpp, the table at its head).
//
// The limits the user may set are settings of the main ini, read by load():
//   [Script] RunTimeLimit   milliseconds of processor time one script run may
//                           take, with the runs nested in it (0: none)
//   [Script] RunElapsedLimit milliseconds one script run may last, counted on
//                           the clock: a run that waits (for a child process,
//                           in a sleep, for input) uses no processor time
//                           (0: none)
//   [Script] MemoryLimit    megabytes one interpreter state may hold (0: none)
//   [Plugin] CallTimeLimit  milliseconds a call into a module may take before
//                           it is named and the user is asked
//   [Edit] ProjectWaitLimit milliseconds the main thread waits for the project
//                           held by other work, whatever it is (a frame, an
//                           export's frame, a script, a module call), before
//                           a box names what holds it and offers to keep the
//                           project and quit
// The others are fixed here.
#include <cstdint>

namespace System::WatchLimits {

constexpr int DefaultRunTimeLimitMs = 5000;
// Four times the processor time: a run that computes is stopped for that
// first, also on a machine busy with other work.
constexpr int DefaultRunElapsedLimitMs = 20000;
constexpr int DefaultMemoryLimitMb = 1024;
constexpr int DefaultCallTimeLimitMs = 10000;
constexpr int DefaultProjectWaitLimitMs = 60000;

// A run past its time is stopped at its next instruction; one still running
// this long after it should have stopped is taken out of the engine.
constexpr int64_t RunLeaveMarginMs = 300;
// A run of a frame that gives way to an edit is made again with the frame:
// asked to stop, it is taken out of the engine this soon, for the edit that
// waits behind it.
constexpr int64_t GiveWayLeaveMarginMs = 50;
// An edit that has waited this long for the project lock asks the script
// runs in flight to stop.
constexpr int64_t EditStopRunsAfterMs = 500;
// An edit that has waited this long for the project lock names what holds it
// and offers to keep the project in a backup and quit; answered Cancel, it
// asks again after as long.
constexpr int64_t EditAskAfterMs = 5000;
// After a termination signal the process has ended within this time,
// whatever runs; the unsaved project is kept in a backup first.
constexpr int64_t TerminationEndMs = 8000;
// A termination signal the main loop has not taken within this time: the
// backup is kept from another thread.
constexpr int64_t UnansweredSignalMs = 2000;
// The shut-down, from the close of the main window, ends within this time.
constexpr int64_t ShutDownLimitMs = 60000;

// How many times slower than the program users run this build runs: 1, but
// under the thread checker (a build flag), which does bookkeeping for every
// access of the program's memory. A wait for the program's own work that the
// program ends when it has not come (a worker's stop after a termination
// signal) lasts that many times longer there, so that the checker's run
// takes the road a user's run takes; the limits a user is promised (the end
// after a signal, the shut-down) stay as they are.
#if defined(__SANITIZE_THREAD__)
constexpr int64_t BuildPace = 3;
#else
constexpr int64_t BuildPace = 1;
#endif

// Reads the settings above from the main ini (System::Config::iniFile);
// nothing when there is none. Called once the settings service exists.
void load();

// Milliseconds; 0 for none.
int runTimeLimitMs();
int runElapsedLimitMs();
// Bytes; 0 for none.
int64_t memoryLimitBytes();
// Milliseconds, above 0.
int64_t callTimeLimitMs();
int64_t projectWaitLimitMs();

// For tests and for load().
void setRunTimeLimitMs(int ms);
void setRunElapsedLimitMs(int ms);
void setMemoryLimitMb(int mb);
void setCallTimeLimitMs(int64_t ms);
void setProjectWaitLimitMs(int64_t ms);

} // namespace System::WatchLimits
