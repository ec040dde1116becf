/*
 * Hands a whole export to an output plug-in module and feeds it pictures and sound on request. The
 * constructor loads the module and copies its table, createOutputFile asks for the file name and
 * makes the job, and save describes the export in an OUTPUT_INFO and calls func_output, which
 * returns when the module is done. Meanwhile the module pulls its data through static callbacks;
 * these receive no job argument, so they find the job in currentExport, which save sets and
 * clears. Failures inside the data callbacks are logged and answered with empty data, and save
 * reports a failed frame afterwards.
 */
#include "io/plugin/external_output_plugin.h"

#include "core/failure.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"
#include "io/plugin/plugin_module.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "platform/os/file.h"
#include "platform/os/module.h"
#include "render/cache/cache_service.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace Plugin {

namespace {
// The job whose func_output runs; one external export at a time.
std::atomic<ExternalOutputFile*> currentExport{nullptr};

using Platform::Gpu::Format;

// The pixel format of a module's format code; false for an unknown code.
bool formatOf(uint32_t code, Format& out)
{
    // An unknown code leaves out untouched, so the caller must check the result before using the
    // format; getVideo turns false into a logged failure.
    switch (code) {
    case 0: out = Format::B8G8R8X8Unorm; return true;
    case PLUGIN_FOURCC('Y', 'U', 'Y', '2'): out = Format::Yuy2; return true;
    case PLUGIN_FOURCC('P', 'A', '6', '4'): out = Format::R16G16B16A16Unorm; return true;
    case PLUGIN_FOURCC('H', 'F', '6', '4'): out = Format::R16G16B16A16Float; return true;
    case PLUGIN_FOURCC('Y', 'C', '4', '8'): out = Format::R16G16B16A16Snorm; return true;
    default: return false;
    }
}
} // namespace

ExternalOutputPlugin::ExternalOutputPlugin(const std::wstring& path) : modulePath(path)
{
    // As copyModuleTexts needs the module handle, it is stored here, before loadPluginTable has
    // returned it.
    auto take = [this](void* loaded, const OUTPUT_PLUGIN_TABLE* source) {
        module = loaded;
        initializeExternalOutputPlugin(source);
    };
    constexpr const char* place = "Plugin::ExternalOutputPlugin::ExternalOutputPlugin";
    const char* call = "(OUTPUT_PLUGIN_TABLE * (*)())proc";
    module = loadPluginTable<OUTPUT_PLUGIN_TABLE>(modulePath, "GetOutputPluginTable", call, place, take);
}

void ExternalOutputPlugin::initializeExternalOutputPlugin(const OUTPUT_PLUGIN_TABLE* source)
{
    constexpr const char* place = "Plugin::ExternalOutputPlugin::initializeExternalOutputPlugin";
    System::guardedRead("memcpy", place, [&] { std::memcpy(&table, source, sizeof table); }, modulePath.c_str());
    copyModuleTexts(module, table, modulePath.c_str(), place, *this);
    // The filter list keeps its inner NULs; end it as the built-in writers do.
    if (fileFilter.empty() || fileFilter.back() != L'\0')
        fileFilter.push_back(L'\0');
    // The list has to end in two NULs. Text ending in "*.avi" gets one above and one here; text
    // that already ends in a NUL gets only this one.
    fileFilter.push_back(L'\0');
    capability = 0;
    if (table.flag & OUTPUT_PLUGIN_FLAG_VIDEO)
        capability |= CapabilityVideo;
    if (table.flag & OUTPUT_PLUGIN_FLAG_AUDIO)
        capability |= CapabilityAudio;
    if (table.func_config)
        capability |= CapabilitySetting;
}

std::shared_ptr<OutputFile> ExternalOutputPlugin::createOutputFile()
{
    std::wstring path;
    // When no file is chosen there is no job, and the null result tells the service to start
    // nothing.
    if (!chooseFile(path))
        return nullptr;
    // The job keeps a plain pointer to this writer, so the writer must outlive it; the service's
    // writers list holds the owning pointer.
    return std::make_shared<ExternalOutputFile>(path, this);
}

void ExternalOutputPlugin::showSetting()
{
    if (!table.func_config)
        return;
    void* owner = panel ? panel->window : nullptr;
    System::guardedCall("table.func_config", "Plugin::ExternalOutputPlugin::showSetting",
                        [&] { table.func_config(owner, module); }, information.c_str());
}

