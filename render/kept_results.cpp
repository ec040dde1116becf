/*
 * Keeps the pictures of objects, whole or partway along their effect chains, so that an object
 * drawn again with the same values can start from one. keyOf turns the values and the render
 * object's state into bytes, followsKey tells whether those bytes settle the result, take finds
 * the furthest picture under a key and puts the state back, and keep stores one. The entries,
 * their byte count, the slowness table and the clock share mutex_; the clock counts uses, not
 * time, and orders what is let go. Runs away from the project lock are listed apart, under
 * awayMutex_, and cancelled by checkAway once their objects' values differ.
 */
#include "render/kept_results.h"

#include "core/memory_pools.h"
#include "effect/effect_base.h"
#include "media/picture_memory.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/vertex_list.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"
#include "render/control_view.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace Render {

namespace {

using Effect::EffectType;
using Effect::MediaType;

// The objects of the slowness table at most: the least lately slow go first.
constexpr size_t SlowMax = 1024;

// Appends the raw bytes with no separator or type, so whatever has a varying length needs its
// count put before it, or two different lists could give the same key.
template <class T>
void put(std::string& key, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Whether there is a view goes first, so that none differs from one. A camera is put alone, a
// group with its chain of parents. The chain's length is not put: the group must stay the last
// thing in the key (keyOf), where the key's own length tells it.
void putView(std::string& key, const ControlView* view, bool camera)
{
    put(key, view != nullptr);
    if (!view)
        return;
    if (camera) {
        put(key, view->camera);
        put(key, view->freeView);
        put(key, view->viewProjection);
        put(key, view->viewDirection);
        put(key, view->targetAxes);
        return;
    }
    for (; view; view = view->parent.get()) {
        put(key, view->groupMatrix);
        put(key, view->groupView);
        put(key, view->plainTransform);
    }
}

// Whether the effect has a part in the picture: a disabled one has none, the very first must be
// the input, and the later ones count only as filters that work on video.
bool works(const Effect::EffectBase& effect, bool first)
{
    if (effect.disable)
        return false;
    if (first)
        return effect.effectType == EffectType::Input;
    return effect.effectType == EffectType::Filter &&
           (effect.mediaType == MediaType::Video || effect.mediaType == MediaType::VideoAudio);
}

int64_t pictureBytes(const Media::ResourceBuffer& picture)
{
    // The width is widened before the product, so that a large picture does not overflow an int.
    // 1920 x 1080 gives 16,588,800 bytes.
    return int64_t(picture.getWidth()) * picture.getHeight() * 8; // the working format
}

// What the objects of a list hold that their pictures are made of.
void putObjects(std::string& key, const ObjectList& list)
{
    for (const std::shared_ptr<Edit::Object>& entry : list) {
        const Edit::Object& o = *entry;
        put(key, o.layer);
        put(key, o.start);
        put(key, o.end);
        put(key, o.clipping);
        put(key, o.camera);
        // The count before the points, and again before the effects, keeps a point from being read
        // as part of what follows it.
        put(key, o.midPoints.size());
        for (int point : o.midPoints)
            put(key, point);
        put(key, o.effects.size());
        for (const auto& effect : o.effects)
            Effect::appendEffectValues(*effect, key);
    }
}

// The objects' values a key was taken with (keyOf puts them first).
std::string valuesIn(const std::string& key)
{
    // A key too short to hold the length gives no values. With a size_t of eight bytes and 300
    // bytes of values, the result is bytes 8 to 307 of the key.
    size_t size = 0;
    if (key.size() < sizeof size)
        return {};
    std::memcpy(&size, key.data(), sizeof size);
    return key.substr(sizeof size, size);
}

} // namespace

// A run away from the lock: the objects it works on, as they were.
struct AwayRun {
    // Holding the list keeps its objects alive for the comparison in checkAway, even when the run
    // is the last to use them.
    std::shared_ptr<ObjectList> objects;
    std::string values;
    std::function<void()> cancel;
    // Stays set once cancel was called, so that it is called once at most, even if the values
    // return to what they were.
    bool cancelled = false;
};

// A picture kept, with the render object's state as the chain left it.
struct KeptResults::Entry {
    // Weak, so that a kept picture does not keep a deleted object alive. entries_ is keyed by the
    // bare address, which a new object may get again: this pointer tells whether the entry's own
    // object is still there.
    std::weak_ptr<Edit::Object> object;
    std::string key;
    // The objects whose values made it (the object and those working on
    // it), and those values as text.
    std::vector<std::weak_ptr<Edit::Object>> made;
    std::string values;
    Place place;
    std::shared_ptr<const Media::ResourceBuffer> picture;
    std::vector<System::ObjectReads::File> files;
    int64_t bytes = 0;
    // Tick of the last keep or take; the lowest goes first in evictTo.
    uint64_t used = 0;
    uint64_t kept = 0; // the clock when it was kept

