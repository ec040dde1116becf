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
// words (local paths): the backups' folder, the record, the log. Setting one
// installs the fault handlers (guard.h): from then on the road is taken.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::Os {

// Where exception backups go: "<folder>/ExceptionBackup_<time>.vmp2".
void setFatalBackupFolder(const std::string& folder);
// The record of the plug-in modules that ended the program: the road adds
// "[<file name>]" with the line "ended=<call>" (or "load", "thread", "exit").
void setFatalRecordFile(const std::string& path);
// The log: lines go to the descriptor of the open log file (-1: none open),
// else into a new "velmora2_<time>.log" of the folder; and to the standard error.
void setFatalLogFolder(const std::string& folder);
void setFatalLogDescriptor(int descriptor);

// The text the road keeps as the backup: the project with its unsaved
// changes, copied into memory the road reads without the heap, and into the
// file "<backups' folder>/.ready-<pid>", which outlives an end no handler
// sees (the kernel's, SIGKILL): setting the folder at the next start turns
// the file of a run gone into an exception backup of the time it was kept,
// unless that run wrote one itself later. From any thread, one at a time.
// Whether it was kept (not once the road reads it, or when no memory could
// be had for it).
bool keepReadyBackup(std::string_view text);
// No unsaved changes: the road keeps no backup (and the file goes).
void dropReadyBackup();
// A newer text is being made (an edit has ended): until keepReadyBackup or
// dropReadyBackup, the road waits up to ReadyWaitMs for it before it writes
// the one it holds. false: it could not be made (the road says so).
void expectReadyBackup(bool coming = true);
constexpr int ReadyWaitMs = 3000;
// Whether the road would keep a backup, and a copy of the text it would write.
bool holdsReadyBackup();
std::string readyBackupText();

// The text held, written now as an exception backup the way the road
// writes it, for an end that cannot wait for the project lock (any thread;
// no lock, no allocation). The same text is written once: a second call
// names the file the first wrote. Whether a backup holds the text; its path
// into path (size bytes), empty when there was nothing unsaved to keep.
bool writeReadyBackup(char* path, size_t size);

// One line of an end that cannot wait for the logger, which a thread that
// does not come back may hold: "[<time>] [ERROR] [<place>] <text>" written
// with write(2) to the open log (else a new file of the log folder) and to
// the standard error when it takes the line at once. Any thread, no lock.
void writeEndLine(const char* place, const char* text);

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
};

// The road. The module to blame, from the chain of frames: the plug-in whose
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

// Adds the module a guarded call's owner text names (or that this thread is
// loading) to the record; for an end the road does not take (exit()).
// Whether a module was recorded.
bool recordEndingModule(const wchar_t* owner, const char* why);

} // namespace Platform::Os
