// The video worker's requests: cancellation by type, skipping behind the
// player, shutting down with requests queued, a plan that throws, the project
// lock held for a frame in flight, and the preview options as edits.
#include "core/sync.h"
#include "effect/anchor_host.h"
#include "project/edit/preview_commands.h"
#include "media/image_buffer.h"
#include "project/edit/update_section.h"
#include "render/render_audio_worker.h"
#include "tests/render/render_fixture.h"
#include "platform/os/project_hold.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using Render::RenderTaskType;
using RenderTest::effectLog;
using RenderTest::RenderFixture;

namespace {

// Rendered frames as the callbacks saw them, from the request thread.
struct Rendered {
    std::mutex mutex;
    std::vector<int> frames;
    std::vector<size_t> pixels;
    Render::RenderVideoWorker::FrameCallback callback()
    {
        return [this](int frame, Media::RenderBuffer& buffer, Anchor::AnchorList&) {
            std::lock_guard<std::mutex> lock(mutex);
            frames.push_back(frame);
            pixels.push_back(size_t(buffer.getWidth()) * buffer.getHeight());
        };
    }
};

} // namespace

class RenderWorker : public RenderFixture {
protected:
    // Holds the request thread until released.
    void blockRequests(Sync::Event& started, Sync::Event& release)
    {
        worker->requestThread.request(3, [&] {
            started.set();
            release.wait();
        });
        started.wait();
    }
};

TEST_F(RenderWorker, NewPreviewRequestRemovesTheQueuedOnes)
{
    image(0, 0, 99, {1, 0, 0, 1});
    scene->updateLayerObject();
    TestKit::finishWithin(60000, [&] {
        Rendered rendered;
        Sync::Event started{nullptr}, release{nullptr};
        blockRequests(started, release);
        for (int frame : {10, 11, 12})
            worker->requestRenderingFrame(RenderTaskType::Preview, frame, rendered.callback());
        release.set();
        worker->requestThread.wait();
        EXPECT_EQ(rendered.frames, std::vector<int>{12});
        EXPECT_EQ(rendered.pixels, std::vector<size_t>{size_t(Width) * Height});
    }, "preview requests");
}

TEST_F(RenderWorker, PlaybackRequestBehindThePlayerIsSkipped)
{
    TestKit::finishWithin(60000, [&] {
        Rendered rendered;
        worker->playbackFrame = 41;
        worker->requestRenderingFrame(RenderTaskType::Playback, 40, rendered.callback());
        worker->requestRenderingFrame(RenderTaskType::Single, 40, rendered.callback());
        worker->requestRenderingFrame(RenderTaskType::Playback, 41, rendered.callback());
        worker->requestThread.wait();
        EXPECT_EQ(rendered.frames, (std::vector<int>{40, 41}));
    }, "playback requests");
}

TEST_F(RenderWorker, PlaybackPictureTheClockPassedBeforeItsDrawingIsNotDrawn)
{
    image(0, 0, 99, {1, 0, 0, 1});
    scene->updateLayerObject();
    TestKit::finishWithin(60000, [&] {
        worker->playbackFrame = 0;
        for (bool passed : {false, true}) {
            SCOPED_TRACE(passed);
            // The frame is planned while earlier drawing holds the object thread.
            Sync::Event started{nullptr}, release{nullptr};
            worker->objectThread.request(0, [&] {
                started.set();
                release.wait();
            });
            started.wait();
            effectLog().take();
            auto ticket = worker->requestFrameImage(RenderTaskType::Playback, 40, {});
            worker->requestThread.wait();
            if (passed)
                worker->playbackFrame = 41;
            release.set();
            EXPECT_EQ(ticket->wait(), !passed);
            EXPECT_EQ(ticket->image() != nullptr, !passed);
            worker->objectThread.wait();
            const std::vector<std::string> drawn = effectLog().take();
            EXPECT_EQ(std::count(drawn.begin(), drawn.end(), "input L0 f40 o0"), passed ? 0 : 1);
        }
    }, "playback picture");
}

TEST_F(RenderWorker, FrameBeyondTheSceneIsTransparentAtItsSize)
{
    image(0, 0, 9, {1, 0, 0, 1});
    scene->updateLayerObject();
    TestKit::finishWithin(60000, [&] {
        TestKit::Picture frame;
        worker->requestRenderingFrame(RenderTaskType::Single, 500, [&](int, Media::RenderBuffer& buffer, Anchor::AnchorList&) {
            frame = readBuffer(buffer);
        });
        worker->requestThread.wait();
        EXPECT_TRUE(TestKit::nearPicture(frame, RenderTest::Canvas(Width, Height).pixels, Width));
    }, "frame beyond the scene");
}

