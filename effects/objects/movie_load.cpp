/*
 * Turns the object's current time into a position in a movie or sound file and asks the shared
 * caches for the picture, sound or waveform there. Sound takes one path, whether read, preloaded
 * or lent: cacheRead works out the request and the audio cache answers it. The two sources differ
 * mainly in pictures, item events and controls, and share the rest through item pointers that
 * connectItems must set first. Media facts are refreshed before a position is computed from them,
 * and a missing cache yields an empty result.
 */
#include "effects/objects/movie_load.h"

#include "core/text.h"
#include "effect/effect_service.h"
#include "effect/item_control.h"
#include "io/input/input_file.h"
#include "io/input/input_service.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "media/resource_buffer.h"
#include "media/sound_left_out.h"
#include "media/yuv_format.h"
#include "project/edit/edit_service.h"
#include "project/edit/notice_box.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/cache/audio_cache.h"
#include "render/cache/image_cache.h"
#include "render/cache/waveform_cache.h"
#include "render/render_audio_object.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

// The theme's icon of the "YUVの設定" button (PNG resource number).
constexpr int YuvButtonIcon = 154;

// The pointer returned leads into the input service's own string, so it holds only while that
// string is unchanged.
const wchar_t* filterOf(std::wstring Plugin::InputService::*filter)
{
    Plugin::InputService* input = Plugin::InputService::Get();
    return input ? (input->*filter).c_str() : L"";
}

// Asks the input service for the file itself rather than judging by its extension. A null or empty
// path answers false before the service is asked.
bool opens(const wchar_t* path, int type)
{
    Plugin::InputService* input = Plugin::InputService::Get();
    return input && path && *path && input->getInputFile(path, type) != nullptr;
}

} // namespace

// The result is either the translated display name or a pointer into path's own buffer, so the
// caller must keep path alive and unchanged while using it. For C:\a\b.mp4 the last separator is
// at index 4 and the name starts at 5; a path without a separator is returned whole.
const wchar_t* mediaFileName(const std::wstring& path, const wchar_t* displayName)
{
    if (path.empty())
        return translatedEffectText(displayName);
    const size_t slash = path.find_last_of(L"\\/");
    return path.c_str() + (slash == std::wstring::npos ? 0 : slash + 1);
}

namespace {

// What the audio cache is asked for a range of the scene's samples of the
// media: none past the media's end.
struct CacheRead {
    Cache::AudioPlayPosition at;
    uint32_t count;
    double offset;
    double speed;
};

// Fills read only when it returns true; on false the caller must not use it.
bool cacheRead(InputMovieEffect& media, Render::RenderObject& object,
               const Render::RenderObject::FrameAudioRange& range, CacheRead& read)
{
    InputMovieEffect::MediaInfo info;
    if (!media.updateMediaInfo(&info))
        return false;
    // The form taking info is used so that the position and the duration compared below come from
    // the same copy, even if another thread refreshes the cached facts meanwhile.
    const double x = media.getAudioPosition(object, info);
    // This also catches the silence outside the play range: with a duration of 10 the position
    // comes back as 11, and nothing is read.
    if (x >= info.duration)
        return false;
    read.at = {range.offset, static_cast<uint32_t>(range.audioRate)};
    // A negative count is held at 0 before the cast; -1 would otherwise become 4294967295 samples.
    read.count = static_cast<uint32_t>(std::max(range.count, 0));
    // The position with the elapsed media time taken off: at 5 s with 2 media seconds elapsed the
    // offset is 3. It stays the same from block to block as long as both advance together.
    read.offset = x - media.getElapsedMediaTime(object);
    read.speed = media.getPlaySpeed(object);
    return true;
}

// A sound file whose sound could not be opened (the input service told why)
// is a sound the frame goes without.
void reportUnread(const InputMovieEffect& media, const std::wstring& name)
{
    if (media.openType != Plugin::InputService::TypeAudio || name.empty())
        return;
    Plugin::InputService* input = Plugin::InputService::Get();
    // The callers also get here when the position is merely past the end or outside the range. An
    // empty reason tells those cases from a real failure, and nothing is reported for them.
    if (const std::wstring why = input ? input->failureOf(name, Plugin::InputService::TypeAudio) : std::wstring();
        !why.empty())
        Media::SoundLeftOut::leftOut(name, System::wideToUtf8(why));
}

Render::RenderObject::FrameAudioRange frameRange(Render::RenderObject& object)
{
    const Render::RenderAudioObject& audio = Render::RenderAudioObject::from(object);
    return {audio.sampleOffset, audio.audioRate, audio.firstSample, audio.sampleCount};
}

} // namespace

