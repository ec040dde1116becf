#include "render/cache/image_cache.h"

#include "core/object_reads.h"

#include "core/event_service.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/text.h"
#include "io/input/input_file.h"
#include "io/input/input_service.h"
#include "media/image_buffer.h"
#include "core/memory_pools.h"
#include "media/picture_memory.h"
#include "media/resource_buffer.h"
#include "platform/os/project_hold.h"
#include "platform/os/timeline.h"
#include "platform/os/waits.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "render/render_service.h"
#include "render/render_video_worker.h"
#include "render/resource_cache.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <limits>

namespace Cache {

std::wstring makeSceneFileName(int sceneId)
{
    return L"*" + std::to_wstring(sceneId);
}

bool isSceneFileName(const std::wstring& name)
{
    return !name.empty() && name[0] == L'*';
}

namespace {
// The id written behind a scene name's first character; 0 for none.
int idBehindFirst(const std::wstring& name)
{
    System::ObjectReads::outside("another scene");
    if (name.empty())
        return 0;
    const long id = std::wcstol(name.c_str() + 1, nullptr, 10);
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(id);
}
} // namespace

int sceneIdOfFileName(const std::wstring& name)
{
    return isSceneFileName(name) ? idBehindFirst(name) : 0;
}

Edit::Scene* getSceneFromFileName(const std::wstring& name)
{
    const int id = idBehindFirst(name);
    if (id == 0)
        return nullptr;
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit)
        return nullptr;
    // Looked up, never created.
    auto found = edit->project.scenes.find(id);
    return found == edit->project.scenes.end() ? nullptr : found->second.get();
}

int sceneFrameAt(const Edit::Scene& scene, double seconds)
{
    const double frame = std::round(static_cast<double>(scene.videoRate) * seconds / scene.videoScale);
    if (!(frame >= std::numeric_limits<int32_t>::min() && frame <= std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int>(frame);
}

int64_t imageByteSize(const Media::ImageBuffer& image)
{
    return static_cast<int64_t>(image.pitch) * image.height;
}

namespace {
// The name under which an attempt expects a scene frame.
std::wstring sceneFrameName(const ImageCacheKey& key)
{
    return key.name + L"#" + std::to_wstring(key.number);
}

// The name under which an attempt notes a scene frame asked for inside the
// render of that scene: drawn only if already there, never waited for.
std::wstring recursiveFrameName(const ImageCacheKey& key)
{
    return L"!" + sceneFrameName(key);
}

// The name under which the attempt that rendered a scene frame keeps it when
// the budget of pictures in use left a picture out of it: drawn by that
// attempt alone.
std::wstring withoutPictureName(const ImageCacheKey& key)
{
    return L"~" + sceneFrameName(key);
}

// Whether a load failed for want of room in the budget of pictures in use.
bool refusedBy(const System::LoadFailure& failure)
{
    return failure.is<Media::PictureMemory::Refused>();
}
} // namespace

ImageCache::ImageCache(Plugin::InputService* inputService, Event::EventService* events) : input(inputService)
{
    if (System::Config::iniFile)
        settings.load(*System::Config::iniFile);
    cache.setLimit(static_cast<int64_t>(imageCacheSize) << 20);
    setPictureMemorySize(pictureMemorySize);
    System::MemoryPools::Pool unused;
    unused.name = "image cache's pictures in use nowhere else";
    unused.reclaim = [this] { cache.dropUnused(); };
    reclaim_ = System::MemoryPools::add(std::move(unused));
    if (input)
        changes_ = input->onFileChanged([this](const std::wstring& path) { fileChanged(path); });
    // The files decode side by side, each on one thread at a time.
    cache.runOnThreads("ImageDecode", System::LoadPool::defaultThreads(), QueueBound,
                       [](const ImageCacheKey& key) { return uint64_t(std::hash<std::wstring>()(key.name)); });
    // A frame that waits for its pictures waits for their decodes too.
    cache.prepareForUse = [this](const ImageCacheKey& key, const std::shared_ptr<Media::ImageBuffer>& image) {
        return decodeAhead(image, key);
    };
    if (events) {
        events->sceneChanged.push_back([alive = token.alive](int id) {
            if (*alive)
                static_cast<ImageCache*>(*alive)->sceneChanged(id);
        });
    }
}

ImageCache::~ImageCache()
{
    changes_.reset();
    reclaim_.reset();
    cache.stop();
    if (System::Config::iniFile)
        settings.save(*System::Config::iniFile);
}

void ImageCache::setCacheSize(int megabytes)
{
    imageCacheSize = megabytes;
    cache.setLimit(static_cast<int64_t>(megabytes) << 20);
}

void ImageCache::setPictureMemorySize(int megabytes)
{
    pictureMemorySize = std::max(megabytes, 0);
    Media::PictureMemory::setBudget(static_cast<int64_t>(pictureMemorySize) << 20);
}

ImageCache::Store::Loader ImageCache::loader(const ImageCacheKey& key, bool reclaim)
{
    return [this, key, reclaim] {
        if (!input)
            return;
        std::shared_ptr<Plugin::InputFile> file = input->getInputFile(key.name, Plugin::InputService::TypeVideo);
        if (!file)
            return;
        // A still picture's decode is marked on the timeline where it runs
        // (a large one's where it is uploaded).
        std::shared_ptr<Media::ImageBuffer> image;
        try {
            const Media::PictureMemory::WithoutReclaim barred(!reclaim);
            image = file->readPicture(key.number);
        } catch (const Media::PictureMemory::Refused&) {
            std::lock_guard lock(aheadMutex);
            refused.insert(key.name);
            throw;
        }
        if (!image)
            return;
        // Shared from here on, never changed: its uploads name what they hold.
        image->contentId = Media::ImageBuffer::newContentId();
        cache.put(key, image, imageByteSize(*image));
    };
}

struct ImageCache::Decoding {
    Platform::Os::Mutex mutex{"a picture's decode ahead (Cache::ImageCache::Decoding)"};
    Platform::Os::Condition ended{"a picture's decode ahead (Cache::ImageCache::Decoding)"};
    bool started = false;
    bool done = false;
    bool waitFor(int ms)
    {
        const Platform::Os::ProjectHold::NamedWait named("a picture's decode (ImageCache::decodeAhead)", ms > 0);
        std::unique_lock lock(mutex);
        return ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done; });
    }
};

