#pragma once
// The time-control window ("時間制御編集", "Window.setting.time"): the easing
// curve of one number item whose movement has the time-control flag, edited
// in its curve editor under a header naming the target, with presets of
// curves and two options. While shown it follows the focus object to its
// first time-controllable item; the number control and the movement command
// point it at any such item with setTarget. Main thread only.
#include "core/config.h"
#include "ui/settings/subwindows/subwindow_header.h"
#include "ui/settings/subwindows/time_curve_control.h"
#include "ui/window/controls/button_control.h"
#include "ui/window/controls/list_controls.h"
#include "ui/window/window_client.h"

namespace Component {

class EffectTimeSettingComponent;

class EffectTimeSettingHeader : public SubWindowHeader {
public:
    EffectTimeSettingHeader(EffectTimeSettingComponent& owner, Window::ControlContainer& container, int height);
    void procLButtonDown(int x, int y) override;

    EffectTimeSettingComponent& owner;
    Control::IconButtonControl preset;
    Control::IconButtonControl close;
};

class EffectTimeSettingComponent : public Window::WindowClientRenderTarget {
public:
    EffectTimeSettingComponent();
    ~EffectTimeSettingComponent() override;
    static EffectTimeSettingComponent* Get();

    // Edits the item in the effect of the source's object that holds it
    // (nothing when none does); shows the window when it is hidden.
    void setTarget(const EffectItemTarget& source, Effect::EffectItemNumber* item);
    void setTarget(const std::shared_ptr<Edit::Object>& object, const std::shared_ptr<Effect::EffectBase>& effect,
                   Effect::EffectItemNumber* item);
    // At a transaction's end: drops the target when its object left the scene,
    // its effect left the chain or its movement lost the time-control flag;
    // else reloads its curve.
    void update();
    void updateHeader();
    // Shown: the first time-controllable item of the object's output effect
    // (or of its first effect when that is no input); else no target.
    void followObject(const std::shared_ptr<Edit::Object>& object);
    void showTargetMenu();
    void showPresetMenu();
    // Saves the curve as a preset under a name asked for.
    void createPreset();
    // A preset's values into the curve (one undo step), with a target.
    void applyParams(const std::vector<double>& values);

    void procPaint() override;
    void procMove() override;
    void procWindowMenu(Window::BaseMenu& menu) override;

    int displaySectionPosition = 0;
    int showWindowTargetMovement = 1;
    int rowHeight;

private:
    System::Config::Section options_{"Window.setting.time"};
    System::Config::Int sectionParameter_{options_, "DisplaySectionPosition", &displaySectionPosition, 0};
    System::Config::Int showParameter_{options_, "ShowWindowTargetMovement", &showWindowTargetMovement, 1};
    System::Config::SectionSaver saver_{&options_};

public:
    Window::ControlContainer container;
    EffectTimeSettingHeader header;
    EffectTimeSettingControl control;
};

} // namespace Component
