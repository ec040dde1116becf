/*
 * Builds menus whose entries carry a numeric id, and runs the function stored under that id in the
 * root menu. Each sub-menu keeps a pointer to its root, so ids stay unique across the whole tree
 * and a choice at any depth is found in one map. A popup blocks in show until the platform returns
 * the chosen id, then runs its handler after the menu has closed. Menu-bar items can also leave
 * callbacks with the bar, while for a popup those setters do nothing.
 */
#include "ui/window/base_menu.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/translate_service.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "ui/window/shortcut_manager.h"
#include "ui/window/tool_tips.h"
#include "ui/window/window_menu.h"
#include "ui/window/window_mouse.h"

#include <algorithm>

namespace Window {

namespace {
std::wstring translated(const std::wstring& text)
{
    return Translate::translate(Translate::Table::Menu, text);
}

// Null when the root is not the menu bar, such as a popup; the callback setters then drop their
// callback silently.
WindowMenuManager* barOf(RootMenu* root)
{
    return dynamic_cast<WindowMenuManager*>(root);
}

// The popup menu being tracked, for the chooser.
const PopupMenu* trackedMenu = nullptr;
} // namespace

// ---- MenuItem ----

MenuItem& MenuItem::setRadioCheck()
{
    Platform::Ui::setMenuCommandRadio(menu, commandId);
    return *this;
}

MenuItem& MenuItem::setEnable(bool enable)
{
    Platform::Ui::enableMenuCommand(menu, commandId, enable);
    return *this;
}

MenuItem& MenuItem::setCheck(bool check)
{
    Platform::Ui::checkMenuCommand(menu, commandId, check);
    return *this;
}

MenuItem& MenuItem::setEnable(std::function<bool()> callback)
{
    // An id that already has a callback keeps it, so a second call for the same item changes
    // nothing.
    if (WindowMenuManager* bar = barOf(root))
        bar->enableCallbacks.try_emplace(commandId, std::move(callback));
    return *this;
}

MenuItem& MenuItem::setCheck(std::function<bool()> callback)
{
    if (WindowMenuManager* bar = barOf(root))
        bar->checkCallbacks.try_emplace(commandId, std::move(callback));
    return *this;
}

MenuItem& MenuItem::setText(std::function<const wchar_t*()> callback)
{
    if (WindowMenuManager* bar = barOf(root))
        bar->textCallbacks.try_emplace(commandId, std::move(callback));
    return *this;
}

MenuItem& MenuItem::setShortcut(int defaultCode)
{
    // The name is built from the item's text as it stands at this call, while the source text
    // passed last is the untranslated one.
    if (ShortcutManager* shortcuts = ShortcutManager::Get())
        shortcuts->registerShortcut(getShortcutName().c_str(), defaultCode, nullptr, menu, commandId, menuTitle,
                                    sourceText);
    return *this;
}

std::wstring MenuItem::getShortcutName() const
{
    std::wstring text;
    Platform::Ui::getMenuCommandText(menu, commandId, text);
    return (menuTitle ? translated(menuTitle) : std::wstring()) + L":" + text;
}

// ---- BaseMenu ----

BaseMenu::BaseMenu(BaseMenu& parent, const wchar_t* text) : root(parent.root)
{
    hmenu = Platform::Ui::createMenu();
    Platform::Ui::MenuEntry entry;
    entry.text = translated(text ? text : L"");
    entry.subMenu = hmenu;
    // Position -1 appends. If that fails, the new menu hangs under no parent, so it is freed here
    // before the throw.
    if (!Platform::Ui::insertMenuItem(parent.hmenu, -1, entry)) {
        Platform::Ui::destroyMenu(hmenu);
        throw System::makeCallException("Platform::Ui::insertMenuItem", "Window::BaseMenu::BaseMenu",
                                        "no menu, or a position past its end");
    }
}

MenuItem BaseMenu::insertItem(const std::wstring& text, std::function<void()> handler)
{
    return insertEntry(text, translated(text), -1, std::move(handler));
}

MenuItem BaseMenu::insertName(const std::wstring& name, std::function<void()> handler)
{
    // The name serves as both source and shown text, and the 0 marks the whole text as a name,
    // where insertItem passes -1 for none.
    return insertEntry(name, name, 0, std::move(handler));
}

MenuItem BaseMenu::insertEntry(const std::wstring& source, const std::wstring& text, int nameAt,
                               std::function<void()> handler)
{
    MenuItem item;
    item.menu = hmenu;
    item.root = root;
    // The id comes from the number of stored handlers, so the handler must be stored before
    // another item asks for one: with 3 stored, this item gets 40003 and the next 40004. Taking
    // entries out of the map would hand out an id twice. An empty handler still takes up an id.
    item.commandId = root->nextId();
    item.sourceText = source;
    root->commands[item.commandId] = std::move(handler);
    Platform::Ui::MenuEntry entry;
    entry.id = item.commandId;
    entry.text = text;
    entry.nameAt = nameAt;
    if (!Platform::Ui::insertMenuItem(hmenu, -1, entry))
        throw System::makeCallException("Platform::Ui::insertMenuItem", "Window::BaseMenu::insertItem",
                                        "no menu, or a position past its end");
    return item;
}

void BaseMenu::insertSeparator()
{
    Platform::Ui::MenuEntry entry;
    entry.separator = true;
    if (!Platform::Ui::insertMenuItem(hmenu, -1, entry))
        throw System::makeCallException("Platform::Ui::insertMenuItem", "Window::BaseMenu::insertSeparator",
                                        "no menu, or a position past its end");
}

int BaseMenu::findSubMenu(const BaseMenu& sub) const
{
    const int count = Platform::Ui::menuItemCount(hmenu);
    for (int i = 0; i < count; ++i) {
        Platform::Ui::MenuEntry entry;
        // The test for null keeps plain items, which open no sub-menu, from matching a sub whose
        // handle is null.
        if (Platform::Ui::getMenuItem(hmenu, i, entry) && entry.subMenu && entry.subMenu == sub.hmenu)
            return i;
    }
    return -1;
}

void BaseMenu::setShortcutText(Platform::Ui::MenuHandle menu, int commandId, const std::wstring& keyName)
{
    std::wstring text;
    if (!Platform::Ui::getMenuCommandText(menu, commandId, text))
        return;
    // Any earlier key name is cut off first, so repeated calls don't pile up: "Open", a tab and
    // "F2" with the new key "F5" becomes "Open", a tab and "F5". Without a tab, find gives npos
    // and the whole text stays.
    text = text.substr(0, text.find(L'\t'));
    if (!keyName.empty())
        text += L"\t" + keyName;
    Platform::Ui::setMenuCommandText(menu, commandId, text);
}

int BaseMenu::itemCount() const
{
    // A negative count from the platform is reported as an empty menu.
    return std::max(Platform::Ui::menuItemCount(hmenu), 0);
}

Platform::Ui::MenuEntry BaseMenu::item(int position) const
{
    Platform::Ui::MenuEntry entry;
    // The result is not checked; a position that can't be read leaves the entry as it was
    // default-built.
    Platform::Ui::getMenuItem(hmenu, position, entry);
    return entry;
}

BaseMenu BaseMenu::subMenu(int position) const
{
    // The protected default constructor makes no platform menu, so this is only a second handle to
    // the existing one, sharing the root that holds the handlers.
    BaseMenu sub;
    sub.root = root;
    sub.hmenu = item(position).subMenu;
    return sub;
}

bool BaseMenu::runItem(int position)
{
    const Platform::Ui::MenuEntry entry = item(position);
    // Separators, sub-menu openers and greyed items can't be chosen by hand either, and id 0
    // stands for no choice.
    if (entry.separator || entry.subMenu || !entry.enabled || entry.id == 0)
        return false;
    return root && root->runCommand(entry.id);
}

// ---- RootMenu ----

RootMenu::RootMenu()
{
    // The root of a root menu is itself, which is why copying is deleted: a copy would still point
    // to the first one's handlers.
    root = this;
}

bool RootMenu::runCommand(int id)
{
    auto it = commands.find(id);
    // An id with an empty handler counts as not run, just like an unknown id.
    if (it == commands.end() || !it->second)
        return false;
    // A copy: the command may rebuild this menu.
    std::function<void()> handler = it->second;
    handler();
    return true;
}

// ---- PopupMenu ----

bool PopupMenu::active = false;
int PopupMenu::pointX = 0;
int PopupMenu::pointY = 0;

PopupMenu::PopupMenu()
{
    hmenu = Platform::Ui::createMenu();
    if (!hmenu)
        throw System::makeCallException("Platform::Ui::createMenu", "Window::PopupMenu::PopupMenu", "no menu made");
}

PopupMenu::~PopupMenu()
{
    Platform::Ui::destroyMenu(hmenu);
}

bool PopupMenu::show(std::function<void()> onClosed)
{
    // The position is kept in the statics, so a handler can still read where the menu opened.
    Platform::Ui::getCursorPos(pointX, pointY);
    // A tip shown before would stand over the menu's entries.
    ToolTips::hideShownTip();
    active = true;
    // The outer menu is remembered and put back on both ways out, so a menu shown while another is
    // tracked doesn't lose the outer one for the chooser.
    const PopupMenu* previous = trackedMenu;
    trackedMenu = this;
    int chosen = 0;
    try {
        chosen = Platform::Ui::trackPopupMenu(hmenu, pointX, pointY);
    } catch (...) {
        trackedMenu = previous;
        active = false;
        throw;
    }
    trackedMenu = previous;
    active = false;
    // Runs even when nothing was chosen, and before the handler, so the handler already sees what
    // the closing changed.
    if (onClosed)
        onClosed();
    bool ran = false;
    if (chosen != 0) {
        // The flag is raised again for the handler, and lowered even when it throws.
        active = true;
        try {
            ran = runCommand(chosen);
        } catch (...) {
            active = false;
            throw;
        }
        active = false;
    }
    if (WindowMouseService* mouse = WindowMouseService::Get())
        mouse->checkKeyWatch();
    return ran;
}

void PopupMenu::setChooser(Chooser chooser)
{
    if (!chooser) {
        Platform::Ui::setAnswerer(Platform::Ui::ModalKind::PopupMenu, nullptr);
        return;
    }
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::PopupMenu,
                              [chooser = std::move(chooser)](Platform::Ui::ModalPoint& point) {
                                  // The chooser is asked only about the menu that show is tracking
                                  // now; for any other handle the answer is 0, which runs nothing.
                                  return trackedMenu && trackedMenu->hmenu == point.menu ? chooser(*trackedMenu) : 0;
                              });
}

} // namespace Window
