#pragma once
// The end of a process that can no longer be trusted: an abort(), a fault
// that the crash guard does not contain (outside any guarded call, or in the
// C library or the program's own code), a module that ends the process while
// it loads. The road runs inside a signal handler of a process whose heap
// may be broken (the C library aborts holding its allocator's lock), so it
// takes no lock and allocates nothing: it writes the project text kept ready
// beforehand as an exception backup (open, write, fsync, rename), names the
// plug-in module to blame in the log and in a record the next start reads,
// and lets the process end.
//
// The files it writes are set beforehand by their owners, in their own
// words (local paths): the backups' folder (ready_text.h), the record, the
// log (end_lines.h). Setting one installs the fault handlers (guard.h): from
// then on the road is taken.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform::Os {

// The record of the plug-in modules that ended the program: the road adds
// "[<file name>]" with the line "ended=<call>" (or "load", "thread", "exit").
void setFatalRecordFile(const std::string& path);

// What ends the process.
struct FatalEnd {
    int signal = 0;                 // 0 for a call that ends the process (function, status)
    int status = 0;
    const char* function = nullptr; // that call's name ("exit", "_exit", ...)
    uint32_t code = 0;              // the fault's code, as the guard's reports number it
    const void* address = nullptr;  // the faulting instruction; for a call, the address it returns to
    const void* context = nullptr;  // the thread's registers (ucontext_t): the signal's, or getcontext's
    bool signalContext = true;      // which of the two
    const void* caller = nullptr;   // for getcontext's: the frames up to the one at this address are skipped
    const char* call = nullptr;     // the guarded call in flight on the thread, its name
    const wchar_t* owner = nullptr; // and the text it names its module by
    bool raised = false;            // a fault signal raised inside the process (no fault of the code it interrupted)
    const char* raiser = nullptr;   // the file name of the object whose code raised it; null: cannot be told
    bool raiserIsModule = false;    // that object is a plug-in module
};

// The road. The module to blame: for a signal raised inside the process,
// the plug-in that raised it (where it cannot be told, each plug-in module
// loaded is asked about). Else, from the chain of frames: the plug-in whose
// code faulted (or called the end); else the one the guarded call in flight
// calls into; else the one this thread is loading; for a fault or an abort()
// in a library or the C library, the plug-in that called it; else the one
// that started this thread. Where the C library found its heap damaged, or
// the frames cannot be followed out of the code that faulted, whose code
// caused it cannot be told: the road says so, and the plug-in modules loaded
// are recorded, so that each is asked about. Returns once the backup, the
// record and the log are written (the caller then ends the process), or at
// once when another thread has taken the road (after waiting for the end it
// brings), when this one takes it a second time, or in a process the program
// did not make itself (a child a module forked): a child is not the program.
void takeFatalRoad(const FatalEnd& end);

// Called on the road before the work is kept, on the thread that takes it
// (first: true): what the screen shows that has not reached the project yet
// (a gesture's edit paced by the frame that faulted) is landed by a thread
// that still runs, so that the text kept holds it; and on each thread that
// faults while another's road runs (first: false), which only lets go of
// what it holds. It returns within its own bound and allocates nothing.
// Null: nothing is landed.
void setShownWorkRoad(void (*land)(bool first));

// Whether the calling thread is on the road now.
bool onFatalRoadHere();

// Adds the module a guarded call's owner text names (or that this thread is
// loading) to the record; for an end the road does not take (exit()).
// Whether a module was recorded.
bool recordEndingModule(const wchar_t* owner, const char* why);

} // namespace Platform::Os