    // Kept without its target, camera and group, which are the drawing frame's own (keep clears
    // them, take leaves the caller's in place).
    RenderObject::DrawState drawState;
    std::shared_ptr<Media::VertexList> vertices;
    int frame = 0;
    double time = 0;
    int index = 0, num = 1;
    bool offscreenDrawn = false, focusFixedSize = false, skipOutputTransform = false, skipOutputPosition = false;
};

// The effect the place stands at, in the object's list as it is now; null for a whole picture or
// when the list has become shorter. A negative index turns into a huge size_t and so counts as
// past the end.
const Effect::EffectBase* KeptResults::Place::in(const RenderObject& object) const
{
    if (whole() || !object.objectList || size_t(entry) >= object.objectList->size())
        return nullptr;
    const Edit::Object& e = *(*object.objectList)[size_t(entry)];
    return size_t(effect) < e.effects.size() ? e.effects[size_t(effect)].get() : nullptr;
}

KeptResults::KeptResults()
{
    // The pictures are of the project's objects and kept for its edits: a
    // closed project lets them go (its close drops them at once; these are
    // those its frames in flight kept after), a playback or an export lets
    // go of those kept since it began (frames it passed through; the frame
    // shown after it is kept again at the next edit). Those kept or used
    // after the work ended (the next project's, the next frame's) stay,
    // unless their object is gone.
    System::MemoryPools::Pool pool;
    pool.name = "kept object pictures";
    // The pictures in use short of room: these go first.
    pool.reclaim = [this] { release(); };
    pool.held = [this] { return bytes(); };
    pool.shrink = [this](System::MemoryPools::Point point) { dropTakenBy(work_.released(point)); };
    // The clock is read under the mutex, since the work's span is later compared with the ticks in
    // the entries' kept and used (dropTakenBy).
    pool.begin = [this](System::MemoryPools::Point point) {
        std::lock_guard lock(mutex_);
        work_.begin(point, clock_);
    };
    pool.end = [this](System::MemoryPools::Point point) {
        std::lock_guard lock(mutex_);
        work_.end(point, clock_);
    };
    pool_ = System::MemoryPools::add(std::move(pool));
}

KeptResults::~KeptResults()
{
    // The pool goes before the entries, because its callbacks capture this object.
    pool_.reset();
    release();
}

// To be taken before the chain runs: the chain changes the very state put here, and the entry then
// holds the changed state under the key of the unchanged one. Keys are compared byte for byte, so
// a new value that alters the picture must be added here, after the objects' values, which
// valuesIn expects at the front.
std::string KeptResults::keyOf(const RenderObject& object)
{
    // The values of the objects first, after their length (valuesIn).
    std::string values;
    if (object.objectList)
        putObjects(values, *object.objectList);
    std::string key;
    key.reserve(values.size() + 512);
    put(key, values.size());
    key += values;
    if (const Edit::Scene* scene = object.scene) {
        put(key, scene->width);
        put(key, scene->height);
        put(key, scene->videoRate);
        put(key, scene->videoScale);
        put(key, scene->audioRate);
    }
    put(key, object.frame);
    put(key, object.time);
    put(key, object.preRenderOffset);
    put(key, object.index);
    put(key, object.num);
    put(key, object.frameOffset);
    put(key, object.anchors != nullptr);
    put(key, object.offscreenDrawn);
    put(key, object.focusFixedSize);
    put(key, object.skipOutputTransform);
    put(key, object.skipOutputPosition);
    put(key, object.firstCameraPass);
    put(key, object.firstClipPass);
    put(key, object.vertices != nullptr);
    const RenderObject::DrawState& s = object.drawState;
    for (float v : {s.x, s.y, s.z, s.rx, s.ry, s.rz, s.sx, s.sy, s.sz, s.cx, s.cy, s.cz, s.alpha, s.shine})
        put(key, v);
    put(key, s.blendMode);
    put(key, s.samplerState);
    put(key, s.culling);
    put(key, s.billboard);
    // The target counts by its size, not its address, so that a picture is found again when
    // another buffer of the same size is drawn to.
    put(key, s.target ? s.target->getWidth() : 0u);
    put(key, s.target ? s.target->getHeight() : 0u);
    putView(key, s.cameraControl.get(), true);
    putView(key, s.groupControl.get(), false);
    return key;
}

// The values are read here, on the calling thread, so nothing may write the objects meanwhile. The
// run is listed last, when it is complete, since checkAway may look at it from then on.
KeptResults::Away::Away(KeptResults& kept, const RenderObject& object, std::function<void()> cancel)
    : kept_(kept), run_(std::make_shared<AwayRun>())
{
    run_->objects = object.objectList;
    if (run_->objects)
        putObjects(run_->values, *run_->objects);
    run_->cancel = std::move(cancel);
    std::lock_guard lock(kept_.awayMutex_);
    kept_.away_.push_back(run_);
}

// Waits for a checkAway in progress; once this returns, cancel is not called any more, and what it
// refers to may go.
KeptResults::Away::~Away()
{
    std::lock_guard lock(kept_.awayMutex_);
    std::erase(kept_.away_, run_);
}

// Reads the objects as they are now, so it must run where nothing writes them. cancel is called
// with awayMutex_ held and in the middle of the loop: it must not make or end an Away itself.
void KeptResults::checkAway()
{
    std::lock_guard lock(awayMutex_);
    for (const std::shared_ptr<AwayRun>& run : away_) {
        if (run->cancelled || !run->objects)
            continue;
        std::string now;
        putObjects(now, *run->objects);
        if (now != run->values) {
            run->cancelled = true;
            run->cancel();
        }
    }
}

bool KeptResults::followsKey(const RenderObject& object)
{
    // Pictures made with another scene's frame ahead of them read that scene.
    if (!object.objectList || object.objectList->empty() || object.preInput)
        return false;
    // True for one effect of the whole list, not one for each object: the first effect of a later
    // object counts only if it is a video filter.
    bool first = true;
    for (const std::shared_ptr<Edit::Object>& entry : *object.objectList) {
        for (const auto& effect : entry->effects) {
            if (works(*effect, first) && !effect->resultFollowsValues())
                return false;
            first = false;
        }
    }
    return true;
}

bool KeptResults::take(RenderObject& object, const std::string& key, Found& found)
{
    std::shared_ptr<Entry> best;
    // Declared outside the lock's block, so that the dropped pictures are freed after the mutex is
    // released and no other thread waits for that.
    std::vector<std::shared_ptr<Entry>> gone;
    {
        std::lock_guard lock(mutex_);
        auto [from, to] = entries_.equal_range(object.object.get());
        for (auto it = from; it != to;) {
            const std::shared_ptr<Entry>& e = it->second;
            if (e->object.expired()) {
                bytes_ -= e->bytes;
                gone.push_back(e);
                it = entries_.erase(it);
                continue;
            }
            // A whole picture wins over any partway one; among those the later object wins, then
            // the later effect. Of places (0, 2) and (1, 0), the second is taken, as it leaves
            // less of the chain to run.
            if (e->key == key && (!best || e->place.whole() ||
                                  (!best->place.whole() && std::pair(e->place.entry, e->place.effect) >
                                                               std::pair(best->place.entry, best->place.effect))))
                best = e;
            ++it;
        }
        if (best)
            best->used = ++clock_;
    }
    // The entry is read without the mutex from here on: best keeps it alive if another thread
    // evicts it, and once kept only its used tick is written, under the mutex.
    if (!best)
        return false;
    // A file changed since: the picture is made again (and kept anew).
    if (!std::all_of(best->files.begin(), best->files.end(), [](const System::ObjectReads::File& f) {
            return System::ObjectReads::stampOf(f.path) == f.stamp;
        }))
        return false;
    found.picture = best->picture->clone();
    found.place = best->place;
    found.files = best->files;
    RenderObject::DrawState& s = object.drawState;
    // The kept state has no target, camera or group, so a plain assignment would lose the
    // caller's. They are set aside and put back.
    Media::RenderBuffer* target = s.target;
    std::shared_ptr<ControlView> camera = std::move(s.cameraControl), group = std::move(s.groupControl);
    s = best->drawState;
    s.target = target;
    s.cameraControl = std::move(camera);
    s.groupControl = std::move(group);
    // The object gets vertices of its own, appended through the identity matrix, which leaves them
    // as they were; the kept list is shared by later takes and must not change.
    object.vertices.reset();
    if (best->vertices) {
        object.vertices = best->vertices->createEmpty();
        const Math::float4x4 identity = Math::identity();
        object.vertices->appendTransformed(best->vertices, &identity.m[0][0], 1.0f);
    }
    // The chain may have moved the object's time, and what follows must see it as moved. setTime
    // is called only when there is a difference.
    if (object.frame != best->frame || object.time != best->time)
        object.setTime(best->time);
    object.index = best->index;
    object.num = best->num;
    object.offscreenDrawn = best->offscreenDrawn;
    object.focusFixedSize = best->focusFixedSize;
    object.skipOutputTransform = best->skipOutputTransform;
    object.skipOutputPosition = best->skipOutputPosition;
    return true;
}

// Does nothing without an object, for an empty picture, or for one larger than the whole budget,
// which would push out all others and still not fit. The key must come from keyOf, as the values
// are cut out of it.
void KeptResults::keep(const RenderObject& object, const std::string& key, Place place,
                       const Media::ResourceBuffer& picture, const System::ObjectReads& reads)
{
    if (!object.object || picture.empty())
        return;
    auto entry = std::make_shared<Entry>();
    entry->bytes = pictureBytes(picture);
    // budget takes mutex_ itself, so it is asked before the lock below.
    const int64_t limit = budget();
    if (entry->bytes > limit)
        return;
    entry->object = object.object;
    entry->key = key;
    entry->place = place;
    entry->picture = picture.clone();
    entry->files = reads.files();
    if (object.objectList)
        entry->made.assign(object.objectList->begin(), object.objectList->end());
    // Taken from the key, not read anew: if an edit changed the objects since the key was made,
    // dropChanged sees the difference and drops the picture.
    entry->values = valuesIn(key);
    entry->drawState = object.drawState;
    // The target is a bare pointer that the entry does not own, and it may be gone by the time the
    // picture is taken.
    entry->drawState.target = nullptr;
    entry->drawState.cameraControl.reset();
    entry->drawState.groupControl.reset();
    if (object.vertices) {
        entry->vertices = object.vertices->createEmpty();
        const Math::float4x4 identity = Math::identity();
        entry->vertices->appendTransformed(object.vertices, &identity.m[0][0], 1.0f);
    }
    entry->frame = object.frame;
    entry->time = object.time;
    entry->index = object.index;
    entry->num = object.num;
    entry->offscreenDrawn = object.offscreenDrawn;
    entry->focusFixedSize = object.focusFixedSize;
    entry->skipOutputTransform = object.skipOutputTransform;
    entry->skipOutputPosition = object.skipOutputPosition;
    // Declared before the lock, hence destroyed after it: the pictures are freed with the mutex
    // released.
    std::vector<std::shared_ptr<Entry>> gone;
    std::lock_guard lock(mutex_);
    // One picture for each place of the object under a key: the same place
    // kept again replaces it; those under other keys (other frames, values
    // the object had) stay until the budget lets them go.
    auto [from, to] = entries_.equal_range(object.object.get());
    for (auto it = from; it != to;) {
        const Entry& e = *it->second;
        if (e.object.expired() || (e.key == key && e.place.entry == place.entry && e.place.effect == place.effect)) {
            bytes_ -= e.bytes;
            gone.push_back(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    // The newest tick makes this entry the last that evictTo would choose, and it fits the limit
    // alone, so the byte limit never costs the picture just kept.
    entry->used = entry->kept = ++clock_;
    bytes_ += entry->bytes;
    entries_.emplace(object.object.get(), std::move(entry));
    evictTo(limit, gone);
}

// The caller holds mutex_ and destroys gone after releasing it. With a limit of 100 and three
// entries of 40 bytes used at ticks 5, 3 and 9, the one of tick 3 goes and 80 bytes stay.
void KeptResults::evictTo(int64_t limit, std::vector<std::shared_ptr<Entry>>& gone)
{
    while ((bytes_ > limit || entries_.size() > CountMax) && !entries_.empty()) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second->used < oldest->second->used)
                oldest = it;
        bytes_ -= oldest->second->bytes;
        gone.push_back(oldest->second);
        entries_.erase(oldest);
    }
}

// The expired check keeps a new object at a deleted one's address from passing for slow.
bool KeptResults::slow(const Edit::Object* object) const
{
    std::lock_guard lock(mutex_);
    auto it = slow_.find(object);
    return it != slow_.end() && !it->second.object.expired();
}

void KeptResults::noteTime(const std::shared_ptr<Edit::Object>& object, int64_t ms)
{
    if (!object)
        return;
    std::lock_guard lock(mutex_);
    // One time below SlowMs is enough to take the object off the table: the latest time decides,
    // not an average.
    if (ms < SlowMs) {
        slow_.erase(object.get());
        return;
    }
    Slow& s = slow_[object.get()];
    // Set even when the address is already listed, since that record may be of a deleted object.
    s.object = object;
    s.seen = ++clock_;
    while (slow_.size() > SlowMax) {
        auto oldest = slow_.begin();
        for (auto it = slow_.begin(); it != slow_.end(); ++it)
            if (it->second.object.expired() || it->second.seen < oldest->second.seen)
                oldest = it;
        slow_.erase(oldest);
    }
}

// Forgets the slowness too, so an object counts as slow again only after its next slow time is
// noted.
void KeptResults::release()
{
    std::unordered_multimap<const Edit::Object*, std::shared_ptr<Entry>> gone;
    std::lock_guard lock(mutex_);
    gone.swap(entries_);
    bytes_ = 0;
    slow_.clear();
}

void KeptResults::dropTakenBy(const System::MemoryPools::WorkSpans::Ended& work)
{
    std::vector<std::shared_ptr<Entry>> gone;
    std::lock_guard lock(mutex_);
    // Entries of deleted objects go as well, whatever the work's span.
    for (auto it = entries_.begin(); it != entries_.end();)
        if (work.took(it->second->kept, it->second->used) || it->second->object.expired()) {
            bytes_ -= it->second->bytes;
            gone.push_back(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
}

void KeptResults::dropChanged()
{
    // Holds every entry to the end of the function. The set below knows them by address, and an
    // entry freed meanwhile could hand its address to a new one, which would then be dropped in
    // its place.
    std::vector<std::shared_ptr<Entry>> all;
    {
        std::lock_guard lock(mutex_);
        all.reserve(entries_.size());
        for (const auto& kept : entries_)
            all.push_back(kept.second);
    }
    // The values are read without the mutex: only this thread writes them.
    std::unordered_set<const Entry*> changed;
    for (const std::shared_ptr<Entry>& e : all) {
        ObjectList now;
        for (const std::weak_ptr<Edit::Object>& made : e->made)
            if (std::shared_ptr<Edit::Object> o = made.lock())
                now.push_back(std::move(o));
        std::string values;
        putObjects(values, now);
        // A deleted object leaves now shorter than made, which is enough to drop the picture. The
        // scene's size and the frame are not compared here: the key tells those apart in take.
        if (e->object.expired() || now.size() != e->made.size() || values != e->values)
            changed.insert(e.get());
    }
    std::vector<std::shared_ptr<Entry>> gone;
    std::lock_guard lock(mutex_);
    // Another thread may have kept or dropped entries since the copy was made, so the map is
    // walked afresh; those added meanwhile are not in the set and stay.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (changed.count(it->second.get())) {
            bytes_ -= it->second->bytes;
            gone.push_back(it->second);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(slow_, [](const auto& s) { return s.second.object.expired(); });
}

// A negative budget returns to the one derived from the image cache (budget), but empties the
// store first, as it evicts down to zero.
void KeptResults::setBudget(int64_t bytes)
{
    std::vector<std::shared_ptr<Entry>> gone;
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    evictTo(std::max<int64_t>(bytes, 0), gone);
}

int64_t KeptResults::budget() const
{
    {
        std::lock_guard lock(mutex_);
        if (budget_ >= 0)
            return budget_;
    }
    // Asked with the mutex released. A quarter of the image cache's size: 768 megabytes give
    // 201,326,592 bytes, room for twelve pictures of 1920 x 1080. Widening before the shift keeps
    // sizes of 2048 megabytes and more from overflowing an int.
    const Cache::CacheService* caches = Cache::CacheService::Get();
    const int megabytes = caches && caches->imageCache ? caches->imageCache->imageCacheSize : 768;
    return (int64_t(megabytes) << 20) / 4;
}

int64_t KeptResults::bytes() const
{
    std::lock_guard lock(mutex_);
    return bytes_;
}

// Entries whose object was deleted still count, here and in bytes, until a later pass drops them.
size_t KeptResults::count() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace Render
