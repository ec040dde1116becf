#pragma once
// Moves pictures between memory formats and the working format with the
// built-in quad shaders: uploads a memory picture and converts it into a
// working-format picture, and renders a frame into a YC48 or YUY2 picture
// with the output colour space and range of the Direct3D service.
#include "platform/gpu/format.h"

#include <cstdint>
#include <memory>

namespace Shader {
class ShaderList;
}

namespace Media {

class Direct3DService;
class ImageBuffer;
class PendingImage;
class ResourceBuffer;
class RenderBuffer;

class ResourceConvert {
public:
    ResourceConvert(Direct3DService& direct3d, Shader::ShaderList* shaders) : direct3d_(direct3d), shaders_(shaders) {}
    // Sets the target's size to the picture's and fills it. options[0]: YUV
    // colour table entry + 1 (0 = by height); options[1]: full-range YUY2.
    void convert(const ImageBuffer& picture, ResourceBuffer& target, const int options[2]);
    // A YUY2 picture's first width x height pixels converted on the processor
    // into working-format rows (R, G, B, A halves, rows rowBytes apart): the
    // values convert's pass computes, each rounded to the nearest half.
    static void writeYuy2(const ImageBuffer& picture, const int options[2], uint8_t* rows, uint32_t rowBytes,
                          uint32_t width, uint32_t height);
    // The name of what writeYuy2 makes of the picture with these options
    // (Platform::Gpu::TextureDesc::content): the picture's contents and the
    // conversion chosen for it, apart from every plain picture's name; 0 for
    // a picture of unnamed contents.
    static uint64_t yuy2Content(const ImageBuffer& picture, const int options[2]);
    // An opaque 8-bit picture's (B, G, R, unused) first width x height pixels
    // in working-format rows: the values the copy-opaque pass writes, each the
    // nearest half of byte / 255, alpha one; in bands of rows on several threads.
    static void writeOpaque(const ImageBuffer& picture, uint8_t* rows, uint32_t rowBytes, uint32_t width,
                            uint32_t height);
    // A straight-alpha 8-bit picture's (R, G, B, A or B, G, R, A) first
    // width x height pixels in working-format rows: the values the
    // premultiply pass writes, each rounded to the nearest half; in bands of
    // rows on several threads.
    static void writeStraight(const ImageBuffer& picture, uint8_t* rows, uint32_t rowBytes, uint32_t width,
                              uint32_t height);
    // The same values made in place: each of height rows (rowBytes apart,
    // 8 bytes a pixel) begins with its width 8-bit straight-alpha pixels,
    // which become its working-format pixels; in bands of rows on several
    // threads.
    static void widenStraight(uint8_t* rows, uint32_t rowBytes, uint32_t width, uint32_t height, bool bgra);
    // The frame (working format, single-sampled) as a YC48 or YUY2 memory
    // picture, read back: the device's part is submitted now, the picture is
    // made when the read-back is finished.
    std::unique_ptr<PendingImage> start(RenderBuffer& frame, Platform::Gpu::Format format);

private:
    Direct3DService& direct3d_;
    Shader::ShaderList* shaders_;
};

} // namespace Media
