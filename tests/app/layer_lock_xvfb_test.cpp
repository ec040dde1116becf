// A locked layer protects its objects, in the program started from its entry
// on an X display of its own (Xvfb), in Japanese, driven by real input. An
// object clicked (the focus object) whose layer is then locked from the layer
// header's menu, and one picked in the object list on a locked layer, stay as
// they are through Delete, Ctrl+X, S (split at the cursor), Ctrl+T over a
// frame range set with [ and ] (trim), the Edit menu's length and a drag along
// their row; the settings window's mid-point and section length commands
// leave the first alone. Objects picked with Ctrl, one of whose layers is
// then locked, lose that one from the selection: a drag moves the other
// alone and Ctrl+X cuts the other alone.
// Screenshots of the timeline after each step are kept in the artefacts.
#include "app/entry.h"
#include "core/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/person.h"
#include "platform/ui/test_dialog.h"
#include "platform/ui/test_input.h"
#include "project/edit/edit_service.h"
#include "project/model/layer.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/app/program_steps.h"
#include "tests/support/test_support.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/panes/object_list_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_header_control.h"
#include "ui/settings/window/setting_header.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/window_client.h"
#include "ui/window/window_mouse.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;

constexpr int VkControl = 0x11, VkDelete = 0x2E, VkBracketLeft = 0xDB, VkBracketRight = 0xDD;

// Figures on layers 0 to 4 over frames 0 to 99.
std::string projectText()
{
    std::string text = "[project]\r\n[scene.0]\r\nscene=0\r\nvideo.width=320\r\nvideo.height=240\r\n"
                       "video.rate=30\r\nvideo.scale=1\r\naudio.rate=44100\r\n";
    for (int layer = 0; layer < 5; ++layer) {
        const std::string n = std::to_string(layer);
        text += "[" + n + "]\r\nlayer=" + n + "\r\nframe=0,99\r\n[" + n + ".0]\r\neffect.name=図形\r\n[" + n +
                ".1]\r\neffect.name=標準描画\r\n";
    }
    return text;
}

struct Trip {
    std::string project;
    // The objects of layers 0 to 4 after each step, as "11111" (one digit a layer).
    std::vector<std::string> counts;
    std::vector<std::string> failures;
    size_t selectedAfterLock = 99, clipboardAfterFocusRound = 99;
    int midPointsOfLocked = -1, lengthOfLocked = -1;
    // The starts of layers 1 and 2's objects after the drag of the selection.
    int lockedStartAfterDrag = -1, otherStartAfterDrag = -1;
    bool leaving = false;
};

