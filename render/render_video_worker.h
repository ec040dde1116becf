#pragma once
// The video worker: a request thread that plans one frame at a time and an
// object thread that runs the plan's tasks in order, with the preview's
// drawing options (section "Render.video" of the main ini file).
#include "core/config.h"
#include "core/event_service.h"
#include "core/render_task_type.h"
#include "core/worker_thread.h"
#include "effect/anchor_list.h"
#include "media/render_buffer.h"
#include "render/frame_run.h"
#include "render/kept_results.h"
#include "render/pre_input_buffer.h"
#include "render/render_ticket.h"
#include "render/render_worker_base.h"

#include <atomic>
#include <functional>
#include <memory>

namespace Edit {
class EditService;
class Scene;
}
namespace System { class PerformanceCounter; }
namespace Media {
class Direct3DService;
class ImageBuffer;
class ResourceBuffer;
}

namespace Render {

class RenderVideoWorker : public RenderWorkerBase {
public:
    using FrameCallback = std::function<void(int frame, Media::RenderBuffer& buffer, Anchor::AnchorList& anchors)>;
    // whole: no picture was left out of it (System::LoadDeferral::leftOut).
    using ImageCallback = std::function<void(std::shared_ptr<Media::ImageBuffer> image, bool whole)>;

    // A frame of a scene rendered ahead of the object that shows it.
    class RenderingBuffer : public PreInputBuffer {
    public:
        RenderingBuffer();
        ~RenderingBuffer() override;
        Media::RenderBuffer buffer; // sized by the plan's clear task
    };

    // Reads "TemporaryImageCacheSize" (system.conf [Config]) and
    // "ClippingObjectMask" (style.conf [Color]); a missing or malformed value
    // throws. The preview options come from the main ini file when one is open.
    explicit RenderVideoWorker(Edit::EditService* edit = nullptr);
    // Stops both threads (queued requests are dropped without their
    // callbacks) and writes the preview options back.
    ~RenderVideoWorker();
    RenderVideoWorker(const RenderVideoWorker&) = delete;
    RenderVideoWorker& operator=(const RenderVideoWorker&) = delete;

    // A frame wanted as a picture in memory: its format, straight
    // (un-premultiplied) alpha for the 8-bit formats, a flag that cancels
    // the request when it is set as the frame's drawing begins (a cancel asked
    // while an earlier frame is drawn ends the frames after that one), and
    // whether the picture is the frame copied as drawn (the player's: colours
    // above alpha are not clamped to it; straightAlpha is then not used),
    // reduced to width x height when both are below the frame's size.
    struct ImageRequest {
        Media::Format format = Media::Format::B8G8R8A8Unorm;
        bool straightAlpha = false;
        const std::atomic<bool>* abandon = nullptr;
        bool asDrawn = false;
        uint32_t width = 0, height = 0;
        // A Single frame that gives way to an edit, as a preview frame does
        // (the copy of a frame to the clipboard): it is never cancelled, but
        // drawn again after the edit. Every frame of another kind gives way
        // but for an export's.
        bool givesWay = false;
    };

    // Queues a frame of the current scene; a preview request first removes the
    // queued preview requests. The callback runs later on the request thread
    // with the frame, the picture and the handles (valid during the call);
    // a skipped, removed or failed request calls nothing. The ticket finishes
    // once the callback returned (done), or as cancelled or failed.
    std::shared_ptr<FrameTicket> requestRenderingFrame(RenderTaskType type, int frame, FrameCallback callback);
    // The same for the frame as a picture in memory, which the ticket holds
    // once done (with the handles of a preview request). These requests
    // overlap: the next frame is planned and drawn while this one is read
    // back. A frame holds the project lock while it is planned and drawn, but
    // not while what it misses loads (it is then made again), and a preview
    // or playback frame gives way to an edit at its next safe point (and is
    // made again after it). Tickets of frames made again finish after those
    // of later requests.
    std::shared_ptr<FrameTicket> requestFrameImage(RenderTaskType type, int frame, const ImageRequest& request);

