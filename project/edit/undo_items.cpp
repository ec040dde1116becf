/*
 * Copies undoable parts of objects, layers, effects and the colour setting into plain states, and
 * writes them back. An undo item calls store when the element is recorded; its commit calls store
 * again for the after state and passes both to the kind's commit, whose false leaves the item out
 * of the step. Undo later hands the before state to restore, redo the after state. Some commits
 * also empty what did not change, and the matching restore takes an empty part as "leave the
 * element's value alone". Restores change the scene through the open UpdateSection and raise flags
 * on it.
 */
#include "project/edit/undo_items.h"

#include "core/failure.h"
#include "effect/effect_base.h"
#include "effect/effect_item_layer.h"
#include "effect/effect_item_simple.h"
#include "effect/kept_effect.h"
#include "project/edit/update_section.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/read_again.h"
#include "project/model/scene.h"

#include <algorithm>

namespace Edit {

namespace {

// The list the object stands in now, or null when it is not placed in the scene.
LayerObjectList* presentList(Scene& scene, const Object& object)
{
    // A removed object has layer -1, so this must be asked before the list is looked up.
    if (object.layer < 0 || object.layer >= scene.layerCount())
        return nullptr;
    return scene.layers.find(object.layer);
}

void raiseChainFlags(UpdateSection& update)
{
    update.updateSettingList = true;
    update.updateTimeSetting = true;
    update.updateColorSetting = true;
    update.updateTextSetting = true;
}

} // namespace

// ---- ObjectUndoUpdate ----

ObjectUndoUpdate ObjectUndoUpdate::store(const Object& object)
{
    ObjectUndoUpdate state;
    state.layer = object.layer;
    state.start = object.start;
    state.end = object.end;
    // An empty list stays unset rather than stored as an empty one, so that commit can tell that
    // there was nothing to compare.
    if (!object.midPoints.empty())
        state.midPoints = object.midPoints;
    return state;
}

bool ObjectUndoUpdate::commit(ObjectUndoUpdate& before, ObjectUndoUpdate& after)
{
    // Lists {10, 20} and {12, 20} are both kept and make the item count by themselves. With {10}
    // and {10, 20}, or two equal lists, both are dropped and only layer, start and end decide.
    if (before.midPoints && after.midPoints && before.midPoints->size() == after.midPoints->size() &&
        *before.midPoints != *after.midPoints)
        return true;
    before.midPoints.reset();
    after.midPoints.reset();
    return before.layer != after.layer || before.start != after.start || before.end != after.end;
}

void ObjectUndoUpdate::restore(const std::shared_ptr<Object>& object, const ObjectUndoUpdate& state,
                               UpdateSection& update)
{
    update.updateLayerObject = true;
    update.updateSettingSection = true;
    update.updateTimeSetting = true;
    Scene& scene = *update.scene;
    // The frames go in before the layer changes, so that a move below already places the object
    // with its restored range.
    object->start = state.start;
    object->end = state.end;
    // This looks up the list of the layer the object still stands in, since object->layer has not
    // been changed yet. The new frames may break that list's order, and those of a layer control
    // object also its ranges; |= keeps a range update that is already pending.
    if (LayerObjectList* list = presentList(scene, *object)) {
        list->needSort = true;
        list->needRangeUpdate |= object->layerControl;
    }
    // A frames-only step skips this and leaves the object in its list. With layers 2 before and 5
    // after, undo moves it from 5 to 2; a state of -1 takes it out of the scene.
    if (state.layer != object->layer) {
        if (state.layer < 0)
            scene.removeObject(*object);
        else
            scene.moveObjectLayer(object, state.layer);
    }
    // Unset means commit dropped the lists, so the object's present mid points must stay: clearing
    // them here would undo a change this item does not hold.
    if (state.midPoints)
        object->midPoints = *state.midPoints;
}

// ---- ObjectUndoCreateDelete ----

ObjectUndoCreateDelete ObjectUndoCreateDelete::store(const Object& object)
{
    return {object.layer};
}

bool ObjectUndoCreateDelete::commit(ObjectUndoCreateDelete& before, ObjectUndoCreateDelete& after)
{
    return before.layer != after.layer;
}

// For a created object the before layer is -1 and the after layer, say, 3: undo removes the
// object, redo places it on layer 3 again. The item's shared reference keeps the object alive
// while it is out of the scene.
void ObjectUndoCreateDelete::restore(const std::shared_ptr<Object>& object, const ObjectUndoCreateDelete& state,
                                     UpdateSection& update)
{
    update.updateLayerObject = true;
    if (state.layer < 0)
        update.scene->removeObject(*object);
    else
        update.scene->moveObjectLayer(object, state.layer);
}

// ---- ObjectUndoSection ----

ObjectUndoSection ObjectUndoSection::store(const Object& object)
{
    return {object.midPoints};
}

bool ObjectUndoSection::commit(ObjectUndoSection& before, ObjectUndoSection& after)
{
    // The whole lists are compared, so a change in their number counts here, unlike in
    // ObjectUndoUpdate.
    return before.midPoints != after.midPoints;
}

void ObjectUndoSection::restore(const std::shared_ptr<Object>& object, const ObjectUndoSection& state,
                                UpdateSection& update)
{
    update.updateSettingSection = true;
    update.updateTimeSetting = true;
    object->midPoints = state.midPoints;
}

// ---- ObjectUndoGroup ----

ObjectUndoGroup ObjectUndoGroup::store(const Object& object)
{
    return {object.group};
}

bool ObjectUndoGroup::commit(ObjectUndoGroup& before, ObjectUndoGroup& after)
{
    // This compares which group is pointed to, not its members: others joining or leaving the same
    // group are no change of this object.
    return before.group != after.group;
}

void ObjectUndoGroup::restore(const std::shared_ptr<Object>& object, const ObjectUndoGroup& state, UpdateSection&)
{
    // The object must leave its present group before the pointer is replaced, or that group would
    // keep a raw pointer to an object no longer its member. Either group may be null, for an
    // object without one.
    if (object->group)
        object->group->members.erase(object.get());
    object->group = state.group;
    if (object->group)
        object->group->members.insert(object.get());
}

// ---- ObjectUndoEffect ----

ObjectUndoEffect ObjectUndoEffect::store(const Object& object)
{
    return {object.effects};
}

bool ObjectUndoEffect::commit(ObjectUndoEffect& before, ObjectUndoEffect& after)
{
    // The pointers are compared in order, so adding, removing or reordering effects counts, while
    // a changed value inside an effect does not; that is EffectUndoUpdate's.
    return before.effects != after.effects;
}

void ObjectUndoEffect::restore(const std::shared_ptr<Object>& object, const ObjectUndoEffect& state,
                               UpdateSection& update)
{
    raiseChainFlags(update);
    // Effects that drop out of the chain here live on through the shared pointers of the other
    // state, so redo brings back the same instances.
    object->effects = state.effects;
}

// ---- ObjectUndoFlag ----

ObjectUndoFlag ObjectUndoFlag::store(const Object& object)
{
    return {object.clipping, object.camera};
}

bool ObjectUndoFlag::commit(ObjectUndoFlag& before, ObjectUndoFlag& after)
{
    return before.clipping != after.clipping || before.camera != after.camera;
}

void ObjectUndoFlag::restore(const std::shared_ptr<Object>& object, const ObjectUndoFlag& state,
                             UpdateSection& update)
{
    raiseChainFlags(update);
    object->clipping = state.clipping;
    object->camera = state.camera;
}

// ---- ObjectUndoLayerRange ----

namespace {
// Only the first effect of the chain is asked; null when the object has no effects or that effect
// has no layer range.
Effect::EffectItemLayerRange* layerRangeOf(const Object& object)
{
    return object.effects.empty() ? nullptr : object.effects.front()->getLayerRange();
}
} // namespace

ObjectUndoLayerRange ObjectUndoLayerRange::store(const Object& object)
{
    const Effect::EffectItemLayerRange* range = layerRangeOf(object);
    // Without a range both states hold 0, so commit finds no change.
    return {range ? range->value : 0};
}

bool ObjectUndoLayerRange::commit(ObjectUndoLayerRange& before, ObjectUndoLayerRange& after)
{
    return before.value != after.value;
}

void ObjectUndoLayerRange::restore(const std::shared_ptr<Object>& object, const ObjectUndoLayerRange& state,
                                   UpdateSection& update)
{
    update.updateLayerObject = true;
    raiseChainFlags(update);
    if (LayerObjectList* list = presentList(*update.scene, *object))
        list->needRangeUpdate = true;
    if (Effect::EffectItemLayerRange* range = layerRangeOf(*object))
        range->value = state.value;
}

// ---- LayerUndoUpdate ----

LayerUndoUpdate LayerUndoUpdate::store(const Layer& layer)
{
    return {layer.hide, layer.lock, layer.name};
}

bool LayerUndoUpdate::commit(LayerUndoUpdate& before, LayerUndoUpdate& after)
{
    return before.hide != after.hide || before.lock != after.lock || before.name != after.name;
}

void LayerUndoUpdate::restore(const std::shared_ptr<Layer>& layer, const LayerUndoUpdate& state,
                              UpdateSection& update)
{
    update.notifyEdit = true;
    update.notifyLayer = true;
    layer->hide = state.hide;
    layer->lock = state.lock;
    layer->name = state.name;
}

// ---- LayerUndoMove ----

LayerUndoMove LayerUndoMove::store(const Layer& layer)
{
    return {layer.index};
}

bool LayerUndoMove::commit(LayerUndoMove& before, LayerUndoMove& after)
{
    return before.index != after.index;
}

void LayerUndoMove::restore(const std::shared_ptr<Layer>& layer, const LayerUndoMove& state, UpdateSection& update)
{
    update.updateLayerObject = true;
    update.notifyEdit = true;
    update.notifyLayer = true;
    // The source is the layer's index at the time of the restore, not the one in the other state.
    // With 1 before and 4 after, undo moves it from 4 to 1.
    update.scene->moveLayer(layer->index, state.index);
}

// ---- LayerUndoCreateDelete ----

LayerUndoCreateDelete LayerUndoCreateDelete::store(const Layer& layer)
{
    return {layer.index};
}

bool LayerUndoCreateDelete::commit(LayerUndoCreateDelete& before, LayerUndoCreateDelete& after)
{
    return before.index != after.index;
}

void LayerUndoCreateDelete::restore(const std::shared_ptr<Layer>& layer, const LayerUndoCreateDelete& state,
                                    UpdateSection& update)
{
    update.updateLayerObject = true;
    update.notifyEdit = true;
    update.notifyLayer = true;
    // Undoing a creation arrives here with -1 and deletes at the layer's present index. Redo takes
    // the other branch, which sets the record's index to the place it is inserted at.
    if (state.index < 0) {
        update.scene->deleteLayer(layer->index);
    } else {
        layer->index = state.index;
        update.scene->insertLayer(state.index, layer);
    }
}

} // namespace Edit

