// Exports through the real render path on the software driver: the job's
// ranges, read-ahead and sample windows, the output service's run of an
// export with the headless dialogs answering, and the files the AVI, PNG and
// JPEG writers leave, read by ffprobe, ffmpeg and ImageMagick.
#include "core/module_trust_list.h"
#include "core/text.h"
#include "io/export/output_file.h"
#include "io/output/avi_file_save.h"
#include "io/output/image_file_save.h"
#include "io/output/output_plugin.h"
#include "io/output/output_service.h"
#include "io/plugin/external_output_plugin.h"
#include "media/audio_buffer.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "render/cache/cache_service.h"
#include "render/render_service.h"
#include "tests/io/export_step.h"
#include "tests/io/io_fixture.h"
#include "tests/render/audio_fixture.h"
#include "tests/render/render_fixture.h"
#include "tests/support/test_support.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/menus/output_service_host.h"
#include "ui/window/window_footer.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using Plugin::OutputFile;
using Plugin::OutputService;

namespace {

// Runs through the effect service's static list of built-in registrations while SetUp acquires
// that service, so createObject() can find the render tests' picture as well as a sound source
// with its output by name.
void registerExportEffects(Effect::EffectService& s)
{
    RenderTest::registerRenderEffects(s);
    s.registerEffect<AudioTest::TestSound>();
    s.registerEffect<AudioTest::TestSoundOutput>();
}

// A job that only fetches: the base of every writer.
class FetchJob : public OutputFile {
public:
    // save() writes nothing and reports success, so tests call the fetch methods on the job
    // directly. They set the selection, rates and objects on the scene first and construct the job
    // afterwards, then read startFrame, frameCount and lastFrame from it.
    FetchJob() : OutputFile(L"unused", false) {}
    bool save() override { return true; }
};

// Brings up the services an export needs on one stack, with a small scene and an output host whose
// dialogs are answered by code. Tests add pictures and sounds to the scene and then either fetch
// from a job directly or run a writer through exportTo().
class Export : public TestKit::GpuFixture {
protected:
    static constexpr int Width = 64, Height = 36;

    void SetUp() override
    {
        GpuFixture::SetUp();
        Platform::Ui::initializeApplication();
        services.acquire<Setting::SettingService>();
        services.acquire<Event::EventService>();
        // The main window, whose input an export locks and whose footer shows its progress.
        services.acquire<Window::WindowMouseService>();
        services.acquire<Window::WindowService>();
        services.acquire<Cache::CacheService>();
        // The list is static and ends with a null entry. It is filled just for the acquire that
        // reads it and emptied right after, so a later test does not inherit these registrations.
        Effect::EffectService::builtInEffects = {registerExportEffects, nullptr};
        services.acquire<Effect::EffectService>();
        Effect::EffectService::builtInEffects = {};
        services.acquire<Undo::UndoService>();
        edit = services.acquire<Edit::EditService>();
        services.acquire<Render::RenderService>();
        // The flag has to be set before SetUp runs, so a derived fixture sets it in its
        // constructor. The trust list is acquired ahead of the output service so that it is
        // already there when the writers are gathered.
        if (withTrustList)
            services.acquire<Plugin::ModuleTrustList>();
        output = services.acquire<OutputService>();
        Plugin::OutputHost::install(&host);
        scene = edit->currentScene.get();
        // A 64x36 frame keeps rendering and decoding short. At 48000 Hz and 30 frames a second a
        // frame holds 48000 / 30 = 1600 samples, the number the sample checks below are built on.
        scene->width = Width;
        scene->height = Height;
        scene->audioRate = 48000;
    }
    void TearDown() override
    {
        // A test takes the failures it causes: one left posted would be
        // rethrown inside the next test's main loop.
        for (int taken = 0; taken < 16; ++taken) {
            // Each posted failure ends processMessages() by an exception with later messages
            // possibly still queued, so the call is repeated until one pass returns normally. The
            // bound of 16 keeps a message that fails again and again from hanging the teardown.
            try {
                Platform::Ui::processMessages();
                break;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "a posted failure was left for the next test: " << e.what();
            }
        }
        // The answerers are global and often hold references to locals of the test body that has
        // just ended, so they are cleared before anything else can call them. The host goes next,
        // before the services it works with are released.
        Dialog::setSaveFileAnswerer({});
        Platform::Ui::setMessageBoxAnswerer({});
        Plugin::OutputHost::install(nullptr);
        services.releaseAll();
        GpuFixture::TearDown();
    }

    // Adds a full-frame picture of one colour. Both start and end are inclusive, so picture(0, 15,
    // ...) covers 16 frames. The returned pointer is borrowed from the scene object, and tests use
    // it to change the size or hook onInput. Pictures that overlap in time are given different
    // layers.
    RenderTest::TestImage* picture(int start, int end, const TestKit::Pixel& colour, int layer = 0)
    {
        auto& object = scene->createObject(RenderTest::TestImage::Name, layer, start, end);
        auto* image = dynamic_cast<RenderTest::TestImage*>(object->effects[0].get());
        image->colour = colour;
        image->width = Width;
        image->height = Height;
        return image;
    }
    void sound(int start, int end, AudioTest::Signal signal)
    {
        // Layer 5 keeps the sound clear of the pictures, which the tests using it place on layer
        // 0.
        auto& object = scene->createObject(AudioTest::TestSound::Name, 5, start, end);
        dynamic_cast<AudioTest::TestSound*>(object->effects[0].get())->signal = std::move(signal);
    }

    // Starts an export through the writer into path and runs the main loop until it ended.
    void exportTo(int writer, const std::string& path)
    {
        // The objects were added directly to the scene, so its layer data is refreshed before a
        // job reads it. A failed ASSERT here returns from exportTo() alone: the calling test goes
        // on and meets the missing or partial file in its own checks.
        scene->updateLayerObject();
        ASSERT_TRUE(IoTest::exportThrough(*output, writer, path, 120000));
    }

    bool withTrustList = false; // the writers then include the trusted modules of %Plugin%
    // Owns the services. The edit, scene and output pointers below are borrowed from it and are
    // dead once TearDown has called releaseAll().
    System::ServiceStack services;
    Dialog::OutputServiceHost host;
    Edit::EditService* edit = nullptr;
    Edit::Scene* scene = nullptr;
    OutputService* output = nullptr;
};

} // namespace

