// Commands that move the cursor: to a typed time, or to the neighbouring
// section boundary of the focus object; the preview's mid-point tests; and
// what files dropped on the panes become: objects, or a new scene.
#include "core/file_name.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "core/report.h"
#include "effect/effect_base.h"
#include "effect/media_object.h"
#include "io/input/input_file.h"
#include "io/input/input_service.h"
#include "media/svg_document.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_command_steps.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/notice_box.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <algorithm>
#include <string_view>

namespace Edit {

using namespace CommandSteps;

namespace {

constexpr const wchar_t* UnsupportedFile = L"このファイルには対応していません";

// The current scene's focus object when it is placed.
const Object* placedFocus(const Scene& scene)
{
    // A negative layer marks an object that is not placed. The raw pointer does not keep the
    // object alive, so use it only while the scene still holds its focus object.
    const Object* focus = scene.focusObject.get();
    return focus && focus->layer >= 0 ? focus : nullptr;
}

} // namespace

void EditCommand::moveToTime()
{
    EditService& edit = service("Edit::EditCommand::moveToTime");
    const Scene& scene = *edit.currentScene;
    // Goes in as the cursor's frame and comes back as the typed one; when the dialog answers false
    // the cursor stays where it is.
    int frame = scene.cursorFrame;
    if (!EditHost::get().inputFrameLength(L"指定時間に移動", frame, FrameLimit, scene.videoRate, scene.videoScale))
        return;
    edit.setCursorFrame(frame);
}

void EditCommand::moveToNextSection()
{
    EditService& edit = service("Edit::EditCommand::moveToNextSection");
    const Scene& scene = *edit.currentScene;
    const Object* object = placedFocus(scene);
    if (!object)
        return;
    const int cursor = scene.cursorFrame;
    int target;
    // Left of the object, the first stop is its start; the section lookup is only needed from
    // there on.
    if (cursor < object->start) {
        target = object->start;
    } else {
        const int index = object->getSectionIndex(cursor);
        // Mid points are offsets from the object's start, and entry i closes section i. With start
        // 100, mid points 30 and 60 and end 199, a cursor at 110 is in section 0 and goes to 130;
        // one at 170 is in section 2, which has no entry, and goes to 199.
        if (index < static_cast<int>(object->midPoints.size())) {
            target = object->start + object->midPoints[static_cast<size_t>(index)];
        } else {
            target = object->end;
            if (cursor == target)
                return;
        }
    }
    edit.setCursorFrame(target);
}

void EditCommand::moveToPrevSection()
{
    EditService& edit = service("Edit::EditCommand::moveToPrevSection");
    const Scene& scene = *edit.currentScene;
    const Object* object = placedFocus(scene);
    if (!object)
        return;
    const int cursor = scene.cursorFrame;
    int target;
    // Mirror of the next-section command: from beyond the object the first stop is its end, and
    // section starts only count from there on.
    if (cursor > object->end) {
        target = object->end;
    } else {
        const int index = object->getSectionIndex(cursor);
        // With start 100 and mid points 30 and 60, a cursor at 145 lies in section 1 and goes to
        // that section's start, 130. Run again at 130 it already stands on the start, so it takes
        // section 0's start, 100; at 100 the index is 0 and nothing moves.
        const int first = object->getSectionStart(index);
        if (first < cursor) {
            target = first;
        } else if (first == cursor && index > 0) {
            // On a section start: the start of the section before.
            target = object->getSectionStart(index - 1);
        } else {
            // At the object's start, or before it: nowhere to go.
            return;
        }
    }
    if (target != cursor)
        edit.setCursorFrame(target);
}

bool EditCommand::canAddSection(int frame)
{
    EditService& edit = service("Edit::EditCommand::canAddSection");
    return edit.currentScene->checkTargetObject(
        [frame](const std::shared_ptr<Object>& object) { return object->canAddSectionAt(frame); });
}

bool EditCommand::canDeleteSection(int frame)
{
    EditService& edit = service("Edit::EditCommand::canDeleteSection");
    return edit.currentScene->checkTargetObject([frame](const std::shared_ptr<Object>& object) {
        // The first test holds only when the frame is exactly a section's start: with start 100
        // and a mid point at 30, frame 130 passes while 131 yields 130 and fails. The object's own
        // start passes it too, so canSplitSection has the last word.
        return object->getSectionStart(object->getSectionIndex(frame)) == frame && object->canSplitSection(frame);
    });
}

bool EditCommand::canPlaceDroppedFiles(const std::vector<std::wstring>& files)
{
    return !files.empty();
}

bool EditCommand::placeDroppedFiles(const std::vector<std::wstring>& files, int layer, int frame)
{
    constexpr const char* Place = "Edit::EditCommand::placeDroppedFiles";
    const auto line = NoticeBox::fileLine;
    // One list for each heading of the closing box. Files in the last two were placed all the
    // same, so they do not affect the result.
    std::vector<std::wstring> refused, soundless, pictureless;
    for (const std::wstring& path : files) {
        if (System::FileName::getExtension(path.c_str()) == L"object") {
            loadObjectAlias(path.c_str(), layer++, frame);
            continue;
        }
        std::wstring why;
        if (const wchar_t* effectName = Effect::getMediaObjectName(path.c_str(), &why)) {
            // The layer advances only here and for an alias, so a refused media file uses none: of
            // three media files dropped at layer 2 with the second refused, the first lands on 2
            // and the third on 3.
            createObjectFromFile(effectName, layer++, frame, path);
            // A movie whose sound the reader leaves out is placed as a picture
            // alone, one whose pictures it leaves out as its sound alone: said so.
            if (const NoticeBox::LeftOut left = NoticeBox::kindLeftOut(effectName, path); left.heading)
                (left.heading == NoticeBox::PlacedWithoutSound ? soundless : pictureless)
                    .push_back(line(path, left.why));
            continue;
        }
        System::Log::info(Place, L"file not placed : %s [%s]", why.c_str(), path.c_str());
        refused.push_back(line(path, why.c_str()));
    }
    // Taken before the list is moved into the box, since its content can't be relied on
    // afterwards.
    const bool whole = refused.empty();
    NoticeBox box;
    box.add(L"次のファイルを追加できませんでした", std::move(refused));
    box.add(NoticeBox::PlacedWithoutSound, std::move(soundless));
    box.add(NoticeBox::PlacedAsSoundOnly, std::move(pictureless));
    box.show();
    return whole;
}

bool EditCommand::createSceneFromFile(const wchar_t* path)
{
    constexpr const char* Place = "Edit::EditCommand::createSceneFromFile";
    EditService& edit = service(Place);
    // A null path becomes an empty string. The expanded form serves the checks and the scene's
    // name, while the object is created from the path as given.
    const std::wstring given = path ? path : L"";
    const std::wstring file = System::FileName::expand(given.c_str());
    std::wstring why;
    const wchar_t* const effectName = Effect::getMediaObjectName(file.c_str(), &why);
    if (!effectName) {
        System::Report::showError(L"%s", why.c_str());
        return false;
    }

    SceneSettings settings;
    // Defaults that stay when the file does not supply its own: the current scene's audio rate and
    // a video rate of 1/1.
    settings.audioRate = edit.currentScene->audioRate;
    settings.videoRate = 1;
    settings.videoScale = 1;
    // An SVG figure is sized here without asking the input readers, so it keeps the default rates.
    if (Media::SvgDocument::isSvgFile(file.c_str())) {
        settings.width = 256;
        settings.height = 256;
    } else {
        Plugin::InputService* input = Plugin::InputService::Get();
        // Without an input service this is null as well, and ends in the same message as a file no
        // reader opens.
        const std::shared_ptr<Plugin::InputFile> media = input ? input->getAnyInputFile(file) : nullptr;
        if (!media) {
            System::Report::showError(L"%s", UnsupportedFile);
            return false;
        }
        // The size a file without pictures keeps, such as a sound file; a video stream replaces it
        // below.
        settings.width = 32;
        settings.height = 32;
        if (media->flags & Plugin::InputFile::FlagVideo) {
            settings.width = media->width;
            settings.height = media->height;
            // A reader that gives no rate keeps 1/1 rather than a zero denominator.
            if (media->rate > 0 && media->scale > 0) {
                // Rate and scale are taken as a pair, so a fractional rate stays exact: 30000 over
                // 1001 is kept as those two numbers.
                settings.videoRate = static_cast<int>(media->rate);
                settings.videoScale = static_cast<int>(media->scale);
            }
        }
        if ((media->flags & Plugin::InputFile::FlagAudio) && media->sampleRate > 0)
            settings.audioRate = media->sampleRate;
    }
    // The scene has to exist before the object is placed; when createScene answers false, nothing
    // has been placed and the command ends.
    const std::wstring name = System::FileName::getBaseName(file);
    if (!edit.createScene(name, settings.width, settings.height, settings.videoRate, settings.videoScale,
                          settings.audioRate))
        return false;

    // No scene is passed: the object goes to the current one, so this counts on createScene having
    // made the new scene current.
    createObjectFromFile(effectName, 0, 0, given);
    return true;
}

} // namespace Edit
