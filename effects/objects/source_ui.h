#pragma once
// What the object sources show outside the frame: a tooltip at the mouse
// cursor, a popup menu of choices with sub-menus and an error box. The
// program's start-up installs the hooks (app/wiring.cpp); one left empty is
// reported (System::Wiring), and its menu chooses nothing.
#include <functional>
#include <string>
#include <vector>

namespace Effect {

class EffectBase;
class EffectItem;
struct ItemEvent;

namespace SourceUi {

struct MenuEntry {
    std::wstring text;
    bool enabled = true;
    bool checked = false; // shown as a radio mark
    std::function<void()> action;
    std::vector<MenuEntry> children; // a sub-menu when not empty
};

// Shows the text below the mouse cursor until the mouse moves.
void showToolTip(const std::wstring& text);
// Shows the menu at the mouse cursor and runs the chosen entry; whether one ran.
bool showPopupMenu(const std::vector<MenuEntry>& menu);
// Posts the message to the main window, which shows it in an error box on
// the main thread; usable from any thread.
void postError(const wchar_t* message);
// A file the source cannot read was chosen for its file item: the item goes
// back to the file it had before the change (the event's previous copy) and
// the user is told. When the sender kept no copy, clear empties the item (by
// default its file path is set empty).
void refuseFile(const ItemEvent& event, EffectItem& file, const std::function<void()>& clear = {});

using ToolTipHook = std::function<void(const std::wstring&)>;
using PopupMenuHook = std::function<bool(const std::vector<MenuEntry>&)>;
using ErrorHook = std::function<void(const std::wstring&)>;
void installHooks(ToolTipHook toolTip, PopupMenuHook popupMenu);
void installErrorHook(ErrorHook error);
// Whether the tooltip, menu and error hooks are all installed.
bool hooksInstalled();

// Runs a menu choice as one undoable edit of the scene's focus object, when
// the effect still stands in its chain: the undo step holds the effect's
// snapshot, and the settings window shows the new values.
void editFocusEffect(EffectBase* effect, const std::function<void()>& change);

} // namespace SourceUi

} // namespace Effect