class Steps : public ProgramTest::ProgramSteps {
public:
    explicit Steps(Trip& run) : ProgramSteps(run.leaving), run_(run) {}

private:
    Edit::EditService& edit() { return *Edit::EditService::Get(); }

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog") {
            ProgramTest::acceptFile(d, run_.project);
        } else if (name == "FrameLengthDialog") {
            // Asked at all for a locked layer's object is a fault; a length
            // of one second is typed so that one taken shows too.
            ++lengthAsked_;
            for (Ui::ControlHandle c : Ui::dialogControls(d))
                if (Ui::controlType(c) == Ui::ControlType::Edit) {
                    Drive::replaceText(c, L"1"); // the seconds
                    Drive::keyToDialog(d, Ui::Key::Return);
                    break;
                }
            if (Ui::dialogOpen(d))
                Drive::keyToDialog(d, Ui::Key::Escape);
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    std::string counts()
    {
        std::string out;
        for (int layer = 0; layer < 5; ++layer)
            out += std::to_string(scene().getLayer(layer).objects.size());
        return out;
    }
    // A layer's objects as "start-end/mid-points", one after another.
    std::string shape(int layer)
    {
        std::string out;
        for (const auto& object : scene().getLayer(layer).objects)
            out += std::to_string(object->start) + "-" + std::to_string(object->end) + "/" +
                   std::to_string(object->midPoints.size()) + " ";
        return out;
    }

    void note(const std::string& shot)
    {
        run_.counts.push_back(counts());
        XvfbTest::captureWhen("layer_lock/" + shot, [](const XvfbTest::Screenshot&) { return true; });
    }

    // A click on the layer's object at frame 10, with the modifiers.
    void clickObject(int layer, uint32_t modifiers = Input::None)
    {
        int x = 0, y = 0;
        ProgramTest::layerPoint(layer, 10, x, y);
        Input::click(x, y, Input::Left, modifiers);
        Input::wait(100);
    }

    // A click on the layer's row in the object list; whether its object is then the focus object.
    bool pickInList(int layer)
    {
        for (Window::WindowMouse* target : std::vector<Window::WindowMouse*>(Window::WindowMouseService::Get()->targets))
            if (auto* row = dynamic_cast<Component::ObjectButtonControl*>(target);
                row && row->object && row->object->layer == layer) {
                const Window::Rect& r = row->visibleRect;
                Input::click(r.x + r.width / 3, r.y + r.height / 2);
                Input::wait(100);
                return scene().focusObject == row->object;
            }
        return false;
    }

    // The layer header's menu item "レイヤーをロック" for the layer.
    void lockLayer(int layer, uint32_t modifiers = Input::None)
    {
        Component::EditComponent& t = *Component::EditComponent::Get();
        const Window::Rect& header = t.layerHeader->rect;
        const int lh = t.view.metrics.layerHeight;
        const int x = header.x + header.width / 2, y = header.y + (layer - scene().displayLayer) * lh + lh / 2;
        Input::move(x, y, modifiers);
        bool chosen = false;
        ProgramTest::withMenu([&] { Input::click(x, y, Input::Right, modifiers); },
                              [&] { chosen = Input::clickMenuItemText(L"レイヤーをロック"); });
        Input::wait(100);
        if (!chosen || !scene().getLayer(layer).layer->lock)
            run_.failures.push_back("layer " + std::to_string(layer) + " not locked from its header's menu");
    }

    // The settings window's section gauge menu (over the focus object): the
    // item that reads the text; whether it was there to click.
    bool gaugeMenu(const std::wstring& item)
    {
        const Window::Rect& r = Component::SettingWindows::Get()->setting.header->gauge.visibleRect;
        const int x = r.x + r.width / 2, y = r.y + r.height / 2;
        Input::move(x, y);
        bool clicked = false;
        ProgramTest::withMenu([&] { Input::click(x, y, Input::Right); },
                              [&] { clicked = Input::clickMenuItemText(item); });
        Input::wait(100);
        return clicked;
    }

    // The item of the menu bar's Edit menu (or of its sub-menus), opened and
    // chosen with clicks; whether it was there to choose.
    bool editMenu(const std::wstring& item)
    {
        const bool chosen = Input::openMenuBarMenu(1) && Input::clickMenuItemText(item);
        Input::closePopups();
        Input::activate();
        Input::wait(100);
        return chosen;
    }

    // Every command a person aims at the focus object, on the layer's locked
    // object (nothing selected, the object picked by `pick`), each by its own
    // key, menu or drag: each leaves the object as it was.
    void tryCommands(int layer, const std::string& how, const std::function<void()>& pick)
    {
        const std::string before = shape(layer);
        // A change is named, then undone with Ctrl+Z and the object picked
        // again, so that each command meets the object whole.
        auto check = [&](const std::string& command) {
            if (const std::string after = shape(layer); after != before) {
                run_.failures.push_back(how + ", " + command + " changed the locked layer's object: " + before +
                                        "-> " + after);
                Input::keyClick('Z', Input::Control);
                Input::wait(200);
                pick();
            }
        };
        Input::keyClick(VkDelete);
        Input::wait(200);
        check("Delete");
        Input::keyClick('X', Input::Control);
        Input::wait(200);
        check("Ctrl+X");
        edit().setCursorFrame(30);
        Input::wait(100);
        Input::keyClick('S');
        Input::wait(200);
        check("S");
        // Frames 20 to 40 chosen with [ and ] at the cursor, then Ctrl+T.
        edit().setCursorFrame(20);
        Input::keyClick(VkBracketLeft);
        edit().setCursorFrame(40);
        Input::keyClick(VkBracketRight);
        Input::wait(100);
        if (scene().frameSelectionStart != 20 || scene().frameSelectionEnd != 40)
            run_.failures.push_back(how + ", no frame range 20 to 40 from [ and ]");
        Input::keyClick('T', Input::Control);
        Input::wait(200);
        check("Ctrl+T");
        editMenu(L"フレーム範囲選択を解除");
        if (scene().frameSelectionStart >= 0 || scene().frameSelectionEnd >= 0)
            run_.failures.push_back(how + ", the frame range stays set");
        edit().setCursorFrame(0);
        const int asked = lengthAsked_;
        if (!editMenu(L"オブジェクトの長さを変更"))
            run_.failures.push_back("no item to change an object's length in the Edit menu");
        Input::wait(200);
        check("the Edit menu's length");
        if (lengthAsked_ != asked)
            run_.failures.push_back(how + ", the length of the locked layer's object was asked for");
        ProgramTest::dragOnLayer(layer, 10, 40);
        Input::wait(200);
        check("a drag along its row");
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        Window::WindowService& window = *Window::WindowService::Get();
        ASSERT_TRUE(ProgramTest::openFromFileMenu());
        Input::wait(200);
        ASSERT_EQ(counts(), "11111");
        // The object list shown beside the timeline.
        Component::ObjectListComponent& list = *Component::ObjectListComponent::Get();
        list.setVisible(true);
        window.updateWindowLayout();
        Input::wait(200);

        // 1. Layer 0's object clicked (the focus object), then its layer locked.
        clickObject(0);
        lockLayer(0);
        note("01_focus_locked");
        tryCommands(0, "clicked, then locked", [this] { clickObject(0); });
        run_.clipboardAfterFocusRound = edit().objectClipboard.size();
        note("02_focus_commands");

        // 2. Layer 4's object clicked, its layer locked: the settings window's
        // gauge menu adds a mid-point at the cursor and changes a section's length.
        clickObject(4);
        lockLayer(4);
        edit().setCursorFrame(30);
        Input::wait(100);
        if (!gaugeMenu(L"カーソル位置に中間点を追加"))
            run_.failures.push_back("no item to add a mid-point in the gauge's menu");
        run_.midPointsOfLocked = int(scene().getLayer(4).objects.front()->midPoints.size());
        const int asked = lengthAsked_;
        if (!gaugeMenu(L"選択区間の長さを変更"))
            run_.failures.push_back("no item to change a section's length in the gauge's menu");
        run_.lengthOfLocked = lengthAsked_ - asked;
        edit().setCursorFrame(0);
        note("04_gauge_menu");

        // 3. Layers 1 and 2 picked with Ctrl held, then layer 1 locked: a
        // drag of layer 2's object moves it alone, Ctrl+X cuts it alone.
        Input::keyDown(VkControl, Input::Control);
        clickObject(1, Input::Control);
        clickObject(2, Input::Control);
        lockLayer(1, Input::Control);
        run_.selectedAfterLock = scene().selection.objects.size();
        {
            int x0 = 0, x1 = 0, y = 0;
            ProgramTest::layerPoint(2, 10, x0, y);
            ProgramTest::layerPoint(2, 40, x1, y);
            Input::move(x0, y, Input::Control);
            Input::press(x0, y, Input::Left, Input::Control);
            for (int step = 1; step <= 4; ++step)
                Input::move(x0 + (x1 - x0) * step / 4, y, Input::Control, Input::Left);
            Input::release(x1, y, Input::Left, Input::Control);
            Input::wait(200);
        }
        run_.lockedStartAfterDrag = scene().getLayer(1).objects.front()->start;
        run_.otherStartAfterDrag = scene().getLayer(2).objects.front()->start;
        Input::keyClick('X', Input::Control);
        Input::wait(200);
        Input::keyUp(VkControl);
        Input::wait(100);
        note("05_picked_then_locked_cut");

        // 4. Layer 3 locked, its object then picked in the object list: every command.
        lockLayer(3);
        if (!pickInList(3))
            run_.failures.push_back("the locked object was not picked in the object list");
        tryCommands(3, "picked in the object list", [this] { pickInList(3); });
        note("06_list_pick_commands");
    }

    Trip& run_;
    int lengthAsked_ = 0;
};

} // namespace

