// The Display, Setting and Etc menus and the language rebuild on the running
// services: zoom steps and lists, toggles and panels, playback by key, the
// backup dialog driven for real, folder commands through the desktop handler.
#include "core/file_name.h"
#include "core/text.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/test_dialog.h"
#include "project/model/object.h"
#include "tests/ui/menus/menubar_fixture.h"
#include "ui/editor/panes/explorer_component.h"
#include "io/input/input_plugin.h"
#include "io/input/input_service.h"
#include "ui/menus/dialogs/dialog_item.h"
#include "ui/menus/dialogs/input_plugin_dialog.h"
#include "ui/menus/menubar/display_menu.h"
#include "ui/menus/menubar/etc_menu.h"

#include <cstdlib>
#include <filesystem>

using namespace MenuBarTest;
namespace fs = std::filesystem;
namespace Drive = Platform::Ui::TestDialog;

namespace {

using DisplayMenu = MenuBarFixture;
using SettingMenu = MenuBarFixture;
using EtcMenu = MenuBarFixture;
using Language = MenuBarFixture;

// A user's keys saved in Japanese, one of them for a command this run lacks,
// and an English language file in the user's folder.
class LanguageKeys : public MenuBarFixture {
protected:
    // The key file and the language folder have to exist before the services start, because the
    // test never asks for a load and expects the saved key at its first check. Code 16465 is
    // 0x4051, which the menu shows as Ctrl+Q: 0x4000 for Ctrl plus 0x51 for Q.
    void beforeServices() override
    {
        fs::create_directories(TestKit::tempDir() + "/velmora2/Language");
        TestKit::writeFile(keyboardIni(), "[shortcut.0]\r\nname=ファイル:終了\r\ncode=16465\r\n"
                                          "[shortcut.1]\r\nname=ファイル:Gone\r\ncode=16471\r\n");
        TestKit::writeFile(TestKit::tempDir() + "/velmora2/Language/English.vml2",
                           "[Menu]\r\nファイル=File\r\n終了=Exit\r\n");
    }
    // The fixture is torn down first and the files are removed afterwards, so a later test starts
    // without these keys or this English file.
    void TearDown() override
    {
        MenuBarFixture::TearDown();
        fs::remove(keyboardIni());
        fs::remove_all(TestKit::tempDir() + "/velmora2/Language");
    }
    static std::string keyboardIni() { return TestKit::tempDir() + "/velmora2/keyboard.ini"; }
    // Looks the item up afresh on each call, since a language change gives it a new id. An item
    // without a shortcut yields -1, which fails the comparison instead of dereferencing null.
    int exitKey(const std::wstring& text) { return shortcutOf(idOf(0, text)) ? shortcutOf(idOf(0, text))->code : -1; }
};

TEST(PreviewZoom, StepsInSinglePrecisionHeldTo10And4000)
{
    struct Case {
        int current, fit;
        float factor;
        int expected;
    } cases[] = {
        {3800, 0, 1.1f, 4000}, {4000, 0, 1.1f, 4000}, {11, 0, 0.9f, 10}, {15, 0, 0.9f, 14},
        {100, 0, 1.1f, 110},   {0, 57, 1.1f, 63},     {0, 57, 0.9f, 51}, {10, 0, 0.9f, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Menu::DisplayMenu::steppedZoom(c.current, c.fit, c.factor), c.expected)
            << c.current << " x " << c.factor;
}

TEST_F(DisplayMenu, ZoomListsSkipWordsEmptyPartsAndNegatives)
{
    // This is a reference into the live configuration, so assigning value.text below changes what
    // previewZoomItems() and the menu rebuild read.
    auto& value = Setting::SettingService::Get()->system.config.get("PreviewZoom");
    struct Case {
        const char* list;
        std::vector<std::wstring> texts;
    } cases[] = {
        {"0,25,50,100,200", {L"WindowSize", L"25%", L"50%", L"100%", L"200%"}},
        {"100,,-5,50", {L"100%", L"50%"}},
        {"100,x,50", {L"100%", L"50%"}},
        {"", {}},
    };
    // Entries keep the order of the list, and 0 becomes the "WindowSize" item. In "100,,-5,50" the
    // empty part and -5 drop out, leaving 100% and 50%. An empty list gives no items at all, not
    // even the fitting one.
    for (const Case& c : cases) {
        value.text = c.list;
        std::vector<std::wstring> texts;
        for (const auto& [level, text] : Menu::DisplayMenu::previewZoomItems())
            texts.push_back(text);
        EXPECT_EQ(texts, c.texts) << c.list;
    }
    // A word in the list does not stop the menus from being built again.
    value.text = "0,50,abc,100";
    EXPECT_NO_THROW(menus->rebuild());
    window->initMenuPopup();
    choose(2, L"100%");
    EXPECT_EQ(preview->displayZoom, 100);
    // The keypad plus takes the fixed zoom from 100 to 110, the same 1.1 step as in the table of
    // steppedZoom.
    Input::keyClick(0x6B, Input::Keypad);
    EXPECT_EQ(preview->displayZoom, 110);
    choose(2, L"WindowSize");
    EXPECT_EQ(preview->displayZoom, 0);
    // The stored zoom is 0 here, and multiplying that would stay at 0. The keypad minus must
    // therefore start from the zoom that currently fits, which depends on the pane's size, so only
    // "not 0" is checked.
    Input::keyClick(0x6D, Input::Keypad);
    EXPECT_NE(preview->displayZoom, 0) << "from the fitting zoom to a fixed one";
}

TEST_F(DisplayMenu, PanelsTogglesAndTimelineZoom)
{
    const int timelineItem = idOf(2, L"レイヤー編集");
    ASSERT_NE(timelineItem, 0);
    window->initMenuPopup();
    EXPECT_TRUE(find(*window->menus[2], L"レイヤー編集").checked);
    choose(2, L"レイヤー編集");
    EXPECT_FALSE(timeline->isVisible());
    // Check marks are brought up to date when a menu is about to open, not when the command runs.
    // Each look at an entry's checked state is therefore preceded by initMenuPopup().
    window->initMenuPopup();
    EXPECT_FALSE(find(*window->menus[2], L"レイヤー編集").checked);
    choose(2, L"レイヤー編集");
    EXPECT_TRUE(timeline->isVisible());
    EXPECT_GT(timeline->clientRect.width, 0) << "room was made for it";
    // Explorers sit in their sub-menu, not among the panels.
    const Platform::Ui::MenuEntry explorers = find(*window->menus[2], L"メディアエクスプローラー");
    ASSERT_NE(explorers.subMenu, nullptr);
    // rfind with position 0 tests for a prefix: it returns 0 only if the text begins with it. No
    // top-level entry may carry the explorer prefix.
    for (int i = 0; i < window->menus[2]->itemCount(); ++i)
        EXPECT_NE(window->menus[2]->item(i).text.rfind(L"メディアエクスプローラー:", 0), 0u);
    // subMenu(0) only supplies a BaseMenu object to work with; its handle is replaced at once by
    // that of the explorers' sub-menu, so item() and itemCount() read that menu.
    Window::BaseMenu sub = window->menus[2]->subMenu(0);
    sub.hmenu = explorers.subMenu;
    ASSERT_GE(sub.itemCount(), 1);
    auto* explorer = dynamic_cast<Component::ExplorerComponent*>(window->clients.back());
    // The loop keeps the last explorer among the clients, while the text checked below is the
    // first entry of the sub-menu. With a single explorer these are the same one.
    for (Window::WindowClient* client : window->clients)
        if (auto* e = dynamic_cast<Component::ExplorerComponent*>(client))
            explorer = e;
    ASSERT_NE(explorer, nullptr);
    window->initMenuPopup();
    const std::wstring bookmark = explorer->getBookmarkName();
    EXPECT_EQ(sub.item(0).text, bookmark.empty() ? std::wstring(explorer->title) : bookmark)
        << "the bookmark or folder of the explorer, else its title";

    // Each of the three switches is read before its command and the opposite is expected, so the
    // test does not depend on which defaults the settings start with.
    const int grid = render->videoWorker.gridXY;
    choose(2, L"グリッド(XY軸)の表示");
    EXPECT_EQ(render->videoWorker.gridXY, grid ? 0 : 1);
    window->initMenuPopup();
    EXPECT_EQ(find(*window->menus[2], L"グリッド(XY軸)の表示").checked, !grid);
    const int meter = render->player.visibleLevelMeter;
    choose(2, L"音量レベルメーターの表示");
    EXPECT_EQ(render->player.visibleLevelMeter, meter ? 0 : 1);
    const int tempo = timeline->settings.tempoGrid;
    choose(2, L"グリッド(BPM)の表示");
    EXPECT_EQ(timeline->settings.tempoGrid, tempo ? 0 : 1);

    const int zoom = scene().displayZoom.zoom;
    Input::keyClick(0xDE);
    // The expected level comes from stepZoomLevel() itself, so the test checks that the key moves
    // one level up and not which number that level has. The second key must then undo the step
    // exactly.
    EXPECT_EQ(scene().displayZoom.zoom, Edit::FrameZoom::stepZoomLevel(zoom, 1).zoom);
    Input::keyClick(0xDC);
    EXPECT_EQ(scene().displayZoom.zoom, zoom);
}

TEST_F(DisplayMenu, SpacePausesWhereItIsAndPlayStopReturns)
{
    place(0, 0, 299);
    edit->setCursorFrame(10);
    Input::keyClick(0x20);
    ASSERT_TRUE(scene().playing);
    // Playback moves on only while messages are processed, so the test pumps them until the frame
    // has passed 15, having started at 10. Waiting for a frame rather than a fixed time keeps slow
    // machines from failing it, and the limit ends the wait if playback stalls.
    Platform::Ui::processMessagesUntil([&] { return scene().playFrame > 15; }, 10000);
    Input::keyClick(0x20);
    EXPECT_FALSE(scene().playing);
    const int reached = scene().cursorFrame;
    EXPECT_GT(reached, 10) << "Space leaves the cursor on the frame reached";

    choose(2, L"プレビュー再生・停止");
    ASSERT_TRUE(scene().playing);
    // Playback has to get more than five frames beyond its start before it is stopped. Otherwise a
    // cursor left on the frame reached could not be told from one that went back.
    Platform::Ui::processMessagesUntil([&] { return scene().playFrame > reached + 5; }, 10000);
    EXPECT_GT(scene().playFrame, reached);
    choose(2, L"プレビュー再生・停止");
    EXPECT_FALSE(scene().playing);
    EXPECT_EQ(scene().cursorFrame, reached) << "back where playback began";
}

TEST_F(SettingMenu, TheBackupDialogTrimsDeletesAndSwitchesTheTimer)
{
    const std::string folder = System::wideToUtf8(System::FileName::expand(L"%Backup%"));
    fs::create_directories(folder);
    // The ten names differ only in the day, 00 to 09, so their order by name is also their order
    // by age. Ten is also the limit in force, as the check after Cancel shows, so nothing is
    // trimmed yet.
    for (int i = 0; i < 10; ++i)
        TestKit::writeFile(folder + "/p_2026-12-0" + std::to_string(i) + "_10-00-00-000.vmp2", "[project]\r\n");
    edit->backupHistory.loadFileList();
    ASSERT_EQ(edit->backupHistory.files.size(), 10u);
    edit->autoBackup = 1;
    // Setting autoBackup alone does not start the timer; this call applies it. The test needs a
    // running timer so that a later stop can be seen.
    edit->backupHistory.updateAutoBackupTimer();
    ASSERT_TRUE(edit->backupHistory.timer.isSet());

    std::wstring caption;
    // The dialog worked through its controls as a person would: the numbers
    // typed, the automatic backup's list walked by keyboard, then OK or Cancel.
    std::vector<std::wstring> autoChoices;
    // Only installs the driver; the dialog opens at the next choose(). The lambda therefore copies
    // values, autoBackupChoice and ok, which are gone once fill() returns, and refers to the
    // test's own locals, which outlive it.
    auto fill = [&](const std::vector<std::wstring>& values, int autoBackupChoice, bool ok) {
        Platform::Ui::setDialogDriver([&, values, autoBackupChoice, ok](Platform::Ui::DialogHandle d) {
            caption.clear();
            // Controls are found by type and used in the order the dialog returns them. The edits
            // are the interval, the number of automatic backups and the number of history files;
            // the second list switches the automatic backup. The two count checks guard the
            // indexes that follow.
            std::vector<Platform::Ui::ControlHandle> edits, lists;
            for (Platform::Ui::ControlHandle c : Platform::Ui::dialogControls(d)) {
                if (Platform::Ui::controlType(c) == Platform::Ui::ControlType::Edit)
                    edits.push_back(c);
                if (Platform::Ui::controlType(c) == Platform::Ui::ControlType::DropList)
                    lists.push_back(c);
            }
            ASSERT_EQ(edits.size(), 3u);
            ASSERT_EQ(lists.size(), 2u);
            // The list's entries as the keys walk them.
            autoChoices.clear();
            Drive::key(lists[1], Platform::Ui::Key::Home);
            autoChoices.push_back(Platform::Ui::controlText(lists[1]));
            Drive::key(lists[1], Platform::Ui::Key::Down);
            autoChoices.push_back(Platform::Ui::controlText(lists[1]));
            // Reading the entries has moved the selection to the second one, so it goes back to
            // the top before stepping down: choice 0 stays on "無効", choice 1 ends on "有効".
            Drive::key(lists[1], Platform::Ui::Key::Home);
            for (int i = 0; i < autoBackupChoice; ++i)
                Drive::key(lists[1], Platform::Ui::Key::Down);
            for (size_t i = 0; i < values.size(); ++i)
                Drive::replaceText(edits[i], values[i]);
            Drive::click(Platform::Ui::findControl(d, ok ? Dialog::IdSubmit : Dialog::IdCancel));
        });
    };

    // Cancel after typing: nothing changes. The dialog's caption is its item's text.
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::Dialog, [&](Platform::Ui::ModalPoint& point) {
        caption = point.caption;
        return 0;
    });
    choose(3, L"バックアップ履歴の設定");
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::Dialog, nullptr);
    EXPECT_EQ(caption, L"バックアップ履歴の設定");
    fill({L"7", L"3", L"2"}, 0, false);
    choose(3, L"バックアップ履歴の設定");
    EXPECT_EQ(autoChoices, (std::vector<std::wstring>{L"無効", L"有効"}));
    EXPECT_EQ(edit->backupHistory.files.size(), 10u);
    // Both the list in memory and the folder on disk are counted, here and after OK, since either
    // could be trimmed without the other.
    EXPECT_EQ(TestKit::listFolder(folder).size(), 10u);
    EXPECT_TRUE(edit->backupHistory.timer.isSet());
    EXPECT_EQ(edit->autoBackupFileMax, 10);

