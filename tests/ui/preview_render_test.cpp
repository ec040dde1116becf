// The preview pane with the real renderer on the software GPU (validation on)
// and real widgets (offscreen): the frame at the cursor is rendered, handed
// over and painted where it belongs, region by region; a hidden pane asks for
// nothing; both clipboard copies read back as rendered.
#include "tests/ui/preview_fixture.h"

using namespace PreviewTest;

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
