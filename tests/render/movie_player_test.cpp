// The preview player on the graphics device and the timed null sound device,
// paced by the main loop as in the program: read-ahead lengths, playing to
// the end, stopping back to the cursor or at the frame shown, edits stopping
// playback, recovery from a voice that ran dry, the level meters, a scene
// slower than one frame a second, and waveform builds giving way to playback.
#include "media/xaudio2_service.h"
#include "platform/audio/audio.h"
#include "platform/ui/main_thread.h"
#include "project/edit/update_section.h"
#include "render/movie_player.h"
#include "tests/render/media_cache_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/effect/built_in_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

using namespace RenderTest;

namespace {

void registerPlayerEffects(Effect::EffectService& s)
{
    registerRenderEffects(s);
    s.registerEffect<AudioTest::TestSound>();
    s.registerEffect<AudioTest::TestSoundOutput>();
}

class Player : public RenderFixture {
protected:
    // As the render fixture, with the sound service (null device) before the
    // render service, whose player takes it at construction.
    void SetUp() override
    {
        GpuFixture::SetUp();
        Platform::Ui::initializeApplication();
        Platform::Audio::useNullDevice(true);
        services.acquire<Event::EventService>();
        services.acquire<Media::XAudio2Service>();
        EffectTest::acquireEffects(services, {registerPlayerEffects, nullptr});
        services.acquire<Undo::UndoService>();
        edit = services.acquire<Edit::EditService>();
        services.acquire<Render::RenderService>();
        worker = &Render::RenderService::Get()->videoWorker;
        player = &Render::RenderService::Get()->player;
        // Commands an earlier test of this process left for the main thread
        // (a failed render's exception) are not this test's.
        for (bool pending = true; pending;) {
            try {
                Platform::Ui::processMessages(0);
                pending = false;
            } catch (const std::exception&) {
            }
        }
        project = &edit->project;
        useScene(edit->currentScene.get());
        scene->audioRate = 48000;
    }
    void TearDown() override
    {
        if (player->isPlaying())
            player->stop(true);
        RenderFixture::TearDown();
        Platform::Audio::useNullDevice(false);
    }

    AudioTest::TestSound* sound(int start, int end, AudioTest::Signal signal)
    {
        auto& object = scene->createObject(AudioTest::TestSound::Name, 1, start, end);
        auto* effect = dynamic_cast<AudioTest::TestSound*>(object->effects[0].get());
        effect->signal = std::move(signal);
        return effect;
    }
    bool runUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return Platform::Ui::processMessagesUntil(done, timeoutMs);
    }
    size_t meterRecords()
    {
        std::lock_guard lock(player->meterMutex);
        return player->meterQueue.size();
    }

    Render::MoviePlayer* player = nullptr;
};

TEST_F(Player, ReadAheadAndMeterWindowsFollowTheRateAndBufferTime)
{
    struct Case {
        int bufferTime, rate, scale;
        int videoAhead, audioAhead, holdFrames, rmsWindow;
        float decay;
    };
    const Case cases[] = {
        {500, 30, 1, 15, 30, 90, 12, 2.0f},
        {0, 30, 1, 2, 30, 90, 12, 2.0f},
        {2000, 60, 1, 120, 120, 180, 24, 1.0f},
        {500, 1, 3, 2, 2, 1, 1, 60.0f}, // a third of a frame a second
    };
    image(0, 0, 9, {1, 0, 0, 1});
    scene->updateLayerObject();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.scale) + " " + std::to_string(c.bufferTime));
        {
            // As an edit does: the write waits for renders the last play left in flight.
            Edit::UpdateSection update(*edit);
            scene->videoRate = c.rate;
            scene->videoScale = c.scale;
        }
        player->bufferTime = c.bufferTime;
        player->play(false);
        EXPECT_EQ(player->videoAhead, c.videoAhead);
        EXPECT_EQ(player->audioAhead, c.audioAhead);
        EXPECT_EQ(player->meterLeft.holdFrames, c.holdFrames);
        EXPECT_EQ(player->meterLeft.decayPerFrame, c.decay);
        EXPECT_EQ(player->rmsRight.windowSize, c.rmsWindow);
        player->stop(true);
    }
}

