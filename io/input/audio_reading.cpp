/*
 * Decides whether a stored sound format can be delivered, and turns its bytes into one-second
 * blocks. acceptAudio comes first, because it fills the file fields that beginAudioBlock copies
 * into the scratch header and sizes the memory by. For compressed sound, samplesPerBlock and
 * seekAudio give the source block to start at, decodeAudio fills the scratch memory through the
 * caller's source function, and makeAudioBlock makes the block from it. seekAudio counts what to
 * drop in samples while decodeAudio takes it in bytes, so the caller converts. The decoder holds
 * unused input and output between calls, which lets one block go on where the last ended.
 */
#include "io/input/audio_reading.h"

#include "core/failure.h"
#include "core/log.h"
#include "io/input/input_file.h"
#include "media/audio_buffer.h"
#include "media/audio_decompressor.h"
#include "platform/codec/codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace Plugin {

namespace {
// Format tags whose block layout samplesPerBlock works out itself.
constexpr uint16_t TagMsAdpcm = 0x0002;
constexpr uint16_t TagALaw = 0x0006;
constexpr uint16_t TagMuLaw = 0x0007;
constexpr uint16_t TagImaAdpcm = 0x0011;
} // namespace

bool acceptAudio(InputFile& file, Media::AudioDecompressor& decoder, bool& decoding, const char* place,
                 uint32_t* widenedFrom)
{
    if (widenedFrom)
        *widenedFrom = 0;
    // A sound track the reader leaves out is said so where the user looks.
    constexpr const wchar_t* NotSupported = L"音声の形式には対応していません";
    Platform::Codec::AudioFormat format;
    if (!Platform::Codec::parseAudioFormat(decoder.sourceFormat.data, decoder.sourceFormat.size, format)) {
        System::Log::info(place, "audio format not supported. (format size %u)", decoder.sourceFormat.size);
        file.soundNotRead = NotSupported;
        return false;
    }
    // Working copies: a decoder replaces them with its output format below, while refuse still
    // logs the stored one from format.
    uint32_t tag = format.tag, bits = format.bitsPerSample, channels = format.channels, rate = format.sampleRate;
    // What the stored format is, for the log line of a refusal.
    auto refuse = [&](const char* reason) {
        System::Log::info(place, "audio format not supported. (%s: format tag 0x%04X, %u channels, %u bits, %u Hz)",
                          reason, unsigned(format.tag), unsigned(format.channels), unsigned(format.bitsPerSample),
                          unsigned(format.sampleRate));
        file.soundNotRead = NotSupported;
        return false;
    };
    decoding = tag != System::WaveFormatTagPcm && tag != System::WaveFormatTagIeeeFloat;
    if (decoding) {
        // No decoder for the tag: its bytes are not samples, so the file has no audio.
        if (!decoder.open())
            return refuse("no decoder");
        tag = decoder.targetFormat.wFormatTag;
        bits = decoder.targetFormat.wBitsPerSample;
        channels = decoder.targetFormat.nChannels;
        rate = decoder.targetFormat.nSamplesPerSec;
    }
    // 8-bit PCM fits none of the three cases and is refused; 32-bit PCM and 64-bit float pass when
    // the caller gave widenedFrom, which tells that it will widen them.
    const bool pcm = tag == System::WaveFormatTagPcm && (bits == 16 || bits == 24);
    const bool floats = tag == System::WaveFormatTagIeeeFloat && bits == 32;
    const bool wide = widenedFrom && !decoding &&
                      ((tag == System::WaveFormatTagPcm && bits == 32) ||
                       (tag == System::WaveFormatTagIeeeFloat && bits == 64));
    if (!(pcm || floats || wide))
        return refuse("sample format");
    if (channels < 1 || channels > 2)
        return refuse("channels");
    // The limit also keeps the block size in 32 bits: 768000 Hz in stereo 32-bit float is
    // 6,144,000 bytes.
    if (rate < 1 || rate > uint32_t(SampleRateMax))
        return refuse("sample rate");
    // Set after the last check, so widenedFrom stays 0 for a refused format.
    if (wide) {
        *widenedFrom = bits;
        tag = System::WaveFormatTagIeeeFloat;
        bits = 32;
    }
    file.audioFormatTag = int32_t(tag);
    file.bitsPerSample = int32_t(bits);
    file.channelCount = int32_t(channels);
    file.sampleRate = int32_t(rate);
    return true;
}

