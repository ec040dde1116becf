#pragma once
// Shared helpers of the test programs.
#include <functional>
#include <string>
#include <vector>

// A test whose script run computes (a loop in script code, one long call of
// the engine's library) and is stopped from another thread: the stop is a
// signal to the running thread, and ThreadSanitizer runs the program's
// handler only when that thread next enters a function it intercepts (at once
// only inside the few sleeps it marks as blocking); code of a library built
// without the checker that calls nothing enters none, so the stop never comes
// (ThreadChecker.HoldsASignalBackUntilTheThreadCallsALibraryFunction shows
// it). A run that waits for input or a command stops without the signal, and
// its tests run there.
#if defined(__SANITIZE_THREAD__)
#define SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT() \
    GTEST_SKIP() << "ThreadSanitizer runs a signal's handler only at the thread's next intercepted call, " \
                    "and script code in a loop makes none: the stop never reaches the run"
#else
#define SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT() (void)0
#endif

// A broken heap (a double free, a write past a block) ends the process through
// the C library's checks, which a sanitizer's allocator replaces: why a case
// that needs that end cannot run here, or nullptr where it can.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr const char* BrokenHeapCheckMissing =
    "AddressSanitizer reports a broken heap itself and ends the process its own way";
#elif defined(__SANITIZE_THREAD__)
inline constexpr const char* BrokenHeapCheckMissing =
    "ThreadSanitizer's allocator lets a broken heap pass: the process goes on";
#else
inline constexpr const char* BrokenHeapCheckMissing = nullptr;
#endif

namespace TestKit {

// A fresh folder for this test process, under TMPDIR (else /tmp), removed as
// the process exits (kept when VELMORA_KEEP_TEMP is set), with those of the
// test programs it started (made beside it, in "<folder>.children"). %AppData% lives
// under it: XDG_DATA_HOME points here before the first path expansion.
const std::string& tempDir();
// Where tests put pictures and files meant for a person to look at.
std::string artefactDir();
// The folder of the test programs, which is also %AppInstall%.
std::string binDir();

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
std::vector<std::string> listFolder(const std::string& folder);

// The text of the exception f throws, or "(no error)" when it returns normally.
std::string errorText(const std::function<void()>& f);

// Runs a command with /bin/sh; returns its exit status and captures stdout.
int runCommand(const std::string& command, std::string* output = nullptr);

// Runs fn on a thread of its own and waits for it at most ms. When it does not
// finish in time (a hang), prints what and ends the test process with a failure:
// the hung thread still uses the caller's state, so the process cannot go on.
void finishWithin(int ms, const std::function<void()>& fn, const char* what);

// The process's peak resident memory so far, in kilobytes.
long peakResidentKilobytes();
// Whether resident memory measures the program: under a sanitizer it also
// counts the sanitizer's shadow memory (several times the program's own under
// ThreadSanitizer) and the freed blocks it holds back.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ResidentMemoryIsTheProgramsOwn = false;
#else
constexpr bool ResidentMemoryIsTheProgramsOwn = true;
#endif

// Held by a test that takes gigabytes (the largest pictures): the tests that
// hold it run one at a time, whatever else ctest runs beside them, so that two
// of them (several times larger under a sanitizer) never exhaust the machine's
// memory together.
class MemoryHeavyTurn {
public:
    MemoryHeavyTurn();
    ~MemoryHeavyTurn();
    MemoryHeavyTurn(const MemoryHeavyTurn&) = delete;
    MemoryHeavyTurn& operator=(const MemoryHeavyTurn&) = delete;

private:
    int fd_ = -1;
};

// For a test about what a process holds when it starts: true inside a
// program of its own running just this test (the caller then checks); in any
// other process it runs that program, fails the test when it failed there, and
// returns false.
bool inFreshProcess();

// Selects the software Vulkan driver and turns the validation layer on for
// devices made after the call (GPU tests run without a graphics processor).
void useSoftwareGpu();

// The descriptors of this process open on the file.
int descriptorsOn(const std::string& path);

// Whether another process may take the file's lock (flock) now.
bool lockFree(const std::string& path);

// Standard input replaced by a pipe nobody writes to, for the life of the object.
class SilentInput {
public:
    SilentInput();
    ~SilentInput();
    SilentInput(const SilentInput&) = delete;
    SilentInput& operator=(const SilentInput&) = delete;

private:
    int saved_ = -1;
    int ends_[2] = {-1, -1};
};

// Collects log lines while alive, as "TYPE|place|message".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // A copy: threads of the program may log while the test reads.
    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;

private:
    std::vector<std::string> lines_;
};

// Collects the error reports shown to the user while alive, as UTF-8 texts (the
// exceptions shown as their text).
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    const std::vector<std::string>& messages() const { return messages_; }

private:
    std::vector<std::string> messages_;
};

} // namespace TestKit
