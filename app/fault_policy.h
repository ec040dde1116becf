#pragma once
// The program's policy for work that faults, hangs or is ended from outside:
// what is watched, its limit, what the user sees and what is kept (the table
// at the head of fault_policy.cpp), and the installation of every handler
// that carries it out. The mechanisms live beside what they watch; their
// limits in core/watch_limits.h.

#include <vector>

namespace App::FaultPolicy {

// The signals whose default ends the process that end it with the work kept,
// and those that do nothing here (the table in fault_policy.cpp).
std::vector<int> endingSignals();
std::vector<int> passedOverSignals();
// The latter, at the start: a write to a closed pipe fails instead.
void passOverSignals();
// The former: installed once the main window exists.
void watchSignals();
// The exit() of a guarded call, the edit's wait for the project lock and the
// main thread's look at module calls: installed once the edit service exists.
void install();
// Before the services are released: a signal from here on finds nothing to
// keep, but still ends the process within its limit.
void releasing();
// Empties every handler again, after the services were released.
void uninstall();

// At the start, before the modules load (app/last_run.cpp): a run of the
// program that ended without its own road (the kernel's kill, a library's
// exit, a display gone), kept unsaved work as it ended, or could not keep it
// is told in a box, naming what was in progress, where the work is kept and
// what its record cannot prove, and asking whether to open that work; a
// module whose call was in progress is named as what was running, not
// asked about (the end may have come from outside).
// Then this run's record begins.
void tellLastRun();
// Once the start has opened its project: the work chosen at that box, as the
// project it came from or as a new unsaved project.
void openKeptWork();
// The run's record goes as the program ends by its own road.
void finishRun();

// Whether the program is ending on a signal: the close asks no question.
bool closing();

// At the start of the shut-down: the script runs are asked to stop; a module
// call that hangs would hold the end for good, so the program keeps the
// backup (unsaved changes) and ends now; and should the rest of the shut-down
// hang, the process ends after its limit.
void beginShutDown();

} // namespace App::FaultPolicy
