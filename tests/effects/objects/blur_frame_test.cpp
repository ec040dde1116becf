// Frames of large blurs on the software device: every blur drops pictures
// the device may still be using, which wait behind it until it is done. Past
// the device's limit the frame waits for it between two filters of the
// chain, without the project: an edit meanwhile lands at once, and the
// pictures behind the device stay within the limit and one filter's share.
#include "effects/filters/blur/bokashi_filter.h"
#include "project/edit/update_section.h"
#include "tests/effects/objects/control_fixture.h"

#include <atomic>
#include <functional>
#include <thread>

using Render::RenderTaskType;

namespace {

// A filter that runs a step of the test on the object thread as the chain
// reaches it, and passes the picture on.
class StepFilter : public Effect::EffectBase {
public:
    static constexpr wchar_t Name[] = L"テスト手順";
    StepFilter() : EffectBase(Name, Effect::EffectType::Filter, Effect::MediaType::Video, Effect::MediaType::Video, L"テスト") {}
    std::shared_ptr<EffectBase> create() override { return std::make_shared<StepFilter>(); }
    std::unique_ptr<Media::ResourceBuffer> filterVideo(Render::RenderObject&,
                                                       std::unique_ptr<Media::ResourceBuffer> picture) override
    {
        if (step)
            step();
        return picture;
    }
    std::function<void()> step;
};

void registerWithSteps(Effect::EffectService& s)
{
    ControlTest::registerBefore(s);
    s.registerEffect<StepFilter>();
}

// The bytes of a working-format picture of width x height.
uint64_t pictureBytes(int width, int height) { return uint64_t(width) * height * 8; }

} // namespace

class BlurFrame : public ControlTest::ControlFixture {
protected:
    Effect::EffectService::BuiltInEffects effectTable() const override
    {
        return {registerWithSteps, ControlTest::registerAfter};
    }
    void TearDown() override
    {
        if (d3d && d3d->device)
            d3d->device->setMemoryLimits({});
        ControlFixture::TearDown();
    }
    // A ぼかし of range appended to the object's chain.
    void blur(const std::shared_ptr<Edit::Object>& object, int range, int light = 0, bool fixedSize = false)
    {
        auto& b = addEffect<Effect::BokashiFilter>(object);
        for (int i = 0; i < 2; ++i) {
            b.range.setValue(range, i);
            b.light.setValue(light, i);
        }
        b.fixedSize.value = fixedSize;
    }
    // A picture of width x height with the standard output.
    std::shared_ptr<Edit::Object> still(int width, int height)
    {
        Shown shown = picture(0, 0, 99, ControlTest::White);
        shown.image->width = width;
        shown.image->height = height;
        return shown.object;
    }
};

// An export frame never gives way, yet an edit made while its blurs wait
// for the device lands before the frame's next filter: the frame lets the
// project go for the wait, stops there as the edit changed it, and is drawn
// again whole.
TEST_F(BlurFrame, AnEditLandsWhileTheFrameWaitsForTheDeviceBetweenTwoBlurs)
{
    const auto object = still(1920, 1080);
    blur(object, 1000);
    auto& reached = addEffect<StepFilter>(object);
    blur(object, 1000, 60);
    auto& next = addEffect<StepFilter>(object);
    scene->updateLayerObject();
    // Every picture dropped waits behind the device, and one is past the limit.
    d3d->device->setMemoryLimits({0, 1});
    std::thread editor;
    std::atomic<int> nextRuns{0};
    std::atomic<int> landed{-1}; // 1: before the next filter ran, 0: after it
    reached.step = [&] {
        if (editor.joinable())
            return;
        editor = std::thread([&] {
            Edit::UpdateSection update(*edit);
            landed = nextRuns == 0 ? 1 : 0;
        });
        while (!edit->projectLock.writerWaiting())
            std::this_thread::yield();
    };
    next.step = [&] { ++nextRuns; };
    TestKit::finishWithin(120000, [&] {
        auto ticket = worker->requestFrameImage(RenderTaskType::Single, 0, {});
        EXPECT_TRUE(ticket->wait());
    }, "a frame of two large blurs");
    ASSERT_TRUE(editor.joinable()) << "the chain never reached its step";
    editor.join();
    EXPECT_EQ(landed.load(), 1) << "the edit waited for the device behind the frame's blurs";
    EXPECT_EQ(nextRuns.load(), 1) << "the attempt the edit changed went on, or the frame was not drawn again";
}

// Many blurs, in one chain and frame after frame: the pictures behind the
// device never pass its limit by more than what is dropped between two safe
// points: one filter's pictures (a ぼかし with light drops four of its size:
// its input, the bright picture, the blur's intermediate and the blurred
// one) and the one the output draws, however long the chain.
TEST_F(BlurFrame, ThePicturesBehindTheDeviceStayWithinTheLimitOverALongChain)
{
    const int size = 384;
    const uint64_t one = pictureBytes(size, size);
    const auto object = still(size, size);
    for (int i = 0; i < 12; ++i)
        blur(object, 100, i % 2 ? 60 : 0, true);
    scene->updateLayerObject();
    const Platform::Gpu::MemoryLimits limits{0, 2 * one};
    d3d->device->setMemoryLimits(limits);
    d3d->device->resetMemoryPeak();
    TestKit::finishWithin(120000, [&] {
        for (RenderTaskType type : {RenderTaskType::Preview, RenderTaskType::Single, RenderTaskType::Preview}) {
            SCOPED_TRACE(int(type));
            EXPECT_TRUE(worker->requestFrameImage(type, 0, {})->wait());
        }
    }, "frames of a long chain of blurs");
    const Platform::Gpu::MemoryCounters memory = d3d->device->memory();
    EXPECT_GT(memory.retiredPeak, limits.retired) << "the chain never reached the limit: the case shows nothing";
    // Images take a little more than their pixels (alignment).
    EXPECT_LE(memory.retiredPeak, limits.retired + 5 * one + one / 8)
        << "pictures piled up behind the device: " << memory.retiredPeak / one << " pictures";
}
