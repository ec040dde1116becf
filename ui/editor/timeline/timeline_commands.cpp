/*
 * Fills the option part of a timeline menu and carries out its on/off choices. Most items flip an
 * integer setting in place through a pointer, while the grid and waveform items go through
 * commands that look up the timeline themselves and so also work without a menu. Some choices
 * repaint the timeline right after the change.
 */
#include "ui/editor/timeline/timeline_commands.h"

#include "core/log.h"
#include "project/edit/edit_service.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/menus/dialogs/grid_dialog.h"
#include "ui/window/base_menu.h"

#include <functional>

namespace Component {

namespace {

// An item that inverts an integer setting, checked while it is on.
void toggleItem(Window::BaseMenu& menu, const wchar_t* text, int& setting, std::function<void()> after = {})
{
    // The callback keeps this address, so the setting must outlive the menu. The check mark is
    // taken from the value now, when the item is inserted.
    int* value = &setting;
    menu.insertItem(text, [value, after] {
        *value = *value ? 0 : 1;
        if (after)
            after();
    }).setCheck(setting != 0);
}

} // namespace

void insertTimelineOptionMenu(EditComponent& timeline, Window::BaseMenu& menu)
{
    // A reference, not a copy: toggleItem keeps addresses of these fields, which must stay valid
    // after this function returns.
    TimelineSettings& s = timeline.settings;
    menu.insertItem(L"グリッド(BPM)の表示", [] { Edit::EditCommand::setTempoGrid(); }).setCheck(s.tempoGrid != 0);
    menu.insertItem(L"音声波形の表示", [] { Edit::EditCommand::setWaveform(); }).setCheck(s.displayWaveform != 0);
    menu.insertSeparator();
    Window::BaseMenu options(menu, L"オプション");
    options.insertItem(L"グリッド(BPM)の設定", [&timeline] { timeline.showGridTempDialog(); });
    options.insertSeparator();
    Edit::EditService& edit = timeline.view.edit;
    auto repaint = [&timeline] { timeline.procPaint(); };
    toggleItem(options, L"シングルクリックでオブジェクトをフォーカス(レイヤー)", edit.singleClickFocusLayerObject);
    toggleItem(options, L"クリック時にオブジェクトのグループを選択(レイヤー)", edit.clickLayerObjectSelectGroup);
    toggleItem(options, L"オブジェクトのスナップ(レイヤー)", edit.layerObjectMoveSnap);
    toggleItem(options, L"マウスホイールで縦スクロール(レイヤー)", s.layerWheelMode);
    toggleItem(options, L"中間点追加・分割を現在のフレームで行う", edit.addSectionSplitByCursorFrame);
    toggleItem(options, L"音声波形表示時はオブジェクト名を非表示", s.hideObjectNameWaveform, repaint);
    toggleItem(options, L"オブジェクト名を常に先頭から表示", s.displayObjectNameFromHead);
    toggleItem(options, L"オブジェクトの区間変更時に時間を表示", s.showMoveObjectTime);
    toggleItem(options, L"対象レイヤー範囲を表示", s.displayLayerRange, repaint);
}

void EditComponent::showGridTempDialog()
{
    // A dialog that answers false causes no repaint.
    if (Dialog::GridTempDialog().show())
        procPaint();
}

} // namespace Component

namespace Edit::EditCommand {

void setTempoGrid()
{
    Component::EditComponent* timeline = Component::EditComponent::Get();
    if (!timeline)
        return;
    int& value = timeline->settings.tempoGrid;
    // Any nonzero value counts as on: 2 turns into 0, and 0 into 1.
    value = value ? 0 : 1;
    System::Log::info("Edit::EditCommand::setTempoGrid", "set tempo grid enable=%d", value);
    timeline->procPaint();
}

void setWaveform()
{
    Component::EditComponent* timeline = Component::EditComponent::Get();
    if (!timeline)
        return;
    int& value = timeline->settings.displayWaveform;
    value = value ? 0 : 1;
    System::Log::info("Edit::EditCommand::setWaveform", "set waveform enable=%d", value);
    timeline->procPaint();
}

} // namespace Edit::EditCommand
