// The settings window's buttons and menus in the program as a user meets it,
// on an X display of its own (Xvfb) in Japanese with a fresh data folder:
// started from its entry and driven from inside by real input. An image
// object placed from the timeline's menu gets its file through the file
// button's open-file box; the change button and the input and output switches
// show their menus, the add-filter button adds a filter whose colour takes a
// preset colour; the slider and BPM grid dialogs store what is typed; a
// section point clicked in the preview switches the settings window's section.
// Screenshots of each are kept in the artefacts.
#include "app/entry.h"
#include "tests/app/program_steps.h"
#include "core/text.h"
#include "effect/anchor_list.h"
#include "effect/effect_base.h"
#include "effect/effect_item_color.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_number.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "platform/ui/application.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/person.h"
#include "platform/ui/surface.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_command.h"
#include "project/edit/edit_service.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "tests/ui/screen_capture.h"
#include "ui/editor/preview/preview_edit_component.h"
#include "ui/editor/timeline/edit_component.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/menus/dialogs/dialog_template.h"
#include "ui/settings/controls/color_control.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_header.h"
#include "ui/settings/window/setting_windows.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/window_client.h"
#include "ui/window/window_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace Ui = Platform::Ui;
namespace Input = Platform::Ui::TestInput;
namespace Drive = Platform::Ui::TestDialog;
using ProgramTest::waitFor;

std::string joined(const std::vector<std::wstring>& items)
{
    std::string text;
    for (const std::wstring& item : items)
        text += System::wideToUtf8(item) + "|";
    return text;
}

// What the run saw, checked once the program ended.
struct Seen {
    std::vector<std::string> dialogs;
    std::vector<std::wstring> changeMenu, inputMenu, outputMenu, filterMenu, presetMenu;
    std::wstring imagePath;
    bool presetApplied = false;
    int sliderRatio = 0;
    float tempo = 0;
    int beats = 0;
    int sectionBefore = -1, sectionAfter = -1;
    int pointBrushes[3] = {-1, -1, -1}; // of the section points 0, 1 and 2 after the click
    // The shown panes' rectangles (by settings section) before the log pane
    // opened from the Display menu, while it showed, and after it closed.
    std::map<std::string, Window::Rect> panesBefore, panesOpened, panesClosed;
    bool leaving = false;
};

std::map<std::string, Window::Rect> shownPanes()
{
    std::map<std::string, Window::Rect> panes;
    for (const Window::WindowClient* client : Window::WindowService::Get()->clients)
        if (client->isVisible())
            panes[client->section.name] = client->clientRect;
    return panes;
}

class SettingControls : public ProgramTest::ProgramSteps {
public:
    SettingControls(std::string image, Seen& seen) : ProgramSteps(seen.leaving), image_(std::move(image)), seen_(seen)
    {
    }

private:
    Component::SettingComponent& setting() { return Component::SettingWindows::Get()->setting; }

    void driveDialog(Ui::DialogHandle d) override
    {
        const std::string name = Ui::dialogName(d);
        seen_.dialogs.push_back(name);
        if (name == "SceneDialog") {
            ProgramTest::submitScene(d, 640, 360);
        } else if (name == "OpenFileDialog") {
            Input::wait(300);
            XvfbTest::capture("settings/01_open_file_dialog");
            Drive::acceptFile(d, System::utf8ToWide(image_));
        } else if (name == "SliderSettingDialog") {
            Drive::replaceText(Ui::findControl(d, 110), L"300");
            Input::wait(300);
            XvfbTest::capture("settings/07_slider_dialog");
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        } else if (name == "GridTempDialog") {
            Drive::replaceText(Ui::findControl(d, 100), L"90");
            Drive::replaceText(Ui::findControl(d, 110), L"3");
            Drive::replaceText(Ui::findControl(d, 120), L"0.5");
            Input::wait(300);
            XvfbTest::capture("settings/08_bpm_dialog");
            Drive::click(Ui::findControl(d, Dialog::IdSubmit));
        } else {
            Drive::keyToDialog(d, Ui::Key::Escape);
        }
    }

