/*
 * Answers waveform requests from the cache and has the cache's worker build what is missing. A
 * miss queues createWaveform with the generation of that moment; the build reads the track through
 * the audio cache second by second, stores the finished buffer and posts NotifyWaveform. Between
 * its steps it polls shouldAbort, where drain's cancel flag and giveWay's generation meet the
 * checks for playback and export.
 */
#include "render/cache/waveform_cache.h"

#include "core/event_command.h"
#include "core/ini_file.h"
#include "io/input/input_file.h"
#include "io/input/input_service.h"
#include "io/output/output_service.h"
#include "media/audio_buffer.h"
#include "platform/os/project_hold.h"
#include "render/cache/audio_cache.h"
#include "render/movie_player.h"

#include <cmath>

namespace Cache {

WaveformCache::WaveformCache(Plugin::InputService* inputService, AudioCache& audioCache)
    : input(inputService), audio(audioCache)
{
    if (System::Config::iniFile)
        settings.load(*System::Config::iniFile);
    // Widened before the shift: 2048 megabytes shifted by 20 is 2^31, too large for a 32-bit int.
    cache.setLimit(static_cast<int64_t>(waveformCacheSize) << 20);
    cache.worker.semaphore.setMax(QueueBound);
}

WaveformCache::~WaveformCache()
{
    // Must come first: builds use this object, and generation, declared after cache, is destroyed
    // before it.
    cache.stop();
    if (System::Config::iniFile)
        settings.save(*System::Config::iniFile);
}

void WaveformCache::setCacheSize(int megabytes)
{
    waveformCacheSize = megabytes;
    cache.setLimit(static_cast<int64_t>(megabytes) << 20);
}

std::shared_ptr<Media::WaveformBuffer> WaveformCache::getWaveform(const std::wstring& path, unsigned track)
{
    const WaveformCacheKey key{Plugin::InputService::MakeMultiTrackFileName(path, track), 0};
    if (std::shared_ptr<Media::WaveformBuffer> found = cache.find(key))
        return found;
    // Beyond two waiting builds a request is not queued: the next paint asks again.
    if (cache.worker.queuedCount() < QueueBound)
        cache.preload(key, [this, key, queuedAt = generation.load()] { createWaveform(key, queuedAt); });
    return nullptr;
}

void WaveformCache::drain()
{
    // Raised before the wait so that builds return at their next check, and lowered only after it,
    // or one not yet checked would run on.
    cancel.store(true);
    const Platform::Os::ProjectHold::NamedWait named("the waveforms being built (Cache::WaveformCache::drain)");
    cache.worker.wait();
    cancel.store(false);
}

void WaveformCache::giveWay()
{
    // A build queued at generation 4 stops once this makes it 5; a request made afterwards carries
    // 5 and runs.
    generation.fetch_add(1);
}

bool WaveformCache::shouldAbort(uint64_t queuedAt) const
{
    return !cache.worker.isRunning() || cancel.load() || generation.load() != queuedAt ||
           Plugin::OutputService::isExporting() || Render::MoviePlayer::isPlaybackRunning();
}

void WaveformCache::createWaveform(const WaveformCacheKey& key, uint64_t queuedAt)
{
    if (shouldAbort(queuedAt) || !input)
        return;
    std::shared_ptr<Plugin::InputFile> file = input->getInputFile(key.name, Plugin::InputService::TypeAudio);
    if (!file || shouldAbort(queuedAt))
        return;
    // A file without a rate has no length to draw.
    if (file->sampleRate <= 0 || file->audioSampleCount < 0)
        return;
    // Rounded up so that the last partial second gets a block: 100,000 samples at 44,100 Hz are
    // 2.27 seconds, hence 3 blocks.
    const double seconds = std::ceil(static_cast<double>(file->audioSampleCount) / file->sampleRate);
    const int64_t blocks = std::min(static_cast<int64_t>(seconds), MaxBlocks);
    auto waveform = std::make_shared<Media::WaveformBuffer>();
    waveform->allocate(static_cast<uint32_t>(blocks));
    for (int64_t i = 0; i < blocks; ++i) {
        const AudioCacheKey blockKey{key.name, static_cast<int>(i)};
        std::shared_ptr<Media::AudioBlockBuffer> block = audio.cache.get(blockKey, audio.blockLoader(blockKey));
        waveform->setBlock(block.get(), static_cast<int>(i));
        if (shouldAbort(queuedAt))
            return; // nothing stored: the next paint builds it again from the start
    }
    cache.put(key, std::move(waveform), blocks * 2 * Media::WaveformBuffer::ColumnsPerBlock);
    // Posted after the put, so that the request it prompts can find the waveform.
    Event::postEventCommand(Event::EventCommandType::NotifyWaveform);
}

} // namespace Cache
