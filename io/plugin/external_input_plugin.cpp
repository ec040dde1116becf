/*
 * Turns a plug-in module's function table into pictures, one-second sound blocks and frame numbers
 * for the input service. The constructor loads the module and copies its table; openFile then
 * makes a file object that opens a module handle, picks the tracks, copies the formats the module
 * describes and refuses those the program cannot use. Later reads go through the copied table with
 * that handle, and each fills a shared scratch buffer from which the returned picture or block is
 * made. Files share ownership of the plug-in object, so the module outlives their handles.
 */
#include "io/plugin/external_input_plugin.h"

#include "core/failure.h"
#include "core/log.h"
#include "io/input/audio_reading.h"
#include "io/plugin/plugin_module.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "platform/os/module.h"
#include "platform/os/project_hold.h"
#include "render/cache/cache_service.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>

namespace Plugin {

namespace {
// At 8 bytes a pixel, a picture of 16384 x 16384 takes 2147483648 bytes, which still fits the
// uint32_t byte count in readVideo.
constexpr int32_t PictureSideMax = 16384;

// The pixel format a module's frame format maps to, 0 for none.
int32_t pixelFormatOf(uint32_t code, uint16_t bitCount)
{
    // Only PLUGIN_VIDEO_RGB looks at the bit count: 24 gives 88, 32 gives 87, and 16 gives 0,
    // which makes open refuse the file.
    switch (code) {
    case PLUGIN_VIDEO_RGB: return bitCount == 24 ? 88 : bitCount == 32 ? 87 : 0;
    case PLUGIN_VIDEO_YUY2: return 107;
    case PLUGIN_VIDEO_PA64: return 11;
    case PLUGIN_VIDEO_HF64: return 10;
    case PLUGIN_VIDEO_YC48: return 13;
    default: return 0;
    }
}
} // namespace

ExternalInputPlugin::ExternalInputPlugin(const std::wstring& path) : modulePath(path)
{
    // The module handle is stored before the table is taken, because initializeExternalInputPlugin
    // passes it on to copyModuleTexts while loadPluginTable is still running.
    auto take = [this](void* loaded, const INPUT_PLUGIN_TABLE* source) {
        module = loaded;
        initializeExternalInputPlugin(source);
    };
    constexpr const char* place = "Plugin::ExternalInputPlugin::ExternalInputPlugin";
    const char* call = "(INPUT_PLUGIN_TABLE*(*)())proc";
    module = loadPluginTable<INPUT_PLUGIN_TABLE>(modulePath, "GetInputPluginTable", call, place, take);
}

ExternalInputPlugin::~ExternalInputPlugin()
{
    // No handle can still be open here: each file holds a shared pointer to this object and calls
    // func_close before letting go of it.
    Platform::Os::freeModule(module);
}

void ExternalInputPlugin::initializeExternalInputPlugin(const INPUT_PLUGIN_TABLE* source)
{
    constexpr const char* place = "Plugin::ExternalInputPlugin::initializeExternalInputPlugin";
    // The source is the module's own memory, so it is copied once under the guard; later code
    // reads only the copy.
    System::guardedRead("memcpy", place, [&] { std::memcpy(&table, source, sizeof table); }, modulePath.c_str());
    copyModuleTexts(module, table, modulePath.c_str(), place, *this);
    capability = 0;
    if (table.flag & INPUT_PLUGIN_FLAG_VIDEO)
        capability |= CapabilityVideo;
    if (table.flag & INPUT_PLUGIN_FLAG_AUDIO)
        capability |= CapabilityAudio;
    if (table.func_config)
        capability |= CapabilitySetting;
    System::Log::verbose(place, L"[%s] INPUT_PLUGIN_TABLE.flag=%d video=%d audio=%d", name.c_str(), table.flag,
                         int(capability & CapabilityVideo), int((capability & CapabilityAudio) >> 1));
}

bool ExternalInputPlugin::ModuleMutex::try_lock_for(std::chrono::milliseconds ms)
{
    // The inner mutex protects only held_ and is free again when this returns; held_ is what stays
    // set during a module call. With 0 ms this is a plain test, and a timeout leaves held_ as it
    // was.
    std::unique_lock lock(mutex_);
    // wait rule: the primitive; lockModule names the wait.
    if (!released_.wait_for(lock, ms, [this] { return !held_; }))
        return false;
    held_ = true;
    return true;
}

void ExternalInputPlugin::ModuleMutex::unlock()
{
    {
        // The flag changes under the mutex, so a waiter that has just found it set cannot miss the
        // wake-up that follows. Waking one waiter is enough, since only one can take the lock.
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_one();
}

std::unique_lock<ExternalInputPlugin::ModuleMutex> ExternalInputPlugin::lockModule()
{
    // An empty unique_lock owns nothing and unlocks nothing, so callers hold the result the same
    // way for both kinds of module.
    if (table.flag & INPUT_PLUGIN_FLAG_CONCURRENT)
        return {};
    std::unique_lock lock(moduleMutex, std::defer_lock);
    // The first try does not wait, so the named wait is set up only when another thread really
    // holds the module.
    if (lock.try_lock_for(std::chrono::milliseconds(0)))
        return lock;
    {
        const Platform::Os::ProjectHold::NamedWait named("another thread's call into the same input module (Plugin::ExternalInputPlugin::lockModule)");
        // The wait runs in slices of 100 ms to look for a hung call between them. A release ends a
        // slice early, so a normal wait is not rounded up to 100 ms.
        while (!lock.try_lock_for(std::chrono::milliseconds(100))) {
            if (HungModuleCall call; findHungModuleCall(call, information))
                throw makeModuleNotAnswering("Plugin::ExternalInputPlugin::lockModule", call);
        }
    }
    return lock;
}

std::shared_ptr<InputFile> ExternalInputPlugin::openFile(const std::wstring& path, int track)
{
    // shared_from_this needs this object to be owned by a shared_ptr already; a plug-in made on
    // the stack could not open files.
    auto file = std::make_shared<ExternalInputFile>(std::static_pointer_cast<ExternalInputPlugin>(shared_from_this()));
    if (file->open(path, track))
        return file;
    return nullptr; // the handle func_open gave is closed with the file
}

void ExternalInputPlugin::showSetting(void* owner)
{
    if (!table.func_config)
        return;
    // The lock is held until func_config returns, so reads from a module without concurrent calls
    // wait for that long.
    auto lock = lockModule();
    System::guardedCall("table.func_config", "Plugin::ExternalInputPlugin::showSetting",
                        [&] { table.func_config(owner, module); }, information.c_str());
}

// The table address is taken through this->plugin because the parameter of the same name has been
// moved from and is null by then. It also relies on the member plugin being declared before table.
ExternalInputPlugin::ExternalInputFile::ExternalInputFile(std::shared_ptr<ExternalInputPlugin> plugin)
    : plugin(std::move(plugin)), table(&this->plugin->table)
{
}

ExternalInputPlugin::ExternalInputFile::~ExternalInputFile()
{
    // The handle is null when open was never reached or func_open refused the file. After a later
    // failure in open it is set, and is closed here.
    if (!handle)
        return;
    // Both lockModule and callModule can throw, and an exception leaving a destructor would end
    // the process. If the lock cannot be had, func_close is not called.
    try {
        auto lock = plugin->lockModule();
        callModule("table.func_close", "Plugin::ExternalInputPlugin::ExternalInputFile::~ExternalInputFile",
                            [&] { table->func_close(handle); }, plugin->information.c_str());
    } catch (const std::exception&) {
        // The report has logged the fault; a destructor cannot pass it on.
    }
}

bool ExternalInputPlugin::ExternalInputFile::open(const std::wstring& path, int track)
{
    constexpr const char* place = "Plugin::ExternalInputPlugin::ExternalInputFile::open";
    const wchar_t* pluginText = plugin->information.c_str();
    // One lock covers the open, the track selection and the description, so no other thread's call
    // comes between them. ModuleMutex is not recursive: nothing below may call lockModule again,
    // and a rejected file must be destroyed only after this function has returned.
    auto lock = plugin->lockModule();
    const std::u16string file = toModuleText(path);
    callModule("table.func_open", place, [&] { handle = table->func_open(file.c_str()); }, pluginText);
    if (!handle)
        return false;

    if (table->flag & INPUT_PLUGIN_FLAG_TRACKS) {
        flags |= FlagMultiTrack;
        // Index -1 selects nothing here; the answer is taken as the number of tracks of that type,
        // and a negative answer refuses the file.
        callModule("table.func_set_track", place, [&] {
            videoTrackCount = table->func_set_track(handle, INPUT_TRACK_VIDEO, -1);
            audioTrackCount = table->func_set_track(handle, INPUT_TRACK_AUDIO, -1);
        }, pluginText);
        if (videoTrackCount < 0 || audioTrackCount < 0)
            return false;
        for (int type : {INPUT_TRACK_VIDEO, INPUT_TRACK_AUDIO}) {
            const int count = type == INPUT_TRACK_VIDEO ? videoTrackCount : audioTrackCount;
            // A type without tracks is skipped, as count - 1 would otherwise become a huge
            // unsigned number below.
            if (!count)
                continue;
            // The unsigned comparison limits both ends at once. With 3 tracks, track 1 stays 1,
            // track 5 becomes 2, and track -1 turns into 4294967295 and so also becomes 2, the
            // last track.
            const int index = int(std::min(unsigned(count - 1), unsigned(track)));
            int selected = -1;
            callModule("table.func_set_track", place,
                                [&] { selected = table->func_set_track(handle, type, index); }, pluginText);
            if (selected != index)
                return false;
        }
    }

    // Everything starts at zero, so a field the module leaves alone reads as no flag, no format or
    // a count of zero.
    INPUT_INFO info;
    std::memset(&info, 0, sizeof info);
    PLUGIN_BITMAP_HEADER video{};
    PLUGIN_WAVE_FORMAT audio{};
    bool described = false, hasVideoFormat = false, hasAudioFormat = false;
    callModule("table.func_info_get", place, [&] { described = table->func_info_get(handle, &info); }, pluginText);
    if (!described)
        return false;
    // The formats are the module's memory: read inside a guard of their own.
    try {
        System::guardedRead("table.func_info_get", place, [&] {
            if ((info.flag & INPUT_INFO_FLAG_VIDEO) && info.video_format) {
                // The structure is copied whole, and the has flag is set only after the copy. A
                // module that sets the video flag but gives no format is therefore refused below.
                video = *info.video_format;
                hasVideoFormat = true;
            }
            if ((info.flag & INPUT_INFO_FLAG_AUDIO) && info.audio_format) {
                audio = *info.audio_format;
                hasAudioFormat = true;
            }
        }, pluginText);
    } catch (const std::exception& report) {
        showModuleFault("table.func_info_get", pluginText, report);
        throw;
    }

    if (info.flag & INPUT_INFO_FLAG_VIDEO) {
        flags |= FlagVideo;
        frameCount = info.frame_count;
        // The checks below test info.rate and info.scale, not these unsigned copies, in which -1
        // would pass as 4294967295.
        rate = uint32_t(info.rate);
        scale = uint32_t(info.scale);
        width = video.width;
        height = video.height;
        pixelFormat = pixelFormatOf(video.compression, video.bit_count);
        // Values a picture and the frame times are made from must hold up.
        if (!hasVideoFormat || !pixelFormat || width < 1 || width > PictureSideMax || height < 1 ||
            height > PictureSideMax || info.rate <= 0 || info.scale <= 0 || info.frame_count < 0)
            return false;
    }
    if (info.flag & INPUT_INFO_FLAG_AUDIO) {
        flags |= FlagAudio;
        audioSampleCount = info.audio_sample_count;
        audioFormatTag = audio.format_tag;
        // A rate above INT_MAX, such as 4000000000, becomes 2147483647 instead of turning
        // negative, and the range check below then judges it.
        sampleRate = int32_t(std::min<uint32_t>(audio.samples_per_second, INT_MAX));
        bitsPerSample = audio.bits_per_sample;
        channelCount = audio.channels;
        // Integer samples of 16 or 24 bits and float samples of 32 bits pass; 8-bit integer sound,
        // for example, makes the file unusable.
        const bool pcm = audioFormatTag == PLUGIN_AUDIO_PCM && (bitsPerSample == 16 || bitsPerSample == 24);
        const bool floats = audioFormatTag == PLUGIN_AUDIO_FLOAT && bitsPerSample == 32;
        // A block holds one second of what the module writes, in a form the program reads.
        if (!hasAudioFormat || !(pcm || floats) || channelCount < 1 || channelCount > 2 || sampleRate < 1 ||
            sampleRate > SampleRateMax || audioSampleCount < 0)
            return false;
    }
    // This flag comes from the file's description and not from the module's table, so two files of
    // one module may differ in it.
    if (info.flag & INPUT_INFO_FLAG_TIME_TO_FRAME)
        flags |= FlagTimeToFrame;

    // These counts only feed the log line: 0 without the stream, 1 when the module has no track
    // selection, otherwise the number it reported.
    const int videoTracks = !(flags & FlagVideo) ? 0 : !(flags & FlagMultiTrack) ? 1 : videoTrackCount;
    const int audioTracks = !(flags & FlagAudio) ? 0 : !(flags & FlagMultiTrack) ? 1 : audioTrackCount;
    System::Log::verbose(place, L"[%s] INPUT_INFO.flag=%d video=%d audio=%d multitrack=%d time2frame=%d",
                         plugin->name.c_str(), info.flag, videoTracks, audioTracks,
                         int((flags & FlagMultiTrack) != 0), int((flags & FlagTimeToFrame) != 0));
    return true;
}

std::shared_ptr<Media::ImageBuffer> ExternalInputPlugin::ExternalInputFile::readVideo(int frame)
{
    if (!(flags & FlagVideo))
        return nullptr;
    Cache::FrameScratchBuffer& scratch = Cache::ScratchBuffers::inputFrameBuffer();
    // The scratch buffer stays locked until the picture has been copied out, since another read
    // would overwrite it. It is taken before the module's lock, and readAudio must keep the same
    // order or two reads could block each other.
    std::lock_guard scratchLock(scratch.mutex);
    Media::ImageBuffer::getBitmapInfoHeader(scratch.header, static_cast<Media::Format>(pixelFormat), uint32_t(width), uint32_t(height));
    const uint32_t bytes = scratch.header.biSizeImage;
    scratch.memory.allocMemory(bytes);
    // A module that writes nothing leaves black, not an earlier picture of another file.
    std::memset(scratch.memory.data, 0, bytes);
    void* buffer = scratch.memory.data;
    {
        // The inner scope gives the module back before the picture is made, so another thread can
        // call it during the copy.
        auto lock = plugin->lockModule();
        callModule("table.func_read_video", "Plugin::ExternalInputPlugin::ExternalInputFile::readVideo",
                            [&] { table->func_read_video(handle, frame, buffer); }, plugin->information.c_str());
    }
    auto image = Media::ImageBuffer::create(static_cast<Media::Format>(pixelFormat), uint32_t(width), uint32_t(height));
    image->copyFromBitmap(scratch.header, buffer, bytes);
    return image;
}

std::shared_ptr<Media::AudioBlockBuffer> ExternalInputPlugin::ExternalInputFile::readAudio(int block)
{
    if (!(flags & FlagAudio))
        return nullptr;
    Cache::AudioScratchBuffer& scratch = Cache::ScratchBuffers::inputAudioBuffer();
    std::lock_guard scratchLock(scratch.mutex);
    beginAudioBlock(scratch, *this);
    // The product is taken in 64 bits. At 48000 Hz, block 44739 starts at 2147472000 and can be
    // read, while block 44740 starts at 2147520000, beyond the int that func_read_audio takes.
    const int64_t start = int64_t(block) * sampleRate;
    // Samples the interface cannot address stay silent.
    if (start >= 0 && start <= INT_MAX) {
        void* buffer = scratch.memory.data;
        auto lock = plugin->lockModule();
        // A full second is requested even when the block runs past audioSampleCount, and the
        // function's result is not used.
        callModule("table.func_read_audio", "Plugin::ExternalInputPlugin::ExternalInputFile::readAudio",
                            [&] { table->func_read_audio(handle, int(start), sampleRate, buffer); },
                            plugin->information.c_str());
    }
    return makeAudioBlock(scratch);
}

int ExternalInputPlugin::ExternalInputFile::timeToFrame(double seconds)
{
    // The module is asked only if it announced the function for this file; otherwise the base
    // class does the conversion. The module's answer is returned without a range check.
    if (!(flags & FlagTimeToFrame))
        return InputFile::timeToFrame(seconds);
    int frame = 0;
    auto lock = plugin->lockModule();
    callModule("table.func_time_to_frame", "Plugin::ExternalInputPlugin::ExternalInputFile::timeToFrame",
                        [&] { frame = table->func_time_to_frame(handle, seconds); }, plugin->information.c_str());
    return frame;
}

} // namespace Plugin
