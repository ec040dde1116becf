#pragma once
// List choice controls: a choice button showing the current entry opens the
// shared drop-down list, whose open list also takes the wheel (one entry a
// notch, each its own undo step). Besides the plain list: fonts (the name
// button opens the font menu), a built-in entry or a file of the user's (the
// name button opens the open-file box) and masks (a file, another scene or
// a built-in shape; a scene mask shows the effect's linked check item).
#include "ui/settings/controls/effect_item_control.h"
#include "ui/window/controls/button_control.h"

namespace Effect {
class EffectItemComboFile;
class EffectItemFontSelect;
class EffectItemMaskSelect;
class EffectItemSelect;
} // namespace Effect

namespace Component {

// What every list control chooses through: one value of its list.
class EffectItemSelectBase {
public:
    virtual ~EffectItemSelectBase() = default;
    virtual void select(int value) = 0;
};

// The parts, the drop-down list and the choice every list control shares.
template <class T>
class EffectItemSelectControlBase : public EffectItemControl<T>, public EffectItemSelectBase {
public:
    EffectItemSelectControlBase(Window::ControlContainer& container, const std::shared_ptr<Effect::EffectBase>& owner,
                                Effect::EffectItem& item);
    // Opens the drop-down list of the labels at the choice button.
    void showList();
    // Stores the entry (the list's first for a value it lacks) as one undo step.
    void select(int value) override;

    Control::TextButtonWheelControl choice;

protected:
    // What follows a change of the item's choice inside its transaction:
    // the effect is told (the mask shows or hides its linked check instead).
    // previous: a copy of the item before the change, for an effect that may refuse it.
    virtual void changed(Edit::UpdateSection& update, const Effect::EffectItem* previous = nullptr);
};

// A plain list of the item's shared labels (the select and font items).
template <class T>
class EffectItemListControl : public EffectItemSelectControlBase<T> {
public:
    using EffectItemSelectControlBase<T>::EffectItemSelectControlBase;
    void updateValue() override;
};

class EffectItemSelectControl : public EffectItemListControl<Effect::EffectItemSelect> {
public:
    EffectItemSelectControl(Window::ControlContainer& container, const std::shared_ptr<Effect::EffectBase>& owner,
                            Effect::EffectItem& item);

    Control::TextControl name;
};

class EffectItemFontSelectControl : public EffectItemListControl<Effect::EffectItemFontSelect> {
public:
    EffectItemFontSelectControl(Window::ControlContainer& container, const std::shared_ptr<Effect::EffectBase>& owner,
                                Effect::EffectItem& item);
    // The font menu (the user's order, labels and hidden fonts), the current family checked.
    void showFontMenu();

    Control::TextButtonControl name;
};

// A list whose item may hold a file instead of an entry (combo file, mask):
// a name button, and the file chosen in the open-file box.
template <class T>
class EffectItemFileChoiceControl : public EffectItemSelectControlBase<T> {
public:
    EffectItemFileChoiceControl(Window::ControlContainer& container, const std::shared_ptr<Effect::EffectBase>& owner,
                                Effect::EffectItem& item);
    // A non-empty path (expanded) becomes the item's source, as one undo step.
    void updateFile(const std::wstring& path) override;
    // The open-file box at the item's file; a chosen file goes to updateFile.
    void chooseFile(const wchar_t* filter);

    Control::TextButtonControl name;
};

class EffectItemComboFileControl : public EffectItemFileChoiceControl<Effect::EffectItemComboFile> {
public:
    EffectItemComboFileControl(Window::ControlContainer& container, const std::shared_ptr<Effect::EffectBase>& owner,
                               Effect::EffectItem& item);
    void updateValue() override;
};

class EffectItemMaskSelectControl : public EffectItemFileChoiceControl<Effect::EffectItemMaskSelect> {
public:
    EffectItemMaskSelectControl(Window::ControlContainer& container, const std::shared_ptr<Effect::EffectBase>& owner,
                                Effect::EffectItem& item);
    void updateValue() override;
    void selectScene(int id);
    // "ファイルから選択" (image files), then the project's other scenes.
    void showSourceMenu();
    // The linked check shows exactly while the source is a scene; when that
    // changed inside a transaction, the panels are rebuilt.
    void applyLinkedCheck(Edit::UpdateSection* update);

protected:
    void changed(Edit::UpdateSection& update, const Effect::EffectItem* previous = nullptr) override;
};

} // namespace Component
