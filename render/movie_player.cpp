#include "render/movie_player.h"

#include "core/event_service.h"
#include "core/file.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/memory_pools.h"
#include "core/render_task_type.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "media/xaudio2_service.h"
#include "platform/audio/audio.h"
#include "platform/ui/main_thread.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/effect_names.h"
#include "render/render_audio_worker.h"
#include "render/render_ticket.h"
#include "render/render_video_worker.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Render {

namespace {

constexpr int TickMilliseconds = 12;
constexpr int MaxRequestsPerTick = 4;
constexpr int MaxPresentsPerTick = 4;
constexpr double SpinWindow = 0.016;   // a frame due this soon is waited for by spinning
constexpr double FillLeadIn = 600.0;   // with fillBufferFirst: until the read-ahead is rendered
constexpr double SoundTail = 0.25;     // the longest wait past the last frame's end for the voice to play out
constexpr int PreparedSoundFrames = 4; // frames of sound made ahead with a prepared start
constexpr size_t MaxVoiceBuffers = 64;
constexpr uint64_t MaxVoiceBytes = 3840000;

std::atomic<int> playersPlaying{0};

int64_t counterNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr double CounterFrequency = 1e9;

void cpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

float toDb(float value)
{
    return std::clamp(20.0f * std::log10(value), -60.0f, 60.0f);
}

} // namespace

struct MoviePlayer::FrameSound {
    std::unique_ptr<System::AlignedBuffer> samples; // interleaved float stereo
    float peak[2] = {0, 0};
    float rms[2] = {0, 0};
};

// ---- level meters ----

float RmsMeter::addSample(float x)
{
    window[static_cast<size_t>(index)] = x * x;
    index = (index + 1) % windowSize;
    float sum = 0;
    for (float v : window)
        sum += v;
    return sum > 0 ? toDb(std::sqrt(sum / static_cast<float>(windowSize))) : -60.0f;
}

void RmsMeter::setWindow(int size)
{
    windowSize = std::max(size, 1);
    window.resize(static_cast<size_t>(windowSize), 0.0f);
    index = 0;
}

// ---- life ----

MoviePlayer::MoviePlayer(RenderVideoWorker& videoWorker, RenderAudioWorker& audioRenderer, Edit::EditService* editService)
    : video(videoWorker), audioWorker(audioRenderer), edit(editService ? editService : Edit::EditService::Get()),
      events(Event::EventService::Get()), audio(Media::XAudio2Service::Get())
{
    if (System::Config::iniFile)
        settings.load(*System::Config::iniFile);
    if (events) {
        listeners.add(events->editChanged, [this](std::shared_ptr<Edit::Object>&) {
            stop(false);
            dropPrepared();
        });
        listeners.add(events->sceneChanged, [this](int) {
            stop(false);
            dropPrepared();
        });
    }
    if (edit)
        edit->stopPlayback = [this] {
            stop(false);
            dropPrepared();
        };
}

MoviePlayer::~MoviePlayer()
{
    listeners.clear();
    try {
        stop(false);
        dropPrepared();
    } catch (const std::exception& e) {
        System::Log::error("Render::MoviePlayer::~MoviePlayer", "%s", e.what());
    }
    if (edit)
        edit->stopPlayback = nullptr;
    if (System::Config::iniFile)
        settings.save(*System::Config::iniFile);
}

bool MoviePlayer::isPlaybackRunning()
{
    return playersPlaying.load(std::memory_order_acquire) > 0;
}

double MoviePlayer::getClock() const
{
    return static_cast<double>(counterNow() - clockOrigin.load(std::memory_order_acquire)) / CounterFrequency;
}

void MoviePlayer::setClock(double seconds)
{
    clockOrigin.store(counterNow() - static_cast<int64_t>(CounterFrequency * seconds), std::memory_order_release);
}

