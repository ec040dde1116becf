#pragma once
// Builds the effect service with built-in effect tables registered, as the
// program's start-up does, and clears the tables again so that the next
// service is built only with what its own fixture names.
#include "core/service.h"
#include "effect/effect_service.h"

namespace EffectTest {

inline Effect::EffectService* acquireEffects(System::ServiceStack& services,
                                             Effect::EffectService::BuiltInEffects table)
{
    struct Clear {
        ~Clear() { Effect::EffectService::builtInEffects = {}; }
    } clear;
    Effect::EffectService::builtInEffects = table;
    return services.acquire<Effect::EffectService>();
}

} // namespace EffectTest
