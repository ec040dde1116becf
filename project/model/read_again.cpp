#include "project/model/read_again.h"

#include "project/model/object.h"
#include "project/model/scene.h"

#include <map>

namespace Edit::ReadAgain {

namespace {
// Each replaced instance and the one that replaced it; an instance no undo
// record holds any more drops out (its entry is found expired).
using Places = std::map<std::weak_ptr<Effect::EffectBase>, std::weak_ptr<Effect::EffectBase>, std::owner_less<>>;

Places& places()
{
    static Places map;
    return map;
}
} // namespace

void replaced(const std::shared_ptr<Effect::EffectBase>& before, const std::shared_ptr<Effect::EffectBase>& now)
{
    Places& map = places();
    std::erase_if(map, [](const auto& entry) { return entry.first.expired(); });
    if (!before || !now || before == now)
        return;
    map.erase(now); // in its place again: no longer replaced
    map[before] = now;
}

std::shared_ptr<Effect::EffectBase> current(const std::shared_ptr<Effect::EffectBase>& effect)
{
    const Places& map = places();
    std::shared_ptr<Effect::EffectBase> at = effect;
    // Each step goes to a later reading; the bound only guards a broken chain.
    for (size_t steps = 0; at && steps <= map.size(); ++steps) {
        const auto next = map.find(at);
        if (next == map.end())
            return at;
        std::shared_ptr<Effect::EffectBase> later = next->second.lock();
        if (!later)
            return at;
        at = std::move(later);
    }
    return at;
}

Object* holderOf(Scene* scene, const Effect::EffectBase* effect)
{
    if (!scene)
        return nullptr;
    for (int layer = 0; layer < scene->layerCount(); ++layer)
        for (const auto& object : scene->getLayer(layer).objects)
            for (const auto& e : object->effects)
                if (e.get() == effect)
                    return object.get();
    return nullptr;
}

} // namespace Edit::ReadAgain
