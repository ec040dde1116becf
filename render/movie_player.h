#pragma once
// The preview player: plays the current scene from the cursor to its last
// frame. It keeps a bounded queue of frames in flight and one of sound in
// flight, each entry a render ticket with its frame number: the frames come
// back as 8-bit pictures, the sound as interleaved float blocks. It shows each
// frame when its clock reaches the frame's time, feeds the sound to the audio
// service and computes the level meters per frame of sound. Its pacing runs
// on the main thread from a 12 ms timer the main loop waits on; the render
// threads make the pictures and the sound blocks.
#include "core/config.h"
#include "core/event_service.h"
#include "core/sync.h"
#include "platform/os/waits.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace Edit {
class EditService;
class Scene;
}
namespace Media {
class ImageBuffer;
class XAudio2Service;
}

namespace Render {

class AudioTicket;
class FrameTicket;
class RenderTicket;
class RenderAudioWorker;
class RenderVideoWorker;

// A sliding window of squared levels.
class RmsMeter {
public:
    // Adds one frame's RMS; the window's RMS in dB, -60 to 60 (-60 for silence).
    float addSample(float x);
    // A window of the size; kept entries stay, new ones are 0.
    void setWindow(int size);

    int index = 0;
    int windowSize = 1;
    std::vector<float> window = std::vector<float>(1, 0.0f);
};

// The level-meter values of one frame of sound, in dB.
struct MeterRecord {
    struct Channel {
        float level = -60.0f;
        float rms = -60.0f;
        float hold = -60.0f;
        float unused = -60.0f;
    };
    int frame = 0;
    Channel left, right;
};

class MoviePlayer {
public:
    struct ChannelMeter {
        float holdLevel = -60.0f;
        float level = -60.0f;
        float decayPerFrame = 2.0f;
        int holdFrame = 0;
        int holdFrames = 1;
    };
    // A frame in flight until the tick sees its ticket finish; then ready
    // to present, or skipped (cancelled, failed, or arrived behind the clock).
    enum class Arrival { InFlight, Ready, Skipped };
    struct VideoEntry {
        int frame;
        std::shared_ptr<FrameTicket> ticket;
        std::shared_ptr<const Media::ImageBuffer> image; // once ready: 8-bit BGRA, premultiplied as drawn
        Arrival arrival = Arrival::InFlight;
    };
    // The sound of a frame made on the render thread before its ticket is
    // done: interleaved for the voice, with the levels the meters need.
    struct FrameSound;
    struct AudioEntry {
        int frame;
        std::shared_ptr<AudioTicket> ticket;
        std::shared_ptr<FrameSound> sound;
    };

    // Loads "Player", creates the timer and joins the edit and scene-change
    // listeners; edit transactions stop playback through it from now on.
    MoviePlayer(RenderVideoWorker& video, RenderAudioWorker& audio, Edit::EditService* edit = nullptr);
    // Stops playback and writes "Player" back.
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Plays the current scene from its cursor; nothing while it plays. The
    // clock starts once the first frame is ready to show; with
    // fillBufferFirst only once the whole read-ahead is rendered.
    void play(bool fillBufferFirst);
    // Makes the current scene's cursor frame and its first sound as playback
    // makes them, ahead of play: play() from that frame then starts its clock
    // at once with them while the frames after it are made. Whoever changes
    // what the frame shows drops them (edits and scene changes do so here).
    // shown: the preview's finished frame of the cursor, taken as the start's
    // picture where the preview draws the frame as playback does, so that
    // the frame is drawn once; else the player draws its own. Main thread;
    // nothing while playing.
    void prepareStart(const std::shared_ptr<FrameTicket>& shown = nullptr);
    void dropPrepared();
    // Whether a prepared start is made and waits for play.
    bool startPrepared() const;
    // Stops playback; the cursor stays where playback began, or moves to the
    // frame last shown. Nothing when not playing.
    void stop(bool returnToCursor);
    bool isPlaying() const { return playing.load(std::memory_order_acquire); }
    // Whether any player plays now (any thread).
    static bool isPlaybackRunning();

    // Seconds of the player's clock.
    double getClock() const;
    // One pacing step: what the timer runs every 12 ms on the main thread.
    void tick();
    // The picture of the frame shown last (8-bit BGRA, premultiplied as
    // drawn; empty for a frame without a picture), until playback stops.
    // Main thread: the preview reads it when a frame is shown.
    const std::shared_ptr<const Media::ImageBuffer>& shownPicture() const { return shown; }

    // The size the preview shows the picture at, set by the preview (main
    // thread): pictures requested from then on are made reduced to it on the
    // render side where it is below the frame's size in both directions, so
    // that showing them is a copy. 0 keeps the frame's size.
    int areaWidth = 0, areaHeight = 0;

    // The settings ("Player").
    System::Config::Section settings{"Player"};
    int volume = 100;
    int bufferTime = 500; // milliseconds rendered ahead
    // Seconds the clock waits at most for the first frame and its sound
    // before it starts anyway (playing at once; filling the read-ahead first
    // waits for all of it).
    double leadIn = 0.333;
    int visibleLevelMeter = 1;
    int levelMeterOnlyPlayback = 0;
    int levelMeterThresholdRed = -3;
    int levelMeterThresholdYellow = -20;

