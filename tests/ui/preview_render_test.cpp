// The preview pane with the real renderer on the software GPU (validation on)
// and real widgets (offscreen): the frame at the cursor is rendered, handed
// over and painted where it belongs, region by region; a hidden pane asks for
// nothing; both clipboard copies read back as rendered.
#include "core/sync.h"
#include "core/text.h"
#include "effects/built_in_effects.h"
#include "effects/objects/movie_load.h"
#include "io/input/input_service.h"
#include "io/output/output_service.h"
#include "media/direct2d_service.h"
#include "media/image_buffer.h"
#include "media/image_service.h"
#include "media/picture_memory.h"
#include "media/resource_service.h"
#include "media/xaudio2_service.h"
#include "platform/audio/audio.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "platform/os/timeline.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"
#include "render/movie_player.h"
#include "render/render_service.h"
#include "tests/app/layer_point.h"
#include "tests/render/render_fixture.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/menus/output_service_host.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Input = Platform::Ui::TestInput;
using TestKit::Pixel;

constexpr int SceneWidth = 320, SceneHeight = 180;

class PreviewRender : public RenderTest::RenderFixture {
protected:
    void acquireGraphicServices() override
    {
        services.acquire<Media::ImageService>();
        services.acquire<Media::Direct2DService>();
        services.acquire<Resource::ResourceService>();
    }
    void SetUp() override
    {
        RenderFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ui.acquire<Window::ShortcutManager>();
        ui.acquire<Window::WindowMouseService>();
        window = ui.acquire<Window::WindowService>();
        ASSERT_TRUE(Input::activate());
        Input::resizeWindow(900, 600);
        scene->width = SceneWidth;
        scene->height = SceneHeight;
        preview = panes.acquire<Component::PreviewEditComponent>();
        preview->left = 0, preview->top = 0, preview->right = 1, preview->bottom = 1, preview->area = 4;
        preview->hide = 0;
        window->updateWindowLayout();
        Input::wait(20);
    }
    void TearDown() override
    {
        panes.releaseAll();
        Window::ToolTips::get().release();
        Input::closePopups();
        ui.releaseAll();
        RenderFixture::TearDown();
    }

    // A white frame with a red square at the left and a blue one at the right.
    void placeScene(bool background = true)
    {
        if (background)
            image(0, 0, 99, {1, 1, 1, 1}, 0, 0, SceneWidth);
        image(1, 0, 99, {1, 0, 0, 1}, -80, 0, 100);
        image(2, 0, 99, {0, 0, 1, 1}, 100, 20, 60);
        scene->updateLayerObject();
    }
    // A click on the middle of the player bar's play button.
    void clickPlayButton()
    {
        Control::IconButtonControl& play = *preview->playerBar.buttons[0];
        Input::click(play.rect.x + play.rect.width / 2, play.rect.y + play.rect.height / 2);
    }
    // From now on the frames playback shows are noted in playbackShown, in order.
    void notePlaybackFrames()
    {
        Event::EventService::Get()->videoFrameRendered.push_back([this](Render::RenderTaskType type, int frame) {
            if (type == Render::RenderTaskType::Playback)
                playbackShown.push_back(frame);
        });
    }
    std::vector<int> playbackShown;

    // Asks for the cursor frame and runs the main thread until the pane shows it.
    bool showCursorFrame()
    {
        preview->pendingFrame = -1;
        preview->requestCursorFrame();
        return Platform::Ui::processMessagesUntil(
            [&] {
                std::lock_guard lock(preview->frameMutex);
                return preview->pendingFrame == scene->cursorFrame && preview->picture.picture != nullptr;
            },
            20000);
    }
    // Runs the main thread until the pane shows the frame; its picture, or
    // empty when it was not shown within 20 seconds.
    std::shared_ptr<const Media::ImageBuffer> shownFrame(int frame)
    {
        std::shared_ptr<const Media::ImageBuffer> image;
        Platform::Ui::processMessagesUntil(
            [&] {
                std::lock_guard lock(preview->frameMutex);
                if (preview->pendingFrame == frame && preview->pendingImage && preview->picture.picture)
                    image = preview->pendingImage;
                return image != nullptr;
            },
            20000);
        return image;
    }
    // Mean colour (0..255 per channel, B G R A) of a rectangle of an 8-bit BGRA picture.
    static std::array<double, 4> mean(const uint8_t* bits, size_t stride, int x0, int y0, int x1, int y1)
    {
        std::array<double, 4> sum{};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c)
                    sum[size_t(c)] += bits[size_t(y) * stride + size_t(x) * 4 + size_t(c)];
        const double n = double(std::max(1, (x1 - x0) * (y1 - y0)));
        for (double& s : sum)
            s /= n;
        return sum;
    }

    Window::WindowService* window = nullptr;
    Component::PreviewEditComponent* preview = nullptr;
    System::ServiceStack ui, panes;
};

// The preview of media files: the built-in effects, the input service and the caches.
class PreviewMedia : public PreviewRender {
protected:
    void acquireMediaServices() override
    {
        services.acquire<Plugin::InputService>();
        services.acquire<Cache::CacheService>();
    }
    Effect::EffectService::BuiltInEffects effectTable() const override { return Effect::builtInEffectTable(); }

