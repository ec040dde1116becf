#pragma once
// Packing of decoded planar pictures into the reader's layouts without the
// codec library's general scaler, for the layouts whose general path costs
// more than the decode (included by platform/codec/*.cpp and their tests).
#include <cstdint>

namespace Platform::Codec {

// Full-range 8-bit 4:2:2 planes (JPEG-based streams) to limited-range YUY2:
// luma y -> (y * 1801088 + 33561947) >> 21 (16..235), chroma c ->
// (c * 230272 + 4081085) >> 18 (15..239), the library's vector path's 15-bit
// steps with their truncation, so pictures come out as its conversion gives
// them. planes: Y, U, V with their row strides; a row holds width luma and
// (width + 1) / 2 chroma samples; an odd last pair repeats its luma. Rows of
// out are pitch bytes apart, (width + 1) / 2 * 4 of them written.
void packFullRange422ToYuy2(const uint8_t* const planes[3], const int strides[3], int width, int height, uint8_t* out,
                            uint32_t pitch);

} // namespace Platform::Codec
