#include "render/render_object.h"

#include "effect/effect_base.h"
#include "media/direct3d_service.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/control_view.h"
#include "render/effect_names.h"
#include "render/frame_run.h"
#include "render/kept_results.h"
#include "render/object_walk.h"
#include "render/prepared_input.h"
#include "render/render_video_worker.h"
#include "platform/gpu/gpu.h"
#include "core/object_reads.h"
#include "platform/os/project_hold.h"
#include "platform/os/stop_request.h"
#include "platform/os/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace Render {

using Math::float4x4;

int ControlView::parentLayer() const
{
    return parent && parent->object ? parent->object->layer : -1;
}

float4x4 RenderObject::DrawState::getObjectMatrix() const
{
    return Math::translation(-cx, -cy, -cz) * getRotationMatrix() * Math::translation(x, y, z);
}

float4x4 RenderObject::DrawState::getRotationMatrix() const
{
    return Math::scaling(sx, sy, sz) * Math::rotationZ(rz) * Math::rotationY(ry) * Math::rotationX(rx);
}

float4x4 RenderObject::DrawState::getScreenMatrix(int width, int height) const
{
    // A frame without size would divide by zero: it counts as one pixel.
    const float w = static_cast<float>(std::max(width, 1));
    const float h = static_cast<float>(std::max(height, 1));
    float4x4 projection;
    projection.m[0][0] = 2048.0f / w;
    projection.m[1][1] = -2048.0f / h;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = 51.2f;
    return Math::translation(-x, -y, 1024.0f) * projection * Math::translation(2.0f * x / w, -2.0f * y / h, 0.0f);
}

float4x4 RenderObject::DrawState::getWorldMatrix() const
{
    float4x4 world = getObjectMatrix();
    if (groupControl)
        world = world * groupControl->groupMatrix;
    return world;
}

float4x4 RenderObject::DrawState::getViewMatrix() const
{
    if (cameraControl)
        return cameraControl->viewProjection;
    if (groupControl)
        return groupControl->groupView;
    return target ? getScreenMatrix(static_cast<int>(target->getWidth()), static_cast<int>(target->getHeight()))
                  : getScreenMatrix(1, 1);
}

float4x4 RenderObject::DrawState::getGroupViewMatrix() const
{
    const ControlView* camera = cameraControl.get();
    const ControlView* group = groupControl.get();
    if (camera && group)
        return group->groupMatrix * camera->viewProjection;
    if (camera)
        return camera->viewProjection;
    if (group)
        return group->groupMatrix * group->groupView;
    return Math::translation(0.0f, 0.0f, -z) * getViewMatrix();
}

float4x4 RenderObject::DrawState::getWorldViewMatrix() const
{
    return getWorldMatrix() * getViewMatrix();
}

// ---- the frame part ----

void RenderFramePart::setObject(const std::shared_ptr<Edit::Object>& entry)
{
    if (object == entry)
        return;
    resetObject(entry);
}

void RenderFramePart::resetObject(const std::shared_ptr<Edit::Object>& entry)
{
    object = entry;
    if (object)
        sectionPosition.setPosition(*object, frame, time);
}

void RenderFramePart::setTime(double t)
{
    // Times come from scripts and curves too: NaN stands for frame 0, and the
    // time stays within the frames an int can count, so that the frame and the
    // section position computed from it are finite and in range.
    if (std::isnan(t))
        t = 0;
    time = std::clamp(t, double(INT32_MIN), double(INT32_MAX));
    frame = static_cast<int>(std::floor(time));
    if (object)
        sectionPosition.setPosition(*object, frame, time);
}

void RenderFramePart::releaseFramePart()
{
    objectList.reset();
    object.reset();
}

RenderFramePart::FrameAudioRange RenderFramePart::getFrameAudioRange() const
{
    FrameAudioRange range{0, 0, 0, 0};
    if (!scene)
        return range;
    const double a = scene->audioRate;
    const double perFrame = static_cast<double>(scene->videoScale) / std::max(scene->videoRate, 1);
    range.audioRate = scene->audioRate;
    range.first = std::llround(a * frame * perFrame);
    range.count = static_cast<int>(std::llround(a * (double(frame) + 1) * perFrame) - range.first);
    range.offset = range.first - (object ? std::llround(a * object->start * perFrame) : 0);
    return range;
}

