// Still pictures from outside, in any of the decoders' formats: a picture
// wider or higher than the limit is refused before the caller's memory is
// asked for; one that is decoded asks once, for its own size within the
// limit, and fills it; that size is the one the header read gives, and what
// the header read refuses the decode refuses alike.
#include "platform/imaging/image_codec.h"
#include "tests/fuzz/fuzz_services.h"
#include "tests/fuzz/fuzz_target.h"

#include <vector>

FUZZ_TARGET(still_image)
{
    Fuzz::startServices<>([] { Platform::Ui::initializeApplication(); });
    using namespace Platform::Imaging;
    Fuzz::Input in(data, size);
    // A small limit keeps the pictures small; the layouts a caller asks for.
    const int maxSide = 1 + in.byte() % 128;
    constexpr PixelLayout layouts[] = {PixelLayout::Rgba, PixelLayout::Bgra, PixelLayout::BgraPremultiplied,
                                       PixelLayout::Bgrx};
    const PixelLayout layout = layouts[in.byte() % 4];
    int asked = 0, width = 0, height = 0;
    std::vector<uint8_t> pixels;
    const Result result = decodeMemory(
        in.rest(), in.restSize(), layout,
        [&](int w, int h, size_t& stride) -> uint8_t* {
            ++asked;
            width = w, height = h;
            if (w <= 0 || h <= 0 || w > maxSide || h > maxSide)
                Fuzz::fail("memory asked for a picture outside the limit");
            // Rows padded as the program's pictures are, the padding marked.
            stride = (size_t(w) * 4 + 31) / 32 * 32;
            pixels.assign(stride * size_t(h), 0xA5);
            return pixels.data();
        },
        maxSide);
    if (asked > 1)
        Fuzz::fail("memory asked for twice");
    int declaredWidth = 0, declaredHeight = 0;
    const Result header = readHeaderMemory(in.rest(), in.restSize(), declaredWidth, declaredHeight, maxSide);
    if (!header && result.step != header.step)
        Fuzz::fail("the header read refused what the decode did not refuse alike");
    if (result && (!header || declaredWidth != width || declaredHeight != height))
        Fuzz::fail("decoded a size the header does not declare");
    if (result) {
        if (asked != 1)
            Fuzz::fail("decoded without memory");
        if (layout == PixelLayout::Bgrx || layout == PixelLayout::BgraPremultiplied) {
            // Premultiplied colours never exceed their alpha; opaque pictures stay opaque.
            const size_t stride = pixels.size() / size_t(height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = &pixels[stride * size_t(y) + size_t(x) * 4];
                    if (layout == PixelLayout::BgraPremultiplied && (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]))
                        Fuzz::fail("a premultiplied colour above its alpha");
                    if (layout == PixelLayout::Bgrx && p[3] != 0xFF)
                        Fuzz::fail("an opaque pixel with alpha");
                }
        }
    } else if (result.step == Step::Size && asked != 0) {
        Fuzz::fail("refused as too large after memory was asked for");
    }
}
