/*
 * Keeps the choice of a mask source and produces its picture. Three fields encode the choice: a
 * sceneId of 0 or more means a scene, otherwise a value of 0 or more means a built-in mask, and
 * with both negative the path counts. The setters and the text reader change all three together,
 * so that one source is active at a time. preLoad and getMaskBuffer follow the same branches and
 * use the same sceneTime, so the frame requested ahead is the one read later for the same render
 * object.
 */
#include "effect/effect_item_mask.h"

#include "core/file_name.h"
#include "core/text.h"
#include "effect/effect_item_simple.h"
#include "effect/item_sources.h"
#include "media/image_buffer.h"
#include "media/resource_buffer.h"
#include "media/resource_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"
#include "render/render_object.h"
#include "render/resource_cache.h"

namespace Effect {

const std::shared_ptr<EffectItemSelect::SharedList>& EffectItemMaskSelect::getMaskList()
{
    static const std::shared_ptr<EffectItemSelect::SharedList> list = EffectItemSelect::SharedList::create();
    return list;
}

EffectItemMaskSelect::EffectItemMaskSelect(EffectItemList& owner, std::wstring name, int value,
                                           EffectItemCheck* fitScene)
    : EffectItemBase(owner, EffectItemKind::Mask, std::move(name)), value(value), fitScene(fitScene)
{
}

std::string EffectItemMaskSelect::toString() const
{
    if (value < 0 && sceneId < 0)
        return System::wideToUtf8(path);
    if (sceneId < 0) {
        // A mask the list does not (yet) hold saves as an empty text, as figures do.
        const auto& labels = getMaskList()->labels;
        const auto label = labels.find(value);
        return label == labels.end() ? std::string() : System::wideToUtf8(label->second);
    }
    return ItemSources::sceneName ? System::wideToUtf8(ItemSources::sceneName(sceneId)) : std::string();
}

void EffectItemMaskSelect::fromString(const std::string& text)
{
    constexpr const char* Place = "Effect::EffectItemMaskSelect::fromString";
    checkItemBytes(text, ItemPathLimit, Place);
    const std::wstring wide = System::utf8ToWide(text);
    checkItemLength(wide.size(), ItemPathLimit, Place);
    const auto& masks = getMaskList();
    // The order settles name clashes: a mask label wins over a scene of the same name, and a scene
    // name containing a dot wins over a path.
    if (masks->contains(wide)) {
        setMaskIndex(masks->getValue(wide));
        return;
    }
    const int scene = wide.empty() ? -1 : ItemSources::sceneOfName(wide);
    if (scene >= 0) {
        setSceneId(scene);
        return;
    }
    // A leading "*" needs no dot, as it names a buffer or a scene rather than a file on disk.
    // Other unknown text leaves the current source in place.
    if (!wide.empty() && (wide.find(L'.') != std::wstring::npos || wide[0] == L'*')) {
        path = wide;
        System::FileName::expandVariable(path);
        value = -1;
        sceneId = -1;
    }
}

const wchar_t* EffectItemMaskSelect::getFilePath() const
{
    return path.c_str();
}

void EffectItemMaskSelect::setFilePath(const wchar_t* newPath)
{
    if (!newPath || !*newPath)
        return;
    path = newPath;
    System::FileName::expandVariable(path);
    value = -1;
    sceneId = -1;
}

void EffectItemMaskSelect::setMaskIndex(int v)
{
    const auto& masks = getMaskList();
    value = masks->labels.count(v) ? v : masks->smallestValue();
    // A sceneId left at 0 or more would take precedence over the mask just chosen.
    sceneId = -1;
    path.clear();
}

void EffectItemMaskSelect::setSceneId(int id)
{
    // An empty name is the sign that the scene does not exist. Without the name hook no scene can
    // be checked, so the first mask is taken then too.
    if (!ItemSources::sceneName || ItemSources::sceneName(id).empty()) {
        setMaskIndex(getMaskList()->smallestValue());
        return;
    }
    sceneId = id;
    value = -1;
    path.clear();
}

double EffectItemMaskSelect::sceneTime(const Render::RenderObject& object) const
{
    if (!object.object || !object.scene)
        return 0;
    const Edit::Scene& rendered = *object.scene;
    // Seconds per frame; the cast avoids integer division, so a scale of 1001 and a rate of 30000
    // give about 0.0334.
    const double perFrame = static_cast<double>(rendered.videoScale) / rendered.videoRate;
    double t = (object.time - object.object->start) * perFrame;
    if (fitScene && fitScene->value) {
        const Edit::Scene* mask = Cache::getSceneFromFileName(Cache::makeSceneFileName(sceneId));
        if (mask) {
            // The end frame belongs to the object, hence the + 1: frames 0 to 59 at 30 per second
            // last 2 seconds.
            const double length = (object.object->end - object.object->start + 1) * perFrame;
            // Stretches the whole mask scene over the object. For a 10 second scene and a 2 second
            // object, 1 second into the object gives 10 * 1 / 2 = 5 seconds. If the scene is not
            // found, the unfitted time is returned.
            t = length > 0 ? (mask->lastFrame + 1) * static_cast<double>(mask->videoScale) / mask->videoRate * t / length
                           : 0.0;
        }
    }
    return t;
}

std::unique_ptr<Media::ResourceBuffer> EffectItemMaskSelect::getMaskBuffer(const Render::RenderObject& object,
                                                                           int width, int height) const
{
    const int options[2] = {0, 0};
    if (value < 0 && sceneId < 0) {
        if (path.empty())
            return nullptr;
        if (path[0] == L'*') {
            if (!object.resourceCache)
                return nullptr;
            const std::shared_ptr<Media::ResourceBuffer> buffer =
                object.resourceCache->findBuffer(System::wideToUtf8(path.substr(1)));
            // The caller owns and may change the result, so it gets a clone and the buffer in the
            // resource cache stays as it is.
            return buffer ? buffer->clone() : nullptr;
        }
        Cache::CacheService* caches = Cache::CacheService::Get();
        if (!caches || !caches->imageCache)
            return nullptr;
        const std::shared_ptr<Media::ImageBuffer> image = caches->imageCache->getImage(path);
        if (!image || image->width == 0 || image->height == 0)
            return nullptr;
        return Media::ResourceBuffer::createFromImage(image, options);
    }
    if (sceneId < 0) {
        const Resource::ResourceService* resources = Resource::ResourceService::Get();
        if (!resources || value >= static_cast<int>(getMaskList()->labels.size()))
            return nullptr;
        // Only this source uses width and height; the others are converted without being given the
        // requested size.
        return resources->figureList.createFigureImage(value, width, height, ColorF{1, 1, 1, 1}, 65536.0f, false);
    }
    // An id of 0 can be stored but gives no picture, which matches preLoad and shownSceneId
    // treating only ids above 0 as scenes.
    if (sceneId == 0)
        return nullptr;
    Cache::CacheService* caches = Cache::CacheService::Get();
    if (!caches || !caches->imageCache)
        return nullptr;
    const std::shared_ptr<Media::ImageBuffer> frame =
        caches->imageCache->getMovieImage(Cache::makeSceneFileName(sceneId), 0, sceneTime(object));
    if (!frame || frame->width == 0 || frame->height == 0)
        return nullptr;
    return Media::ResourceBuffer::createFromImage(frame, options);
}

void EffectItemMaskSelect::preLoad(const Render::RenderObject& object) const
{
    Cache::CacheService* caches = Cache::CacheService::Get();
    if (!caches || !caches->imageCache)
        return;
    if (value < 0 && sceneId < 0) {
        // "*" paths are left out because getMaskBuffer takes them from the resource cache, not
        // from the image cache.
        if (!path.empty() && path[0] != L'*')
            caches->imageCache->preloadImage(path, object.resourceCache);
        return;
    }
    // A built-in mask has a sceneId of -1 and so passes through here without loading anything.
    if (sceneId > 0)
        caches->imageCache->preloadMovieImage(Cache::makeSceneFileName(sceneId), 0, sceneTime(object));
}

} // namespace Effect
