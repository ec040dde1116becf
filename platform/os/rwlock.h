#pragma once
// The project lock: a reader/writer lock that is not recursive and prefers
// writers. A writer that waits goes before every reader that comes after it,
// so readers that take the lock again and again for short runs (the render
// threads) cannot shut an edit out for good.
//
// A reader that a holder of the lock waits for (a frame waits for a sound
// pre-rendered for it) must not queue behind a waiting writer, or the three
// deadlock: it takes its hold beside the holder's (lockSharedBeside), which
// gets in at once while the holder's hold lasts.
//
// A shared hold belongs to no thread: it may be released by another thread
// than the one that took it (a frame planned on one thread holds the project
// until another has drawn it).
#include <atomic>

namespace Platform::Os {

class ReaderWriterLock {
public:
    ReaderWriterLock();
    ~ReaderWriterLock();
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lockExclusive();
    void unlockExclusive();
    // Waits while a writer holds the lock or waits for it.
    void lockShared();
    void unlockShared();
    // Whether the lock could be taken at once (then it is held); a shared
    // hold is refused while a writer waits.
    bool tryLockExclusive();
    bool tryLockShared();
    // Waits for the exclusive lock for at most ms; whether it is held. The
    // caller counts as a waiting writer meanwhile.
    bool tryLockExclusiveFor(int ms);
    // A wait for the exclusive lock made of several tries: between announce
    // and withdraw the caller counts as a waiting writer throughout, so no
    // reader slips in between two tries.
    void announceExclusive();
    void withdrawExclusive();
    // One more shared hold beside one that the caller knows is held and
    // lasts until this one is released: taken at once, even while a writer
    // waits. Aborts when the lock is not held shared.
    void lockSharedBeside();
    // Whether a writer waits for the lock (or holds it); no lock taken, so
    // that a reader may look at every step of its work.
    bool writerWaiting() const { return writers_.load(std::memory_order_acquire) > 0; }
    // Whether the calling thread holds the lock exclusively.
    bool heldExclusiveHere() const;
    // How many exclusive holds have ended: what the lock guards may have
    // changed since a reader saw a smaller count. Steady while any holds it.
    unsigned long long exclusiveEnds() const;

private:
    struct State;
    State* state_;
    // Writers waiting or writing, read without the state's mutex.
    std::atomic<int> writers_{0};
};

} // namespace Platform::Os
