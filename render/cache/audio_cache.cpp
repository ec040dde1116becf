#include "render/cache/audio_cache.h"

#include "core/event_service.h"
#include "core/ini_file.h"
#include "io/input/input_file.h"
#include "io/input/input_service.h"
#include "media/audio_block_run.h"
#include "media/audio_buffer.h"
#include "media/audio_vector.h"
#include "media/sound_left_out.h"
#include "platform/os/waits.h"
#include "project/model/scene.h"
#include "render/render_audio_worker.h"
#include "render/render_service.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Cache {

namespace {

// Source samples one output sample consumes, in 1/den of a sample.
int64_t stepOf(int rate, double speed)
{
    if (speed == 1.0)
        return rate;
    return std::llround(std::fabs(static_cast<double>(rate) * speed));
}

// The first output sample's start in the source, in 1/den of a sample. With
// an offset, a start before the source's beginning becomes its beginning;
// without one a negative play position stays negative (silence there).
int64_t startOf(AudioPlayPosition position, int rate, double offset, int64_t step)
{
    int64_t a = position.num * step;
    if (offset != 0) {
        const double span = static_cast<double>(static_cast<uint64_t>(position.den) * static_cast<uint64_t>(rate));
        a += std::llround(span * offset);
        if (a <= 0)
            a = 0;
    }
    return a;
}

void reverse(Media::AudioBlockBuffer& out, uint32_t count)
{
    std::reverse(out.getChannel(0), out.getChannel(0) + count);
    std::reverse(out.getChannel(1), out.getChannel(1) + count);
}

// A block is planned for at most this many seconds ahead in one call.
constexpr int64_t MaxPreloadBlocks = 3600;

// Blocks after a forward read's own asked for with them.
constexpr int64_t ReadAheadBlocks = 3;

// out[k] = 0 + source[k] for count samples: the sum the general loop gives a
// sample read whole (a -0 becomes +0), eight at a time.
VELMORA_AUDIO_KERNEL void copyAsSum(float* __restrict out, const float* __restrict source, int64_t count)
{
    using namespace Media::AudioVector;
    const Float8 zero = {};
    int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        Float8 v;
        load(v, source + k);
        store(out + k, zero + v);
    }
    for (; k < count; ++k)
        out[k] = 0.0f + source[k];
}

// Asks for the source's next count samples to be brought into the cache: a
// frame's run is read once from memory a frame later, after the other
// objects' runs, and the waiting for it is what the copy costs otherwise.
void prefetchRun(const void* source, int64_t bytes)
{
    const auto* p = static_cast<const char*>(source);
    for (int64_t k = 0; k < bytes; k += 64)
        __builtin_prefetch(p + k, 0, 3);
}

// The samples of a cached block as floats, whichever form it keeps them in
// (a file's 16-bit stereo PCM, or planar floats).
class BlockSamples {
public:
    explicit BlockSamples(const Media::AudioBlockBuffer& block)
        : right_(block.pcm16 ? nullptr : block.getChannel(1)), left_(block.pcm16 ? nullptr : block.getChannel(0)),
          frames_(block.pcm16 ? block.pcm16Frames() : nullptr)
    {
    }
    float right(int64_t i) const { return frames_ ? float(frames_[2 * i + 1]) * Scale16 : right_[i]; }
    float left(int64_t i) const { return frames_ ? float(frames_[2 * i]) * Scale16 : left_[i]; }
    // outRight / outLeft[k] = 0 + sample i + k for count samples, as the
    // general loop sums a sample read whole.
    void copyOut(float* outRight, float* outLeft, int64_t i, int64_t count) const
    {
        if (count <= 0)
            return;
        if (frames_) {
            // A 16-bit sample over 32768 is never -0: the sum leaves it as it is.
            Media::widenPcm16Stereo(frames_ + 2 * i, uint32_t(count), outLeft, outRight);
            return;
        }
        copyAsSum(outRight, right_ + i, count);
        copyAsSum(outLeft, left_ + i, count);
    }
    // Asks for samples [i, i + count) to be brought into the processor's cache.
    void prefetch(int64_t i, int64_t count) const
    {
        if (frames_) {
            prefetchRun(frames_ + 2 * i, count * 4);
            return;
        }
        prefetchRun(right_ + i, count * 4);
        prefetchRun(left_ + i, count * 4);
    }

private:
    static constexpr float Scale16 = Media::Pcm16Scale;
    const float* right_;
    const float* left_;
    const int16_t* frames_;
};

} // namespace

