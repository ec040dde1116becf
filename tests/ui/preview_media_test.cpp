// The preview of media with the real renderer and widgets: a movie that was
// away and comes back, playback from a loaded project and as the window
// grows, a sound device that stalls, and a preview and an export of scenes
// that share their frames.
#include "tests/ui/preview_fixture.h"

using namespace PreviewTest;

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
