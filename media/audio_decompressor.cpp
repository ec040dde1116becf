/*
 * Turns compressed audio bytes into 16-bit PCM through a platform decoder and two fixed-size
 * buffers. After open, a caller repeats insertSourceData, decode and take, with header and
 * remaining carrying the state between calls. Compressed bytes gather at the front of
 * sourceBuffer, and decode writes its output from the start of decodeBuffer. Each decode drops
 * output not yet taken, so take should drain remaining first.
 */
#include "media/audio_decompressor.h"

#include "core/failure.h"
#include "platform/codec/codec.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Media {

AudioDecompressor::AudioDecompressor() = default;
AudioDecompressor::~AudioDecompressor() = default;

bool AudioDecompressor::open()
{
    if (sourceFormat.size == 0 || !sourceFormat.data)
        return false;
    Platform::Codec::AudioFormat format;
    if (!Platform::Codec::parseAudioFormat(sourceFormat.data, sourceFormat.size, format))
        return false;
    targetFormat = System::WaveFormatEx{};
    targetFormat.wFormatTag = System::WaveFormatTagPcm;
    targetFormat.nChannels = format.channels;
    targetFormat.nSamplesPerSec = format.sampleRate;
    targetFormat.wBitsPerSample = 16;
    targetFormat.nBlockAlign = uint16_t(format.channels * 2);
    // Stereo at 44100 Hz gives a block align of 4 and 176400 bytes per second, so each buffer
    // below gets 352800 bytes.
    targetFormat.nAvgBytesPerSec = uint32_t(uint64_t(targetFormat.nBlockAlign) * format.sampleRate);
    if (!Platform::Codec::hasAudioDecoder(format.tag))
        return false;

    std::unique_ptr<Platform::Codec::AudioDecoder> stream;
    System::guardedCall("Platform::Codec::AudioDecoder::open", "Media::AudioDecompressor::open",
                        [&] { stream = Platform::Codec::AudioDecoder::open(format); });
    if (!stream)
        return false;
    const uint32_t twoSeconds = 2 * targetFormat.nAvgBytesPerSec;
    sourceBuffer.allocMemory(twoSeconds);
    decodeBuffer.allocMemory(twoSeconds);
    stream_ = std::move(stream);
    header = StreamHeader{};
    header.destinationLength = decodeBuffer.size;
    prepared = true;
    remaining = 0;
    return true;
}

void AudioDecompressor::insertSourceData(const void* bytes, uint32_t n)
{
    // The sum is 64-bit so that a huge n cannot wrap around and pass the check.
    if (uint64_t(header.sourceLength) + n > sourceBuffer.size)
        throw System::makeException("Media::AudioDecompressor::insertSourceData", "not enough source buffer.", nullptr);
    if (n)
        std::memcpy(sourceBuffer.bytes() + header.sourceLength, bytes, n);
    header.sourceLength += n;
}

void AudioDecompressor::decode()
{
    if (!prepared)
        return;
    // Cleared before the call, so if convert throws, no old output can be taken and the pending
    // source bytes stay in place.
    header.sourceLengthUsed = 0;
    header.destinationLengthUsed = 0;
    remaining = 0;
    Platform::Codec::AudioDecoder::Result result;
    System::guardedCall("Platform::Codec::AudioDecoder::convert", "Media::AudioDecompressor::decode", [&] {
        result = stream_->convert(sourceBuffer.bytes(), header.sourceLength, decodeBuffer.bytes(),
                                  header.destinationLength);
    });
    header.sourceLengthUsed = result.sourceUsed;
    header.destinationLengthUsed = result.outputUsed;
    remaining = result.outputUsed;
    uint32_t left = header.sourceLength - header.sourceLengthUsed;
    // The ranges may overlap, hence memmove: with 1000 bytes pending and 960 used, the last 40
    // move to the front.
    if (left && header.sourceLengthUsed)
        std::memmove(sourceBuffer.bytes(), sourceBuffer.bytes() + header.sourceLengthUsed, left);
    header.sourceLength = left;
    // Tested after the bookkeeping, so output produced before the error can still be taken and
    // consumed bytes are not fed again.
    if (result.error) {
        const std::string reason =
            Platform::Codec::errorText(result.error) + " (error " + std::to_string(result.error) + ")";
        throw System::makeCallException("Platform::Codec::AudioDecoder::convert", "Media::AudioDecompressor::decode",
                                        reason.c_str());
    }
}

uint32_t AudioDecompressor::take(void* out, uint32_t wanted)
{
    uint32_t n = std::min(remaining, wanted);
    // The read position counts back from the end: 4096 bytes decoded with 1096 remaining starts at
    // offset 3000.
    if (n)
        std::memcpy(out, decodeBuffer.bytes() + (header.destinationLengthUsed - remaining), n);
    remaining -= n;
    return n;
}

void AudioDecompressor::discardPending()
{
    header.sourceLength = 0;
    remaining = 0;
    if (prepared)
        System::guardedCall("Platform::Codec::AudioDecoder::reset", "Media::AudioDecompressor::discardPending",
                            [&] { stream_->reset(); });
}

} // namespace Media