TEST_F(Export, RangeFollowsTheSelectionWithinTheScene)
{
    struct Case {
        int selectionStart, selectionEnd;
        int start, count;
    };
    picture(0, 15, {1, 0, 0, 1});
    scene->updateLayerObject();
    scene->videoRate = 30;
    scene->videoScale = 1;
    // The picture ends at frame 15. Without a complete selection the whole scene is taken, 0..15
    // or 16 frames, even when just the start is set. 10..20 is cut to 10..15, which is 6 frames.
    // 30..40 lies past the end, so both ends are held to 15 and one frame remains.
    for (const Case c : {Case{-1, -1, 0, 16}, Case{5, -1, 0, 16}, Case{10, 20, 10, 6}, Case{30, 40, 15, 1},
                         Case{3, 3, 3, 1}}) {
        scene->frameSelectionStart = c.selectionStart;
        scene->frameSelectionEnd = c.selectionEnd;
        FetchJob job;
        EXPECT_EQ(job.startFrame, c.start) << c.selectionStart << ".." << c.selectionEnd;
        EXPECT_EQ(job.frameCount, c.count) << c.selectionStart << ".." << c.selectionEnd;
        // The sound range follows the frame range at 48000 * 1 / 30 = 1600 samples a frame: a
        // start at frame 10 with 6 frames gives sample 16000 and 9600 samples. The cast comes
        // first so that the product is formed in 64 bits.
        EXPECT_EQ(job.audioStart, int64_t(c.start) * 1600);
        EXPECT_EQ(job.audioSampleCount, int64_t(c.count) * 1600);
    }
}

TEST_F(Export, FramesAreHeldToTheSceneAndFetchedAheadByHalfTheDepth)
{
    // The two colours tell which frame came back: a request for -5 has to be held to frame 0 and
    // give green, one for 500 has to be held to frame 101 and give blue.
    picture(0, 0, {0, 1, 0, 1});
    picture(1, 101, {0, 0, 1, 1});
    scene->updateLayerObject();
    FetchJob job;
    ASSERT_EQ(job.lastFrame, 101);
    TestKit::finishWithin(120000, [&] {
        // Frame 0 is green, every later one blue (B8G8R8A8 bytes).
        auto first = job.getVideoFrame(-5, Media::Format::B8G8R8A8Unorm, false);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->row(0)[1], 255);
        // A frame the writer still holds stays in the cache whatever its depth.
        first.reset();
        auto last = job.getVideoFrame(500, Media::Format::B8G8R8A8Unorm, false);
        ASSERT_TRUE(last);
        EXPECT_EQ(last->row(0)[0], 255);

        // Half of depth 4 is 2, so fetching frame 100 reads ahead towards 101 and 102. Frame 102
        // lies past the last frame and is left out, which leaves 100 and 101 in the cache.
        job.setVideoReadAhead(4);
        job.getVideoFrame(100, Media::Format::B8G8R8A8Unorm, false);
        // The read-ahead runs on the cache's own worker. Without this wait the keys could be
        // listed before frame 101 has arrived.
        output->frameCache.worker.wait();
        auto keys = output->frameCache.keys();
        EXPECT_EQ(std::set<int>(keys.begin(), keys.end()), (std::set<int>{100, 101}));
    }, "frames");

    struct Depth {
        int asked, kept;
    };
    // The depth is held to 1..64: 0 and -3 become 1, 100000 becomes 64. Both setters are called
    // because the frame cache and the audio cache keep separate limits.
    for (const Depth d : {Depth{0, 1}, Depth{-3, 1}, Depth{4, 4}, Depth{64, 64}, Depth{100000, 64}}) {
        job.setVideoReadAhead(d.asked);
        job.setAudioReadAhead(d.asked);
        EXPECT_EQ(job.getVideoReadAhead(), d.kept) << d.asked;
        EXPECT_EQ(output->frameCache.getLimit(), d.kept) << d.asked;
        EXPECT_EQ(output->audioCache.getLimit(), d.kept) << d.asked;
    }
}

TEST_F(Export, SampleWindowsTileTheFramesSound)
{
    struct Rates {
        int videoRate, videoScale, audioRate;
    };
    picture(0, 9, {1, 1, 1, 1});
    sound(0, 9, AudioTest::ramp());
    scene->updateLayerObject();
    // The first rate gives 1600 samples in each frame. The second gives 44100 * 1001 / 30000 =
    // 1471.47, so frames differ in length by a sample, and a window computed from one fixed frame
    // length would drift.
    for (const Rates r : {Rates{30, 1, 48000}, Rates{30000, 1001, 44100}}) {
        SCOPED_TRACE(std::to_string(r.videoRate) + "/" + std::to_string(r.videoScale));
        scene->videoRate = r.videoRate;
        scene->videoScale = r.videoScale;
        scene->audioRate = r.audioRate;
        TestKit::finishWithin(120000, [&] {
            Media::AudioBuffer out;
            // For each format (a job's writer keeps one: the read-ahead keys
            // frames by number), the sound of every frame, one after the other.
            for (const uint32_t format : {3u, 1u}) {
                FetchJob formatJob;
                // Bytes for one sample of both channels: tag 3 is 32-bit float, 2 * 4 = 8, and tag
                // 1 is 16-bit PCM, 2 * 2 = 4.
                const uint32_t bytes = format == 3 ? 8 : 4;
                std::string whole;
                for (int f = 0; f <= 9; ++f) {
                    auto a = formatJob.getAudioFrame(f, format);
                    ASSERT_TRUE(a);
                    // A frame's length is the distance between two rounded start positions, not a
                    // rounded length of its own. That makes neighbouring frames meet without a gap
                    // or an overlap, and their sum equal the job's total.
                    ASSERT_EQ(a->sampleCount, formatJob.frameSampleStart(f + 1) - formatJob.frameSampleStart(f)) << f;
                    whole.append(static_cast<const char*>(a->data.data), size_t(a->sampleCount) * bytes);
                }
                ASSERT_EQ(int64_t(whole.size()), formatJob.audioSampleCount * bytes);
                formatJob.setAudioReadAhead(4);
                // Windows tile the range exactly: of a size that fits no frame
                // (every frame cut), of a few frames and pieces (the frames they
                // take whole packed in place), and the whole range at once.
                for (const int64_t size : {int64_t(1000), int64_t(4000), formatJob.audioSampleCount}) {
                    SCOPED_TRACE(std::to_string(size) + " samples, format " + std::to_string(format));
                    int64_t at = 0;
                    while (at < formatJob.audioSampleCount) {
                        formatJob.getAudioSamples(out, at, size, format);
                        // The last window is cut at the end of the range instead of being padded.
                        // At 44100 Hz the range is about 14715 samples, so windows of 4000 end
                        // with one of about 2715.
                        const int64_t expected = std::min<int64_t>(size, formatJob.audioSampleCount - at);
                        ASSERT_EQ(out.sampleCount, expected) << at;
                        ASSERT_EQ(out.data.size, uint32_t(expected) * bytes) << at;
                        ASSERT_EQ(std::memcmp(out.data.data, whole.data() + at * bytes, size_t(expected) * bytes), 0)
                            << at;
                        at += expected;
                    }
                }
            }
            // The buffer still holds the last window of the loops above, so a count of 0 shows
            // that a negative start or size empties it and does not leave old samples behind.
            FetchJob job;
            job.getAudioSamples(out, -1, 100, 3);
            EXPECT_EQ(out.sampleCount, 0);
            job.getAudioSamples(out, 0, -100, 3);
            EXPECT_EQ(out.sampleCount, 0);
        }, "sound");
    }
}