TEST_F(Player, PlaysToTheEndAndStopsThere)
{
    // Red up to frame 6, blue after: each frame shown comes with its own picture.
    image(0, 0, 6, {1, 0, 0, 1});
    image(0, 7, 14, {0, 0, 1, 1});
    scene->updateLayerObject();
    std::vector<int> shown;
    Event::EventService::Get()->videoFrameRendered.push_back([&](Render::RenderTaskType type, int frame) {
        EXPECT_EQ(type, Render::RenderTaskType::Playback);
        shown.push_back(frame);
        const std::shared_ptr<const Media::ImageBuffer>& picture = player->shownPicture();
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->format, Media::Format::B8G8R8A8Unorm);
        ASSERT_EQ(picture->width, uint32_t(Width));
        const uint8_t* centre = picture->row(Height / 2) + 4 * (Width / 2);
        const std::vector<uint8_t> expected = frame <= 6 ? std::vector<uint8_t>{0, 0, 255, 255}
                                                         : std::vector<uint8_t>{255, 0, 0, 255};
        EXPECT_EQ(std::vector<uint8_t>(centre, centre + 4), expected) << frame;
        EXPECT_EQ(picture->row(0)[3], 0) << frame; // outside the picture: transparent
    });
    std::vector<bool> states;
    Event::EventService::Get()->playStateChanged.push_back([&](bool playing) { states.push_back(playing); });
    for (int cursor : {0, 14}) {
        SCOPED_TRACE(cursor);
        shown.clear();
        scene->cursorFrame = cursor;
        // The clock waits for the whole read-ahead (the range here), so no
        // frame falls behind it before it is rendered, however busy the machine.
        player->play(true);
        EXPECT_TRUE(scene->playing);
        player->play(false); // nothing while playing
        ASSERT_TRUE(runUntil([&] { return !player->isPlaying(); }));
        EXPECT_EQ(scene->cursorFrame, 14);
        EXPECT_FALSE(scene->playing);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), 14);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        const auto& seen = player->statistics;
        EXPECT_EQ(int(shown.size()), seen.shown);
        EXPECT_EQ(seen.discarded, 0);
        EXPECT_EQ(seen.shown + seen.dropped, 15 - cursor);
        EXPECT_FALSE(player->shownPicture()); // let go once stopped
    }
    EXPECT_EQ(states, (std::vector<bool>{true, false, true, false}));
}

TEST_F(Player, TheClockStartsWithTheFirstFrameOrOnceTheReadAheadIsRendered)
{
    // The pictures from frame 1 on are held while the first frame is ready.
    // Played at once, frame 0 shows while they are held, as soon as it is
    // ready: the lead-in is made longer than the test, so only frame 0 being
    // ready can start the clock. With fillBufferFirst nothing shows until the
    // read-ahead is rendered. Either way the sound is there from the start.
    Sync::Event release{nullptr};
    std::atomic<bool> holding{true};
    struct Opener {
        Sync::Event& event;
        ~Opener() { event.set(); } // a failed assertion never leaves the object thread held
    } opener{release};
    image(0, 0, 0, {1, 0, 0, 1});
    image(0, 1, 29, {0, 0, 1, 1}).image->onInput = [&] {
        if (holding.load())
            release.wait();
    };
    sound(0, 29, [](int64_t, int) { return 0.25f; });
    scene->updateLayerObject();
    player->bufferTime = 1000; // 30 frames ahead: the whole scene
    std::vector<int> shown;
    Event::EventService::Get()->videoFrameRendered.push_back(
        [&](Render::RenderTaskType, int frame) { shown.push_back(frame); });
    auto firstFrameReady = [&] {
        std::lock_guard lock(player->videoMutex);
        return !player->videoQueue.empty() && player->videoQueue.front().frame == 0 &&
               player->videoQueue.front().ticket->finished();
    };
    for (bool fillBufferFirst : {false, true}) {
        SCOPED_TRACE(fillBufferFirst);
        shown.clear();
        release.reset();
        holding = true;
        scene->cursorFrame = 0;
        player->leadIn = 600;
        player->play(fillBufferFirst);
        if (!fillBufferFirst) {
            ASSERT_TRUE(runUntil([&] { return !shown.empty(); }, 60000)) << "the clock waited for the read-ahead";
            EXPECT_EQ(shown, std::vector<int>{0});
        } else {
            ASSERT_TRUE(runUntil(firstFrameReady, 10000));
            runUntil([] { return false; }, 200);
            EXPECT_TRUE(shown.empty());
        }
        holding = false;
        release.set();
        ASSERT_TRUE(runUntil([&] { return !player->isPlaying(); }));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), 0);
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        if (fillBufferFirst) {
            EXPECT_EQ(shown.back(), 29); // rendered ahead: none falls behind the clock
        }
        EXPECT_EQ(player->statistics.underruns, 0);
    }
}

