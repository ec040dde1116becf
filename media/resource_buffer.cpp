#include "media/resource_buffer.h"

#include "core/failure.h"
#include "core/split_rows.h"
#include "media/cpu_access_buffer.h"
#include "media/deferred_pixels.h"
#include "media/image_service.h"
#include "media/image_buffer.h"
#include "media/resource_convert.h"
#include "platform/gpu/gpu.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace Media {

namespace {
constexpr const char* Owner = "Media::ResourceBuffer";

uint32_t bindFlagsFor(const Direct3DService& d3d, Format format)
{
    if (format == d3d.PixelFormat || format == d3d.MaskFormat || format == Format::R32Float)
        return Platform::Gpu::BindShaderResource | Platform::Gpu::BindRenderTarget | Platform::Gpu::BindUnorderedAccess;
    return Platform::Gpu::BindShaderResource;
}

// Pictures from this many pixels (4096 x 4096) on are written straight in.
constexpr uint64_t StraightWritePixels = uint64_t(4096) * 4096;

Platform::Gpu::TextureDesc textureDesc(uint32_t width, uint32_t height, Format format, uint64_t content = 0)
{
    Platform::Gpu::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.bind = bindFlagsFor(*Direct3DService::Get(), format);
    desc.content = content;
    return desc;
}

uint32_t clampSide(int side)
{
    if (side <= 0)
        return 0;
    return std::min<uint32_t>(static_cast<uint32_t>(side), ResourceBuffer::MaxSize);
}

} // namespace

void ResourceBuffer::setClampedSize(int w, int h)
{
    // A negative side is an empty request, never a huge one.
    if (w < 0 || h < 0)
        w = h = 0;
    width_ = clampSide(w);
    height_ = clampSide(h);
}

ResourceBuffer::ResourceBuffer(int w, int h) : ResourceBuffer(w, h, Direct3DService::Get()->PixelFormat) {}

ResourceBuffer::ResourceBuffer(int w, int h, Format fmt) : ResourceBuffer(w, h, fmt, nullptr, 0) {}

ResourceBuffer::ResourceBuffer(int w, int h, Format fmt, const void* initialData, uint32_t rowPitch)
    : TextureViews(Owner), format_(fmt == Format::Yuy2 ? Format::G8R8G8B8Unorm : fmt)
{
    setClampedSize(w, h);
    if (width_ != 0 || height_ != 0)
        createTexture2D(initialData, rowPitch);
}

ResourceBuffer::ResourceBuffer(const ImageBuffer& source, const int options[2])
    : TextureViews(Owner), format_(Direct3D->PixelFormat)
{
    if (source.deferred && (source.format == Format::R8G8B8A8Unorm || source.format == Format::B8G8R8A8Unorm) &&
        decodesOnDevice(source.width, source.height)) {
        setClampedSize(static_cast<int>(source.width), static_cast<int>(source.height));
        takeDeferred(source);
        return;
    }
    const ImageBuffer& picture = source.pixels();
    if (picture.format == format_) {
        setClampedSize(static_cast<int>(std::min<uint32_t>(picture.width, 0x7FFFFFFF)),
                       static_cast<int>(std::min<uint32_t>(picture.height, 0x7FFFFFFF)));
        if (width_ != picture.width || height_ != picture.height)
            throw System::makeFormatException("Media::ResourceBuffer::ResourceBuffer", "image too large.",
                                              L"%u x %u", picture.width, picture.height);
        createTexture2D(picture.data(), picture.pitch);
    } else if (picture.format == Format::B8G8R8X8Unorm && format_ == Format::R16G16B16A16Float && picture.width &&
               picture.height) {
        setClampedSize(static_cast<int>(std::min<uint32_t>(picture.width, MaxSize)),
                       static_cast<int>(std::min<uint32_t>(picture.height, MaxSize)));
        makeTexture(textureDesc(width_, height_, format_, picture.contentId), [&](uint8_t* rows, uint32_t rowBytes) {
            ResourceConvert::writeOpaque(picture, rows, rowBytes, width_, height_);
        });
    } else if ((picture.format == Format::R8G8B8A8Unorm || picture.format == Format::B8G8R8A8Unorm) &&
               format_ == Format::R16G16B16A16Float && picture.width && picture.height &&
               uint64_t(picture.width) * picture.height >= StraightWritePixels && Direct3D->device &&
               Direct3D->device->facts().software) {
        // On a processor device the pass would read an 8-bit copy of a large
        // picture made for it: written here straight into the picture (once,
        // for a picture of named contents drawn frame after frame). Smaller
        // pictures keep the pass, whose roundings the exported frames were
        // kept with (this write differs from it by up to two levels in
        // translucent pixels of a 32-bit export).
        setClampedSize(static_cast<int>(std::min<uint32_t>(picture.width, MaxSize)),
                       static_cast<int>(std::min<uint32_t>(picture.height, MaxSize)));
        makeTexture(textureDesc(width_, height_, format_, picture.contentId), [&](uint8_t* rows, uint32_t rowBytes) {
            ResourceConvert::writeStraight(picture, rows, rowBytes, width_, height_);
        });
    } else if (picture.format == Format::Yuy2 && format_ == Format::R16G16B16A16Float && picture.width &&
               picture.height && Direct3D->device && Direct3D->device->facts().software) {
        // On a processor device the conversion pass costs far more than this
        // loop; on a graphics card the pass is cheaper than uploading a
        // working-format picture, four times the bytes of the 4:2:2 one. A
        // movie frame shown by several objects, or by the next frame again,
        // is written once for each conversion: named by both.
        setClampedSize(static_cast<int>(std::min<uint32_t>(picture.width, MaxSize)),
                       static_cast<int>(std::min<uint32_t>(picture.height, MaxSize)));
        makeTexture(textureDesc(width_, height_, format_, ResourceConvert::yuy2Content(picture, options)),
                    [&](uint8_t* rows, uint32_t rowBytes) {
                        ResourceConvert::writeYuy2(picture, options, rows, rowBytes, width_, height_);
                    });
    } else {
        ResourceConvert(*Direct3D, shaderList).convert(picture, *this, options);
    }
}

