/*
 * Keeps pictures as rows in memory and moves them to and from device-independent bitmaps. Both
 * copy directions check the bitmap's header and size against the picture, then choose a row copy
 * by the pair of bit count and pixel format; the 24-bit pair uses byte shuffles where the
 * processor has them. A picture may also come without its pixels: the first request decodes them
 * into a second buffer kept in the shared deferred state, under that state's mutex. Later requests
 * get that copy, or the remembered failure of the file's data.
 */
#include "media/image_buffer.h"

#include "core/failure.h"
#include "core/processor_features.h"
#include "core/split_rows.h"
#include "media/deferred_pixels.h"
#include "media/image_service.h"
#include "media/picture_memory.h"
#include "platform/gpu/format.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Media {

namespace {
// Throws unless the header has the picture's width, its height in either sign, and enough bytes
// behind it. At 24 bits, 5 x 3 pixels need three rows of 16 bytes, so 47 bytes are refused and 48
// pass.
void checkBitmap(const char* place, const BitmapInfoHeader& h, uint32_t width, uint32_t height, size_t bitsSize)
{
    // Widened before it is negated, because the smallest 32-bit height has no positive counterpart
    // in 32 bits.
    int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    if (h.biWidth != int64_t(width) || rows != int64_t(height))
        throw System::makeFormatException(place, "bitmap size does not match the picture.",
                                          L"bitmap %d x %d, picture %u x %u", h.biWidth, h.biHeight, width, height);
    uint64_t need = uint64_t(ImageBuffer::getBitmapStride(h.biBitCount, width)) * height;
    if (bitsSize < need)
        throw System::makeFormatException(place, "bitmap data too short.", L"%llu bytes, %llu needed",
                                          static_cast<unsigned long long>(bitsSize),
                                          static_cast<unsigned long long>(need));
}

// A YUY2 row holds whole pixel pairs: an odd last pixel has its pair's chroma.
size_t yuy2RowBytes(uint32_t width)
{
    // Width 5 makes three pairs, 12 bytes. That is also the bitmap stride of 5 pixels at 16 bits,
    // so the copy stays inside a bitmap row.
    return size_t((width + 1) / 2) * 4;
}

// A row of three-byte pixels to four-byte ones, the fourth byte 0. A word is
// moved per pixel: the four bytes at a pixel hold its three in the low ones
// (the last pixel, whose fourth byte lies past the row, is moved bytewise).
void expandRow24(const uint8_t* s, uint8_t* d, uint32_t width, uint32_t x = 0)
{
    for (; x + 1 < width; ++x) {
        uint32_t v;
        std::memcpy(&v, s + 3 * size_t(x), 4);
        // The low three bytes are this pixel; the mask clears the high one, which was read from
        // the next pixel's first byte.
        v &= 0x00FFFFFFu;
        std::memcpy(d + 4 * size_t(x), &v, 4);
    }
    // One pixel is left here for every width but 0.
    if (x < width) {
        d[4 * x] = s[3 * x];
        d[4 * x + 1] = s[3 * x + 1];
        d[4 * x + 2] = s[3 * x + 2];
        d[4 * x + 3] = 0;
    }
}

// A row of four-byte pixels to three-byte ones, the fourth byte dropped. Each
// pixel is stored as a word whose high byte the next pixel overwrites.
void packRow32(const uint8_t* s, uint8_t* d, uint32_t width, uint32_t x = 0)
{
    for (; x + 1 < width; ++x) {
        uint32_t v;
        std::memcpy(&v, s + 4 * size_t(x), 4);
        std::memcpy(d + 3 * size_t(x), &v, 4);
    }
    // A word stored here would end one byte past the row, in its padding or in the next row.
    if (x < width) {
        d[3 * x] = s[4 * x];
        d[3 * x + 1] = s[4 * x + 1];
        d[3 * x + 2] = s[4 * x + 2];
    }
}

#if defined(__x86_64__)
// The same two rows four pixels a step, by a byte shuffle. A step reads and
// writes 16 bytes on the three-byte side, so it runs while two more pixels
// follow in the row (what a step writes past its own pixels, the next step
// writes again); the plain loop takes the rest.
__attribute__((target("ssse3"))) void expandRow24Ssse3(const uint8_t* s, uint8_t* d, uint32_t width)
{
    // An index of -1 makes a zero byte, which gives each pixel its empty fourth byte without a
    // mask.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    uint32_t x = 0;
    // Six pixels are 18 bytes, enough for the 16-byte load, where five would be only 15. For width
    // 10 the steps start at 0 and 4, and the plain loop takes pixels 8 and 9.
    for (; x + 6 <= width; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * size_t(x)),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * size_t(x))), spread));
    expandRow24(s, d, width, x);
}

