// The rule that no thread waits while it holds the project: which threads
// count as holding it (the section's own thread while it plans, the object
// thread while it runs a task of the frame, the edit's thread), and that a
// wait reached there is named as a broken rule.
#include "core/rule_check.h"
#include "core/sync.h"
#include "platform/os/project_hold.h"
#include "project/edit/update_section.h"
#include "tests/render/render_fixture.h"

#include <algorithm>
#include <atomic>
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

class WaitRule : public RenderFixture {};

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