System::LoadDeferral::Wait ImageCache::decodeAhead(const std::shared_ptr<Media::ImageBuffer>& image,
                                                   const ImageCacheKey& key)
{
    if (!image || !Media::ResourceBuffer::decodesNow(*image))
        return nullptr;
    std::shared_ptr<Decoding> job;
    {
        std::lock_guard lock(decodingMutex);
        std::erase_if(decoding, [](const auto& entry) { return entry.second.expired(); });
        std::weak_ptr<Decoding>& slot = decoding[image.get()];
        job = slot.lock();
        if (!job) {
            job = std::make_shared<Decoding>();
            slot = job;
        }
    }
    // The decode starts at the first wait for it, once the attempt that
    // missed it has stopped: its render thread has by then let the device
    // finish what it drew (Render::RenderVideoWorker::readBackFrame), so
    // that the pictures the device let go of make room for this one.
    return [this, job, image, key](int ms) {
        bool start = false;
        {
            std::lock_guard lock(job->mutex);
            start = !job->started;
            job->started = true;
        }
        if (start)
            cache.runOnLoadThreads(key, [job, image] {
                Platform::Timeline::mark("decode ahead", 0);
                try {
                    Media::ResourceBuffer::decodeAhead(*image);
                } catch (const std::exception&) {
                    // Kept as the picture's failure: its draw reports it as ever.
                }
                {
                    std::lock_guard lock(job->mutex);
                    job->done = true;
                }
                job->ended.notify_all();
            });
        return job->waitFor(ms);
    };
}

bool ImageCache::missesDecode(const std::shared_ptr<Media::ImageBuffer>& image, const ImageCacheKey& key)
{
    System::LoadDeferral* deferral = System::LoadDeferral::current();
    if (!deferral || !deferral->defers() || !image)
        return false;
    System::LoadDeferral::Wait wait = decodeAhead(image, key);
    if (!wait)
        return false;
    deferral->missed(std::move(wait));
    return true;
}

std::shared_ptr<Media::ImageBuffer> ImageCache::getImage(const std::wstring& path, Render::ResourceCache* frame)
{
    System::ObjectReads::file(path);
    // A picture kept from the file as it was is read again.
    if (input)
        input->checkFile(path);
    const ImageCacheKey key{path, 0};
    System::LoadFailure failure;
    std::shared_ptr<Media::ImageBuffer> image = cache.get(key, loader(key), &failure);
    if (!image) {
        bool wasRefused;
        {
            std::lock_guard lock(aheadMutex);
            wasRefused = refused.erase(path) > 0;
        }
        if (wasRefused || refusedBy(failure)) {
            failure = {};
            image = cache.get(key, loader(key, true), &failure);
            // Refused again, with the caches' own pictures let go of: the
            // frame is drawn without it, which an export must know, and so
            // must a scene frame drawn meanwhile (it is not kept whole).
            if (!image && refusedBy(failure))
                Media::PictureMemory::leftOut(path, failure.what);
        }
        // Any other failure leaves the picture out of the frame too: the
        // reader's own (told by the input service when the file itself failed)
        // or the picture's data.
        if (!image && failure && !refusedBy(failure))
            Media::PictureMemory::leftOut(path, failure.what, Media::PictureMemory::Cause::NotDrawn, true);
        else if (!image && input)
            if (const std::wstring why = input->failureOf(path, Plugin::InputService::TypeVideo); !why.empty())
                Media::PictureMemory::leftOut(path, System::wideToUtf8(why), Media::PictureMemory::Cause::NotDrawn);
    }
    if (frame && image)
        frame->keep(image);
    return missesDecode(image, key) ? nullptr : image;
}

