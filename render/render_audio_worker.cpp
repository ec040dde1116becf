#include "render/render_audio_worker.h"

#include "core/event_command.h"
#include "core/failure.h"
#include "core/log.h"
#include "platform/os/project_hold.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/frame_rate.h"
#include "project/model/scene.h"
#include "render/frame_run.h"
#include "render/render_section.h"

#include <cmath>
#include <optional>

namespace Render {

namespace {

// Sets a pre-rendered buffer's event however its task ends: complete when the
// task finished its plan, failed when the plan threw or the task was dropped.
class PreRenderCompletion {
public:
    explicit PreRenderCompletion(std::shared_ptr<RenderAudioWorker::RenderingBuffer> buffer)
        : buffer_(std::move(buffer))
    {
    }
    ~PreRenderCompletion()
    {
        if (!done_)
            buffer_->failed = true;
        buffer_->event.set();
    }
    PreRenderCompletion(const PreRenderCompletion&) = delete;
    PreRenderCompletion& operator=(const PreRenderCompletion&) = delete;

    RenderAudioWorker::RenderingBuffer& buffer() { return *buffer_; }
    void complete() { done_ = true; }

private:
    std::shared_ptr<RenderAudioWorker::RenderingBuffer> buffer_;
    bool done_ = false;
};

// Hands a scene block to its consumer exactly once: the block when the final
// task ran, else an empty pointer when the last holder lets go.
class BlockDelivery {
public:
    explicit BlockDelivery(RenderAudioWorker::BlockCallback callback) : callback_(std::move(callback)) {}
    ~BlockDelivery()
    {
        if (callback_)
            deliver(nullptr);
    }
    BlockDelivery(const BlockDelivery&) = delete;
    BlockDelivery& operator=(const BlockDelivery&) = delete;