void MoviePlayer::play(bool fillBufferFirst)
{
    if (!edit || !edit->currentScene)
        return;
    std::shared_ptr<Edit::Scene> current = edit->currentScene;
    if (current->playing || isPlaying())
        return;
    // What the playback loads from here on, it gives back when it stops.
    System::MemoryPools::begin(System::MemoryPools::Point::PlaybackStopped);
    scene = current;
    videoRate = std::max(scene->videoRate, 1);
    videoScale = std::max(scene->videoScale, 1);
    startFrame = scene->cursorFrame;
    endFrame = scene->lastFrame;
    nextVideoFrame = nextAudioFrame = startFrame;
    startTime = rangeStartTime = static_cast<double>(startFrame) * videoScale / videoRate;
    endTime = static_cast<double>(endFrame) * videoScale / videoRate;
    const double seconds = std::max(bufferTime, 0) / 1000.0;
    videoAhead = std::max(static_cast<int>(std::lround(videoRate * seconds / videoScale)), 2);
    audioAhead = std::max(static_cast<int>(std::lround(std::max(seconds, 1.0) * videoRate / videoScale)), 2);
    statistics = {};
    shownTimes.clear();
    setupMeters();
    if (audio) {
        audio->createPlayer(static_cast<uint32_t>(std::max(scene->audioRate, 1)));
        audio->setVolume(volume);
    }
    waitForReadAhead = fillBufferFirst;
    setClock(startTime - (fillBufferFirst ? FillLeadIn : leadIn));
    video.playbackFrame = 0;
    // A start made ahead for this scene and frame is the first of the queues.
    if (preparedFor(*scene, startFrame)) {
        std::scoped_lock lock(videoMutex, audioMutex);
        videoQueue.push_back({startFrame, std::move(prepared.picture), nullptr, Arrival::InFlight});
        wakeOnFinish(*videoQueue.back().ticket);
        ++nextVideoFrame;
        if (audio) {
            for (AudioEntry& entry : prepared.sound) {
                wakeOnFinish(*entry.ticket);
                audioQueue.push_back(std::move(entry));
                ++nextAudioFrame;
            }
            prepared.sound.clear();
        }
    }
    dropPrepared();
    timer.setInterval(TickMilliseconds);
    Platform::Ui::watchHandle(timer.handle(), true, [this] { tick(); });
    scene->playFrame = startFrame;
    scene->playing = true;
    playing.store(true, std::memory_order_release);
    playersPlaying.fetch_add(1);
    if (events)
        events->playStateChanged(true);
    Edit::EditHost::get().setBusyCursor(true);
    // The first requests go out now, and a start made ahead shows at once.
    tick();
}

void MoviePlayer::prepareStart(const std::shared_ptr<FrameTicket>& shown)
{
    if (isPlaying() || !edit || !edit->currentScene || edit->currentScene->playing)
        return;
    const std::shared_ptr<Edit::Scene>& current = edit->currentScene;
    const int frame = current->cursorFrame;
    if (preparedFor(*current, frame))
        return; // made already, or on its way
    dropPrepared();
    prepared.scene = current;
    prepared.frame = frame;
    // The worker skips playback requests behind the last playback's clock.
    video.playbackFrame = 0;
    if (shown && shown->frame() == frame && shown->state() == RenderTicket::State::Done && shown->image() &&
        previewDrawsAsPlayback(*current))
        prepared.picture = shown;
    else
        prepared.picture = requestPicture(frame).ticket;
    if (audio)
        for (int64_t f = frame; f < int64_t(frame) + PreparedSoundFrames && f <= current->lastFrame; ++f)
            prepared.sound.push_back(requestSound(int(f)));
}

