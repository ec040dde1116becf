/*
 * Lists the objects of the current scene that lie under the cursor frame, at most one per layer,
 * as rows with an icon, a name and lock and enable toggles. Edit, scene, cursor and start-up
 * events lead to refreshList, which collects the objects and then reuses or rebuilds the rows.
 * Selection and focus events merely repaint, because a row asks the scene for its highlight while
 * painting. Clicks change the scene's focus and selection directly, whereas the toggles post their
 * commands to the main thread's queue, since a rebuild destroys the very rows that are handling
 * input.
 */
#include "ui/editor/panes/object_list_component.h"

#include "core/event_service.h"
#include "core/ini_file.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_types.h"
#include "platform/draw/target.h"
#include "platform/ui/main_thread.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_host.h"
#include "project/edit/edit_service.h"
#include "project/model/layer_object_list.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/menus/object_menu.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_service.h"

#include <cstring>

namespace Component {

namespace {
using Brushes = Window::ColorBrushList;
using Effect::EffectType;
using Effect::MediaType;

// Theme bitmap indexes (Window::BitmapList).
enum Bitmap { CameraGreen = 0, LockClosed = 8, LockOpen = 9, Scissors = 10, Chain = 12, Film = 14, Picture = 15,
              Gear = 16, Sparkles = 17, LetterT = 18, Speaker = 6 };

// The Windows virtual key code of Ctrl. The key tested in a click and the key watched for release
// have to be the same one.
constexpr int WatchControlKey = 17;

// Gives null for a negative index, which is how a row without an object (icon -1) ends up drawing
// no icon.
Platform::Draw::Bitmap* themeBitmap(int index)
{
    Window::WindowService* window = Window::WindowService::Get();
    return window && index >= 0 ? window->bitmapList.get(index) : nullptr;
}

// The first effect decides an object's kind, name, lock and enabled state throughout this pane.
// Callers have to handle null, returned for an object without effects.
Effect::EffectBase* topEffect(const Edit::Object& object)
{
    return object.effects.empty() ? nullptr : object.effects.front().get();
}

bool isVideoMedia(uint8_t media)
{
    return media == MediaType::Video || media == MediaType::VideoAudio;
}

// Adds the object to the selection and asks for the end of Ctrl, as every selecting gesture does.
void selectWithWatch(Window::WindowControl* control, const std::shared_ptr<Edit::Object>& object)
{
    // When the object isn't added, no key watch is set.
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !object || !edit->addSelectObject(object, true))
        return;
    Edit::EditHost& host = Edit::EditHost::get();
    // A watch already set for this control is left alone, since a Ctrl click can come here twice,
    // once for the focused object and once for the clicked one.
    if (host.getKeyWatch(control) == 0)
        host.setKeyWatch(control, WatchControlKey);
}
} // namespace

// ---- ObjectButtonControl ----

ObjectButtonControl::ObjectButtonControl(Control::ListItemControl& list, const std::shared_ptr<Edit::Object>& o)
    : ButtonControl(list.itemContainer, 0, 0, 0, Setting::Layout::ListItemHeight + 2), ListItemBase(list, *this),
      toggleBox(*this, -(2 * Setting::Layout::ListItemHeight - 6), 3, 0, Setting::Layout::ListItemHeight - 6),
      lockToggle(toggleBox, 0, 0, Setting::Layout::ListItemHeight - 6, Setting::Layout::ListItemHeight - 6),
      enableToggle(toggleBox, Setting::Layout::ListItemHeight - 3, 0, Setting::Layout::ListItemHeight - 6,
                   Setting::Layout::ListItemHeight - 6)
{
    // The toggle geometry leaves 3 pixels at the right edge. With a ListItemHeight of 24 the box
    // begins 42 pixels from the right, the lock covers 0 to 18 in it and the enable toggle 21 to
    // 39. The name's width in procPaint depends on the same numbers.
    acceptContextMenu = true;
    lockToggle.onBitmap = themeBitmap(LockClosed);
    lockToggle.offBitmap = themeBitmap(LockOpen);
    lockToggle.toolTip = L"プレビュー編集の操作をロック";
    // Uses the same choice of brush as the row's body in procPaint, so the toggle blends into the
    // row when it is highlighted or hovered.
    lockToggle.backgroundGetter = [this] {
        return Control::brushOf(*this, highlighted() ? Brushes::ButtonBodySelect
                                                     : hovered ? Brushes::ButtonBodyHover : Brushes::ButtonBody);
    };
    // The command's notifications rebuild the list, possibly without this row:
    // it runs once the toggle's click has returned.
    lockToggle.setCheckCallback([this](Control::CheckButtonControl& toggle) {
        // The object and the new state are copied into the task, which therefore doesn't need this
        // row and keeps the object alive until it has run.
        Platform::Ui::postToMainThread([target = object, lock = toggle.checked] {
            Edit::EditCommand::setLockClickedObject(target, lock);
        });
    });
    // Posted for the same reason as the lock command.
    enableToggle.setCheckCallback([this](Control::CheckButtonControl& toggle) {
        Platform::Ui::postToMainThread([target = object, enable = toggle.checked] {
            Edit::EditCommand::setEnableClickedObject(target, enable);
        });
    });
    onClick = [this](Control::ButtonControl&) { click(); };
    setObject(o);
}

