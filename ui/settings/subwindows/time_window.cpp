/*
 * Decides which number item the curve control edits and keeps the title in step with it. Focus and
 * scene events, the header's target menu and direct setTarget calls lead to control.setTarget or
 * control.clearTarget, followed by updateHeader. The window keeps no target of its own but reads
 * control.target, which may be empty. update checks that target against its object's effect chain,
 * then reloads the curve or drops the target. Preset values enter through applyParams and leave
 * through createPreset. Event handlers reach the window through one file-level pointer that the
 * constructor sets and the destructor clears.
 */
#include "ui/settings/subwindows/time_window.h"

#include "core/error_words.h"
#include "core/event_service.h"
#include "core/file.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item_number.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "effect/movement_params.h"
#include "platform/ui/surface.h"
#include "project/edit/edit_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/menus/dialog.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/menus/menubar/definition_menus.h"
#include "ui/settings/controls/theme_icons.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_service.h"

#include <algorithm>

namespace Component {

namespace {

using Brushes = Window::ColorBrushList;

EffectTimeSettingComponent* instance = nullptr;

// Null stands for no edit service, no current scene and no focused object alike, so callers need a
// single test.
std::shared_ptr<Edit::Object> focusObject()
{
    const Edit::EditService* edit = Edit::EditService::Get();
    return edit && edit->currentScene ? edit->currentScene->focusObject : nullptr;
}

std::wstring menuText(const wchar_t* text)
{
    return Translate::translate(Translate::Table::Menu, text);
}

void tipAtCursor(const wchar_t* text)
{
    int x = 0, y = 0;
    Platform::Ui::getCursorPos(x, y);
    Window::ToolTips::get().show({x, y + Window::ToolTips::CursorHeight}, text, 3000);
}

// A number item whose movement has the curve the editor edits.
Effect::EffectItemNumber* timeControlled(Effect::EffectItem* item)
{
    if (!item || item->kind != Effect::EffectItemKind::Number)
        return nullptr;
    auto* number = dynamic_cast<Effect::EffectItemNumber*>(item);
    // Tested left to right, so a number item without a movement gives null; a caller that gets a
    // non-null result can read its movement directly.
    return number && number->movement && number->movement->timeControl ? number : nullptr;
}

const std::vector<Control::IconLine> crossLines{{0.25f, 0.25f, 0.75f, 0.75f, 0.1f}, {0.75f, 0.25f, 0.25f, 0.75f, 0.1f}};
const Control::IconSet crossIcon{nullptr, nullptr, &crossLines};
// Three lines of a list: the presets.
const std::vector<Control::IconLine> listLines{
    {0.25f, 0.3f, 0.75f, 0.3f, 0.08f}, {0.25f, 0.5f, 0.75f, 0.5f, 0.08f}, {0.25f, 0.7f, 0.75f, 0.7f, 0.08f}};
const Control::IconSet listIcon{nullptr, nullptr, &listLines};

} // namespace

// ---- the header ----

EffectTimeSettingHeader::EffectTimeSettingHeader(EffectTimeSettingComponent& o, Window::ControlContainer& container,
                                                 int r)
    : SubWindowHeader(container, r, 2, L"時間制御"), owner(o), preset(buttonBox, 0, r - 4, &listIcon, false),
      close(buttonBox, r, r - 4, &crossIcon, false)
{
    buttonBackgrounds = {&preset.background, &close.background};
    icon.bitmap = themeBitmap(ThemeIcon::TimeControl);
    preset.toolTip = L"制御点のプリセットを読込";
    preset.onClick = [this](Control::ButtonControl&) { owner.showPresetMenu(); };
    // Hides the window without destroying it; a focus or scene event that comes while it is hidden
    // makes followObject drop the target.
    close.onClick = [this](Control::ButtonControl&) { Window::WindowService::hideClient(owner); };
    setTitle(menuText(L"時間制御"), false);
}

void EffectTimeSettingHeader::procLButtonDown(int, int)
{
    owner.showTargetMenu();
}

// ---- the window ----

EffectTimeSettingComponent* EffectTimeSettingComponent::Get()
{
    return instance;
}

// Members are initialised in the order of their declaration, so rowHeight and container must stay
// declared ahead of header and control, which are built from them. A configured row height of zero
// or less is replaced by 20.
EffectTimeSettingComponent::EffectTimeSettingComponent()
    : WindowClientRenderTarget(L"時間制御編集", "Window.setting.time", defaultPlacement(Tables::PaneTimeSetting)),
      rowHeight(Setting::Layout::SettingItemHeight > 0 ? Setting::Layout::SettingItemHeight : 20),
      container(0, 0, 200, &clientRect, &clientRect), header(*this, container, rowHeight),
      control(*this, container)
{
    // Set before the handlers below are registered, because they find the window through Get.
    instance = this;
    acceptContextMenu = true;
    // Without an ini file the options keep their member defaults: section positions off (0),
    // showing the window for a new target on (1).
    if (System::Config::iniFile)
        options_.load(*System::Config::iniFile);
    control.placeY = rowHeight;
    if (Event::EventService* events = Event::EventService::Get()) {
        // The handlers capture nothing and look the window up when called, since the destructor
        // leaves them in the event lists; after it has run they find null and return.
        events->focusObjectChanged.push_back([](std::shared_ptr<Edit::Object>& object) {
            if (EffectTimeSettingComponent* w = Get())
                w->followObject(object);
        });
        events->cursorFrameChanged.push_back([](int frame) {
            if (EffectTimeSettingComponent* w = Get())
                w->control.setCursorFrame(frame);
        });
        events->sceneChanged.push_back([](int) {
            EffectTimeSettingComponent* w = Get();
            if (!w)
                return;
            // The target is chosen before the cursor frame is passed on, because the control turns
            // the frame into a place within the target object.
            w->followObject(focusObject());
            const Edit::EditService* edit = Edit::EditService::Get();
            if (edit && edit->currentScene)
                w->control.setCursorFrame(edit->currentScene->cursorFrame);
        });
    }
}

EffectTimeSettingComponent::~EffectTimeSettingComponent()
{
    if (instance == this)
        instance = nullptr;
}

// Finds the effect by searching the object's chain for the item's address; the effect in source is
// not consulted. An item found in no effect leaves the target and the window as they are.
void EffectTimeSettingComponent::setTarget(const EffectItemTarget& source, Effect::EffectItemNumber* item)
{
    if (!source.object || !item)
        return;
    for (const auto& effect : source.object->effects)
        if (std::find(effect->items.begin(), effect->items.end(), item) != effect->items.end()) {
            // The result is ignored, so a hidden window is shown again even when the item is the
            // target already.
            control.setTarget(source.object, effect, item);
            updateHeader();
            if (!isVisible()) {
                Window::WindowService* service = Window::WindowService::Get();
                if (service)
                    service->makeRoomForClient(this);
                setVisible(true);
                if (service)
                    service->updateWindowLayout();
            }
            return;
        }
}

void EffectTimeSettingComponent::setTarget(const std::shared_ptr<Edit::Object>& object,
                                           const std::shared_ptr<Effect::EffectBase>&, Effect::EffectItemNumber* item)
{
    setTarget(EffectItemTarget{object, nullptr, nullptr}, item);
}

void EffectTimeSettingComponent::update()
{
    const EffectItemTarget& t = control.target;
    if (t) {
        const auto& chain = t.object->effects;
        // The chain is checked before the item: t.item is a plain pointer into its effect, and the
        // condition below reaches timeControlled after inChain has proved true.
        const bool inChain = std::find(chain.begin(), chain.end(), t.effect) != chain.end();
        if (t.object->layer != -1 && inChain && timeControlled(t.item)) {
            // The transaction may have changed the curve (undoing a drag does), so the anchors are
            // read from the item again before painting.
            control.loadControlAnchors(control.item()->curve);
            control.procPaint();
        } else {
            control.clearTarget();
        }
    }
    updateHeader();
}

void EffectTimeSettingComponent::updateHeader()
{
    const EffectItemTarget& t = control.target;
    if (!t) {
        header.setTitle(menuText(L"時間制御"), false);
        return;
    }
    const Effect::MovementBase* movement = control.item()->movement;
    std::wstring text = numberTargetLabel(t);
    if (movement)
        text += L" " + std::wstring(Effect::translatedEffectText(movement->name));
    header.setTitle(text, true);
}

void EffectTimeSettingComponent::followObject(const std::shared_ptr<Edit::Object>& object)
{
    if (isVisible() && object && !object->effects.empty()) {
        const auto& chain = object->effects;
        // For a chain of input, output, filter this is the output at index 1; for a chain that
        // starts with a filter, or an input standing alone, it is the first effect. The empty test
        // above makes front() valid.
        const std::shared_ptr<Effect::EffectBase>& searched =
            chain.front()->effectType == Effect::EffectType::Input && chain.size() > 1 ? chain[1] : chain.front();
        for (Effect::EffectItem* item : searched->items)
            if (Effect::EffectItemNumber* number = timeControlled(item)) {
                control.setTarget(object, searched, number);
                updateHeader();
                return;
            }
    }
    // Reached when the window is hidden, when there is no object or an empty chain, and when the
    // searched effect has no matching item. The title is rebuilt only if a target was really
    // dropped.
    if (control.clearTarget())
        updateHeader();
}

void EffectTimeSettingComponent::showTargetMenu()
{
    const std::shared_ptr<Edit::Object> object = focusObject();
    if (!object) {
        tipAtCursor(L"設定対象のオブジェクトをフォーカスすると表示されます");
        return;
    }
    const std::vector<EffectItemTarget> found = timeControlTargets(object);
    if (found.empty()) {
        tipAtCursor(L"時間制御の設定対象の項目がありません");
        return;
    }
    Window::PopupMenu menu;
    for (const EffectItemTarget& t : found)
        menu.insertItem(numberTargetLabel(t), [this, t] {
                // The entry captured t by value, so it does not depend on the local list. The cast
                // relies on timeControlTargets listing number items.
                control.setTarget(t.object, t.effect, static_cast<Effect::EffectItemNumber*>(t.item));
                updateHeader();
            })
            .setRadioCheck()
            .setCheck(t.item == control.target.item && t.effect == control.target.effect);
    menu.show();
}

void EffectTimeSettingComponent::showPresetMenu()
{
    if (!control.target) {
        tipAtCursor(L"時間制御の設定対象を選択すると表示されます");
        return;
    }
    Window::PopupMenu menu;
    Menu::insertMovementParamsMenu(menu);
    menu.insertSeparator();
    menu.insertItem(L"現在の設定でプリセットを作成", [this] { createPreset(); });
    menu.show();
}

void EffectTimeSettingComponent::applyParams(const std::vector<double>& values)
{
    if (control.target)
        control.applyParams(values);
}

void EffectTimeSettingComponent::createPreset()
{
    constexpr const char* Place = "Component::EffectTimeSettingComponent::createPreset";
    Effect::EffectService* effects = Effect::EffectService::Get();
    Dialog::InputNameLabelDialog dialog;
    dialog.title = Dialog::translateDialog(L"プリセットを作成") + L" - " + Dialog::translateDialog(L"時間制御");
    dialog.nameLabel = L"プリセット名";
    if (effects)
        for (const wchar_t* label : effects->movementParams.getMovementParamsLabelList())
            dialog.labels.emplace_back(label);
    std::wstring path;
    // Asks again until the name is free or overwriting is confirmed; cancelling the dialog leaves
    // without writing.
    for (;;) {
        if (!dialog.show())
            return;
        path = Effect::MovementParamsManager::getUserFilePath(dialog.name);
        if (!System::File::exists(path.c_str()) ||
            Dialog::showConfirm(L"同名のプリセットが存在しています\n上書きしますか？"))
            break;
    }
    System::Log::info(Place, L"create preset [%s]", dialog.name.c_str());
    System::File::resetWriteFailure();
    try {
        // An identity curve gives an empty list from getParams, so that is what its preset holds.
        Effect::MovementParamsDefine::saveMovementParamsFile(path.c_str(), control.getParams());
    } catch (const std::exception& e) {
        System::Log::error(Place, "%s", e.what());
        Dialog::showError(L"%s", System::ErrorWords::failedWriteText(L"プリセットの保存に失敗しました", path).c_str());
    }
    if (!effects)
        return;
    effects->movementParams.reloadMovementParams();
    // The label is not passed to the save above, so it is set on the entry in memory, after the
    // reload that creates it. Entries are keyed by the name as makeSafeFileName returns it, which
    // can differ from what was typed.
    auto found = effects->movementParams.presets.find(Effect::makeSafeFileName(dialog.name));
    if (found != effects->movementParams.presets.end())
        found->second.label = dialog.label;
}

void EffectTimeSettingComponent::procPaint()
{
    const Window::Rect& r = clientRect;
    if (!Media::RenderTarget::target || !isVisible() || r.width <= 0 || r.height <= 0)
        return;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    fillRect(0, 0, r.width, r.height, colorBrushList->get(Brushes::Background));
    container.paint();
}

void EffectTimeSettingComponent::procMove()
{
    // The row height is applied before the layout, which places the control from placeY directly
    // under the header.
    control.placeY = rowHeight;
    container.updateLayout();
}

void EffectTimeSettingComponent::procWindowMenu(Window::BaseMenu& menu)
{
    Window::BaseMenu options(menu, L"オプション");
    // Repaints at once because this option changes what the curve control draws; the next one
    // matters when a target is chosen later, so it just flips its value.
    options.insertItem(L"中間点の位置を表示", [this] {
               displaySectionPosition = displaySectionPosition ? 0 : 1;
               control.procPaint();
           })
        .setCheck(displaySectionPosition != 0);
    options.insertItem(L"時間制御の設定対象へ変更した時にウィンドウを表示",
                       [this] { showWindowTargetMovement = showWindowTargetMovement ? 0 : 1; })
        .setCheck(showWindowTargetMovement != 0);
    WindowClientRenderTarget::procWindowMenu(menu);
}

} // namespace Component