TEST_F(Export, AFramesSoundIsMixedOnTheCallingThreadWhileTheAudioWorkerIsIdle)
{
    // The signal notes the thread each frame's sound is made on.
    std::mutex mutex;
    std::map<int64_t, std::thread::id> madeOn; // by the frame's first sample
    // Sample positions that are multiples of 1600 are first samples of a frame, so one entry is
    // noted per frame, on channel 0 only. The lock is needed because the signal may run on this
    // thread, the worker or the async caller. Making a frame again overwrites its entry.
    sound(0, 9, [&](int64_t sample, int channel) {
        if (channel == 0 && sample % 1600 == 0) {
            std::lock_guard lock(mutex);
            madeOn[sample] = std::this_thread::get_id();
        }
        // The ramp repeats after 997 samples, which does not divide 1600. Consecutive frames
        // therefore begin at different values, and sound from the wrong frame would not pass the
        // byte comparison.
        return float(sample % 997) / 997.0f;
    });
    auto* prepared = dynamic_cast<AudioTest::TestSound*>(scene->createObject(AudioTest::TestSound::Name, 6, 8, 8)
                                                             ->effects[0].get());
    prepared->prepareThrows = true; // frame 8's plan throws
    scene->updateLayerObject();
    Render::RenderAudioWorker& worker = Render::RenderService::Get()->audioWorker;
    FetchJob job;
    // The same frame through the worker's request: bytes to compare with.
    auto viaWorker = [&](int frame) {
        // Passing no callback and blocking on the ticket makes this a plain synchronous request.
        // The format fields are filled in before convertTo() because they name the target: stereo
        // 32-bit float, 8 bytes a sample. A request that yields no block gives an empty string.
        auto ticket = worker.requestRenderingAudio(Render::RenderTaskType::Single, frame, nullptr);
        auto block = ticket->block();
        Media::AudioBuffer sound;
        sound.formatTag = 3;
        sound.bitsPerSample = 32;
        sound.blockAlign = 8;
        sound.channels = 2;
        if (block)
            sound.convertTo(*block);
        return std::string(static_cast<const char*>(sound.data.data), size_t(sound.sampleCount) * 8);
    };
    auto bytes = [](const std::shared_ptr<Media::AudioBuffer>& a) {
        return a ? std::string(static_cast<const char*>(a->data.data), size_t(a->sampleCount) * 8) : std::string();
    };
    TestKit::finishWithin(120000, [&] {
        // Idle: made right here, the same bytes as the worker makes.
        const std::string here = bytes(job.getAudioFrame(2, 3));
        {
            std::lock_guard lock(mutex);
            // Frame 2 begins at sample 2 * 1600 = 3200. This check has to come before
            // viaWorker(2), which makes the same frame on the worker and overwrites the noted
            // thread.
            ASSERT_EQ(madeOn.count(3200), 1u);
            EXPECT_EQ(madeOn[3200], std::this_thread::get_id());
        }
        EXPECT_EQ(here, viaWorker(2));
        // Two failed fetches would both give an empty string and compare equal, so the match above
        // counts only if there was sound.
        EXPECT_FALSE(here.empty());

        // Busy: a request holds the worker, so the frame goes through it.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // The callback runs on the audio worker and blocks there until the promise is set, which
        // keeps the worker busy for as long as the test needs.
        auto holder = worker.requestRenderingAudio(Render::RenderTaskType::Single, 0,
                                                   [released](int, Media::AudioBlockBuffer&) { released.wait(); });
        std::thread::id caller;
        // The fetch needs a thread of its own, since it cannot finish until this thread releases
        // the worker. It notes its own id so that the check below can show the sound was made
        // elsewhere. Reading that id is sound only after get() has returned.
        auto fetched = std::async(std::launch::async, [&] {
            caller = std::this_thread::get_id();
            return bytes(job.getAudioFrame(5, 3));
        });
        // Gives the fetch time to start and find the worker busy before the hold ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
        const std::string busy = fetched.get();
        holder->wait();
        {
            std::lock_guard lock(mutex);
            // Frame 5 begins at sample 5 * 1600 = 8000. The id must differ from the fetching
            // thread's, because a busy worker has to make the frame itself.
            ASSERT_EQ(madeOn.count(8000), 1u);
            EXPECT_NE(madeOn[8000], caller);
        }
        EXPECT_EQ(busy, viaWorker(5));

        // A plan that throws here gives no sound, and the frame is not left claimed.
        EXPECT_FALSE(job.getAudioFrame(8, 3));
        EXPECT_FALSE(job.getAudioFrame(8, 3));
        Media::AudioBuffer out;
        // The frame that gave no sound is asked for again as a window. It still has its full
        // length of 1600 samples, with silence in all 3200 floats of the two channels, so a failed
        // frame does not shift the sound after it.
        job.getAudioSamples(out, job.frameSampleStart(8), 1600, 3);
        ASSERT_EQ(out.sampleCount, 1600);
        const float* s = static_cast<const float*>(out.data.data);
        EXPECT_TRUE(std::all_of(s, s + 3200, [](float v) { return v == 0.0f; }));
    }, "sound");
    // Each failed plan reaches the main loop as an error, as every failed render does.
    int failures = 0;
    // processMessages() rethrows one posted failure at a time, so it is called until a pass ends
    // normally. A failure left here would be reported by TearDown. The count is checked just for
    // being at least 1.
    for (bool drained = false; !drained;) {
        try {
            Platform::Ui::processMessages();
            drained = true;
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("prepare failed"), std::string::npos) << e.what();
            ++failures;
        }
    }
    EXPECT_GE(failures, 1);
}

