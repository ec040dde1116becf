// The effect panels of the settings window: the shared input panel, folding,
// reordering by drag with real input, the toggles, the effect menu and its
// clipboard; and the header's section gauge.
#include "core/file.h"
#include "core/text.h"
#include "effect/effect_define.h"
#include "project/edit/edit_command.h"
#include "tests/ui/settings_fixture.h"
#include "ui/settings/controls/number_control.h"
#include "ui/window/base_menu.h"
#include "ui/window/gesture_pace.h"

#include <filesystem>

using namespace SettingsTest;

namespace {

// The tests drive the panels two ways: with real input through Input, where a wait after the
// events lets them be handled before the result is read, and by calling a panel or
// Edit::EditCommand directly where the mouse path is not the point.
class SettingPanel : public SettingsFixture {
protected:
    // at() throws on a bad index, so a missing panel fails the test instead of reading past the
    // list. An index means a panel of the object focused last, so look the panel up again after
    // focus().
    Component::EffectSetting& panel(size_t i) { return *setting().panelList.at(i); }
    // Lists the whole chain, input and output included. For a picture those are entries 0 and 1,
    // so its first filter is effects[2] although its panel is panel(1).
    static std::vector<std::wstring> names(const Edit::Object& object)
    {
        std::vector<std::wstring> result;
        for (const auto& e : object.effects)
            result.emplace_back(e->name);
        return result;
    }
    // The entries of the next popup menu (text, enabled), choosing the one named `choose`.
    std::vector<std::pair<std::wstring, bool>> menuOf(const std::function<void()>& open, const wchar_t* choose = nullptr)
    {
        std::vector<std::pair<std::wstring, bool>> seen;
        // The chooser answers in place of the user: it records the entries and returns the id to
        // run, or 0 for no choice. It captures locals by reference, so it must be taken out again
        // before this method returns.
        Window::PopupMenu::setChooser([&](const Window::PopupMenu& menu) {
            int chosen = 0;
            for (int i = 0; i < menu.itemCount(); ++i) {
                const Platform::Ui::MenuEntry e = menu.item(i);
                if (e.separator)
                    continue;
                seen.emplace_back(e.text, e.enabled);
                // The text has to match exactly, and a greyed entry would be chosen just the same.
                if (choose && e.text == choose)
                    chosen = e.id;
            }
            return chosen;
        });
        // The menu has to open within this call, because the chooser is removed right after it.
        open();
        Window::PopupMenu::setChooser(nullptr);
        return seen;
    }
    static bool enabledOf(const std::vector<std::pair<std::wstring, bool>>& menu, const std::wstring& text)
    {
        for (const auto& [t, enabled] : menu)
            if (t == text)
                return enabled;
        // A misspelt or missing entry is reported as a failure here. Returning false alone would
        // let a check that expects a greyed entry pass.
        ADD_FAILURE() << "no entry " << System::wideToUtf8(text);
        return false;
    }
    // A press at (x, y) of the window, moves by dy in steps of 4 pixels, release.
    void drag(int x, int y, int dy)
    {
        Input::press(x, y);
        Input::wait();
        const int step = dy < 0 ? -4 : 4;
        // The steps stop at the last multiple of 4 within dy and the release makes up the rest:
        // for dy = 10 the moves go to 4 and 8 and the release is at 10. The sign of the step
        // follows dy, so upward drags work too.
        for (int moved = step; std::abs(moved) <= std::abs(dy); moved += step) {
            Input::move(x, y + moved, Input::None, 1);
            Input::wait();
        }
        Input::release(x, y + dy);
        Input::wait();
    }
};

} // namespace

