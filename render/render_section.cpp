/*
 * Turns a scene's layers, walked from 0 upwards on the planning thread, into an ordered queue of
 * tasks. One running state holds the frame, camera, group and target in force, and each task takes
 * its own copy. Control objects change that state for the layers after them. While a camera is
 * open, ordinary objects wait in a batch until it is flushed; clipping objects draw into a mask
 * that is composited once its last layer is passed. The target's clearing must be queued first,
 * and the final step closes whatever is still open.
 */
#include "render/render_section.h"

#include "core/log.h"
#include "effect/effect_base.h"
#include "media/direct3d_service.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/control_view.h"
#include "render/effect_names.h"
#include "render/frame_passes.h"
#include "render/object_walk.h"
#include "render/render_object.h"
#include "render/render_video_worker.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

namespace Render {

namespace {

using Effect::EffectType;
using Effect::MediaType;
using ObjectPtr = std::shared_ptr<Edit::Object>;

constexpr float UnsortedDepth = 1000000000.0f;

// The plan's walk over the layers. Everything it hands to tasks is copied or
// reference-counted; the walk itself lives on the planning thread's stack.
class VideoPlan {
public:
    VideoPlan(RenderVideoWorker& worker, Edit::Scene* scene, int frame, Media::RenderBuffer* target,
              ResourceCache* cache, Anchor::AnchorList* anchors, int preRenderOffset, int lastLayer)
        : worker(worker), scene(*scene), lastLayer(lastLayer), requestedFrame(frame),
          requestedTime(static_cast<double>(frame)), groupName(EffectName::registered(EffectName::GroupControl)),
          cameraName(EffectName::registered(EffectName::CameraControl)),
          timeName(EffectName::registered(EffectName::TimeControl)),
          basicOutputName(EffectName::registered(EffectName::BasicOutput)),
          tint(anchors != nullptr && worker.visibleClippingObject != 0)
    {
        base.scene = scene;
        base.frame = frame;
        base.time = requestedTime;
        base.preRenderOffset = preRenderOffset;
        base.drawState.target = target;
        base.anchors = anchors;
        base.resourceCache = cache;
        base.videoWorker = &worker;
        std::copy(worker.clippingMaskColor, worker.clippingMaskColor + 4, tintColour.begin());
    }

    void clearTask()
    {
        Media::RenderBuffer* target = base.drawState.target;
        const int width = scene.width, height = scene.height;
        post([target, width, height] { FramePass::clearTarget(*target, width, height); });
    }

    void walkLayers()
    {
        const int last = std::min(scene.lastLayer, lastLayer);
        FrameRun* run = worker.planningRun.get();
        for (int i = 0; i <= last; ++i) {
            // An attempt that gives way to an edit plans no further.
            if (run && run->givingWay())
                return;
            // A layer past the time control's range is looked up at the
            // requested frame again.
            if (timeControlActive && timeControlEnd != 0 && timeControlEnd < i)
                endTimeControl();
            const ObjectPtr& found = scene.findObject(i, base.frame, MediaType::Video);
            if (!found)
                continue;
            const ObjectPtr obj = found;
            base.layer = i;
            base.drawState.groupControl = groups.enter(i);
            // The last covered layer is still inside: a camera on layer 2 with a range of 3 holds
            // objects up to layer 5, and an object on layer 6 flushes it before being planned
            // itself.
            if (camera && camera->object->layer + layerRange(*camera->object) < i)
                flushCamera();
            if (clip.mask && clip.endLayer != 0 && clip.endLayer < i)
                closeClip();
            Effect::EffectBase& top = *obj->effects.front();
            if (top.effectType == EffectType::Control)
                planControl(obj, top);
            else if (top.effectType == EffectType::Input && drawsVideo(*obj))
                planInput(obj);
        }
    }

    void finish()
    {
        // The batch goes first: its objects may belong to the open clip, and closing that before
        // they are queued would composite the clip without them.
        flushCamera();
        closeClip();
        RenderVideoWorker* w = &worker;
        // Bypasses the checks in post, so the spare picture is released even for a cancelled
        // frame.
        postAlways([w] { w->spareImage.reset(); });
    }

private:
    struct CameraEntry {
        RenderObject copy;
        ObjectPtr object;
        float depth;
    };

    // The drawing tasks of a frame whose ticket was cancelled meanwhile do
    // nothing; nor do those of an attempt that stopped. They run as part of
    // their attempt (its loads deferred, its safe points watched).
    void post(std::function<void()> task)
    {
        // The ticket test is wrapped first and so ends up innermost: with a run as well, the run's
        // bookkeeping still happens for a cancelled ticket, and only the drawing is skipped.
        if (worker.planningTicket)
            task = [ticket = worker.planningTicket, task = std::move(task)] {
                if (!ticket->cancelled())
                    task();
            };
        if (worker.planningRun)
            task = [run = worker.planningRun, task = std::move(task)] {
                run->taskStarts();
                FrameRun::Scope scope(run.get());
                if (run->beforeTask() == FrameRun::Next::GoesOn)
                    task();
            };
        postAlways(std::move(task));
    }
    void postAlways(std::function<void()> task) { worker.postTask(std::move(task)); }

