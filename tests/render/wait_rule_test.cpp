// The rule that no thread waits while it holds the project: which threads
// count as holding it (the section's own thread while it plans, the object
// thread while it runs a task of the frame, the edit's thread), and that a
// wait reached there is named as a broken rule.
#include "core/rule_check.h"
#include "core/sync.h"
#include "core/worker_thread.h"
#include "platform/gpu/gpu.h"
#include "platform/os/project_hold.h"
#include "project/edit/update_section.h"
#include "render/cache/load_pool.h"
#include "tests/render/render_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using Render::RenderTaskType;
using RenderTest::RenderFixture;

namespace {

bool named(const std::vector<std::string>& broken, const std::string& wait)
{
    return std::any_of(broken.begin(), broken.end(),
                       [&](const std::string& rule) { return rule.find(wait) != std::string::npos; });
}

} // namespace

class WaitRule : public RenderFixture {
protected:
    // The frame, drawn again after the edit, shows the picture green as the edit
    // left it, and no wait broke the rule.
    template <class Ticket>
    static void expectDrawnGreen(const Ticket& ticket)
    {
        ASSERT_TRUE(ticket->wait());
        ASSERT_TRUE(ticket->image());
        const uint8_t* middle = ticket->image()->row(Height / 2) + size_t(Width / 2) * 4;
        EXPECT_EQ(middle[0], 0);
        EXPECT_EQ(middle[1], 255) << "the frame shows the project as the edit left it";
        EXPECT_EQ(System::RuleCheck::takeBroken(), std::vector<std::string>{});
    }
};