    // 10 -> 3: the seven oldest files go at once, and "無効" stops the timer.
    fill({L"7", L"3", L"2"}, 0, true);
    choose(3, L"バックアップ履歴の設定");
    EXPECT_EQ(edit->autoBackupFileMax, 3);
    EXPECT_EQ(edit->autoBackupInterval, 7);
    EXPECT_EQ(edit->historyFileMax, 2);
    EXPECT_EQ(edit->backupHistory.files.size(), 3u);
    EXPECT_EQ(TestKit::listFolder(folder).size(), 3u);
    EXPECT_FALSE(edit->backupHistory.timer.isSet());
    // "有効" starts it again.
    // "有効" starts it again.
    fill({L"7", L"3", L"2"}, 1, true);
    choose(3, L"バックアップ履歴の設定");
    // The driver holds references to locals of this test, so it must not stay installed after the
    // test ends.
    Platform::Ui::setDialogDriver(nullptr);
    EXPECT_TRUE(edit->backupHistory.timer.isSet());
}

TEST_F(EtcMenu, FolderCommandsGoToTheDesktopHandlerAndChangeNothing)
{
    // A shim for the desktop's handler that records its arguments.
    const std::string bin = TestKit::tempDir() + "/shim";
    fs::create_directories(bin);
    const std::string record = TestKit::tempDir() + "/xdg-open.txt";
    TestKit::writeFile(bin + "/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + record + "'\n");
    // The shell finds only executable files through PATH, so without this the shim would be passed
    // over.
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    // The old value is copied into a string before setenv() replaces it, and an unset PATH counts
    // as empty. The shim's folder then goes in front, so its xdg-open is found before an installed
    // one.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);

    const std::string missing = System::wideToUtf8(System::FileName::expand(L"%Transition%/"));
    // With the folder gone, the first command meets a path that does not exist. The record below
    // still expects that path to be handed over.
    fs::remove_all(missing);
    const std::wstring before = edit->project.path;
    choose(4, L"遷移画像ファイルフォルダ");
    choose(4, L"アプリケーションデータフォルダ");
    // The handler runs as its own process, so the record fills some time after choose() returns.
    // The loop waits for a second line end, one per command, for at most 100 rounds. While the
    // file has no line end, npos + 1 wraps to 0 and the search simply starts over.
    for (int i = 0; i < 100 && TestKit::readFile(record).find('\n', TestKit::readFile(record).find('\n') + 1) ==
                                   std::string::npos;
         ++i)
        Input::wait(20);
    // PATH is restored before the checks, so later tests find the usual programs even if one of
    // them fails.
    setenv("PATH", path.c_str(), 1);
    const std::string expected = missing + "\n" + System::wideToUtf8(System::FileName::expand(L"%AppData%/")) + "\n";
    EXPECT_EQ(TestKit::readFile(record), expected);
    EXPECT_EQ(edit->project.path, before);
    EXPECT_TRUE(window->surface->exists());

    // No item of this menu is a shortcut.
    for (const Window::Shortcut& s : shortcuts->shortcuts)
        EXPECT_NE(s.name.rfind(L"その他:", 0), 0u) << System::wideToUtf8(s.name);

    std::vector<Platform::Ui::MessageBox> boxes;
    Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
        boxes.push_back(box);
        return Platform::Ui::BoxAnswer::Ok;
    });
    choose(4, L"バージョン情報");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Velmora Tessel2");
    // Only the start of the text is compared, so a new version number does not break the test.
    EXPECT_EQ(boxes[0].text.rfind(L"Velmora Tessel2  version ", 0), 0u);
    EXPECT_NE(boxes[0].text.find(L"  By "), std::wstring::npos);
    EXPECT_EQ(boxes[0].icon, Platform::Ui::BoxIcon::Information);
    EXPECT_EQ(Menu::EtcMenu::webPageAddress().rfind(L"https://", 0), 0u);
}

