#include "io/output/avi_file_save.h"

#include "core/failure.h"
#include "core/file.h"
#include "core/static_tables.h"
#include "core/worker_thread.h"
#include "io/output/output_host.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "platform/os/project_hold.h"
#include "platform/os/timeline.h"
#include "platform/os/waits.h"
#include "render/cache/cache_service.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <vector>

namespace Plugin {

using Platform::Gpu::Format;

namespace {
struct VideoType {
    const wchar_t* name;
    Format format;
};
// The types the settings dialog offers (the fixed table's order), then the
// 64-bit ones a stored setting may name.
const VideoType VideoTypes[] = {
    {Tables::aviVideoTypeNames[0], Format::B8G8R8X8Unorm},
    {Tables::aviVideoTypeNames[1], Format::B8G8R8A8Unorm},
    {Tables::aviVideoTypeNames[2], Format::Yuy2},
    {L"RGBA64bit(PA64)", Format::R16G16B16A16Unorm},
    {L"RGBA64bit(HF64)", Format::R16G16B16A16Float},
};
} // namespace

AviFileSave::AviFileSave()
{
    name = L"AVIファイル出力";
    fileFilter = std::wstring(L"AVI File (*.avi)") + L'\0' + L"*.avi" + L'\0' + L'\0';
    capability = CapabilityVideo | CapabilitySetting;
    settings_.addString("VideoType", &videoType, Tables::aviVideoTypeNames[0]);
    settings_.addString("AudioType", &audioType, Tables::aviAudioTypeNames[0]);
}

Format AviFileSave::videoFormatOf(const std::wstring& type)
{
    for (const VideoType& t : VideoTypes)
        if (type == t.name)
            return t.format;
    return Format::B8G8R8X8Unorm;
}

void AviFileSave::audioFormatOf(const std::wstring& type, uint16_t& tag, uint16_t& bits)
{
    const bool isFloat = type == Tables::aviAudioTypeNames[1];
    tag = isFloat ? 3 : 1;
    bits = isFloat ? 32 : 16;
}

std::shared_ptr<OutputFile> AviFileSave::createOutputFile()
{
    std::wstring path;
    if (!chooseFile(path))
        return nullptr;
    return std::make_shared<AviFileSaveFile>(path, this);
}

void AviFileSave::showSetting()
{
    std::wstring video = videoType, audio = audioType;
    if (OutputHost::get().showAviFileSaveDialog(panel ? panel->window : nullptr, video, audio)) {
        videoType = video;
        audioType = audio;
    }
}

std::wstring AviFileSave::getSettingText() { return L"Video: " + videoType + L" / Audio: " + audioType; }

void AviFileSave::attachConfig(const char* sectionName) { settings_.attach(sectionName); }

AviFileSaveFile::AviFileSaveFile(const std::wstring& fileName, AviFileSave* writer)
    : OutputFile(fileName, true), writer(writer)
{
}

namespace {
// Bytes of converted frames waiting for the file at most; 2 .. 16 frames.
constexpr uint64_t QueuedBytes = uint64_t(96) << 20;

int queueDepthFor(uint32_t frameBytes)
{
    return int(std::clamp<uint64_t>(QueuedBytes / std::max<uint32_t>(frameBytes, 1), 2, 16));
}

// Writes the chunks of each frame on a thread of its own, in the order the
// frames were handed over, so that the export thread goes on fetching and
// converting while the disk takes the frames before. A handed frame waits
// while the queue is full. The first failure stops the writing; it is thrown
// to the export thread at its next hand-over or at the end. Converted frames'
// memory goes round between the two threads.
class ChunkQueue {
public:
    ChunkQueue(AviFileWriter& avi, int depth) : avi_(avi), thread_("AviFileWrite")
    {
        thread_.semaphore.setMax(depth);
    }
    ~ChunkQueue() { thread_.stop(); }

    // Memory for the next converted frame.
    std::unique_ptr<System::AlignedBuffer> take(uint32_t bytes)
    {
        std::unique_ptr<System::AlignedBuffer> buffer;
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                buffer = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!buffer)
            buffer = std::make_unique<System::AlignedBuffer>();
        buffer->allocMemory(bytes);
        return buffer;
    }