    // Opens a project file whose scene of width x height holds one movie
    // object (frames 0 to last) of ffmpeg's lavfi source and output options,
    // and with withSound the file's sound as an object on the layer below.
    bool openMovieProject(const std::string& source, int width, int height, int last, bool withSound = false)
    {
        const std::string movie = TestKit::tempDir() + "/movie.avi", project = TestKit::tempDir() + "/movie.vmp2";
        if (TestKit::runCommand("ffmpeg -loglevel error -y -f lavfi -i " + source + " '" + movie + "'") != 0)
            return false;
        TestKit::writeFile(project, "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root\r\nvideo.width=" +
                                        std::to_string(width) + "\r\nvideo.height=" + std::to_string(height) +
                                        "\r\nvideo.rate=30\r\nvideo.scale=1\r\naudio.rate=48000\r\n[0]\r\nlayer=0\r\n"
                                        "scene=0\r\nframe=0," + std::to_string(last) +
                                        "\r\n[0.0]\r\neffect.name=動画ファイル\r\nファイル=" + movie +
                                        "\r\n[0.1]\r\neffect.name=標準描画\r\n" +
                                        (withSound ? "[1]\r\nlayer=1\r\nscene=0\r\nframe=0," + std::to_string(last) +
                                                         "\r\n[1.0]\r\neffect.name=音声ファイル\r\nファイル=" + movie +
                                                         "\r\n[1.1]\r\neffect.name=音声再生\r\n"
                                                   : std::string()));
        if (!edit->loadProject(System::fromLocalPath(project), false, true))
            return false;
        scene = edit->currentScene.get();
        return scene->width == width && scene->height == height;
    }
    // The colour at the middle of the frame the pane was handed.
    uint32_t middleOfFrame()
    {
        std::lock_guard lock(preview->frameMutex);
        if (!preview->pendingImage)
            return 0;
        const uint8_t* p = preview->pendingImage->row(uint32_t(SceneHeight / 2)) + size_t(SceneWidth / 2) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

// The same with the sound service on the null device, whose clock moves only
// when the test moves it: a device that stalls, or catches up all at once.
class PreviewSound : public PreviewMedia {
protected:
    void acquireMediaServices() override
    {
        PreviewMedia::acquireMediaServices();
        Platform::Audio::useNullDevice(true);
        Platform::Audio::useManualClock(true);
        services.acquire<Media::XAudio2Service>();
    }
    void TearDown() override
    {
        PreviewMedia::TearDown();
        Platform::Audio::useManualClock(false);
        Platform::Audio::useNullDevice(false);
    }
};

// The same with the output service, exporting through its first writer
// (AVI, RGB24) into the file the save box is answered with.
class PreviewExport : public PreviewMedia {
protected:
    void SetUp() override
    {
        PreviewMedia::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        output = exports.acquire<Plugin::OutputService>();
        Plugin::OutputHost::install(&host);
    }
    void TearDown() override
    {
        Dialog::setSaveFileAnswerer({});
        exports.releaseAll();
        Plugin::OutputHost::install(nullptr);
        Window::WindowService::removeNotifyIcon();
        PreviewMedia::TearDown();
    }
    // The current scene exported whole; false when it did not end within ten minutes.
    bool exportScene(const std::string& path)
    {
        std::remove(path.c_str());
        Dialog::setSaveFileAnswerer([path](std::wstring& chosen, const std::wstring&) {
            chosen = System::fromLocalPath(path);
            return true;
        });
        output->outputFile(0);
        return Platform::Ui::processMessagesUntil([&] { return !output->current; }, 600000);
    }

    System::ServiceStack exports;
    Dialog::OutputServiceHost host;
    Plugin::OutputService* output = nullptr;
};

// A project of two 320x180 scenes, Root (0) and Inner (1), with the objects'
// sections given.
std::string twoSceneProject(const std::string& objects)
{
    const std::string scene = "\r\nvideo.width=320\r\nvideo.height=180\r\nvideo.rate=30\r\nvideo.scale=1\r\n"
                              "audio.rate=48000\r\n";
    return "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root" + scene + "[scene.1]\r\nscene=1\r\nname=Inner" +
           scene + objects;
}

} // namespace

TEST_F(PreviewMedia, AMovieThatWasAwayShowsAgainOnceItIsBackAndAskedFor)
{
    // A green movie of the scene's size, away from its name when the preview first asks for it
    // (a project opened while its drive is not there).
    const std::string dir = TestKit::tempDir(), movie = dir + "/clip.avi", away = dir + "/away.avi";
    ASSERT_EQ(TestKit::runCommand("ffmpeg -loglevel error -y -f lavfi -i color=c=0x20c040:s=320x180:r=30 -t 1 "
                                  "-c:v rawvideo -pix_fmt bgr24 '" + away + "'"),
              0);
    auto& object = scene->createObject(Effect::MovieLoad::Name, 0, 0, 29);
    auto* source = dynamic_cast<Effect::MovieLoad*>(object->effects[0].get());
    ASSERT_TRUE(source);
    source->file.path = System::fromLocalPath(movie);
    scene->updateLayerObject();
    ASSERT_TRUE(showCursorFrame());
    EXPECT_EQ(middleOfFrame() >> 24, 0u) << "nothing to show while the file is away";
    ASSERT_TRUE(showCursorFrame()) << "asked for again, still away";
    EXPECT_EQ(middleOfFrame() >> 24, 0u);

    ASSERT_EQ(std::rename(away.c_str(), movie.c_str()), 0);
    ASSERT_TRUE(showCursorFrame());
    const uint32_t middle = middleOfFrame();
    EXPECT_EQ(middle >> 24, 0xFFu);
    EXPECT_NEAR(int(middle >> 16 & 0xFF), 0x20, 8) << std::hex << middle;
    EXPECT_NEAR(int(middle >> 8 & 0xFF), 0xC0, 8) << std::hex << middle;
    EXPECT_NEAR(int(middle & 0xFF), 0x40, 8) << std::hex << middle;
}

TEST_F(PreviewRender, ThePaneShowsTheRenderedFrameRegionByRegion)
{
    placeScene();
    ASSERT_TRUE(showCursorFrame()) << "the rendered frame reaches the pane";
    std::shared_ptr<const Media::ImageBuffer> frame;
    {
        std::lock_guard lock(preview->frameMutex);
        frame = preview->pendingImage;
    }
    ASSERT_TRUE(frame);
    ASSERT_EQ(int(frame->width), SceneWidth);
    ASSERT_EQ(int(frame->height), SceneHeight);
    // The frame handed over is the frame the plan renders (pure colours: no transfer curve matters).
    const TestKit::Picture reference = renderPlan(scene->cursorFrame);
    ASSERT_EQ(reference.size(), size_t(SceneWidth) * SceneHeight);
    for (int y = 0; y < SceneHeight; y += 9)
        for (int x = 0; x < SceneWidth; x += 7) {
            const Pixel& p = reference[size_t(y) * SceneWidth + size_t(x)];
            const uint8_t* b = frame->row(uint32_t(y)) + size_t(x) * 4;
            for (int c = 0; c < 4; ++c)
                ASSERT_TRUE(std::isfinite(p[size_t(c)])) << x << "," << y;
            EXPECT_NEAR(b[2], p[0] * 255, 2) << x << "," << y;
            EXPECT_NEAR(b[1], p[1] * 255, 2) << x << "," << y;
            EXPECT_NEAR(b[0], p[2] * 255, 2) << x << "," << y;
        }

    // The pane paints it fitted and centred: each of 8 x 4 regions shows the frame's mean colour there.
    preview->procPaint();
    Input::wait(10);
    const Component::PreviewVideoControl& video = preview->picture.video;
    const Component::PictureRect& r = video.pictureRect;
    ASSERT_GT(r.right - r.left, SceneWidth) << "fitted larger than the frame";
    EXPECT_NEAR(double(r.right - r.left) / (r.bottom - r.top), double(SceneWidth) / SceneHeight, 0.02);
    const uint8_t* screen = window->surface->bits();
    const size_t stride = size_t(window->surface->stride());
    int blueRegions = 0, redRegions = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i) {
            const int fx0 = SceneWidth * i / 8, fx1 = SceneWidth * (i + 1) / 8;
            const int fy0 = SceneHeight * j / 4, fy1 = SceneHeight * (j + 1) / 4;
            const std::array<double, 4> want = mean(frame->row(0), frame->pitch, fx0, fy0, fx1, fy1);
            const double sx = double(r.right - r.left) / SceneWidth, sy = double(r.bottom - r.top) / SceneHeight;
            const int ox = video.rect.x + r.left, oy = video.rect.y + r.top;
            const std::array<double, 4> got = mean(screen, stride, ox + int(std::lround(fx0 * sx)),
                                                   oy + int(std::lround(fy0 * sy)), ox + int(std::lround(fx1 * sx)),
                                                   oy + int(std::lround(fy1 * sy)));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(got[size_t(c)], want[size_t(c)], 6.0) << "region " << i << "," << j << " channel " << c;
            blueRegions += want[0] > 100 && want[2] < 100;
            redRegions += want[2] > 100 && want[0] < 100;
        }
    EXPECT_GT(blueRegions, 0) << "the blue square is in the frame";
    EXPECT_GT(redRegions, 0) << "the red square is in the frame";
    Input::saveWindow(TestKit::artefactDir() + "/preview_render.png");
}