void RenderFramePart::collectFilterObjects(uint8_t media)
{
    auto list = std::make_shared<ObjectList>();
    if (object) {
        list->push_back(object);
        const int last = scene ? scene->lastLayer : -1;
        for (int j = object->layer + 1; j <= last; ++j) {
            const std::shared_ptr<Edit::Object>& found = scene->findObject(j, frame, media);
            if (!found)
                continue;
            if (found->effects.front()->effectType != Effect::EffectType::Filter)
                break;
            list->push_back(found);
        }
    }
    objectList = std::move(list);
}

// ---- the chain driver ----

namespace {

using Effect::EffectType;
using Effect::MediaType;

bool emptyPicture(const std::unique_ptr<Media::ResourceBuffer>& picture)
{
    return !picture || picture->empty();
}

bool videoFilter(const Effect::EffectBase& effect)
{
    return !effect.disable && effect.effectType == EffectType::Filter &&
           (effect.mediaType == MediaType::Video || effect.mediaType == MediaType::VideoAudio);
}

// The output effect of an object (its second effect), or null.
Effect::EffectBase* outputEffect(const Edit::Object& object)
{
    return object.effects.size() >= 2 ? object.effects[1].get() : nullptr;
}

// The safe point before each filter of an object's own chain: when the
// pictures dropped behind the device passed its limit, they are waited for
// here without the project (the frame lets its section go and takes it
// again), since the device does not wait while the project is held
// (Gpu::Context's commands). A chain of large filters then leaves at most the
// limit, what one filter drops and the picture its output draws behind the
// device, and no edit waits for it. False when the frame stops: an edit ran
// meanwhile (what the walk reads may be gone), or it stopped otherwise.
// Only the chain the object's task walks itself (chainOwner), which ends its
// task when it stops: an effect that walks the chain for its parts (tiles,
// pieces, characters) reads on after it.
thread_local const RenderObject* chainOwner = nullptr;

// The keeping of the object whose chain this thread's task draws: where its
// pictures are kept, its key (empty until taken) and what it read.
struct Keeping {
    KeptResults* kept = nullptr;
    std::string key;
    System::ObjectReads reads;
};
thread_local Keeping* keepingHere = nullptr;

// What an effect of the chain made to its end away from the project lock
// while an edit ran (System::ObjectReads::madeAway): the attempt stops, but
// the picture is kept for the next one, which goes on from there. True when
// it was (the picture is then given up).
bool keepMadeAway(const RenderObject& object, const Effect::EffectBase* effect, int entry, int index,
                  std::unique_ptr<Media::ResourceBuffer>& picture)
{
    Keeping* k = keepingHere;
    if (!k || !effect || k->reads.madeAway != effect)
        return false;
    k->reads.madeAway = nullptr;
    if (k->kept && !k->key.empty() && k->reads.keepable() && !emptyPicture(picture)) {
        k->kept->keep(object, k->key, KeptResults::Place{entry, index}, *picture, k->reads);
        Platform::Timeline::mark("kept away", object.frame);
    }
    picture.reset();
    return true;
}

bool deviceCaughtUp()
{
    Media::Direct3DService* d3d = Media::Direct3DService::Get();
    FrameRun* run = FrameRun::current();
    if (!run || !d3d || !d3d->context || !d3d->context->behind(100) || Platform::Os::ProjectHold::mayWait())
        return true;
    Platform::Timeline::mark("device behind", 1);
    const FrameRun::Next next = run->offLock([d3d] {
        // Run in place by the plan, which reads beside its tasks: the device
        // is not waited for there (the frame's next task waits for it).
        if (Platform::Os::ProjectHold::mayWait())
            d3d->context->finish();
    });
    return next == FrameRun::Next::GoesOn && !run->stopping();
}

} // namespace

void RenderObject::collectGroupControls()
{
    if (!drawState.groupControl)
        return;
    if (!objectList)
        objectList = std::make_shared<ObjectList>();
    for (const ControlView* group = drawState.groupControl.get(); group; group = group->parent.get())
        if (group->object && group->object->effects.size() >= 2)
            objectList->push_back(group->object);
}

void RenderObject::prepareEffects()
{
    walkObjectList([&](Edit::Object& entry) {
        for (const auto& effect : entry.effects)
            if (!effect->disable && (effect->effectType == EffectType::Input || effect->effectType == EffectType::Filter))
                effect->preInputVideo(*this);
        return true;
    });
}