TEST_F(Language, ALanguageChangeRenamesEverythingOnceAndOldIdsStillRun)
{
    const std::string folder = System::wideToUtf8(System::FileName::expand(L"%Language%"));
    fs::create_directories(folder);
    TestKit::writeFile(folder + "/English.vml2",
                       "[Menu]\r\nファイル=File\r\n編集=Edit\r\nプロジェクトを保存=Save project\r\n"
                       "元に戻す=Undo\r\n移動=Move\r\n次のフレームに移動=Next frame\r\n");
    place(0, 0, 99);
    // Taken before the language changes, because afterwards the item has another name and another
    // id. It is used further down to show that the old id still runs.
    const int oldNext = idOf(1, L"次のフレームに移動");
    // The sizes are noted so that the rebuild can be shown to replace the callbacks and shortcuts.
    // If it added to them instead, the lists would grow with each language change.
    const size_t enables = window->enableCallbacks.size();
    const size_t checks = window->checkCallbacks.size();
    const size_t texts = window->textCallbacks.size();
    const size_t keys = shortcuts->shortcuts.size();
    int edits = 0;
    Event::EventService::Get()->editChanged.push_back([&](std::shared_ptr<Edit::Object>&) { ++edits; });

    translate->language = L"English";
    translate->reloadLanguage();
    EXPECT_EQ(edits, 1) << "one empty transaction lets every pane redraw";
    EXPECT_EQ(window->enableCallbacks.size(), enables);
    EXPECT_EQ(window->checkCallbacks.size(), checks);
    EXPECT_EQ(window->textCallbacks.size(), texts);
    EXPECT_EQ(shortcuts->shortcuts.size(), keys);
    const int save = idOf(0, L"Save project");
    ASSERT_NE(save, 0);
    EXPECT_GT(save, oldNext) << "new ids after the old ones";
    // A shortcut's name is the menu's title and the item's text joined by a colon, and both halves
    // are translated. The code stays the same, 0x4053 for Ctrl+S.
    EXPECT_EQ(shortcutOf(save)->name, L"File:Save project");
    EXPECT_EQ(shortcutOf(save)->code, 0x4053);
    EXPECT_EQ(shortcutOf(idOf(1, L"Undo"))->name, L"Edit:Undo");
    EXPECT_EQ(find(*window->menus[0], L"Save project").text, L"Save project\tCtrl+S");
    EXPECT_EQ(Platform::Ui::menuItemCount(window->hmenu), 5);
    Platform::Ui::MenuEntry title;
    Platform::Ui::getMenuItem(window->hmenu, 0, title);
    EXPECT_EQ(title.text, L"File");

    // The old command id still runs; the new key runs the new item.
    edit->setCursorFrame(5);
    // The cursor goes from 5 to 6 through the old id and from 6 to 7 through the right arrow key.
    // Two separate steps show that both routes work and that neither runs the command twice.
    EXPECT_TRUE(window->runCommand(oldNext));
    EXPECT_EQ(scene().cursorFrame, 6);
    Input::keyClick(0x27);
    EXPECT_EQ(scene().cursorFrame, 7);
    window->initMenuPopup();
    EXPECT_TRUE(!find(*window->menus[1], L"Undo").enabled) << "rules still work";
}