TEST_F(PreviewMedia, PlayOnALoadedProjectStartsWithTheFrameThePausedPreviewShowsAtOnce)
{
    // A project of a moving movie is opened; the pane shows its first frame
    // and, a moment later, the player has made its start from it: the bar's
    // play button shows that frame at once (the same picture) while the next
    // ones are made. A cursor moved just before play leaves no start made
    // ahead: the new frame comes from the render.
    ASSERT_TRUE(openMovieProject("testsrc2=s=320x180:r=30 -t 2 -c:v rawvideo -pix_fmt bgr24", SceneWidth,
                                 SceneHeight, 299));
    Render::MoviePlayer& player = Render::RenderService::Get()->player;
    ASSERT_TRUE(Platform::Ui::processMessagesUntil(
        [&] {
            std::lock_guard lock(preview->frameMutex);
            return preview->pendingFrame == scene->cursorFrame && preview->pendingImage && player.startPrepared();
        },
        20000))
        << "the opened project's frame was not shown, or no start was made from it";
    std::shared_ptr<const Media::ImageBuffer> paused;
    {
        std::lock_guard lock(preview->frameMutex);
        paused = preview->pendingImage;
    }
    // The frames shown, the first one's picture, and how many were shown when
    // the play command returned (a task posted as playback starts runs then:
    // the click's own event handling goes on past it).
    std::vector<int> shown;
    std::shared_ptr<const Media::ImageBuffer> first;
    int shownAtPlay = -1;
    Event::EventService::Get()->videoFrameRendered.push_back([&](Render::RenderTaskType type, int frame) {
        if (type != Render::RenderTaskType::Playback)
            return;
        shown.push_back(frame);
        if (shown.size() == 1)
            first = player.shownPicture();
    });
    Event::EventService::Get()->playStateChanged.push_back([&](bool playing) {
        if (playing)
            Platform::Ui::postToMainThread([&] { shownAtPlay = int(shown.size()); });
    });
    auto clickPlay = [&] {
        shownAtPlay = -1;
        clickPlayButton();
        return Platform::Ui::processMessagesUntil([&] { return shownAtPlay >= 0 || !player.isPlaying(); }, 10000);
    };
    ASSERT_TRUE(clickPlay());
    ASSERT_TRUE(player.isPlaying());
    EXPECT_GE(shownAtPlay, 1) << "the first frame did not show at play";
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), 0);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->width, paused->width);
    ASSERT_EQ(first->height, paused->height);
    int differing = 0;
    for (uint32_t y = 0; y < first->height; ++y)
        for (uint32_t x = 0; x < first->width * 4; ++x)
            differing += std::abs(int(first->row(y)[x]) - int(paused->row(y)[x])) > 1;
    EXPECT_EQ(differing, 0) << "the player's first frame is not the picture the pane showed";
    Input::wait(10);
    Input::saveWindow(TestKit::artefactDir() + "/preview_play_start.png");
    // The next frames come while it shows (however busy the machine, before the scene's ten seconds end).
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return shown.size() >= 2 || !player.isPlaying(); }, 10000));
    EXPECT_GE(shown.size(), 2u);
    if (player.isPlaying())
        clickPlay(); // pauses
    ASSERT_FALSE(player.isPlaying());
    shownAtPlay = -1;

    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return player.startPrepared(); }, 10000));
    shown.clear();
    first.reset();
    edit->setCursorFrame(scene->cursorFrame + 5);
    EXPECT_FALSE(player.startPrepared());
    const int from = scene->cursorFrame;
    ASSERT_TRUE(clickPlay());
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !shown.empty(); }, 10000));
    EXPECT_EQ(shown.front(), from);
    player.stop(true);
    // The first picture shown is that frame's (as the paused pane shows it
    // once stopped back there), not the start made for the frame before.
    std::shared_ptr<const Media::ImageBuffer> moved;
    ASSERT_TRUE(Platform::Ui::processMessagesUntil(
        [&] {
            std::lock_guard lock(preview->frameMutex);
            if (preview->pendingFrame == from && preview->pendingImage)
                moved = preview->pendingImage;
            return moved != nullptr;
        },
        20000));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->width, moved->width);
    differing = 0;
    for (uint32_t y = 0; y < first->height; ++y)
        for (uint32_t x = 0; x < first->width * 4; ++x)
            differing += std::abs(int(first->row(y)[x]) - int(moved->row(y)[x])) > 1;
    EXPECT_EQ(differing, 0) << "a start made for another frame was shown";
}

