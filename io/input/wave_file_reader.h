#pragma once
// The built-in WAV reader: PCM and float data as stored, other formats decoded
// to 16-bit PCM, delivered in one-second blocks.
#include "core/file.h"
#include "io/input/input_file.h"
#include "io/input/input_plugin.h"
#include "io/input/mpeg_audio_frames.h"
#include "media/audio_decompressor.h"
#include "platform/os/waits.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Platform::Os { class FileMapping; }

namespace Plugin {

class WaveFileReader : public InputPlugin {
public:
    WaveFileReader();
    // Null for a file that is no WAV file with readable audio (the track is ignored).
    std::shared_ptr<InputFile> openFile(const std::wstring& path, int track) override;

    class WavFileInput : public InputFile {
    public:
        class FileParse;

        WavFileInput();
        ~WavFileInput() override;

        std::shared_ptr<Media::AudioBlockBuffer> readAudio(int block) override;
        // One read of a file at a time; reads of different files run side by side.
        bool readAudioInto(int block, Media::AudioBlockBuffer& out, bool keepPcm16) override;

        System::File audioFile;
        Media::AudioDecompressor audioDecoder;
        uint64_t dataStart = 0; // file offset of the data chunk's contents
        uint64_t dataSize = 0;
        uint32_t blockAlign = 0;
        uint32_t bytesPerSecond = 0;
        uint64_t continuePosition = 0; // where a continued decode reads on, inside the data
        int lastBlock = -256;

        bool audioDecoding = false;
        uint32_t samplesPerBlock = 0; // of the compressed source; 1 for PCM and float
        MpegAudioFrames mpegFrames;   // of MPEG audio data, for jumps to whole frames
        // Bits of a stored value delivered as 32-bit float (32-bit PCM, 64-bit
        // float); 0 when values are delivered as stored.
        uint32_t widenedFrom = 0;
        // The data of a 16-bit stereo PCM file mapped at open: its whole
        // seconds are lent to pcm16 blocks from here. Null: every block is read.
        std::shared_ptr<const Platform::Os::FileMapping> dataView;

        // Maps the data of a 16-bit stereo PCM file (dataView); called once the file is open.
        void mapStereoPcm16();

    private:
        // Lends block's second of the mapped data to out; false where it is not
        // mapped whole or the file no longer holds it (then it is read).
        bool lendMapped(int block, Media::AudioBlockBuffer& out) const;
        uint32_t readSource(uint8_t* out, uint32_t size);
        // Reads and widens stored values into count floats; returns the floats written.
        uint32_t readWidened(float* out, uint32_t count);
        std::vector<uint8_t> widenBytes_;
        Platform::Os::Mutex readMutex_{"another read of the same sound file (Plugin::WaveFileReader::WavFileInput::readMutex_)"}; // the read position, decoder and lastBlock
    };
};

} // namespace Plugin