int64_t audioByteSize(const Media::AudioBlockBuffer& block)
{
    // A pcm16 block's frame takes four bytes, as one float of each channel does.
    return static_cast<int64_t>(block.pcm16 ? 1 : block.channels) * block.samples * 4;
}

// Blocks the cache let go of, kept for the next loads: a second of 48 kHz
// stereo is 384 KB, and fresh memory costs a page fault every 4 KB as the
// load writes it.
class AudioBlockPool : public std::enable_shared_from_this<AudioBlockPool> {
public:
    static constexpr size_t MaxBlocks = 8;
    static constexpr uint64_t MaxBytes = uint64_t(16) << 20;

    // A kept block whose arrays hold samples floats without wasting more than
    // half of them (the cache counts samples, not capacity); else a new block.
    std::unique_ptr<Media::AudioBlockBuffer> take(uint32_t samples)
    {
        const uint64_t bytes = uint64_t(samples) * 4;
        std::lock_guard lock(mutex_);
        for (size_t i = blocks_.size(); i-- > 0;) {
            const uint64_t capacity = blocks_[i]->first.capacity;
            if (capacity < bytes || capacity > 2 * bytes)
                continue;
            std::unique_ptr<Media::AudioBlockBuffer> block = std::move(blocks_[i]);
            bytes_ -= capacity + block->second.capacity;
            blocks_.erase(blocks_.begin() + std::ptrdiff_t(i));
            return block;
        }
        return std::make_unique<Media::AudioBlockBuffer>();
    }

    // Keeps the block, unless MaxBlocks or MaxBytes are kept already or it
    // has no memory of its own (a block lent by a file's mapped bytes, let go
    // here so that the mapping goes with it).
    void give(std::unique_ptr<Media::AudioBlockBuffer> block)
    {
        const uint64_t size = uint64_t(block->first.capacity) + block->second.capacity;
        if (block->lent() || size == 0)
            return;
        {
            std::lock_guard lock(mutex_);
            if (blocks_.size() < MaxBlocks && bytes_ + size <= MaxBytes) {
                bytes_ += size;
                blocks_.push_back(std::move(block));
                return;
            }
        }
        // Freed outside the lock.
    }

    // A shared block that comes back here when its last holder lets it go.
    std::shared_ptr<Media::AudioBlockBuffer> share(std::unique_ptr<Media::AudioBlockBuffer> block)
    {
        return {block.release(), [pool = shared_from_this()](Media::AudioBlockBuffer* b) {
                    pool->give(std::unique_ptr<Media::AudioBlockBuffer>(b));
                }};
    }

private:
    Platform::Os::Mutex mutex_{"a pool of sound blocks (Cache::AudioBlockPool)"};
    std::vector<std::unique_ptr<Media::AudioBlockBuffer>> blocks_; // most recently given last
    uint64_t bytes_ = 0;
};

// The blocks of a file the last preload asked for, and the sum of the audio
// cache's counts of removals for them, read before it looked
// (PreLoadCache::removals).
struct AskedBlocks {
    int64_t first = -1, last = -1;
    // While the same sum is read again, every one of them is still cached
    // or loading (or was loaded since).
    uint64_t removals = 0;
};

// A block of a file the last lends took from the cache, held weakly, and the
// cache's count of removals for its key read before it was looked up: while
// that count stays the same and the block lives, a lend of it needs no look-up.
struct LentBlock {
    int64_t number = -1;
    uint64_t removals = 0;
    std::weak_ptr<Media::AudioBlockBuffer> block;
};

// What the lends and preloads of a file remember between frames.
struct FileMemo {
    AskedBlocks asked;
    // Two, so that two objects playing one file at different seconds do not
    // take each other's place every frame.
    std::array<LentBlock, 2> lent;
};

// The rate, length and name hash of the files opened for audio, by name; all
// forgotten when the media generation moves on (files opened anew).
class KnownAudioFiles {
public:
    static constexpr size_t MaxFiles = 256;

