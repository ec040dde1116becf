/*
 * Shows the project's scenes as rows sorted by display order and turns mouse input on them into
 * edits. The pane drops and remakes its rows on the startup and scene change events, so a row
 * lives until the next rebuild and shares ownership of its scene. A press on a row ends either as
 * a drag, which trades display orders with neighbours on the way, or as a click, which switches
 * scenes and so rebuilds the list. Files dropped on the pane are sorted by acceptsFile: the first
 * one taken becomes a scene, and the refused ones are named in a box.
 */
#include "ui/editor/panes/scene_list_component.h"

#include "core/event_service.h"
#include "core/file_name.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/media_object.h"
#include "platform/draw/target.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_service.h"
#include "project/edit/notice_box.h"
#include "project/edit/update_section.h"
#include "project/model/scene.h"
#include "ui/menus/scene_menu.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_service.h"

#include <algorithm>

namespace Component {

namespace {
using Brushes = Window::ColorBrushList;
constexpr int FilmBitmap = 14;
// Pixels the pointer must go beyond a swap threshold, so that small movements around it do not
// trade two rows back and forth.
constexpr int DragMargin = 4;

std::wstring lowerExtension(const std::wstring& path)
{
    // The result carries no dot and is lower case, as the comparisons with "tso" and "txt" below
    // need: "Clip.TSO" gives "tso".
    std::wstring ext = System::FileName::getExtension(path.c_str());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return ext;
}
} // namespace

// ---- SceneButtonControl ----

SceneButtonControl::SceneButtonControl(Control::ListItemControl& list, std::shared_ptr<Edit::Scene> s)
    : ButtonControl(list.itemContainer, 0, 0, 0, Setting::Layout::ListItemHeight + 2), ListItemBase(list, *this),
      scene(std::move(s))
{
    acceptContextMenu = true;
}

// The sort key of rebuildList, read from the scene itself so that an order changed by a drag
// survives the next rebuild.
int SceneButtonControl::getOrder()
{
    return scene->displayOrder;
}

void SceneButtonControl::setOrder(int order)
{
    // Inside the edit of the row's move (swapWith).
    scene->displayOrder = order;
}

void SceneButtonControl::swapWith(Control::ListItemBase& other)
{
    // The two orders change in one edit: saved with the scenes, without an undo record.
    Edit::UpdateSection update;
    update.markModified = true;
    swapItems(other);
}

bool SceneButtonControl::canMove()
{
    // Id 0 is the root scene, whose row cannot be dragged; procLButtonDown gives it the No cursor
    // and procMouseDrag ignores it.
    return scene->id != 0;
}

void SceneButtonControl::procLButtonDown(int x, int y)
{
    pressed = true;
    if (mouseService) {
        // Must be taken at the press, before a swap moves the row, because procMouseDrag adds it
        // back to turn the reported position into a window position.
        pressTop = rect.y;
        if (canMove())
            mouseService->beginDrag(0, 0, &Window::Cursors::SizeNS);
        else
            mouseService->beginDrag(x, y, &Window::Cursors::No);
    }
    procPaint();
}

void SceneButtonControl::procMouseDrag(int, int y)
{
    if (!pressed || !canMove())
        return;
    // The router reports the pointer relative to the row's top at the press;
    // the row moves as it trades places, so take it relative to its top now.
    const int d = y + pressTop - rect.y;
    // The index is looked up on each move, since an earlier swap of the same drag has changed it.
    const int i = list.getItemIndex(this), n = int(list.items.size());
    const int h = rect.height;
    if (d < 0) {
        if (i > 0 && n > 1) {
            const int hp = list.items[size_t(i - 1)]->control.rect.height;
            // With equal heights the first term is 0, so the pointer must be more than 4 pixels
            // above the row's top. A taller neighbour asks for more: h 30 and hp 50 give -10 - 4,
            // so d must be below -14.
            if (d < std::min((h - hp) / 2, 0) - DragMargin)
                swapWith(*list.items[size_t(i - 1)]);
        }
    } else if (i < n - 1 && n > 1) {
        const int hn = list.items[size_t(i + 1)]->control.rect.height;
        // Two rows of 30 swap once d exceeds 34. The row's top is then 30 lower, so a d of 35
        // becomes 5, well clear of the upward threshold, and the rows do not swap back.
        if (d > std::min(hn, (h + hn) / 2) + DragMargin)
            swapWith(*list.items[size_t(i + 1)]);
    }
}

void SceneButtonControl::procLButtonUp(int, int)
{
    // Tells a click from a drag: the drag has already reordered the rows in procMouseDrag, so its
    // release must not switch scenes as well.
    const bool wasDrag = mouseService && mouseService->dragMoved;
    pressed = false;
    procPaint();
    if (wasDrag)
        return;
    // The switch rebuilds the list, this row included: nothing may follow it.
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->updateScene(scene->id);
}

// Ends the press without a click; with pressed cleared, further drag reports are ignored.
void SceneButtonControl::procRelease()
{
    pressed = false;
    procPaint();
}

void SceneButtonControl::procMouseHover()
{
    Window::ToolTips::get().showAtCursor(scene->getInformationText());
}

void SceneButtonControl::procContextMenu(int, int)
{
    // The menu is built from a reference to the scene, so this copy keeps the scene alive until
    // the function returns, even if the row and its own pointer go first.
    std::shared_ptr<Edit::Scene> keep = scene;
    Window::PopupMenu menu;
    Dialog::insertSceneMenu(*scene, menu);
    menu.insertSeparator();
    if (SceneListComponent* pane = SceneListComponent::Get())
        pane->procWindowMenu(menu);
    menuOpen = true;
    procPaint();
    menu.show([this] {
        menuOpen = false;
        procPaint();
    });
}

void SceneButtonControl::procPaint()
{
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    const int W = rect.width, H = rect.height, a = Setting::Layout::ListItemHeight;
    int body = bodyBrush();
    Edit::EditService* edit = Edit::EditService::Get();
    // The current scene's colour wins over the open menu's, so a menu on the current row does not
    // change its look.
    if (edit && edit->currentScene == scene)
        body = Brushes::ButtonBodySelect;
    else if (menuOpen)
        body = Brushes::ButtonBodyPress;
    fillRect(0, 0, W, a, Control::brushOf(*this, body));
    if (Window::WindowService* window = Window::WindowService::Get())
        if (Platform::Draw::Bitmap* film = window->bitmapList.get(FilmBitmap))
            drawBitmap(film, 3, 3, a - 3, a - 3, 1.0f);
    Platform::Draw::TextFormat* trimmed =
        textFormatList->at(Resource::TextFormatList::Control).getTrimmingSign();
    // Measured to centre the name in the upper part of the row: with a at 24 and a text height of
    // 16 it starts at y 4. The name begins at x = a, right of the film icon, and is trimmed to the
    // width left.
    const Control::TextSize size = shownName.layout(*textFormatList->get(Resource::TextFormatList::Control), scene->name);
    drawText(scene->name, trimmed, Control::brushOf(*this, enabled ? Brushes::Text : Brushes::TextDisable), a,
             (a - size.height) / 2, std::max(1, W - a), std::max(1, size.height));
    // The row is 2 pixels taller than a; this strip in the grouping colour separates it from the
    // next row.
    fillRect(0, a, W, H, Control::brushOf(*this, Brushes::Grouping));
}

// ---- SceneListComponent ----

SceneListComponent::SceneListComponent()
    : WindowClientRenderTarget(L"シーンリスト", "Window.scene.list", defaultPlacement(Tables::PaneSceneList)),
      container(0, 0, priority, &clientRect, &clientRect), header(container, L"シーンリスト"),
      list(container, Setting::Layout::TitleHeaderHeight + 2)
{
    acceptContextMenu = true;
    acceptDrop = true;
    if (Event::EventService* events = Event::EventService::Get()) {
        listeners_.add(events->sceneChanged, [this](int) { rebuildList(); });
        listeners_.add(events->startup, [this] { rebuildList(); });
    }
}

SceneListComponent::~SceneListComponent() = default;

void SceneListComponent::addSceneRow(const std::shared_ptr<Edit::Scene>& scene)
{
    list.items.push_back(std::make_unique<SceneButtonControl>(list, scene));
}

// Destroys the existing rows, so a row's method that leads here must not touch its members
// afterwards.
void SceneListComponent::rebuildList()
{
    list.items.clear();
    if (Edit::EditService* edit = Edit::EditService::Get())
        for (const std::shared_ptr<Edit::Scene>& scene : edit->project.getSceneList())
            addSceneRow(scene);
    // A stable sort keeps scenes with equal display orders in the project's order, so they do not
    // change places between rebuilds.
    std::stable_sort(list.items.begin(), list.items.end(),
                     [](const std::unique_ptr<Control::ListItemBase>& a,
                        const std::unique_ptr<Control::ListItemBase>& b) { return a->getOrder() < b->getOrder(); });
    list.updateItemLayout();
    list.procMove();
    list.procPaint();
}

void SceneListComponent::procContextMenu(int, int)
{
    Window::PopupMenu menu;
    menu.insertItem(L"シーンを新規作成", [] {
        if (Edit::EditService* edit = Edit::EditService::Get())
            edit->newScene();
    });
    menu.insertSeparator();
    // A row's context menu adds these same entries below its scene commands, so a change to
    // procWindowMenu shows in both menus.
    procWindowMenu(menu);
    menu.show();
}

bool SceneListComponent::acceptsFile(const std::wstring& path)
{
    const std::wstring ext = lowerExtension(path);
    if (ext == L"tso")
        return true;
    // Refused before the media test, which could otherwise accept a text file as an object.
    if (ext == L"txt")
        return false;
    return Effect::isMediaObjectFile(path.c_str());
}

bool SceneListComponent::procDragOver(int, int, Window::DropInfo& info)
{
    // Any files: the drop makes a scene of the first the list takes and
    // names the others it does not.
    if (info.files.empty())
        return false;
    int x = 0, y = 0;
    Platform::Ui::getCursorPos(x, y);
    Window::ToolTips::get().show({x, y + Window::ToolTips::CursorHeight}, L"シーンを作成", 0);
    return true;
}

bool SceneListComponent::procDrop(int, int, Window::DropInfo& info)
{
    Window::ToolTips::get().hide();
    const std::vector<std::wstring>& files = info.files;
    // Finds the first accepted file. Of "a.txt", "b.tso" and "c.tso", b makes the scene, a is
    // listed as refused, and c is neither used nor listed.
    const auto taken = std::find_if(files.begin(), files.end(), acceptsFile);
    std::vector<std::wstring> refused;
    for (const std::wstring& file : files) {
        if (acceptsFile(file))
            continue;
        std::wstring why;
        // A file that does get an object name, or fails without a reason, would leave the box with
        // nothing to say, so the general refusal is used.
        if (Effect::getMediaObjectName(file.c_str(), &why) || why.empty())
            why = Effect::Refusal::Unsupported; // a text file, which makes no scene
        refused.push_back(Edit::NoticeBox::fileLine(file, why.c_str()));
    }
    Edit::NoticeBox box;
    box.add(L"次のファイルを追加できませんでした", std::move(refused));
    box.show();
    if (taken == files.end())
        return false;
    // An object file goes through the edit service, other accepted files through the edit command;
    // either way the result tells whether a scene was made.
    if (lowerExtension(*taken) == L"tso") {
        Edit::EditService* edit = Edit::EditService::Get();
        return edit && edit->createSceneFromTso(*taken);
    }
    return Edit::EditCommand::createSceneFromFile(taken->c_str());
}

void SceneListComponent::procPaint()
{
    // Without a target or with an empty area there is nothing to draw on, so the pane waits for a
    // later paint.
    if (!isVisible() || clientRect.width <= 0 || clientRect.height <= 0 || !target)
        return;
    DrawSection section(*this, clientRect.x, clientRect.y, clientRect.x + clientRect.width,
                        clientRect.y + clientRect.height, true);
    container.paint();
}

void SceneListComponent::procMove()
{
    container.updateLayout();
}

} // namespace Component