int ObjectButtonControl::kindIcon(const Edit::Object& object)
{
    const Effect::EffectBase* top = topEffect(object);
    if (!top)
        return Gear;
    // The effect's own name is compared here, not the translated one shown in the row, so the icon
    // doesn't depend on the interface language.
    const std::wstring name = top->name ? top->name : L"";
    switch (top->effectType) {
    case EffectType::Input:
        // Clipping is tested before the names, so a clipping text object gets the scissors and not
        // the letter.
        if (object.clipping)
            return Scissors;
        if (name == L"動画ファイル" || name == L"シーン")
            return Film;
        if (name == L"テキスト")
            return LetterT;
        if (top->mediaType == MediaType::Audio)
            return Speaker;
        // What remains among the inputs is neither audio nor one of the named kinds, so it gets
        // the general picture icon.
        return Picture;
    case EffectType::Control:
        if (name == L"カメラ制御")
            return CameraGreen;
        if (name == L"グループ制御" || name == L"グループ制御(音声)")
            return Chain;
        return Gear;
    case EffectType::Filter:
        return top->mediaType == MediaType::Video ? Sparkles : Gear;
    default:
        return Gear;
    }
}

// Points the row at an object, possibly the one it already has. The icon is chosen when the object
// changes, while the toggles are read again every time because lock and disable can change on the
// same object. With no object or no effect both toggles are unchecked.
void ObjectButtonControl::setObject(const std::shared_ptr<Edit::Object>& o)
{
    if (o != object) {
        object = o;
        icon = object ? kindIcon(*object) : -1;
        ++iconChanges;
    }
    const Effect::EffectBase* top = object ? topEffect(*object) : nullptr;
    lockToggle.checked = top && top->lock;
    // The toggle shows "enabled" while the effect stores "disable", hence the negation.
    enableToggle.checked = top && !top->disable;
    const bool audio = top && top->mediaType == MediaType::Audio;
    // The lock concerns editing in the preview, so rows of audio objects don't offer it.
    lockToggle.visible = !audio;
    enableToggle.toolTip = top && top->effectType == EffectType::Filter ? L"フィルタ効果の有効・無効"
                                                                        : L"オブジェクトの表示・非表示";
}

bool ObjectButtonControl::highlighted() const
{
    const Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->currentScene || !object)
        return false;
    const Edit::Scene& scene = *edit->currentScene;
    // Any selection takes precedence over the focus: with object A focused and B selected, B's row
    // alone is highlighted. The focused object lights up when nothing is selected.
    if (!scene.selection.objects.empty())
        return object->selected;
    return scene.focusObject == object;
}

void ObjectButtonControl::click()
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->currentScene)
        return;
    // A copy, so both steps below act on the clicked object even if a refresh in between gives
    // this row another one.
    std::shared_ptr<Edit::Object> target = object;
    // A plain click moves the focus to the object. A Ctrl click leaves the focus alone, but if
    // nothing is selected yet it first selects the focused object: with A focused, Ctrl clicking B
    // selects A and B.
    if (!Window::WindowMouseService::isKeyDown(WatchControlKey)) {
        edit->setFocusObject(target);
    } else if (edit->currentScene->selection.objects.empty() && edit->currentScene->focusObject) {
        selectWithWatch(this, edit->currentScene->focusObject);
    }
    selectWithWatch(this, target);
}

// Runs when the key watched by selectWithWatch goes up. It ends the gesture through the same call
// as procRelease, passing this control to say whose gesture it was.
void ObjectButtonControl::procKeyRelease()
{
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->clickClearSelectObject(this);
}

void ObjectButtonControl::procRelease()
{
    // The button finishes its own release handling before the selection gesture is ended.
    ButtonControl::procRelease();
    if (Edit::EditService* edit = Edit::EditService::Get())
        edit->clickClearSelectObject(this);
}

void ObjectButtonControl::procContextMenu(int x, int y)
{
    Edit::EditService* edit = Edit::EditService::Get();
    // Selects the row's object before the menu opens, so the pane offers the editing items and not
    // just paste. With Ctrl held and something already selected, the selection stays as it is and
    // the menu applies to that.
    if (edit && edit->currentScene &&
        (!Window::WindowMouseService::isKeyDown(WatchControlKey) || edit->currentScene->selection.objects.empty()))
        selectWithWatch(this, object);
    if (ObjectListComponent* pane = ObjectListComponent::Get())
        pane->procContextMenu(x, y);
}

