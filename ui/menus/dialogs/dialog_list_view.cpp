/*
 * Runs a dialog row that shows items as lines of a multi-column list, with cells edited in place,
 * lines dragged or sorted, and a context menu. The control's lines carry Item pointers, so moving
 * and sorting rearrange the lines and leave the order of rows alone. create() builds the control
 * and routes its events to onEvent(); editRow and editColumn name the open cell, -1 meaning none.
 * Sorting, starting a drag, the context menu and submitting all go through commitEdit() first, and
 * a refused value stops them. When the control is destroyed, its line order is kept in viewOrder.
 */
#include "ui/menus/dialogs/dialog_list_view.h"

#include "core/failure.h"
#include "media/font_manager.h"

#include <algorithm>
#include <string>

namespace Dialog {

namespace Ui = Platform::Ui;
using Ui::ListViewEvent;

namespace {
// Undoes dataOf(): the number stored with a line is the address of its Item, so an item has to
// live as long as its line.
DialogItemListViewBase::Item* itemOf(intptr_t data)
{
    return reinterpret_cast<DialogItemListViewBase::Item*>(data);
}
intptr_t dataOf(DialogItemListViewBase::Item* item)
{
    return reinterpret_cast<intptr_t>(item);
}
} // namespace

void throwInvalidItemClass(const char* place)
{
    throw System::makeException(place, "invalid item class.", "");
}

DialogItemListViewBase::DialogItemListViewBase(int rowHeight, bool reorderable) : reorderable(reorderable)
{
    height = rowHeight;
}

DialogItemListViewBase::~DialogItemListViewBase()
{
    // The handler captures this, so it must come off a control that still exists. After a Destroy
    // event hwnd is null and nothing is left to undo.
    if (hwnd)
        Ui::setListViewHandler(hwnd, {});
}

// Columns have to be added before create(), which inserts them and makes the editors' controls. A
// null editor makes the column's cells read-only: a click there can only start a drag.
DialogItemListViewBase::Column& DialogItemListViewBase::addColumn(const std::wstring& title, int columnWidth,
                                                                  std::unique_ptr<DialogItem> editor)
{
    Column column;
    column.title = title;
    column.width = columnWidth;
    column.editor = std::move(editor);
    columns.push_back(std::move(column));
    return columns.back();
}

void DialogItemListViewBase::create(DialogHandle dialog, int x, int y, int w, int h)
{
    hwnd = createControl(dialog, Ui::ControlType::ListView, checkboxes ? Ui::ControlStyle::Checkboxes : 0, L"",
                         controlId, x, y, w, h);
    // An edit or drag from an earlier opening must not carry over, since its line numbers and item
    // belong to a control that is gone.
    editRow = editColumn = -1;
    dragging = false;
    dragItem = nullptr;
    viewOrder.clear();
    Ui::ListViewHandler handler;
    handler.text = [](intptr_t data, int column) -> std::wstring {
        // Null stands for an empty cell; sortByColumn() treats it the same way.
        const wchar_t* text = itemOf(data)->getText(column);
        return text ? text : L"";
    };
    handler.check = [](intptr_t data) { return itemOf(data)->getCheck(); };
    handler.event = [this](const ListViewEvent& event) { onEvent(event); };
    Ui::setListViewHandler(hwnd, std::move(handler));
    // Lines as high as the dialog's rows, so that an editor fits its cell.
    int sampleWidth = 0, sampleHeight = 0;
    Ui::measureDialogText(dialog, L"!#@/", false, sampleWidth, sampleHeight);
    // A text height of 16 gives lines of 20; a height of 0 is passed on as 0 instead of becoming
    // 4.
    Ui::setListLineHeight(hwnd, sampleHeight ? sampleHeight + 4 : 0);

    for (size_t i = 0; i < columns.size(); ++i) {
        Column& column = columns[i];
        if (!Ui::insertListColumn(hwnd, translateDialog(column.title), column.width))
            throw System::makeCallException("Platform::Ui::insertListColumn", "Dialog::DialogItemListViewBase::create",
                                            "not a list view");
        // The editors' ids follow the list's own: with controlId 100, column 0 gets 101 and column
        // 2 gets 103, and a column without an editor leaves its number unused. notify() recognises
        // the open editor by this id.
        if (column.editor) {
            // Made after the list so that it lies above it; hidden until a cell is edited.
            column.editor->controlId = controlId + 1 + int(i);
            // No size is needed yet: onLeftDown() moves the editor over its cell before showing
            // it.
            column.editor->create(dialog, x, y, 0, 0);
            Ui::showControl(column.editor->hwnd, false);
        }
    }
    if (columns.empty())
        return;
    // Lines start in the order of rows; an order the user made in an earlier opening is not
    // restored.
    int line = 0;
    for (auto& row : rows)
        if (!Ui::insertListLine(hwnd, line++, dataOf(row.get())))
            throw System::makeCallException("Platform::Ui::insertListLine", "Dialog::DialogItemListViewBase::create",
                                            "not a list view");
}

bool DialogItemListViewBase::submit()
{
    return commitEdit();
}

void DialogItemListViewBase::update()
{
    Ui::updateListLine(hwnd, -1);
}

// Ends the edit when the focus leaves the open editor's field. A refused value leaves the cell
// open.
bool DialogItemListViewBase::notify(const DialogEvent& event)
{
    if (event.kind != DialogEvent::Command || event.code != DialogEvent::FocusLost || editRow < 0)
        return false;
    if (editColumn < 0 || size_t(editColumn) >= columns.size() || !columns[size_t(editColumn)].editor)
        return false;
    DialogItem* editor = columns[size_t(editColumn)].editor.get();
    if (editor->hwnd && Ui::controlId(editor->hwnd) == event.id)
        commitEdit();
    // Stays unhandled even after a commit: the list only watches the focus change and does not
    // claim it.
    return false;
}

DialogItemListViewBase::Item* DialogItemListViewBase::getItem(int line)
{
    intptr_t data = 0;
    if (!Ui::getListLine(hwnd, line, data))
        throw System::makeCallException("Platform::Ui::getListLine", "Dialog::DialogItemListViewBase::getItem",
                                        ("no line " + std::to_string(line) + " in the list").c_str());
    return itemOf(data);
}

int DialogItemListViewBase::getItemLine(Item* item)
{
    const int line = Ui::findListLine(hwnd, dataOf(item));
    if (line < 0)
        throw System::makeCallException("Platform::Ui::findListLine", "Dialog::DialogItemListViewBase::getItemLine",
                                        "the item is on no line of the list");
    return line;
}

// Walks the item to its place by swapping neighbours, so the lines between keep their order and
// shift by one. Moving 0 to 2 in A B C D gives B A C D, then B C A D. Equal or negative lines
// change nothing.
void DialogItemListViewBase::moveItem(int from, int to)
{
    if (from < 0 || to < 0 || from == to)
        return;
    const char* place = "Dialog::DialogItemListViewBase::moveItem";
    const int step = from < to ? 1 : -1;
    for (int i = from; i != to; i += step) {
        intptr_t a = 0, b = 0;
        if (!Ui::getListLine(hwnd, i, a) || !Ui::getListLine(hwnd, i + step, b))
            throw System::makeException(place, "ListView_GetItem failed.", "");
        if (!Ui::setListLine(hwnd, i, b) || !Ui::setListLine(hwnd, i + step, a))
            throw System::makeException(place, "ListView_SetItem failed.", "");
    }
}

// Brings viewOrder up to date: from the lines while the control exists, from rows if no order was
// ever captured. Once the control is gone, the captured order is left as it is.
void DialogItemListViewBase::updateItemViewList()
{
    if (hwnd) {
        const int count = Ui::listLineCount(hwnd);
        std::vector<Item*> order;
        order.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            intptr_t data = 0;
            if (!Ui::getListLine(hwnd, i, data))
                throw System::makeCallException("Platform::Ui::getListLine",
                                                "Dialog::DialogItemListViewBase::updateItemViewList",
                                                ("no line " + std::to_string(i) + " in the list").c_str());
            order.push_back(itemOf(data));
        }
        // Replaced only after every line was read, so a failed read leaves the former order whole.
        viewOrder = std::move(order);
        viewCaptured_ = true;
    } else if (!viewCaptured_) {
        // Never shown: the order is the insertion order.
        viewOrder.clear();
        for (auto& row : rows)
            viewOrder.push_back(row.get());
    }
}

