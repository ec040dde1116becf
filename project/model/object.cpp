/*
 * Keeps an object's frames, mid points and effect values in step when it is cut, joined or divided
 * into sections. Mid points are ascending offsets from start; n of them make n + 1 sections and n
 * + 2 points, and number items that follow the mid points hold one value per point. Section edits
 * first refuse an object with a value of unknown form, then change midPoints and those values
 * together, and end with storeKeptNumbers so that kept effects take the values into their lines.
 * Entering the results in a layer's list is left to the caller.
 */
#include "project/model/object.h"

#include "core/log.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/kept_effect.h"
#include "effect/movement.h"
#include "project/model/layer_object_list.h"
#include "project/model/object_limits.h"
#include "project/model/scene.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace Edit {

namespace {

// Every number item of the chain: the effects' own and the number lines of
// kept effects, sized for pointCount section points.
template <class F>
void forEachNumber(const EffectManager::EffectList& effects, int pointCount, F&& f)
{
    for (const EffectManager::EffectPtr& effect : effects)
        Effect::forEachNumberItem(*effect, pointCount, f);
}

// Writes what the edit changed in kept effects' number items into their lines.
void storeKeptNumbers(const EffectManager::EffectList& effects)
{
    for (const EffectManager::EffectPtr& effect : effects)
        if (auto* kept = dynamic_cast<Effect::KeptEffect*>(effect.get()))
            kept->storeNumbers();
}

// Items whose movement keeps one value per section point.
bool keepsPointValues(const Effect::EffectItemNumber& item)
{
    return item.movement->valueCount < 0 && !(item.flags & Effect::EffectItemNumber::FlagIgnoreMidPoints);
}

// Sets the value of a point from the map, for the items the map holds.
void setPointValues(const Object& object, const EffectManager::ValueMap& values, int point)
{
    // The map is keyed by the address of an item, so it must have been built for this object's
    // items. Callers pass 0 for the first point and INT_MAX for the last.
    forEachNumber(object.effects, object.pointCount(), [&](Effect::EffectItemNumber& item) {
        if (values.count(&item))
            item.setSectionValue(point, &values);
    });
}

} // namespace

std::vector<std::shared_ptr<Object>> Group::getObjectList(const Scene& scene) const
{
    std::vector<std::shared_ptr<Object>> list;
    for (Object* member : members) {
        if (member->layer < 0)
            continue;
        const LayerObjectList& layer = scene.getLayer(member->layer);
        // The group holds bare pointers, so the owning pointer is looked up in the layer's list,
        // by frame and then by identity. A member whose entry is not found is left out of the
        // result.
        for (auto it = layer.lowerBoundEnd(member->start); it != layer.objects.end() && (*it)->start <= member->start;
             ++it) {
            if (it->get() == member) {
                list.push_back(*it);
                break;
            }
        }
    }
    // The set has no order of its own; callers see the members in timeline order.
    std::sort(list.begin(), list.end(), [](const std::shared_ptr<Object>& a, const std::shared_ptr<Object>& b) {
        return a->layer != b->layer ? a->layer < b->layer : a->start < b->start;
    });
    return list;
}

Object::Object() = default;

Object::~Object()
{
    if (group)
        group->members.erase(this);
}

// A mid point's own frame belongs to the section it opens. With start 100 and mid points 10 and
// 25, frame 109 gives 0, 110 gives 1 and 125 gives 2; a frame before start gives 0.
int Object::getSectionIndex(int frame) const
{
    const long long offset = static_cast<long long>(frame) - start;
    return static_cast<int>(std::upper_bound(midPoints.begin(), midPoints.end(), offset,
                                             [](long long o, int m) { return o < m; }) -
                            midPoints.begin());
}

int Object::getSectionStart(int index) const
{
    const int n = static_cast<int>(midPoints.size());
    if (index <= 0)
        return start;
    return index <= n ? start + midPoints[index - 1] : end + 1;
}

int Object::getSectionLength(int index) const
{
    const int n = static_cast<int>(midPoints.size());
    if (n == 0)
        return end - start;
    if (index <= 0)
        return midPoints[0];
    if (index < n)
        return midPoints[index] - midPoints[index - 1];
    // The last section is measured to the end frame, not past it: for 100..150 with mid points 10
    // and 25 the lengths are 10, 15 and 25, though the last section covers 26 frames.
    return end - start - midPoints[n - 1];
}

bool Object::canAddSectionAt(int frame) const
{
    const int section = getSectionIndex(frame);
    const long long inside = static_cast<long long>(frame) - getSectionStart(section);
    return inside >= 1 && inside < getSectionLength(section);
}

bool Object::canSplitSection(int frame) const
{
    const int n = static_cast<int>(midPoints.size());
    for (int i = getSectionIndex(frame); i <= n; ++i) {
        if (getSectionLength(i) >= 2)
            return true;
    }
    return false;
}

int Object::pointCount() const
{
    return static_cast<int>(midPoints.size()) + 2;
}

const Effect::EffectBase* Object::unknownNumberEffect() const
{
    for (const EffectPtr& effect : effects)
        if (effect && Effect::holdsUnknownNumber(*effect))
            return effect.get();
    return nullptr;
}

bool Object::refusesSectionEdit() const
{
    const Effect::EffectBase* effect = unknownNumberEffect();
    if (effect)
        System::Log::warn("Edit::Object::refusesSectionEdit", L"section edit refused: a value of [%s] has an unknown form",
                          effect->name);
    return effect != nullptr;
}

