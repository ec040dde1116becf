/*
 * Maps an object's time to a position in its media, a file or another scene, and keeps length and
 * play range in step with edits. updateMediaInfo supplies the duration, getMediaPosition turns
 * time into seconds by speed, wrapPosition applies loop and reverse, and the video and audio
 * getters treat positions outside the range differently. mediaItemEvent leads edits to the methods
 * that refit the object or shift its range. positionItem and speedItem must be set before use;
 * fileItem, sceneItem and loopItem may stay null. The cached media information is guarded by
 * infoMutex_.
 */
#include "effects/objects/input_movie_effect.h"

#include "core/file_name.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "effect/effect_define.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_layer.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_simple.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "effects/objects/source_ui.h"
#include "io/input/input_file.h"
#include "io/input/input_plugin.h"
#include "io/input/input_service.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"
#include "render/render_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace Effect {

namespace {

// The pixel formats of input files, by their DXGI numbers.
constexpr int32_t FormatHf64 = 10, FormatPa64 = 11, FormatYc48 = 13, FormatRgb32 = 87, FormatRgb24 = 88,
                  FormatYuy2 = 107;

// Speeds at or below this are too slow to fit an object to.
constexpr double MinimumFitSpeed = 0.09999989718198776;

// Id 0 stands for no scene. The pointer is borrowed from the project's map, so it holds while the
// scene stays there.
Edit::Scene* findScene(int id)
{
    if (id == 0)
        return nullptr;
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit)
        return nullptr;
    auto found = edit->project.scenes.find(id);
    return found == edit->project.scenes.end() ? nullptr : found->second.get();
}

// The object of the event as the scene holds it.
std::shared_ptr<Edit::Object> sharedObject(const ItemEvent& event)
{
    // The event carries a plain pointer but the undo service is given a shared one, so the object
    // is looked up in its layer. The search returns the nearest object, which may be another one;
    // the identity test turns that into null.
    if (!event.update || !event.update->scene || !event.object)
        return nullptr;
    const auto& found = event.update->scene->getLayer(event.object->layer)
                            .findNearestObject(event.object->start, event.object->end);
    return found.get() == event.object ? found : nullptr;
}

// Six decimals, then the trailing zeros and point dropped.
std::wstring numberText(double v)
{
    wchar_t text[64];
    System::formatWide(text, 64, L"%.6f", v);
    std::wstring s = text;
    // The point stops the stripping, so zeros of the whole part stay: "30.000000" becomes "30."
    // and then "30", and "29.970030" becomes "29.97003".
    while (!s.empty() && s.back() == L'0')
        s.pop_back();
    if (!s.empty() && s.back() == L'.')
        s.pop_back();
    return s;
}

const wchar_t* pixelFormatName(int32_t format)
{
    switch (format) {
    case FormatHf64: return L"RGBA64bit(HF64)";
    case FormatPa64: return L"RGBA64bit(PA64)";
    case FormatYc48: return L"YC48";
    case FormatRgb32: return L"RGB32bit";
    case FormatRgb24: return L"RGB24bit";
    case FormatYuy2: return L"YUY2";
    default: return L"";
    }
}

} // namespace

InputMovieEffect::Layout InputMovieEffect::Layout::of(const Edit::Object& object)
{
    // A copy, so that adjustToEdit can put back a former start or end without touching the object.
    // The mid points are frame offsets from the start.
    return {object.start, object.end, object.midPoints};
}

void InputMovieEffect::setPlayPositionMovement()
{
    positionItem->setMovement(MovieRange::instance);
    // The service is looked up each time the filter runs and not when it is set, so the filter can
    // be installed before the service exists.
    positionItem->movementFilter = [](std::vector<MovementDefine*>& list) {
        if (EffectService* service = EffectService::Get())
            list.push_back(&service->findMovement(L"再生範囲"));
    };
}

bool InputMovieEffect::positionUsesRange() const { return positionItem->movement == MovieRange::instance; }

// In these two modes the position follows from time and speed. With any other movement the item's
// own value at the frame is the position, and the length fitting and range shifting below do not
// apply.
bool InputMovieEffect::positionIsPlayRange() const
{
    return positionItem->movement == NoMove::instance || positionItem->movement == MovieRange::instance;
}

bool InputMovieEffect::speedIsFixed() const { return speedItem->movement == NoMove::instance; }

bool InputMovieEffect::loopOn() const { return loopItem && loopItem->value; }

