#pragma once
// Still-image files in and out: BMP, PNG, JPEG, GIF, TIFF and WebP are decoded
// (first frame only), known by their content whatever the file's name; PNG
// and JPEG are encoded. Pixels are handed over in the layout the
// caller names; no colour management is applied in either direction.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Platform::Imaging {

// Memory layouts of 32-bit pixels, named by their byte order in memory.
enum class PixelLayout {
    Rgba,           // R, G, B, A; straight alpha
    Bgra,           // B, G, R, A; straight alpha
    BgraPremultiplied,
    Bgrx,           // B, G, R and an ignored fourth byte (opaque)
    Bgr24,          // B, G, R (3 bytes per pixel); only as an encoder's written format
};

enum class Container { Png, Jpeg };

// Where a decode or encode stopped. error is an errno value for the file steps
// and 0 for the others.
enum class Step {
    None,       // success
    Open,       // the file could not be opened or created
    Format,     // no decoder knows the data
    Decode,     // the data is damaged or truncated
    Convert,    // the pixel layouts cannot be converted
    Allocate,   // the caller gave no memory
    Size,       // the picture is larger than the caller can hold (refused before decoding)
    Write,      // the encoder failed while writing
};

struct Result {
    Step step = Step::None;
    int error = 0;
    std::string text; // the decoder's or encoder's own words, when it gave any
    explicit operator bool() const { return step == Step::None; }
};

// Why a decode or encode stopped, in words: the step, then the decoder's or
// encoder's text ("the picture data is damaged or cut short: Unable to read
// image data"). The errno value of a file step is left to the caller.
std::string describe(const Result& result);

// Receives the picture's size and returns the first row to write into and the
// stride in bytes (rows top-down). Returning null stops the decode (Step::Allocate).
using Allocate = std::function<uint8_t*(int width, int height, size_t& stride)>;

// Decodes the first frame of a file (path in UTF-8) into a picture of the
// size its header declares (a decoder that makes another size fails). A
// picture wider or higher than maxSide pixels is refused from its header,
// before it is decoded (Step::Size). The file is read as it is decoded; GIF,
// PNG, JPEG and WebP pictures of 8 bits a channel decode straight into the
// caller's memory (into Rgba and Bgra; opaque ones into every layout), the
// others through one picture of the decoder's own.
Result decodeFile(const std::string& path, PixelLayout layout, const Allocate& allocate, int maxSide);
// Decodes the first frame of an encoded picture in memory, as decodeFile.
Result decodeMemory(const void* data, size_t size, PixelLayout layout, const Allocate& allocate, int maxSide);
// The size the header of the first frame declares, after the checks a decode
// makes before it decodes (the same refusals); nothing is decoded.
Result readHeaderFile(const std::string& path, int& width, int& height, int maxSide);
Result readHeaderMemory(const void* data, size_t size, int& width, int& height, int maxSide);

// The layout an encoder writes for a given source layout: PNG keeps alpha as
// straight BGRA and writes opaque sources as 24-bit BGR; JPEG always writes 24-bit BGR.
PixelLayout encodedLayout(Container container, PixelLayout source);
bool canConvert(PixelLayout source, PixelLayout target);

// Writes one frame to path (UTF-8), at a resolution of 72 dots per inch. The picture is encoded first, then written
// as a replacement of the file (Step::Open when it cannot be made, Step::Write when it is not written whole): a
// failure leaves the file of the name as it was, or none, never a part of the picture.
// quality is 0..1 for JPEG and ignored for PNG; a negative value means the default (0.9).
Result encodeFile(const std::string& path, Container container, const void* pixels, int width, int height,
                  size_t stride, PixelLayout source, float quality);

} // namespace Platform::Imaging
