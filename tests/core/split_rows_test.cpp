#include "core/split_rows.h"
#include "platform/os/project_hold.h"
#include "platform/os/stop_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every row of the picture once, in bands that do not overlap; large pictures
// are cut and the bands run on more than one thread, small ones stay whole on
// the caller's.
TEST(SplitRows, EveryRowRunsOnceAndOnlyLargePicturesAreCut)
{
    struct Case {
        uint32_t rows, width;
        bool cut;
    };
    for (const Case& c : {Case{0, 1920, false}, Case{1, 1 << 20, false}, Case{180, 320, false},
                          Case{1080, 1920, true}, Case{7, 1 << 20, true}, Case{130, 2048, true}}) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.width);
        std::vector<std::atomic<int>> seen(c.rows);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        int bands = 0;
        std::atomic<int> entered{0};
        System::splitRows(c.rows, c.width, [&](uint32_t first, uint32_t end) {
            ASSERT_LT(first, end);
            ASSERT_LE(end, c.rows);
            for (uint32_t y = first; y < end; ++y)
                seen[y].fetch_add(1);
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                entered = int(threads.size());
                ++bands;
            }
            // A band of a cut picture lasts until a second thread has taken
            // one (or two seconds, on a machine too busy to run it).
            for (int i = 0; c.cut && i < 2000 && entered < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        for (uint32_t y = 0; y < c.rows; ++y)
            ASSERT_EQ(seen[y].load(), 1) << "row " << y;
        if (c.cut) {
            EXPECT_GT(bands, 1);
            EXPECT_GT(threads.size(), 1u);
            EXPECT_LE(bands, System::splitRowsHelpers() + 1);
        } else {
            EXPECT_LE(bands, 1);
            EXPECT_LE(threads.size(), 1u);
        }
    }
}

// A band that throws: the others still end before the call returns (they
// write into the caller's picture), and the caller gets the exception.
TEST(SplitRows, AFailedBandIsRethrownOnceEveryBandHasEnded)
{
    std::atomic<int> running{0}, ended{0};
    EXPECT_THROW(System::splitRows(1080, 1920,
                                   [&](uint32_t first, uint32_t) {
                                       running.fetch_add(1);
                                       std::this_thread::sleep_for(std::chrono::milliseconds(first ? 20 : 1));
                                       running.fetch_sub(1);
                                       ended.fetch_add(1);
                                       if (first == 0)
                                           throw std::runtime_error("band failed");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0);
    EXPECT_GT(ended.load(), 1);
}

// Callers on several threads at once (the decoder, the object thread, the
// read-back and the export) each get all their rows, however busy the
// helpers are with the others' bands.
TEST(SplitRows, CallersOnSeveralThreadsEachGetAllTheirRows)
{
    constexpr int Callers = 6, Calls = 40;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < Callers; ++c)
        callers.emplace_back([&, c] {
            for (int i = 0; i < Calls; ++i) {
                const uint32_t rows = 200 + uint32_t(c * 37 + i);
                std::vector<int> seen(rows, 0);
                System::splitRows(rows, 4096, [&](uint32_t first, uint32_t end) {
                    for (uint32_t y = first; y < end; ++y)
                        ++seen[y];
                });
                for (int n : seen)
                    wrong += n != 1;
            }
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The helpers run the caller's bands as the caller would: holding the
// project when it does (their waits judged as its own) and with its kind of
// work (they stop where its work would).
TEST(SplitRows, HelpersWorkAsTheCaller)
{
    using Platform::Os::WorkKind;
    for (const bool held : {true, false})
        for (const WorkKind kind : {WorkKind::GivesWay, WorkKind::MustFinish}) {
            SCOPED_TRACE(std::to_string(held) + " " + std::to_string(int(kind)));
            std::mutex mutex;
            std::set<std::thread::id> threads;
            int unlike = 0;
            std::thread caller([&] {
                std::optional<Platform::Os::ProjectHold::Mark> mark;
                if (held)
                    mark.emplace();
                const Platform::Os::WorkScope work(kind);
                System::splitRows(2048, 4096, [&](uint32_t, uint32_t) {
                    size_t taken = 0;
                    {
                        std::lock_guard lock(mutex);
                        threads.insert(std::this_thread::get_id());
                        taken = threads.size();
                        unlike += Platform::Os::ProjectHold::heldHere() != held || Platform::Os::currentWork() != kind;
                    }
                    // Until a helper has taken a band (two seconds at most).
                    for (int i = 0; taken < 2 && i < 2000; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        std::lock_guard lock(mutex);
                        taken = threads.size();
                    }
                });
            });
            caller.join();
            EXPECT_GT(threads.size(), 1u) << "no helper ran a band";
            EXPECT_EQ(unlike, 0);
        }
}

} // namespace