    // The remembered facts of the file; else those of the file opened now. A
    // file that cannot be opened is not remembered: the next call tries again.
    // asked, when given, receives what the file's last preload asked for;
    // memo, when given, that and the blocks its last lends took.
    AudioCache::Source lookUp(const std::wstring& name, Plugin::InputService* input, AskedBlocks* asked = nullptr,
                              FileMemo* memo = nullptr)
    {
        // Facts and seconds kept from the file as it was are read again (a
        // change moves the generation on, and the cache drops its seconds).
        if (input)
            input->checkFile(name.size() > 2 && name[0] == L':' ? name.substr(2) : name);
        const int generation = Plugin::InputService::mediaInfoGeneration.load();
        {
            std::lock_guard lock(mutex_);
            if (generation != stamp_) {
                known_.clear();
                stamp_ = generation;
            }
            auto found = known_.find(name);
            if (found != known_.end()) {
                if (asked)
                    *asked = found->second.memo.asked;
                if (memo)
                    *memo = found->second.memo;
                return found->second.source;
            }
        }
        AudioCache::Source source;
        std::shared_ptr<Plugin::InputFile> file =
            input ? input->getInputFile(name, Plugin::InputService::TypeAudio) : nullptr;
        if (!file)
            return source;
        source.rate = std::max(file->sampleRate, 0);
        source.samples = file->audioSampleCount;
        source.nameHash = CacheKeyHash::nameHash(name);
        std::lock_guard lock(mutex_);
        if (stamp_ == generation) {
            if (known_.size() >= MaxFiles)
                known_.clear();
            known_.emplace(name, Known{source, {}, 0});
        }
        return source;
    }

    // Remembers what the file's preload asks for now.
    void rememberAsked(const std::wstring& name, const AskedBlocks& asked)
    {
        std::lock_guard lock(mutex_);
        auto found = known_.find(name);
        if (found != known_.end())
            found->second.memo.asked = asked;
    }

    // Remembers a block a lend took from the cache, in place of the one
    // remembered longest.
    void rememberLent(const std::wstring& name, LentBlock lent)
    {
        std::lock_guard lock(mutex_);
        auto found = known_.find(name);
        if (found == known_.end())
            return;
        Known& known = found->second;
        known.memo.lent[known.nextLent] = std::move(lent);
        known.nextLent = (known.nextLent + 1) % known.memo.lent.size();
    }

private:
    struct Known {
        AudioCache::Source source;
        FileMemo memo;
        size_t nextLent;
    };
    Platform::Os::Mutex mutex_{"the sound files known (Cache::KnownAudioFiles)"};
    std::unordered_map<std::wstring, Known> known_;
    int stamp_ = 0;
};

AudioCache::AudioCache(Plugin::InputService* inputService, Event::EventService* events)
    : input(inputService), spareBlocks_(std::make_shared<AudioBlockPool>()),
      files_(std::make_unique<KnownAudioFiles>())
{
    if (System::Config::iniFile)
        settings.load(*System::Config::iniFile);
    cache.setLimit(static_cast<int64_t>(audioCacheSize) << 20);
    if (input)
        changes_ = input->onFileChanged([this](const std::wstring& path) { fileChanged(path); });
    // A second's load is short (a mapped file's pages, a second decoded):
    // a thread is woken only for what the running ones leave.
    cache.runOnThreads(
        "AudioLoad", LoadThreads, QueueBound,
        [](const AudioCacheKey& key) { return uint64_t(std::hash<std::wstring>()(key.name)); },
        System::LoadPool::Wake::Unseen);
    if (events) {
        events->sceneChanged.push_back([alive = token.alive](int id) {
            if (*alive)
                static_cast<AudioCache*>(*alive)->sceneChanged(id);
        });
    }
}

AudioCache::~AudioCache()
{
    changes_.reset();
    cache.stop();
    if (System::Config::iniFile)
        settings.save(*System::Config::iniFile);
}

void AudioCache::setCacheSize(int megabytes)
{
    audioCacheSize = megabytes;
    cache.setLimit(static_cast<int64_t>(megabytes) << 20);
}

AudioReadPosition AudioCache::calcPosition(AudioPlayPosition position, int rate, double offset, double speed)
{
    AudioReadPosition p;
    p.blockLength = rate;
    p.den = static_cast<int32_t>(position.den);
    if (rate <= 0 || position.den == 0)
        return p; // step 0: nothing to read
    const int64_t step = stepOf(rate, speed);
    const int64_t a = startOf(position, rate, offset, step);
    const int64_t den = position.den;
    p.block = static_cast<int32_t>((a / den) / rate);
    p.sample = static_cast<int32_t>((a / den) % rate);
    p.remainder = static_cast<int32_t>(a % den);
    p.step = static_cast<int32_t>(step);
    return p;
}

AudioCache::Source AudioCache::source(const std::wstring& name)
{
    if (!isSceneFileName(name))
        return files_->lookUp(name, input);
    Source source;
    source.scene = true;
    if (const Edit::Scene* scene = getSceneFromFileName(name)) {
        source.rate = std::max(scene->audioRate, 0);
        source.nameHash = CacheKeyHash::nameHash(name);
    }
    return source;
}

