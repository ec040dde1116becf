#pragma once
// Inside the guard's own files (guard.cpp, code_interrupt.cpp,
// guarded_exit.cpp, guarded_thread.cpp, fault_signals.cpp, fatal_fault.cpp):
// the frame of a guarded call and the way back to it, and what the guard
// keeps for every thread of the process.
#include "platform/os/code_interrupt.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>

namespace Platform::Os::GuardFrames {

struct Frame {
    sigjmp_buf jump;
    Fault fault;
    Frame* outer;
    const char* call;
    const wchar_t* owner;
    GuardInterruptHandler onInterrupt;
    GuardKind kind;
    uintptr_t stackTop; // runGuarded's own frame: the frames of the call lie below it
};

// The innermost guarded call of this thread; null outside any.
Frame* current();
// The handler the next guarded call of this thread takes (markNextGuardInterruptible).
GuardInterruptHandler& nextInterruptHandler();
// The faulting instruction of a signal's context; null where unknown.
const void* programCounter(void* context);
// Leaves a signal handler for the guard of frame, the fault filled.
[[noreturn]] void jumpTo(Frame* frame, void* context);

// The signals the guard handles, the one list of them.
inline constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
bool isFaultSignal(int signal);
// The action foreign code set for a fault signal through the C library, kept
// aside (fault_signals.cpp); false when it set none. Async-signal-safe.
bool foreignAction(int signal, struct sigaction& action);
// Whether the guard's handlers are installed (guard.h).
bool handlersInstalled();
// Puts the guard's handler back for each fault signal whose action is
// another now; whether one was put back.
bool restoreHandlers();

// Finds the C library's signal functions behind the program's own
// (fault_signals.cpp) before the handlers are in, so that no call made under
// them, a handler's among them, has to look them up.
void readySignalFunctions();

// Readies the calling thread for the guard's handler: a stack of its own for
// it (a stack overflow leaves none), the fault signals not blocked. Once per
// thread; the threads made through pthread_create do it as they start
// (guarded_thread.cpp).
void prepareThread();

// Whether this process is the program: not a child that code other than the
// program's own forked (a module's helper before its exec), which must run
// none of the program's roads (guarded_exit.cpp).
bool inProgram();

} // namespace Platform::Os::GuardFrames
