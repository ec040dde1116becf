#pragma once
// Inside the guard's own files (guard.cpp, code_interrupt.cpp,
// guarded_exit.cpp): the frame of a guarded call and the way back to it.
#include "platform/os/code_interrupt.h"

#include <csetjmp>

namespace Platform::Os::GuardFrames {

struct Frame {
    sigjmp_buf jump;
    Fault fault;
    Frame* outer;
    const char* call;
    const wchar_t* owner;
    GuardInterruptHandler onInterrupt;
    GuardKind kind;
};

// The innermost guarded call of this thread; null outside any.
Frame* current();
// The handler the next guarded call of this thread takes (markNextGuardInterruptible).
GuardInterruptHandler& nextInterruptHandler();
// The faulting instruction of a signal's context; null where unknown.
const void* programCounter(void* context);
// Leaves a signal handler for the guard of frame, the fault filled.
[[noreturn]] void jumpTo(Frame* frame, void* context);

} // namespace Platform::Os::GuardFrames
