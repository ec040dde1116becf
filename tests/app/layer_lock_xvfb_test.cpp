// A locked layer protects its objects, in the program started from its entry
// on an X display of its own (Xvfb), in Japanese, driven by real input: an
// object clicked (the focus object) whose layer is then locked from the layer
// header's menu stays through Delete, Ctrl+X and the settings window's
// mid-point and section length commands; objects picked with Ctrl, one of whose layers is then
// locked, lose that one from the selection and Ctrl+X cuts only the other; an
// object picked in the object list on a locked layer stays through Delete.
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
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;

constexpr int VkControl = 0x11, VkDelete = 0x2E;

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
    size_t selectedAfterLock = 99, clipboardAfterFirstCut = 99;
    int midPointsOfLocked = -1, lengthOfLocked = -1;
    bool leaving = false;
};

class Steps {
public:
    explicit Steps(Trip& run) : run_(run) {}
    void operator()()
    {
        ProgramTest::runThenClose([this](Ui::DialogHandle d) { driveDialog(d); }, [this] { steps(); }, run_.leaving);
    }

private:
    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Edit::Scene& scene() { return *edit().currentScene; }

    void driveDialog(Ui::DialogHandle d)
    {
        const std::string name = Ui::dialogName(d);
        if (name == "OpenFileDialog") {
            Input::wait(100);
            Drive::acceptFile(d, System::utf8ToWide(run_.project));
        } else if (name == "FrameLengthDialog") {
            ++lengthAsked_;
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

    void steps()
    {
        ASSERT_TRUE(Input::activate());
        Window::WindowService& window = *Window::WindowService::Get();
        window.initMenuPopup();
        ASSERT_TRUE(ProgramTest::runMenuItem(*window.menus[0], L"プロジェクトを開く"));
        Input::wait(200);
        ASSERT_EQ(counts(), "11111");
        // The object list shown beside the timeline.
        Component::ObjectListComponent& list = *Component::ObjectListComponent::Get();
        list.setVisible(true);
        window.updateWindowLayout();
        Input::wait(200);

        // 1. Layer 0's object clicked (the focus object), then its layer locked: Delete, Ctrl+X.
        clickObject(0);
        lockLayer(0);
        note("01_focus_locked");
        Input::keyClick(VkDelete);
        Input::wait(200);
        note("02_delete");
        Input::keyClick('X', Input::Control);
        Input::wait(200);
        run_.clipboardAfterFirstCut = edit().objectClipboard.size();
        note("03_cut");

        // 2. Layer 4's object clicked, its layer locked: the settings window's
        // gauge menu adds a mid-point at the cursor and changes a section's length.
        clickObject(4);
        lockLayer(4);
        edit().setCursorFrame(30);
        Input::wait(100);
        if (!gaugeMenu(L"カーソル位置に中間点を追加"))
            run_.failures.push_back("no item to add a mid-point in the gauge's menu");
        run_.midPointsOfLocked = int(scene().getLayer(4).objects.front()->midPoints.size());
        if (!gaugeMenu(L"選択区間の長さを変更"))
            run_.failures.push_back("no item to change a section's length in the gauge's menu");
        run_.lengthOfLocked = lengthAsked_;
        edit().setCursorFrame(0);
        note("04_gauge_menu");

        // 3. Layers 1 and 2 picked with Ctrl held, then layer 1 locked: Ctrl+X cuts layer 2's alone.
        Input::keyDown(VkControl, Input::Control);
        clickObject(1, Input::Control);
        clickObject(2, Input::Control);
        lockLayer(1, Input::Control);
        run_.selectedAfterLock = scene().selection.objects.size();
        Input::keyClick('X', Input::Control);
        Input::wait(200);
        Input::keyUp(VkControl);
        Input::wait(100);
        note("05_picked_then_locked_cut");

        // 4. Layer 3 locked, its object then picked in the object list: Delete.
        lockLayer(3);
        bool picked = false;
        for (Window::WindowMouse* target : std::vector<Window::WindowMouse*>(Window::WindowMouseService::Get()->targets))
            if (auto* row = dynamic_cast<Component::ObjectButtonControl*>(target);
                row && row->object && row->object->layer == 3 && !picked) {
                const Window::Rect& r = row->visibleRect;
                Input::click(r.x + r.width / 3, r.y + r.height / 2);
                Input::wait(100);
                picked = scene().focusObject == row->object;
            }
        if (!picked)
            run_.failures.push_back("the locked object was not picked in the object list");
        Input::keyClick(VkDelete);
        Input::wait(200);
        note("06_list_pick_delete");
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
    Ui::setAnswerer(Ui::ModalKind::MessageBox, [&](Ui::ModalPoint& point) {
        return run.leaving ? int(Ui::BoxAnswer::Ok) : point.defaultAnswer;
    });
    App::setStartedHook(Steps(run));
    const int status = App::run();
    App::setStartedHook(nullptr);
    Ui::clearAnswerers();
    ASSERT_EQ(status, 0);

    for (const std::string& failure : run.failures)
        ADD_FAILURE() << failure;
    // Layer 0's object stays through Delete and Ctrl+X, and nothing went to the clipboard.
    ASSERT_EQ(run.counts.size(), 6u);
    EXPECT_EQ(run.counts[0], "11111");
    EXPECT_EQ(run.counts[1], "11111") << "Delete removed the locked layer's focus object";
    EXPECT_EQ(run.counts[2], "11111") << "Ctrl+X removed the locked layer's focus object";
    EXPECT_EQ(run.clipboardAfterFirstCut, 0u);
    // Layer 4's object keeps its sections.
    EXPECT_EQ(run.midPointsOfLocked, 0) << "a mid-point added to the locked layer's object";
    EXPECT_EQ(run.lengthOfLocked, 0) << "the section length dialog shown for the locked layer's object";
    // Locking layer 1 let go of its picked object; Ctrl+X cut layer 2's alone.
    EXPECT_EQ(run.selectedAfterLock, 1u);
    EXPECT_EQ(run.counts[4], "11011");
    // Picked in the object list, layer 3's object stays through Delete.
    EXPECT_EQ(run.counts[5], "11011");
}