TEST_F(Export, AJobGoneLeavesNoReadAheadOfItsOwnToRun)
{
    picture(0, 9, {1, 1, 1, 1});
    scene->updateLayerObject();
    std::promise<void> hold;
    std::shared_future<void> held = hold.get_future().share();
    std::thread release;
    TestKit::finishWithin(120000, [&] {
        {
            FetchJob job;
            job.setVideoReadAhead(8);
            ASSERT_TRUE(job.getVideoFrame(0, Media::Format::B8G8R8A8Unorm, false)); // 0..4 loaded
            output->frameCache.worker.wait();
            // Another task holds the cache's worker, so the read-ahead of
            // frame 5 that the next call queues is still waiting when the job goes.
            output->frameCache.worker.request(1, [held] { held.wait(); });
            EXPECT_TRUE(job.getVideoFrame(1, Media::Format::B8G8R8A8Unorm, false)); // cached: no wait
            // The hold is released from another thread because this one leaves the scope meanwhile
            // and destroys the job. The 300 ms let that destruction begin while the request for
            // frame 5 is still queued behind the held task.
            release = std::thread([&hold] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                hold.set_value();
            });
        }
        output->frameCache.worker.wait();
        auto keys = output->frameCache.keys();
        // Depth 8 reads 4 frames ahead, so the first fetch loaded 0..4 and the second asked for
        // frame 5. Its absence after the worker has run dry shows that the queued load went with
        // the job.
        EXPECT_EQ(std::set<int>(keys.begin(), keys.end()), (std::set<int>{0, 1, 2, 3, 4}));
    }, "read-ahead");
    // An ASSERT that fails inside the lambda returns before the thread is started, hence the
    // check. Destroying a std::thread that is still joinable would terminate the program.
    if (release.joinable())
        release.join();
}

TEST(ExportProgress, TextAddsTheRemainingTimeAfter15SecondsAnd15Frames)
{
    struct Case {
        int done, total;
        uint64_t elapsed;
        const wchar_t* text;
    };
    // Both limits have to be met: 14 frames after 60 seconds and 50 frames after 14999 ms show no
    // estimate. At 15 frames in 15000 ms the rate is 1 frame a second, and the 15 frames left take
    // 15 seconds. A total of 0 gives 0.00% instead of a division by zero.
    for (const Case c : {Case{0, 0, 0, L"0.00% (0/0)"}, Case{1, 4, 1000, L"25.00% (1/4)"},
                         Case{14, 100, 60000, L"14.00% (14/100)"}, Case{50, 100, 14999, L"50.00% (50/100)"},
                         Case{15, 30, 15000, L"50.00% (15/30) | RemainingTime 00:00:15 (1.00fps)"}}) {
        EXPECT_EQ(OutputFile::Progress::formatText(c.done, c.total, c.elapsed), c.text);
    }
}

TEST_F(Export, AviExportIsReadByFfmpegFrameBySample)
{
    picture(0, 4, {1, 0, 0, 1});
    picture(5, 11, {0, 0, 1, 1});
    sound(0, 11, AudioTest::dc(0.25f, -0.5f));
    // Frames 2..8 are 7 frames that cross the change of colour at frame 5: three red ones and then
    // four blue ones.
    scene->frameSelectionStart = 2;
    scene->frameSelectionEnd = 8;
    auto* avi = dynamic_cast<Plugin::AviFileSave*>(output->writers[0].get());
    ASSERT_NE(avi, nullptr);
    const std::string path = IoTest::tempPath("export.avi");
    TestKit::LogCapture log;
    exportTo(0, path);
    EXPECT_TRUE(log.contains("export file complete"));
    EXPECT_TRUE(Window::WindowService::notifyIconShown);
    EXPECT_TRUE(Window::WindowService::Get()->isInputEnabled());
    // The shown flag is static and would carry over to later tests, some of which expect that no
    // balloon appeared.
    Window::WindowService::removeNotifyIcon();

    std::string video, audio;
    ASSERT_EQ(TestKit::runCommand("ffprobe -v error -select_streams v -count_frames -show_entries stream=codec_name,"
                                  "width,height,pix_fmt,r_frame_rate,nb_read_frames -of csv=p=0 '" + path + "'",
                                  &video),
              0);
    EXPECT_EQ(video, "rawvideo,64,36,bgr24,30/1,7\n");
    ASSERT_EQ(TestKit::runCommand("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,"
                                  "channels,nb_frames -of csv=p=0 '" + path + "'",
                                  &audio),
              0);
    // 7 frames at 1600 samples make 11200, which ffprobe reports as the frame count of a PCM
    // stream.
    EXPECT_EQ(audio, "pcm_s16le,48000,2,11200\n");
    IoTest::ffmpegDecode({path, path}, {"bgr24", ""});
    const auto frames = IoTest::ffmpegFrames(path, "bgr24", Width * Height * 3);
    ASSERT_EQ(frames.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        // Frames 2..4 red, 5..8 blue, in B, G, R order.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(frames[size_t(i)].data()) + (Height / 2 * Width + 3) * 3;
        EXPECT_EQ(p[0], i < 3 ? 0 : 255) << i;
        EXPECT_EQ(p[2], i < 3 ? 255 : 0) << i;
    }
    const auto samples = IoTest::ffmpegSamples(path);
    ASSERT_EQ(samples.size(), size_t(7 * 1600 * 2));
    // The samples are interleaved, left at even and right at odd positions. The step of 997 is
    // odd, so the check visits the two channels in turn. The tolerance is one step of the 16-bit
    // scale.
    for (size_t s = 0; s < samples.size(); s += 997) {
        EXPECT_NEAR(samples[s], s % 2 ? -0.5f : 0.25f, 1.0f / 32768) << s;
    }
}

