/*
 * Fills caller-owned popup menus from the registered definitions. Most builders hand insertGrouped
 * a list, a function that makes each item's command and a test for the current entry;
 * insertGrouped finds or makes the sub-menu through getGroupMenu and marks the current item. The
 * change menus differ: they collect and sort the definitions themselves and add them flat, since
 * their entries share one group. Commands hold bare pointers to definitions, so a filled menu must
 * not be used after the registry's entries are gone.
 */
#include "ui/menus/menubar/definition_menus.h"

#include "core/translate_service.h"
#include "effect/effect_base.h"
#include "effect/effect_define.h"
#include "effect/effect_item_number.h"
#include "effect/effect_service.h"
#include "effect/effect_types.h"
#include "effect/movement_params.h"
#include "effect/palette.h"
#include "media/direct2d_service.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_host.h"
#include "project/model/object.h"

#include <algorithm>

namespace Menu {

namespace {

// The label as shown: its whole text through the "Effect" table.
std::wstring groupLabel(const MenuDefineBase& entry)
{
    // The path is translated as one string before it is split, so the table needs an entry for the
    // full path, and the separators that count are those in the translation.
    return Translate::translate(Translate::Table::Effect, entry.label);
}

// Marks the item and, when it sits in a sub-menu, that sub-menu's item in the
// menu being filled (one level only).
void markChecked(Window::BaseMenu& menu, Window::BaseMenu& target, Window::MenuItem& item)
{
    // The radio style is set before the check, so the mark reads as one choice among several.
    item.setRadioCheck();
    item.setCheck(true);
    // Equal handles mean the item sits directly in the menu being filled, so there is no sub-menu
    // item to mark.
    if (target.hmenu == menu.hmenu)
        return;
    const int position = menu.findSubMenu(target);
    if (position >= 0)
        Platform::Ui::setMenuItemCheck(menu.hmenu, position, true, true);
}

// The common loop: each visible entry, in order, into its group.
template <class Entry, class Make, class IsCurrent>
void insertGrouped(Window::BaseMenu& menu, const std::vector<Entry*>& list, Make make, IsCurrent isCurrent)
{
    // Lives for this call only: each build starts without knowing the groups an earlier call put
    // into the same menu.
    GroupTable groups;
    for (Entry* entry : list) {
        // Tested before the group is looked up, so a group whose entries are all hidden never
        // leaves an empty sub-menu.
        if (entry->hide)
            continue;
        Window::BaseMenu target = getGroupMenu(groupLabel(*entry), menu, groups);
        // make() runs now, but the function it returns runs only when the item is chosen;
        // isCurrent() is asked just once, during the build.
        Window::MenuItem item = target.insertName(entry->getLabel(), make(entry));
        if (isCurrent(entry))
            markChecked(menu, target, item);
    }
}

Effect::EffectService& registry()
{
    Effect::EffectService* service = Effect::EffectService::Get();
    // A missing service is an error here, not an empty menu, so callers that want to tolerate it
    // must check first.
    if (!service)
        throw std::runtime_error("Menu: no effect service.");
    return *service;
}

// The change menus: the visible definitions of the kind in the current effect's group.
void insertChangeMenu(Window::BaseMenu& menu, const std::shared_ptr<Edit::Object>& object,
                      const Effect::EffectBase* current, uint8_t kind, bool replace)
{
    if (!current)
        return;
    Effect::EffectService& effects = registry();
    std::vector<Effect::EffectDefine*> list;
    for (auto& [name, define] : effects.effects) {
        if (define.getEffectType() != kind || !mediaFits(define.getMediaType(), current->mediaType))
            continue;
        // Kind 4 has an extra condition: the definition's object media type must be 3 or 5.
        if (kind == 4 && define.getObjectMediaType() != 3 && define.getObjectMediaType() != 5)
            continue;
        // The binding is a reference, so this points at the registry's own definition and not at a
        // loop copy.
        list.push_back(&define);
    }
    // Entries with equal order keep the sequence in which the registry was walked.
    std::stable_sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->order < b->order; });
    // Throws "not found effect." for an effect without a definition.
    const std::wstring currentLabel = effects.findEffect(current->name).label;
    for (Effect::EffectDefine* define : list) {
        // Compares the raw labels, not the translated ones, and needs the whole path to match: an
        // effect in "A" does not offer those in "A\B".
        if (define->hide || define->label != currentLabel)
            continue;
        // Only a replacing change names the effect to replace; otherwise the command gets null and
        // the object alone.
        const Effect::EffectBase* after = replace ? current : nullptr;
        // The object is captured as a shared pointer and stays alive with the item, but the effect
        // is a bare pointer and must still exist when the item is chosen.
        Window::MenuItem item = menu.insertName(define->getLabel(), [define, object, after, replace] {
            Edit::EditCommand::setEffect(object, define->getName(), after, replace);
        });
        // Set on unchecked items too, so the whole list looks like one set of choices.
        item.setRadioCheck();
        item.setCheck(define->isSame(current));
    }
}

} // namespace

bool mediaFits(uint8_t definition, uint8_t requested)
{
    return Effect::mediaCompatible(definition, requested);
}