void widenToFloat(const uint8_t* in, float* out, uint32_t count, uint32_t storedBits)
{
    if (storedBits == 32) {
        // Each value is read before its place is written, so in may be out.
        for (uint32_t i = 0; i < count; ++i) {
            int32_t v;
            std::memcpy(&v, in + size_t(i) * 4, 4);
            // Scales to -1 .. 1: -2147483648 gives -1.0 and 1073741824 gives 0.5.
            out[i] = float(v) * (1.0f / 2147483648.0f);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            double v;
            std::memcpy(&v, in + size_t(i) * 8, 8);
            // Past float's range is infinity, as the processor rounds it.
            constexpr float infinity = std::numeric_limits<float>::infinity();
            // The range is tested first because converting a double beyond float's range is
            // undefined in C++. NaN is let through by name, since it fails every comparison and
            // would otherwise end as minus infinity.
            if (std::isnan(v) || std::fabs(v) <= double(std::numeric_limits<float>::max()))
                out[i] = float(v);
            else
                out[i] = v > 0 ? infinity : -infinity;
        }
    }
}

int64_t sampleCountOf(double samples)
{
    // NaN and negative counts are none; 2^62 is far past any real stream.
    constexpr double Max = 4611686018427387904.0;
    // The cap comes before the cast, because converting a double that int64_t cannot hold is
    // undefined.
    return samples > 0 ? int64_t(std::min(samples, Max)) : 0;
}

// Tries the count stored in the format first, then the layout of the known tags, then the average
// byte rate. 0 makes seekAudio fall back to a position in proportion.
uint32_t samplesPerBlock(const void* bytes, uint32_t size)
{
    Platform::Codec::AudioFormat f;
    if (!Platform::Codec::parseAudioFormat(bytes, size, f) || !f.blockAlign || !f.channels)
        return 0;
    const uint32_t block = f.blockAlign, channels = f.channels;
    if (f.tag == TagMsAdpcm || f.tag == TagImaAdpcm) {
        // ADPCM formats carry their samples per block in the first two extra bytes; a stored 0
        // counts as missing.
        if (f.extraSize >= 2) {
            uint16_t stored;
            std::memcpy(&stored, f.extra, 2);
            if (stored)
                return stored;
        }
        // The count the block layout gives: a header per channel, then 4-bit samples.
        if (f.tag == TagMsAdpcm && block >= 7 * channels)
            return (block - 7 * channels) * 2 / channels + 2;
        // A mono IMA block of 1024 bytes gives (1024 - 4) * 2 + 1 = 2041: the header itself holds
        // one sample. For MS ADPCM it holds two, so a stereo block of 1024 gives 1010 * 2 / 2 + 2
        // = 1012.
        if (f.tag == TagImaAdpcm && block >= 4 * channels)
            return (block - 4 * channels) * 2 / channels + 1;
        return 0;
    }
    if (f.tag == TagALaw || f.tag == TagMuLaw)
        return block / channels;
    // A constant-rate format whose stored numbers divide exactly.
    const uint64_t product = uint64_t(f.sampleRate) * block;
    // At 8000 Hz, 65-byte blocks and 1625 bytes per second give exactly 320. A remainder means
    // that the byte rate is rounded, so no count is claimed.
    if (f.averageBytesPerSecond && product % f.averageBytesPerSecond == 0)
        return uint32_t(std::min<uint64_t>(product / f.averageBytesPerSecond, 0xFFFFFFFFu));
    return 0;
}

AudioSeek seekAudio(int64_t sample, uint32_t blockAlign, uint32_t samplesPerBlock, double bytesPerSecond,
                    uint32_t sampleRate)
{
    AudioSeek seek;
    if (sample <= 0 || !blockAlign)
        return seek;
    // With 1012 samples in blocks of 1024 bytes, sample 44100 lies in block 43: byte 44032, and
    // 44100 - 43516 = 584 samples to drop.
    if (samplesPerBlock) {
        const uint64_t block = uint64_t(sample) / samplesPerBlock;
        seek.bytePosition = block * blockAlign;
        seek.skipSamples = uint64_t(sample) - block * samplesPerBlock;
        return seek;
    }
    if (sampleRate && bytesPerSecond > 0) {
        // The floor keeps the position on a block boundary, where decoding can start. One second
        // in at 16000 bytes per second with 417-byte blocks is block 38, byte 15846.
        const double blocks = std::floor(double(sample) * bytesPerSecond / sampleRate / blockAlign);
        seek.bytePosition = uint64_t(std::min(blocks, 1e15)) * blockAlign;
    }
    return seek;
}