std::wstring ExternalOutputPlugin::getSettingText()
{
    if (!table.func_get_config_text)
        return {};
    constexpr const char* place = "Plugin::ExternalOutputPlugin::getSettingText";
    const char16_t* text = nullptr;
    // The pointer leads into the module's memory, so the text is copied at once and the pointer is
    // not kept.
    callModule("table.func_get_config_text", place, [&] { text = table.func_get_config_text(); },
                        information.c_str());
    return copyModuleText(text, false, place, information.c_str());
}

ExternalOutputFile::ExternalOutputFile(const std::wstring& fileName, ExternalOutputPlugin* plugin)
    : OutputFile(fileName, true), plugin(plugin)
{
}

bool ExternalOutputFile::save()
{
    constexpr const char* place = "Plugin::ExternalOutputFile::save";
    // The check must come before the cast to int32_t further down. At 48000 Hz the limit is
    // reached after about 12 hours and 25 minutes.
    if (audioSampleCount > INT32_MAX)
        throw System::makeException(place, "the export is too long for an output plug-in.",
                                    "more than 2147483647 audio samples");
    // These are starting values: the module can replace both during func_output through
    // setBufferSize.
    setVideoReadAhead(4);
    setAudioReadAhead(4);
    // This string must live until func_output has returned, because info.save_file points into it.
    const std::u16string path = toModuleText(fileName);
    OUTPUT_INFO info{};
    // Both streams are always offered, whatever the module's own table says it can write.
    info.flag = OUTPUT_PLUGIN_FLAG_VIDEO | OUTPUT_PLUGIN_FLAG_AUDIO;
    info.width = scene.width;
    info.height = scene.height;
    info.rate = scene.videoRate;
    info.scale = scene.videoScale;
    info.frame_count = frameCount;
    info.audio_rate = scene.audioRate;
    // The channel count is fixed and must agree with the 2 that getAudio puts into its header.
    info.audio_channels = 2;
    info.audio_sample_count = int32_t(audioSampleCount);
    info.save_file = path.c_str();
    info.func_get_video = &ExternalOutputFile::getVideo;
    info.func_get_audio = &ExternalOutputFile::getAudio;
    info.func_is_abort = &ExternalOutputFile::isAbort;
    info.func_set_progress = &ExternalOutputFile::setProgress;
    info.func_set_buffer_size = &ExternalOutputFile::setBufferSize;

    // The callbacks find this job only while func_output runs.
    struct Current {
        // Tying the pointer to a scope clears it on every way out of save, including an exception
        // from guardedCall, so a late callback finds no job instead of a destroyed one.
        explicit Current(ExternalOutputFile* job) { currentExport = job; }
        ~Current() { currentExport = nullptr; }
    } current(this);
    bool result = false;
    const OUTPUT_PLUGIN_TABLE& table = plugin->table;
    const std::string target = System::toLocalPath(fileName);
    // The stamp is taken before the module runs, so that a discarded export deletes the file only
    // if it has changed. An older file of the same name that the module never touched stays.
    const Platform::Os::FileStamp before = Platform::Os::fileStamp(target);
    System::guardedCall("table.func_output", place, [&] { result = table.func_output(&info); },
                        plugin->information.c_str());
    // The program ends on a signal: what the module wrote under the name goes.
    if (discard && Platform::Os::fileStamp(target) != before)
        System::File::remove(fileName.c_str());
    // A frame failed (a script stopped for its limit, a picture left out): the
    // module got an empty frame and was told to abort.
    if (const std::string stopped = frameFailure(); !stopped.empty())
        throw System::Exception(stopped);
    // The module's own answer counts only when no frame failed; a failed frame ends in the
    // exception above even if func_output returned true.
    return result;
}

