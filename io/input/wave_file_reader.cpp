#include "io/input/wave_file_reader.h"
#include "io/input/audio_reading.h"
#include "io/input/riff_file.h"

#include "core/failure.h"
#include "core/log.h"
#include "media/audio_buffer.h"
#include "platform/os/file_mapping.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

namespace Plugin {

using Media::fourCC;
using Media::RiffChunk;

namespace {
constexpr uint16_t TagMpeg = 0x0050;       // layers I and II
constexpr uint16_t TagMpegLayer3 = 0x0055;
} // namespace

class WaveFileReader::WavFileInput::FileParse {
public:
    explicit FileParse(WavFileInput& input) : input_(input) {}
    // False when the file has no audio to read; throws for a file that is no WAV file.
    bool open(const std::wstring& path);

private:
    WavFileInput& input_;
    System::File file_;
};

bool WaveFileReader::WavFileInput::FileParse::open(const std::wstring& path)
{
    constexpr const char* place = "Plugin::WaveFileReader::WavFileInput::FileParse::open";
    file_.open(path.c_str(), System::File::ModeRead);
    Media::RiffFile riff(file_);
    RiffChunk body, fmt, data;
    if (!riff.getRiffChunk(fourCC("WAVE"), body))
        throw System::makeException(place, "WAVE chunk not found.", nullptr);
    if (!riff.findChunk(body, fourCC("fmt "), fmt))
        throw System::makeException(place, "fmt chunk not found.", nullptr);
    if (fmt.size > 0xFFFF) {
        System::Log::info(place, "invalid wav fmt size.");
        return false;
    }
    if (fmt.size < 16)
        return false;
    System::DataBuffer& format = input_.audioDecoder.sourceFormat;
    format.allocMemory(uint32_t(fmt.size));
    riff.read(fmt.start, format.data, uint32_t(fmt.size));
    // The data chunk may come before the format.
    body.rewind();
    if (!riff.findChunk(body, fourCC("data"), data))
        throw System::makeException(place, "data chunk not found.", nullptr);
    input_.dataStart = data.start;
    input_.dataSize = data.size;

    System::WaveFormatEx wave;
    std::memcpy(&wave, format.data, std::min<uint32_t>(format.size, sizeof wave));
    input_.bitsPerSample = wave.wBitsPerSample;
    input_.sampleRate = int32_t(std::min<uint32_t>(wave.nSamplesPerSec, 0x7FFFFFFF));
    input_.channelCount = wave.nChannels;
    const uint32_t frameBytes = uint32_t(wave.nChannels) * wave.wBitsPerSample / 8;
    input_.blockAlign = wave.nBlockAlign ? wave.nBlockAlign : frameBytes;
    input_.bytesPerSecond = wave.nAvgBytesPerSec ? wave.nAvgBytesPerSec : frameBytes * wave.nSamplesPerSec;
    if (!input_.blockAlign || !input_.bytesPerSecond)
        return false;

    if (uint64_t(input_.bytesPerSecond) == uint64_t(input_.blockAlign) * wave.nSamplesPerSec) {
        // A file cut inside a sample frame is read up to the last whole one.
        if (data.cut)
            input_.dataSize -= input_.dataSize % input_.blockAlign;
        input_.audioSampleCount = int64_t(input_.dataSize / input_.blockAlign);
        // One cut short keeps the length its header gives: the rest is
        // missing. Cut short is a file whose RIFF header agrees that the
        // data runs that far; sizes never filled in (written to a pipe) or
        // that disagree (a damaged header) are no length.
        uint32_t riffSize = 0;
        riff.read(4, &riffSize, 4);
        const bool agreed = riffSize != 0xFFFFFFFF && data.storedSize != 0xFFFFFFFF &&
                            uint64_t(riffSize) + 8 >= data.start + data.storedSize;
        if (data.cut && agreed && input_.audioSampleCount > 0) {
            input_.samplesHeld = input_.audioSampleCount;
            input_.audioSampleCount = int64_t(data.storedSize / input_.blockAlign);
            System::Log::warn(place, L"the file is cut short: it holds %lld of %lld sample frames [%s]",
                              (long long)input_.samplesHeld, (long long)input_.audioSampleCount, path.c_str());
        }
    } else {
        // A compressed stream: its stored length, else whole blocks of samples,
        // else the length the average byte rate gives.
        input_.samplesPerBlock = Plugin::samplesPerBlock(format.data, format.size);
        const uint64_t blocks = input_.dataSize / input_.blockAlign;
        RiffChunk fact;
        uint32_t stored = 0;
        body.rewind();
        if (riff.findChunk(body, fourCC("fact"), fact) && fact.size >= 4)
            riff.read(fact.start, &stored, 4);
        if (input_.samplesPerBlock) {
            const uint64_t whole = blocks * input_.samplesPerBlock;
            // The stored length, unless it claims more than the data holds.
            input_.audioSampleCount = int64_t(stored && stored <= whole + input_.samplesPerBlock ? stored : whole);
        } else {
            input_.audioSampleCount =
                stored ? int64_t(stored)
                       : sampleCountOf(double(input_.dataSize) * wave.nSamplesPerSec / input_.bytesPerSecond);
        }
    }
    input_.flags |= FlagAudio;
    return true;
}

WaveFileReader::WaveFileReader()
{
    name = L"Wave File Reader";
    fileFilter = std::wstring(L"WavFile (*.wav)\0*.wav\0", 22);
    capability = CapabilityAudio;
}

std::shared_ptr<InputFile> WaveFileReader::openFile(const std::wstring& path, int track)
{
    try {
        auto file = std::make_shared<WavFileInput>();
        if (!WavFileInput::FileParse(*file).open(path))
            return nullptr;
        if (file->audioSampleCount <= 0)
            return nullptr;
        if (!acceptAudio(*file, file->audioDecoder, file->audioDecoding, "Plugin::WaveFileReader::openFile",
                         &file->widenedFrom)) {
            // Given all the same with why its sound is left out (a format
            // refused), so that the user is told that rather than a failed read.
            file->flags &= ~InputFile::FlagAudio;
            return file->soundNotRead ? file : nullptr;
        }
        if (!file->audioDecoding) {
            // Stored samples are read by whole sample frames of the stored format.
            const uint32_t storedBits = file->widenedFrom ? file->widenedFrom : uint32_t(file->bitsPerSample);
            file->blockAlign = uint32_t(file->channelCount) * storedBits / 8;
            file->samplesPerBlock = 1;
        }
        file->audioFile.open(path.c_str(), System::File::ModeRead);
        file->mapStereoPcm16();
        uint16_t formatTag = 0;
        std::memcpy(&formatTag, file->audioDecoder.sourceFormat.data, sizeof formatTag);
        if (file->audioDecoding && (formatTag == TagMpeg || formatTag == TagMpegLayer3) &&
            findMpegAudioFrames(file->audioFile, file->dataStart, file->dataSize, file->mpegFrames) &&
            file->mpegFrames.sampleRate != uint32_t(file->sampleRate))
            file->mpegFrames = MpegAudioFrames{}; // frames of another stream than the header's
        return file;
    } catch (const std::exception&) {
        return nullptr; // the report has logged the failure
    }
}

WaveFileReader::WavFileInput::WavFileInput() = default;
WaveFileReader::WavFileInput::~WavFileInput() = default;

uint32_t WaveFileReader::WavFileInput::readSource(uint8_t* out, uint32_t size)
{
    if (continuePosition >= dataSize)
        return 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(size, dataSize - continuePosition));
    audioFile.seek(int64_t(dataStart + continuePosition));
    audioFile.readBlock(out, int(n));
    continuePosition += n;
    return n;
}

