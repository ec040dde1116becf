// The object settings window: the section state the controls show, the
// number control's sliders per section view mode, and the write-back of
// every control kind (undo steps, the effect told, the same item of the
// other selected objects).
#include "core/event_service.h"
#include "tests/ui/settings_fixture.h"
#include "ui/settings/controls/button_controls.h"
#include "ui/settings/controls/color_control.h"
#include "ui/settings/controls/file_controls.h"
#include "ui/settings/controls/integer_controls.h"
#include "ui/settings/controls/number_control.h"
#include "ui/settings/controls/select_controls.h"

#include <cmath>
#include <functional>

using namespace SettingsTest;

namespace {

// Drives the object settings window through its controls and checks the result in three places:
// the control's own state, the stored item values and the undo history. A test places objects,
// sets the section view mode and the cursor, makes an object the target, then fetches the control
// built for an item. The mode, cursor and item values go in before the target, because the
// expected sliders depend on them. Writes go through the controls rather than the items, so a
// single act can be followed to the undo step, the effect's notification and the other selected
// objects.
class SettingWindow : public SettingsFixture {};

// A slider gesture as the slider runs it: begin, one value, end.
void slide(Control::SliderInputControl& slider, double value)
{
    // The begin and end calls bracket the value so that the whole gesture counts as one change;
    // the write-back test expects a single undo step from it.
    slider.onChangeBegin(slider);
    // The slider takes whole units, so the value is scaled by its denominator and rounded. The
    // same helper therefore serves the number control, where 7.5 is stored as 750, and the integer
    // control, where 7 stays 7.
    slider.applyValue(std::llround(value * slider.denominator));
    slider.onChangeEnd(slider);
}

} // namespace

TEST_F(SettingWindow, TheSectionStateFollowsTheModeAndTheHalfWayFrame)
{
    // Object 100..199 (100 frames); with a mid-point at offset 40 its sections
    // are 100..139 and 140..199.
    struct Case {
        int mode;
        bool midPoint;
        int frame, section, point, count;
    };
    // The point is the nearer end of the section under the cursor, a tie going to the start.
    // Without a mid-point, frame 149 is 49 from 100 and 50 from 199, so point 0; frame 150 turns
    // to point 1. Mode 2 reports the section that holds the cursor, while modes 0 and 1 report the
    // nearest point as the section. There the section can equal the count, as at frame 170:
    // section 2 of 2.
    const Case cases[] = {
        {2, false, 100, 0, 0, 1}, {2, false, 149, 0, 0, 1}, {2, false, 150, 0, 1, 1}, {0, false, 150, 1, 1, 1},
        {1, false, 150, 1, 1, 1}, {2, true, 120, 0, 0, 2},  // exactly half-way keeps the start
        {2, true, 121, 0, 1, 2},  {0, true, 121, 1, 1, 2},  {2, true, 140, 1, 1, 2}, // the mid-point's frame
        {0, true, 169, 1, 1, 2},  {0, true, 170, 2, 2, 2},  {2, true, 170, 1, 2, 2},
    };
    for (const Case& c : cases) {
        auto object = place(c.frame, 100, 199);
        if (c.midPoint)
            object->midPoints = {40};
        setting().options.sectionViewMode = c.mode;
        setting().setTarget(object);
        setting().updateSection(c.frame);
        EXPECT_EQ(setting().currentSection, c.section) << c.mode << " " << c.frame;
        EXPECT_EQ(setting().currentPoint, c.point) << c.mode << " " << c.frame;
        EXPECT_EQ(setting().sectionCount, c.count);
    }
}

