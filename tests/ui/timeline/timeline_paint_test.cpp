// The timeline's paint, pixel for pixel: a busy project (names, mid-points,
// waveforms in two colours, true gradients, a selected, a hovered, a focused
// and a clipping object, a movie with sound, a hidden layer, a camera's layer
// range, the BPM grid, narrow bars, a wide cursor) drawn in full must give
// exactly the picture kept in timeline/reference/full_paint.png, and so must
// every row drawn again on its own. VELMORA_WRITE_REFERENCE=1 writes the
// reference instead (only after a change of the look that was meant).
#include "effect/effect_service.h"
#include "media/audio_buffer.h"
#include "platform/imaging/image_codec.h"
#include "project/edit/update_section.h"
#include "render/render_object.h"
#include "tests/project/test_effects.h"
#include "tests/support/noise_waveform.h"
#include "tests/ui/timeline/timeline_window_fixture.h"

#include <cstdlib>
#include <cstring>

using namespace TimelineTest;

namespace {

// A sound source whose waveform has 64 entries a frame, the same on every run.
class WaveSource : public Effect::EffectBase {
public:
    WaveSource()
        : EffectBase(L"波形ソース", Effect::EffectType::Input, Effect::MediaType::Audio, Effect::MediaType::Audio,
                     L"テスト")
    {
    }
    std::shared_ptr<EffectBase> create() override { return std::make_shared<WaveSource>(); }
    std::shared_ptr<Media::WaveformBuffer> getWaveform() override
    {
        static const std::shared_ptr<Media::WaveformBuffer> shared = TestKit::noiseWaveform(64 * 400, 7);
        return shared;
    }
    double getWaveformPosition(Render::RenderObject& object) override
    {
        return (object.time - (object.object ? object.object->start : 0)) * 64.0;
    }
};

class TimelinePaint : public TimelineWindow {
protected:
    void SetUp() override
    {
        TimelineWindow::SetUp();
        Input::resizeWindow(1000, 600);
        Input::wait(20);
    }
    void TearDown() override
    {
        ProjectTest::sourceAudioTracks = 0;
        TimelineWindow::TearDown();
    }
    // The timeline pane's pixels of the back buffer, 0xRRGGBB row by row.
    std::vector<uint32_t> pane(int& width, int& height)
    {
        const Window::Rect& r = timeline->clientRect;
        width = r.width;
        height = r.height;
        std::vector<uint32_t> pixels;
        pixels.reserve(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(pixel(r.x + x, r.y + y));
        return pixels;
    }
    void buildProject()
    {
        Setting::SettingService& settings = *Setting::SettingService::Get();
        settings.color.get("ObjectVideo").text = "4a6a8a,8aaacc";
        settings.color.get("ObjectWaveform").text = "a0e0b0,f0f0f0a0";
        ProjectTest::sourceAudioTracks = 1;
        Effect::EffectService::Get()->registerEffect<WaveSource>();

        const LookObjects objects = putLookObjects();
        put(5, 0, 90, L"波形ソース");
        put(5, 100, 400, L"波形ソース");
        hovered = put(6, 20, 80, L"波形ソース");
        put(7, 5, 60, L"動画ファイル");
        for (int i = 0; i < 40; ++i)
            put(8, 2 * i, 2 * i); // bars of one frame: three pixels, no names
        put(9, 150, 2000, L"音声ファイル");
        {
            Edit::UpdateSection update;
            update.updateLayerObject = true;
            objects.focus->addMidPoint(40);
        }
        scene().layerList(5).layer->name = L"波形";
        stageLook(objects);
        Input::move(vx(3 * 50 + 1), rowY(6)); // hovers a waveform: its first colour, no name
        Input::wait(50);
        ASSERT_EQ(view().editor.hoverObject, hovered);
    }
    std::shared_ptr<Edit::Object> hovered;
};

std::string referencePath()
{
    return std::string(VELMORA_TIMELINE_REFERENCE) + "/full_paint.png";
}

} // namespace

TEST_F(TimelinePaint, FullPaintAndRowsDrawTheReferencePixels)
{
    buildProject();
    timeline->procPaint();
    int width = 0, height = 0;
    const std::vector<uint32_t> full = pane(width, height);
    ASSERT_GT(width, 600);
    ASSERT_GT(height, 300);
    Platform::Imaging::encodeFile(TestKit::artefactDir() + "/timeline_full_paint.png", Platform::Imaging::Container::Png,
                                  full.data(), width, height, size_t(width) * 4, Platform::Imaging::PixelLayout::Bgrx,
                                  -1);
    if (const char* write = std::getenv("VELMORA_WRITE_REFERENCE"); write && std::strcmp(write, "1") == 0) {
        ASSERT_TRUE(Platform::Imaging::encodeFile(referencePath(), Platform::Imaging::Container::Png, full.data(), width,
                                                  height, size_t(width) * 4, Platform::Imaging::PixelLayout::Bgrx, -1));
        GTEST_SKIP() << "reference written";
    }

    std::vector<uint32_t> reference;
    int rw = 0, rh = 0;
    ASSERT_TRUE(Platform::Imaging::decodeFile(referencePath(), Platform::Imaging::PixelLayout::Bgrx,
                                              [&](int w, int h, size_t& stride) {
                                                  rw = w, rh = h;
                                                  reference.assign(size_t(w) * size_t(h), 0);
                                                  stride = size_t(w) * 4;
                                                  return reinterpret_cast<uint8_t*>(reference.data());
                                              },
                                              16384));
    ASSERT_EQ(rw, width);
    ASSERT_EQ(rh, height);
    auto firstDifference = [&](const std::vector<uint32_t>& picture) {
        for (size_t i = 0; i < picture.size(); ++i)
            if ((picture[i] & 0xFFFFFF) != (reference[i] & 0xFFFFFF))
                return ::testing::AssertionFailure()
                       << "pixel " << i % size_t(width) << "," << i / size_t(width) << " is " << std::hex
                       << (picture[i] & 0xFFFFFF) << ", the reference " << (reference[i] & 0xFFFFFF);
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(firstDifference(full));

    // Every visible row drawn again on its own, the hovered row last.
    for (int layer = 0; layer < timeline->view.visibleLayers; ++layer)
        view().drawLayer(layer);
    view().drawLayer(hovered->layer);
    EXPECT_TRUE(firstDifference(pane(width, height)));
}