TEST_F(Player, APreparedStartShowsAtOnceUnlessTheSceneOrTheFrameChanged)
{
    // Red until frame 4, blue after, with sound. A start made ahead for the
    // cursor frame shows at once at play, with its sound playing; one made for
    // another frame, or before an edit or a change of scene, is not used: the
    // first frame then comes from the render, as the scene now is.
    auto first = image(0, 0, 4, {1, 0, 0, 1});
    image(0, 5, 29, {0, 0, 1, 1});
    sound(0, 29, [](int64_t, int) { return 0.25f; });
    scene->updateLayerObject();
    std::vector<int> shown;
    std::vector<uint8_t> firstCentre;
    Event::EventService::Get()->videoFrameRendered.push_back([&](Render::RenderTaskType, int frame) {
        shown.push_back(frame);
        if (shown.size() == 1) {
            const uint8_t* centre = player->shownPicture()->row(Height / 2) + 4 * (Width / 2);
            firstCentre.assign(centre, centre + 4);
        }
    });
    Media::XAudio2Service& voice = *Media::XAudio2Service::Get();
    const std::vector<uint8_t> red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255};
    struct Case {
        const char* name;
        int preparedAt, playedAt;
        std::function<void()> change;
        bool atOnce;
        std::vector<uint8_t> colour;
    };
    const Case cases[] = {
        {"the cursor frame", 0, 0, nullptr, true, red},
        {"a frame in the blue part", 7, 7, nullptr, true, blue},
        {"another frame", 0, 7, nullptr, false, blue},
        {"an edit after it was made",
         0,
         0,
         [&] {
             Edit::UpdateSection update(*edit);
             first.image->colour = {0, 1, 0, 1};
         },
         false,
         green},
        {"a scene change after it was made", 0, 0, [&] { Event::EventService::Get()->sceneChanged(scene->id); },
         false, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        scene->cursorFrame = c.preparedAt;
        player->prepareStart();
        ASSERT_TRUE(runUntil([&] { return player->startPrepared(); }, 10000));
        if (c.change)
            c.change();
        scene->cursorFrame = c.playedAt;
        player->play(false);
        if (c.atOnce) {
            EXPECT_EQ(shown, std::vector<int>{c.playedAt}) << "not shown at play";
            EXPECT_TRUE(voice.playing) << "the sound did not start with the picture";
        } else {
            EXPECT_TRUE(shown.empty()) << "a start made for another picture was shown";
            ASSERT_TRUE(runUntil([&] { return !shown.empty(); }, 10000));
            EXPECT_EQ(shown.front(), c.playedAt);
        }
        EXPECT_EQ(firstCentre, c.colour);
        EXPECT_FALSE(player->startPrepared());
        player->stop(true);
    }
}

TEST_F(Player, TheLastFrameShowsForItsWholeTimeAtAnyRate)
{
    // Playback ends at the end of the last frame's time, once the sound it
    // holds is played: at 5 frames a second the last frame shows 0.2 s.
    image(0, 0, 2, {1, 0, 0, 1});
    sound(0, 2, [](int64_t, int) { return 0.25f; });
    scene->updateLayerObject();
    double stoppedAt = 0;
    Event::EventService::Get()->playStateChanged.push_back([&](bool playing) {
        if (!playing)
            stoppedAt = player->getClock();
    });
    for (int rate : {5, 30}) {
        SCOPED_TRACE(rate);
        scene->videoRate = rate;
        scene->cursorFrame = 2;
        player->play(true);
        ASSERT_TRUE(runUntil([&] { return !player->isPlaying(); }));
        EXPECT_EQ(player->statistics.shown, 1);
        const double end = 3.0 / rate;
        EXPECT_GE(stoppedAt, end);
        EXPECT_LT(stoppedAt, end + 0.25 + 0.2) << "waited on past the last frame";
        EXPECT_EQ(scene->cursorFrame, 2);
    }
}

