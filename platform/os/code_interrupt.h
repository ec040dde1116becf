#pragma once
// A guarded call (guard.h) that may have to stop part-way (a script engine's
// protected call) is interrupted by another thread with interruptGuardedCall.
#include "platform/os/guard.h"

namespace Platform::Os {

// The handler runs inside the signal handler on the interrupted thread
// (async-signal-safe work only: a script engine's hook may be set there) and
// answers whether the call may be taken out of the engine's code where it is
// (a loop in code compiled at run time, which checks no flag and calls no
// hook, or one long call of the engine's library).
using GuardInterruptHandler = bool (*)();
// The next guarded call this thread makes takes interrupts, with the handler.
void markNextGuardInterruptible(GuardInterruptHandler handler);

// The code of the loaded library that holds address (a script engine's) is
// code an interruptible call may be taken out of; forbidInterruptIn before
// the library is unloaded. Not from a signal handler.
void allowInterruptIn(const void* address);
void forbidInterruptIn(const void* address);

// Interrupts the thread (a pthread_t) when it runs an interruptible guarded
// call: its handler runs, and when it allows and the thread then runs code
// that belongs to no file (compiled at run time) or to a library allowed
// above, the call fails with FaultInterrupted and what it left is abandoned.
// Anywhere else (the C library, the program's own code, another library,
// which may hold a lock) the signal changes nothing and comes again later.
// Not from a signal handler.
void interruptGuardedCall(unsigned long thread);
// The same for the calling thread, from a signal handler (async-signal-safe):
// the interrupt comes once the handler has returned.
void interruptThisThread();

} // namespace Platform::Os