bool MoviePlayer::previewDrawsAsPlayback(const Edit::Scene& current) const
{
    // A preview frame also draws the camera's guides and tints the clipping
    // objects; playback draws neither.
    const wchar_t* camera = EffectName::registered(EffectName::CameraControl);
    for (int layer = 0; layer < current.usedLayerCount(); ++layer)
        for (const std::shared_ptr<Edit::Object>& object : current.getLayer(layer).objects) {
            if (object->clipping && video.visibleClippingObject != 0)
                return false;
            if (!object->effects.empty() && EffectName::is(*object->effects.front(), camera))
                return false;
        }
    return true;
}

bool MoviePlayer::preparedFor(const Edit::Scene& scene, int frame) const
{
    if (!prepared.picture || prepared.frame != frame || prepared.scene.lock().get() != &scene)
        return false;
    const RenderTicket::State state = prepared.picture->state();
    return state != RenderTicket::State::Cancelled && state != RenderTicket::State::Failed;
}

void MoviePlayer::dropPrepared()
{
    if (prepared.picture)
        prepared.picture->cancel();
    for (const AudioEntry& entry : prepared.sound)
        entry.ticket->cancel();
    prepared = {};
}

bool MoviePlayer::startPrepared() const
{
    return prepared.picture && prepared.picture->state() == RenderTicket::State::Done &&
           std::all_of(prepared.sound.begin(), prepared.sound.end(),
                       [](const AudioEntry& e) { return e.ticket->state() == RenderTicket::State::Done; });
}

MoviePlayer::VideoEntry MoviePlayer::requestPicture(int frame)
{
    // The player's picture is the frame copied as drawn, in the window's
    // 8-bit layout at the preview's size, made on the render side: the tick
    // only passes it on.
    RenderVideoWorker::ImageRequest request;
    request.format = Media::Format::B8G8R8A8Unorm;
    request.asDrawn = true;
    request.width = uint32_t(std::max(areaWidth, 0));
    request.height = uint32_t(std::max(areaHeight, 0));
    return {frame, video.requestFrameImage(RenderTaskType::Playback, frame, request), nullptr, Arrival::InFlight};
}

MoviePlayer::AudioEntry MoviePlayer::requestSound(int frame)
{
    // The block is interleaved and measured on the render thread, into the
    // entry's own sound: nothing of the player is touched there.
    auto sound = std::make_shared<FrameSound>();
    auto ticket = audioWorker.requestRenderingAudio(
        RenderTaskType::Playback, frame, [sound](int, Media::AudioBlockBuffer& block) {
            const uint32_t n = block.samples;
            sound->samples = std::make_unique<System::AlignedBuffer>();
            sound->samples->allocMemory(n * 8);
            float* out = static_cast<float*>(sound->samples->data);
            for (uint32_t c = 0; c < 2; ++c) {
                const float* in = block.getChannel(c);
                float peak = 0;
                double sum = 0;
                for (uint32_t i = 0; i < n; ++i) {
                    out[2 * i + c] = in[i];
                    peak = std::max(peak, in[i]);
                    sum += static_cast<double>(in[i]) * in[i];
                }
                sound->peak[c] = peak;
                sound->rms[c] = sum > 0 ? static_cast<float>(std::sqrt(sum / std::max<uint32_t>(n, 1))) : 0.0f;
            }
        });
    return {frame, std::move(ticket), std::move(sound)};
}

void MoviePlayer::wakeOnFinish(RenderTicket& ticket)
{
    ticket.onFinished([weak = std::weak_ptr<MoviePlayer*>(self)](RenderTicket&) {
        Platform::Ui::postToMainThread([weak] {
            const std::shared_ptr<MoviePlayer*> alive = weak.lock();
            if (alive && (*alive)->isPlaying() && (*alive)->getClock() < (*alive)->rangeStartTime)
                (*alive)->tick();
        });
    });
}

