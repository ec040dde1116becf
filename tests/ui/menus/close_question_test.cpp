// The question before the program closes, after changes that the project file
// carries but that make no undo step: each made through its own pane, menu and
// dialog after a save, then File > 終了 clicked in the menu bar. Dialogs left
// with OK and no change (the grids, a scene's name and settings) ask nothing:
// the program closes.
#include "core/text.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/update_section.h"
#include "tests/ui/menus/menubar_fixture.h"
#include "ui/editor/panes/scene_list_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"

#include <functional>
#include <string>
#include <vector>

using namespace MenuBarTest;
namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;

namespace {

// Helpers to find a scene's row and to fill in and submit a dialog from within its driver.
class CloseQuestion : public MenuBarFixture {
protected:
    // Looks the row up by scene id each time, because rows change places and are rebuilt during
    // the test. The cast requires that the list's controls are all scene buttons.
    Component::SceneButtonControl& row(int sceneId)
    {
        for (const auto& item : Component::SceneListComponent::Get()->list.items) {
            auto& button = static_cast<Component::SceneButtonControl&>(item->control);
            if (button.scene->id == sceneId)
                return button;
        }
        ADD_FAILURE() << "no row of scene " << sceneId;
        // A reference has to be returned, so a failed search is recorded and falls back to the
        // first row; this needs a list that is not empty.
        return static_cast<Component::SceneButtonControl&>(Component::SceneListComponent::Get()->list.items[0]->control);
    }
    // OK, or Enter in a dialog without the button.
    static void submit(Ui::DialogHandle d)
    {
        // findControl gives a null handle when the dialog has no such button, and Enter then takes
        // its place.
        if (Ui::ControlHandle ok = Ui::findControl(d, Dialog::IdSubmit))
            Drive::click(ok);
        else
            Drive::keyToDialog(d, Ui::Key::Return);
    }
    // The dialog's edit fields with the ids get the texts, then OK.
    static void typeAndSubmit(Ui::DialogHandle d, std::initializer_list<std::pair<int, std::wstring>> fields)
    {
        for (const auto& [id, text] : fields)
            Drive::replaceText(Ui::findControl(d, id), text);
        submit(d);
    }
};

TEST_F(CloseQuestion, EveryChangeTheProjectFileCarriesIsAskedAboutBeforeTheClose)
{
    {
        // The block ends the update section before the list is rebuilt from the changed scenes.
        Edit::UpdateSection update(*edit);
        edit->project.getScene(1)->name = L"一";
        edit->project.getScene(2)->name = L"二";
        // 30 frames a second, written as the dialog does not write it.
        edit->project.getScene(1)->videoRate = 60;
        // 60 / 2 is the same speed as 30 / 1 but a different pair of numbers. The last road checks
        // that OK in the settings dialog leaves the pair as it is.
        edit->project.getScene(1)->videoScale = 2;
    }
    Component::SceneListComponent::Get()->rebuildList();
    Input::wait(20);
    const std::wstring file = System::utf8ToWide(TestKit::tempDir() + "/close_question.vmp2");

    std::function<void(Ui::DialogHandle)> drive;
    // Set once for the whole test. It reads drive at each dialog, so a road scripts its dialogs by
    // assigning drive; with none set, Escape dismisses whatever opens.
    Ui::setDialogDriver([&](Ui::DialogHandle d) { drive ? drive(d) : Drive::keyToDialog(d, Ui::Key::Escape); });
    std::vector<std::wstring> boxes;
    Ui::setMessageBoxAnswerer([&](const Ui::MessageBox& box) {
        boxes.push_back(box.text);
        // Cancel at the question keeps the window, so the next road can go on with the same
        // project.
        return Ui::BoxAnswer::Cancel;
    });
    // Works out the point from the row's present rect, since an earlier road may have moved it.
    auto rowPoint = [&](int id, int& x, int& y) {
        const Window::Rect& r = row(id).rect;
        x = r.x + 40, y = r.y + 5;
    };
    int x = 0, y = 0;
    // One way to change the project: change performs it through the interface, changed confirms
    // that it took effect, and asked tells whether the close must then put its question.
    struct Road {
        const char* name;
        std::function<void()> change;
        std::function<bool()> changed;
        bool asked = true; // else the close goes on without a question (the last road)
    };
    // Counts the dialogs in the last road, so that one which failed to open cannot pass for one
    // left without a change.
    int opened = 0;
    // The order matters. The roads share one project: the deletion needs the scene 3 that the road
    // before it made, the last road expects the values of the earlier ones, and it comes last
    // because it closes the window.
    const Road roads[] = {
        {"a scene renamed from the scene list",
         [&] {
             drive = [](Ui::DialogHandle d) { typeAndSubmit(d, {{100, L"Renamed"}}); };
             rowPoint(1, x, y);
             EXPECT_TRUE(popupChoose(x, y, L"シーン名を変更"));
         },
         [&] { return edit->project.getScene(1)->name == L"Renamed"; }},
        {"a scene's settings from the scene list",
         [&] {
             drive = [](Ui::DialogHandle d) {
                 std::vector<Ui::ControlHandle> edits;
                 for (Ui::ControlHandle c : Ui::dialogControls(d))
                     if (Ui::controlType(c) == Ui::ControlType::Edit)
                         edits.push_back(c);
                 ASSERT_GE(edits.size(), 4u);
                 // The field is found by position, as the last edit control, so a new edit field
                 // after it in the dialog would break this.
                 Drive::replaceText(edits[edits.size() - 1], L"22050"); // the sampling rate
                 submit(d);
             };
             rowPoint(2, x, y);
             EXPECT_TRUE(popupChoose(x, y, L"シーンの設定"));
         },
         [&] { return edit->project.getScene(2)->audioRate == 22050; }},
        {"a new scene from the scene list",
         [&] {
             drive = [](Ui::DialogHandle d) { submit(d); };
             // Scenes 0, 1 and 2 are there, so the new one is expected to get id 3.
             rowPoint(0, x, y);
             EXPECT_TRUE(popupChoose(x, y, L"シーンを新規作成"));
         },
         [&] { return edit->project.scenes.count(3) == 1; }},
        {"an empty scene deleted from the scene list",
         [&] {
             rowPoint(3, x, y);
             EXPECT_TRUE(popupChoose(x, y, L"シーンを削除"));
         },
         [&] { return edit->project.scenes.count(3) == 0; }},
        {"the scene rows reordered by a drag",
         [&] {
             rowPoint(2, x, y);
             Input::press(x, y);
             // Moves up 60 pixels in steps of 4, as a hand would, rather than in one jump.
             for (int d = 4; d <= 60; d += 4)
                 Input::move(x, y - d, Input::None, 1);
             Input::release(x, y - 60);
         },
         [&] { return edit->project.getScene(2)->displayOrder < edit->project.getScene(1)->displayOrder; }},
        {"the BPM grid from the timeline's menu",
         [&] {
             // Field 100 is the tempo and 110 the beat, as the check below shows.
             drive = [](Ui::DialogHandle d) { typeAndSubmit(d, {{100, L"90"}, {110, L"3"}}); };
             const Window::Rect& view = timeline->objectView->rect;
             EXPECT_TRUE(popupChoose(view.x + 200, view.y + view.height - 10, L"グリッド(BPM)の設定"));
         },
         [&] { return scene().tempoBpm == 90.0f && scene().tempoBeat == 3; }},
        {"the XY grid from the preview's menu",
         [&] {
             drive = [](Ui::DialogHandle d) { typeAndSubmit(d, {{100, L"64"}}); };
             const Window::Rect& r = preview->clientRect;
             EXPECT_TRUE(popupChoose(r.x + r.width / 2, r.y + r.height / 2, L"グリッド(XY軸)の設定"));
         },
         [&] { return scene().gridWidth == 64; }},
        {"the camera grid from the preview's menu",
         [&] {
             drive = [](Ui::DialogHandle d) { typeAndSubmit(d, {{100, L"25"}}); };
             const Window::Rect& r = preview->clientRect;
             EXPECT_TRUE(popupChoose(r.x + r.width / 2, r.y + r.height / 2, L"グリッド(カメラ制御)の設定"));
         },
         [&] { return scene().gridStep == 25.0f; }},
        {"the three grid dialogs, a scene's name and its settings left with OK and no change",
         [&] {
             // Replaces the scripts of the earlier roads: it counts the dialog and submits it
             // untouched.
             drive = [&](Ui::DialogHandle d) {
                 ++opened;
                 submit(d);
             };
             const Window::Rect& view = timeline->objectView->rect;
             EXPECT_TRUE(popupChoose(view.x + 200, view.y + view.height - 10, L"グリッド(BPM)の設定"));
             const Window::Rect& r = preview->clientRect;
             EXPECT_TRUE(popupChoose(r.x + r.width / 2, r.y + r.height / 2, L"グリッド(XY軸)の設定"));
             EXPECT_TRUE(popupChoose(r.x + r.width / 2, r.y + r.height / 2, L"グリッド(カメラ制御)の設定"));
             rowPoint(1, x, y);
             EXPECT_TRUE(popupChoose(x, y, L"シーン名を変更"));
             // The point is still the one of scene 1's row; renaming it to the same name has not
             // moved it.
             EXPECT_TRUE(popupChoose(x, y, L"シーンの設定"));
             rowPoint(2, x, y);
             EXPECT_TRUE(popupChoose(x, y, L"シーンの設定"));
         },
         [&] {
             const Edit::Scene& one = *edit->project.getScene(1);
             // Six dialogs: three grids, one name and the settings of two scenes. The rest are the
             // values the earlier roads left, which an OK without a change must not rewrite, the
             // 60 / 2 included.
             return opened == 6 && scene().tempoBpm == 90.0f && scene().tempoBeat == 3 && scene().gridWidth == 64 &&
                    scene().gridStep == 25.0f && one.name == L"Renamed" && one.videoRate == 60 &&
                    one.videoScale == 2 && edit->project.getScene(2)->audioRate == 22050;
         },
         false},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Each road starts from a saved project, so a question can come from this road's change
        // alone.
        ASSERT_TRUE(edit->saveProject(file, false));
        ASSERT_FALSE(undo->modified);
        // Drops the script of the road before; roads without a dialog, such as the drag, then
        // leave Escape as the answer to one that appears unexpectedly.
        drive = nullptr;
        road.change();
        Input::wait(20);
        // Without this check, a menu that did nothing would look like a close that forgot to ask.
        ASSERT_TRUE(road.changed()) << "the road did not change the project";
        // Messages shown during the change itself do not count; the comparison below wants exactly
        // the one question of the close.
        boxes.clear();
        ASSERT_TRUE(Input::openMenuBarMenu(0));
        ASSERT_TRUE(Input::clickMenuItemText(L"終了"));
        Input::wait(50); // the posted close
        if (!road.asked) {
            EXPECT_TRUE(boxes.empty()) << "asked: " << (boxes.empty() ? "" : System::wideToUtf8(boxes[0]));
            // An absent question is not enough: the window must really be gone, or a close that
            // did nothing would pass too.
            EXPECT_FALSE(window->surface->exists()) << "the close went on";
            continue;
        }
        ASSERT_EQ(boxes, std::vector<std::wstring>{L"現在の編集データは破棄されますがよろしいですか？"});
        ASSERT_TRUE(window->surface->exists()) << "Cancel keeps the window";
    }
}

} // namespace