std::wstring InputMovieEffect::getPath() const { return fileItem ? fileItem->path : std::wstring(); }

void InputMovieEffect::resetMediaInfo()
{
    std::lock_guard lock(infoMutex_);
    // 0 marks the information as unread, so the next updateMediaInfo asks the input service again.
    infoStamp_ = 0;
}

bool InputMovieEffect::updateMediaInfo(MediaInfo* out)
{
    std::lock_guard lock(infoMutex_);
    bool usable;
    if (sceneItem) {
        // A scene is measured on every call, without a stamp, because it can grow or shrink with
        // any edit.
        info_ = MediaInfo{};
        info_.hasVideo = info_.hasAudio = true;
        if (const Edit::Scene* scene = findScene(sceneItem->value)) {
            const double rate = std::max(scene->videoRate, 1), scale = scene->videoScale;
            // lastFrame is inclusive: 299 at 30 frames a second gives 300 / 30 = 10 seconds. A
            // duration of 0 makes the scene unusable as a source.
            info_.duration = (scene->lastFrame + 1) * scale / rate;
            info_.frameRate = rate / scale;
        }
        usable = info_.duration != 0;
    } else {
        const int generation = Plugin::InputService::mediaInfoGeneration.load();
        // While the generation stands still the stored information is reused and no file is looked
        // up. A change of path does not alter the generation, so whoever sets a path has to call
        // resetMediaInfo.
        if (infoStamp_ == generation) {
            usable = openType == 2 ? info_.hasAudio : info_.hasVideo;
        } else {
            Plugin::InputService* input = Plugin::InputService::Get();
            std::shared_ptr<Plugin::InputFile> file =
                input && fileItem ? input->getInputFile(fileItem->path, openType) : nullptr;
            info_ = MediaInfo{};
            // A file that failed stays unstamped: the next call asks again
            // (the input service answers at once until the file changes).
            infoStamp_ = file ? generation : 0;
            if (file) {
                info_.hasVideo = (file->flags & Plugin::InputFile::FlagVideo) != 0;
                info_.hasAudio = (file->flags & Plugin::InputFile::FlagAudio) != 0;
                info_.isYUY2 = info_.hasVideo && file->pixelFormat == FormatYuy2;
                info_.isYC48 = info_.hasVideo && file->pixelFormat == FormatYc48;
                if (file->flags & Plugin::InputFile::FlagMultiTrack)
                    info_.trackCount = openType == 2 ? file->audioTrackCount
                                                      : std::max(file->videoTrackCount, file->audioTrackCount);
                // Sound is measured in samples, 480000 at 48000 Hz being 10 seconds, and video in
                // frames, 300 at 30000/1001 being 10.01. A rate of 0 must not reach either
                // division.
                if (openType == 2)
                    info_.duration = file->sampleRate > 0 ? double(file->audioSampleCount) / file->sampleRate : 0;
                else if (file->rate > 0)
                    info_.duration = double(file->frameCount) * file->scale / file->rate;
                if (openType == 1 && file->scale > 0)
                    info_.frameRate = double(file->rate) / file->scale;
                usable = true;
            } else {
                usable = false;
            }
        }
    }
    // Filled even when the result is false, with default values if no file was opened, so a caller
    // that ignores the result still works on defined numbers.
    if (out)
        *out = info_;
    return usable;
}

InputMovieEffect::Range InputMovieEffect::getPlayRange(const MediaInfo& info) const
{
    if (!positionUsesRange())
        return {0.0, info.duration};
    const double p0 = positionItem->getIndexValue(0);
    // The result keeps 0 <= start <= end <= duration. An end of 0 or beyond the media means its
    // end. For 10 seconds of media, items 5 and 3 give the empty range 5 to 5, and items 12 and 0
    // give 10 to 10.
    const double start = p0 > info.duration ? info.duration : std::max(p0, 0.0);
    const double e = positionItem->getIndexValue(1); // the index is held to the list
    const double end = (e > 0 && e <= info.duration) ? std::max(e, start) : info.duration;
    return {start, end};
}

