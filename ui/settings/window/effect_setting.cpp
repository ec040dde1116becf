/*
 * Builds and runs the panel that shows one effect of an object, or an input together with its
 * output, as a header with toggles above a row for each item. Panels live in the setting
 * component's panelList, whose order follows the object's effect chain, so a drag that moves a
 * filter swaps both. One static pointer names the selected effect across the panels. Chain edits
 * open an update section and record undo data before they touch the object. A change in the number
 * of rows or their order is followed by layoutPanels, procMove and procPaint, in that order.
 */
#include "ui/settings/window/effect_setting.h"

#include "core/event_service.h"
#include "core/log.h"
#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item.h"
#include "effect/effect_service.h"
#include "effect/effect_types.h"
#include "effect/kept_effect.h"
#include "effects/objects/script_trust.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "ui/menus/menubar/definition_menus.h"
#include "ui/settings/controls/effect_item_control.h"
#include "ui/settings/controls/theme_icons.h"
#include "ui/settings/window/setting_component.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/tool_tips.h"

#include <algorithm>
#include <cwchar>

namespace Component {

// Shared by the panels, so at most one is highlighted. It owns nothing; the panel's destructor
// clears it when it points at that panel's effect.
const Effect::EffectBase* EffectSettingSelect::selectedEffect = nullptr;
// Set while createItemControls runs and empty otherwise, so that the controls made in one pass can
// belong to one focus group.
std::shared_ptr<Control::FocusGroupArray> EffectSetting::buildingGroup;

namespace {

using Brushes = Window::ColorBrushList;

int itemHeight()
{
    return Setting::Layout::SettingItemHeight > 0 ? Setting::Layout::SettingItemHeight : 20;
}

// Three x, y pairs as fractions of the icon's box: (0.3, 0.2), (0.3, 0.8) and (0.75, 0.5) make a
// triangle pointing right.
const float foldRightPoints[6] = {0.3f, 0.2f, 0.3f, 0.8f, 0.75f, 0.5f};
const float foldDownPoints[6] = {0.2f, 0.3f, 0.8f, 0.3f, 0.5f, 0.75f};
const Control::IconSet foldRight{foldRightPoints, nullptr, nullptr};
const Control::IconSet foldDown{foldDownPoints, nullptr, nullptr};

bool isFilter(const Effect::EffectBase* effect)
{
    return effect && effect->effectType == Effect::EffectType::Filter;
}

// Compares addresses, so two filters of the same definition are told apart. Returns -1 for an
// effect that is no longer in the chain, which callers must test before indexing.
int chainIndex(const Edit::Object& object, const Effect::EffectBase* effect)
{
    for (size_t i = 0; i < object.effects.size(); ++i)
        if (object.effects[i].get() == effect)
            return int(i);
    return -1;
}

// A new instance of the effect's definition with its values and flags (a kept effect as it stands).
std::shared_ptr<Effect::EffectBase> copyOf(const Effect::EffectBase& effect)
{
    Effect::EffectService* service = Effect::EffectService::Get();
    return service ? service->copyEffect(effect) : nullptr;
}

bool isKept(const Effect::EffectBase* effect)
{
    // The cast of a null pointer gives null, so a panel without an output can pass
    // outputEffect.get() here and get false.
    return dynamic_cast<const Effect::KeptEffect*>(effect) != nullptr;
}

// A row of a panel that tells why its effect does not run as its items say
// (kept without running, code refused, a value of unknown form): one line.
class EffectNote final : public EffectItemRowControl {
public:
    // updateRefusalRows tells notes apart by this value, since the three kinds share one class.
    enum class Kind { Kept, Refused, UnknownForm };
    EffectNote(Window::ControlContainer& container, const std::shared_ptr<Effect::EffectBase>& owner, Kind kind,
               const wchar_t* text, const std::wstring& named = {})
        : EffectItemRowControl(container, owner, rowHeight()), kind(kind),
          line(box, 0, 0, 0, 0, Translate::translate(Translate::Table::Message, text) + named, 2)
    {
    }
    // Null marks a row without an item behind it, so a search for a given item passes it by and
    // findFileControl skips it.
    Effect::EffectItem* getEffectItem() const override { return nullptr; }

    const Kind kind;
    Control::TextControl line;
};

// The row under the note of code held refused: a button that allows the
// effect's code (what came from files not allowed) to run from now on.
class RefusedCodeAllow final : public EffectItemRowControl {
public:
    RefusedCodeAllow(Window::ControlContainer& container, const std::shared_ptr<Effect::EffectBase>& owner)
        : EffectItemRowControl(container, owner, rowHeight()), button(box, 0, 0, 0, 0, 0)
    {
        button.label = Translate::translate(Translate::Table::Message, L"このエフェクトのスクリプトを実行する");
        button.onClick = [this](Control::ButtonControl&) { allow(); };
    }
    Effect::EffectItem* getEffectItem() const override { return nullptr; }

    void allow()
    {
        // Held in a local because the list rebuilt when the update ends may destroy this row along
        // with its owner member. It is declared before update, so it outlives it.
        const std::shared_ptr<Effect::EffectBase> effect = owner;
        Edit::UpdateSection update;
        update.notifyEdit = true;
        update.updateSettingList = true; // the panel without these rows
        update.targetObject = focusObject();
        System::Log::info("Component::EffectSetting::allowCode", L"code allowed [%s]", effect->name);
        Effect::ScriptTrust::allowEffect(*effect);
    }