std::unique_ptr<Media::AudioBlockBuffer> MediaAudioSource::readAudio(InputMovieEffect& media, const std::wstring& name,
                                                                     unsigned track, Render::RenderObject& object,
                                                                     bool preload)
{
    return readAudio(media, name, track, object, frameRange(object), preload);
}

// Preload and read build their request in the same way, so what is preloaded matches what is asked
// for later with the same range.
std::unique_ptr<Media::AudioBlockBuffer> MediaAudioSource::readAudio(InputMovieEffect& media, const std::wstring& name,
                                                                     unsigned track, Render::RenderObject& object,
                                                                     const Render::RenderObject::FrameAudioRange& range,
                                                                     bool preload)
{
    CacheRead read;
    // cacheRead has to come first, as it fills read. A preload that gets nothing stays quiet and
    // leaves the report to a real read.
    if (!cacheRead(media, object, range, read) || !cacheService || !cacheService->audioCache) {
        if (!preload)
            reportUnread(media, name);
        return nullptr;
    }
    // A preload returns null on success as well, so its result tells the caller nothing.
    if (preload) {
        cacheService->audioCache->preloadAudio(name, track, read.at, read.count, read.offset, read.speed);
        return nullptr;
    }
    return cacheService->audioCache->getAudio(name, track, read.at, read.count, read.offset, read.speed);
}

Media::AudioBlockRun MediaAudioSource::lendAudio(InputMovieEffect& media, const std::wstring& name, unsigned track,
                                                Render::RenderObject& object)
{
    CacheRead read;
    if (!cacheRead(media, object, frameRange(object), read) || !cacheService || !cacheService->audioCache) {
        reportUnread(media, name);
        return {};
    }
    return cacheService->audioCache->lendAudio(name, track, read.at, read.count, read.offset, read.speed);
}

// ---- what the file sources share ----

MediaFileSource::MediaFileSource(const wchar_t* name, uint8_t media, int type)
    : MediaAudioSource(name, EffectType::Input, media, media, L"")
{
    openType = type;
}

// Called from the derived constructor's body, because the items are built only after this base
// class. The pointers are kept, and the methods below use fileItem without a null check, so this
// must run before any of them.
void MediaFileSource::connectItems(EffectItemNumber& position, EffectItemNumber& speed, EffectItemFile& file,
                                   EffectItemInteger& track, EffectItemCheck& loop)
{
    speed.notify = file.notify = track.notify = true;
    track.visible = false;
    positionItem = &position;
    speedItem = &speed;
    fileItem = &file;
    loopItem = &loop;
    trackItem = &track;
    // Comes last because it works on positionItem, set above.
    setPlayPositionMovement();
}

std::unique_ptr<Media::AudioBlockBuffer> MediaFileSource::inputAudio(Render::RenderObject& object)
{
    return readAudio(*this, fileItem->path, selectedTrack(), object, false);
}

void MediaFileSource::preInputAudio(Render::RenderObject& object)
{
    readAudio(*this, fileItem->path, selectedTrack(), object, true);
}

Media::AudioBlockRun MediaFileSource::lendAudio(Render::RenderObject& object)
{
    // The qualified name is needed: this class's own lendAudio hides the base's longer form.
    return MediaAudioSource::lendAudio(*this, fileItem->path, selectedTrack(), object);
}

// With a file chosen, the pointer leads into the item's path and is outdated once the path
// changes.
const wchar_t* MediaFileSource::getName() { return mediaFileName(fileItem->path, name); }

std::shared_ptr<Media::WaveformBuffer> MediaFileSource::getWaveform()
{
    MediaInfo info;
    if (!updateMediaInfo(&info) || !info.hasAudio || !cacheService || !cacheService->waveformCache)
        return nullptr;
    return cacheService->waveformCache->getWaveform(fileItem->path, selectedTrack());
}

// 2.5 s gives 320. Outside the play range the position is duration + 1, so the result lies 128
// past the media's end.
double MediaFileSource::getWaveformPosition(Render::RenderObject& object) { return getAudioPosition(object) * 128; }

void MediaFileSource::updateItemState() { updateTrackItem(); }

// ---- 動画ファイル ----

MovieLoad::MovieLoad()
    : MediaFileSource(Name, MediaType::VideoAudio, Plugin::InputService::TypeVideo),
      file(items, L"ファイル", filterOf(&Plugin::InputService::videoFilter))
{
    connectItems(position, speed, file, track, loop);
}

