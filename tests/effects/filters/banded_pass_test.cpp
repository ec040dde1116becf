// Heavy filters drawn in bands in the preview, through the render worker on
// the software driver: a wide lens blur, a long direction blur and a strong
// radial blur give way between their bands, so an edit that removes one shows
// the next picture without waiting for the rest of the blur; and each banded
// blur draws what the whole one draws.
#include "core/render_task_type.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_types.h"
#include "media/image_buffer.h"
#include "media/resource_service.h"
#include "platform/os/timeline.h"
#include "project/edit/edit_command.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_video_worker.h"
#include "tests/io/export_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int W = 320, H = 240;

class BandedPass : public IoTest::ExportFixture {
protected:
    // The figure list the blur's aperture comes from.
    void acquireBeforeEffects() override { services.acquire<Resource::ResourceService>(); }
    // A white square with a red stripe under a lens blur of the range, on a
    // W x H scene.
    std::shared_ptr<Edit::Object> load(int range, const std::string& before = "")
    {
        return load("レンズブラー\n範囲=" + std::to_string(range) + "\n", before);
    }
    // The same under the filter (its section's text: name and values).
    std::shared_ptr<Edit::Object> load(const std::string& filter, const std::string& before = "")
    {
        const std::string square = IoTest::tempPath("square.png");
        EXPECT_EQ(TestKit::runCommand("convert -size 160x160 xc:white -fill red -draw 'rectangle 20,0 40,159' PNG24:'" +
                                      square + "'"),
                  0);
        EXPECT_TRUE(openProject("banded.vmp2", IoTest::projectHead(W, H, 44100) +
                                                   "[0]\nlayer=0\nscene=0\nframe=0,9\n"
                                                   "[0.0]\neffect.name=画像ファイル\nファイル=" + square + "\n"
                                                   "[0.1]\neffect.name=標準描画\n" + before +
                                                   "[0." + (before.empty() ? "2" : "3") + "]\neffect.name=" + filter));
        return edit->currentScene->findObject(0, 0, Effect::MediaType::Video);
    }
    std::shared_ptr<Render::FrameTicket> request(Render::RenderTaskType type)
    {
        Render::RenderVideoWorker::ImageRequest request;
        request.format = Media::Format::R8G8B8A8Unorm;
        return render->videoWorker.requestFrameImage(type, 0, request);
    }
    static int bands(const std::vector<Platform::Timeline::Mark>& marks)
    {
        int n = 0;
        for (const Platform::Timeline::Mark& m : marks)
            n += std::string(m.what) == "band";
        return n;
    }
};

} // namespace

// A blur of each kind that draws its picture in one pass of many samples a
// pixel: its section, its name, and whether it keeps the device long enough
// (tens of bands) to be removed in the middle.
struct HeavyBlur {
    const char* section;
    const wchar_t* name;
    bool long_;
};
const HeavyBlur HeavyBlurs[] = {
    {"レンズブラー\n範囲=500\n", L"レンズブラー", true},
    {"レンズブラー\n範囲=20\n", L"レンズブラー", false},
    {"レンズブラー\n範囲=90\n", L"レンズブラー", false},
    // Some 450 samples a pixel over a canvas grown to 1692 x 1446.
    {"方向ブラー\n範囲=1000\n角度=50\n", L"方向ブラー", true},
    {"方向ブラー\n範囲=400\n角度=30\n", L"方向ブラー", false},
    // The canvas grown five times, some 220 samples a pixel.
    {"放射ブラー\n範囲=80\nX=20\nY=-10\n", L"放射ブラー", false},
};