// A YUY2 row holds whole pixel pairs: at an odd width the last pixel's pair
// is written whole, so the file shows the same picture as an RGB export.
TEST_F(Export, OddWidthYuy2ExportShowsTheRgbPicture)
{
    // At width 321 the last pixel, number 320, has no partner inside the picture. The three colour
    // channels differ, so a wrong shared colour value in that last pair would show in the
    // comparison with the RGB file.
    scene->width = 321;
    scene->height = 241;
    auto* image = picture(0, 1, {0.9f, 0.2f, 0.6f, 1});
    image->width = 321;
    image->height = 241;
    auto* avi = dynamic_cast<Plugin::AviFileSave*>(output->writers[0].get());
    ASSERT_NE(avi, nullptr);
    std::vector<std::string> paths;
    for (const wchar_t* type : {L"YUY2", L"RGB24bit"}) {
        avi->videoType = type;
        paths.push_back(IoTest::tempPath(type[0] == L'Y' ? "odd-yuy2.avi" : "odd-rgb.avi"));
        exportTo(0, paths.back());
        Window::WindowService::removeNotifyIcon();
    }
    IoTest::ffmpegDecode(paths, {"rgb24", "rgb24"});
    const auto yuy2 = IoTest::ffmpegFrames(paths[0], "rgb24", 321 * 241 * 3);
    const auto rgb = IoTest::ffmpegFrames(paths[1], "rgb24", 321 * 241 * 3);
    ASSERT_EQ(yuy2.size(), 2u);
    ASSERT_EQ(rgb.size(), 2u);
    int worst = 0;
    for (size_t i = 0; i < rgb[0].size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(yuy2[0][i])) - int(uint8_t(rgb[0][i]))));
    // The picture is one flat colour, so two pixels sharing their colour values lose nothing. What
    // remains is rounding in the conversion to YUV and back, at most 2 steps of 255.
    EXPECT_LE(worst, 2);
}

TEST_F(Export, CancelledAfterTenFramesLeavesAPlayableTenFrameFile)
{
    picture(0, 29, {1, 0, 0, 1});
    // Frame 9's picture asks for the cancel: the writer sees it before frame 10.
    picture(9, 9, {0, 1, 0, 1}, 1)->onInput = [this] {
        if (output->current)
            output->current->abortRequested = true;
    };
    const std::string path = IoTest::tempPath("cancelled.avi");
    TestKit::LogCapture log;
    exportTo(0, path);
    EXPECT_TRUE(log.contains("export file cancel"));
    EXPECT_FALSE(Window::WindowService::notifyIconShown);
    std::string probe;
    ASSERT_EQ(TestKit::runCommand("ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames "
                                  "-of csv=p=0 '" + path + "'",
                                  &probe),
              0);
    EXPECT_EQ(probe, "10\n");
}

TEST_F(Export, CancelAskedDuringAnyOfTheFirstTenFramesEndsTheFileRightAfterThatFrame)
{
    picture(0, 29, {1, 0, 0, 1});
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const std::string path = IoTest::tempPath("cancelled_at_" + std::to_string(k) + ".avi");
        // Frame k's green picture asks for the cancel while it is drawn.
        RenderTest::TestImage* asking = picture(k, k, {0, 1, 0, 1}, 1 + k);
        asking->onInput = [this] {
            if (output->current)
                output->current->abortRequested = true;
        };
        TestKit::LogCapture log;
        exportTo(0, path);
        // The picture stays in the scene after its round. With the hook still set, the round for k
        // = 5 would already be cancelled at frame 0 by the first round's picture.
        asking->onInput = nullptr;
        EXPECT_TRUE(log.contains("export file cancel"));
        const auto frames = IoTest::ffmpegFrames(path, "bgr24", Width * Height * 3);
        // Frame k itself is still written, which makes k + 1 frames. The last one has to be green,
        // byte 1 in B, G, R order, and not the red of the picture beneath it.
        ASSERT_EQ(frames.size(), size_t(k + 1));
        const uint8_t* last = reinterpret_cast<const uint8_t*>(frames.back().data()) + (Height / 2 * Width + 3) * 3;
        EXPECT_EQ(last[1], 255);
        EXPECT_EQ(last[2], 0);
    }
}

TEST_F(Export, EscapeAsksOncePerPressUntilOkAndASecondExportIsIgnored)
{
    // Every frame's picture waits until the test has pressed its keys.
    std::atomic<bool> release{false};
    // Rendering spins until the flag is set, so the export cannot finish while the main thread is
    // still sending its keys. The flag is atomic because the render side reads it while this
    // thread writes it.
    picture(0, 5, {1, 0, 0, 1})->onInput = [&] {
        while (!release)
            std::this_thread::yield();
    };
    scene->updateLayerObject();
    int dialogs = 0;
    Dialog::setSaveFileAnswerer([&](std::wstring& chosen, const std::wstring&) {
        ++dialogs;
        chosen = IoTest::widePath(IoTest::tempPath("asked.avi"));
        return true;
    });
    // The first question is answered with Cancel and the second with OK. A third would make at()
    // throw, so asking too often cannot pass unnoticed.
    std::vector<Platform::Ui::BoxAnswer> answers = {Platform::Ui::BoxAnswer::Cancel, Platform::Ui::BoxAnswer::Ok};
    int asked = 0;
    Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
        EXPECT_EQ(box.text, L"ファイル出力を中断しますか？");
        EXPECT_EQ(box.caption, L"Velmora Tessel2");
        return answers.at(size_t(asked++));
    });
    // Made before the export thread runs: the log's output is set while no other thread logs.
    TestKit::LogCapture log;
    output->outputFile(0);
    ASSERT_TRUE(output->current);
    // The first export is still running, so this call must return without opening a save dialog,
    // and the dialog count stays at 1.
    output->outputFile(0);
    EXPECT_EQ(dialogs, 1);

    Window::WindowService& window = *Window::WindowService::Get();
    EXPECT_FALSE(window.isInputEnabled());
    // rfind() with position 0 tests for a prefix: the message begins with the export notice, and
    // the progress text that follows changes with time.
    EXPECT_EQ(window.footer->message.rfind(L"ファイル出力中", 0), 0u) << System::wideToUtf8(window.footer->message);
    // Other input is dropped without a question.
    EXPECT_TRUE(window.offerInput(Window::WindowService::MessageKeyDown, 'A'));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(window.offerInput(Window::WindowService::MessageKeyDown, 0x1B)); // Cancel: goes on
    EXPECT_FALSE(output->current->abortRequested);
    // Closing the window goes through the same question as Escape. Once it has been answered with
    // OK the abort is recorded, and a further Escape is swallowed without asking.
    EXPECT_TRUE(window.offerInput(Window::WindowService::MessageClose, 0)); // OK
    EXPECT_TRUE(output->current->abortRequested);
    EXPECT_TRUE(window.offerInput(Window::WindowService::MessageKeyDown, 0x1B)); // no further question
    EXPECT_EQ(asked, 2);
    release = true;

    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !output->current; }, 120000));
    EXPECT_TRUE(log.contains("export file cancel"));
    EXPECT_TRUE(window.isInputEnabled());
    EXPECT_EQ(window.footer->message, L"");
}

