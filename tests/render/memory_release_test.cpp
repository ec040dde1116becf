// The release when work ends gives back what that work took and nothing
// holds. It runs on a thread of its own once the work under way has ended,
// so it may come after the next work began: the pictures the next project's
// frame decoded, the files it opened and the frame buffer an export running
// then hands its output module stay.
#include "core/memory_pools.h"
#include "core/sync.h"
#include "tests/render/media_cache_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using namespace CacheTest;
using System::MemoryPools::Point;

namespace {

class MemoryRelease : public CacheFixture {
protected:
    // Holds the release thread in its wait for the work under way until it
    // goes, as a frame or a load that takes its time does.
    struct HeldRelease {
        std::shared_ptr<Sync::Event> go = std::make_shared<Sync::Event>("the test's hold on the release");
        std::shared_ptr<void> settle = System::MemoryPools::addSettle([go = go] { go->wait(); });
        ~HeldRelease() { go->set(); }
    };

    bool fileOpen(const std::wstring& name)
    {
        std::lock_guard lock(input->fileCache.mutex);
        return input->fileCache.map.count(name) > 0;
    }
    int64_t exportFrameBytes()
    {
        std::lock_guard lock(caches->scratch.exportFrame.mutex);
        return int64_t(caches->scratch.exportFrame.memory.capacity);
    }
};

TEST_F(MemoryRelease, AProjectsReleaseThatComesAfterTheNextProjectsFrameTakesOnlyTheClosedOnes)
{
    addTone(L"/m/closed.tone", {});
    addTone(L"/m/next.tone", {});
    auto& images = *caches->imageCache;
    TestKit::finishWithin(20000, [&] {
        ASSERT_TRUE(images.getMovieImage(L"/m/closed.tone", 0, 0.1));
        ASSERT_TRUE(fileOpen(L"/m/closed.tone"));
        {
            HeldRelease held;
            caches->release(Point::ProjectClosed);
            // The next project's first frame, drawn and let go of, before the release runs.
            ASSERT_TRUE(images.getMovieImage(L"/m/next.tone", 0, 0.1));
        }
        caches->waitForRelease();
    }, "the release");
    EXPECT_FALSE(fileOpen(L"/m/closed.tone"));
    EXPECT_TRUE(fileOpen(L"/m/next.tone"));
    const int reads = toneTable().videoReads;
    EXPECT_TRUE(images.getMovieImage(L"/m/next.tone", 0, 0.1));
    EXPECT_EQ(toneTable().videoReads, reads) << "the next project's picture was decoded again";
    EXPECT_TRUE(images.getMovieImage(L"/m/closed.tone", 0, 0.1));
    EXPECT_EQ(toneTable().videoReads, reads + 1) << "the closed project's picture stayed";
}

// A playback stopped and played again at once on a busy machine: the first
// one's release, held up by its frames in flight, runs after the next one
// began. It gives back what the first decoded and leaves the next one's
// while it plays; once the next one stopped too, its release gives back its
// own. Told apart by each playback's span of the cache's clock.
TEST_F(MemoryRelease, APlaybacksReleaseThatComesAfterTheNextOneBeganTakesWhatItDecoded)
{
    addTone(L"/m/first.tone", {});
    addTone(L"/m/next.tone", {});
    auto& images = *caches->imageCache;
    const auto decodedAgain = [&](const wchar_t* path) {
        const int reads = toneTable().videoReads;
        EXPECT_TRUE(images.getMovieImage(path, 0, 0.1));
        return toneTable().videoReads > reads;
    };
    TestKit::finishWithin(20000, [&] {
        System::MemoryPools::begin(Point::PlaybackStopped);
        ASSERT_TRUE(images.getMovieImage(L"/m/first.tone", 0, 0.1));
        {
            HeldRelease held;
            caches->release(Point::PlaybackStopped);
            System::MemoryPools::begin(Point::PlaybackStopped); // the next playback
            ASSERT_TRUE(images.getMovieImage(L"/m/next.tone", 0, 0.1));
        }
        caches->waitForRelease();
    }, "the first playback's release");
    EXPECT_FALSE(decodedAgain(L"/m/next.tone")) << "the playing one's picture went";
    EXPECT_TRUE(decodedAgain(L"/m/first.tone")) << "the first playback's picture stayed";
    TestKit::finishWithin(20000, [&] {
        caches->release(Point::PlaybackStopped);
        caches->waitForRelease();
    }, "the next playback's release");
    EXPECT_TRUE(decodedAgain(L"/m/next.tone")) << "the next playback's picture stayed";
}

// An export's frame buffer is read by the output module after the call that
// filled it returned: the release of the export before it leaves it while
// the next one runs, and gives it back once no export runs.
TEST_F(MemoryRelease, AnExportsFrameBufferStaysWhileTheNextExportRuns)
{
    {
        std::lock_guard lock(caches->scratch.exportFrame.mutex);
        caches->scratch.exportFrame.memory.allocMemory(1 << 20);
    }
    TestKit::finishWithin(20000, [&] {
        System::MemoryPools::begin(Point::ExportEnded);
        {
            HeldRelease held;
            caches->release(Point::ExportEnded);
            System::MemoryPools::begin(Point::ExportEnded); // the next export
        }
        caches->waitForRelease();
    }, "the first export's release");
    EXPECT_GE(exportFrameBytes(), 1 << 20);
    TestKit::finishWithin(20000, [&] {
        caches->release(Point::ExportEnded);
        caches->waitForRelease();
    }, "the next export's release");
    EXPECT_EQ(exportFrameBytes(), 0);
}

} // namespace