uint32_t WaveFileReader::WavFileInput::readWidened(float* out, uint32_t count)
{
    // A piece at a time through a buffer of whole values: 64-bit values take
    // twice the room of the floats they become.
    const uint32_t width = widenedFrom / 8;
    constexpr uint32_t pieceValues = 16384;
    widenBytes_.resize(size_t(pieceValues) * width);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t wanted = std::min(count - done, pieceValues);
        const uint32_t got = readSource(widenBytes_.data(), wanted * width) / width;
        widenToFloat(widenBytes_.data(), out + done, got, widenedFrom);
        done += got;
        if (got < wanted)
            break;
    }
    return done;
}

void WaveFileReader::WavFileInput::mapStereoPcm16()
{
    // Frames are read as 16-bit values in place: the data must start on an even byte.
    if (audioDecoding || widenedFrom || audioFormatTag != int32_t(Media::WaveFormatPcm) || bitsPerSample != 16 ||
        channelCount != 2 || sampleRate <= 0 || dataStart % 2 != 0 ||
        dataSize < uint64_t(sampleRate) * 4)
        return;
    auto view = std::make_shared<Platform::Os::FileMapping>();
    // Mapped only while the file holds all of the data it declares.
    if (audioFile.map(*view, dataStart, dataSize))
        dataView = std::move(view);
}

