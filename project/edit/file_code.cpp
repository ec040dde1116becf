#include "project/edit/file_code.h"

#include "effect/effect_base.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/layer_object_list.h"
#include "project/model/object.h"
#include "project/model/project.h"
#include "project/model/scene.h"

#include <memory>
#include <unordered_set>

namespace Edit {

namespace {
void append(std::vector<const Effect::EffectBase*>& effects, const Object& object)
{
    for (const auto& effect : object.effects)
        if (effect)
            effects.push_back(effect.get());
}
} // namespace

std::vector<const Effect::EffectBase*> effectsOf(const Scene& scene)
{
    std::vector<const Effect::EffectBase*> effects;
    scene.layers.forEach([&](int, const LayerObjectList& layer) {
        for (const std::shared_ptr<Object>& object : layer.objects)
            append(effects, *object);
    });
    return effects;
}

std::vector<const Effect::EffectBase*> effectsOf(const Project& project)
{
    std::vector<const Effect::EffectBase*> effects;
    for (const std::shared_ptr<Scene>& scene : project.getSceneList()) {
        const std::vector<const Effect::EffectBase*> more = effectsOf(*scene);
        effects.insert(effects.end(), more.begin(), more.end());
    }
    return effects;
}

std::vector<const Effect::EffectBase*> effectsOf(const ObjectList& objects)
{
    std::vector<const Effect::EffectBase*> effects;
    for (const std::shared_ptr<Object>& object : objects)
        if (object)
            append(effects, *object);
    return effects;
}

EditService::CodeQuestion EditService::holdCode(const std::vector<const Effect::EffectBase*>& effects,
                                                const std::wstring& path, bool wholeProject)
{
    return holdFileCode ? holdFileCode(effects, path, wholeProject) : CodeQuestion();
}

namespace {
EditService::CodeQuestion holdRevived(const std::vector<std::shared_ptr<Effect::EffectBase>>& revived,
                                      const std::wstring& path)
{
    if (revived.empty() || !EditService::holdRevivedCode)
        return {};
    std::vector<const Effect::EffectBase*> kept;
    for (const auto& effect : revived)
        kept.push_back(effect.get());
    return EditService::holdRevivedCode(kept, path.empty() ? std::wstring(kept.front()->name) : path);
}
} // namespace

EditService::CodeQuestion EditService::reviveKeptEffects(const std::vector<Object*>& objects, bool& revivedAny)
{
    std::vector<std::shared_ptr<Effect::EffectBase>> revived;
    std::unordered_set<Object*> seen;
    revivedAny = false;
    for (Object* object : objects)
        if (object && object->layer >= 0 && seen.insert(object).second)
            revivedAny |= object->reviveKeptEffects(&revived);
    return holdRevived(revived, project.path);
}

EditService::CodeQuestion EditService::reviveKeptEffects()
{
    std::vector<std::shared_ptr<Effect::EffectBase>> revived;
    project.reviveKeptEffects(&revived);
    return holdRevived(revived, project.path);
}

void EditService::askFileCode(const CodeQuestion& question)
{
    if (!question || !question())
        return;
    // Frames drawn while the code was held showed it refused, and the panels
    // told of it.
    UpdateSection update(*this);
    update.notifyEdit = true;
    update.updateSettingList = true;
}

} // namespace Edit
