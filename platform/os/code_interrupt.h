#pragma once
// A guarded call (guard.h) that may have to stop part-way (a script engine's
// protected call) is interrupted by another thread with interruptGuardedCall.
#include "platform/os/guard.h"

namespace Platform::Os {

// The handler runs inside the signal handler on the interrupted thread
// (async-signal-safe work only: a script engine's hook may be set there) and
// answers whether the call may be taken out of code compiled at run time,
// which checks no flag and calls no hook.
using GuardInterruptHandler = bool (*)();
// The next guarded call this thread makes takes interrupts, with the handler.
void markNextGuardInterruptible(GuardInterruptHandler handler);

// Interrupts the thread (a pthread_t) when it runs an interruptible guarded
// call: its handler runs, and when it allows and the thread then runs code in
// memory that belongs to no file (compiled at run time), the call fails with
// FaultInterrupted and what it left is abandoned. Anywhere else the signal
// changes nothing. Not from a signal handler.
void interruptGuardedCall(unsigned long thread);

} // namespace Platform::Os