    // A click (right: a right click) at the point; `look` runs on the menu it opens, once it shows.
    bool withMenu(int x, int y, bool right, const std::function<void()>& look)
    {
        const bool done =
            ProgramTest::withMenu([x, y, right] { Input::click(x, y, right ? Input::Right : Input::Left); }, look);
        // After a menu or a dialog the main window takes the input again.
        Input::activate();
        Input::wait(50);
        return done;
    }
    // Chooses the menu's item (in it or a sub-menu) that reads the text.
    bool choose(int x, int y, bool right, const std::wstring& item)
    {
        bool chosen = false;
        withMenu(x, y, right, [&] {
            chosen = Input::clickMenuItemText(item);
            if (!chosen)
                std::fprintf(stderr, "no %s in %s\n", System::wideToUtf8(item).c_str(), joined(Input::openMenuItems()).c_str());
        });
        Input::activate();
        Input::wait(50);
        return chosen;
    }
    static int centreX(const Window::Rect& r) { return r.x + r.width / 2; }
    static int centreY(const Window::Rect& r) { return r.y + r.height / 2; }

    template <class T>
    T* control(const Effect::EffectItem& item)
    {
        for (const auto& panel : setting().panelList)
            if (auto* c = dynamic_cast<T*>(panel->findItemControl(&item)))
                return c;
        return nullptr;
    }