    // ---- rendering other scenes from an effect's preparation (planning thread only) ----
    // Plans the scene's frame on this thread; the callback gets the finished
    // picture on the object thread, drawn whole even when the request being
    // planned is cancelled meanwhile, and whether the budget of pictures in
    // use left none of its pictures out. Throws on any other thread.
    void renderSceneFrame(Edit::Scene* scene, int frame, ImageCallback callback);
    // Plans the layers 0 to lastLayer of the scene's frame into a new buffer,
    // complete once the object thread reaches the tasks queued now (ahead of
    // the object that asked). Throws on any other thread.
    std::shared_ptr<PreInputBuffer> preRenderFrame(Edit::Scene* scene, int frame, int preRenderOffset, int lastLayer);

    // Queues a task of the plan being made on the object thread: those of an
    // attempt (planningRun) without waiting for room, so that a plan that
    // holds the project lock never waits for the drawing.
    void postTask(std::function<void()> task);

    Worker::WorkerThread requestThread{"RenderVideoWorker"};
    Media::Direct3DService* direct3d;
    Edit::EditService* edit;
    int temporaryImageCacheSize = 0; // pixels each frame's resource cache keeps
    // The picture of the last rendered object, held until the next object or
    // control task begins or the frame ends (object thread).
    std::unique_ptr<Media::ResourceBuffer> spareImage;

    System::Config::Section settings{"Render.video"};
    int gridXY = 0;
    int cameraGrid = 1;
    int visibleClippingObject = 1; // preview frames tint the clipping objects
    int cameraFreeView = 0;
    // The frame the player's clock has reached: playback requests behind it are skipped.
    std::atomic<int> playbackFrame{0};
    float clippingMaskColor[4] = {0, 0, 0, 0}; // premultiplied
    // The handles of the last preview request with a callback.
    Anchor::AnchorList anchors;
    // The pictures of slow objects kept between preview frames.
    KeptResults keptResults;
    Worker::WorkerThread objectThread{"RenderObjectWorkerVideo"};
    // Waits for the frames' read-backs and hands the pictures to their tickets.
    Worker::WorkerThread readBackThread{"RenderReadBack"};
    // The ticket of the frame being planned (planning thread): the drawing
    // tasks of a frame cancelled meanwhile do nothing (those of a scene frame
    // rendered for the image cache excepted).
    std::shared_ptr<RenderTicket> planningTicket;

private:
    System::Config::Int gridXYParameter{settings, "GridXY", &gridXY, 0};
    System::Config::Int cameraGridParameter{settings, "CameraGrid", &cameraGrid, 1};
    System::Config::Int visibleClippingObjectParameter{settings, "VisibleClippingObject", &visibleClippingObject, 1};
    System::Config::Int cameraFreeViewParameter{settings, "CameraFreeView", &cameraFreeView, 0};
    // The edits after which the kept pictures of objects gone go too.
    Event::Subscriptions subscriptions_;

    struct FrameJob;
    void queueFrame(RenderTaskType type, const std::shared_ptr<FrameTicket>& ticket,
                    std::function<void(const std::shared_ptr<TicketHold>&)> render);
    // One attempt at a frame on the overlapping road (attempts: the frame's,
    // null before its first).
    void planFrameImage(const std::shared_ptr<TicketHold>& hold, RenderTaskType type, const ImageRequest& request,
                        std::shared_ptr<FrameAttempts> attempts);
    void readBackFrame(const std::shared_ptr<FrameJob>& job);
    // Renders the frame and calls the callback with it; false when a playback
    // frame behind the player's clock was skipped.
    bool renderFrame(RenderTaskType type, int frame, const FrameCallback& callback);
    // The log line of every frame rendered for a request, on each road.
    static void logRendered(int frame, const System::PerformanceCounter& counter);
};

} // namespace Render