TEST_F(PreviewMedia, PlaybackShowsTheFrameMadeAtTheAreasSizeAlsoAfterTheWindowGrows)
{
    // A 1280x720 movie project played with the bar's play button in an area
    // smaller than the frame: the first picture is the one the paused
    // preview shows, the player's pictures after it come at the area's
    // size, the pane copies them unchanged, and each is the frame reduced
    // (what ImageMagick's -scale makes of the frame the paused preview shows).
    // The window made larger while playing: the pictures come at the new
    // area's size, and are again that frame reduced.
    constexpr int Width = 1280, Height = 720;
    ASSERT_TRUE(openMovieProject("testsrc2=s=1280x720:r=30 -t 4 -c:v mjpeg -q:v 3", Width, Height, 119));
    const std::string dir = TestKit::tempDir();
    Render::MoviePlayer& player = Render::RenderService::Get()->player;
    const Component::PreviewVideoControl& video = preview->picture.video;
    // The frame reduced by ImageMagick, against a picture of the player (B G R A, as four plain channels).
    auto farthestFromReduced = [&](const Media::ImageBuffer& frame, const Media::ImageBuffer& made) {
        const std::string in = dir + "/frame.cmyk", out = dir + "/reduced.cmyk";
        std::string bytes;
        for (uint32_t y = 0; y < frame.height; ++y)
            bytes.append(reinterpret_cast<const char*>(frame.row(y)), size_t(frame.width) * 4);
        TestKit::writeFile(in, bytes);
        const std::string size = std::to_string(made.width) + "x" + std::to_string(made.height);
        if (TestKit::runCommand("convert -size " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                                " -depth 8 'cmyk:" + in + "' -scale " + size + "! -depth 8 'cmyk:" + out + "'") != 0)
            return 256;
        const std::string want = TestKit::readFile(out);
        if (want.size() != size_t(made.width) * made.height * 4)
            return 256;
        int worst = 0;
        for (uint32_t y = 0; y < made.height; ++y)
            for (uint32_t x = 0; x < made.width * 4; ++x)
                worst = std::max(worst, std::abs(int(made.row(y)[x]) -
                                                 int(uint8_t(want[size_t(y) * made.width * 4 + x]))));
        return worst;
    };

    const std::shared_ptr<const Media::ImageBuffer> paused = shownFrame(0);
    ASSERT_TRUE(paused) << "the opened project's frame was not shown";
    ASSERT_EQ(int(paused->width), Width) << "the paused preview keeps the whole frame";
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return player.startPrepared(); }, 20000));
    const Component::PictureRect before = video.pictureRect;
    const int areaWidth = int(std::lround(before.right - before.left)),
              areaHeight = int(std::lround(before.bottom - before.top));
    ASSERT_LT(areaWidth, Width);
    ASSERT_LT(areaHeight, Height);

    // Each frame shown: its picture, and whether the pane shows exactly that
    // picture where it shows one at the area's size.
    struct Shown {
        int frame;
        std::shared_ptr<const Media::ImageBuffer> picture;
    };
    std::vector<Shown> shown;
    int copied = 0, notCopied = 0;
    Event::EventService::Get()->videoFrameRendered.push_back([&](Render::RenderTaskType type, int frame) {
        if (type != Render::RenderTaskType::Playback || !player.shownPicture())
            return;
        const Media::ImageBuffer& made = *player.shownPicture();
        shown.push_back({frame, player.shownPicture()});
        const Component::PictureRect& r = video.pictureRect;
        if (int(made.width) != std::lround(r.right - r.left) || int(made.height) != std::lround(r.bottom - r.top))
            return;
        const uint8_t* screen = window->surface->bits();
        const size_t stride = size_t(window->surface->stride());
        const long left = std::lround(float(video.rect.x) + r.left), top = std::lround(float(video.rect.y) + r.top);
        bool same = true;
        for (uint32_t y = 0; y < made.height && same; ++y)
            same = std::memcmp(screen + size_t(top + long(y)) * stride + size_t(left) * 4, made.row(y),
                               size_t(made.width) * 4) == 0;
        ++(same ? copied : notCopied);
    });
    clickPlayButton();
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return shown.size() >= 3 || !player.isPlaying(); }, 20000));
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.front().frame, 0);
    // The first is the paused preview's picture itself: the frame is not drawn again.
    EXPECT_EQ(shown.front().picture, paused) << "the frame shown paused was drawn again for playback";
    ASSERT_EQ(int(shown[1].picture->width), areaWidth) << "made at the area's size";
    ASSERT_EQ(int(shown[1].picture->height), areaHeight);
    Input::saveWindow(TestKit::artefactDir() + "/preview_play_reduced.png");

    // Larger while playing: once the frames made before have passed, the pictures come at the new size.
    Input::resizeWindow(1200, 800);
    int grownWidth = 0, grownHeight = 0;
    ASSERT_TRUE(Platform::Ui::processMessagesUntil(
        [&] {
            const Component::PictureRect& r = video.pictureRect;
            grownWidth = int(std::lround(r.right - r.left)), grownHeight = int(std::lround(r.bottom - r.top));
            return !player.isPlaying() || (grownWidth > areaWidth && int(shown.back().picture->width) == grownWidth &&
                                           int(shown.back().picture->height) == grownHeight);
        },
        20000));
    ASSERT_TRUE(player.isPlaying()) << "the pictures never came at the grown area's size";
    ASSERT_LT(grownWidth, Width);
    Input::saveWindow(TestKit::artefactDir() + "/preview_play_reduced_grown.png");
    const Shown last = shown.back();
    player.stop(true);
    EXPECT_EQ(notCopied, 0) << "a picture made at the area's size was not shown as it is";
    EXPECT_GE(copied, 2);

    // The same frame in the paused preview, reduced by ImageMagick to the grown size.
    edit->setCursorFrame(last.frame);
    const std::shared_ptr<const Media::ImageBuffer> still = shownFrame(last.frame);
    ASSERT_TRUE(still);
    EXPECT_LE(farthestFromReduced(*still, *last.picture), 2) << "frame " << last.frame;
}