TEST_F(Player, AFrameThatFailsIsSkippedAndPlaybackGoesOn)
{
    image(0, 0, 14, {1, 0, 0, 1});
    Placed broken = image(1, 5, 5, {0, 1, 0, 1});
    addFilter(broken.object, "broken")->prepareThrows = true;
    scene->updateLayerObject();
    std::vector<int> shown;
    Event::EventService::Get()->videoFrameRendered.push_back(
        [&](Render::RenderTaskType, int frame) { shown.push_back(frame); });
    player->play(true);
    // The failure reaches the main loop as an error, as every failed render does.
    int failures = 0;
    for (bool ended = false; !ended;) {
        try {
            ASSERT_TRUE(runUntil([&] { return !player->isPlaying(); }));
            ended = true;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("prepare failed"), std::string::npos) << e.what();
            ++failures;
        }
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 5), 0);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), 14);
    const auto& seen = player->statistics;
    EXPECT_EQ(seen.shown + seen.dropped + seen.discarded, 14); // all but the failed frame
    EXPECT_EQ(scene->cursorFrame, 14);
}

TEST_F(Player, StopReturnsToTheCursorOrKeepsTheFrameShown)
{
    image(0, 0, 299, {1, 0, 0, 1});
    scene->updateLayerObject();
    for (bool returnToCursor : {true, false}) {
        SCOPED_TRACE(returnToCursor);
        scene->cursorFrame = 5;
        player->play(false);
        ASSERT_TRUE(runUntil([&] { return player->statistics.shown >= 3; }));
        player->stop(returnToCursor);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(scene->cursorFrame, returnToCursor ? 5 : scene->playFrame);
        EXPECT_GE(scene->playFrame, 7);
        EXPECT_TRUE(player->videoQueue.empty());
        EXPECT_TRUE(player->audioQueue.empty());
        EXPECT_EQ(meterRecords(), 0u);
    }
    // The display menu's toggles.
    Render::togglePlayStop(*player);
    EXPECT_TRUE(player->isPlaying());
    Render::togglePlayStop(*player);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(Player, StopEndsOnlyThePlayersOwnRequestsAndWaitsForNone)
{
    // Something holds a render thread from the start of playback, so frames
    // and sound are in flight: the player's own picture or sound, or a preview
    // or export request made meanwhile (a frame past the player's range:
    // layer 1 draws it, layer 3 sounds it). The stop returns at once and cancels every request of the
    // player that had not finished; none of its frames draws afterwards but
    // the step running then; the other request is not cancelled and ends done.
    enum Holder { PlayersPicture, PlayersSound, PreviewFrame, ExportFrame, ExportSound };
    struct Gate {
        std::atomic<int> armed{-1};
        Sync::Event reached{nullptr}, open{nullptr};
        void pass(int holder)
        {
            if (armed.compare_exchange_strong(holder, -1)) {
                reached.set();
                open.wait();
            }
        }
    };
    Gate gate;
    image(0, 0, 199, {1, 0, 0, 1}).image->onInput = [&] { gate.pass(PlayersPicture); };
    image(1, 200, 299, {0, 0, 1, 1}).image->onInput = [&] {
        gate.pass(PreviewFrame);
        gate.pass(ExportFrame);
    };
    auto sounding = [&](int layer, int start, int end, Holder holder) {
        auto& object = scene->createObject(AudioTest::TestSound::Name, layer, start, end);
        dynamic_cast<AudioTest::TestSound&>(*object->effects[0]).signal = [&gate, holder](int64_t, int) {
            gate.pass(holder);
            return 0.25f;
        };
    };
    sounding(2, 0, 199, PlayersSound);
    sounding(3, 200, 299, ExportSound);
    scene->updateLayerObject();
    Render::RenderService* render = Render::RenderService::Get();
    using State = Render::RenderTicket::State;

    for (Holder holder : {PlayersPicture, PlayersSound, PreviewFrame, ExportFrame, ExportSound}) {
        SCOPED_TRACE(holder);
        scene->cursorFrame = 0;
        gate.reached.reset();
        gate.open.reset();
        gate.armed = holder;
        player->play(false);
        std::shared_ptr<Render::RenderTicket> other;
        if (holder == PreviewFrame || holder == ExportFrame)
            other = render->videoWorker.requestFrameImage(
                holder == PreviewFrame ? Render::RenderTaskType::Preview : Render::RenderTaskType::Single, 250, {});
        else if (holder == ExportSound)
            other = render->audioWorker.requestRenderingAudio(Render::RenderTaskType::Single, 250, nullptr);
        ASSERT_TRUE(runUntil([&] { return gate.reached.wait(0); }));
        // The whole read-ahead of what is held queues up behind it.
        if (holder == PlayersSound || holder == ExportSound)
            ASSERT_TRUE(runUntil([&] { return int(player->audioQueue.size()) == player->audioAhead; }));
        else
            ASSERT_TRUE(runUntil([&] { return int(player->videoQueue.size()) == player->videoAhead; }));

        std::vector<std::shared_ptr<Render::RenderTicket>> own;
        for (const auto& e : player->videoQueue)
            own.push_back(e.ticket);
        for (const auto& e : player->audioQueue)
            own.push_back(e.ticket);
        // Should the stop wait for the held thread, the gate opens after a
        // minute, and the stop returns only after it did.
        std::thread opener([&] {
            if (!gate.open.wait(60000))
                gate.open.set();
        });
        player->stop(true);
        EXPECT_FALSE(gate.open.wait(0)) << "the stop waited for the held render";
        effectLog().take();
        int cancelled = 0;
        for (const auto& ticket : own) {
            EXPECT_TRUE(ticket->state() == State::Done || ticket->state() == State::Cancelled) << ticket->frame();
            cancelled += ticket->state() == State::Cancelled;
        }
        EXPECT_GT(cancelled, 0);
        gate.open.set();
        opener.join();

        for (const auto& ticket : own)
            EXPECT_TRUE(ticket->waitFor(20000)) << ticket->frame();
        if (other) {
            EXPECT_TRUE(other->wait());
        }
        render->videoWorker.requestThread.wait();
        render->videoWorker.objectThread.wait();
        render->videoWorker.readBackThread.wait();
        render->audioWorker.requestThread.wait();
        std::set<int> drawnAfter;
        for (const std::string& line : effectLog().take())
            if (size_t at = line.find(" L0 f"); at != std::string::npos)
                drawnAfter.insert(std::stoi(line.substr(at + 5)));
        EXPECT_LE(drawnAfter.size(), holder == PreviewFrame || holder == ExportFrame ? 0u : 1u);
    }
}

TEST_F(Player, AnEditStopsPlayback)
{
    image(0, 0, 299, {1, 0, 0, 1});
    scene->updateLayerObject();
    player->play(false);
    ASSERT_TRUE(runUntil([&] { return player->statistics.shown >= 1; }));
    {
        Edit::UpdateSection update(*edit);
        EXPECT_FALSE(player->isPlaying()); // stopped before the lock was taken
    }
    player->play(false);
    std::shared_ptr<Edit::Object> none;
    Event::EventService::Get()->editChanged(none);
    EXPECT_FALSE(player->isPlaying());
    player->play(false);
    Event::EventService::Get()->sceneChanged(scene->id);
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(Player, LevelMetersOfSilenceSquareWaveAndNegativeSound)
{
    // Left a full-scale square wave, right only negative.
    sound(0, 59, [](int64_t s, int channel) { return channel == 0 ? (s % 2 ? 1.0f : -1.0f) : -1.0f; });
    image(0, 0, 200, {1, 0, 0, 1});
    scene->updateLayerObject();
    // The read-ahead is rendered before the clock starts: a machine slower than
    // the clock underruns, and an underrun forgets the meters shown so far.
    player->play(true);
    ASSERT_TRUE(runUntil([&] { return meterRecords() >= 14; }));
    std::deque<Render::MeterRecord> records;
    {
        std::lock_guard lock(player->meterMutex);
        records = player->meterQueue;
    }
    player->stop(true);
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.frame < b.frame; });
    for (size_t k = 0; k < 14; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(records[k].frame, int(k));
        EXPECT_EQ(records[k].left.level, 0.0f);
        EXPECT_EQ(records[k].left.hold, 0.0f);
        EXPECT_EQ(records[k].right.level, -60.0f);
        EXPECT_EQ(records[k].left.unused, -60.0f);
        // The RMS window holds 12 frames at 30 fps: full from the twelfth on.
        const double rms = k >= 11 ? 0.0 : 20 * std::log10(std::sqrt((k + 1) / 12.0));
        EXPECT_NEAR(records[k].left.rms, rms, 1e-4);
        EXPECT_NEAR(records[k].right.rms, rms, 1e-4);
    }

    // Silence: -60 everywhere.
    scene->cursorFrame = 100;
    player->play(false);
    ASSERT_TRUE(runUntil([&] { return meterRecords() >= 3; }));
    std::lock_guard lock(player->meterMutex);
    for (const Render::MeterRecord& r : player->meterQueue)
        for (const auto* ch : {&r.left, &r.right}) {
            EXPECT_EQ(ch->level, -60.0f);
            EXPECT_EQ(ch->rms, -60.0f);
            EXPECT_EQ(ch->hold, -60.0f);
        }
}

