#include "media/resource_convert.h"

#include "core/failure.h"
#include "core/half_float.h"
#include "core/processor_features.h"
#include "core/split_rows.h"
#include "media/cpu_access_buffer.h"
#include "media/direct3d_service.h"
#include "media/image_buffer.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/shader_list.h"
#include "media/yuv_format.h"
#include "platform/gpu/gpu.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Media {

namespace {
constexpr const char* Place = "Media::ResourceConvert::convert";

[[noreturn]] void unsupported(Format source, Format target)
{
    throw System::makeFormatException(Place, "unsupported convert format.", L"DXGI format %d -> %d", dxgiNumber(source),
                                      dxgiNumber(target));
}

// The YUV-to-RGB entry of a picture: the one the user chose (options[0] above
// 0), else the one named after the matrix its stream declares, else -1 (by
// the picture's height).
int yuvEntryOf(const ImageBuffer& picture, const int options[2])
{
    if (options && options[0] > 0)
        return options[0] - 1;
    const wchar_t* declared = picture.yuvMatrix == YuvMatrix::Bt601   ? L"BT.601"
                              : picture.yuvMatrix == YuvMatrix::Bt709  ? L"BT.709"
                              : picture.yuvMatrix == YuvMatrix::Bt2020 ? L"BT.2020"
                                                                       : nullptr;
    const std::vector<YUVformat::Entry>& table = YUVformat::yuvToRgbTable();
    for (size_t i = 0; declared && i < table.size(); ++i)
        if (table[i].name == declared)
            return int(i);
    return -1;
}

// The YUY2 conversion the picture takes: limited or full range of its entry.
const YUVformat::Block& yuy2Block(const ImageBuffer& picture, const int options[2])
{
    const YUVformat::Entry& entry =
        YUVformat::select(YUVformat::yuvToRgbTable(), yuvEntryOf(picture, options), picture.height);
    return options && options[1] != 0 ? entry.full : entry.limited;
}

// Per output channel c: transform[c][k] for the inputs (Cb, Y, Cr, 1) and
// the inputs' values for each byte (byte / 255 + offset), as the conversion
// pass computes them.
struct Yuy2Terms {
    float transform[4][4];
    float input[3][256];
    float one;
    explicit Yuy2Terms(const YUVformat::Block& block)
    {
        std::memcpy(transform, block.transform, sizeof transform);
        for (int k = 0; k < 3; ++k)
            for (int b = 0; b < 256; ++b)
                input[k][b] = float(b) / 255.0f + block.offset[k];
        one = 1.0f + block.offset[3];
    }
    float channel(int c, float cb, float y, float cr) const
    {
        return transform[c][0] * cb + transform[c][1] * y + transform[c][2] * cr + transform[c][3] * one;
    }
};

// Pixel x of a YUY2 row (Y0 Cb Y1 Cr per pair) as four halves.
void writeYuy2Pixel(const Yuy2Terms& t, const uint8_t* row, uint32_t x, uint16_t* out)
{
    const uint8_t* pair = row + 4 * size_t(x / 2);
    const float cb = t.input[0][pair[1]], y = t.input[1][pair[(x & 1) ? 2 : 0]], cr = t.input[2][pair[3]];
    for (int c = 0; c < 4; ++c)
        out[c] = System::floatToHalf(t.channel(c, cb, y, cr));
}

// Rows first to end (exclusive) of the picture into the same rows of the target.
void writeYuy2Rows(const Yuy2Terms& t, const ImageBuffer& picture, uint8_t* rows, uint32_t rowBytes, uint32_t width,
                   uint32_t first, uint32_t end)
{
    for (uint32_t y = first; y < end; ++y) {
        uint16_t* d = reinterpret_cast<uint16_t*>(rows + size_t(y) * rowBytes);
        for (uint32_t x = 0; x < width; ++x)
            writeYuy2Pixel(t, picture.row(y), x, d + 4 * size_t(x));
    }
}

#if defined(__x86_64__)
// The same, a pixel pair (eight channels) at a time with the processor's
// half conversion, which rounds to nearest even as System::floatToHalf does.
__attribute__((target("avx,f16c"))) void writeYuy2RowsF16c(const Yuy2Terms& t, const ImageBuffer& picture,
                                                           uint8_t* rows, uint32_t rowBytes, uint32_t width,
                                                           uint32_t first, uint32_t end)
{
    // Column k of the transform, once for each pixel of a pair.
    float columns[4][8];
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 8; ++c)
            columns[k][c] = t.transform[c % 4][k];
    const __m256 kCb = _mm256_loadu_ps(columns[0]), kY = _mm256_loadu_ps(columns[1]), kCr = _mm256_loadu_ps(columns[2]);
    const __m256 constant = _mm256_mul_ps(_mm256_loadu_ps(columns[3]), _mm256_set1_ps(t.one));
    const uint32_t pairs = width / 2;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* s = picture.row(y);
        uint8_t* d = rows + size_t(y) * rowBytes;
        for (uint32_t i = 0; i < pairs; ++i, s += 4, d += 16) {
            const __m256 luma = _mm256_setr_ps(t.input[1][s[0]], t.input[1][s[0]], t.input[1][s[0]], t.input[1][s[0]],
                                               t.input[1][s[2]], t.input[1][s[2]], t.input[1][s[2]], t.input[1][s[2]]);
            __m256 v = _mm256_mul_ps(kCb, _mm256_set1_ps(t.input[0][s[1]]));
            v = _mm256_add_ps(v, _mm256_mul_ps(kY, luma));
            v = _mm256_add_ps(v, _mm256_mul_ps(kCr, _mm256_set1_ps(t.input[2][s[3]])));
            v = _mm256_add_ps(v, constant);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT));
        }
        if (width & 1)
            writeYuy2Pixel(t, picture.row(y), width - 1, reinterpret_cast<uint16_t*>(d));
    }
}
#endif

