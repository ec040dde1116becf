#pragma once
// The control of an item among the settings window's shown panels, and what
// a panel's rows tell of its code: their notes and its allow button.
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_component.h"
#include "ui/window/controls/button_control.h"
#include "ui/window/controls/list_controls.h"

#include <string>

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

// The panel's button that lets its effect's code run (null when it has none);
// the texts of its rows' notes are added to note.
inline Control::TextButtonControl* allowButton(Component::EffectSetting& panel, std::wstring& note)
{
    Control::TextButtonControl* allow = nullptr;
    for (const auto& control : panel.itemControls)
        if (auto* row = dynamic_cast<Component::EffectItemRowControl*>(control.get()))
            for (Window::WindowControl* child : row->children.controls) {
                if (auto* line = dynamic_cast<Control::TextControl*>(child))
                    note += line->text;
                if (auto* button = dynamic_cast<Control::TextButtonControl*>(child);
                    button && button->label == L"このエフェクトのスクリプトを実行する")
                    allow = button;
            }
    return allow;
}

} // namespace SettingsTest
