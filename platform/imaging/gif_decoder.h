#pragma once
// The first picture of a GIF file, decoded straight into the caller's rows:
// the picture is the file's logical screen, its first frame drawn at its
// place and the rest of the screen transparent, or in the background colour
// when the frame has no transparent colour. Used by the
// codec for every GIF (image_codec.h).
#include "platform/imaging/image_codec.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Platform::Imaging::Gif {

// Reads up to size bytes into data; returns how many were read (0 at the end).
using Read = std::function<size_t(void* data, size_t size)>;

// Whether the bytes begin as a GIF does ("GIF87a" or "GIF89a").
bool isGif(const void* head, size_t size);

// Reads the signature and the logical screen: the picture's size. A screen
// without width or height is damaged (Step::Decode).
Result readScreen(const Read& read, int& width, int& height);

// Decodes from the start of the file. The screen is refused above maxSide
// before any memory is asked for (without words: the codec checks the size
// first and says why); the frame is clipped to the screen. A
// frame whose data end before its last pixel keeps the background there; a
// file that ends before is cut short (Step::Decode), as are codes that name
// no entry of the table.
Result decode(const Read& read, PixelLayout layout, const Allocate& allocate, int maxSide);

} // namespace Platform::Imaging::Gif
