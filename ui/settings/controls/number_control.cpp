/*
 * Shows entries of an item's value list on one or two sliders and writes slider changes back, to
 * this item and to matching items of other effects. sectionIndex links the parts: the start slider
 * reads and writes that entry, the end slider the one after it. When the current section changes,
 * updateFrame recomputes the index and updateValue reloads the sliders. The constructor fixes
 * valueCount and endShown, while updateValue and writeValue take the list's size afresh. An
 * optional pair of converters changes the scale on which values are shown.
 */
#include "ui/settings/controls/number_control.h"

#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item_number.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_host.h"
#include "project/edit/undo_service.h"
#include "project/model/object.h"
#include "ui/menus/menubar/definition_menus.h"
#include "ui/settings/controls/theme_icons.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_component.h"
#include "ui/window/base_menu.h"

#include <algorithm>
#include <cstdio>

namespace Component {

namespace {

// Whether the end slider shows for a list of `count` values (SectionViewMode).
bool endSliderShown(int mode, int count)
{
    // Mode 2 shows the end slider for two or more values, mode 1 for exactly two, and other modes
    // never: three values show it in mode 2 but not in mode 1.
    return mode == 2 ? count >= 2 : mode == 1 && count == 2;
}

int sectionViewMode(const SettingComponent* setting)
{
    // Without a setting component the control acts as in mode 2.
    return setting ? setting->options.sectionViewMode : 2;
}

std::wstring movementToolTip(const Effect::EffectItemNumber& item)
{
    if (!item.movement)
        return {};
    std::wstring text = effectText(item.movement->name);
    // Both lists are tested because params[0] is read: a movement may declare default parameters
    // while the item still holds none. Only the first parameter is shown, with six decimals, so
    // 1.5 reads 1.500000.
    if (!item.movement->defaultParams.empty() && !item.params.empty()) {
        char number[64];
        std::snprintf(number, sizeof number, "%f", item.params[0]);
        text += L" : " + System::utf8ToWide(number);
    }
    return text;
}

} // namespace

// Members are initialized in the order the class declares them, not the order written here.
// sliderArea must therefore stay declared before the two sliders placed in it, and valueCount
// before endShown, which is computed from it.
NumberItemControl::NumberItemControl(Window::ControlContainer& container,
                                     const std::shared_ptr<Effect::EffectBase>& ownerEffect, Effect::EffectItem& it)
    : EffectItemControl(container, ownerEffect, it, rowHeight()), label(box, headerWidth, effectText(it.name)),
      sliderArea(box, headerWidth + marginWidth, 0, 0, 0), startSlider(sliderArea, 0, 0, 0),
      endSlider(sliderArea, 0, 0, 0), valueCount(int(item->values.size())),
      endShown(endSliderShown(sectionViewMode(setting), valueCount))
{
    label.toolTip = movementToolTip(*item);
    // Time control wins when a movement also has default parameters. runIconAction tests in the
    // same order, so the icon and its action must be changed together.
    if (item->movement && item->movement->timeControl) {
        label.iconToolTip = L"時間制御を編集";
        label.iconBitmap = themeBitmap(ThemeIcon::TimeControl);
    } else if (item->movement && !item->movement->defaultParams.empty()) {
        label.iconToolTip = L"設定値を変更";
        label.iconBitmap = themeBitmap(ThemeIcon::Settings);
    }
    for (Control::SliderInputControl* slider : {&startSlider, &endSlider}) {
        if (setting) {
            slider->hidePointer = setting->options.slideMouseHidden != 0;
            slider->buttonsHidden = setting->options.sliderButtonHidden != 0;
            slider->showCursor = setting->options.sliderCursorHidden == 0;
        }
        if (item->zeroText)
            slider->zeroText = effectText(item->zeroText);
        if (EffectSetting::buildingGroup)
            slider->edit.setGroup(EffectSetting::buildingGroup);
    }
    applyRange();
    label.onClick = [this](Control::ButtonControl&) { showMovementMenu(); };
    label.onIconClick = [this](Control::TextIconButtonControl&) { runIconAction(); };
    auto begin = [this](Control::SliderInputControl&) { beginGesture(true); };
    auto end = [this](Control::SliderInputControl&) { endGesture(); };
    startSlider.onChangeBegin = endSlider.onChangeBegin = begin;
    startSlider.onChangeEnd = endSlider.onChangeEnd = end;
    // sectionIndex is read when the slider moves, not when the callback is made, so after
    // updateFrame the same callbacks write to the new section.
    startSlider.onChange = [this](Control::SliderInputControl& s) { writeValue(s.getValue(), sectionIndex); };
    endSlider.onChange = [this](Control::SliderInputControl& s) { writeValue(s.getValue(), sectionIndex + 1); };
    // updateValue reads sectionIndex, so the index has to be computed first.
    sectionIndex = computeSectionIndex();
    updateValue();
}

NumberItemControl::~NumberItemControl() = default;

bool NumberItemControl::isDifference(int index) const
{
    // True for the list's last entry when there are at least two: with three values, index 2 and
    // anything above it count, 0 and 1 do not. The converters receive this as their second
    // argument.
    return valueCount > 1 && std::clamp(index, 0, valueCount - 1) == valueCount - 1;
}

double NumberItemControl::displayValue(int index) const
{
    const double value = item->getIndexValue(index);
    return toDisplay_ ? toDisplay_(value, isDifference(index)) : value;
}

double NumberItemControl::itemValue(double shown, int index) const
{
    return fromDisplay_ ? fromDisplay_(shown, isDifference(index)) : shown;
}

NumberItemControl::Range NumberItemControl::displayRange() const
{
    const double scale = item->scale;
    // The item keeps its limits multiplied by scale: with scale 100, a maxValue of 500 becomes 5
    // and the step 0.01.
    Range range{item->defaultValue / scale, item->minValue / scale, item->maxValue / scale, 1 / scale};
    if (toDisplay_) {
        // A range belongs to no single index, so the flag is fixed here: false for the default and
        // minimum, true for the maximum. The step is the one given to setValueConverter, not 1 /
        // scale.
        range.defaultValue = toDisplay_(range.defaultValue, false);
        range.minValue = toDisplay_(range.minValue, false);
        range.maxValue = toDisplay_(range.maxValue, true);
        range.step = startSlider.transformedStep;
    }
    return range;
}

void NumberItemControl::applyRange()
{
    const double scale = item->scale;
    // The sliders get the unconverted range even when a converter is set, because they hold the
    // conversion functions themselves.
    for (Control::SliderInputControl* slider : {&startSlider, &endSlider})
        slider->setRange(item->defaultValue / scale, item->minValue / scale, item->maxValue / scale, 1.0 / scale);
}

void NumberItemControl::setValueConverter(ValueConverter toDisplay, ValueConverter fromDisplay, double displayStep)
{
    toDisplay_ = toDisplay;
    fromDisplay_ = fromDisplay;
    for (Control::SliderInputControl* slider : {&startSlider, &endSlider}) {
        slider->transformed = true;
        slider->toSliderValue = toDisplay;
        slider->fromSliderValue = fromDisplay;
        slider->transformedStep = displayStep;
    }
    applyRange();
    updateValue();
}

int NumberItemControl::computeSectionIndex() const
{
    // The end slider needs an entry after the start slider's. With four values the start index
    // stops at 2 when both show and at 3 when one does, so section 5 gives 2 or 3. An empty list
    // gives 0. A negative current section passes through; updateValue and writeValue clamp it when
    // they use it.
    const int last = std::max(endShown ? valueCount - 2 : valueCount - 1, 0);
    return std::min(last, setting ? setting->currentSection : 0);
}

void NumberItemControl::updateValue()
{
    const int count = int(item->values.size());
    // An item without values shows its default; writes to it are ignored.
    auto valueAt = [&](int index) {
        // The empty list is handled first because std::clamp requires that the upper bound is not
        // below the lower one.
        return count == 0 ? double(item->defaultValue) / item->scale : item->getIndexValue(std::clamp(index, 0, count - 1));
    };
    // The marks tell that a slider stands on the first or last entry: with three values and
    // sectionIndex 1, only the end slider gets its endMark.
    startSlider.startMark = sectionIndex == 0;
    startSlider.endMark = sectionIndex + 1 == count;
    startSlider.setValue(valueAt(sectionIndex));
    if (endShown) {
        endSlider.startMark = sectionIndex == -1;
        endSlider.endMark = sectionIndex + 2 == count;
        endSlider.setValue(valueAt(sectionIndex + 1));
    }
}

void NumberItemControl::updateFrame()
{
    const int index = computeSectionIndex();
    if (index == sectionIndex)
        return;
    sectionIndex = index;
    updateValue();
    // Without a target the new values are stored in the sliders but nothing is painted.
    if (!target)
        return;
    Media::RenderTarget::DrawSection section(*this, rect.x, rect.y, rect.x + rect.width, rect.y + rect.height, true);
    startSlider.procPaint();
    endSlider.procPaint();
}

void NumberItemControl::procMove()
{
    if (endShown) {
        const int free = rect.width - (headerWidth + 3 * marginWidth);
        // Halves the free width and takes one off: 200 gives two sliders of 99. Below 6, or when
        // the row is narrower than its header, each gets a width of 1, so it never reaches zero or
        // less.
        const int width = free / 2 < 3 ? 1 : free / 2 - 1;
        startSlider.placeX = 0;
        startSlider.placeY = 0;
        startSlider.placeWidth = width;
        startSlider.placeHeight = 0;
        endSlider.placeX = -width;
        endSlider.placeY = 0;
        endSlider.placeWidth = width;
        endSlider.placeHeight = 0;
        endSlider.visible = true;
    } else {
        startSlider.placeX = 0;
        startSlider.placeY = 0;
        startSlider.placeWidth = 0;
        startSlider.placeHeight = 0;
        endSlider.placeX = endSlider.placeY = endSlider.placeWidth = endSlider.placeHeight = -1;
        endSlider.visible = false;
    }
    EffectItemRowControl::procMove();
}

void NumberItemControl::writeValue(double value, int index)
{
    const int count = int(item->values.size());
    // The inner max keeps the upper bound at 0 for an empty list.
    index = std::clamp(index, 0, std::max(count - 1, 0));
    ItemWrite write(*this, false);
    item->setValue(value, index);
    sendItemChangedEvent(write.update, focusObject(), owner, *item);
    for (const auto& effect : gatherSameEffects()) {
        auto* other = sameItem<Effect::EffectItemNumber>(*effect);
        // Equal movement and equal list size make the index mean the same entry in both items. The
        // last test matters when both lists are empty, where index is 0 and no entry exists.
        if (other && other->movement == item->movement && other->values.size() == item->values.size() &&
            index < int(other->values.size()))
            other->setValue(value, index);
    }
}

void NumberItemControl::showMovementMenu()
{
    const std::shared_ptr<Edit::Object> object = focusObject();
    if (!object)
        return;
    Window::PopupMenu menu;
    Menu::insertMovementMenu(menu, object, item);
    const Effect::MovementBase* movement = item->movement;
    bool separated = false;
    auto flagItem = [&](const wchar_t* text, int bit) {
        if (!separated)
            menu.insertSeparator();
        separated = true;
        // The action captures the object and a copy of the item pointer instead of this control,
        // and the shared pointer keeps the object alive until it runs.
        Effect::EffectItemNumber* target = item;
        menu.insertItem(text, [object, target, bit] { Edit::EditCommand::toggleMovementFlag(object, target, bit); })
            .setCheck((item->flags & bit) != 0);
    };
    if (movement && movement->accelerate >= 0)
        flagItem(L"加速", Effect::EffectItemNumber::FlagAccelerate);
    if (movement && movement->decelerate >= 0)
        flagItem(L"減速", Effect::EffectItemNumber::FlagDecelerate);
    // Any ignoreMidPoints other than 0 or 1 leaves this entry out, as does a valueCount of zero or
    // more.
    if (movement && movement->valueCount < 0 && (movement->ignoreMidPoints == 0 || movement->ignoreMidPoints == 1))
        flagItem(L"中間点無視", Effect::EffectItemNumber::FlagIgnoreMidPoints);
    if (movement && !movement->defaultParams.empty()) {
        menu.insertSeparator();
        char number[64];
        std::snprintf(number, sizeof number, "%f", item->getMovementParams().empty() ? 0.0 : item->getMovementParams()[0]);
        Effect::EffectItemNumber* target = item;
        menu.insertItem(effectText(L"設定") + L" : " + System::utf8ToWide(number),
                        [object, target] { Edit::EditCommand::showMovementSettings(object, target); });
    }
    menu.show();
}

void NumberItemControl::runIconAction()
{
    const std::shared_ptr<Edit::Object> object = focusObject();
    if (!object || !item->movement)
        return;
    if (item->movement->timeControl)
        Edit::SettingHost::get().setTimeSettingTarget(object, owner, item);
    else if (!item->movement->defaultParams.empty())
        Edit::EditCommand::showMovementSettings(object, item);
}

} // namespace Component
