// A script run that never ends by itself: its time limit or a stop request
// (an edit waiting for the project lock) fails it as a script error, on both
// engines, in interpreted code, in code LuaJIT compiled and behind the
// script's own pcall; the engine goes on with the next run.
#include "effect/effect_item_number.h"
#include "effect/script_movement.h"
#include "platform/os/stop_request.h"
#include "render/section_position.h"
#include "script/run_budget.h"
#include "tests/script/script_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace ScriptTest;

namespace {

constexpr int LimitMs = 300;
// A hang fails the test after this long instead of holding it for good.
constexpr int HangMs = 60000;

class RunBudget : public ScriptWorld {
protected:
    RunBudget() { System::WatchLimits::setRunTimeLimitMs(LimitMs); }
    ~RunBudget() override { System::WatchLimits::setRunTimeLimitMs(System::WatchLimits::DefaultRunTimeLimitMs); }
};

const char* const EndlessScripts[] = {
    "while true do end",
    "local t while true do t = {x = 1} end",
    "local x = 0 while true do x = x + math.sin(x) end",
    "while true do pcall(function() while true do end end) end",
    "for i = 1, 1e15 do local ok = pcall(error, 'x') end",
};

} // namespace

TEST_F(RunBudget, AnEndlessRunFailsAtItsLimitAndTheEngineGoesOn)
{
    for (const char* key : EngineKeys) {
        for (const char* script : EndlessScripts) {
            SCOPED_TRACE(std::string(key) + ": " + script);
            TestKit::LogCapture log;
            std::string text;
            TestKit::finishWithin(HangMs, [&] { text = TestKit::errorText([&] { run(script, key); }); },
                                  "an endless script run");
            EXPECT_NE(text.find("script run exceeded its time limit of 300 ms."), std::string::npos) << text;
            bool logged = false;
            for (const std::string& line : log.lines())
                logged |= line.rfind("SCRIPT|probe|", 0) == 0 &&
                          line.find("time limit of 300 ms") != std::string::npos;
            EXPECT_TRUE(logged) << "the failure is the script's, in the log";
            EXPECT_EQ(run("mes('after')", key), L"after");
            EXPECT_EQ(engine(key).heldCount(), 0);
        }
    }
}

TEST_F(RunBudget, AnEndlessMovementScriptFailsItsEvaluation)
{
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        Effect::ScriptMovement movement(L"endless");
        movement.setScriptSection({L"endless", "while true do end return 1"}, L"/scripts", nullptr, key);
        Effect::EffectItemList list;
        Effect::EffectItemNumber item(list, L"X", 0, -1000, 1000, 0.01);
        Render::SectionPosition position;
        std::string text;
        TestKit::finishWithin(HangMs, [&] {
            text = TestKit::errorText([&] {
                auto run = engine(key).createMovementInstance(movement, item, position, render);
                run->executeMovement(movement.getScript()->text);
            });
        }, "an endless movement script");
        EXPECT_NE(text.find("time limit of 300 ms"), std::string::npos) << text;
        EXPECT_EQ(run("mes('after')", key), L"after");
    }
}

TEST_F(RunBudget, AStopRequestEndsARunWithoutALimit)
{
    System::WatchLimits::setRunTimeLimitMs(0);
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        auto endless = makeEffect("while true do end", key);
        std::atomic<bool> ended{false};
        std::string text;
        std::thread renderer([&] {
            text = TestKit::errorText([&] { run(*endless); });
            ended = true;
        });
        // Without a limit the run goes on until asked.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * LimitMs));
        EXPECT_FALSE(ended);
        TestKit::finishWithin(HangMs, [&] {
            Platform::Os::StopRequest stop;
            while (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }, "a run asked to stop");
        renderer.join();
        EXPECT_NE(text.find("script run cancelled."), std::string::npos) << text;
        EXPECT_EQ(run("local n = 0 for i = 1, 1000 do n = n + i end mes(n)", key), L"500500");
    }
}