// Rows first to end (exclusive) of an opaque 8-bit picture (B, G, R, unused)
// into the same rows of the target: each byte the nearest half of byte / 255,
// alpha one.
void writeOpaqueRows(const ImageBuffer& picture, uint8_t* rows, uint32_t rowBytes, uint32_t width, uint32_t first,
                     uint32_t end, uint32_t from = 0)
{
    static const std::array<uint64_t, 256> half = [] {
        std::array<uint64_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i)
            t[i] = System::floatToHalf(float(i) / 255.0f);
        return t;
    }();
    constexpr uint64_t One = 0x3C00;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* s = picture.row(y) + 4 * size_t(from);
        uint64_t* d = reinterpret_cast<uint64_t*>(rows + size_t(y) * rowBytes);
        for (uint32_t x = from; x < width; ++x, s += 4)
            d[x] = half[s[2]] | half[s[1]] << 16 | half[s[0]] << 32 | One << 48;
    }
}

#if defined(__x86_64__)
// The same, four pixels at a time: the bytes put in R, G, B order, widened to
// floats, divided by 255 (the same rounding as the single division) and
// rounded to the nearest half by the processor.
__attribute__((target("avx2,f16c"))) void writeOpaqueRowsAvx2(const ImageBuffer& picture, uint8_t* rows,
                                                              uint32_t rowBytes, uint32_t width, uint32_t first,
                                                              uint32_t end)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256 byteMax = _mm256_set1_ps(255.0f);
    const __m128i one = _mm_set1_epi16(0x3C00);
    const uint32_t whole = width & ~3u;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* s = picture.row(y);
        uint8_t* d = rows + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < whole; x += 4) {
            const __m128i p = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * size_t(x))), order);
            const __m256 low = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(p)), byteMax);
            const __m256 high = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(p, 8))), byteMax);
            // Lanes 3 and 7 of each pair of pixels are the alphas.
            const __m128i a = _mm_blend_epi16(_mm256_cvtps_ph(low, _MM_FROUND_TO_NEAREST_INT), one, 0x88);
            const __m128i b = _mm_blend_epi16(_mm256_cvtps_ph(high, _MM_FROUND_TO_NEAREST_INT), one, 0x88);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * size_t(x)), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * size_t(x) + 16), b);
        }
        if (whole < width)
            writeOpaqueRows(picture, rows, rowBytes, width, y, y + 1, whole);
    }
}
#endif

