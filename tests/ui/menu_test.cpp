// Menus, shortcuts and the tooltip: command ids, sub-menus, the menu bar's
// callbacks and numbered lists opened with real clicks, keyboard.ini, key
// names, and the tooltip's times and place.
#include "core/file_name.h"
#include "core/text.h"
#include "platform/ui/tip_window.h"
#include "tests/ui/window_fixture.h"
#include "ui/window/base_menu.h"
#include "ui/window/window_menu.h"

using namespace WindowTest;
using Window::Shortcut;

namespace {
class Menus : public WindowFixture {};
} // namespace

TEST_F(Menus, PopupIdsStartAt40000AndTheChoiceRunsAfterOnClosed)
{
    // Records the sequence of calls, so the test sees the order of handlers and not just that they
    // ran.
    std::vector<std::string> order;
    Window::PopupMenu menu;
    const Window::MenuItem first = menu.insertItem(L"一", [&] { order.push_back("first"); });
    menu.insertSeparator();
    Window::BaseMenu sub = menu.insertSubMenu(L"下");
    const Window::MenuItem inner = sub.insertItem(L"中", [&] { order.push_back("inner"); });
    EXPECT_EQ(first.commandId, 40000);
    // Sub-menu items draw from the same counter as their popup; the separator between them took no
    // id.
    EXPECT_EQ(inner.commandId, 40001);
    // Positions do count the separator: item 0, separator 1, sub-menu 2.
    EXPECT_EQ(menu.findSubMenu(sub), 2);

    // Takes the place of the user's choice: it gets the menu that is shown and returns the id of
    // the chosen item, or 0 for none.
    Window::PopupMenu::setChooser([&](const Window::PopupMenu& shown) {
        EXPECT_TRUE(Window::PopupMenu::active);
        return shown.subMenu(2).item(0).id; // an item of a sub-menu
    });
    EXPECT_TRUE(menu.show([&] { order.push_back("closed"); }));
    // The closing callback comes before the chosen item's handler, so a handler can rely on the
    // menu being gone.
    EXPECT_EQ(order, (std::vector<std::string>{"closed", "inner"}));
    EXPECT_FALSE(Window::PopupMenu::active);

    order.clear();
    Window::PopupMenu::setChooser([](const Window::PopupMenu&) { return 0; });
    EXPECT_FALSE(menu.show([&] { order.push_back("closed"); }));
    EXPECT_EQ(order, std::vector<std::string>{"closed"}) << "closed without a choice";

    Window::PopupMenu other;
    // Ids are therefore unique within one popup, not between popups.
    EXPECT_EQ(other.insertItem(L"新", nullptr).commandId, 40000) << "each popup counts anew";
}

