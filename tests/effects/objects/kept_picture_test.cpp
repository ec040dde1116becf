// The pictures of slow objects kept between preview frames, on the software
// driver with the real engines: an object whose filter script computes for a
// while is drawn again without its script while only another object
// changes, and made again once an edit reaches it, what it reads, or a file
// it was read from; a script that reads outside its object (a clock, another
// object) is never kept. The pictures stay within their budget and go with
// their object's change and the project's close. An edit that comes while
// such a script runs lands at once and does not stop it: what it made is
// kept for the frame drawn after the edit. A text's picture is made again
// once the file of its font changes.
#include "core/memory_pools.h"
#include "core/text.h"
#include "core/watch_limits.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "effect/script_service.h"
#include "media/direct2d_service.h"
#include "media/image_buffer.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_video_worker.h"
#include "script/lua_script.h"
#include "tests/io/export_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

constexpr int W = 160, H = 120;
// Where the script moves its object, right of the centre, and where the
// other object stands before and after its edit.
constexpr int Moved = 20, OtherBefore = -60, OtherAfter = 60;
// The token of each run of the slow script in the log.
constexpr const char* RunToken = "slow run";

class KeptPicture : public IoTest::ExportFixture {
public:
    void acquireBeforeEffects() override
    {
        auto* engines = services.acquire<Plugin::ScriptService>();
        engines->registerPlugin<Plugin::LuaScript>();
        engines->registerPlugin<Plugin::LuaJitScript>();
    }
    void TearDown() override
    {
        System::WatchLimits::setRunTimeLimitMs(System::WatchLimits::DefaultRunTimeLimitMs);
        System::WatchLimits::setRunElapsedLimitMs(System::WatchLimits::DefaultRunElapsedLimitMs);
        ExportFixture::TearDown();
    }

    void SetUp() override
    {
        ExportFixture::SetUp();
        System::WatchLimits::setRunTimeLimitMs(0);
        System::WatchLimits::setRunElapsedLimitMs(0);
        picture = IoTest::tempPath("kept_white.png");
        small = IoTest::tempPath("kept_small.png");
        ASSERT_EQ(TestKit::runCommand("convert -size 40x40 xc:white PNG24:'" + picture + "'"), 0);
        ASSERT_EQ(TestKit::runCommand("convert -size 10x10 xc:white PNG24:'" + small + "'"), 0);
    }

    // Layer 0: the slow object, a white picture under the script; layer 1:
    // another picture at OtherBefore.
    // source: the slow object's own lines in place of the white picture's.
    void open(const std::string& script, const std::string& source = "")
    {
        ASSERT_TRUE(openProject("kept.vmp2", IoTest::projectHead(W, H, 44100) +
                                             "[0]\nlayer=0\nscene=0\nframe=0,9\n"
                                             "[0.0]\n" +
                                             (source.empty() ? "effect.name=画像ファイル\nファイル=" + picture + "\n" : source) +
                                             "[0.1]\neffect.name=標準描画\n"
                                             "[0.2]\neffect.name=スクリプト制御\nスクリプト=" + script + "\n"
                                             "[1]\nlayer=1\nscene=0\nframe=0,9\n"
                                             "[1.0]\neffect.name=画像ファイル\nファイル=" + small + "\n"
                                             "[1.1]\neffect.name=標準描画\nX=" + std::to_string(OtherBefore) + "\n"));
    }

    // A preview frame of frame 0, asked for as the preview asks.
    std::shared_ptr<Render::FrameTicket> ask()
    {
        Render::RenderVideoWorker::ImageRequest request;
        request.format = Media::Format::R8G8B8A8Unorm;
        return render->videoWorker.requestFrameImage(Render::RenderTaskType::Preview, 0, request);
    }
    std::shared_ptr<const Media::ImageBuffer> frame()
    {
        auto ticket = ask();
        EXPECT_TRUE(ticket->wait());
        return ticket->image();
    }
    // A frame asked for, once the slow script's run number `run` computes a moment.
    std::shared_ptr<Render::FrameTicket> askUntilRun(const TestKit::LogCapture& log, int run)
    {
        auto ticket = ask();
        while (runs(log) < run)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ticket;
    }

    static uint8_t alphaAt(const Media::ImageBuffer& image, int x)
    {
        return image.row(H / 2)[size_t(W / 2 + x) * 4 + 3];
    }