const Effect::EffectBase* Object::keptLineMovingAt(int frame, std::wstring* key, Scene* midPointIn) const
{
    std::optional<ValueMap> there;
    for (const EffectPtr& effect : effects) {
        auto* kept = dynamic_cast<Effect::KeptEffect*>(effect.get());
        if (!kept)
            continue;
        if (midPointIn && !there)
            there = getValuesAtFrame(midPointIn, *this, frame, false);
        // A cut at the frame touches the section of the frame before it and that of the frame
        // itself; for a new mid point the frame alone counts.
        for (int at : {frame - 1, frame}) {
            if (at < start || at > end || (midPointIn && at != frame))
                continue;
            const std::string line =
                kept->numberLineMovingIn(pointCount(), getSectionIndex(at), there ? &*there : nullptr);
            if (line.empty())
                continue;
            if (key)
                *key = System::utf8ToWide(line);
            return kept;
        }
    }
    return nullptr;
}

void Object::addMidPoint(int frame, const ValueMap* values)
{
    const int n = static_cast<int>(midPoints.size());
    // No more than a project file reads back.
    if (n >= MidPointLimit)
        return;
    int section = getSectionIndex(frame);
    while (section <= n && getSectionLength(section) <= 1)
        ++section;
    if (section > n || refusesSectionEdit())
        return;
    const int s = getSectionStart(section);
    const int e = s + getSectionLength(section);
    // Keeps the point off both ends of the section. In 100..150 with mid points 10 and 25, a
    // request for frame 110 lands on 111 and midPoints becomes 10, 11, 25. When short sections
    // were skipped, the point lands on the first inner frame of the section that has room.
    const int at = std::min(std::max(frame, s + 1), e - 1);
    // The items are sized for the points before the new one.
    forEachNumber(effects, n + 2, [&](Effect::EffectItemNumber& item) { item.insertSectionValue(section, values); });
    midPoints.insert(midPoints.begin() + section, at - start);
    storeKeptNumbers(effects);
}

void Object::removeMidPoint(int index)
{
    const int n = static_cast<int>(midPoints.size());
    // The index counts points, with 0 for the start, so mid points run from 1 to n and sit at
    // index - 1 in midPoints.
    if (index < 1 || index > n || refusesSectionEdit())
        return;
    // Checked before anything changes: an item without values cannot lose one.
    forEachNumber(effects, n + 2, [&](Effect::EffectItemNumber& item) {
        if (keepsPointValues(item))
            item.clampValueIndex(index);
    });
    midPoints.erase(midPoints.begin() + (index - 1));
    // n is still the count before the erase, because the items hold a value for the removed point
    // until this pass drops it.
    forEachNumber(effects, n + 2, [&](Effect::EffectItemNumber& item) {
        if (keepsPointValues(item))
            item.values.erase(item.values.begin() + item.clampValueIndex(index));
    });
    storeKeptNumbers(effects);
}

void Object::copyObjectTo(Object& target) const
{
    copyEffectList(target);
    target.clipping = clipping;
    target.camera = camera;
    target.layer = layer;
    target.start = start;
    target.end = end;
    target.midPoints = midPoints;
}

bool Object::splitAt(int frame, Object& left, Object& right, Scene& scene) const
{
    if (!(start < frame && frame <= end) || refusesSectionEdit())
        return false;
    copyObjectTo(left);
    copyObjectTo(right);
    // The copies still equal this object, so their values at the cut are this object's.
    setPointValues(left, left.getValuesAtFrame(&scene, left, frame - 1, true), INT_MAX);
    setPointValues(right, right.getValuesAtFrame(&scene, right, frame, true), 0);
    // Runs from the back so that a removal does not shift the indexes still to come. Cutting
    // 100..150 at 120 with mid points at frames 110 and 125 leaves 110 to the left and 125 to the
    // right. A boundary on the left's last frame or the right's first one would coincide with an
    // end point, so it goes.
    for (int k = static_cast<int>(midPoints.size()) - 1; k >= 0; --k) {
        const int boundary = start + midPoints[k];
        if (boundary + 1 >= frame)
            left.removeMidPoint(k + 1);
        if (boundary <= frame)
            right.removeMidPoint(k + 1);
    }
    left.end = frame - 1;
    right.start = frame;
    // Offsets now count from the new start: frame 125 was 25 from 100 and becomes 5 from 120.
    for (int& offset : right.midPoints)
        offset += start - frame;
    storeKeptNumbers(left.effects);
    storeKeptNumbers(right.effects);
    return true;
}

bool Object::joinWith(Object& left) const
{
    if (left.layer != layer || static_cast<long long>(left.end) + 1 != start || refusesSectionEdit() ||
        left.refusesSectionEdit())
        return false;
    // The join makes a mid-point of the boundary: past the bound the two stay apart.
    if (left.midPoints.size() + midPoints.size() + 1 > size_t(MidPointLimit))
        return false;
    // Both maps are read before left changes. rightEnd is made for left's items, which
    // setPointValues looks up below, and left's old end values go to the new mid point.
    const ValueMap rightEnd = getPointValues(*this, static_cast<int>(midPoints.size()) + 1, &left);
    const ValueMap leftEnd = getPointValues(left, static_cast<int>(left.midPoints.size()) + 1, nullptr);
    // The end moves first: start lies just past the old end, and addMidPoint would otherwise clamp
    // the point back inside the old frames.
    left.end = end;
    left.addMidPoint(start, &leftEnd);
    setPointValues(left, rightEnd, INT_MAX);
    storeKeptNumbers(left.effects);
    return true;
}

bool Object::sendInputItemEvent(Effect::ItemEvent& event)
{
    // Without effects, or with a first effect that is no input, the event is left untouched and
    // reported as not handled.
    if (effects.empty() || effects[0]->effectType != Effect::EffectType::Input)
        return false;
    event.object = this;
    event.effect = effects[0];
    return effects[0]->itemEvent(event);
}

} // namespace Edit
