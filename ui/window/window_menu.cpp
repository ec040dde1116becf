/*
 * Keeps a bar of five menus in step with the program by pulling: the code that adds an item hands
 * over callbacks under a command id, and initMenuPopup asks them for the current state, text and
 * list entries when a menu opens. The menus reach the shared maps and lists through their root,
 * the WindowMenuManager, which owns them. A list gets its ids and handlers first and its visible
 * entries later, from updateItemList. After clearMenus the bar and its five titles remain, ready
 * to be filled again.
 */
#include "ui/window/window_menu.h"

#include "core/failure.h"
#include "core/text.h"
#include "core/translate_service.h"
#include "platform/ui/surface.h"
#include "ui/window/shortcut_manager.h"

#include <cstdio>

namespace Window {

namespace {
// The place in this array is also the menu's index and its position on the bar, which updateTitle
// and enableMenus rely on. The strings stay untranslated, and WindowMenu keeps just the pointer.
const wchar_t* const Titles[5] = {L"ファイル", L"編集", L"表示", L"設定", L"その他"};

std::wstring translated(const wchar_t* text)
{
    return Translate::translate(Translate::Table::Menu, text);
}

void deleteAll(Platform::Ui::MenuHandle menu)
{
    // The items behind a deleted one move up, so position 0 is deleted until none is left. A
    // failed delete has to throw, or the count would stay above zero and the loop would not end.
    while (Platform::Ui::menuItemCount(menu) > 0)
        if (!Platform::Ui::deleteMenuItem(menu, 0))
            throw System::makeCallException("Platform::Ui::deleteMenuItem", "Window::WindowMenu::DeleteMenuItem",
                                            "no menu item at this position");
}
} // namespace

// ---- WindowMenu ----

WindowMenu::WindowMenu(BaseMenu& bar, const wchar_t* t, int i) : BaseMenu(bar, t), title(t), index(i) {}

MenuItem WindowMenu::insertItem(const std::wstring& text, std::function<void()> handler)
{
    MenuItem item = BaseMenu::insertItem(text, std::move(handler));
    item.menuTitle = title;
    return item;
}

// Only reserves ids and stores handlers; the entries appear at the next updateItemList. The
// returned pointer is not owning: it survives growth of itemLists because each list is held by its
// own unique_ptr, and ends with clearMenus. Null when the root is not a WindowMenuManager.
WindowMenu::ItemList* WindowMenu::insertItemList(BaseMenu& menu, int count, std::function<void(int)> onSelect,
                                                 std::function<std::vector<const wchar_t*>()> items)
{
    auto* bar = dynamic_cast<WindowMenuManager*>(root);
    if (!bar)
        return nullptr;
    auto list = std::make_unique<ItemList>();
    list->hmenu = menu.hmenu;
    list->firstId = bar->nextId();
    list->items = std::move(items);
    // With firstId 100 and count 3, ids 100 to 102 get handlers, and id 102 runs onSelect(2). An
    // entry past count would have no handler here.
    for (int i = 0; i < count; ++i)
        bar->commands[list->firstId + i] = [onSelect, i] { onSelect(i); };
    bar->itemLists.push_back(std::move(list));
    return bar->itemLists.back().get();
}

void WindowMenu::deleteMenuItem()
{
    deleteAll(hmenu);
}

void WindowMenu::updateTitle()
{
    auto* bar = dynamic_cast<WindowMenuManager*>(root);
    if (bar)
        Platform::Ui::setMenuItemText(bar->hmenu, index, translated(title));
}

void WindowMenu::ItemList::updateItemList(bool numbered)
{
    // initMenuPopup refills every list with numbers, so without this test a list prepared by
    // registerShortcuts would lose its plain texts at the next opening.
    if (frozen)
        return;
    // Empties the whole sub-menu, so a list must not share it with other items.
    deleteAll(hmenu);
    const std::vector<const wchar_t*> entries = items ? items() : std::vector<const wchar_t*>();
    for (size_t i = 0; i < entries.size(); ++i) {
        Platform::Ui::MenuEntry entry;
        entry.id = firstId + int(i);
        // Each entry is a name (a path, a writer's): its number is the key letter.
        const std::wstring prefix = numbered ? L"&" + std::to_wstring(i + 1) + L" " : L"";
        entry.text = prefix + (entries[i] ? entries[i] : L"");
        // Where the name starts behind the prefix: 3 after "&1 ", 4 after "&10 ", 0 without
        // numbers.
        entry.nameAt = int(prefix.size());
        if (!Platform::Ui::insertMenuItem(hmenu, -1, entry))
            throw System::makeCallException("Platform::Ui::insertMenuItem",
                                            "Window::WindowMenu::ItemList::updateItemList",
                                            "no menu, or a position past its end");
    }
}

void WindowMenu::ItemList::registerShortcuts(const WindowMenu& owner, const std::vector<std::wstring>& sourceItems)
{
    // The fill has to come before the freeze, because updateItemList returns at once when frozen.
    updateItemList(false);
    frozen = true;
    ShortcutManager* shortcuts = ShortcutManager::Get();
    if (!shortcuts)
        return;
    // Asks items a second time. It must give the same entries in the same order as in the fill
    // above, since the ids are matched by position.
    const std::vector<const wchar_t*> entries = items ? items() : std::vector<const wchar_t*>();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::wstring name = translated(owner.title) + L":" + (entries[i] ? entries[i] : L"");
        // An entry without a source text of its own is registered under its displayed text.
        const std::wstring source = i < sourceItems.size() ? sourceItems[i] : std::wstring(entries[i] ? entries[i] : L"");
        shortcuts->registerShortcut(name.c_str(), 0, nullptr, hmenu, firstId + int(i), owner.title, source);
    }
}