std::unique_ptr<Media::ResourceBuffer> RenderObject::applyFilterEffects(std::unique_ptr<Media::ResourceBuffer> picture,
                                                                        const Effect::EffectBase* after)
{
    bool skipping = after != nullptr;
    const std::shared_ptr<Edit::Object> current = object;
    // The walks of the filters below are theirs.
    const bool owner = chainOwner == this;
    chainOwner = nullptr;
    int entryIndex = -1;
    // A filter of the object's own chain may let the frame's section go in
    // the middle of its work; one in a walk for an effect's parts may not.
    const EffectMayLetGo letGo(owner);
    walkObjectList([&](Edit::Object& entry) {
        ++entryIndex;
        for (size_t e = 0; e < entry.effects.size(); ++e) {
            const auto& effect = entry.effects[e];
            if (skipping) {
                skipping = effect.get() != after;
                continue;
            }
            if (!videoFilter(*effect))
                continue;
            // A safe point: a frame that stops here shows nothing of it.
            if (frameStopping()) {
                picture.reset();
                return false;
            }
            if (owner && !deviceCaughtUp()) {
                picture.reset();
                // The section may be gone: the walk's end reads nothing of
                // the object it was at to put the first one back.
                object = current;
                return false;
            }
            const Effect::EffectBase* working = effect.get();
            if (picture)
                picture->widen();
            picture = effect->filterVideo(*this, std::move(picture));
            // Made away from the lock while an edit ran, or stopped in the filter
            // (which may have let the project go): nothing of the list is read
            // again (the section may be gone).
            if ((owner && keepMadeAway(*this, working, entryIndex, int(e), picture)) || frameStopping()) {
                picture.reset();
                object = current;
                return false;
            }
            if (emptyPicture(picture))
                return false;
        }
        return true;
    });
    return picture;
}

std::unique_ptr<Media::ResourceBuffer> RenderObject::applyFilterEffectsWithoutAnchor(
    std::unique_ptr<Media::ResourceBuffer> picture, const Effect::EffectBase* after, RenderObject* caller)
{
    struct Restore {
        RenderObject& self;
        Anchor::AnchorList* anchors;
        ~Restore() { self.anchors = anchors; }
    } restore{*this, anchors};
    anchors = nullptr;
    picture = applyFilterEffects(std::move(picture), after);
    if (caller && focusFixedSize)
        caller->focusFixedSize = true;
    return picture;
}

void RenderObject::controlFilterEffects()
{
    walkObjectList([&](Edit::Object& entry) {
        for (const auto& effect : entry.effects)
            if (!effect->disable && effect->effectType == EffectType::Filter)
                effect->controlVideo(*this);
        return true;
    });
}

void RenderObject::setFilterAnchor(int width, int height)
{
    if (!anchors)
        return;
    walkObjectList([&](Edit::Object& entry) {
        for (const auto& effect : entry.effects)
            if (videoFilter(*effect))
                effect->createAnchor(*this, width, height);
        return true;
    });
}

void RenderObject::outputVideo(std::unique_ptr<Media::ResourceBuffer>& picture)
{
    if (emptyPicture(picture) || !objectList || objectList->empty() || !drawState.target)
        return;
    setObject(objectList->front());
    if (Effect::EffectBase* output = outputEffect(*object)) {
        if (!output->takesPicturesInBytes())
            picture->widen();
        output->outputVideo(*this, *drawState.target, picture);
    }
}

void RenderObject::setOutputAnchor(int width, int height)
{
    if (!anchors || !objectList || objectList->empty())
        return;
    setObject(objectList->front());
    if (Effect::EffectBase* output = outputEffect(*object))
        output->createAnchor(*this, width, height);
}

void RenderObject::renderObject()
{
    if (!object || object->effects.empty())
        return;
    // What the input reads nothing of the project for is made first, without
    // the lock where the frame may let it go; an edit meanwhile stops the frame.
    if (prepared) {
        FrameRun* run = FrameRun::current();
        if (!run)
            prepared->prepare();
        else if (run->offLock([this] { prepared->prepare(); }) == FrameRun::Next::Stops || run->stopping())
            return;
    }
    if (object->clipping)
        drawState.cameraControl.reset(); // clipping objects are drawn flat into the mask
    if (objectList) {
        const wchar_t* expandedColor = EffectName::registered(EffectName::ExpandedColor);
        for (const auto& entry : *objectList)
            for (const auto& effect : entry->effects)
                extendedColor |= !effect->disable && EffectName::is(*effect, expandedColor);
    }
    std::unique_ptr<Media::ResourceBuffer> picture = makePicture();
    if (emptyPicture(picture))
        return;
    outputVideo(picture);
    // An output may consume the picture; the handles then have no size.
    const int width = picture ? static_cast<int>(picture->getWidth()) : 0;
    const int height = picture ? static_cast<int>(picture->getHeight()) : 0;
    if (!offscreenDrawn)
        setFilterAnchor(width, height);
    setOutputAnchor(width, height);
    if (videoWorker)
        videoWorker->spareImage = std::move(picture);
}