__attribute__((target("ssse3"))) void packRow32Ssse3(const uint8_t* s, uint8_t* d, uint32_t width)
{
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    uint32_t x = 0;
    // A step stores 12 bytes of pixels and four zeros. With two more pixels to follow, the zeros
    // end inside the row and are overwritten by the next step or the plain loop.
    for (; x + 6 <= width; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * size_t(x)),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * size_t(x))), gather));
    packRow32(s, d, width, x);
}

#endif

void expandRow24Fast(const uint8_t* s, uint8_t* d, uint32_t width)
{
#if defined(__x86_64__)
    // Asked at run time: the shuffle version is compiled for SSSE3 by its own attribute and may
    // run only where the processor has it.
    if (System::hasSsse3())
        return expandRow24Ssse3(s, d, width);
#endif
    expandRow24(s, d, width);
}

void packRow32Fast(const uint8_t* s, uint8_t* d, uint32_t width)
{
#if defined(__x86_64__)
    if (System::hasSsse3())
        return packRow32Ssse3(s, d, width);
#endif
    packRow32(s, d, width);
}
} // namespace

uint64_t ImageBuffer::newContentId()
{
    // Starts at 1 because 0 means no content id. Relaxed order is enough, since callers need
    // distinct numbers and no other data is published through the counter.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

void DeferredPixels::reportFailure(const std::string& what) const
{
    // Without a path there is no file to name in the report, and the failure shows only in the
    // exception.
    if (!path.empty())
        PictureMemory::leftOut(path, what, PictureMemory::Cause::NotDrawn, true);
}

// Needs failure to be set, which pixels() tests before the call. Each later request thus reports
// the picture again before it throws.
void DeferredPixels::throwFailure() const
{
    reportFailure(*failure);
    throw PictureDataError(*failure);
}

const ImageBuffer& ImageBuffer::pixels() const
{
    if (!deferred)
        return *this;
    DeferredPixels& d = *deferred;
    // Held through the whole decode, so callers that arrive meanwhile wait and then find the one
    // copy or the failure. The reference returned points into the deferred state and is good only
    // while that state keeps the copy.
    std::lock_guard lock(d.mutex);
    if (d.memory)
        return *d.memory;
    if (d.failure)
        d.throwFailure();
    try {
        auto decoded = create(format, width, height);
        // A picture with a side of 0 may have no memory and still counts as made.
        if (!decoded || (width && height && !decoded->data()))
            throw System::makeException("Media::ImageBuffer::pixels", "not enough memory for the picture.", nullptr);
        d.decode(decoded->data(), decoded->pitch);
        // create() leaves the content id at 0 and the matrix Unknown, so both are carried over.
        // The copy is stored only after this, so a decode that throws leaves no half-filled copy
        // for the next caller.
        decoded->yuvMatrix = yuvMatrix;
        decoded->contentId = contentId;
        d.memory = std::move(decoded);
    } catch (...) {
        // The file's data fails alike at every call; a want of memory may pass.
        if (std::string what; isPictureDataError(std::current_exception(), &what)) {
            // After any other kind of failure neither memory nor failure is set, and the next call
            // decodes again.
            d.failure = what;
            d.reportFailure(what);
        }
        throw;
    }
    return *d.memory;
}

std::shared_ptr<ImageBuffer> ImageBuffer::create(Format format, uint32_t width, uint32_t height)
{
    auto image = std::make_shared<ImageBuffer>();
    // The format goes in first, because setSize derives the pitch from it.
    image->format = format;
    image->setSize(width, height, 0);
    return image;
}

uint32_t ImageBuffer::getDefaultPitchSize(Format format, uint32_t width)
{
    // External formats, and the memory copies of the masks and depth pictures.
    const uint32_t bpp = Platform::Gpu::formatInfo(format).bytesPerPixel;
    if (!bpp)
        throw System::makeFormatException("Media::ImageBuffer::getDefaultPitchSize", "image format not supported.",
                                          L"dxgi format = %d", dxgiNumber(format));
    // Rounded up to a multiple of 32: at four bytes a pixel, width 5 gives 20 and becomes 32,
    // width 9 gives 36 and becomes 64.
    uint64_t bytes = uint64_t(width) * bpp;
    return static_cast<uint32_t>((bytes + 31) & ~uint64_t(31));
}

void ImageBuffer::setSize(uint32_t newWidth, uint32_t newHeight, uint32_t newPitch)
{
    // The id and the deferred pixels belong to the old contents, so they go even when the new size
    // is refused below.
    contentId = 0;
    deferred.reset(); // its own pixels from here on
    if (newPitch == 0)
        newPitch = getDefaultPitchSize(format, newWidth);
    uint64_t bytes = uint64_t(newHeight) * newPitch;
    // The limit is the largest multiple of 32 that fits in 32 bits. The product is made in 64
    // bits, so a larger one is caught here and not wrapped by the cast.
    if (bytes > 0xFFFFFFE0u)
        throw System::makeErrorCodeException("System::AlignedBuffer::allocMemory", System::ErrorOutOfMemory);
    buffer.allocMemory(static_cast<uint32_t>(bytes));
    // Set last, so a size refused above leaves the old width, height and pitch.
    width = newWidth;
    height = newHeight;
    pitch = newPitch;
}

uint32_t ImageBuffer::getBitmapStride(uint32_t bitCount, uint32_t width)
{
    // The bit count is cut to whole bytes first. 24 bits and width 5 give 15 bytes, rounded up to
    // 16.
    return static_cast<uint32_t>(((uint64_t(bitCount) / 8 * width) + 3) & ~uint64_t(3));
}

void ImageBuffer::getBitmapInfoHeader(BitmapInfoHeader& out, Format format, uint32_t width, uint32_t height)
{
    const Platform::Gpu::FormatInfo form = Platform::Gpu::formatInfo(format);
    if (!form.bitmapBitCount)
        throw System::makeFormatException("Media::ImageBuffer::getBitmapInfoHeader", "image format not supported.",
                                          L"dxgi format = %d", dxgiNumber(format));
    out.biSize = 40;
    out.biWidth = static_cast<int32_t>(width);
    // The height is positive, so 24 and 32-bit copies made with this header run bottom-up.
    out.biHeight = static_cast<int32_t>(height);
    out.biPlanes = 1;
    out.biBitCount = form.bitmapBitCount;
    out.biCompression = form.bitmapCompression;
    out.biSizeImage = getBitmapStride(form.bitmapBitCount, width) * height;
}

void ImageBuffer::copyFromBitmap(const BitmapInfoHeader& header, const void* bits, size_t bitsSize)
{
    // Cleared before the checks: an upload must not take the new pixels for the contents the old
    // id named.
    contentId = 0;
    checkBitmap("Media::ImageBuffer::copyFromBitmap", header, width, height, bitsSize);
    if (width == 0 || height == 0)
        return; // nothing to copy (and no memory to copy into)
    if (!bits)
        throw System::makeException("Media::ImageBuffer::copyFromBitmap", "bitmap without data.", nullptr);
    const uint8_t* src = static_cast<const uint8_t*>(bits);
    const uint32_t stride = getBitmapStride(header.biBitCount, width);
    const uint16_t bc = header.biBitCount;
    // RGB bitmaps are stored bottom-up unless the height is negative.
    auto rgbRow = [&](uint32_t y) { return size_t(header.biHeight < 0 ? y : height - 1 - y) * stride; };
    // Only the 24 and 32-bit branches follow the sign of the height; the others read their rows
    // top-down whatever it is.
    if (bc == 16 && format == Format::Yuy2) {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(row(y), src + size_t(y) * stride, yuy2RowBytes(width));
    } else if (bc == 24 && format == Format::B8G8R8X8Unorm) {
        // The rows can be divided in any way, because no row copy writes past the end of its own
        // row.
        System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first; y < end; ++y)
                expandRow24Fast(src + rgbRow(y), row(y), width);
        });
    } else if (bc == 32 && format == Format::B8G8R8A8Unorm) {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(row(y), src + rgbRow(y), size_t(width) * 4);
    } else if (bc == 48 && format == Format::R16G16B16A16Snorm) {
        for (uint32_t y = 0; y < height; ++y) {
            const uint16_t* s = reinterpret_cast<const uint16_t*>(src + size_t(y) * stride);
            uint16_t* d = reinterpret_cast<uint16_t*>(row(y));
            for (uint32_t x = 0; x < width; ++x) {
                d[4 * x] = s[3 * x];
                d[4 * x + 1] = s[3 * x + 1];
                d[4 * x + 2] = s[3 * x + 2];
                d[4 * x + 3] = 0;
            }
        }
    } else if (bc == 64 && (format == Format::R16G16B16A16Float || format == Format::R16G16B16A16Unorm)) {
        // One copy serves when both sides pad alike. Width 4 gives 32 bytes on both; width 5 gives
        // a stride of 40 but a default pitch of 64, and then each row is copied without its
        // padding.
        if (stride == pitch)
            std::memcpy(data(), src, size_t(stride) * height);
        else
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(row(y), src + size_t(y) * stride, size_t(width) * 8);
    } else if (data()) {
        std::memset(data(), 0, buffer.size);
    }
}

