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

// sum[i] = (first ? 0 : sum[i]) + w * bytes[i] for count values.
void addRow(float* sum, const uint8_t* bytes, size_t count, float w, bool first)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 vw = _mm_set1_ps(w);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i lo = _mm_unpacklo_epi8(b, zero), hi = _mm_unpackhi_epi8(b, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                  _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
        for (int j = 0; j < 4; ++j) {
            const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(words[j]), vw);
            float* s = sum + i + size_t(j) * 4;
            _mm_storeu_ps(s, first ? v : _mm_add_ps(_mm_loadu_ps(s), v));
        }
    }
#endif
    for (; i < count; ++i)
        sum[i] = (first ? 0.0f : sum[i]) + w * float(bytes[i]);
}

// One target row from the summed row: each pixel the weighted sum of its taps, rounded to bytes.
void reduceAcross(const float* sum, const Taps& across, uint32_t toWidth, uint8_t* out)
{
    const uint32_t taps = across.taps;
    for (uint32_t o = 0; o < toWidth; ++o, out += 4) {
        const float* p = sum + size_t(across.first[o]) * 4;
        const float* w = across.weight.data() + size_t(o) * taps;
#if defined(__SSE2__)
        __m128 acc = _mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(w[0]));
        for (uint32_t k = 1; k < taps; ++k)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + 4 * k), _mm_set1_ps(w[k])));
        const __m128i words = _mm_cvtps_epi32(acc); // to nearest
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
        const int pixel = _mm_cvtsi128_si32(packed);
        std::copy_n(reinterpret_cast<const uint8_t*>(&pixel), 4, out);
#else
        for (int c = 0; c < 4; ++c) {
            float acc = 0;
            for (uint32_t k = 0; k < taps; ++k)
                acc += p[4 * k + uint32_t(c)] * w[k];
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
        std::vector<float> sum((size_t(width) + across.taps) * 4, 0.0f);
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
                addRow(sum.data(), fetch(y), size_t(width) * 4, w[k], first);
                first = false;
            }
            reduceAcross(sum.data(), across, toWidth, image->row(oy));
        }
    });
    return image;
}

} // namespace Media
