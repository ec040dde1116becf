#pragma once
// The image cache: decoded pictures for the renderer (still images, frames of
// video files, frames of other scenes), one pre-load cache of them keyed by
// (name, frame). Files are read through the input service on a few decode
// threads, different files at once and each file's frames in turn, and a
// movie asked for frame after frame has its next frame decoded ahead; frames
// of other scenes are rendered by the video worker's planning thread and
// handed in when finished. Also the names of the cache keys that the audio
// and waveform caches share.
#include "core/config.h"
#include "platform/os/waits.h"
#include "render/cache/cache_key.h"
#include "render/cache/pre_load_cache.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Edit { class Scene; }
namespace Event { class EventService; }
namespace Media { class ImageBuffer; }
namespace Plugin { class InputService; }
namespace Render {
class RenderVideoWorker;
class ResourceCache;
} // namespace Render

namespace Cache {

// "*" and the scene id in decimal: the name of another scene's frames and sound.
std::wstring makeSceneFileName(int sceneId);
// The scene id a "*" name stands for, 0 for none (no digits, id 0, past an int).
int sceneIdOfFileName(const std::wstring& name);
// The scene a "*" name stands for in the current project, or null (no digits,
// id 0, no such scene, no project). The scene stays owned by the project.
Edit::Scene* getSceneFromFileName(const std::wstring& name);
bool isSceneFileName(const std::wstring& name);
// The scene's frame at a time: videoRate × seconds / videoScale rounded
// (halves away from zero); 0 when that leaves the 32-bit range.
int sceneFrameAt(const Edit::Scene& scene, double seconds);

// Stops its owner's listener from reaching it once the owner is gone (the
// event service's lists keep their entries for ever).
class ListenerToken {
public:
    template <class Owner>
    explicit ListenerToken(Owner* owner) : alive(std::make_shared<void*>(owner)) {}
    ~ListenerToken() { *alive = nullptr; }
    ListenerToken(const ListenerToken&) = delete;
    ListenerToken& operator=(const ListenerToken&) = delete;
    std::shared_ptr<void*> alive;
};

class ImageCache {
public:
    using Store = System::PreLoadCache<ImageCacheKey, Media::ImageBuffer, CacheKeyHash>;
    static constexpr int QueueBound = 16;

    // Loads "Cache", sets the limit, bounds the worker's queue and joins the
    // scene-change listeners. The services may be null (nothing is read, no listener).
    ImageCache(Plugin::InputService* input, Event::EventService* events);
    // Stops the cache, then writes "Cache" back.
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // A still image, loaded once and shared; waits for the load; empty when
    // the file cannot be read. Given the cache of the render request that
    // asked, the request keeps the picture in use until it ends, as a
    // preloaded one (a script's load, which no preload foresees). A picture
    // the budget of pictures in use refused is asked for once more, letting
    // go of the pictures only this cache holds: by now the frame holds those
    // it draws (media/picture_memory.h). Inside an attempt that defers its
    // misses, empty while the picture still decodes (System::LoadDeferral).
    std::shared_ptr<Media::ImageBuffer> getImage(const std::wstring& path, Render::ResourceCache* frame = nullptr);
    // Starts that load. Given the cache of the render request that asked,
    // the request keeps the picture in use (cached whatever the limit) until
    // it ends: each picture a frame draws is decoded once. Returns the hold
    // that keeps it so (System::PreLoadCache::preload).
    std::shared_ptr<const void> preloadImage(const std::wstring& path, Render::ResourceCache* frame = nullptr);
    // A frame of a video file's track at a time, or the cached frame of a
    // scene ("*" + id): when its render is pending, waited for; otherwise
    // empty at once (a get never claims a scene frame). A scene frame drawn
    // without a picture the budget of pictures in use left out is never
    // cached: only the attempt that rendered it gets it. A track above 50 throws.
    std::shared_ptr<Media::ImageBuffer> getMovieImage(const std::wstring& path, unsigned track, double seconds);
    // Starts the load of that frame, or the render of that scene frame. Scene
    // frames render from the video worker's planning thread only: elsewhere
    // this does nothing. A movie asked for frame after frame (or from its last
    // frame to its first) also has its next MovieFramesAhead frames loaded.
    void preloadMovieImage(const std::wstring& path, unsigned track, double seconds);
    static constexpr int MovieFramesAhead = 3;
    // Drops every cached frame of the scene (an edit changed it).
    void sceneChanged(int sceneId);
    // Drops every cached picture of the file, of any track (it changed on disk).
    void fileChanged(const std::wstring& path);
    // Stores the new ImageCacheSize and evicts down to it.
    void setCacheSize(int megabytes);
    // Stores the new PictureMemorySize: the budget of the still pictures in
    // use at once (0: from the machine's memory; media/picture_memory.h).
    void setPictureMemorySize(int megabytes);

    // The worker that renders scene frames; null: the render service's.
    Render::RenderVideoWorker* videoWorker = nullptr;

    Plugin::InputService* input;
    System::Config::Section settings{"Cache"};
    int imageCacheSize = 768;  // megabytes
    int pictureMemorySize = 0; // megabytes; 0: from the machine's memory
    Store cache;

private:
    std::shared_ptr<void> pool_ = cache.addToPools("image cache");
    // reclaim: the load may let go of cached pictures for room in the
    // budget of pictures in use.
    Store::Loader loader(const ImageCacheKey& key, bool reclaim = false);
    Render::RenderVideoWorker* sceneRenderer() const;
    // The decode of a picture that came without pixels on the load threads
    // (once for each picture at a time), started by the first call of the
    // wait returned for it; empty when the picture needs none.
    System::LoadDeferral::Wait decodeAhead(const std::shared_ptr<Media::ImageBuffer>& image, const ImageCacheKey& key);
    // Inside an attempt that defers its misses: whether the picture must be
    // decoded before it is drawn without a wait; the attempt then keeps the
    // wait for that decode.
    bool missesDecode(const std::shared_ptr<Media::ImageBuffer>& image, const ImageCacheKey& key);

    System::Config::Int imageCacheSizeValue{settings, "ImageCacheSize", &imageCacheSize, 768};
    System::Config::Int pictureMemorySizeValue{settings, "PictureMemorySize", &pictureMemorySize, 0};
    ListenerToken token{this};
    // Lets the budget of pictures in use drop the pictures only this cache holds.
    std::shared_ptr<void> reclaim_;
    std::shared_ptr<void> changes_; // the input service's changed files
    // The frame of each movie last asked for ahead: a movie read frame after
    // frame has its next frames decoded ahead too.
    Platform::Os::Mutex aheadMutex{"the movie frames asked for ahead (Cache::ImageCache::aheadMutex)"};
    std::unordered_map<std::wstring, int> lastAhead;
    // The files whose last load the budget of pictures in use refused (under aheadMutex).
    std::unordered_set<std::wstring> refused;
    // The decodes running ahead, by picture.
    struct Decoding;
    Platform::Os::Mutex decodingMutex{"the table of decodes ahead (Cache::ImageCache::decodingMutex)"};
    std::unordered_map<const Media::ImageBuffer*, std::weak_ptr<Decoding>> decoding;
};

// Bytes of pixel memory: an image cache entry's size.
int64_t imageByteSize(const Media::ImageBuffer& image);

} // namespace Cache
