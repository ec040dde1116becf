#include "media/render_buffer.h"

#include "core/failure.h"
#include "core/split_rows.h"
#include "core/half_float.h"
#include "core/processor_features.h"
#include "media/cpu_access_buffer.h"
#include "media/image_buffer.h"
#include "media/picture_reduce.h"
#include "media/resource_buffer.h"
#include "media/resource_convert.h"
#include "media/shader_list.h"
#include "platform/gpu/gpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Media {

namespace {

// The byte a half becomes in an 8-bit picture: held to 0..1 (NaN to 0), times
// 255, rounded to the nearest; one entry for each of the 65536 halves.
const std::vector<uint8_t>& byteOfHalf()
{
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> t(65536);
        for (uint32_t h = 0; h < 65536; ++h) {
            const float v = System::halfToFloat(static_cast<uint16_t>(h));
            t[h] = static_cast<uint8_t>(std::lround((v > 0 ? std::min(v, 1.0f) : 0.0f) * 255.0f));
        }
        return t;
    }();
    return table;
}

// A row of working-format texels into 32-bit pixels: red at redShift,
// green at 8, blue at blueShift, alpha's byte on top, or 255 when opaque.
void halvesToBytes(const uint8_t* s, uint8_t* d, uint32_t from, uint32_t width, int redShift, int blueShift,
                   bool opaque)
{
    const std::vector<uint8_t>& byte = byteOfHalf();
    s += 8 * size_t(from);
    d += 4 * size_t(from);
    for (uint32_t x = from; x < width; ++x, s += 8, d += 4) {
        uint64_t texel;
        std::memcpy(&texel, s, 8);
        const uint32_t alpha = opaque ? 0xFFu : byte[texel >> 48];
        const uint32_t pixel = uint32_t(byte[texel & 0xFFFF]) << redShift | uint32_t(byte[(texel >> 16) & 0xFFFF]) << 8 |
                               uint32_t(byte[(texel >> 32) & 0xFFFF]) << blueShift | alpha << 24;
        std::memcpy(d, &pixel, 4);
    }
}

#if defined(__x86_64__)
// Eight halves as the table's bytes (in 32-bit lanes): widened, held to 0..1
// (a NaN to 0: max returns its second operand for one), times 255 and
// rounded half away from zero.
__attribute__((target("avx2,f16c"))) inline __m256i bytesOfHalves(__m128i halves)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 v = _mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(_mm256_cvtph_ps(halves), _mm256_setzero_ps()), one),
                                   _mm256_set1_ps(255.0f));
    const __m256 whole = _mm256_floor_ps(v);
    const __m256 up = _mm256_and_ps(_mm256_cmp_ps(_mm256_sub_ps(v, whole), _mm256_set1_ps(0.5f), _CMP_GE_OQ), one);
    return _mm256_cvttps_epi32(_mm256_add_ps(whole, up));
}

// The row four pixels at a time, the table's values exactly.
__attribute__((target("avx2,f16c"))) void halvesToBytesAvx2(const uint8_t* s, uint8_t* d, uint32_t width,
                                                            int redShift, int blueShift, bool opaque)
{
    // Bytes of four pixels in (R, G, B, A) order into the target's order.
    const bool bgr = redShift == 16 && blueShift == 0;
    const __m128i order = bgr ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                              : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i alpha = _mm_set1_epi32(opaque ? int(0xFF000000u) : 0);
    const uint32_t whole = width & ~3u;
    for (uint32_t x = 0; x < whole; x += 4, s += 32, d += 16) {
        const __m256i a = bytesOfHalves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));      // pixels 0, 1
        const __m256i b = bytesOfHalves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16))); // pixels 2, 3
        // Per 128-bit lane: pixels 0 and 2, then 1 and 3, as bytes.
        const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_setzero_si256());
        const __m128i pixels = _mm_unpacklo_epi32(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
        __m128i out = _mm_shuffle_epi8(pixels, order);
        out = _mm_or_si128(out, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
    }
    if (whole < width)
        halvesToBytes(s - 8 * size_t(whole), d - 4 * size_t(whole), whole, width, redShift, blueShift, opaque);
}
#endif

} // namespace

RenderBuffer::RenderBuffer(Format fmt, SampleDesc samples)
    : TextureViews("Media::RenderBuffer"), format_(fmt), sampleCount_(samples.count ? samples.count : 1),
      sampleQuality_(samples.quality)
{
}

RenderBuffer::~RenderBuffer() = default;

void RenderBuffer::setSize(uint32_t w, uint32_t h)
{
    if (w == width_ && h == height_)
        return;
    width_ = w;
    height_ = h;
    releaseTexture();
}

