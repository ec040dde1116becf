#include "platform/os/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Platform::Os::ReaderWriterLock;

namespace {
// Whether the flag was set within ms.
bool setWithin(const std::atomic<bool>& flag, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!flag && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    return flag;
}
} // namespace

// A waiting writer goes before every reader that comes after it; it gets in
// once the last earlier shared hold goes, whichever thread releases it.
TEST(ReaderWriterLock, AWaitingWriterGoesBeforeLaterReadersAndSharedHoldsMayBeReleasedByAnotherThread)
{
    ReaderWriterLock lock;
    // More holds than a sanitizer tracks per thread, all taken here and released elsewhere.
    constexpr int holds = 100;
    for (int i = 0; i < holds; ++i)
        lock.lockShared();

    std::atomic<bool> writing{false}, readerIn{false}, writerFirst{false};
    std::thread writer([&] {
        lock.lockExclusive();
        writing = true; // inside the hold: a reader that sees it came after
        lock.unlockExclusive();
    });
    while (!lock.writerWaiting())
        std::this_thread::yield();
    EXPECT_FALSE(lock.tryLockShared()) << "a reader waits behind a waiting writer";
    std::thread lateReader([&] {
        lock.lockShared();
        writerFirst = writing.load();
        readerIn = true;
        lock.unlockShared();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(readerIn) << "the late reader waits for the writer";
    EXPECT_FALSE(writing);

    std::thread releaser([&] {
        for (int i = 0; i < holds; ++i)
            lock.unlockShared();
    });
    releaser.join();
    writer.join();
    lateReader.join();
    EXPECT_TRUE(writing);
    EXPECT_TRUE(writerFirst) << "the writer went before the reader that came after it";
    EXPECT_FALSE(lock.writerWaiting());

    ASSERT_TRUE(lock.tryLockExclusive());
    EXPECT_FALSE(lock.tryLockShared());
    EXPECT_FALSE(lock.tryLockExclusive());
    lock.unlockExclusive();
    ASSERT_TRUE(lock.tryLockShared());
    lock.unlockShared();
}

// The three that deadlock under writer preference: a holder that waits for a
// second reader, and a writer waiting between them. The second reader's hold
// beside the first one gets in at once; the writer goes once both are out.
// A writer that gives up its try lets held-back readers go.
TEST(ReaderWriterLock, AHoldBesideOneHeldGetsInPastAWaitingWriter)
{
    ReaderWriterLock lock;
    lock.lockShared(); // the frame
    std::atomic<bool> wrote{false};
    std::thread writer([&] {
        lock.lockExclusive();
        wrote = true;
        lock.unlockExclusive();
    });
    while (!lock.writerWaiting())
        std::this_thread::yield();
    std::atomic<bool> soundMade{false};
    std::thread sound([&] {
        lock.lockSharedBeside(); // the sound the frame waits for
        soundMade = true;
        lock.unlockShared();
    });
    // Behind the writer it would wait for the frame's end, which waits for it.
    EXPECT_TRUE(setWithin(soundMade, 5000)) << "the sound waited behind the writer";
    EXPECT_FALSE(wrote);
    lock.unlockShared();
    sound.join();
    writer.join();
    EXPECT_TRUE(wrote);

    // A try that times out leaves the readers free again.
    lock.lockShared();
    EXPECT_FALSE(lock.tryLockExclusiveFor(20));
    EXPECT_FALSE(lock.writerWaiting());
    EXPECT_TRUE(lock.tryLockShared());
    lock.unlockShared();
    lock.unlockShared();
}

// Readers that take the lock again and again for short runs, always at least
// one of them in: a writer still gets in, whether it waits in one call or in
// tries of 100 ms announced as one wait (as the main thread does).
TEST(ReaderWriterLock, ReadersThatComeBackForShortRunsCannotStarveAWriter)
{
    for (bool tries : {false, true}) {
        SCOPED_TRACE(tries ? "tries" : "one wait");
        ReaderWriterLock lock;
        std::atomic<bool> stop{false};
        std::atomic<int> runs{0};
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r)
            readers.emplace_back([&] {
                while (!stop) {
                    lock.lockShared();
                    ++runs;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    lock.unlockShared();
                }
            });
        while (runs < 20)
            std::this_thread::yield();
        // The readers in when the writer came finish their short runs; none
        // begins a new one meanwhile, so the writer is in long before 5 s.
        bool in = false;
        if (tries) {
            lock.announceExclusive();
            for (int i = 0; i < 50 && !in; ++i)
                in = lock.tryLockExclusiveFor(100);
            lock.withdrawExclusive();
        } else {
            in = lock.tryLockExclusiveFor(5000);
        }
        if (in)
            lock.unlockExclusive();
        stop = true;
        for (std::thread& t : readers)
            t.join();
        EXPECT_TRUE(in) << "the writer was shut out";
    }
}

TEST(ReaderWriterLockDeathTest, UnlockingALockNotHeldOrLockingTwiceAborts)
{
    ReaderWriterLock lock;
    EXPECT_DEATH(lock.unlockShared(), "not held shared");
    EXPECT_DEATH(lock.unlockExclusive(), "not held exclusively");
    EXPECT_DEATH(lock.lockSharedBeside(), "beside one that is not held");
    EXPECT_DEATH(lock.withdrawExclusive(), "not announced");
    lock.lockExclusive();
    EXPECT_DEATH(lock.lockExclusive(), "taken twice");
    EXPECT_DEATH(lock.lockShared(), "holds it exclusively");
    lock.unlockExclusive();
}