// Rows first to end (exclusive) of a straight-alpha 8-bit picture (R, G, B, A
// or, with bgra, B, G, R, A) into the same rows of the target: each colour
// byte / 255 times alpha / 255, alpha byte / 255, each the nearest half.
// One straight-alpha pixel's bytes (red and blue at the given places) as
// premultiplied halves. The bytes are read before d is written: d may
// overlap them.
inline void straightPixel(const uint8_t* s, uint8_t* d, int red, int blue)
{
    const uint8_t r = s[red], g = s[1], b = s[blue], alpha = s[3];
    const float a = float(alpha) / 255.0f;
    const uint16_t h[4] = {System::floatToHalf(float(r) / 255.0f * a), System::floatToHalf(float(g) / 255.0f * a),
                           System::floatToHalf(float(b) / 255.0f * a), System::floatToHalf(a)};
    std::memcpy(d, h, sizeof h);
}

void writeStraightRows(const ImageBuffer& picture, bool bgra, uint8_t* rows, uint32_t rowBytes, uint32_t width,
                       uint32_t first, uint32_t end, uint32_t from = 0)
{
    const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* s = picture.row(y);
        uint8_t* d = rows + size_t(y) * rowBytes;
        for (uint32_t x = from; x < width; ++x)
            straightPixel(s + 4 * size_t(x), d + 8 * size_t(x), red, blue);
    }
}

// The same within each row: its first width 8-bit pixels widened in place,
// right to left from pixel `to` (exclusive) down to `from`, so that pixel
// x's eight bytes land on 8-bit pixels 2x and 2x + 1, already read.
void widenStraightRows(bool bgra, uint8_t* rows, uint32_t rowBytes, uint32_t first, uint32_t end, uint32_t from,
                       uint32_t to)
{
    const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
    for (uint32_t y = first; y < end; ++y) {
        uint8_t* row = rows + size_t(y) * rowBytes;
        for (uint32_t x = to; x-- > from;)
            straightPixel(row + 4 * size_t(x), row + 8 * size_t(x), red, blue);
    }
}

#if defined(__x86_64__)
// Two pixels' colours (R, G, B, A bytes) and alphas (each alpha four times)
// as premultiplied halves.
__attribute__((target("avx2,f16c"))) __m128i premultipliedHalves(__m128i colours, __m128i alpha)
{
    const __m256 byteMax = _mm256_set1_ps(255.0f);
    const __m256 c = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(colours)), byteMax);
    const __m256 a = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(alpha)), byteMax);
    // Lanes 3 and 7 are the alphas themselves.
    return _mm256_cvtps_ph(_mm256_blend_ps(_mm256_mul_ps(c, a), a, 0x88), _MM_FROUND_TO_NEAREST_INT);
}

// The same, four pixels at a time, with the same roundings.
__attribute__((target("avx2,f16c"))) void writeStraightRowsAvx2(const ImageBuffer& picture, bool bgra, uint8_t* rows,
                                                               uint32_t rowBytes, uint32_t width, uint32_t first,
                                                               uint32_t end)
{
    const __m128i order = bgra ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                               : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i alphas = _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    const uint32_t whole = width & ~3u;
    for (uint32_t y = first; y < end; ++y) {
        const uint8_t* s = picture.row(y);
        uint8_t* d = rows + size_t(y) * rowBytes;
        for (uint32_t x = 0; x < whole; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * size_t(x)));
            const __m128i c = _mm_shuffle_epi8(p, order), a = _mm_shuffle_epi8(p, alphas);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * size_t(x)), premultipliedHalves(c, a));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8 * size_t(x) + 16),
                             premultipliedHalves(_mm_srli_si128(c, 8), _mm_srli_si128(a, 8)));
        }
        if (whole < width)
            writeStraightRows(picture, bgra, rows, rowBytes, width, y, y + 1, whole);
    }
}

// widenStraightRows four pixels at a time, with the same roundings: each
// group is loaded before its halves are stored over it and the groups right
// of it.
__attribute__((target("avx2,f16c"))) void widenStraightRowsAvx2(bool bgra, uint8_t* rows, uint32_t rowBytes,
                                                               uint32_t width, uint32_t first, uint32_t end)
{
    const __m128i order = bgra ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                               : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i alphas = _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
    const uint32_t whole = width & ~3u;
    for (uint32_t y = first; y < end; ++y) {
        if (whole < width)
            widenStraightRows(bgra, rows, rowBytes, y, y + 1, whole, width);
        uint8_t* row = rows + size_t(y) * rowBytes;
        for (uint32_t x = whole; x > 0;) {
            x -= 4;
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * size_t(x)));
            const __m128i c = _mm_shuffle_epi8(p, order), a = _mm_shuffle_epi8(p, alphas);
            const __m128i low = premultipliedHalves(c, a);
            const __m128i high = premultipliedHalves(_mm_srli_si128(c, 8), _mm_srli_si128(a, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * size_t(x)), low);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8 * size_t(x) + 16), high);
        }
    }
}
#endif

