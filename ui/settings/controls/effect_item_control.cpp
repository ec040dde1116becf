/*
 * Carries what the rows of an effect panel have in common: placing and painting the row, finding
 * the matching items of other selected objects, and wrapping changes for undo. A derived control
 * changes its item inside an ItemWrite, which either opens an undo step itself or relies on one
 * opened by beginGesture() and committed by endGesture(). After storing a value it may call
 * sendItemChangedEvent(), and it reaches other objects through gatherSameEffects() and sameItem().
 * The focus object is read from the settings component on each call, so it can be null at any of
 * these points.
 */
#include "ui/settings/controls/effect_item_control.h"

#include "core/setting_service.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item.h"
#include "effects/objects/script_trust.h"
#include "platform/ui/main_thread.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_component.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"

#include <algorithm>
#include <cstring>

namespace Component {

namespace {

int layoutValue(const char* key, int fallback)
{
    // The fallback also covers the case that there is no settings service yet, so a row can still
    // be laid out.
    const Setting::SettingService* settings = Setting::SettingService::Get();
    return settings ? settings->layout.get(key).toInt(fallback) : fallback;
}

} // namespace

std::wstring effectText(const std::wstring& text)
{
    return Effect::translatedEffectText(text.c_str());
}

int EffectItemRowControl::rowHeight()
{
    // A layout value of 0 or less counts as not set and gives 22.
    return Setting::Layout::SettingItemHeightPlus2 > 0 ? Setting::Layout::SettingItemHeightPlus2 : 22;
}

EffectItemRowControl::EffectItemRowControl(Window::ControlContainer& container,
                                           const std::shared_ptr<Effect::EffectBase>& ownerEffect, int height)
    : WindowControlRenderTarget(container, 0, 0, 0, height), owner(ownerEffect), setting(SettingComponent::Get()),
      headerWidth(layoutValue("SettingItemHeaderWidth", 120)), marginWidth(layoutValue("SettingItemMarginWidth", 6)),
      children(0, 0, priority, &visibleRect, &rect), box(children, marginWidth, 0, -marginWidth, -2)
{
}

EffectItemRowControl::~EffectItemRowControl()
{
    // The callbacks and whatever they hold are released here, while the row's own members still
    // exist.
    hoverCallback = nullptr;
    rowCallback = nullptr;
}

void EffectItemRowControl::updateRect()
{
    // A negative placeX or placeY counts from the far edge of the area. A positive width or height
    // is a size; zero or a negative one runs to the far edge less that amount. In an area 300
    // wide, placeX 0 and placeWidth -6 give 0 to 294.
    const Window::Rect& a = *areaRect;
    const int left = (placeX < 0 ? a.x + a.width : a.x) + placeX;
    const int top = (placeY < 0 ? a.y + a.height : a.y) + placeY;
    // The far edge is held at or beyond the near one, so an area too small for the insets gives an
    // empty rectangle and not an inverted one.
    const int right = std::max(left, placeWidth > 0 ? left + placeWidth : a.x + a.width + placeWidth);
    const int bottom = std::max(top, placeHeight > 0 ? top + placeHeight : a.y + a.height + placeHeight);
    const int width = right - left;
    // The span cuts out the row's share of the width: 300 with a span of 0.5 to 1 gives 150 to
    // 300.
    setRect(left + int(float(width) * span[0]), top, left + int(float(width) * span[1]), bottom);
}

void EffectItemRowControl::procMove()
{
    children.updateLayout();
}

void EffectItemRowControl::paintRowBackground(bool always)
{
    // A row without a callback cannot be pressed and gets no background. always lets a row that is
    // no longer hovered paint over its hover colour.
    if (!rowCallback || !(always || hovered))
        return;
    const EffectSetting* panel = EffectSetting::findPanel(owner.get());
    if (panel && EffectSettingSelect::selectedEffect == owner.get()) {
        // The selected effect's row is filled twice, the second time 2 pixels further in, so the
        // first colour remains as a frame.
        fillRect(0, 0, rect.width, rect.height, Control::brushOf(*this, Window::ColorBrushList::Grouping));
        fillRect(2, 2, rect.width - 2, rect.height - 2,
                 Control::brushOf(*this, Window::ColorBrushList::GroupingSelect));
    } else {
        fillRect(0, 0, rect.width, rect.height,
                 Control::brushOf(*this, hovered ? Window::ColorBrushList::GroupingHover
                                                 : Window::ColorBrushList::Grouping));
    }
}

void EffectItemRowControl::procPaint()
{
    Control::PaintSection section;
    if (!target || rect.width <= 0 || rect.height <= 0 || !Control::openPaint(*this, section))
        return;
    paintRowBackground(false);
    // The loop runs over a copy of the list, so it stays valid even if painting a child changes
    // the list.
    for (Window::WindowControl* c : std::vector<Window::WindowControl*>(children.controls))
        c->procPaint();
}

void EffectItemRowControl::procLButtonDown(int, int)
{
    if (!rowCallback)
        return;
    if (mouseService)
        mouseService->takePress();
    rowCallback();
}

void EffectItemRowControl::procMouseEnter()
{
    if (!rowCallback)
        return;
    Control::PaintSection section;
    if (!target || !Control::openPaint(*this, section))
        return;
    // hovered picks the colour, so it must already hold the new state. That is why entering and
    // leaving can share this body.
    paintRowBackground(true);
    for (Window::WindowControl* c : std::vector<Window::WindowControl*>(children.controls))
        c->procPaint();
}

void EffectItemRowControl::procMouseLeave()
{
    procMouseEnter();
}

void EffectItemRowControl::procMouseHover()
{
    if (hoverCallback)
        hoverCallback();
}

std::shared_ptr<Edit::Object> EffectItemRowControl::focusObject() const
{
    return setting ? setting->object : nullptr;
}

std::vector<std::shared_ptr<Effect::EffectBase>> EffectItemRowControl::gatherSameEffects() const
{
    std::vector<std::shared_ptr<Effect::EffectBase>> same;
    const std::shared_ptr<Edit::Object> focus = focusObject();
    const Edit::EditService* edit = Edit::EditService::Get();
    if (!focus || !edit || !edit->currentScene)
        return same;
    const auto& chain = focus->effects;
    // Effects are matched by their place in the chain. With the owner at index 2, an object with
    // two effects is passed over, as is one whose third effect has another name.
    const auto found = std::find(chain.begin(), chain.end(), owner);
    if (found == chain.end())
        return same;
    const size_t index = size_t(found - chain.begin());
    for (const auto& object : edit->currentScene->selection.objects) {
        // The focus object is left out because callers handle the owner themselves.
        if (object == focus || object->effects.size() <= index)
            continue;
        const auto& effect = object->effects[index];
        // The same registered definition: the one name string.
        if (effect && std::wcscmp(effect->name, owner->name) == 0)
            same.push_back(effect);
    }
    return same;
}

int EffectItemRowControl::itemPosition() const
{
    const auto& items = owner->items;
    const auto found = std::find(items.begin(), items.end(), getEffectItem());
    return found == items.end() ? -1 : int(found - items.begin());
}

Effect::EffectItem* EffectItemRowControl::findSameItem(Effect::EffectBase& effect) const
{
    const int position = itemPosition();
    const Effect::EffectItem* mine = getEffectItem();
    // The negative position is rejected before the cast to size_t, where -1 would become a huge
    // index.
    if (position < 0 || size_t(position) >= effect.items.size() || !mine)
        return nullptr;
    Effect::EffectItem* other = effect.items[size_t(position)];
    // typeid asks for exactly the same class, not merely a related one, so values can be copied
    // field by field.
    if (other->kind != mine->kind || other->name != mine->name || typeid(*other) != typeid(*mine))
        return nullptr;
    return other;
}

void EffectItemRowControl::beginGesture(bool withSameEffects)
{
    Undo::UndoService* undo = Undo::UndoService::Get();
    if (!undo)
        return;
    // The step is opened first and the effects are recorded into it before the caller changes any
    // of them. Changes made during the gesture use ItemWrite with perChange false.
    undo->openStep();
    undo->addEffectUpdate(owner);
    if (withSameEffects)
        for (const auto& effect : gatherSameEffects())
            undo->addEffectUpdate(effect);
}

void EffectItemRowControl::endGesture()
{
    if (Undo::UndoService* undo = Undo::UndoService::Get())
        undo->commitUndo();
}

void sendItemChangedEvent(Edit::UpdateSection& update, const std::shared_ptr<Edit::Object>& object,
                          const std::shared_ptr<Effect::EffectBase>& effect, Effect::EffectItem& item,
                          const Effect::EffectItem* previous)
{
    // Only items with notify set report changes, so callers can call this unconditionally.
    if (!item.notify || !effect)
        return;
    Effect::ItemEvent event;
    event.code = Effect::ItemEvent::ItemChanged;
    event.update = &update;
    // The event holds plain pointers to the object, the item and the previous copy, so the caller
    // must keep them alive during the call. The object pointer is null when nothing has the focus.
    event.object = object.get();
    event.effect = effect;
    event.payload = &item;
    event.previous = previous;
    effect->itemEvent(event);
}

ItemWrite::ItemWrite(EffectItemRowControl& control, bool perChange) : owner_(control.owner)
{
    // Taken before the change so that the destructor has something to compare with. owner_ is a
    // copy of the pointer and keeps the effect alive until then, even if the panel lets go of it.
    if (owner_)
        refusedBefore_ = Effect::ScriptTrust::refusedFiles(*owner_);
    update.notifyEdit = true;
    update.targetObject = control.focusObject();
    if (perChange) {
        update.openUndoStep();
        if (Undo::UndoService* undo = Undo::UndoService::Get())
            undo->addEffectUpdate(control.owner);
    }
}

ItemWrite::~ItemWrite()
{
    // The panel holds the control whose change this is, still on the stack:
    // its rows of refused code are built again once the change's call has
    // returned, in place, so that the control keeps the focus and the next key
    // (the paste after a cut) still reaches it.
    if (owner_ && Effect::ScriptTrust::refusedFiles(*owner_) != refusedBefore_)
        Platform::Ui::postToMainThread([effect = std::weak_ptr<Effect::EffectBase>(owner_)] {
            // The effect or its panel may be gone when this runs; the weak pointer and the null
            // test then leave nothing to do.
            if (const std::shared_ptr<Effect::EffectBase> shown = effect.lock())
                if (EffectSetting* panel = EffectSetting::findPanel(shown.get()))
                    panel->updateRefusalRows();
        });
}

} // namespace Component