TEST_F(SettingWindow, TheNumberControlShowsTheSectionsSlidersPerMode)
{
    // Two mid-points: three sections, four values 1, 2, 3, 4.
    auto object = placeAll(0, 0, 99);
    AllKinds& all = kinds(object);
    setMovement(all.number, L"直線移動");
    object->midPoints = {30, 60};
    // One value per section boundary: three sections need four values, and section n runs from
    // value n to value n + 1.
    all.number.resizeValues(4);
    for (int i = 0; i < 4; ++i)
        all.number.setValue(i + 1, i);
    auto* one = object->effects[0].get();
    (void)one;
    struct Case {
        int mode, cursor;
        bool endShown;
        int index;
        const wchar_t *start, *end;
    };
    // With points at 0, 30, 60 and 99, mode 2 takes the section: frame 80 lies in section 2, so
    // values 2 and 3 are shown. The other modes take the nearest point: frame 80 is 20 from 60 but
    // 19 from 99, giving index 3, and frame 50 is 10 from 60 but 20 from 30, giving index 2.
    const Case cases[] = {
        {2, 80, true, 2, L"3.00", L"4.00"}, // the last section: next-to-last and last
        {2, 10, true, 0, L"1.00", L"2.00"},
        {1, 80, false, 3, L"4.00", nullptr}, // four values: no sections, the nearest point
        {0, 50, false, 2, L"3.00", nullptr},
        {0, 10, false, 0, L"1.00", nullptr},
    };
    for (const Case& c : cases) {
        setting().options.sectionViewMode = c.mode;
        scene().cursorFrame = c.cursor;
        // The object is the same on each pass, so the target is dropped first to make the next
        // call a real change of target under the new mode and cursor.
        setting().setTarget(nullptr);
        setting().setTarget(object);
        // Fetched again on each pass, since a pointer kept from before the target changed may no
        // longer be the shown control.
        auto* number = control<Component::NumberItemControl>(all.number);
        ASSERT_TRUE(number);
        EXPECT_EQ(number->endShown, c.endShown) << c.mode;
        EXPECT_EQ(number->endSlider.visible, c.endShown);
        EXPECT_EQ(number->sectionIndex, c.index) << c.mode << " " << c.cursor;
        EXPECT_EQ(number->startSlider.text, c.start);
        if (c.end) {
            EXPECT_EQ(number->endSlider.text, c.end);
        }
    }

    // Mode 1 with one section (two values): both sliders.
    auto two = placeAll(1, 0, 99);
    setMovement(kinds(two).number, L"直線移動");
    kinds(two).number.resizeValues(2);
    setting().options.sectionViewMode = 1;
    setting().setTarget(two);
    EXPECT_TRUE(control<Component::NumberItemControl>(kinds(two).number)->endShown);

    // One value ("移動無し"): no end slider in any mode, and the start slider
    // writes value 0 whatever the section.
    auto single = placeAll(2, 0, 99);
    // Cursor 80 falls in the third section, so a write that followed the section would miss index
    // 0.
    single->midPoints = {30, 60};
    scene().cursorFrame = 80;
    for (int mode : {0, 1, 2}) {
        setting().options.sectionViewMode = mode;
        setting().setTarget(nullptr);
        setting().setTarget(single);
        auto* number = control<Component::NumberItemControl>(kinds(single).number);
        ASSERT_TRUE(number);
        EXPECT_FALSE(number->endShown);
        slide(number->startSlider, 7.5);
        // Comparing the whole vector also shows that the write did not add values for the other
        // sections.
        EXPECT_EQ(kinds(single).number.values, std::vector<int32_t>{750});
    }
}

TEST_F(SettingWindow, ANarrowNumberControlGivesEachSlider1Pixel)
{
    auto object = placeAll(0);
    setMovement(kinds(object).number, L"直線移動");
    kinds(object).number.resizeValues(2);
    setting().setTarget(object);
    auto* number = control<Component::NumberItemControl>(kinds(object).number);
    ASSERT_TRUE(number && number->endShown);
    EXPECT_GT(number->startSlider.placeWidth, 100) << "the window is wide";
    // Leaves 5 pixels for both sliders once the header and three margins are taken off.
    number->setRect(0, 0, number->headerWidth + 3 * number->marginWidth + 5, 22);
    // The new rectangle is laid out here; the slider placements are read only after it.
    number->procMove();
    EXPECT_EQ(number->startSlider.placeWidth, 1);
    EXPECT_EQ(number->endSlider.placeWidth, 1);
    EXPECT_EQ(number->endSlider.placeX, -1);
}