TEST_F(SettingPanel, AnInputSharesItsPanelWithTheOutputWhoseItemsComeFirst)
{
    // The chain is input, output, blur: three effects but two panels, since the first two share
    // one.
    auto object = place(0, 0, 99, {L"ぼかし"});
    focus(object);
    ASSERT_EQ(setting().panelList.size(), 2u);
    EXPECT_EQ(panel(0).header.name.text, L"画像ファイル [標準描画]");
    EXPECT_EQ(panel(0).itemControls.front()->getEffectItem(), object->effects[1]->items[0]) << "the output's X";
    EXPECT_EQ(panel(0).itemControls.size(), 5u) << "output X, Y; input X, Y, file";
    EXPECT_EQ(panel(1).header.name.text, L"ぼかし");
    // The panels stack without gaps, each a header row and its rows.
    EXPECT_EQ(panel(1).placeY, panel(0).placeHeight);
    EXPECT_EQ(setting().totalHeight, panel(0).placeHeight + panel(1).placeHeight);
    EXPECT_EQ(panel(0).header.enableCheck->toolTip, L"オブジェクトの表示・非表示");
    EXPECT_EQ(panel(1).header.enableCheck->toolTip, L"フィルタ効果の有効・無効");
    // The toggles are pointers that stay null on a panel without them, so these checks ask whether
    // the toggle exists, not whether it is on.
    EXPECT_TRUE(panel(0).header.clippingToggle && panel(0).header.cameraToggle);
    EXPECT_FALSE(panel(1).header.clippingToggle);

    // A sound object: no lock toggle on its panel, no clipping or camera.
    auto sound = scene().createObject(L"音声ファイル", 1, 0, 9);
    focus(sound);
    EXPECT_FALSE(panel(0).header.lockToggle);
    EXPECT_FALSE(panel(0).header.clippingToggle);
}

TEST_F(SettingPanel, FoldingChangesNoUndoHistoryAndLeavesTheHeaderRow)
{
    auto object = place(0, 0, 99, {L"ぼかし"});
    focus(object);
    const size_t before = steps();
    Component::EffectSetting& blur = panel(1);
    const Control::IconButtonControl& fold = blur.header.fold;
    // The control's rect is in window coordinates, so its centre can be clicked as it is.
    Input::click(fold.rect.x + fold.rect.width / 2, fold.rect.y + fold.rect.height / 2);
    Input::wait();
    EXPECT_TRUE(object->effects[2]->hide);
    EXPECT_TRUE(panel(1).itemControls.empty());
    // With no item rows left, the height is that of the header alone.
    EXPECT_EQ(panel(1).placeHeight, Setting::Layout::SettingItemHeight + 4);
    EXPECT_EQ(steps(), before) << "folding is display state";
    // Unfolds by a direct call and expects both of the blur's rows to be built again.
    panel(1).toggleFold();
    EXPECT_EQ(panel(1).itemControls.size(), 2u);
}

TEST_F(SettingPanel, DraggingAFilterPanelReordersTheChainInOneUndoStep)
{
    auto object = place(0, 0, 99, {L"ぼかし", L"両用フィルタ"});
    focus(object);
    const auto order = names(*object);
    Component::EffectSetting& blur = panel(1);
    const int x = blur.rect.x + 40, y = blur.rect.y + 5;
    const int h = blur.placeHeight, below = panel(2).placeHeight;
    // The limit follows the heights of the dragged panel and the one below. With h = 60 and below
    // = 100 it is min(100, 80) + 4 = 84, so the drags are 76 and 92 pixels; with h = 100 and below
    // = 40 it is 44, giving 36 and 52.
    const int threshold = std::min(below, (h + below) / 2) + 4;
    // Below the threshold nothing moves.
    drag(x, y, threshold - 8);
    EXPECT_EQ(names(*object), order);
    EXPECT_EQ(Component::EffectSettingSelect::selectedEffect, nullptr) << "the release clears the highlight";
    // Counted after the short drag, so the comparison below covers the second drag alone.
    const size_t before = steps();
    drag(x, y, threshold + 8);
    // The two filters swap, while input and output keep their places at the front.
    EXPECT_EQ(names(*object), (std::vector<std::wstring>{L"画像ファイル", L"標準描画", L"両用フィルタ", L"ぼかし"}));
    EXPECT_EQ(panel(2).effect->name, std::wstring(L"ぼかし")) << "the panels follow";
    EXPECT_EQ(steps(), before + 1);
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(names(*object), order);

    // The input's panel and a filter next to no filter cannot move.
    auto lone = place(1, 0, 99, {L"ぼかし"});
    focus(lone);
    EXPECT_FALSE(panel(0).canMove());
    EXPECT_FALSE(panel(1).canMove());
    Input::press(panel(1).rect.x + 40, panel(1).rect.y + 5);
    Input::wait();
    // Checked while the button is still down: the release clears the highlight, so a wrong one
    // would go unnoticed afterwards.
    EXPECT_EQ(Component::EffectSettingSelect::selectedEffect, nullptr) << "no highlight";
    Input::release(panel(1).rect.x + 40, panel(1).rect.y + 5);
    Input::wait();
}

