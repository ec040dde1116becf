// The pre-load cache: shared loads, order and eviction, claims released by
// put, and the failure paths (throwing and empty loads, a stale load ending
// after the key was loaded again, gets during and after stop), and loads on
// a few threads: different strands at once, each strand in turn.
#include "core/work_spans.h"
#include "render/cache/cache_key.h"
#include "render/cache/pre_load_cache.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Cache::CacheKey;
using Value = std::shared_ptr<int>;
using TestCache = System::PreLoadCache<CacheKey, int, Cache::CacheKeyHash>;

CacheKey key(int n, const wchar_t* name = L"a.png")
{
    return CacheKey{name, n};
}

Value value(int v)
{
    return std::make_shared<int>(v);
}

class PreLoadCacheTest : public ::testing::Test {
protected:
    PreLoadCacheTest() { cache.setLimit(1000); }

    // A loader that counts its runs and puts v with the size.
    TestCache::Loader loader(const CacheKey& k, int v, int64_t size = 10)
    {
        return [this, k, v, size] {
            ++loads;
            cache.put(k, value(v), size);
        };
    }
    std::list<CacheKey> order() { return cache.keys(); }

    TestCache cache;
    std::atomic<int> loads{0};
};

void within(const std::function<void()>& f)
{
    TestKit::finishWithin(20000, f, "pre-load cache");
}

} // namespace

TEST_F(PreLoadCacheTest, TwoThreadsShareOneLoad)
{
    within([&] {
        std::latch entered(1), release(1);
        // The first load holds the worker until both gets asked.
        cache.preload(key(0), [&] {
            entered.count_down();
            release.wait();
        });
        entered.wait();
        Value a, b;
        std::thread t1([&] { a = cache.get(key(1), loader(key(1), 7)); });
        std::thread t2([&] { b = cache.get(key(1), loader(key(1), 8)); });
        // Both are waiting on key 1 once it is pending and its load is queued.
        while (cache.worker.queuedCount() < 1)
            std::this_thread::yield();
        release.count_down();
        t1.join();
        t2.join();
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(loads, 1);
    });
}

TEST_F(PreLoadCacheTest, OrderAndEviction)
{
    within([&] {
        for (int i = 0; i < 3; ++i)
            cache.put(key(i), value(i), 100);
        EXPECT_EQ(order(), (std::list<CacheKey>{key(2), key(1), key(0)}));
        cache.preload(key(0), loader(key(0), 9)); // cached: neither loads nor moves
        EXPECT_EQ(order(), (std::list<CacheKey>{key(2), key(1), key(0)}));
        EXPECT_EQ(*cache.find(key(0)), 0);
        EXPECT_EQ(*cache.get(key(1), loader(key(1), 9)), 1);
        EXPECT_EQ(order(), (std::list<CacheKey>{key(1), key(0), key(2)}));
        EXPECT_EQ(loads, 0);

        // A put of a key that is not pending replaces its entry; the old size leaves the total.
        cache.put(key(2), value(22), 50);
        EXPECT_EQ(cache.getTotal(), 250);
        EXPECT_EQ(*cache.find(key(2)), 22);
        // Lowering the limit drops the least recently used first.
        cache.setLimit(160);
        EXPECT_EQ(order(), (std::list<CacheKey>{key(2), key(1)}));
        EXPECT_EQ(cache.getTotal(), 150);

        // Keys differ by number and by name, case included; removeIf matches by key.
        cache.put(key(1, L"A.png"), value(5), 1);
        cache.removeIf([](const CacheKey& k) { return k.name == L"a.png"; });
        EXPECT_EQ(order(), (std::list<CacheKey>{key(1, L"A.png")}));
    });
}