    void deliver(std::shared_ptr<Media::AudioBlockBuffer> block)
    {
        RenderAudioWorker::BlockCallback callback = std::move(callback_);
        callback_ = nullptr;
        if (!callback)
            return;
        try {
            callback(std::move(block));
        } catch (const std::exception& e) {
            System::Log::error("Render::RenderAudioWorker::createSceneAudioBlock", "%s", e.what());
        }
    }

private:
    RenderAudioWorker::BlockCallback callback_;
};

} // namespace

RenderAudioWorker::RenderingBuffer::RenderingBuffer() = default;

RenderAudioWorker::RenderingBuffer::~RenderingBuffer() = default;

RenderAudioWorker::RenderAudioWorker(Edit::EditService* editService)
    : edit(editService ? editService : Edit::EditService::Get())
{
    objectThread.semaphore.setMax(10);
    // The request thread is the planning thread: createSceneAudioBlock checks
    // its caller against it.
    requestThread.request(static_cast<int>(RenderTaskType::Single), [this] { planningThread.store(std::this_thread::get_id()); });
    const Platform::Os::ProjectHold::NamedWait named("the planning thread's start (Render::RenderAudioWorker)");
    requestThread.wait();
}

RenderAudioWorker::~RenderAudioWorker()
{
    preRenderThread.stop();
    requestThread.stop();
    objectThread.stop();
}

std::shared_ptr<AudioTicket> RenderAudioWorker::requestRenderingAudio(RenderTaskType type, int frame,
                                                                     AudioCallback callback)
{
    const int key = static_cast<int>(type);
    if (type == RenderTaskType::Preview)
        requestThread.cancel(key);
    auto ticket = std::make_shared<AudioTicket>(frame);
    auto hold = std::make_shared<TicketHold>(ticket);
    requestThread.request(key, [this, hold, callback = std::move(callback)] {
        if (!hold->begin())
            return;
        struct Busy {
            std::atomic<int>& count;
            explicit Busy(std::atomic<int>& c) : count(c) { ++count; }
            ~Busy() { --count; }
        } busy{requesting_};
        AudioTicket& t = hold->ticket<AudioTicket>();
        auto block = std::make_shared<Media::AudioBlockBuffer>();
        renderAttempts(nullptr, t.frame(), *block, nullptr, false, true);
        if (callback)
            callback(t.frame(), *block);
        t.deliver(std::move(block));
    });
    return ticket;
}

bool RenderAudioWorker::renderAttempts(Edit::Scene* scene, int frame, Media::AudioBlockBuffer& block,
                                       const std::shared_ptr<Edit::ReadHold>& beside, bool here, bool wait)
{
    if (!edit && !scene)
        throw System::makeException("Render::RenderAudioWorker::renderAudio", "edit service not running.", nullptr);
    FrameAttempts attempts(RenderTaskType::Single, nullptr);
    for (;;) {
        std::shared_ptr<FrameRun> run = attempts.next(frame, [this] { return !requestThread.isRunning(); });
        if (!run)
            throw System::makeException("Render::RenderAudioWorker::renderAudio", "worker stopped.", nullptr);
        // The section first, then the planning lock, which a plan holds
        // only while it plans (a plan waits for nothing, but for what its
        // tasks run in place let go of the section for). Another plan under
        // way is waited for holding nothing: the section goes meanwhile, and
        // the attempt takes it again once the plan has ended. So nobody
        // waits for the lock holding the project, nor for the project
        // behind an edit holding the lock.
        std::optional<Edit::ReadSection> section;
        std::unique_lock planning(planning_, std::defer_lock);
        for (;;) {
            if (edit) {
                section.emplace(*edit, beside);
                section->countIn(&FrameRun::holders(RenderTaskType::Single));
                // Its tasks read through it on the object thread.
                run->section = &*section;
            }
            if (planning.try_lock())
                break;
            run->section = nullptr;
            section.reset();
            if (!wait)
                return false;
            const Platform::Os::ProjectHold::NamedWait named("another sound's plan (Render::RenderAudioWorker::renderAttempts)");
            std::lock_guard passed(planning_);
        }
        // The plan's state goes with the planning lock, however the plan ends.
        struct Planning {
            RenderAudioWorker& worker;
            std::unique_lock<Platform::Os::Mutex>& lock;
            bool here;
            void end()
            {
                if (!lock.owns_lock())
                    return;
                worker.planningRun.reset();
                if (here)
                    worker.callerPlanning.store(std::thread::id{});
                lock.unlock();
            }
            ~Planning() { end(); }
        } plan{*this, planning, here};
        if (here)
            callerPlanning.store(std::this_thread::get_id());
        planningScenes.clear();
        planningRun = run;
        // A caller planning on its own thread runs every task as it is
        // posted: the object thread has nothing of this plan to finish, and
        // the plan may let the section go for a wait. Else the attempt's
        // first task takes back what the plan's end let go (nothing reads
        // through the section while its tasks queue), and a task that waits
        // before the plan's end has the section let go for it then.
        run->tasksInPlace = here;
        if (!here)
            objectThread.requestUnbounded(0, [run] { run->taskStarts(); });
        FrameRun::Scope scope(run.get());
        try {
            RenderSection(*this, scene ? scene : section->scene.get(), frame, &block);
        } catch (...) {
            plan.end();
            // Queued tasks mix into the block and read the project: they run
            // before the block and the lock go.
            if (!here) {
                run->planDone();
                if (section)
                    section->leaveThread();
                const Platform::Os::ProjectHold::NamedWait named("the tasks of a sound that failed (Render::RenderAudioWorker::renderAttempts)");
                objectThread.wait();
            }
            throw;
        }
        plan.end();
        if (!here) {
            // The object thread alone reads through the section from here on.
            run->planDone();
            if (section)
                section->leaveThread();
            const Platform::Os::ProjectHold::NamedWait named("a sound's tasks (Render::RenderAudioWorker::renderAttempts)");
            objectThread.wait();
        }
        if (attempts.end(run) == FrameAttempts::End::Drawn)
            return true;
    }
}

bool RenderAudioWorker::renderAudioHere(int frame, Media::AudioBlockBuffer& block)
{
    if (requestThread.queuedCount() > 0 || requesting_.load() > 0)
        return false;
    return renderAttempts(nullptr, frame, block, nullptr, true, false);
}

void RenderAudioWorker::post(std::function<void()> task)
{
    // The tasks of an attempt that stopped do nothing; the others run as part of it.
    if (planningRun)
        task = [run = planningRun, task = std::move(task)] {
            FrameRun::Scope scope(run.get());
            if (!run->stopping())
                task();
        };
    if (!callerIsPlanning()) {
        // A plan holds the project: its tasks never wait for room.
        if (planningRun)
            objectThread.requestUnbounded(0, std::move(task));
        else
            objectThread.request(0, std::move(task));
        return;
    }
    // Reported as the object thread reports a failing task; the plan goes on.
    try {
        task();
    } catch (const std::exception& e) {
        System::Log::error("Worker::WorkerThread::processTask", "[%s] exception.\n%s", objectThread.getName(), e.what());
        Event::postException(Event::EventCommandType::RethrowException, e.what());
    } catch (...) {
        System::Log::error("Worker::WorkerThread::processTask", "[%s] exception.\n%s", objectThread.getName(),
                           "unknown exception.");
        Event::postException(Event::EventCommandType::RethrowException, "unknown exception.");
    }
}

std::shared_ptr<PreInputBuffer> RenderAudioWorker::preRenderAudio(Edit::Scene* scene, int frame)
{
    auto buffer = std::make_shared<RenderingBuffer>();
    auto completion = std::make_shared<PreRenderCompletion>(buffer);
    // A caller planning here holds the planning lock this request would wait
    // for: it fails at once instead.
    if (callerIsPlanning())
        return buffer;
    // The read section of the frame the caller works for, if any.
    FrameRun* caller = FrameRun::current();
    std::shared_ptr<Edit::ReadHold> beside = caller ? caller->hold : nullptr;
    preRenderThread.request(static_cast<int>(RenderTaskType::Single), [this, scene, frame, completion, beside] {
        renderAttempts(scene, frame, completion->buffer().block, beside, true, true);
        completion->complete();
    });
    return buffer;
}

void RenderAudioWorker::createSceneAudioBlock(Edit::Scene* scene, int block, BlockCallback callback)
{
    auto delivery = std::make_shared<BlockDelivery>(std::move(callback));
    // Off the planning thread a plan would race on the planning set and could
    // wait for its own bounded queue: nothing is made.
    if (!onPlanningThread() || !scene || scene->audioRate <= 0 || scene->videoRate <= 0 || scene->videoScale <= 0 ||
        block < 0)
        return;
    const int64_t rate = scene->audioRate;
    const int videoRate = scene->videoRate, videoScale = scene->videoScale;
    auto result = std::make_shared<Media::AudioBlockBuffer>();
    result->allocate(static_cast<uint32_t>(rate), 2);
    result->clear();
    auto frameBlock = std::make_shared<Media::AudioBlockBuffer>();
    const int64_t first = block * rate;
    int64_t f = first * videoRate / (rate * videoScale);
    int64_t filled = 0;
    auto post = [this](std::function<void()> task) { this->post(std::move(task)); };
    try {
        while (f <= scene->lastFrame) {
            RenderSection(*this, scene, static_cast<int>(f), frameBlock.get());
            const int64_t frameStart = Edit::frameToSample(static_cast<double>(f), scene->audioRate, videoRate, videoScale);
            const int64_t from = first - frameStart + filled;
            const int64_t count =
                Edit::frameToSample(static_cast<double>(f + 1), scene->audioRate, videoRate, videoScale) - frameStart;
            if (static_cast<uint64_t>(from) > static_cast<uint64_t>(count)) {
                System::Log::error("Render::RenderAudioWorker::createSceneAudioBlock",
                                   "invalid rendering sample position.");
                break;
            }
            post([frameBlock, result, from, count, filled] {
                if (frameBlock->samples != static_cast<uint64_t>(count)) {
                    System::Log::error("Render::RenderAudioWorker::createSceneAudioBlock",
                                       "invalid rendering sample num.");
                    return;
                }
                result->copyFrom(static_cast<uint32_t>(filled), *frameBlock, static_cast<uint32_t>(from),
                                 static_cast<uint32_t>(count));
            });
            filled += count - from;
            ++f;
            if (filled >= rate)
                break;
        }
    } catch (...) {
        // The queued tasks mix into frameBlock: it stays alive until they ran;
        // the consumer gets nothing once the last of them is gone.
        post([frameBlock, result, delivery] {});
        throw;
    }
    // An attempt that stopped mixed the block in part: nothing is handed on.
    post([frameBlock, result, delivery] { delivery->deliver(result); });
}

} // namespace Render
