#pragma once
// exit() called inside a guarded call (guard.h): the handler runs on that
// thread with the innermost guarded call's names and the status, then the
// process ends with that status at once (_exit: no exit-time destructor runs
// while the other threads still work); the module the call names is recorded
// for the next start (fatal_fault.h). A plug-in module that calls exit()
// while it loads ends the process through the fatal road. Elsewhere exit()
// is the library's.

namespace Platform::Os {

using GuardedExitHandler = void (*)(const char* call, const wchar_t* owner, int status);
void setGuardedExitHandler(GuardedExitHandler handler);
GuardedExitHandler guardedExitHandler();

} // namespace Platform::Os
