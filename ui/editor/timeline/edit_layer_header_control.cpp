/*
 * Draws one row per visible layer and turns mouse input on the rows into edits of the scene's
 * layers. The hovered layer is the shared state: mouse moves set it, and presses, clicks and the
 * context menu act on it. A left drag moves the layer step by step within one undo step that stays
 * open until the release; a plain click hides or shows the layer, and a Ctrl click selects its
 * objects. The menu's commands each run in one transaction that records what they change for undo
 * first.
 */
#include "ui/editor/timeline/edit_layer_header_control.h"

#include "core/event_service.h"
#include "core/log.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/window/base_menu.h"
#include "ui/window/bitmap_list.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/window_service.h"

#include <algorithm>

namespace Component {

namespace {

using Brushes = Window::ColorBrushList;
constexpr int PadlockBitmap = 8; // PNG resource 144

} // namespace

EditLayerHeaderControl::EditLayerHeaderControl(Window::ControlContainer& c, EditComponent& o, int x, int y, int width,
                                               int height)
    : WindowControlRenderTarget(c, x, y, width, height), owner(o)
{
    acceptContextMenu = true;
    acceptRightButton = true;
    acceptWheel = true;
    // Redraws a layer's row across the header and the object view. The section reaches from the
    // header's left edge to the object view's right edge, so both halves of the row change
    // together. The object view gets its copy of the hovered layer before it draws.
    onHover = [this](int layer) {
        if (layer < 0 || !target)
            return;
        Media::RenderTarget::DrawSection section(*this, visibleRect.x, visibleRect.y,
                                                 owner.objectView->visibleRect.x + owner.objectView->visibleRect.width,
                                                 visibleRect.y + visibleRect.height, true);
        owner.objectView->hoverHeaderLayer = hoverLayer;
        owner.objectView->drawLayer(layer);
        drawLayerHeader(layer);
    };
}

// Going from layer 3 to 5, the hover is set to -1 and row 3 is drawn plain, then it becomes 5 and
// row 5 is drawn highlighted. Without the step over -1, row 3 would be painted as hovered once
// more. A layer of -1 on either side draws nothing.
void EditLayerHeaderControl::setHover(int layer)
{
    if (layer == hoverLayer)
        return;
    const int old = hoverLayer;
    hoverLayer = -1;
    onHover(old);
    hoverLayer = layer;
    onHover(layer);
}

void EditLayerHeaderControl::procMouseMove(int, int y)
{
    // During a layer drag the hover follows the moved layer instead, set by procMouseDrag.
    if (dragging)
        return;
    // With rows of 30 and layer 4 at the top, y = 70 gives 2 + 4 = layer 6.
    setHover(y / owner.view.metrics.layerHeight + owner.view.scene().displayLayer);
}

void EditLayerHeaderControl::procMouseLeave()
{
    // The hover is kept while the button is down, so a drag that leaves the control does not lose
    // its layer.
    if (!pressed)
        setHover(-1);
}

// The press only remembers the layer. The drag proper starts in procMouseDrag, once the pointer
// reaches another layer's row.
void EditLayerHeaderControl::procLButtonDown(int, int)
{
    if (hoverLayer < 0)
        return;
    dragLayer = hoverLayer;
    dragging = false;
    if (mouseService)
        mouseService->beginDrag(0, 0, &Window::Cursors::System32652);
    drawLayerHeader(hoverLayer);
}

void EditLayerHeaderControl::procLButtonUp(int, int)
{
    // A press that moved a layer, or that the mouse service saw as a drag, is no click. The flag
    // tells this only until procRelease clears it.
    if (hoverLayer < 0 || dragging || (mouseService && mouseService->dragMoved))
        return;
    const int layer = hoverLayer;
    // 17 is the Windows virtual key code of Ctrl.
    if (!Window::WindowMouseService::isKeyDown(17)) {
        toggleLayerHide(layer);
        return;
    }
    Edit::Scene& scene = owner.view.scene();
    const Edit::LayerObjectList& list = scene.getLayer(layer);
    // A locked layer adds nothing to the selection. Objects already selected are skipped so that
    // none is added twice, and so are list entries whose own layer number differs.
    if (!list.layer->lock)
        for (const auto& object : list.objects)
            if (object->layer == layer && !object->selected)
                scene.selection.addObject(object, scene);
    if (!scene.selection.objects.empty()) {
        // Watching Ctrl brings its release to procKeyRelease. A watch that is already running is
        // left with its owner.
        if (mouseService && !mouseService->keyWatchTarget)
            mouseService->watchKey(this, 17);
        if (owner.view.edit.eventService)
            owner.view.edit.eventService->selectionChanged();
    }
}

void EditLayerHeaderControl::procMouseDrag(int, int y)
{
    if (dragLayer < 0)
        return;
    Edit::Scene& scene = owner.view.scene();
    // With 10 layers, rows of 30 and layer 4 at the top, y = 100 gives layer 7, while y = 300
    // gives 14 and is held at 9, the last layer.
    const int target = std::clamp(y / owner.view.metrics.layerHeight + scene.displayLayer, 0,
                                  std::max(scene.layerCount() - 1, 0));
    if (target == dragLayer)
        return;
    Undo::UndoService* undo = owner.view.edit.undoService;
    // Only the first move opens the undo step and records the layer, so a drag from layer 2 over 3
    // and 4 to 5 is undone in one go. The record is made before moveLayer changes the layer's
    // place.
    if (!dragging) {
        if (undo) {
            undo->openStep();
            undo->addLayerMove(scene.layerList(dragLayer).layer);
        }
        dragging = true;
    }
    {
        // The block ends the transaction before the repaint below, so every step of the drag is a
        // finished edit by the time it is shown.
        Edit::UpdateSection update(owner.view.edit);
        update.updateLayerObject = true;
        // The dragged layer's number advances only if the scene accepted the move; otherwise the
        // next mouse move tries again from the same layer.
        if (scene.moveLayer(dragLayer, target))
            dragLayer = target;
    }
    hoverLayer = dragLayer;
    procPaint();
    owner.updateView(-1);
}

// Also runs after a plain click: the first part is then skipped, and only the drag layer is reset
// and the row redrawn.
void EditLayerHeaderControl::procRelease()
{
    if (dragging) {
        dragging = false;
        // The step is committed only if it is still being recorded, as it may have been closed
        // during the drag.
        if (Undo::UndoService* undo = owner.view.edit.undoService; undo && undo->recording)
            undo->commitUndo();
        if (Event::EventService* events = owner.view.edit.eventService) {
            // The event takes its pointer by non-const reference, so even an empty one has to be a
            // named variable. The notices go out once here, as the steps of the drag do not ask
            // for them.
            std::shared_ptr<Edit::Object> none;
            events->editChanged(none);
            events->layerChanged();
        }
    }
    dragLayer = -1;
    if (hoverLayer >= 0)
        drawLayerHeader(hoverLayer);
}

// Follows the Ctrl click in procLButtonUp, which asked for this key to be watched.
void EditLayerHeaderControl::procKeyRelease()
{
    owner.view.edit.clickClearSelectObject(this);
}

void EditLayerHeaderControl::procRButtonDown(int x, int y)
{
    // A right press here is the object view's: a right drag pans the view.
    EditLayerObjectControl& view = *owner.objectView;
    if (mouseService && mouseService->pressTarget == this) {
        pressed = false;
        mouseService->pressTarget = &view;
        // The position is turned from this control's coordinates into the object view's: with the
        // header at 0,30 and the view at 100,30, a press at 20,10 arrives as -80,10. A negative x
        // is therefore normal there. The press target is switched first, so the rest of the drag
        // belongs to the view.
        view.procRButtonDown(rect.x + x - view.rect.x, rect.y + y - view.rect.y);
    }
}

void EditLayerHeaderControl::procMouseWheel(int, int, int delta)
{
    const TimelineViewState& view = owner.view;
    const Edit::Scene& scene = view.scene();
    // One layer per wheel event, whatever the size of delta, within the same limits as the
    // vertical scroll bar.
    const int layer = std::clamp(scene.displayLayer + (delta > 0 ? -1 : 1), 0,
                                 std::max(view.layerScrollRange - view.visibleLayers, 0));
    owner.setDisplayPosition(layer, scene.displayFrame, scene.cursorFrame);
}

void EditLayerHeaderControl::procContextMenu(int, int)
{
    if (hoverLayer < 0)
        return;
    // The items capture this copy, because the hover can change while the menu is open.
    const int layer = hoverLayer;
    const Edit::Layer& record = *owner.view.scene().getLayer(layer).layer;
    Window::PopupMenu menu;
    menu.insertItem(L"レイヤーをロック", [this, layer] { toggleLayerLock(layer); }).setCheck(record.lock);
    menu.insertItem(L"レイヤーの表示", [this, layer] { toggleLayerHide(layer); }).setCheck(!record.hide);
    menu.insertItem(L"レイヤー名を変更", [this, layer] { renameLayer(layer); });
    menu.insertItem(L"他のレイヤーを表示/非表示", [this, layer] { toggleOtherLayers(layer); });
    menu.insertSeparator();
    menu.insertItem(L"レイヤーを挿入", [this, layer] { insertLayer(layer); });
    menu.insertItem(L"レイヤーを削除", [this, layer] { deleteLayer(layer); });
    menu.insertSeparator();
    owner.procWindowMenu(menu);
    menu.show();
}

// ---------------------------------------------------------------- commands

namespace {

// One transaction that records the layer records before the change.
template <class F>
void changeLayers(EditComponent& owner, F&& change)
{
    // The section lives until the change is done. The undo step is opened before the change runs,
    // since the commands add their records to it from inside the callback.
    Edit::UpdateSection update(owner.view.edit);
    update.notifyEdit = true;
    update.notifyLayer = true;
    update.openUndoStep();
    change(update);
}

} // namespace

void EditLayerHeaderControl::toggleLayerHide(int layer)
{
    // Layers count from 0 in the code and from 1 in the log, here and in the commands below.
    System::Log::info("Component::EditLayerHeaderControl::toggleLayerHide", "layer=%d", layer + 1);
    changeLayers(owner, [&](Edit::UpdateSection&) {
        const std::shared_ptr<Edit::Layer>& record = owner.view.scene().layerList(layer).layer;
        // Recorded before the flip; the other way round, undo would be given the new state as the
        // one to return to.
        owner.view.edit.undoService->addLayerUpdate(record);
        record->hide = !record->hide;
    });
}

void EditLayerHeaderControl::toggleLayerLock(int layer)
{
    System::Log::info("Component::EditLayerHeaderControl::toggleLayerLock", "layer=%d", layer + 1);
    changeLayers(owner, [&](Edit::UpdateSection&) {
        const std::shared_ptr<Edit::Layer>& record = owner.view.scene().layerList(layer).layer;
        owner.view.edit.undoService->addLayerUpdate(record);
        record->lock = !record->lock;
    });
}

void EditLayerHeaderControl::renameLayer(int layer)
{
    Dialog::InputStringDialog dialog;
    dialog.title = L"レイヤー名を変更";
    dialog.text = owner.view.scene().getLayer(layer).layer->name;
    dialog.maxLength = size_t(System::Bounds::NameLength);
    // The dialog runs before the transaction opens, so no edit is held open while the user types,
    // and cancelling leaves no undo step. An unchanged name is not filtered out.
    if (!dialog.show())
        return;
    System::Log::info("Component::EditLayerHeaderControl::renameLayer", "layer=%d", layer + 1);
    changeLayers(owner, [&](Edit::UpdateSection&) {
        const std::shared_ptr<Edit::Layer>& record = owner.view.scene().layerList(layer).layer;
        owner.view.edit.undoService->addLayerUpdate(record);
        record->name = dialog.text;
    });
}

void EditLayerHeaderControl::toggleOtherLayers(int layer)
{
    System::Log::info("Component::EditLayerHeaderControl::toggleOtherLayers", "layer=%d", layer + 1);
    changeLayers(owner, [&](Edit::UpdateSection&) {
        Edit::Scene& scene = owner.view.scene();
        // The chosen layer counts here too. With four visible layers, a first call on layer 2
        // hides 0, 1 and 3, and a second shows them again. If layer 2 alone is hidden, the call
        // shows it and hides nothing.
        bool anyHidden = false;
        scene.layers.forEach([&](int, Edit::LayerObjectList& list) { anyHidden |= list.layer->hide; });
        if (!anyHidden) {
            // Every other existing layer is hidden (lists made as needed).
            for (int i = 0; i < scene.layerCount(); ++i) {
                if (i == layer)
                    continue;
                const std::shared_ptr<Edit::Layer>& record = scene.layerList(i).layer;
                owner.view.edit.undoService->addLayerUpdate(record);
                record->hide = true;
            }
        } else {
            scene.layers.forEach([&](int, Edit::LayerObjectList& list) {
                if (!list.layer->hide)
                    return;
                // Only layers that really change get an undo record.
                owner.view.edit.undoService->addLayerUpdate(list.layer);
                list.layer->hide = false;
            });
        }
    });
}

void EditLayerHeaderControl::insertLayer(int layer)
{
    System::Log::info("Component::EditLayerHeaderControl::insertLayer", "layer=%d", layer + 1);
    changeLayers(owner, [&](Edit::UpdateSection& update) {
        // Set where layers change their places (insert, delete and drag), but not for hide, lock
        // or rename, which touch only the layer's own record.
        update.updateLayerObject = true;
        auto record = std::make_shared<Edit::Layer>();
        owner.view.edit.undoService->addLayerCreate(record);
        owner.view.scene().insertLayer(layer, record);
    });
}

void EditLayerHeaderControl::deleteLayer(int layer)
{
    // Clears the hover while the row still exists; afterwards its number would mean another layer
    // or none.
    setHover(-1);
    System::Log::info("Component::EditLayerHeaderControl::deleteLayer", "layer=%d", layer + 1);
    changeLayers(owner, [&](Edit::UpdateSection& update) {
        update.updateLayerObject = true;
        Edit::Scene& scene = owner.view.scene();
        Undo::UndoService& undo = *owner.view.edit.undoService;
        // The objects and then the layer are recorded before deleteLayer runs, while they can
        // still be reached through the scene. Entries whose own layer number differs are left out.
        for (const auto& object : scene.getLayer(layer).objects)
            if (object->layer == layer)
                undo.addObjectCreateDelete(object);
        undo.addLayerCreateDelete(scene.layerList(layer).layer);
        scene.deleteLayer(layer);
    });
}

// ---------------------------------------------------------------- painting

void EditLayerHeaderControl::procPaint()
{
    if (!target || !visible || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    owner.ensureLayerRange();
    Media::RenderTarget::DrawSection section(*this, visibleRect.x, visibleRect.y, visibleRect.x + visibleRect.width,
                                             visibleRect.y + visibleRect.height, true);
    // paintRow draws in the control's own coordinates, so the origin is set once the section is
    // open.
    originX = rect.x;
    originY = rect.y;
    const int lh = owner.view.metrics.layerHeight;
    // Includes a last row that is cut off: a height of 100 with rows of 30 paints four rows, the
    // fourth starting at 90.
    for (int r = 0; r * lh < rect.height; ++r)
        paintRow(owner.view.scene().displayLayer + r);
}

void EditLayerHeaderControl::drawLayerHeader(int layer)
{
    if (!target || !visible || visibleRect.width <= 0 || visibleRect.height <= 0)
        return;
    const int lh = owner.view.metrics.layerHeight;
    const int row = layer - owner.view.scene().displayLayer;
    if (row < 0 || row * lh >= rect.height)
        return;
    // The section is narrowed to this row so its neighbours stay untouched. With the control at y
    // 30, rows of 30 and layer 4 at the top, layer 6 is row 2 and covers 90 to 120. A row wholly
    // outside the visible part leaves bottom at or above top.
    const int top = std::max(rect.y + row * lh, visibleRect.y);
    const int bottom = std::min(rect.y + (row + 1) * lh, visibleRect.y + visibleRect.height);
    if (bottom <= top)
        return;
    Media::RenderTarget::DrawSection section(*this, visibleRect.x, top, visibleRect.x + visibleRect.width, bottom, true);
    originX = rect.x;
    originY = rect.y;
    paintRow(layer);
}

void EditLayerHeaderControl::paintRow(int layer)
{
    const int lh = owner.view.metrics.layerHeight;
    const int top = (layer - owner.view.scene().displayLayer) * lh;
    const int width = rect.width;
    const Edit::Layer& record = *owner.view.scene().getLayer(layer).layer;
    Brushes& brushes = *colorBrushList;
    // The hover colour wins over the hidden one, so a hovered hidden layer can be told only by its
    // dimmed text.
    fillRect(0, top, width, top + lh,
             brushes[layer == hoverLayer ? Brushes::LayerHover : record.hide ? Brushes::LayerDisable : Brushes::LayerHeader]);
    {
        // The inner section cuts a long name off at the row's edges. The origin is set again after
        // it opens, as in the callers.
        Media::RenderTarget::DrawSection clip(*this, rect.x, rect.y + top, rect.x + width, rect.y + top + lh, true);
        originX = rect.x;
        originY = rect.y;
        const std::wstring name = owner.view.edit.getLayerName(layer);
        drawText(name, textFormatList->get(Resource::TextFormatList::LayerObject),
                 brushes[record.hide ? Brushes::TextDisable : Brushes::Text], 4, top + owner.textOffsetHeader,
                 width - 4, lh - owner.textOffsetHeader);
    }
    // The padlock in a square of half the row's height at the right; the row's frame below it.
    const int b = lh;
    // With rows of 30 and a width of 100 the padlock covers x 84 to 99 and y 8 to 22 within the
    // row. Without the window service or the bitmap it is left out and the rest of the row still
    // appears.
    if (record.lock) {
        if (Window::WindowService* window = Window::WindowService::Get())
            if (Platform::Draw::Bitmap* padlock = window->bitmapList.get(PadlockBitmap))
                drawBitmap(padlock, width - b / 2 - 1, top + b / 2 - b / 4, width - 1, top + b / 2 + b / 4, 1.0f);
    }
    // The frame reaches one pixel into the next row, so neighbouring frames overlap: 0 to 31, then
    // 30 to 61. It is drawn last, over the fill and the padlock.
    drawRect(0, top, width, top + b + 1, brushes[Brushes::Border], 2, nullptr);
}

} // namespace Component