    static Edit::Object& objectOn(int layer)
    {
        return *Edit::EditService::Get()->currentScene->getLayer(layer).objects.front();
    }
    static Effect::EffectItem& item(int layer, size_t effect, const wchar_t* name)
    {
        for (Effect::EffectItem* i : objectOn(layer).effects.at(effect)->items)
            if (i->name == name)
                return *i;
        throw std::runtime_error("no such item");
    }
    // An edit of the main thread: the item's value set from its text.
    void change(int layer, size_t effect, const wchar_t* name, const std::string& text)
    {
        Edit::UpdateSection update(*edit);
        item(layer, effect, name).fromString(text);
        update.updateSettingValue = true;
    }

    std::string picture, small; // the slow object's picture, the other object's

    static int runs(const TestKit::LogCapture& log)
    {
        const std::vector<std::string> lines = log.lines();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.find(RunToken) != std::string::npos; }));
    }
};

// Computes for a few tenths of a second, more under load: slow enough to be kept.
std::string slowScript(const std::string& before = "")
{
    return "debug_print('" + std::string(RunToken) + "') " + before +
           " local n = 0 for i = 1, 60000000 do n = n + i % 7 end obj.ox = " + std::to_string(Moved);
}

} // namespace

TEST_F(KeptPicture, AnEditOfAnotherObjectKeepsTheSlowObjectsPictureAndOneThatReachesItMakesItAgain)
{
    struct Case {
        const char* name;
        std::string script;
        std::function<void(KeptPicture&)> change;
        bool madeAgain;
    };
    const auto otherX = [](KeptPicture& t) { t.change(1, 1, L"X", std::to_string(OtherAfter)); };
    const std::vector<Case> cases{
        {"another object's X", slowScript(), otherX, false},
        {"nothing: the same frame again", slowScript(), [](KeptPicture&) {}, false},
        {"the slow object's own X", slowScript(), [](KeptPicture& t) { t.change(0, 1, L"X", "1"); }, true},
        {"the slow object's script", slowScript(),
         [](KeptPicture& t) { t.change(0, 2, L"スクリプト", slowScript("local m = 1")); }, true},
        {"the picture file it was read from", slowScript(),
         [](KeptPicture& t) {
             ASSERT_EQ(TestKit::runCommand("convert -size 40x40 xc:gray PNG24:'" + t.picture + "'"), 0);
         },
         true},
        {"another object's X, for a script that reads the clock", slowScript("local c = os.clock()"), otherX, true},
        {"another object's X, for a script that reads that object", slowScript("local x = obj.getvalue('layer2.x')"),
         otherX, true},
        {"another object's X, for a script that leaves a global", slowScript("left = 1"), otherX, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.script);
        TestKit::LogCapture log;
        std::shared_ptr<const Media::ImageBuffer> first = frame();
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(runs(log), 1);
        c.change(*this);
        std::shared_ptr<const Media::ImageBuffer> second = frame();
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(runs(log), c.madeAgain ? 2 : 1);
        // Whether kept or made again, the frame is the project's: the slow
        // object moved by its script, the other object where its edit put it.
        EXPECT_EQ(alphaAt(*second, Moved), 255);
        const bool otherMoved = std::string(c.name).starts_with("another object");
        EXPECT_EQ(alphaAt(*second, otherMoved ? OtherAfter : OtherBefore), 255);
        EXPECT_EQ(alphaAt(*second, otherMoved ? OtherBefore : OtherAfter), 0);
        render->videoWorker.keptResults.release();
    }
}

TEST_F(KeptPicture, AnSvgFiguresPictureIsMadeAgainWhenItsFileChangesThoughItsDrawingWasKept)
{
    // A figure 40 px wide of a square, then of its left half only.
    const std::string svg = IoTest::tempPath("kept_figure.svg");
    const auto writeSvg = [&](int width) {
        IoTest::writeBytes(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\">"
                                "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) +
                                    "\" height=\"100\" fill=\"#ffffff\"/></svg>\n");
    };
    writeSvg(100);
    // Drawn first beside a quick script: the document and its drawing are
    // kept, and the slow script's frames below take them as they are.
    open("obj.ox = " + std::to_string(Moved), "effect.name=図形\n図形の種類=" + svg + "\nサイズ=40\n");
    TestKit::LogCapture log;
    ASSERT_NE(frame(), nullptr);
    change(0, 2, L"スクリプト", slowScript());
    std::shared_ptr<const Media::ImageBuffer> first = frame();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(alphaAt(*first, Moved + 15), 255);
    ASSERT_NE(frame(), nullptr);
    ASSERT_EQ(runs(log), 1) << "the slow figure was not kept";
    writeSvg(50);
    std::shared_ptr<const Media::ImageBuffer> second = frame();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(runs(log), 2) << "the kept picture outlived its SVG file";
    EXPECT_EQ(alphaAt(*second, Moved - 15), 255);
    EXPECT_EQ(alphaAt(*second, Moved + 15), 0);
}

