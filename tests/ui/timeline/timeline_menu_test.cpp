// The object view's menus (read through the popup menu's test chooser), the
// files dropped on it, the header's commands and the option items.
#include "core/file.h"
#include "core/text.h"
#include "project/edit/update_section.h"
#include "project/model/layer.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/test_dialog.h"
#include "tests/ui/timeline/timeline_window_fixture.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/editor/timeline/timeline_commands.h"

#include <fstream>

using namespace TimelineTest;
namespace Drive = Platform::Ui::TestDialog;

namespace {

// One menu entry as the chooser saw it, copied out so that the tests can check it after the menu
// call has returned.
struct Shown {
    std::wstring text;
    bool enabled;
};

// Drives the object view's real context menu: the chooser installed by menuAt records every entry
// and answers in place of a person, and texts and enabled then read that record.
class TimelineMenu : public TimelineWindow {
protected:
    // Opens the object view's menu at a view point, keeping its items and choosing the named one (or none).
    std::vector<Shown> menuAt(int x, int y, const std::wstring& choose = L"", uint32_t modifiers = Input::None)
    {
        std::vector<Shown> items;
        // The chooser runs inside procContextMenu below, so items is filled by the time that call
        // returns. A later menuAt replaces it, and the fixture's TearDown removes the last one.
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            int chosen = 0;
            for (int i = 0; i < menu.itemCount(); ++i) {
                const Platform::Ui::MenuEntry e = menu.item(i);
                // Separators are recorded as "-", which lets a test check the grouping together
                // with the labels.
                items.push_back({e.separator ? L"-" : e.text, e.enabled});
                // Only an enabled entry can be chosen. If the named one is greyed out or absent,
                // the answer stays 0 as for an empty name, and the test sees that the project did
                // not change.
                if (!choose.empty() && e.text == choose && e.enabled)
                    chosen = e.id;
            }
            return chosen;
        });
        // 17 is the virtual key code of Ctrl. Of the modifiers only Control has an effect here.
        if (modifiers & Input::Control)
            Platform::Ui::setKeyDown(17, true);
        view().procContextMenu(x, y);
        // Released whether or not it was pressed, so that a held Ctrl cannot reach the next menu.
        Platform::Ui::setKeyDown(17, false);
        return items;
    }
    static std::wstring texts(const std::vector<Shown>& items)
    {
        std::wstring joined;
        for (const Shown& s : items)
            joined += (joined.empty() ? L"" : L"|") + s.text;
        return joined;
    }
    // A missing entry is a test failure of its own; otherwise EXPECT_FALSE would pass for an item
    // that is not in the menu at all.
    static bool enabled(const std::vector<Shown>& items, const std::wstring& text)
    {
        for (const Shown& s : items)
            if (s.text == text)
                return s.enabled;
        ADD_FAILURE() << "no item " << System::wideToUtf8(text);
        return false;
    }
    // The temporary stream closes at the end of its statement, so the content is on disk before
    // the path is handed out. Using a name again overwrites the file.
    std::wstring file(const std::string& name, const std::string& content)
    {
        const std::string path = TestKit::tempDir() + "/" + name;
        std::ofstream(path) << content;
        return System::utf8ToWide(path);
    }
};

const char* const Svg = "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16'/></svg>";

} // namespace

TEST_F(TimelineMenu, EmptySpaceShowsThePlaceMenuWithSelectionsOnlyUnderCtrl)
{
    put(0, 0, 99);
    refresh();
    // Frame 300 on row 0, well past the object's end at 99.
    const auto items = menuAt(300, 13);
    // Both sides are cut to 60 characters, which ends inside the grid item's label; whatever
    // follows it in the menu is not checked.
    EXPECT_EQ(texts(items).substr(0, 60), std::wstring(L"オブジェクトを追加|フィルタ効果を追加|-|貼り付け|空のフレームを挿入|-|オブジェクト選択|-|グリッド(BPM)の表示")
                                              .substr(0, 60));
    EXPECT_FALSE(enabled(items, L"貼り付け"));
    EXPECT_FALSE(enabled(items, L"オブジェクト選択"));
    EXPECT_TRUE(enabled(menuAt(300, 13, L"", Input::Control), L"オブジェクト選択"));
    EXPECT_TRUE(scene().selection.objects.empty());
}