std::unique_ptr<Media::ResourceBuffer> MovieLoad::inputVideo(Render::RenderObject& object)
{
    if (!cacheService || !cacheService->imageCache)
        return nullptr;
    if (!updateMediaInfo()) {
        // A file that does not open, or whose pictures its reader leaves out,
        // is asked for all the same: the cache leaves it out of the frame,
        // which reports it.
        if (!file.path.empty())
            cacheService->imageCache->getMovieImage(file.path, selectedTrack(), 0);
        return nullptr;
    }
    const double p = getVideoPosition(object);
    std::shared_ptr<Media::ImageBuffer> image = cacheService->imageCache->getMovieImage(file.path, selectedTrack(), p);
    // When no byte buffer can be made, the general conversion below takes over, and only that one
    // is given the YUV settings.
    if (object.picturesInBytes)
        if (std::unique_ptr<Media::ResourceBuffer> bytes = Media::ResourceBuffer::createInBytes(image))
            return bytes;
    const int options[2] = {yuv.colorSpace, yuv.colorRange};
    return Media::ResourceBuffer::createFromImage(image, options);
}

void MovieLoad::preInputVideo(Render::RenderObject& object)
{
    if (updateMediaInfo() && cacheService && cacheService->imageCache)
        cacheService->imageCache->preloadMovieImage(file.path, selectedTrack(), getVideoPosition(object));
}

// Selector 0 answers from withAudio, as itemEvent last stored it; selector 1 asks the file for its
// number of audio tracks, 0 without the audio flag. Other selectors give 0.
int MovieLoad::getAudioInfo(int selector)
{
    if (selector == 0)
        return file.path.empty() ? 0 : withAudio.value;
    if (selector == 1) {
        Plugin::InputService* input = Plugin::InputService::Get();
        std::shared_ptr<Plugin::InputFile> opened =
            input && !file.path.empty() ? input->getInputFile(file.path, Plugin::InputService::TypeVideo) : nullptr;
        return opened && (opened->flags & Plugin::InputFile::FlagAudio) ? opened->audioTrackCount : 0;
    }
    return 0;
}

// Only the cases that may change the file break out of the switch and reach the refresh of
// withAudio at the end; the others return directly.
bool MovieLoad::itemEvent(ItemEvent& event)
{
    bool result = false;
    switch (event.code) {
    case ItemEvent::ItemChanged: {
        const auto* item = static_cast<const EffectItem*>(event.payload);
        if (item == &speed)
            return fitLengthToSpeed(event);
        if (item == &track) {
            // The cached facts belong to the track selected before, so they are dropped before
            // being asked for again.
            resetMediaInfo();
            return !file.path.empty() && updateMediaInfo();
        }
        if (item != &file)
            return false;
        if (event.update) {
            event.update->updateSettingList = true;
            event.update->updateTimeSetting = true;
            event.update->updateColorSetting = true;
            event.update->updateTextSetting = true;
        }
        // The check for left-out sound reads file.path and runs only once setFile has succeeded.
        result = setFile(event);
        // A movie chosen whose sound the reader leaves out plays without it: said so, as a drop does.
        if (const Edit::NoticeBox::LeftOut left = result ? Edit::NoticeBox::kindLeftOut(Name, file.path)
                                                           : Edit::NoticeBox::LeftOut{};
            left.heading) {
            Edit::NoticeBox box;
            box.add(left.heading, {Edit::NoticeBox::fileLine(file.path, left.why)});
            box.show();
        }
        break;
    }
    case ItemEvent::FileSet: result = setDroppedFile(event, static_cast<const wchar_t*>(event.payload)); break;
    case 3:
    case 4:
    case 5: return adjustToEdit(event);
    // The track number is stored as given, since selectedTrack holds it to the file's tracks on
    // use. A null payload leaves the track alone.
    case ItemEvent::SoundTrack:
        updateMediaInfo();
        if (event.payload)
            track.value = *static_cast<const int*>(event.payload);
        return false;
    case ItemEvent::ToolTip: return showInformation();
    default: return false;
    }
    MediaInfo info;
    // info counts only if the update succeeded, so a file that cannot be used sets the flag to 0.
    withAudio.value = updateMediaInfo(&info) && info.hasAudio ? 1 : 0;
    return result;
}

bool MovieLoad::isSupportedFile(const wchar_t* path) { return opens(path, Plugin::InputService::TypeVideo); }

bool MovieLoad::showsYuvButton()
{
    MediaInfo info;
    if (!updateMediaInfo(&info) || !info.hasVideo || !(info.isYUY2 || info.isYC48))
        return false;
    // Only where the picture is used: an object of a video input, or of a
    // movie input whose output draws.
    const Edit::EditService* edit = Edit::EditService::Get();
    const Edit::Object* focus = edit && edit->currentScene ? edit->currentScene->focusObject.get() : nullptr;
    if (!focus || focus->effects.empty())
        return false;
    const uint8_t input = focus->effects[0]->mediaType;
    if (input == MediaType::Video)
        return true;
    // The first effect is taken as the input and the second as the output. A movie input followed
    // by an output of sound alone therefore shows no button.
    if (input != MediaType::VideoAudio || focus->effects.size() < 2)
        return false;
    const uint8_t output = focus->effects[1]->mediaType;
    return output == MediaType::Video || output == MediaType::VideoAudio;
}