void RenderBuffer::createTexture2D(uint32_t w, uint32_t h)
{
    if (getTexture() && w == width_ && h == height_)
        return;
    width_ = w;
    height_ = h;
    Platform::Gpu::TextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = format_;
    desc.samples = sampleCount_;
    desc.bind = Platform::Gpu::BindRenderTarget;
    if (sampleCount_ == 1)
        desc.bind |= Platform::Gpu::BindShaderResource;
    // Unordered access exists for single-sampled pictures only.
    if (format_ == Direct3D->PixelFormat && sampleCount_ == 1)
        desc.bind |= Platform::Gpu::BindUnorderedAccess;
    makeTexture(desc, nullptr, 0);
}

namespace {
ResourceBuffer& companion(std::unique_ptr<ResourceBuffer>& slot, const RenderBuffer& frame, Format format,
                          const float clear[4], bool unorderedClear)
{
    if (!slot) {
        slot = ResourceBuffer::create(static_cast<int>(frame.getWidth()), static_cast<int>(frame.getHeight()), format);
        if (unorderedClear)
            slot->clearUnorderedAccessView(clear[0]);
        else
            slot->clearRenderTargetView(clear);
    }
    return *slot;
}
const float FarDepth[4] = {1e10f, 1e10f, 1e10f, 1e10f};
const float Zero[4] = {0, 0, 0, 0};
const float NoNormal[4] = {0, 0, 0, -1};
} // namespace

ResourceBuffer& RenderBuffer::getDepthBuffer() { return companion(depth_, *this, Format::R32Float, FarDepth, true); }
ResourceBuffer& RenderBuffer::getTransparentBuffer() { return companion(transparent_, *this, format_, Zero, false); }
ResourceBuffer& RenderBuffer::getTransparentDepthBuffer()
{
    return companion(transparentDepth_, *this, Format::R32Float, FarDepth, true);
}
ResourceBuffer& RenderBuffer::getNormalBuffer()
{
    return companion(normal_, *this, Format::R16G16B16A16Float, NoNormal, false);
}
ResourceBuffer& RenderBuffer::getNormalTransparentBuffer()
{
    return companion(normalTransparent_, *this, Format::R16G16B16A16Float, NoNormal, false);
}

std::unique_ptr<ResourceBuffer> RenderBuffer::createResourceBuffer(bool copy)
{
    auto result = std::make_unique<ResourceBuffer>(static_cast<int>(width_), static_cast<int>(height_), Direct3D->PixelFormat);
    if (!getTexture() || result->empty())
        return result;
    if (sampleCount_ != 1)
        Direct3D->context->resolve(*result->getTexture(), *getTexture());
    else if (copy)
        Direct3D->context->copyTexture(*result->getTexture(), *getTexture());
    else
        Shader::ShaderList::published()->copyOpaqueShader.drawFromRenderBuffer(*result, *this);
    return result;
}

std::unique_ptr<RenderBuffer> RenderBuffer::resolved()
{
    auto single = std::make_unique<RenderBuffer>(format_);
    single->createTexture2D(width_, height_);
    Direct3D->context->resolve(*single->getTexture(), *getTexture());
    return single;
}

std::shared_ptr<ImageBuffer> RenderBuffer::readImageBuffer()
{
    std::unique_ptr<PendingImage> pending = startRead();
    return pending ? pending->finish() : nullptr;
}

std::unique_ptr<PendingImage> RenderBuffer::startRead()
{
    if (!getTexture())
        return nullptr;
    // A multi-sampled frame is read through a resolved copy.
    if (sampleCount_ != 1)
        return resolved()->startRead();
    auto staging = std::make_unique<CpuAccessBuffer>(width_, height_, format_);
    staging->copyFrom(*getTexture());
    return std::make_unique<PendingImage>(
        std::move(staging), [format = format_, width = width_, height = height_](const uint8_t* data, uint32_t pitch) {
            // Rows at the read-back's pitch; what lies past a row's pixels is
            // zero, never the bytes of a picture read back before.
            auto image = ImageBuffer::create(format, width, height);
            image->setSize(width, height, pitch);
            const size_t rowBytes = size_t(Platform::Gpu::formatInfo(format).bytesPerPixel) * width;
            for (uint32_t y = 0; y < height; ++y) {
                std::memcpy(image->row(y), data + size_t(y) * pitch, rowBytes);
                std::memset(image->row(y) + rowBytes, 0, pitch - rowBytes);
            }
            return image;
        });
}

