#pragma once
// What the export benches share: the services a project needs to load and
// export (settings, the drawing device, input and output, the caches, the
// built-in effects, undo, editing and the renderer), acquired in start-up order.
#include "core/event_service.h"
#include "core/setting_service.h"
#include "effect/effect_service.h"
#include "effects/built_in_effects.h"
#include "io/input/input_service.h"
#include "io/output/output_service.h"
#include "media/direct3d_service.h"
#include "media/image_service.h"
#include "media/resource_service.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "render/cache/cache_service.h"
#include "render/render_service.h"

namespace Bench {

struct ExportStack {
    Edit::EditService* edit;
    Plugin::OutputService* output;
};

inline ExportStack acquireExportStack(System::ServiceStack& services)
{
    services.acquire<Setting::SettingService>();
    services.acquire<Media::ImageService>();
    services.acquire<Media::Direct3DService>();
    services.acquire<Resource::ResourceService>();
    services.acquire<Event::EventService>();
    services.acquire<Plugin::InputService>();
    services.acquire<Cache::CacheService>();
    Effect::EffectService::builtInEffects = Effect::builtInEffectTable();
    services.acquire<Effect::EffectService>();
    services.acquire<Undo::UndoService>();
    ExportStack s{};
    s.edit = services.acquire<Edit::EditService>();
    services.acquire<Render::RenderService>();
    s.output = services.acquire<Plugin::OutputService>();
    return s;
}

} // namespace Bench