void* ExternalOutputFile::getVideo(int frame, uint32_t code)
{
    constexpr const char* place = "Plugin::ExternalOutputFile::getVideo";
    // The atomic is read once, so the whole call works with the same job.
    ExternalOutputFile* job = currentExport;
    Cache::FrameScratchBuffer* scratch = nullptr;
    try {
        // Getting the buffer can throw, and at this point there is no memory to clear, so null is
        // the only answer left.
        scratch = &Cache::ScratchBuffers::exportFrameBuffer();
    } catch (const std::exception& e) {
        System::Log::error(place, "%s", e.what());
        return nullptr;
    }
    // The lock ends when this returns, yet the module receives a pointer into the buffer. The
    // picture is therefore good only until a later call fills the buffer again.
    std::lock_guard lock(scratch->mutex);
    // Room for the frame in the widest format, so that a failure still hands
    // the module a zero frame of any size it expects.
    const uint32_t widest = job ? uint32_t(job->scene.width) * uint32_t(job->scene.height) * 8 : 0;
    try {
        Format format;
        if (!job)
            throw System::makeException(place, "no export running.", "");
        if (!formatOf(code, format))
            throw System::makeFormatException(place, "invalid video format.", L"format = 0x%08X", code);
        Media::ImageBuffer::getBitmapInfoHeader(scratch->header, format, uint32_t(job->scene.width),
                                                uint32_t(job->scene.height));
        // For 1920 x 1080, widest is 16588800 bytes, so the buffer has that size even when the
        // requested format needs less.
        scratch->memory.allocMemory(std::max(scratch->header.biSizeImage, widest));
        // The module counts frames from 0 within the export: with startFrame 100, its frame 5 is
        // frame 105 of the scene.
        auto image = job->getVideoFrame(job->startFrame + frame, format, true);
        // A missing picture is turned into an exception so that it takes the same path to a zero
        // frame as the other failures.
        if (!image)
            throw System::makeException(place, "getVideo() failed.", "");
        image->copyToBitmap(scratch->header, scratch->memory.data, scratch->header.biSizeImage);
    } catch (const std::exception& e) {
        System::Log::error(place, "%s", e.what());
        // The failure may have come before the allocation above, for instance from an unknown
        // format code, so room is made here too. Taking the larger size means the buffer is not
        // reduced.
        scratch->memory.allocMemory(std::max(scratch->memory.size, widest));
        if (scratch->memory.data)
            std::memset(scratch->memory.data, 0, scratch->memory.size);
    }
    return scratch->memory.data;
}

void* ExternalOutputFile::getAudio(int start, int length, int* read, uint32_t format)
{
    constexpr const char* place = "Plugin::ExternalOutputFile::getAudio";
    ExternalOutputFile* job = currentExport;
    // The count is cleared first, so each early way out already reports no samples.
    if (read)
        *read = 0;
    Cache::AudioScratchBuffer* scratch = nullptr;
    try {
        scratch = &Cache::ScratchBuffers::exportAudioBuffer();
    } catch (const std::exception& e) {
        System::Log::error(place, "%s", e.what());
        return nullptr;
    }
    std::lock_guard lock(scratch->mutex);
    // Only the recorded size is reset here. It is the count in read, not the returned pointer,
    // that tells the module how much sound is valid.
    scratch->memory.size = 0;
    try {
        if (!job)
            throw System::makeException(place, "no export running.", "");
        if (format != 1 && format != 3)
            throw System::makeFormatException(place, "invalid audio format.", L"format = %u", format);
        Media::AudioBuffer samples;
        // A negative start is passed on as -1 instead of being added: with audioStart 48000, a
        // start of -10 would otherwise fetch sample 47990, from before the export's range. A start
        // of 100 gives 48100.
        job->getAudioSamples(samples, start < 0 ? -1 : job->audioStart + start, length, format);
        scratch->header = {format, uint32_t(job->scene.audioRate), samples.bitsPerSample, 2};
        if (samples.sampleCount > 0) {
            scratch->memory.allocMemory(samples.data.size);
            std::memcpy(scratch->memory.data, samples.data.data, samples.data.size);
        }
        // This is the number actually delivered, which the module must use in place of the length
        // it asked for.
        if (read)
            *read = samples.sampleCount;
    } catch (const std::exception& e) {
        System::Log::error(place, "%s", e.what());
        scratch->memory.size = 0;
        if (read)
            *read = 0;
    }
    return scratch->memory.data;
}

bool ExternalOutputFile::isAbort()
{
    // No job counts as an abort, and so does a failed frame: the module is told to stop,
    // func_output returns, and save can then throw the stored failure.
    ExternalOutputFile* job = currentExport;
    // Frames after the last one fetched may be drawn already: the cancel ends
    // the file after the frame that was being drawn when it was asked.
    return !job || job->cancelledBefore(job->nextFrame()) || !job->frameFailure().empty();
}

void ExternalOutputFile::setProgress(int done, int total)
{
    // The figures are stored as the module gives them, without a check against the frame count;
    // with no job running they are dropped.
    if (ExternalOutputFile* job = currentExport) {
        job->progress.done = done;
        job->progress.total = total;
    }
}

void ExternalOutputFile::setBufferSize(int video, int audio)
{
    // This overrides the read-ahead of 4 that save set before the module started, separately for
    // pictures and sound.
    if (ExternalOutputFile* job = currentExport) {
        job->setVideoReadAhead(video);
        job->setAudioReadAhead(audio);
    }
}

} // namespace Plugin