std::unique_ptr<PendingImage> RenderBuffer::startBytes(Format target, uint32_t toWidth, uint32_t toHeight)
{
    // The frame is read in place and its halves become bytes on the processor,
    // in bands of rows on several threads: on a processor device that costs
    // far less than a conversion pass into an 8-bit picture. A reduced
    // picture averages each band's rows as they are converted, with no
    // full-size 8-bit picture between.
    if (!getTexture())
        return nullptr;
    auto staging = std::make_unique<CpuAccessBuffer>(width_, height_, format_);
    staging->copyFrom(*getTexture());
    return std::make_unique<PendingImage>(std::move(staging), [target, width = width_, height = height_, toWidth,
                                                               toHeight](const uint8_t* data, uint32_t pitch) {
        // Where each half lands in the 32-bit pixel: blue first for the BGR
        // orders; the alpha's byte, or 255 for an opaque picture.
        const bool bgr = target != Format::R8G8B8A8Unorm;
        const int redShift = bgr ? 16 : 0, blueShift = bgr ? 0 : 16;
        const bool opaque = target == Format::B8G8R8X8Unorm;
#if defined(__x86_64__)
        const bool avx2 = System::hasAvx2F16c();
#else
        constexpr bool avx2 = false;
#endif
        auto convert = [&](uint32_t y, uint8_t* d) {
            const uint8_t* s = data + size_t(y) * pitch;
#if defined(__x86_64__)
            if (avx2)
                return halvesToBytesAvx2(s, d, width, redShift, blueShift, opaque);
#endif
            halvesToBytes(s, d, 0, width, redShift, blueShift, opaque);
        };
        if (toWidth)
            return reducePicture(target, width, height, toWidth, toHeight, [&](uint32_t y, uint8_t* scratch) {
                convert(y, scratch);
                return static_cast<const uint8_t*>(scratch);
            });
        auto image = ImageBuffer::create(target, width, height);
        System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first; y < end; ++y)
                convert(y, image->row(y));
        });
        return image;
    });
}

std::shared_ptr<ImageBuffer> RenderBuffer::createImageBuffer(Format target, bool straightAlpha)
{
    std::unique_ptr<PendingImage> pending = startImageBuffer(target, straightAlpha);
    return pending ? pending->finish() : nullptr;
}

std::unique_ptr<PendingImage> RenderBuffer::startImageBuffer(Format target, bool straightAlpha)
{
    if (sampleCount_ != 1)
        return resolved()->startImageBuffer(target, straightAlpha);
    Shader::ShaderList* list = Shader::ShaderList::published();
    if (target == Format::Yuy2 || target == Format::R16G16B16A16Snorm)
        return ResourceConvert(*Direct3D, list).start(*this, target);
    if (target == Format::B8G8R8X8Unorm && format_ == Format::R16G16B16A16Float)
        return startBytes(Format::B8G8R8X8Unorm);
    Media::PixelShader* shader = &list->copyShader;
    if (target == Format::R8G8B8A8Unorm || target == Format::B8G8R8A8Unorm)
        shader = straightAlpha ? &list->unpremultiplyShader : &list->clampPremultipliedShader;
    else if (target == Format::B8G8R8X8Unorm)
        shader = &list->copyOpaqueShader;
    RenderBuffer temporary(target);
    temporary.createTexture2D(width_, height_);
    shader->drawViewToRenderBuffer(temporary, getShaderResourceView());
    return temporary.startRead();
}

std::unique_ptr<PendingImage> RenderBuffer::startCopy(Format target, uint32_t toWidth, uint32_t toHeight)
{
    if (!getTexture())
        return nullptr;
    if (sampleCount_ != 1)
        return resolved()->startCopy(target, toWidth, toHeight);
    const bool reduce = toWidth > 0 && toHeight > 0 && toWidth < width_ && toHeight < height_;
    if (!reduce)
        toWidth = toHeight = 0;
    if (format_ == Format::R16G16B16A16Float &&
        (target == Format::B8G8R8A8Unorm || target == Format::R8G8B8A8Unorm) && Direct3D->device &&
        Direct3D->device->facts().software)
        return startBytes(target, toWidth, toHeight);
    RenderBuffer temporary(target);
    temporary.createTexture2D(width_, height_);
    Shader::ShaderList::published()->copyShader.drawViewToRenderBuffer(temporary, getShaderResourceView());
    if (!reduce)
        return temporary.startRead();
    // On a graphics card the 8-bit copy is read back whole and reduced on the
    // processor when it arrives.
    auto staging = std::make_unique<CpuAccessBuffer>(width_, height_, target);
    staging->copyFrom(*temporary.getTexture());
    return std::make_unique<PendingImage>(std::move(staging), [target, width = width_, height = height_, toWidth,
                                                               toHeight](const uint8_t* data, uint32_t pitch) {
        return reducePicture(target, width, height, toWidth, toHeight,
                             [&](uint32_t y, uint8_t*) { return data + size_t(y) * pitch; });
    });
}

} // namespace Media