// Values in use stay whatever the limit: the one stored last (larger than the
// whole limit here), those held by their users and those whose preload hold
// is kept. Dropping any of them would free nothing and have it loaded again;
// once let go of, they leave at the next store.
TEST_F(PreLoadCacheTest, ValuesInUseStayWhateverTheLimit)
{
    // Values are stored here rather than loaded: a load's task holds its
    // value for a moment after its waiters have it, which would keep it in
    // use at a time the test cannot know.
    within([&] {
        cache.put(key(0), value(0), 10);
        Value big = value(1);
        cache.put(key(1), big, 5000);
        // The older entry went; the value larger than the limit stays.
        EXPECT_EQ(order(), (std::list<CacheKey>{key(1)}));

        // Held by its user, it stays while others come.
        cache.put(key(2), value(2), 10);
        EXPECT_EQ(order(), (std::list<CacheKey>{key(2), key(1)}));
        EXPECT_EQ(cache.getTotal(), 5010);
        // Let go of, it leaves at the next store.
        big.reset();
        cache.put(key(3), value(3), 10);
        EXPECT_EQ(order(), (std::list<CacheKey>{key(3), key(2)}));

        // A preload's hold on a value already cached keeps it in use, with no load.
        std::shared_ptr<const void> cached = cache.preload(key(3), loader(key(3), 33));
        EXPECT_EQ(cached, cache.find(key(3)));
        cache.put(key(5), value(5), 995);
        EXPECT_EQ(order(), (std::list<CacheKey>{key(5), key(3)}));
        EXPECT_EQ(loads, 0);
        cached.reset();
        cache.put(key(6), value(6), 10);
        EXPECT_EQ(order(), (std::list<CacheKey>{key(6)}));

        // A limit of 0 drops every value nobody holds, the last one stored too.
        cache.setLimit(0);
        EXPECT_EQ(cache.size(), 0u);
        Value zero = value(7);
        cache.put(key(7), zero, 1);
        EXPECT_EQ(cache.size(), 1u);
        cache.setLimit(0);
        EXPECT_EQ(cache.size(), 1u) << "held by its user";
        zero.reset();
        cache.setLimit(0);
        EXPECT_EQ(cache.getTotal(), 0);
    });
}

// What a work gave back when it ended (dropUnusedTakenBy its span) counts
// a load by when it was asked for: one the ended work asked for that comes
// in after its end goes too (a playback's frames decoded ahead, queued as it
// stopped), one the next work asked for meanwhile stays.
TEST_F(PreLoadCacheTest, AWorksReleaseTakesItsLoadsThatCameInAfterItsEnd)
{
    within([&] {
        System::MemoryPools::WorkSpans work;
        const auto playback = System::MemoryPools::Point::PlaybackStopped;
        work.begin(playback, cache.clock());
        ASSERT_TRUE(cache.claim(key(1)));
        ASSERT_TRUE(cache.claim(key(2)));
        work.end(playback, cache.clock());
        // The next work asks for the second while it still loads.
        EXPECT_TRUE(cache.hold(key(2)));
        cache.put(key(1), value(1), 10);
        cache.put(key(2), value(2), 10);
        cache.put(key(3), value(3), 10); // the next work's own
        cache.dropUnusedTakenBy(work.released(playback));
        EXPECT_EQ(order(), (std::list<CacheKey>{key(3), key(2)}));
    });
}

TEST_F(PreLoadCacheTest, ClaimedKeyWaitsForItsPut)
{
    within([&] {
        // A get without loader claims an absent key and answers at once.
        EXPECT_FALSE(cache.get(key(3), nullptr));
        EXPECT_FALSE(cache.find(key(3)));
        Value withLoader, without, found;
        std::thread a([&] { withLoader = cache.get(key(3), loader(key(3), 99)); });
        std::thread b([&] { without = cache.get(key(3), nullptr); });
        std::thread c([&] { found = cache.findOrWait(key(3)); });
        std::this_thread::yield();
        cache.put(key(3), value(3), 1);
        a.join();
        b.join();
        c.join();
        ASSERT_TRUE(withLoader && without && found);
        EXPECT_EQ(*withLoader, 3);
        EXPECT_EQ(without, withLoader);
        EXPECT_EQ(found, withLoader);
        EXPECT_EQ(loads, 0); // the claim's waiters never load themselves
    });
}