void ImageBuffer::copyToBitmap(const BitmapInfoHeader& header, void* bits, size_t bitsSize) const
{
    checkBitmap("Media::ImageBuffer::copyToBitmap", header, width, height, bitsSize);
    if (width == 0 || height == 0)
        return;
    uint8_t* dst = static_cast<uint8_t*>(bits);
    const uint32_t stride = getBitmapStride(header.biBitCount, width);
    const uint16_t bc = header.biBitCount;
    // For a positive height of 4, picture row 0 goes to bitmap row 3 and row 3 to bitmap row 0.
    auto rgbRow = [&](uint32_t y) { return size_t(header.biHeight < 0 ? y : height - 1 - y) * stride; };
    if (bc == 16 && format == Format::Yuy2) {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(dst + size_t(y) * stride, row(y), yuy2RowBytes(width));
    } else if (bc == 24 && format == Format::B8G8R8X8Unorm) {
        System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
            for (uint32_t y = first; y < end; ++y)
                packRow32Fast(row(y), dst + rgbRow(y), width);
        });
    } else if (bc == 32 && format == Format::B8G8R8A8Unorm) {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(dst + rgbRow(y), row(y), size_t(width) * 4);
    } else if (bc == 48 && format == Format::R16G16B16A16Snorm) {
        // The inverse of the 48-bit read: the fourth value of each pixel is left behind, and the
        // rows stay top-down.
        for (uint32_t y = 0; y < height; ++y) {
            uint16_t* d = reinterpret_cast<uint16_t*>(dst + size_t(y) * stride);
            const uint16_t* s = reinterpret_cast<const uint16_t*>(row(y));
            for (uint32_t x = 0; x < width; ++x) {
                d[3 * x] = s[4 * x];
                d[3 * x + 1] = s[4 * x + 1];
                d[3 * x + 2] = s[4 * x + 2];
            }
        }
    } else if (bc == 64 && (format == Format::R16G16B16A16Float || format == Format::R16G16B16A16Unorm)) {
        if (stride == pitch)
            std::memcpy(dst, data(), size_t(stride) * height);
        else
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(dst + size_t(y) * stride, row(y), size_t(width) * 8);
    }
}

} // namespace Media