TEST_F(KeptPicture, AnEditWhileTheSlowScriptRunsLandsAtOnceAndTheRunIsKeptForTheNextFrame)
{
    // A run of a second or more: the edit comes well inside it. The second
    // reads its object's pixels back from the device after the edit.
    for (const std::string after : {"", " local r, g, b, a = obj.getpixel(0, 0)"}) {
        SCOPED_TRACE(after.empty() ? "computing only" : "reading its pixels back");
        const std::string script = "debug_print('" + std::string(RunToken) +
                                   "') local n = 0 for i = 1, 400000000 do n = n + i % 7 end" + after +
                                   " obj.ox = " + std::to_string(Moved);
        open(script);
        TestKit::LogCapture log;
        // The first frame tells the object is slow; it is kept from then on.
        ASSERT_NE(frame(), nullptr);
        ASSERT_EQ(runs(log), 1);
        change(0, 1, L"X", "1"); // the slow object's own: made again below
        TestKit::finishWithin(120000, [&] {
            auto ticket = askUntilRun(log, 2);
            // The edit of the other object, made while the run computes.
            const auto start = std::chrono::steady_clock::now();
            std::atomic<bool> edited{false};
            std::thread writer([&] {
                change(1, 1, L"X", std::to_string(OtherAfter));
                edited = true;
            });
            writer.join();
            const auto took = std::chrono::steady_clock::now() - start;
            EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 500)
                << "the edit waited for the run";
            ASSERT_TRUE(ticket->wait());
            ASSERT_NE(ticket->image(), nullptr);
            // The run went on to its end and was not made again for the frame
            // after the edit, which shows the edit and the run's picture.
            EXPECT_EQ(runs(log), 2);
            EXPECT_FALSE(log.contains("script run cancelled."));
            EXPECT_EQ(alphaAt(*ticket->image(), Moved), 255);
            EXPECT_EQ(alphaAt(*ticket->image(), OtherAfter), 255);
            EXPECT_EQ(alphaAt(*ticket->image(), OtherBefore), 0);
        }, "a slow run beside an edit");
        // And the next frame takes it as kept.
        ASSERT_NE(frame(), nullptr);
        EXPECT_EQ(runs(log), 2);
        render->videoWorker.keptResults.release();
    }
}

TEST_F(KeptPicture, AnEditThatReachesTheSlowObjectWhileItsScriptRunsCancelsTheRun)
{
    open("debug_print('" + std::string(RunToken) + "') local n = 0 for i = 1, 400000000 do n = n + i % 7 end");
    TestKit::LogCapture log;
    ASSERT_NE(frame(), nullptr);
    ASSERT_EQ(runs(log), 1);
    change(0, 1, L"X", "-5"); // made again below, away from the lock
    TestKit::finishWithin(120000, [&] {
        auto ticket = askUntilRun(log, 2);
        // What the run makes would never be shown: it ends, and the frame
        // is made with the object's new place.
        std::thread writer([&] { change(0, 1, L"X", "5"); });
        writer.join();
        ASSERT_TRUE(ticket->wait());
        ASSERT_NE(ticket->image(), nullptr);
        EXPECT_TRUE(log.contains("script run cancelled.")) << "the run went on to its end";
        EXPECT_EQ(runs(log), 3);
        EXPECT_EQ(alphaAt(*ticket->image(), 24), 255); // the picture 40 wide at X=5
        EXPECT_EQ(alphaAt(*ticket->image(), -17), 0);
    }, "a slow run an edit of its object reaches");
}

TEST_F(KeptPicture, TheKeptPicturesStayWithinTheirBudgetAndGoWithTheProject)
{
    open(slowScript());
    TestKit::LogCapture log;
    Render::KeptResults& kept = render->videoWorker.keptResults;
    ASSERT_NE(frame(), nullptr);
    ASSERT_EQ(kept.count(), 1u);
    // A picture of the frame's size at most, in the working format.
    EXPECT_GT(kept.bytes(), 0);
    EXPECT_LE(kept.bytes(), int64_t(W) * H * 8);
    // An edit of another object leaves it; one of its own object lets it go at once.
    change(1, 1, L"X", std::to_string(OtherAfter));
    EXPECT_EQ(kept.count(), 1u);
    change(0, 1, L"X", "1");
    EXPECT_EQ(kept.count(), 0u);
    EXPECT_EQ(kept.bytes(), 0);
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(runs(log), 2);
    ASSERT_EQ(kept.count(), 1u);
    // A budget below the picture lets it go and keeps no other: each frame
    // makes it again.
    kept.setBudget(kept.bytes() - 1);
    EXPECT_EQ(kept.count(), 0u);
    EXPECT_EQ(kept.bytes(), 0);
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(runs(log), 3);
    EXPECT_EQ(kept.count(), 0u);
    kept.setBudget(-1);
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(runs(log), 4);
    ASSERT_EQ(kept.count(), 1u);
    // A project closed lets its objects' pictures go.
    edit->clearProject();
    EXPECT_EQ(kept.count(), 0u);
    EXPECT_EQ(kept.bytes(), 0);
}

