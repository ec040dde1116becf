/*
 * Edits grid, tempo and level meter values through small row dialogs. The grid and tempo dialogs
 * share one path: take the current scene, fill rows from it, run create, write the results back
 * inside an UpdateSection, then copy them to the settings service if there is one. The level meter
 * dialog works on the render service's player instead. When create answers false nothing is
 * written. The row pointers belong to items, so they are good until the next show clears that
 * list.
 */
#include "ui/menus/dialogs/grid_dialog.h"

#include "core/log.h"
#include "core/project_bounds.h"
#include "core/setting_service.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/scene.h"
#include "render/render_service.h"
#include "ui/menus/dialogs/dialog_item.h"

#include <algorithm>

namespace Dialog {

namespace Bounds = System::Bounds;

namespace {

// A list of grid lines as the project file holds it: integers separated by
// commas, at most the lines a scene's list holds (the list also becomes the
// new-project default).
const wchar_t* gridListFault(const std::wstring& text)
{
    // An empty text is a valid empty list. It has to be tested first, because the comma count
    // below would expect one number from it.
    if (text.empty())
        return nullptr;
    std::vector<int> list;
    Edit::stringToIntList(list, text);
    // One more number than commas is expected: "10,20,30" has two commas and must yield three. Any
    // other count is reported as a format fault.
    if (list.size() != size_t(std::count(text.begin(), text.end(), L',') + 1))
        return HintFormat;
    // The limit itself is still accepted; only a longer list is refused.
    return list.size() > size_t(Bounds::GridLines) ? GridTooMany : nullptr;
}

} // namespace

GridDialog::GridDialog() : DialogTemplate(L"グリッド(XY軸)の設定", "GridDialog") {}

bool GridDialog::show()
{
    Edit::EditService* edit = Edit::EditService::Get();
    // The shared pointer keeps the scene alive while the modal dialog runs, even if the current
    // scene is replaced meanwhile.
    std::shared_ptr<Edit::Scene> scene = edit ? edit->currentScene : nullptr;
    if (!scene)
        return false;
    // Drops the rows of an earlier show, so a reused dialog object starts again with the scene's
    // present values.
    items.clear();
    auto* widthRow =
        addItem<DialogItemInteger>(L"横幅", scene->gridWidth, Bounds::GridSizeMin, Bounds::GridSizeMax);
    auto* heightRow =
        addItem<DialogItemInteger>(L"縦幅", scene->gridHeight, Bounds::GridSizeMin, Bounds::GridSizeMax);
    auto* xRow = addItem<DialogItemText>(L"任意X軸", Edit::intListToString(scene->gridX));
    auto* yRow = addItem<DialogItemText>(L"任意Y軸", Edit::intListToString(scene->gridY));
    // Both lists use the same check, which answers null for an acceptable text and otherwise the
    // hint to show.
    xRow->check = gridListFault;
    yRow->check = gridListFault;
    if (!create(0))
        return false;
    System::Log::info("Dialog::GridDialog::show", L"grid %d x %d [%s] [%s]", widthRow->value, heightRow->value,
                      xRow->value.c_str(), yRow->value.c_str());
    {
        std::vector<int> gridX, gridY;
        Edit::stringToIntList(gridX, xRow->value);
        Edit::stringToIntList(gridY, yRow->value);
        // The section lasts until the end of this block, so it is closed before the settings are
        // touched.
        Edit::UpdateSection update(*edit);
        update.notifyEdit = true;
        // OK without a change leaves the project as saved.
        update.markModified = gridX != scene->gridX || gridY != scene->gridY || widthRow->value != scene->gridWidth ||
                              heightRow->value != scene->gridHeight;
        scene->gridX = std::move(gridX);
        scene->gridY = std::move(gridY);
        scene->gridWidth = widthRow->value;
        scene->gridHeight = heightRow->value;
    }
    // Copied from the scene rather than the rows, so the settings receive exactly what was stored.
    // Without the service only the scene changes.
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        settings->gridWidth = scene->gridWidth;
        settings->gridHeight = scene->gridHeight;
        // Stored in the lists' normalised form.
        settings->gridX = Edit::intListToString(scene->gridX);
        settings->gridY = Edit::intListToString(scene->gridY);
    }
    return true;
}

GridCameraDialog::GridCameraDialog() : DialogTemplate(L"グリッド(カメラ制御)の設定", "GridCameraDialog") {}

