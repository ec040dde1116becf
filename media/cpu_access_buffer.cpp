/*
 * Reads pictures back from the graphics device through a staging texture. copyFrom has to come
 * first; waitMapped or a Mapping then gives the copied memory, in which rows lie rowPitch bytes
 * apart. PendingImage keeps such a buffer together with the function that builds the picture from
 * it.
 */
#include "media/cpu_access_buffer.h"

#include "core/failure.h"
#include "platform/gpu/gpu.h"

namespace Media {

CpuAccessBuffer::CpuAccessBuffer(uint32_t width, uint32_t height, Format format)
{
    int32_t hr = Direct3DService::Get()->device->createStaging(width, height, format, &texture);
    if (hr < 0)
        throw makeGpuException("Platform::Gpu::Device::createStaging", "Media::CpuAccessBuffer::CpuAccessBuffer", hr);
}

CpuAccessBuffer::~CpuAccessBuffer() = default;

void CpuAccessBuffer::copyFrom(Platform::Gpu::Texture& source)
{
    Direct3DService::Get()->context->copyToStaging(*texture, source);
}

const uint8_t* CpuAccessBuffer::waitMapped()
{
    return Direct3DService::Get()->device->waitStaging(*texture);
}

uint32_t CpuAccessBuffer::rowPitch() const { return texture->rowPitch(); }

PendingImage::PendingImage(std::unique_ptr<CpuAccessBuffer> staging, Build build)
    : staging_(std::move(staging)), build_(std::move(build))
{
}

PendingImage::~PendingImage() = default;

std::shared_ptr<ImageBuffer> PendingImage::finish()
{
    if (!staging_ || !build_)
        return nullptr;
    const uint8_t* data = staging_->waitMapped();
    std::shared_ptr<ImageBuffer> image = build_(data, staging_->rowPitch());
    // Reached only when the wait and the build did not throw, so a failed finish can be tried
    // again. The builder must copy what it needs from data, as the buffer is let go here.
    staging_.reset();
    build_ = nullptr;
    return image;
}

CpuAccessBuffer::Mapping::Mapping(CpuAccessBuffer& buffer)
    : data(Direct3DService::Get()->context->mapStaging(*buffer.texture)), rowPitch(buffer.texture->rowPitch())
{
}

} // namespace Media
