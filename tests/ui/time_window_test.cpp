// The time-control window: the target it follows and is given, its refresh
// at a transaction's end, the header, target and preset menus, the options,
// and presets saved to files.
#include "core/file_name.h"
#include "core/text.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "effect/movement_params.h"
#include "project/edit/edit_command.h"
#include "tests/ui/settings_fixture.h"
#include "ui/menus/dialogs/input_dialog.h"
#include "ui/settings/subwindows/time_window.h"

using namespace SettingsTest;

namespace {

// Drives the window as a user would, through focus, clicks, menus and the name dialog, then checks
// the target item, the header and the stored curve. SetUp gives the window a place in the layout
// but leaves it hidden, so a test that depends on it being visible calls show() first or gives it
// a target. Menus and dialogs are answered by callbacks installed beforehand; these capture locals
// of the running test by reference, so they must not outlive it. Edits reach the window either
// through a focus change or at the end of an update section.
class TimeWindow : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // The edges are fractions of the client area: the settings window ends at 0.5 where the
        // time window begins, so the two share it without overlapping.
        setting().right = 0.5f;
        time().area = Window::WindowClient::AreaCenter;
        time().left = 0.5f;
        time().right = 1.0f;
        time().top = 0.0f;
        time().bottom = 1.0f;
        window->updateWindowLayout();
        Input::wait();
    }
    void TearDown() override
    {
        // Runs even when an ASSERT has ended the test early, so an answerer never stays behind
        // with references to that test's locals.
        Dialog::InputNameLabelDialog::setAnswerer(nullptr);
        SettingsFixture::TearDown();
    }
    Component::EffectTimeSettingComponent& time() { return *windows->time; }
    void show()
    {
        time().setVisible(true);
        window->updateWindowLayout();
        Input::wait();
    }
    // The texts of the popup menu a gesture opens ("*" before a checked one, "-" a
    // separator); chooses the item of that text.
    std::vector<std::wstring> menuOf(const std::function<void()>& gesture, const std::wstring& choose = L"")
    {
        // Filled only while a menu is open, so an empty result also tells the caller that the
        // gesture opened none.
        std::vector<std::wstring> items;
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            // The item to choose may stand in a sub-menu.
            std::function<int(const Window::BaseMenu&)> find = [&](const Window::BaseMenu& m) {
                // Depth first, and the first match wins. An id of 0 means not found, so a sub-menu
                // without the text lets the search go on with the next entry.
                for (int i = 0; i < m.itemCount(); ++i) {
                    const Platform::Ui::MenuEntry entry = m.item(i);
                    if (entry.subMenu) {
                        if (int id = find(m.subMenu(i)))
                            return id;
                    } else if (!entry.separator && entry.text == choose) {
                        return entry.id;
                    }
                }
                return 0;
            };
            for (int i = 0; i < menu.itemCount(); ++i) {
                const Platform::Ui::MenuEntry entry = menu.item(i);
                // Only the top level is listed, whereas the choice may come from any depth. The
                // "*" is added to the listing alone; the choice is compared with the plain text.
                items.push_back(entry.separator ? L"-" : (entry.checked ? L"*" : L"") + entry.text);
            }
            return choose.empty() ? 0 : find(menu);
        });
        gesture();
        Input::wait();
        Window::PopupMenu::setChooser(nullptr);
        return items;
    }
    static ProjectTest::TestEffect<ProjectTest::Standard>& output(const std::shared_ptr<Edit::Object>& object)
    {
        // The cast is to a reference, so an object whose second effect is of another type throws
        // instead of yielding a null to dereference.
        return dynamic_cast<ProjectTest::TestEffect<ProjectTest::Standard>&>(*object->effects[1]);
    }
    const Effect::EffectItem* targetItem() { return time().control.target.item; }
    Platform::Draw::Brush* titleBrush() { return time().header.title.textBrush; }
    Platform::Draw::Brush* brush(int index) { return Control::brushOf(time().header, index); }
};

} // namespace