// Walks the label piece by piece, reusing or creating one menu per level. For "A\B" the first pass
// looks up "A" under root, the second looks up "A\B" and creates "B" inside "A". An empty label
// means the root itself. The result is a BaseMenu by value that stands for the same menu, as the
// handle comparison in markChecked relies on.
Window::BaseMenu getGroupMenu(const std::wstring& label, Window::BaseMenu& root, GroupTable& groups)
{
    if (label.empty())
        return root;
    Window::BaseMenu current = root;
    std::wstring path;
    size_t start = 0;
    while (true) {
        const size_t end = label.find(L'\\', start);
        const std::wstring piece = label.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // The start test covers a label with an empty first piece: "\B" gets the key "\B" and not
        // "B", so it stays apart from a top-level "B".
        if (!path.empty() || start > 0)
            path += L'\\';
        path += piece;
        // The key is the whole path so far, so "A\X" and "B\X" get separate sub-menus although
        // both are titled "X".
        auto found = groups.find(path);
        if (found == groups.end())
            found = groups.emplace(path, Window::BaseMenu(current, piece.c_str())).first;
        current = found->second;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return current;
}

void insertObjectMenu(Window::BaseMenu& menu, int layer, int frame, uint8_t selector)
{
    insertGrouped(
        menu, registry().getEffectMenuList(selector, 0, 0),
        [layer, frame](Effect::EffectMenuDefine* entry) -> std::function<void()> {
            // Aliases share the list with effects but are loaded from their file, so the type is
            // tested first. Path and name are read when the item is chosen, not now.
            if (auto* alias = dynamic_cast<Effect::AliasDefine*>(entry))
                return [alias, layer, frame] {
                    Edit::EditCommand::loadObjectAlias(alias->getFilePath().c_str(), layer, frame);
                };
            return [entry, layer, frame] { Edit::EditCommand::createObject(entry->getName(), layer, frame); };
        },
        [](Effect::EffectMenuDefine*) { return false; });
}

void insertEffectMenu(Window::BaseMenu& menu, const std::shared_ptr<Edit::Object>& object, uint8_t selector,
                      uint8_t media, const Effect::EffectBase* after)
{
    // The current effect: the input (selector 1) or the output behind it (selector 2).
    const Effect::EffectBase* current = nullptr;
    // With no object, no effects or a first effect that is not an input, current stays null and
    // nothing is checked.
    if (object && !object->effects.empty()) {
        const Effect::EffectBase* first = object->effects[0].get();
        const bool inputFirst = first && first->effectType == 1;
        // For effects [input, output, filter], selector 1 picks index 0 and selector 2 picks index
        // 1. With another selector no item is checked.
        if (selector == 1 && inputFirst)
            current = first;
        else if (selector == 2 && inputFirst && object->effects.size() > 1)
            current = object->effects[1].get();
    }
    insertGrouped(
        menu, registry().getEffectMenuList(selector, media, 0),
        [object, after](Effect::EffectMenuDefine* entry) -> std::function<void()> {
            if (auto* alias = dynamic_cast<Effect::AliasDefine*>(entry))
                return [alias, after] {
                    Edit::EditCommand::loadEffectAlias(alias->getFilePath().c_str(), after, false);
                };
            return [entry, object, after] { Edit::EditCommand::setEffect(object, entry->getName(), after, false); };
        },
        [current](Effect::EffectMenuDefine* entry) { return current && entry->isSame(current); });
}

void insertFilterChangeMenu(Window::BaseMenu& menu, const std::shared_ptr<Edit::Object>& object,
                            const Effect::EffectBase* current)
{
    insertChangeMenu(menu, object, current, 3, true);
}

void insertInputChangeMenu(Window::BaseMenu& menu, const std::shared_ptr<Edit::Object>& object,
                           const Effect::EffectBase* current)
{
    insertChangeMenu(menu, object, current, 1, false);
}

void insertControlChangeMenu(Window::BaseMenu& menu, const std::shared_ptr<Edit::Object>& object,
                             const Effect::EffectBase* current)
{
    insertChangeMenu(menu, object, current, 4, false);
}

void insertMovementMenu(Window::BaseMenu& menu, const std::shared_ptr<Edit::Object>& object,
                        Effect::EffectItemNumber* item)
{
    // Checked before the registry is asked for, so a missing item leaves the menu as it was and
    // cannot raise the missing-service error.
    if (!item)
        return;
    insertGrouped(
        menu, registry().getMovementList(item->movementFilter),
        [object, item](Effect::MovementDefine* entry) -> std::function<void()> {
            // The item is a bare pointer beside the shared object, so it must still be there when
            // the command runs.
            return [object, item, entry] { Edit::EditCommand::setMovement(object, item, entry->getName()); };
        },
        [item](Effect::MovementDefine* entry) { return entry->movement.get() == item->movement; });
}

void insertMovementParamsMenu(Window::BaseMenu& menu)
{
    insertGrouped(
        menu, registry().movementParams.getMovementParamsList(),
        [](Effect::MovementParamsDefine* entry) -> std::function<void()> {
            return [entry] { Edit::SettingHost::get().applyParams(entry->params); };
        },
        [](Effect::MovementParamsDefine*) { return false; });
}

void insertPresetColorMenu(Window::BaseMenu& menu, std::function<void(Effect::PresetColorDefine*)> callback)
{
    insertGrouped(
        menu, registry().palette.getPresetColorList(),
        [callback](Effect::PresetColorDefine* entry) -> std::function<void()> {
            // Each item keeps its own copy of the callback, so the caller's function need not
            // outlive this call; whatever it refers to must.
            return [callback, entry] { callback(entry); };
        },
        [](Effect::PresetColorDefine*) { return false; });
}

void insertFontMenu(Window::BaseMenu& menu, std::function<void(Media::FontDefine*)> callback,
                    const std::wstring& current)
{
    Media::Direct2DService* fonts = Media::Direct2DService::Get();
    // No font service leaves the menu as it was, unlike the registry-based builders, which throw.
    if (!fonts)
        return;
    insertGrouped(
        menu, fonts->getFontList(),
        [callback](Media::FontDefine* entry) -> std::function<void()> {
            return [callback, entry] { callback(entry); };
        },
        [&current](Media::FontDefine* entry) { return current == entry->getName(); });
}

} // namespace Menu
