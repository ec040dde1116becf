#pragma once
// The chain of frames of a thread, walked outward from a point of it (a
// signal's context, or one getcontext captured) by the unwind tables of the
// loaded objects, as the language's exceptions unwind: each step reads only
// the stack words the table of the frame's code names, never every word, so
// a return address left over from an earlier, finished call is no frame.
// Async-signal-safe: no lock, no allocation; the stack is read through the
// kernel, so a damaged one ends the walk instead of faulting. Code without a
// table (compiled at run time) ends it too. The tables are found through
// CodeMap (code_map.h), whose view of the loaded objects must be current.
#include <cstdint>

namespace Platform::Os::FrameWalk {

struct Frame {
    uintptr_t pc = 0;  // the instruction the frame runs (for a caller: its return address)
    uintptr_t cfa = 0; // its caller's stack pointer before the call: above every word of this frame
};

// The registers a step reads and restores (the processor's general ones and
// the return address, numbered as the tables number them).
constexpr int RegisterCount = 17;
struct Registers {
    uintptr_t value[RegisterCount] = {};
    uint32_t known = 0; // bit per register
};

class Walker {
public:
    // From a ucontext_t: a signal's (the first frame is the instruction that
    // was interrupted), or one getcontext filled (the first frame is its caller).
    Walker(const void* context, bool signal);
    // The next frame outward, the first one first; false at the outermost
    // frame or where the chain cannot be followed further.
    bool next(Frame& frame);
    // After next() returned false: whether the walk reached the outermost
    // frame of the thread (else the chain broke: code without a table, a
    // damaged stack, or too many frames).
    bool complete() const { return complete_; }

private:
    Registers registers_;        // of the frame last given
    bool returnAddress_ = false; // its pc is a return address: the call before it is what runs
    Registers caller_;           // of that frame's caller, when hasCaller_
    bool callerReturnAddress_ = true;
    bool hasCaller_ = false;
    bool outermost_ = false; // that frame is the thread's outermost
    bool started_ = false;
    bool ended_ = false;
    bool complete_ = false;
    int steps_ = 0;
};

} // namespace Platform::Os::FrameWalk
