#pragma once
// Crash guard for calls into plug-ins, codecs and script engines: a fault
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or an abort() (SIGABRT) inside the guarded
// call returns control to the guard instead of ending the process. An exit()
// inside it is told to a handler (which may keep what the user would lose)
// before the process ends.
#include <cstdint>

namespace Platform::Os {

struct Fault {
    uint32_t code = 0;          // exception code in the system's own numbering
    const void* address = nullptr; // faulting instruction; for an abort(), the return address of its call
    int signal = 0;
};

// Fault codes, numbered as the report texts show them.
constexpr uint32_t FaultAccessViolation = 0xC0000005;
constexpr uint32_t FaultIllegalInstruction = 0xC000001D;
constexpr uint32_t FaultIntegerDivideByZero = 0xC0000094;
constexpr uint32_t FaultFloatInvalid = 0xC0000090;
constexpr uint32_t FaultInPageError = 0xC0000006;
constexpr uint32_t FaultAbort = 0x40000015;       // abort() called
constexpr uint32_t FaultInterrupted = 0xC000013A; // taken out of run-time code (interruptGuardedCall)

// Runs fn(context). Returns true when it returned normally, false when it faulted
// (fault filled). Guards nest. After a fault the call's stack frames are abandoned
// without unwinding, as with any crash guard: fn must not own resources that
// need destructors at the point of the fault.
// call and owner name the call (its name, and the module or plug-in that
// answers it) for the exit handler; both may be null and must outlive the call.
bool runGuarded(void (*fn)(void*), void* context, Fault& fault, const char* call = nullptr,
                const wchar_t* owner = nullptr);

template <class F>
bool runGuarded(F&& f, Fault& fault)
{
    return runGuarded([](void* c) { (*static_cast<F*>(c))(); }, &f, fault);
}

// exit() called inside a guarded call: the handler runs on that thread with
// the innermost guarded call's names and the status, then the process ends
// with that status at once (_exit: no exit-time destructor runs while the
// other threads still work). Outside a guarded call exit() is the library's.
using GuardedExitHandler = void (*)(const char* call, const wchar_t* owner, int status);
void setGuardedExitHandler(GuardedExitHandler handler);
GuardedExitHandler guardedExitHandler();

// A call that may have to stop part-way (a script engine's protected call)
// is interrupted by another thread with interruptGuardedCall. The handler runs
// inside the signal handler on the interrupted thread (async-signal-safe
// work only: a script engine's hook may be set there) and answers whether
// the call may be taken out of code compiled at run time, which checks no
// flag and calls no hook.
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