TEST_F(PreLoadCacheTest, FailedClaimAndFailedLoadsReleaseTheirWaiters)
{
    within([&] {
        // The claimer's render failed: an empty put releases whoever waits, with nothing.
        EXPECT_FALSE(cache.get(key(4), nullptr));
        Value waited = value(-1);
        std::thread waiter([&] { waited = cache.findOrWait(key(4)); });
        cache.put(key(4), nullptr, 0);
        waiter.join();
        EXPECT_FALSE(waited);
        EXPECT_EQ(cache.size(), 0u);
        // Nothing is pending any more: a lookup does not wait.
        EXPECT_FALSE(cache.findOrWait(key(4)));

        // A loader that throws, and one that finds nothing: empty results, the
        // worker goes on, and the next get loads again.
        EXPECT_FALSE(cache.get(key(5), [] { throw std::runtime_error("unreadable"); }));
        EXPECT_FALSE(cache.get(key(6), [] {}));
        EXPECT_EQ(*cache.get(key(5), loader(key(5), 5)), 5);
    });
}

TEST_F(PreLoadCacheTest, StaleLoadDoesNotReleaseANewerLoadOfItsKey)
{
    within([&] {
        std::latch delivered(1), finish(1);
        // Load 1 delivers its value, then is held before it ends.
        cache.preload(key(7), [&] {
            cache.put(key(7), value(1), 10);
            delivered.count_down();
            finish.wait();
        });
        delivered.wait();
        // Removed, and asked for again: load 2 queues behind the running load 1.
        cache.removeIf([](const CacheKey& k) { return k.number == 7; });
        Value got;
        std::thread waiter([&] { got = cache.get(key(7), loader(key(7), 2)); });
        while (cache.worker.queuedCount() < 1)
            std::this_thread::yield();
        finish.count_down(); // load 1 ends while key 7 is pending for load 2
        waiter.join();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, 2);
    });
}

TEST_F(PreLoadCacheTest, DiscardWaitsForNoLoadAndKeepsNothingMadeBeforeIt)
{
    within([&] {
        cache.put(key(1), value(1), 10);
        std::latch entered(1), release(1);
        // Load 2 is held in its read when the cache is emptied.
        cache.preload(key(2), [&] {
            entered.count_down();
            release.wait();
            cache.put(key(2), value(2), 10);
        });
        entered.wait();
        EXPECT_FALSE(cache.get(key(3), nullptr)); // a claimed render under way
        cache.discard();
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_FALSE(cache.contains(key(2)));
        EXPECT_FALSE(cache.findOrWait(key(3))) << "nothing pending is waited for";
        // Asked again: a load of its own, queued behind the old one.
        Value got;
        std::thread waiter([&] { got = cache.get(key(2), loader(key(2), 22)); });
        while (cache.worker.queuedCount() < 1)
            std::this_thread::yield();
        cache.put(key(3), value(3), 10); // the old render's frame
        release.count_down();
        waiter.join();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, 22) << "the old load's value went to its own waiters only";
        EXPECT_FALSE(cache.find(key(3)));
        EXPECT_EQ(cache.keys(), std::list<CacheKey>{key(2)});
    });
}

