#include "render/render_video_worker.h"

#include "core/failure.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/performance_counter.h"
#include "core/setting_service.h"
#include "media/cpu_access_buffer.h"
#include "media/direct3d_service.h"
#include "media/image_buffer.h"
#include "media/resource_buffer.h"
#include "platform/gpu/gpu.h"
#include "platform/os/project_hold.h"
#include "platform/os/timeline.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/scene.h"
#include "render/render_section.h"
#include "render/resource_cache.h"

#include <climits>
#include <optional>
#include <utility>

namespace Render {

PreInputBuffer::~PreInputBuffer() = default;

void RenderWorkerBase::checkPlanningThread(const char* place) const
{
    if (!onPlanningThread())
        throw System::makeException(place, "not called on the render planning thread.", nullptr);
}

RenderWorkerBase::PlanningScene::PlanningScene(RenderWorkerBase& worker, int key) : worker_(worker), key_(key)
{
    constexpr const char* Place = "Render::RenderWorkerBase::RenderSection::RenderSection";
    const int planned = static_cast<int>(worker.planningScenes.size());
    if (planned >= Edit::SceneNestingLimit) {
        System::Log::warn(Place, "scene nested too deep. index=%d num=%d", key, planned);
        return;
    }
    if (!worker.planningScenes.insert(key).second) {
        System::Log::warn(Place, "recursive scene. index=%d num=%d", key, planned);
        return; // the key belongs to the plan that is already running
    }
    entered_ = true;
}

RenderWorkerBase::PlanningScene::~PlanningScene()
{
    if (entered_)
        worker_.planningScenes.erase(key_);
}

RenderVideoWorker::RenderingBuffer::RenderingBuffer()
    : buffer(Media::Direct3DService::Get()->PixelFormat, Media::Direct3DService::Get()->sampleDesc)
{
}

RenderVideoWorker::RenderingBuffer::~RenderingBuffer() = default;

RenderVideoWorker::RenderVideoWorker(Edit::EditService* editService)
    : direct3d(Media::Direct3DService::Get()), edit(editService ? editService : Edit::EditService::Get())
{
    Setting::SettingService* setting = Setting::SettingService::Get();
    temporaryImageCacheSize = setting->system.config.get("TemporaryImageCacheSize").toInt();
    if (System::Config::iniFile)
        settings.load(*System::Config::iniFile);
    objectThread.semaphore.setMax(8);
    const auto mask = setting->color.get("ClippingObjectMask").toRGBA();
    clippingMaskColor[0] = mask.r * mask.a;
    clippingMaskColor[1] = mask.g * mask.a;
    clippingMaskColor[2] = mask.b * mask.a;
    clippingMaskColor[3] = mask.a;
    // After each edit the pictures kept of objects it changed or removed go,
    // and a run away from the lock whose objects it reached is cancelled; a
    // project closed lets every picture go.
    if (edit) {
        subscriptions_.add(edit->transactionEnded, [this] {
            keptResults.checkAway();
            keptResults.dropChanged();
        });
        subscriptions_.add(edit->projectClosed, [this] { keptResults.release(); });
    }
    // The request thread is the planning thread: the pre-render entry points
    // check their caller against it.
    requestThread.request(static_cast<int>(RenderTaskType::Single), [this] { planningThread.store(std::this_thread::get_id()); });
    const Platform::Os::ProjectHold::NamedWait named("the planning thread's start (Render::RenderVideoWorker)");
    requestThread.wait();
}

RenderVideoWorker::~RenderVideoWorker()
{
    requestThread.stop();
    objectThread.stop();
    readBackThread.stop();
    subscriptions_.clear();
    if (System::Config::iniFile)
        settings.save(*System::Config::iniFile);
    spareImage.reset();
    keptResults.release();
}

// A frame on the overlapping road: what its tasks draw into and read, kept
// until the frame is read back. Its hold ends the ticket if the frame is lost.
struct RenderVideoWorker::FrameJob {
    FrameJob(Media::Format format, Media::SampleDesc samples, int cacheSize) : buffer(format, samples), cache(cacheSize)
    {
    }
    FrameTicket& ticket() const { return hold->ticket<FrameTicket>(); }

