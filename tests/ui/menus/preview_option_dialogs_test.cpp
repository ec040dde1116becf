// The dialogs of the preview's option menu, opened from the preview's context
// menu and worked for real: the camera control's grid and the level
// meter's thresholds, with what their rows change.
#include "platform/ui/test_dialog.h"
#include "tests/ui/menus/menubar_fixture.h"
#include "ui/editor/preview/level_meter_control.h"

#include <cmath>

using namespace MenuBarTest;
namespace Drive = Platform::Ui::TestDialog;

namespace {

struct PreviewOptions : MenuBarFixture {
    void TearDown() override
    {
        Window::PopupMenu::setChooser(nullptr);
        MenuBarFixture::TearDown();
    }
    // Opens the preview's context menu over its picture and chooses the item of its "オプション" menu.
    void chooseOption(const std::wstring& text)
    {
        int chosen = 0;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            for (int i = 0; i < menu.itemCount(); ++i)
                if (menu.item(i).text == L"オプション") {
                    const Window::BaseMenu options = menu.subMenu(i);
                    for (int j = 0; j < options.itemCount(); ++j)
                        if (options.item(j).text == text)
                            chosen = options.item(j).id;
                }
            return chosen;
        });
        const auto& r = preview->picture.video.rect;
        // The pane's context menu at the middle of the picture (pane pixels).
        preview->procContextMenu(r.x + r.width / 2 - preview->clientRect.x, r.y + r.height / 2 - preview->clientRect.y);
        Input::wait(10);
        ASSERT_NE(chosen, 0) << "no option item";
    }
    // The hint shown now ("" when none).
    static std::wstring hint()
    {
        std::wstring text;
        return Drive::tipShown(&text) ? text : std::wstring();
    }
    static void ok(Platform::Ui::DialogHandle d) { Drive::click(Platform::Ui::findControl(d, Dialog::IdSubmit)); }
};

// The control of a row of the dialog a driver works (rows take the ids 100, 110, ...).
Platform::Ui::ControlHandle rowControl(Platform::Ui::DialogHandle d, int index)
{
    return Platform::Ui::findControl(d, 100 + 10 * index);
}

} // namespace

TEST_F(PreviewOptions, TheCameraGridIntervalAndExtentGoToTheSceneAndTheNewSceneDefaults)
{
    int edits = 0;
    Event::EventService::Get()->editChanged.push_back([&](std::shared_ptr<Edit::Object>&) { ++edits; });
    std::wstring stepHint, rangeHint;
    int dialogs = 0;
    Platform::Ui::setDialogDriver([&](Platform::Ui::DialogHandle d) {
        ++dialogs;
        EXPECT_EQ(Platform::Ui::dialogName(d), "GridCameraDialog");
        Drive::replaceText(rowControl(d, 0), L"0.5");
        ok(d);
        stepHint = hint();
        Drive::replaceText(rowControl(d, 0), L"12.5");
        Drive::replaceText(rowControl(d, 1), L"9");
        ok(d);
        rangeHint = hint();
        Drive::replaceText(rowControl(d, 1), L"2500");
        ok(d);
    });
    chooseOption(L"グリッド(カメラ制御)の設定");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(stepHint, L"値が不正です (1 - 10000)");
    EXPECT_EQ(rangeHint, L"値が不正です (10 - 100000)");
    EXPECT_EQ(scene().gridStep, 12.5f);
    EXPECT_EQ(scene().gridRange, 2500.0f);
    EXPECT_EQ(edits, 1) << "one transaction: the preview draws the grid again";
    const Setting::SettingService& settings = *Setting::SettingService::Get();
    EXPECT_EQ(settings.gridStep, 12.5f);
    EXPECT_EQ(settings.gridRange, 2500.0f);

    // Cancel changes nothing.
    Platform::Ui::setDialogDriver([&](Platform::Ui::DialogHandle d) {
        Drive::replaceText(rowControl(d, 0), L"99");
        Drive::keyToDialog(d, Platform::Ui::Key::Escape);
    });
    chooseOption(L"グリッド(カメラ制御)の設定");
    EXPECT_EQ(scene().gridStep, 12.5f);
    EXPECT_EQ(edits, 1);
}

TEST_F(PreviewOptions, TheLevelMeterThresholdsMoveTheMetersYellowAndRedZones)
{
    preview->setVisibleLevelMeter(true);
    Input::wait(10);
    const Component::LevelMeterControl& meter = preview->levelMeter;
    const int full = meter.fullScale;
    ASSERT_GT(full, 60) << "the meter is laid out";
    // -3 and -20 dB of the 60 dB scale at first.
    EXPECT_EQ(meter.redThreshold, std::lround(full * 57 / 60.0));
    EXPECT_EQ(meter.yellowThreshold, std::lround(full * 40 / 60.0));
    std::wstring redHint;
    int dialogs = 0;
    // Also after an earlier test's main window closed (no modal loop may end at once then).
    Platform::Ui::setDialogDriver([&](Platform::Ui::DialogHandle d) {
        ++dialogs;
        EXPECT_EQ(Platform::Ui::dialogName(d), "LevelMeterDialog");
        EXPECT_EQ(Platform::Ui::controlText(rowControl(d, 0)), L"-3");
        Drive::replaceText(rowControl(d, 0), L"-61");
        ok(d);
        redHint = hint();
        Drive::replaceText(rowControl(d, 0), L"-12");
        Drive::replaceText(rowControl(d, 1), L"-45");
        ok(d);
    });
    chooseOption(L"音量レベルメーターの設定");
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(redHint, L"値が不正です (-60 - 0)");
    EXPECT_EQ(render->player.levelMeterThresholdRed, -12);
    EXPECT_EQ(render->player.levelMeterThresholdYellow, -45);
    // The zones start at the new levels at once: red from 48 dB of 60 up, yellow from 15.
    EXPECT_EQ(meter.redThreshold, std::lround(full * 48 / 60.0));
    EXPECT_EQ(meter.yellowThreshold, std::lround(full * 15 / 60.0));
}
