// A filter script in flight while an edit waits for the project, on the
// software driver with the real engines: in a preview frame the run is
// stopped for the edit and made again with the frame, which ends with what
// the script did; in an export's frame the run goes on to its end however
// long the edit waits (it is not asked to stop, and no box names it as a run
// that does not stop), and the frame has it.
#include "core/text.h"
#include "core/watch_limits.h"
#include "effect/script_service.h"
#include "media/image_buffer.h"
#include "platform/os/stop_request.h"
#include "project/edit/update_section.h"
#include "render/render_video_worker.h"
#include "script/lua_script.h"
#include "script/run_budget.h"
#include "tests/io/export_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int W = 160, H = 120;
// Where the script moves its object: right of the centre.
constexpr int Moved = 40;

class ScriptStop : public IoTest::ExportFixture {
protected:
    void acquireBeforeEffects() override
    {
        auto* engines = services.acquire<Plugin::ScriptService>();
        engines->registerPlugin<Plugin::LuaScript>();
        engines->registerPlugin<Plugin::LuaJitScript>();
    }
    void SetUp() override
    {
        ExportFixture::SetUp();
        // Only the edit stops the runs here, however busy the machine.
        System::WatchLimits::setRunTimeLimitMs(0);
        System::WatchLimits::setRunElapsedLimitMs(0);
    }
    void TearDown() override
    {
        System::WatchLimits::setRunTimeLimitMs(System::WatchLimits::DefaultRunTimeLimitMs);
        System::WatchLimits::setRunElapsedLimitMs(System::WatchLimits::DefaultRunElapsedLimitMs);
        ExportFixture::TearDown();
    }
};

bool exists(const std::string& path)
{
    return !TestKit::readFile(path).empty();
}

void waitUntil(const std::function<bool()>& done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

TEST_F(ScriptStop, AnEditStopsAPreviewFramesScriptAndTheFrameRunsItAgainButAnExportFramesRunsOn)
{
    const std::string white = IoTest::tempPath("white.png");
    ASSERT_EQ(TestKit::runCommand("convert -size 16x16 xc:white PNG24:'" + white + "'"), 0);
    struct Case {
        Render::RenderTaskType type;
        int runs; // the script's runs for the frame
    };
    const Case cases[] = {{Render::RenderTaskType::Preview, 2}, {Render::RenderTaskType::Single, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int(c.type));
        const std::string started = IoTest::tempPath("started" + std::to_string(n));
        const std::string go = IoTest::tempPath("go" + std::to_string(n++));
        // Each run notes itself, then waits for the test's word, then moves its object.
        const std::string script = "local s = io.open([[" + started + "]], 'a') s:write('x') s:close() "
                                   "while true do local f = io.open([[" + go + "]]) "
                                   "if f then f:close() break end end obj.ox = " + std::to_string(Moved);
        ASSERT_TRUE(openProject("stop.vmp2", IoTest::projectHead(W, H, 44100) +
                                             "[0]\nlayer=0\nscene=0\nframe=0,9\n"
                                             "[0.0]\neffect.name=画像ファイル\nファイル=" + white + "\n"
                                             "[0.1]\neffect.name=標準描画\n"
                                             "[0.2]\neffect.name=スクリプト制御\nスクリプト=" + script + "\n"));
        TestKit::LogCapture log;
        TestKit::finishWithin(60000, [&] {
            Render::RenderVideoWorker::ImageRequest request;
            request.format = Media::Format::R8G8B8A8Unorm;
            auto ticket = render->videoWorker.requestFrameImage(c.type, 0, request);
            waitUntil([&] { return exists(started); });
            std::atomic<bool> edited{false};
            std::thread writer([&] {
                Edit::UpdateSection update(*edit);
                edited = true;
            });
            if (c.type == Render::RenderTaskType::Preview) {
                // The edit gets in though the run never had the word.
                waitUntil([&] { return edited.load(); });
            } else {
                // The edit has waited long enough to stop whatever else may stop.
                waitUntil([] { return Platform::Os::stopRequested(Platform::Os::WorkKind::Other); });
                EXPECT_FALSE(edited) << "the export's frame gave way";
                // Nor is its run one that goes on though asked to stop (the
                // edit's box names such a run).
                Plugin::RunBudget::StuckRun stuck;
                EXPECT_FALSE(Plugin::RunBudget::findStuckRun(stuck, 0, true)) << System::wideToUtf8(stuck.script);
            }
            TestKit::writeFile(go, "go");
            writer.join();
            ASSERT_TRUE(ticket->wait());
            ASSERT_NE(ticket->image(), nullptr);
            const uint8_t* moved = ticket->image()->row(H / 2) + size_t(W / 2 + Moved) * 4;
            const uint8_t* centre = ticket->image()->row(H / 2) + size_t(W / 2) * 4;
            EXPECT_EQ(moved[0], 255) << "the frame lacks what the script did";
            EXPECT_EQ(moved[3], 255);
            EXPECT_EQ(centre[3], 0);
        }, "a script run in flight behind an edit");
        EXPECT_EQ(TestKit::readFile(started).size(), size_t(c.runs));
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("ERROR|"), std::string::npos) << "a stopped run is no failure: " << line;
    }
}
