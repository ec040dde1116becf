// A script run stopped for its limit is not made again on its object: every
// later frame would cost the whole limit. The three roads that run scripts (a
// script effect, a text's block, a movement script) each skip it, name it in
// the log, and run it again once the object's values or the script change,
// or the scripts are read again. The export finds the stop in its record.
#include "effect/effect_item_number.h"
#include "effect/script_movement.h"
#include "effect/script_stops.h"
#include "core/text.h"
#include "effects/objects/text_input.h"
#include "media/resource_buffer.h"
#include "render/section_position.h"
#include "tests/script/script_fixture.h"

#include <algorithm>

using namespace ScriptTest;

namespace {

constexpr int LimitMs = 300;
constexpr int HangMs = 60000;

class StoppedRuns : public ScriptWorld {
protected:
    StoppedRuns()
    {
        System::WatchLimits::setRunTimeLimitMs(LimitMs);
        Effect::ScriptStops::forgetAll();
    }
    ~StoppedRuns() override
    {
        Effect::ScriptStops::forgetAll();
        System::WatchLimits::setRunTimeLimitMs(System::WatchLimits::DefaultRunTimeLimitMs);
    }
    // The log lines a script wrote with debug_print("ran").
    static long runsIn(const TestKit::LogCapture& log)
    {
        return std::ranges::count_if(log.lines(),
                             [](const std::string& line) { return line.ends_with("|ran"); });
    }
};

// A road that runs a script on the fixture's object, once (any failure
// swallowed as the road does).
struct Road {
    const char* name;
    std::function<void()> run;
};

} // namespace

TEST_F(StoppedRuns, AStoppedRunIsSkippedUntilTheObjectOrTheScriptChanges)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    for (const char* key : EngineKeys) {
        SCOPED_TRACE(key);
        const std::string endless = "debug_print('ran') while true do end";

        // An animation effect whose script loops, in the object's chain.
        auto input = makeEffect<Effect::ScriptFilter>("--track0:X,0,100,0\n" + endless, key);
        object->effects.push_back(input);
        render.resetObject(object);
        // A text whose block loops.
        auto text = std::make_shared<Effect::TextInput>();
        text->createCommonResource();
        text->text.text = L"a<?" + System::utf8ToWide(endless) + L"?>b";
        // A movement script that loops, for a number item of the object.
        Effect::ScriptMovement movement(L"endless");
        movement.setScriptSection({L"endless", endless + " return 1", L"/scripts/endless.tra2"}, L"/scripts", nullptr,
                                  key);
        const Render::SectionPosition position{};
        Effect::EffectItemNumber& track = *input->getTrackItem(0);

        const Road roads[] = {
            {"script effect", [&] { EXPECT_EQ(input->filterVideo(render, nullptr), nullptr); }},
            {"text block", [&] { EXPECT_EQ(text->expandScript(render), L"ab"); }},
            {"movement script", [&] { EXPECT_EQ(movement.getValue(track, position, render), 0); }},
        };
        for (const Road& road : roads) {
            SCOPED_TRACE(road.name);
            TestKit::LogCapture log;
            TestKit::finishWithin(HangMs, road.run, "the first run");
            EXPECT_EQ(runsIn(log), 1);
            const uint64_t stops = Effect::ScriptStops::lastSequence();
            bool named = false;
            for (const std::string& line : log.lines())
                named |= line.find("ran past [Script] RunTimeLimit (300 ms) on [Layer3 : テスト入力] at frame 16") !=
                         std::string::npos;
            EXPECT_TRUE(named) << "the stop is logged with the script, the limit, the object and the frame";

            // Frames after it skip the script: no run, no new stop.
            for (int frame = 16; frame < 19; ++frame) {
                render.frame = frame;
                TestKit::finishWithin(HangMs, road.run, "a skipped run");
            }
            render.frame = 15;
            EXPECT_EQ(runsIn(log), 1) << "a stopped script ran again";
            EXPECT_EQ(Effect::ScriptStops::lastSequence(), stops);

            // A value of the object changed: the script runs (and stops) again.
            track.values.assign(1, (track.values.empty() ? 0 : track.values[0]) + 100);
            TestKit::finishWithin(HangMs, road.run, "the run after a change");
            EXPECT_EQ(runsIn(log), 2);
            TestKit::finishWithin(HangMs, road.run, "a skipped run");
            EXPECT_EQ(runsIn(log), 2);
            // Read again, the scripts all run once more.
            Effect::ScriptStops::forgetAll();
            TestKit::finishWithin(HangMs, road.run, "the run after the user asked");
            EXPECT_EQ(runsIn(log), 3);
        }
        Effect::ScriptStops::forgetAll();
        object->effects.pop_back();
        render.resetObject(object);
    }
}

TEST_F(StoppedRuns, EachStopIsKeptForTheExportWithItsScriptAndFrame)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    const uint64_t before = Effect::ScriptStops::lastSequence();
    Effect::ScriptStops::Stop stop;
    EXPECT_FALSE(Effect::ScriptStops::firstStopAfter(before, stop));
    auto input = makeEffect<Effect::ScriptInput>("while true do end", "lua");
    render.frame = 20;
    TestKit::finishWithin(HangMs, [&] { input->inputVideo(render); }, "the run");
    ASSERT_TRUE(Effect::ScriptStops::firstStopAfter(before, stop));
    EXPECT_EQ(stop.sequence, before + 1);
    EXPECT_EQ(stop.script, L"/scripts/probe.anm2");
    EXPECT_EQ(stop.object, L"Layer3 : テスト入力");
    EXPECT_EQ(stop.frame, 20);
    EXPECT_EQ(stop.limitValue, LimitMs);
    EXPECT_FALSE(Effect::ScriptStops::firstStopAfter(stop.sequence, stop));
    // The script-control filter's typed script has no file: it is named by its effect.
    EXPECT_EQ(Effect::ScriptStops::scriptName(nullptr, object->effects.front().get()), L"テスト入力");
}
