/*
 * Owns the chain of engine, output and voice together with the memory the voice reads.
 * createPlayer builds the chain, submitBuffer frees what has been played before it queues more,
 * and releasePlayer takes the chain down from the voice backwards. The voice reads straight from
 * the held buffers, so one may be freed only after the voice has dropped it.
 */
#include "media/xaudio2_service.h"

#include "core/failure.h"
#include "core/log.h"
#include "platform/audio/audio.h"

#include <algorithm>
#include <string>

namespace Media {

XAudio2Service::XAudio2Service() = default;

XAudio2Service::~XAudio2Service()
{
    try {
        releasePlayer();
    } catch (const std::exception&) {
        // Exit goes on; the failure is already logged.
    }
    buffers.clear();
    // The engine goes after releasePlayer has closed the output, because its end quits the sound
    // subsystem the device runs on.
    xaudio2.reset();
}

void XAudio2Service::createPlayer(uint32_t rate)
{
    constexpr const char* Place = "Media::XAudio2Service::createPlayer";
    try {
        if (!xaudio2)
            xaudio2 = Platform::Audio::Engine::start();
        if (sourceVoice) {
            if (rate != sampleRate) {
                sourceVoice->setSourceRate(rate);
                sampleRate = rate;
            }
            return;
        }
        if (masteringVoice) {
            stop();
            clearBuffer();
            masteringVoice.reset();
        }
        masteringVoice = Platform::Audio::Output::open(*xaudio2);
        if (masteringVoice->isNull() && !silentLogged_) {
            silentLogged_ = true;
            System::Log::info(Place, "no audio device: the player plays without sound. [%s]",
                              masteringVoice->nullReason().c_str());
        }
        std::string error;
        sourceVoice = Platform::Audio::Voice::create(*masteringVoice, rate, error);
        if (!sourceVoice)
            throw System::makeCallException("Platform::Audio::Voice::create", Place, error.c_str());
        sampleRate = rate;
    } catch (const std::exception&) {
        System::Log::warn(Place, "audio player initialize failed.");
        try {
            releasePlayer();
        } catch (const std::exception&) {
        }
    }
}

void XAudio2Service::play()
{
    if (!sourceVoice || playing)
        return;
    playing = true;
    System::Log::info("Media::XAudio2Service::play", "start audio player");
    sourceVoice->start();
}

void XAudio2Service::stop()
{
    if (!sourceVoice || !playing)
        return;
    playing = false;
    System::Log::info("Media::XAudio2Service::stop", "stop audio player");
    sourceVoice->stop();
}

void XAudio2Service::setVolume(int volume)
{
    // Reaches only an existing voice, and a new voice starts at full volume, so call it after
    // createPlayer. 50 gives 0.5 and 150 gives 1.0.
    if (sourceVoice)
        sourceVoice->setVolume(float(std::clamp(volume, 0, 100)) / 100.0f);
}

void XAudio2Service::clearBuffer()
{
    // The voice must forget its queue before the memory goes, or the device thread could read
    // freed samples.
    if (sourceVoice)
        sourceVoice->flush();
    buffers.clear();
    queuedBytes = 0;
}

void XAudio2Service::submitBuffer(std::unique_ptr<System::AlignedBuffer> buffer)
{
    if (!sourceVoice || !buffer)
        return;
    // Must precede the push: a buffer held but not yet submitted would make the count one too
    // high, and the oldest buffer would be freed while still queued.
    releasePlayedBuffers();
    System::AlignedBuffer& held = pushBuffer(std::move(buffer));
    sourceVoice->submit(held.data, held.size);
}

System::AlignedBuffer& XAudio2Service::pushBuffer(std::unique_ptr<System::AlignedBuffer> buffer)
{
    queuedBytes += buffer->size;
    buffers.push_back(std::move(buffer));
    return *buffers.back();
}

void XAudio2Service::releasePlayedBuffers()
{
    size_t queued = sourceVoice ? sourceVoice->buffersQueued() : 0;
    // Buffers finish in the order they were submitted, so the surplus is at the front: with 3 held
    // and 1 queued, the two oldest go. Without a voice all go.
    while (buffers.size() > queued) {
        queuedBytes -= buffers.front()->size;
        buffers.pop_front();
    }
}

void XAudio2Service::releasePlayer()
{
    stop();
    clearBuffer();
    // The voice's destructor locks the output's device, so the output must outlive it.
    sourceVoice.reset();
    masteringVoice.reset();
}

} // namespace Media