void throwIfPastHeldSound(const InputFile& file, int block)
{
    // A negative samplesHeld means that the file is not known to be cut. The rate must be
    // positive, as the message divides by it.
    if (file.samplesHeld < 0 || block < 0 || file.sampleRate <= 0)
        return;
    const int64_t first = int64_t(block) * file.sampleRate, end = first + file.sampleRate;
    // At 48000 Hz with 100000 samples held, block 1 ends at 96000 and passes, while block 2 ends
    // at 144000 and throws. A block starting past the header's length does not throw.
    if (first < file.audioSampleCount && end > file.samplesHeld) {
        // Not logged here: the sound's road tells of the file once.
        char text[160];
        std::snprintf(text, sizeof text, "the file is cut short: second %d lies past the %.3f s it holds of %.3f s",
                      block, double(file.samplesHeld) / file.sampleRate, double(file.audioSampleCount) / file.sampleRate);
        throw System::Exception(text);
    }
}

void beginAudioBlock(Cache::AudioScratchBuffer& scratch, const InputFile& file)
{
    scratch.header.formatTag = uint32_t(file.audioFormatTag);
    scratch.header.sampleRate = uint32_t(file.sampleRate);
    scratch.header.bitsPerSample = uint32_t(file.bitsPerSample);
    scratch.header.channels = uint32_t(file.channelCount);
    const uint32_t bytes = uint32_t(file.channelCount * file.bitsPerSample / 8) * uint32_t(file.sampleRate);
    scratch.memory.allocMemory(bytes);
    std::memset(scratch.memory.data, 0, bytes);
}

uint32_t decodeAudio(Media::AudioDecompressor& decoder, uint8_t* out, uint32_t size, uint64_t& skipBytes,
                     const SourceReader& source)
{
    // Each turn either takes decoded bytes or, when none remain, feeds the decoder and decodes
    // again. Dropped bytes do not advance written, so the next bytes taken overwrite them.
    uint32_t written = 0;
    while (written < size) {
        if (decoder.remaining) {
            if (skipBytes) {
                // Dropped bytes pass through the free part of the output.
                skipBytes -= decoder.take(out + written, uint32_t(std::min<uint64_t>(skipBytes, size - written)));
                continue;
            }
            written += decoder.take(out + written, size - written);
            continue;
        }
        // New source bytes go behind those the decoder has not used yet. With the buffer full the
        // source is not asked, and decode runs on what is there.
        const uint32_t room = decoder.sourceBuffer.size - decoder.header.sourceLength;
        const uint32_t got = room ? source(decoder.sourceBuffer.bytes() + decoder.header.sourceLength, room) : 0;
        decoder.header.sourceLength += got;
        decoder.decode();
        // Nothing decoded and nothing more to give: the end of the source, or
        // bytes the decoder cannot use.
        if (!decoder.remaining && !got)
            break;
    }
    return written;
}

std::shared_ptr<Media::AudioBlockBuffer> makeAudioBlock(Cache::AudioScratchBuffer& scratch)
{
    Media::RawAudioBuffer raw;
    raw.formatTag = scratch.header.formatTag;
    raw.bitsPerSample = scratch.header.bitsPerSample;
    raw.channels = int32_t(scratch.header.channels);
    // The raw buffer borrows the scratch memory for the conversion instead of a copy.
    struct Borrow {
        // Swaps the two buffers when made and back when destroyed, so the scratch buffer has its
        // memory again even if making the block throws. It must be declared after raw, so that it
        // is destroyed first.
        System::AlignedBuffer& a;
        System::AlignedBuffer& b;
        Borrow(System::AlignedBuffer& a, System::AlignedBuffer& b) : a(a), b(b) { swap(); }
        ~Borrow() { swap(); }
        void swap()
        {
            std::swap(a.data, b.data);
            std::swap(a.capacity, b.capacity);
            std::swap(a.size, b.size);
        }
    } borrow(raw.buffer, scratch.memory);
    // Counted from the borrowed size, so it must follow the swap: 192000 bytes of 16-bit stereo
    // are 48000 sample frames.
    raw.sampleCount = int32_t(raw.buffer.size / (raw.bitsPerSample / 8 * uint32_t(raw.channels)));
    return std::make_shared<Media::AudioBlockBuffer>(raw);
}

} // namespace Plugin
