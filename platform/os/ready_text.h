#pragma once
// The text kept ready for an end: the project with its unsaved changes,
// copied into memory the fault road reads without the heap, and into the
// file "<backups' folder>/.ready-<run identity>" (else the second places a
// backup takes), which outlives an end no handler sees (the kernel's,
// SIGKILL); the run's record says where it is and how new. The road (fatal_fault.h) writes it as an
// exception backup; so does an end that cannot wait for the project lock.
#include <cstddef>
#include <cstdint>
#include <vector>
#include <string>
#include <string_view>

namespace Platform::Os {

// Where exception backups go: "<folder>/ExceptionBackup_<time>.vmp2".
// Setting the folder installs the fault handlers (guard.h); the texts kept
// ready by runs gone stay for a start to keep and tell (recoverReadyText,
// recoverReadyTexts).
void setFatalBackupFolder(const std::string& folder);
// A dead run's text kept ready (its file, as the record of that run, read
// dead, names it: a lock of the file still held is a forked child's): it
// goes where the backup that run wrote holds the same text (that backup is
// named), else it becomes an exception backup in the folder, named by the time
// it was kept and by no other file. Its backup's path; its own where it could
// not be moved; empty where it is not there, or its run lives.
std::string recoverReadyText(const std::string& text, const std::string& backup, const std::string& folder);
// The texts in the folder of runs gone that no record named, each made an
// exception backup as above; their paths.
std::vector<std::string> recoverReadyTexts(const std::string& folder);

// A newer text is coming (an edit has ended): until a text of this number or
// a later one is kept, dropped or given up, the road waits up to ReadyWaitMs
// for it before it writes the one it holds. A text put off for a moment is
// made later at the asking thread's turn: a road on that thread does not wait
// for it. The number to hand to keepReadyBackup, dropReadyBackup or
// readyBackupFailed.
uint64_t expectReadyBackup(bool putOff = false);
// Keeps the text, the one asked as number (0: every one asked so far), with
// the project's own file (empty for a project without one). From
// any thread, one at a time, in the order asked. Whether it was kept (not once
// the road reads it, or when no memory could be had for it).
bool keepReadyBackup(std::string_view text, uint64_t number = 0, std::string_view projectFile = {});
// No unsaved changes: the road keeps no backup (and the file goes); number as above.
void dropReadyBackup(uint64_t number = 0);
// The text asked as number could not be made: the road says the one it holds is older.
void readyBackupFailed(uint64_t number);
constexpr int ReadyWaitMs = 3000;
// Whether the road would keep a backup, and a copy of the text it would write.
bool holdsReadyBackup();
std::string readyBackupText();

// The text held, written now as an exception backup the way the road
// writes it, for an end that cannot wait for the project lock (any thread;
// no lock, no allocation). The same text is written once: a second call
// names the file the first wrote. Whether a backup holds the text; its path
// into path (size bytes), empty when there was nothing unsaved to keep.
// A backups' folder that could not take the backup (full, gone, out of
// descriptors) is told in missed (errno 0 when it did), and the text is
// written into a second place instead: the folder of the project's own file,
// else the system's temporary folder.
struct BackupMissed {
    char path[4400] = "";
    int error = 0;
};
bool writeReadyBackup(char* path, size_t size, BackupMissed* missed = nullptr);

} // namespace Platform::Os