void DialogItemListViewBase::setItemCheck(Item* item, bool check)
{
    // The item holds the check and the control asks for it through the handler, so the line only
    // needs a refresh, and without a control nothing more is to be done.
    item->setCheck(check);
    if (hwnd)
        Ui::updateListLine(hwnd, Ui::findListLine(hwnd, dataOf(item)));
}

int DialogItemListViewBase::getLineCount()
{
    return hwnd ? Ui::listLineCount(hwnd) : int(rows.size());
}

// Closes the open cell, if there is one. True means no edit is open any more; false means the
// editor refused its text, and then editRow and editColumn still name the cell so that the user
// can correct it.
bool DialogItemListViewBase::commitEdit()
{
    if (editRow < 0)
        return true;
    DialogItem* editor = editColumn >= 0 && size_t(editColumn) < columns.size()
                             ? columns[size_t(editColumn)].editor.get()
                             : nullptr;
    if (!editor) {
        editRow = editColumn = -1;
        return true;
    }
    if (!editor->submit())
        return false;
    const int row = editRow, column = editColumn;
    // Cleared first: hiding the editor moves the focus, which commits again.
    editRow = editColumn = -1;
    // The item takes the value from the editor, which is shared by the whole column, so this has
    // to happen before another cell loads its own value into it.
    getItem(row)->endEdit(column, editor);
    Ui::updateListLine(hwnd, row);
    Ui::showControl(editor->hwnd, false);
    Ui::setDialogFocus(Ui::controlDialog(hwnd));
    return true;
}