double InputMovieEffect::getMediaPosition(const Edit::Scene& scene, const Layout& layout, double time) const
{
    const double secondsPerFrame = double(scene.videoScale) / std::max(scene.videoRate, 1);
    const double p0 = positionItem->getIndexValue(0);
    // Speed is in percent and the result in seconds, not held to the media. At 30 frames a second,
    // speed 200 and start 100, time 130 lies 2 seconds after the start position.
    if (speedIsFixed())
        return p0 + speedItem->getIndexValue(0) / 100 * (time - layout.start) * secondsPerFrame;
    // Constant speed inside each section, stepping at the mid points.
    const int frame = static_cast<int>(std::trunc(time));
    // A frame on a mid point already belongs to the section that begins there, hence upper_bound.
    // k is both the number of finished sections and the index of the current one.
    const int k = static_cast<int>(std::upper_bound(layout.midPoints.begin(), layout.midPoints.end(),
                                                    frame - layout.start) -
                                   layout.midPoints.begin());
    double position = p0;
    // Finished sections count in full and the current one up to the time. With mid points 30 and
    // 60, speeds 100, 200 and 50, start 0 and 30 frames a second, time 75 gives 1 + 2 + 0.25 =
    // 3.25 seconds past the start position.
    for (int i = 0; i < k; ++i) {
        const int length = i == 0 ? layout.midPoints[0] : layout.midPoints[size_t(i)] - layout.midPoints[size_t(i) - 1];
        position += speedItem->getIndexValue(i) / 100 * length * secondsPerFrame;
    }
    const int sectionStart = k == 0 ? layout.start : layout.start + layout.midPoints[size_t(k) - 1];
    return position + speedItem->getIndexValue(k) / 100 * (time - sectionStart) * secondsPerFrame;
}

double InputMovieEffect::wrapPosition(double x, const Range& range) const
{
    const auto [a, b] = range;
    // Reverse playing applies where speed drives the position. There getMediaPosition counts down
    // from the range's start, so the range's length is added at the end to make it count down from
    // the range's end.
    const bool reverse = speedItem->getIndexValue(0) < 0 && positionIsPlayRange();
    if (loopOn()) {
        const double length = b - a;
        // An empty range has nothing to loop over, and fmod by 0 would give NaN.
        if (length <= 0)
            return a;
        // fmod keeps the sign of its first argument, so the remainder is moved to one side.
        // Forward results lie in [a, b). Reverse ones lie in (a - length, a] here and in (a, b]
        // after the shift below: for 2 to 10 at speed -100, 3 seconds in, x is -1 and becomes 7.
        const double r = std::fmod(x - a, length);
        if (reverse)
            x = r > 0 ? r - length + a : r + a;
        else
            x = r < 0 ? r + length + a : r + a;
    }
    if (reverse)
        x += b - a;
    return x;
}

double InputMovieEffect::scenePosition(Render::RenderObject& object, const MediaInfo& info, Range& range)
{
    double p;
    // preRenderOffset shifts the time asked for, so a frame drawn ahead gets the position of its
    // later moment. Without a scene or object there is no time base and the item's value is used.
    if (positionIsPlayRange() && object.scene && object.object)
        p = getMediaPosition(*object.scene, Layout::of(*object.object), object.time + object.preRenderOffset);
    else
        p = static_cast<float>(positionItem->getValue(object));
    range = getPlayRange(info);
    return wrapPosition(p, range);
}

double InputMovieEffect::getVideoPosition(Render::RenderObject& object)
{
    MediaInfo info;
    updateMediaInfo(&info);
    Range range;
    const double q = scenePosition(object, info, range);
    // Outside the range the picture holds the range's first or last moment. A frame drawn ahead
    // may run past the range's end, up to the end of the media.
    const double upper = object.preRenderOffset > 0 && positionIsPlayRange() ? info.duration : range.second;
    return q > upper ? upper : std::max(q, range.first);
}

double InputMovieEffect::getAudioPosition(Render::RenderObject& object)
{
    MediaInfo info;
    updateMediaInfo(&info);
    return getAudioPosition(object, info);
}

double InputMovieEffect::getAudioPosition(Render::RenderObject& object, const MediaInfo& info)
{
    Range range;
    const double q = scenePosition(object, info, range);
    // Sound is not held like a picture: outside the range the position is put one second past the
    // end of the media, where it has no samples. The range's end itself counts as outside.
    if (q < range.first || q >= range.second)
        return info.duration + 1;
    return q;
}

double InputMovieEffect::getPlaySpeed(Render::RenderObject& object) const
{
    const int section = object.sectionPosition.sectionIndex;
    const double v = speedItem->getIndexValue(section) / 100;
    // With a position that moves by itself, the speed item does not tell the direction; a lower
    // position at the section's end than at its start turns the sign.
    if (!positionIsPlayRange() && positionItem->getIndexValue(section + 1) < positionItem->getIndexValue(section))
        return -v;
    return v;
}