int AudioCache::getSampleRate(const std::wstring& name)
{
    return source(name).rate;
}

AudioCache::Store::Loader AudioCache::blockLoader(const AudioCacheKey& key)
{
    return [this, key] {
        if (!input)
            return;
        std::shared_ptr<Plugin::InputFile> file = input->getInputFile(key.name, Plugin::InputService::TypeAudio);
        if (!file)
            return;
        std::unique_ptr<Media::AudioBlockBuffer> block = spareBlocks_->take(uint32_t(std::max(file->sampleRate, 0)));
        if (!file->readAudioInto(key.number, *block, true)) {
            spareBlocks_->give(std::move(block));
            return;
        }
        const int64_t size = audioByteSize(*block);
        cache.put(key, spareBlocks_->share(std::move(block)), size);
    };
}

std::shared_ptr<Media::AudioBlockBuffer> AudioCache::block(const std::wstring& name, const Source& source, int index)
{
    if (index < 0)
        return nullptr;
    const CacheKeyRef key{name, index, source.nameHash};
    // A scene block is rendered only by the preload that claimed it: a get
    // never claims one, it waits for a pending render or finds nothing.
    if (source.scene)
        return cache.findOrWait(key);
    // Most blocks are cached: no loader is made for those.
    if (std::shared_ptr<Media::AudioBlockBuffer> found = cache.find(key))
        return found;
    System::LoadFailure failure;
    std::shared_ptr<Media::AudioBlockBuffer> got = cache.get(key, blockLoader(AudioCacheKey(key)), &failure);
    // A second the reader could not make is silence the frame goes without:
    // an export must know of it.
    if (!got && failure)
        Media::SoundLeftOut::leftOut(name.size() >= 2 && name[0] == L':' ? name.substr(2) : name, failure.what);
    return got;
}

std::unique_ptr<Media::AudioBlockBuffer> AudioCache::getAudio(const std::wstring& sourceName, unsigned track,
                                                              AudioPlayPosition position, uint32_t count,
                                                              double offset, double speed)
{
    const std::wstring tracked = track ? Plugin::InputService::MakeMultiTrackFileName(sourceName, track) : L"";
    const std::wstring& name = track ? tracked : sourceName;
    const Source from = source(name);
    const int rate = from.rate;
    if (rate <= 0)
        return nullptr;
    std::unique_ptr<Media::AudioBlockBuffer> out = Media::AudioBlockBuffer::make(count, 2);
    const int64_t step = position.den ? stepOf(rate, speed) : 0;
    if (step <= 0) {
        out->clear();
        return out;
    }
    const int64_t den = position.den;
    int64_t a = startOf(position, rate, offset, step);

    // Output samples before the source's start are silence. (Only a play
    // position before 0 without an offset starts there, and it starts a whole
    // number of output samples early.)
    uint32_t j = 0;
    if (a < 0) {
        const int64_t before = (-a + step - 1) / step;
        j = static_cast<uint32_t>(std::min<int64_t>(before, count));
        std::fill(out->getChannel(0), out->getChannel(0) + j, 0.0f);
        std::fill(out->getChannel(1), out->getChannel(1) + j, 0.0f);
        a += before * step;
    }
    if (j == count) {
        out->clear();
        return out;
    }
    int64_t b = (a / den) / rate;
    int64_t i = (a / den) % rate;
    int64_t left = den - a % den;
    std::shared_ptr<Media::AudioBlockBuffer> src = block(name, from, static_cast<int>(b));
    if (!src) {
        out->clear();
        return out;
    }
    BlockSamples samples(*src);
    int64_t avail = src->samples;
    float* out0 = out->getChannel(1);
    float* out1 = out->getChannel(0);
    const float stepf = static_cast<float>(step);
    // The next block, fetched only once a sample of it is needed; false past
    // the last one, where the rest of the output is silence.
    auto nextBlock = [&] {
        src = b + 1 > INT32_MAX ? nullptr : block(name, from, static_cast<int>(++b));
        if (!src)
            return false;
        samples = BlockSamples(*src);
        avail = src->samples;
        i = 0;
        return true;
    };
    auto ended = [&] {
        if (speed < 0)
            reverse(*out, j);
        out->clearFrom(j);
        return std::move(out);
    };

    // One source sample per output sample, starting on a sample's edge (speed
    // 1 at the source's rate): whole runs are copied. Adding to 0 as the
    // general loop does keeps its result bit for bit (a -0 becomes +0).
    if (step == den && left == den) {
        while (j < count) {
            if (i == rate && !nextBlock())
                return ended();
            const int64_t run = std::min<int64_t>(count - j, rate - i);
            const int64_t copied = std::clamp<int64_t>(avail - i, 0, run);
            samples.copyOut(out0 + j, out1 + j, i, copied);
            std::fill(out0 + j + copied, out0 + j + run, 0.0f);
            std::fill(out1 + j + copied, out1 + j + run, 0.0f);
            j += static_cast<uint32_t>(run);
            i += run;
        }
        // The next frame of a play at speed 1 reads on from here.
        const int64_t next = std::clamp<int64_t>(avail - i, 0, count);
        samples.prefetch(i, next);
    }

    for (; j < count; ++j) {
        int64_t need = step;
        float sum0 = 0, sum1 = 0;
        while (need > 0) {
            if (i == rate && !nextBlock())
                return ended();
            const int64_t take = std::min(need, left);
            const float weight = take == step ? 1.0f : static_cast<float>(take) / stepf;
            if (i < avail) { // a short block is silence past its end
                sum0 += weight * samples.right(i);
                sum1 += weight * samples.left(i);
            }
            need -= take;
            left -= take;
            if (left == 0) {
                left = den;
                ++i;
            }
        }
        out0[j] = sum0;
        out1[j] = sum1;
    }
    if (speed < 0)
        reverse(*out, count);
    return out;
}