TEST_F(Export, AFailedExportEndsAsFailedWithoutTheBalloon)
{
    picture(0, 9, {1, 0, 0, 1});
    TestKit::LogCapture log;
    scene->updateLayerObject();
    Dialog::setSaveFileAnswerer([](std::wstring& chosen, const std::wstring&) {
        // The folder does not exist, so the file cannot be opened. The failure has to end the
        // export by itself, unlock the window and leave the completion balloon out.
        chosen = IoTest::widePath(IoTest::tempPath("no-such-folder/failed.avi"));
        return true;
    });
    output->outputFile(0);
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !output->current; }, 120000));
    EXPECT_TRUE(log.contains("export file failed")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("export file complete"));
    EXPECT_FALSE(Window::WindowService::notifyIconShown);
    EXPECT_TRUE(Window::WindowService::Get()->isInputEnabled());
}

// The chunks go to the file on a thread of their own: a write that fails
// there (here the file size limit, as a full disk would) ends the export with
// the error, and the file it was to replace stays as it was, with no copy
// left beside it.
TEST_F(Export, AWriteFailingWhileFramesAreStillFetchedFailsTheExportAndKeepsTheOldFile)
{
    scene->width = 640;
    scene->height = 360; // 691,200 bytes a frame: the writes pass the write buffer
    picture(0, 29, {1, 0, 0, 1});
    scene->updateLayerObject();
    const std::string folder = IoTest::tempPath("write-fails");
    ASSERT_EQ(TestKit::runCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "' && printf old > '" + folder +
                                  "/target.avi'"),
              0);
    std::string error;
    {
        // The job lives in an inner scope so that it is destroyed before the folder is listed, and
        // whatever it cleans up at its end is already done.
        Plugin::AviFileSaveFile job(IoTest::widePath(folder + "/target.avi"),
                                    dynamic_cast<Plugin::AviFileSave*>(output->writers[0].get()));
        rlimit before {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        // 4 << 20 is 4,194,304 bytes. At 691,200 bytes a frame, six frames fit and the seventh
        // crosses the limit, long before the 30 frames are through. Only the soft limit is
        // lowered, because an ordinary process could not raise the hard limit again.
        limited.rlim_cur = 4u << 20;
        // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit
        // returns an error instead, which the job can report.
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The error text is kept and checked later. The limit and the handler apply to the whole
        // process, so they are put back before the checks, which run commands of their own.
        error = TestKit::errorText([&] { job.save(); });
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_NE(error.find("System::File::write"), std::string::npos) << error;
    std::string listing, content;
    ASSERT_EQ(TestKit::runCommand("ls -A '" + folder + "'", &listing), 0);
    // The -A option lists hidden names too, so a temporary file starting with a dot would also
    // show up here.
    EXPECT_EQ(listing, "target.avi\n");
    ASSERT_EQ(TestKit::runCommand("cat '" + folder + "/target.avi'", &content), 0);
    EXPECT_EQ(content, "old");
}

TEST_F(Export, AviSettingsNameTheTypes)
{
    struct Case {
        const wchar_t* videoType;
        Media::Format format;
    };
    // Names are matched exactly, including case: yuy2 in small letters is unknown and falls back
    // to the RGB24bit format, as an empty name does.
    for (const Case c : {Case{L"RGB24bit", Media::Format::B8G8R8X8Unorm}, Case{L"RGBA32bit", Media::Format::B8G8R8A8Unorm},
                         Case{L"YUY2", Media::Format::Yuy2}, Case{L"yuy2", Media::Format::B8G8R8X8Unorm},
                         Case{L"RGBA64bit(PA64)", Media::Format::R16G16B16A16Unorm},
                         Case{L"RGBA64bit(HF64)", Media::Format::R16G16B16A16Float}, Case{L"", Media::Format::B8G8R8X8Unorm}})
        EXPECT_EQ(Plugin::AviFileSave::videoFormatOf(c.videoType), c.format) << c.videoType;
    uint16_t tag = 0, bits = 0;
    Plugin::AviFileSave::audioFormatOf(L"PCM(float)32bit", tag, bits);
    // Folds both results into one number: tag 3 with 32 bits gives 332. The misspelt name below
    // falls back to tag 1 with 16 bits, which gives 116.
    EXPECT_EQ(tag * 100 + bits, 332);
    Plugin::AviFileSave::audioFormatOf(L"pcm(float)32bit", tag, bits);
    EXPECT_EQ(tag * 100 + bits, 116);

    // The settings button of the save dialog's panel edits them in place.
    auto& avi = dynamic_cast<Plugin::AviFileSave&>(*output->writers[0]);
    Dialog::AviFileSaveDialog::setAnswerer([](Dialog::AviFileSaveDialog& d) {
        d.videoType = L"YUY2";
        d.audioType = L"PCM(float)32bit";
        return true;
    });
    Plugin::SavePanel panel;
    avi.panel = &panel;
    avi.onInitDialog();
    EXPECT_EQ(panel.buttonText, L"設定");
    EXPECT_EQ(panel.settingText, L"Video: RGB24bit / Audio: PCM16bit");
    avi.onCommandDialog(Plugin::SavePanel::ButtonId);
    EXPECT_EQ(panel.settingText, L"Video: YUY2 / Audio: PCM(float)32bit");
    // The writer outlives this local panel, so its pointer is taken back before the test ends. The
    // dialog's answerer is cleared by hand because TearDown resets only those of the save box and
    // the message box.
    avi.panel = nullptr;
    Dialog::AviFileSaveDialog::setAnswerer({});
}

TEST_F(Export, PngAndJpegHoldTheCursorFrame)
{
    // A half-transparent square on an empty frame: premultiplied in the
    // frame, straight in the file.
    picture(0, 9, {0.5f, 0.25f, 0, 0.5f})->width = 16;
    scene->cursorFrame = 3;
    scene->frameSelectionStart = 5;
    scene->frameSelectionEnd = 9;
    auto& png = dynamic_cast<Plugin::PngFileSave&>(*output->writers[1]);
    auto& jpg = dynamic_cast<Plugin::JpgFileSave&>(*output->writers[2]);

    struct Case {
        int writer;
        int transparent;
        const char* name;
    };
    for (const Case c : {Case{1, 1, "alpha.png"}, Case{1, 0, "opaque.png"}, Case{2, 0, "frame.jpg"}}) {
        SCOPED_TRACE(c.name);
        png.transparent = c.transparent;
        const std::string path = IoTest::tempPath(c.name);
        TestKit::LogCapture log;
        exportTo(c.writer, path);
        EXPECT_TRUE(log.contains("export file complete"));
        EXPECT_FALSE(Window::WindowService::notifyIconShown);
        std::string facts;
        ASSERT_EQ(TestKit::runCommand("identify -format '%wx%h %[channels] %Q' '" + path + "'", &facts), 0);
        EXPECT_EQ(facts.substr(0, 5), "64x36");
        // The size and the quality print without the letter a, so finding one means that the
        // channel list names alpha, as in srgba.
        EXPECT_EQ(facts.find("a") != std::string::npos, c.transparent == 1) << facts;
        if (c.writer == 2) {
            // The quality is the last of the three fields and has to match the 90 shown in the
            // writer's setting text.
            EXPECT_EQ(facts.substr(facts.rfind(' ') + 1), "90");
        }
        std::string pixel;
        ASSERT_EQ(TestKit::runCommand("convert '" + path + "' -format '%[fx:int(255*p{" + std::to_string(Width / 2) +
                                          "," + std::to_string(Height / 2) + "}.r)] %[fx:int(255*p{" +
                                          std::to_string(Width / 2) + "," + std::to_string(Height / 2) +
                                          "}.a)]' info:",
                                      &pixel),
                  0);
        // Un-premultiplied red 0.5 / 0.5 = 1 with alpha; composited on black without it.
        int red = -1, alpha = -1;
        ASSERT_EQ(std::sscanf(pixel.c_str(), "%d %d", &red, &alpha), 2) << pixel;
        if (c.transparent) {
            EXPECT_NEAR(red, 255, 1) << pixel;
            EXPECT_NEAR(alpha, 127, 1) << pixel;
        } else {
            // Without alpha the red stays at 0.5 * 255 = 127.5, cut to 127. JPEG is lossy and gets
            // a wider tolerance than PNG.
            EXPECT_NEAR(red, 127, c.writer == 2 ? 5 : 1) << pixel;
            EXPECT_EQ(alpha, 255) << pixel;
        }
    }
    EXPECT_EQ(jpg.getSettingText(), L"JPEG品質:90");
    EXPECT_EQ(png.getSettingText(), L"PNGファイル(透過無し)");
}

TEST_F(Export, OutputModulePullsEveryFrameAndTheSoundThroughTheCallbacks)
{
    output->registerPlugin(System::fromLocalPath(std::string(VELMORA_TEST_MODULES) + "/test_output_module.vmo2"));
    // The AVI, PNG and JPEG writers hold places 0 to 2, so the registered module is appended as
    // number 3.
    ASSERT_EQ(output->writers.size(), 4u);
    Plugin::OutputPlugin& module = *output->writers[3];
    EXPECT_EQ(module.name, L"Test Output");
    EXPECT_EQ(module.information, L"test output module 1.0");
    // No func_config: no settings panel.
    EXPECT_EQ(module.capability, 3u);
    EXPECT_EQ(module.getSettingText(), L"quality: test");

    picture(0, 5, {1, 0, 0, 1});
    sound(0, 5, AudioTest::dc(0.25f, -0.5f));
    const std::string path = IoTest::tempPath("module.tst");
    TestKit::LogCapture log;
    std::shared_ptr<OutputFile> job;
    Dialog::setSaveFileAnswerer([&](std::wstring& chosen, const std::wstring&) {
        chosen = IoTest::widePath(path);
        return true;
    });
    scene->updateLayerObject();
    output->outputFile(3);
    // The service drops its pointer when the export ends. This shared copy keeps the job alive so
    // that its progress and read-ahead can still be read afterwards, which is why the export is
    // started by hand here and not through exportTo().
    job = output->current;
    ASSERT_TRUE(job);
    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !output->current; }, 120000));
    EXPECT_TRUE(log.contains("export file complete"));
    EXPECT_TRUE(log.contains("invalid video format."));
    EXPECT_EQ(job->progress.done, 6);
    EXPECT_EQ(job->progress.total, 6);
    EXPECT_EQ(job->getVideoReadAhead(), 1);
    EXPECT_EQ(job->getAudioReadAhead(), 64);
    Window::WindowService::removeNotifyIcon();

    const std::string bytes = IoTest::readBytes(path);
    const size_t frameBytes = size_t(Width) * 3 * Height;
    const size_t samples = 6 * 1600;
    // The module's file holds two 32-bit numbers, 6 frames of 64 * 3 * 36 = 6912 bytes, 9600
    // samples of 4 bytes and one more 32-bit number: 8 + 41472 + 38400 + 4 = 79884 bytes.
    ASSERT_EQ(bytes.size(), 8 + 6 * frameBytes + samples * 4 + 4);
    int32_t header[2], refused;
    std::memcpy(header, bytes.data(), 8);
    EXPECT_EQ(header[0], 6);
    EXPECT_EQ(header[1], 1) << "an unknown format gives a zero frame";
    for (size_t f = 0; f < 6; ++f) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + 8 + f * frameBytes;
        // Puts the first three bytes, in B, G, R order, into one number, so red reads 0x0000FF and
        // a failure shows the whole pixel.
        EXPECT_EQ(p[0] * 0x10000 + p[1] * 0x100 + p[2], 0x0000FF) << f;
    }
    const int16_t* pcm = reinterpret_cast<const int16_t*>(bytes.data() + 8 + 6 * frameBytes);
    // The odd step alternates between the channels. On the 16-bit scale 0.25 * 32768 is 8192 and
    // -0.5 * 32768 is -16384.
    for (size_t s = 0; s < samples * 2; s += 333)
        EXPECT_EQ(pcm[s], s % 2 ? -16384 : 8192) << s;
    std::memcpy(&refused, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(refused, 0);
}

