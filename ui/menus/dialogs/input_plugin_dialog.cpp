/*
 * Edits the readers' order and extensions on list lines that hold their own copies, and writes
 * them back only after OK. show() builds one line per reader, the context menu commands act on the
 * line in list->contextItem, and apply() then turns line order into priorities. Extension text
 * passes through filterExt when it is loaded, edited or reset. A reader's own settings window is
 * the exception: it opens at once, independent of OK.
 */
#include "ui/menus/dialogs/input_plugin_dialog.h"

#include "core/expressions.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "io/input/input_plugin.h"
#include "io/input/input_service.h"
#include "platform/ui/message.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "render/cache/cache_service.h"
#include "render/cache/waveform_cache.h"
#include "ui/menus/dialogs/dialog_item.h"

#include <optional>

namespace Dialog {

namespace {
// The comma goes before every entry but the first: "mp4" and "avi" give "mp4,avi", and an empty
// list gives an empty string.
std::wstring joinExt(const std::vector<std::wstring>& list)
{
    std::wstring joined;
    for (size_t i = 0; i < list.size(); ++i)
        joined += (i ? L"," : L"") + list[i];
    return joined;
}
} // namespace

// ---- line ----

InputPluginDialog::InputPluginItem::InputPluginItem(Plugin::InputPlugin* plugin)
    : name(Translate::translate(Translate::Table::Menu, plugin->name)),
      ext(filterExt(joinExt(plugin->getExtList()), false)), plugin(plugin)
{
}

const wchar_t* InputPluginDialog::InputPluginItem::getText(int column)
{
    return column == 0 ? name.c_str() : column == 1 ? ext.c_str() : L"";
}

// A failed cast leaves text null, so another kind of editor or column is ignored.
void InputPluginDialog::InputPluginItem::beginEdit(int column, DialogItem* editor)
{
    if (auto* text = dynamic_cast<DialogItemText*>(editor); text && column == 1)
        text->value = ext;
}

void InputPluginDialog::InputPluginItem::endEdit(int column, DialogItem* editor)
{
    auto* text = dynamic_cast<DialogItemText*>(editor);
    if (!text || column != 1)
        return;
    // Typed text is filtered and lower-cased. If nothing survives, the line falls back on the
    // extensions of the reader's file filter.
    ext = filterExt(text->value, true);
    if (ext.empty())
        resetExt();
}

void InputPluginDialog::InputPluginItem::resetExt()
{
    ext = defaultExt(*plugin);
}

// ---- rules ----

std::wstring InputPluginDialog::filterExt(const std::wstring& text, bool lower)
{
    // The expression judges one character at a time, so refused characters drop out and the rest
    // close up. The array has no terminator, which is why its end is passed. Lower-casing covers A
    // to Z only, and comes after the match.
    const std::wregex& allowed = System::Expressions::inputPluginCharacter();
    std::wstring kept;
    for (wchar_t c : text) {
        const wchar_t one[] = {c};
        if (!std::regex_match(one, one + 1, allowed))
            continue;
        kept.push_back(lower && c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c);
    }
    return kept;
}

std::wstring InputPluginDialog::defaultExt(const Plugin::InputPlugin& plugin)
{
    return filterExt(joinExt(System::FileName::getFilterExtensionList(plugin.fileFilter)), true);
}

// ---- dialog ----

InputPluginDialog::InputPluginDialog(std::wstring caption) : DialogTemplate(std::move(caption), "InputPluginDialog") {}

bool InputPluginDialog::show()
{
    Plugin::InputService* input = Plugin::InputService::Get();
    // Without the input service there is nothing to list, and the caller gets the same false as
    // for Cancel.
    if (!input)
        return false;
    // Queued waveform builds end early, so that none holds a file while the
    // user decides which reader opens it.
    Cache::CacheService* caches = Cache::CacheService::Get();
    if (caches && caches->waveformCache)
        caches->waveformCache->drain();

    items.clear();
    list = addItem<DialogItemListView<InputPluginItem>>(ListHeight, true);
    list->addColumn(L"プラグイン(優先順位)", 300);
    auto editor = std::make_unique<DialogItemText>(L"", L"");
    // Enter commits the cell; the dialog stays open (its OK button ignores Enter).
    editor->messageHook = [this](ControlHandle, const DialogEvent& event) {
        if (event.kind == DialogEvent::KeyUp && event.key == Platform::Ui::Key::Return)
            list->submit();
        return false;
    };
    // Only this column is given an editor; the name column has none.
    list->addColumn(L"拡張子", 400, std::move(editor));
    // Lines start in the service's order and keep plain pointers, so the readers must outlive the
    // list.
    for (const auto& reader : input->readers)
        list->rows.push_back(std::make_unique<InputPluginItem>(reader.get()));

    Window::PopupMenu& menu = list->contextMenu;
    menu.insertItem(L"先頭に移動", [this] { moveToTop(); });
    menu.insertItem(L"最後に移動", [this] { moveToBottom(); });
    menu.insertSeparator();
    menu.insertItem(L"拡張子を標準に戻す", [this] { resetExtToDefault(); });
    menu.insertSeparator();
    // SettingItem is this entry's position with separators counted: the moves are 0 and 1, then
    // separator 2, reset 3, separator 4 and this one 5.
    Window::MenuItem setting = menu.insertItem(L"プラグインの設定", [this] { showPluginSetting(); });
    // Runs before the menu opens and enables the settings entry only for a reader with that
    // capability. The lambda is mutable because its copy of the menu item is changed.
    list->beforeContextMenu = [this, setting]() mutable {
        if (auto* line = dynamic_cast<InputPluginItem*>(list->contextItem))
            setting.setEnable((line->plugin->capability & Plugin::InputPlugin::CapabilitySetting) != 0);
    };

    if (!create(MinWidth))
        return false;
    apply();
    return true;
}

// The order matters: readers get their new priorities and extensions first, then the caches are
// emptied, and the extension lists are rebuilt last from the new state.
void InputPluginDialog::apply()
{
    Plugin::InputService* input = Plugin::InputService::Get();
    // Numbering runs from the top line down, starting at 0, so the third line gets priority 2.
    int priority = 0;
    for (InputPluginItem* line : list->getItemViewList()) {
        line->plugin->priority = priority++;
        line->plugin->setExtList(line->ext);
        System::Log::info("Dialog::InputPluginDialog::show", L"[%s] priority %d ext [%s]", line->plugin->name.c_str(),
                          line->plugin->priority, line->ext.c_str());
    }

    // One transaction: its end refreshes the settings window, its sub-windows
    // and every view that listens for edits.
    std::optional<Edit::UpdateSection> update;
    // The optional is declared outside this block, so the section stays open until apply() returns
    // and its refresh follows the cache clearing below. Without an edit service that refresh is
    // skipped.
    if (Edit::EditService* edit = Edit::EditService::Get()) {
        update.emplace(*edit);
        update->updateSettingList = true;
        update->updateTimeSetting = true;
        update->updateColorSetting = true;
        update->updateTextSetting = true;
        update->notifyEdit = true;
    }
    // The caches empty without waiting for the loads under way (the edit
    // holds the project): what those read with the old order is not kept.
    if (Cache::CacheService* caches = Cache::CacheService::Get())
        caches->discardAll();
    if (input) {
        // Closes the open files and moves the media generation on, so every
        // media object reads its file's information again.
        input->clearFileCache();
        input->updateExtTypeList();
    }
}

void InputPluginDialog::moveToTop()
{
    if (list->contextItem)
        list->moveItem(list->getItemLine(list->contextItem), 0);
}

void InputPluginDialog::moveToBottom()
{
    // The target is the last index, so with four lines it is 3. A context item implies at least
    // one line, so the index is not negative.
    if (list->contextItem)
        list->moveItem(list->getItemLine(list->contextItem), list->getLineCount() - 1);
}

void InputPluginDialog::resetExtToDefault()
{
    auto* line = dynamic_cast<InputPluginItem*>(list->contextItem);
    if (!line)
        return;
    // Changes only the line's copy and redraws it; the reader itself gets the text in apply().
    line->resetExt();
    list->update();
}

void InputPluginDialog::showPluginSetting()
{
    auto* line = dynamic_cast<InputPluginItem*>(list->contextItem);
    // The capability is tested again because this method is public and can be called without the
    // menu's disabled entry in the way.
    if (line && (line->plugin->capability & Plugin::InputPlugin::CapabilitySetting))
        line->plugin->showSetting(list->hwnd);
}

} // namespace Dialog
