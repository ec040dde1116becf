/*
 * Lets the user pick an entry from a labelled list or, for some items, a file or a scene. showList
 * fills the shared ListBox, and a picked entry goes to select, which stores it through setEntry,
 * calls changed, then refreshes and paints the label. updateFile and selectScene follow the same
 * order for their own sources. The overloads of choiceList and setEntry let one template serve the
 * different item types. The mask control has its own changed, which shows or hides a linked check
 * instead of sending an event.
 */
#include "ui/settings/controls/select_controls.h"

#include "core/static_tables.h"
#include "effect/effect_base.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_mask.h"
#include "effect/effect_item_select.h"
#include "effect/effect_item_simple.h"
#include "io/input/input_service.h"
#include "media/font_manager.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "ui/menus/menubar/definition_menus.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/window/base_menu.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/controls/control_paint.h"
#include "ui/window/list_box.h"

namespace Component {

namespace {

using SharedList = Effect::EffectItemSelect::SharedList;

// The list each item chooses from.
const SharedList& choiceList(const Effect::EffectItemSelect& item)
{
    // Font items have no overload of their own and use this one, as they do for setEntry.
    return *item.list;
}
const SharedList& choiceList(const Effect::EffectItemComboFile& item)
{
    return *item.list;
}
const SharedList& choiceList(const Effect::EffectItemMaskSelect&)
{
    // The item is not needed: mask items share one list.
    return *Effect::EffectItemMaskSelect::getMaskList();
}

// Stores a chosen entry; a value the list lacks chooses its first entry.
void setEntry(Effect::EffectItemSelect& item, int value)
{
    item.value = item.list->labels.count(value) ? value : item.list->smallestValue();
}
void setEntry(Effect::EffectItemComboFile& item, int value)
{
    item.setSelectIndex(value);
}
void setEntry(Effect::EffectItemMaskSelect& item, int value)
{
    item.setMaskIndex(value);
}

std::wstring labelOf(const SharedList& list, int value)
{
    // Uses find so that a value the list lacks, such as a negative one, gives an empty label and
    // adds nothing to the list.
    const auto found = list.labels.find(value);
    return found == list.labels.end() ? std::wstring() : effectText(found->second);
}

// SVG files for a figure; the other combo-file items name no kind of file.
const wchar_t* comboFileFilter(const Effect::EffectItemComboFile& item)
{
    // The pointer form of dynamic_cast gives null for another type instead of throwing.
    return dynamic_cast<const Effect::EffectItemFigureSelect*>(&item) ? Tables::figureFileFilter.data() : nullptr;
}

// The image files the input service reads.
const wchar_t* imageFileFilter()
{
    const Plugin::InputService* input = Plugin::InputService::Get();
    // This points into the service's own string, so it must be used before that string changes.
    // Without the service the result is null, which chooseOpenFile takes as every file.
    return input ? input->imageFilter.c_str() : nullptr;
}

} // namespace

// ---- the shared list ----

template <class T>
EffectItemSelectControlBase<T>::EffectItemSelectControlBase(Window::ControlContainer& container,
                                                            const std::shared_ptr<Effect::EffectBase>& owner,
                                                            Effect::EffectItem& item)
    : EffectItemControl<T>(container, owner, item, EffectItemRowControl::rowHeight()),
      choice(this->box, this->headerWidth + this->marginWidth, 0, 0, 0, 1)
{
    choice.onClick = [this](Control::ButtonControl&) { showList(); };
    // The wheel steps the open list only, one entry a notch.
    choice.canWheel = [this](Control::TextButtonWheelControl&) {
        // showList passes the owner through the same cast. Both must name the same base, since a
        // class with several bases can have a different address for each.
        return Window::ListBox::isOpen && Window::ListBox::owner == static_cast<const EffectItemSelectBase*>(this);
    };
    choice.onWheel = [](Control::TextButtonWheelControl&, int delta) {
        // Only the sign counts: a delta of -240 moves by one entry, just as -120 does.
        Window::ListBox::moveSelection(delta < 0 ? 1 : -1);
    };
}

template <class T>
void EffectItemSelectControlBase<T>::showList()
{
    // The list box is shared state, so it has to be initialized before this control adds its
    // entries, and shown after them.
    Window::ListBox::initialize();
    const int current = this->item->value;
    for (const auto& [value, label] : choiceList(*this->item).labels) {
        // Before C++20 a lambda cannot capture a structured binding, so the value is copied into a
        // plain variable.
        const int chosen = value;
        Window::ListBox::addItem(effectText(label), [this, chosen] { select(chosen); }, value == current);
    }
    const Window::Rect& r = choice.rect;
    Window::ListBox::show(r.x, r.y, r.width, r.height, static_cast<const EffectItemSelectBase*>(this));
}

template <class T>
void EffectItemSelectControlBase<T>::select(int value)
{
    // A pick is a complete change and passes true, whereas the slider callbacks, which run between
    // beginGesture and endGesture, pass false.
    ItemWrite write(*this, true);
    setEntry(*this->item, value);
    // The label is refreshed after changed, so it shows the value the item holds once the effect
    // has been told.
    changed(write.update);
    this->updateValue();
    choice.procPaint();
}

template <class T>
void EffectItemSelectControlBase<T>::changed(Edit::UpdateSection& update, const Effect::EffectItem* previous)
{
    sendItemChangedEvent(update, this->focusObject(), this->owner, *this->item, previous);
}

// The template bodies live in this file, so an item type used elsewhere needs a line here, or
// linking fails.
template class EffectItemSelectControlBase<Effect::EffectItemSelect>;
template class EffectItemSelectControlBase<Effect::EffectItemFontSelect>;
template class EffectItemSelectControlBase<Effect::EffectItemComboFile>;
template class EffectItemSelectControlBase<Effect::EffectItemMaskSelect>;

// ---- plain lists: select and font ----

template <class T>
void EffectItemListControl<T>::updateValue()
{
    this->choice.label = labelOf(*this->item->list, this->item->value);
}

template class EffectItemListControl<Effect::EffectItemSelect>;
template class EffectItemListControl<Effect::EffectItemFontSelect>;

EffectItemSelectControl::EffectItemSelectControl(Window::ControlContainer& container,
                                                 const std::shared_ptr<Effect::EffectBase>& owner, Effect::EffectItem& it)
    : EffectItemListControl(container, owner, it), name(box, 0, 0, headerWidth, 0, effectText(it.name), 1)
{
    name.background = Control::brushOf(name, Window::ColorBrushList::ButtonBody);
    updateValue();
}

EffectItemFontSelectControl::EffectItemFontSelectControl(Window::ControlContainer& container,
                                                         const std::shared_ptr<Effect::EffectBase>& owner,
                                                         Effect::EffectItem& it)
    : EffectItemListControl(container, owner, it), name(box, 0, 0, headerWidth, 0, 0)
{
    name.label = effectText(it.name);
    name.onClick = [this](Control::ButtonControl&) { showFontMenu(); };
    updateValue();
}

void EffectItemFontSelectControl::showFontMenu()
{
    const SharedList& list = *item->list;
    // The label may be absent, hence the test against end below. It is passed on without
    // effectText because this list's labels are matched against font family names.
    const auto current = list.labels.find(item->value);
    Window::PopupMenu menu;
    Menu::insertFontMenu(
        menu,
        [this](Media::FontDefine* font) {
            // The callback fetches the list through the item again when it runs, so it depends on
            // no local of this function.
            const SharedList& fonts = *item->list;
            const wchar_t* family = font ? font->getName() : nullptr;
            // No font, a font without a name and a family the list lacks all lead to the default
            // entry.
            select(family && fonts.contains(family) ? fonts.getValue(family)
                                                    : Effect::EffectItemFontSelect::getDefaultIndex());
        },
        current == list.labels.end() ? std::wstring() : current->second);
    menu.show();
}

// ---- a list or a file ----

template <class T>
EffectItemFileChoiceControl<T>::EffectItemFileChoiceControl(Window::ControlContainer& container,
                                                            const std::shared_ptr<Effect::EffectBase>& owner,
                                                            Effect::EffectItem& item)
    : EffectItemSelectControlBase<T>(container, owner, item), name(this->box, 0, 0, this->headerWidth, 0, 0)
{
    name.label = effectText(item.name);
}

template <class T>
void EffectItemFileChoiceControl<T>::updateFile(const std::wstring& path)
{
    ItemWrite write(*this, true);
    // A source that cannot read the new file keeps the one it had.
    const std::unique_ptr<Effect::EffectItem> before = this->item->clone();
    // This overwrites the item's source, so the clone has to be taken before it. The clone is
    // freed when this function returns, so what receives the pointer may use it only during the
    // call.
    this->item->setFilePath(path.c_str());
    this->changed(write.update, before.get());
    this->updateValue();
    this->choice.procPaint();
}

template <class T>
void EffectItemFileChoiceControl<T>::chooseFile(const wchar_t* filter)
{
    // The box edits a local copy, so cancelling leaves the item's path as it was.
    std::wstring path = this->item->path;
    if (chooseOpenFile(path, filter))
        updateFile(path);
}

template class EffectItemFileChoiceControl<Effect::EffectItemComboFile>;
template class EffectItemFileChoiceControl<Effect::EffectItemMaskSelect>;

// ---- combo file ----

EffectItemComboFileControl::EffectItemComboFileControl(Window::ControlContainer& container,
                                                       const std::shared_ptr<Effect::EffectBase>& owner,
                                                       Effect::EffectItem& it)
    : EffectItemFileChoiceControl(container, owner, it)
{
    name.onClick = [this](Control::ButtonControl&) { chooseFile(comboFileFilter(*item)); };
    // Called here because a virtual call made in a base constructor would not reach this class's
    // updateValue.
    updateValue();
}

void EffectItemComboFileControl::updateValue()
{
    // A negative value means that a file is in use: value -1 with the path shapes\star.svg shows
    // star.svg, while value 2 shows the label of entry 2.
    choice.label = item->value < 0 ? fileNamePart(item->path) : labelOf(*item->list, item->value);
}

// ---- mask ----

EffectItemMaskSelectControl::EffectItemMaskSelectControl(Window::ControlContainer& container,
                                                         const std::shared_ptr<Effect::EffectBase>& owner,
                                                         Effect::EffectItem& it)
    : EffectItemFileChoiceControl(container, owner, it)
{
    name.onClick = [this](Control::ButtonControl&) { showSourceMenu(); };
    // No change is being recorded during construction, so null is passed: the check's visibility
    // is set without asking for any refresh.
    applyLinkedCheck(nullptr);
    updateValue();
}

void EffectItemMaskSelectControl::updateValue()
{
    // A scene id of 0 or more wins over the other two sources. With sceneId 3 and value -1 the
    // scene's text shows; with sceneId -1, value -1 shows the file name and value 2 a list label.
    if (item->value < 0 && item->sceneId < 0)
        choice.label = fileNamePart(item->path);
    else if (item->sceneId < 0)
        choice.label = labelOf(*Effect::EffectItemMaskSelect::getMaskList(), item->value);
    else
        choice.label = EffectItemSceneControl::sceneText(item->sceneId);
}

void EffectItemMaskSelectControl::applyLinkedCheck(Edit::UpdateSection* update)
{
    Effect::EffectItemCheck* check = item->fitScene;
    const bool shown = item->sceneId >= 0;
    // Leaves when nothing flips, so going from one scene to another asks for no refresh, while
    // going from a file to a scene does.
    if (!check || check->visible == shown)
        return;
    check->visible = shown;
    if (update) {
        update->updateSettingList = true;
        update->updateTimeSetting = true;
        update->updateColorSetting = true;
        update->updateTextSetting = true;
    }
}

void EffectItemMaskSelectControl::changed(Edit::UpdateSection& update, const Effect::EffectItem*)
{
    // The previous item is ignored, because the check depends only on the present scene id.
    applyLinkedCheck(&update);
}

void EffectItemMaskSelectControl::selectScene(int id)
{
    ItemWrite write(*this, true);
    item->setSceneId(id);
    // changed reads the item's sceneId, so it has to follow setSceneId.
    changed(write.update);
    updateValue();
    choice.procPaint();
}

void EffectItemMaskSelectControl::showSourceMenu()
{
    Window::PopupMenu menu;
    menu.insertItem(L"ファイルから選択", [this] { chooseFile(imageFileFilter()); });
    // Without the edit service the menu offers only the file entry.
    if (Edit::EditService* edit = Edit::EditService::Get()) {
        bool separated = false;
        for (const auto& scene : edit->project.getSceneList()) {
            // Skipped scenes come before the separator test, so a project with no other scene to
            // offer gets no stray separator.
            if (scene->id == 0 || scene == edit->currentScene)
                continue;
            if (!separated)
                menu.insertSeparator();
            separated = true;
            // The action keeps only the id, so it does not hold on to the scene while the menu is
            // open.
            const int id = scene->id;
            menu.insertItem(scene->name, [this, id] { selectScene(id); })
                .setRadioCheck()
                .setCheck(id == item->sceneId);
        }
    }
    menu.show();
}

} // namespace Component
