/*
 * Ties one slider to an integer item in both directions: updateValue loads the item's value into
 * the slider, and the slider's callbacks store it back. During a gesture onChangeBegin opens the
 * undo step, onChange writes inside an ItemWrite, and onChangeEnd calls endGesture. The layerRange
 * flag changes what the undo step records and makes each change mark the object's layer as well.
 */
#include "ui/settings/controls/integer_controls.h"

#include "effect/effect_item_simple.h"
#include "project/edit/undo_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_component.h"

#include <cmath>

namespace Component {

EffectItemIntegerControl::EffectItemIntegerControl(Window::ControlContainer& container,
                                                   const std::shared_ptr<Effect::EffectBase>& ownerEffect,
                                                   Effect::EffectItem& it, bool isLayerRange)
    : EffectItemControl(container, ownerEffect, it, rowHeight()),
      label(box, 0, 0, headerWidth, 0, effectText(it.name), 1), slider(box, headerWidth + marginWidth, 0, 0),
      layerRange(isLayerRange)
{
    if (setting) {
        slider.hidePointer = setting->options.slideMouseHidden != 0;
        slider.buttonsHidden = setting->options.sliderButtonHidden != 0;
    }
    if (layerRange)
        slider.zeroText = L"---"; // 0: every layer below
    else if (item->zeroText)
        slider.zeroText = effectText(item->zeroText);
    slider.setRange(item->defaultValue, item->minValue, item->maxValue, 1.0);
    if (EffectSetting::buildingGroup)
        slider.edit.setGroup(EffectSetting::buildingGroup);
    slider.onChangeBegin = [this](Control::SliderInputControl&) {
        Undo::UndoService* undo = Undo::UndoService::Get();
        if (!undo)
            return;
        if (!layerRange) {
            beginGesture(false);
            return;
        }
        // The layer range opens the step itself because it records the object's range, not the
        // effect; with no focus object nothing is added to the step here.
        undo->openStep();
        if (const auto object = focusObject())
            undo->addObjectLayerRange(object);
    };
    slider.onChange = [this](Control::SliderInputControl& s) {
        ItemWrite write(*this, false);
        // Rounds to the nearest integer, so 2.6 stores 3 where a plain cast would store 2.
        item->value = int(std::lround(s.getValue()));
        if (!layerRange)
            return;
        // The object's layer builds its control ranges again at the end of the change.
        write.update.updateLayerObject = true;
        // layerList is indexed by the layer, so a negative layer, like a missing object or scene,
        // skips the mark.
        const auto object = focusObject();
        if (object && object->layer >= 0 && write.update.scene)
            write.update.scene->layerList(object->layer).needRangeUpdate = true;
    };
    slider.onChangeEnd = [this](Control::SliderInputControl&) { endGesture(); };
    updateValue();
}

void EffectItemIntegerControl::updateValue()
{
    slider.setValue(item->value);
}

} // namespace Component
