#pragma once
// The control of an item among the settings window's shown panels.
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_component.h"

namespace SettingsTest {

// Null when no shown panel has a control of the item (or it is not a T).
template <class T>
T* shownItemControl(Component::SettingComponent& setting, const Effect::EffectItem& item)
{
    for (const auto& panel : setting.panelList)
        if (auto* c = panel->findItemControl(&item))
            return dynamic_cast<T*>(c);
    return nullptr;
}

} // namespace SettingsTest