// Shows the layer's name and the translated name of the first effect, joined by " : ". An effect
// without a name leaves the second part to the translation of an empty string.
void ObjectButtonControl::procMouseHover()
{
    Edit::EditService* edit = Edit::EditService::Get();
    Effect::EffectBase* top = object ? topEffect(*object) : nullptr;
    if (!edit || !top)
        return;
    const wchar_t* name = top->getName();
    const std::wstring shown = Translate::translate(Translate::Table::Effect, name ? name : L"");
    Window::ToolTips::get().showAtCursor(edit->getLayerName(object->layer) + L" : " + shown);
}

void ObjectButtonControl::procMove()
{
    // The box goes first, because both toggles are placed relative to it.
    toggleBox.updateRect();
    lockToggle.updateRect();
    enableToggle.updateRect();
}

void ObjectButtonControl::procPaint()
{
    Control::PaintSection section;
    if (!Control::openPaint(*this, section))
        return;
    // The row is a square-based strip of height a with a thin separator below it; since the row is
    // created with a height of a + 2, that separator is 2 pixels high.
    const int W = rect.width, H = rect.height, a = Setting::Layout::ListItemHeight;
    const int body = highlighted() ? Brushes::ButtonBodySelect : hovered ? Brushes::ButtonBodyHover : Brushes::ButtonBody;
    fillRect(0, 0, W, a, Control::brushOf(*this, body));
    if (Platform::Draw::Bitmap* bitmap = themeBitmap(icon))
        drawBitmap(bitmap, 3, 3, a - 3, a - 3, 1.0f);
    if (Effect::EffectBase* top = object ? topEffect(*object) : nullptr) {
        const wchar_t* name = top->getName();
        const std::wstring shown = Translate::translate(Translate::Table::Effect, name ? name : L"");
        // The measured height centres the name vertically, while the trimming format shortens a
        // name that is too wide.
        const Control::TextSize size = shownName.layout(*textFormatList->get(Resource::TextFormatList::Control), shown);
        Platform::Draw::TextFormat* trimmed = textFormatList->at(Resource::TextFormatList::Control).getTrimmingSign();
        // The text starts after the icon at x = a and ends where the toggle box begins: with W 300
        // and a 24 it is 234 wide and stops at 258, which is 300 - 42. Very narrow rows still get
        // a width of 1.
        drawText(shown, trimmed, Control::brushOf(*this, enabled ? Brushes::Text : Brushes::TextDisable), a,
                 (a - size.height) / 2, std::max(1, W - 3 * a + 6), std::max(1, size.height));
    }
    fillRect(0, a, W, H, Control::brushOf(*this, Brushes::Grouping));
    // The row's own paint section is closed before the toggles paint themselves, and they come
    // last so that the body doesn't cover them.
    section.reset();
    lockToggle.procPaint();
    enableToggle.procPaint();
}

// ---- ObjectListComponent ----

ObjectListComponent::ObjectListComponent()
    : WindowClientRenderTarget(L"オブジェクトリスト", "Window.object.list", defaultPlacement(Tables::PaneObjectList)),
      container(0, 0, priority, &clientRect, &clientRect), header(container, L"オブジェクトリスト"),
      list(container, Setting::Layout::TitleHeaderHeight + 2)
{
    acceptContextMenu = true;
    if (System::Config::iniFile)
        options.load(*System::Config::iniFile);
    if (Event::EventService* events = Event::EventService::Get()) {
        // These events can change which objects are listed or what their toggles show, so the rows
        // are collected again.
        listeners_.add(events->editChanged, [this](std::shared_ptr<Edit::Object>&) { refreshList(); });
        listeners_.add(events->cursorFrameChanged, [this](int) { refreshList(); });
        listeners_.add(events->sceneChanged, [this](int) { refreshList(); });
        listeners_.add(events->startup, [this] { refreshList(); });
        // The set of rows stays the same here; repainting is enough because highlighted() reads
        // the selection and focus at that moment.
        listeners_.add(events->selectionChanged, [this] { list.procPaint(); });
        listeners_.add(events->focusObjectChanged, [this](std::shared_ptr<Edit::Object>&) { list.procPaint(); });
    }
}

ObjectListComponent::~ObjectListComponent() = default;

