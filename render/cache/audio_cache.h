#pragma once
// The audio cache: runs of samples of a file's track or of another scene at a
// play position, speed and offset, resampled to the caller's rate by a box
// filter over one-second source blocks kept in one pre-load cache keyed by
// (name, block). File blocks are read on two load threads (one file's blocks
// in order, different files side by side) into the memory of blocks the cache
// let go of; scene blocks are rendered by the audio worker's planning thread
// and handed in when finished.
#include "core/config.h"
#include "render/cache/cache_key.h"
#include "render/cache/image_cache.h"
#include "render/cache/pre_load_cache.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Media {
class AudioBlockBuffer;
struct AudioBlockRun;
}
namespace Render { class RenderAudioWorker; }

namespace Cache {

class AudioBlockPool;
class KnownAudioFiles;
struct AskedBlocks;

// Where a run of output samples starts in the source: block, sample in it,
// and the part of that sample already consumed in 1/den of a sample; each
// output sample consumes step / den source samples.
struct AudioReadPosition {
    int32_t block = 0;
    int32_t blockLength = 0; // the source rate: one block is one second
    int32_t sample = 0;
    int32_t remainder = 0;
    int32_t den = 0;
    int32_t step = 0;
};

// A play time of num / den seconds; den is the rate of the samples produced.
struct AudioPlayPosition {
    int64_t num = 0;
    uint32_t den = 0;
};

class AudioCache {
public:
    using Store = System::PreLoadCache<AudioCacheKey, Media::AudioBlockBuffer, CacheKeyHash>;
    static constexpr int QueueBound = 16;
    static constexpr int LoadThreads = 2;

    AudioCache(Plugin::InputService* input, Event::EventService* events);
    ~AudioCache();
    AudioCache(const AudioCache&) = delete;
    AudioCache& operator=(const AudioCache&) = delete;

    // count stereo samples of the source (a file's track, or a scene "*" + id)
    // read from speed × num / den + offset seconds on, at rate den; a negative
    // speed reads the same run backwards. Waits for the blocks it needs. Null
    // when the source has no sample rate; silence where a block cannot be had
    // and before the source's start. A scene block is only waited for while its
    // render is pending (preloadAudio starts it). A track above 50 throws.
    std::unique_ptr<Media::AudioBlockBuffer> getAudio(const std::wstring& name, unsigned track,
                                                      AudioPlayPosition position, uint32_t count, double offset,
                                                      double speed);
    // What getAudio with the same arguments gives, lent from the cached block
    // instead of copied, when that is a plain run of it: a file read at its
    // own rate and speed 1, from its start on, inside one block it fills. Else
    // an empty run. Either way it first does what preloadAudio with the same
    // arguments does, so a caller that lends calls only this: a frame that
    // plays on in blocks asked for and lent before takes one lock. Waits for
    // the block like getAudio.
    Media::AudioBlockRun lendAudio(const std::wstring& name, unsigned track, AudioPlayPosition position,
                                   uint32_t count, double offset, double speed);
    // Starts loading (or rendering) every block getAudio with the same
    // arguments reads. Scene blocks render from the audio worker's planning
    // thread only: elsewhere they are left alone.
    void preloadAudio(const std::wstring& name, unsigned track, AudioPlayPosition position, uint32_t count,
                      double offset, double speed);
    // The scene's audio rate, or that of the file opened for audio; 0 when none.
    int getSampleRate(const std::wstring& name);
    // Drops every cached block of the scene (an edit changed it).
    void sceneChanged(int sceneId);
    // Drops every cached block of the file, of any track (it changed on disk).
    void fileChanged(const std::wstring& path);
    void setCacheSize(int megabytes);
    // The loader of a file block: reads it through the input service and puts it.
    Store::Loader blockLoader(const AudioCacheKey& key);

    static AudioReadPosition calcPosition(AudioPlayPosition position, int rate, double offset, double speed);

    // The worker that renders scene blocks; null: the render service's.
    Render::RenderAudioWorker* audioWorker = nullptr;

    Plugin::InputService* input;
    System::Config::Section settings{"Cache"};
    int audioCacheSize = 64; // megabytes
    Store cache;

private:
    std::shared_ptr<void> pool_ = cache.addToPools("audio cache");

public:
    // What a call needs of its source (a track-qualified file name or a scene).
    struct Source {
        int rate = 0;          // 0: no sound to read
        int64_t samples = 0;   // a file's length at rate
        uint64_t nameHash = 0; // CacheKeyHash::nameHash of the name
        bool scene = false;
    };
    // Looks a file up once per media generation (a frame of eight objects asks
    // sixteen times), a scene every time (edits change its rate).
    Source source(const std::wstring& name);

private:
    Render::RenderAudioWorker* sceneRenderer() const;
    // preloadAudio's road for a file; asked: what the file's last preload asked for.
    void preloadFile(const std::wstring& name, const Source& from, const AskedBlocks& asked, AudioPlayPosition position,
                     uint32_t count, double offset, double speed);
    std::shared_ptr<Media::AudioBlockBuffer> block(const std::wstring& name, const Source& source, int index);

    std::shared_ptr<AudioBlockPool> spareBlocks_;
    std::unique_ptr<KnownAudioFiles> files_;
    System::Config::Int audioCacheSizeValue{settings, "AudioCacheSize", &audioCacheSize, 64};
    ListenerToken token{this};
    std::shared_ptr<void> changes_; // the input service's changed files
};

// Bytes of sample memory: an audio cache entry's size.
int64_t audioByteSize(const Media::AudioBlockBuffer& block);

} // namespace Cache
