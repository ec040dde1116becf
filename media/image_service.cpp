/*
 * Decodes still-image files into memory pictures, encodes pixels as PNG or JPEG, and decodes
 * built-in pictures from a table filled by registration. The codec asks for its memory through a
 * callback, and a file load uses that moment to reserve its share of the budget before it
 * allocates. A picture of a size the device can decode is opened in one of two ways: with no other
 * large picture in use it comes without pixels but with a function that decodes them later,
 * otherwise it is loaded at once. Failures of the file's data have their own exception type, so
 * callers can tell lasting failures from passing ones.
 */
#include "media/image_service.h"

#include "core/failure.h"
#include "core/path_failure.h"
#include "core/text.h"
#include "media/deferred_pixels.h"
#include "media/direct3d_service.h"
#include "media/image_buffer.h"
#include "media/picture_memory.h"
#include "media/resource_buffer.h"
#include "platform/draw/resources.h"
#include "platform/imaging/image_codec.h"
#include "platform/os/timeline.h"
#include "platform/os/waits.h"

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Media {

namespace {
using Platform::Imaging::PixelLayout;

// Pictures the graphics layer cannot hold are refused before they are decoded.
constexpr int MaxSide = static_cast<int>(ResourceBuffer::MaxSize);

// The table keeps pointers to the registered data, not copies. The mutex guards the map alone.
struct Resources {
    Platform::Os::Mutex mutex{"the table of built-in pictures (Media::Resources)"};
    std::map<std::wstring, std::pair<const void*, size_t>> table;
};

Resources& resources()
{
    // Built on first use, so a registration made while the program's static objects are still
    // being built finds the table ready, whatever their order.
    static Resources r;
    return r;
}

// Accepts only the formats of four bytes a pixel. For any other, containers included, it returns
// false and leaves out untouched.
bool layoutOf(ImageFormat format, PixelLayout& out)
{
    switch (format) {
    case ImageFormat::Pixel32bppPBGRA:
        out = PixelLayout::BgraPremultiplied;
        return true;
    case ImageFormat::Pixel32bppBGRA:
        out = PixelLayout::Bgra;
        return true;
    case ImageFormat::Pixel32bppBGR:
        out = PixelLayout::Bgrx;
        return true;
    case ImageFormat::Pixel32bppRGBA:
        out = PixelLayout::Rgba;
        return true;
    default:
        return false;
    }
}

// The failure of a decode or encode of the file at path: errno's text for
// what the file itself refused, the codec's words for the rest.
System::Exception codecFailure(const char* call, const char* place, const Platform::Imaging::Result& result,
                               const wchar_t* path)
{
    // The code is put into errno because makeLastErrorException is given no error number of its
    // own.
    if (result.error) {
        errno = result.error;
        return System::makeLastErrorException(call, place, path);
    }
    return System::makeCallException(call, place, Platform::Imaging::describe(result).c_str(), path);
}

// Throws the failure of a decode: one of the file's data as PictureDataError.
[[noreturn]] void throwDecodeFailure(const char* place, const Platform::Imaging::Result& result, const wchar_t* path)
{
    using Platform::Imaging::Step;
    const System::Exception failure = codecFailure("Platform::Imaging::decodeFile", place, result, path);
    // These four steps fail on what the file contains, so a repeat would end the same way.
    // ImageBuffer::pixels() remembers just this type of exception and tries again after the
    // others.
    switch (result.step) {
    case Step::Format:
    case Step::Decode:
    case Step::Convert:
    case Step::Size:
        throw PictureDataError(failure.what());
    default:
        throw failure;
    }
}

// A file's decode, marked on the timeline of a measured run.
struct Decoding {
    Decoding() { Platform::Timeline::mark("decode", 0); }
    ~Decoding() { Platform::Timeline::mark("decoded", 0); }
};

std::unique_ptr<Platform::Draw::Bitmap> decodeResource(const std::wstring& name, const char* place)
{
    const void* data = nullptr;
    size_t size = 0;
    {
        Resources& r = resources();
        // Held for the lookup only. The decode below runs without it, which works because
        // registered data lives as long as the program.
        std::lock_guard lock(r.mutex);
        auto it = r.table.find(name);
        if (it != r.table.end()) {
            data = it->second.first;
            size = it->second.second;
        }
    }
    // An entry registered with a null pointer is reported like a name that is missing; one with a
    // pointer but no bytes is called empty.
    if (!data || size == 0)
        throw System::makeException(place,
                                    data ? "the built-in picture is empty." : "no built-in picture of this name.",
                                    System::wideToUtf8(name).c_str());
    std::unique_ptr<Platform::Draw::Bitmap> bitmap;
    auto result = Platform::Imaging::decodeMemory(data, size, PixelLayout::BgraPremultiplied,
                                                  [&](int w, int h, size_t& stride) -> uint8_t* {
                                                      // The bitmap is made once the codec knows the size,
                                                      // and the rows are decoded straight into its memory
                                                      // with no copy between.
                                                      bitmap = std::make_unique<Platform::Draw::Bitmap>(w, h, nullptr, 0);
                                                      stride = static_cast<size_t>(bitmap->stride());
                                                      return const_cast<uint8_t*>(bitmap->bits());
                                                  },
                                                  MaxSide);
    if (!result)
        throw System::makeCallException(
            "Platform::Imaging::decodeMemory", place,
            (Platform::Imaging::describe(result) + ": " + System::wideToUtf8(name)).c_str());
    return bitmap;
}
} // namespace

ImageService::ImageService() = default;
ImageService::~ImageService() = default;

void ImageService::registerResource(const wchar_t* name, const void* data, size_t size)
{
    Resources& r = resources();
    std::lock_guard lock(r.mutex);
    // A second registration under the same name replaces the first.
    r.table[name] = {data, size};
}

bool isPictureDataError(const std::exception_ptr& failure, std::string* what)
{
    // The type of a stored exception can only be found by throwing it again. A null pointer throws
    // nothing and gives false, and every other type is swallowed, so nothing leaves this function
    // from the failure it examines.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const PictureDataError& e) {
        if (what)
            *what = e.what();
        return true;
    } catch (...) {
    }
    return false;
}

