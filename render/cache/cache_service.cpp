#include "render/cache/cache_service.h"

#include "core/event_service.h"
#include "core/failure.h"
#include "io/input/input_service.h"
#include "platform/os/project_hold.h"
#include "render/cache/audio_cache.h"
#include "render/cache/image_cache.h"
#include "render/cache/waveform_cache.h"
#include "render/render_service.h"

#include <atomic>

namespace Cache {

namespace {
std::atomic<FrameScratchBuffer*> inputFrame{nullptr};
std::atomic<AudioScratchBuffer*> inputAudio{nullptr};
std::atomic<FrameScratchBuffer*> exportFrame{nullptr};
std::atomic<AudioScratchBuffer*> exportAudio{nullptr};

template <class T>
bool publish(std::atomic<T*>& slot, T& buffer)
{
    T* expected = nullptr;
    return slot.compare_exchange_strong(expected, &buffer);
}

template <class T>
T& published(std::atomic<T*>& slot, const char* place)
{
    T* buffer = slot.load();
    if (!buffer)
        throw System::makeException(place, "scratch buffer not ready.", nullptr);
    return *buffer;
}
} // namespace

ScratchBuffers::ScratchBuffers()
{
    published_[0] = publish(Cache::inputFrame, inputFrame);
    published_[1] = publish(Cache::inputAudio, inputAudio);
    published_[2] = publish(Cache::exportFrame, exportFrame);
    published_[3] = publish(Cache::exportAudio, exportAudio);
}

ScratchBuffers::~ScratchBuffers()
{
    if (published_[0])
        Cache::inputFrame = nullptr;
    if (published_[1])
        Cache::inputAudio = nullptr;
    if (published_[2])
        Cache::exportFrame = nullptr;
    if (published_[3])
        Cache::exportAudio = nullptr;
}

namespace {
template <class Buffer>
int64_t capacityOf(Buffer& buffer)
{
    std::lock_guard lock(buffer.mutex);
    return buffer.memory.capacity;
}

// The memory goes unless a read or an export fills the buffer now (to the
// spare blocks, which the same release empties).
template <class Buffer>
void freeUnused(Buffer& buffer)
{
    std::unique_lock lock(buffer.mutex, std::try_to_lock);
    if (lock.owns_lock())
        buffer.memory.freeMemory();
}
} // namespace

CacheService::CacheService()
    : imageCache(std::make_unique<ImageCache>(Plugin::InputService::Get(), Event::EventService::Get())),
      audioCache(std::make_unique<AudioCache>(Plugin::InputService::Get(), Event::EventService::Get())),
      waveformCache(std::make_unique<WaveformCache>(Plugin::InputService::Get(), *audioCache))
{
    // Grown to the largest frame or sound read or written: they go when the
    // work ends. An export's pair stays while an export runs: a module reads
    // the frame it was handed after the call that filled it returned.
    System::MemoryPools::Pool buffers;
    buffers.name = "scratch buffers";
    buffers.held = [this] {
        return capacityOf(scratch.inputFrame) + capacityOf(scratch.inputAudio) + capacityOf(scratch.exportFrame) +
               capacityOf(scratch.exportAudio);
    };
    buffers.shrink = [this](System::MemoryPools::Point) {
        freeUnused(scratch.inputFrame);
        freeUnused(scratch.inputAudio);
        if (exportsRunning_.load() > 0)
            return;
        freeUnused(scratch.exportFrame);
        freeUnused(scratch.exportAudio);
    };
    buffers.begin = [this](System::MemoryPools::Point point) {
        if (point == System::MemoryPools::Point::ExportEnded)
            ++exportsRunning_;
    };
    buffers.end = [this](System::MemoryPools::Point point) {
        if (point == System::MemoryPools::Point::ExportEnded && exportsRunning_.load() > 0)
            --exportsRunning_;
    };
    pools_.push_back(System::MemoryPools::add(std::move(buffers)));
    // Work that begins again before the next frame is not released under it.
    System::MemoryPools::Pool again;
    again.begin = [this](System::MemoryPools::Point point) { afterFrame_.fetch_and(~(1u << unsigned(point))); };
    pools_.push_back(System::MemoryPools::add(std::move(again)));
}

CacheService::~CacheService()
{
    releaseThread_.stop();
    pools_.clear();
    waveformCache.reset();
    audioCache.reset();
    imageCache.reset();
}

void CacheService::discardAll()
{
    if (waveformCache) {
        waveformCache->giveWay();
        waveformCache->cache.discard();
    }
    if (imageCache)
        imageCache->cache.discard();
    if (audioCache)
        audioCache->cache.discard();
    // The pictures of slow objects kept between frames go with them.
    if (Render::RenderService* render = Render::RenderService::Get())
        render->videoWorker.keptResults.release();
}

void CacheService::release(System::MemoryPools::Point point)
{
    // Marked here, on the thread where the work ended: what the work after
    // it takes before the release runs is not the release's.
    System::MemoryPools::end(point);
    const unsigned bit = 1u << unsigned(point);
    afterFrame_.fetch_or(bit);
    queueRelease(bit);
}

void CacheService::frameShown()
{
    if (afterFrame_.load(std::memory_order_relaxed) == 0)
        return;
    if (const unsigned points = afterFrame_.exchange(0))
        queueRelease(points);
}

void CacheService::queueRelease(unsigned points)
{
    if (pendingPoints_.fetch_or(points) != 0)
        return; // a release is queued and takes these points too
    releaseThread_.requestUnbounded(0, [this] {
        const unsigned due = pendingPoints_.exchange(0);
        for (unsigned p = 0; p < 3; ++p)
            if (due & (1u << p))
                System::MemoryPools::shrink(System::MemoryPools::Point(p));
    });
}

void CacheService::waitForRelease()
{
    const Platform::Os::ProjectHold::NamedWait named("the memory release (Cache::CacheService::waitForRelease)");
    releaseThread_.wait();
}

FrameScratchBuffer& ScratchBuffers::inputFrameBuffer()
{
    return published(Cache::inputFrame, "Cache::ScratchBuffers::inputFrameBuffer");
}

AudioScratchBuffer& ScratchBuffers::inputAudioBuffer()
{
    return published(Cache::inputAudio, "Cache::ScratchBuffers::inputAudioBuffer");
}

FrameScratchBuffer& ScratchBuffers::exportFrameBuffer()
{
    return published(Cache::exportFrame, "Cache::ScratchBuffers::exportFrameBuffer");
}

AudioScratchBuffer& ScratchBuffers::exportAudioBuffer()
{
    return published(Cache::exportAudio, "Cache::ScratchBuffers::exportAudioBuffer");
}

} // namespace Cache
