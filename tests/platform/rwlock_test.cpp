#include "platform/os/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using Platform::Os::ReaderWriterLock;

// Readers go first even while a writer waits; the writer gets in once the
// last shared hold goes, whichever thread releases it.
TEST(ReaderWriterLock, ReadersPassAWaitingWriterAndSharedHoldsMayBeReleasedByAnotherThread)
{
    ReaderWriterLock lock;
    // More holds than a sanitizer tracks per thread, all taken here and released elsewhere.
    constexpr int holds = 100;
    for (int i = 0; i < holds; ++i)
        lock.lockShared();

    std::atomic<bool> writing{false};
    std::thread writer([&] {
        lock.lockExclusive();
        writing = true;
        lock.unlockExclusive();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(writing) << "the writer waits for the readers";
    EXPECT_TRUE(lock.tryLockShared()) << "a reader gets in while a writer waits";
    EXPECT_FALSE(lock.tryLockExclusive());

    std::thread releaser([&] {
        for (int i = 0; i < holds + 1; ++i)
            lock.unlockShared();
    });
    releaser.join();
    writer.join();
    EXPECT_TRUE(writing);

    ASSERT_TRUE(lock.tryLockExclusive());
    EXPECT_FALSE(lock.tryLockShared());
    EXPECT_FALSE(lock.tryLockExclusive());
    lock.unlockExclusive();
    ASSERT_TRUE(lock.tryLockShared());
    lock.unlockShared();
}

TEST(ReaderWriterLockDeathTest, UnlockingALockNotHeldOrLockingTwiceAborts)
{
    ReaderWriterLock lock;
    EXPECT_DEATH(lock.unlockShared(), "not held shared");
    EXPECT_DEATH(lock.unlockExclusive(), "not held exclusively");
    lock.lockExclusive();
    EXPECT_DEATH(lock.lockExclusive(), "taken twice");
    EXPECT_DEATH(lock.lockShared(), "holds it exclusively");
    lock.unlockExclusive();
}