// A playback's release that runs after the next playback began (its frames
// in flight end slowly on a busy machine) lets go of the pictures the first
// one kept; one that runs while nothing ended keeps them.
TEST_F(KeptPicture, APlaybacksReleaseAfterTheNextOneBeganLetsGoOfWhatItKept)
{
    open(slowScript());
    Render::KeptResults& kept = render->videoWorker.keptResults;
    using System::MemoryPools::Point;
    System::MemoryPools::begin(Point::PlaybackStopped);
    ASSERT_NE(frame(), nullptr);
    ASSERT_EQ(kept.count(), 1u);
    System::MemoryPools::end(Point::PlaybackStopped);
    System::MemoryPools::begin(Point::PlaybackStopped); // the next playback
    System::MemoryPools::shrink(Point::PlaybackStopped); // the first one's release
    EXPECT_EQ(kept.count(), 0u) << "the first playback's picture stayed";
    ASSERT_NE(frame(), nullptr);
    ASSERT_EQ(kept.count(), 1u);
    System::MemoryPools::shrink(Point::PlaybackStopped); // again, the next one still playing
    EXPECT_EQ(kept.count(), 1u) << "the playing one's picture went";
    System::MemoryPools::end(Point::PlaybackStopped);
    System::MemoryPools::shrink(Point::PlaybackStopped);
    EXPECT_EQ(kept.count(), 0u) << "the next playback's picture stayed";
}

namespace {

// A family of its own in the user's font folder, listed with the system's
// when the program lists its fonts: a copy of an installed font whose name
// table says another family name of the same length.
constexpr const char* InstalledFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* InstalledName = "DejaVu Sans";
constexpr const char* OwnName = "Kept Letter";

std::string renamedFont()
{
    std::string bytes = TestKit::readFile(InstalledFont);
    const std::string from = InstalledName, to = OwnName;
    const auto wide = [](const std::string& ascii) {
        std::string utf16;
        for (char c : ascii)
            utf16 += std::string{'\0', c};
        return utf16;
    };
    for (const auto& [a, b] : {std::pair{from, to}, std::pair{wide(from), wide(to)}})
        for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at + b.size()))
            bytes.replace(at, a.size(), b);
    return bytes;
}

class KeptText : public KeptPicture {
public:
    void acquireBeforeEffects() override
    {
        KeptPicture::acquireBeforeEffects();
        services.acquire<Media::Direct2DService>(); // the fonts, listed as the program starts
    }
    void SetUp() override
    {
        font = TestKit::tempDir() + "/fonts/kept_letter.ttf";
        std::filesystem::create_directories(TestKit::tempDir() + "/fonts");
        const std::string bytes = renamedFont();
        ASSERT_NE(bytes.find(OwnName), std::string::npos) << InstalledFont << " is not the font this case renames";
        TestKit::writeFile(font, bytes);
        KeptPicture::SetUp();
    }
    std::string font;
};

} // namespace

TEST_F(KeptText, AKeptTextPictureIsMadeAgainWhenItsFontFileChanges)
{
    if (!Media::Direct2DService::Get()->findFont(System::utf8ToWide(OwnName)))
        GTEST_SKIP() << "the fonts were listed before this case put its own in the user's font folder: run it in a "
                        "process of its own, as ctest does";
    open(slowScript(), "effect.name=テキスト\nサイズ=40\nフォント=" + std::string(OwnName) + "\nテキスト=██\n");
    TestKit::LogCapture log;
    ASSERT_NE(frame(), nullptr);
    ASSERT_NE(frame(), nullptr);
    ASSERT_EQ(runs(log), 1) << "the slow text was not kept";
    // The font replaced as an installer replaces it: a new file under its name.
    const std::string next = font + ".new";
    TestKit::writeFile(next, renamedFont());
    ASSERT_EQ(std::rename(next.c_str(), font.c_str()), 0);
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(runs(log), 2) << "the kept text outlived its font file";
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(runs(log), 2);
}
