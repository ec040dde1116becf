#pragma once
// What the setting-window benches share: the window's services, the effects a
// bench registers, undo, editing and the setting windows, with the window
// active and its client area sized.
#include "app/wiring.h"
#include "bench/window_stack.h"
#include "effect/effect_service.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "ui/settings/window/setting_windows.h"

namespace Bench {

struct SettingStack {
    Window::WindowService* window;
    Effect::EffectService* effects;
    Undo::UndoService* undo;
    Edit::EditService* edit;
    Component::SettingWindows* windows;
};

inline SettingStack acquireSettingStack(System::ServiceStack& services, void (*registerEffects)(Effect::EffectService&),
                                        int clientWidth, int clientHeight)
{
    SettingStack s{};
    s.window = acquireWindowStack(services);
    Effect::EffectService::builtInEffects = {registerEffects, nullptr};
    s.effects = services.acquire<Effect::EffectService>();
    Effect::EffectService::builtInEffects = {};
    s.undo = services.acquire<Undo::UndoService>();
    s.edit = services.acquire<Edit::EditService>();
    App::Wiring::wireSettingControls();
    s.windows = services.acquire<Component::SettingWindows>();
    services.acquire<Component::SettingSubWindows>();
    App::Wiring::wireSettingWindows(*s.windows);
    Platform::Ui::TestInput::activate();
    int l, t, r, b;
    s.window->surface->outerRect(l, t, r, b);
    Platform::Ui::TestInput::resizeWindow(clientWidth, clientHeight + (b - t) - s.window->height);
    return s;
}

} // namespace Bench
