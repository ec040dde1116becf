#pragma once
// An opened media file: what a reader found in it, and its frames and
// one-second audio blocks on request. Held by shared pointers: the input
// service's open-file cache, the pre-load caches and the media objects share
// one opened file.
#include <cstdint>
#include <memory>

namespace Media {
class AudioBlockBuffer;
class ImageBuffer;
} // namespace Media

namespace Plugin {

class InputPlugin;

class InputFile {
public:
    // Bits of flags.
    static constexpr uint32_t FlagVideo = 1;
    static constexpr uint32_t FlagAudio = 2;
    static constexpr uint32_t FlagMultiTrack = 4; // the track counts are meaningful
    static constexpr uint32_t FlagTimeToFrame = 8; // the reader converts times to frames itself

    InputFile() = default;
    virtual ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The picture of a frame in pixelFormat; null when the file has no open
    // video. The base throws "not implement.".
    virtual std::shared_ptr<Media::ImageBuffer> readVideo(int frame);
    // The picture of a frame as the image cache keeps it: readVideo's, but
    // a reader may leave a large still picture undecoded until its upload
    // (Media::ImageBuffer::deferred). The base gives readVideo's.
    virtual std::shared_ptr<Media::ImageBuffer> readPicture(int frame);
    // Samples block × sampleRate to (block + 1) × sampleRate − 1, padded with
    // silence past the end; null when the file has no open audio. The base
    // throws "not implement.".
    virtual std::shared_ptr<Media::AudioBlockBuffer> readAudio(int block);
    // The same block written into out, whose arrays a reader may reuse; false
    // (out unspecified) where readAudio gives null. With keepPcm16 a reader may
    // leave 16-bit stereo PCM as it is stored (a pcm16 block). The base takes
    // readAudio's block, or a copy of it when someone else holds it too.
    virtual bool readAudioInto(int block, Media::AudioBlockBuffer& out, bool keepPcm16);
    // The frame shown at a time: seconds × rate / scale rounded (halves away
    // from zero), limited to 0 .. frameCount − 1.
    virtual int timeToFrame(double seconds);

    InputPlugin* reader = nullptr; // set by the input service when it opens the file
    uint32_t flags = 0;
    int32_t frameCount = 0;
    int32_t pixelFormat = 0; // the DXGI number of the pictures readVideo returns
    int32_t width = 0;
    int32_t height = 0;
    uint32_t rate = 0; // frames per second = rate / scale
    uint32_t scale = 0;
    int32_t videoTrackCount = 0;
    int64_t audioSampleCount = 0; // sample frames at sampleRate
    int32_t audioFormatTag = 0;   // 1 PCM, 3 float
    int32_t bitsPerSample = 0;    // 16 or 24 with PCM, 32 with float
    int32_t channelCount = 0;
    int32_t sampleRate = 0;
    int32_t audioTrackCount = 0;
    // Why a sound track the file holds is not read (a key of the Message
    // table: variable-rate sound in an AVI); null when none is left out.
    const wchar_t* soundNotRead = nullptr;
    // A file shorter than its header says (cut short): the frames and sample
    // frames its data holds, fewer than frameCount and audioSampleCount, which
    // keep the header's lengths; a frame or a second read past them fails
    // (as a damaged one does). -1: the file holds all it declares.
    int32_t framesHeld = -1;
    int64_t samplesHeld = -1;
    bool cutShort() const { return framesHeld >= 0 || samplesHeld >= 0; }
    // Why a picture track the file holds is not read (a key of the Message
    // table: a damaged picture header, a picture format no decoder reads);
    // null when none is left out.
    const wchar_t* pictureNotRead = nullptr;
};

} // namespace Plugin