void MoviePlayer::stop(bool returnToCursor)
{
    if (!isPlaying())
        return;
    playing.store(false, std::memory_order_release);
    playersPlaying.fetch_sub(1);
    scene->playing = false;
    Platform::Ui::unwatchHandle(timer.handle());
    timer.clear();
    if (audio)
        audio->stop();
    // Only the player's own requests end, and nothing is waited for: a queued
    // one never runs, a running one stops at its next step and hands nothing
    // to the player, whatever else the workers have queued or run meanwhile.
    {
        std::lock_guard lock(videoMutex);
        for (const VideoEntry& entry : videoQueue)
            entry.ticket->cancel();
        videoQueue.clear();
        shown.reset();
    }
    dropSound();
    resetMeters();
    if (audio)
        audio->clearBuffer();
    if (events)
        events->playStateChanged(false);
    const int cursor = std::clamp(returnToCursor ? scene->cursorFrame : scene->playFrame, 0,
                                  std::max(scene->lastFrame, 0));
    scene->cursorFrame = cursor;
    if (events)
        events->cursorFrameChanged(cursor);
    Edit::EditHost::get().setBusyCursor(false);
    scene.reset();
    // What the playback kept goes once its frames in flight have ended.
    if (Cache::CacheService* caches = Cache::CacheService::Get())
        caches->release(System::MemoryPools::Point::PlaybackStopped);
}

// ---- pacing (main thread) ----

void MoviePlayer::tick()
{
    videoStep();
    audioStep();
    // Playback ends once the last frame's time is over and the voice played
    // out the sound it holds (a moment later at the latest): a slow rate
    // shows its last frame as long as the others, and no sound is cut.
    if (!isPlaying())
        return;
    const double end = (static_cast<double>(endFrame) + 1) * videoScale / videoRate, now = getClock();
    if (now >= end && (now >= end + SoundTail || !audio || !audio->playing || voiceDry())) {
        scene->playFrame = endFrame;
        stop(false);
    }
}

void MoviePlayer::clockCheck()
{
    // The picture starts as soon as its first frame is ready to show and the
    // sound asked for so far is rendered (with fillBufferFirst: once the whole
    // read-ahead is), or after the lead-in at the latest. The frames after the
    // first are rendered while it is shown: waiting for the read-ahead would
    // only delay the start. It waits for the start of the range, never for a
    // sound start moved later by an underrun: that would skip the picture forward.
    if (getClock() >= rangeStartTime)
        return;
    auto finished = [](const auto& queue) {
        return std::all_of(queue.begin(), queue.end(), [](const auto& e) { return e.ticket->finished(); });
    };
    bool pictureReady;
    if (waitForReadAhead)
        pictureReady = (static_cast<int>(videoQueue.size()) >= videoAhead || nextVideoFrame > endFrame) &&
                       finished(videoQueue);
    else
        pictureReady = videoQueue.empty() ? nextVideoFrame > endFrame : videoQueue.front().arrival == Arrival::Ready;
    if (!pictureReady)
        return;
    bool soundReady;
    {
        std::lock_guard lock(audioMutex);
        soundReady = (!audio || nextAudioFrame > startFrame) && finished(audioQueue);
    }
    if (soundReady)
        setClock(rangeStartTime);
}

void MoviePlayer::noteArrivals()
{
    // Frames that finished since the last step. One that arrives behind the
    // clock while an earlier frame waits to be shown is discarded; the video
    // worker skips the requests behind the clock from now on.
    bool earlierReady = false;
    for (VideoEntry& entry : videoQueue) {
        if (entry.arrival == Arrival::InFlight && entry.ticket->finished()) {
            if (entry.ticket->state() != RenderTicket::State::Done) {
                entry.arrival = Arrival::Skipped;
                continue;
            }
            const int clockFrame = static_cast<int>(std::lround(getClock() * videoRate / videoScale));
            video.playbackFrame = clockFrame;
            if (int64_t(entry.frame) + 1 < clockFrame && earlierReady) {
                entry.arrival = Arrival::Skipped;
                ++statistics.discarded;
                continue;
            }
            entry.image = entry.ticket->image(); // finished: no wait
            entry.arrival = Arrival::Ready;
        }
        earlierReady = earlierReady || entry.arrival == Arrival::Ready;
    }
}