TEST_F(LanguageKeys, AUsersKeyFollowsItsCommandIntoEachLanguageAndTheFileTakesTheNewNames)
{
    EXPECT_EQ(exitKey(L"終了"), 0x4051);
    // Japanese to English: the key saved as "ファイル:終了" is the key of "File:Exit".
    translate->language = L"English";
    translate->reloadLanguage();
    EXPECT_EQ(exitKey(L"Exit"), 0x4051);
    EXPECT_EQ(find(*window->menus[0], L"Exit").text, L"Exit\tCtrl+Q");
    // Nothing here saves the file explicitly; reloading the language rewrites it. The entry
    // "ファイル:Gone" matches no item, so its name is left untranslated and its code is kept.
    EXPECT_EQ(TestKit::readFile(keyboardIni()), "[shortcut.0]\r\nname=File:Exit\r\ncode=16465\r\n"
                                                "[shortcut.1]\r\nname=ファイル:Gone\r\ncode=16471\r\n");
    // And back: the file now names it in English, the Japanese menu finds it through the English file.
    translate->language.clear();
    translate->reloadLanguage();
    EXPECT_EQ(exitKey(L"終了"), 0x4051);
    EXPECT_EQ(TestKit::readFile(keyboardIni()), "[shortcut.0]\r\nname=ファイル:終了\r\ncode=16465\r\n"
                                                "[shortcut.1]\r\nname=ファイル:Gone\r\ncode=16471\r\n");
    // A key reset to its default leaves the file; the absent command's key stays.
    for (Window::Shortcut& s : shortcuts->shortcuts)
        if (s.name == L"ファイル:終了")
            s.code = s.defaultCode;
    // Only keys that differ from their default are written. With the first entry dropped, the
    // remaining one moves up from [shortcut.1] to [shortcut.0].
    shortcuts->saveShortcutFile();
    EXPECT_EQ(TestKit::readFile(keyboardIni()), "[shortcut.0]\r\nname=ファイル:Gone\r\ncode=16471\r\n");
}

} // namespace

