#include "render/render_service.h"

namespace Render {

RenderService::RenderService() = default;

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