TEST_F(SettingWindow, AnItemWithoutValuesShowsItsDefaultAndIgnoresWrites)
{
    auto object = placeAll(0);
    AllKinds& all = kinds(object);
    all.number.defaultValue = 250;
    setting().setTarget(object);
    auto* number = control<Component::NumberItemControl>(all.number);
    // Emptied after the control was built, so the control still points at index 0 of a list that
    // has no such entry.
    all.number.values.clear();
    scene().cursorFrame = 99;
    setting().updateCursorFrame(99);
    ASSERT_NO_THROW(number->updateValue());
    // The default is in stored steps, like the values: 250 is shown as 2.50.
    EXPECT_EQ(number->startSlider.text, L"2.50");
    EXPECT_NO_THROW(number->writeValue(1.0, 0));
    EXPECT_TRUE(all.number.values.empty());
}

TEST_F(SettingWindow, NumbersAreStoredInStepsRoundedAwayFromZeroAndHeldToTheRange)
{
    auto object = placeAll(0);
    setting().setTarget(object);
    auto* number = control<Component::NumberItemControl>(kinds(object).number);
    struct Case {
        double value;
        int32_t stored;
    };
    // A step is 0.01, so 0.125 is 12.5 steps and becomes 13, and -0.125 becomes -13. 150.0 would
    // be 15000 and is held to 10000. -1e9 would be -1e11 steps, more than an int32_t can hold, so
    // the range has to be applied before the value is narrowed.
    for (const Case c : {Case{0.125, 13}, Case{-0.125, -13}, Case{150.0, 10000}, Case{-1e9, -10000}}) {
        number->writeValue(c.value, 0);
        EXPECT_EQ(kinds(object).number.values[0], c.stored) << c.value;
    }
    // The maximum wins when the range is upside down.
    kinds(object).number.minValue = 500;
    kinds(object).number.maxValue = 100;
    // Raising 0 to the minimum gives 500, and the maximum applied last brings it down to 100.
    number->writeValue(0.0, 0);
    EXPECT_EQ(kinds(object).number.values[0], 100);
}

