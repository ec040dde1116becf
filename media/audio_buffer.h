#pragma once
// Sound inside the program: planar float blocks (AudioBlockBuffer), the raw
// PCM bytes readers deliver (RawAudioBuffer), interleaved output in 16-bit PCM
// or float (AudioBuffer) and the timeline's waveform summary (WaveformBuffer).
//
// A block's arrays are 32-byte aligned and padded to whole groups of eight
// floats; vectorised loops may read and write that padding. A file's 16-bit
// stereo PCM may stay in a block as read (pcm16: half the bytes of floats),
// or be lent by the file's mapped bytes: readers of pcm16 frames read only the
// frames that exist, at any alignment.
#include "core/file.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Media {

// A 16-bit sample times this is the float sample (value / 32768): every reader
// of 16-bit PCM widens by it, so a 16-bit block mixes bit for bit as its float block.
constexpr float Pcm16Scale = 1.0f / 32768.0f;

constexpr uint32_t WaveFormatPcm = 1;
constexpr uint32_t WaveFormatIeeeFloat = 3;

// Interleaved PCM or float bytes as a reader delivers them.
struct RawAudioBuffer {
    System::AlignedBuffer buffer; // size: channels × (bits / 8) × samples
    uint32_t formatTag = WaveFormatPcm;
    int32_t sampleCount = 0;
    uint32_t bitsPerSample = 16;
    int32_t channels = 2;
};

class AudioBlockBuffer {
public:
    AudioBlockBuffer() = default;
    // Converts raw bytes: float 32-bit mono or stereo, PCM 16 or 24-bit mono or
    // stereo (mono PCM becomes a stereo block with equal channels). Any other
    // format throws "invalid convert audio format.".
    explicit AudioBlockBuffer(const RawAudioBuffer& raw);
    AudioBlockBuffer(const AudioBlockBuffer&) = delete;
    // The same conversion into this block, whose arrays are kept where large
    // enough. With keepPcm16, 16-bit stereo PCM is kept as it is (pcm16).
    void assign(const RawAudioBuffer& raw, bool keepPcm16 = false);
    // Exchanges the samples (arrays and counts) of two blocks.
    void swap(AudioBlockBuffer& other);
    AudioBlockBuffer& operator=(const AudioBlockBuffer&) = delete;

    // Sets the counts and (re)allocates the arrays; old samples are not kept.
    void allocate(uint32_t samples, uint32_t channels);
    // Makes this a pcm16 block of samples frames, their bytes not set (the
    // padding to a group of eight frames is zero); `second` is left as it is.
    void allocatePcm16(uint32_t samples);
    // Makes this a pcm16 block whose samples frames are bytes another owner
    // keeps (a file's mapped data), held alive by keeper: nothing is copied,
    // and `first` is let go. Read only; the next allocation ends the loan.
    void lendPcm16(const int16_t* frames, uint32_t samples, std::shared_ptr<const void> keeper);
    // Whether the frames are lent (lendPcm16).
    bool lent() const { return lentFrames_ != nullptr; }
    // A block allocated as allocate does, reusing the arrays of a block this
    // thread recycled: a frame's blocks come and go per object and frame.
    static std::unique_ptr<AudioBlockBuffer> make(uint32_t samples, uint32_t channels);
    // Keeps a finished block (a few small ones a thread) for the thread's next make.
    static void recycle(std::unique_ptr<AudioBlockBuffer> block);
    void clear();
    void clearFrom(uint32_t index);
    std::unique_ptr<AudioBlockBuffer> clone() const;
    // Copies source samples [from, to) to index onwards, cut at this block's
    // end; returns index + the samples copied.
    uint32_t copyFrom(uint32_t index, const AudioBlockBuffer& source, uint32_t from, uint32_t to);
    // Channel 0 is left, 1 right; a mono block answers its one array for both.
    // Float blocks only: a pcm16 block is read through pcm16Frames or sample.
    float* getChannel(uint32_t channel);
    const float* getChannel(uint32_t channel) const;
    // A pcm16 block's interleaved frames, left then right; lent frames are
    // read only, through the const form.
    int16_t* pcm16Frames() { return static_cast<int16_t*>(first.data); }
    const int16_t* pcm16Frames() const { return lentFrames_ ? lentFrames_ : static_cast<const int16_t*>(first.data); }
    // One sample as the float block of the same sound holds it, either form.
    float sample(uint32_t channel, uint32_t index) const;

    // 1024 magnitudes (0..32767) of the last 2048-sample window of the mono mix.
    std::vector<float> getSpectrum() const;
    // min(count, 1024) display bands (0..32767) with peak hold over the block.
    std::vector<float> getSpectrumBands(int count) const;

    // First array: the mono channel, or the right channel of a stereo block.
    System::AlignedBuffer first;
    // Second array: the left channel of a stereo block; empty in a mono block.
    System::AlignedBuffer second;
    uint32_t channels = 0;
    uint32_t samples = 0; // per channel
    // The samples are the interleaved 16-bit stereo frames of a file, in
    // `first` (value / 32768 is the float sample); `second` holds nothing.
    bool pcm16 = false;

private:
    void endLoan();

    const int16_t* lentFrames_ = nullptr;
    std::shared_ptr<const void> lentKeeper_;
};

// A pcm16 block's frames as floats: count frames to planar left and right
// arrays, value / 32768 (what a float block of the same PCM holds).
void widenPcm16Stereo(const int16_t* frames, uint32_t count, float* left, float* right);

// Interleaved samples at the edge of the program. The owner sets block align,
// format tag, bits and channels before converting.
struct AudioBuffer {
    System::AlignedBuffer data; // size: bytes written by the last conversion
    int32_t sampleCount = 0;
    int32_t blockAlign = 0;
    uint32_t formatTag = 0;
    uint32_t bitsPerSample = 0;
    uint32_t channels = 0;

    // Writes the block as 16-bit stereo (rounded to even, saturated), float
    // stereo, or a float mono sum (right + left, not halved). Other formats
    // throw "audio format not supported." and leave this buffer unchanged.
    void convertTo(const AudioBlockBuffer& block);
    // The same conversion in this buffer's format written to out, which must
    // hold the block's frames rounded up to a group of eight (the frames
    // past them are written too); this buffer's data is left alone.
    void convertTo(const AudioBlockBuffer& block, void* out) const;
};

// The timeline's waveform of a whole file: 128 columns of (min, max) bytes per
// audio block, byte b standing for the sample value b / 128 - 1.
struct WaveformBuffer {
    static constexpr uint32_t ColumnsPerBlock = 128;

    System::AlignedBuffer bytes;
    uint32_t columns = 0;

    // Room for blockCount blocks, all zero.
    void allocate(uint32_t blockCount);
    // Writes block blockIndex's columns (zeros for a null block); nothing when
    // the buffer has no room for it.
    void setBlock(const AudioBlockBuffer* block, int blockIndex);
};

} // namespace Media
