// A script run that never ends by itself: its time limit or a stop request
// (an edit waiting for the project lock) fails it as a script error, on both
// engines, wherever the run is in the engine: interpreted code, code LuaJIT
// compiled, behind the script's own pcall, in a coroutine, a message handler
// or a finaliser, in one long call of the engine's library; the engine goes
// on with the next run. A state past its memory limit fails its run the same
// way, and what an abandoned state held is given back.
#include "effect/effect_item_number.h"
#include "effect/script_movement.h"
#include "platform/os/stop_request.h"
#include "render/section_position.h"
#include "script/run_budget.h"
#include "tests/script/script_fixture.h"

#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's runtime: the bytes its allocator has handed out and not
// taken back (the compiler ships no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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
    // A coroutine made before the stop, which does not have its hook.
    "coroutine.wrap(function() while true do end end)()",
    "local co = coroutine.create(function() while true do os.clock() end end) "
    "while true do coroutine.resume(co) end",
    "coroutine.wrap(function() while true do os.clock() end end)()",
    // A loop that spends its time in the C library and the kernel.
    "local co = coroutine.wrap(function() while true do os.time() os.clock() end end) co()",
    // One call of the engine's library that does not end in time.
    "string.find(string.rep('a', 3000), string.rep('a*', 8) .. 'b')",
    // Code the engine runs with its hooks off.
    "xpcall(function() error('x') end, function() while true do end end)",
    "local p = newproxy(true) getmetatable(p).__gc = function() while true do end end p = nil collectgarbage()",
};

constexpr const char* Stopped = "script ran past [Script] RunTimeLimit (300 ms).";

} // namespace

TEST_F(RunBudget, AnEndlessRunFailsAtItsLimitAndTheEngineGoesOn)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    for (const char* key : EngineKeys) {
        for (const char* script : EndlessScripts) {
            SCOPED_TRACE(std::string(key) + ": " + script);
            TestKit::LogCapture log;
            std::string text;
            TestKit::finishWithin(HangMs, [&] { text = TestKit::errorText([&] { run(script, key); }); },
                                  "an endless script run");
            EXPECT_EQ(text, Stopped);
            bool logged = false;
            for (const std::string& line : log.lines())
                logged |= line.rfind("SCRIPT|probe|", 0) == 0 && line.find(Stopped) != std::string::npos;
            EXPECT_TRUE(logged) << "the failure is the script's, in the log";
            EXPECT_EQ(run("mes('after')", key), L"after");
            EXPECT_EQ(engine(key).heldCount(), 0);
        }
    }
}

TEST_F(RunBudget, AnEndlessMovementScriptFailsItsEvaluation)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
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
        EXPECT_EQ(text, Stopped);
        EXPECT_EQ(run("mes('after')", key), L"after");
    }
}

TEST_F(RunBudget, AStopRequestEndsARunWithoutALimit)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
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

TEST_F(RunBudget, ARunOfAFrameThatGivesWayLeavesCompiledCodeWhenItsMarginEndsNotAtTheNextRound)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    System::WatchLimits::setRunTimeLimitMs(0);
    // A loop LuaJIT compiles calls no hook: only the watch's look past the
    // margin takes the run out. That look must be the one planned for the
    // margin's end (or the stop's own, come late), not the next round's,
    // however late the watch's thread wakes on a busy machine.
    auto endless = makeEffect("while true do end", "luaJIT");
    for (int stop = 0; stop < 3; ++stop) {
        SCOPED_TRACE(stop);
        std::atomic<bool> ended{false};
        std::string text;
        std::thread renderer([&] {
            Platform::Os::WorkScope frame(Platform::Os::WorkKind::GivesWay);
            text = TestKit::errorText([&] { run(*endless); });
            ended = true;
        });
        int64_t since = 0;
        TestKit::finishWithin(HangMs, [&] {
            // The loop is long compiled once the watch has seen it run a while.
            Plugin::RunBudget::StuckRun found;
            while (!Plugin::RunBudget::findStuckRun(found, 200))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Platform::Os::StopRequest asked(Platform::Os::StopScope::GivingWay);
            since = Platform::Os::stopRequestedSince(Platform::Os::WorkKind::GivesWay);
            while (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }, "a compiled loop asked to give way");
        renderer.join();
        EXPECT_EQ(text, "script run cancelled.");
        const int64_t leavesAt = since + System::WatchLimits::GiveWayLeaveMarginMs + 1;
        bool found = false;
        for (const Plugin::RunBudget::Look& look : Plugin::RunBudget::lastLooks()) {
            if (look.at < since || !look.tookOut)
                continue;
            std::printf("asked at 0, taken out by a look planned for %lld ms, made at %lld ms\n",
                        (long long)(look.plannedAt - since), (long long)(look.at - since));
            EXPECT_LE(look.plannedAt, leavesAt) << "the run waited for the watch's next round (cause "
                                                << int(look.cause) << ")";
            found = true;
            break;
        }
        EXPECT_TRUE(found) << "no look of the watch took the run out";
    }
}