    void steps() override
    {
        ASSERT_TRUE(Input::activate());
        Input::keyClick('N', Input::Control);
        ASSERT_TRUE(waitFor([&] { return scene().width == 640; })) << "no new project";
        Input::activate();
        Input::wait(200);

        // An image object from the timeline's place menu.
        int x, y;
        ProgramTest::layerPoint(0, 0, x, y);
        ASSERT_TRUE(choose(x, y, true, L"画像ファイル")) << "no image item in the place menu";
        ASSERT_TRUE(waitFor([&] { return !scene().getLayer(0).objects.empty(); }));
        const auto object = scene().getLayer(0).objects.front();
        auto* file = dynamic_cast<Effect::EffectItemFile*>(object->effects.front()->items.at(0));
        for (Effect::EffectItem* item : object->effects.front()->items)
            if (!file)
                file = dynamic_cast<Effect::EffectItemFile*>(item);
        ASSERT_TRUE(file);
        Component::FileItemControl* button = nullptr;
        ASSERT_TRUE(waitFor([&] { return (button = control<Component::FileItemControl>(*file)) != nullptr; }));

        // 1. The file button opens the open-file box; the chosen picture is the object's.
        const Window::Rect fileButton = button->nameButton.visibleRect;
        Input::click(fileButton.x + 6, centreY(fileButton));
        Input::activate();
        waitFor([&] { return !file->path.empty(); }, 5000);
        seen_.imagePath = file->path;
        // The preview shows the picture (a frame with the object's handles) before the screenshots.
        const Component::PreviewVideoControl& shown = Component::PreviewEditComponent::Get()->picture.video;
        waitFor([&] {
            if (shown.anchorList)
                for (const auto& item : shown.anchorList->items)
                    if (item.object == object)
                        return true;
            return false;
        });

        // 2. The change button of the object's panel.
        Component::EffectSetting* panel = setting().panelList.at(0).get();
        ASSERT_TRUE(panel->header.changeButton);
        withMenu(centreX(panel->header.changeButton->visibleRect), centreY(panel->header.changeButton->visibleRect),
                 false, [&] {
                     seen_.changeMenu = Input::openMenuItems();
                     XvfbTest::capture("settings/02_change_menu");
                 });

        // 3. The panel's menu: the input and output switches.
        const Window::Rect header = panel->header.visibleRect;
        withMenu(header.x + 40, centreY(header), true, [&] {
            if (Input::openSubMenu(L"オブジェクトの入力切替")) {
                seen_.inputMenu = Input::openMenuItems();
                XvfbTest::capture("settings/03_input_switch_menu");
            }
        });
        withMenu(header.x + 44, centreY(header), true, [&] {
            if (Input::openSubMenu(L"オブジェクトの出力切替")) {
                seen_.outputMenu = Input::openMenuItems();
                XvfbTest::capture("settings/04_output_switch_menu");
            }
        });

        // 4. The header's add-filter button adds 単色化.
        const Window::Rect add = setting().header->addFilter.visibleRect;
        withMenu(centreX(add), centreY(add), false, [&] {
            seen_.filterMenu = Input::openMenuItems();
            XvfbTest::capture("settings/05_add_filter_menu");
            Input::clickMenuItemText(L"単色化");
        });
        ASSERT_TRUE(waitFor([&] { return object->effects.size() == 3; }, 5000)) << "no filter added";

        // 5. The filter's colour takes a preset colour from its name button's menu.
        Effect::EffectItemColor* colour = nullptr;
        for (Effect::EffectItem* item : object->effects[2]->items)
            if (!colour)
                colour = dynamic_cast<Effect::EffectItemColor*>(item);
        ASSERT_TRUE(colour);
        Component::EffectItemColorControl* colourControl = nullptr;
        ASSERT_TRUE(waitFor([&] { return (colourControl = control<Component::EffectItemColorControl>(*colour)); }, 5000));
        const uint8_t before[3] = {colour->r, colour->g, colour->b};
        const Window::Rect name = colourControl->nameButton.visibleRect;
        withMenu(name.x + 6, centreY(name), false, [&] {
            seen_.presetMenu = Input::openMenuItems();
            XvfbTest::capture("settings/06_preset_colours");
            // The default palette names its first row's colours; red differs from the filter's white.
            seen_.presetApplied = Input::clickMenuItemText(L"red");
        });
        seen_.presetApplied = seen_.presetApplied && colour->r == 255 && colour->g == 0 && colour->b == 0 &&
                              (colour->g != before[1] || colour->b != before[2]);

        // 6. The slider dialog from the panel's option menu.
        const Window::Rect filterHeader = setting().panelList.at(1)->header.visibleRect;
        choose(filterHeader.x + 40, centreY(filterHeader), true, L"スライダーの移動量の設定");
        seen_.sliderRatio = setting().options.sliderMoveRatio;

        // 7. The BPM grid dialog from the timeline's option menu.
        ProgramTest::layerPoint(4, 10, x, y);
        choose(x, y, true, L"グリッド(BPM)の設定");
        seen_.tempo = scene().tempoBpm;
        seen_.beats = scene().tempoBeat;

        // 8. A mid-point at frame 30 from the object's menu; the points apart in X.
        ProgramTest::layerPoint(0, 30, x, y);
        ASSERT_TRUE(choose(x, y, true, L"中間点を追加")) << "no mid-point item";
        ASSERT_TRUE(waitFor([&] { return object->midPoints.size() == 1; }, 5000));
        {
            Effect::EffectBase& output = *object->effects[1];
            Effect::EffectItemNumber* xItem = nullptr;
            for (Effect::EffectItem* item : output.items)
                if (!xItem && item->name == L"X")
                    xItem = dynamic_cast<Effect::EffectItemNumber*>(item);
            ASSERT_TRUE(xItem);
            Edit::EditCommand::setMovement(object, xItem, L"直線移動");
            ASSERT_EQ(xItem->values.size(), 3u);
            Edit::UpdateSection update;
            update.notifyEdit = true;
            update.updateSettingValue = true;
            update.targetObject = object;
            for (int i = 0; i < 3; ++i)
                xItem->setValue(-150.0 + 150.0 * i, i);
        }
        // The cursor at frame 0: the settings window shows section 0.
        ProgramTest::layerPoint(6, 0, x, y);
        Input::click(x, y);
        Input::activate();
        waitFor([&] { return scene().cursorFrame == 0; }, 5000);
        seen_.sectionBefore = setting().currentSection;
        // The mid-point's handle in the preview, once the frame with the handles shows.
        Component::PreviewVideoControl& video = Component::PreviewEditComponent::Get()->picture.video;
        const Anchor::AnchorItem* point = nullptr;
        waitFor([&] {
            point = nullptr;
            if (video.anchorList)
                for (const auto& item : video.anchorList->items)
                    if (item.object == object && item.id == 1 &&
                        (item.shape == Anchor::Shape::ObjectPoint || item.shape == Anchor::Shape::ObjectArea))
                        point = &item;
            return point != nullptr;
        });
        ASSERT_TRUE(point) << "no handle of the mid-point in the preview";
        Input::wait(500);
        XvfbTest::capture("settings/09_before_section_click");
        const int px = video.rect.x + int(point->screenPosition.x), py = video.rect.y + int(point->screenPosition.y);
        const int32_t pointShape = point->shape; // the list may be a new frame's after the click
        Input::move(px, py);
        Input::wait(100);
        Input::click(px, py);
        waitFor([&] { return setting().currentSection == 1; }, 5000);
        seen_.sectionAfter = setting().currentSection;
        // The handles take the section's colours: its point, the point after it (sections shown), the others.
        if (video.anchorList)
            for (const auto& item : video.anchorList->items)
                if (item.object == object && item.id >= 0 && item.id <= 2 && item.shape == pointShape)
                    seen_.pointBrushes[item.id] = video.getAnchorBrush(item);
        Input::wait(500);
        XvfbTest::captureWhen("settings/10_section_point_clicked", [](const XvfbTest::Screenshot&) { return true; });

        // 6. The log pane opened and closed again from the Display menu.
        seen_.panesBefore = shownPanes();
        for (auto* panes : {&seen_.panesOpened, &seen_.panesClosed}) {
            ASSERT_TRUE(Input::openMenuBarMenu(2));
            ASSERT_TRUE(Input::clickMenuItemText(L"ログ表示")) << "no log pane in the Display menu";
            Input::wait(300);
            *panes = shownPanes();
            XvfbTest::captureWhen(panes == &seen_.panesOpened ? "settings/11_log_opened" : "settings/12_log_closed",
                                  [](const XvfbTest::Screenshot&) { return true; });
        }
    }