TEST_F(Player, SoundRestartsASecondLaterWhenTheVoiceRunsDry)
{
    // The sound of frame 20 on renders only once the voice has run dry.
    Sync::Event slowRender{nullptr};
    std::atomic<bool> held{false};
    sound(0, 299, [&](int64_t s, int) {
        if (s >= 20 * 1600 && !held.exchange(true))
            slowRender.wait();
        return 0.5f;
    });
    image(0, 0, 299, {1, 0, 0, 1});
    scene->updateLayerObject();
    Media::XAudio2Service* audio = Media::XAudio2Service::Get();
    player->play(false);
    // Once the sound before frame 20 is queued in the voice and played out,
    // the slow render finishes.
    Platform::Audio::Voice* voice = audio->sourceVoice.get();
    ASSERT_TRUE(voice);
    std::atomic<bool> stopWatching{false};
    std::thread watcher([&] {
        while (!stopWatching.load() && !(held.load() && voice->buffersQueued() > 0))
            std::this_thread::yield();
        while (!stopWatching.load() && voice->buffersQueued() > 0)
            std::this_thread::yield();
        slowRender.set();
    });
    const bool recovered = runUntil([&] { return player->statistics.underruns >= 1; }, 30000);
    const int restartFrame = player->nextAudioFrame;
    const int shownBefore = player->statistics.shown;
    stopWatching = true;
    watcher.join();
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(player->isPlaying()); // the picture goes on
    EXPECT_GT(restartFrame, 20);
    EXPECT_GT(player->startTime, player->getClock());
    ASSERT_TRUE(runUntil([&] { return audio->playing && player->statistics.shown > shownBefore + 30; }, 30000));
    EXPECT_EQ(player->statistics.underruns, 1);
}

