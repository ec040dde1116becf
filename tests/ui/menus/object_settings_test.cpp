// The object settings window of the program's start-up, shown in the main
// window and driven by real input: the movement menu of a number item.
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_layer.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_simple.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "effects/objects/image_load.h"
#include "effects/objects/movie_load.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/test_dialog.h"
#include "project/edit/edit_command.h"
#include "project/model/object.h"
#include "tests/ui/menus/menubar_fixture.h"
#include "ui/editor/timeline/edit_layer_object_control.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/controls/integer_controls.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/window/effect_setting.h"
#include "ui/settings/window/setting_windows.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace MenuBarTest;
namespace Ui = Platform::Ui;
namespace Drive = Platform::Ui::TestDialog;

namespace {

class ObjectSettings : public MenuBarFixture {
protected:
    void SetUp() override
    {
        MenuBarFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The program's seams: the sources' error box among them.
        App::Wiring::installSeams();
        // The settings window beside nothing else: the main window's middle.
        Component::SettingComponent& s = setting();
        s.area = Window::WindowClient::AreaCenter;
        s.left = s.top = 0.0f;
        s.right = s.bottom = 1.0f;
        s.setVisible(true);
        Input::resizeWindow(1600, 1600); // room for a media source's items
        window->updateWindowLayout();
        scene().videoRate = 30;
        scene().videoScale = 1;
        Ui::setMessageBoxAnswerer([this](const Ui::MessageBox& box) {
            boxes.push_back(box.text);
            return Ui::BoxAnswer::Ok;
        });
        Ui::setDialogDriver([this](Ui::DialogHandle d) {
            if (Ui::dialogName(d) == "OpenFileDialog" && !chosenFile.empty())
                Drive::acceptFile(d, chosenFile);
            else
                Drive::keyToDialog(d, Ui::Key::Escape);
        });
        Input::wait();
    }

    Component::SettingComponent& setting() { return Component::SettingWindows::Get()->setting; }
    void focus(const std::shared_ptr<Edit::Object>& object)
    {
        edit->setFocusObject(object);
        Input::wait();
    }
    template <class T>
    T* control(const Effect::EffectItem& item)
    {
        for (const auto& panel : setting().panelList)
            if (auto* c = panel->findItemControl(&item))
                return dynamic_cast<T*>(c);
        return nullptr;
    }
    static Effect::EffectItemNumber& numberItem(Effect::EffectBase& effect, const wchar_t* name)
    {
        for (Effect::EffectItem* item : effect.items)
            if (item->name == name)
                if (auto* number = dynamic_cast<Effect::EffectItemNumber*>(item))
                    return *number;
        throw std::runtime_error("no number item");
    }
    // A click on a control's point, the focus given back to the main window after a dialog.
    void clickAt(int x, int y)
    {
        Input::click(x, y);
        Input::wait();
        Input::activate();
        Input::wait();
    }
    // The file button of the item's control clicked and the open-file box answered with the path.
    void chooseFile(const Effect::EffectItem& item, const std::string& path)
    {
        auto* file = control<Component::FileItemControl>(item);
        ASSERT_TRUE(file);
        chosenFile = System::utf8ToWide(path);
        const Window::Rect& button = file->nameButton.visibleRect;
        clickAt(button.x + 3 + clicks++ % 5, button.y + button.height / 2); // never a double click
        chosenFile.clear();
    }
    // The values of a number item in its own units.
    static std::vector<double> values(const Effect::EffectItemNumber& item)
    {
        std::vector<double> out;
        for (int32_t v : item.values)
            out.push_back(double(v) / item.scale);
        return out;
    }
    std::string media(const std::string& name, const std::string& arguments)
    {
        const std::string path = TestKit::tempDir() + "/" + name;
        EXPECT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y " + arguments + " '" + path + "'"), 0) << name;
        return path;
    }

    std::vector<std::wstring> boxes;
    std::wstring chosenFile;
    int clicks = 0;
};

TEST_F(ObjectSettings, TheMovementMenuKeepsTheEndValueAndUndoAndRedoRestoreBothSides)
{
    struct Case {
        const char* name;
        const wchar_t* effect;  // the object's source
        const wchar_t* item;    // the number item: of the output (X) or of the source
        bool midPoint;          // one mid-point at frame 50
        const wchar_t* from;    // the movement before
        std::vector<double> before;
        const wchar_t* to;      // chosen in the menu
        std::vector<double> after;
    };
    const Case cases[] = {
        {"linear to none keeps the end", L"図形", L"X", false, L"直線移動", {11, 77}, L"移動無し", {77}},
        {"linear over a mid-point to the play range keeps the end", L"動画ファイル", L"再生位置", true, L"直線移動",
         {1, 2, 3}, L"再生範囲", {1, 3}},
        {"none to the play range repeats the value", L"動画ファイル", L"再生位置", false, L"移動無し", {4},
         L"再生範囲", {4, 4}},
        {"none to linear over a mid-point fills every point", L"図形", L"X", true, L"移動無し", {5}, L"直線移動",
         {5, 5, 5}},
        {"linear over a mid-point to random ignores the mid-point", L"図形", L"X", true, L"直線移動", {1, 2, 3},
         L"ランダム移動", {1, 3}},
    };
    int layer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = place(layer++, 0, 99, c.effect);
        if (c.midPoint)
            Edit::EditCommand::createSection(object, 50);
        Effect::EffectBase& owner = std::wstring(c.item) == L"X" ? *object->effects[1] : *object->effects[0];
        Effect::EffectItemNumber& item = numberItem(owner, c.item);
        item.setMovement(Effect::EffectService::Get()->findMovement(c.from).movement.get());
        item.resizeValues(int(object->midPoints.size()) + 2);
        ASSERT_EQ(item.values.size(), c.before.size());
        for (size_t i = 0; i < c.before.size(); ++i)
            item.setValue(c.before[i], int(i));
        Effect::MovementBase* fromMovement = item.movement;
        focus(object);
        auto* number = control<Component::NumberItemControl>(item);
        ASSERT_TRUE(number);
        const Window::Rect& label = number->label.visibleRect;
        ASSERT_TRUE(popupChoose(label.x + 3, label.y + label.height / 2, c.to, Input::Left)) << "no such movement";
        EXPECT_EQ(item.movement->name, std::wstring(c.to));
        EXPECT_EQ(values(item), c.after);

        Input::keyClick('Z', Input::Control);
        EXPECT_EQ(item.movement, fromMovement);
        EXPECT_EQ(values(item), c.before) << "undo";
        Input::keyClick('Z', Input::Control | Input::Shift);
        EXPECT_EQ(item.movement->name, std::wstring(c.to));
        EXPECT_EQ(values(item), c.after) << "redo";
    }
}

} // namespace
