#pragma once
// Between the fault handler (guard.cpp) and what repairs a fault: a bus error
// on a mapped page the file no longer holds (file mappings), an access to a
// thread's stack reserve (stack_reserve.h) are repaired, not reported.
namespace Platform::Os {

// Answers, inside the signal handler, whether it made the faulting address
// readable (the faulting instruction then runs again). Async-signal-safe.
using FaultRepair = bool (*)(void* address);

// Installs the fault handlers (once) with repair asked first on every bus error.
void installFaultRepair(FaultRepair repair);
// The same, asked first on every segmentation fault.
void installStackRepair(FaultRepair repair);

} // namespace Platform::Os
