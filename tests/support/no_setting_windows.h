#pragma once
// The setting windows as a run without them sees them: the end of an edit has
// nothing to refresh, and no time window follows a movement.
#include "project/edit/edit_host.h"

#include <memory>
#include <vector>

namespace TestKit {

class NoSettingWindows : public Edit::SettingHost {
public:
    void resetSettingSection() override {}
    void clearSettingList() override {}
    void updateSettingValue() override {}
    void updateTimeSetting() override {}
    void updateColorSetting() override {}
    void updateTextSetting() override {}
    bool showTimeSettingOnMovement() override { return false; }
    void setTimeSettingTarget(const std::shared_ptr<Edit::Object>&, const std::shared_ptr<Effect::EffectBase>&,
                              Effect::EffectItemNumber*) override
    {
    }
    void applyParams(const std::vector<double>&) override {}
    void showSectionAtFrame(int) override {}
};

} // namespace TestKit
