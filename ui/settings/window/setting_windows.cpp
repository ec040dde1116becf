/*
 * Passes the end-of-edit notifications on to the settings window and its colour, time and text
 * windows. The settings window is a plain member and lives as long as the service, while the three
 * others are held by pointers that SettingSubWindows fills and empties. Calls for a sub-window
 * therefore test its pointer and do nothing while it is empty.
 */
#include "ui/settings/window/setting_windows.h"

#include "ui/settings/window/effect_setting.h"
#include "ui/window/window_service.h"

namespace Component {

SettingWindows::SettingWindows() = default;

SettingWindows::~SettingWindows()
{
    // Nothing reaches the windows once they are gone.
    if (Edit::SettingHost::installed() == this)
        Edit::SettingHost::install(nullptr);
    // Comes after the host is removed, so no notification through it can build the panels again
    // during teardown.
    setting.clearPanels();
}

SettingSubWindows::SettingSubWindows()
{
    SettingWindows* windows = SettingWindows::Get();
    // Without the settings service or the window service nothing is made, and the three pointers
    // stay empty.
    if (!windows || !Window::WindowService::Get())
        return;
    windows->color = std::make_unique<EffectColorSettingComponent>();
    windows->time = std::make_unique<EffectTimeSettingComponent>();
    windows->text = std::make_unique<EffectTextSettingComponent>();
}

SettingSubWindows::~SettingSubWindows()
{
    // The settings service may already be gone here, and its own members went with it.
    if (SettingWindows* windows = SettingWindows::Get()) {
        windows->text.reset();
        windows->time.reset();
        windows->color.reset();
    }
}

void SettingWindows::resetSettingSection()
{
    setting.resetSection();
}

void SettingWindows::clearSettingList()
{
    setting.clearPanels();
}

void SettingWindows::updateSettingValue()
{
    setting.updateValues();
}

void SettingWindows::updateTimeSetting()
{
    if (time)
        time->update();
}

void SettingWindows::updateColorSetting()
{
    if (color)
        color->updateColor();
}

void SettingWindows::updateTextSetting()
{
    if (text)
        text->update();
}

bool SettingWindows::showTimeSettingOnMovement()
{
    // An absent time window answers false, the same as one whose setting is zero.
    return time && time->showWindowTargetMovement != 0;
}

void SettingWindows::setTimeSettingTarget(const std::shared_ptr<Edit::Object>& object,
                                          const std::shared_ptr<Effect::EffectBase>& effect,
                                          Effect::EffectItemNumber* item)
{
    if (time)
        time->setTarget(object, effect, item);
}

void SettingWindows::applyParams(const std::vector<double>& values)
{
    if (time)
        time->applyParams(values);
}

void SettingWindows::showSectionAtFrame(int frame)
{
    setting.showSectionAtFrame(frame);
}

} // namespace Component