namespace {
// A start of the program whose plug-in folder holds output modules.
class ExportThroughModules : public Export {
protected:
    // The folder and the answers have to be ready before SetUp acquires the trust list, and the
    // constructor runs ahead of it. The files cover a module the user refuses, one that is
    // accepted but cannot be loaded, an input module, and an extension in capital letters.
    ExportThroughModules()
    {
        withTrustList = true;
        folder.copy("test_output_module.vmo2", "z_last.vmo2");
        folder.copy("test_output_module.vmo2", "first.VMO2");
        folder.copy("test_output_module.vmo2", "refused.vmo2");
        folder.copy("test_input_module.vmi2", "reader.vmi2");
        folder.write("broken.vmo2", "not a module");
        answers.accept = {L"first.VMO2", L"z_last.vmo2", L"broken.vmo2"};
    }
    IoTest::PluginFolder folder;
    IoTest::TrustAnswers answers;
    TestKit::ReportCapture reports;
};
} // namespace

TEST_F(ExportThroughModules, TrustedModulesFollowTheBuiltInWritersAndExport)
{
    // The questions come in name order, not in the order the files were made. The input module is
    // not asked about, while the extension in capitals counts as an output module.
    EXPECT_EQ(answers.asked, (std::vector<std::wstring>{L"broken.vmo2", L"first.VMO2", L"refused.vmo2", L"z_last.vmo2"}));
    // Only broken.vmo2 gives a report, since it was accepted and then failed to load. Refusing a
    // module is no error and leaves no message.
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.messages()[0].rfind("failed to register output plugin. [Plugin::ExternalOutputPlugin]", 0), 0u)
        << reports.messages()[0];
    // Three built-in writers and the two modules that were accepted and loaded. A module's order
    // equals its place in the list.
    ASSERT_EQ(output->writers.size(), 5u);
    for (size_t i = 3; i < 5; ++i) {
        auto* module = dynamic_cast<Plugin::ExternalOutputPlugin*>(output->writers[i].get());
        ASSERT_TRUE(module);
        EXPECT_EQ(module->modulePath.substr(module->modulePath.rfind(L'/') + 1), i == 3 ? L"first.VMO2" : L"z_last.vmo2");
        EXPECT_EQ(module->order, int(i));
    }
    // The last module of the list writes the export.
    picture(0, 2, {0, 1, 0, 1});
    const std::string path = IoTest::tempPath("listed.tst");
    TestKit::LogCapture log;
    exportTo(4, path);
    EXPECT_TRUE(log.contains("export file complete"));
    Window::WindowService::removeNotifyIcon();
    const std::string bytes = IoTest::readBytes(path);
    int32_t frames = 0;
    ASSERT_GE(bytes.size(), 4u);
    std::memcpy(&frames, bytes.data(), 4);
    EXPECT_EQ(frames, 3);
}