TEST_F(Menus, TheBarsCallbacksAndListsRunWhenAMenuOpens)
{
    Window::WindowMenu& file = *window->menus[0];
    // Reading the next id does not use it up: the item inserted below gets this very number.
    const int firstId = window->nextId();
    bool enabled = false;
    Window::MenuItem save = file.insertItem(L"保存", [] {});
    // 0x4053 is Ctrl (0x4000) with S (0x53). The two callbacks are asked when the menu opens, not
    // here, which is why enabled can change later.
    save.setShortcut(0x4053).setEnable([&] { return enabled; }).setText([] { return L"上書き保存"; });
    EXPECT_EQ(save.commandId, firstId);
    // The shortcut's name is built from the menu's title and the item's inserted text; the text
    // callback has no part in it.
    EXPECT_EQ(save.getShortcutName(), L"ファイル:保存\tCtrl+S");
    std::vector<std::wstring> recent = {L"a.vmp2", L"b.vmp2", L"c.vmp2"};
    std::vector<int> opened;
    Window::BaseMenu history(file, L"最近使ったファイル");
    // The 5 is the most entries the list can hold. The first callback gets the index of the
    // clicked entry, the second supplies the texts at an opening. Those pointers lead into recent,
    // which must stay unchanged while they are read.
    Window::WindowMenu::ItemList* list = file.insertItemList(history, 5, [&](int i) { opened.push_back(i); }, [&] {
        std::vector<const wchar_t*> texts;
        for (const std::wstring& r : recent)
            texts.push_back(r.c_str());
        return texts;
    });
    EXPECT_EQ(list->firstId, firstId + 1);
    // One id for the save item and five for the list, though recent holds just three names: ids do
    // not shift when the list grows.
    EXPECT_EQ(window->nextId(), firstId + 6) << "the list reserved its ids";

    ASSERT_TRUE(Input::openMenuBarMenu(0));
    // The parentheses mark a disabled item. Its text comes from the callback, while the key after
    // the tab stays.
    EXPECT_EQ(Input::openMenuItems(), (std::vector<std::wstring>{L"(上書き保存\tCtrl+S)", L"最近使ったファイル"}));
    Input::closePopups();
    // The entries were made by the opening and remain after the menu has closed.
    EXPECT_EQ(history.itemCount(), 3);
    EXPECT_EQ(history.item(0).text, L"&1 a.vmp2");
    EXPECT_EQ(history.item(2).text, L"&3 c.vmp2");
    EXPECT_EQ(history.item(2).id, list->firstId + 2);
    enabled = true;
    ASSERT_TRUE(Input::openMenuBarMenu(0));
    ASSERT_TRUE(Input::clickMenuItem(list->firstId + 1));
    // An entry's index is its id less firstId, so firstId + 1 reports 1.
    EXPECT_EQ(opened, std::vector<int>{1});

    // A frozen list keeps its entries without numbers and registers their shortcuts.
    Window::BaseMenu targets(file, L"出力");
    Window::WindowMenu::ItemList* frozen =
        file.insertItemList(targets, 2, [](int) {}, [] { return std::vector<const wchar_t*>{L"AVI", L"PNG"}; });
    frozen->registerShortcuts(file);
    // Runs the refresh of an opening menu without opening one, so the entries can be read
    // directly.
    window->initMenuPopup();
    EXPECT_EQ(targets.item(1).text, L"PNG");
    // Named after the menu passed to registerShortcuts, not after the sub-menu that holds the
    // entry.
    EXPECT_EQ(shortcuts->shortcuts.back().name, L"ファイル:PNG");
    EXPECT_EQ(shortcuts->shortcuts.back().commandId, frozen->firstId + 1);
}

// A name (a scene's, a file's) shows in a menu as it is written: an "&" in
// it is no key letter (the toolkit's text doubles it) and the language's
// menu texts do not replace it; the program's own texts keep their key
// letters, a numbered list its numbers'.
TEST_F(Menus, NamesShowAsTheyAreWrittenAndTheProgramsTextsKeepTheirKeyLetters)
{
    Window::WindowMenu& file = *window->menus[0];
    file.insertItem(L"色変更(&C)", [] {});
    int chosen = 0;
    // insertName is for text that is data; insertItem, used above, is for the program's own texts,
    // where an & marks the key letter.
    file.insertName(L"Tom & Jerry &A", [&] { ++chosen; });
    file.insertName(L"ファイル", [] {}); // a scene named as a menu is
    Window::BaseMenu history(file, L"最近使ったファイル");
    file.insertItemList(history, 2, [](int) {}, [] { return std::vector<const wchar_t*>{L"/p/a&b.vmp2"}; });
    ASSERT_TRUE(Input::openMenuBarMenu(0));
    // Here the toolkit's own texts are read: a doubled & is shown as one character, a single one
    // marks a key letter.
    EXPECT_EQ(Input::openMenuItems(),
              (std::vector<std::wstring>{L"色変更(&C)", L"Tom && Jerry &&A", L"ファイル", L"最近使ったファイル"}));
    // The item is looked up by the name as written, without the doubling.
    ASSERT_TRUE(Input::clickMenuItemText(L"Tom & Jerry &A"));
    EXPECT_EQ(chosen, 1);
    ASSERT_TRUE(Input::openMenuBarMenu(0));
    ASSERT_TRUE(Input::openSubMenu(L"最近使ったファイル"));
    // The & before the number is a real key letter and stays single; the one inside the path is
    // doubled.
    EXPECT_EQ(Input::openMenuItems(), std::vector<std::wstring>{L"&1 /p/a&&b.vmp2"});
    Input::closePopups();
    EXPECT_EQ(history.item(0).text, L"&1 /p/a&b.vmp2") << "the entry keeps the name as it is";
}