TEST_F(SettingPanel, ClippingAndCameraExcludeEachOtherInOneStep)
{
    auto object = place(3, 10, 99);
    focus(object);
    // Set straight on the object, so it adds no undo step of its own. The click's step must
    // therefore record the camera flag as well as the clipping flag, or the undo below could not
    // bring it back.
    object->camera = true;
    // Has to exist before the click to catch the line that the command logs. The layer and frame
    // in that line are those given to place() above.
    TestKit::LogCapture log;
    const size_t before = steps();
    Control::CheckBitmapButtonControl& clipping = *panel(0).header.clippingToggle;
    Input::click(clipping.rect.x + clipping.rect.width / 2, clipping.rect.y + clipping.rect.height / 2);
    Input::wait();
    EXPECT_TRUE(object->clipping);
    EXPECT_FALSE(object->camera);
    EXPECT_EQ(steps(), before + 1);
    EXPECT_TRUE(log.contains("INFO|Edit::EditCommand::setEnableClippingObject|set enable clipping layer=3 frame=10 enable=1"));
    ASSERT_TRUE(undo->undo());
    EXPECT_FALSE(object->clipping);
    EXPECT_TRUE(object->camera) << "one step restores both";

    focus(object);
    // From here the commands are called directly with the input effect, and the result is read
    // from the panel or the output. The check box shows the opposite of the flag: disable = true
    // means unchecked.
    Edit::EditCommand::setEnableEffect(object, object->effects[0], false);
    EXPECT_TRUE(object->effects[0]->disable);
    EXPECT_FALSE(panel(0).header.enableCheck->checked) << "the panel shows the state again";
    Edit::EditCommand::setLockEffect(object, object->effects[0], true);
    EXPECT_TRUE(object->effects[1]->lock) << "the output shares the input's lock";
}

TEST_F(SettingPanel, TheMenuGreysWhatThePanelCannotDo)
{
    auto object = place(0, 0, 99, {L"ぼかし"});
    focus(object);
    struct Case {
        size_t panel;
        bool remove, cut, copy, paste, cutAfter, copyAfter;
    };
    // The clipboard belongs to the settings window, not to an object. It is emptied so that paste
    // is expected grey on both panels.
    setting().effectClipboard.clear();
    // No entry is named, so both menus are read without running anything and the second sees the
    // same object as the first.
    auto first = menuOf([&] { panel(0).procContextMenu(0, 0); });
    auto filter = menuOf([&] { panel(1).procContextMenu(0, 0); });
    // The flags follow the order of the Case fields. The shared input panel allows none of the six
    // actions; the filter's panel allows all but paste, which has nothing to insert.
    for (const auto& [menu, c] : {std::pair{first, Case{0, false, false, false, false, false, false}},
                                  std::pair{filter, Case{1, true, true, true, false, true, true}}}) {
        EXPECT_EQ(enabledOf(menu, L"フィルタ効果を削除"), c.remove) << c.panel;
        EXPECT_EQ(enabledOf(menu, L"切り取り"), c.cut) << c.panel;
        EXPECT_EQ(enabledOf(menu, L"コピー"), c.copy) << c.panel;
        EXPECT_EQ(enabledOf(menu, L"貼り付け"), c.paste) << c.panel;
        EXPECT_EQ(enabledOf(menu, L"以降を切り取り"), c.cutAfter) << c.panel;
        EXPECT_EQ(enabledOf(menu, L"以降をコピー"), c.copyAfter) << c.panel;
    }
    EXPECT_EQ(Component::EffectSettingSelect::selectedEffect, nullptr) << "the menu's close clears the highlight";
    // A control object's panel cannot be copied either.
    auto camera = scene().createObject(L"カメラ制御", 1, 0, 99);
    focus(camera);
    EXPECT_FALSE(enabledOf(menuOf([&] { panel(0).procContextMenu(0, 0); }), L"コピー"));
}