// Every control kind writes back the same way: one undo step per change or
// gesture, the effect told or not, the same item of the other selected
// object changed or not.
TEST_F(SettingWindow, EveryControlKindWritesBackByItsRule)
{
    auto project = edit->project.getSceneList();
    // The changed test runs on both objects, after the act and again after the undo, so it must be
    // false for a freshly placed item.
    struct Case {
        const char* name;
        std::function<void(SettingWindow&, AllKinds&)> act;
        std::function<bool(const AllKinds&)> changed;
        bool notified;
        bool propagated;
    };
    using C = Component::EffectItemRowControl;
    (void)sizeof(C);
    // Telling the effect and passing the change on are independent: a number does both, a select
    // only tells, a typed colour only passes on, and an integer does neither. The same colour item
    // differs by route, as a picked colour is not passed on.
    const Case cases[] = {
        {"number", [](SettingWindow& t, AllKinds& a) { slide(t.control<Component::NumberItemControl>(a.number)->startSlider, 2.5); },
         [](const AllKinds& a) { return a.number.values[0] == 250; }, true, true},
        {"integer", [](SettingWindow& t, AllKinds& a) { slide(t.control<Component::EffectItemIntegerControl>(a.integer)->slider, 7); },
         [](const AllKinds& a) { return a.integer.value == 7; }, false, false},
        {"check", [](SettingWindow& t, AllKinds& a) { t.control<Component::EffectItemCheckControl>(a.check)->rowCallback(); },
         [](const AllKinds& a) { return a.check.value; }, true, true},
        {"check button", [](SettingWindow& t, AllKinds& a) { t.control<Component::EffectItemCheckButtonControl>(a.left)->rowCallback(); },
         [](const AllKinds& a) { return a.left.value; }, false, false},
        {"choice button", [](SettingWindow& t, AllKinds& a) { t.control<Component::EffectItemSelectButtonControl>(a.choice)->select(2); },
         [](const AllKinds& a) { return a.choice.value == 2; }, false, false},
        {"select", [](SettingWindow& t, AllKinds& a) { t.control<Component::EffectItemSelectControl>(a.select)->select(1); },
         [](const AllKinds& a) { return a.select.value == 1; }, true, false},
        {"colour typed", [](SettingWindow& t, AllKinds& a) {
             // Typing is a gesture like a slider's: begin, text, end. The hex digits ff, 80 and 00
             // give 255, 128 and 0.
             auto* c = t.control<Component::EffectItemColorControl>(a.color);
             c->hex.onChangeBegin(c->hex);
             c->hex.setText(L"ff8000", true, true);
             c->hex.onChangeEnd(c->hex);
         },
         [](const AllKinds& a) { return a.color.r == 255 && a.color.g == 128 && a.color.b == 0; }, false, true},
        {"colour picked", [](SettingWindow& t, AllKinds& a) {
             const uint8_t rgb[3] = {1, 2, 3};
             t.control<Component::EffectItemColorControl>(a.color)->applyColor(rgb);
         },
         [](const AllKinds& a) { return a.color.r == 1 && a.color.g == 2 && a.color.b == 3; }, false, false},
        {"file", [](SettingWindow& t, AllKinds& a) { t.control<Component::FileItemControl>(a.file)->updateFile(L"/tmp/a.png"); },
         [](const AllKinds& a) { return a.file.path == L"/tmp/a.png"; }, true, false},
        {"scene", [](SettingWindow& t, AllKinds& a) { t.control<Component::EffectItemSceneControl>(a.scene)->selectScene(3); },
         [](const AllKinds& a) { return a.scene.value == 3; }, true, false},
        {"string", [](SettingWindow& t, AllKinds& a) {
             auto* c = t.control<Component::EffectItemStringControl>(a.string);
             c->edit.procChar(L'x');
         },
         [](const AllKinds& a) { return a.string.text == L"x"; }, false, false},
        {"text", [](SettingWindow& t, AllKinds& a) {
             auto* c = t.control<Component::EffectItemTextControl>(a.text);
             // The item starts as "abc", so the caret goes behind the third character for the
             // typed one to make "abcd".
             c->edit.caret = 3;
             c->edit.procChar(L'd');
         },
         [](const AllKinds& a) { return a.text.text == L"abcd"; }, true, false},
    };
    int layer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets two new objects on layers of their own, so no earlier case's edits can
        // satisfy its check.
        auto focused = placeAll(layer++);
        auto other = placeAll(layer++);
        scene().selection.clear();
        select({other}); // the focus object need not be selected
        focus(focused);
        AllKinds& mine = kinds(focused);
        AllKinds& theirs = kinds(other);
        // Counted after placing and focusing, so that only the act's own step is measured.
        const size_t before = undoable();
        // Drops whatever the effect heard during the set-up; what remains afterwards comes from
        // the act.
        mine.heard.clear();
        c.act(*this, mine);
        EXPECT_TRUE(c.changed(mine));
        EXPECT_EQ(undoable(), before + 1) << "one undo step";
        EXPECT_EQ(!mine.heard.empty(), c.notified);
        EXPECT_TRUE(theirs.heard.empty()) << "the other object's effect is never told";
        EXPECT_EQ(c.changed(theirs), c.propagated);
        // A single undo must take back both objects, which shows that the passed-on change shares
        // the focus object's step.
        ASSERT_TRUE(undo->undo());
        EXPECT_FALSE(c.changed(mine)) << "undo restores the focus object";
        EXPECT_FALSE(c.changed(theirs)) << "and the other object in the same step";
    }
}

