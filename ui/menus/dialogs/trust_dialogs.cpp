#include "ui/menus/dialogs/trust_dialogs.h"

#include "ui/menus/dialogs/dialog_item.h"

namespace Dialog {

namespace {
// The warning line with its icon and the framed, bold name under it.
void addWarning(DialogTemplate& dialog, const wchar_t* warning, const std::wstring& name)
{
    auto* notice = dialog.addItem<DialogItemStatic>(warning);
    notice->icon = Platform::Ui::DialogIcon::Warning;
    dialog.addItem<DialogItemMargin>(4);
    auto* file = dialog.addItem<DialogItemStatic>(name);
    file->style = Platform::Ui::ControlStyle::Border;
    file->bold = true;
    dialog.addItem<DialogItemMargin>(8);
}
} // namespace

ConfirmTrustModule::ConfirmTrustModule() : DialogTemplate(L"スクリプト・プラグインの追加", "ConfirmTrustModule") {}

bool ConfirmTrustModule::show(const std::wstring& path)
{
    items.clear();
    addWarning(*this, L"下記のプラグインまたはスクリプトのファイルが追加されています", path);
    addItem<DialogItemStatic>(L"プラグインやスクリプトは有用ですがマルウェア等のプログラムが含まれるリスクがあります");
    addItem<DialogItemStatic>(L"信頼できる開発元から提供されていることを確認して使用してください");
    addItem<DialogItemStatic>(L"※使用しない場合はファイルを削除してください");
    addItem<DialogItemMargin>(8);
    addItem<DialogItemConfirmButton>(L"このプラグイン・スクリプトを信頼して使用する", L"使用しない");
    buttonMode = 3;
    return create(0);
}

ConfirmEndedModule::ConfirmEndedModule() : DialogTemplate(L"アプリケーションを終了させたプラグイン", "ConfirmEndedModule") {}

bool ConfirmEndedModule::show(const std::wstring& name)
{
    items.clear();
    addWarning(*this, L"下記のプラグインは前回アプリケーションを異常終了させました", name);
    addItem<DialogItemStatic>(L"使用するとまた異常終了し、編集中のデータが失われる可能性があります");
    addItem<DialogItemStatic>(L"異常終了の前のプロジェクトはバックアップから開けます");
    addItem<DialogItemStatic>(L"※使用しない場合、このプラグインは次回の起動時にも確認されます");
    addItem<DialogItemMargin>(8);
    addItem<DialogItemConfirmButton>(L"このプラグインを再び使用する", L"使用しない")->takesFocus = true;
    buttonMode = 3;
    return create(0);
}

ConfirmTrustFile::ConfirmTrustFile() : DialogTemplate(L"スクリプトを含むファイル", "ConfirmTrustFile") {}

bool ConfirmTrustFile::show(const std::wstring& path)
{
    items.clear();
    addWarning(*this, L"下記のファイルにはスクリプトが含まれています", path);
    addItem<DialogItemStatic>(L"スクリプトはこのアプリケーションと同じ権限で動き、ファイルの読み書きなども行えます");
    addItem<DialogItemStatic>(L"信頼できる作成元のファイルであることを確認してから実行してください");
    addItem<DialogItemStatic>(L"※実行しない場合もファイルは読み込まれますが、スクリプトは動きません");
    addItem<DialogItemMargin>(8);
    addItem<DialogItemConfirmButton>(L"このファイルのスクリプトを実行する", L"実行しない")->takesFocus = true;
    buttonMode = 3;
    return create(0);
}

} // namespace Dialog