TEST_F(SettingPanel, CopyKeepsASnapshotAndCopyAfterTheLiveEffects)
{
    auto source = place(0, 0, 99, {L"ぼかし"});
    auto target = place(1, 0, 99);
    auto& blurX = ProjectTest::TestEffect<ProjectTest::Blur>::Name; (void)blurX;
    // Reads the stored value of the effect's first item, which is kept in tenths here:
    // setValue(1.0, 0) is read back as 10 and 3.0 as 30.
    auto x = [](const std::shared_ptr<Effect::EffectBase>& e) { return dynamic_cast<Effect::EffectItemNumber*>(e->items[0])->values[0]; };
    dynamic_cast<Effect::EffectItemNumber*>(source->effects[2]->items[0])->setValue(1.0, 0);
    focus(source);
    panel(1).copyEffect();
    // Changes the source after the copy. A clipboard that pointed to the live effect would paste
    // 20 instead of 10.
    dynamic_cast<Effect::EffectItemNumber*>(source->effects[2]->items[0])->setValue(2.0, 0);
    focus(target);
    panel(0).pasteEffect();
    ASSERT_EQ(target->effects.size(), 3u);
    EXPECT_EQ(x(target->effects[2]), 10) << "the value at the copy";

    focus(source);
    panel(1).copyAfterEffect();
    // The same change after the copy, but this time the paste has to pick it up, because
    // copyAfterEffect keeps the effects themselves.
    dynamic_cast<Effect::EffectItemNumber*>(source->effects[2]->items[0])->setValue(3.0, 0);
    focus(target);
    panel(0).pasteEffect();
    ASSERT_EQ(target->effects.size(), 4u);
    // The filter pasted earlier, with 10, has moved on to index 3. Finding 30 at index 2 shows
    // that the paste goes right behind the panel's effects and not to the end of the chain.
    EXPECT_EQ(x(target->effects[2]), 30) << "the value at the paste, right behind the output";
}

TEST_F(SettingPanel, PastedFiltersFollowThePanelInClipboardOrderAndUnfitOnesAreSkipped)
{
    auto source = place(0, 0, 99, {AllKinds::Name, L"ぼかし", L"両用フィルタ"});
    auto target = place(1, 0, 99, {L"壊れ", L"ぼかし"});
    focus(source);
    // Panel 1 is the first filter, so the copy takes it and the two behind it, three in all.
    panel(1).copyAfterEffect();
    ASSERT_EQ(setting().effectClipboard.size(), 3u);
    focus(target);
    panel(1).pasteEffect(); // after X = 壊れ
    // The three land between the target's own two filters in the order they had in the source,
    // which makes seven effects out of four.
    EXPECT_EQ(names(*target), (std::vector<std::wstring>{L"画像ファイル", L"標準描画", L"壊れ", AllKinds::Name, L"ぼかし",
                                                         L"両用フィルタ", L"ぼかし"}));
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(names(*target).size(), 4u) << "one undo step";

    // A sound filter does not fit a picture: nothing is pasted.
    auto sound = scene().createObject(L"音声ファイル", 2, 0, 99);
    sound->setFilterEffect(Effect::EffectService::Get()->findEffect(L"音量調整"));
    focus(sound);
    // Also replaces the three filters copied before. If they were still on the clipboard, the
    // paste below would add them and the count would not stay at 4.
    panel(1).copyEffect();
    focus(target);
    panel(0).pasteEffect();
    EXPECT_EQ(names(*target).size(), 4u);
}

TEST_F(SettingPanel, TheTopFilterOfAFilterObjectGoesOnlyWithAnotherBehindIt)
{
    // A filter object has no input or output: effects[0] is itself a filter, so panel(0) is a
    // filter's panel and follows the rules for filters.
    auto filters = scene().createObject(L"ぼかし", 0, 0, 99);
    filters->setFilterEffect(Effect::EffectService::Get()->findEffect(L"両用フィルタ"));
    focus(filters);
    ASSERT_EQ(names(*filters), (std::vector<std::wstring>{L"ぼかし", L"両用フィルタ"}));
    EXPECT_TRUE(panel(0).canMove()) << "the top filter moves too";
    Edit::EditCommand::removeEffect(filters, filters->effects[0]);
    EXPECT_EQ(names(*filters), (std::vector<std::wstring>{L"両用フィルタ"}));
    // effects[0] is now the filter that moved up. Removing it would leave the object without
    // effects, so the command leaves the chain as it is.
    Edit::EditCommand::removeEffect(filters, filters->effects[0]);
    EXPECT_EQ(names(*filters), (std::vector<std::wstring>{L"両用フィルタ"})) << "a lone top stays";
}