std::shared_ptr<const void> ImageCache::preloadImage(const std::wstring& path, Render::ResourceCache* frame)
{
    if (input)
        input->checkFile(path);
    const ImageCacheKey key{path, 0};
    std::shared_ptr<const void> hold = cache.preload(key, loader(key));
    if (frame)
        frame->keep(hold);
    return hold;
}

std::shared_ptr<Media::ImageBuffer> ImageCache::getMovieImage(const std::wstring& path, unsigned track, double seconds)
{
    const std::wstring name = Plugin::InputService::MakeMultiTrackFileName(path, track);
    if (isSceneFileName(path))
        System::ObjectReads::outside("another scene's frame");
    else
        System::ObjectReads::file(path);
    if (isSceneFileName(name)) {
        const Edit::Scene* scene = getSceneFromFileName(name);
        if (!scene)
            return nullptr;
        // Only the preload renders a scene frame: a claim made here would
        // have nobody to complete it.
        const ImageCacheKey key{name, sceneFrameAt(*scene, seconds)};
        System::LoadDeferral* attempt = System::LoadDeferral::current();
        // Asked for inside its own render: that render ends after this draw.
        if (attempt && attempt->expects(recursiveFrameName(key)))
            return cache.find(key);
        // Rendered by this attempt without a picture the budget left out.
        if (std::shared_ptr<const void> own = attempt ? attempt->expected(withoutPictureName(key)) : nullptr)
            return std::const_pointer_cast<Media::ImageBuffer>(std::static_pointer_cast<const Media::ImageBuffer>(own));
        std::shared_ptr<Media::ImageBuffer> image = cache.findOrWait(key);
        // A frame whose plan asked for this one is never drawn without it:
        // when its render stopped or was dropped (another request's, which
        // gave way), the frame is made again and renders it itself.
        if (!image && attempt && attempt->expects(sceneFrameName(key)))
            attempt->lacked();
        return image;
    }
    if (!input)
        return nullptr;
    std::shared_ptr<Plugin::InputFile> file = input->getInputFile(name, Plugin::InputService::TypeVideo);
    if (!file) {
        // A movie that failed to open, or whose pictures its reader does not
        // take, is left out of the frame (the input service told the user).
        if (const std::wstring why = input->failureOf(name, Plugin::InputService::TypeVideo); !why.empty())
            Media::PictureMemory::leftOut(path, System::wideToUtf8(why), Media::PictureMemory::Cause::NotDrawn);
        return nullptr;
    }
    const ImageCacheKey key{name, file->timeToFrame(seconds)};
    Platform::Timeline::mark("movie get", key.number);
    System::LoadFailure failure;
    auto image = cache.get(key, loader(key), &failure);
    Platform::Timeline::mark("movie got", key.number);
    if (!image && failure)
        Media::PictureMemory::leftOut(path, failure.what,
                                      refusedBy(failure) ? Media::PictureMemory::Cause::Budget
                                                         : Media::PictureMemory::Cause::NotDrawn,
                                      true);
    return image;
}

Render::RenderVideoWorker* ImageCache::sceneRenderer() const
{
    if (videoWorker)
        return videoWorker;
    Render::RenderService* render = Render::RenderService::Get();
    return render ? &render->videoWorker : nullptr;
}

namespace {
// Hands a scene frame to the cache once: the frame when the render finished,
// else nothing when the render is dropped (it threw, or its worker stopped),
// which releases the claim so that later gets of the frame do not wait. A
// frame drawn without a picture the budget of pictures in use left out is
// not the scene's frame: the cache keeps nothing (each later frame renders
// it again, and an export learns of the picture), and the attempt that
// rendered it draws it, as it draws its own pictures' places.
class SceneFrameDelivery {
public:
    SceneFrameDelivery(ImageCache::Store& cache, ImageCacheKey key) : cache_(cache), key_(std::move(key)) {}
    ~SceneFrameDelivery()
    {
        if (!done_)
            cache_.put(key_, nullptr, 0);
    }
    SceneFrameDelivery(const SceneFrameDelivery&) = delete;
    SceneFrameDelivery& operator=(const SceneFrameDelivery&) = delete;

