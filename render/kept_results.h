#pragma once
// The pictures of slow objects kept from one preview frame to the next: what
// an object's input and filters made of it at a frame, with the drawing state
// they left, kept while nothing it was made from changes. A frame whose edit
// did not reach the object then runs only its output (the frame's time goes
// to what the edit touched), and a frame of an edit that did reach it makes
// it again.
//
// What a picture is made from is its key (keyOf: the object's values and
// those of the objects that work on it, its time and sections, the frame's
// size and rates, the drawing state it starts from, the camera and groups
// over it) and the files it read as they were (System::ObjectReads). An
// object is kept only when every effect that works on its picture follows
// from those (Effect::EffectBase::resultFollowsValues) and, as it was made,
// nothing told its record of another read.
//
// The pictures stay within a budget (a quarter of [Cache] ImageCacheSize,
// and CountMax pictures), the least used going first, and go after an edit
// that changed or removed their object or one working on it (dropChanged),
// at release() (a project closed, F5), when a playback or an export ends
// (those it kept; System::MemoryPools) and when the pictures in use need
// their room (Media::PictureMemory). Only the object thread of the video worker keeps
// and takes pictures (the device's context is its); any thread may drop them.
#include "core/object_reads.h"
#include "core/work_spans.h"
#include "platform/os/waits.h"
#include "render/render_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Effect { class EffectBase; }
namespace Media { class ResourceBuffer; }

namespace Render {

struct AwayRun;

class KeptResults {
public:
    // An object whose input and filters take this long is slow: its picture
    // is worth its memory, and it is keyed from its next frame on.
    static constexpr int64_t SlowMs = 100;

    KeptResults();
    ~KeptResults();
    KeptResults(const KeptResults&) = delete;
    KeptResults& operator=(const KeptResults&) = delete;

    // Everything the input and filters of the render object's object can
    // read of the project at its frame, as text: equal keys, equal pictures.
    // Under the project lock (shared), once the frame's control tasks before
    // the object have run (the camera's and groups' records are written).
    static std::string keyOf(const RenderObject& object);
    // Whether every effect that works on the object's picture follows from
    // its key (and the reads it tells); the enabled input and video filters
    // of the object list.
    static bool followsKey(const RenderObject& object);

    // Where in the object's chain a kept picture was taken: after the effect
    // at (entry of the object list, effect of that entry), or after the
    // whole chain (entry -1).
    struct Place {
        int entry = -1;
        int effect = -1;
        bool whole() const { return entry < 0; }
        const Effect::EffectBase* in(const RenderObject& object) const;
    };
    // A kept picture found: a copy to draw, and the state to draw it in.
    struct Found {
        std::unique_ptr<Media::ResourceBuffer> picture;
        Place place;
        std::vector<System::ObjectReads::File> files; // what it was read from
    };
    // The picture kept of the object under the key, the furthest in its chain
    // (its files unchanged), copied into found with the render object given
    // the state it was kept in; false when none. Object thread.
    bool take(RenderObject& object, const std::string& key, Found& found);
    // Keeps a copy of the picture the object's chain made up to the place,
    // and the render object's state, under the key, with the files the
    // record read. Object thread.
    void keep(const RenderObject& object, const std::string& key, Place place, const Media::ResourceBuffer& picture,
              const System::ObjectReads& reads);

    // A part of an object's chain made away from the project lock (a script
    // run) while this lives: cancelled (with cancel, from the main thread)
    // once an edit reaches the objects it works on (their values, sections
    // or places), as what it makes would never be shown. Made on the object
    // thread while the project is held.
    class Away {
    public:
        Away(KeptResults& kept, const RenderObject& object, std::function<void()> cancel);
        ~Away();
        Away(const Away&) = delete;
        Away& operator=(const Away&) = delete;

    private:
        KeptResults& kept_;
        std::shared_ptr<AwayRun> run_;
    };
    // After an edit (main thread): cancels the runs away whose objects it reached.
    void checkAway();

    // Whether the object's input and filters took SlowMs or more lately.
    bool slow(const Edit::Object* object) const;
    // The time the object's input and filters took (also when they stopped
    // part-way, from SlowMs on).
    void noteTime(const std::shared_ptr<Edit::Object>& object, int64_t ms);

    // Lets every picture go (a project closed, caches asked to shrink).
    void release();
    // After an edit (main thread, which alone changes objects): lets go of
    // the pictures whose objects are gone or whose values (of the object or
    // of those that work on it) are no longer those they were made with.
    void dropChanged();
    // The bytes the pictures may take; 0 or less keeps nothing. Without a
    // budget set, a quarter of [Cache] ImageCacheSize.
    void setBudget(int64_t bytes);
    int64_t budget() const;
    int64_t bytes() const;
    size_t count() const;

private:
    struct Entry;
    struct Slow {
        std::weak_ptr<Edit::Object> object;
        uint64_t seen = 0;
    };
    void evictTo(int64_t budget, std::vector<std::shared_ptr<Entry>>& gone);
    // Lets go of the pictures the ended work took (kept and last used within
    // its spans of the clock), and of those whose object is gone.
    void dropTakenBy(const System::MemoryPools::WorkSpans::Ended& work);

    Platform::Os::Mutex awayMutex_{"the slow objects run away from the project, to cancel on an edit (Render::KeptResults)"};
    std::vector<std::shared_ptr<AwayRun>> away_; // under awayMutex_
    mutable Platform::Os::Mutex mutex_{"the kept pictures of slow objects (Render::KeptResults)"};
    // At most this many pictures, however small.
    static constexpr size_t CountMax = 256;
    // By object; an object may have pictures at several frames.
    std::unordered_multimap<const Edit::Object*, std::shared_ptr<Entry>> entries_;
    std::unordered_map<const Edit::Object*, Slow> slow_;
    int64_t bytes_ = 0;
    int64_t budget_ = -1; // -1: from the image cache's size
    uint64_t clock_ = 0;  // the order of use
    System::MemoryPools::WorkSpans work_; // where on clock_ each point's work ran
    std::shared_ptr<void> pool_;          // in System::MemoryPools
};

} // namespace Render