TEST_F(SettingPanel, DefaultsAreSavedAndResetOnDisk)
{
    auto object = place(0, 0, 99, {L"ぼかし"});
    focus(object);
    Effect::EffectDefine& blur = Effect::EffectService::Get()->findEffect(L"ぼかし");
    const std::filesystem::path file = System::wideToUtf8(blur.getDefaultFilePath());
    dynamic_cast<Effect::EffectItemNumber*>(object->effects[2]->items[0])->setValue(5.0, 0);
    // Opens the menu and chooses nothing, so neither the item nor the defaults change here.
    menuOf([&] { panel(1).procContextMenu(0, 0); }, nullptr);
    // "設定を保存" is a sub-menu: its entries run through the panel's definitions directly.
    blur.saveDefaultValue(object->effects[2].get());
    EXPECT_TRUE(std::filesystem::exists(file));
    // Overwrites the item so that the 50 read below (5.0 in tenths) can come only from the saved
    // default.
    dynamic_cast<Effect::EffectItemNumber*>(object->effects[2]->items[0])->setValue(0.0, 0);
    panel(1).setDefaultSetting();
    EXPECT_EQ(dynamic_cast<Effect::EffectItemNumber*>(object->effects[2]->items[0])->values[0], 50);
    // The reset deletes the file, which also keeps this default from staying on disk after the
    // test.
    blur.resetDefaultValue(object->effects[2].get());
    EXPECT_FALSE(std::filesystem::exists(file));
}

// ---- the section gauge ----

TEST_F(SettingPanel, TheGaugeMovesTheCursorToPointsWithin8Pixels)
{
    auto object = place(0, 100, 199);
    // Mid points are offsets from the object's start: 50 in an object that starts at 100 is scene
    // frame 150.
    object->midPoints = {50};
    focus(object);
    Control::SettingHeaderGaugeControl& gauge = setting().header->gauge;
    // Brings barWidth and sideMargin up to date; the pixel positions below are worked out from
    // them.
    gauge.updateMetrics();
    ASSERT_GT(gauge.barWidth, 100);
    // pixelOf takes a scene frame and counts from the bar's left edge, so the side margin is added
    // to get an x within the gauge.
    const int midX = gauge.sideMargin + gauge.pixelOf(150);
    struct Case {
        int x, cursor;
    };
    const int endX = gauge.sideMargin + gauge.barWidth - 1; // the end line, on the last frame's pixel
    // On a bar of 200 pixels a frame is 2 pixels wide, so 7 pixels off the mid point would be
    // about three frames away without the snapping. The last case lies to the right of the bar and
    // still gives the last frame.
    for (const Case c : {Case{midX + 7, 150}, Case{midX - 7, 150}, Case{gauge.sideMargin + 3, 100},
                         Case{endX - 7, 199}, Case{endX - 1, 199}, Case{endX + 7, 199}}) {
        Input::click(gauge.rect.x + c.x, gauge.rect.y + gauge.rect.height / 2);
        Input::wait();
        EXPECT_EQ(scene().cursorFrame, c.cursor) << c.x;
    }
    EXPECT_EQ(gauge.cursorFrame, scene().cursorFrame) << "the gauge follows the cursor list";
    // Equally far from two points: the earlier one.
    object->midPoints = {50, 52};
    // The mid points were changed directly on the object, so the gauge is given the object again
    // before it is asked about them.
    gauge.setObject(object.get());
    const int between = gauge.sideMargin + gauge.pixelOf(151);
    // Rounding to pixels decides whether the tie exists. Pixels 100, 102, 104 for the three frames
    // are a tie; with 100, 102, 103 the later point is nearer, so the check is left out.
    if (std::abs(gauge.pixelOf(150) - gauge.pixelOf(151)) == std::abs(gauge.pixelOf(152) - gauge.pixelOf(151))) {
        // Point 0 is the object's start, so 1 is the mid point at frame 150 and 2 the one at 152.
        EXPECT_EQ(gauge.hitTestPoint(between), 1);
    }
}

