#pragma once
// What the tests of effect panels in the program share: the panel of an
// effect scrolled into view, its header's menu, and the texts the settings
// window draws.
#include "effect/effect_base.h"
#include "media/render_target.h"
#include "tests/app/program_steps.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"

#include <set>
#include <string>
#include <string_view>

namespace ProgramTest {

inline Component::SettingComponent& settingWindow()
{
    return Component::SettingWindows::Get()->setting;
}

// The settings window's panel of the effect, once the window has caught up
// with the last step, scrolled into view; null when it shows none.
inline Component::EffectSetting* shownPanel(const Effect::EffectBase* effect)
{
    Platform::Ui::TestInput::wait();
    Component::EffectSetting* panel = Component::EffectSetting::findPanel(effect);
    if (panel) {
        settingWindow().scrollTo(panel->placeY);
        Platform::Ui::TestInput::wait();
    }
    return panel;
}

// A right click on the header of the effect's panel, and the entry of the
// menu it opens chosen. Whether the panel showed with the entry.
inline bool choosePanelEntry(const Effect::EffectBase* effect, const std::wstring& entry)
{
    Component::EffectSetting* panel = shownPanel(effect);
    if (!panel)
        return false;
    const Window::Rect& header = panel->header.visibleRect;
    return chooseInPopup(header.x + 30, header.y + header.height / 2, entry);
}

// The texts the settings window draws as it paints now (its rows as a person
// reads them); the screen is kept as the artefact `shot`.
inline std::set<std::wstring> paintedTexts(const std::string& shot)
{
    std::set<std::wstring> drawn;
    Media::RenderTarget::drawnTextRecorder = [&drawn](std::wstring_view text) { drawn.emplace(text); };
    settingWindow().procPaint();
    Platform::Ui::TestInput::wait(300);
    Media::RenderTarget::drawnTextRecorder = nullptr;
    XvfbTest::captureWhen(shot, [](const XvfbTest::Screenshot&) { return true; });
    return drawn;
}

} // namespace ProgramTest