namespace {

TEST_F(SettingMenu, EveryItemOpensItsDialogUnderItsOwnCaption)
{
    std::vector<std::wstring> captions;
    // Each dialog is answered with 0 as soon as it would open, so runCommand() returns and the
    // loop can go through the whole menu. The captions collected show which dialog was asked for.
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::Dialog, [&](Platform::Ui::ModalPoint& point) {
        captions.push_back(point.caption);
        return 0;
    });
    Window::WindowMenu& setting = *window->menus[3];
    std::vector<std::wstring> items;
    for (int i = 0; i < setting.itemCount(); ++i) {
        const Platform::Ui::MenuEntry entry = setting.item(i);
        ASSERT_FALSE(entry.separator);
        items.push_back(entry.text);
        ASSERT_NE(shortcutOf(entry.id), nullptr) << "every item takes a key";
        // A default code of 0 means the item has no key until the user assigns one.
        EXPECT_EQ(shortcutOf(entry.id)->defaultCode, 0);
        const size_t before = captions.size();
        window->runCommand(entry.id);
        // Exactly one more caption must have arrived. This also guards captions.back(), which
        // would otherwise repeat the previous item's or read an empty list.
        ASSERT_EQ(captions.size(), before + 1) << System::wideToUtf8(entry.text);
        EXPECT_EQ(captions.back(), entry.text);
    }
    EXPECT_EQ(items, (std::vector<std::wstring>{
                         L"ショートカットキーの設定", L"オブジェクト追加メニューの設定", L"トラックバー移動メニューの設定",
                         L"時間制御メニューの設定", L"プリセット色メニューの設定", L"フォントメニューの設定",
                         L"入力プラグインの設定", L"バックアップ履歴の設定", L"キャッシュサイズの設定",
                         L"共通操作の設定", L"画面・色の設定", L"ログの設定", L"言語の設定"}));
}