// Fills objects in rising layer order, leaving it empty when there is no current scene. An object
// has to pass both the filter on its kind and the one on its media.
void ObjectListComponent::collectObjects()
{
    objects.clear();
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->currentScene)
        return;
    const Edit::Scene& scene = *edit->currentScene;
    const int f = scene.cursorFrame;
    for (int layer = 0; layer < scene.layerCount(); ++layer) {
        const Edit::LayerObjectList& list = scene.getLayer(layer);
        auto it = list.lowerBoundEnd(f);
        // Start and end are both inclusive: an object from frame 10 to 20 is listed at 10 and at
        // 20 but not at 21. The start test drops an object that begins after the cursor, as
        // happens when the cursor is in a gap.
        if (it == list.objects.end() || (*it)->start > f || (*it)->end < f)
            continue;
        const std::shared_ptr<Edit::Object>& object = *it;
        const Effect::EffectBase* top = topEffect(*object);
        if (!top)
            continue;
        bool kindShown = false;
        switch (top->effectType) {
        case EffectType::Input: kindShown = displayMediaObject != 0; break;
        case EffectType::Control: kindShown = displayControlObject != 0; break;
        case EffectType::Filter: kindShown = displayFilterObject != 0; break;
        // Kinds without an option of their own are subject to the media filter alone.
        default: kindShown = true; break;
        }
        // Whatever isn't video or video with audio counts as audio. An audio filter, for example,
        // needs both displayFilterObject and displayAudioObject to be on.
        const bool mediaShown = isVideoMedia(top->mediaType) ? displayVideoObject != 0 : displayAudioObject != 0;
        if (kindShown && mediaShown)
            objects.push_back(object);
    }
}

void ObjectListComponent::refreshList()
{
    collectObjects();
    // With an equal count the row controls are kept and given their objects anew, so moving the
    // cursor within the same objects creates nothing. Any other count discards all the rows, after
    // which a pointer to an old row is invalid.
    if (list.items.size() == objects.size()) {
        // The cast relies on this pane filling the list with ObjectButtonControl rows and no other
        // type.
        for (size_t i = 0; i < objects.size(); ++i)
            static_cast<ObjectButtonControl&>(list.items[i]->control).setObject(objects[i]);
    } else {
        list.items.clear();
        for (const std::shared_ptr<Edit::Object>& object : objects)
            list.items.push_back(std::make_unique<ObjectButtonControl>(list, object));
    }
    // The rows are arranged first, then moved to their places, and painted last, so the paint sees
    // the final rectangles.
    list.updateItemLayout();
    list.procMove();
    list.procPaint();
}

void ObjectListComponent::procContextMenu(int, int)
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit || !edit->currentScene)
        return;
    Window::PopupMenu menu;
    // Without a selection there is nothing to edit, so the menu offers paste, greyed out while the
    // object clipboard is empty.
    if (edit->currentScene->selection.objects.empty()) {
        menu.insertItem(L"貼り付け", [] { Edit::EditCommand::pasteObject(); }).setEnable(!edit->objectClipboard.empty());
    } else {
        Dialog::insertObjectEditMenu(menu);
        menu.insertSeparator();
        Dialog::insertLayerRangeMenu(menu);
        Dialog::insertGroupMenu(menu);
    }
    menu.insertSeparator();
    // Goes to the override below, which puts the display options before the window's general
    // items.
    procWindowMenu(menu);
    menu.show();
}

void ObjectListComponent::procWindowMenu(Window::BaseMenu& menu)
{
    Window::BaseMenu sub = menu.insertSubMenu(L"オプション");
    auto option = [this, &sub](const wchar_t* text, int* value) {
        // The action runs after this function has returned, so it captures the pane and the
        // address of the flag, not the local submenu that the outer lambda refers to.
        sub.insertItem(text, [this, value] {
               *value = *value ? 0 : 1;
               refreshList();
           })
            .setCheck(*value != 0);
    };
    option(L"メディアオブジェクトを表示する", &displayMediaObject);
    option(L"フィルタオブジェクトを表示する", &displayFilterObject);
    option(L"制御オブジェクトを表示する", &displayControlObject);
    sub.insertSeparator();
    option(L"映像(画像)系のオブジェクトを表示する", &displayVideoObject);
    option(L"音声系のオブジェクトを表示する", &displayAudioObject);
    // The base class adds its items to the main menu, not to the options submenu.
    WindowClientRenderTarget::procWindowMenu(menu);
}

void ObjectListComponent::procPaint()
{
    // Nothing is drawn for a hidden or empty pane, or before a render target exists.
    if (!isVisible() || clientRect.width <= 0 || clientRect.height <= 0 || !target)
        return;
    DrawSection section(*this, clientRect.x, clientRect.y, clientRect.x + clientRect.width,
                        clientRect.y + clientRect.height, true);
    container.paint();
}

void ObjectListComponent::procMove()
{
    // A resize changes the layout but not which objects are listed, so nothing is collected again.
    container.updateLayout();
}

} // namespace Component