    Platform::Os::Mutex videoMutex{"the playback's frames asked for (Render::MoviePlayer::videoMutex)"}, audioMutex{"the playback's sound asked for (Render::MoviePlayer::audioMutex)"}, meterMutex{"the playback's sound levels (Render::MoviePlayer::meterMutex)"};
    // The next frames to ask for: one past the last frame (INT_MAX at most) when all were asked.
    int64_t nextVideoFrame = 0, nextAudioFrame = 0;
    int startFrame = 0, endFrame = 0;
    double startTime = 0, endTime = 0; // startTime is also when the sound starts
    int videoAhead = 2, audioAhead = 2;
    MeterRecord lastMeter;
    ChannelMeter meterLeft, meterRight;
    RmsMeter rmsLeft, rmsRight;
    Sync::Timer timer{"the player's next frame (Render::MoviePlayer)"};
    // Oldest first, at most videoAhead / audioAhead entries; the main
    // thread's, under the mutexes.
    std::deque<VideoEntry> videoQueue;
    std::deque<AudioEntry> audioQueue;
    std::deque<MeterRecord> meterQueue;

    // What happened since play (for the preview's status and the benchmark).
    struct Statistics {
        int shown = 0;
        int dropped = 0;   // presented late, skipped
        int discarded = 0; // arrived behind the clock
        int underruns = 0;
    };
    Statistics statistics;
    // Whether the pictures fall well behind the clock while it runs: fewer
    // than half the frames of its last LagWindow seconds were shown (late
    // ones dropped, or none came). Main thread.
    bool fallingBehind() const;
    static constexpr double LagWindow = 2.0;

private:
    // Whether a start made ahead for this scene and frame is made or on its way.
    bool preparedFor(const Edit::Scene& scene, int frame) const;
    // Whether the preview draws the scene's frames as playback draws them.
    bool previewDrawsAsPlayback(const Edit::Scene& current) const;
    VideoEntry requestPicture(int frame);
    AudioEntry requestSound(int frame);
    // Runs a step at once when a request made before the clock started
    // finishes, so that the start does not wait for the next tick.
    void wakeOnFinish(RenderTicket& ticket);
    void videoStep();
    void audioStep();
    void clockCheck();
    void setClock(double seconds);
    void noteArrivals();
    bool nextFrameReady() const;
    void dropSound();
    void setupMeters();
    void resetMeters();
    void updateMeters(int frame, const FrameSound& sound);
    bool voiceDry() const;

    RenderVideoWorker& video;
    RenderAudioWorker& audioWorker;
    Edit::EditService* edit;
    Event::EventService* events;
    Media::XAudio2Service* audio;
    std::shared_ptr<Edit::Scene> scene; // the scene playing
    std::shared_ptr<const Media::ImageBuffer> shown;
    std::deque<double> shownTimes; // the clock's seconds of the frames shown in the last LagWindow
    int videoRate = 30, videoScale = 1;
    double rangeStartTime = 0; // the picture's start: the clock waits for it
    bool waitForReadAhead = false; // the clock waits for the whole read-ahead, not the first frame
    std::atomic<bool> playing{false};
    std::atomic<int64_t> clockOrigin{0}; // steady-clock nanoseconds at second 0
    // The start made ahead of play: the scene, its cursor frame, the picture
    // and the first frames of sound.
    struct Prepared {
        std::weak_ptr<Edit::Scene> scene;
        int frame = -1;
        std::shared_ptr<FrameTicket> picture;
        std::vector<AudioEntry> sound;
    };
    Prepared prepared;
    // Tasks posted to the main thread hold it weakly: none runs on a player gone.
    std::shared_ptr<MoviePlayer*> self = std::make_shared<MoviePlayer*>(this);

    System::Config::Int volumeValue{settings, "Volume", &volume, 100};
    System::Config::Int bufferTimeValue{settings, "BufferTime", &bufferTime, 500};
    System::Config::Int visibleLevelMeterValue{settings, "VisibleLevelMeter", &visibleLevelMeter, 1};
    System::Config::Int levelMeterOnlyPlaybackValue{settings, "LevelMeterOnlyPlayback", &levelMeterOnlyPlayback, 0};
    System::Config::Int levelMeterThresholdRedValue{settings, "LevelMeterThresholdRed", &levelMeterThresholdRed, -3};
    System::Config::Int levelMeterThresholdYellowValue{settings, "LevelMeterThresholdYellow",
                                                        &levelMeterThresholdYellow, -20};
    // The edit and scene listeners: a player gone is not called.
    Event::Subscriptions listeners;
};

// The display menu's playback toggles: while playing they stop (keeping the
// start position, the position shown, or the start position), else they play
// (at once, at once, or once the read-ahead is rendered).
void togglePlayStop(MoviePlayer& player);
void togglePlayPause(MoviePlayer& player);
void togglePlayFullBuffer(MoviePlayer& player);

} // namespace Render
