/*
 * Connects effect items to the controls that show them, without the effects knowing the control
 * classes. Makers are installed in a table indexed by control kind. Each item class overrides
 * createControl to pick its kind, and ItemControlFactory::make looks up the maker and hands it the
 * container, the owning effect and the item. The makers must therefore be installed before a panel
 * is built. The defaults of the control base class and the hover path from a control back to its
 * effect are here too. A null control is a normal result that callers have to accept.
 */
#include "effect/item_control.h"

#include "core/failure.h"
#include "core/wiring.h"
#include "effect/effect_base.h"
#include "effect/effect_item_button.h"
#include "effect/effect_item_color.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_layer.h"
#include "effect/effect_item_mask.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_select.h"
#include "effect/effect_item_simple.h"

#include <array>

namespace Component {

namespace {
// Installed by the settings window when it starts; main thread only.
std::array<ItemControlFactory::Make, ItemControlFactory::KindCount> makers;
} // namespace

EffectItemBaseControl::~EffectItemBaseControl() = default;

// Throws rather than ignoring the path, so a caller may pass a file only to a control whose class
// overrides this.
void EffectItemBaseControl::updateFile(const std::wstring&)
{
    throw System::makeException("Component::EffectItemBaseControl::updateFile", "not implement.", nullptr);
}

// Does nothing by default, so a control overrides it only if what it shows depends on the frame or
// section.
void EffectItemBaseControl::updateFrame() {}

void EffectItemBaseControl::updateValue() {}

bool EffectItemBaseControl::requestInformation()
{
    // Calling an empty std::function would throw std::bad_function_call, so a row without a
    // callback answers false instead.
    if (!hoverCallback)
        return false;
    hoverCallback();
    return true;
}

ItemControlPanel::~ItemControlPanel() = default;

// Works in two steps: this stores a callback in the item's control, and requestInformation later
// runs it. Binding again replaces the callback set before.
void ItemControlPanel::bindInformation(const Effect::EffectItem& item, Effect::EffectBase& effect)
{
    EffectItemBaseControl* control = findItemControl(&item);
    // The lambda keeps a plain reference to the effect, not a share of its ownership, so the
    // effect has to outlive the control. The event is built anew on each hover.
    if (!control)
        return;
    // The panel holds the effect for as long as its controls live.
    control->hoverCallback = [&effect] {
        Effect::ItemEvent event;
        event.code = Effect::ItemEvent::ToolTip;
        effect.itemEvent(event);
    };
}

// A second install for a kind replaces the first maker. The table has no lock, so calls have to
// stay on the main thread.
void ItemControlFactory::install(Kind kind, Make make)
{
    // at() checks the range: Number (0) to Text (15) are valid, while KindCount (16) throws
    // std::out_of_range. The lookups below do the same.
    makers.at(kind) = std::move(make);
}

bool ItemControlFactory::installed(Kind kind)
{
    return bool(makers.at(kind));
}

// Null can mean a missing maker, which is reported, or a maker that itself returned null, which is
// not.
std::shared_ptr<EffectItemBaseControl> ItemControlFactory::make(Kind kind, Window::ControlContainer& container,
                                                                const std::shared_ptr<Effect::EffectBase>& owner,
                                                                Effect::EffectItem& item)
{
    // Refers to the table entry instead of copying it, so a maker must not install or remove its
    // own kind while it runs.
    const Make& maker = makers.at(kind);
    if (maker)
        return maker(container, owner, item);
    System::Wiring::missing("Component::ItemControlFactory");
    return nullptr;
}

} // namespace Component

// Which control each item class gets, and when.
namespace Effect {

using Component::ItemControlFactory;
using ControlPtr = std::shared_ptr<Component::EffectItemBaseControl>;

// Reached by item classes that don't override it. The factory isn't asked, so no missing maker is
// reported for them.
ControlPtr EffectItem::createControl(Window::ControlContainer&, const std::shared_ptr<EffectBase>&)
{
    return nullptr; // the YUV setting and any item without a row
}

// Visibility is tested before the factory is asked, so a hidden item gives null without a
// missing-maker report.
ControlPtr EffectItemNumber::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return visible ? ItemControlFactory::make(ItemControlFactory::Number, container, owner, *this) : nullptr;
}

ControlPtr EffectItemInteger::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    // Either condition is enough: a HiddenInteger item gets no control even while visible is true.
    if (kind == EffectItemKind::HiddenInteger || !visible)
        return nullptr;
    return ItemControlFactory::make(ItemControlFactory::Integer, container, owner, *this);
}

ControlPtr EffectItemLayerRange::createControl(Window::ControlContainer& container,
                                               const std::shared_ptr<EffectBase>& owner)
{
    return visible ? ItemControlFactory::make(ItemControlFactory::LayerRange, container, owner, *this) : nullptr;
}

// Unlike the number and check items, this one doesn't look at visible, so a control is requested
// on every call.
ControlPtr EffectItemScene::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::Scene, container, owner, *this);
}

ControlPtr EffectItemCheck::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return visible ? ItemControlFactory::make(ItemControlFactory::Check, container, owner, *this) : nullptr;
}

ControlPtr EffectItemCheckButton::createControl(Window::ControlContainer& container,
                                                const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::CheckButton, container, owner, *this);
}

ControlPtr EffectItemButton::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::Button, container, owner, *this);
}

// The maker receives the item as a plain EffectItem, so the kind named here is what tells it which
// class to expect. Kind and class have to be changed together.
ControlPtr EffectItemSelectButton::createControl(Window::ControlContainer& container,
                                                 const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::SelectButton, container, owner, *this);
}

ControlPtr EffectItemSelect::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::Select, container, owner, *this);
}

// Has a kind of its own, so the window can install a different maker for fonts than for the Select
// kind.
ControlPtr EffectItemFontSelect::createControl(Window::ControlContainer& container,
                                               const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::FontSelect, container, owner, *this);
}

ControlPtr EffectItemMaskSelect::createControl(Window::ControlContainer& container,
                                               const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::MaskSelect, container, owner, *this);
}

ControlPtr EffectItemComboFile::createControl(Window::ControlContainer& container,
                                              const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::ComboFile, container, owner, *this);
}

ControlPtr EffectItemColor::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::Color, container, owner, *this);
}

ControlPtr EffectItemFile::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::File, container, owner, *this);
}

ControlPtr EffectItemString::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::String, container, owner, *this);
}

// String and Text are separate table entries: installing a maker for one leaves the other without
// a control.
ControlPtr EffectItemText::createControl(Window::ControlContainer& container, const std::shared_ptr<EffectBase>& owner)
{
    return ItemControlFactory::make(ItemControlFactory::Text, container, owner, *this);
}

} // namespace Effect