TEST_F(PreviewMedia, PlaybackGoesOnWhenTheWindowGrowsPastTheTimelinesLayers)
{
    // The preview beside the timeline in a short window, a movie project played
    // with the bar's play button. The window made taller while playing shows
    // more timeline rows than the scene has layers: playback goes on to its
    // last frame, and the rows become layers once it has ended.
    Input::resizeWindow(900, 420);
    auto* timeline = panes.acquire<Component::EditComponent>();
    timeline->left = 0, timeline->top = 0, timeline->right = 1, timeline->bottom = 1, timeline->area = 4;
    timeline->hide = 0;
    window->updateWindowLayout();
    // Four seconds: playback keeps the clock, so on a busy machine, where
    // most frames come late and are dropped, it still plays while the window
    // grows and for a while after.
    constexpr int Last = 119;
    ASSERT_TRUE(openMovieProject("testsrc2=s=640x360:r=30 -t 4 -c:v mjpeg -q:v 3", 640, 360, Last));
    Render::MoviePlayer& player = Render::RenderService::Get()->player;
    timeline->procPaint();
    Input::wait(20);
    const int layersBefore = scene->layerCount();
    notePlaybackFrames();
    const std::vector<int>& shown = playbackShown;

    clickPlayButton();
    // Waits by the frames' numbers, not by how many were shown.
    ASSERT_TRUE(Platform::Ui::processMessagesUntil(
        [&] { return (!shown.empty() && shown.back() >= 10) || !player.isPlaying(); }, 20000));
    ASSERT_TRUE(player.isPlaying());
    Input::resizeWindow(900, 900);
    const int grownAt = shown.back();
    ASSERT_GT(timeline->view.layerScrollRange, layersBefore) << "the grown timeline shows no row past the layers";
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return shown.back() >= grownAt + 10 || !player.isPlaying(); },
                                                   20000));
    EXPECT_TRUE(player.isPlaying()) << "playback stopped when the window grew, at frame " << scene->cursorFrame;
    Input::saveWindow(TestKit::artefactDir() + "/preview_play_window_grown.png");
    EXPECT_EQ(scene->layerCount(), layersBefore) << "the layers grew while playing";

    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !player.isPlaying(); }, 30000));
    EXPECT_EQ(scene->cursorFrame, Last) << "playback did not end at the last frame";
    // Playback keeps the clock: on a busy machine the last frames may come
    // after their time is over, and playback ends with an earlier one shown.
    // The preview then shows the frame playback ended on.
    EXPECT_TRUE(shownFrame(Last)) << "the preview does not show the last frame; playback showed " << shown.back()
                                << " last";
    Input::wait(20);
    EXPECT_GE(scene->layerCount(), timeline->view.layerScrollRange) << "the rows shown became layers after playback";
}

TEST_F(PreviewSound, PlaybackGoesOnWhileTheSoundDeviceStallsAndWhenItRunsDry)
{
    // A movie project with its sound, played with the bar's play button on a
    // sound device that plays nothing for over a second (its queue fills up),
    // then plays everything it holds at once and runs dry: the picture goes
    // on through both, the sound starts again, and playback ends at the last
    // frame.
    ASSERT_TRUE(openMovieProject("testsrc2=s=640x360:r=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2.5 "
                                 "-c:v mjpeg -q:v 3 -c:a pcm_s16le",
                                 640, 360, 74, true));
    Render::MoviePlayer& player = Render::RenderService::Get()->player;
    Media::XAudio2Service& audio = *Media::XAudio2Service::Get();
    notePlaybackFrames();
    const std::vector<int>& shown = playbackShown;
    clickPlayButton();
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return player.getClock() > 1.2 || !player.isPlaying(); },
                                                   20000));
    ASSERT_TRUE(player.isPlaying()) << "playback stopped while the sound device stalled";
    ASSERT_TRUE(audio.sourceVoice);
    EXPECT_TRUE(audio.playing);
    EXPECT_GT(audio.sourceVoice->buffersQueued(), 30u) << "the stalled device's queue holds the sound sent so far";
    ASSERT_FALSE(shown.empty());
    const int beforeDry = shown.back();

    Platform::Audio::advanceNullClock(60000000);
    ASSERT_TRUE(Platform::Ui::processMessagesUntil(
        [&] { return player.statistics.underruns > 0 || !player.isPlaying(); }, 10000));
    ASSERT_TRUE(player.isPlaying()) << "playback stopped when the sound device ran dry";
    bool soundAgain = false;
    ASSERT_TRUE(Platform::Ui::processMessagesUntil(
        [&] {
            soundAgain = soundAgain || audio.playing;
            return !player.isPlaying();
        },
        30000));
    EXPECT_TRUE(soundAgain) << "the sound did not start again after the device ran dry";
    EXPECT_EQ(player.statistics.underruns, 1);
    EXPECT_GT(shown.back(), beforeDry);
    EXPECT_EQ(shown.back(), 74);
    EXPECT_EQ(scene->cursorFrame, 74) << "playback did not end at its last frame";
}

