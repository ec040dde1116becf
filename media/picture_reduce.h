#pragma once
// A picture of four byte channels reduced to a smaller size: each pixel is
// the average of the source area it covers, the source pixels cut by its
// edges weighted by the part inside, so that no source pixel is skipped.
// This is the smooth downscale the preview shows a frame with, made where
// the frame is read back rather than on the paint thread.
#include "platform/gpu/format.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Media {

class ImageBuffer;

// Source row y as width x 4 bytes in the picture's channel order: a pointer
// into the source, or to scratch (width x 4 bytes) after writing the row there.
using SourceRow = std::function<const uint8_t*(uint32_t y, uint8_t* scratch)>;

// The width x height source reduced to toWidth x toHeight (each at least 1
// and at most the source's), in bands of rows on several threads.
std::shared_ptr<ImageBuffer> reducePicture(Platform::Gpu::Format format, uint32_t width, uint32_t height, uint32_t toWidth,
                                           uint32_t toHeight, const SourceRow& row);

} // namespace Media
