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

// Whether the program is ending on a signal: the close asks no question.
bool closing();

// At the start of the shut-down: the script runs are asked to stop; a module
// call that hangs would hold the end for good, so the program keeps the
// backup (unsaved changes) and ends now; and should the rest of the shut-down
// hang, the process ends after its limit.
void beginShutDown();

} // namespace App::FaultPolicy