void DialogItemListViewBase::onEvent(const ListViewEvent& event)
{
    switch (event.kind) {
    case ListViewEvent::MouseMove: onMouseMove(event.x, event.y); break;
    case ListViewEvent::LeftDown: onLeftDown(event.x, event.y); break;
    // Only gives the capture up. The drag state is cleared under CaptureLost, so letting the
    // button go and losing the capture otherwise end a drag in the same place.
    case ListViewEvent::LeftUp: Ui::captureList(hwnd, false); break;
    case ListViewEvent::CaptureLost:
        dragging = false;
        dragItem = nullptr;
        Ui::setListCursor(hwnd, Ui::ListCursor::Arrow);
        break;
    case ListViewEvent::RightDown: commitEdit(); break;
    case ListViewEvent::RightUp: onRightUp(event.x, event.y); break;
    case ListViewEvent::BeginScroll:
        // The editor is a control of its own lying over the cell, so it is closed before the lines
        // move away beneath it.
        if (!commitEdit()) {
            // The refused value stays open over its cell where the cell went.
            int l = 0, t = 0, r = 0, b = 0;
            if (Ui::listCellRect(hwnd, editRow, editColumn, l, t, r, b))
                Ui::moveControl(columns[size_t(editColumn)].editor->hwnd, l, t, r - l, b - t);
        }
        break;
    case ListViewEvent::ColumnClick: sortByColumn(event.column); break;
    case ListViewEvent::Destroy:
        // Has to run while hwnd is still set, since the order is read from the lines. With hwnd
        // null afterwards, the order and the line count no longer come from the control.
        updateItemViewList();
        // The editors' controls go with the dialog.
        for (Column& column : columns)
            if (column.editor)
                column.editor->hwnd = nullptr;
        Ui::setListViewHandler(hwnd, {});
        hwnd = nullptr;
        break;
    }
}

void DialogItemListViewBase::onMouseMove(int x, int y)
{
    if (dragging) {
        int areaWidth = 0, areaHeight = 0;
        // With the capture held, the pointer may be outside the list, and the distance sets the
        // scrolling: in an area 200 high, y = 215 scrolls by 15 and is then tested as 199. The
        // inner max() keeps the clamp's bounds in order when the area is empty.
        Ui::listAreaSize(hwnd, areaWidth, areaHeight);
        if (y < 0)
            Ui::scrollList(hwnd, y);
        else if (y > areaHeight)
            Ui::scrollList(hwnd, y - areaHeight);
        // Outside the lines the dragged line goes to the nearest line shown.
        const Ui::ListHit hit = Ui::hitTestList(hwnd, std::clamp(x, 0, std::max(areaWidth - 1, 0)),
                                                std::clamp(y, 0, std::max(areaHeight - 1, 0)));
        if (hit.line >= 0 && dragItem) {
            // Looked up on every move, because the drag rearranges the lines as it goes; only the
            // item pointer stays the same.
            const int current = getItemLine(dragItem);
            if (hit.line != current) {
                moveItem(current, hit.line);
                // moveItem() exchanges what the lines hold, so the selection has to be set to the
                // item's new line.
                Ui::selectListLine(hwnd, hit.line);
            }
        }
        Ui::setListCursor(hwnd, Ui::ListCursor::Drag);
        return;
    }
    const Ui::ListHit hit = Ui::hitTestList(hwnd, x, y);
    if (hit.line < 0 || hit.column < 0 || size_t(hit.column) >= columns.size()) {
        Ui::setListCursor(hwnd, Ui::ListCursor::Arrow);
        return;
    }
    // The hand shows where a press does something: starts a drag, switches a check box or opens an
    // editor.
    const bool clickable = reorderable || hit.onCheck || columns[size_t(hit.column)].editor;
    Ui::setListCursor(hwnd, clickable ? Ui::ListCursor::Hand : Ui::ListCursor::Arrow);
    Ui::selectListLine(hwnd, hit.line);
}

