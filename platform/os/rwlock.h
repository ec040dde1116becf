#pragma once
// The project lock: a reader/writer lock that is not recursive and prefers
// readers. A reader gets in whenever only readers hold the lock, even while a
// writer waits: a render thread that waits for another one holding the lock
// shared must not be shut out by a pending writer, or the three deadlock.
// Writers cannot starve in practice: the one writer (the main thread) stops
// playback, and with it the stream of readers, before it locks.
//
// A shared hold belongs to no thread: it may be released by another thread
// than the one that took it (a frame planned on one thread holds the project
// until another has drawn it).

namespace Platform::Os {

class ReaderWriterLock {
public:
    ReaderWriterLock();
    ~ReaderWriterLock();
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lockExclusive();
    void unlockExclusive();
    void lockShared();
    void unlockShared();
    // Whether the lock could be taken at once (then it is held).
    bool tryLockExclusive();
    bool tryLockShared();
    // Waits for the exclusive lock for at most ms; whether it is held.
    bool tryLockExclusiveFor(int ms);
    // Whether the calling thread holds the lock exclusively.
    bool heldExclusiveHere() const;
    // How many exclusive holds have ended: what the lock guards may have
    // changed since a reader saw a smaller count. Steady while any holds it.
    unsigned long long exclusiveEnds() const;

private:
    struct State;
    State* state_;
};

} // namespace Platform::Os
