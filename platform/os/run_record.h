#pragma once
// What a run of the program is doing, kept in a file mapped into memory
// ("<folder>/.run-<pid>"), which outlives an end no handler sees: the
// kernel's SIGKILL, a fault on a thread whose signals are blocked (one the C
// library started), a process that left through a library's exit(). The
// next start reads the records of runs that are gone: whether the run told
// its own end, what was in progress when it ended, and where its work was
// kept or why it could not be. Writing into the record takes no lock, no
// allocation and no descriptor (a full disk, a process out of descriptors),
// so every writer here may run in a signal handler.
#include <string>
#include <vector>

namespace Platform::Os::RunRecord {

// A module's call, a script run, an export, a project file being written.
enum class Work : char { Module = 'M', Script = 'S', Export = 'E', Save = 'P' };

// Starts this run's record in the folder (made if needed); started again, a
// new record replaces the old. Without a record nothing below writes.
void start(const std::string& folder);
// The run ends as the program ends: its record goes.
void finish();

// The run ends by a road of its own that says why (the fault road, the end
// after a signal, a module's end in its call).
void told();
// Where the work was kept as the run ended; or the place a backup could not
// be written to, with errno.
void keptIn(const char* path);
void notKeptIn(const char* path, int error);

// Work begun on this thread: what (a module's file name, a script, an
// export's file) and its detail (the call, the object); UTF-8, cut to fit.
// Its slot for end (0 where nothing is recorded).
int begin(Work work, const char* what, const char* detail);
void end(int slot);
// begin and end around a scope.
class Scope {
public:
    Scope(Work work, const char* what, const char* detail) : slot_(begin(work, what, detail)) {}
    ~Scope() { end(slot_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    int slot_;
};
// What the script run this thread runs now was begun with (its file), or
// null where none runs; for the fault road (no lock, no allocation).
const char* scriptOfThisThread();

struct Running {
    Work work = Work::Module;
    std::string what, detail;
};
struct Ended {
    long pid = 0;
    bool told = false;
    std::vector<Running> running;
    std::string keptIn;
    std::string notKeptIn;
    int notKeptError = 0;
};
// The records in the folder of runs whose process is gone, read and removed.
std::vector<Ended> collect(const std::string& folder);

} // namespace Platform::Os::RunRecord
