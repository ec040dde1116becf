#pragma once
// Crash guard for calls into plug-ins, codecs and script engines: a fault
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL) in the code the guarded call runs returns
// control to the guard instead of ending the process. A fault that leaves the
// process untrusted is never contained: an abort() (the C library's own heap
// checks abort holding its allocator's lock), a fault in the C library, the
// language's run time or the program's own code (their state may be half
// changed), and a fault with such a frame between the guard and it (code the
// called code reached through a callback of the program, which may hold a
// lock). Those, and every fault outside a guarded call, take the fatal road
// (fatal_fault.h), which keeps the project and ends the process. Every
// thread has a stack for the handler, and the fault signals stay handled and
// unblocked whatever a module sets (guarded_thread.cpp, fault_signals.cpp);
// a handler a module set runs first for what is its to see, and a fault
// signal raised inside the process names who raised it (raised_signals.cpp).
// What else a guarded call may meet lives beside it: an end of the process
// inside it (guarded_exit.h) and an interrupt from another thread
// (code_interrupt.h).
#include <cstdint>

namespace Platform::Os {

struct Fault {
    uint32_t code = 0;          // exception code in the system's own numbering
    const void* address = nullptr; // the faulting instruction
    int signal = 0;
};

// Fault codes, numbered as the report texts show them.
constexpr uint32_t FaultAccessViolation = 0xC0000005;
constexpr uint32_t FaultIllegalInstruction = 0xC000001D;
constexpr uint32_t FaultIntegerDivideByZero = 0xC0000094;
constexpr uint32_t FaultFloatInvalid = 0xC0000090;
constexpr uint32_t FaultInPageError = 0xC0000006;
constexpr uint32_t FaultAbort = 0x40000015;       // abort() called (never contained)
constexpr uint32_t FaultInterrupted = 0xC000013A; // taken out of run-time code (interruptGuardedCall)

// What a guarded call runs: code of a library or module, whose own faults are
// contained; or the program's own reading of memory a module handed over,
// where a fault (SIGSEGV, SIGBUS) is contained wherever it happens.
enum class GuardKind { Call, Read };

// Runs fn(context). Returns true when it returned normally, false when it faulted
// (fault filled). Guards nest. After a fault the call's stack frames are abandoned
// without unwinding, as with any crash guard: fn must not own resources that
// need destructors at the point of the fault.
// call and owner name the call (its name, and the module or plug-in that
// answers it) for the exit handler and the fatal road; both may be null and
// must outlive the call.
bool runGuarded(void (*fn)(void*), void* context, Fault& fault, const char* call = nullptr,
                const wchar_t* owner = nullptr, GuardKind kind = GuardKind::Call);

// Installs the fault handlers (once): from then on every fault and abort()
// of the process outside what a guard contains takes the fatal road.
void installFaultHandlers();

// A fault signal sent by another process (kill -SEGV, tgkill: no fault of
// the code it interrupts) is handed to road (async-signal-safe) and the
// interrupted code goes on; without a road it takes the fault's way.
using SentSignalRoad = void (*)(int signal);
void setSentSignalRoad(SentSignalRoad road);
SentSignalRoad sentSignalRoadSet();

// Puts the fault handlers back where something else replaced them, as the
// kernel has them (the library functions that set a handler keep the
// guard's in place for any code but the program's; a system call does not),
// keeping what it found as foreign code's own; whether one was put back,
// here or as a call into a plug-in module returned since the last look
// (those calls do it too). From a timer.
bool keepFaultHandlers();

template <class F>
bool runGuarded(F&& f, Fault& fault)
{
    return runGuarded([](void* c) { (*static_cast<F*>(c))(); }, &f, fault);
}

} // namespace Platform::Os