double InputMovieEffect::getElapsedMediaTime(Render::RenderObject& object) const
{
    if (!object.scene || !object.object)
        return 0;
    const double v = speedItem->getIndexValue(object.sectionPosition.sectionIndex) / 100;
    // An amount without direction: at speed -50, three seconds into the object, the result is 1.5.
    return std::fabs(v) * (object.time - object.object->start) * object.scene->videoScale /
           std::max(object.scene->videoRate, 1);
}

bool InputMovieEffect::setFile(ItemEvent& event)
{
    // The reset has to come before updateMediaInfo, which would otherwise answer with the previous
    // file's information under an unchanged stamp.
    resetMediaInfo();
    if (!fileItem || fileItem->path.empty())
        return false;
    if (updateMediaInfo()) {
        fitObjectLength(event, true);
        return true;
    }
    SourceUi::refuseFile(event, *fileItem);
    return false;
}

bool InputMovieEffect::setDroppedFile(ItemEvent& event, const wchar_t* path)
{
    resetMediaInfo();
    if (fileItem) {
        std::wstring expanded = path ? path : L"";
        System::FileName::expandVariable(expanded);
        fileItem->path = expanded;
    }
    // The result is not needed: a file that gives no information, or settings that rule out
    // fitting, leave the object's length as it was, and the drop still counts as handled.
    fitObjectLength(event, true);
    return true;
}

bool InputMovieEffect::mediaItemEvent(ItemEvent& event)
{
    switch (event.code) {
    case ItemEvent::ItemChanged: {
        const auto* item = static_cast<const EffectItem*>(event.payload);
        // The test for null comes first because fileItem may be null too, and a null payload would
        // then match it.
        if (item && item == speedItem)
            return fitLengthToSpeed(event);
        if (item && item == fileItem)
            return setFile(event);
        return false;
    }
    case ItemEvent::FileSet: return setDroppedFile(event, static_cast<const wchar_t*>(event.payload));
    // For 4 and 5 the payload is the former start or end frame as an int, which adjustToEdit
    // compares with the object's present extent.
    case 3:
    case 4:
    case 5: return adjustToEdit(event);
    case ItemEvent::ToolTip: return showInformation();
    default: return false;
    }
}

void InputMovieEffect::resizeObject(ItemEvent& event, int frames, bool recordUndo)
{
    if (event.update) {
        // The object has to be recorded before setObjectLength runs, or undo would restore the new
        // length. Callers make sure that event.object is not null.
        if (recordUndo) {
            if (std::shared_ptr<Edit::Object> object = sharedObject(event)) {
                event.update->openUndoStep();
                if (Undo::UndoService* undo = Undo::UndoService::Get())
                    undo->addObjectUpdate(object);
            }
        }
        event.update->updateLayerObject = true;
        event.update->updateSettingValue = true;
        event.update->updateColorSetting = true;
        event.update->notifyEdit = true;
    }
    Edit::Scene* scene = event.update && event.update->scene ? event.update->scene.get() : nullptr;
    // The last argument is true when the start was the edge that was edited, which is what code 4
    // stands for.
    if (scene)
        scene->setObjectLength(*event.object, frames, event.code == 4);
}