TEST_F(Player, PlaybackStartAbandonsAWaveformBuild)
{
    services.acquire<Media::ImageService>();
    auto* input = services.acquire<Plugin::InputService>();
    input->registerPlugin<CacheTest::ToneReader>();
    input->updateExtTypeList();
    auto* caches = services.acquire<Cache::CacheService>();
    CacheTest::ToneTable& table = CacheTest::toneTable();
    {
        std::lock_guard lock(table.mutex);
        table.tones[L"/m/long.tone"] = CacheTest::Tone{8000, 1, 8000 * 4, {}};
        table.audioReads = 0;
        table.readStarted.reset();
        table.gate = std::make_shared<Sync::Event>(nullptr);
    }
    image(0, 0, 299, {1, 0, 0, 1});
    scene->updateLayerObject();
    Cache::WaveformCache& waveforms = *caches->waveformCache;
    TestKit::finishWithin(30000, [&] {
        EXPECT_FALSE(waveforms.getWaveform(L"/m/long.tone", 0));
        table.readStarted.wait();
        player->play(false);
        table.gate->set();
        waveforms.cache.worker.wait();
        EXPECT_FALSE(waveforms.cache.find({L"/m/long.tone", 0}));
        EXPECT_EQ(table.audioReads, 1);
        player->stop(true);
        table.gate.reset();
        EXPECT_FALSE(waveforms.getWaveform(L"/m/long.tone", 0));
        waveforms.cache.worker.wait();
        EXPECT_TRUE(waveforms.getWaveform(L"/m/long.tone", 0));
    }, "waveform and playback");
}

} // namespace