// A refused edit swallows the click. Otherwise the check box comes first, then the column's
// editor, then the drag, so a reorderable line is dragged by a cell whose column has no editor.
void DialogItemListViewBase::onLeftDown(int x, int y)
{
    const Ui::ListHit hit = Ui::hitTestList(hwnd, x, y);
    if (!commitEdit())
        return;
    if (hit.line < 0 || hit.column < 0 || size_t(hit.column) >= columns.size())
        return;
    Item* item = getItem(hit.line);
    if (checkboxes && hit.onCheck) {
        setItemCheck(item, !item->getCheck());
        return;
    }
    DialogItem* editor = columns[size_t(hit.column)].editor.get();
    if (editor && !(hit.line == editRow && hit.column == editColumn)) {
        if (!commitEdit())
            return;
        // Set before the editor gets the focus: notify() and commitEdit() know the open cell only
        // by these two.
        editRow = hit.line;
        editColumn = hit.column;
        // The item first loads its value into the shared editor; update() then shows it in the
        // control.
        item->beginEdit(hit.column, editor);
        editor->update();
        int l = 0, t = 0, r = 0, b = 0;
        if (!Ui::listCellRect(hwnd, hit.line, hit.column, l, t, r, b))
            throw System::makeCallException("Platform::Ui::listCellRect", "Dialog::DialogItemListViewBase::setFocus",
                                            "no such cell in the list");
        Ui::moveControl(editor->hwnd, l, t, r - l, b - t);
        Ui::showControl(editor->hwnd, true);
        Ui::setControlFocus(editor->hwnd);
        return;
    }
    if (reorderable) {
        dragItem = item;
        dragging = true;
        Ui::captureList(hwnd, true);
        Ui::setListCursor(hwnd, Ui::ListCursor::Drag);
    }
}

void DialogItemListViewBase::onRightUp(int x, int y)
{
    // A refused edit stays open: no command moves lines under it.
    if (!commitEdit())
        return;
    if (contextMenu.itemCount() == 0)
        return;
    const Ui::ListHit hit = Ui::hitTestList(hwnd, x, y);
    // Set before beforeContextMenu runs, so that the callback can suit the menu to the item; null
    // means the click hit no line.
    contextItem = hit.line >= 0 ? getItem(hit.line) : nullptr;
    if (beforeContextMenu)
        beforeContextMenu();
    contextMenu.show();
}

// Each column keeps its own direction, which turns round after every sort: a column starting as
// ascending sorts upwards on the first click and downwards on the second, whatever other columns
// were clicked between.
void DialogItemListViewBase::sortByColumn(int column)
{
    if (column < 0 || size_t(column) >= columns.size())
        return;
    if (!commitEdit())
        return;
    const bool ascending = columns[size_t(column)].ascending;
    Ui::sortListLines(hwnd, [column, ascending](intptr_t a, intptr_t b) {
        const wchar_t* ta = itemOf(a)->getText(column);
        const wchar_t* tb = itemOf(b)->getText(column);
        const int order = Media::compareStringLocale(ta ? ta : L"", tb ? tb : L"");
        // Reduced to -1, 0 or 1 before the sign is turned, as negating the lowest int would
        // overflow.
        const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
        return ascending ? sign : -sign;
    });
    columns[size_t(column)].ascending = !ascending;
}

} // namespace Dialog