bool InputMovieEffect::fitObjectLength(ItemEvent& event, bool reset)
{
    MediaInfo info;
    // One length follows from the media where a single constant speed plays it once. A loop, mid
    // points, a moving speed or a self-moving position have no such length, and the object is left
    // alone.
    if (!event.object || !positionIsPlayRange() || !speedIsFixed() || loopOn() || !event.object->midPoints.empty() ||
        !updateMediaInfo(&info))
        return false;
    Range span;
    // A reset takes the whole of a new file and rewrites the position items to match. Without it
    // the present range is measured as it stands.
    if (reset) {
        positionItem->setValue(std::min(info.duration, 0.0), 0);
        if (positionUsesRange())
            positionItem->setValue(info.duration, 1);
        span = {0.0, info.duration};
    } else {
        const Range range = getPlayRange(info);
        span = {positionUsesRange() ? range.first : positionItem->getIndexValue(0), range.second};
    }
    const double v = speedItem->getIndexValue(0) / 100;
    // The speed is a fraction here and the limit lies just under 0.1, so 10 percent itself still
    // fits. Speed 0 would divide by zero below.
    if (std::fabs(v) <= MinimumFitSpeed)
        return false;
    const Edit::Scene* scene = event.update && event.update->scene ? event.update->scene.get() : nullptr;
    const double rate = scene ? scene->videoRate : 30, scale = scene ? scene->videoScale : 1;
    // 10 seconds at speed 200 and 30 frames a second make 150 frames. An empty span would round to
    // 0, and an object needs at least one frame. Without a scene, 30 frames a second are assumed.
    const int frames = std::max(1L, std::lround(std::fabs((span.second - span.first) / v) * rate / scale));
    // After a trim the object may be shortened and not stretched: 100 frames stay 100 even if the
    // range would fill 150. The end is inclusive, hence the + 1.
    if (!reset && frames >= event.object->end - event.object->start + 1)
        return false;
    if (event.code == ItemEvent::FileSet)
        resizeObject(event, frames, false), void();
    else
        resizeObject(event, frames, event.code != 4 && event.code != 5);
    return true;
}

bool InputMovieEffect::fitLengthToSpeed(ItemEvent& event)
{
    MediaInfo info;
    if (!event.object || !positionIsPlayRange() || !speedIsFixed() || loopOn() || !event.object->midPoints.empty() ||
        !updateMediaInfo(&info))
        return false;
    const double v = speedItem->getIndexValue(0) / 100;
    if (std::fabs(v) <= MinimumFitSpeed)
        return false;
    // The range is kept and the length follows the speed in both directions: 10 seconds at 30
    // frames a second take 600 frames at speed 50 and 150 at speed 200.
    const Range range = getPlayRange(info);
    const Edit::Scene* scene = event.update && event.update->scene ? event.update->scene.get() : nullptr;
    const double rate = scene ? scene->videoRate : 30, scale = scene ? scene->videoScale : 1;
    const int frames = std::max(1L, std::lround(std::fabs((range.second - range.first) / v) * rate / scale));
    resizeObject(event, frames, true);
    return true;
}

bool InputMovieEffect::adjustToEdit(ItemEvent& event)
{
    if (!event.object || !positionIsPlayRange() || !speedIsFixed() || loopOn())
        return false;
    // After a cut or a moved edge, the play range is shifted so that the frames that remain show
    // the same media as before. The new values are worked out against the old layout first, and
    // the items are written at the end.
    const bool trim = event.code == 4 || event.code == 5;
    if (trim && positionUsesRange()) {
        // With this setting on, moving an edge leaves a play range as the user set it; a cut still
        // adjusts it.
        const Edit::EditService* edit = Edit::EditService::Get();
        if (edit && edit->fixedMovieTimeRange)
            return false;
    }
    MediaInfo info;
    if (!updateMediaInfo(&info) || !event.payload)
        return false;
    // The object already has its new extent, and the payload tells the old one. Positions must be
    // measured from the old start, since that is where the old start position applied.
    const Layout now = Layout::of(*event.object);
    Layout old = now;
    if (event.code == ItemEvent::CutFrom)
        old = Layout::of(*static_cast<const Edit::Object*>(event.payload));
    else if (event.code == 4)
        old.start = *static_cast<const int*>(event.payload);
    else if (event.code == 5)
        old.end = *static_cast<const int*>(event.payload);
    else
        return false;
    const Edit::Scene* scene = event.update && event.update->scene ? event.update->scene.get() : nullptr;
    if (!scene)
        return false;
    const Range range = getPlayRange(info);
    double d = positionUsesRange() ? range.first : positionItem->getIndexValue(0);
    double f = range.second;
    auto at = [&](int frame) { return getMediaPosition(*scene, old, frame); };
    // Forward, the first frame sets the start and the frame after the inclusive last one sets the
    // end. With the start moved from 100 to 130 at speed 100 and 30 frames a second, a start
    // position of 2 becomes 3.
    if (speedItem->getIndexValue(0) >= 0) {
        if (now.start != old.start)
            d = at(now.start);
        f = now.end == old.end ? range.second : at(now.end + 1);
    } else {
        // In reverse the object's end shows the range's start, so the edges change places, and f -
        // d shifts the falling position as in wrapPosition. For 2 to 10 at speed -100, an object
        // cut to its first 3 seconds has -1 + 8 = 7 and keeps 7 to 10.
        if (now.end != old.end)
            d = at(now.end + 1) + f - d;
        if (now.start != old.start)
            f = at(now.start) + f - d;
    }
    if (event.update) {
        // The effect is recorded before its items are written, so undo brings back the old range.
        // A cut opens no step here.
        if (event.code != ItemEvent::CutFrom && event.effect) {
            event.update->openUndoStep();
            if (Undo::UndoService* undo = Undo::UndoService::Get())
                undo->addEffectUpdate(event.effect);
        }
        event.update->notifyEdit = true;
        event.update->updateSettingValue = true;
        event.update->updateColorSetting = true;
    }
    // The start is held first because it is the lower bound for the end; clamp needs its bounds in
    // order.
    const double h = std::clamp(d, 0.0, info.duration);
    positionItem->setValue(h, 0);
    if (positionUsesRange())
        positionItem->setValue(std::clamp(f, h, info.duration), 1);
    // An edge pulled past the media is taken back: 10 seconds of media at 30 frames a second in an
    // object drawn out to 360 frames end at 300. It must follow the new range, which it measures.
    if (trim)
        fitObjectLength(event, false);
    return true;
}

