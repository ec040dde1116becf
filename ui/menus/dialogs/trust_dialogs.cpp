/*
 * Builds the warning boxes that ask a yes or no question about a named module or file. The three
 * show() methods differ only in their texts and in whether the yes button can take the focus; each
 * passes a Question to ask(), which lays out the items, runs the dialog and returns its result.
 * Nothing is remembered here, so acting on the answer is left to the caller.
 */
#include "ui/menus/dialogs/trust_dialogs.h"

#include "ui/menus/dialogs/dialog_item.h"

namespace Dialog {

namespace {
// The box every trust question is: the warning line with its icon, the
// framed, bold name under it, three lines of explanation and the two buttons.
struct Question {
    // The texts are plain pointers and are not copied here, so they must last until ask() returns;
    // the string literals used below do.
    const wchar_t* warning;
    const wchar_t* lines[3];
    const wchar_t* yes;
    const wchar_t* no;
    bool yesTakesFocus;
};

bool ask(DialogTemplate& dialog, const Question& question, const std::wstring& name)
{
    // Starts from an empty box, so a second show() on the same object does not stack two
    // questions.
    dialog.items.clear();
    auto* notice = dialog.addItem<DialogItemStatic>(question.warning);
    notice->icon = Platform::Ui::DialogIcon::Warning;
    dialog.addItem<DialogItemMargin>(4);
    auto* file = dialog.addItem<DialogItemStatic>(name);
    file->style = Platform::Ui::ControlStyle::Border;
    file->bold = true;
    dialog.addItem<DialogItemMargin>(8);
    for (const wchar_t* line : question.lines)
        dialog.addItem<DialogItemStatic>(line);
    dialog.addItem<DialogItemMargin>(8);
    // The focus flag must be set before create runs the dialog.
    dialog.addItem<DialogItemConfirmButton>(question.yes, question.no)->takesFocus = question.yesTakesFocus;
    dialog.buttonMode = 3;
    return dialog.create(0);
}
} // namespace

ConfirmTrustModule::ConfirmTrustModule() : DialogTemplate(L"スクリプト・プラグインの追加", "ConfirmTrustModule") {}

bool ConfirmTrustModule::show(const std::wstring& path)
{
    // The last value keeps the focus off the yes button, unlike in the two dialogs below, where
    // the keyboard can reach it.
    return ask(*this,
               {L"下記のプラグインまたはスクリプトのファイルが追加されています",
                {L"プラグインやスクリプトは有用ですがマルウェア等のプログラムが含まれるリスクがあります",
                 L"信頼できる開発元から提供されていることを確認して使用してください",
                 L"※使用しない場合はファイルを削除してください"},
                L"このプラグイン・スクリプトを信頼して使用する", L"使用しない", false},
               path);
}

ConfirmEndedModule::ConfirmEndedModule() : DialogTemplate(L"アプリケーションを終了させたプラグイン", "ConfirmEndedModule") {}

bool ConfirmEndedModule::show(const std::wstring& name)
{
    return ask(*this,
               {L"下記のプラグインは前回アプリケーションを異常終了させました",
                {L"使用するとまた異常終了し、編集中のデータが失われる可能性があります",
                 L"異常終了の前のプロジェクトはバックアップから開けます",
                 L"※使用しない場合、このプラグインは次回の起動時にも確認されます"},
                L"このプラグインを再び使用する", L"使用しない", true},
               name);
}

ConfirmTrustFile::ConfirmTrustFile() : DialogTemplate(L"スクリプトを含むファイル", "ConfirmTrustFile") {}

bool ConfirmTrustFile::show(const std::wstring& path)
{
    return ask(*this,
               {L"下記のファイルにはスクリプトが含まれています",
                {L"スクリプトはこのアプリケーションと同じ権限で動き、ファイルの読み書きなども行えます",
                 L"信頼できる作成元のファイルであることを確認してから実行してください",
                 L"※実行しない場合もファイルは読み込まれますが、スクリプトは動きません"},
                L"このファイルのスクリプトを実行する", L"実行しない", true},
               path);
}

} // namespace Dialog
