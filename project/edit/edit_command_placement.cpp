// Commands that create, remove, copy, paste, duplicate, group and shift whole
// objects, the target record, and the gap closing the cutting commands share.
#include "core/event_command.h"
#include "core/failure.h"
#include "core/log.h"
#include "effect/effect_base.h"
#include "effect/effect_item_layer.h"
#include "effect/kept_effect.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_command_steps.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/file_code.h"
#include "project/edit/notice_box.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <algorithm>

namespace Edit {

namespace {

// A negative layer marks an object that is not on the timeline, for example one whose creation was
// undone while something still holds it.
bool placed(const std::shared_ptr<Object>& object)
{
    return object && object->layer >= 0;
}

// Placed and not protected by a locked layer: an object a command may change.
bool open(const Scene& scene, const std::shared_ptr<Object>& object)
{
    // The order matters: placed rules out null before the object is dereferenced for the lock
    // test.
    return placed(object) && !CommandSteps::onLockedLayer(scene, *object);
}

// Moves the list down layer by layer from layerOffset until it fits at frameOffset.
int firstFreeLayerOffset(const Scene& scene, const ObjectListRange& range, int frameOffset, int layerOffset)
{
    // The body is empty because the call itself moves layerOffset on when the list does not fit.
    // The offset at which it succeeds is the result.
    while (!canPlaceObjectList(scene, range, frameOffset, layerOffset)) {
    }
    return layerOffset;
}

} // namespace

// ---- the target record ----


EditCommand::Targets::Targets(const Scene& scene)
{
    // Objects on locked layers are never targets: neither the focus object
    // (picked in the object list) nor one selected before its layer was
    // locked (an undo of an unlock may bring that back).
    auto isOpen = [&scene](const std::shared_ptr<Object>& object) { return open(scene, object); };
    const ObjectVector& selected = scene.selection.objects;
    // all_of is also true for an empty selection, so the inner test is what sends that case on to
    // the focus object.
    if (std::all_of(selected.begin(), selected.end(), isOpen)) {
        if (!selected.empty()) {
            // Points at the scene's own list instead of copying it, so the selection must not
            // change while the targets are in use. That is why the commands below clear the
            // selection only after their last loop over the targets.
            selection_ = &selected;
            return;
        }
    } else {
        // An undone creation leaves its object selected but no longer placed.
        std::copy_if(selected.begin(), selected.end(), std::back_inserter(own_), isOpen);
        // With three objects selected and one of them on a locked layer, the other two are the
        // targets and the focus object is not consulted.
        if (!own_.empty())
            return;
    }
    // Reached when nothing is selected or when no selected object is open. If the focus object is
    // not open either, the record stays empty and most commands return without an undo step.
    if (open(scene, scene.focusObject))
        own_.push_back(scene.focusObject);
}

EditCommand::Targets::~Targets() = default;

// ---- shared steps ----

namespace CommandSteps {

void postError(const std::wstring& message)
{
    Event::EventCommand command;
    command.kind = static_cast<uint32_t>(Event::EventCommandType::ShowError);
    command.payload = std::make_unique<Event::ErrorPayload>(message);
    // The command owns its payload, so it is moved on and must not be used after this call.
    Event::postEventCommand(std::move(command));
}

// Returns true when the edit must not go ahead; the caller then stops before opening its update
// section. All objects are examined first, so one box names every object that stands in the way. A
// caller that passes no new points, as the deletions do, gets only the check for values of unknown
// form.
bool refuseSectionEdit(const Scene& scene, const std::vector<std::shared_ptr<Object>>& objects,
                       std::initializer_list<long long> newPoints, bool midPoint)
{
    std::vector<std::wstring> unknown, moving;
    auto name = [&](const Object& object, const Effect::EffectBase& effect, const std::wstring& value) {
        const wchar_t* shown = Effect::translatedEffectText(effect.name);
        return objectTitle(&scene, object) + L" : " + (shown ? shown : L"") + L" : " +
               Effect::translatedEffectText(value.c_str());
    };
    for (const auto& object : objects) {
        if (!object)
            continue;
        // An unknown form refuses the edit at any frame, so the new points are not looked at and
        // the object is listed once, under this reason.
        if (const Effect::EffectBase* effect = object->unknownNumberEffect()) {
            const std::wstring value = Effect::unknownNumberName(*effect);
            System::Log::warn("Edit::EditCommand::refuseSectionEdit",
                              L"section edit refused: a value of [%s] has an unknown form [%s]", effect->name,
                              value.c_str());
            unknown.push_back(name(*object, *effect, value));
            continue;
        }
        for (long long frame : newPoints) {
            std::wstring value;
            // A new point counts only after the object's first frame and up to its last. For an
            // object from 10 to 20, frame 10 is passed over and 11 to 20 are examined. The frame
            // is narrowed to int only after this test has shown that it lies inside the object.
            const Effect::EffectBase* effect = object->start < frame && frame <= object->end
                                                   ? object->keptLineMovingAt(int(frame), &value,
                                                                              midPoint ? const_cast<Scene*>(&scene) : nullptr)
                                                   : nullptr;
            if (!effect)
                continue;
            System::Log::warn("Edit::EditCommand::refuseSectionEdit",
                              L"section edit refused: [%s] of [%s], whose script is missing, moves at frame %lld",
                              value.c_str(), effect->name, frame);
            moving.push_back(name(*object, *effect, value));
            // One moving value is enough to refuse the object, so it is listed once even if
            // further points would fail too.
            break;
        }
    }
    if (unknown.empty() && moving.empty())
        return false;
    NoticeBox box;
    box.add(L"形式の分からない値があるため、次のオブジェクトの分割と中間点の追加・削除はできません", std::move(unknown));
    box.add(L"スクリプトが見つからないエフェクトの値がこの位置で変化しているため、スクリプトが戻るまで次のオブジェクトの分割と中間点の追加はできません",
            std::move(moving));
    box.show();
    return true;
}

// Throws instead of returning null, and checks the current scene as well. Commands rely on this
// when they dereference currentScene without a test of their own.
EditService& service(const char* place)
{
    EditService* edit = EditService::Get();
    if (!edit || !edit->currentScene)
        throw System::makeException(place, "edit service not running.", nullptr);
    return *edit;
}

bool onLockedLayer(const Scene& scene, const Object& object)
{
    // An unplaced object counts as not locked. The test on the left also keeps a negative layer
    // away from getLayer.
    return object.layer >= 0 && scene.getLayer(object.layer).layer->lock;
}

Undo::UndoService& undo(const char* place)
{
    Undo::UndoService* service = Undo::UndoService::Get();
    if (!service)
        throw System::makeException(place, "undo service not running.", nullptr);
    return *service;
}

// Hands out references, so the names a command binds from it are the running services and the
// scene that is current at this moment, not copies.
Context context(const char* place)
{
    EditService& edit = service(place);
    return {edit, undo(place), *edit.currentScene};
}

void openPlacement(UpdateSection& update)
{
    update.openUndoStep();
    update.updateLayerObject = true;
    update.notifyEdit = true;
}

// For commands that change where objects start or end. Beyond the layer display, the section and
// time panels show frames of the object and have to follow.
void openShift(UpdateSection& update)
{
    openPlacement(update);
    update.updateSettingSection = true;
    update.updateTimeSetting = true;
}

// For changes to the shape of the settings, such as a new mid-point or another movement. The list
// is refreshed as a whole, where openValueChange below refreshes only the values in it.
void openChainChange(UpdateSection& update)
{
    update.openUndoStep();
    update.updateSettingList = true;
    update.updateTimeSetting = true;
    update.updateColorSetting = true;
    update.updateTextSetting = true;
    update.notifyEdit = true;
}

void openValueChange(UpdateSection& update)
{
    update.openUndoStep();
    update.updateSettingValue = true;
    update.updateColorSetting = true;
    update.notifyEdit = true;
}

void leaveGroup(Object& object)
{
    // The group knows its members by plain pointer, so the object must take itself out while it
    // still holds the group; dropping its share may destroy the group. An object without a group
    // passes through unchanged.
    if (object.group)
        object.group->members.erase(&object);
    object.group.reset();
}

void joinGroup(Object& object, const std::shared_ptr<Group>& group)
{
    // Leaving first keeps an object in one group at a time. The caller must hold the group in a
    // variable of its own: given the object's own group member, this call would empty the argument
    // before it is used.
    leaveGroup(object);
    object.group = group;
    group->members.insert(&object);
}

void dropUnplacedSelection(Scene& scene)
{
    ObjectSelection& selection = scene.selection;
    // When every selected object is still placed, the selection is left untouched.
    if (std::all_of(selection.objects.begin(), selection.objects.end(), placed))
        return;
    std::vector<std::shared_ptr<Object>> kept;
    for (const auto& object : selection.objects) {
        if (placed(object))
            kept.push_back(object);
    }
    // The survivors are added again one by one instead of being erased from the list, because the
    // selection also carries facts about its objects, such as hasLayerControl and maxLayer, that
    // depend on which ones are in it.
    selection.clear();
    for (const auto& object : kept)
        selection.addObject(object, scene);
}

void markMoved(Scene& scene, const Object& object)
{
    if (object.layer < 0 || object.layer >= scene.layerCount())
        return;
    LayerObjectList& list = scene.layers.at(object.layer);
    // Only raises a flag and does not sort here. The loops that call this while walking the same
    // list depend on that: sorting now would move objects under their iterator.
    list.needSort = true;
    // Or-ed in so that an update already asked for by another object of the layer is not lost.
    list.needRangeUpdate |= object.layerControl;
}

// Moves the objects behind each removed span to the left by the total length of the spans before
// them, separately for each layer. The spans of one layer must not overlap, because their lengths
// are simply added up.
void closeLayerGaps(Scene& scene, Undo::UndoService& undo, LayerSpans& spans)
{
    // Objects may just have been removed or moved, and the search by end frame below needs the
    // lists in order.
    scene.updateLayerObject();
    for (auto& [layer, list] : spans) {
        if (list.empty())
            continue;
        // Sorted by start so that spans and objects can be walked side by side in a single pass.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        auto length = [](const ObjectListRange::Span& s) { return static_cast<long long>(s.end) - s.start + 1; };
        size_t next = 1;
        // Take spans 10 to 19 and 40 to 49 with objects at 20 to 39 and 50 to 59. The first object
        // moves by -10 to 10 to 29. The second has both spans before it, so the shift grows to -20
        // and it lands on 30 to 39.
        long long shift = -length(list[0]);
        const LayerObjectList& objects = scene.getLayer(layer);
        for (auto it = objects.lowerBoundEnd(list[0].end); it != objects.objects.end(); ++it) {
            Object& object = **it;
            // Compared with the object's old end, so this must run before the object is moved.
            // Several spans may lie between two neighbouring objects, hence a loop.
            while (next < list.size() && list[next].end < object.end)
                shift -= length(list[next++]);
            undo.addObjectUpdate(*it);
            // The spans lie before the object: the shift never takes it below frame 0.
            object.start = static_cast<int>(object.start + shift);
            object.end = static_cast<int>(object.end + shift);
            markMoved(scene, object);
        }
    }
}

// Turns each object of the list into a span on its own layer, so a layer that lost nothing does
// not move. Only layer, start and end are read, which lets cutObject pass the clipboard copies in
// place of the removed objects.
void closeObjectListGap(Scene& scene, Undo::UndoService& undo, const ObjectList& list)
{
    LayerSpans spans;
    for (const auto& object : list)
        spans[object->layer].push_back({object->start, object->end});
    closeLayerGaps(scene, undo, spans);
}

} // namespace CommandSteps

using namespace CommandSteps;

// ---- commands ----

void EditCommand::createObject(const wchar_t* effectName, int layer, int frame, const CreateCallback& callback)
{
    constexpr const char* Place = "Edit::EditCommand::createObject";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    System::Log::info(Place, L"create object [%s] layer=%d frame=%d", effectName, layer, frame);
    // Tested before the update section is opened, so a bad frame leaves no undo step.
    if (frame < 0 || frame > FrameLimit)
        throw System::makeException(Place, "invalid frame number.", std::to_string(frame).c_str());

    UpdateSection update(edit);
    openPlacement(update);
    Scene& scene = *update.scene;
    // The layer may not exist yet, and getLayer below needs it.
    scene.ensureLayer(layer);

    // In 64 bits: a length added after objects near the last frame must not wrap.
    long long start = frame;
    // The wanted length depends on the zoom: at zoom 10000 it adds 80 frames, at 20000 only 40. By
    // the conversion pasteObject uses, that is the width of 80 pixels on screen. The max keeps a
    // zoom of zero from dividing by zero.
    long long end = start + 800000 / std::max(scene.displayZoom.zoom, 1);
    const LayerObjectList& list = scene.getLayer(layer);
    for (auto it = list.lowerBoundEnd(frame); it != list.objects.end(); ++it) {
        const Object& object = **it;
        // An object already covers the start, so the new one slides behind it at full length. With
        // 100 to 180 wanted and 90 to 120 taken, end grows by 21 to 201 and start becomes 121. The
        // end has to be computed first because it uses the old start.
        if (object.start <= start) {
            end += object.end - start + 1;
            start = static_cast<long long>(object.end) + 1;
            continue;
        }
        // The next object begins later, so the new one is cut short in front of it: if that object
        // starts at 150, the end becomes 149. Later objects cannot matter, and the search stops.
        if (end >= object.start)
            end = static_cast<long long>(object.start) - 1;
        break;
    }
    // Sliding past a row of objects can carry the start beyond the last frame even though the
    // requested frame was valid.
    if (start > FrameLimit)
        throw System::makeException(Place, "invalid frame number.", std::to_string(start).c_str());
    end = std::min<long long>(end, FrameLimit);

    const std::shared_ptr<Object> object =
        scene.createObject(effectName, layer, static_cast<int>(start), static_cast<int>(end));
    // Recorded before the callback runs: an object it fails on is still undoable.
    recorder.addObjectCreate(object);
    // Runs while the update section is still open, so whatever the callback changes is part of the
    // same transaction as the creation.
    if (callback)
        callback(object, update);
    if (scene.focusObject != object) {
        scene.focusObject = object;
        update.notifyFocusObject = true;
    }
}

void EditCommand::createObjectFromFile(const wchar_t* effectName, int layer, int frame, const std::wstring& path)
{
    EditService::CodeQuestion question;
    createObject(effectName, layer, frame, [&](const std::shared_ptr<Object>& object, UpdateSection& update) {
        update.scene->updateLayerObject();
        Effect::ItemEvent event;
        event.code = Effect::ItemEvent::FileSet;
        event.update = &update;
        // The event only borrows the text; path outlives the call.
        event.payload = path.c_str();
        object->sendInputItemEvent(event);
        question = EditService::holdCode(effectsOf(ObjectList{object}), path, false);
    });
    // The question is collected inside the callback but asked here, after createObject has
    // returned and its update section has closed, so no transaction stays open while the user
    // answers.
    service("Edit::EditCommand::createObjectFromFile").askFileCode(question);
}

void EditCommand::deleteObject()
{
    constexpr const char* Place = "Edit::EditCommand::deleteObject";
    auto [edit, recorder, scene] = context(Place);
    EditCommand::Targets command(scene);
    if (command.empty())
        return;
    System::Log::info(Place, "delete object num=%d", static_cast<int>(command.count()));
    UpdateSection update(edit);
    openPlacement(update);
    for (const auto& object : command.targets()) {
        // Recorded while the object still has its layer and frames, which removal may take away.
        recorder.addObjectCreateDelete(object);
        scene.removeObject(*object);
    }
    scene.selection.clear();
}

void EditCommand::copyObject()
{
    constexpr const char* Place = "Edit::EditCommand::copyObject";
    EditService& edit = service(Place);
    EditCommand::Targets command(*edit.currentScene);
    // Without targets the old clipboard stays as it is; it is cleared only once there is something
    // to replace it.
    if (command.empty())
        return;
    System::Log::info(Place, "copy object num=%d", static_cast<int>(command.count()));
    edit.objectClipboard.clear();
    for (const auto& object : command.targets())
        pushObjectCopy(edit.objectClipboard, *object);
}

void EditCommand::cutObject(bool closeGap)
{
    constexpr const char* Place = "Edit::EditCommand::cutObject";
    auto [edit, recorder, scene] = context(Place);
    // A negative value means that an end of the frame selection is not set. When both are set, the
    // range is cut and the selected objects are not considered as such.
    if (scene.frameSelectionStart >= 0 && scene.frameSelectionEnd >= 0) {
        cutRangeObject(closeGap);
        return;
    }
    EditCommand::Targets command(scene);
    if (command.empty())
        return;
    System::Log::info(Place, "cut object num=%d", static_cast<int>(command.count()));
    // Must come before the removal. It builds its own targets from the same unchanged scene and so
    // copies the same objects that are removed below.
    copyObject();
    UpdateSection update(edit);
    openShift(update);
    for (const auto& object : command.targets()) {
        recorder.addObjectCreateDelete(object);
        scene.removeObject(*object);
    }
    // The gaps are measured on the copies, which still carry the old layer and frames. This
    // happens inside the same update section, so one undo restores the objects and moves the
    // others back.
    if (closeGap)
        closeObjectListGap(scene, recorder, edit.objectClipboard);
    scene.selection.clear();
}

void EditCommand::pasteObject(int layer, int frame)
{
    constexpr const char* Place = "Edit::EditCommand::pasteObject";
    EditService& edit = service(Place);
    if (edit.objectClipboard.empty())
        return;
    System::Log::info(Place, "paste object num=%d", static_cast<int>(edit.objectClipboard.size()));
    edit.pasteObjectList(edit.objectClipboard, layer, frame, false);
}

void EditCommand::pasteObject()
{
    constexpr const char* Place = "Edit::EditCommand::pasteObject";
    EditService& edit = service(Place);
    const ObjectList& clipboard = edit.objectClipboard;
    if (clipboard.empty())
        return;
    System::Log::info(Place, "paste object num=%d", static_cast<int>(clipboard.size()));
    const Scene& scene = *edit.currentScene;

    const TimelineHost::TimelineView view = TimelineHost::get().getTimelineView();
    // With the mouse over the timeline the paste goes where it points. Left and top are inside,
    // right and bottom are not, and a layer height of zero is ruled out before the division below.
    if (view.hasMouse && view.layerHeight > 0 && view.mouseX >= view.left && view.mouseX < view.right &&
        view.mouseY >= view.top && view.mouseY < view.bottom) {
        // With rows 30 pixels high, 65 pixels below the top is two rows down; if layer 2 is
        // displayed first, the paste goes to layer 4.
        const long long layer = (view.mouseY - view.top) / view.layerHeight + static_cast<long long>(scene.displayLayer);
        // At zoom 5000, 300 pixels from the left edge are 600 frames after the first displayed
        // one. The cast comes before the multiplication so that the product is formed in 64 bits.
        const long long frame = scene.displayFrame + static_cast<long long>(view.mouseX - view.left) * 10000 /
                                                         std::max(scene.displayZoom.zoom, 1);
        edit.pasteObjectList(clipboard, static_cast<int>(std::clamp<long long>(layer, 0, LayerLimit - 1)),
                             static_cast<int>(std::clamp<long long>(frame, 0, FrameLimit)), false);
        return;
    }

    const ObjectListRange range = getObjectListRange(clipboard);
    const int cursor = scene.cursorFrame;
    // A cursor inside the copied range leaves the frames as they were; outside it, the list is
    // moved to start at the cursor. For a range of 100 to 199, cursor 150 gives offset 0 and
    // cursor 300 gives offset 200.
    const int frameOffset = cursor < range.start || cursor > range.end ? cursor - range.start : 0;
    // The search starts at the distance between the list's first and last layer. A list on one
    // layer therefore tries its own layer first, and one on layers 2 to 4 starts at offset 2.
    const int layerOffset = firstFreeLayerOffset(scene, range, frameOffset, range.maxLayer - range.minLayer);
    edit.placeObjectList(clipboard, layerOffset, frameOffset, false);
}

void EditCommand::duplicateObject()
{
    constexpr const char* Place = "Edit::EditCommand::duplicateObject";
    EditService& edit = service(Place);
    const Scene& scene = *edit.currentScene;
    EditCommand::Targets command(scene);
    if (command.empty())
        return;
    System::Log::info(Place, "duplicate object num=%d", static_cast<int>(command.count()));
    ObjectList copies;
    for (const auto& object : command.targets())
        pushObjectCopy(copies, *object);
    const ObjectListRange range = getObjectListRange(copies);
    // The frame offset is fixed at 0, so copies keep their frames and only move to other layers.
    const int layerOffset = firstFreeLayerOffset(scene, range, 0, range.maxLayer - range.minLayer);
    edit.placeObjectList(copies, layerOffset, 0, false);
}

void EditCommand::removeObjectLeftGap()
{
    constexpr const char* Place = "Edit::EditCommand::removeObjectLeftGap";
    auto [edit, recorder, scene] = context(Place);
    EditCommand::Targets command(scene);
    if (command.empty())
        return;
    System::Log::info(Place, "remove left gap num=%d", static_cast<int>(command.count()));
    UpdateSection update(edit);
    openShift(update);

    // All gaps are measured before anything moves, so several targets on one layer are judged by
    // their original positions.
    LayerSpans spans;
    for (const auto& target : command.targets()) {
        const LayerObjectList& list = scene.getLayer(target->layer);
        // The target itself, or an object of its layer that reaches into it.
        auto it = list.lowerBoundEnd(target->start);
        if (it == list.objects.end())
            continue;
        const Object& first = **it;
        if (it == list.objects.begin()) {
            // Nothing stands before the first object of a layer, so its gap reaches back to frame
            // 0. An object already at 0 has none.
            if (first.start > 0)
                spans[target->layer].push_back({0, first.start - 1});
            continue;
        }
        const Object& previous = **(it - 1);
        // If the previous object ends at 29 and this one starts at 50, the span is 30 to 49, and
        // this object and all behind it move left by 20. Touching neighbours add no span.
        if (static_cast<long long>(previous.end) + 1 < first.start)
            spans[target->layer].push_back({previous.end + 1, first.start - 1});
    }
    // The targets may be the selection's own list, so it is cleared only now that the spans hold
    // all that is needed.
    scene.selection.clear();
    closeLayerGaps(scene, recorder, spans);
}

void EditCommand::insertNullFrame(int frame)
{
    constexpr const char* Place = "Edit::EditCommand::insertNullFrame";
    // Named references: the lambdas below capture them.
    const Context bound = context(Place);
    EditService& edit = bound.edit;
    Undo::UndoService& recorder = bound.undo;
    Scene& scene = bound.scene;
    int length = 0;
    // A cancelled dialog and a length of zero or less both end the command before an undo step is
    // opened.
    if (!EditHost::get().inputFrameLength(L"空のフレームを挿入", length, FrameLimit, scene.videoRate,
                                          scene.videoScale) ||
        length <= 0)
        return;

    // Objects that start at or after the frame move; none may pass the last frame.
    auto forEachMoved = [&](auto&& f) {
        for (int layer = 0; layer < scene.usedLayerCount(); ++layer) {
            const LayerObjectList& list = scene.getLayer(layer);
            for (auto it = list.lowerBoundEnd(frame); it != list.objects.end(); ++it) {
                // The search finds objects that end at or after the frame, which includes one that
                // spans it. Such an object stays where it is: at frame 50, an object from 40 to 60
                // is skipped and one from 61 to 80 moves.
                if ((*it)->start >= frame)
                    f(*it);
            }
        }
    };
    // Stays at -1 when no object moves, and the length is then not limited.
    long long lastEnd = -1;
    forEachMoved([&](const std::shared_ptr<Object>& object) { lastEnd = std::max<long long>(lastEnd, object->end); });
    // The object that ends last sets the limit. If it ends 30 frames before the last frame, a
    // request for 100 becomes 30, and the additions below cannot pass FrameLimit.
    if (lastEnd >= 0)
        length = static_cast<int>(std::min<long long>(length, FrameLimit - lastEnd));

    System::Log::info(Place, "insert null frame length=%d", length);
    UpdateSection update(edit);
    openShift(update);
    if (length <= 0)
        return;
    forEachMoved([&](const std::shared_ptr<Object>& object) {
        recorder.addObjectUpdate(object);
        object->start += length;
        object->end += length;
        markMoved(scene, *object);
    });
}

void EditCommand::setGroup()
{
    constexpr const char* Place = "Edit::EditCommand::setGroup";
    auto [edit, recorder, scene] = context(Place);
    const ObjectVector& selected = scene.selection.objects;
    if (selected.size() < 2)
        return;
    System::Log::info(Place, "set group object num=%d", static_cast<int>(selected.size()));
    UpdateSection update(edit);
    update.openUndoStep();
    // Kept alive by the objects that join it. Each of them leaves its former group on the way,
    // which is why its membership is recorded before joinGroup.
    const auto group = std::make_shared<Group>();
    for (const auto& object : selected) {
        recorder.addObjectGroup(object);
        joinGroup(*object, group);
    }
}

void EditCommand::clearGroup()
{
    constexpr const char* Place = "Edit::EditCommand::clearGroup";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    EditCommand::Targets command(*edit.currentScene);
    System::Log::info(Place, "clear group object");
    UpdateSection update(edit);
    update.openUndoStep();
    // Only the targets leave. Other members of the same group stay together, so taking two objects
    // out of a group of four leaves a group of two.
    for (const auto& object : command.targets()) {
        recorder.addObjectGroup(object);
        leaveGroup(*object);
    }
}

void EditCommand::adjustLayerRange()
{
    constexpr const char* Place = "Edit::EditCommand::adjustLayerRange";
    auto [edit, recorder, scene] = context(Place);
    const ObjectSelection& selection = scene.selection;
    if (!selection.hasLayerControl || selection.objects.size() < 2)
        return;
    UpdateSection update(edit);
    openValueChange(update);
    update.updateLayerObject = true;
    const int maxLayer = selection.maxLayer;
    for (const auto& object : selection.objects) {
        // An object on the lowest selected layer has nothing selected below it to reach and keeps
        // its range.
        if (!object->layerControl || object->effects.empty() || object->layer < 0 || object->layer >= maxLayer)
            continue;
        Effect::EffectItemLayerRange* range = object->effects.front()->getLayerRange();
        if (!range)
            continue;
        recorder.addObjectLayerRange(object);
        // The range counts layers below the object: on layer 2 with the lowest selected object on
        // layer 6 it becomes 4.
        range->value = maxLayer - object->layer;
        // The value is written directly, so the layer has to be told that the reach of its control
        // objects has changed.
        scene.layers.at(object->layer).needRangeUpdate = true;
    }
}

} // namespace Edit
