#pragma once
// The preview pane's tests' fixtures: the real renderer on the software GPU
// (validation on) and real widgets (offscreen), with the media readers, the
// sound device and the export beside them.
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

namespace PreviewTest {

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
inline std::string twoSceneProject(const std::string& objects)
{
    const std::string scene = "\r\nvideo.width=320\r\nvideo.height=180\r\nvideo.rate=30\r\nvideo.scale=1\r\n"
                              "audio.rate=48000\r\n";
    return "[project]\r\n[scene.0]\r\nscene=0\r\nname=Root" + scene + "[scene.1]\r\nscene=1\r\nname=Inner" +
           scene + objects;
}

} // namespace PreviewTest
