/*
 * Presents a still picture as a video of one frame. Opening asks the image service for the size
 * alone; the pixels are decoded when readVideo or readPicture is called, and both hand their
 * decoder call to read. There the file's stamp is compared with the one kept from an earlier data
 * failure, and a match rethrows that failure without decoding. The reader shares its record of
 * failures with the files it opens, so a failure met through one of them also answers for another
 * of the same path.
 */
#include "io/input/image_file_reader.h"

#include "core/failure.h"
#include "core/text.h"
#include "media/image_buffer.h"
#include "media/image_service.h"
#include "platform/os/file.h"
#include "platform/os/waits.h"

#include <stdexcept>
#include <unordered_map>

namespace Plugin {

struct ImageFileReader::Failures {
    // Forgotten all at once past this many.
    static constexpr size_t Max = 256;
    struct Failure {
        Platform::Os::FileStamp stamp;
        // Holds only the runtime_error part of what was caught: a repeated failure cannot be
        // caught as PictureDataError, as the first one can.
        std::runtime_error error;
    };
    Platform::Os::Mutex mutex{"the pictures that failed to read (Plugin::ImageFileReader)"};
    std::unordered_map<std::wstring, Failure> byPath;
};

namespace {
Media::ImageService& imageService()
{
    Media::ImageService* service = Media::ImageService::Get();
    if (!service)
        throw System::makeException("Plugin::ImageFileReader::openFile", "image service not ready.", nullptr);
    return *service;
}
} // namespace

ImageFileReader::ImageFileReader() : failures_(std::make_shared<Failures>())
{
    name = L"Image file reader";
    formerName = L"WIC image file reader";
    const wchar_t filter[] = L"PngFile (*.png)\0*.png\0JpegFile (*.jpg)\0*.jpg\0BmpFile (*.bmp)\0*.bmp\0"
                             L"GifFile (*.gif)\0*.gif\0";
    // The length is passed because the text contains NULs; without it the string would end after
    // "PngFile (*.png)". Only the literal's implicit NUL is left out, and c_str() supplies one
    // again.
    fileFilter = std::wstring(filter, std::size(filter) - 1);
    capability = CapabilityVideo | CapabilityImage;
}

ImageFileReader::~ImageFileReader() = default;

std::shared_ptr<InputFile> ImageFileReader::openFile(const std::wstring& path, int track)
{
    uint32_t width = 0, height = 0;
    imageService().readSize(path.c_str(), width, height);
    auto file = std::make_shared<InputImageFile>(path, failures_);
    file->flags = InputFile::FlagVideo;
    file->frameCount = 1;
    // With one frame, InputFile::timeToFrame gives 0 for any time: 5 s makes frame 5, limited to
    // frameCount - 1 = 0.
    file->rate = 1;
    file->scale = 1;
    file->pixelFormat = int32_t(Media::Format::R8G8B8A8Unorm);
    file->width = int32_t(width);
    file->height = int32_t(height);
    return file;
}

ImageFileReader::InputImageFile::InputImageFile(std::wstring path, std::shared_ptr<Failures> failures)
    : path(std::move(path)), failures_(std::move(failures))
{
}

std::shared_ptr<Media::ImageBuffer> ImageFileReader::InputImageFile::readVideo(int)
{
    return read([&] { return imageService().loadFromFile(path.c_str()); });
}

std::shared_ptr<Media::ImageBuffer> ImageFileReader::InputImageFile::readPicture(int)
{
    return read([&] { return imageService().openFromFile(path.c_str(), uint32_t(width), uint32_t(height)); });
}

std::shared_ptr<Media::ImageBuffer>
ImageFileReader::InputImageFile::read(const std::function<std::shared_ptr<Media::ImageBuffer>()>& load)
{
    // Taken before the decode: if the file is replaced meanwhile, a failure is stored with the
    // older stamp and the next read tries again.
    const Platform::Os::FileStamp stamp = Platform::Os::fileStamp(System::toLocalPath(path));
    {
        std::lock_guard lock(failures_->mutex);
        auto found = failures_->byPath.find(path);
        if (found != failures_->byPath.end()) {
            // The throw copies the error before unwinding releases the mutex, so another thread
            // may erase the entry afterwards.
            if (found->second.stamp == stamp)
                throw found->second.error;
            failures_->byPath.erase(found); // changed since: decoded again
        }
    }
    try {
        // Runs without the mutex, so a slow decode holds up no other picture. Two threads may thus
        // fail on the same path, and the later one overwrites the entry.
        return load();
    } catch (const Media::PictureDataError& e) {
        // Only a failure of the file's data: a want of memory may pass.
        std::lock_guard lock(failures_->mutex);
        if (failures_->byPath.size() >= Failures::Max)
            failures_->byPath.clear();
        failures_->byPath.insert_or_assign(path, Failures::Failure{stamp, e});
        throw;
    }
}

} // namespace Plugin
