#pragma once
// What the parameter controls reach across the settings floor: the colour
// window, installed by the program's start-up as the colour control's target.
#include <functional>
#include <memory>

namespace Edit { class Object; }
namespace Effect {
class EffectBase;
class EffectItemColor;
} // namespace Effect

namespace Component {

struct SettingHooks {
    static SettingHooks& get();

    // The colour window takes the item as its target and shows itself.
    std::function<void(const std::shared_ptr<Edit::Object>&, const std::shared_ptr<Effect::EffectBase>&,
                       Effect::EffectItemColor*)>
        openColorWindow;
};

} // namespace Component
