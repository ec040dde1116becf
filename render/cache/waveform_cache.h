#pragma once
// The waveform cache: the timeline's picture of a file track's sound, built
// in the background through the audio cache, one block of 128 (min, max)
// columns per second. A request never waits: it answers the cached waveform,
// or queues a build (at most two wait) and answers nothing; a finished build
// tells the main thread, whose timeline asks again. Builds give way to
// playback, export and scene switching.
#include "core/config.h"
#include "render/cache/cache_key.h"
#include "render/cache/pre_load_cache.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Media { struct WaveformBuffer; }
namespace Plugin { class InputService; }

namespace Cache {

class AudioCache;

class WaveformCache {
public:
    using Store = System::PreLoadCache<WaveformCacheKey, Media::WaveformBuffer, CacheKeyHash>;
    static constexpr int QueueBound = 2;
    // Files longer than this are drawn up to it.
    static constexpr int64_t MaxBlocks = 24 * 60 * 60;

    WaveformCache(Plugin::InputService* input, AudioCache& audio);
    ~WaveformCache();
    WaveformCache(const WaveformCache&) = delete;
    WaveformCache& operator=(const WaveformCache&) = delete;

    // Main thread: the waveform of the file's track, or empty while it is
    // built (a build is queued when fewer than two wait). A track above 50 throws.
    std::shared_ptr<Media::WaveformBuffer> getWaveform(const std::wstring& path, unsigned track);
    // Ends every queued and running build and waits until they have ended
    // (none holds a file afterwards).
    void drain();
    // Every build queued or running now gives way at its next step, with
    // nobody waiting for it: a scene switch, made under the project lock,
    // never waits for a build (the waveforms are the files', whatever the scene).
    void giveWay();
    // True while builds must give way: stopping, draining, playing, exporting,
    // or a giveWay since the build was queued.
    bool shouldAbort(uint64_t queuedAt) const;
    void setCacheSize(int megabytes);

    // Set while the builds are drained or the cache cleared (main thread), read by the builds.
    std::atomic<bool> cancel{false};

    Plugin::InputService* input;
    AudioCache& audio;
    System::Config::Section settings{"Cache"};
    int waveformCacheSize = 64; // megabytes
    Store cache;

private:
    std::shared_ptr<void> pool_ = cache.addToPools("waveform cache");

    // The build of one waveform, run on the cache's worker.
    void createWaveform(const WaveformCacheKey& key, uint64_t queuedAt);

    // Counts the giveWay calls; a build queued before the last one gives way.
    std::atomic<uint64_t> generation{0};

    System::Config::Int waveformCacheSizeValue{settings, "WaveformCacheSize", &waveformCacheSize, 64};
};

} // namespace Cache
