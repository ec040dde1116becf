/*
 * Waits for the video and audio threads to run dry whenever the memory pools settle, and stops
 * them for good on request.
 */
#include "render/render_service.h"

#include "core/memory_pools.h"
#include "platform/os/project_hold.h"

namespace Render {

RenderService::RenderService()
    : settle_(System::MemoryPools::addSettle([this] {
          // Each request thread before its object thread, as its tasks queue there.
          const Platform::Os::ProjectHold::NamedWait named(
              "the frames and sound under way before a release (Render::RenderService)");
          videoWorker.requestThread.wait();
          videoWorker.objectThread.wait();
          videoWorker.readBackThread.wait();
          audioWorker.requestThread.wait();
          audioWorker.objectThread.wait();
      }))
{
}

// The member settle_ is declared last and so goes first, dropping its reference while the threads
// its callback waits for still exist.
RenderService::~RenderService() = default;

void RenderService::stopWorkers()
{
    videoWorker.requestThread.stop();
    videoWorker.objectThread.stop();
    videoWorker.readBackThread.stop();
    audioWorker.requestThread.stop();
    audioWorker.objectThread.stop();
}

} // namespace Render
