#pragma once
// The settings window and its sub-windows, reached through one service: the
// edit transactions' settings host (the end of an edit refreshes these
// windows), installed by the program's start-up.
#include "core/service.h"

#include <memory>
#include "project/edit/edit_host.h"
#include "ui/settings/subwindows/color_window.h"
#include "ui/settings/subwindows/text_window.h"
#include "ui/settings/subwindows/time_window.h"
#include "ui/settings/window/setting_component.h"

namespace Component {

class SettingWindows : public System::Singleton<SettingWindows>, public Edit::SettingHost {
public:
    SettingWindows();
    // Removes itself as the settings host when it is the one installed.
    ~SettingWindows();

    void resetSettingSection() override;
    // The panels are dropped; the next edit notification builds them again.
    void clearSettingList() override;
    void updateSettingValue() override;
    void updateTimeSetting() override;
    void updateColorSetting() override;
    void updateTextSetting() override;
    bool showTimeSettingOnMovement() override;
    void setTimeSettingTarget(const std::shared_ptr<Edit::Object>& object,
                              const std::shared_ptr<Effect::EffectBase>& effect,
                              Effect::EffectItemNumber* item) override;
    void applyParams(const std::vector<double>& values) override;
    void showSectionAtFrame(int frame) override;

    SettingComponent setting;
    // Made by SettingSubWindows where the main window runs (their controls
    // need the window's fonts); empty before and after.
    std::unique_ptr<EffectColorSettingComponent> color;
    std::unique_ptr<EffectTextSettingComponent> text;
    std::unique_ptr<EffectTimeSettingComponent> time;
};

// The colour, time and text windows of the settings window, made in that
// order after the settings window (and, in the program, after the preview)
// and gone in the reverse order.
class SettingSubWindows : public System::Singleton<SettingSubWindows> {
public:
    SettingSubWindows();
    ~SettingSubWindows();
    SettingSubWindows(const SettingSubWindows&) = delete;
    SettingSubWindows& operator=(const SettingSubWindows&) = delete;
};

// Installs (or with false removes) the makers of every control kind.
void installControlMakers(bool install);

} // namespace Component
