#include "media/picture_reduce.h"

#include "core/split_rows.h"
#include "media/image_buffer.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Media {

namespace {

// The source pixels under each target pixel of an axis (n source pixels to
// m target pixels): the first one and `taps` weights from it (zero past the
// span), each the part of the pixel inside the target pixel as a fraction
// of the target pixel's n / m source pixels, so that the weights add up to 1.
struct Taps {
    uint32_t taps = 1;
    std::vector<uint32_t> first;
    std::vector<float> weight; // m x taps
    Taps(uint32_t n, uint32_t m) : first(m)
    {
        // In units of 1/m source pixel: source s spans [s m, s m + m), target o spans [o n, o n + n).
        taps = (n + m - 1) / m + 1;
        weight.assign(size_t(m) * taps, 0.0f);
        for (uint32_t o = 0; o < m; ++o) {
            const uint64_t start = uint64_t(o) * n, end = start + n;
            first[o] = uint32_t(start / m);
            for (uint32_t s = first[o], k = 0; uint64_t(s) * m < end; ++s, ++k) {
                const uint64_t from = std::max<uint64_t>(uint64_t(s) * m, start), to = std::min<uint64_t>(uint64_t(s + 1) * m, end);
                weight[size_t(o) * taps + k] = float(double(to - from) / n);
            }
        }
    }
};

// The summed rows are kept in 1/128 of a level as 16-bit values: a byte
// shifted up by 7 times a weight in 1/65536 (kept are the upper 16 bits)
// adds at most 255 x 128 over weights adding up to 1.
constexpr float SumUnit = 1.0f / 128;

uint16_t weight16(float w)
{
    return uint16_t(std::min(65535.0f, w * 65536.0f + 0.5f));
}

// sum[i] = (first ? 0 : sum[i]) + the i-th byte times the weight, for count values.
void addRow(uint16_t* sum, const uint8_t* bytes, size_t count, uint16_t w, bool first)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i vw = _mm_set1_epi16(short(w));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i lo = _mm_mulhi_epu16(_mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 7), vw);
        const __m128i hi = _mm_mulhi_epu16(_mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 7), vw);
        __m128i* s = reinterpret_cast<__m128i*>(sum + i);
        _mm_storeu_si128(s, first ? lo : _mm_add_epi16(_mm_loadu_si128(s), lo));
        _mm_storeu_si128(s + 1, first ? hi : _mm_add_epi16(_mm_loadu_si128(s + 1), hi));
    }
#endif
    for (; i < count; ++i) {
        const uint16_t v = uint16_t((uint32_t(bytes[i]) << 7) * w >> 16);
        sum[i] = uint16_t((first ? 0 : sum[i]) + v);
    }
}

// One target row from the summed row: each pixel the weighted sum of its taps, rounded to bytes.
void reduceAcross(const uint16_t* sum, const Taps& across, uint32_t toWidth, uint8_t* out)
{
    const uint32_t taps = across.taps;
    for (uint32_t o = 0; o < toWidth; ++o, out += 4) {
        const uint16_t* p = sum + size_t(across.first[o]) * 4;
        const float* w = across.weight.data() + size_t(o) * taps;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        auto load = [&](uint32_t k) {
            return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * k)), zero));
        };
        __m128 acc = _mm_mul_ps(load(0), _mm_set1_ps(w[0] * SumUnit));
        for (uint32_t k = 1; k < taps; ++k)
            acc = _mm_add_ps(acc, _mm_mul_ps(load(k), _mm_set1_ps(w[k] * SumUnit)));
        const __m128i words = _mm_cvtps_epi32(acc); // to nearest
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(words, words), zero);
        const int pixel = _mm_cvtsi128_si32(packed);
        std::copy_n(reinterpret_cast<const uint8_t*>(&pixel), 4, out);
#else
        for (int c = 0; c < 4; ++c) {
            float acc = 0;
            for (uint32_t k = 0; k < taps; ++k)
                acc += float(p[4 * k + uint32_t(c)]) * w[k] * SumUnit;
            out[c] = uint8_t(std::clamp(acc + 0.5f, 0.0f, 255.0f));
        }
#endif
    }
}

} // namespace

std::shared_ptr<ImageBuffer> reducePicture(Platform::Gpu::Format format, uint32_t width, uint32_t height,
                                           uint32_t toWidth, uint32_t toHeight, const SourceRow& row)
{
    toWidth = std::clamp<uint32_t>(toWidth, 1, width);
    toHeight = std::clamp<uint32_t>(toHeight, 1, height);
    auto image = ImageBuffer::create(format, toWidth, toHeight);
    const Taps across(width, toWidth), down(height, toHeight);
    System::splitRows(toHeight, uint32_t(std::min<uint64_t>(uint64_t(width) * height / toHeight, UINT32_MAX)),
                      [&](uint32_t firstRow, uint32_t endRow) {
        // The summed row, with room for the taps past the last pixel (their weights are zero).
        std::vector<uint16_t> sum((size_t(width) + across.taps) * 4, 0);
        // The last two source rows fetched: a row on the edge between two
        // target rows is fetched (converted) once.
        std::vector<uint8_t> scratch[2] = {std::vector<uint8_t>(size_t(width) * 4), std::vector<uint8_t>(size_t(width) * 4)};
        const uint8_t* held[2] = {nullptr, nullptr};
        int64_t heldRow[2] = {-1, -1};
        int next = 0;
        auto fetch = [&](uint32_t y) {
            for (int i = 0; i < 2; ++i)
                if (heldRow[i] == y)
                    return held[i];
            held[next] = row(y, scratch[next].data());
            heldRow[next] = y;
            const uint8_t* p = held[next];
            next ^= 1;
            return p;
        };
        for (uint32_t oy = firstRow; oy < endRow; ++oy) {
            const float* w = down.weight.data() + size_t(oy) * down.taps;
            bool first = true;
            for (uint32_t k = 0; k < down.taps; ++k) {
                const uint32_t y = down.first[oy] + k;
                if (w[k] <= 0.0f || y >= height)
                    continue;
                addRow(sum.data(), fetch(y), size_t(width) * 4, weight16(w[k]), first);
                first = false;
            }
            reduceAcross(sum.data(), across, toWidth, image->row(oy));
        }
    });
    return image;
}

} // namespace Media
