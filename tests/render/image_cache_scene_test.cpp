// Frames of another scene in the image cache: rendered by the video worker's
// planning thread when a preload claims them, waited for by the get that
// follows, never rendered by a get; a frame is never shown without them.
#include "core/sync.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"
#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>

using namespace RenderTest;

namespace {

// Shows frames of scene 2 through the image cache, as the scene object does:
// its preparation preloads the frame, its input gets it.
class CachedScene : public Effect::EffectBase {
public:
    static constexpr wchar_t Name[] = L"テストキャッシュシーン";
    CachedScene()
        : EffectBase(Name, Effect::EffectType::Input, Effect::MediaType::Video, Effect::MediaType::Video, L"テスト")
    {
    }
    std::shared_ptr<EffectBase> create() override { return std::make_shared<CachedScene>(); }
    void preInputVideo(Render::RenderObject& r) override
    {
        Cache::CacheService::Get()->imageCache->preloadMovieImage(L"*2", 0, r.time / 30);
        if (onPrepared)
            onPrepared();
    }
    std::unique_ptr<Media::ResourceBuffer> inputVideo(Render::RenderObject& r) override
    {
        const std::shared_ptr<Media::ImageBuffer> image =
            Cache::CacheService::Get()->imageCache->getMovieImage(L"*2", 0, r.time / 30);
        const int options[2] = {0, 0};
        return image ? std::make_unique<Media::ResourceBuffer>(*image, options) : nullptr;
    }
    std::function<void()> onPrepared; // on the planning thread, after the preload
};

// Shows the scene whose id follows its own scene's, through the image cache.
class CachedNextScene : public Effect::EffectBase {
public:
    static constexpr wchar_t Name[] = L"テスト次のシーン";
    CachedNextScene()
        : EffectBase(Name, Effect::EffectType::Input, Effect::MediaType::Video, Effect::MediaType::Video, L"テスト")
    {
    }
    std::shared_ptr<EffectBase> create() override { return std::make_shared<CachedNextScene>(); }
    static std::wstring next(const Render::RenderObject& r) { return L"*" + std::to_wstring(r.scene->id + 1); }
    void preInputVideo(Render::RenderObject& r) override
    {
        Cache::CacheService::Get()->imageCache->preloadMovieImage(next(r), 0, r.time / 30);
    }
    std::unique_ptr<Media::ResourceBuffer> inputVideo(Render::RenderObject& r) override
    {
        const std::shared_ptr<Media::ImageBuffer> image =
            Cache::CacheService::Get()->imageCache->getMovieImage(next(r), 0, r.time / 30);
        const int options[2] = {0, 0};
        return image ? std::make_unique<Media::ResourceBuffer>(*image, options) : nullptr;
    }
};

void registerEffects(Effect::EffectService& s)
{
    registerRenderEffects(s);
    s.registerEffect<CachedScene>();
    s.registerEffect<CachedNextScene>();
}

class ImageCacheScene : public RenderFixture {
protected:
    Effect::EffectService::BuiltInEffects effectTable() const override { return {registerEffects, nullptr}; }
    void SetUp() override
    {
        RenderFixture::SetUp();
        caches = services.acquire<Cache::CacheService>();
    }
    void TearDown() override
    {
        worker->requestThread.wait();
        worker->objectThread.wait();
        RenderFixture::TearDown();
    }
    // Scene 2, of the frame's size, with a red 8 x 8 square in its middle.
    Edit::Scene* redSquareScene()
    {
        Edit::Scene* other = project->getScene(2).get();
        other->width = Width;
        other->height = Height;
        image(0, 0, 99, {1, 0, 0, 1}, 0, 0, 8, other);
        return other;
    }
    Cache::CacheService* caches = nullptr;
};

TEST_F(ImageCacheScene, SceneFrameRendersOnlyFromItsPreload)
{
    Edit::Scene* other = redSquareScene();
    other->updateLayerObject();
    Cache::ImageCache& images = *caches->imageCache;
    TestKit::finishWithin(60000, [&] {
        // Never preloaded: empty at once; a preload off the planning thread does nothing.
        EXPECT_FALSE(images.getMovieImage(L"*2", 0, 0.5));
        images.preloadMovieImage(L"*2", 0, 0.5);
        EXPECT_EQ(images.cache.size(), 0u);

        worker->requestThread.request(3, [&] {
            worker->planningScenes.clear();
            images.preloadMovieImage(L"*2", 0, 0.5);
        });
        worker->requestThread.wait(); // claimed and queued; the render may still run
        std::shared_ptr<Media::ImageBuffer> frame = images.getMovieImage(L"*2", 0, 0.51);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, uint32_t(Width));
        EXPECT_EQ(frame->height, uint32_t(Height));
        const auto* centre = reinterpret_cast<const uint16_t*>(frame->row(Height / 2)) + 4 * (Width / 2);
        const auto* corner = reinterpret_cast<const uint16_t*>(frame->row(0));
        EXPECT_EQ(TestKit::halfToFloat(centre[0]), 1.0f);
        EXPECT_EQ(TestKit::halfToFloat(centre[3]), 1.0f);
        EXPECT_EQ(TestKit::halfToFloat(corner[3]), 0.0f);
        const std::list<Cache::ImageCacheKey> keys = images.cache.keys();
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys.front().number, 15);

        // A render that gives no picture releases its claim: the get answers empty.
        other->width = 0;
        Event::EventService::Get()->sceneChanged(2);
        worker->requestThread.request(3, [&] {
            worker->planningScenes.clear();
            try {
                images.preloadMovieImage(L"*2", 0, 1.0);
            } catch (const std::exception&) {
            }
        });
        worker->requestThread.wait();
        worker->objectThread.wait();
        EXPECT_FALSE(images.getMovieImage(L"*2", 0, 1.0));
    }, "scene frames");
}

