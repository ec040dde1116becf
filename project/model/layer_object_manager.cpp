/*
 * Places objects on layers and moves whole layers, leaving most of the tidying to one later pass.
 * An object's own layer number decides where it is; a list may still hold entries of objects that
 * left. Placing, moving and removing objects raise needRemove, needSort and needRangeUpdate, and
 * updateLayerObject works off those flags and recomputes lastLayer and lastFrame. findObject and
 * enumControlRange search sorted data, and insertLayer and deleteLayer rely on lastLayer, so they
 * need that pass to have run after earlier edits.
 */
#include "project/model/layer_object_manager.h"

#include "core/failure.h"
#include "core/object_reads.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item_layer.h"
#include "effect/effect_service.h"
#include "project/model/layer.h"
#include "project/model/object.h"

#include <algorithm>

namespace Edit {

namespace {
const std::shared_ptr<Object> noObject;
// A layer-control object whose layer range is 0 controls every layer below it.
constexpr int AllLayersBelow = 1000000;
} // namespace

LayerObjectManager::LayerObjectManager() = default;

LayerObjectManager::~LayerObjectManager()
{
    // Objects outlive the scene when others hold them: they are no longer placed.
    layers.forEach([](int index, LayerObjectList& list) {
        for (auto& object : list.objects) {
            // An entry can be left over from an object that has since moved to another layer; the
            // number it carries then belongs to that layer and stays.
            if (object->layer == index)
                object->layer = -1;
        }
    });
}

void LayerObjectManager::ensureLayer(int layer)
{
    if (layer < 0 || layer >= LayerLimit)
        throw System::makeException("Edit::LayerObjectManager::ensureLayer", "invalid layer number.",
                                    std::to_string(layer).c_str());
    layers.grow(layer + 1);
}

const LayerObjectList& LayerObjectManager::getLayer(int layer) const
{
    System::ObjectReads::outside("a layer of the scene");
    static const LayerObjectList empty(-1);
    const LayerObjectList* list = layers.find(layer);
    return list ? *list : empty;
}

LayerObjectList& LayerObjectManager::layerList(int layer)
{
    ensureLayer(layer);
    return layers.at(layer);
}

LayerObjectList& LayerObjectManager::placedList(const Object& object)
{
    if (object.layer < 0 || object.layer >= layers.size())
        throw System::makeException("Edit::LayerObjectManager::placedList", "invalid layer number.",
                                    std::to_string(object.layer).c_str());
    return layers.at(object.layer);
}

// The entry goes to the back whatever its start, so the list may be out of order until the
// re-index. The returned reference points into the vector and can be lost when entries are added
// or removed.
std::shared_ptr<Object>& LayerObjectManager::addObject(int layer, int start, int end)
{
    LayerObjectList& list = layerList(layer);
    auto object = std::make_shared<Object>();
    object->layer = layer;
    object->start = start;
    object->end = end;
    list.objects.push_back(std::move(object));
    list.needSort = true;
    list.needRangeUpdate = true;
    return list.objects.back();
}

std::shared_ptr<Object>& LayerObjectManager::createObject(const wchar_t* effectName, int layer, int start, int end)
{
    std::shared_ptr<Object>& slot = addObject(layer, start, end);
    // A pointer of its own keeps the object alive in the catch block, where its entry is erased
    // before its layer is reset.
    const std::shared_ptr<Object> object = slot;
    try {
        Effect::EffectDefine& define = object->registry().findEffect(effectName);
        Effect::EffectBase& top = **object->setEffectByDefine(define);
        Effect::EffectBase::setItemData(top, *define.getEffect());
        for (const auto& effect : object->effects)
            Effect::setEffectItemValueNum(*effect, 1);
        if (object->layerControl)
            layers.at(layer).needRangeUpdate = true;
    } catch (...) {
        layers.at(layer).removeObject(object.get());
        object->layer = -1;
        throw;
    }
    return slot;
}

void LayerObjectManager::moveObjectLayer(const std::shared_ptr<Object>& object, int layer)
{
    LayerObjectList& list = layerList(layer);
    auto listed = [&] {
        return std::any_of(list.objects.begin(), list.objects.end(), [&](const auto& o) { return o == object; });
    };
    // The number alone does not prove the entry: an object can carry this layer number without
    // being in the list, and must then be entered.
    if (object->layer == layer && listed())
        return;
    // The entry stays in the old list until the re-index. Moving an object from layer 3 to 5 and
    // back to 3 finds its entry still in 3 with needRemove set, so it is not added again, and the
    // re-index drops the one in 5 because the object's number is 3.
    if (object->layer >= 0 && object->layer < layers.size() && object->layer != layer) {
        LayerObjectList& old = layers.at(object->layer);
        old.needRemove = true;
        old.needRangeUpdate |= object->layerControl;
    }
    object->layer = layer;
    // An object taken off this layer earlier in the transaction may still have
    // its entry here; it is not entered twice.
    if (!(list.needRemove && listed()))
        list.objects.push_back(object);
    list.needSort = true;
    list.needRangeUpdate |= object->layerControl;
}

void LayerObjectManager::removeObject(Object& object)
{
    if (object.layer < 0)
        return;
    if (object.layer < layers.size()) {
        LayerObjectList& list = layers.at(object.layer);
        list.needRemove = true;
        list.needRangeUpdate |= object.layerControl;
    }
    object.layer = -1;
}

// ---- layers ----

std::shared_ptr<Layer> LayerObjectManager::insertLayer(int layer, std::shared_ptr<Layer> record)
{
    // The first layer behind the used ones holds no objects and serves as the new layer. With
    // lastLayer 4, inserting at 2 moves layer 5 to 2, and the old 2, 3 and 4 become 3, 4 and 5.
    int index = lastLayer + 1;
    if (layer > index) {
        // Beyond the used layers every layer is empty: nothing needs to move.
        ensureLayer(layer);
        index = layer;
    } else {
        // The layer has to exist first, as moveLayer refuses numbers past the table's size. At the
        // layer limit this throws before anything has moved.
        ensureLayer(index);
        if (moveLayer(index, layer))
            index = layer;
    }
    LayerObjectList& list = layers.at(index);
    if (record) {
        list.layer->index = -1;
        record->index = index;
        list.layer = std::move(record);
    } else {
        list.replaceLayer();
    }
    return list.layer;
}

std::shared_ptr<Layer> LayerObjectManager::deleteLayer(int layer)
{
    if (layer < 0 || layer >= layers.size())
        return nullptr;
    LayerObjectList& list = layers.at(layer);
    for (auto& object : list.objects) {
        if (object->layer == layer)
            object->layer = -1;
    }
    list.objects.clear();
    list.controlRanges.clear();
    list.needSort = list.needRemove = list.needRangeUpdate = false;
    // With lastLayer 5, deleting layer 2 moves the emptied list to 5, and the old 3, 4 and 5
    // become 2, 3 and 4; the record to hand over is then found at 5.
    int index = layer;
    // Only a layer among the used ones moves behind them; beyond them the
    // order of the empty layers stays.
    if (layer < lastLayer && moveLayer(layer, lastLayer))
        index = lastLayer;
    return layers.at(index).replaceLayer();
}

bool LayerObjectManager::moveLayer(int from, int to)
{
    const int count = layers.size();
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return false;
    auto renumber = [this](int from, int to) {
        if (LayerObjectList* list = layers.find(from)) {
            for (auto& object : list->objects) {
                if (object->layer == from)
                    object->layer = to;
            }
        }
    };
    const int step = to > from ? 1 : -1;
    for (int i = from; i != to; i += step) {
        // Objects are renumbered while both lists still sit at their old places, since renumber
        // finds a list by its number; the swap follows. From 5 to 2 the pairs are 5-4, 4-3 and
        // 3-2, so the layers passed shift by one and keep their order.
        renumber(i, i + step);
        renumber(i + step, i);
        layers.swap(i, i + step);
    }
    return true;
}

void LayerObjectManager::clearLayer()
{
    layers.forEach([](int, LayerObjectList& list) {
        for (auto& object : list.objects)
            object->layer = -1;
        list.layer->index = -1;
    });
    layers.reset();
    updateLayerObject();
}

// The order of the steps matters: departed entries go before sorting, and the ranges are read from
// the sorted objects, so they ascend by start as enumControlRange expects. The stable sort leaves
// objects with the same start in their previous order.
void LayerObjectManager::updateLayerObject()
{
    lastLayer = 0;
    lastFrame = 0;
    layers.forEach([this](int i, LayerObjectList& list) {
        if (list.needRemove) {
            list.objects.erase(std::remove_if(list.objects.begin(), list.objects.end(),
                                              [i](const auto& o) { return o->layer != i; }),
                               list.objects.end());
            list.needRemove = false;
        }
        if (list.needSort) {
            std::stable_sort(list.objects.begin(), list.objects.end(),
                             [](const auto& a, const auto& b) { return a->start < b->start; });
            list.needSort = false;
        }
        if (list.needRangeUpdate) {
            list.controlRanges.clear();
            for (const auto& object : list.objects) {
                if (!object->layerControl || object->effects.empty())
                    continue;
                int range = 0;
                if (const Effect::EffectItemLayerRange* item = object->effects[0]->getLayerRange())
                    range = item->value;
                // The range is also 0 when the first effect has no layer range item, so such an
                // object controls all layers below it too.
                list.controlRanges.push_back({object->start, object->end, range == 0 ? AllLayersBelow : range});
            }
            list.needRangeUpdate = false;
        }
        if (!list.objects.empty()) {
            // Objects read from a file may overlap: the greatest end counts, not the last object's.
            for (const auto& object : list.objects)
                lastFrame = std::max(lastFrame, object->end);
            lastLayer = i;
        }
    });
}

void LayerObjectManager::enumControlRange(int targetLayer, int from, int to,
                                          const std::function<void(int, int, bool)>& callback) const
{
    const int count = std::min(targetLayer, layers.size());
    for (int i = 0; i < count; ++i) {
        const LayerObjectList* list = layers.find(i);
        if (!list)
            continue;
        const std::vector<ControlRange>& ranges = list->controlRanges;
        auto it = std::lower_bound(ranges.begin(), ranges.end(), from,
                                   [](const ControlRange& r, int f) { return r.end < f; });
        for (; it != ranges.end() && it->start <= to; ++it) {
            // With overlapping objects a later range can end earlier than the one before it, so
            // the end is checked again after the binary search.
            if (it->end < from)
                continue;
            // Layer 2 with range 3 reaches layer 5: target 4 is called back with false, target 5
            // with true, and target 6 is skipped. The long long sum cannot overflow on a large
            // range value.
            const long long reach = static_cast<long long>(i) + it->layerRange;
            if (reach < targetLayer)
                continue;
            callback(it->start, it->end, reach == targetLayer);
        }
    }
}

const std::shared_ptr<Object>& LayerObjectManager::findObject(int layer, int frame, uint8_t media) const
{
    System::ObjectReads::outside("another object");
    const LayerObjectList* found = layers.find(layer);
    if (!found)
        return noObject;
    const LayerObjectList& list = *found;
    if (list.layer->hide)
        return noObject;
    auto it = list.lowerBoundEnd(frame);
    // Just the first object found by its end frame is looked at; when it starts later, the frame
    // counts as a gap.
    if (it == list.objects.end() || (*it)->start > frame || (*it)->effects.empty())
        return noObject;
    const Object& object = **it;
    const Effect::EffectBase& top = *object.effects.front();
    if (top.effectType == Effect::EffectType::Filter) {
        // An object made of filters counts while any of its effects is enabled.
        bool enabled = std::any_of(object.effects.begin(), object.effects.end(),
                                   [](const std::shared_ptr<Effect::EffectBase>& e) { return !e->disable; });
        if (!enabled)
            return noObject;
    } else if (top.disable) {
        return noObject;
    }
    if (!Effect::mediaCompatible(top.mediaType, media))
        return noObject;
    return *it;
}

} // namespace Edit
