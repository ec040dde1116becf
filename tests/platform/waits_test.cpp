// The program's waiting primitives name their waits for the rule that no
// thread waits while it holds the project: a mutex when another thread holds
// it past a moment, a condition, a thread's end, a sleep and a one-time start another
// thread is running whenever they wait; a look that blocks nothing names
// nothing.
#include "platform/os/project_hold.h"
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Os::ProjectHold::takeHeldWaits;

struct Checked {
    Checked()
    {
        Platform::Os::ProjectHold::checkWaits(true);
        takeHeldWaits();
    }
    ~Checked()
    {
        takeHeldWaits();
        Platform::Os::ProjectHold::checkWaits(false);
    }
};

// What a thread that holds the project named while it ran step.
template <class Step>
std::vector<std::string> namedHolding(Step step)
{
    takeHeldWaits();
    {
        Platform::Os::ProjectHold::Mark held;
        step();
    }
    return takeHeldWaits();
}

void waitUntil(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

} // namespace

TEST(Waits, AMutexNamesItsWaitOnlyWhenItIsHeldPastAMoment)
{
    Checked checked;
    Platform::Os::Mutex mutex("the planted mutex");
    EXPECT_TRUE(namedHolding([&] { std::lock_guard lock(mutex); }).empty()) << "a free mutex is no wait";

    // Held by another thread for holdMs once this one asks for it: what this one named.
    const auto heldFor = [&](int holdMs) {
        std::atomic<bool> taken{false}, asked{false};
        std::thread holder([&] {
            std::lock_guard lock(mutex);
            taken = true;
            waitUntil(asked);
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        });
        waitUntil(taken);
        const std::vector<std::string> named = namedHolding([&] {
            EXPECT_FALSE(mutex.try_lock()) << "a look at a taken mutex";
            asked = true;
            mutex.lock();
            mutex.unlock();
        });
        holder.join();
        return named;
    };
    EXPECT_EQ(heldFor(400), std::vector<std::string>{"the planted mutex (held past the lock's grace of 50 ms)"})
        << "held through work of its own";
    EXPECT_TRUE(heldFor(2).empty()) << "a short section";

    Platform::Os::RecursiveMutex recursive("the planted recursive mutex");
    EXPECT_TRUE(namedHolding([&] {
                    std::lock_guard outer(recursive);
                    std::lock_guard inner(recursive);
                }).empty())
        << "taking it again on the thread that holds it is no wait";
}

TEST(Waits, AConditionAThreadsEndASleepAndAOnceNameTheirWaits)
{
    Checked checked;
    Platform::Os::Mutex mutex("a mutex");
    Platform::Os::Condition condition("the planted condition");
    bool ready = false;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        condition.notify_all();
    });
    EXPECT_EQ(namedHolding([&] {
                  std::unique_lock lock(mutex);
                  condition.wait(lock, [&] { return ready; });
              }),
              std::vector<std::string>{"the planted condition"});
    setter.join();
    // Ready at once, or a time-out already over: no wait.
    EXPECT_TRUE(namedHolding([&] {
                    std::unique_lock lock(mutex);
                    EXPECT_TRUE(condition.wait_for(lock, std::chrono::seconds(5), [&] { return ready; }));
                    EXPECT_EQ(condition.wait_for(lock, std::chrono::milliseconds(0)), std::cv_status::timeout);
                }).empty());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(namedHolding([&] {
                  std::unique_lock lock(mutex);
                  EXPECT_FALSE(condition.wait_for(lock, std::chrono::milliseconds(30), [] { return false; }));
              }).size(),
              1u);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(30));
    // A condition made with no name is a waiver said beside it: it waits, naming nothing.
    Platform::Os::Condition waived(nullptr);
    EXPECT_TRUE(namedHolding([&] {
                    std::unique_lock lock(mutex);
                    EXPECT_FALSE(waived.wait_for(lock, std::chrono::milliseconds(5), [] { return false; }));
                }).empty());

    Platform::Os::Thread thread = Platform::Os::startThread("the planted thread's end", [] {});
    EXPECT_EQ(namedHolding([&] { thread.join(); }), std::vector<std::string>{"the planted thread's end"});
    EXPECT_FALSE(thread.joinable());

    EXPECT_EQ(namedHolding([] { Platform::Os::sleepFor("the planted sleep", 1); }),
              std::vector<std::string>{"the planted sleep"});
    EXPECT_TRUE(namedHolding([] { Platform::Os::sleepFor("no sleep", 0); }).empty());

    Platform::Os::Once once("the planted start");
    std::atomic<bool> running{false}, finish{false};
    std::thread first([&] {
        once.run([&] {
            running = true;
            waitUntil(finish);
        });
    });
    waitUntil(running);
    int runs = 0;
    const std::vector<std::string> named = namedHolding([&] {
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            finish = true;
        });
        once.run([&] { ++runs; });
        letGo.join();
    });
    first.join();
    EXPECT_EQ(named, std::vector<std::string>{"the planted start (held past the lock's grace of 50 ms)"});
    EXPECT_EQ(runs, 0) << "the start ran once, on the first thread";
    EXPECT_TRUE(namedHolding([&] { once.run([&] { ++runs; }); }).empty()) << "a start made is no wait";
}

// A caller that names a wait by what it waits for is its one record: the
// primitives it waits through (here a condition and a sleep) do not report
// the same wait again; a wait that cannot block is neither named nor hides
// the primitives' names.
TEST(Waits, ACallersNameOfAWaitIsItsOnlyRecord)
{
    Checked checked;
    Platform::Os::Mutex mutex("a mutex");
    Platform::Os::Condition condition("the planted condition");
    const auto waitOnce = [&] {
        std::unique_lock lock(mutex);
        condition.wait_for(lock, std::chrono::milliseconds(5));
        Platform::Os::sleepFor("the planted sleep", 1);
    };
    EXPECT_EQ(namedHolding([&] {
                  const Platform::Os::ProjectHold::NamedWait named("the caller's wait");
                  waitOnce();
              }),
              std::vector<std::string>{"the caller's wait"});
    EXPECT_EQ(namedHolding([&] {
                  const Platform::Os::ProjectHold::NamedWait named("no wait", false);
                  waitOnce();
              }),
              (std::vector<std::string>{"the planted condition", "the planted sleep"}));
    EXPECT_EQ(namedHolding([&] {
                  { const Platform::Os::ProjectHold::NamedWait named("the caller's wait"); }
                  waitOnce();
              }),
              (std::vector<std::string>{"the caller's wait", "the planted condition", "the planted sleep"}))
        << "past its scope the primitives name their waits again";
    {
        const Platform::Os::ProjectHold::NamedWait named("made without the project");
        EXPECT_EQ(namedHolding(waitOnce), (std::vector<std::string>{"the planted condition", "the planted sleep"}))
            << "a name made without the project hides nothing";
    }
}