TEST_F(TimeWindow, FocusTargetsTheOutputOrTheControlEffectAndAHiddenWindowLetsGo)
{
    auto image = placeAll(0, 0, 50);
    setMovement(output(image).y, L"直線移動(時間制御)");
    setMovement(kinds(image).number, L"直線移動(時間制御)"); // a filter's: not followed
    auto camera = scene().createObject(L"カメラ制御", 1, 0, 50);
    auto& control = dynamic_cast<ProjectTest::TestEffect<ProjectTest::Camera>&>(*camera->effects[0]);
    setMovement(control.x, L"直線移動(時間制御)");

    focus(camera);
    EXPECT_EQ(targetItem(), nullptr) << "hidden: no target";
    show();
    focus(image);
    EXPECT_EQ(targetItem(), &output(image).y) << "the output's first time-controlled item";
    EXPECT_EQ(time().control.target.effect, image->effects[1]);
    EXPECT_EQ(time().header.title.text, L"画像ファイル [Y] 直線移動(時間制御)");
    EXPECT_EQ(titleBrush(), brush(Window::ColorBrushList::Text));
    focus(camera);
    EXPECT_EQ(targetItem(), &control.x) << "a control object's first effect";

    // The target is checked after a focus change made while hidden: the image still has a
    // time-controlled item, yet the window must not take it.
    time().setVisible(false);
    focus(image);
    EXPECT_EQ(targetItem(), nullptr);
    EXPECT_EQ(time().header.title.text, L"時間制御");
    EXPECT_EQ(titleBrush(), brush(Window::ColorBrushList::TextDisable));
}

TEST_F(TimeWindow, SetTargetShowsTheWindowAndTheMovementCommandFollowsTheOption)
{
    auto object = placeAll(0, 0, 50);
    Effect::EffectItemNumber& number = kinds(object).number;
    setMovement(number, L"直線移動(時間制御)");
    // The effect is left null here; the window finds the one that owns the item, which is the last
    // in the chain.
    time().setTarget({object, nullptr, nullptr}, &number);
    EXPECT_TRUE(time().isVisible());
    EXPECT_EQ(time().control.target.effect, object->effects.back());
    // This list belongs to no effect of the object, so the lookup fails and the earlier target has
    // to survive.
    Effect::EffectItemList loose;
    Effect::EffectItemNumber stray{loose, L"迷子", 0, 0, 1, 1};
    time().setTarget({object, nullptr, nullptr}, &stray);
    EXPECT_EQ(targetItem(), &number) << "an item of no effect of the object is refused";

    // The option at 0: switching a movement leaves the hidden window alone.
    time().setVisible(false);
    window->updateWindowLayout();
    // The first half of the test left a target; without clearing it the null check below could not
    // show that the command set none.
    time().control.clearTarget();
    time().showWindowTargetMovement = 0;
    Edit::EditCommand::setMovement(object, &output(object).x, L"直線移動(時間制御)");
    EXPECT_FALSE(time().isVisible());
    EXPECT_EQ(targetItem(), nullptr);
    // At 1 the item becomes the target and the window shows.
    time().showWindowTargetMovement = 1;
    // Y has not been switched yet, unlike X above, so the command makes a real change and the
    // target can only come from this call.
    Edit::EditCommand::setMovement(object, &output(object).y, L"直線移動(時間制御)");
    EXPECT_TRUE(time().isVisible());
    EXPECT_EQ(targetItem(), &output(object).y);
}