// A drag on the gauge puts the cursor where the pointer is: where a click at
// the drag's end puts it, for drags of many pixels, a few to the left, and
// past either end of the bar (held at the object's ends).
TEST_F(SettingPanel, TheGaugeDragPutsTheCursorUnderThePointer)
{
    auto object = place(0, 100, 399);
    focus(object);
    Control::SettingHeaderGaugeControl& gauge = setting().header->gauge;
    gauge.updateMetrics();
    ASSERT_GT(gauge.barWidth, 200);
    const int y = gauge.rect.y + gauge.rect.height / 2;
    const int left = gauge.rect.x + gauge.sideMargin, mid = left + gauge.barWidth / 2;
    auto clickAt = [&](int x) {
        Input::click(x, y);
        Input::wait();
        return scene().cursorFrame;
    };
    const struct {
        int from, dx;
    } drags[] = {{left + 10, 150}, {mid, -10}, {mid, 40}, {left + 30, -80}, {mid, gauge.barWidth}};
    for (const auto& d : drags) {
        SCOPED_TRACE(std::to_string(d.from - left) + " by " + std::to_string(d.dx));
        const int to = d.from + d.dx;
        // The reference click is held inside the gauge, since a drag may end outside it where a
        // click would not reach the gauge.
        const int clicked = clickAt(std::clamp(to, gauge.rect.x, gauge.rect.x + gauge.rect.width - 1));
        // Puts the cursor back near the start. Otherwise it would already stand on the expected
        // frame and a drag that did nothing would pass.
        clickAt(left + 1);
        Input::move(d.from, y);
        Input::press(d.from, y);
        Input::wait();
        // Five moves by fifths of the way; the last is exactly at the end point, so the cursor can
        // be compared before the release.
        for (int i = 1; i <= 5; ++i)
            Input::move(d.from + d.dx * i / 5, y, Input::None, Input::Left);
        Input::wait();
        EXPECT_EQ(scene().cursorFrame, clicked) << "during the drag";
        Input::release(to, y);
        Input::wait();
        EXPECT_EQ(scene().cursorFrame, clicked) << "at the drop";
        EXPECT_EQ(gauge.cursorFrame, clicked);
    }
    // The ends and the middle by their own measure, not the click's.
    EXPECT_EQ(clickAt(left - 5), 100);
    EXPECT_EQ(clickAt(left + gauge.barWidth + 5), 399);
    // Halfway along 300 frames from 100 is 100 + 150 = 250, with 2 frames allowed for rounding to
    // pixels.
    EXPECT_NEAR(clickAt(mid), 250, 2);
}

// While the preview draws a frame, the gauge's cursor line follows the hand
// and the scene's cursor waits for the frame; the latest lands once it is
// shown, and the drop lands whatever is drawn.
TEST_F(SettingPanel, TheGaugeDragIsPacedByThePreviewsFrames)
{
    auto object = place(0, 0, 299);
    focus(object);
    Control::SettingHeaderGaugeControl& gauge = setting().header->gauge;
    gauge.updateMetrics();
    bool drawing = false;
    Window::GesturePace::setFrameInFlight([&] { return drawing; });
    // The hook is static and refers to the local flag. Declared after the flag, this object is
    // destroyed before it, so the hook is gone in time even when the test returns early.
    struct Reset {
        ~Reset() { Window::GesturePace::setFrameInFlight(nullptr); }
    } reset;
    const int y = gauge.rect.y + gauge.rect.height / 2, left = gauge.rect.x + gauge.sideMargin;
    // A quarter, half and three quarters of the bar, which for 300 frames are about 75, 150 and
    // 225.
    const int a = left + gauge.barWidth / 4, b = left + gauge.barWidth / 2, c = left + 3 * gauge.barWidth / 4;
    Input::move(a, y);
    Input::press(a, y);
    Input::wait();
    // No frame is being drawn yet, so the press moves the scene's cursor at once. This is the
    // frame it must keep during the moves below.
    const int pressed = scene().cursorFrame;
    drawing = true;
    for (int i = 1; i <= 4; ++i)
        Input::move(a + (b - a) * i / 4, y, Input::None, Input::Left);
    Input::wait();
    EXPECT_EQ(scene().cursorFrame, pressed) << "the cursor moved while a frame was drawn";
    EXPECT_NEAR(gauge.cursorFrame, 150, 2) << "the gauge's line is not under the hand";
    drawing = false;
    // Called by hand in place of the preview. The waiting step is expected to land within this
    // call, so no wait follows.
    Window::GesturePace::frameDone();
    EXPECT_EQ(scene().cursorFrame, gauge.cursorFrame) << "the latest step lands once the frame is shown";
    drawing = true;
    Input::move(c, y, Input::None, Input::Left);
    Input::release(c, y);
    Input::wait();
    EXPECT_NEAR(scene().cursorFrame, 225, 2) << "the drop lands where the hand left it";
    EXPECT_EQ(gauge.cursorFrame, scene().cursorFrame);
}