bool MoviePlayer::nextFrameReady() const
{
    return std::any_of(videoQueue.begin() + 1, videoQueue.end(),
                       [](const VideoEntry& e) { return e.arrival == Arrival::Ready; });
}

void MoviePlayer::videoStep()
{
    if (!isPlaying())
        return;
    std::lock_guard lock(videoMutex);
    noteArrivals();
    const bool beforeStart = getClock() < rangeStartTime;
    for (int i = 0;
         i < MaxRequestsPerTick && static_cast<int>(videoQueue.size()) < videoAhead && nextVideoFrame <= endFrame; ++i) {
        videoQueue.push_back(requestPicture(int(nextVideoFrame++)));
        if (beforeStart)
            wakeOnFinish(*videoQueue.back().ticket);
    }
    for (int n = 0; n < MaxPresentsPerTick && isPlaying(); ++n) {
        noteArrivals();
        while (!videoQueue.empty() && videoQueue.front().arrival == Arrival::Skipped)
            videoQueue.pop_front();
        clockCheck();
        if (videoQueue.empty() || videoQueue.front().arrival != Arrival::Ready)
            break;
        const int frame = videoQueue.front().frame;
        const double t = static_cast<double>(frame) * videoScale / videoRate;
        const double now = getClock();
        bool show = true;
        if (t > now) {
            if (t > now + SpinWindow)
                break; // not due yet
            while (getClock() < t)
                cpuPause();
        } else if (now > (static_cast<double>(frame) + 1) * videoScale / videoRate && nextFrameReady()) {
            show = false; // late: the next frame is already here
            ++statistics.dropped;
        }
        scene->playFrame = frame;
        if (show) {
            ++statistics.shown;
            shownTimes.push_back(std::max(now, t));
            while (shownTimes.front() < shownTimes.back() - LagWindow)
                shownTimes.pop_front();
            shown = std::move(videoQueue.front().image);
            if (events)
                events->videoFrameRendered(RenderTaskType::Playback, frame);
        }
        videoQueue.pop_front();
    }
}

bool MoviePlayer::fallingBehind() const
{
    if (!isPlaying())
        return false;
    // Judged on a whole window of the running clock, and only where the
    // range has frames to show in all of it.
    const double now = getClock();
    if (now < rangeStartTime + LagWindow || now > endTime + double(videoScale) / videoRate)
        return false;
    const auto recent = std::count_if(shownTimes.begin(), shownTimes.end(),
                                      [&](double t) { return t > now - LagWindow; });
    return double(recent) * 2 < LagWindow * videoRate / videoScale;
}

bool MoviePlayer::voiceDry() const
{
    return !audio->sourceVoice || audio->sourceVoice->buffersQueued() == 0;
}

void MoviePlayer::dropSound()
{
    std::lock_guard lock(audioMutex);
    for (const AudioEntry& entry : audioQueue)
        entry.ticket->cancel();
    audioQueue.clear();
}