TEST_F(TimeWindow, ATransactionsEndReloadsOrDropsTheTarget)
{
    show();
    auto object = placeAll(0, 0, 50);
    Effect::EffectItemNumber& number = kinds(object).number;
    setMovement(number, L"直線移動(時間制御)");
    time().setTarget({object, nullptr, nullptr}, &number);
    {
        // The refresh comes when this section closes at the end of the block. The curve is written
        // directly into the item, so the flag is what asks the window to reload.
        Edit::UpdateSection update;
        update.updateTimeSetting = true;
        number.curve = {0.1, 0.2, 0.3, 0.4};
    }
    EXPECT_EQ(time().control.getParams(), number.curve) << "reloaded";

    // Its movement loses the curve.
    Edit::EditCommand::setMovement(object, &number, L"直線移動");
    EXPECT_EQ(targetItem(), nullptr);
    EXPECT_EQ(time().header.title.text, L"時間制御");

    // Its effect leaves the chain.
    Edit::EditCommand::setMovement(object, &number, L"直線移動(時間制御)");
    time().setTarget({object, nullptr, nullptr}, &number);
    // Makes sure there is a target to lose, or the null check after the removal would pass for
    // nothing.
    ASSERT_EQ(targetItem(), &number);
    Edit::EditCommand::removeEffect(object, object->effects.back());
    EXPECT_EQ(targetItem(), nullptr);

    // Its object leaves the scene.
    Edit::EditCommand::setMovement(object, &output(object).x, L"直線移動(時間制御)");
    time().setTarget({object, nullptr, nullptr}, &output(object).x);
    ASSERT_TRUE(targetItem());
    {
        Edit::UpdateSection update;
        update.updateTimeSetting = true;
        // The test still holds the object by its shared pointer, so the target has to go because
        // the object is no longer in the scene, not because it was destroyed.
        scene().removeObject(*object);
    }
    EXPECT_EQ(targetItem(), nullptr);
}

TEST_F(TimeWindow, TheHeaderOffersTheTargetsOrSaysWhyNot)
{
    show();
    Window::ToolTips& tips = Window::ToolTips::get();
    auto& header = time().header;
    // One header height plus 10 pixels from the left, halfway down: a header at (500, 0) that is
    // 24 high is clicked at (534, 12).
    const int hx = header.rect.x + header.rect.height + 10, hy = header.rect.y + header.rect.height / 2;
    Input::click(hx, hy);
    Input::wait();
    EXPECT_TRUE(tips.shown);
    EXPECT_EQ(tips.text, L"設定対象のオブジェクトをフォーカスすると表示されます");

    auto object = placeAll(0, 0, 50);
    focus(object);
    Input::click(hx, hy);
    Input::wait();
    EXPECT_EQ(tips.text, L"時間制御の設定対象の項目がありません");

    setMovement(output(object).x, L"直線移動(時間制御)");
    setMovement(kinds(object).number, L"直線移動(時間制御)");
    // The movements were set while the object already had the focus. Letting go first makes the
    // next call a real focus change, on which the window looks for a target again.
    focus(nullptr);
    focus(object);
    ASSERT_EQ(targetItem(), &output(object).x);
    const std::wstring filter = Component::numberTargetLabel({object, object->effects.back(), &kinds(object).number});
    const auto items = menuOf([&] { Input::click(hx, hy); }, filter);
    EXPECT_EQ(items, (std::vector<std::wstring>{L"*画像ファイル [X]", filter}))
        << "before the choice";
    // The menu's texts were collected before the choice, so the mark was still on the old target;
    // the new one shows only here.
    EXPECT_EQ(targetItem(), &kinds(object).number);
}