TEST_F(WaitRule, AWaitIsNamedWhereTheThreadHoldsTheProject)
{
    using Platform::Os::ProjectHold::waitPoint;
    ASSERT_TRUE(Platform::Os::ProjectHold::checking());
    struct Case {
        const char* where;
        std::function<void()> reach; // reaches the wait point "w"
        bool broken;
    };
    const Case cases[] = {
        {"no section", [] { waitPoint("w"); }, false},
        {"a read section", [this] { Edit::ReadSection section(*edit); waitPoint("w"); }, true},
        {"a read section's pause",
         [this] {
             Edit::ReadSection section(*edit);
             section.pause([] { waitPoint("w"); });
         },
         false},
        {"after the pause", [this] {
             Edit::ReadSection section(*edit);
             section.pause([] {});
             waitPoint("w");
         },
         true},
        {"a section its thread left", [this] {
             Edit::ReadSection section(*edit);
             section.leaveThread();
             waitPoint("w");
         },
         false},
        {"after a section ended", [this] { { Edit::ReadSection section(*edit); } waitPoint("w"); }, false},
        {"an edit", [this] { Edit::UpdateSection update(*edit); waitPoint("w"); }, true},
        {"after an edit", [this] { { Edit::UpdateSection update(*edit); } waitPoint("w"); }, false},
        {"another thread beside a section",
         [this] {
             Edit::ReadSection section(*edit);
             std::thread other([] { waitPoint("w"); });
             other.join();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        System::RuleCheck::takeBroken();
        c.reach();
        EXPECT_EQ(named(System::RuleCheck::takeBroken(), "wait with the project held: w"), c.broken);
        EXPECT_FALSE(Platform::Os::ProjectHold::heldHere()) << "the mark outlived its section";
    }
}

// A frame's task on the object thread reads through the frame's section: a
// wait there is named; the planning thread, once its plan is done, holds
// nothing while it waits for the next request.
TEST_F(WaitRule, AFramesTaskHoldsTheProjectOnTheObjectThread)
{
    auto waiting = image(0, 0, 99, {1, 0, 0, 1});
    scene->updateLayerObject();
    std::atomic<bool> heldInTask{false};
    waiting.image->onInput = [&] {
        heldInTask = Platform::Os::ProjectHold::heldHere();
        Platform::Os::ProjectHold::waitPoint("in a task");
    };
    TestKit::finishWithin(60000, [&] {
        for (RenderTaskType type : {RenderTaskType::Preview, RenderTaskType::Single}) {
            SCOPED_TRACE(int(type));
            heldInTask = false;
            auto ticket = worker->requestFrameImage(type, 0, {});
            EXPECT_TRUE(ticket->wait());
            EXPECT_TRUE(heldInTask);
            std::atomic<bool> heldAfter{true};
            worker->requestThread.request(3, [&] { heldAfter = Platform::Os::ProjectHold::heldHere(); });
            worker->requestThread.wait();
            worker->objectThread.request(0, [&] { heldAfter = heldAfter || Platform::Os::ProjectHold::heldHere(); });
            worker->objectThread.wait();
            EXPECT_FALSE(heldAfter) << "a thread stays marked after the frame";
            EXPECT_TRUE(named(System::RuleCheck::takeBroken(), "wait with the project held: in a task"));
        }
    }, "a frame's task");
}

namespace {
// An edit from another thread that turns the picture green, made while the
// frame is kept at a wait that letGo ends: whether the edit landed before
// (within 15 s; it lands at once unless the frame holds the project).
template <class EditService, class Picture>
bool greenLandsBefore(EditService& edit, Picture& picture, const std::function<void()>& letGo)
{
    std::atomic<bool> edited{false};
    std::thread writer([&] {
        Edit::UpdateSection update(edit);
        picture.colour = {0, 1, 0, 1};
        edited = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!edited && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool came = edited;
    letGo();
    writer.join();
    return came;
}

} // namespace

// A frame planned while the frame ahead still keeps the object thread (its
// device work, which holds nothing) holds nothing while its tasks queue: an
// edit meanwhile lands at once, and the frame is drawn with the project as
// the edit left it.
TEST_F(WaitRule, AFrameWhoseTasksQueueHoldsNothing)
{
    auto placed = image(0, 0, 99, {1, 0, 0, 1}, 0, 0, Width);
    scene->updateLayerObject();
    TestKit::finishWithin(120000, [&] {
        for (RenderTaskType type : {RenderTaskType::Preview, RenderTaskType::Single}) {
            SCOPED_TRACE(int(type));
            placed.image->colour = {1, 0, 0, 1};
            Sync::Event busy{nullptr}, release{nullptr};
            worker->objectThread.requestUnbounded(0, [&] {
                busy.set();
                release.wait();
            });
            busy.wait();
            Render::RenderVideoWorker::ImageRequest request;
            request.format = Media::Format::R8G8B8A8Unorm;
            auto ticket = worker->requestFrameImage(type, 0, request);
            // Its plan is done; with the object thread busy nothing of it is drawn.
            worker->requestThread.wait();
            EXPECT_TRUE(greenLandsBefore(*edit, *placed.image, [&] { release.set(); }))
                << "the edit waited for a frame that had drawn nothing";
            expectDrawnGreen(ticket);
        }
    }, "frames queued behind the frame ahead");
}

// A frame that an edit waits for stops at its next safe point and is drawn
// again as the edit left it: a preview frame, and a Single frame that gives
// way (the copy of a frame to the clipboard), which is never cancelled. An
// export's frame goes on and is drawn as it began; the edit lands after it.
TEST_F(WaitRule, AFrameThatGivesWayStopsForAnEditAndAnExportFrameIsDrawnWhole)
{
    auto placed = image(0, 0, 99, {1, 0, 0, 1}, 0, 0, Width);
    addFilter(placed.object, "after");
    scene->updateLayerObject();
    struct Case {
        const char* name;
        RenderTaskType type;
        bool givesWay;
        bool green; // drawn as the edit left it
    };
    TestKit::finishWithin(120000, [&] {
        for (const Case c : {Case{"preview", RenderTaskType::Preview, false, true},
                             Case{"clipboard", RenderTaskType::Single, true, true},
                             Case{"export", RenderTaskType::Single, false, false}}) {
            SCOPED_TRACE(c.name);
            placed.image->colour = {1, 0, 0, 1};
            // The input is drawn once an edit waits; the filter after it is a safe point.
            std::atomic<bool> first{true};
            placed.image->onInput = [&] {
                if (first.exchange(false))
                    while (!edit->projectLock.writerWaiting())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            Render::RenderVideoWorker::ImageRequest request;
            request.format = Media::Format::R8G8B8A8Unorm;
            request.givesWay = c.givesWay;
            auto ticket = worker->requestFrameImage(c.type, 0, request);
            while (first)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                Edit::UpdateSection update(*edit);
                placed.image->colour = {0, 1, 0, 1};
            }
            ASSERT_TRUE(ticket->wait());
            ASSERT_TRUE(ticket->image());
            const uint8_t* middle = ticket->image()->row(Height / 2) + size_t(Width / 2) * 4;
            EXPECT_EQ(middle[0], c.green ? 0 : 255);
            EXPECT_EQ(middle[1], c.green ? 255 : 0);
            placed.image->onInput = nullptr;
        }
    }, "frames an edit waits for");
    EXPECT_EQ(System::RuleCheck::takeBroken(), std::vector<std::string>{});
}

// The last tries at a frame whose loads never stay loaded (four attempts
// missed them) wait for them without the project: an edit meanwhile lands at
// once, and the frame, made again, shows the project as the edit left it.
TEST_F(WaitRule, TheLastTriesAtAFrameWaitForTheirLoadsWithoutTheProject)
{
    auto placed = image(0, 0, 99, {1, 0, 0, 1}, 0, 0, Width);
    scene->updateLayerObject();
    TestKit::finishWithin(120000, [&] {
        for (RenderTaskType type : {RenderTaskType::Preview, RenderTaskType::Single}) {
            SCOPED_TRACE(int(type));
            placed.image->colour = {1, 0, 0, 1};
            std::atomic<int> inputs{0};
            Sync::Event loaded{nullptr};
            // Ended for each deferring attempt's wait, and gone again at the next try.
            placed.image->onInput = [&] { ++inputs; };
            placed.image->load = [&](int ms) {
                if (inputs <= Render::FrameAttempts::DeferringAttempts)
                    return ms > 0;
                return loaded.wait(ms);
            };
            Render::RenderVideoWorker::ImageRequest request;
            request.format = Media::Format::R8G8B8A8Unorm;
            auto ticket = worker->requestFrameImage(type, 0, request);
            while (inputs <= Render::FrameAttempts::DeferringAttempts)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(greenLandsBefore(*edit, *placed.image, [&] { loaded.set(); }))
                << "the edit waited for the frame's load";
            expectDrawnGreen(ticket);
            placed.image->load = nullptr;
            placed.image->onInput = nullptr;
        }
    }, "a frame's last tries at its loads");
}

// What the program tells as holding the project (the box of a long wait)
// counts a frame only while its section holds the lock: while one of its
// tasks runs, not while its tasks queue behind the frame ahead, nor while it
// waits for the project behind an edit, nor after it.
TEST_F(WaitRule, AFrameCountsAsHoldingTheProjectOnlyWhileItsSectionHoldsIt)
{
    using Render::FrameRun;
    auto placed = image(0, 0, 99, {1, 0, 0, 1});
    scene->updateLayerObject();
    TestKit::finishWithin(120000, [&] {
        for (RenderTaskType type : {RenderTaskType::Preview, RenderTaskType::Single}) {
            SCOPED_TRACE(int(type));
            ASSERT_FALSE(FrameRun::holding(type));
            std::atomic<bool> countedInTask{false};
            placed.image->onInput = [&] { countedInTask = FrameRun::holding(type); };
            // Queued behind the frame ahead: its plan let its section go.
            Sync::Event busy{nullptr}, release{nullptr};
            worker->objectThread.requestUnbounded(0, [&] {
                busy.set();
                release.wait();
            });
            busy.wait();
            auto queued = worker->requestFrameImage(type, 0, {});
            worker->requestThread.wait();
            EXPECT_FALSE(FrameRun::holding(type)) << "a frame whose tasks queue is told as holding";
            release.set();
            ASSERT_TRUE(queued->wait());
            EXPECT_TRUE(countedInTask) << "a frame drawing is not told as holding";
            EXPECT_FALSE(FrameRun::holding(type)) << "a frame drawn is still told as holding";
            // Behind an edit that waits for a project someone else holds.
            edit->projectLock.lockShared();
            std::atomic<bool> edited{false};
            std::thread writer([&] {
                Edit::UpdateSection update(*edit);
                edited = true;
            });
            while (!edit->projectLock.writerWaiting())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            countedInTask = false;
            auto behind = worker->requestFrameImage(type, 0, {});
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < until) {
                EXPECT_FALSE(FrameRun::holding(type)) << "a frame waiting for the project is told as holding";
                EXPECT_FALSE(behind->finished());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            edit->projectLock.unlockShared();
            writer.join();
            ASSERT_TRUE(behind->wait());
            EXPECT_TRUE(edited);
            EXPECT_FALSE(FrameRun::holding(type));
            placed.image->onInput = nullptr;
        }
    }, "frames told as holding the project");
}

// A task whose last try waits for its load while the plan still runs (the
// plan's own work, which holds the project beside it) waits at once, holding
// nothing itself, not for the plan's end: the plan lets the section go for
// it as it ends, so an edit made then lands while the load still waits, and
// the frame, made again, shows the project as the edit left it.
TEST_F(WaitRule, ATaskWaitsForItsLoadBesideThePlanNotAfterIt)
{
    auto placed = image(0, 0, 99, {1, 0, 0, 1}, 0, 0, Width);
    auto slow = image(1, 0, 99, {0, 0, 0, 0}, 0, 0, 1);
    RenderTest::TestFilter* filter = addFilter(slow.object, "slow");
    scene->updateLayerObject();
    TestKit::finishWithin(120000, [&] {
        for (RenderTaskType type : {RenderTaskType::Preview, RenderTaskType::Single}) {
            SCOPED_TRACE(int(type));
            placed.image->colour = {1, 0, 0, 1};
            std::atomic<int> inputs{0}, plans{0};
            std::atomic<bool> begunInPlan{false}, heldInWait{true}, planReleased{false};
            Sync::Event waitBegun{nullptr}, loaded{nullptr};
            placed.image->onInput = [&] { ++inputs; };
            placed.image->load = [&](int ms) {
                if (inputs <= Render::FrameAttempts::DeferringAttempts)
                    return ms > 0;
                if (ms > 0) {
                    heldInWait = Platform::Os::ProjectHold::heldHere();
                    waitBegun.set();
                }
                return loaded.wait(ms);
            };
            // The last try's plan stays busy until the task's wait began (5 s at most).
            filter->onPrepare = [&] {
                if (++plans > Render::FrameAttempts::DeferringAttempts && !planReleased) {
                    begunInPlan = waitBegun.wait(5000);
                    planReleased = true;
                }
            };
            Render::RenderVideoWorker::ImageRequest request;
            request.format = Media::Format::R8G8B8A8Unorm;
            auto ticket = worker->requestFrameImage(type, 0, request);
            while (!planReleased)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(begunInPlan) << "the task's wait waited for the plan's end";
            EXPECT_FALSE(heldInWait) << "the task waited for its load holding the project";
            EXPECT_TRUE(greenLandsBefore(*edit, *placed.image, [&] { loaded.set(); }))
                << "the edit waited for the task's load";
            expectDrawnGreen(ticket);
            placed.image->load = nullptr;
            placed.image->onInput = nullptr;
            filter->onPrepare = nullptr;
        }
    }, "a task's last try at its load during the plan");
}

// A frame's task that hands the device more submissions than it keeps in
// flight goes on past that bound while it holds the project: it waits for
// nothing there (the frame waits for the device at its next task, without
// the project), and an edit made meanwhile lands, a preview frame drawn
// again as the edit left it.
TEST_F(WaitRule, AFramesTaskGoesPastTheDevicesBoundWithoutWaiting)
{
    using namespace Platform::Gpu;
    auto placed = image(0, 0, 99, {1, 0, 0, 1}, 0, 0, Width);
    image(1, 0, 99, {0, 0, 0, 0}, 0, 0, 1); // the frame's next task
    scene->updateLayerObject();
    TexturePtr large;
    ASSERT_EQ(d3d->device->createTexture({2048, 2048, Format::R16G16B16A16Float, BindShaderResource | BindRenderTarget},
                                         nullptr, 0, &large),
              Ok);
    ViewPtr target;
    ASSERT_EQ(d3d->device->createView(large, ViewKind::RenderTarget, &target), Ok);
    TestKit::finishWithin(120000, [&] {
        for (RenderTaskType type : {RenderTaskType::Preview, RenderTaskType::Single}) {
            SCOPED_TRACE(int(type));
            placed.image->colour = {1, 0, 0, 1};
            std::atomic<bool> once{false}, heldInTask{false};
            Sync::Event submitted{nullptr};
            placed.image->onInput = [&] {
                if (once.exchange(true))
                    return;
                heldInTask = Platform::Os::ProjectHold::heldHere();
                const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
                for (int submission = 0; submission < 8; ++submission) {
                    for (int clear = 0; clear < 4; ++clear)
                        d3d->context->clearRenderTarget(*target, grey);
                    d3d->context->flush();
                }
                submitted.set();
            };
            Render::RenderVideoWorker::ImageRequest request;
            request.format = Media::Format::R8G8B8A8Unorm;
            auto ticket = worker->requestFrameImage(type, 0, request);
            submitted.wait();
            EXPECT_TRUE(heldInTask);
            EXPECT_TRUE(greenLandsBefore(*edit, *placed.image, [] {})) << "the edit waited for the device";
            // A preview frame gives way to the edit; an export frame is drawn
            // whole, before or after it, as the device let it go or not.
            if (type == RenderTaskType::Preview) {
                expectDrawnGreen(ticket);
            } else {
                EXPECT_TRUE(ticket->wait());
                EXPECT_EQ(System::RuleCheck::takeBroken(), std::vector<std::string>{});
            }
            placed.image->onInput = nullptr;
        }
    }, "a frame's task past the device's bound");
}

// A bounded queue never holds back a producer that holds the project: with
// its one thread busy and its room taken, a thread holding a read section
// queues its work past the bound at once, and the work runs once the thread
// is free. A frame's preload at a full load pool waited there for room.
TEST_F(WaitRule, AFullQueueTakesTheWorkOfAThreadHoldingTheProjectAtOnce)
{
    System::LoadPool pool("WaitRuleLoads", 1, 1);
    Worker::WorkerThread worker("WaitRuleWorker");
    worker.semaphore.setMax(1);
    struct Queue {
        const char* name;
        std::function<void(std::function<void()>)> submit; // one thread, room for one waiting
        std::function<void()> drain;
    };
    const Queue queues[] = {
        {"a load pool", [&](std::function<void()> work) { pool.submit(7, std::move(work)); }, [&] { pool.wait(); }},
        {"a worker's bounded queue", [&](std::function<void()> work) { worker.request(0, std::move(work)); },
         [&] { worker.wait(); }},
    };
    TestKit::finishWithin(120000, [&] {
        for (const Queue& queue : queues) {
            SCOPED_TRACE(queue.name);
            Sync::Event busy{nullptr}, release{nullptr}, ran{nullptr};
            queue.submit([&] {
                busy.set();
                release.wait();
            });
            busy.wait();
            queue.submit([] {}); // takes the room
            std::atomic<bool> submitted{false};
            std::thread holder([&] {
                Edit::ReadSection section(*edit);
                queue.submit([&] { ran.set(); });
                submitted = true;
            });
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            while (!submitted && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_TRUE(submitted) << "the thread holding the project waited for room";
            release.set();
            holder.join();
            EXPECT_TRUE(ran.wait(60000)) << "the work queued past the bound never ran";
            queue.drain();
            EXPECT_EQ(System::RuleCheck::takeBroken(), std::vector<std::string>{});
        }
    }, "work queued at a full queue");
}
