/*
 * Keeps each menu as a plain tree of entries and builds toolkit menus from it when one has to
 * show. The editing calls reach an entry by position through at() or by command id through
 * findCommand() and change only the stored entry, so a toolkit menu already filled keeps its old
 * look until fillToolkitMenu() runs on it again. trackPopupMenu() fills a fresh menu on each call
 * and reads the chosen id back from the action. A null handle counts as no menu.
 */
#include "platform/ui/menu.h"

#include "platform/ui/person.h"
#include "platform/ui/shown_text.h"
#include "platform/ui/surface_qt.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>

#include <vector>

namespace Platform::Ui {

// Entries are stored by value, so a pointer from at() or findCommand() is good only until the next
// insert or erase in that menu.
struct NativeMenu {
    std::vector<MenuEntry> items;
};

namespace {
MenuEntry* findCommand(MenuHandle menu, int id)
{
    if (!menu)
        return nullptr;
    for (MenuEntry& entry : menu->items) {
        // Ids default to 0, so without the first two tests a search for 0 could stop at a
        // separator or a sub-menu's own entry.
        if (!entry.separator && !entry.subMenu && entry.id == id)
            return &entry;
        if (MenuEntry* inner = findCommand(entry.subMenu, id))
            return inner;
    }
    return nullptr;
}

MenuEntry* at(MenuHandle menu, int position)
{
    if (!menu || position < 0 || position >= int(menu->items.size()))
        return nullptr;
    return &menu->items[size_t(position)];
}
} // namespace

MenuHandle createMenu()
{
    return new NativeMenu();
}

void destroyMenu(MenuHandle menu)
{
    if (!menu)
        return;
    // Sub-menus go first, while their handles can still be read. A sub-menu may hang from one
    // entry only, since it is deleted through that entry.
    for (MenuEntry& entry : menu->items)
        destroyMenu(entry.subMenu);
    delete menu;
}

int menuItemCount(MenuHandle menu)
{
    return menu ? int(menu->items.size()) : -1;
}

bool insertMenuItem(MenuHandle menu, int position, const MenuEntry& entry)
{
    // With 3 items, position 3 still appends and 4 is refused. After a refusal the caller still
    // owns entry.subMenu.
    if (!menu || position > int(menu->items.size()))
        return false;
    if (position < 0)
        menu->items.push_back(entry);
    else
        menu->items.insert(menu->items.begin() + position, entry);
    return true;
}

bool deleteMenuItem(MenuHandle menu, int position)
{
    MenuEntry* entry = at(menu, position);
    if (!entry)
        return false;
    // The entry holds the handle, so the sub-menu is destroyed before erase() drops it. Later
    // items then move down one position.
    destroyMenu(entry->subMenu);
    menu->items.erase(menu->items.begin() + position);
    return true;
}

bool getMenuItem(MenuHandle menu, int position, MenuEntry& out)
{
    const MenuEntry* entry = at(menu, position);
    if (!entry)
        return false;
    // The copy's subMenu is still the menu's own, not for the caller to destroy.
    out = *entry;
    return true;
}

bool setMenuItemEnabled(MenuHandle menu, int position, bool enabled)
{
    MenuEntry* entry = at(menu, position);
    if (entry)
        entry->enabled = enabled;
    return entry;
}

bool setMenuItemCheck(MenuHandle menu, int position, bool checked, bool radio)
{
    MenuEntry* entry = at(menu, position);
    if (entry) {
        entry->checked = checked;
        entry->radio = radio;
    }
    return entry;
}

bool setMenuItemText(MenuHandle menu, int position, const std::wstring& text)
{
    MenuEntry* entry = at(menu, position);
    if (entry)
        entry->text = text;
    return entry;
}

bool enableMenuCommand(MenuHandle menu, int id, bool enabled)
{
    MenuEntry* entry = findCommand(menu, id);
    if (entry)
        entry->enabled = enabled;
    return entry;
}

bool checkMenuCommand(MenuHandle menu, int id, bool checked)
{
    MenuEntry* entry = findCommand(menu, id);
    if (entry)
        entry->checked = checked;
    return entry;
}

bool setMenuCommandRadio(MenuHandle menu, int id)
{
    MenuEntry* entry = findCommand(menu, id);
    if (entry)
        entry->radio = true;
    // This only turns the radio mark on; setMenuItemCheck() can turn it off again.
    return entry;
}

bool setMenuCommandText(MenuHandle menu, int id, const std::wstring& text)
{
    MenuEntry* entry = findCommand(menu, id);
    if (entry)
        entry->text = text;
    return entry;
}

bool getMenuCommandText(MenuHandle menu, int id, std::wstring& text)
{
    const MenuEntry* entry = findCommand(menu, id);
    if (entry)
        text = entry->text;
    return entry;
}

namespace {
// A check mark (a radio mark in a radio group) on the item when its entry asks for one.
void showCheck(QAction& action, const MenuEntry& entry, QActionGroup*& radios, QMenu& owner)
{
    // The group is made at the first radio entry and shared by the others of the same menu level,
    // where the toolkit lets one be checked at a time.
    if (entry.radio) {
        if (!radios)
            radios = new QActionGroup(&owner);
        action.setActionGroup(radios);
    }
    // A radio entry is checkable even when unchecked, while a plain unchecked entry stays an
    // ordinary item.
    if (entry.checked || entry.radio) {
        action.setCheckable(true);
        action.setChecked(entry.checked);
    }
}
} // namespace

void fillToolkitMenu(QMenu& target, NativeMenu* menu)
{
    // The sub-menus and radio groups of the last filling go with it: clear()
    // removes their items only.
    for (QObject* child : target.children())
        if (qobject_cast<QMenu*>(child) || qobject_cast<QActionGroup*>(child))
            child->deleteLater();
    target.clear();
    if (!menu)
        return;
    QActionGroup* radios = nullptr;
    for (const MenuEntry& entry : menu->items) {
        if (entry.separator) {
            target.addSeparator();
            continue;
        }
        // The entry's words as a narrow window shows them, then its key text
        // (behind a tab among the last characters).
        const std::wstring_view whole(entry.text);
        // Looks back through the last 64 characters and keeps the leftmost tab found there.
        // "Open\tCtrl+O" has 11 characters and its tab at 4, so shownLine() gets "Open" and the
        // rest is added back unchanged. Without a tab the whole text is the words.
        size_t tab = whole.size();
        for (size_t i = whole.size(); i > 0 && whole.size() - i < 64; --i)
            if (whole[i - 1] == L'\t')
                tab = i - 1;
        std::wstring shown = shownLine(whole.substr(0, tab));
        // The toolkit shows a doubled "&" as one plain character. With nameAt 0, "A&B" becomes
        // "A&&B", and the search goes on at 3, past the pair, or it would double the same one for
        // ever.
        if (entry.nameAt >= 0)
            for (size_t at = shown.find(L'&', size_t(entry.nameAt)); at != std::wstring::npos;
                 at = shown.find(L'&', at + 2))
                shown.insert(at, 1, L'&');
        const QString text = QString::fromStdWString(shown + std::wstring(whole.substr(tab)));
        if (entry.subMenu) {
            QMenu* sub = target.addMenu(text);
            sub->setEnabled(entry.enabled);
            showCheck(*sub->menuAction(), entry, radios, target);
            // The inner call starts with no radio group, so radio entries of different levels
            // don't clear each other.
            fillToolkitMenu(*sub, entry.subMenu);
            continue;
        }
        QAction* action = target.addAction(text);
        action->setData(entry.id);
        action->setEnabled(entry.enabled);
        showCheck(*action, entry, radios, target);
    }
}

int trackPopupMenu(MenuHandle menu, int screenX, int screenY)
{
    ModalPoint point;
    point.kind = ModalKind::PopupMenu;
    point.name = "PopupMenu";
    point.menu = menu;
    point.x = screenX;
    point.y = screenY;
    // A registered answerer also leads here, so the menu is then never shown.
    if (!personAnswers(point))
        return answerWithoutPerson(point);
    QMenu shown;
    shown.setObjectName(QStringLiteral("PopupMenu"));
    fillToolkitMenu(shown, menu);
    QAction* chosen = shown.exec(QPoint(screenX, screenY));
    // Only command items were given data, so anything else chosen gives 0, as does closing the
    // menu.
    return chosen && chosen->data().isValid() ? chosen->data().toInt() : 0;
}

bool menuShown()
{
    // Another kind of popup, such as a combo box list, fails the cast and doesn't count.
    return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr;
}

} // namespace Platform::Ui