// The long blurs would keep the device for minutes: removed while their first
// bands are drawn, the frame that drew one stops at its next band (it shows
// nothing) and the next frame shows the square without it.
TEST_F(BandedPass, RemovingALongBlurInTheMiddleShowsTheNextPictureWithoutIt)
{
    for (const HeavyBlur& c : HeavyBlurs) {
        if (!c.long_)
            continue;
        SCOPED_TRACE(c.section);
        const std::shared_ptr<Edit::Object> object = load(c.section);
        ASSERT_TRUE(object);
        const std::shared_ptr<Effect::EffectBase> blur = object->effects.back();
        ASSERT_EQ(blur->name, std::wstring(c.name));
        Platform::Timeline::start();
        struct Stop {
            ~Stop() { Platform::Timeline::stop(); }
        } stop;
        TestKit::finishWithin(600000, [&] {
            auto heavy = request(Render::RenderTaskType::Preview);
            // Under way: a few bands drawn.
            while (bands(Platform::Timeline::peek()) < 2 && !heavy->finished())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_FALSE(heavy->finished()) << "the blur was drawn whole before the edit";
            Edit::EditCommand::removeEffect(object, blur);
            ASSERT_EQ(object->effects.size(), 2u);
            const int drawnAtEdit = bands(Platform::Timeline::peek());
            const auto editedAt = std::chrono::steady_clock::now();
            auto next = request(Render::RenderTaskType::Preview);
            ASSERT_TRUE(next->wait());
            const auto nextMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - editedAt)
                                    .count();
            const int drawn = bands(Platform::Timeline::peek());
            // The frame stopped at the band it was drawing: the rest of the
            // blur (tens or hundreds of bands) never reached the device.
            EXPECT_LE(drawn - drawnAtEdit, 2);
            std::printf("%s: the next picture %lld ms after the removal\n", System::wideToUtf8(c.name).c_str(),
                        static_cast<long long>(nextMs));
            // Each picture shown from then on is without the blur: the square's
            // middle white and opaque (the first frame, made again after the
            // edit, is cancelled or shows the same).
            heavy->wait();
            for (const auto& ticket : {next, heavy}) {
                if (ticket->state() != Render::RenderTicket::State::Done)
                    continue;
                ASSERT_NE(ticket->image(), nullptr);
                const uint8_t* middle = ticket->image()->row(H / 2) + size_t(W / 2) * 4;
                EXPECT_EQ(middle[3], 255);
                EXPECT_EQ(middle[1], 255);
            }
            EXPECT_EQ(next->state(), Render::RenderTicket::State::Done);
        }, "the next picture after the blur's removal");
    }
}

// A preview frame (which gives way, so its blur is banded) shows what a
// frame that never gives way (drawn in one draw) shows, for each blur (and
// both roads of the lens blur: the full kernel and the reduced picture).
TEST_F(BandedPass, ABandedBlurDrawsWhatTheWholeOneDraws)
{
    for (const HeavyBlur& c : HeavyBlurs) {
        if (c.long_)
            continue;
        SCOPED_TRACE(c.section);
        ASSERT_TRUE(load(c.section));
        Platform::Timeline::start();
        auto banded = request(Render::RenderTaskType::Preview);
        ASSERT_TRUE(banded->wait());
        EXPECT_GE(bands(Platform::Timeline::stop()), 3) << "the preview's blur was not banded";
        auto whole = request(Render::RenderTaskType::Single);
        ASSERT_TRUE(whole->wait());
        ASSERT_TRUE(banded->image() && whole->image());
        const Media::ImageBuffer &a = *banded->image(), &b = *whole->image();
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        int differing = 0, ink = 0;
        for (uint32_t y = 0; y < a.height; ++y)
            for (uint32_t x = 0; x < a.width * 4; ++x) {
                differing += a.row(y)[x] != b.row(y)[x];
                ink += b.row(y)[x] != 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(ink, int(a.width * a.height)) << "nothing drawn";
    }
}

// Behind a division the blur works on each piece, in a walk for the
// division's parts, which may not let the frame's section go: its bands are
// not waited for there (a wait with the project held fails the test), and
// the frame is drawn.
TEST_F(BandedPass, ABlurOnTheDivisionsPiecesDoesNotWaitWithTheProjectHeld)
{
    ASSERT_TRUE(load(60, "[0.2]\neffect.name=オブジェクト分割\n横分割数=2\n縦分割数=2\n"));
    auto banded = request(Render::RenderTaskType::Preview);
    ASSERT_TRUE(banded->wait());
    ASSERT_NE(banded->image(), nullptr);
    EXPECT_GT(banded->image()->row(H / 2)[size_t(W / 2) * 4 + 3], 0) << "nothing drawn";
}