ResourceBuffer::~ResourceBuffer()
{
    giveBack();
}

bool ResourceBuffer::decodesOnDevice(uint32_t width, uint32_t height)
{
    const Direct3DService* d3d = Direct3DService::Get();
    return d3d && d3d->device && d3d->device->facts().software && d3d->device->facts().linearPictures &&
           d3d->PixelFormat == Format::R16G16B16A16Float && width && height && width <= MaxSize &&
           height <= MaxSize && uint64_t(width) * height >= StraightWritePixels;
}

namespace {
// Whether a buffer of the picture would decode it straight into the device's picture.
bool decodedOnTheDevice(const ImageBuffer& picture)
{
    return (picture.format == Format::R8G8B8A8Unorm || picture.format == Format::B8G8R8A8Unorm) &&
           ResourceBuffer::decodesOnDevice(picture.width, picture.height);
}
} // namespace

bool ResourceBuffer::decodesNow(const ImageBuffer& picture)
{
    if (!picture.deferred)
        return false;
    DeferredPixels& d = *picture.deferred;
    const bool onDevice = decodedOnTheDevice(picture);
    const Platform::Gpu::Device* device = Direct3DService::Get() ? Direct3DService::Get()->device.get() : nullptr;
    std::lock_guard lock(d.mutex);
    if (d.failure || d.memory)
        return false;
    // Held on the device: lent as it is (once the buffer that has it now, if
    // any, gave it back).
    if (onDevice && d.device && d.owner == device && !d.fromMemory)
        return false;
    return true;
}

void ResourceBuffer::decodeAhead(const ImageBuffer& picture)
{
    if (!picture.deferred)
        return;
    DeferredPixels& d = *picture.deferred;
    bool onDevice = decodedOnTheDevice(picture);
    {
        std::lock_guard lock(d.mutex);
        onDevice = onDevice && !d.decodedOnDevice && !d.memory && !d.fromMemory;
    }
    if (onDevice) {
        // Decoded into the device's picture, which the deferred pixels keep
        // (not lent) once this buffer goes: the next buffer takes it as it is.
        const int automatic[2] = {0, 0};
        ResourceBuffer(picture, automatic);
        return;
    }
    picture.pixels();
}