bool GridCameraDialog::show()
{
    Edit::EditService* edit = Edit::EditService::Get();
    std::shared_ptr<Edit::Scene> scene = edit ? edit->currentScene : nullptr;
    if (!scene)
        return false;
    items.clear();
    auto* step = addItem<DialogItemNumber>(L"表示間隔", scene->gridStep, 1.0, 10000.0);
    auto* range = addItem<DialogItemNumber>(L"表示範囲", scene->gridRange, 10.0, 100000.0);
    if (!create(0))
        return false;
    System::Log::info("Dialog::GridCameraDialog::show", L"camera grid %g / %g", step->value, range->value);
    {
        // Narrowed before the comparison so that it uses the same precision as the assignment. A
        // typed 1.1 held as a double differs from 1.1 as a float and would otherwise look like a
        // change.
        const float gridStep = static_cast<float>(step->value), gridRange = static_cast<float>(range->value);
        Edit::UpdateSection update(*edit);
        // Set even when nothing changed; only markModified depends on the comparison.
        update.notifyEdit = true;
        update.markModified = gridStep != scene->gridStep || gridRange != scene->gridRange;
        scene->gridStep = gridStep;
        scene->gridRange = gridRange;
    }
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        settings->gridStep = scene->gridStep;
        settings->gridRange = scene->gridRange;
    }
    return true;
}

GridTempDialog::GridTempDialog() : DialogTemplate(L"グリッド(BPM)の設定", "GridTempDialog") {}

bool GridTempDialog::show()
{
    Edit::EditService* edit = Edit::EditService::Get();
    std::shared_ptr<Edit::Scene> scene = edit ? edit->currentScene : nullptr;
    if (!scene)
        return false;
    items.clear();
    auto* tempo = addItem<DialogItemNumber>(L"テンポ", scene->tempoBpm, 1.0, 1000.0);
    auto* beats = addItem<DialogItemInteger>(L"拍子", scene->tempoBeat, Bounds::TempoBeatMin, Bounds::TempoBeatMax);
    // The offset may be negative, so the reference time can lie up to 3600 before zero.
    auto* offset = addItem<DialogItemNumber>(L"基準時間", scene->tempoOffset, -3600.0, 3600.0);
    if (!create(0))
        return false;
    System::Log::info("Dialog::GridTempDialog::show", L"tempo %g beats %d offset %g", tempo->value, beats->value,
                      offset->value);
    {
        // Saved with the scene, without an undo record.
        const float bpm = static_cast<float>(tempo->value), start = static_cast<float>(offset->value);
        Edit::UpdateSection update(*edit);
        update.notifyEdit = true;
        // As in the other grid dialogs, the old values are compared before they are overwritten,
        // so pressing OK on unchanged rows does not mark the project as modified.
        update.markModified = bpm != scene->tempoBpm || beats->value != scene->tempoBeat || start != scene->tempoOffset;
        scene->tempoBpm = bpm;
        scene->tempoBeat = beats->value;
        scene->tempoOffset = start;
    }
    // Written after the section has ended, with the tempo values as the scene now holds them.
    if (Setting::SettingService* settings = Setting::SettingService::Get()) {
        settings->tempoBeatPerMinute = scene->tempoBpm;
        settings->tempoBeatTime = scene->tempoBeat;
        settings->tempoOffsetTime = scene->tempoOffset;
    }
    return true;
}

LevelMeterDialog::LevelMeterDialog() : DialogTemplate(L"音量レベルメーターの設定", "LevelMeterDialog") {}

bool LevelMeterDialog::show()
{
    // These thresholds belong to the player and not to a scene, so this dialog needs no open
    // project, opens no UpdateSection and marks nothing as modified.
    Render::RenderService* render = Render::RenderService::Get();
    if (!render)
        return false;
    Render::MoviePlayer& player = render->player;
    items.clear();
    // Thresholds are decibels at or below full scale: 0 is the highest value allowed and -60 the
    // lowest.
    auto* red = addItem<DialogItemInteger>(L"音量レベル(赤)のしきい値 [dB]", player.levelMeterThresholdRed, -60, 0);
    auto* yellow =
        addItem<DialogItemInteger>(L"音量レベル(黄)のしきい値 [dB]", player.levelMeterThresholdYellow, -60, 0);
    if (!create(0))
        return false;
    System::Log::info("Dialog::LevelMeterDialog::show", L"level meter red %d yellow %d", red->value, yellow->value);
    // Assigned directly to the player, and not copied to the settings service here.
    player.levelMeterThresholdRed = red->value;
    player.levelMeterThresholdYellow = yellow->value;
    return true;
}

} // namespace Dialog