TEST_F(Menus, ASubMenusCheckShowsAndRefreshesLeaveNoToolkitMenusBehind)
{
    addCheckedSubMenu();
    // A failed ASSERT in the helper returns from the helper alone, so the test has to stop itself
    // before it uses a menu that may not exist.
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Input::openMenuBarMenu(2));
    // The star marks the checked entry.
    EXPECT_EQ(Input::openMenuItems(), (std::vector<std::wstring>{L"*図形", L"文字"}));
    Input::closePopups();
    // Each refresh (input locks, language changes) and each opening builds the toolkit's menus anew.
    const int menus = Input::toolkitMenuCount();
    for (int i = 0; i < 3; ++i) {
        window->drawMenuBar();
        ASSERT_TRUE(Input::openMenuBarMenu(2));
        Input::closePopups();
    }
    EXPECT_EQ(Input::toolkitMenuCount(), menus);
}

TEST_F(Menus, MenuCommandsAndShortcutsRunTheSameHandler)
{
    int saved = 0;
    Window::MenuItem save = window->menus[0]->insertItem(L"保存", [&] { ++saved; });
    save.setShortcut(0x4053);
    // Arrives through the key path and the click below through the command id; the single counter
    // shows that both end in one handler.
    Input::keyClick('S', Input::Control);
    EXPECT_EQ(saved, 1);
    ASSERT_TRUE(Input::openMenuBarMenu(0));
    ASSERT_TRUE(Input::clickMenuItem(save.commandId));
    EXPECT_EQ(saved, 2);
}

TEST_F(Menus, TheTooltipTimesOutFollowsTheMouseAndStaysOnScreen)
{
    Window::ToolTips& tips = Window::ToolTips::get();
    // The last argument is how long the tip stays: 100, whatever the text says. The wait of 300
    // outlasts it.
    tips.show({100, 100}, L"三秒", 100);
    ASSERT_TRUE(tips.shown);
    ASSERT_TRUE(tips.window);
    EXPECT_TRUE(tips.window->isVisible());
    Input::wait(300);
    EXPECT_FALSE(tips.shown);

    // Puts the pointer at a known place before the tip is shown; otherwise the next move to (10,
    // 10) could be a real one and hide it.
    Input::move(10, 10);
    tips.showAtCursor(L"次の移動まで");
    EXPECT_TRUE(tips.shown);
    Input::move(10, 10); // no move: stays
    EXPECT_TRUE(tips.shown);
    Input::move(20, 10);
    EXPECT_FALSE(tips.shown);

    int left, top, width, height;
    Platform::Ui::virtualScreen(left, top, width, height);
    // Asked for 10 pixels from the right edge of the whole desktop, where it cannot fit. Only x is
    // corrected, until the right edges meet.
    tips.show({left + width - 10, 50}, L"右端に近いツールチップ", 0);
    EXPECT_EQ(tips.point.x + tips.window->width(), left + width) << "moved left to fit";
    EXPECT_EQ(tips.point.y, 50);
    tips.hide();

    const std::wstring longText(2000, L'x');
    tips.show({0, 0}, longText, 0);
    // A text of 2000 characters is cut to 1023.
    EXPECT_EQ(tips.text.size(), 1023u);
}