TEST_F(PreLoadCacheTest, StopReleasesWaitersAndLaterGetsAnswerAtOnce)
{
    within([&] {
        std::latch entered(1), release(1);
        cache.preload(key(0), [&] {
            entered.count_down();
            release.wait();
        });
        entered.wait();
        Value queued = value(-1), claimed = value(-1);
        std::thread a([&] { queued = cache.get(key(8), loader(key(8), 8)); }); // queued behind key 0
        EXPECT_FALSE(cache.get(key(9), nullptr));
        std::thread b([&] { claimed = cache.findOrWait(key(9)); });
        while (cache.worker.queuedCount() < 1)
            std::this_thread::yield();
        std::thread stopper([&] { cache.stop(); });
        while (cache.worker.isRunning()) // stop has begun: the queued load never runs
            std::this_thread::yield();
        release.count_down();
        stopper.join();
        a.join();
        b.join();
        EXPECT_FALSE(queued);
        EXPECT_FALSE(claimed);
        // After stop nothing loads and nothing waits.
        EXPECT_FALSE(cache.get(key(10), loader(key(10), 10)));
        EXPECT_FALSE(cache.get(key(11), nullptr));
        cache.preload(key(12), loader(key(12), 12));
        EXPECT_EQ(loads, 0);
    });
}

TEST_F(PreLoadCacheTest, LoadThreadsRunStrandsAtOnceAndEachStrandInTurn)
{
    // Keys named alike share a strand; three strands on three threads.
    cache.runOnThreads("TestLoads", 3, 16, [](const CacheKey& k) { return uint64_t(std::hash<std::wstring>()(k.name)); });
    const wchar_t* names[3] = {L"a.avi", L"b.avi", L"c.avi"};
    std::latch together(3);
    std::mutex mutex;
    std::map<std::wstring, int> running, most;
    std::map<std::wstring, std::vector<int>> ran;
    auto load = [&](const CacheKey& k, bool meet) {
        return [&, k, meet] {
            {
                std::lock_guard lock(mutex);
                most[k.name] = std::max(most[k.name], ++running[k.name]);
                ran[k.name].push_back(k.number);
            }
            // The first load of each strand returns only once all three run:
            // one thread for all would never get past here.
            if (meet)
                together.arrive_and_wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
                std::lock_guard lock(mutex);
                --running[k.name];
            }
            cache.put(k, value(k.number), 1);
        };
    };
    within([&] {
        for (int n = 0; n < 4; ++n)
            for (const wchar_t* name : names)
                cache.preload(key(n, name), load(key(n, name), n == 0));
        for (const wchar_t* name : names)
            for (int n = 0; n < 4; ++n)
                EXPECT_EQ(*cache.get(key(n, name), nullptr), n);
        cache.clear(); // waits for the threads to be idle
    });
    for (const wchar_t* name : names) {
        EXPECT_EQ(most[name], 1) << "one file read by two threads at once";
        EXPECT_EQ(ran[name], (std::vector<int>{0, 1, 2, 3}));
    }

    // Stopping with a load running and one queued behind it on its strand:
    // the waiter of the queued one is released, and nothing loads after.
    within([&] {
        std::latch entered(1), release(1);
        cache.preload(key(0, L"d.avi"), [&] {
            entered.count_down();
            release.wait();
        });
        entered.wait();
        cache.preload(key(1, L"d.avi"), loader(key(1, L"d.avi"), 1));
        Value queued = value(-1);
        std::thread waiter([&] { queued = cache.findOrWait(key(1, L"d.avi")); });
        std::thread stopper([&] { cache.stop(); });
        for (int i = 0; cache.claim(key(i, L"e.avi")); ++i) // until the stop has begun
            std::this_thread::yield();
        release.count_down();
        stopper.join();
        waiter.join();
        EXPECT_TRUE(!queued || *queued == 1);
        EXPECT_FALSE(cache.get(key(2, L"d.avi"), loader(key(2, L"d.avi"), 2)));
        EXPECT_LE(loads, 1);
    });
}

