// Commands that change an object's inside: mid points, lengths, the enable
// and lock states of its effects, and the movement of a number item.
#include "core/log.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item_number.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_command_steps.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/object_limits.h"
#include "project/model/scene.h"

#include <algorithm>

namespace Edit {

using namespace CommandSteps;

namespace {

// The number of the mid point that lies exactly on the frame, 0 for none.
int midPointAt(const Object& object, int frame)
{
    // Section n begins at the mid-point numbered n, stored at index n - 1 as an offset from the
    // start. For start 100 and offsets 20 and 50, frame 150 is in section 2 and matches, giving 2.
    // Frame 130 is in section 1, whose mid-point is at 120, and gives 0. Section 0 begins at the
    // object's start and has no mid-point.
    const int n = object.getSectionIndex(frame);
    return n >= 1 && static_cast<long long>(object.start) + object.midPoints[static_cast<size_t>(n - 1)] == frame ? n
                                                                                                                 : 0;
}

// The dialogs' frame counts: below 2 means one frame.
int lengthFromDialog(int frames)
{
    return std::max(frames, 1);
}

// The items a movement command acts on: the item's linked group, else the item.
std::vector<Effect::EffectItemNumber*> linkedItems(Effect::EffectItemNumber* item)
{
    // Returned as a copy of the list, which holds the item itself as well as those linked to it.
    if (item->group && !item->group->empty())
        return *item->group;
    return {item};
}

// Logs "set <what> effect num=%d <what>=%d" ("enable" or "lock").
void runOnEffects(const char* place, const char* what, const EditCommand::ObjectVector& objects, bool state,
                  bool enable)
{
    // Nothing to change means no undo step. Clicking without an object ends here too, since
    // clickedObjects then returns an empty list.
    if (objects.empty())
        return;
    EditService& edit = service(place);
    Undo::UndoService& recorder = undo(place);
    System::Log::info(place, "set %s effect num=%d %s=%d", what, static_cast<int>(objects.size()), what, state ? 1 : 0);
    UpdateSection update(edit);
    openValueChange(update);
    for (const auto& object : objects) {
        // Guards the front call below, which needs at least one effect.
        if (object->effects.empty())
            continue;
        const bool filterObject = object->effects.front()->effectType == Effect::EffectType::Filter;
        for (const auto& effect : object->effects) {
            // Recorded before either branch writes. When the enable branch stops after the first
            // effect, only that effect has been recorded, which matches what was changed.
            recorder.addEffectUpdate(effect);
            if (enable) {
                effect->disable = !state;
                // A media or control object is switched by its top effect alone.
                if (!filterObject)
                    break;
            } else {
                effect->lock = state;
            }
        }
    }
}

void setEnable(const EditCommand::ObjectVector& objects, bool enable)
{
    // The last argument selects the flag that is written: true for disable, false for lock. The
    // state is inverted only for disable.
    runOnEffects("Edit::EditCommand::setEnableObject", "enable", objects, enable, true);
}

void setLock(const EditCommand::ObjectVector& objects, bool lock)
{
    runOnEffects("Edit::EditCommand::setLockObject", "lock", objects, lock, false);
}

// The targets when Ctrl is held and the object is one of them, else the object alone.
EditCommand::ObjectVector clickedObjects(const std::shared_ptr<Object>& object)
{
    EditService& edit = service("Edit::EditCommand::setEnableClickedObject");
    EditCommand::Targets command(*edit.currentScene);
    const EditCommand::ObjectVector& targets = command.targets();
    // Returned by value, since the target record is local and ends with this function. Holding
    // Ctrl on an object outside the targets still acts on that object alone.
    if (EditHost::get().isControlKeyDown() && std::find(targets.begin(), targets.end(), object) != targets.end())
        return targets;
    if (!object)
        return {};
    return {object};
}

// A mid-point past the bound an object holds, refused: said on the footer.
void tellTooManyMidPoints()
{
    EditHost::get().setFooterMessage(Translate::translate(Translate::Table::Message, L"中間点が多すぎます"), L"", 0.0f);
}

} // namespace

void EditCommand::createSection(const std::shared_ptr<Object>& object, int frame)
{
    constexpr const char* Place = "Edit::EditCommand::createSection";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    if (!object || onLockedLayer(*edit.currentScene, *object))
        return;
    // No more mid-points than a project file reads back: said where the user asked.
    if (object->midPoints.size() >= size_t(MidPointLimit)) {
        tellTooManyMidPoints();
        return;
    }
    // Asked before the update section is opened, so a refusal changes nothing and leaves no undo
    // step.
    if (refuseSectionEdit(*edit.currentScene, {object}, {frame}, true))
        return;
    System::Log::info(Place, "create section layer=%d frame=%d", object->layer, frame);
    UpdateSection update(edit);
    openChainChange(update);
    update.targetObject = object;
    recorder.addObjectSection(object);
    // Sampled while the object still has its old sections. The new mid-point then takes the values
    // the object already had at that frame; after addMidPoint the sampling would run over the
    // changed sections.
    const EffectManager::ValueMap values = object->getValuesAtFrame(update.scene.get(), *object, frame, false);
    object->addMidPoint(frame, &values);
}

void EditCommand::createSection(int frame)
{
    constexpr const char* Place = "Edit::EditCommand::createSection";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    EditCommand::Targets command(*edit.currentScene);
    ObjectVector changed;
    bool full = false;
    // Picks the targets that can take a mid-point at this frame. One that cannot be split there is
    // dropped silently, and only one that could be split but has no room sets full. The others
    // still get their mid-point, and the message appears once however many are full.
    std::copy_if(command.targets().begin(), command.targets().end(), std::back_inserter(changed),
                 [frame, &full](const std::shared_ptr<Object>& object) {
                     if (!object->canAddSectionAt(frame))
                         return false;
                     const bool room = object->midPoints.size() < size_t(MidPointLimit);
                     full = full || !room;
                     return room;
                 });
    if (full)
        tellTooManyMidPoints();
    // One refused object stops the command for all of them, so the chosen objects never end up
    // partly split.
    if (changed.empty() || refuseSectionEdit(*edit.currentScene, changed, {frame}, true))
        return;
    System::Log::info(Place, "create section frame=%d num=%d", frame, static_cast<int>(changed.size()));
    UpdateSection update(edit);
    openChainChange(update);
    for (const auto& object : changed) {
        recorder.addObjectSection(object);
        const EffectManager::ValueMap values = object->getValuesAtFrame(update.scene.get(), *object, frame, false);
        object->addMidPoint(frame, &values);
    }
}

void EditCommand::deleteSection(const std::shared_ptr<Object>& object, int section)
{
    constexpr const char* Place = "Edit::EditCommand::deleteSection";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    // Null is tested first because the other two checks read the object. No new frame is passed
    // on, so only a value of unknown form can refuse a deletion.
    if (!object || onLockedLayer(*edit.currentScene, *object) || refuseSectionEdit(*edit.currentScene, {object}))
        return;
    System::Log::info(Place, "delete section layer=%d frame=%d section=%d", object->layer, object->start, section);
    UpdateSection update(edit);
    openChainChange(update);
    update.targetObject = object;
    recorder.addObjectSection(object);
    object->removeMidPoint(section);
}

void EditCommand::deleteSection(int frame)
{
    constexpr const char* Place = "Edit::EditCommand::deleteSection";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    EditCommand::Targets command(*edit.currentScene);
    ObjectVector changed;
    // Only objects with a mid-point exactly on the frame take part; a frame inside a section
    // removes nothing.
    std::copy_if(command.targets().begin(), command.targets().end(), std::back_inserter(changed),
                 [frame](const std::shared_ptr<Object>& object) { return midPointAt(*object, frame) != 0; });
    if (changed.empty() || refuseSectionEdit(*edit.currentScene, changed))
        return;
    System::Log::info(Place, "delete section frame=%d num=%d", frame, static_cast<int>(changed.size()));
    UpdateSection update(edit);
    openChainChange(update);
    for (const auto& object : changed) {
        recorder.addObjectSection(object);
        // The number is looked up for each object, because the same frame can be mid-point 1 in
        // one and 3 in another.
        object->removeMidPoint(midPointAt(*object, frame));
    }
}

void EditCommand::changeObjectLength()
{
    constexpr const char* Place = "Edit::EditCommand::changeObjectLength";
    auto [edit, recorder, scene] = context(Place);
    EditCommand::Targets command(scene);
    if (command.empty())
        return;
    const Object& first = *command.targets().front();
    // The dialog opens with the length of the first target, both end frames counted, and the
    // answer then applies to all targets.
    int frames = static_cast<int>(std::min<long long>(static_cast<long long>(first.end) - first.start + 1, FrameLimit));
    if (!EditHost::get().inputFrameLength(L"オブジェクトの長さを変更", frames, FrameLimit, scene.videoRate,
                                          scene.videoScale))
        return;
    // Never beyond the dialog's range, whoever answered: the model then keeps every end within the last frame.
    const int length = lengthFromDialog(std::min(frames, FrameLimit));
    System::Log::info(Place, "change object length num=%d length=%d", static_cast<int>(command.count()), length);
    UpdateSection update(edit);
    openShift(update);
    for (const auto& object : command.targets()) {
        recorder.addObjectUpdate(object);
        scene.stretchObject(*object, length);
    }
}

void EditCommand::changeSectionLength(const std::shared_ptr<Object>& object, int section)
{
    constexpr const char* Place = "Edit::EditCommand::changeSectionLength";
    auto [edit, recorder, scene] = context(Place);
    // One more section than mid-points exists: two mid-points allow sections 0, 1 and 2. The lock
    // is checked here because the object comes from the caller and not from the target record.
    if (!object || onLockedLayer(scene, *object) || section < 0 ||
        section >= static_cast<int>(object->midPoints.size()) + 1)
        return;
    int frames = object->getSectionLength(section);
    if (!EditHost::get().inputFrameLength(L"区間の長さを変更", frames, FrameLimit, scene.videoRate,
                                          scene.videoScale))
        return;
    const int length = lengthFromDialog(std::min(frames, FrameLimit));
    System::Log::info(Place, "change section length section=%d length=%d", section, length);
    UpdateSection update(edit);
    openShift(update);
    recorder.addObjectUpdate(object);
    scene.setSectionLength(*object, section, length);
}

void EditCommand::setEnableObject(bool enable)
{
    EditService& edit = service("Edit::EditCommand::setEnableObject");
    EditCommand::Targets command(*edit.currentScene);
    setEnable(command.targets(), enable);
}

void EditCommand::setLockObject(bool lock)
{
    EditService& edit = service("Edit::EditCommand::setLockObject");
    EditCommand::Targets command(*edit.currentScene);
    setLock(command.targets(), lock);
}

void EditCommand::setEnableClickedObject(const std::shared_ptr<Object>& object, bool enable)
{
    setEnable(clickedObjects(object), enable);
}

void EditCommand::setLockClickedObject(const std::shared_ptr<Object>& object, bool lock)
{
    setLock(clickedObjects(object), lock);
}

void EditCommand::setMovement(const std::shared_ptr<Object>& object, Effect::EffectItemNumber* item,
                              const wchar_t* movementName)
{
    constexpr const char* Place = "Edit::EditCommand::setMovement";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    System::Log::info(Place, L"set move type [%s] layer=%d frame=%d", movementName, object->layer, object->start);
    Effect::MovementBase* movement = object->registry().findMovement(movementName).movement.get();
    // Compared by pointer. Choosing the movement the item already has leaves no undo step and does
    // not turn the time window to it.
    if (item->movement == movement)
        return;
    {
        // The block exists to end the transaction before the time window is addressed below.
        UpdateSection update(edit);
        openChainChange(update);
        update.targetObject = object;
        recorder.addObjectSection(object);
        // One value for the start, one for each mid-point and one for the end: three mid-points
        // need five.
        const int points = static_cast<int>(object->midPoints.size()) + 2;
        const std::vector<Effect::EffectItemNumber*> items = linkedItems(item);
        // The movement alone, then the list sized for it: the end value survives a
        // shorter list (setMovement, the construction form, would keep the first values).
        for (Effect::EffectItemNumber* linked : items) {
            linked->movement = movement;
            linked->resizeValues(points);
        }
        // A second pass, so that every linked item already has the new movement and the right
        // number of values when the first of them is updated.
        for (Effect::EffectItemNumber* linked : items)
            linked->updateMovement(*object);
    }
    // After the transaction: the time window reads the item as it now stands.
    SettingHost& settings = SettingHost::get();
    if (!movement->timeControl || !settings.showTimeSettingOnMovement())
        return;
    // The time window needs the effect along with the item, and the item does not name it here, so
    // the chain is searched for the effect that holds it.
    for (const auto& effect : object->effects) {
        if (std::find(effect->items.begin(), effect->items.end(), item) != effect->items.end()) {
            settings.setTimeSettingTarget(object, effect, item);
            return;
        }
    }
}

void EditCommand::toggleMovementFlag(const std::shared_ptr<Object>& object, Effect::EffectItemNumber* item, int bit)
{
    constexpr const char* Place = "Edit::EditCommand::toggleMovementFlag";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    System::Log::info(Place, "toggle move flag [%d] layer=%d frame=%d", bit, object->layer, object->start);
    UpdateSection update(edit);
    openChainChange(update);
    update.targetObject = object;
    recorder.addObjectSection(object);
    const int points = static_cast<int>(object->midPoints.size()) + 2;
    // Linked items that disagree with the item keep their state: all end alike.
    const bool set = (item->flags & bit) != 0;
    for (Effect::EffectItemNumber* linked : linkedItems(item)) {
        if (((linked->flags & bit) != 0) != set)
            continue;
        linked->flags ^= bit;
        // The number of mid-points has not changed, but the list is brought to the full count
        // again after the flag flips.
        linked->resizeValues(points);
    }
}

void EditCommand::setMovementSettings(const std::shared_ptr<Object>& object, Effect::EffectItemNumber* item,
                                      const std::vector<double>& values)
{
    constexpr const char* Place = "Edit::EditCommand::setMovementSettings";
    EditService& edit = service(Place);
    Undo::UndoService& recorder = undo(Place);
    System::Log::info(Place, "set movement settings layer=%d frame=%d", object->layer, object->start);
    UpdateSection update(edit);
    // None of the shared openers is used: the settings of a movement show only in the time panel,
    // so the list and the values are not refreshed.
    update.openUndoStep();
    update.updateTimeSetting = true;
    update.notifyEdit = true;
    update.targetObject = object;
    recorder.addObjectSection(object);
    for (Effect::EffectItemNumber* linked : linkedItems(item)) {
        // The caller may pass the params of one of these very items; that item already holds them
        // and needs no copy.
        if (&linked->params != &values)
            linked->params = values;
    }
}

void EditCommand::showMovementSettings(const std::shared_ptr<Object>& object, Effect::EffectItemNumber* item)
{
    // Edited as a copy, so a cancelled dialog leaves the item untouched, and setMovementSettings
    // records the old values before any item receives the new ones.
    std::vector<double> params = item->getMovementParams();
    if (params.empty())
        return;
    double value = params[0];
    // Only the first parameter is offered, within the range of a signed 32-bit integer. The others
    // are passed on unchanged.
    if (!EditHost::get().inputNumber(Effect::translatedEffectText(item->movement->name), L"設定値", value,
                                     -2147483648.0, 2147483647.0))
        return;
    params[0] = value;
    setMovementSettings(object, item, params);
}

} // namespace Edit