// A drag on the timeline while the preview's frames fail: the moves made
// while a frame is asked for are kept for it. That frame never comes, so the
// pointer held still sees the last of them land once it has failed (the
// failure itself reaches the main loop), not only at the release.
TEST_F(PreviewRender, AMoveKeptForAFrameThatFailsLandsWithThePointerHeldStill)
{
    auto* timeline = panes.acquire<Component::EditComponent>();
    timeline->left = 0, timeline->top = 0, timeline->right = 1, timeline->bottom = 1, timeline->area = 4;
    timeline->hide = 0;
    window->updateWindowLayout();
    image(0, 0, 299, {1, 1, 1, 1}, 0, 0, SceneWidth);
    const std::shared_ptr<Edit::Object> figure = image(3, 0, 59, {0, 1, 0, 1}, 0, 0, 40).object;
    RenderTest::TestFilter* failing = addFilter(figure, "figure");
    scene->updateLayerObject();
    ASSERT_TRUE(showCursorFrame());
    timeline->procPaint();
    Input::wait(20);
    failing->prepareThrows = true;
    int failures = 0;
    // Runs the main loop until done or ms passed, taking each frame's failure it rethrows.
    auto runUntil = [&](const std::function<bool()>& done, int ms) {
        const uint64_t end = Platform::Ui::tickCount() + ms;
        for (;;) {
            try {
                const uint64_t now = Platform::Ui::tickCount();
                return Platform::Ui::processMessagesUntil(done, now < end ? int(end - now) : 0);
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    int x0, x1, y;
    ProgramTest::layerPoint(3, 10, x0, y);
    ProgramTest::layerPoint(3, 40, x1, y);
    Input::move(x0, y);
    Input::press(x0, y);
    for (int step = 1; step <= 4; ++step)
        Input::move(x0 + (x1 - x0) * step / 4, y, Input::None, Input::Left);
    const int firstMove = figure->start;
    // The pointer rests where the last move left it.
    const bool landed = runUntil([&] { return figure->start == 30 && !preview->frameInFlight(); }, 5000);
    const int held = figure->start;
    Input::saveWindow(TestKit::artefactDir() + "/preview_drag_over_failing_frames.png");
    // The failures told so far are taken before the release (one still on
    // its way would hold the release back).
    failing->prepareThrows = false;
    runUntil([] { return false; }, 300);
    Input::release(x1, y);
    runUntil([&] { return !preview->frameInFlight(); }, 5000);
    EXPECT_GT(failures, 0) << "no frame failed";
    EXPECT_LT(firstMove, 30) << "the moves were not kept for the first move's frame";
    EXPECT_TRUE(landed) << "the last move did not land with the pointer held still: at frame " << held
                        << " after the first move's " << firstMove;
    EXPECT_EQ(figure->start, 30) << "the drop is not where the pointer left it";
}

// A frame that finished for the request before the latest one (the project
// before one was opened, the state before an edit), whose notice the main
// thread takes after that request, is shown as the newest picture there is;
// the drawing mark stays over it until the frame asked for last is shown.
TEST_F(PreviewRender, AFrameOfAnEarlierRequestLeavesTheDrawingMarkUntilTheFrameAskedLastIsShown)
{
    placeScene();
    ASSERT_TRUE(showCursorFrame());
    // Holds the object thread: frames asked meanwhile are planned, not drawn.
    struct Hold {
        std::shared_ptr<Sync::Event> held = std::make_shared<Sync::Event>(nullptr), free = std::make_shared<Sync::Event>(nullptr);
        explicit Hold(Worker::WorkerThread& thread)
        {
            thread.request(0, [held = held, free = free] {
                held->set();
                free->wait();
            });
            held->wait();
        }
        ~Hold() { free->set(); }
    };
    auto shown = [&] { return static_cast<const void*>(preview->picture.picture.get()); };
    const int asked = preview->requests;
    auto first = std::make_unique<Hold>(worker->objectThread);
    preview->requestFrame(5);
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return preview->requests == asked + 1; }, 5000));
    const std::shared_ptr<Render::FrameTicket> earlier = preview->videoTicket;
    // The next request comes before the first frame is done; its frame is
    // held, and the first one's notice is taken after it.
    preview->requestFrame(6);
    first.reset();
    ASSERT_TRUE(earlier->wait());
    auto second = std::make_unique<Hold>(worker->objectThread);
    const void* before = shown();
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return shown() != before; }, 5000));
    EXPECT_EQ(preview->requests, asked + 2);
    EXPECT_TRUE(preview->frameInFlight());
    EXPECT_NE(preview->waitingSince, 0u) << "the earlier frame ended the wait for the frame asked last";
    EXPECT_TRUE(Platform::Ui::processMessagesUntil([&] { return !preview->picture.notice.empty(); }, 5000))
        << "no drawing mark over the earlier frame while the frame asked last is drawn";
    second.reset();
    ASSERT_TRUE(Platform::Ui::processMessagesUntil(
        [&] {
            std::lock_guard lock(preview->frameMutex);
            return preview->pendingFrame == 6 && !preview->frameInFlight();
        },
        20000));
    Input::wait(20);
    EXPECT_EQ(preview->waitingSince, 0u);
    EXPECT_TRUE(preview->picture.notice.empty()) << "the drawing mark stayed over the frame asked last";
}

// While playing, a project whose frames take far longer than their time
// (each one's filter holds its plan 300 ms) shows a notice over the picture
// that playback cannot keep up, and the notice goes when playback stops; a
// light project played as long shows none.
TEST_F(PreviewRender, PlaybackThatCannotKeepUpSaysSoUntilItStops)
{
    image(0, 0, 299, {1, 1, 1, 1}, 0, 0, SceneWidth);
    const std::shared_ptr<Edit::Object> figure = image(1, 0, 299, {1, 0, 0, 1}, 0, 0, 60).object;
    std::atomic<bool> slow{false};
    addFilter(figure, "slow")->onPrepare = [&] {
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    scene->updateLayerObject();
    ASSERT_TRUE(showCursorFrame());
    Render::MoviePlayer& player = Render::RenderService::Get()->player;
    const std::wstring lag = L"再生が追いつかずコマ落ちしています";
    // Plays from frame 0 until the clock passes the seconds given; whether the notice was seen meanwhile.
    auto play = [&](double seconds, bool stopAtNotice) {
        bool seen = false;
        scene->cursorFrame = 0;
        clickPlayButton();
        EXPECT_TRUE(Platform::Ui::processMessagesUntil(
            [&] {
                seen = seen || preview->picture.notice == lag;
                return player.getClock() > seconds || !player.isPlaying() || (seen && stopAtNotice);
            },
            30000));
        EXPECT_TRUE(player.isPlaying()) << "playback ended early";
        return seen;
    };

    EXPECT_FALSE(play(3.0, false)) << "a light project said it could not keep up";
    EXPECT_GT(player.statistics.shown, 45) << "the light project showed too few frames to judge";
    clickPlayButton();
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !player.isPlaying(); }, 5000));

    slow = true;
    ASSERT_TRUE(play(6.0, true)) << "no notice while the slow project played; " << player.statistics.shown
                                 << " frames shown by second " << player.getClock();
    Input::wait(20);
    Input::saveWindow(TestKit::artefactDir() + "/preview_play_cannot_keep_up.png");
    EXPECT_LT(player.statistics.shown * 2, int(player.getClock() * scene->videoRate / scene->videoScale));
    clickPlayButton();
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !player.isPlaying(); }, 5000));
    Input::wait(20);
    EXPECT_NE(preview->picture.notice, lag) << "the notice stayed after playback stopped";
    slow = false;
}

TEST_F(PreviewRender, AHiddenPaneAsksForNothing)
{
    placeScene();
    ASSERT_TRUE(showCursorFrame());
    const int asked = preview->requests;
    edit->setCursorFrame(5);
    Input::wait(10);
    EXPECT_EQ(preview->requests, asked + 1) << "a shown pane asks for the new cursor frame";
    preview->hide = 1;
    window->updateWindowLayout();
    Input::wait(10);
    ASSERT_FALSE(preview->isVisible());
    edit->setCursorFrame(6);
    preview->requestCursorFrame();
    Input::wait(10);
    EXPECT_EQ(preview->requests, asked + 1);
}