    static bool drawsVideo(const Edit::Object& object)
    {
        const Effect::EffectBase* output = object.effects.size() >= 2 ? object.effects[1].get() : nullptr;
        return output && (output->mediaType == MediaType::Video || output->mediaType == MediaType::VideoAudio);
    }

    void endTimeControl()
    {
        timeControlActive = false;
        base.frame = requestedFrame;
        base.time = requestedTime;
        timeControlEnd = 0;
    }

    void planControl(const ObjectPtr& obj, Effect::EffectBase& top)
    {
        // The first object after the clipping shape that is not itself clipping decides the reach.
        // A control whose end is layer 7 keeps the clip open through layer 7; an end of 0 leaves
        // the choice to the next object.
        if (clip.mask && clip.endLayer == 0)
            clip.endLayer = controlEnd(*obj);
        if (EffectName::is(top, groupName)) {
            // The group's own task still sees the enclosing group; what lies below sees this one.
            std::shared_ptr<ControlView> record = groups.open(obj);
            controlTask(obj, record);
            base.drawState.groupControl = std::move(record);
        } else if (EffectName::is(top, cameraName)) {
            flushCamera();
            // The first call: the camera reference is still empty.
            camera = std::make_shared<ControlView>(obj, nullptr);
            controlTask(obj, camera);
            base.drawState.cameraControl = camera;
        } else if (EffectName::is(top, timeName)) {
            // Starts again from the requested frame, so a second time control replaces the first
            // and their shifts do not add up.
            if (timeControlActive) {
                base.frame = requestedFrame;
                base.time = requestedTime;
            }
            base.resetObject(obj);
            top.preInputVideo(base);
            timeControlActive = true;
            timeControlEnd = controlEnd(*obj);
        } else {
            controlTask(obj);
        }
    }

    void planInput(const ObjectPtr& obj)
    {
        // Handled before the end layer is fixed, so clipping objects in a row, with nothing else
        // between them, share one mask. They also skip the camera batch.
        if (obj->clipping) {
            drawClipping(obj);
            return;
        }
        // An ordinary object right after the shape limits the clip to its own layer: found on
        // layer 4 it sets the end to 4, so a next object on layer 5 closes the clip.
        if (clip.mask && clip.endLayer == 0)
            clip.endLayer = obj->layer;
        if (camera) {
            // The copy freezes the frame, group and camera that apply at this layer, since base
            // moves on before the batch is flushed. Preparation waits until then, when the drawing
            // order is known.
            RenderObject copy = base;
            copy.resetObject(obj);
            cameraBatch.push_back({std::move(copy), obj, UnsortedDepth});
            return;
        }
        objectTask(base, obj);
    }

    // Prepares the object on the planning thread and queues its drawing.
    void objectTask(RenderObject& state, const ObjectPtr& obj, std::shared_ptr<Media::RenderBuffer> hold = nullptr)
    {
        // The order matters: collectGroupControls appends to the list that collectFilterObjects
        // builds, and prepareEffects runs over the completed list.
        state.resetObject(obj);
        state.collectFilterObjects(MediaType::Video);
        state.collectGroupControls();
        state.prepareEffects();
        // The copy is taken after preparation, so it carries the results. Its target is a plain
        // pointer; hold keeps a clip mask alive until the task has run.
        post([copy = state, hold = std::move(hold)]() mutable { copy.renderObject(); });
        // The state passed in is often base itself, so the list and the prepared work must not
        // leak into the next object's copy; the queued task keeps its own references.
        state.objectList.reset();
        state.prepared.reset();
    }

    void controlTask(const ObjectPtr& obj, std::shared_ptr<ControlView> record = nullptr)
    {
        base.resetObject(obj);
        std::shared_ptr<Effect::EffectBase> effect = obj->effects.front();
        base.control = std::move(record);
        // Clears the record on every way out, even when preInputVideo throws. The task is copied
        // before that and keeps its own reference.
        struct Release {
            RenderObject& base;
            ~Release() { base.control.reset(); }
        } release{base};
        effect->preInputVideo(base);
        post([copy = base, effect]() mutable {
            if (copy.videoWorker)
                copy.videoWorker->spareImage.reset();
            effect->controlVideo(copy);
            if (copy.anchors) {
                copy.focusFixedSize = true;
                effect->createAnchor(copy, 0, 0);
            }
        });
    }

