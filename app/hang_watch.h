#pragma once
// What keeps the program's end in the user's hands when a call does not come
// back: a call into a plug-in module that hangs is named and the user may save
// a backup and quit; a module's exit() saves a backup before the process
// goes; SIGTERM saves one when the project has unsaved changes and ends the
// program whether or not the main thread answers; a shut-down that a hung
// call holds ends all the same.

namespace App::HangWatch {

// The exit handler of guarded calls, the edit's lock-wait hook and the main
// thread's look at module calls (once a second). After the edit service.
void install();
void uninstall();

// SIGTERM, on the main thread: the exception backup when the project has
// unsaved changes; the close that follows asks no question (closing()).
void saveForTermination();
bool closing();
// SIGTERM the main loop did not take (its thread hangs): on the signal
// watch's thread, the backup when the project has unsaved changes, then the end.
[[noreturn]] void endUnanswered();

// At the start of the shut-down: the script runs are asked to stop; a module
// call that hangs would hold the end for good, so the program saves the
// backup (unsaved changes) and ends now; and should the rest of the shut-down
// hang, the process ends after a minute.
void beginShutDown();

} // namespace App::HangWatch