TEST_F(PreviewRender, BothClipboardCopiesReadBackAndOnlyTheSecondKeepsAlpha)
{
    placeScene(false); // transparent around the squares
    ASSERT_TRUE(showCursorFrame());
    auto copied = [&](bool alpha, std::vector<uint8_t>& bgra) {
        Platform::Ui::setClipboardText(L"");
        preview->copyImageToClipboard(alpha);
        int w = 0, h = 0;
        const bool read = Platform::Ui::processMessagesUntil(
            [&] { return Platform::Ui::getClipboardPicture(w, h, bgra) == 0 && w == SceneWidth; }, 20000);
        EXPECT_EQ(h, SceneHeight);
        return read && bgra.size() == size_t(SceneWidth) * SceneHeight * 4;
    };
    // Red square's centre (x -80 from the middle), a transparent corner.
    const size_t red = (size_t(SceneHeight / 2) * SceneWidth + size_t(SceneWidth / 2 - 80)) * 4;
    const size_t corner = (size_t(2) * SceneWidth + 2) * 4;
    std::vector<uint8_t> opaque, withAlpha;
    ASSERT_TRUE(copied(false, opaque));
    EXPECT_EQ(std::vector<uint8_t>(opaque.begin() + long(red), opaque.begin() + long(red) + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(opaque[corner + 3], 255) << "the first copy is opaque";
    ASSERT_TRUE(copied(true, withAlpha));
    EXPECT_EQ(std::vector<uint8_t>(withAlpha.begin() + long(red), withAlpha.begin() + long(red) + 4),
              (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(withAlpha[corner + 3], 0) << "the second keeps the transparency";
}

TEST_F(PreviewExport, APreviewCancelledWhileASceneObjectDrawsLeavesThatSceneWholeForPreviewPlayAndExport)
{
    // Scene 1 holds a red movie on its left half (layer 0) and a blue picture
    // on its right half (layer 1); the root scene shows scene 1 through a
    // scene object. The movie's first frame is slow to decode: while the
    // nested scene waits for it, the cursor moves on and the preview of
    // frame 0 is cancelled. The scene's frame 0 that the image cache then
    // holds is whole: the preview, playback and an export of frame 0 show
    // both halves.
    const std::string dir = TestKit::tempDir();
    const std::string movie = dir + "/left.avi", right = dir + "/right.png", project = dir + "/nested.vmp2";
    ASSERT_EQ(TestKit::runCommand("ffmpeg -loglevel error -y -f lavfi -i color=c=red:s=160x180:r=30 -t 1 "
                                  "-c:v rawvideo -pix_fmt bgr24 '" + movie + "'"),
              0);
    ASSERT_EQ(TestKit::runCommand("convert -size 160x180 xc:blue PNG32:'" + right + "'"), 0);
    TestKit::writeFile(project, twoSceneProject("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,9\r\n[0.0]\r\neffect.name=シーン\r\n"
                                    "シーン=1\r\n[0.1]\r\neffect.name=標準描画\r\n"
                                    "[1]\r\nlayer=0\r\nscene=1\r\nframe=0,9\r\n[1.0]\r\neffect.name=動画ファイル\r\n"
                                    "ファイル=" + movie + "\r\n[1.1]\r\neffect.name=標準描画\r\nX=-80\r\n"
                                    "[2]\r\nlayer=1\r\nscene=1\r\nframe=0,9\r\n[2.0]\r\neffect.name=画像ファイル\r\n"
                                    "ファイル=" + right + "\r\n[2.1]\r\neffect.name=標準描画\r\nX=80\r\n"));
    // The colours at the middle of the left and right halves of a BGRA picture.
    auto halves = [](const Media::ImageBuffer& image) {
        auto colour = [&](uint32_t x) {
            const uint8_t* p = image.row(image.height / 2) + size_t(x) * 4;
            if (p[3] >= 250 && p[0] <= 8 && p[1] <= 8 && p[2] >= 247)
                return std::string("red");
            if (p[3] >= 250 && p[0] >= 247 && p[1] <= 8 && p[2] <= 8)
                return std::string("blue");
            return "BGRA " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
                   std::to_string(p[3]);
        };
        return std::vector<std::string>{colour(image.width / 4), colour(image.width * 3 / 4)};
    };
    const std::vector<std::string> whole = {"red", "blue"};

    // The movie's first frame stays undecoded until the test hands it over.
    Cache::ImageCache& images = *Cache::CacheService::Get()->imageCache;
    const Cache::ImageCacheKey slow{System::fromLocalPath(movie), 0};
    ASSERT_TRUE(images.cache.claim(slow));
    Platform::Timeline::start();
    ASSERT_TRUE(edit->loadProject(System::fromLocalPath(project), false, true));
    scene = edit->currentScene.get();
    ASSERT_EQ(scene->cursorFrame, 0);
    // The nested scene's first object asks for the movie's frame: the
    // preview of frame 0 is drawing scene 1.
    const bool asked = Platform::Ui::processMessagesUntil(
        [] {
            for (const Platform::Timeline::Mark& mark : Platform::Timeline::peek())
                if (std::strcmp(mark.what, "movie get") == 0 && mark.id == 0)
                    return true;
            return false;
        },
        20000);
    Platform::Timeline::stop();
    ASSERT_TRUE(asked) << "the preview of frame 0 never drew the nested scene";
    edit->setCursorFrame(1); // cancels the preview of frame 0
    // The frame decoded at last (the movie's second frame, as red as its first).
    std::shared_ptr<Media::ImageBuffer> red = images.getMovieImage(slow.name, 0, 1.5 / 30);
    ASSERT_TRUE(red);
    images.cache.put(slow, red, Cache::imageByteSize(*red));
    ASSERT_TRUE(shownFrame(1));

    // The preview of frame 0.
    edit->setCursorFrame(0);
    const std::shared_ptr<const Media::ImageBuffer> previewed = shownFrame(0);
    ASSERT_TRUE(previewed);
    EXPECT_EQ(halves(*previewed), whole) << "the preview";

    // Playback from frame 0.
    Render::MoviePlayer& player = Render::RenderService::Get()->player;
    std::shared_ptr<const Media::ImageBuffer> played;
    Event::EventService::Get()->videoFrameRendered.push_back([&](Render::RenderTaskType type, int frame) {
        if (type == Render::RenderTaskType::Playback && frame == 0 && !played)
            played = player.shownPicture();
    });
    clickPlayButton();
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return played != nullptr; }, 20000));
    player.stop(true);
    EXPECT_EQ(halves(*played), whole) << "playback";

    // An AVI export: its first frame.
    const std::string avi = dir + "/nested.avi";
    ASSERT_TRUE(exportScene(avi));
    std::string rgb;
    ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -i '" + avi + "' -frames:v 1 -f rawvideo -pix_fmt bgra -", &rgb), 0);
    ASSERT_EQ(rgb.size(), size_t(SceneWidth) * SceneHeight * 4);
    auto exported = Media::ImageBuffer::create(Media::Format::B8G8R8A8Unorm, SceneWidth, SceneHeight);
    for (uint32_t y = 0; y < uint32_t(SceneHeight); ++y)
        std::memcpy(exported->row(y), rgb.data() + size_t(y) * SceneWidth * 4, size_t(SceneWidth) * 4);
    EXPECT_EQ(halves(*exported), whole) << "the export";
}

// Scene 1 holds one picture over the whole frame, and the root scene shows
// scene 1 in frames 0 and 1. With a budget of pictures in use
// (PictureMemorySize) of 1 MB, which the 4 MB picture does not fit, the
// preview of frame 0 is drawn without the picture, as it would be at the top.
// A scene frame drawn so is kept for no other frame: an export at that budget
// fails naming the picture, as it does for one at the top, instead of writing
// the frame it draws again alone from the scene frame its first try left
// without the picture; and once the budget holds the picture, the preview of
// frame 1 (whose scene frame the export drew without it) shows it.
TEST_F(PreviewExport, ASceneFrameDrawnWithoutAPictureTheBudgetLeftOutIsKeptForNoOtherFrame)
{
    const std::string dir = TestKit::tempDir();
    const std::string picture = dir + "/large.png", project = dir + "/left_out.vmp2";
    ASSERT_EQ(TestKit::runCommand("convert -size 1000x1000 xc:blue PNG32:'" + picture + "'"), 0);
    TestKit::writeFile(project, twoSceneProject("[0]\r\nlayer=0\r\nscene=0\r\nframe=0,1\r\n[0.0]\r\neffect.name=シーン\r\n"
                                    "シーン=1\r\n[0.1]\r\neffect.name=標準描画\r\n"
                                    "[1]\r\nlayer=0\r\nscene=1\r\nframe=0,1\r\n[1.0]\r\neffect.name=画像ファイル\r\n"
                                    "ファイル=" + picture + "\r\n[1.1]\r\neffect.name=標準描画\r\n"));
    auto blue = [](const Media::ImageBuffer& image) {
        const uint8_t* p = image.row(image.height / 2) + size_t(image.width / 2) * 4;
        return p[3] >= 250 && p[0] >= 247 && p[1] <= 8 && p[2] <= 8;
    };
    Cache::ImageCache& images = *Cache::CacheService::Get()->imageCache;
    images.setPictureMemorySize(1);
    const uint64_t leftOut = Media::PictureMemory::lastLeftOut().count;
    ASSERT_TRUE(edit->loadProject(System::fromLocalPath(project), false, true));
    scene = edit->currentScene.get();
    const std::shared_ptr<const Media::ImageBuffer> without = shownFrame(0);
    ASSERT_TRUE(without);
    EXPECT_FALSE(blue(*without)) << "the picture was drawn past the budget";
    const Media::PictureMemory::LeftOut told = Media::PictureMemory::lastLeftOut();
    ASSERT_GT(told.count, leftOut) << "the frame was drawn with no picture left out";
    EXPECT_EQ(told.path, System::fromLocalPath(picture));

    TestKit::LogCapture log;
    ASSERT_TRUE(exportScene(dir + "/left_out.avi"));
    EXPECT_TRUE(log.contains("the picture " + picture + " does not fit at frame "))
        << "the export wrote the scene without its picture\n" << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("export file complete"));

    images.setPictureMemorySize(256);
    edit->setCursorFrame(1);
    const std::shared_ptr<const Media::ImageBuffer> with = shownFrame(1);
    ASSERT_TRUE(with);
    EXPECT_TRUE(blue(*with)) << "the preview showed a scene frame drawn without the picture";
}