namespace Effect {

namespace {
// States and items are matched by position, so unequal counts would pair a value with the wrong
// item or read past the end; throwing stops that before the loops start.
void checkItemCount(size_t a, size_t b, const char* place)
{
    if (a != b)
        throw System::makeException(place, "different number of items.", nullptr);
}
} // namespace

EffectUndoUpdate EffectUndoUpdate::store(const EffectBase& effect)
{
    EffectUndoUpdate state;
    state.values.reserve(effect.items.size());
    for (const EffectItem* item : effect.items)
        state.values.push_back(item->clone());
    if (auto* kept = dynamic_cast<const KeptEffect*>(&effect))
        state.keptLines = kept->storedLines();
    state.disable = effect.disable;
    state.lock = effect.lock;
    return state;
}

// Both states are slimmed in place. An equal pair is reset to null but keeps its slot, so index i
// still means item i: with three items and only the second changed, each state ends as null,
// value, null.
bool EffectUndoUpdate::commit(EffectUndoUpdate& before, EffectUndoUpdate& after)
{
    checkItemCount(before.values.size(), after.values.size(), "Effect::EffectUndoUpdate::commit");
    bool changed = before.disable != after.disable || before.lock != after.lock || before.keptLines != after.keptLines;
    for (size_t i = 0; i < before.values.size(); ++i) {
        std::unique_ptr<EffectItem>& a = before.values[i];
        std::unique_ptr<EffectItem>& b = after.values[i];
        if (!a || !b)
            continue;
        if (a->isEqual(*b)) {
            a.reset();
            b.reset();
            continue;
        }
        changed = true;
        // Only a pair of texts is cut down to its difference; other changed values stay whole
        // copies.
        auto* textA = dynamic_cast<EffectItemText*>(a.get());
        auto* textB = dynamic_cast<EffectItemText*>(b.get());
        if (textA && textB)
            EffectItemText::makeDifference(*textA, *textB);
    }
    return changed;
}

namespace {
// The instance a state made on `recorded` goes into: the one in its place
// now (the object's chain read again since). A kept effect's state (lines,
// no items) goes into the kept effect put back in the place of the live one
// its script gave, so that the undo's revival reads it as it read the rest.
std::shared_ptr<EffectBase> restoredInstance(const std::shared_ptr<EffectBase>& recorded, Edit::Scene* scene)
{
    std::shared_ptr<EffectBase> now = Edit::ReadAgain::current(recorded);
    // The usual case: the chain was not read again, so the recorded instance is still the one in
    // use.
    if (now == recorded)
        return recorded;
    const bool keptThen = dynamic_cast<KeptEffect*>(recorded.get()) != nullptr;
    const bool keptNow = dynamic_cast<KeptEffect*>(now.get()) != nullptr;
    // Both are kept effects or both are live ones, so the state fits the new instance as it is.
    if (keptThen == keptNow)
        return now;
    if (Edit::Object* holder = keptThen ? Edit::ReadAgain::holderOf(scene, now.get()) : nullptr) {
        // The recorded effect takes over the live one's position in the chain, and ReadAgain is
        // told of the swap.
        std::replace(holder->effects.begin(), holder->effects.end(), now, recorded);
        Edit::ReadAgain::replaced(now, recorded);
    }
    return recorded; // a live state for a chain kept again, or a place no object holds: as before
}
} // namespace

void EffectUndoUpdate::restore(const std::shared_ptr<EffectBase>& recorded, const EffectUndoUpdate& state,
                               Edit::UpdateSection& update)
{
    const std::shared_ptr<EffectBase> effect = restoredInstance(recorded, update.scene.get());
    // Checked against the instance chosen above, before an item is written, so a mismatch leaves
    // no item half restored.
    checkItemCount(state.values.size(), effect->items.size(), "Effect::EffectUndoUpdate::restore");
    update.updateSettingList = true;
    update.updateTimeSetting = true;
    update.updateColorSetting = true;
    update.updateTextSetting = true;
    for (size_t i = 0; i < state.values.size(); ++i) {
        // Null slots are items the step did not change; their present values stay.
        if (state.values[i])
            effect->items[i]->setData(*state.values[i]);
    }
    if (auto* kept = dynamic_cast<KeptEffect*>(effect.get()))
        kept->setLines(state.keptLines);
    effect->disable = state.disable;
    effect->lock = state.lock;
}

// Lets text undo take a step only when it concerns the given item. With only slot 1 filled,
// items[1] gives true and another item false; with slots 1 and 2 filled the answer is false for
// both. A step that changed no value, only a flag, also gives false.
bool EffectUndoUpdate::hasOnlyEffectItem(const EffectBase& effect, const EffectUndoUpdate& before,
                                         const EffectUndoUpdate& after, const EffectItem* item)
{
    checkItemCount(before.values.size(), after.values.size(), "Effect::EffectUndoUpdate::hasOnlyEffectItem");
    checkItemCount(before.values.size(), effect.items.size(), "Effect::EffectUndoUpdate::hasOnlyEffectItem");
    bool found = false;
    for (size_t i = 0; i < before.values.size(); ++i) {
        if (!before.values[i] && !after.values[i])
            continue;
        if (effect.items[i] != item)
            return false;
        found = true;
    }
    return found;
}

} // namespace Effect

namespace Component {

ColorSettingUndoUpdate ColorSettingUndoUpdate::store(const ColorSetting& setting)
{
    ColorSettingUndoUpdate state;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 4; ++k)
            state.colors[c][k] = setting.colors[c][k];
    }
    return state;
}

bool ColorSettingUndoUpdate::commit(ColorSettingUndoUpdate& before, ColorSettingUndoUpdate& after)
{
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 4; ++k) {
            // Compared float by float, so 0 and -0 count as equal, which a comparison of the bytes
            // would not give.
            if (!(before.colors[c][k] == after.colors[c][k]))
                return true;
        }
    }
    return false;
}

void ColorSettingUndoUpdate::restore(const std::shared_ptr<ColorSetting>& setting,
                                     const ColorSettingUndoUpdate& state, Edit::UpdateSection& update)
{
    update.updateSettingValue = true;
    update.updateColorSetting = true;
    for (int c = 0; c < 2; ++c) {
        // The values are written into the existing record instead of replacing it, because the
        // colour window holds the same one.
        for (int k = 0; k < 4; ++k)
            setting->colors[c][k] = state.colors[c][k];
    }
}

} // namespace Component