void ResourceBuffer::takeDeferred(const ImageBuffer& picture)
{
    DeferredPixels& d = *picture.deferred;
    Platform::Gpu::Device* device = Direct3D->device.get();
    const Platform::Gpu::TextureDesc desc = textureDesc(width_, height_, format_, picture.contentId);
    const bool bgra = picture.format == Format::B8G8R8A8Unorm;
    {
        std::lock_guard lock(d.mutex);
        if (d.failure)
            d.throwFailure();
        if (d.device && d.owner == device && !d.lent && !d.fromMemory) {
            d.lent = true;
            lender_ = picture.deferred;
            adoptTexture(d.device);
            return;
        }
        if (!d.decodedOnDevice && !d.memory && !d.fromMemory) {
            d.decodedOnDevice = true;
            lender_ = picture.deferred;
        }
    }
    if (lender_) {
        // The file decoded into the first half of each row of the picture,
        // each row then widened in place: no other copy of the picture. A
        // picture the device still held by its contents is taken as it is.
        bool decoding = false;
        try {
            makeTexture(desc, [&](uint8_t* rows, uint32_t rowBytes) {
                decoding = true;
                d.decode(rows, rowBytes);
                decoding = false;
                ResourceConvert::widenStraight(rows, rowBytes, width_, height_, bgra);
            });
        } catch (...) {
            lender_.reset();
            std::lock_guard lock(d.mutex);
            if (std::string what; decoding && isPictureDataError(std::current_exception(), &what)) {
                d.failure = what; // the file's data: failing again without a decode
                d.reportFailure(what);
            } else {
                d.decodedOnDevice = false; // the device, or memory: the next use tries again
            }
            throw;
        }
        std::lock_guard lock(d.mutex);
        if (d.fromMemory) {
            lender_.reset(); // others came meanwhile: not kept
            return;
        }
        d.device = texturePtr();
        d.owner = device;
        d.lent = true;
        return;
    }
    // Lent out, or written since: from the memory copy, decoded once.
    const ImageBuffer& pixels = picture.pixels();
    makeTexture(desc, [&](uint8_t* rows, uint32_t rowBytes) {
        ResourceConvert::writeStraight(pixels, rows, rowBytes, width_, height_);
    });
}

void ResourceBuffer::giveBack()
{
    if (!lender_)
        return;
    const std::shared_ptr<DeferredPixels> lender = std::move(lender_);
    std::lock_guard lock(lender->mutex);
    if (lender->device.get() != getTexture())
        return;
    lender->lent = false;
    // Written while it was lent: it no longer holds the picture.
    if (lender->device->content() == 0 || lender->fromMemory)
        lender->device.reset();
}

std::unique_ptr<ResourceBuffer> ResourceBuffer::create(int w, int h, Format fmt)
{
    return std::make_unique<ResourceBuffer>(w, h, fmt);
}

std::unique_ptr<ResourceBuffer> ResourceBuffer::createInBytes(const std::shared_ptr<ImageBuffer>& picture)
{
    const Direct3DService* d3d = Direct3DService::Get();
    if (!picture || picture->format != Format::B8G8R8X8Unorm || !picture->width || !picture->height ||
        picture->width > MaxSize || picture->height > MaxSize || !d3d || !d3d->device ||
        !d3d->device->facts().software || d3d->PixelFormat != Format::R16G16B16A16Float)
        return nullptr;
    // A movie frame comes decoded on its first use (kept by the picture); a
    // decode that fails is left to the ordinary upload, which reports it.
    const ImageBuffer* decoded = nullptr;
    try {
        decoded = &picture->pixels();
    } catch (const std::exception&) {
        return nullptr;
    }
    const ImageBuffer& pixels = *decoded;
    if (pixels.format != Format::B8G8R8X8Unorm || pixels.width != picture->width || pixels.height != picture->height)
        return nullptr;
    auto buffer = std::make_unique<ResourceBuffer>(0, 0, Format::B8G8R8A8Unorm);
    buffer->setClampedSize(static_cast<int>(pixels.width), static_cast<int>(pixels.height));
    buffer->bytes_ = picture;
    return buffer;
}

void ResourceBuffer::writeBytes()
{
    if (!bytes_ || getTexture())
        return;
    const ImageBuffer& pixels = bytes_->pixels();
    // The rows as they are: the draw takes alpha as one whatever the fourth byte.
    const size_t rowBytes = size_t(width_) * 4;
    makeTexture(textureDesc(width_, height_, format_, pixels.contentId), [&](uint8_t* rows, uint32_t pitch) {
        System::splitRows(height_, width_, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first; y < end; ++y)
                std::memcpy(rows + size_t(y) * pitch, pixels.row(y), rowBytes);
        });
    });
}

void ResourceBuffer::widen()
{
    if (!bytes_)
        return;
    const std::shared_ptr<const ImageBuffer> picture = std::move(bytes_);
    const ImageBuffer& pixels = picture->pixels();
    format_ = Direct3D->PixelFormat;
    makeTexture(textureDesc(width_, height_, format_, pixels.contentId), [&](uint8_t* rows, uint32_t rowBytes) {
        ResourceConvert::writeOpaque(pixels, rows, rowBytes, width_, height_);
    });
}

std::unique_ptr<ResourceBuffer> ResourceBuffer::createFromImage(const std::shared_ptr<ImageBuffer>& picture,
                                                                const int options[2])
{
    if (!picture)
        return nullptr;
    try {
        return std::make_unique<ResourceBuffer>(*picture, options);
    } catch (const std::exception&) {
        // A picture whose decode failed (reported once, when it failed) is
        // none, as one the cache could not load.
        if (!picture->deferred)
            throw;
        std::lock_guard lock(picture->deferred->mutex);
        if (!picture->deferred->failure)
            throw;
        return nullptr;
    }
}