// A frame whose scene frame another request was rendering, and whose render
// was dropped (it gave way) before this frame drew it, is made again and
// renders the scene frame itself: the preview, playback and an export never
// show it without the scene, on either road.
TEST_F(ImageCacheScene, AFrameIsNeverShownWithoutTheSceneFrameItsPlanAskedFor)
{
    Edit::Scene* other = redSquareScene();
    other->updateLayerObject();
    auto& shown = scene->createObject(CachedScene::Name, 0, 0, 99);
    auto* effect = dynamic_cast<CachedScene*>(shown->effects[0].get());
    scene->updateLayerObject();
    Cache::ImageCache& images = *caches->imageCache;
    const Cache::ImageCacheKey key{L"*2", 0};
    struct Case {
        Render::RenderTaskType type;
        bool callbackRoad; // requestRenderingFrame, else requestFrameImage
    };
    const Case cases[] = {{Render::RenderTaskType::Preview, false},
                          {Render::RenderTaskType::Playback, false},
                          {Render::RenderTaskType::Single, false},
                          {Render::RenderTaskType::Preview, true},
                          {Render::RenderTaskType::Single, true}};
    TestKit::finishWithin(60000, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << (c.callbackRoad ? ", callback" : ""));
            images.cache.removeIf([](const Cache::ImageCacheKey&) { return true; });
            worker->playbackFrame = 0;
            // Another request's render of the scene frame is in flight, and
            // the object thread is busy with what came before.
            ASSERT_TRUE(images.cache.claim(key));
            Sync::Event busy{nullptr}, free{nullptr}, prepared{nullptr};
            worker->objectThread.request(0, [&] {
                busy.set();
                free.wait();
            });
            busy.wait();
            int planned = 0;
            effect->onPrepared = [&] {
                if (planned++ == 0)
                    prepared.set();
            };
            std::shared_ptr<Render::FrameTicket> ticket;
            Sync::Event drawn{nullptr};
            TestKit::Picture centre;
            if (c.callbackRoad)
                worker->requestRenderingFrame(c.type, 0, [&](int, Media::RenderBuffer& buffer, Anchor::AnchorList&) {
                    centre = readBuffer(buffer);
                    drawn.set();
                });
            else
                ticket = worker->requestFrameImage(c.type, 0, {});
            prepared.wait(); // the plan found the frame pending
            images.cache.put(key, nullptr, 0); // that render stopped: nothing delivered
            free.set();
            TestKit::Pixel middle{};
            if (c.callbackRoad) {
                drawn.wait();
                ASSERT_EQ(centre.size(), size_t(Width) * Height);
                middle = centre[size_t(Height / 2) * Width + Width / 2];
            } else {
                ASSERT_TRUE(ticket->wait());
                ASSERT_TRUE(ticket->image());
                const uint8_t* p = ticket->image()->row(Height / 2) + size_t(Width / 2) * 4;
                middle = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f}; // BGRA
            }
            EXPECT_EQ(middle, (TestKit::Pixel{1, 0, 0, 1})) << "the frame was shown without its scene";
            EXPECT_EQ(planned, 2) << "made again once, rendering the scene frame itself";
            worker->requestThread.wait();
            worker->objectThread.wait();
        }
    }, "scene frames dropped");
}