Media::AudioBlockRun AudioCache::lendAudio(const std::wstring& sourceName, unsigned track, AudioPlayPosition position,
                                           uint32_t count, double offset, double speed)
{
    const std::wstring tracked = track ? Plugin::InputService::MakeMultiTrackFileName(sourceName, track) : L"";
    const std::wstring& name = track ? tracked : sourceName;
    if (isSceneFileName(name)) {
        preloadAudio(sourceName, track, position, count, offset, speed);
        return {};
    }
    // The one look-up of a frame that plays on in blocks already asked for
    // and lent: the file's facts and what its last preloads and lends took.
    FileMemo memo;
    const Source from = files_->lookUp(name, input, nullptr, &memo);
    const int rate = from.rate;
    if (rate <= 0)
        return {};
    preloadFile(name, from, memo.asked, position, count, offset, speed);
    if (count == 0 || position.den == 0 || speed <= 0)
        return {};
    const int64_t step = stepOf(rate, speed);
    const int64_t den = position.den;
    const int64_t a = startOf(position, rate, offset, step);
    // One source sample per output sample, on a sample's edge, all in one block.
    if (step != den || a < 0 || a % den != 0)
        return {};
    const int64_t b = (a / den) / rate;
    const int64_t i = (a / den) % rate;
    if (b > INT32_MAX || i + int64_t(count) > rate)
        return {};
    const CacheKeyRef key{name, static_cast<int>(b), from.nameHash};
    const uint64_t removals = cache.removals(key);
    std::shared_ptr<Media::AudioBlockBuffer> src;
    for (const LentBlock& lent : memo.lent)
        if (lent.number == b && lent.removals == removals && (src = lent.block.lock()))
            break;
    if (!src) {
        src = block(name, from, static_cast<int>(b));
        if (src)
            files_->rememberLent(name, {b, removals, src});
    }
    if (!src || i + int64_t(count) > int64_t(src->samples))
        return {};
    // The next frame of a play at speed 1 reads on from here.
    const int64_t end = i + count;
    const int64_t next = std::clamp<int64_t>(int64_t(src->samples) - end, 0, count);
    BlockSamples(*src).prefetch(end, next);
    return {std::move(src), static_cast<uint32_t>(i), count};
}

Render::RenderAudioWorker* AudioCache::sceneRenderer() const
{
    if (audioWorker)
        return audioWorker;
    Render::RenderService* render = Render::RenderService::Get();
    return render ? &render->audioWorker : nullptr;
}