TEST_F(Export, OutputModuleAbortAndFaultReachTheJob)
{
    output->registerPlugin(System::fromLocalPath(std::string(VELMORA_TEST_MODULES) + "/test_output_module.vmo2"));
    picture(0, 29, {1, 0, 0, 1});
    // Covers frame 2 alone, on a layer above the red picture, and stays in the scene for the later
    // runs of this test.
    picture(2, 2, {0, 1, 0, 1}, 1)->onInput = [this] {
        if (output->current)
            output->current->abortRequested = true;
    };
    {
        SCOPED_TRACE("abort");
        const std::string path = IoTest::tempPath("aborted.tst");
        TestKit::LogCapture log;
        exportTo(3, path);
        EXPECT_TRUE(log.contains("export file cancel"));
        int32_t frames = 0;
        std::memcpy(&frames, IoTest::readBytes(path).data(), 4);
        // Frame 2's render asks for the cancel; the module stops before frame 3.
        EXPECT_EQ(frames, 3);
    }
    {
        SCOPED_TRACE("fault");
        TestKit::LogCapture log;
        // The export differs from the one before only in its path, and this time the module
        // faults. The log has to name the module and the function it was in, and the window has to
        // be unlocked as after an ordinary end.
        exportTo(3, IoTest::tempPath("crash.tst"));
        EXPECT_TRUE(log.contains("export file failed")) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains("test output module 1.0"));
        EXPECT_TRUE(log.contains("table.func_output"));
        EXPECT_TRUE(Window::WindowService::Get()->isInputEnabled());
    }
    {
        SCOPED_TRACE("callbacks after func_output returned");
        // The callbacks are static and work on the running export. With none running they report
        // an abort, and getAudio() overwrites the 5 with 0 samples read, so a module that calls
        // late is told to stop.
        EXPECT_TRUE(Plugin::ExternalOutputFile::isAbort());
        int read = 5;
        Plugin::ExternalOutputFile::getAudio(0, 100, &read, 1);
        EXPECT_EQ(read, 0);
    }
    {
        SCOPED_TRACE("more samples than the interface counts");
        // Frames 0..1400000 at 1600 samples each are 2,240,001,600 samples, more than the
        // 2,147,483,647 a signed 32-bit count can hold. The export has to be refused before the
        // file is created.
        picture(0, 1400000, {1, 0, 0, 1}, 2);
        TestKit::LogCapture log;
        exportTo(3, IoTest::tempPath("long.tst"));
        EXPECT_TRUE(log.contains("the export is too long for an output plug-in.")) << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(log.contains("export file failed"));
        EXPECT_FALSE(TestKit::runCommand("test -e '" + IoTest::tempPath("long.tst") + "'") == 0);
    }
}

TEST(ExportWithoutRenderer, AviJobWithoutAFrameFailsAndLeavesACompleteFile)
{
    // Without a renderer no frame can be delivered: the writer ends the file
    // before the missing frame and fails the export.
    Platform::Ui::initializeApplication();
    // Acquires the services in the fixture's order but leaves out the window and render services,
    // so the output service has to start and make a job without them.
    System::ServiceStack services;
    services.acquire<Setting::SettingService>();
    services.acquire<Event::EventService>();
    services.acquire<Cache::CacheService>();
    services.acquire<Effect::EffectService>();
    services.acquire<Undo::UndoService>();
    Edit::EditService* edit = services.acquire<Edit::EditService>();
    OutputService* output = services.acquire<OutputService>();
    edit->currentScene->width = 32;
    edit->currentScene->height = 16;
    const std::string path = IoTest::tempPath("no-frame.avi");
    std::string error;
    {
        // The job uses the output service's thread: it ends before the services do.
        Plugin::AviFileSaveFile job(IoTest::widePath(path), dynamic_cast<Plugin::AviFileSave*>(output->writers[0].get()));
        error = TestKit::errorText([&] { job.save(); });
    }
    EXPECT_NE(error.find("getVideo() failed."), std::string::npos) << error;
    std::string probe;
    // Only the stream's size is asked for, since no frame was written. That ffprobe can read 32x16
    // shows that the headers were finished although save() failed.
    ASSERT_EQ(TestKit::runCommand("ffprobe -v error -select_streams v -show_entries stream=width,height "
                                  "-of csv=p=0 '" + path + "'",
                                  &probe),
              0);
    EXPECT_EQ(probe, "32,16\n");
    services.releaseAll();
}