// Packs rows of (Y, Cb, Cr, A) bytes into Y0 Cb0 Y1 Cr0 per pixel pair: the
// chroma of the even pixel is kept. An odd last pixel repeats its luma.
void packYuy2(const uint8_t* source, uint32_t sourcePitch, ImageBuffer& out)
{
    const uint32_t width = out.width, pairs = width / 2;
    for (uint32_t y = 0; y < out.height; ++y) {
        const uint8_t* s = source + size_t(y) * sourcePitch;
        uint8_t* d = out.row(y);
        for (uint32_t i = 0; i < pairs; ++i) {
            uint64_t p; // two pixels (Y, Cb, Cr, A), little-endian
            std::memcpy(&p, s + 8 * i, 8);
            const uint32_t packed = static_cast<uint32_t>((p & 0xFFFFu) | ((p >> 16) & 0xFF0000u) | ((p & 0xFF0000u) << 8));
            std::memcpy(d + 4 * i, &packed, 4);
        }
        if (width & 1) {
            const uint8_t* last = s + 4 * size_t(width - 1);
            uint8_t* o = d + 4 * size_t(pairs);
            o[0] = last[0];
            o[1] = last[1];
            o[2] = last[0];
            o[3] = last[2];
        }
    }
}
} // namespace

void ResourceConvert::convert(const ImageBuffer& picture, ResourceBuffer& target, const int options[2])
{
    const Format source = picture.format == Format::Yuy2 ? Format::G8R8G8B8Unorm : picture.format;
    PixelShader* shader = nullptr;
    const YUVformat::Block* block = nullptr;
    const int requested = yuvEntryOf(picture, options);
    if (shaders_ && target.getFormat() == Format::R16G16B16A16Float) {
        switch (source) {
        case Format::R16G16B16A16Float:
        case Format::R16G16B16A16Unorm: shader = &shaders_->copyShader; break;
        case Format::R8G8B8A8Unorm:
        case Format::B8G8R8A8Unorm: shader = &shaders_->premultiplyShader; break;
        case Format::B8G8R8X8Unorm: shader = &shaders_->copyOpaqueShader; break;
        case Format::R16G16B16A16Snorm:
            shader = &shaders_->yuvToRgbShader;
            block = &YUVformat::select(YUVformat::yuvToRgbTable(), requested, picture.height).yc48;
            break;
        case Format::G8R8G8B8Unorm:
            shader = &shaders_->yuvToRgbShader;
            block = &yuy2Block(picture, options);
            break;
        default: break;
        }
    }
    if (!shader)
        unsupported(source, target.getFormat());
    const int width = static_cast<int>(std::min<uint32_t>(picture.width, ResourceBuffer::MaxSize));
    const int height = static_cast<int>(std::min<uint32_t>(picture.height, ResourceBuffer::MaxSize));
    if (target.getWidth() != picture.width || target.getHeight() != picture.height || target.empty())
        target.resize(width, height);
    ResourceBuffer upload(width, height, source, picture.data(), picture.pitch);
    if (block) {
        ConstantBufferCommon constants;
        ConstantBufferCommon::create(constants, block, sizeof(*block));
        shader->draw(target, upload, &constants);
    } else {
        shader->drawNoConstant(target, upload);
    }
}

uint64_t ResourceConvert::yuy2Content(const ImageBuffer& picture, const int options[2])
{
    const std::vector<YUVformat::Entry>& table = YUVformat::yuvToRgbTable();
    // The picture's name below the top bit, the entry's index (under 100)
    // and the range in the low byte.
    if (picture.contentId == 0 || picture.contentId >= (uint64_t(1) << 55) || table.empty() || table.size() > 127)
        return 0;
    const YUVformat::Entry& entry = YUVformat::select(table, yuvEntryOf(picture, options), picture.height);
    const uint64_t index = uint64_t(&entry - table.data());
    const uint64_t full = options && options[1] != 0 ? 1 : 0;
    return uint64_t(1) << 63 | picture.contentId << 8 | index << 1 | full;
}

