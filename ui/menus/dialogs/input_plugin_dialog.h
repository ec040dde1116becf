#pragma once
// Media readers: every reader of the input service in priority order, with
// the file extensions it handles. The user drags readers (or moves them from
// the context menu) to change their priorities, edits or resets their
// extensions and opens a reader's own settings. OK stores priorities and
// extensions, empties the media caches and the open-file cache so that files
// are opened again by the reader now in charge, and rebuilds the extension
// lists; Cancel stores nothing.
#include "ui/menus/dialogs/dialog_list_view.h"
#include "ui/menus/dialogs/dialog_template.h"

#include <string>

namespace Plugin {
class InputPlugin;
}

namespace Dialog {

class InputPluginDialog : public DialogTemplate {
public:
    class InputPluginItem : public DialogItemListViewBase::Item {
    public:
        explicit InputPluginItem(Plugin::InputPlugin* plugin);
        const wchar_t* getText(int column) override;
        // The extension column with a text editor only.
        void beginEdit(int column, DialogItem* editor) override;
        void endEdit(int column, DialogItem* editor) override;
        // The extensions the reader's file filter lists.
        void resetExt();

        std::wstring name; // through the "Menu" table
        std::wstring ext;  // comma-separated
        Plugin::InputPlugin* plugin;
    };

    explicit InputPluginDialog(std::wstring caption = L"入力プラグインの設定");

    // Whether OK closed it (and the readers' settings were applied).
    bool show();

    // The context menu's commands, on the line under the pointer (none: nothing).
    void moveToTop();
    void moveToBottom();
    void resetExtToDefault();
    void showPluginSetting();

    // Keeps the characters of an extension text that the field allows
    // (System::Expressions::inputPluginCharacter), lower-cased when asked.
    static std::wstring filterExt(const std::wstring& text, bool lower);
    // The reader's filter's extensions joined with ",".
    static std::wstring defaultExt(const Plugin::InputPlugin& plugin);

    DialogItemListView<InputPluginItem>* list = nullptr; // once shown

    static constexpr int ListHeight = 400;
    static constexpr int MinWidth = 700;
    static constexpr int SettingItem = 5; // "プラグインの設定" in the context menu

private:
    void apply();
};

} // namespace Dialog