// Scene 2 shows itself, at the frame being rendered, and the current scene
// shows scene 2: the inner showing is drawn as nothing, without waiting for
// the frame it is part of (an attempt that waits for its loads would wait for
// itself), and the frame shows scene 2's own picture.
TEST_F(ImageCacheScene, ASceneShowingItselfThroughAnotherShowsNothingOfItselfAndTheFrameIsDrawn)
{
    Edit::Scene* other = redSquareScene();
    other->createObject(CachedScene::Name, 1, 0, 99);
    other->updateLayerObject();
    scene->createObject(CachedScene::Name, 0, 0, 99);
    scene->updateLayerObject();
    Cache::ImageCache& images = *caches->imageCache;
    TestKit::finishWithin(60000, [&] {
        for (Render::RenderTaskType type : {Render::RenderTaskType::Preview, Render::RenderTaskType::Single}) {
            SCOPED_TRACE(int(type));
            images.cache.removeIf([](const Cache::ImageCacheKey&) { return true; });
            TestKit::LogCapture log;
            auto ticket = worker->requestFrameImage(type, 0, {});
            ASSERT_TRUE(ticket->wait());
            ASSERT_TRUE(ticket->image());
            const uint8_t* p = ticket->image()->row(Height / 2) + size_t(Width / 2) * 4;
            EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 0, 255, 255})) << "BGRA";
            EXPECT_TRUE(log.contains("recursive scene. index=2"));
            worker->requestThread.wait();
            worker->objectThread.wait();
        }
    }, "a scene showing itself");
}

// Scenes nested past the limit through the image cache (each showing the
// next): the frame draws them as deep as they may nest, and the scene below
// is neither drawn nor an empty frame of it kept in the cache there, so
// that a frame that shows it less deep draws it.
TEST_F(ImageCacheScene, AScenePastTheNestingLimitIsNotDrawnThereAndIsDrawnWhereItIsLessDeep)
{
    constexpr int Depth = 100;
    const int deepest = Edit::SceneNestingLimit - 1; // the last scene a frame of scene 0 draws
    std::vector<Edit::Scene*> nested{scene};
    for (int k = 1; k < Depth; ++k) {
        Edit::Scene* shown = project->readScene(k).get();
        shown->width = Width;
        shown->height = Height;
        nested.push_back(shown);
    }
    for (int k = 0; k + 1 < Depth; ++k)
        nested[k]->createObject(CachedNextScene::Name, 0, 0, 99);
    image(1, 0, 99, {0, 0, 1, 1}, 0, 0, 8, nested[deepest]);
    image(1, 0, 99, {1, 0, 0, 1}, 0, 0, 16, nested[deepest + 1]);
    for (Edit::Scene* s : nested)
        s->updateLayerObject();
    auto middle = [&](const TestKit::Picture& frame, int dx) { return frame[size_t(Height / 2) * Width + Width / 2 + dx]; };
    TestKit::finishWithin(60000, [&] {
        TestKit::LogCapture log;
        const TestKit::Picture deep = renderPlan(0, nullptr, scene);
        EXPECT_TRUE(log.contains("scene nested too deep. index=" + std::to_string(deepest + 1)));
        EXPECT_EQ(middle(deep, 0), (TestKit::Pixel{0, 0, 1, 1}));
        EXPECT_EQ(middle(deep, 6), (TestKit::Pixel{0, 0, 0, 0})) << "the scene past the limit was drawn";
        // The deepest scene's own frame draws the scene it shows.
        const TestKit::Picture nearer = renderPlan(0, nullptr, nested[deepest]);
        EXPECT_EQ(middle(nearer, 0), (TestKit::Pixel{0, 0, 1, 1}));
        EXPECT_EQ(middle(nearer, 6), (TestKit::Pixel{1, 0, 0, 1})) << "an empty frame of it was kept";
        worker->requestThread.wait();
        worker->objectThread.wait();
    }, "scenes nested past the limit");
}

} // namespace