bool InputMovieEffect::showInformation()
{
    // A scene source counts as handled even if its scene is not found; the tip is then left out.
    if (sceneItem) {
        if (const Edit::Scene* scene = findScene(sceneItem->value))
            SourceUi::showToolTip(scene->getInformationText());
        return true;
    }
    const std::wstring path = getPath();
    if (path.empty())
        return false;
    Plugin::InputService* input = Plugin::InputService::Get();
    std::shared_ptr<Plugin::InputFile> file = input ? input->getInputFile(path, openType) : nullptr;
    // A file that does not open still shows its path.
    if (!file) {
        SourceUi::showToolTip(path);
        return true;
    }
    wchar_t line[512];
    wchar_t time[32];
    const double duration = openType == 2 ? (file->sampleRate > 0 ? double(file->audioSampleCount) / file->sampleRate : 0)
                                           : (file->rate > 0 ? double(file->frameCount) * file->scale / file->rate : 0);
    System::formatTimeSeconds(time, duration);
    System::formatWide(line, 512, L"%ls\nTotalTime: %ls\n", path.c_str(), time);
    std::wstring text = line;
    if (file->flags & Plugin::InputFile::FlagVideo) {
        const std::wstring fps = numberText(file->scale ? double(file->rate) / file->scale : 0);
        System::formatWide(line, 512, L"Video: %d x %d / %lsfps / %ls\n", file->width, file->height, fps.c_str(),
                           pixelFormatName(file->pixelFormat));
        text += line;
    }
    if (file->flags & Plugin::InputFile::FlagAudio) {
        const std::wstring khz = numberText(file->sampleRate / 1000.0);
        // The tags are those of WAVE headers, 1 for integer and 3 for floating point samples;
        // others are shown without a name.
        const wchar_t* tag = file->audioFormatTag == 1 ? L"PCM" : file->audioFormatTag == 3 ? L"PCM(float)" : L"";
        System::formatWide(line, 512, L"Audio: %lskhz / %dch / %ls%dbit\n", khz.c_str(), file->channelCount, tag,
                           file->bitsPerSample);
        text += line;
    }
    text += L"Plugin: ";
    if (file->reader)
        text += Translate::translate(Translate::Table::Menu, file->reader->name);
    SourceUi::showToolTip(text);
    return true;
}

// ---- the track choice ----

unsigned InputMultiTrackMovieEffect::selectedTrack()
{
    MediaInfo info;
    if (!updateMediaInfo(&info) || info.trackCount <= 1 || !trackItem)
        return 0;
    // The comparison is unsigned, so a negative value turns into a huge one and gives the last
    // track as well: with 3 tracks, both 5 and -1 give 2.
    return std::min(static_cast<unsigned>(info.trackCount - 1), static_cast<unsigned>(trackItem->value));
}

void InputMultiTrackMovieEffect::updateTrackItem()
{
    MediaInfo info;
    const bool multi = updateMediaInfo(&info) && info.trackCount > 1;
    // The item's value is not touched when the maximum falls, so it can lie above it after a
    // change of file; selectedTrack holds it to the tracks there are.
    trackItem->maxValue = multi ? info.trackCount - 1 : 0;
    trackItem->visible = multi;
}

} // namespace Effect