bool WaveFileReader::WavFileInput::lendMapped(int block, Media::AudioBlockBuffer& out) const
{
    if (!dataView || block < 0)
        return false;
    const uint64_t bytes = uint64_t(sampleRate) * 4;
    const uint64_t from = uint64_t(block) * bytes;
    if (from > dataView->size() || bytes > dataView->size() - from)
        return false;
    // A file that shrank since it was opened is read instead (the view may
    // show zeros where it lost pages); the pages are brought in here, on the
    // loading thread.
    try {
        if (audioFile.getSize() < dataStart + from + bytes)
            return false;
    } catch (const std::exception&) {
        return false;
    }
    if (!dataView->populate(from, bytes))
        return false;
    const auto* frames = reinterpret_cast<const int16_t*>(dataView->data() + from);
    out.lendPcm16(frames, uint32_t(sampleRate), std::shared_ptr<const void>(dataView, frames));
    return true;
}

std::shared_ptr<Media::AudioBlockBuffer> WaveFileReader::WavFileInput::readAudio(int block)
{
    auto out = std::make_shared<Media::AudioBlockBuffer>();
    return readAudioInto(block, *out, false) ? out : nullptr;
}

bool WaveFileReader::WavFileInput::readAudioInto(int block, Media::AudioBlockBuffer& out, bool keepPcm16)
{
    // A mapped second takes no read: no lock either.
    if (keepPcm16 && lendMapped(block, out))
        return true;
    throwIfPastHeldSound(*this, block);
    std::lock_guard lock(readMutex_);
    if (!audioFile.isOpen())
        return false;
    // The stored bytes of one second go through a buffer of the calling
    // thread: no lock is shared with reads of other files.
    thread_local Media::RawAudioBuffer raw;
    raw.formatTag = uint32_t(audioFormatTag);
    raw.bitsPerSample = uint32_t(bitsPerSample);
    raw.channels = channelCount;
    const uint32_t frameBytes = uint32_t(channelCount * bitsPerSample / 8);
    const uint32_t bytes = frameBytes * uint32_t(sampleRate);
    raw.buffer.allocMemory(bytes);
    raw.sampleCount = sampleRate;
    uint8_t* data = static_cast<uint8_t*>(raw.buffer.data);

    uint64_t skipBytes = 0;
    if (!(audioDecoding && block == lastBlock + 1)) {
        AudioSeek seek =
            seekAudio(int64_t(block) * sampleRate, blockAlign, samplesPerBlock, bytesPerSecond, uint32_t(sampleRate));
        if (!mpegFrames.offsets.empty()) {
            uint64_t offset = 0;
            mpegFrames.seek(int64_t(block) * sampleRate, offset, seek.skipSamples);
            seek.bytePosition = offset - dataStart;
        }
        continuePosition = block < 0 ? dataSize : seek.bytePosition;
        if (audioDecoding) {
            audioDecoder.discardPending();
            skipBytes = seek.skipSamples * uint64_t(channelCount) * uint64_t(bitsPerSample / 8);
        }
    }
    lastBlock = -256; // until this block is read
    // Stored 16-bit stereo kept as it is goes straight into the block.
    if (keepPcm16 && !audioDecoding && !widenedFrom && raw.formatTag == Media::WaveFormatPcm && raw.bitsPerSample == 16 &&
        raw.channels == 2) {
        out.allocatePcm16(uint32_t(sampleRate));
        auto* frames = reinterpret_cast<uint8_t*>(out.pcm16Frames());
        const uint32_t read = readSource(frames, bytes);
        std::memset(frames + read, 0, bytes - read);
        lastBlock = block;
        return true;
    }
    uint32_t got;
    if (audioDecoding)
        got = decodeAudio(audioDecoder, data, bytes, skipBytes, [this](uint8_t* o, uint32_t n) { return readSource(o, n); });
    else if (widenedFrom)
        got = readWidened(reinterpret_cast<float*>(data), bytes / 4) * 4;
    else
        got = readSource(data, bytes);
    // Past the end of the stream the second is silence.
    std::memset(data + got, 0, bytes - got);
    lastBlock = block;
    out.assign(raw, keepPcm16);
    return true;
}

} // namespace Plugin