TEST_F(RenderWorker, ShuttingDownDropsQueuedRequestsWithoutCallbacks)
{
    TestKit::finishWithin(60000, [&] {
        Rendered rendered;
        Sync::Event started{nullptr};
        // The running task ends once the worker is being stopped.
        worker->requestThread.request(3, [&] {
            started.set();
            while (worker->requestThread.isRunning())
                std::this_thread::yield();
        });
        started.wait();
        worker->requestRenderingFrame(RenderTaskType::Preview, 1, rendered.callback());
        worker->requestRenderingFrame(RenderTaskType::Playback, 2, rendered.callback());
        worker->requestRenderingFrame(RenderTaskType::Single, 3, rendered.callback());
        services.releaseAll();
        worker = nullptr;
        EXPECT_TRUE(rendered.frames.empty());
    }, "shut-down");
}

TEST_F(RenderWorker, EditWaitsForTheFrameInFlight)
{
    auto gated = image(0, 0, 99, {1, 0, 0, 1});
    scene->updateLayerObject();
    Sync::Event entered{nullptr}, release{nullptr};
    std::atomic<bool> objectDone{false};
    gated.image->onInput = [&] {
        entered.set();
        release.wait();
        objectDone = true;
    };
    TestKit::finishWithin(60000, [&] {
        Rendered rendered;
        worker->requestRenderingFrame(RenderTaskType::Single, 0, rendered.callback());
        entered.wait();
        bool doneWhenLocked = false;
        std::thread writer([&] {
            Edit::UpdateSection update;
            doneWhenLocked = objectDone;
        });
        release.set();
        writer.join();
        worker->requestThread.wait();
        EXPECT_TRUE(doneWhenLocked);
        EXPECT_EQ(rendered.frames, std::vector<int>{0});
    }, "edit during a frame");
}

// A frame that an edit waits for, by kind: a preview frame stops at its next
// safe point, the edit goes first, and the frame is drawn again with the
// edited project; a playback frame the player's clock passed meanwhile is not
// drawn again; an export's frame never gives way: it is drawn whole as the
// project was, then the edit is made.
TEST_F(RenderWorker, AFrameGivesWayToAnEditByItsKind)
{
    struct Case {
        RenderTaskType type;
        bool clockPasses;    // the player's clock passes the frame during the edit
        bool drawnAgain;     // the frame is drawn again after the edit
        bool shown;          // the request ends with a picture
        bool shownEdited;    // that picture shows the edited project
    };
    const Case cases[] = {
        {RenderTaskType::Preview, false, true, true, true},
        {RenderTaskType::Playback, false, true, true, true},
        {RenderTaskType::Playback, true, false, false, false},
        {RenderTaskType::Single, false, false, true, false},
    };
    auto gated = image(0, 0, 99, {1, 0, 0, 1}, 0, 0, Width);
    auto after = image(1, 0, 99, {0, 0, 1, 1}, 24, 12, 4); // drawn after it, away from the middle
    scene->updateLayerObject();
    std::atomic<bool> afterDrawn{false};
    after.image->onInput = [&] { afterDrawn = true; };
    TestKit::finishWithin(60000, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << (c.clockPasses ? ", clock passes" : ""));
            Sync::Event entered{nullptr}, release{nullptr};
            std::atomic<int> inputs{0};
            gated.image->colour = {1, 0, 0, 1};
            gated.image->onInput = [&] {
                if (inputs++ == 0) {
                    entered.set();
                    release.wait();
                }
            };
            worker->playbackFrame = 0;
            effectLog().take();
            Render::RenderVideoWorker::ImageRequest request;
            request.format = Media::Format::R8G8B8A8Unorm;
            auto ticket = worker->requestFrameImage(c.type, 0, request);
            entered.wait();
            afterDrawn = false;
            std::atomic<bool> drawnBeforeTheEdit{false};
            std::thread writer([&] {
                Edit::UpdateSection update(*edit);
                drawnBeforeTheEdit = afterDrawn.load();
                gated.image->colour = {0, 1, 0, 1};
                if (c.clockPasses)
                    worker->playbackFrame = 1;
            });
            while (!edit->projectLock.writerWaiting())
                std::this_thread::yield();
            release.set();
            writer.join();
            EXPECT_EQ(drawnBeforeTheEdit, c.type == RenderTaskType::Single)
                << "the edit came at the wrong point: the frame's next object was drawn before it or not";
            EXPECT_EQ(ticket->wait(), c.shown);
            worker->requestThread.wait();
            worker->objectThread.wait();
            EXPECT_EQ(inputs, c.drawnAgain ? 2 : 1);
            ASSERT_EQ(ticket->image() != nullptr, c.shown);
            if (!c.shown)
                continue;
            const uint8_t* middle = ticket->image()->row(Height / 2) + size_t(Width / 2) * 4;
            EXPECT_EQ(middle[0], c.shownEdited ? 0 : 255);
            EXPECT_EQ(middle[1], c.shownEdited ? 255 : 0) << "the frame shows the project as the edit left it";
        }
    }, "frames that give way");
}