    void deliver(std::shared_ptr<Media::ImageBuffer> image, bool whole)
    {
        done_ = true;
        if (!whole) {
            // Delivered inside the attempt that rendered it.
            if (System::LoadDeferral* attempt = System::LoadDeferral::current(); attempt && image)
                attempt->expect(withoutPictureName(key_), std::move(image));
            cache_.put(key_, nullptr, 0);
            return;
        }
        const int64_t size = image ? imageByteSize(*image) : 0;
        cache_.put(key_, std::move(image), size);
    }

private:
    ImageCache::Store& cache_;
    ImageCacheKey key_;
    bool done_ = false;
};
} // namespace

void ImageCache::preloadMovieImage(const std::wstring& path, unsigned track, double seconds)
{
    const std::wstring name = Plugin::InputService::MakeMultiTrackFileName(path, track);
    if (isSceneFileName(name)) {
        Edit::Scene* scene = getSceneFromFileName(name);
        Render::RenderVideoWorker* renderer = sceneRenderer();
        // Off the planning thread a render would wait on the bounded object
        // queue it feeds, or race on the planning set.
        if (!scene || !renderer || !renderer->onPlanningThread())
            return;
        const ImageCacheKey key{name, sceneFrameAt(*scene, seconds)};
        System::LoadDeferral* attempt = System::LoadDeferral::current();
        if (const int planned = static_cast<int>(renderer->planningScenes.size());
            planned >= Edit::SceneNestingLimit) {
            // Inside as many plans as scenes may nest: the scene shows
            // nothing of itself here (its plan would be refused), and its
            // frame is not claimed, so that where it is drawn less deep it
            // is not taken for an empty one.
            System::Log::warn("Render::RenderWorkerBase::RenderSection::RenderSection",
                              "scene nested too deep. index=%d num=%d", scene->id, planned);
            if (attempt)
                attempt->expect(recursiveFrameName(key), nullptr);
            return;
        }
        const bool claimed = cache.claim(key); // else cached, or being rendered already
        if (!claimed && renderer->planningScenes.count(scene->id)) {
            // A scene that shows itself, through other scenes, at a frame
            // being rendered: it shows nothing of itself there, as a plan of
            // the scene inside its own plan does.
            System::Log::warn("Render::RenderWorkerBase::RenderSection::RenderSection",
                              "recursive scene. index=%d num=%d", scene->id,
                              static_cast<int>(renderer->planningScenes.size()));
            if (attempt)
                attempt->expect(recursiveFrameName(key), nullptr);
            return;
        }
        // The attempt that asks draws with the frame: it holds it (a cached
        // frame stays, a render's result is kept) and is made again if it
        // finds it missing.
        if (attempt)
            attempt->expect(sceneFrameName(key), cache.hold(key));
        if (!claimed)
            return;
        auto delivery = std::make_shared<SceneFrameDelivery>(cache, key);
        renderer->renderSceneFrame(scene, key.number, [delivery](std::shared_ptr<Media::ImageBuffer> image, bool whole) {
            delivery->deliver(std::move(image), whole);
        });
        return;
    }
    if (!input)
        return;
    std::shared_ptr<Plugin::InputFile> file = input->getInputFile(name, Plugin::InputService::TypeVideo);
    if (!file)
        return;
    const ImageCacheKey key{name, file->timeToFrame(seconds)};
    cache.preload(key, loader(key));
    // A movie asked for frame after frame (a looped one going round too): its
    // next frames decode meanwhile. A frame is planned only just before it is
    // drawn; one frame ahead gave the decode one frame's time, which on a busy
    // machine it overran, and the frame, missing its picture, was drawn again
    // once the device had run dry.
    bool sequential;
    {
        std::lock_guard lock(aheadMutex);
        int& last = lastAhead[name];
        sequential = last == key.number - 1 || (key.number == 0 && last == file->frameCount - 1 && last > 0);
        last = key.number;
    }
    for (int i = 1; sequential && i <= MovieFramesAhead && key.number + i < file->frameCount; ++i) {
        const ImageCacheKey next{name, key.number + i};
        cache.preload(next, loader(next));
    }
}

void ImageCache::sceneChanged(int sceneId)
{
    const std::wstring name = makeSceneFileName(sceneId);
    cache.removeIf([&name](const ImageCacheKey& key) { return key.name == name; });
}

void ImageCache::fileChanged(const std::wstring& path)
{
    cache.removeIf([&path](const ImageCacheKey& key) {
        return key.name == path ||
               (key.name.size() > 2 && key.name[0] == L':' && key.name.compare(2, std::wstring::npos, path) == 0);
    });
}

} // namespace Cache