TEST_F(Menus, ShortcutKeysFollowModifiersDefaultsAndTheUndoStep)
{
    std::vector<std::string> ran;
    shortcuts->registerShortcut(L"x", 'X', [&] { ran.push_back("x"); }, nullptr, 0);
    shortcuts->registerShortcut(L"first", 0x4041, [&] { ran.push_back("first"); }, nullptr, 0);
    shortcuts->registerShortcut(L"second", 0x4041, [&] { ran.push_back("second"); }, nullptr, 0);
    // Both ask for Ctrl+A (0x4041). The loser stays in the list with code 0, that is, without a
    // key.
    EXPECT_EQ(shortcuts->shortcuts[2].code, 0) << "the first registration wins a contested key";

    // Nothing is registered for Ctrl+Shift+X, so the lookup is tried again with the bare key and
    // finds x.
    Input::keyClick('X', Input::Control | Input::Shift);
    EXPECT_EQ(ran, std::vector<std::string>{"x"}) << "Ctrl and Shift are dropped on the retry";
    Input::keyDown('X', Input::Alt);
    Input::keyUp('X', Input::Alt);
    EXPECT_EQ(ran.size(), 1u) << "Alt is kept";
    // getCommandCode depends on which modifiers are down at the moment of the call, so all three
    // are cleared first.
    for (int key : {Platform::Ui::Key::Shift, Platform::Ui::Key::Control, Platform::Ui::Key::Menu})
        Platform::Ui::setKeyDown(key, false); // the keys let go
    // Plain A has no shortcut, so the answer is 0; with Ctrl held the same key gives the
    // registered code.
    EXPECT_EQ(shortcuts->getCommandCode('A'), 0);
    Platform::Ui::setKeyDown(Platform::Ui::Key::Control, true);
    EXPECT_EQ(shortcuts->getCommandCode('A'), 0x4041);
    Platform::Ui::setKeyDown(Platform::Ui::Key::Control, false);

    // A shortcut cancels a drag first; while an edit records its undo step nothing runs.
    Probe target({0, 0, 200, 200}, 200);
    // Pressing the button on the probe starts a drag, so the key below arrives while one is
    // running.
    target.onLButtonDown = [this] { mouse->beginDrag(0, 0, &Window::Cursors::SizeAll); };
    Input::press(20, 20);
    Input::keyDown('X');
    EXPECT_TRUE(target.has("dragcancel"));
    // The key is not used up by the cancel: x runs as well, which brings the count from 1 to 2.
    EXPECT_EQ(ran.size(), 2u);
    Input::release(20, 20);
    shortcuts->isRecording = [] { return true; };
    Input::keyClick('X');
    EXPECT_EQ(ran.size(), 2u);
}

namespace {
// keyboard.ini and system.conf's key names are read when the manager is made.
class ShortcutFiles : public ::testing::Test {
protected:
    // The four entries are a plain one, a number past 12 bits, a key that is no number and an
    // empty name. They are written before the service is acquired and before a test makes the
    // manager.
    void SetUp() override
    {
        TestKit::runCommand("mkdir -p '" + TestKit::tempDir() + "/velmora2'");
        TestKit::writeFile(TestKit::tempDir() + "/velmora2/system.conf",
                           "[KeyCode]\r\n200=Custom\r\n4298=Cut\r\nabc=No number\r\n201=\r\n");
        services.acquire<Setting::SettingService>();
    }
    // Call it before the test makes its ShortcutManager; a file written later is not read by that
    // manager.
    void writeKeyboard(const std::string& text)
    {
        TestKit::writeFile(TestKit::tempDir() + "/velmora2/keyboard.ini", text);
    }
    System::ServiceStack services;
};
} // namespace

