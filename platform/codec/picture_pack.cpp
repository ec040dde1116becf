/*
 * Converts full-range planar 4:2:2 pictures to limited-range YUY2, row by row. With SSE2,
 * packPairs handles each row's pairs in groups of eight and returns where it stopped; the lookup
 * tables then finish the row. Both ways must give the same value for every byte, or a seam would
 * show where one hands over to the other.
 */
#include "platform/codec/picture_pack.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Platform::Codec {

namespace {

struct RangeTables {
    std::array<uint8_t, 256> luma{};
    std::array<uint8_t, 256> chroma{};
    constexpr RangeTables()
    {
        for (uint32_t v = 0; v < 256; ++v) {
            // Luma 0 gives 16 and 255 gives 235; the largest sum, 492839387, fits 32 bits.
            luma[v] = uint8_t((v * 1801088u + 33561947u) >> 21);
            // Neutral chroma stays neutral: 128 gives 33555901 >> 18 = 128.
            chroma[v] = uint8_t((v * 230272u + 4081085u) >> 18);
        }
    }
};
constexpr RangeTables Range;

#if defined(__SSE2__)
// The same mappings on 16-bit lanes, equal to the tables for every byte:
// luma (y * 56284) >> 16 + 16, chroma (((c << 6) * 57562) >> 16 + 997) >> 6.
__m128i lumaOf(__m128i words)
{
    // The constant is negative as a short, but the unsigned multiply reads it as 56284. For 255
    // the high half is 219, plus 16 is 235.
    return _mm_add_epi16(_mm_mulhi_epu16(words, _mm_set1_epi16(short(56284))), _mm_set1_epi16(16));
}

__m128i chromaOf(__m128i words)
{
    // The shift by 6 keeps fraction bits until the offset is added: 128 becomes 8192, then 7195,
    // plus 997 is 8192, and back to 128.
    const __m128i scaled = _mm_mulhi_epu16(_mm_slli_epi16(words, 6), _mm_set1_epi16(short(57562)));
    return _mm_srli_epi16(_mm_add_epi16(scaled, _mm_set1_epi16(997)), 6);
}

// Pairs [0, result) of a row: eight at a time, Y then the interleaved U and V
// mapped on words and interleaved into Y U Y V.
int packPairs(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int pairs)
{
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    // Each step reads 16 luma and 8 of each chroma and writes 32 bytes, so it runs only on eight
    // whole pairs. Of 20 pairs, 16 are done here.
    for (; i + 8 <= pairs; i += 8) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
        const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + i)));
        const __m128i l = _mm_packus_epi16(lumaOf(_mm_unpacklo_epi8(luma, zero)), lumaOf(_mm_unpackhi_epi8(luma, zero)));
        const __m128i c =
            _mm_packus_epi16(chromaOf(_mm_unpacklo_epi8(chroma, zero)), chromaOf(_mm_unpackhi_epi8(chroma, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_unpacklo_epi8(l, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i + 16), _mm_unpackhi_epi8(l, c));
    }
    return i;
}
#else
int packPairs(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int)
{
    // Zero pairs done leaves the whole row to the caller's table loop.
    return 0;
}
#endif

} // namespace

void packFullRange422ToYuy2(const uint8_t* const planes[3], const int strides[3], int width, int height, uint8_t* out,
                            uint32_t pitch)
{
    const uint8_t* luma = Range.luma.data();
    const uint8_t* chroma = Range.chroma.data();
    const int pairs = width / 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* y = planes[0] + std::ptrdiff_t(row) * strides[0];
        const uint8_t* u = planes[1] + std::ptrdiff_t(row) * strides[1];
        const uint8_t* v = planes[2] + std::ptrdiff_t(row) * strides[2];
        uint8_t* d = out + size_t(row) * pitch;
        for (int i = packPairs(y, u, v, d, pairs); i < pairs; ++i) {
            const uint32_t word = uint32_t(luma[y[2 * i]]) | uint32_t(chroma[u[i]]) << 8 |
                                  uint32_t(luma[y[2 * i + 1]]) << 16 | uint32_t(chroma[v[i]]) << 24;
            std::memcpy(d + 4 * i, &word, 4);
        }
        // For width 5, pairs is 2: y[4], u[2] and v[2] fill bytes 8 to 11.
        if (width % 2) {
            const uint8_t last = luma[y[width - 1]];
            d[4 * pairs] = last;
            d[4 * pairs + 1] = chroma[u[pairs]];
            d[4 * pairs + 2] = last;
            d[4 * pairs + 3] = chroma[v[pairs]];
        }
    }
}

} // namespace Platform::Codec