// Short loads: while a thread runs a load, a load nobody waits for waits for
// that thread instead of waking another; one that a get waits for wakes the
// idle thread, which then runs both. None is lost.
TEST_F(PreLoadCacheTest, ShortLoadsWakeAThreadOnlyForWorkTheRunningOnesLeave)
{
    cache.runOnThreads(
        "TestLoads", 2, 16, [](const CacheKey& k) { return uint64_t(std::hash<std::wstring>()(k.name)); },
        System::LoadPool::Wake::Unseen);
    within([&] {
        std::latch entered(1), release(1);
        cache.preload(key(0, L"a.wav"), [&] {
            entered.count_down();
            release.wait();
            cache.put(key(0, L"a.wav"), value(0), 1);
        });
        entered.wait();
        // The other thread has started and waits for work by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cache.preload(key(0, L"b.wav"), loader(key(0, L"b.wav"), 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(cache.find(key(0, L"b.wav"))) << "a thread was woken for a load the running one comes back for";
        // A get wakes the idle thread: it runs the queued load, then the one waited for.
        EXPECT_EQ(*cache.get(key(0, L"c.wav"), loader(key(0, L"c.wav"), 2)), 2);
        EXPECT_EQ(*cache.find(key(0, L"b.wav")), 1);
        release.count_down();
        EXPECT_EQ(*cache.get(key(0, L"a.wav"), nullptr), 0);
        // Many loads of a few strands from three threads at once: all run.
        std::vector<std::thread> submitters;
        for (int t = 0; t < 3; ++t)
            submitters.emplace_back([&, t] {
                for (int n = 0; n < 200; ++n) {
                    const CacheKey k = key(t * 1000 + n, n % 2 ? L"d.wav" : L"e.wav");
                    cache.preload(k, loader(k, n));
                }
            });
        for (std::thread& t : submitters)
            t.join();
        cache.waitForLoads();
        EXPECT_EQ(loads, 602);
    });
}

// Inside an attempt that defers its misses a get of a value not cached (or a
// pending one) returns at once: the load starts, the attempt keeps its wait
// and is incomplete; preloads are kept without making it so, and what
// prepareForUse starts for a loaded value is waited for too. An attempt that
// does not defer waits as any caller.
TEST_F(PreLoadCacheTest, AnAttemptThatDefersMissesStartsTheLoadAndKeepsItsWait)
{
    within([&] {
        std::latch release(1);
        std::atomic<int> prepared{0};
        cache.prepareForUse = [&](const CacheKey&, const Value& v) -> System::LoadDeferral::Wait {
            if (*v != 2)
                return nullptr;
            return [&](int) { return ++prepared > 0; };
        };
        {
            System::LoadDeferral attempt;
            System::LoadDeferral::Scope scope(&attempt);
            cache.preload(key(2), loader(key(2), 2));
            EXPECT_FALSE(attempt.incomplete()) << "a preload is no miss";
            EXPECT_EQ(cache.get(key(1), [&] {
                release.wait();
                ++loads;
                cache.put(key(1), value(1), 10);
            }), nullptr);
            EXPECT_TRUE(attempt.incomplete());
            EXPECT_EQ(cache.findOrWait(key(1)), nullptr) << "a pending value is a miss too";
            release.count_down();
            EXPECT_TRUE(attempt.waitAll());
        }
        EXPECT_GE(prepared, 1) << "the loaded value was prepared for its use";
        ASSERT_TRUE(cache.find(key(1)));
        EXPECT_EQ(*cache.find(key(1)), 1);
        EXPECT_EQ(loads, 2);

        System::LoadDeferral waiting(false);
        System::LoadDeferral::Scope scope(&waiting);
        const Value got = cache.get(key(3), loader(key(3), 3));
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, 3);
        EXPECT_FALSE(waiting.incomplete());
    });
}

// A stop condition ends the wait for loads that do not come.
TEST_F(PreLoadCacheTest, TheWaitForAnAttemptsLoadsEndsWhenItsStopHolds)
{
    within([&] {
        System::LoadDeferral attempt;
        attempt.missed([](int ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return false;
        });
        std::atomic<int> looks{0};
        EXPECT_FALSE(attempt.waitAll([&] { return ++looks > 3; }));
    });
}