    // One frame's chunks: the converted frame and its sound, if any.
    void put(int number, std::unique_ptr<System::AlignedBuffer> video, std::shared_ptr<Media::AudioBuffer> sound,
             uint32_t soundBytes)
    {
        throwFailure();
        auto frame = std::make_shared<Frame>(Frame{number, std::move(video), std::move(sound), soundBytes});
        thread_.request(0, [this, frame] { write(*frame); });
    }

    // Waits until every frame handed over is written; throws the failure.
    void finish()
    {
        const Platform::Os::ProjectHold::NamedWait named("the frames handed to the file (Plugin::ChunkQueue::finish)");
        thread_.wait();
        throwFailure();
    }

private:
    struct Frame {
        int number;
        std::unique_ptr<System::AlignedBuffer> video;
        std::shared_ptr<Media::AudioBuffer> sound;
        uint32_t soundBytes;
    };

    void write(Frame& frame)
    {
        if (failed_.load(std::memory_order_acquire))
            return;
        try {
            Platform::Timeline::mark("write", frame.number);
            avi_.writeVideo(frame.video->data, frame.video->size);
            if (frame.sound)
                avi_.writeAudio(frame.sound->data.data, frame.soundBytes, uint32_t(frame.sound->sampleCount));
            avi_.endFrame();
            Platform::Timeline::mark("written", frame.number);
        } catch (...) {
            failure_ = std::current_exception();
            failed_.store(true, std::memory_order_release);
        }
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(frame.video));
    }

    void throwFailure()
    {
        if (failed_.load(std::memory_order_acquire))
            std::rethrow_exception(failure_);
    }

    AviFileWriter& avi_;
    Platform::Os::Mutex mutex_{"a file writer's spare buffers (Plugin::ChunkQueue)"};
    std::vector<std::unique_ptr<System::AlignedBuffer>> spare_;
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
    Worker::WorkerThread thread_; // last: stopped before the rest goes
};
} // namespace

bool AviFileSaveFile::save()
{
    const Format videoFormat = AviFileSave::videoFormatOf(writer ? writer->videoType : L"");
    AviFileWriter::Format format;
    AviFileSave::audioFormatOf(writer ? writer->audioType : L"", format.audioTag, format.audioBits);
    Media::ImageBuffer::getBitmapInfoHeader(format.video, videoFormat, uint32_t(scene.width), uint32_t(scene.height));
    format.rate = scene.videoRate;
    format.scale = scene.videoScale;
    format.audioRate = scene.audioRate;

    System::File file;
    file.open(fileName.c_str(), System::File::ModeWrite);
    file.setWriteBuffer(1 << 20);
    // Frames go to the disk past the page cache: copying every byte into it
    // cost more processor time than converting the frame. The buffer above
    // serves where no block for that can be had.
    file.setDirectWrites(16 << 20);
    AviFileWriter avi(file, format, pieceLimit);
    Cache::FrameScratchBuffer& scratch = Cache::ScratchBuffers::exportFrameBuffer();
    {
        std::lock_guard lock(scratch.mutex);
        avi.begin(frameCount);
    }
    // Gone before the writer and the file when an exception leaves: the
    // file is then discarded, never left half written in the target's place.
    ChunkQueue chunks(avi, queueDepthFor(format.video.biSizeImage));
    bool missingFrame = false;
    for (int i = 0; i < frameCount && !cancelledBefore(startFrame + i); ++i) {
        progress.done = i;
        progress.total = frameCount;
        auto frame = getVideoFrame(startFrame + i, videoFormat, true);
        if (!frame) {
            // Its sound is not written either: the file ends in sync before it.
            missingFrame = true;
            break;
        }
        std::unique_ptr<System::AlignedBuffer> video = chunks.take(format.video.biSizeImage);
        frame->copyToBitmap(format.video, video->data, format.video.biSizeImage);
        frame.reset();
        Platform::Timeline::mark("converted", startFrame + i);
        std::shared_ptr<Media::AudioBuffer> sound = getAudioFrame(startFrame + i, format.audioTag);
        const uint32_t soundBytes = sound ? uint32_t(sound->sampleCount) * uint32_t(format.audioBits / 8) * 2 : 0;
        chunks.put(startFrame + i, std::move(video), std::move(sound), soundBytes);
    }
    chunks.finish();
    if (discard) {
        // The program ends on a signal: nothing half written stays under the name.
        file.discard();
        return true;
    }
    avi.finish();
    file.close();
    if (missingFrame)
        throw System::makeException("Plugin::AviFileSaveFile::save", "getVideo() failed.", "");
    return true;
}

} // namespace Plugin
