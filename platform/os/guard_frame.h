#pragma once
// Inside the guard's own files (guard.cpp, code_interrupt.cpp,
// guarded_exit.cpp, guarded_thread.cpp, fault_signals.cpp, fatal_fault.cpp):
// the frame of a guarded call and the way back to it, and what the guard
// keeps for every thread of the process.
#include "platform/os/code_interrupt.h"
#include "platform/os/code_map.h"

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
// The action foreign code set for a fault signal, kept aside
// (fault_signals.cpp): through the C library, or found in the kernel in the
// guard's place (restoreHandlers); false when it set none. Async-signal-safe.
bool foreignAction(int signal, struct sigaction& action);
// Keeps an action aside as foreign code's own (one found in the kernel).
void keepForeignAction(int signal, const struct sigaction& action);
// Sets it back to the default, as the kernel does for an action of
// SA_RESETHAND as it is taken. Async-signal-safe.
void resetForeignAction(int signal);
// Whether the guard's handlers are installed (guard.h).
bool handlersInstalled();
// Asks the kernel for the action of each fault signal, and where another
// than the guard's is there (whatever set it: a system call, a function of
// the C library the program does not see), keeps it aside as foreign code's
// own and puts the guard's back; whether one was put back.
bool restoreHandlers();

// The plug-in module behind the code that calls at caller: the innermost
// plug-in module on this thread's chain of frames (its own code, or a
// library it called), else the one that started this thread; Kind::None for
// none (guarded_thread.cpp). Async-signal-safe.
CodeMap::Owner callingModule(const void* caller);

// A fault signal raised inside the process (a sender's kill, tgkill,
// sigqueue, raise of it; an event the process asked to raise it): who
// raised it, or asked for it, noted as it was sent (raised_signals.cpp),
// for the handler to name. siCode is the signal's: a sender's note is
// read for SI_USER, SI_QUEUE and SI_TKILL, an event's for SI_TIMER,
// SI_MESGQ and SI_ASYNCIO. Async-signal-safe.
void noteRaised(int signal, const CodeMap::Owner& by);
void noteEventSignal(int signal, const CodeMap::Owner& by);
bool raisedBy(int signal, int siCode, CodeMap::Owner& by);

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
