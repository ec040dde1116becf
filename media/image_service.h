#pragma once
// Still images: files decoded into memory pictures, memory pictures encoded as
// PNG or JPEG files, and the PNG pictures built into the program decoded for
// the interface.
#include "core/service.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>

namespace Platform::Draw {
class Bitmap;
class Target;
} // namespace Platform::Draw

namespace Media {

// Containers and pixel formats of encoded pictures.
enum class ImageFormat : uint32_t {
    ContainerPng = 1,
    ContainerJpeg,
    Pixel32bppPBGRA, // premultiplied B, G, R, A
    Pixel32bppBGRA,  // straight B, G, R, A
    Pixel32bppBGR,   // B, G, R and an unused byte
    Pixel32bppRGBA,  // straight R, G, B, A
    Pixel24bppBGR,
};

class ImageBuffer;

// A decode refused for the file's data (no decoder knows it, it is damaged or
// cut short, its pixels cannot be converted, a side is too large): the same
// file fails alike until it changes. Other failures (the file could not be
// opened, no memory, the budget of pictures in use) may pass.
class PictureDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Whether the failure is one of the file's data; its text into what when given.
bool isPictureDataError(const std::exception_ptr& failure, std::string* what = nullptr);

class ImageService : public System::Singleton<ImageService> {
public:
    ImageService();
    ~ImageService();

    // The first frame of a still-image file as an 8-bit RGBA picture with
    // straight alpha (format 28). Its memory is reserved of the budget of
    // pictures in use before it is decoded (PictureMemory::Refused when it
    // does not fit).
    std::shared_ptr<ImageBuffer> loadFromFile(const wchar_t* path);
    // The same picture, whose header declared width x height, decoded where
    // its upload needs it: a picture that the device decodes straight into
    // its own (ResourceBuffer::decodesOnDevice) comes without pixels
    // (ImageBuffer::deferred; a decode of another size then fails), its
    // device picture reserved; any other is loaded now.
    std::shared_ptr<ImageBuffer> openFromFile(const wchar_t* path, uint32_t width, uint32_t height);
    // The size of that frame, from the file's header, after the checks a
    // load makes before it decodes (the same refusals); nothing is decoded.
    void readSize(const wchar_t* path, uint32_t& width, uint32_t& height);

    // Encodes one frame. containerFormat names the container and receives the
    // pixel format the encoder wrote. One option ("ImageQuality", 0..1 for
    // JPEG) is used when both option pointers are given. A failure removes the
    // file that was begun.
    void saveToFile(const wchar_t* path, const void* pixels, uint32_t width, uint32_t height, uint32_t stride,
                    const ImageFormat& sourceFormat, ImageFormat& containerFormat, const wchar_t* const* optionNames,
                    const float* optionValues);

    // A PNG built into the program, as a premultiplied bitmap for target.
    std::unique_ptr<Platform::Draw::Bitmap> loadFromResource(const wchar_t* name, Platform::Draw::Target* target);
    std::unique_ptr<Platform::Draw::Bitmap> loadFromResource(int identifier, Platform::Draw::Target* target);

    // Built-in PNG pictures register here (static data that lives as long as
    // the program), by name or by "#" and a decimal identifier.
    static void registerResource(const wchar_t* name, const void* data, size_t size);
};

} // namespace Media