    Control::TextButtonControl button;
};

// The transaction of the menu's chain commands.
void openChainCommand(Edit::UpdateSection& update, const std::shared_ptr<Edit::Object>& object)
{
    // These flags have the panels and the time, colour and text windows refreshed when the update
    // ends. The undo step is opened here, so callers add their undo record after this call and
    // before changing the object.
    update.updateSettingList = true;
    update.updateTimeSetting = true;
    update.updateColorSetting = true;
    update.updateTextSetting = true;
    update.notifyEdit = true;
    update.targetObject = object;
    update.openUndoStep();
}

// Used at the end of a panel drag, whose own update sections leave notifyEdit unset; the drag is
// therefore reported once and not at every swap.
void runEditChanged()
{
    if (Event::EventService* events = Event::EventService::Get()) {
        std::shared_ptr<Edit::Object> none;
        events->editChanged(none);
    }
}

} // namespace

uint8_t filterMediaKind(const Edit::Object& object)
{
    if (object.effects.empty())
        return Effect::MediaType::Any;
    const Effect::EffectBase& top = *object.effects.front();
    // An input that yields both picture and sound is narrowed by the effect after it: with a video
    // output at index 1 the kind is Video, not VideoAudio. In other cases the top effect's
    // objectMediaType decides.
    if (top.effectType == Effect::EffectType::Input && object.effects.size() >= 2 &&
        top.objectMediaType == Effect::MediaType::VideoAudio)
        return object.effects[1]->mediaType;
    return top.objectMediaType;
}

// ---- selection ----

void EffectSettingSelect::clearSelection()
{
    if (!selectedEffect)
        return;
    // The panel is looked up while selectedEffect still names it, and repainted after the pointer
    // is cleared so that it draws unselected. It can be null when the panel is already gone.
    EffectSetting* panel = EffectSetting::findPanel(selectedEffect);
    selectedEffect = nullptr;
    if (panel) {
        panel->selected = false;
        panel->procPaint();
    }
}

// ---- the header ----

EffectSettingHeader::EffectSettingHeader(EffectSetting& owner, Window::WindowControl& row)
    : WindowControlRenderTarget(row, 0, 2, 0, 0), panel(owner), buttonSize(itemHeight()),
      container(0, 0, priority, &visibleRect, &rect), layout(container, 0, 0, 0, buttonSize),
      fold(layout, 0, buttonSize, &foldDown, false), name(layout, buttonSize + 2, 0, 0, 0, L"", 2),
      toggleRow(layout, 0, 4, 0, -2)
{
}

// Selection wins over hovering. The toggles call this as their background getter too, so they
// match the header in both states.
Platform::Draw::Brush* EffectSettingHeader::backgroundBrush()
{
    if (EffectSettingSelect::selectedEffect == panel.effect.get())
        return Control::brushOf(*this, Brushes::GroupingSelect);
    return Control::brushOf(*this, hovered ? Brushes::GroupingHover : Brushes::Grouping);
}

// Toggles are laid from the right edge inwards in the order of the calls. With a button size of 20
// the first gets x -20 and the second -40, both 14 wide, while the name starts at 22 and its width
// becomes -40 to end where the toggles begin.
void EffectSettingHeader::placeToggle(Window::WindowControl& toggle)
{
    ++togglesPlaced;
    toggle.placeX = -togglesPlaced * buttonSize;
    toggle.placeY = 0;
    toggle.placeWidth = buttonSize - 6;
    toggle.placeHeight = 0;
    name.placeX = buttonSize + 2;
    name.placeWidth = -(togglesPlaced * buttonSize);
}

void EffectSettingHeader::procLButtonDown(int x, int y)
{
    // The position is relative to the header and the panel expects its own coordinates: with the
    // header 2 below the panel's top, a press at y 5 is handed on as 7.
    panel.procLButtonDown(x + visibleRect.x - panel.visibleRect.x, y + visibleRect.y - panel.visibleRect.y);
}

void EffectSettingHeader::procMouseDrag(int x, int y)
{
    // Passed on unconverted, as these are distances from the press point and not positions.
    panel.procMouseDrag(x, y);
}

void EffectSettingHeader::procRelease()
{
    panel.procRelease();
}

void EffectSettingHeader::procMouseEnter()
{
    procPaint();
}

void EffectSettingHeader::procMouseLeave()
{
    procPaint();
}

void EffectSettingHeader::procPaint()
{
    Control::PaintSection section;
    if (!target || !Control::openPaint(*this, section))
        return;
    Platform::Draw::Brush* background = backgroundBrush();
    // Painted over the whole area first, so a selected header shows a 2 pixel edge in the normal
    // colour around its highlight.
    fillRect(0, 0, rect.width, rect.height, Control::brushOf(*this, Brushes::Grouping));
    if (EffectSettingSelect::selectedEffect == panel.effect.get())
        fillRect(2, 2, rect.width - 2, rect.height - 2, background);
    else
        fillRect(0, 0, rect.width, rect.height, background);
    container.paint();
}

void EffectSettingHeader::procMove()
{
    container.updateLayout();
}

// ---- the panel ----

EffectSetting::EffectSetting(SettingComponent& s, Window::ControlContainer& parent,
                             std::shared_ptr<Effect::EffectBase> shown)
    : EffectSetting(s, parent, std::move(shown), nullptr)
{
}

EffectSetting::EffectSetting(SettingComponent& s, Window::ControlContainer& parent,
                             std::shared_ptr<Effect::EffectBase> input, std::shared_ptr<Effect::EffectBase> output)
    : WindowControlRenderTarget(parent, 0, 0, 0, itemHeight() + 4), setting(s), effect(std::move(input)),
      outputEffect(std::move(output)), container(0, 0, priority, &visibleRect, &rect),
      headerRow(container, 0, 0, 0, itemHeight() + 4), band(headerRow, 0, 0, 0, 2), header(*this, headerRow)
{
    band.fill = Control::brushOf(band, Brushes::Background);
    // The item states are brought up to date before the rows are created from the items, and the
    // effect is bound to the panel last, when its controls exist.
    effect->updateItemState();
    createHeader();
    createItemControls();
    effect->bindItemControl(*this);
}

EffectSetting::~EffectSetting()
{
    // Without this the static pointer would outlive the panel and could name a freed effect.
    // Nothing is repainted, as the panel is going away.
    if (selectedEffect == effect.get())
        selectedEffect = nullptr;
    itemControls.clear();
}

EffectSetting* EffectSetting::findPanel(const Effect::EffectBase* shown)
{
    SettingComponent* s = SettingComponent::Get();
    if (!s || !shown)
        return nullptr;
    // An input and its output share one panel, so looking up either of them gives the same result.
    for (const auto& panel : s->panelList)
        if (panel->effect.get() == shown || panel->outputEffect.get() == shown)
            return panel.get();
    return nullptr;
}

bool EffectSetting::isFirstPanel() const
{
    return !setting.panelList.empty() && setting.panelList.front().get() == this;
}

// Creates the toggles this panel's effects call for. The order of the placeToggle calls is the
// order on screen from the right: enable, lock, change, clipping, camera, with no gap where one is
// left out.
void EffectSetting::createHeader()
{
    acceptContextMenu = true;
    acceptDrop = true;
    header.fold.onClick = [this](Control::ButtonControl&) { toggleFold(); };
    // Copied into the toggles as their getter and evaluated when it is called, so they follow
    // later changes of hover and selection.
    auto background = [this] { return header.backgroundBrush(); };

    header.enableCheck = std::make_unique<Control::CheckButtonControl>(header.toggleRow, 0, 0, 0, 0);
    header.enableCheck->checked = !effect->disable;
    header.enableCheck->backgroundGetter = background;
    // The first panel's check shows or hides the object itself.
    const bool objectItself = setting.panelList.empty() && !isFilter(effect.get());
    // While this constructor runs the panel is not in panelList yet, so an empty list is what
    // marks the first panel; isFirstPanel would still answer false here.
    header.enableCheck->toolTip = objectItself ? L"オブジェクトの表示・非表示" : L"フィルタ効果の有効・無効";
    header.enableCheck->setCheckCallback([this](Control::CheckButtonControl& c) {
        if (setting.object)
            Edit::EditCommand::setEnableEffect(setting.object, effect, c.checked);
    });
    header.placeToggle(*header.enableCheck);

    if (effect->mediaType != Effect::MediaType::Audio) {
        header.lockToggle = std::make_unique<Control::CheckBitmapButtonControl>(header.toggleRow, 0, 0, 0, 0);
        header.lockToggle->onBitmap = themeBitmap(ThemeIcon::Lock);
        header.lockToggle->offBitmap = themeBitmap(ThemeIcon::Unlocked);
        header.lockToggle->checked = effect->lock;
        header.lockToggle->backgroundGetter = background;
        header.lockToggle->toolTip = L"プレビュー編集の操作をロック";
        header.lockToggle->setCheckCallback([this](Control::CheckButtonControl& c) {
            if (setting.object)
                Edit::EditCommand::setLockEffect(setting.object, effect, c.checked);
        });
        header.placeToggle(*header.lockToggle);
    }

    // The change button: filters switch to a filter of their label, objects
    // (and scene changes) to another input (control) effect of their label.
    using ChangeMenu = void (*)(Window::BaseMenu&, const std::shared_ptr<Edit::Object>&, const Effect::EffectBase*);
    const wchar_t* changeTip = nullptr;
    ChangeMenu changeMenu = nullptr;
    if (isFilter(effect.get())) {
        changeTip = L"フィルタ効果を切替\n同じラベルのフィルタに切り替えます";
        changeMenu = Menu::insertFilterChangeMenu;
    } else if (outputEffect) {
        changeTip = L"オブジェクトの切替\n同じラベルのオブジェクトに切り替えます";
        changeMenu = Menu::insertInputChangeMenu;
    } else if (effect->effectType == Effect::EffectType::Control &&
               effect->objectMediaType == Effect::MediaType::SceneChange) {
        changeTip = L"オブジェクトの切替\n同じラベルのオブジェクトに切り替えます";
        changeMenu = Menu::insertControlChangeMenu;
    }
    // changeMenu stays null for a panel that matches none of the cases above, and such a panel
    // gets no change button; a kept effect gets none either.
    if (changeMenu && !isKept(effect.get())) {
        header.changeButton = std::make_unique<Control::BitmapButtonControl>(header.toggleRow, 0, 0, 0, 0);
        header.changeButton->bitmap = themeBitmap(ThemeIcon::Change);
        header.changeButton->toolTip = changeTip;
        header.changeButton->onClick = [this, changeMenu](Control::ButtonControl&) {
            if (!setting.object)
                return;
            Window::PopupMenu menu;
            changeMenu(menu, setting.object, effect.get());
            menu.show();
        };
        header.placeToggle(*header.changeButton);
    }

    if (outputEffect &&
        (outputEffect->mediaType == Effect::MediaType::Video || outputEffect->mediaType == Effect::MediaType::VideoAudio) &&
        std::wcscmp(outputEffect->name, L"基本出力") != 0) {
        const Edit::Object* object = setting.object.get();
        header.clippingToggle = std::make_unique<Control::CheckBitmapButtonControl>(header.toggleRow, 0, 0, 0, 0);
        header.clippingToggle->onBitmap = themeBitmap(ThemeIcon::Clipping);
        header.clippingToggle->offBitmap = themeBitmap(ThemeIcon::ClippingOff);
        // Clipping and camera are states of the object and not of the effect, so they are read
        // from setting.object, which may be null.
        header.clippingToggle->checked = object && object->clipping;
        header.clippingToggle->backgroundGetter = background;
        header.clippingToggle->toolTip = L"クリッピングオブジェクトの有効・無効\n下位レイヤーのオブジェクトを切り抜きする";
        header.clippingToggle->setCheckCallback([this](Control::CheckButtonControl& c) {
            if (setting.object)
                Edit::EditCommand::setEnableClippingObject(setting.object, c.checked);
        });
        header.placeToggle(*header.clippingToggle);

        header.cameraToggle = std::make_unique<Control::CheckBitmapButtonControl>(header.toggleRow, 0, 0, 0, 0);
        header.cameraToggle->onBitmap = themeBitmap(ThemeIcon::Camera);
        header.cameraToggle->offBitmap = themeBitmap(ThemeIcon::CameraOff);
        header.cameraToggle->checked = object && object->camera;
        header.cameraToggle->backgroundGetter = background;
        header.cameraToggle->toolTip = L"カメラ制御の対象";
        header.cameraToggle->setCheckCallback([this](Control::CheckButtonControl& c) {
            if (setting.object)
                Edit::EditCommand::setEnableCameraObject(setting.object, c.checked);
        });
        header.placeToggle(*header.cameraToggle);
    }

    std::wstring text = effectText(effect->name);
    if (outputEffect)
        text += L" [" + effectText(outputEffect->name) + L"]";
    header.name.text = text;
    header.name.textBrush = Control::brushOf(header.name, Brushes::Text);
}

// Rebuilds the rows from nothing; a folded effect ends up with none. Except during construction,
// the caller has to lay out, move and paint the panels afterwards, because the height changes with
// the rows.
void EffectSetting::createItemControls()
{
    itemControls.clear();
    if (effect->hide) {
        header.fold.icon = &foldRight;
        return;
    }
    header.fold.icon = &foldDown;
    buildingGroup = std::make_shared<Control::FocusGroupArray>();
    // An effect kept as the file wrote it has no items; its rows say why it does not run.
    for (const std::shared_ptr<Effect::EffectBase>* kept : {&effect, &outputEffect}) {
        if (!isKept(kept->get()))
            continue;
        for (const wchar_t* why : {L"見つからないか許可されていないエフェクトです", L"実行せず、設定は読み込んだまま保存します"})
            itemControls.push_back(std::make_shared<EffectNote>(container, *kept, EffectNote::Kind::Kept, why));
        // One pair of notes is enough, even when both effects are kept.
        break;
    }
    // updateRefusalRows finds these rows by skipping the Kept notes at the front, so other rows
    // must not be put before them.
    for (std::shared_ptr<EffectItemBaseControl>& row : refusalRows())
        itemControls.push_back(std::move(row));
    // A value whose form is not known keeps the object's sections as they are.
    for (const std::shared_ptr<Effect::EffectBase>* e : {&effect, &outputEffect})
        if (*e && Effect::holdsUnknownNumber(**e)) {
            itemControls.push_back(std::make_shared<EffectNote>(container, *e, EffectNote::Kind::UnknownForm,
                                                                L"形式の分からない値があります",
                                                                    L" : " + effectText(Effect::unknownNumberName(**e))));
            itemControls.push_back(
                std::make_shared<EffectNote>(container, *e, EffectNote::Kind::UnknownForm,
                                             L"分割と中間点の追加・削除はできません"));
            break;
        }
    // The output's rows come before the input's, and findFileControl, which takes the first match,
    // follows the same order.
    if (outputEffect)
        for (Effect::EffectItem* item : outputEffect->items)
            addItemControl(outputEffect, *item);
    for (Effect::EffectItem* item : effect->items)
        addItemControl(effect, *item);
    // Ends the pass, so a control made later does not join this group.
    buildingGroup.reset();
}

std::vector<std::shared_ptr<EffectItemBaseControl>> EffectSetting::refusalRows()
{
    // Code that came from a file not allowed does not run: the panel says from
    // which, and the user may allow this effect's code.
    std::vector<std::shared_ptr<EffectItemBaseControl>> rows;
    for (const std::shared_ptr<Effect::EffectBase>* e : {&effect, &outputEffect}) {
        if (!*e || isKept(e->get()))
            continue;
        const std::vector<std::wstring> files = Effect::ScriptTrust::refusedFiles(**e);
        if (files.empty())
            continue;
        std::wstring named;
        // Reduces each path to its file name: "a\x.anm" and "b/y.anm" become " : x.anm, y.anm".
        // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps the
        // whole string.
        for (const std::wstring& file : files)
            named += (named.empty() ? L" : " : L", ") + file.substr(file.find_last_of(L"/\\") + 1);
        rows.push_back(std::make_shared<EffectNote>(container, *e, EffectNote::Kind::Refused,
                                                    L"実行を許可されていないスクリプトがあります", named));
        rows.push_back(std::make_shared<RefusedCodeAllow>(container, *e));
    }
    return rows;
}

void EffectSetting::updateRefusalRows()
{
    // A folded panel has no rows to replace; unfolding builds them anew through
    // createItemControls.
    if (effect->hide)
        return;
    // The rows follow the notes of a kept effect; the other controls stay as
    // they are (the one being edited keeps its focus and its caret).
    auto note = [&](size_t at, EffectNote::Kind kind) {
        const auto* row = dynamic_cast<const EffectNote*>(itemControls[at].get());
        return row && row->kind == kind;
    };
    size_t at = 0;
    while (at < itemControls.size() && note(at, EffectNote::Kind::Kept))
        ++at;
    size_t end = at;
    // Extends the range over the refused notes and their allow buttons. For Kept, Kept, Refused,
    // Allow, item it runs from 2 to 4. Once the code is allowed refusalRows returns nothing, so
    // those two rows vanish and the item row stays the same object.
    while (end < itemControls.size() &&
           (note(end, EffectNote::Kind::Refused) || dynamic_cast<const RefusedCodeAllow*>(itemControls[end].get())))
        ++end;
    std::vector<std::shared_ptr<EffectItemBaseControl>> rows = refusalRows();
    itemControls.erase(itemControls.begin() + ptrdiff_t(at), itemControls.begin() + ptrdiff_t(end));
    itemControls.insert(itemControls.begin() + ptrdiff_t(at), rows.begin(), rows.end());
    setting.layoutPanels();
    setting.procMove();
    setting.procPaint();
}

void EffectSetting::addItemControl(const std::shared_ptr<Effect::EffectBase>& owner, Effect::EffectItem& item)
{
    // An item that makes no control gets no row, so the row count can be lower than the item
    // count.
    if (std::shared_ptr<EffectItemBaseControl> control = item.createControl(container, owner))
        itemControls.push_back(std::move(control));
}

EffectItemBaseControl* EffectSetting::findItemControl(const Effect::EffectItem* item)
{
    for (const auto& control : itemControls)
        if (control->getEffectItem() == item)
            return control.get();
    return nullptr;
}

bool EffectSetting::displayPositionByFrame() const
{
    return setting.options.displayPositionByFrame != 0;
}

EffectItemBaseControl* EffectSetting::findFileControl()
{
    for (const auto& control : itemControls) {
        const Effect::EffectItem* item = control->getEffectItem();
        if (item && (item->kind == Effect::EffectItemKind::File || item->kind == Effect::EffectItemKind::Figure))
            return control.get();
    }
    return nullptr;
}

// Refreshes the existing controls in place instead of rebuilding them, so the rows and what refers
// to them stay valid.
void EffectSetting::updateValues()
{
    if (header.enableCheck)
        header.enableCheck->checked = !effect->disable;
    if (header.lockToggle)
        header.lockToggle->checked = effect->lock;
    for (const auto& control : itemControls)
        control->updateValue();
}

void EffectSetting::toggleFold()
{
    // The folded state is kept in the effect and not in the panel, so a panel rebuilt for the same
    // effect comes up folded as before.
    effect->hide = !effect->hide;
    createItemControls();
    setting.layoutPanels();
    setting.procMove();
    setting.procPaint();
}

bool EffectSetting::canMove() const
{
    if (!isFilter(effect.get()) || !setting.object)
        return false;
    const auto& chain = setting.object->effects;
    const int k = chainIndex(*setting.object, effect.get());
    if (k < 0)
        return false;
    // A filter can move if a direct neighbour is a filter as well. In input, output, A, B the
    // filter A at index 2 has the output before it but B after it, so it can move; with A alone it
    // cannot.
    return (k > 0 && isFilter(chain[size_t(k - 1)].get())) ||
           (size_t(k) + 1 < chain.size() && isFilter(chain[size_t(k + 1)].get()));
}

namespace {
// Kept in window coordinates, because the panel itself changes place during the drag; one variable
// serves the panels, as there is one pointer.
int pressWindowY = 0; // the pointer's window row at the press of a panel drag
} // namespace

void EffectSetting::procLButtonDown(int x, int y)
{
    pressWindowY = visibleRect.y + y;
    // The drag's origin is the press point, relative to whichever target took the press (the header hands its on).
    int dx = x, dy = y;
    if (mouseService && mouseService->pressTarget && mouseService->pressTarget->rect) {
        // Goes through window coordinates: with the panel at 100, a press at 8 inside it and the
        // pressed target at 102, dy becomes 6.
        dx = visibleRect.x + x - mouseService->pressTarget->rect->x;
        dy = visibleRect.y + y - mouseService->pressTarget->rect->y;
    }
    if (!canMove()) {
        // The drag begins even so, to show the No cursor. This panel is not selected here, and
        // procMouseDrag ignores a panel that is not the selected one.
        if (mouseService)
            mouseService->beginDrag(dx, dy, &Window::Cursors::No);
        return;
    }
    if (mouseService)
        mouseService->beginDrag(dx, dy, &Window::Cursors::System32652);
    if (selectedEffect != effect.get()) {
        clearSelection();
        selected = true;
        selectedEffect = effect.get();
        procPaint();
    }
}

void EffectSetting::procMouseDrag(int, int dy)
{
    if (selectedEffect != effect.get())
        return;
    // The pointer's place relative to the panel's present top. Pressed at 110 and dragged by 30 it
    // is 40 while the top is at 100; once a swap has put the top at 124 it is 16, so the same
    // pointer position does not trigger a second swap by itself.
    const int y = pressWindowY + dy - visibleRect.y;
    if (y < 0)
        movePanelUp(y);
    else
        movePanelDown(y);
}

void EffectSetting::movePanelUp(int y)
{
    const auto& list = setting.panelList;
    const auto self = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
    if (self == list.end() || self == list.begin())
        return;
    const int h = placeHeight, above = (*(self - 1))->placeHeight;
    // With h 24 and a panel of 100 above, y must fall below -42; with equal heights, below -4. The
    // swap lifts the top by about 100, turning -43 into about 57, which is under the 66
    // movePanelDown asks for, so the two do not swap back and forth.
    if (y < std::min((h - above) / 2, 0) - 4)
        movePanel(-1);
}

void EffectSetting::movePanelDown(int y)
{
    const auto& list = setting.panelList;
    const auto self = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
    if (self == list.end() || self + 1 == list.end())
        return;
    const int h = placeHeight, below = (*(self + 1))->placeHeight;
    // With h 24 and a panel of 100 below, y must pass 66; with h 100 and 24 below, it must pass
    // 28. Taking the smaller value lets a tall panel get past a short one after little more than
    // the short one's height.
    if (y > std::min(below, (h + below) / 2) + 4)
        movePanel(+1);
}

// Swaps the filter with its neighbour in both the object's chain and the panel list. A neighbour
// that is not a filter stops it, so inputs and outputs keep their places at the top.
void EffectSetting::movePanel(int direction)
{
    const std::shared_ptr<Edit::Object> object = setting.object;
    if (!object)
        return;
    const int k = chainIndex(*object, effect.get());
    const int neighbour = k + direction;
    if (k < 0 || neighbour < 0 || size_t(neighbour) >= object->effects.size() ||
        !isFilter(object->effects[size_t(neighbour)].get()))
        return;
    {
        Edit::UpdateSection update;
        // The first swap of a drag opens the undo step and records the effects before they change;
        // later swaps join it, and procRelease commits it, so one undo reverts the whole drag.
        if (!dragUndo) {
            dragUndo = true;
            if (Undo::UndoService* undo = Undo::UndoService::Get()) {
                undo->openStep();
                undo->addObjectEffect(object);
            }
        }
        if (direction < 0)
            object->moveEffectUp(effect.get());
        else
            object->moveEffectDown(effect.get());
        // The panel's position is searched for separately from the chain index, since a panel
        // showing an input and an output takes up two places in the chain but one here.
        auto& list = setting.panelList;
        const auto self = std::find_if(list.begin(), list.end(), [this](const auto& p) { return p.get() == this; });
        if (self != list.end() && (direction < 0 ? self != list.begin() : self + 1 != list.end()))
            std::iter_swap(self, self + direction);
    }
    setting.layoutPanels();
    setting.procMove();
    setting.procPaint();
}

void EffectSetting::procRelease()
{
    // Set by the first swap, so a press released without moving anything commits no undo step and
    // reports no edit.
    if (dragUndo) {
        dragUndo = false;
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->commitUndo();
        runEditChanged();
    }
    clearSelection();
}

bool EffectSetting::acceptsDrop(Window::DropInfo& info, EffectItemBaseControl*& control)
{
    // Fills in the control for the caller, which uses it only after a true result. The first
    // dropped file decides and the rest are ignored; procDrop then sets that same file.
    control = findFileControl();
    return control && !info.files.empty() && effect->isSupportedFile(info.files.front().c_str());
}

bool EffectSetting::procDragOver(int, int, Window::DropInfo& info)
{
    EffectItemBaseControl* control = nullptr;
    if (!acceptsDrop(info, control))
        return false;
    Window::ToolTips::get().showAtCursor(L"ファイルを設定");
    return true;
}

bool EffectSetting::procDrop(int, int, Window::DropInfo& info)
{
    EffectItemBaseControl* control = nullptr;
    if (!acceptsDrop(info, control))
        return false;
    control->updateFile(info.files.front());
    return true;
}

void EffectSetting::procPaint()
{
    Control::PaintSection section;
    if (!target || rect.width <= 0 || rect.height <= 0 || !Control::openPaint(*this, section))
        return;
    const bool highlighted = selectedEffect == effect.get();
    fillRect(0, 0, rect.width, rect.height,
             Control::brushOf(*this, highlighted ? Brushes::GroupingSelect : Brushes::Grouping));
    // The rows are painted before the focus border, which would otherwise be covered by them.
    container.paint();
    if (highlighted)
        drawRect(1, 1, rect.width - 1, rect.height - 1, Control::brushOf(*this, Brushes::BorderFocus), 2, nullptr);
}

void EffectSetting::procMove()
{
    container.updateLayout();
}

// ---- the effect menu and clipboard ----

void EffectSetting::procContextMenu(int, int)
{
    const std::shared_ptr<Edit::Object> object = setting.object;
    if (!object)
        return;
    const bool first = isFirstPanel();
    const bool filter = isFilter(effect.get());
    Window::PopupMenu menu;
    {
        Window::BaseMenu add(menu, L"フィルタ効果を追加");
        Menu::insertEffectMenu(add, object, Effect::EffectType::FilterMenu, filterMediaKind(*object), effect.get());
    }
    // The entries hold the object and the effect by shared pointer, so both stay alive while the
    // command removes the effect and the panel goes with it.
    auto self = effect;
    menu.insertItem(L"フィルタ効果を削除", [object, self] { Edit::EditCommand::removeEffect(object, self); })
        .setEnable(!first);
    menu.insertSeparator();
    menu.insertItem(L"切り取り", [this] { cutEffect(); }).setEnable(!first);
    menu.insertItem(L"コピー", [this] { copyEffect(); }).setEnable(filter);
    menu.insertItem(L"貼り付け", [this] { pasteEffect(); }).setEnable(!setting.effectClipboard.empty());
    menu.insertSeparator();
    menu.insertItem(L"以降を切り取り", [this] { cutAfterEffect(); }).setEnable(!first);
    menu.insertItem(L"以降をコピー", [this] { copyAfterEffect(); }).setEnable(filter);
    if (outputEffect) {
        menu.insertSeparator();
        // Inputs and outputs that carry the media of the object's top effect.
        const uint8_t media = object->effects.front()->mediaType;
        Window::BaseMenu input(menu, L"オブジェクトの入力切替");
        Menu::insertEffectMenu(input, object, Effect::EffectType::Input, media, nullptr);
        Window::BaseMenu output(menu, L"オブジェクトの出力切替");
        Menu::insertEffectMenu(output, object, Effect::EffectType::Output, media, nullptr);
    }
    menu.insertSeparator();
    // Defaults belong to definitions: a kept effect has none (its panel's other effect may).
    const bool defined = !isKept(effect.get()) || (outputEffect && !isKept(outputEffect.get()));
    menu.insertItem(L"設定を初期化", [this] { setDefaultSetting(); }).setEnable(defined);
    {
        Window::BaseMenu save(menu, L"設定を保存");
        auto output = outputEffect;
        // The definitions of the panel's effects that have one.
        auto eachDefined = [self, output](void (Effect::EffectDefine::*act)(const Effect::EffectBase*)) {
            // Looked up when the entry is chosen, not when the menu is built. The action is a
            // pointer to a member function, so one walk over the input and output serves both
            // saving and resetting defaults.
            Effect::EffectService* service = Effect::EffectService::Get();
            for (const auto& e : {self, output})
                if (service && e)
                    if (Effect::EffectDefine* define = service->lookupEffect(e->name); define && !isKept(e.get()))
                        (define->*act)(e.get());
        };
        // Defaults are read back as the user's own: code a file brought that
        // is not allowed would run in every effect made after.
        bool refused = false;
        // Refused code in either effect is enough to disable saving, because the save covers both.
        for (const auto& e : {self, output})
            refused |= e && !Effect::ScriptTrust::refusedFiles(*e).empty();
        save.insertItem(L"現在の設定を初期値にする", [eachDefined] {
            eachDefined(&Effect::EffectDefine::saveDefaultValue);
        }).setEnable(defined && !refused);
        // Resetting takes over none of the current values, so refused code does not disable it.
        save.insertItem(L"初期値を標準に戻す", [eachDefined] {
            eachDefined(&Effect::EffectDefine::resetDefaultValue);
        }).setEnable(defined);
    }
    menu.insertSeparator();
    menu.insertItem(L"エイリアスを作成", [object, self, first] {
        // On the first panel the alias covers the whole object, on the others just the one effect.
        if (first)
            object->saveObjectAliasFile();
        else
            Edit::EditCommand::saveEffectAliasFile(self);
    });
    menu.insertSeparator();
    menu.insertItem(L"全ての項目を折りたたみ/展開", [this, object] {
        // One unfolded effect is enough to fold the whole chain; when they are all folded, they
        // all open. The layout runs once, after the panels have rebuilt their rows.
        const bool anyOpen = std::any_of(object->effects.begin(), object->effects.end(),
                                         [](const auto& e) { return !e->hide; });
        for (const auto& e : object->effects)
            e->hide = anyOpen;
        for (const auto& panel : setting.panelList)
            panel->createItemControls();
        setting.layoutPanels();
        setting.procMove();
        setting.procPaint();
    });
    menu.insertSeparator();
    setting.procWindowMenu(menu);
    if (selectedEffect != effect.get()) {
        clearSelection();
        selected = true;
        selectedEffect = effect.get();
        procPaint();
    }
    // The callback calls a static function and captures nothing, because the chosen command may
    // have destroyed this panel by the time it runs.
    menu.show([] { EffectSettingSelect::clearSelection(); });
}

void EffectSetting::cutEffect()
{
    const std::shared_ptr<Edit::Object> object = setting.object;
    if (!object || isFirstPanel())
        return;
    System::Log::info("Component::EffectSetting::cutEffect", "cut effect");
    setting.effectClipboard = {copyOf(*effect)};
    const std::shared_ptr<Effect::EffectBase> self = effect; // the panel goes with the transaction's end
    Edit::UpdateSection update;
    openChainCommand(update, object);
    // The effects are recorded as they stand, so this has to come before removeEffect;
    // openChainCommand has already opened the step it goes into.
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->addObjectEffect(object);
    object->removeEffect(self.get());
}

void EffectSetting::copyEffect()
{
    if (!isFilter(effect.get()))
        return;
    System::Log::info("Component::EffectSetting::copyEffect", "copy effect");
    setting.effectClipboard = {copyOf(*effect)};
}

void EffectSetting::cutAfterEffect()
{
    const std::shared_ptr<Edit::Object> object = setting.object;
    if (!object || isFirstPanel())
        return;
    System::Log::info("Component::EffectSetting::cutAfterEffect", "cut after effect");
    std::vector<std::shared_ptr<Effect::EffectBase>> cut;
    bool found = false;
    for (const auto& panel : setting.panelList) {
        // Turns true at this panel and stays so, which collects it and those after it: cutting at
        // B in A, B, C takes B and C.
        found = found || panel.get() == this;
        if (found)
            cut.push_back(panel->effect);
    }
    setting.effectClipboard = cut;
    Edit::UpdateSection update;
    openChainCommand(update, object);
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->addObjectEffect(object);
    // Walks the collected effects and not the panels; cut shares ownership, so an effect is still
    // alive when its address is passed on.
    for (const auto& e : cut)
        object->removeEffect(e.get());
}

void EffectSetting::copyAfterEffect()
{
    if (!isFilter(effect.get()))
        return;
    System::Log::info("Component::EffectSetting::copyAfterEffect", "copy after effect");
    std::vector<std::shared_ptr<Effect::EffectBase>> copied;
    bool found = false;
    for (const auto& panel : setting.panelList) {
        found = found || panel.get() == this;
        if (found)
            copied.push_back(panel->effect);
    }
    setting.effectClipboard = copied;
}

void EffectSetting::pasteEffect()
{
    const std::shared_ptr<Edit::Object> object = setting.object;
    Effect::EffectService* service = Effect::EffectService::Get();
    if (!object || !service || setting.effectClipboard.empty())
        return;
    System::Log::info("Component::EffectSetting::pasteEffect", "paste effect");
    const std::vector<std::shared_ptr<Effect::EffectBase>> clipboard = setting.effectClipboard;
    const std::shared_ptr<Effect::EffectBase> self = effect;
    Edit::UpdateSection update;
    openChainCommand(update, object);
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->addObjectEffect(object);
    const uint8_t accepted = object->effects.empty() ? 0 : object->effects.front()->objectMediaType;
    // Taken from last to first because every entry is moved to the place right after this panel:
    // for A, B pasted at P, B goes in first and then A before it, giving P, A, B.
    for (auto entry = clipboard.rbegin(); entry != clipboard.rend(); ++entry) {
        const Effect::EffectBase& source = **entry;
        // Skips entries that are not filters or whose media the object's top effect does not take;
        // the others are still pasted.
        if (!isFilter(&source) || !Effect::mediaCompatible(accepted, source.mediaType))
            continue;
        // A new filter of the entry's definition with its values (the flags are the new filter's own).
        std::shared_ptr<Effect::EffectBase> copy = service->copyEffect(source);
        copy->disable = copy->hide = copy->lock = false;
        Edit::EffectManager::EffectPtr* slot = object->addFilterEffect(std::move(copy));
        // The shared pointer is copied out of the slot, because the swaps below put other effects
        // into that place in the chain.
        const std::shared_ptr<Effect::EffectBase> added = *slot;
        // The source may come from an object with a different number of mid points, so the values
        // are fitted to this one: 2 mid points pass 3.
        Effect::setEffectItemValueNum(*added, int(object->midPoints.size()) + 1);
        auto& chain = object->effects;
        if (!chain.empty() && chain.back() == added) {
            for (size_t i = chain.size() - 1; i > 0; --i) {
                const auto& before = chain[i - 1];
                // Moves the new filter up from the end until it stands right after this panel's
                // effect. At a panel that is no filter it stops behind the last effect that is not
                // one, so a filter does not get in between an input and its output.
                if (before == self || !isFilter(before.get()))
                    break;
                std::swap(chain[i - 1], chain[i]);
            }
        }
    }
    object->fixEffectList();
}

void EffectSetting::setDefaultSetting()
{
    const std::shared_ptr<Edit::Object> object = setting.object;
    Effect::EffectService* service = Effect::EffectService::Get();
    if (!object || !service)
        return;
    System::Log::info("Component::EffectSetting::setDefaultSetting", L"initialize effect [%s]", effect->name);
    const std::shared_ptr<Effect::EffectBase> self = effect, output = outputEffect;
    Edit::UpdateSection update;
    openChainCommand(update, object);
    Undo::UndoService* undo = Undo::UndoService::Get();
    for (const auto& e : {self, output}) {
        Effect::EffectDefine* define = e && !isKept(e.get()) ? service->lookupEffect(e->name) : nullptr;
        if (!define)
            continue; // a kept effect has no defaults: it stays as the file gave it
        // Recorded for each effect before its values are overwritten; both records belong to the
        // one step that openChainCommand opened.
        if (undo)
            undo->addEffectUpdate(e);
        if (Effect::EffectBase* defaults = define->getEffect())
            Effect::EffectBase::setItemData(*e, *defaults);
        // The defaults come from the definition and know nothing of this object, so the number of
        // values is fitted to its mid points after they are copied in.
        Effect::setEffectItemValueNum(*e, int(object->midPoints.size()) + 1);
    }
}

} // namespace Component
