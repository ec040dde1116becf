/*
 * Turns definitions taken from the effect and font services into editable list lines, and writes
 * order, label and visibility back once the dialog is accepted. MenuDefineDialogBase::show()
 * drives this: the subclass's createLines fills the rows, then the label editor and context menu
 * are wired and create runs the dialog. Until create returns true, edits live in the
 * MenuDefineLine copies alone. The move commands reorder the list view, and the final numbering
 * reads that same view order.
 */
#include "ui/menus/dialogs/menu_define_dialog.h"

#include "effect/effect_define.h"
#include "effect/effect_service.h"
#include "effect/palette.h"
#include "media/direct2d_service.h"
#include "media/font_manager.h"

#include <algorithm>
#include <unordered_set>

namespace Dialog {

// ---- line ----

MenuDefineLine::MenuDefineLine(Menu::MenuDefineBase* define)
    : name(define->getLabel()), label(define->label), shown(define->hide == 0), base(define)
{
}

const wchar_t* MenuDefineLine::getText(int column)
{
    if (column == 1) {
        // Rebuilt per call so an edited label shows up, and kept in a member because the returned
        // pointer must outlive this call. It stays valid until column 1 of this line is asked for
        // again.
        shownLabel = shownEffectLabel(label);
        return shownLabel.c_str();
    }
    return column == 0 ? name.c_str() : L"";
}

void MenuDefineLine::beginEdit(int column, DialogItem* editor)
{
    if (auto* combo = dynamic_cast<DialogItemComboBox*>(editor); combo && column == 1)
        combo->value = shownEffectLabel(label);
}

void MenuDefineLine::endEdit(int column, DialogItem* editor)
{
    // The combo box holds the shown form, so it is mapped back to a stored label here, the reverse
    // of beginEdit. A line without labelsInUse passes an empty list.
    if (auto* combo = dynamic_cast<DialogItemComboBox*>(editor); combo && column == 1)
        label = effectLabelOf(combo->value, labelsInUse ? *labelsInUse : std::vector<std::wstring>{});
}

// ---- dialog ----

bool MenuDefineDialogBase::show()
{
    list = addItem<DialogItemListView<MenuDefineLine>>(ListHeight, true);
    list->addColumn(L"項目(表示順)", 400);
    auto editor = std::make_unique<DialogItemNameFolderComboBox>(L"", L"");
    DialogItemNameFolderComboBox* labelEditor = editor.get();
    list->addColumn(L"ラベル", 240, std::move(editor));
    list->checkboxes = true;
    createLines(list->rows);
    // Collects the distinct labels in order of first appearance, the empty one included: A, B, A
    // gives A, B. The lines point at this member, so it must outlive their edits; labels typed
    // later are not added to it.
    labels.clear();
    for (MenuDefineLine* line : list->getItemList()) {
        if (std::find(labels.begin(), labels.end(), line->label) == labels.end())
            labels.push_back(line->label);
        line->labelsInUse = &labels;
    }
    // The drop-down offers every label in use (as edited so far), once each, as they show.
    labelEditor->choiceProvider = [this](std::vector<std::wstring>& choices) {
        choices.clear();
        std::unordered_set<std::wstring> seen;
        for (MenuDefineLine* line : list->getItemList())
            if (!line->label.empty() && seen.insert(line->label).second)
                choices.push_back(shownEffectLabel(line->label));
    };

    Window::PopupMenu& menu = list->contextMenu;
    menu.insertItem(L"先頭に移動", [this] { moveToTop(); });
    menu.insertItem(L"最後に移動", [this] { moveToBottom(); });
    menu.insertSeparator();
    menu.insertItem(L"同じラベルの項目を全て先頭に移動", [this] { moveSameLabelToTop(); });
    menu.insertItem(L"同じラベルの項目を全て最後に移動", [this] { moveSameLabelToBottom(); });
    menu.insertSeparator();
    menu.insertItem(L"全ての項目をラベルのグループで纏める", [this] { groupByLabel(); });
    menu.insertSeparator();
    menu.insertItem(L"全ての項目の表示を有効にする", [this] { showAll(true); });
    menu.insertItem(L"全ての項目の表示を無効にする", [this] { showAll(false); });

    if (!create(MinWidth))
        return false;
    // Numbers follow the view order, not getItemList: lines shown as C, A, B get 0, 1, 2 in that
    // order.
    int order = 0;
    for (MenuDefineLine* line : list->getItemViewList()) {
        line->base->order = order++;
        line->base->label = line->label;
        line->base->hide = line->shown ? 0 : 1;
    }
    return true;
}

std::vector<MenuDefineLine*> MenuDefineDialogBase::shownLines()
{
    return list->getItemViewList();
}

void MenuDefineDialogBase::moveToTop()
{
    if (list->contextItem)
        list->moveItem(list->getItemLine(list->contextItem), 0);
}

void MenuDefineDialogBase::moveToBottom()
{
    if (list->contextItem)
        list->moveItem(list->getItemLine(list->contextItem), list->getLineCount() - 1);
}

void MenuDefineDialogBase::moveSameLabelToTop()
{
    auto* context = dynamic_cast<MenuDefineLine*>(list->contextItem);
    if (!context)
        return;
    const std::wstring label = context->label;
    // The loop runs over a separate vector, so the moves do not disturb it, while getItemLine
    // looks up each current index again. Going front to back keeps the matches in order: A1 B1 A2
    // B2 with label B becomes B1 A1 A2 B2, then B1 B2 A1 A2.
    int position = 0;
    for (MenuDefineLine* line : shownLines())
        if (line->label == label)
            list->moveItem(list->getItemLine(line), position++);
}

void MenuDefineDialogBase::moveSameLabelToBottom()
{
    auto* context = dynamic_cast<MenuDefineLine*>(list->contextItem);
    if (!context)
        return;
    const std::wstring label = context->label;
    const std::vector<MenuDefineLine*> lines = shownLines();
    // Fills from the back so the matches keep their order: A1 B1 A2 B2 with label A puts A2 at 3,
    // then A1 at 2, giving B1 B2 A1 A2.
    int position = int(lines.size()) - 1;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if ((*it)->label == label)
            list->moveItem(list->getItemLine(*it), position--);
}

void MenuDefineDialogBase::groupByLabel()
{
    // The line under the pointer only enables the command; its label plays no part in the
    // grouping.
    if (!list->contextItem)
        return;
    const std::vector<MenuDefineLine*> lines = shownLines();
    // Groups follow first appearance and keep their inner order: B1 A1 B2 A2 becomes B1 B2 A1 A2.
    // This local hides the member of the same name, which endEdit still needs unchanged.
    std::vector<std::wstring> labels;
    std::unordered_set<std::wstring> seen;
    for (MenuDefineLine* line : lines)
        if (seen.insert(line->label).second)
            labels.push_back(line->label);
    int position = 0;
    for (const std::wstring& label : labels)
        for (MenuDefineLine* line : lines)
            if (line->label == label)
                list->moveItem(list->getItemLine(line), position++);
}

void MenuDefineDialogBase::showAll(bool shown)
{
    for (auto& row : list->rows)
        list->setItemCheck(row.get(), shown);
}

// ---- the five dialogs ----

EffectMenuDialog::EffectMenuDialog(std::wstring caption)
    : MenuDefineDialog(std::move(caption), "EffectMenuDialog")
{
}

void EffectMenuDialog::createLines(std::vector<std::unique_ptr<DialogItemListViewBase::Item>>& lines)
{
    Effect::EffectService* service = Effect::EffectService::Get();
    if (!service)
        return;
    // The lines will hold these addresses, so the service's effects and aliases must stay in place
    // while the dialog is open. Both kinds are merged before sorting so that they share one order.
    std::vector<Effect::EffectMenuDefine*> defines;
    for (auto& [name, define] : service->effects)
        defines.push_back(&define);
    for (auto& alias : service->aliases)
        defines.push_back(alias.get());
    Effect::sortByOrder(defines);
    addLines(lines, defines);
}

MovementMenuDialog::MovementMenuDialog(std::wstring caption)
    : MenuDefineDialog(std::move(caption), "MovementMenuDialog")
{
}

void MovementMenuDialog::createLines(std::vector<std::unique_ptr<DialogItemListViewBase::Item>>& lines)
{
    // The list is used in the order the service returns it. Without the service no line is added,
    // and show() still goes on with an empty list.
    if (Effect::EffectService* service = Effect::EffectService::Get())
        addLines(lines, service->getMovementList({}));
}

MovementParamsMenuDialog::MovementParamsMenuDialog(std::wstring caption)
    : MenuDefineDialog(std::move(caption), "MovementParamsMenuDialog")
{
}

void MovementParamsMenuDialog::createLines(std::vector<std::unique_ptr<DialogItemListViewBase::Item>>& lines)
{
    if (Effect::EffectService* service = Effect::EffectService::Get())
        addLines(lines, service->movementParams.getMovementParamsList());
}

PresetColorMenuDialog::PresetColorMenuDialog(std::wstring caption)
    : MenuDefineDialog(std::move(caption), "PresetColorMenuDialog")
{
}

void PresetColorMenuDialog::createLines(std::vector<std::unique_ptr<DialogItemListViewBase::Item>>& lines)
{
    if (Effect::EffectService* service = Effect::EffectService::Get())
        addLines(lines, service->palette.getPresetColorList());
}

FontMenuDialog::FontMenuDialog(std::wstring caption) : MenuDefineDialog(std::move(caption), "FontMenuDialog") {}

void FontMenuDialog::createLines(std::vector<std::unique_ptr<DialogItemListViewBase::Item>>& lines)
{
    if (Media::Direct2DService* fonts = Media::Direct2DService::Get())
        addLines(lines, fonts->getFontList());
}

} // namespace Dialog
