/*
 * Keeps one object's effect chain, where the type of the effect in slot 0 sets the kind of object
 * and its media limit what may follow. A definition passes through setEffectByDefine to the setter
 * for its type; a setter that refuses throws and leaves the chain as it was. insertEffectAfter and
 * setEffectByName build on that: they load values, then placeAfter sizes the effect and walks it
 * into position. A section whose name is not registered goes through keepEffect instead. After an
 * input is replaced, fixEffectList has to run, since effects behind it may no longer fit. The
 * value readers return maps keyed by item pointers, so the items must outlive the map.
 */
#include "project/model/effect_manager.h"

#include "core/failure.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_service.h"
#include "effect/kept_effect.h"
#include "effect/movement.h"
#include "project/model/object.h"
#include "project/model/object_limits.h"
#include "render/render_object.h"

#include <algorithm>
#include <climits>

namespace Edit {

using Effect::EffectType;
using Effect::MediaType;

// The order of the arguments matters: Any as x fits everything, while Any as y is matched only by
// itself. The setters pass the effect's media as x and the object's as y; fixEffectList passes
// them the other way round.
bool fits(uint8_t x, uint8_t y)
{
    if (x == y || x == MediaType::Any)
        return true;
    if ((y == MediaType::Video || y == MediaType::Audio) && x == MediaType::VideoAudio)
        return true;
    return y == MediaType::VideoAudio && x != MediaType::Camera;
}

namespace {

// Being noreturn, it can end a switch default or a failed check without a return value after it.
[[noreturn]] void refuse(const char* place, const char* message)
{
    throw System::makeException(place, message, nullptr);
}

// A chain holds at most as many effects as the project file reads back.
void refuseOneMore(const std::vector<EffectManager::EffectPtr>& effects, const char* place)
{
    // The test runs before the push, so a chain of EffectLimit - 1 effects may still grow by one.
    if (effects.size() >= size_t(EffectLimit))
        refuse(place, "too many effects.");
}

bool isFilter(const EffectManager::EffectPtr& effect)
{
    return effect->effectType == EffectType::Filter;
}

// The four built-in effects that turn the layers below into their range.
constexpr const wchar_t* LayerControlNames[] = {L"グループ制御", L"カメラ制御", L"グループ制御(音声)",
                                                L"時間制御(オブジェクト)"};

} // namespace

// The service is looked up once, here. A null result does not stop construction; registry throws
// when the service is first needed.
EffectManager::EffectManager() : effectService(Effect::EffectService::Get()) {}

EffectManager::~EffectManager() = default;

Effect::EffectService& EffectManager::registry() const
{
    if (!effectService)
        throw System::makeException("Edit::EffectManager", "effect service not running.", nullptr);
    return *effectService;
}

EffectManager::EffectPtr EffectManager::newInstance(Effect::EffectDefine& define) const
{
    return define.createEffect();
}

// Needs a chain that is not empty, because front() of an empty vector is undefined; callers test
// for that first. It reads objectMediaType, which is a separate field from the effect's own
// mediaType.
uint8_t EffectManager::objectMedia() const
{
    return effects.front()->objectMediaType;
}

// The type decides what happens to the chain: an input goes to slot 0, an output to slot 1, a
// filter to the end, and a control effect replaces the whole chain.
EffectManager::EffectPtr* EffectManager::setEffectByDefine(Effect::EffectDefine& define)
{
    switch (define.getEffectType()) {
    case EffectType::Input: return setInputEffect(define);
    case EffectType::Output: return setOutputEffect(define);
    case EffectType::Filter: return setFilterEffect(define);
    case EffectType::Control: return setControlEffect(define);
    default: refuse("Edit::EffectManager::setEffectByDefine", "invalid effect type.");
    }
}

EffectManager::EffectPtr* EffectManager::setInputEffect(Effect::EffectDefine& define)
{
    constexpr const char* Place = "Edit::EffectManager::setInputEffect";
    if (effects.empty()) {
        effects.push_back(newInstance(define));
        // The input must already stand in the chain, because setOutputEffect checks the output
        // against the media of slot 0. If no output can be made, clearing brings back the empty
        // chain the call started with.
        try {
            setOutputEffect(registry().getOutputEffect(define));
        } catch (...) {
            effects.clear();
            throw;
        }
        // The address is taken only now, since adding the output may have moved the vector's
        // storage.
        return &effects[0];
    }
    if (effects[0]->effectType != EffectType::Input)
        refuse(Place, "different effect type.");
    // Choosing the same definition again keeps the present instance, and with it its values.
    if (define.isSame(effects[0].get()))
        return &effects[0];
    const uint8_t media = objectMedia();
    for (size_t i = 1; i < effects.size(); ++i) {
        if (!fits(effects[i]->mediaType, media))
            refuse(Place, "different filter effect type.");
    }
    // The new instance is complete before it is assigned, so a creation that throws keeps the old
    // input.
    effects[0] = newInstance(define);
    return &effects[0];
}

EffectManager::EffectPtr* EffectManager::setOutputEffect(Effect::EffectDefine& define)
{
    constexpr const char* Place = "Edit::EffectManager::setOutputEffect";
    if (effects.empty()) {
        // An output alone can start a chain only when it is a video output whose prototype names a
        // default input; otherwise input stays null and the call is refused.
        Effect::EffectDefine* input =
            define.getMediaType() == MediaType::Video ? define.prototype->getDefaultInputEffect() : nullptr;
        if (!input)
            refuse(Place, "not exist input effect.");
        // Both instances are made before the first push, so a creation that throws leaves the
        // chain empty.
        EffectPtr output = newInstance(define);
        effects.push_back(newInstance(*input));
        effects.push_back(std::move(output));
        return &effects[1];
    }
    if (effects[0]->effectType != EffectType::Input || !fits(define.getMediaType(), objectMedia()))
        refuse(Place, "different effect type.");
    // A lone input, as when setInputEffect calls here, gets its output appended. Otherwise slot 1
    // is replaced, unless it already comes from this definition and so keeps its values.
    if (effects.size() == 1)
        effects.push_back(newInstance(define));
    else if (!define.isSame(effects[1].get()))
        effects[1] = newInstance(define);
    return &effects[1];
}

// On an empty chain there is no object media to fit, so the filter is accepted and becomes the top
// of a filter object.
EffectManager::EffectPtr* EffectManager::setFilterEffect(Effect::EffectDefine& define)
{
    if (!effects.empty() && !fits(define.getMediaType(), objectMedia()))
        refuse("Edit::EffectManager::setFilterEffect", "different effect type.");
    refuseOneMore(effects, "Edit::EffectManager::setFilterEffect");
    effects.push_back(newInstance(define));
    return &effects.back();
}

EffectManager::EffectPtr* EffectManager::addFilterEffect(EffectPtr effect)
{
    if (!effect || effect->effectType != EffectType::Filter ||
        (!effects.empty() && !fits(effect->mediaType, objectMedia())))
        refuse("Edit::EffectManager::setFilterEffect", "different effect type.");
    refuseOneMore(effects, "Edit::EffectManager::addFilterEffect");
    effects.push_back(std::move(effect));
    return &effects.back();
}

EffectManager::EffectPtr* EffectManager::keepEffect(const System::IniFile::SectionRef& section, int position,
                                                    const wchar_t* nextName)
{
    uint8_t type = EffectType::Filter;
    uint8_t media = MediaType::VideoAudio;
    // A missing, empty or unregistered next name counts as no output following.
    Effect::EffectDefine* next = nextName && *nextName ? registry().lookupEffect(nextName) : nullptr;
    const bool outputNext = next && next->getEffectType() == EffectType::Output;
    if (effects.empty()) {
        if (outputNext) {
            type = EffectType::Input;
            media = next->getMediaType();
        }
    } else if (position == 1 && effects[0]->effectType == EffectType::Input && !outputNext) {
        // The program writes the output second; a file that names its output
        // after this one has it a filter (else the output would replace it).
        type = EffectType::Output;
        media = effects[0]->mediaType;
    } else {
        media = objectMedia();
    }
    auto kept = std::make_shared<Effect::KeptEffect>(section.getValue("effect.name").text, type, media, media);
    kept->keepSection(section);
    // A registered input has already brought its own output into slot 1, so the kept one takes
    // that place. The count does not grow here, which is why the limit is tested only below.
    if (type == EffectType::Output && effects.size() >= 2) {
        effects[1] = std::move(kept);
        return &effects[1];
    }
    refuseOneMore(effects, "Edit::EffectManager::keepEffect");
    effects.push_back(std::move(kept));
    return &effects.back();
}

EffectManager::EffectPtr* EffectManager::setControlEffect(Effect::EffectDefine& define)
{
    // Only a scene change object (object media 5) may become another control object.
    if (!effects.empty() &&
        (effects[0]->effectType != EffectType::Control || objectMedia() != MediaType::SceneChange))
        refuse("Edit::EffectManager::setControlEffect", "can not change control effect.");
    // The instance is made and the registry searched before the chain is cleared, so a failure in
    // either leaves the old chain standing.
    EffectPtr effect = newInstance(define);
    // By identity of the registered built-in definition, never by the text of a name.
    bool control = false;
    Effect::EffectService& service = registry();
    for (const wchar_t* name : LayerControlNames) {
        auto it = service.effects.find(name);
        control |= it != service.effects.end() && &it->second == &define;
    }
    // The filters behind the old control effect go as well, and layerControl is set along with the
    // new top it describes.
    effects.clear();
    layerControl = control;
    effects.push_back(std::move(effect));
    return &effects[0];
}

void EffectManager::fixEffectList()
{
    // The erase below starts at begin() + 1, which needs a top effect to exist; the top itself is
    // not tested.
    if (effects.empty())
        return;
    const uint8_t a = objectMedia();
    // Without an output, b equals a and the second test adds nothing. With a VideoAudio input and
    // an Audio output, a Video filter passes against a but fails against b and is removed.
    const uint8_t b =
        effects.size() >= 2 && effects[1]->effectType == EffectType::Output ? effects[1]->mediaType : a;
    // Here the object's media are tested against each effect's own media.
    effects.erase(std::remove_if(effects.begin() + 1, effects.end(),
                                 [&](const EffectPtr& e) { return !fits(a, e->mediaType) || !fits(b, e->mediaType); }),
                  effects.end());
    if (effects[0]->effectType != EffectType::Input)
        return;
    if (effects.size() >= 2 && effects[1]->effectType == EffectType::Output)
        return;
    // A kept input has no definition to name its output.
    if (dynamic_cast<const Effect::KeptEffect*>(effects[0].get()))
        return;
    Effect::EffectDefine& output = registry().getOutputEffect(registry().findEffect(effects[0]->name));
    // A filter that fits the new input stays: the output goes in front of it
    // instead of replacing it.
    effects.insert(effects.begin() + 1, newInstance(output));
}

// Both neighbours must be filters, so a filter cannot cross an input, output or control effect.
// The search starts at 1 because the top has nothing before it.
void EffectManager::moveEffectUp(const Effect::EffectBase* effect)
{
    for (size_t i = 1; i < effects.size(); ++i) {
        if (effects[i].get() == effect) {
            if (isFilter(effects[i]) && isFilter(effects[i - 1]))
                std::swap(effects[i], effects[i - 1]);
            return;
        }
    }
}

void EffectManager::moveEffectDown(const Effect::EffectBase* effect)
{
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // chain.
    for (size_t i = 0; i + 1 < effects.size(); ++i) {
        if (effects[i].get() == effect) {
            if (isFilter(effects[i]) && isFilter(effects[i + 1]))
                std::swap(effects[i], effects[i + 1]);
            return;
        }
    }
}

void EffectManager::removeEffect(const Effect::EffectBase* effect)
{
    if (effects.empty())
        return;
    if (effects[0].get() == effect) {
        // The top effect decides the object's kind: only a filter followed by
        // another filter may go, which then becomes the top.
        if (effects.size() < 2 || !isFilter(effects[0]) || !isFilter(effects[1]))
            return;
        // Removing A from the filters A, B, C gives B, A, C here and B, C after the erase below.
        moveEffectDown(effect);
    }
    removeEffectIf([effect](const EffectPtr& e) { return e.get() == effect; });
}

// Applies none of removeEffect's rules about the top: a predicate that matches the top effect
// removes it too.
void EffectManager::removeEffectIf(const std::function<bool(const EffectPtr&)>& predicate)
{
    effects.erase(std::remove_if(effects.begin(), effects.end(), predicate), effects.end());
}

EffectManager::EffectPtr* EffectManager::insertEffectAfter(const wchar_t* name,
                                                           const System::IniFile::SectionRef& section,
                                                           const Object& object, const Effect::EffectBase* after)
{
    EffectPtr* slot = nullptr;
    if (Effect::EffectDefine* define = registry().lookupEffect(name)) {
        slot = setEffectByDefine(*define);
        // Values are loaded before placeAfter sets their count. placeAfter may also swap the
        // instance into another slot, so its return value, not slot, is the one to hand on.
        Effect::EffectBase::loadIniSectionParameter(**slot, section);
    } else {
        slot = keepEffect(section, static_cast<int>(effects.size()), nullptr);
    }
    return placeAfter(slot, object, after);
}

EffectManager::EffectPtr* EffectManager::setEffectByName(const wchar_t* name, const Object& object,
                                                         const Effect::EffectBase* after)
{
    // Unlike insertEffectAfter, this has no path that keeps an effect of an unregistered name.
    Effect::EffectDefine& define = registry().findEffect(name);
    EffectPtr* slot = setEffectByDefine(define);
    Effect::EffectBase::setItemData(**slot, *define.getEffect());
    return placeAfter(slot, object, after);
}

EffectManager::EffectPtr* EffectManager::placeAfter(EffectPtr* slot, const Object& object,
                                                    const Effect::EffectBase* after)
{
    // The number passed is that of the object's sections: two mid points divide it into three.
    Effect::setEffectItemValueNum(**slot, static_cast<int>(object.midPoints.size()) + 1);
    if (!after || !isFilter(*slot) || slot != &effects.back())
        return slot;
    size_t i = effects.size() - 1;
    // With input, output, F1, F2, F3 and the new filter at 5, and F1 as after, the new one swaps
    // with F3 and F2 and stops at 3. In a chain of filters alone, an after that is not in it lets
    // the new filter rise to slot 0.
    while (i > 0 && isFilter(effects[i - 1]) && effects[i - 1].get() != after) {
        std::swap(effects[i], effects[i - 1]);
        --i;
    }
    return &effects[i];
}

void EffectManager::copyEffectList(EffectManager& target) const
{
    // Built aside first, so a definition that is gone leaves the target as it was.
    EffectList copies;
    copies.reserve(effects.size());
    for (const EffectPtr& effect : effects)
        copies.push_back(registry().copyEffect(*effect));
    target.effects = std::move(copies);
    target.layerControl = layerControl;
}

EffectManager::ValueMap EffectManager::getValuesAtFrame(Scene* scene, const Object& object, int frame,
                                                        bool interpolate) const
{
    // Its object pointer is made from an empty owner, so it counts no reference and deletes
    // nothing; the state must not outlive the object.
    Render::RenderObject state;
    state.scene = scene;
    state.layer = object.layer;
    state.frame = frame;
    state.time = frame;
    // The render state only borrows the object for this call.
    state.object = std::shared_ptr<Object>(std::shared_ptr<Object>(), const_cast<Object*>(&object));
    state.sectionPosition.setPosition(object, frame, frame);

    const int section = object.getSectionIndex(frame);
    const int length = object.getSectionLength(section);
    // A one-frame section has no length to divide by: its start value holds.
    const double t = length > 0 ? static_cast<double>(frame - object.getSectionStart(section)) / length : 0.0;

    ValueMap values;
    for (const EffectPtr& effect : effects) {
        Effect::forEachNumberItem(*effect, object.pointCount(), [&](Effect::EffectItemNumber& item) {
            // A section of -1 in the result marks a value for which no movement section was asked.
            if (!item.movement->timeControl) {
                values[&item] = {item.getValue(state), -1};
            } else if (interpolate) {
                // In a section that starts at frame 30 with length 60, frame 45 gives t = 0.25, so
                // a line from 100 to 200 reads 125.
                const double from = item.getIndexValue(section);
                const double to = item.getIndexValue(section + 1);
                values[&item] = {from + t * (to - from), -1};
            } else {
                values[&item] = {item.getValue(state), item.movement->getCurrentSection(item, state.sectionPosition)};
            }
        });
    }
    return values;
}

EffectManager::ValueMap EffectManager::getPointValues(const Object& object, int point, const Object* other)
{
    const int mids = static_cast<int>(object.midPoints.size());
    ValueMap values;
    auto add = [&](const Effect::EffectItemNumber& item, const Effect::EffectItemNumber& key) {
        const int count = static_cast<int>(item.values.size());
        // Picks which stored value stands for the point. With two mid points the points run from 0
        // to 3: an item with four values gives its own value at each, while one with two values
        // gives its start value at 0, 1 and 2 and its end value at 3.
        int index = 0;
        if (count >= 2 && point > 0)
            index = point >= mids + 1 ? count - 1 : count == mids + 2 ? point : 0;
        values[&key] = {item.getIndexValue(index), -1};
    };
    for (size_t e = 0; e < object.effects.size(); ++e) {
        Effect::EffectBase& effect = *object.effects[e];
        // Without other, each effect is its own counterpart and the keys are the object's own
        // items. An effect beyond the end of other's chain has none and is skipped.
        Effect::EffectBase* counterpart =
            other ? (e < other->effects.size() ? other->effects[e].get() : nullptr) : &effect;
        if (!counterpart)
            continue;
        auto* kept = dynamic_cast<Effect::KeptEffect*>(&effect);
        auto* keptCounterpart = dynamic_cast<Effect::KeptEffect*>(counterpart);
        if (kept || keptCounterpart) {
            // Kept lines pair with the lines of a kept effect of the same name.
            if (!kept || !keptCounterpart || kept->storedName != keptCounterpart->storedName)
                continue;
            const std::vector<Effect::EffectItemNumber*> items = kept->numberItems(object.pointCount());
            const std::vector<Effect::EffectItemNumber*>& keys =
                keptCounterpart->numberItems(other ? other->pointCount() : object.pointCount());
            for (size_t k = 0; k < items.size() && k < keys.size(); ++k)
                add(*items[k], *keys[k]);
            continue;
        }
        // Items pair by position, and only where both are number items; the bounds test covers a
        // counterpart with fewer items.
        for (size_t k = 0; k < effect.items.size(); ++k) {
            auto* item = dynamic_cast<const Effect::EffectItemNumber*>(effect.items[k]);
            const Effect::EffectItemNumber* key =
                k < counterpart->items.size() ? dynamic_cast<const Effect::EffectItemNumber*>(counterpart->items[k])
                                              : nullptr;
            if (item && key)
                add(*item, *key);
        }
    }
    return values;
}

int EffectManager::getObjectType() const
{
    constexpr const char* Place = "Edit::EffectManager::getObjectType";
    if (effects.empty())
        refuse(Place, "not exist effect.");
    const Effect::EffectBase& top = *effects[0];
    switch (top.effectType) {
    case EffectType::Input: {
        // The output narrows the object's kind: a VideoAudio input with an Audio output counts as
        // Audio. The input's own media decide only while it stands alone.
        const uint8_t media = effects.size() >= 2 ? effects[1]->mediaType : top.mediaType;
        return media == MediaType::Video ? ObjectType::Video
               : media == MediaType::Audio ? ObjectType::Audio
                                           : ObjectType::VideoAudio;
    }
    case EffectType::Filter:
        // Media other than exactly Video or Audio fall through to VideoAudioFilter.
        return top.mediaType == MediaType::Video ? ObjectType::VideoFilter
               : top.mediaType == MediaType::Audio ? ObjectType::AudioFilter
                                                   : ObjectType::VideoAudioFilter;
    case EffectType::Control: return ObjectType::Control;
    default: refuse(Place, "illegal top effect.");
    }
}

} // namespace Edit