void MoviePlayer::audioStep()
{
    if (!isPlaying() || !audio)
        return;
    // A voice that ran dry while sound was still to come restarts a second
    // later at the matching frame; the picture goes on.
    if (audio->playing && voiceDry()) {
        bool soundLeft;
        {
            std::lock_guard lock(audioMutex);
            soundLeft = nextAudioFrame <= endFrame || !audioQueue.empty();
        }
        if (soundLeft) {
            audio->stop();
            audio->clearBuffer();
            dropSound();
            startTime = getClock() + 1.0;
            nextAudioFrame = std::llround(startTime * videoRate / videoScale);
            resetMeters();
            ++statistics.underruns;
        }
    }
    std::lock_guard lock(audioMutex);
    const bool beforeStart = getClock() < rangeStartTime;
    for (int i = 0;
         i < MaxRequestsPerTick && static_cast<int>(audioQueue.size()) < audioAhead && nextAudioFrame <= endFrame; ++i) {
        audioQueue.push_back(requestSound(int(nextAudioFrame++)));
        if (beforeStart)
            wakeOnFinish(*audioQueue.back().ticket);
    }
    if (!audio->playing && startTime <= getClock())
        audio->play();
    while (audio->sourceVoice && !audioQueue.empty() && audioQueue.front().ticket->finished()) {
        AudioEntry& front = audioQueue.front();
        if (front.ticket->state() == RenderTicket::State::Done && front.sound->samples) {
            audio->releasePlayedBuffers();
            if (audio->buffers.size() >= MaxVoiceBuffers || audio->queuedBytes >= MaxVoiceBytes)
                break;
            updateMeters(front.frame, *front.sound);
            audio->submitBuffer(std::move(front.sound->samples));
        }
        audioQueue.pop_front();
    }
}

// ---- level meters ----

void MoviePlayer::setupMeters()
{
    std::lock_guard lock(meterMutex);
    // At least one frame a second, so the decay never divides by zero.
    const double fps = std::max(static_cast<double>(std::lround(static_cast<double>(videoRate) / videoScale)), 1.0);
    for (ChannelMeter* m : {&meterLeft, &meterRight}) {
        m->holdLevel = m->level = -60.0f;
        m->holdFrame = 0;
        m->holdFrames = std::max(static_cast<int>(std::lround(3.0 * videoRate / videoScale)), 1);
        m->decayPerFrame = static_cast<float>(60.0 / fps);
    }
    const int window = std::max(static_cast<int>(std::lround(0.4 * videoRate / videoScale)), 1);
    rmsLeft.setWindow(window);
    rmsRight.setWindow(window);
}

void MoviePlayer::resetMeters()
{
    std::lock_guard lock(meterMutex);
    meterQueue.clear();
    lastMeter.left = lastMeter.right = MeterRecord::Channel{};
    for (ChannelMeter* m : {&meterLeft, &meterRight}) {
        m->holdLevel = m->level = -60.0f;
        m->holdFrame = 0;
    }
    // The windows forget the sound before the stop (or the underrun): a new
    // playback must not show the energy of the last one.
    for (RmsMeter* rms : {&rmsLeft, &rmsRight}) {
        rms->index = 0;
        std::fill(rms->window.begin(), rms->window.end(), 0.0f);
    }
}

void MoviePlayer::updateMeters(int frame, const FrameSound& sound)
{
    if (visibleLevelMeter == 0)
        return;
    std::lock_guard lock(meterMutex);
    MeterRecord record;
    record.frame = frame;
    auto channel = [&](ChannelMeter& meter, RmsMeter& rms, int c, MeterRecord::Channel& out) {
        const float peakDb = sound.peak[c] > 0 ? toDb(sound.peak[c]) : -60.0f;
        meter.level = std::max(meter.level - meter.decayPerFrame, peakDb);
        if (meter.holdFrame < frame - meter.holdFrames || meter.level > meter.holdLevel) {
            meter.holdFrame = frame;
            meter.holdLevel = meter.level;
        }
        out.level = meter.level;
        out.hold = meter.holdLevel;
        out.rms = rms.addSample(sound.rms[c]);
    };
    channel(meterLeft, rmsLeft, 0, record.left);
    channel(meterRight, rmsRight, 1, record.right);
    meterQueue.push_back(record);
}

// ---- the display menu's toggles ----

void togglePlayStop(MoviePlayer& player)
{
    if (player.isPlaying())
        player.stop(true);
    else
        player.play(false);
}

void togglePlayPause(MoviePlayer& player)
{
    if (player.isPlaying())
        player.stop(false);
    else
        player.play(false);
}

void togglePlayFullBuffer(MoviePlayer& player)
{
    if (player.isPlaying())
        player.stop(true);
    else
        player.play(true);
}

} // namespace Render