void MovieLoad::bindItemControl(Component::ItemControlPanel& panel)
{
    if (panel.displayPositionByFrame()) {
        if (auto* control = dynamic_cast<Component::EffectItemNumberControl*>(panel.findItemControl(&position))) {
            // Frames counted from 1; a difference carries no offset. Seconds
            // stay as they are while the file gives no frame rate.
            auto frameRate = [this] {
                // The rate is asked for at each conversion, so a file chosen later is followed
                // without binding again. The lambda holds this, so the effect must outlive the
                // control's use of it.
                MediaInfo info;
                return updateMediaInfo(&info) ? info.frameRate : 0.0;
            };
            // At 30 frames per second, 2.5 s shows as 75 + 1 = 76, and 76 goes back to 75 / 30 =
            // 2.5 s; a difference of 2.5 s shows as 75. Rounding makes an in-between time such as
            // 2.51 s show as 76 too.
            control->setValueConverter(
                [frameRate](double v, bool difference) {
                    const double rate = frameRate();
                    return rate == 0 ? v : std::round(rate * v) + (difference ? 0 : 1);
                },
                [frameRate](double v, bool difference) {
                    const double rate = frameRate();
                    return rate == 0 ? v : (v - (difference ? 0 : 1)) / rate;
                },
                1);
        }
    }
    // Bound before the early return below, so that movies without the YUV button have their
    // information as well.
    panel.bindInformation(file, *this);
    if (!showsYuvButton())
        return;
    // The menu is built at each click, so its check marks follow the current settings.
    if (auto* control = dynamic_cast<Component::EffectItemFileControl*>(panel.findItemControl(&file)))
        control->setExtraButton({L"YUVの設定", YuvButtonIcon, [this] { SourceUi::showPopupMenu(makeYuvMenu()); }});
}

std::vector<SourceUi::MenuEntry> MovieLoad::makeYuvMenu()
{
    MediaInfo info;
    updateMediaInfo(&info);
    SourceUi::MenuEntry space;
    space.text = L"YUV色空間";
    const auto& table = Media::YUVformat::yuvToRgbTable();
    // Runs one past the table's size because entry 0 is the automatic choice. colorSpace is thus a
    // table index plus one: 2 means table[1], and reordering the table would change what a stored
    // value selects.
    for (int i = 0; i <= static_cast<int>(table.size()); ++i) {
        SourceUi::MenuEntry entry;
        entry.text = i == 0 ? std::wstring(L"自動") : table[size_t(i) - 1].name;
        entry.checked = yuv.colorSpace == i;
        // i is captured by value, as the loop is over when the entry is chosen. The assignment
        // itself runs inside editFocusEffect.
        entry.action = [this, i] { SourceUi::editFocusEffect(this, [this, i] { yuv.colorSpace = i; }); };
        space.children.push_back(std::move(entry));
    }
    SourceUi::MenuEntry range;
    range.text = L"YUVレンジ";
    range.enabled = !info.isYC48;
    const wchar_t* ranges[2] = {L"Limited", L"Full"};
    for (int i = 0; i < 2; ++i) {
        SourceUi::MenuEntry entry;
        entry.text = ranges[i];
        entry.checked = yuv.colorRange == i;
        entry.action = [this, i] { SourceUi::editFocusEffect(this, [this, i] { yuv.colorRange = i; }); };
        range.children.push_back(std::move(entry));
    }
    return {std::move(space), std::move(range)};
}

// ---- 音声ファイル ----

AudioLoad::AudioLoad()
    : MediaFileSource(Name, MediaType::Audio, Plugin::InputService::TypeAudio),
      file(items, L"ファイル", filterOf(&Plugin::InputService::audioFilter))
{
    connectItems(position, speed, file, track, loop);
}

// Only the track change is handled here; speed, file, edge and information events go to the
// handler shared by the media sources.
bool AudioLoad::itemEvent(ItemEvent& event)
{
    if (event.code == ItemEvent::ItemChanged && event.payload == &track) {
        resetMediaInfo();
        return !file.path.empty() && updateMediaInfo();
    }
    return mediaItemEvent(event);
}

bool AudioLoad::isSupportedFile(const wchar_t* path) { return opens(path, Plugin::InputService::TypeAudio); }

// Position stays in seconds here: there is no frame converter, since a frame rate exists only for
// video.
void AudioLoad::bindItemControl(Component::ItemControlPanel& panel) { panel.bindInformation(file, *this); }

} // namespace Effect