TEST_F(SettingWindow, OnlyMatchingSelectedObjectsTakeANumber)
{
    auto focused = placeAll(0);
    auto same = placeAll(1);
    auto otherMovement = placeAll(2);
    auto otherCount = placeAll(3);
    auto shorter = place(4, 0, 99);                       // no filter at that place in the chain
    auto different = place(5, 0, 99, {L"ぼかし"});          // another effect there
    // The last two objects are left out here, as they have no such effect to set up; they are only
    // selected, to show that the write passes over them.
    for (const auto& o : {focused, same, otherMovement, otherCount}) {
        setMovement(kinds(o).number, L"直線移動");
        kinds(o).number.resizeValues(2);
    }
    setMovement(kinds(otherMovement).number, L"補間移動");
    // Back to two values, so that the movement is the only difference from the focus object. The
    // next object differs only in its count.
    kinds(otherMovement).number.resizeValues(2);
    kinds(otherCount).number.resizeValues(3);
    select({focused, same, otherMovement, otherCount, shorter, different});
    setting().options.sectionViewMode = 2;
    focus(focused);
    auto* number = control<Component::NumberItemControl>(kinds(focused).number);
    ASSERT_TRUE(number && number->endShown);
    slide(number->endSlider, 4.0); // the end slider of section 0 writes value 1
    EXPECT_EQ(kinds(focused).number.values[1], 400);
    EXPECT_EQ(kinds(same).number.values[1], 400);
    // Still 0, the value it was given on resizing: a different movement or a different count is
    // enough to keep the write out.
    EXPECT_EQ(kinds(otherMovement).number.values[1], 0);
    EXPECT_EQ(kinds(otherCount).number.values[1], 0);
    ASSERT_TRUE(undo->undo());
    EXPECT_EQ(kinds(same).number.values[1], 0);
}

TEST_F(SettingWindow, AThrowingItemEventStillEndsTheTransaction)
{
    auto object = placeAll(0);
    focus(object);
    kinds(object).throwOnChange = true;
    const size_t before = steps();
    auto* check = control<Component::EffectItemCheckControl>(kinds(object).check);
    // The exception must reach the caller, yet the transaction has to be closed on the way out.
    EXPECT_THROW(check->writeCheck(true), std::runtime_error);
    EXPECT_EQ(steps(), before + 1) << "the recorded step was committed";
    EXPECT_FALSE(undo->recording);
    // The lock is free again: another transaction opens.
    kinds(object).throwOnChange = false;
    check->writeCheck(false);
    EXPECT_EQ(steps(), before + 2);
}

TEST_F(SettingWindow, ItemsWithoutARowGetNoControl)
{
    auto object = placeAll(0);
    // Hidden before the object is focused, so the rows are built without it.
    kinds(object).check.visible = false;
    focus(object);
    EXPECT_FALSE(control<Component::EffectItemBaseControl>(kinds(object).hidden));
    EXPECT_FALSE(control<Component::EffectItemBaseControl>(kinds(object).yuv));
    EXPECT_FALSE(control<Component::EffectItemBaseControl>(kinds(object).check));
    // The two half-row toggles share a row; the first keeps the margin, the second not.
    auto* left = control<Component::EffectItemCheckButtonControl>(kinds(object).left);
    auto* right = control<Component::EffectItemCheckButtonControl>(kinds(object).right);
    ASSERT_TRUE(left && right);
    // Same row, with the second toggle starting exactly where the first ends.
    EXPECT_EQ(left->rect.y, right->rect.y);
    EXPECT_EQ(left->rect.x + left->rect.width, right->rect.x);
    EXPECT_EQ(left->box.placeX, left->marginWidth);
    EXPECT_EQ(right->box.placeX, 0);
    // A file control of a kind without a file refuses one.
    auto* integer = control<Component::EffectItemIntegerControl>(kinds(object).integer);
    EXPECT_THROW(integer->updateFile(L"x"), std::exception);
}