std::shared_ptr<ImageBuffer> ImageService::loadFromFile(const wchar_t* path)
{
    constexpr const char* Place = "Media::ImageService::loadFromFile";
    const std::wstring file = path ? path : L"";
    std::shared_ptr<ImageBuffer> picture;
    std::shared_ptr<const void> hold;
    std::exception_ptr refused;
    // The end mark is set when this goes out of scope, also when a failure is thrown. A load that
    // is refused its memory sets neither mark.
    std::optional<Decoding> marks; // a decode, once its memory is reserved
    auto result = Platform::Imaging::decodeFile(
        System::toLocalPath(file), PixelLayout::Rgba,
        [&](int w, int h, size_t& stride) -> uint8_t* {
            // Reserved before the memory is taken; a refusal stops the decode.
            try {
                hold = PictureMemory::reserve(file, uint32_t(w), uint32_t(h));
            } catch (const PictureMemory::Refused&) {
                // Kept and thrown again after the codec has returned, so the refusal does not have
                // to pass through the decoder.
                refused = std::current_exception();
                return nullptr;
            }
            marks.emplace();
            picture = ImageBuffer::create(Format::R8G8B8A8Unorm, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
            if (!picture)
                return nullptr;
            // The codec has to step by the picture's own padded pitch: a row of 5 pixels has 20
            // bytes but the next one starts at 32.
            stride = picture->pitch;
            return picture->data();
        },
        MaxSide);
    // Tested before the result, so the caller sees the budget's refusal and not the decode that
    // stopped because it got no memory.
    if (refused)
        std::rethrow_exception(refused);
    if (!result)
        throwDecodeFailure(Place, result, path);
    // From here the reservation lives as long as the picture. On the failures above it ends with
    // this function.
    picture->memoryHold = std::move(hold);
    return picture;
}

namespace {
// The large pictures opened and still held (by the image cache, mostly). A
// picture decoded on the device is held there at twice the bytes of its
// memory copy, and is written once: worth it while it is the only large
// picture in use. Beside others, which are written frame after frame from
// their memory copies anyway, every one goes that way.
struct LargePictures {
    Platform::Os::Mutex mutex{"the large pictures held on the device (Media::LargePictures)"};
    // Weak, so that the list keeps no picture alive; expired entries are swept at the next look.
    std::vector<std::weak_ptr<ImageBuffer>> held;
};

LargePictures& largePictures()
{
    static LargePictures pictures;
    return pictures;
}

// With the registry's mutex held: whether no other large picture is in use
// (held beyond the cache and this look; one of the device settled and not
// lent); those in use are sent to their memory copies.
bool aloneInUse(LargePictures& pictures)
{
    std::erase_if(pictures.held, [](const std::weak_ptr<ImageBuffer>& w) { return w.expired(); });
    // The loop does not stop at the first picture in use, because each deferred one in use must
    // still be sent to its memory copy.
    bool alone = true;
    for (const std::weak_ptr<ImageBuffer>& w : pictures.held) {
        const std::shared_ptr<ImageBuffer> other = w.lock();
        if (!other)
            continue;
        if (!other->deferred) {
            // The count includes the pointer taken just above. With the cache's own that makes 2,
            // and a third holder means the picture is in use.
            alone = alone && other.use_count() <= 2;
            continue;
        }
        DeferredPixels& d = *other->deferred;
        // Lock order is the list first, then the picture, so code that holds a picture's mutex
        // must not go on to take the list's. pixels() keeps this mutex for a whole decode, and the
        // look may wait for one. The lock is declared after the pointer to the picture and so is
        // released before that pointer, which may by then be the last owner.
        std::lock_guard lock(d.mutex);
        // A deferred picture not yet decoded on the device counts as in use even when only the
        // cache holds it.
        if (other.use_count() <= 2 && d.decodedOnDevice && !d.lent)
            continue; // settled, and nobody draws it
        alone = false;
        d.fromMemory = true;
        // A device picture that is lent stays until later; only one that is not lent is dropped
        // here.
        if (!d.lent)
            d.device.reset();
    }
    return alone;
}
} // namespace

std::shared_ptr<ImageBuffer> ImageService::openFromFile(const wchar_t* path, uint32_t width, uint32_t height)
{
    // Smaller or otherwise unfit sizes are loaded at once and never enter the list of large
    // pictures.
    if (!ResourceBuffer::decodesOnDevice(width, height))
        return loadFromFile(path);
    LargePictures& pictures = largePictures();
    {
        std::unique_lock lock(pictures.mutex);
        if (!aloneInUse(pictures)) {
            // The list is free during the load, so a long decode does not hold up other openings.
            // The picture is entered afterwards and counts for later looks although it has its
            // pixels.
            lock.unlock();
            std::shared_ptr<ImageBuffer> loaded = loadFromFile(path);
            lock.lock();
            pictures.held.push_back(loaded);
            return loaded;
        }
    }
    // Reserved before anything else is made, so a refusal is thrown at the opening and not at the
    // first drawing.
    std::shared_ptr<const void> hold = PictureMemory::reserve(path ? path : L"", width, height);
    auto picture = std::make_shared<ImageBuffer>();
    picture->memoryHold = std::move(hold);
    picture->format = Format::R8G8B8A8Unorm;
    // The fields are filled by hand because setSize would allocate the pixels. The pitch is the
    // one create() gives the memory copy made later.
    picture->width = width;
    picture->height = height;
    picture->pitch = ImageBuffer::getDefaultPitchSize(picture->format, width);
    // Its device picture is known by its contents: kept while unwritten.
    picture->contentId = ImageBuffer::newContentId();
    picture->deferred = std::make_shared<DeferredPixels>();
    picture->deferred->path = path ? path : L"";
    // The path is captured by value, since the caller's string may be gone when this runs. The
    // picture itself is not captured: it owns this function through its deferred state, and an
    // owning pointer back would keep both alive for good.
    picture->deferred->decode = [file = std::wstring(path ? path : L""), width, height](uint8_t* rows, size_t pitch) {
        // The load, made later: failing as the load would.
        constexpr const char* Place = "Media::ImageService::loadFromFile";
        bool resized = false;
        const Decoding marks;
        auto result = Platform::Imaging::decodeFile(
            System::toLocalPath(file), PixelLayout::Rgba,
            [&](int w, int h, size_t& stride) -> uint8_t* {
                // The memory behind rows was sized from the width and height given at the opening.
                // If the file now holds a picture of another size, returning null stops the decode
                // before a row is written.
                resized = uint32_t(w) != width || uint32_t(h) != height;
                if (resized)
                    return nullptr;
                stride = pitch;
                return rows;
            },
            MaxSide);
        // Thrown as a failure of the file's data, so pixels() keeps it and does not decode again.
        if (resized)
            throw PictureDataError(System::makeException(Place, "the picture changed its size since the file was opened.",
                                                         System::wideToUtf8(file).c_str())
                                       .what());
        if (!result)
            throwDecodeFailure(Place, result, file.c_str());
    };
    std::lock_guard lock(pictures.mutex);
    pictures.held.push_back(picture);
    return picture;
}

void ImageService::readSize(const wchar_t* path, uint32_t& width, uint32_t& height)
{
    int w = 0, h = 0;
    auto result = Platform::Imaging::readHeaderFile(System::toLocalPath(path ? path : L""), w, h, MaxSide);
    // Thrown as a System::Exception whatever step failed, so isPictureDataError gives false for
    // it. The width and height of the caller are then unchanged.
    if (!result)
        throw codecFailure("Platform::Imaging::readHeaderFile", "Media::ImageService::readSize", result, path);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
}

void ImageService::saveToFile(const wchar_t* path, const void* pixels, uint32_t width, uint32_t height,
                              uint32_t stride, const ImageFormat& sourceFormat, ImageFormat& containerFormat,
                              const wchar_t* const* optionNames, const float* optionValues)
{
    constexpr const char* Place = "Media::ImageService::saveToFile";
    constexpr const char* Call = "Platform::Imaging::encodeFile";
    // The container is read out of containerFormat at the start, because the same variable
    // receives the pixel format at the end.
    Platform::Imaging::Container container;
    if (containerFormat == ImageFormat::ContainerPng)
        container = Platform::Imaging::Container::Png;
    else if (containerFormat == ImageFormat::ContainerJpeg)
        container = Platform::Imaging::Container::Jpeg;
    else
        throw System::makeCallException(Call, Place, "no encoder for this container format", path);
    PixelLayout source;
    if (!layoutOf(sourceFormat, source))
        throw System::makeCallException(Call, Place, "no pixel layout for the source format", path);
    // Each layout accepted above has four bytes a pixel, hence width * 4 for the shortest row.
    if (!pixels || width == 0 || height == 0 || stride < width * 4)
        throw System::makeCallException(Call, Place, "no pixels, a side of 0 or a stride shorter than a row", path);
    // Stays at -1 when no quality was given. Only the first option is looked at, so ImageQuality
    // in a later place has no effect.
    float quality = -1;
    if (optionNames && optionValues && optionNames[0] && std::wstring(optionNames[0]) == L"ImageQuality")
        quality = optionValues[0];

    auto result = Platform::Imaging::encodeFile(System::toLocalPath(path ? path : L""), container, pixels,
                                                static_cast<int>(width), static_cast<int>(height), stride, source, quality);
    if (!result)
        throw codecFailure(Call, Place, result, path);
    // Written only after a successful encode; when a failure is thrown, the caller's variable
    // still names the container.
    containerFormat = Platform::Imaging::encodedLayout(container, source) == PixelLayout::Bgra ? ImageFormat::Pixel32bppBGRA
                                                                                               : ImageFormat::Pixel24bppBGR;
}

std::unique_ptr<Platform::Draw::Bitmap> ImageService::loadFromResource(const wchar_t* name, Platform::Draw::Target*)
{
    return decodeResource(name ? name : L"", "Media::ImageService::loadFromResource");
}

std::unique_ptr<Platform::Draw::Bitmap> ImageService::loadFromResource(int identifier, Platform::Draw::Target*)
{
    // Numbers share the table with names: identifier 7 is looked up as "#7", so it must have been
    // registered in that form, without leading zeros.
    return decodeResource(L"#" + std::to_wstring(identifier), "Media::ImageService::loadFromResource");
}

} // namespace Media
