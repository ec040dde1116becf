/*
 * Builds and holds the registries of effects, movements and aliases, and answers lookups and menu
 * queries from them. The constructor fills them in a fixed sequence, and each registered effect or
 * movement takes a number from one shared counter, which later decides its place in the lists.
 * Lookups go by name and either throw or return null when nothing matches, depending on the
 * method. New effects are made from the registered definitions, while the pointers handed out
 * still belong to the registries.
 */
#include "effect/effect_service.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/module_trust_list.h"
#include "core/report.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/kept_effect.h"
#include "effect/movement.h"
#include "effect/resource_lists.h"

#include <algorithm>

namespace Effect {

// The constructor reads these hooks, so they must be set before the service is made; an empty hook
// is skipped.
EffectService::BuiltInEffects EffectService::builtInEffects;
EffectService::ScriptEffects EffectService::scriptEffects;

namespace {

// Zero keeps everything, the two menu selectors each stand for a group of types, and any other
// selector must equal the type. bringsInput matters to the object menu alone: it admits an effect
// whose own type would not qualify.
bool selectorKeeps(uint8_t selector, uint8_t type, bool bringsInput)
{
    switch (selector) {
    case 0:
        return true;
    case EffectType::ObjectMenu:
        return type == EffectType::Input || type == EffectType::Control || type == EffectType::ObjectAlias ||
               bringsInput;
    case EffectType::FilterMenu:
        return type == EffectType::Filter || type == EffectType::EffectAlias;
    default:
        return type == selector;
    }
}

} // namespace

EffectService::EffectService() : trustList(Plugin::ModuleTrustList::Get())
{
    // Built-in effects name their figures and wipes as they are made.
    fillResourceLists();
    // Movements come before any effect, so the three shared instances below are already set when
    // effects are created and initialized.
    registerMovements();
    // These are plain pointers to objects the movements registry owns. findMovement throws on a
    // missing name, so the service cannot be built without these three.
    NoMove::instance = findMovement(L"移動無し").movement.get();
    LinearSpeed::instance = findMovement(L"直線移動(時間制御)").movement.get();
    MovieRange::instance = findMovement(L"再生範囲").movement.get();
    // The sequence of these steps counts twice: it gives the order numbers the menus sort by, and
    // when two effects share a name, the one registered first stays.
    if (builtInEffects.beforeScripts)
        builtInEffects.beforeScripts(*this);
    registerScript();
    if (builtInEffects.afterScripts)
        builtInEffects.afterScripts(*this);
    reloadAlias();
    movementParams.reloadMovementParams();
    palette.reloadPalette();
    ready = true;
}

EffectService::~EffectService()
{
    // Aliases and effects go while the movements still exist. The movements are cleared last,
    // after the shared pointers into them are null, so those pointers never dangle.
    aliases.clear();
    effects.clear();
    // Items must not outlive the service; the pointers are cleared so a late use fails plainly.
    NoMove::instance = nullptr;
    LinearSpeed::instance = nullptr;
    MovieRange::instance = nullptr;
    movements.clear();
}

void EffectService::registerMovements()
{
    // getMovementList sorts by the numbers given out here, so moving a line also moves that
    // movement in the list.
    registerMovement<NoMove>();
    registerMovement<MovieRange>();
    registerMovement<LinearMove>();
    registerMovement<LinearSpeed>();
    registerMovement<InterpolationMove>();
    registerMovement<InterpolationSpeed>();
    registerMovement<RandomMove>();
    registerMovement<TeleportationMove>();
}

void EffectService::reportFailure(bool movement, const std::type_info& type, const std::exception& e)
{
    System::Report::showError(movement ? "Failed to register movement. [%s]\n\n%s"
                                       : "Failed to register effect. [%s]\n\n%s",
                              System::typeName(type).c_str(), e.what());
}

// Returns false for a duplicate name as well as for a failed setup. The error has been shown by
// then, so a caller need not report it again.
bool EffectService::addEffect(const std::shared_ptr<EffectBase>& instance, const std::type_info& type)
{
    // Taken before the insertion, so a refused effect leaves a gap in the numbers. Only their
    // relative order counts.
    const int order = orderCounter++;
    const std::wstring key = instance->name;
    // try_emplace leaves an existing entry untouched. The new entry is already in the registry
    // while its setup runs below, so it can be looked up by name during that time.
    auto [it, inserted] = effects.try_emplace(key, instance, order);
    if (!inserted) {
        System::Report::showError(L"Failed to register effect. [%s]\n\n%s", instance->name,
                                  L"Duplicate effects with the same key exist.");
        return false;
    }
    try {
        instance->createCommonResource();
        System::Log::info("Effect::EffectService::registerEffect", L"register effect [%s]", instance->name);
        instance->initializeDefault();
    } catch (const std::exception& e) {
        // An effect whose setup failed is taken out again, so no later lookup returns one that is
        // half prepared.
        effects.erase(it);
        reportFailure(false, type, e);
        return false;
    }
    return true;
}

// Unlike addEffect, this runs no setup after the insertion, so there is nothing to undo.
bool EffectService::addMovement(const std::shared_ptr<MovementBase>& instance, const std::type_info&)
{
    const int order = orderCounter++;
    auto [it, inserted] = movements.try_emplace(std::wstring(instance->name), instance, order);
    if (!inserted) {
        System::Report::showError(L"Failed to register movement. [%s]\n\n%s", instance->name,
                                  L"Duplicate movements with the same key exist.");
        return false;
    }
    System::Log::info("Effect::EffectService::registerMovement", L"register movement [%s]", instance->name);
    return true;
}

// For callers that cannot go on without the effect: the exception carries the name. lookupEffect
// returns null instead.
EffectDefine& EffectService::findEffect(const wchar_t* name)
{
    auto it = effects.find(name);
    if (it == effects.end())
        throw System::makeFormatException("Effect::EffectService::findEffect", "not found effect.", L"%s", name);
    return it->second;
}

EffectDefine* EffectService::lookupEffect(const wchar_t* name)
{
    auto it = effects.find(name);
    return it == effects.end() ? nullptr : &it->second;
}

std::shared_ptr<EffectBase> EffectService::copyEffect(const EffectBase& effect)
{
    std::shared_ptr<EffectBase> copy;
    // A kept effect has no definition in the registry, so findEffect would throw for it; it makes
    // its own copy.
    if (auto* kept = dynamic_cast<const KeptEffect*>(&effect)) {
        copy = kept->copy();
    } else {
        copy = findEffect(effect.name).createEffect();
        // setItemData carries over the item values but not the three flags, which are therefore
        // copied below for both branches.
        EffectBase::setItemData(*copy, effect);
    }
    copy->disable = effect.disable;
    copy->hide = effect.hide;
    copy->lock = effect.lock;
    return copy;
}

// The name comes back unchanged when there are no settings or the section has no entry for it, so
// the result can always be looked up.
std::wstring EffectService::convertOldEffectName(const wchar_t* name)
{
    auto* settings = Setting::SettingService::Get();
    if (!settings)
        return name;
    const System::IniFile::SectionRef section = settings->effect.getSection("OldScript");
    const System::IniFile::VALUE* value = section.section().find(System::wideToUtf8(name));
    return value ? value->toString() : std::wstring(name);
}

EffectDefine& EffectService::findOldEffect(const wchar_t* name)
{
    // A registered name wins over the mapping, so an entry in the settings cannot divert an effect
    // that exists. If the mapped name is unknown too, the exception names the mapped one.
    auto it = effects.find(name);
    if (it != effects.end())
        return it->second;
    const std::wstring mapped = convertOldEffectName(name);
    return findEffect(mapped.c_str());
}

// Tries no old names and returns null for an unknown one; findOldEffect is the way in for names
// from older files.
std::shared_ptr<EffectBase> EffectService::createEffect(const wchar_t* name)
{
    auto it = effects.find(name);
    return it == effects.end() ? nullptr : it->second.createEffect();
}

EffectBase* EffectService::findPrototype(const wchar_t* name)
{
    auto it = effects.find(name);
    // The registry keeps ownership, so the pointer is good only while the entry exists.
    return it == effects.end() ? nullptr : it->second.prototype.get();
}

void EffectService::throwDefaultEffectNotFound(const std::type_info& type)
{
    throw System::makeException("Effect::EffectService::getDefaultEffect", "default effect not found",
                                System::typeName(type).c_str());
}

EffectDefine& EffectService::getOutputEffect(const EffectDefine& input)
{
    const EffectBase& effect = *input.prototype;
    switch (effect.mediaType) {
    case MediaType::VideoAudio:
        return findEffect(L"映像再生");
    case MediaType::Video:
        // The view makes this a comparison of characters; two plain wide string pointers would be
        // compared by address.
        return findEffect(std::wstring_view(effect.name) == L"フレームバッファ" ? L"基本出力" : L"標準描画");
    case MediaType::Audio:
        return findEffect(L"音声再生");
    default:
        throw System::makeException("Effect::EffectService::getOutputEffect", "invalid input effect type.", nullptr);
    }
}

MovementDefine& EffectService::findMovement(const wchar_t* name)
{
    auto it = movements.find(name);
    if (it == movements.end())
        throw System::makeException("Effect::EffectService::findMovement", "not found movement.", nullptr);
    return it->second;
}

MovementBase* EffectService::findMovementInstance(const wchar_t* name)
{
    EffectService* service = Get();
    // A missing service gives the same error as an unknown name, so callers have one failure to
    // handle.
    if (!service)
        throw System::makeException("Effect::EffectService::findMovement", "not found movement.", nullptr);
    return service->findMovement(name).movement.get();
}

// The result points into the registries, so it must not be used after an entry it names is
// removed.
std::vector<EffectMenuDefine*> EffectService::getEffectMenuList(uint8_t selector, uint8_t media, uint8_t objectMedia)
{
    std::vector<EffectMenuDefine*> list;
    for (auto& [name, define] : effects) {
        const uint8_t type = define.getEffectType();
        // The prototype is asked for a default input effect only under the object menu selector.
        // An effect that has one is listed there whatever its type.
        if (selector != 0 && !selectorKeeps(selector, type,
                                            selector == EffectType::ObjectMenu &&
                                                define.prototype->getDefaultInputEffect() != nullptr))
            continue;
        if (!mediaCompatible(define.getMediaType(), media) || !mediaCompatible(define.getObjectMediaType(), objectMedia))
            continue;
        list.push_back(&define);
    }
    for (auto& alias : aliases) {
        // An alias is judged by its type alone.
        if (!selectorKeeps(selector, alias->getEffectType(), false))
            continue;
        if (!mediaCompatible(alias->getMediaType(), media) || !mediaCompatible(alias->getObjectMediaType(), objectMedia))
            continue;
        list.push_back(alias.get());
    }
    // Effects and aliases were collected separately; sorting merges them into one order.
    sortByOrder(list);
    return list;
}

// No selector or media type narrows this list, so labels of effects absent from a particular menu
// are included.
std::vector<const wchar_t*> EffectService::getEffectLabelList()
{
    std::vector<EffectMenuDefine*> all;
    for (auto& [name, define] : effects)
        all.push_back(&define);
    for (auto& alias : aliases)
        all.push_back(alias.get());
    sortByOrder(all);
    return distinctLabels(all);
}

std::vector<MovementDefine*> EffectService::getMovementList(MovementListFilter filter)
{
    std::vector<MovementDefine*> list;
    for (auto& [name, define] : movements) {
        // An unlisted movement is left out here but can still be found by name through
        // findMovement.
        if (define.movement->listed)
            list.push_back(&define);
    }
    // The filter may change the list in place. Sorting comes after it, so the filter decides which
    // entries remain but not their final order.
    if (filter)
        filter(list);
    filter = nullptr;
    sortByOrder(list);
    return list;
}

} // namespace Effect
