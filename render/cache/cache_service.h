#pragma once
// The cache service: the four shared scratch buffers that media reads and
// exports fill one at a time, then the pre-load caches of pictures, sound and
// waveforms.
//
// A reader locks a buffer's mutex for the whole of one read, sets its format
// header, grows its memory and fills it. Every video read of every input file
// is serialised by the input frame buffer, every audio read by the input audio
// buffer; a plug-in module's own lock is taken after the buffer's.
#include "core/bitmap_info.h"
#include "core/file.h"
#include "core/memory_pools.h"
#include "core/service.h"
#include "core/worker_thread.h"
#include "platform/os/waits.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Cache {

class AudioCache;
class ImageCache;
class WaveformCache;

// The format of interleaved samples held in an audio scratch buffer.
struct AudioFormatHeader {
    uint32_t formatTag = 0;
    uint32_t sampleRate = 0;
    uint32_t bitsPerSample = 0;
    uint32_t channels = 0;
};

template <class Header>
struct ScratchBuffer {
    Platform::Os::Mutex mutex{"a shared scratch buffer (Cache::ScratchBuffer)"};
    Header header;
    System::AlignedBuffer memory; // only grows
};
using FrameScratchBuffer = ScratchBuffer<System::BitmapInfoHeader>;
using AudioScratchBuffer = ScratchBuffer<AudioFormatHeader>;

// The four buffers. Each is published through its static pointer when that
// pointer is still null, and the pointer is reset when the buffers that
// published it go. Readers reach the buffers through the pointers, so a
// program part that has no cache service (a test, a benchmark) publishes a
// set of its own.
struct ScratchBuffers {
    ScratchBuffers();
    ~ScratchBuffers();
    ScratchBuffers(const ScratchBuffers&) = delete;
    ScratchBuffers& operator=(const ScratchBuffers&) = delete;

    FrameScratchBuffer inputFrame;  // video of input files (AVI, plug-in modules)
    AudioScratchBuffer inputAudio;  // audio of input files (AVI, WAV, plug-in modules)
    FrameScratchBuffer exportFrame; // frames handed to writers
    AudioScratchBuffer exportAudio; // sound handed to output modules

    // The published buffers; each accessor throws "scratch buffer not ready."
    // while none is published.
    static FrameScratchBuffer& inputFrameBuffer();
    static AudioScratchBuffer& inputAudioBuffer();
    static FrameScratchBuffer& exportFrameBuffer();
    static AudioScratchBuffer& exportAudioBuffer();

private:
    bool published_[4] = {};
};

// Built after the input service; its caches read files through it. At the
// end the waveform, audio and image caches stop and go in that order.
class CacheService : public System::Singleton<CacheService> {
public:
    CacheService();
    ~CacheService();
    CacheService(const CacheService&) = delete;
    CacheService& operator=(const CacheService&) = delete;

    // Empties the picture, sound and waveform caches (and the pictures the
    // video worker keeps of slow objects) and waits for nothing (it is
    // called with the project held): the loads and waveform builds under
    // way go on or give way, but nothing they made is drawn from the caches
    // again; the next request of each loads it anew.
    void discardAll();

    // The work that kept memory for later has ended at the point: the caches
    // and pools shrink to what they keep at rest (System::MemoryPools) on the
    // release thread, once the work under way then has ended, giving back
    // what was taken up to the call (what later work takes stays). Returns
    // at once (the caller may hold the project); points asked for before the
    // release begins are released together.
    // The frame the preview shows holds the pictures of the work before it
    // (a closed project's, the last frame of a playback) until it shows the
    // next one: each point is released once more then.
    void release(System::MemoryPools::Point point);
    // The preview has shown a frame (the main thread): a point released
    // before it is released again, now that the frame it replaced is gone.
    void frameShown();
    // Returns once the releases asked for before the call have run.
    void waitForRelease();

    ScratchBuffers scratch;
    std::unique_ptr<ImageCache> imageCache;
    std::unique_ptr<AudioCache> audioCache;
    std::unique_ptr<WaveformCache> waveformCache;

private:
    void queueRelease(unsigned points);

    std::atomic<unsigned> pendingPoints_{0}; // a bit per point not yet released
    std::atomic<unsigned> afterFrame_{0};    // points released again at the next frame shown
    std::atomic<int> exportsRunning_{0};     // begun and not yet ended
    std::vector<std::shared_ptr<void>> pools_;
    // Last: stopped first, before what its releases reach goes.
    Worker::WorkerThread releaseThread_{"MemoryRelease"};
};

// Gives an effect the cache service it was built with.
class CacheInstance {
public:
    CacheInstance() : cacheService(CacheService::Get()) {}

protected:
    CacheService* cacheService;
};

} // namespace Cache
