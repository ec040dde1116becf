#pragma once
// The pixels of a large still picture, decoded where they are needed. On a
// processor device whose pictures are mapped, the file is decoded straight
// into the device's working-format picture, which is kept here and lent to
// one picture buffer at a time (a picture that buffer wrote is not kept):
// the picture is then held once, on the device, and decoded once. A picture
// wanted while it is lent out, or after it was written, is decoded into
// memory once (ImageBuffer::pixels) and written from there, as any other;
// so is one of several large pictures in use together, for which the
// device's pictures would take twice the memory of their copies.
#include "platform/os/waits.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Gpu {
class Device;
class Texture;
} // namespace Platform::Gpu

namespace Media {

class ImageBuffer;

struct DeferredPixels {
    // Writes the picture's rows (its ImageBuffer's format and size, rows
    // top-down) at pitch bytes a row; throws when it cannot.
    std::function<void(uint8_t* rows, size_t pitch)> decode;

    // The rest under the mutex.
    Platform::Os::Mutex mutex{"a picture's deferred decode (Media::DeferredPixels)"};
    // The decode into memory (ImageBuffer::pixels).
    std::shared_ptr<ImageBuffer> memory;
    // The picture decoded on the device, while it holds it; the device it
    // was made on; whether a picture buffer has it.
    std::shared_ptr<Platform::Gpu::Texture> device;
    Platform::Gpu::Device* owner = nullptr;
    bool lent = false;
    // Whether the decode on the device was done (or begun): later misses
    // read the memory copy.
    bool decodedOnDevice = false;
    // Set once other large pictures are in use beside it: from the memory
    // copy from then on, the device's picture let go once it comes back.
    bool fromMemory = false;
    // A decode that failed for the file's data: its text, thrown again as a
    // PictureDataError of each caller's own without decoding (one exception
    // shared by the threads that draw the picture would be freed by
    // whichever let it go last, unordered with another's read of it).
    std::optional<std::string> failure;

    // The file the pixels are decoded from.
    std::wstring path;
    // A failure of the file's data leaves the picture out of the frame that
    // draws it (Media::PictureMemory::leftOut, with the failure's text), so
    // that the frame reports it: when it is found, and at each throw of the
    // kept failure (throwFailure, as the caller's own PictureDataError).
    void reportFailure(const std::string& what) const;
    [[noreturn]] void throwFailure() const;
};

} // namespace Media