void ResourceBuffer::release()
{
    giveBack();
    releaseTexture();
}

void ResourceBuffer::resize(int w, int h)
{
    setClampedSize(w, h);
    release();
    if (width_ != 0 || height_ != 0)
        createTexture2D();
}

void ResourceBuffer::createTexture2D(const void* initialData, uint32_t rowPitch)
{
    giveBack();
    makeTexture(textureDesc(width_, height_, format_), initialData, rowPitch);
}

void ResourceBuffer::updateFromMemory(const void* data, uint32_t rowPitch)
{
    if (!empty())
        Direct3D->context->updateTexture(*getTexture(), nullptr, data, rowPitch);
}

void ResourceBuffer::clearUnorderedAccessView(float value)
{
    if (empty())
        return;
    const float v[4] = {value, value, value, value};
    Direct3D->context->clearUnorderedAccessFloat(*getUnorderedAccessView(), v);
}

void ResourceBuffer::clearRenderTargetView(const float color[4])
{
    if (!empty())
        Direct3D->context->clearRenderTarget(*getRenderTargetView(), color);
}

void ResourceBuffer::copyRegion(const ResourceBuffer& source, int x, int y, int w, int h)
{
    if (empty() || source.empty() || w <= 0 || h <= 0)
        return;
    // Keep the box inside the source and the copy inside this buffer.
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + w, source.width_);
    int64_t bottom = std::min<int64_t>(int64_t(y) + h, source.height_);
    right = std::min<int64_t>(right, left + width_);
    bottom = std::min<int64_t>(bottom, top + height_);
    if (left >= right || top >= bottom)
        return;
    // A box that starts left of or above the source lands where it would have.
    uint32_t dx = static_cast<uint32_t>(left - x), dy = static_cast<uint32_t>(top - y);
    if (dx >= width_ || dy >= height_)
        return;
    Platform::Gpu::Box box{static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right),
                           static_cast<uint32_t>(bottom)};
    Direct3D->context->copyRegion(*getTexture(), dx, dy, *source.getTexture(), box);
}

std::unique_ptr<ResourceBuffer> ResourceBuffer::clone() const
{
    auto copy = std::make_unique<ResourceBuffer>(static_cast<int>(width_), static_cast<int>(height_), Direct3D->PixelFormat);
    if (!empty() && !copy->empty())
        Direct3D->context->copyTexture(*copy->getTexture(), *getTexture());
    return copy;
}

std::unique_ptr<ResourceBuffer> ResourceBuffer::copyToCanvas(int newWidth, int newHeight, int x, int y) const
{
    auto canvas = std::make_unique<ResourceBuffer>(newWidth, newHeight, Direct3D->PixelFormat);
    if (canvas->empty())
        return canvas;
    const float zero[4] = {0, 0, 0, 0};
    canvas->clearRenderTargetView(zero);
    int64_t srcLeft = std::max<int64_t>(-int64_t(x), 0), srcTop = std::max<int64_t>(-int64_t(y), 0);
    int64_t dstX = std::max(x, 0), dstY = std::max(y, 0);
    int64_t srcRight = std::min<int64_t>(width_, srcLeft + canvas->width_ - dstX);
    int64_t srcBottom = std::min<int64_t>(height_, srcTop + canvas->height_ - dstY);
    if (!empty() && dstX < canvas->width_ && dstY < canvas->height_ && srcLeft < srcRight && srcTop < srcBottom) {
        Platform::Gpu::Box box{static_cast<uint32_t>(srcLeft), static_cast<uint32_t>(srcTop),
                               static_cast<uint32_t>(srcRight), static_cast<uint32_t>(srcBottom)};
        Direct3D->context->copyRegion(*canvas->getTexture(), static_cast<uint32_t>(dstX), static_cast<uint32_t>(dstY),
                                      *getTexture(), box);
    }
    return canvas;
}

std::shared_ptr<ImageBuffer> ResourceBuffer::readImageBuffer() const
{
    if (empty())
        return nullptr;
    CpuAccessBuffer staging(width_, height_, format_);
    staging.copyFrom(*getTexture());
    CpuAccessBuffer::Mapping map(staging);
    auto image = ImageBuffer::create(format_ == Format::G8R8G8B8Unorm ? Format::Yuy2 : format_, width_, height_);
    const Platform::Gpu::FormatInfo fi = Platform::Gpu::formatInfo(format_);
    const uint32_t used = fi.texelBytes * ((width_ + fi.blockWidth - 1) / fi.blockWidth);
    const uint32_t rowBytes = std::min({map.rowPitch, image->pitch, used});
    for (uint32_t row = 0; row < height_; ++row)
        std::memcpy(image->row(row), map.data + size_t(row) * map.rowPitch, rowBytes);
    return image;
}

} // namespace Media
