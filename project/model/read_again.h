#pragma once
// The effects an object's chain read again put in the place of the ones it
// held (a kept effect come to life, and the live effects beside it, which
// the same reading makes anew). An undo record made before the reading holds
// the instance it was made on: it restores into the one that holds that
// place now. Main thread, inside an edit.
#include <memory>

namespace Effect {
class EffectBase;
}

namespace Edit {
class Object;
class Scene;
} // namespace Edit

namespace Edit::ReadAgain {

// `now` took the place of `before` in its object.
void replaced(const std::shared_ptr<Effect::EffectBase>& before, const std::shared_ptr<Effect::EffectBase>& now);
// The instance in the place of effect now: effect itself unless a reading
// replaced it, else the one the last reading put there.
std::shared_ptr<Effect::EffectBase> current(const std::shared_ptr<Effect::EffectBase>& effect);
// The placed object of the scene whose chain holds the effect, or null.
Object* holderOf(Scene* scene, const Effect::EffectBase* effect);

} // namespace Edit::ReadAgain