TEST(LayerLock, ALockedLayerKeepsItsObjectsFromEveryCommandAndOutOfTheSelection)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/layer_lock"}));
    Trip run;
    run.project = TestKit::tempDir() + "/locked.vmp2";
    TestKit::writeFile(run.project, projectText());
    const int status = ProgramTest::runProgram(Steps(run), ProgramTest::defaultAnswers(run.leaving));
    ASSERT_EQ(status, 0);

    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;
    // The commands of the rounds on layers 0 and 3 left their objects alone
    // (the failures above), and nothing went to the clipboard.
    ASSERT_EQ(run.counts.size(), 5u);
    EXPECT_EQ(run.counts[0], "11111");
    EXPECT_EQ(run.counts[1], "11111");
    EXPECT_EQ(run.counts[2], "11111");
    EXPECT_EQ(run.clipboardAfterFocusRound, 0u);
    // Layer 4's object keeps its sections.
    EXPECT_EQ(run.midPointsOfLocked, 0) << "a mid-point added to the locked layer's object";
    EXPECT_EQ(run.lengthOfLocked, 0) << "the section length dialog shown for the locked layer's object";
    // Locking layer 1 let go of its picked object: the drag moved layer 2's
    // alone and Ctrl+X cut layer 2's alone.
    EXPECT_EQ(run.selectedAfterLock, 1u);
    EXPECT_EQ(run.lockedStartAfterDrag, 0) << "the drag moved the locked layer's object";
    EXPECT_GT(run.otherStartAfterDrag, 0) << "the drag did not move the selected object";
    EXPECT_EQ(run.counts[3], "11011");
    // Picked in the object list, layer 3's object stays.
    EXPECT_EQ(run.counts[4], "11011");
}