TEST_F(PreviewExport, EveryFrameRenderedForThePreviewPlaybackAndAnExportIsLogged)
{
    ASSERT_TRUE(openMovieProject("testsrc2=s=320x180:r=30 -t 3 -c:v rawvideo -pix_fmt bgr24", SceneWidth,
                                 SceneHeight, 89));
    Render::MoviePlayer& player = Render::RenderService::Get()->player;
    // The log's output is swapped without a lock: each capture begins and
    // ends while nothing renders (requests come from this thread only).
    auto quiet = [&] {
        worker->requestThread.wait();
        worker->objectThread.wait();
        worker->readBackThread.wait();
        Cache::CacheService::Get()->imageCache->cache.waitForLoads();
    };
    auto logged = [](const TestKit::LogCapture& log, int frame) {
        return log.contains("VERBOSE|Render::RenderVideoWorker::renderFrame|rendered video frame [" +
                            std::to_string(frame) + "] ");
    };
    quiet();
    {
        TestKit::LogCapture log;
        edit->setCursorFrame(3);
        EXPECT_TRUE(showCursorFrame());
        quiet();
        EXPECT_TRUE(logged(log, 3)) << "the preview";
    }
    {
        TestKit::LogCapture log;
        notePlaybackFrames();
        clickPlayButton();
        // The first frame may be the one made ahead while paused.
        Platform::Ui::processMessagesUntil([&] { return playbackShown.size() >= 3 || !player.isPlaying(); }, 20000);
        player.stop(true);
        quiet();
        EXPECT_GE(playbackShown.size(), 3u);
        for (size_t i = 1; i < playbackShown.size(); ++i)
            EXPECT_TRUE(logged(log, playbackShown[i])) << "playback, frame " << playbackShown[i];
    }
    {
        TestKit::LogCapture log;
        scene->frameSelectionStart = 0; // the export's range
        scene->frameSelectionEnd = 9;
        EXPECT_TRUE(exportScene(TestKit::tempDir() + "/logged.avi"));
        quiet();
        for (int frame = 0; frame <= 9; ++frame)
            EXPECT_TRUE(logged(log, frame)) << "the export, frame " << frame;
    }
}
