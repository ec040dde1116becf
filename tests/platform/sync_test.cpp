/*
 * Checks the descriptor-backed event, semaphore and timer through one sequence, where each step
 * relies on the signalled state the previous one left.
 */
#include "platform/os/sync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace Platform::Os;

TEST(OsSync, HandlesAreDescriptorsAPollCanWaitOnTogether)
{
    int event = createEvent();
    int semaphore = createSemaphore(2);
    int timer = createTimer();
    ASSERT_GE(event, 0);
    ASSERT_GE(semaphore, 0);
    ASSERT_GE(timer, 0);

    int index = -1;
    // The semaphore has free units: it is the signalled one.
    int handles[] = {event, timer, semaphore};
    // A limit of 0 only looks; the event is unset and the timer unarmed, so index becomes 2, the
    // semaphore's place in the array.
    ASSERT_EQ(waitAnyHandle(handles, 3, 0, index, "a test's handles"), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(acquireSemaphore(semaphore, "a test's semaphore"), 0);
    EXPECT_EQ(acquireSemaphore(semaphore, "a test's semaphore"), 0);
    // Both initial units are taken by now, so a third would have to wait.
    EXPECT_EQ(waitHandle(semaphore, 0, "a test's handle"), ETIMEDOUT);
    std::thread releaser([&] { releaseSemaphore(semaphore, 1); });
    EXPECT_EQ(acquireSemaphore(semaphore, "a test's semaphore"), 0); // waits for the release
    releaser.join();

    ASSERT_EQ(setTimer(timer, 20, 0), 0);
    int two[] = {event, timer};
    ASSERT_EQ(waitAnyHandle(two, 2, 2000, index, "a test's handles"), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(readTimer(timer), 1u);
    EXPECT_EQ(readTimer(timer), 0u); // reading reset it

    EXPECT_EQ(setEvent(event), 0);
    EXPECT_EQ(waitHandle(event, 0, "a test's handle"), 0);
    // A wait does not use up the event: it stays set until resetEvent.
    EXPECT_EQ(waitHandle(event, 0, "a test's handle"), 0);
    EXPECT_EQ(resetEvent(event), 0);
    EXPECT_EQ(waitHandle(event, 10, "a test's handle"), ETIMEDOUT);

    closeHandle(event);
    closeHandle(semaphore);
    closeHandle(timer);
    // Nothing may open a descriptor after the closes, or the event's number could be valid again.
    EXPECT_EQ(waitHandle(event, 0, "a test's handle"), EBADF);
}
