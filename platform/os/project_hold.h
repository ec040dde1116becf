#pragma once
// Whether the calling thread holds the project (a read section or the edit's
// lock), what the program decides by it, and the rule that goes with it: no
// thread waits for anything (the device, a load, another thread's result,
// sound, a read-back) while it holds the project, since every edit then
// waits as long.
//
// The project's sections mark the threads that read through them (Mark);
// the threads that work for a marked one carry its mark (Render::FrameRun::
// Scope, Platform::Os::Errand). Code that could wait or go on asks mayWait
// and goes on when it may not: its caller waits later, at a point where it
// holds nothing.
//
// The rule check: every waiting primitive of the render, cache and device
// layers calls waitPoint with its name before it waits. With the rule checks
// on (the environment variable VELMORA_CHECK_RULES, as the tests set it) a
// wait reached by a marked thread is recorded as a broken rule, and the test
// that reached it fails naming the wait (System::RuleCheck takes them).
#include <string>
#include <vector>

namespace Platform::Os::ProjectHold {

// Whether the calling thread may wait here (for the device, room in a
// queue, a load, a section of the project): not while it holds the project.
// What the program decides by; a thread that may not goes past (a bound, a
// device behind) and waits at its next point where it holds nothing.
bool mayWait();

// Whether the calling thread is marked as holding the project now: what the
// marks' carriers and the rule check read.
bool heldHere();

// Marks the calling thread as holding the project while it lives.
class Mark {
public:
    Mark();
    ~Mark();
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
};

// Marks the calling thread without a scope: enter and leave pair up on the
// same thread (a section taken in one call and given up in another).
void enter();
void leave();

// Clears the calling thread's mark while it lives (the section is given up
// for a wait) and puts it back after.
class Off {
public:
    Off();
    ~Off();
    Off(const Off&) = delete;
    Off& operator=(const Off&) = delete;

private:
    int depth_;
};

// The calling thread is about to wait for what name says: a broken rule when
// it holds the project and the checks are on.
void waitPoint(const char* name);

// Names a wait by what the caller waits for where the primitives it goes
// through (a worker's wait, a ticket's, an event's) name only themselves:
// waitPoint(name) when it may block, and, when that broke the rule, the
// primitives' own names of the same wait are not reported again while it
// lives (one wait, one record).
class NamedWait {
public:
    explicit NamedWait(const char* name, bool mayBlock = true);
    ~NamedWait();
    NamedWait(const NamedWait&) = delete;
    NamedWait& operator=(const NamedWait&) = delete;

private:
    bool reported_;
};

// Whether the checks run: read once from the environment, unless a test
// turned them on or off for its process (checkWaits).
bool checking();
void checkWaits(bool on);
// The waits found made with the project held since the last call ("name"
// each), and forgets them.
std::vector<std::string> takeHeldWaits();

} // namespace Platform::Os::ProjectHold