std::unique_ptr<Media::ResourceBuffer> RenderObject::makePicture()
{
    // The pictures of a preview frame's slow objects are kept: one whose
    // key and files are as they were is drawn again without its input and
    // filters (a partial one goes on from where it was kept).
    FrameRun* run = FrameRun::current();
    Keeping keeping;
    keeping.kept = videoWorker && run && run->type == RenderTaskType::Preview ? &videoWorker->keptResults : nullptr;
    const bool follows = keeping.kept && KeptResults::followsKey(*this);
    const std::shared_ptr<Edit::Object> drawn = object;
    // The state the chain begins with, for a key taken at its end.
    std::optional<RenderObject> start;
    const Effect::EffectBase* after = nullptr;
    std::unique_ptr<Media::ResourceBuffer> picture;
    if (follows && keeping.kept->slow(drawn.get())) {
        keeping.key = KeptResults::keyOf(*this);
        keeping.reads.keyTaken = true;
        KeptResults::Found found;
        if (keeping.kept->take(*this, keeping.key, found)) {
            Platform::Timeline::mark(found.place.whole() ? "kept" : "kept part", frame);
            keeping.reads.addFiles(found.files);
            if (videoWorker)
                videoWorker->spareImage.reset();
            if (found.place.whole())
                return std::move(found.picture);
            after = found.place.in(*this);
            if (after)
                picture = std::move(found.picture);
        }
    } else if (follows) {
        start.emplace(*this);
    }
    struct Here {
        Keeping* previous = keepingHere;
        explicit Here(Keeping* k) { keepingHere = k; }
        ~Here() { keepingHere = previous; }
    } here(keeping.kept ? &keeping : nullptr);
    System::ObjectReads::Scope reading(keeping.kept ? &keeping.reads : nullptr);
    const uint64_t leftOut = run ? run->loads.leftOutCount() : 0;
    const int64_t began = Platform::Os::steadyMilliseconds();
    if (!picture) {
        Effect::EffectBase* input = object->effects.front().get();
        {
            const EffectMayLetGo letGo(true);
            picturesInBytes = !keeping.kept;
            try {
                picture = input->inputVideo(*this);
            } catch (...) {
                picturesInBytes = false;
                throw;
            }
            picturesInBytes = false;
        }
        if (keepMadeAway(*this, input, 0, 0, picture) || frameStopping())
            return nullptr;
        if (emptyPicture(picture))
            return picture;
        if (videoWorker)
            videoWorker->spareImage.reset();
    }
    chainOwner = this;
    picture = applyFilterEffects(std::move(picture), after);
    if (!keeping.kept)
        return picture;
    const int64_t took = Platform::Os::steadyMilliseconds() - began;
    const bool stopped = run->stopping();
    // A chain that went on from a kept part was slow; one that stopped
    // part-way tells only that it was slow, if it was.
    if (!after && (!stopped || took >= KeptResults::SlowMs))
        keeping.kept->noteTime(drawn, took);
    // A picture drawn without one the budget left out is no picture of its values.
    if (run->loads.leftOutCount() != leftOut)
        System::ObjectReads::outside("a picture the budget of pictures in use left out");
    if ((took >= KeptResults::SlowMs || after) && follows && !emptyPicture(picture) && keeping.reads.keepable() &&
        !stopped) {
        if (keeping.key.empty())
            keeping.key = KeptResults::keyOf(*start);
        keeping.kept->keep(*this, keeping.key, KeptResults::Place{}, *picture, keeping.reads);
    }
    return picture;
}

RenderObject::DrawState RenderObject::getOutputView()
{
    if (!object || object->effects.empty())
        return drawState;
    Effect::EffectBase& top = *object->effects.front();
    if (top.effectType == Effect::EffectType::Control)
        return top.getOutputView(*this);
    const std::shared_ptr<Edit::Object>& first = objectList && !objectList->empty() ? objectList->front() : object;
    if (first == object) {
        if (object->effects.size() < 2)
            return drawState; // an object without output places nothing of its own
        return object->effects[1]->getOutputView(*this);
    }
    if (first->effects.size() < 2)
        return drawState;
    // The first entry is current for the call; the previous object comes back
    // however the call ends.
    struct Restore {
        RenderObject& self;
        std::shared_ptr<Edit::Object> previous;
        ~Restore() { self.resetObject(previous); }
    } restore{*this, object};
    resetObject(first);
    return first->effects[1]->getOutputView(*this);
}

} // namespace Render