// ---- WindowMenuManager ----

WindowMenuManager::WindowMenuManager()
{
    hmenu = Platform::Ui::createMenu();
    if (!hmenu)
        throw System::makeCallException("Platform::Ui::createMenu", "Window::WindowMenuManager::WindowMenuManager",
                                        "no menu made");
    for (int i = 0; i < 5; ++i)
        menus[i] = std::make_unique<WindowMenu>(*this, Titles[i], i);
}

WindowMenuManager::~WindowMenuManager()
{
    // The window lets go of the bar before the menu is destroyed, so the surface must still be
    // alive here.
    if (window)
        window->setMenuBar(nullptr);
    Platform::Ui::destroyMenu(hmenu);
}

void WindowMenuManager::setWindowMenu(Platform::Ui::Surface* w)
{
    window = w;
    if (!window)
        throw System::makeCallException("Platform::Ui::Surface::setMenuBar", "Window::WindowMenuManager::setWindowMenu",
                                        "no window");
    window->setMenuBar(hmenu);
}

void WindowMenuManager::initMenuPopup()
{
    // Copies: a callback may change the maps.
    auto enables = enableCallbacks;
    for (auto& [id, callback] : enables)
        Platform::Ui::enableMenuCommand(hmenu, id, callback());
    auto checks = checkCallbacks;
    for (auto& [id, callback] : checks)
        Platform::Ui::checkMenuCommand(hmenu, id, callback());
    auto texts = textCallbacks;
    for (auto& [id, callback] : texts) {
        std::wstring current;
        // An id whose text cannot be read is skipped, and its callback is not run.
        if (!Platform::Ui::getMenuCommandText(hmenu, id, current))
            continue;
        // Everything from the tab on is kept and the callback replaces just the part before it:
        // "Open\tCtrl+O" with the new text "Close" becomes "Close\tCtrl+O".
        const size_t tab = current.find(L'\t');
        const wchar_t* text = callback();
        Platform::Ui::setMenuCommandText(hmenu, id,
                                         std::wstring(text ? text : L"") +
                                             (tab == std::wstring::npos ? std::wstring() : current.substr(tab)));
    }
    // Unlike the maps, the lists are walked in place, so an items function must not add or clear
    // lists.
    for (auto& list : itemLists)
        list->updateItemList(true);
}

void WindowMenuManager::enableMenus(bool enable)
{
    for (int i = 0; i < 5; ++i)
        Platform::Ui::setMenuItemEnabled(hmenu, i, enable);
    drawMenuBar();
}

void WindowMenuManager::drawMenuBar()
{
    if (window)
        window->refreshMenuBar();
}

void WindowMenuManager::clearMenus()
{
    for (auto& menu : menus)
        menu->deleteMenuItem();
    // Shortcuts registered without a menu stay; those with one refer to items that were just
    // deleted.
    if (ShortcutManager* shortcuts = ShortcutManager::Get())
        shortcuts->removeShortcuts([](const Shortcut& s) { return s.menu != nullptr; });
    enableCallbacks.clear();
    checkCallbacks.clear();
    textCallbacks.clear();
    // Pointers returned by insertItemList are invalid from here on.
    itemLists.clear();
    for (auto& menu : menus)
        menu->updateTitle();
}

} // namespace Window