TEST_F(RunBudget, AStuckRunIsNamedByItsScriptFileAndObjectWhileItRuns)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    System::WatchLimits::setRunTimeLimitMs(0);
    Plugin::RunBudget::StuckRun found;
    EXPECT_FALSE(Plugin::RunBudget::findStuckRun(found, 0)) << "no run yet";
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        auto endless = makeEffect("while true do end", key);
        std::atomic<bool> ended{false};
        std::thread renderer([&] {
            TestKit::errorText([&] { run(*endless); });
            ended = true;
        });
        bool named = false;
        TestKit::finishWithin(HangMs, [&] {
            while (!(named = Plugin::RunBudget::findStuckRun(found, 300)))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }, "the stuck run named");
        EXPECT_EQ(found.script, L"/scripts/probe.anm2");
        EXPECT_EQ(found.object, L"Layer3 : テスト入力");
        EXPECT_GE(found.elapsedMs, 300);
        EXPECT_FALSE(Plugin::RunBudget::findStuckRun(found, HangMs)) << "not that long";
        {
            Platform::Os::StopRequest stop;
            TestKit::finishWithin(HangMs, [&] {
                while (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }, "a run asked to stop");
        }
        renderer.join();
        EXPECT_FALSE(Plugin::RunBudget::findStuckRun(found, 0)) << "the run ended";
    }
}

namespace {
// The process's resident memory, in bytes.
// The memory the process holds: its resident bytes; under a sanitizer,
// whose allocator keeps freed blocks aside a while, the bytes allocated.
int64_t heldBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const std::string statm = TestKit::readFile("/proc/self/statm");
    long size = 0, resident = 0;
    std::sscanf(statm.c_str(), "%ld %ld", &size, &resident);
    return int64_t(resident) * ::sysconf(_SC_PAGESIZE);
#endif
}
} // namespace

TEST_F(RunBudget, AStatePastItsMemoryLimitFailsItsRunAndTheEngineGoesOn)
{
    System::WatchLimits::setRunTimeLimitMs(HangMs);
    System::WatchLimits::setMemoryLimitMb(64);
    const char* const growing[] = {
        "local t = {} for i = 1, 1e9 do t[i] = i end",
        "local t = {} for i = 1, 1e9 do t[i] = {i} end",
        "local s = 'x' while true do s = s .. s end",
        // The script catches the engine's memory error: the run fails all the same.
        "big = {} print(pcall(function() for i = 1, 1e9 do big[i] = i end end))",
    };
    for (const char* key : EngineKeys) {
        for (const char* script : growing) {
            SCOPED_TRACE(std::string(key) + ": " + script);
            TestKit::LogCapture log;
            std::string text;
            TestKit::finishWithin(HangMs, [&] { text = TestKit::errorText([&] { run(script, key); }); },
                                  "a growing script");
            EXPECT_EQ(text, "script ran past [Script] MemoryLimit (64 MB).");
            // The state went whole; the next run has a new one.
            EXPECT_EQ(run("mes(tostring(big))", key), L"nil");
            EXPECT_EQ(engine(key).heldCount(), 0);
        }
    }
    System::WatchLimits::setMemoryLimitMb(System::WatchLimits::DefaultMemoryLimitMb);
}

TEST_F(RunBudget, AStateTakenOutOfTheEngineGivesItsMemoryBack)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    // Each run holds about 100 MB, then one call of the engine's library does
    // not end: asked to stop (as an edit asks), the run is taken out of the
    // engine and its state abandoned. No time limit: however long the
    // holding takes on a busy machine, the stop comes once it is done.
    System::WatchLimits::setRunTimeLimitMs(0);
    const char* holding = "local base, hold = string.rep('x', 1e6), {} for i = 1, 100 do hold[i] = base .. i end "
                          "debug_print('held') string.find(string.rep('a', 3000), string.rep('a*', 8) .. 'b')";
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        run("mes('warm')", key);
        const int64_t before = heldBytes();
        for (int i = 0; i < 5; ++i) {
            TestKit::LogCapture log;
            std::atomic<bool> ended{false};
            std::string text;
            std::thread renderer([&] {
                text = TestKit::errorText([&] { run(holding, key); });
                ended = true;
            });
            TestKit::finishWithin(HangMs, [&] {
                while (!log.contains("|held"))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // The print returns into Lua before the search enters the
                // library: a stop in that gap is taken by the hook and keeps
                // the state. On a busy machine the gap can last a slice, so
                // the stop waits until the search has surely begun.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                Platform::Os::StopRequest stop;
                while (!ended)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }, "a run held in the engine's library");
            renderer.join();
            EXPECT_EQ(text, "script run cancelled.");
            EXPECT_EQ(engine(key).pool[0].state, nullptr) << "the state was abandoned";
        }
        const int64_t after = heldBytes();
        std::printf("%s: %lld MB held before five abandoned runs of 100 MB, %lld MB after\n", key,
                    static_cast<long long>(before >> 20), static_cast<long long>(after >> 20));
        EXPECT_LT(after - before, int64_t(64) << 20);
        EXPECT_EQ(run("mes('after')", key), L"after");
    }
}

TEST_F(RunBudget, EveryThreadThatRunsScriptsIsWatched)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    // Many threads have run a script and live on (the render threads of
    // several scenes, the export's, the audio's); one more runs an endless one.
    constexpr int Others = 80;
    std::atomic<int> ran{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> others;
    for (int i = 0; i < Others; ++i)
        others.emplace_back([&] {
            run("mes('x')", "lua");
            ++ran;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    TestKit::finishWithin(HangMs, [&] {
        while (ran < Others)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }, "the other threads' runs");
    std::string text;
    std::thread last([&] { text = TestKit::errorText([&] { run("while true do end", "luaJIT"); }); });
    TestKit::finishWithin(HangMs, [&] { last.join(); }, "the run of one thread more");
    release = true;
    for (std::thread& t : others)
        t.join();
    EXPECT_EQ(text, Stopped);
}
