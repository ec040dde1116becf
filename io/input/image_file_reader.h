#pragma once
// The built-in still-image reader: PNG, JPEG, BMP, GIF, TIFF and WebP pictures
// (known by their content) as one-frame video files (8-bit RGBA). Opening
// reads the header only; a read decodes the picture, which the image cache
// keeps. A picture whose data failed to decode fails again without decoding
// (nor a second report) until its file changes; one that failed for want of
// memory is decoded again at the next read.
#include "io/input/input_file.h"
#include "io/input/input_plugin.h"

#include <functional>
#include <memory>
#include <string>

namespace Plugin {

class ImageFileReader : public InputPlugin {
public:
    ImageFileReader();
    ~ImageFileReader() override;
    // Refuses (throws) what the header read refuses: the decoder's own words.
    std::shared_ptr<InputFile> openFile(const std::wstring& path, int track) override;

    // The decodes that failed, by path, with the file as it stood then.
    struct Failures;

    class InputImageFile : public InputFile {
    public:
        InputImageFile(std::wstring path, std::shared_ptr<Failures> failures);
        // The picture, whatever the frame.
        std::shared_ptr<Media::ImageBuffer> readVideo(int frame) override;
        // The same, but for a picture the device decodes straight into its
        // own: that one comes undecoded (Media::ImageService::openFromFile).
        std::shared_ptr<Media::ImageBuffer> readPicture(int frame) override;

        std::wstring path;

    private:
        // load's picture, or the failure it had before while the file is
        // unchanged.
        std::shared_ptr<Media::ImageBuffer> read(const std::function<std::shared_ptr<Media::ImageBuffer>()>& load);
        std::shared_ptr<Failures> failures_;
    };

private:
    std::shared_ptr<Failures> failures_;
};

} // namespace Plugin
