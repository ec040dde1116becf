#pragma once
// A plug-in module that ends the process itself: exit(), _exit(), _Exit(),
// quick_exit(), pthread_exit() on a thread of the program's, pthread_cancel()
// of the program's main thread, or an exec
// that would replace the program's own process (then, should the exec fail,
// the process ends with 127). The program defines those functions (every
// module binds to the program's own), so each such end is seen:
// - inside a guarded call (guard.h): the handler runs on that thread with
//   the innermost guarded call's names, the function and the status, the
//   module the call names is recorded for the next start (fatal_fault.h),
//   and the process ends with that status at once (no exit-time destructor
//   runs while the other threads still work);
// - outside one, from a module's code or a thread it started, or while it
//   loads: the fatal road, which keeps the ready backup and names it.
// The program's own calls, and a library's that no module is behind, are
// the library's. A child process that code other than the program's forked
// (a module's helper before its exec) is not the program: its ends are the
// library's _exit, and its faults end it by the signal, with nothing of the
// program's written.

//
// A library's exit() in the program's process (the toolkit's when the
// display's connection went away) is an end the program tells: with a
// handler set, it runs on the calling thread with the library's file name,
// and the process ends with the status, no exit-time destructor run beside
// the threads that still work. A module's daemon() forks no process: it
// ends the program as the module's exit() does.

namespace Platform::Os {

using LibraryExitHandler = void (*)(const char* function, const char* library, int status);
void setLibraryExitHandler(LibraryExitHandler handler);
LibraryExitHandler libraryExitHandler();

using GuardedExitHandler = void (*)(const char* function, const char* call, const wchar_t* owner, int status);
void setGuardedExitHandler(GuardedExitHandler handler);
GuardedExitHandler guardedExitHandler();

// Ends the process at once with the status, its other threads left as they
// are (none joined, no exit-time destructor run beside them): the last step
// of every road that ends the program without its shut-down.
[[noreturn]] void endProcessNow(int status);

} // namespace Platform::Os