    // Queues the objects the camera places, sorted by depth, then the camera's second control
    // task, then the remaining objects in layer order without the camera. Does nothing when no
    // camera is open.
    void flushCamera()
    {
        if (!camera)
            return;
        std::vector<CameraEntry*> sorted;
        std::vector<CameraEntry*> flat;
        for (CameraEntry& entry : cameraBatch) {
            const Edit::Object& obj = *entry.object;
            const Effect::EffectBase* output = obj.effects.size() >= 2 ? obj.effects[1].get() : nullptr;
            if (obj.camera && !obj.clipping && output && !EffectName::is(*output, basicOutputName)) {
                const RenderObject::DrawState state = entry.copy.getOutputView();
                // The object's origin in clip space. Its z is divided by w only when positive;
                // otherwise it is used undivided.
                const Math::float4 p = Math::float4{0, 0, 0, 1} * state.getWorldViewMatrix();
                entry.depth = p.z > 0 ? p.z / p.w : p.z;
                // Puts translucent and blended objects after opaque ones, as long as depths differ
                // by less than 10000: an opaque 0.2 stays, a translucent 0.9 becomes -9999.1 and
                // is drawn later, over it.
                if (state.alpha < 1 || state.blendMode != 0)
                    entry.depth -= 10000;
                sorted.push_back(&entry);
            } else {
                entry.copy.drawState.cameraControl.reset();
                flat.push_back(&entry);
            }
        }
        // Farthest first; equal depths keep layer order, so frames repeat exactly.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const CameraEntry* a, const CameraEntry* b) { return a->depth > b->depth; });
        for (CameraEntry* entry : sorted)
            objectTask(entry->copy, entry->object);
        // The second call: the camera reference is set.
        controlTask(camera->object, camera);
        // Dropped only now, because the control task above had to copy base with the camera still
        // set.
        camera.reset();
        base.drawState.cameraControl.reset();
        base.firstCameraPass = false;
        for (CameraEntry* entry : flat)
            objectTask(entry->copy, entry->object);
        cameraBatch.clear();
    }

    void drawClipping(const ObjectPtr& obj)
    {
        Media::Direct3DService* d3d = worker.direct3d;
        if (!clip.mask) {
            clip.mask = std::make_shared<Media::RenderBuffer>(d3d->MaskFormat);
            clip.snapshot = std::make_shared<Media::ResourceBuffer>(0, 0, d3d->PixelFormat);
            clip.endLayer = 0;
            Media::RenderBuffer* frame = base.drawState.target;
            post([frame, mask = clip.mask, snapshot = clip.snapshot] {
                FramePass::prepareClip(*frame, *mask, *snapshot);
            });
        }
        RenderObject copy = base;
        copy.drawState.target = clip.mask.get();
        objectTask(copy, obj, clip.mask);
        base.firstClipPass = false;
    }

    void closeClip()
    {
        if (!clip.mask)
            return;
        // The captures keep mask and snapshot alive after the plan lets go of them below, so a
        // later clipping object can open a fresh pair while this task still waits.
        post([frame = base.drawState.target, mask = clip.mask, snapshot = clip.snapshot, tint = tint,
              colour = tintColour] {
            FramePass::compositeClip(*frame, *mask, *snapshot);
            if (tint)
                FramePass::tintClip(*frame, *mask, colour.data());
        });
        clip.mask.reset();
        clip.snapshot.reset();
        clip.endLayer = 0;
    }

    RenderVideoWorker& worker;
    Edit::Scene& scene;
    const int lastLayer;
    RenderObject base;
    const int requestedFrame;
    const double requestedTime;
    bool timeControlActive = false;
    int timeControlEnd = 0;
    GroupWalk groups;
    std::shared_ptr<ControlView> camera; // the camera met and not yet flushed
    std::vector<CameraEntry> cameraBatch;
    struct {
        std::shared_ptr<Media::RenderBuffer> mask;
        std::shared_ptr<Media::ResourceBuffer> snapshot;
        int endLayer = 0;
    } clip;
    // Registered names of the effects the plan recognises.
    const wchar_t* groupName;
    const wchar_t* cameraName;
    const wchar_t* timeName;
    const wchar_t* basicOutputName;
    // Preview frames show the clipping shapes tinted.
    const bool tint;
    std::array<float, 4> tintColour;
};

} // namespace

RenderWorkerBase::RenderSection::RenderSection(RenderVideoWorker& worker, Edit::Scene* scene, int frame,
                                               Media::RenderBuffer* target, ResourceCache* cache,
                                               Anchor::AnchorList* anchors, int preRenderOffset, int lastLayer,
                                               bool preRender)
{
    VideoPlan plan(worker, scene, frame, target, cache, anchors, preRenderOffset, lastLayer);
    // Queued before the scene is entered, so the target is cleared even when entering is refused
    // and nothing else is planned.
    plan.clearTask();
    const PlanningScene planning(worker, scene->id + (preRender ? PreRenderKey : 0));
    if (!planning.entered())
        return;
    plan.walkLayers();
    // Also reached when the walk gives way early, so an open camera or clip is still closed and
    // the spare picture's release is queued.
    plan.finish();
}

} // namespace Render