// Playback frames one after another hold the project in turns (the next is
// planned while the last is drawn): an edit that waits gets in at the next
// safe point, not after the last of them.
TEST_F(RenderWorker, AnEditGetsInBetweenFramesThatFollowOneAnother)
{
    auto slow = image(0, 0, 99, {1, 0, 0, 1});
    scene->updateLayerObject();
    Sync::Event first{nullptr};
    std::atomic<int> inputs{0};
    slow.image->onInput = [&] {
        if (inputs++ == 0)
            first.set();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    TestKit::finishWithin(60000, [&] {
        worker->playbackFrame = 0;
        std::vector<std::shared_ptr<Render::FrameTicket>> tickets;
        for (int frame = 0; frame < 40; ++frame)
            tickets.push_back(worker->requestFrameImage(RenderTaskType::Playback, frame, {}));
        first.wait();
        int shownBefore = 0;
        {
            Edit::UpdateSection update(*edit);
            for (const auto& t : tickets)
                shownBefore += t->finished() ? 1 : 0;
        }
        for (const auto& t : tickets)
            t->wait();
        EXPECT_LT(shownBefore, 10) << "the edit waited behind the frames that came after it";
    }, "frames one after another");
}

// A frame that misses a load lets the project go until it is loaded: an
// edit meanwhile does not wait; the frame is drawn once the load ended.
TEST_F(RenderWorker, AFrameThatMissesALoadLetsTheLockGoUntilItIsLoaded)
{
    auto loading = image(0, 0, 99, {1, 0, 0, 1});
    scene->updateLayerObject();
    Sync::Event loaded{nullptr};
    std::atomic<bool> ended{false};
    loading.image->load = [&](int ms) { return ended || loaded.wait(ms); };
    TestKit::finishWithin(60000, [&] {
        effectLog().take();
        for (RenderTaskType type : {RenderTaskType::Preview, RenderTaskType::Single}) {
            SCOPED_TRACE(int(type));
            ended = false;
            loaded.reset();
            auto ticket = worker->requestFrameImage(type, 0, {});
            while (effectLog().take().empty())
                std::this_thread::yield();
            {
                Edit::UpdateSection update(*edit); // would wait for the load under the lock
            }
            EXPECT_FALSE(ticket->finished());
            ended = true;
            loaded.set();
            EXPECT_TRUE(ticket->wait());
        }
    }, "a frame short of a load");
}

// The three that deadlock under a lock that prefers writers: a frame that
// holds the project and waits for the sound made for it, that sound's
// reader, and an edit waiting between them. The sound is made beside the
// frame's hold; the edit goes once the frame is done.
TEST_F(RenderWorker, AFrameWaitingForItsSoundIsNotShutOutByAWaitingEdit)
{
    auto waiting = image(0, 0, 99, {1, 0, 0, 1});
    scene->updateLayerObject();
    Sync::Event entered{nullptr}, editWaits{nullptr};
    std::atomic<bool> soundFailed{true};
    waiting.image->onInput = [&] {
        entered.set();
        editWaits.wait();
        auto pre = Render::RenderService::Get()->audioWorker.preRenderAudio(scene, 0);
        auto& sound = static_cast<Render::RenderAudioWorker::RenderingBuffer&>(*pre);
        {
            // The test's own wait inside the frame, not one the program makes.
            const Platform::Os::ProjectHold::Off testsWait;
            sound.event.wait();
        }
        soundFailed = sound.failed.load();
    };
    TestKit::finishWithin(60000, [&] {
        Rendered rendered;
        worker->requestRenderingFrame(RenderTaskType::Single, 0, rendered.callback());
        entered.wait();
        std::thread writer([&] { Edit::UpdateSection update(*edit); });
        while (!edit->projectLock.writerWaiting())
            std::this_thread::yield();
        editWaits.set();
        writer.join();
        worker->requestThread.wait();
        EXPECT_FALSE(soundFailed);
        EXPECT_EQ(rendered.frames, std::vector<int>{0});
    }, "a frame waiting for its sound behind an edit");
}

TEST_F(RenderWorker, ThrowingPlanLeavesNoTaskRunningOnceTheLockIsFree)
{
    auto gated = image(0, 0, 99, {1, 0, 0, 1});
    auto failing = image(1, 0, 99, {0, 1, 0, 1});
    addFilter(failing.object, "x")->prepareThrows = true;
    scene->updateLayerObject();
    Sync::Event entered{nullptr}, release{nullptr};
    std::atomic<bool> objectDone{false};
    gated.image->onInput = [&] {
        entered.set();
        release.wait();
        objectDone = true;
    };
    TestKit::finishWithin(60000, [&] {
        Rendered rendered;
        TestKit::LogCapture log;
        worker->requestRenderingFrame(RenderTaskType::Single, 0, rendered.callback());
        entered.wait();
        bool doneWhenLocked = false;
        std::thread writer([&] {
            Edit::UpdateSection update;
            doneWhenLocked = objectDone;
        });
        release.set();
        writer.join();
        worker->requestThread.wait();
        EXPECT_TRUE(doneWhenLocked);
        EXPECT_TRUE(rendered.frames.empty());
        EXPECT_TRUE(log.contains("prepare failed"));
    }, "throwing plan");
}

TEST_F(RenderWorker, PreviewOptionsAreEditsWithoutUndoAndPersist)
{
    struct Option {
        void (*command)(bool);
        int Render::RenderVideoWorker::*field;
        const char* key;
        const char* line;
    };
    const Option options[] = {
        {Edit::EditCommand::setGridXY, &Render::RenderVideoWorker::gridXY, "GridXY",
         "INFO|Edit::EditCommand::setGridXY|set xy grid enable="},
        {Edit::EditCommand::setCameraGrid, &Render::RenderVideoWorker::cameraGrid, "CameraGrid",
         "INFO|Edit::EditCommand::setCameraGrid|set camera grid enable="},
        {Edit::EditCommand::setCameraFreeView, &Render::RenderVideoWorker::cameraFreeView, "CameraFreeView",
         "INFO|Edit::EditCommand::setCameraFreeView|set camera free view enable="},
        {Edit::EditCommand::setVisibleClippingObjectView, &Render::RenderVideoWorker::visibleClippingObject,
         "VisibleClippingObject", "INFO|Edit::EditCommand::setVisibleClippingObjectView|set visible clipping object enable="},
    };
    int edits = 0;
    Event::EventService::Get()->editChanged.push_back([&](std::shared_ptr<Edit::Object>&) { ++edits; });
    const size_t stepsBefore = scene->undoHistory.steps.size();
    // Defaults: grids off, camera grid on, free view off, clipping objects shown.
    EXPECT_EQ(worker->gridXY, 0);
    EXPECT_EQ(worker->cameraGrid, 1);
    EXPECT_EQ(worker->cameraFreeView, 0);
    EXPECT_EQ(worker->visibleClippingObject, 1);
    for (const Option& o : options) {
        SCOPED_TRACE(o.key);
        for (bool on : {true, false, true}) {
            TestKit::LogCapture log;
            o.command(on);
            EXPECT_EQ(worker->*o.field, on ? 1 : 0);
            EXPECT_TRUE(log.contains(std::string(o.line) + (on ? "1" : "0")));
        }
    }
    EXPECT_EQ(edits, 12);
    EXPECT_EQ(scene->undoHistory.steps.size(), stepsBefore);
    EXPECT_FALSE(Undo::UndoService::Get()->modified);
    // The anchors' frame button toggles the same option.
    Effect::AnchorHost::get().toggleVisibleClippingObject();
    EXPECT_EQ(worker->visibleClippingObject, 0);
    EXPECT_FALSE(Effect::AnchorHost::get().isVisibleClippingObject());

    // Written back to "Render.video" when the service goes.
    services.releaseAll();
    worker = nullptr;
    for (const Option& o : options)
        EXPECT_EQ(System::Config::iniFile->getValue("Render.video", o.key).toInt(),
                  std::string(o.key) == "VisibleClippingObject" ? 0 : 1)
            << o.key;
}