TEST_F(SettingPanel, AOneFrameObjectHoldsEveryPressOnItsFrame)
{
    auto object = place(0, 40, 40);
    focus(object);
    Control::SettingHeaderGaugeControl& gauge = setting().header->gauge;
    for (int x : {gauge.sideMargin, gauge.rect.width / 2, gauge.rect.width - gauge.sideMargin}) {
        // frameAt counts from the object's start, hence 0 here while the scene's cursor shows 40.
        EXPECT_EQ(gauge.frameAt(x), 0);
        Input::click(gauge.rect.x + x, gauge.rect.y + 5);
        Input::wait();
        EXPECT_EQ(scene().cursorFrame, 40);
    }
    EXPECT_EQ(gauge.pixelOf(40), 0) << "the cursor line at x 0";
}

TEST_F(SettingPanel, ModeTwoMarksNoHoveredSectionAndMidPointsSpreadEvenly)
{
    auto object = place(0, 0, 99);
    // Three mid points make sections 0 to 3. The last runs from frame 30 to the end, so the middle
    // of the gauge, near frame 50, lies in section 3.
    object->midPoints = {10, 20, 30};
    setting().options.sectionViewMode = 2;
    focus(object);
    Control::SettingHeaderGaugeControl& gauge = setting().header->gauge;
    Input::move(gauge.rect.x + gauge.rect.width / 2, gauge.rect.y + 5);
    Input::wait();
    EXPECT_EQ(gauge.hoveredSection, -1);
    setting().options.sectionViewMode = 0;
    // Moves 3 pixels on so that the gauge gets a new move to judge by the changed mode.
    Input::move(gauge.rect.x + gauge.rect.width / 2 + 3, gauge.rect.y + 5);
    Input::wait();
    EXPECT_EQ(gauge.hoveredSection, 3);

    const size_t before = steps();
    Edit::EditCommand::changeSectionSpaceEvenly(object);
    // 100 frames in four sections give 25 each, so the points go from 10, 20, 30 to 25, 50, 75.
    EXPECT_EQ(object->midPoints, (std::vector<int>{25, 50, 75}));
    EXPECT_EQ(steps(), before + 1);
}

TEST_F(SettingPanel, WithoutAnObjectTheGaugeShowsItsEmptyTimeAndTheButtonIsOff)
{
    setting().setTarget(nullptr);
    Control::SettingHeaderGaugeControl& gauge = setting().header->gauge;
    EXPECT_FALSE(setting().header->addFilter.enabled);
    // 45 frames as 1.50 seconds means 30 frames to the second.
    EXPECT_EQ(Control::SettingHeaderGaugeControl::formatLength(45), L"00:01.50");
    setting().procPaint();
    Input::wait();
    // Ink of the disabled text on the line under the bar, at its right.
    const uint32_t fill = colour(Window::ColorBrushList::Grouping);
    int ink = 0;
    // Scans the right half of the strip below the bar and counts the pixels that differ from the
    // background. The check asks for more than 20 and not an exact number, so it does not depend
    // on the precise shapes of the digits.
    for (int y = gauge.rect.y + gauge.topOffset + gauge.barHeight; y < gauge.rect.y + gauge.rect.height; ++y)
        for (int x = gauge.rect.x + gauge.rect.width / 2; x < gauge.rect.x + gauge.rect.width - gauge.sideMargin; ++x)
            ink += pixel(x, y) != fill;
    EXPECT_GT(ink, 20);
    auto object = place(0, 0, 99);
    focus(object);
    EXPECT_TRUE(setting().header->addFilter.enabled);
}
