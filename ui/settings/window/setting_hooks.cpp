/*
 * Keeps one shared set of hooks, built on the first call.
 */
#include "ui/settings/window/setting_hooks.h"

namespace Component {

SettingHooks& SettingHooks::get()
{
    static SettingHooks hooks;
    return hooks;
}

} // namespace Component