    std::string image_;
    Seen& seen_;
};

} // namespace

TEST(SettingControls, EveryButtonOfTheSettingsWindowOpensItsMenuOrDialogInTheProgram)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display: run on Xvfb (tests/ui/on_xvfb.sh)";
    const std::string dir = TestKit::tempDir();
    ASSERT_TRUE(ProgramTest::freshJapaneseDesktop({"/settings"}));
    const std::string image = dir + "/picture.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 320x180 gradient:orange-navy '" + image + "'"), 0);

    Seen seen;
    const int status = ProgramTest::runProgram(SettingControls(image, seen), ProgramTest::defaultAnswers(seen.leaving));
    ASSERT_EQ(status, 0);

    std::string dialogs;
    for (const std::string& name : seen.dialogs)
        dialogs += name + "|";
    EXPECT_NE(dialogs.find("OpenFileDialog"), std::string::npos) << dialogs;
    EXPECT_EQ(seen.imagePath, System::utf8ToWide(image)) << "the file button gave the object no file";
    EXPECT_NE(joined(seen.changeMenu).find("*画像ファイル"), std::string::npos) << joined(seen.changeMenu);
    EXPECT_NE(joined(seen.inputMenu).find("*画像ファイル"), std::string::npos) << joined(seen.inputMenu);
    EXPECT_GT(seen.inputMenu.size(), 2u) << joined(seen.inputMenu);
    EXPECT_FALSE(seen.outputMenu.empty());
    EXPECT_GT(seen.filterMenu.size(), 3u) << joined(seen.filterMenu);
    EXPECT_GT(seen.presetMenu.size(), 3u) << joined(seen.presetMenu);
    EXPECT_TRUE(seen.presetApplied) << "no preset colour reached the filter";
    EXPECT_NE(dialogs.find("SliderSettingDialog"), std::string::npos) << dialogs;
    EXPECT_EQ(seen.sliderRatio, 300);
    EXPECT_NE(dialogs.find("GridTempDialog"), std::string::npos) << dialogs;
    EXPECT_FLOAT_EQ(seen.tempo, 90.0f);
    EXPECT_EQ(seen.beats, 3);
    EXPECT_EQ(seen.sectionBefore, 0);
    EXPECT_EQ(seen.sectionAfter, 1) << "the section point's click did not switch the settings window";
    using Brushes = Window::ColorBrushList;
    EXPECT_EQ(seen.pointBrushes[0], int(Brushes::Anchor));
    EXPECT_EQ(seen.pointBrushes[1], int(Brushes::AnchorIn));
    EXPECT_EQ(seen.pointBrushes[2], int(Brushes::AnchorOut));

    // The log pane takes rows from the timeline only; closed, every pane stands where it stood.
    ASSERT_TRUE(seen.panesOpened.count("Window.log"));
    ASSERT_TRUE(seen.panesBefore.count("Window.preview") && seen.panesBefore.count("Window.edit"));
    const Window::Rect log = seen.panesOpened.at("Window.log"), preview = seen.panesBefore.at("Window.preview");
    EXPECT_EQ(log.x, preview.x);
    EXPECT_EQ(log.width, preview.width);
    EXPECT_GT(log.height, 40);
    EXPECT_LT(seen.panesOpened.at("Window.edit").height, seen.panesBefore.at("Window.edit").height);
    for (const auto& [name, rect] : seen.panesBefore)
        if (name != "Window.edit") {
            ASSERT_TRUE(seen.panesOpened.count(name)) << name;
            EXPECT_EQ(seen.panesOpened.at(name), rect) << name << " keeps its place";
        }
    EXPECT_EQ(seen.panesClosed, seen.panesBefore);
}
