#include "media/preview_image.h"

#include "media/cpu_access_buffer.h"
#include "media/render_buffer.h"
#include "platform/os/waits.h"

#include <cstring>
#include <memory>

namespace Media {

PreviewImage::PreviewImage()
{
    picture.format = Format::R8G8B8A8Unorm;
}

void PreviewImage::setRenderBuffer(RenderBuffer& frame)
{
    // The frame drawn as it is into an 8-bit picture (multi-sampled frames resolved first).
    std::unique_ptr<PendingImage> pending = frame.startCopy(Format::R8G8B8A8Unorm);
    const std::shared_ptr<ImageBuffer> copy = pending ? pending->finish() : nullptr;
    if (!copy)
        return;
    std::lock_guard<Platform::Os::Mutex> lock(mutex);
    picture.setSize(copy->width, copy->height, copy->pitch);
    std::memcpy(picture.data(), copy->data(), size_t(copy->height) * copy->pitch);
}

} // namespace Media