TEST_F(TimelineMenu, AnObjectShowsTheObjectMenuAndMidPointItemsFollowThePointer)
{
    const auto object = put(0, 100, 199);
    {
        // The inner scope ends the update section before the window is drawn again.
        Edit::UpdateSection update;
        object->addMidPoint(150);
    }
    refresh();
    auto items = menuAt(120, 13);
    const std::wstring expected =
        L"切り取り|コピー|貼り付け|削除|複製|分割|-|左側に詰める|切り取りして詰める|切り出し|長さを変更|-|中間点を追加|中間点を削除|-";
    EXPECT_EQ(texts(items).substr(0, expected.size()), expected);
    EXPECT_TRUE(enabled(items, L"分割"));
    EXPECT_FALSE(enabled(items, L"切り出し")); // no frame selection
    EXPECT_FALSE(enabled(items, L"中間点を削除"));
    // The label is 8 characters long, so this checks that it is the last entry.
    EXPECT_EQ(texts(items).substr(texts(items).size() - 8), L"エイリアスを作成");
    scene().selection.clear();
    // Within 8 pixels of the mid-point (frame 150) it can go; 9 away it cannot.
    EXPECT_TRUE(enabled(menuAt(158, 13), L"中間点を削除"));
    scene().selection.clear();
    EXPECT_FALSE(enabled(menuAt(159, 13), L"中間点を削除"));
    scene().selection.clear();
    menuAt(158, 13, L"中間点を削除");
    EXPECT_TRUE(object->midPoints.empty());
}

TEST_F(TimelineMenu, SplittingTakesTheCursorFrameWithAddSectionSplitByCursorFrame)
{
    const auto object = put(0, 100, 199);
    refresh();
    // The cursor (180) and the pointer (120) are kept apart so that the resulting spans tell which
    // of them was used.
    scene().cursorFrame = 180;
    edit().addSectionSplitByCursorFrame = 1;
    menuAt(120, 13, L"分割");
    EXPECT_EQ(spans(0), "100-179 180-199");
    scene().selection.clear();
    edit().addSectionSplitByCursorFrame = 0;
    menuAt(120, 13, L"分割");
    // With the option off the pointer's frame 120 splits the left piece. The split frame becomes
    // the first of the right part, and the piece from 180 stays whole.
    EXPECT_EQ(spans(0), "100-119 120-179 180-199");
    (void)object;
}

TEST_F(TimelineMenu, DroppedFilesLandOnConsecutiveLayersAndAnUnsupportedOneIsNamed)
{
    refresh();
    const std::vector<std::wstring> figures = {file("a.svg", Svg), file("b.svg", Svg), file("c.svg", Svg)};
    const int lh = timeline->view.metrics.layerHeight;
    // The drop point is frame 200 on layer 2, so three files should fill layers 2 to 4.
    const int x = vx(200), y = vy(2 * lh + 10);
    EXPECT_TRUE(Input::dragFiles(figures, x, y));
    EXPECT_TRUE(Input::dropFiles(figures, x, y));
    Input::wait();
    // Only the start frame is compared; the length given to a dropped figure is left open.
    EXPECT_EQ(spans(2).substr(0, 4), "200-");
    EXPECT_EQ(spans(3).substr(0, 4), "200-");
    EXPECT_EQ(spans(4).substr(0, 4), "200-");

    // An unsupported file in the middle is named in the box with why; the
    // others land on consecutive layers.
    answerBoxes(true);
    const std::vector<std::wstring> mixed = {file("d.svg", Svg), file("e.xyz", "?"), file("f.svg", Svg)};
    Input::dropFiles(mixed, vx(600), vy(6 * lh + 10));
    ASSERT_TRUE(waitForBox());
    EXPECT_NE(boxes.front().find(L"e.xyz : このファイルには対応していません"), std::wstring::npos) << boxes.front();
    EXPECT_EQ(spans(6).substr(0, 4), "600-");
    EXPECT_EQ(spans(7).substr(0, 4), "600-");
    // The refused file takes up no layer: d goes to 6 and f to 7, with no gap between them, and 8
    // stays empty.
    EXPECT_EQ(spans(8), "");

    // An object alias file is taken whatever the readers support; so is an
    // unknown one alone, which the drop names rather than the pointer
    // refusing it with no word.
    EXPECT_TRUE(Input::dragFiles({file("x.object", "[Object]\n")}, x, y));
    EXPECT_TRUE(Input::dragFiles({file("y.xyz", "?")}, x, y));
    // Earlier boxes stay in the list, so the wait below looks for growth beyond this count, for up
    // to 50 rounds of 100 ms.
    const size_t told = boxes.size();
    Input::dropFiles({file("y.xyz", "?")}, x, y);
    for (int i = 0; i < 50 && boxes.size() <= told; ++i)
        Input::wait(100);
    ASSERT_GT(boxes.size(), told) << "no box named the file";
    EXPECT_NE(boxes.back().find(L"y.xyz : このファイルには対応していません"), std::wstring::npos) << boxes.back();
}