TEST_F(TimeWindow, PresetsNeedATargetAndSaveTheCurveAskingBeforeOverwriting)
{
    show();
    Window::ToolTips& tips = Window::ToolTips::get();
    const auto items = menuOf([&] { time().showPresetMenu(); });
    EXPECT_TRUE(items.empty()) << "no menu without a target";
    EXPECT_EQ(tips.text, L"時間制御の設定対象を選択すると表示されます");

    auto object = placeAll(0, 0, 50);
    Effect::EffectItemNumber& number = kinds(object).number;
    setMovement(number, L"直線移動(時間制御)");
    time().setTarget({object, nullptr, nullptr}, &number);
    // A third has no short decimal form, so it shows the rounding to six decimals in the file,
    // while 0.125, 0.5 and 0 come through unchanged.
    time().control.applyParams({0.125, 0.5, 1.0 / 3, 0});

    // The first answer names it; saving again asks, and Cancel goes back to the
    // dialog with what was typed.
    std::vector<std::pair<std::wstring, std::wstring>> seen;
    Dialog::InputNameLabelDialog::setAnswerer([&](Dialog::InputNameLabelDialog& d) {
        seen.emplace_back(d.name, d.label);
        // Each overwrite question is answered with Cancel, which reopens the dialog, so only
        // refusing the third dialog ends the loop.
        if (seen.size() > 2)
            return false;
        d.name = L"ゆっくり";
        d.label = L"私の";
        return true;
    });
    std::vector<std::wstring> asked;
    Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox& box) {
        asked.push_back(box.text);
        return Platform::Ui::BoxAnswer::Cancel;
    });
    EXPECT_EQ(menuOf([&] { time().showPresetMenu(); }, L"現在の設定でプリセットを作成").back(),
              L"現在の設定でプリセットを作成");
    // The name is still free, so one dialog is enough and no question follows.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, L"");
    const std::string path = System::wideToUtf8(System::FileName::expand(L"%Default%")) + "/ゆっくり.params";
    // The whole file is compared: one line ending in CR LF, named after the preset. The label is
    // not in it and is checked on the manager's entry instead.
    EXPECT_EQ(TestKit::readFile(path), "params=0.125,0.5,0.333333,0\r\n");
    Effect::MovementParamsManager& presets = Effect::EffectService::Get()->movementParams;
    ASSERT_EQ(presets.presets.count(L"ゆっくり"), 1u);
    EXPECT_EQ(presets.presets.at(L"ゆっくり").label, L"私の");

    // The preset menu lists it under its label; choosing it applies it.
    time().control.applyParams({});
    const auto listed = menuOf([&] { time().showPresetMenu(); }, L"ゆっくり");
    EXPECT_NE(std::find(listed.begin(), listed.end(), L"私の"), listed.end());
    EXPECT_EQ(number.curve, (std::vector<double>{0.125, 0.5, 0.333333, 0}));

    // Again under the same name: Cancel at the question shows the filled dialog again.
    seen.clear();
    time().createPreset();
    // Traced: the first dialog is filled and its question cancelled, the second opens with the
    // typed name and label and is cancelled at its question too, the third is refused. That makes
    // three dialogs and two questions.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], std::make_pair(std::wstring(L"ゆっくり"), std::wstring(L"私の")));
    EXPECT_EQ(asked, (std::vector<std::wstring>(2, L"同名のプリセットが存在しています\n上書きしますか？")));
    Platform::Ui::setMessageBoxAnswerer(nullptr);
}

TEST_F(TimeWindow, TheOptionsFlipAndTheCloseButtonHides)
{
    show();
    auto object = placeAll(0, 0, 50);
    auto items = menuOf([&] {
        // One pixel in from the left and on the last row of the client area, since y plus height
        // would already lie outside it.
        Input::click(time().clientRect.x + 1, time().clientRect.y + time().clientRect.height - 1, Input::Right);
    }, L"中間点の位置を表示");
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(time().displaySectionPosition, 1);
    items = menuOf([&] { time().procContextMenu(0, 0); }, L"時間制御の設定対象へ変更した時にウィンドウを表示");
    // This option starts at 1, so choosing it turns it off, while the one above went from off to
    // on; together they cover both directions.
    EXPECT_EQ(time().showWindowTargetMovement, 0);

    auto& close = time().header.close;
    Input::click(close.rect.x + close.rect.width / 2, close.rect.y + close.rect.height / 2);
    Input::wait();
    EXPECT_FALSE(time().isVisible());
}