TEST_F(SettingMenu, TheInputPluginItemListsTheReadersAndAppliesWhatOkConfirms)
{
    Plugin::InputService* input = Plugin::InputService::Get();
    std::vector<std::wstring> readers, lines;
    // The names are copied before the dialog is opened, because the later comparison needs the
    // order the readers had at that moment.
    for (const auto& reader : input->readers)
        readers.push_back(reader->name);
    ASSERT_GE(readers.size(), 3u);
    // The person gives the last reader the extensions "XYZ; w" and confirms.
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::Dialog, [&](Platform::Ui::ModalPoint& point) {
        // The cast picks out the input plugin dialog; for a different subject it yields null and
        // the answer is 0. Returning 1 further down stands for OK, which is what makes the edit
        // take effect.
        auto* dialog = dynamic_cast<Dialog::InputPluginDialog*>(point.subjectAs<Dialog::DialogTemplate>());
        if (!dialog)
            return 0;
        for (auto* line : dialog->list->getItemList())
            lines.push_back(line->plugin->name);
        Dialog::DialogItemText editor(L"", L"XYZ; w");
        // Ends an edit of column 1, the extensions, as if the text had been typed there. "XYZ; w"
        // is stored as "xyzw": lower case, with the semicolon and the space removed, so it counts
        // as one extension and not two.
        dialog->list->getItemList().back()->endEdit(1, &editor);
        return 1;
    });
    choose(3, L"入力プラグインの設定");
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::Dialog, nullptr);
    EXPECT_EQ(lines, readers);
    // A reader's priority is its place in the list, counted from 0.
    for (size_t i = 0; i < input->readers.size(); ++i)
        EXPECT_EQ(input->readers[i]->priority, int(i));
    EXPECT_EQ(input->readers.back()->ext, L"xyzw");
    // A reader with the video capability is looked up in the video map, any other in the audio
    // map. The reader must come first under its new extension.
    const auto& map = input->readers.back()->capability & Plugin::InputPlugin::CapabilityVideo ? input->videoExtMap
                                                                                               : input->audioExtMap;
    ASSERT_TRUE(map.count(L"xyzw"));
    EXPECT_EQ(map.at(L"xyzw").front(), input->readers.back());
}

TEST_F(EtcMenu, TheInformationListsOpenEvenWhenEmpty)
{
    std::vector<std::wstring> captions;
    Platform::Ui::setAnswerer(Platform::Ui::ModalKind::Dialog, [&](Platform::Ui::ModalPoint& point) {
        captions.push_back(point.caption);
        return 1;
    });
    // With no rows to show, the plugin list is the empty case of this test, and its dialog still
    // has to open.
    EXPECT_TRUE(Menu::EtcMenu::pluginRows().empty()) << "built-in readers and writers carry no text";
    choose(4, L"プラグイン情報");
    choose(4, L"スクリプト情報");
    EXPECT_EQ(captions, (std::vector<std::wstring>{L"プラグイン情報", L"スクリプト情報"}));
    // Each script row must fill two columns. With no scripts the loop does nothing and the check
    // passes.
    for (const auto& row : Menu::EtcMenu::scriptRows())
        EXPECT_EQ(row.size(), 2u);
}

} // namespace