    std::shared_ptr<TicketHold> hold;
    RenderTaskType type = RenderTaskType::Single;
    ImageRequest request;
    Media::RenderBuffer buffer;
    ResourceCache cache;
    Anchor::AnchorList anchors;
    std::optional<Edit::ReadSection> section;
    System::PerformanceCounter counter; // from the plan's start to the picture read back
    // The frame's attempts, and this one (which holds the ones before it: FrameRun::earlier).
    std::shared_ptr<FrameAttempts> attempts;
    std::shared_ptr<FrameRun> run;
};

void RenderVideoWorker::postTask(std::function<void()> task)
{
    if (planningRun)
        objectThread.requestUnbounded(0, std::move(task));
    else
        objectThread.request(0, std::move(task));
}

std::shared_ptr<FrameTicket> RenderVideoWorker::requestRenderingFrame(RenderTaskType type, int frame,
                                                                     FrameCallback callback)
{
    auto ticket = std::make_shared<FrameTicket>(frame);
    queueFrame(type, ticket, [this, type, callback = std::move(callback)](const std::shared_ptr<TicketHold>& hold) {
        FrameTicket& t = hold->ticket<FrameTicket>();
        if (renderFrame(type, t.frame(), callback))
            t.deliver(nullptr, nullptr);
        else
            t.cancel();
    });
    return ticket;
}

std::shared_ptr<FrameTicket> RenderVideoWorker::requestFrameImage(RenderTaskType type, int frame,
                                                                 const ImageRequest& request)
{
    auto ticket = std::make_shared<FrameTicket>(frame);
    queueFrame(type, ticket, [this, type, request](const std::shared_ptr<TicketHold>& hold) {
        planFrameImage(hold, type, request, nullptr);
    });
    return ticket;
}

void RenderVideoWorker::queueFrame(RenderTaskType type, const std::shared_ptr<FrameTicket>& ticket,
                                   std::function<void(const std::shared_ptr<TicketHold>&)> render)
{
    const int key = static_cast<int>(type);
    if (type == RenderTaskType::Preview)
        requestThread.cancel(key);
    auto hold = std::make_shared<TicketHold>(ticket);
    requestThread.request(key, [hold, render = std::move(render)] {
        if (hold->begin())
            render(hold);
    });
}

void RenderVideoWorker::planFrameImage(const std::shared_ptr<TicketHold>& hold, RenderTaskType type,
                                       const ImageRequest& request, std::shared_ptr<FrameAttempts> attempts)
{
    FrameTicket& ticket = hold->ticket<FrameTicket>();
    const int frame = ticket.frame();
    if (type == RenderTaskType::Playback && frame < playbackFrame.load()) {
        ticket.cancel();
        return;
    }
    if (!edit)
        throw System::makeException("Render::RenderVideoWorker::renderFrame", "edit service not running.", nullptr);
    if (!attempts)
        attempts = std::make_shared<FrameAttempts>(type, &edit->projectLock,
                                                   type != RenderTaskType::Single || request.givesWay);
    std::shared_ptr<FrameRun> run =
        attempts->next(frame, [&] { return ticket.cancelled() || !requestThread.isRunning(); });
    if (!run) {
        ticket.cancel();
        return;
    }
    Platform::Timeline::mark("plan", frame);
    auto job = std::make_shared<FrameJob>(direct3d->PixelFormat, direct3d->sampleDesc, temporaryImageCacheSize);
    job->counter.start();
    job->hold = hold;
    job->type = type;
    job->request = request;
    job->attempts = std::move(attempts);
    job->run = std::move(run);
    job->section.emplace(*edit);
    job->section->countIn(&FrameRun::holders(type));
    job->run->hold = job->section->hold();
    job->run->section = &*job->section;
    // The object thread reads through the section from here on; this thread
    // only while it plans. It leaves before it hands the section's end to the
    // object thread: once that task is queued the section may end there at
    // any moment, and this thread touches it no more.
    struct Leave {
        Edit::ReadSection* section;
        void now()
        {
            if (section)
                section->leaveThread();
            section = nullptr;
        }
        ~Leave() { now(); }
    } leave{&*job->section};
    planningScenes.clear();
    // The frame's drawing begins once the frames before it are drawn: a
    // cancel asked by then, or a player's clock gone past the frame
    // meanwhile, leaves it undrawn.
    objectThread.requestUnbounded(0, [this, job] {
        Platform::Timeline::mark("draw", job->ticket().frame());
        job->run->taskStarts();
        if ((job->request.abandon && job->request.abandon->load()) ||
            (job->type == RenderTaskType::Playback && job->ticket().frame() < playbackFrame.load()))
            job->ticket().cancel();
    });
    struct Planning {
        RenderVideoWorker& worker;
        ~Planning()
        {
            worker.planningTicket.reset();
            worker.planningRun.reset();
        }
    } planning{*this};
    planningTicket = hold->shared();
    planningRun = job->run;
    FrameRun::Scope scope(job->run.get());
    try {
        RenderSection(*this, job->section->scene.get(), frame, &job->buffer, &job->cache,
                      type == RenderTaskType::Preview ? &job->anchors : nullptr, 0, INT_MAX, false);
    } catch (...) {
        // The tasks queued so far run with the job; the ticket fails and the
        // lock goes once the object thread lets go of it.
        job->run->planDone();
        leave.now();
        objectThread.requestUnbounded(0, [job] {});
        throw;
    }
    // Its tasks may queue behind the frame ahead's: nothing is held meanwhile.
    job->run->planDone();
    leave.now();
    objectThread.requestUnbounded(0, [this, job] { readBackFrame(job); });
    Platform::Timeline::mark("planned", frame);
}

void RenderVideoWorker::readBackFrame(const std::shared_ptr<FrameJob>& job)
{
    Platform::Timeline::mark("drawn", job->ticket().frame());
    const FrameAttempts::End end = job->attempts->end(job->run);
    if (end != FrameAttempts::End::Drawn && !job->ticket().cancelled()) {
        // Given way to an edit, or short of a load: the lock goes, and the
        // frame is made again behind what was asked meanwhile (an edit's
        // new preview frame removes it).
        job->section.reset();
        // The device finishes what the attempt drew and lets go of the
        // pictures dropped meanwhile, before the decodes the attempt missed
        // start (ImageCache::decodeAhead): a large picture takes their room.
        if (end == FrameAttempts::End::ShortOfLoads && direct3d->context)
            direct3d->context->finish();
        Platform::Timeline::mark(end == FrameAttempts::End::GaveWay ? "gave way" : "short of loads",
                                 job->ticket().frame());
        struct Again {
            std::shared_ptr<TicketHold> hold;
            bool ran = false;
            // Removed before it ran (a newer preview frame): cancelled, not failed.
            ~Again()
            {
                if (!ran && hold)
                    hold->ticket<FrameTicket>().cancel();
            }
        };
        auto again = std::make_shared<Again>();
        again->hold = job->hold;
        requestThread.request(static_cast<int>(job->type),
                              [this, again, type = job->type, request = job->request, attempts = job->attempts] {
                                  again->ran = true;
                                  planFrameImage(again->hold, type, request, attempts);
                              });
        return;
    }
    // Every task of the frame has run: the project lock goes before the
    // read-back, which may wait for the device.
    job->section.reset();
    std::shared_ptr<Media::PendingImage> pending;
    if (!job->ticket().cancelled() && job->buffer.getTexture())
        pending = job->request.asDrawn
                      ? job->buffer.startCopy(job->request.format, job->request.width, job->request.height)
                      : job->buffer.startImageBuffer(job->request.format, job->request.straightAlpha);
    std::shared_ptr<const Anchor::AnchorList> handles;
    if (job->type == RenderTaskType::Preview)
        handles = std::make_shared<const Anchor::AnchorList>(std::move(job->anchors));
    Platform::Timeline::mark("submitted", job->ticket().frame());
    readBackThread.request(0, [job, pending, handles] {
        if (job->ticket().cancelled())
            return;
        std::shared_ptr<const Media::ImageBuffer> image = pending ? pending->finish() : nullptr;
        Platform::Timeline::mark("read back", job->ticket().frame());
        logRendered(job->ticket().frame(), job->counter);
        job->ticket().deliver(std::move(image), handles);
    });
}

bool RenderVideoWorker::renderFrame(RenderTaskType type, int frame, const FrameCallback& callback)
{
    if (type == RenderTaskType::Playback && frame < playbackFrame.load())
        return false;
    System::PerformanceCounter counter;
    counter.start();
    Media::RenderBuffer buffer(direct3d->PixelFormat, direct3d->sampleDesc);
    if (!edit)
        throw System::makeException("Render::RenderVideoWorker::renderFrame", "edit service not running.", nullptr);
    FrameAttempts attempts(type, &edit->projectLock);
    for (;;) {
        std::shared_ptr<FrameRun> run = attempts.next(frame, [this] { return !requestThread.isRunning(); });
        if (!run)
            return false;
        ResourceCache cache(temporaryImageCacheSize);
        anchors.clear();
        std::optional<Edit::ReadSection> section(std::in_place, *edit);
        section->countIn(&FrameRun::holders(type));
        run->hold = section->hold();
        run->section = &*section;
        planningScenes.clear();
        // The attempt's first task takes back the section its plan let go.
        objectThread.requestUnbounded(0, [run] { run->taskStarts(); });
        {
            struct Planning {
                RenderVideoWorker& worker;
                ~Planning() { worker.planningRun.reset(); }
            } planning{*this};
            planningRun = run;
            FrameRun::Scope scope(run.get());
            try {
                RenderSection(*this, section->scene.get(), frame, &buffer, &cache,
                              type == RenderTaskType::Preview ? &anchors : nullptr, 0, INT_MAX, false);
            } catch (...) {
                // Queued tasks draw into the buffer and read the project: they run
                // before the plan's locals and the lock go.
                run->planDone();
                section->leaveThread();
                const Platform::Os::ProjectHold::NamedWait named("the tasks of a frame that failed (Render::RenderVideoWorker::renderFrame)");
                objectThread.wait();
                throw;
            }
            run->planDone();
        }
        // The object thread alone reads through the section from here on.
        section->leaveThread();
        {
            const Platform::Os::ProjectHold::NamedWait named("a frame's tasks (Render::RenderVideoWorker::renderFrame)");
            objectThread.wait();
        }
        // The last safe point, while the frame still holds the project; given
        // way to an edit, or short of a load, the frame is made again.
        const FrameAttempts::End end = attempts.end(run);
        section.reset();
        direct3d->context->flush();
        if (end == FrameAttempts::End::Drawn)
            break;
    }
    callback(frame, buffer, anchors);
    logRendered(frame, counter);
    return true;
}

void RenderVideoWorker::logRendered(int frame, const System::PerformanceCounter& counter)
{
    System::Log::verbose("Render::RenderVideoWorker::renderFrame", "rendered video frame [%d] %1.3lf ms", frame,
                         counter.time());
}

void RenderVideoWorker::renderSceneFrame(Edit::Scene* scene, int frame, ImageCallback callback)
{
    checkPlanningThread("Render::RenderVideoWorker::renderSceneFrame");
    auto buffer = std::make_shared<RenderingBuffer>();
    auto cache = std::make_shared<ResourceCache>(temporaryImageCacheSize);
    // The picture goes into the image cache, where other requests find it:
    // the request that asked for it cannot cancel its drawing half way.
    struct Uncancelled {
        RenderVideoWorker& worker;
        std::shared_ptr<RenderTicket> ticket;
        ~Uncancelled() { worker.planningTicket = std::move(ticket); }
    } uncancelled{*this, std::exchange(planningTicket, nullptr)};
    // The pictures the attempt left out before the scene's first task: one
    // left out after it is missing from the scene's frame.
    auto leftOutBefore = std::make_shared<uint64_t>(0);
    if (planningRun)
        postTask([run = planningRun, leftOutBefore] { *leftOutBefore = run->loads.leftOutCount(); });
    try {
        RenderSection(*this, scene, frame, &buffer->buffer, cache.get(), nullptr, 0, 2147483647, false);
    } catch (...) {
        // The tasks queued so far draw into the buffer and the cache: they
        // stay alive until the object thread has passed them.
        postTask([buffer, cache] {});
        throw;
    }
    // An attempt that stopped drew the frame in part, or not at all: nothing
    // is handed in, which releases the frame's claim.
    postTask([buffer, cache, callback = std::move(callback), run = planningRun, leftOutBefore] {
        if (!run) {
            callback(buffer->buffer.readImageBuffer(), true);
            return;
        }
        FrameRun::Scope scope(run.get());
        if (run->again())
            return;
        // The read-back waits for the device, without the lock where it may.
        std::shared_ptr<Media::ImageBuffer> image;
        if (run->offLock([&] { image = buffer->buffer.readImageBuffer(); }) == FrameRun::Next::GoesOn)
            callback(std::move(image), run->loads.leftOutCount() == *leftOutBefore);
    });
}

std::shared_ptr<PreInputBuffer> RenderVideoWorker::preRenderFrame(Edit::Scene* scene, int frame, int preRenderOffset,
                                                                  int lastLayer)
{
    checkPlanningThread("Render::RenderVideoWorker::preRenderFrame");
    auto buffer = std::make_shared<RenderingBuffer>();
    auto cache = std::make_shared<ResourceCache>(temporaryImageCacheSize);
    try {
        RenderSection(*this, scene, frame, &buffer->buffer, cache.get(), nullptr, preRenderOffset, lastLayer, true);
    } catch (...) {
        postTask([buffer, cache] {});
        throw;
    }
    // Holds the buffer and the cache until the object thread has run the plan.
    postTask([buffer, cache] {});
    return buffer;
}

} // namespace Render
