/*
 * Provides the rows whose value is a file path, a scene number, a single line or a longer text.
 * The file and scene rows change their item only from a dialog or a menu, through updateFile() and
 * selectScene(), while the two text rows write on every edit of their field. Each of these changes
 * has its own ItemWrite with an undo step, and the item is the source of what is shown. The text
 * row differs in that it compares itself with the item at each paint, because undo can change the
 * text behind the field.
 */
#include "ui/settings/controls/file_controls.h"

#include "core/file_name.h"
#include "core/setting_service.h"
#include "core/static_tables.h"
#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_layer.h"
#include "effect/effect_item_simple.h"
#include "project/edit/edit_service.h"
#include "project/edit/undo_service.h"
#include "project/model/project.h"
#include "project/model/scene.h"
#include "ui/menus/dialogs/file_dialog.h"
#include "ui/settings/controls/theme_icons.h"
#include "ui/window/base_menu.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"

#include <algorithm>
#include <cwchar>

namespace Component {

namespace {

std::wstring messageText(const wchar_t* text)
{
    return Translate::translate(Translate::Table::Message, text);
}

int scrollBarWidth()
{
    return Setting::Layout::ScrollBarSize > 0 ? Setting::Layout::ScrollBarSize : 20;
}

} // namespace

std::wstring fileNamePart(const std::wstring& path)
{
    // Both separators count, so "a/b\c.png" gives "c.png". A path that ends in a separator gives
    // an empty name.
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool chooseOpenFile(std::wstring& path, const wchar_t* filter)
{
    // An item that names no kind of file offers all files.
    if (!filter || !*filter)
        filter = Tables::allFileFilter.data();
    // The filter's texts up to the empty one that ends them.
    std::wstring pairs;
    // The filter is a run of texts, each closed by a null, with an empty one at the end. += stops
    // at a null, so it is added back by hand: "Images", "*.png" and the closing empty text become
    // "Images\0*.png\0".
    for (const wchar_t* at = filter; at && *at; at += std::wcslen(at) + 1) {
        pairs += at;
        pairs.push_back(L'\0');
    }
    return Dialog::showOpenFileDialog(path, pairs);
}

// ---- file ----

FileItemControl::FileItemControl(Window::ControlContainer& container,
                                 const std::shared_ptr<Effect::EffectBase>& ownerEffect, Effect::EffectItem& it)
    : EffectItemControl(container, ownerEffect, it, rowHeight()), nameButton(box, headerWidth, effectText(it.name)),
      fileText(box, headerWidth + marginWidth, 0, 0, 0, L"", 2)
{
    nameButton.onClick = [this](Control::ButtonControl&) { chooseFile(); };
    // emptyText is still empty at this point, so a row without a file starts with the general text
    // until setEmptyText() replaces it.
    updateValue();
}

FileItemControl::~FileItemControl() = default;

void FileItemControl::updateValue()
{
    if (!item->path.empty())
        fileText.text = fileNamePart(item->path);
    else if (!emptyText.empty())
        fileText.text = effectText(emptyText);
    else
        fileText.text = messageText(L"未選択");
}

void FileItemControl::updateFile(const std::wstring& path)
{
    // The step is opened and the owner recorded before the path changes, so each chosen file can
    // be undone on its own.
    ItemWrite write(*this, true);
    // A source that cannot read the new file keeps the one it had.
    const std::unique_ptr<Effect::EffectItem> before = item->clone();
    // Variables are expanded in a copy, as the caller's path is const, and the item receives only
    // the finished result.
    std::wstring stored = path;
    System::FileName::expandVariable(stored);
    item->path = stored;
    sendItemChangedEvent(write.update, focusObject(), owner, *item, before.get());
    // Read back after the event, since the effect may have put the old path back; the row then
    // shows what the item really holds.
    updateValue();
}

void FileItemControl::chooseFile()
{
    std::wstring path = item->path;
    // path goes in as the current file and comes back as the chosen one. When the dialog returns
    // false, a clearable item is emptied, which is a change with its own undo step and event;
    // other items stay untouched.
    if (chooseOpenFile(path, item->filter))
        updateFile(path);
    else if (item->clearable)
        updateFile(L"");
}

void FileItemControl::setExtraButton(ExtraButton button)
{
    // Stored first, because the new control below takes its icon and tooltip from the member. A
    // second call replaces the earlier button.
    extraButton = std::move(button);
    extra = std::make_unique<Control::BitmapButtonControl>(box, -rowHeight(), 0, rowHeight(), 0);
    extra->bitmap = themeBitmap(ThemeIcon(extraButton->icon));
    extra->toolTip = extraButton->text;
    extra->onClick = [this](Control::ButtonControl&) { pressExtraButton(); };
    // The file name gives up the button's width plus one margin: with the fallback sizes 22 and 6
    // it ends 28 before the right edge.
    fileText.placeWidth = -(rowHeight() + marginWidth);
}

void FileItemControl::setEmptyText(std::wstring text)
{
    emptyText = std::move(text);
    updateValue();
}

bool FileItemControl::pressExtraButton()
{
    // The result tells the caller whether an action ran; a row without an extra button, or with an
    // empty action, returns false.
    if (!extraButton || !extraButton->action)
        return false;
    extraButton->action();
    return true;
}

void FileItemControl::procMove()
{
    EffectItemRowControl::procMove();
}

// ---- scene ----

EffectItemSceneControl::EffectItemSceneControl(Window::ControlContainer& container,
                                               const std::shared_ptr<Effect::EffectBase>& ownerEffect,
                                               Effect::EffectItem& it)
    : EffectItemControl(container, ownerEffect, it, rowHeight()), nameButton(box, 0, 0, headerWidth, 0, 0),
      sceneName(box, headerWidth + marginWidth, 0, 0, 0, L"", 2)
{
    nameButton.label = effectText(it.name);
    nameButton.onClick = [this](Control::ButtonControl&) { showScenes(); };
    updateValue();
}

std::wstring EffectItemSceneControl::sceneText(int id)
{
    // Number 0 stands for no scene and is answered before any lookup.
    if (id == 0)
        return messageText(L"未選択");
    Edit::EditService* edit = Edit::EditService::Get();
    std::wstring name;
    if (edit) {
        const auto found = edit->project.scenes.find(id);
        if (found != edit->project.scenes.end() && found->second)
            name = found->second->name;
    }
    // A number whose scene is missing or has no name still gets a readable text, the default name
    // for that number.
    return name.empty() ? Edit::Scene::getDefaultName(id) : name;
}

void EffectItemSceneControl::updateValue()
{
    sceneName.text = sceneText(item->value);
}

void EffectItemSceneControl::showScenes()
{
    Edit::EditService* edit = Edit::EditService::Get();
    if (!edit)
        return;
    std::vector<std::shared_ptr<Edit::Scene>> scenes;
    // The scene being edited is not offered as a choice, nor is number 0. If nothing else is left,
    // a tip takes the place of an empty menu.
    for (const auto& scene : edit->project.getSceneList())
        if (scene->id != 0 && scene != edit->currentScene)
            scenes.push_back(scene);
    if (scenes.empty()) {
        Window::ToolTips::get().showAtCursor(messageText(L"シーンを追加すると表示されます"));
        return;
    }
    Window::PopupMenu menu;
    for (const auto& scene : scenes) {
        // The number is copied for the callback, so the entry does not depend on the loop variable
        // once the loop has moved on.
        const int id = scene->id;
        menu.insertName(scene->name, [this, id] { selectScene(id); }).setRadioCheck().setCheck(id == item->value);
    }
    menu.show();
}

void EffectItemSceneControl::selectScene(int id)
{
    ItemWrite write(*this, true);
    item->value = id;
    // The item already holds the new number when the effect is told, and no earlier copy is passed
    // along.
    sendItemChangedEvent(write.update, focusObject(), owner, *item);
    updateValue();
}

// ---- string ----

EffectItemStringControl::EffectItemStringControl(Window::ControlContainer& container,
                                                 const std::shared_ptr<Effect::EffectBase>& ownerEffect,
                                                 Effect::EffectItem& it)
    : EffectItemControl(container, ownerEffect, it, rowHeight()),
      name(box, 0, 0, headerWidth, 0, effectText(it.name), 0), edit(&box, headerWidth + marginWidth, 0)
{
    edit.centerVertical = true;
    // Line breaks are filtered out, which keeps the value on one line even after a paste.
    edit.charFilter = L"[^\r\n]";
    edit.onChange = [this](Control::EditControl& field) {
        ItemWrite write(*this, true);
        // The field also passes on whether the text came from a paste, so that the item can tell
        // it from typing.
        item->setText(field.text, field.pasted());
    };
    edit.originOf = [this](size_t from, size_t to) { return item->origin.part(edit.text, from, to); };
    updateValue();
}

void EffectItemStringControl::updateValue()
{
    edit.text = item->text;
    edit.updateTextLayout();
    edit.updateScroll();
}

// ---- text ----

EffectItemTextControl::EffectItemTextControl(Window::ControlContainer& container,
                                             const std::shared_ptr<Effect::EffectBase>& ownerEffect,
                                             Effect::EffectItem& it)
    : EffectItemControl(container, ownerEffect, it, 4 * rowHeight()), edit(&box, 0, -scrollBarWidth()),
      scrollBar(box, -scrollBarWidth(), 0, scrollBarWidth(), 0, edit)
{
    // The variation selectors U+FE00 to U+FE0F are kept out of the text; line breaks are allowed
    // here, unlike in the one-line field.
    edit.charFilter = L"[^\uFE00-\uFE0F]";
    edit.onChange = [this](Control::EditControl& field) {
        ItemWrite write(*this, true);
        write.update.updateTextSetting = true;
        // The text is stored before the event is sent, so the effect reads the new one.
        item->setText(field.text, field.pasted());
        sendItemChangedEvent(write.update, focusObject(), owner, *item);
    };
    edit.originOf = [this](size_t from, size_t to) { return item->origin.part(edit.text, from, to); };
    edit.keyHook = [this](int key) { return textKey(key); };
    edit.text = item->text;
    edit.updateTextLayout();
}

bool EffectItemTextControl::textKey(int virtualKey)
{
    Window::ShortcutManager* shortcuts = Window::ShortcutManager::Get();
    Undo::UndoService* undo = Undo::UndoService::Get();
    if (!shortcuts || !undo)
        return false;
    const int code = shortcuts->getCommandCode(virtualKey);
    // The two codes are handled by the item's own text undo and redo instead of the project's
    // steps. True is returned only for these; any other key, or a missing service, gives false.
    if (code == 0x405A) {
        undo->undoText(item);
        return true;
    }
    if (code == 0x605A) {
        undo->redoText(item);
        return true;
    }
    return false;
}

void EffectItemTextControl::updateValue()
{
    // This runs at every paint, so an unchanged text returns early and the layout and scroll
    // position are left alone.
    if (edit.text == item->text)
        return;
    edit.text = item->text;
    edit.updateTextLayout();
    edit.updateScroll();
    // The scroll range comes last, after the layout of the new text has been rebuilt.
    scrollBar.updateRange();
}

void EffectItemTextControl::procPaint()
{
    // Brings in a text that changed without passing through the field, as undoText() and
    // redoText() may do, before the children are drawn.
    updateValue();
    EffectItemRowControl::procPaint();
}

} // namespace Component
