// The object view's context menu (the place menu on empty space, the object
// menu over a selection) and files dropped on the view.
#include "core/event_service.h"
#include "core/wiring.h"
#include "effect/effect_base.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/menus/dialog.h"
#include "ui/menus/object_menu.h"
#include "platform/ui/menu.h"
#include "ui/window/base_menu.h"
#include "ui/window/tool_tips.h"

#include <algorithm>

namespace Component {

namespace {

namespace EditCommand = Edit::EditCommand;

// Adds to the selection every unselected object that the test takes, off locked layers.
template <class Take>
void selectWhere(EditLayerObjectControl& view, Take&& take)
{
    // Objects are added one by one without their groups, unlike the Ctrl + double click in
    // procLButtonDown.
    Edit::Scene& scene = view.owner.view.scene();
    for (int layer = 0; layer <= scene.lastLayer; ++layer) {
        const Edit::LayerObjectList& list = scene.getLayer(layer);
        if (list.layer->lock)
            continue;
        // An entry counts only if its object names this very layer. Objects already selected are
        // skipped, so none is added twice.
        for (const auto& object : list.objects)
            if (object->layer == layer && !object->selected && take(*object))
                scene.selection.addObject(object, scene);
    }
    if (!scene.selection.objects.empty()) {
        // Ctrl keeps this selection alive, so its release must be reported to the view.
        view.watchControlKey();
        if (Event::EventService* events = view.owner.view.edit.eventService)
            events->selectionChanged();
    }
}

} // namespace

int EditLayerObjectControl::placeFrame(int x) const
{
    const int frame = owner.view.frameAt(x);
    const int threshold = editor.snapThreshold();
    // Starting at the threshold stands for no snap found. With a threshold of 10 and frame 103, a
    // snap point at 100 gives offset -3 and the result 100; without one the offset stays 10 and
    // 103 is returned. The result can be negative, so callers that place things raise it to 0.
    int offset = threshold;
    editor.findSnapFrame(frame, offset);
    return std::abs(offset) < threshold ? frame + offset : frame;
}

void EditLayerObjectControl::procContextMenu(int x, int y)
{
    Edit::EditService& edit = owner.view.edit;
    Edit::Scene& scene = owner.view.scene();
    // A point above the first row counts as the top visible layer. With rows of 20 pixels and
    // layer 3 on top, y 45 gives 2 + 3 = 5.
    const int layer = std::max(y, 0) / owner.view.metrics.layerHeight + scene.displayLayer;
    const int frame = std::max(placeFrame(x), 0);
    // The setting chooses whether splits fall at the play cursor or at the clicked frame.
    const int split = edit.addSectionSplitByCursorFrame ? scene.cursorFrame : frame;
    const bool ctrl = Window::WindowMouseService::isKeyDown(17);
    std::shared_ptr<Edit::Object> clicked;
    int section = -1;
    // With Ctrl the selection is left untouched and clicked stays null, which disables the entries
    // below that need one clicked object. Without it the object under the pointer is selected
    // first, so this must come before the choice of menu.
    if (!ctrl) {
        clicked = editor.hitTestObject(x, y);
        if (clicked) {
            edit.selectObject(this, clicked, edit.clickLayerObjectSelectGroup != 0);
            section = editor.findSectionPoint(*clicked, x);
        }
    }
    // Marks the frame where the commands will place things.
    drawDropMarker(frame);

    Window::PopupMenu menu;
    if (scene.selection.objects.empty()) {
        Window::BaseMenu add(menu, L"オブジェクトを追加");
        Window::BaseMenu filter(menu, L"フィルタ効果を追加");
        if (insertObjectMenu) {
            insertObjectMenu(add, layer, frame, 200);
            insertObjectMenu(filter, layer, frame, 201);
        } else {
            System::Wiring::missing("Component::EditLayerObjectControl::insertObjectMenu");
        }
        menu.insertSeparator();
        // Layer and frame are captured by value, so the command uses the place of the click and
        // not where the pointer is when the entry is chosen.
        menu.insertItem(L"貼り付け", [layer, frame] { EditCommand::pasteObject(layer, frame); })
            .setEnable(!edit.objectClipboard.empty());
        menu.insertItem(L"空のフレームを挿入", [frame] { EditCommand::insertNullFrame(frame); });
        menu.insertSeparator();
        Window::BaseMenu select(menu, L"オブジェクト選択");
        select.insertItem(L"全てのオブジェクトを選択", [this] { selectWhere(*this, [](const Edit::Object&) { return true; }); });
        // The cursor frame is read when the entry is chosen, not when the menu is built. An object
        // starting exactly at the cursor is included, as is one ending there in the next entry.
        select.insertItem(L"現在のフレーム以降に開始するオブジェクトを選択", [this, &scene] {
            const int cursor = scene.cursorFrame;
            selectWhere(*this, [cursor](const Edit::Object& o) { return o.start >= cursor; });
        });
        select.insertItem(L"現在のフレーム以前に終了するオブジェクトを選択", [this, &scene] {
            const int cursor = scene.cursorFrame;
            selectWhere(*this, [cursor](const Edit::Object& o) { return o.end <= cursor; });
        });
        // The selection commands make sense only while Ctrl keeps a selection alive.
        Platform::Ui::setMenuItemEnabled(menu.hmenu, menu.findSubMenu(select), ctrl);
        menu.insertSeparator();
        owner.procWindowMenu(menu);
    } else {
        menu.insertItem(L"切り取り", [] { EditCommand::cutObject(false); });
        menu.insertItem(L"コピー", [] { EditCommand::copyObject(); });
        menu.insertItem(L"貼り付け", [layer, frame] { EditCommand::pasteObject(layer, frame); })
            .setEnable(!edit.objectClipboard.empty());
        menu.insertItem(L"削除", [] { EditCommand::deleteObject(); });
        menu.insertItem(L"複製", [] { EditCommand::duplicateObject(); });
        bool splittable = false;
        // One object that can be split is enough to enable the entry. For an object from 10 to 20
        // the split may be 11 to 20; at 10 nothing would be left before it.
        for (const auto& object : scene.selection.objects)
            splittable |= object->layer >= 0 && object->start < split && split <= object->end;
        menu.insertItem(L"分割", [split] { EditCommand::splitObject(split); }).setEnable(splittable);
        menu.insertSeparator();
        menu.insertItem(L"左側に詰める", [] { EditCommand::removeObjectLeftGap(); });
        menu.insertItem(L"切り取りして詰める", [] { EditCommand::cutObject(true); });
        // Needs a frame selection with both ends set; -1 stands for none.
        menu.insertItem(L"切り出し", [] { EditCommand::trimObject(); })
            .setEnable(scene.frameSelectionStart >= 0 && scene.frameSelectionEnd >= 0);
        menu.insertItem(L"長さを変更", [] { EditCommand::changeObjectLength(); });
        menu.insertSeparator();
        if (EditCommand::canSeparateAudioObject()) {
            menu.insertItem(L"音声を分離", [] { EditCommand::separateAudioObject(); }).setEnable(clicked != nullptr);
            menu.insertSeparator();
        }
        Dialog::insertLayerRangeMenu(menu);
        // The captured pointer keeps the clicked object alive for as long as the menu holds the
        // command.
        menu.insertItem(L"中間点を追加", [clicked, split] { EditCommand::createSection(clicked, split); })
            .setEnable(clicked && clicked->canSplitSection(split));
        // Middle points count from 1 here: an object with two of them accepts 1 and 2, while 0 and
        // -1 disable the entry.
        menu.insertItem(L"中間点を削除", [clicked, section] { EditCommand::deleteSection(clicked, section); })
            .setEnable(clicked && section >= 1 && section <= int(clicked->midPoints.size()));
        menu.insertSeparator();
        Dialog::insertGroupMenu(menu);
        menu.insertSeparator();
        menu.insertItem(L"エイリアスを作成", [] { EditCommand::saveObjectAlias(); });
    }
    // The callback takes away the guide line drawn before the menu was built.
    menu.show([this] { restoreStrip(); });
}

bool EditLayerObjectControl::procDragOver(int x, int, Window::DropInfo& info)
{
    // Refused files leave the view as it is, with neither guide line nor tip.
    if (!EditCommand::canPlaceDroppedFiles(info.files))
        return false;
    drawDropMarker(placeFrame(x));
    Window::ToolTips::get().showAtCursor(L"レイヤーに追加");
    return true;
}

void EditLayerObjectControl::procDragLeave()
{
    restoreStrip();
}

bool EditLayerObjectControl::procDrop(int x, int y, Window::DropInfo& info)
{
    // The saved pixels go back before the files are placed. Done afterwards, they would cover the
    // newly drawn rows with the old picture.
    restoreStrip();
    // The same snapping as in procDragOver, so the files land at the frame the guide line showed,
    // but not before frame 0.
    const int frame = std::max(placeFrame(x), 0);
    const int layer = std::max(y, 0) / owner.view.metrics.layerHeight + owner.view.scene().displayLayer;
    return EditCommand::placeDroppedFiles(info.files, layer, frame);
}

} // namespace Component
