#pragma once
// What a run of the program is doing, kept in a file mapped into memory
// ("<folder>/.run-<identity>"), which outlives an end no handler sees: the
// kernel's SIGKILL, a fault on a thread whose signals are blocked (one the C
// library started), a process that left through a library's exit(). The
// next start reads the records of runs that are gone: whether the run told
// its own end, what was in progress when it ended, where its work was kept
// or why it could not be, and what became of the text it kept ready.
//
// A run holds a lock on its record while it lives; the kernel lets go of it
// when the process ends, in whatever PID namespace it ran, so a record is a
// dead run's only when its lock can be taken. Its identity is 128 random
// bits, which no other run has (a process id repeats across namespaces and
// reboots). Writing into the record takes no lock, no allocation and no
// descriptor (a full disk, a process out of descriptors), so every writer
// here may run in a signal handler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Os::RunRecord {

// A module's call, a script run, an export, a project file being written.
enum class Work : char { Module = 'M', Script = 'S', Export = 'E', Save = 'P' };

// This process's identity, 32 hexadecimal digits, made once (a forked child
// has its parent's, and writes nothing).
const char* identity();

// Starts this run's record in the folder (made if needed), else in a folder of
// the user's under the system's temporary folder; started again, a new record
// replaces the old. Without a record nothing below writes. Where it could not
// be made (its errno), for the log.
struct Started {
    std::string path;
    std::string missed;
    int error = 0;
};
Started start(const std::string& folder);
// The run ends as the program ends: its record goes, unless it holds what the
// next start is to tell (work kept in a backup, a place that failed).
void finish();

// The run ends by a road of its own that says why (the fault road, the end
// after a signal, a module's end in its call).
void told();
// Where the work was kept as the run ended (the text of that number, 0 for a
// project saved whole); or the place a backup could not be written to, with errno.
void keptIn(const char* path, uint64_t number);
void notKeptIn(const char* path, int error);

// The text kept ready for an end, as it goes: a newer text is asked (an edit
// ended); the text of that number is in its file (at path, of the project
// file named, empty for one without); its first place could not take it
// (errno); it could not be made (the older one stays); nothing is unsaved as
// of that number (the file went).
void readyAsked(uint64_t number);
void readyKept(uint64_t number, const char* path, const char* project);
void readyNotKept(uint64_t number, const char* path, int error);
void readyFailed(uint64_t number);
void readyDropped(uint64_t number);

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
// The text kept ready, as the record last knew it.
struct Ready {
    uint64_t asked = 0;   // the newest text asked
    uint64_t kept = 0;    // the newest text in its file
    uint64_t dropped = 0; // the newest number as of which nothing was unsaved
    uint64_t failed = 0;  // the newest text that could not be made
    std::string path;     // the file of the text kept
    std::string project;  // the project file it came from
    std::string missed;   // the place that last refused it, with errno
    uint64_t missedNumber = 0;
    int missedError = 0;
};
struct Ended {
    std::string identity;
    long pid = 0;
    long long startedAt = 0; // seconds since the epoch
    bool told = false;
    std::vector<Running> running;
    std::string keptIn;
    uint64_t keptNumber = 0;
    std::string notKeptIn;
    int notKeptError = 0;
    Ready ready;
};
// The records in the folders of runs that are gone, read and held (their
// locks taken: no other start reads them meanwhile) until this run has told
// them (release); a record that is not read is removed at once. Only a
// regular file of this user, of a record's size and form, under a name its
// own identity gives, whose lock nobody holds, is read; no file is opened in
// a way that waits. A run that ends before it released a record leaves it
// for the next start, with what it wrote into it (recovered).
std::vector<Ended> collect(const std::vector<std::string>& folders);
// The held record of the run gone names the backup its text became, before
// the user is told: a start ended meanwhile leaves that for the next.
void recovered(const std::string& identity, const std::string& backup, uint64_t number);
// The run gone has been told: its record goes.
void release(const std::string& identity);
// The bytes of a record: a file of another size is none.
size_t recordSize();
// The folders a record may be in: the data folder and the second place start() uses.
std::vector<std::string> places(const std::string& folder);

// Whether a name is "<prefix><identity>" (the identity into id).
bool identityName(const std::string& name, const char* prefix, std::string* id = nullptr);

} // namespace Platform::Os::RunRecord