TEST_F(ShortcutFiles, KeyNamesComeFromTheTableAndSystemConf)
{
    System::ServiceReference<Window::ShortcutManager> manager;
    // Made after the manager, so it holds what the name lookups log and nothing from the loading.
    TestKit::LogCapture log;
    struct Case {
        int code;
        const wchar_t* name;
    };
    // The installed system.conf names many keys already; the user's adds more
    // (a number past 12 bits names its low 12 bits).
    for (const Case& c : {Case{0x6053, L"Ctrl+Shift+S"}, Case{0x1000 | 'Q', L"Alt+Q"}, Case{0x4000 | 200, L"Ctrl+Custom"},
                          Case{4298 & 0xFFF, L"Cut"}, Case{0, L""}}) {
        // The high bits are modifiers: 0x4000 Ctrl, 0x2000 Shift, 0x1000 Alt. 4298 is 0x10CA, so
        // its name belongs to key 0xCA, which is 202. Code 0 gives an empty name and, as the log
        // shows, no warning.
        EXPECT_EQ(Shortcut::getCodeName(c.code), c.name) << c.code;
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(Shortcut::getCodeName(0x4000 | 201), L"") << "an empty name was skipped: no name for the key";
    // 201 is 0xC9; with Ctrl the whole code is 0x40C9, as logged.
    EXPECT_TRUE(log.contains("WARN|Window::Shortcut::getCodeName|invalid shortcut key code. 000040c9"));
}

TEST_F(ShortcutFiles, KeyboardIniMovesKeysAndIsWrittenByteForByte)
{
    // Codes are stored in decimal: 16467 is 0x4053 (Ctrl+S), 16463 is 0x404F (Ctrl+O). Section 2
    // has no code, so section 3 is not reached.
    writeKeyboard("[shortcut.0]\r\nname=編集:元に戻す\r\ncode=16467\r\n[shortcut.1]\r\nname=編集:やり直し\r\ncode=0\r\n"
                  "[shortcut.2]\r\nname=ファイル:閉じる\r\n[shortcut.3]\r\nname=ファイル:開く\r\ncode=16463\r\n");
    System::ServiceReference<Window::ShortcutManager> reference;
    Window::ShortcutManager& manager = *Window::ShortcutManager::Get();
    EXPECT_EQ(manager.savedCodes.size(), 2u) << "the section without a code ended the reading";
    manager.registerShortcut(L"ファイル:保存", 0x4053, [] {}, nullptr, 0);
    manager.registerShortcut(L"編集:元に戻す", 0x405A, [] {}, nullptr, 0);
    manager.registerShortcut(L"編集:やり直し", 0x605A, [] {}, nullptr, 0);
    manager.registerShortcut(L"ファイル:開く", 0x404F, [] {}, nullptr, 0);
    // A saved code goes before the order of registration: save registers first with Ctrl+S as its
    // default, but the file gives that key to undo.
    EXPECT_EQ(manager.shortcuts[0].code, 0) << "the saved Ctrl+S moved to undo";
    EXPECT_EQ(manager.shortcuts[1].code, 0x4053);
    EXPECT_EQ(manager.shortcuts[2].code, 0) << "a saved 0 is no key";
    // Its saved section was not read, so this is the default from the registration.
    EXPECT_EQ(manager.shortcuts[3].code, 0x404F);
    manager.shortcuts[3].code = 0x604F;
    manager.saveShortcutFile();
    // The sections follow the order of registration. Each of the four codes differs from its
    // default by now; 24655 is 0x604F, Ctrl+Shift+O.
    const std::string golden = "[shortcut.0]\r\nname=ファイル:保存\r\ncode=0\r\n"
                               "[shortcut.1]\r\nname=編集:元に戻す\r\ncode=16467\r\n"
                               "[shortcut.2]\r\nname=編集:やり直し\r\ncode=0\r\n"
                               "[shortcut.3]\r\nname=ファイル:開く\r\ncode=24655\r\n";
    EXPECT_EQ(TestKit::readFile(TestKit::tempDir() + "/velmora2/keyboard.ini"), golden);

    for (Shortcut& s : manager.shortcuts)
        s.code = s.defaultCode;
    manager.saveShortcutFile();
    // Keys at their defaults are not written, so the old contents are replaced by an empty file.
    EXPECT_EQ(TestKit::readFile(TestKit::tempDir() + "/velmora2/keyboard.ini"), "") << "every key at its default";
}

TEST_F(ShortcutFiles, AMenuItemShowsItsKeyAfterATab)
{
    System::ServiceReference<Window::ShortcutManager> manager;
    Window::PopupMenu menu;
    Window::MenuItem item = menu.insertItem(L"新規作成", [] {});
    // The menu and command id tie the shortcut to the item, whose text gets the key's name at
    // once; the handler is null because the item has its own.
    Window::ShortcutManager::Get()->registerShortcut(L"ファイル:新規作成", 0x404E, nullptr, item.menu, item.commandId);
    EXPECT_EQ(menu.item(0).text, L"新規作成\tCtrl+N");
    Window::BaseMenu::setShortcutText(item.menu, item.commandId, L"");
    // An empty key text removes the tab too, not just the name after it.
    EXPECT_EQ(menu.item(0).text, L"新規作成");
}
