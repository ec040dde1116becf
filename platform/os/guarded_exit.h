#pragma once
// exit() called inside a guarded call (guard.h): the handler runs on that
// thread with the innermost guarded call's names and the status, then the
// process ends with that status at once (_exit: no exit-time destructor runs
// while the other threads still work). Outside a guarded call exit() is the
// library's.

namespace Platform::Os {

using GuardedExitHandler = void (*)(const char* call, const wchar_t* owner, int status);
void setGuardedExitHandler(GuardedExitHandler handler);
GuardedExitHandler guardedExitHandler();

} // namespace Platform::Os