void ResourceConvert::writeYuy2(const ImageBuffer& picture, const int options[2], uint8_t* rows, uint32_t rowBytes,
                                uint32_t width, uint32_t height)
{
    const Yuy2Terms terms(yuy2Block(picture, options));
    auto write = writeYuy2Rows;
#if defined(__x86_64__)
    if (System::hasF16c())
        write = writeYuy2RowsF16c;
#endif
    System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
        write(terms, picture, rows, rowBytes, width, first, end);
    });
}

void ResourceConvert::writeOpaque(const ImageBuffer& picture, uint8_t* rows, uint32_t rowBytes, uint32_t width,
                                  uint32_t height)
{
#if defined(__x86_64__)
    if (System::hasAvx2F16c()) {
        System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
            writeOpaqueRowsAvx2(picture, rows, rowBytes, width, first, end);
        });
        return;
    }
#endif
    System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
        writeOpaqueRows(picture, rows, rowBytes, width, first, end);
    });
}

void ResourceConvert::writeStraight(const ImageBuffer& picture, uint8_t* rows, uint32_t rowBytes, uint32_t width,
                                    uint32_t height)
{
    const bool bgra = picture.format == Format::B8G8R8A8Unorm;
#if defined(__x86_64__)
    if (System::hasAvx2F16c()) {
        System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
            writeStraightRowsAvx2(picture, bgra, rows, rowBytes, width, first, end);
        });
        return;
    }
#endif
    System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
        writeStraightRows(picture, bgra, rows, rowBytes, width, first, end);
    });
}

void ResourceConvert::widenStraight(uint8_t* rows, uint32_t rowBytes, uint32_t width, uint32_t height, bool bgra)
{
#if defined(__x86_64__)
    if (System::hasAvx2F16c()) {
        System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
            widenStraightRowsAvx2(bgra, rows, rowBytes, width, first, end);
        });
        return;
    }
#endif
    System::splitRows(height, width, [&](uint32_t first, uint32_t end) {
        widenStraightRows(bgra, rows, rowBytes, first, end, 0, width);
    });
}

std::unique_ptr<PendingImage> ResourceConvert::start(RenderBuffer& frame, Format format)
{
    if (!shaders_ || frame.getFormat() != Format::R16G16B16A16Float ||
        (format != Format::R16G16B16A16Snorm && format != Format::Yuy2))
        unsupported(frame.getFormat(), format);
    const uint32_t width = frame.getWidth(), height = frame.getHeight();
    const std::vector<YUVformat::Entry>& table = YUVformat::rgbToYuvTable();
    const int requested = YUVformat::findColorSpace(direct3d_.OutputYUVColorSpace) - 1;
    const YUVformat::Entry& entry = YUVformat::select(table, requested, height);
    const bool yc48 = format == Format::R16G16B16A16Snorm;
    const YUVformat::Block& block = yc48 ? entry.yc48 : direct3d_.OutputYUVColorRange ? entry.full : entry.limited;

    RenderBuffer temporary(yc48 ? Format::R16G16B16A16Snorm : Format::R8G8B8A8Unorm);
    temporary.createTexture2D(width, height);
    ConstantBufferCommon constants;
    ConstantBufferCommon::create(constants, &block, sizeof(block));
    direct3d_.bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0, constants.buffer.get());
    shaders_->rgbToYuvShader.drawViewToRenderBuffer(temporary, frame.getShaderResourceView());
    if (yc48)
        return temporary.startRead();

    auto staging = std::make_unique<CpuAccessBuffer>(width, height, Format::R8G8B8A8Unorm);
    staging->copyFrom(*temporary.getTexture());
    return std::make_unique<PendingImage>(std::move(staging), [width, height](const uint8_t* data, uint32_t pitch) {
        auto picture = ImageBuffer::create(Format::Yuy2, width, height);
        packYuy2(data, pitch, *picture);
        return picture;
    });
}

} // namespace Media
