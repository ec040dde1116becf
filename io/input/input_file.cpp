/*
 * Gives a reader its default behaviour. readVideo and readAudio throw until overridden, while
 * readPicture and readAudioInto are built on them, so overriding the first pair serves the second
 * too.
 */
#include "io/input/input_file.h"

#include "core/failure.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"

#include <cmath>

namespace Plugin {

InputFile::~InputFile() = default;

std::shared_ptr<Media::ImageBuffer> InputFile::readVideo(int frame)
{
    throw System::makeException("Plugin::InputFile::readVideo", "not implement.", nullptr);
}

std::shared_ptr<Media::ImageBuffer> InputFile::readPicture(int frame)
{
    return readVideo(frame);
}

std::shared_ptr<Media::AudioBlockBuffer> InputFile::readAudio(int block)
{
    throw System::makeException("Plugin::InputFile::readAudio", "not implement.", nullptr);
}

bool InputFile::readAudioInto(int block, Media::AudioBlockBuffer& out, bool)
{
    std::shared_ptr<Media::AudioBlockBuffer> read = readAudio(block);
    if (!read)
        return false;
    // A count of one means nobody else holds the block, so its contents can be swapped out.
    // Swapping a shared block would change it under its other holders.
    if (read.use_count() == 1) {
        out.swap(*read);
    } else {
        out.allocate(read->samples, read->channels);
        out.copyFrom(0, *read, 0, read->samples);
    }
    return true;
}

int InputFile::timeToFrame(double seconds)
{
    const double last = frameCount > 0 ? frameCount - 1 : 0;
    const double frame = scale ? seconds * rate / scale : 0;
    // Not-a-number and negative times give the first frame.
    if (!(frame > 0))
        return 0;
    const double rounded = std::round(frame);
    // Limited before the conversion, as a huge time would not fit an int. At 30000/1001 with 30
    // frames, 1 s gives 29.97, rounded to 30, then limited to 29.
    return int(rounded > last ? last : rounded);
}

} // namespace Plugin