void AudioCache::preloadAudio(const std::wstring& sourceName, unsigned track, AudioPlayPosition position,
                              uint32_t count, double offset, double speed)
{
    const std::wstring tracked = track ? Plugin::InputService::MakeMultiTrackFileName(sourceName, track) : L"";
    const std::wstring& name = track ? tracked : sourceName;
    AskedBlocks asked;
    const Source from = isSceneFileName(name) ? source(name) : files_->lookUp(name, input, &asked);
    const int rate = from.rate;
    if (rate <= 0)
        return;
    Edit::Scene* scene = nullptr;
    Render::RenderAudioWorker* renderer = nullptr;
    if (from.scene) {
        scene = getSceneFromFileName(name);
        renderer = sceneRenderer();
        // Off the planning thread a render would wait on the bounded object
        // queue it feeds, or race on the planning set.
        if (!scene || !renderer || !renderer->onPlanningThread())
            return;
        // Inside as many plans as scenes may nest the scene is silent, and
        // nothing is claimed: where it plays less deep its sound is made.
        if (renderer->planningScenes.size() >= size_t(Edit::SceneNestingLimit))
            return;
    }
    if (!scene) {
        preloadFile(name, from, asked, position, count, offset, speed);
        return;
    }
    const int64_t first = std::max<int64_t>(calcPosition(position, rate, offset, speed).block, 0);
    int64_t last =
        calcPosition({position.num + static_cast<int64_t>(count), position.den}, rate, offset, speed).block;
    last = std::min(last, first + MaxPreloadBlocks);
    for (int64_t b = first; b <= last; ++b) {
        const CacheKeyRef ref{name, static_cast<int>(b), from.nameHash};
        const AudioCacheKey key(ref);
        if (cache.claim(key)) {
            // The callback runs on every path; an empty block releases the claim.
            renderer->createSceneAudioBlock(scene, key.number, [this, key](std::shared_ptr<Media::AudioBlockBuffer> block) {
                const int64_t size = block ? audioByteSize(*block) : 0;
                cache.put(key, std::move(block), size);
            });
        }
    }
}

void AudioCache::preloadFile(const std::wstring& name, const Source& from, const AskedBlocks& asked,
                             AudioPlayPosition position, uint32_t count, double offset, double speed)
{
    const int rate = from.rate;
    const int64_t first = std::max<int64_t>(calcPosition(position, rate, offset, speed).block, 0);
    int64_t last =
        calcPosition({position.num + static_cast<int64_t>(count), position.den}, rate, offset, speed).block;
    last = std::min(last, first + MaxPreloadBlocks);
    // The run's end is exclusive: where it is the file's end on a block's
    // edge, its block lies past the file and holds nothing to load.
    if (from.samples > 0)
        last = std::min(last, (from.samples - 1) / rate);
    if (last < first)
        return;
    // A file read forwards also loads the block after these while they are
    // mixed, so that the next second does not wait for its read; it asks for
    // the blocks up to ReadAheadBlocks after its own at once, so that a play
    // asks (and wakes a load thread) once every few seconds, not every second.
    const int64_t fileLast = from.samples > 0 ? (from.samples - 1) / rate : last;
    const int64_t needed = speed > 0 ? std::min(last + 1, fileLast) : last;
    // A play asks for blocks it asked for before frame after frame: while
    // they lie among those asked for last and nothing left the cache since,
    // the cache is not looked at. Else one look for all the blocks; no
    // loader is made for those loaded or loading.
    if (asked.first >= 0 && asked.first <= first && needed <= asked.last) {
        uint64_t removals = 0;
        for (int64_t b = asked.first; b <= asked.last; ++b)
            removals += cache.removals(CacheKeyRef{name, static_cast<int>(b), from.nameHash});
        if (removals == asked.removals)
            return;
    }
    if (speed > 0)
        last = std::max(needed, std::min(last + ReadAheadBlocks, fileLast));
    auto keyAt = [&](int64_t k) { return CacheKeyRef{name, static_cast<int>(first + k), from.nameHash}; };
    AskedBlocks now{first, last, 0};
    for (int64_t k = 0; k <= last - first; ++k)
        now.removals += cache.removals(keyAt(k));
    files_->rememberAsked(name, now);
    cache.preloadEach(static_cast<int>(last - first + 1), keyAt,
                      [this](const AudioCacheKey& key) { return blockLoader(key); });
}

void AudioCache::sceneChanged(int sceneId)
{
    const std::wstring name = makeSceneFileName(sceneId);
    cache.removeIf([&name](const AudioCacheKey& key) { return key.name == name; });
}

void AudioCache::fileChanged(const std::wstring& path)
{
    cache.removeIf([&path](const AudioCacheKey& key) {
        return key.name == path ||
               (key.name.size() > 2 && key.name[0] == L':' && key.name.compare(2, std::wstring::npos, path) == 0);
    });
}

} // namespace Cache
