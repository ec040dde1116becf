#pragma once
// Process, thread and machine facts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Os {

// Full path of the running executable (UTF-8), empty when it cannot be read.
std::string executablePath();
// The arguments the process was started with, the program first (UTF-8).
// Returns errno (0 = success).
int commandLineArguments(std::vector<std::string>& out);
// The per-user data home: $XDG_DATA_HOME, else ~/.local/share.
std::string userDataHome();

uint64_t currentThreadId(); // never 0
void setCurrentThreadName(const std::string& name);
// Sets the calling thread's nice value to the process's starting one less
// priority (priority > 0 is more urgent; 0 is the starting value, whatever the
// thread inherited from its creator). On the main thread it first makes the
// thread that keeps the starting priority for the threads started later
// (thread_start.h). errno result.
int setCurrentThreadPriority(int priority);
// The nice value the process started with.
int processStartingNice();

// The primary language of the user's interface, lower case ("ja", "en"), from
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG; empty for the "C" and "POSIX" locales.
std::string userInterfaceLanguage();

// Installed physical memory in KiB; 0 when unknown.
uint64_t installedMemoryKiB();
// Gives the pages the heap keeps free back to the system (the heap keeps its
// address space: a later allocation there is a fresh page, as from the system).
void returnHeapFreePages();
// Makes every block of LargeBlockBytes or more a mapping of its own, given
// back to the system when it is freed (pictures, sound, the device's
// memory), from the call on: the program calls it as it starts.
constexpr size_t LargeBlockBytes = size_t(2) << 20;
void keepLargeBlocksApart();

struct LocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTime localTime();

// Text of an errno value.
std::string errorText(int error);
// Its English description, from a fixed table: no locale, no lock (an end's line).
const char* errorDescription(int error);
// Writes to the debugger output, which is standard error here. A line the
// standard error does not take at once (a pipe nobody reads, a stopped
// terminal) is dropped: the log file keeps it, and no thread waits on it.
void debugOutput(const char* text);
// Writes to the descriptor as much as it takes without waiting, in blocks a
// pipe takes whole; whether all of it was written. No lock, no allocation.
bool writeWithoutWaiting(int descriptor, const char* data, size_t size);

} // namespace Platform::Os