TEST_F(TimelineMenu, HeaderCommandsShowHideInsertAndDeleteLayers)
{
    for (int layer = 0; layer < 4; ++layer)
        put(layer, 0, 9);
    refresh();
    Component::EditLayerHeaderControl& header = *timeline->layerHeader;
    // One digit a layer from layer 0, with 1 for hidden: "1011" means that only layer 1 is shown.
    auto hiddenLayers = [&] {
        std::string h;
        for (int i = 0; i < 4; ++i)
            h += scene().getLayer(i).layer->hide ? '1' : '0';
        return h;
    };
    header.toggleOtherLayers(1);
    EXPECT_EQ(hiddenLayers(), "1011");
    header.toggleOtherLayers(1);
    EXPECT_EQ(hiddenLayers(), "0000");

    // The project's text before the edit; each undo below must bring back exactly this.
    const std::string before = text();
    header.insertLayer(0);
    EXPECT_EQ(spans(0), "");
    EXPECT_EQ(spans(1), "0-9");
    EXPECT_EQ(spans(4), "0-9");
    EXPECT_FALSE(scene().getLayer(0).layer->isStored());
    ASSERT_TRUE(undo().undo());
    EXPECT_EQ(text(), before);

    // Both objects are held across the deletion: the deleted layer's object reports layer -1, the
    // one below moves from 2 to 1, and undo has to restore this same object rather than a copy.
    const auto second = scene().getLayer(1).objects.front();
    const auto third = scene().getLayer(2).objects.front();
    header.deleteLayer(1);
    EXPECT_EQ(second->layer, -1);
    EXPECT_EQ(third->layer, 1);
    ASSERT_TRUE(undo().undo());
    EXPECT_EQ(text(), before);
    EXPECT_EQ(second->layer, 1);

    // Answers the name dialog in place of a person; returning true accepts the text.
    Dialog::InputStringDialog::setAnswerer([](Dialog::InputStringDialog& d) {
        EXPECT_EQ(d.title, L"レイヤー名を変更");
        d.text = L"背景";
        return true;
    });
    header.renameLayer(3);
    EXPECT_EQ(edit().getLayerName(3), L"背景");
}

TEST_F(TimelineMenu, TheScenePopupChecksOnlyTheCurrentSceneAndTheGridDialogStoresWithoutUndo)
{
    std::vector<Platform::Ui::MenuEntry> shown;
    Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
        for (int i = 0; i < menu.itemCount(); ++i)
            shown.push_back(menu.item(i));
        return 0;
    });
    timeline->showSceneMenu();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].checked);

    // The BPM grid dialog worked for real: a tempo out of range keeps it open with its hint.
    const size_t steps = history().steps.size();
    std::wstring tempoShown, tempoHint;
    // The driver works the dialog while showGridTempDialog is running, so what it reads is kept in
    // the outer strings and compared afterwards.
    Platform::Ui::setDialogDriver([&](Platform::Ui::DialogHandle d) {
        EXPECT_EQ(Platform::Ui::dialogName(d), "GridTempDialog");
        // The input controls' ids go up by ten: 100 is the tempo, 110 the beat and 120 the offset.
        const auto row = [d](int i) { return Platform::Ui::findControl(d, 100 + 10 * i); };
        tempoShown = Platform::Ui::controlText(row(0));
        // 0 is below the allowed 1 to 1000, so the first submit only raises the hint; the same
        // dialog then takes 90, 3 and 0.5.
        Drive::replaceText(row(0), L"0");
        Drive::click(Platform::Ui::findControl(d, Dialog::IdSubmit));
        std::wstring tip;
        tempoHint = Drive::tipShown(&tip) ? tip : L"";
        Drive::replaceText(row(0), L"90");
        Drive::replaceText(row(1), L"3");
        Drive::replaceText(row(2), L"0.5");
        Drive::click(Platform::Ui::findControl(d, Dialog::IdSubmit));
    });
    timeline->showGridTempDialog();
    EXPECT_EQ(tempoShown, L"120");
    EXPECT_EQ(tempoHint, L"値が不正です (1 - 1000)");
    EXPECT_FLOAT_EQ(scene().tempoBpm, 90.0f);
    EXPECT_EQ(scene().tempoBeat, 3);
    EXPECT_FLOAT_EQ(scene().tempoOffset, 0.5f);
    // The tempo and beat go to the settings as well as to the scene, while the undo history keeps
    // its length.
    EXPECT_FLOAT_EQ(Setting::SettingService::Get()->tempoBeatPerMinute, 90.0f);
    EXPECT_EQ(Setting::SettingService::Get()->tempoBeatTime, 3);
    EXPECT_EQ(history().steps.size(), steps);
    // Cancel changes nothing.
    Platform::Ui::setDialogDriver([](Platform::Ui::DialogHandle d) {
        Drive::replaceText(Platform::Ui::findControl(d, 100), L"200");
        Drive::keyToDialog(d, Platform::Ui::Key::Escape);
    });
    timeline->showGridTempDialog();
    Platform::Ui::setDialogDriver(nullptr);
    EXPECT_FLOAT_EQ(scene().tempoBpm, 90.0f);

    TestKit::LogCapture log;
    Edit::EditCommand::setTempoGrid();
    EXPECT_EQ(timeline->settings.tempoGrid, 1);
    EXPECT_TRUE(log.contains("INFO|Edit::EditCommand::setTempoGrid|set tempo grid enable=1"));
}
