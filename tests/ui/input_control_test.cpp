// The button input and the slider input on real events: the colour field's
// typing sequence, Enter and Escape, one gesture end per gesture, fallbacks;
// the slider's text, drag rates and modifiers, its field, its buttons, the
// wheel, steps that are not powers of ten and wide direct drags.
#include "platform/ui/clipboard.h"
#include "tests/ui/controls_fixture.h"
#include "ui/window/controls/button_input_control.h"
#include "ui/window/controls/list_controls.h"
#include "ui/window/controls/scroll_bar_control.h"
#include "ui/window/controls/slider_input_control.h"
#include "ui/window/gesture_pace.h"
#include "ui/window/tool_tips.h"

#include <functional>
#include <vector>

#include <cmath>

using namespace ControlsTest;
using namespace Control;
namespace Key = Platform::Ui::Key;

namespace {
// The inputs are built in boxes on the fixture's panel and driven with press, move, release, wheel
// and key events; the tests then check values, texts, callback counts and painted pixels. A slider
// keeps its value as a whole number of steps, and getValue() turns it back into units, so at a
// step of 0.01 the value 250 means 2.50. Drag settings reach the sliders through the static
// readSettings hook, which has to be set before a range is given and cleared after the test.
// Sleeps of 600 ms separate clicks that must not pair up as a double click.
class InputControls : public ControlsFixture {
protected:
    void TearDown() override
    {
        // The hook is static and holds a reference to a test's local settings, so it must not
        // outlive the test.
        SliderInputControl::readSettings = nullptr;
        // The boxes are controls of the panel's container: they go before it.
        boxes.clear();
        ControlsFixture::TearDown();
    }
    // A box at (20, 20) of the given size to build an input in.
    LayoutControl& area(int width, int height)
    {
        // Each further box sits 40 pixels lower, at 20, 60, 100 and so on, so inputs 24 pixels
        // high do not overlap. The vector holds pointers, so a reference returned earlier stays
        // valid when it grows.
        boxes.push_back(std::make_unique<LayoutControl>(box(), 20, 20 + 40 * int(boxes.size()), width, height));
        return *boxes.back();
    }
    // A slider from -100 to 100 in hundredths, dragged in whole units (mode 0), shown.
    std::unique_ptr<SliderInputControl> hundredths(SliderSettings& settings)
    {
        settings.moveMode = 0;
        // The settings are captured by reference: a test can change them later and the next
        // setRange() picks that up. They must live as long as the slider.
        SliderInputControl::readSettings = [&settings] { return settings; };
        auto slider = std::make_unique<SliderInputControl>(area(400, 24), 0, 0, 24);
        slider->setRange(0, -100, 100, 0.01);
        show();
        return slider;
    }
    struct Counts {
        int change = 0, begin = 0, end = 0;
    };
    std::vector<std::unique_ptr<LayoutControl>> boxes;
};

// Matches exactly six letters or digits, or nothing at all. Letters beyond f pass as well, so
// "xyz" is refused for its length alone.
const wchar_t* const ColourPattern = L"^([0-9a-zA-Z]{6}|)$";
} // namespace

TEST_F(InputControls, TheColourFieldTakesSixDigitsAndEndsEachGestureOnce)
{
    ButtonInputControl input(area(120, 24), 0, 120);
    input.pattern = ColourPattern;
    // The filter judges each typed character, while the pattern judges the whole text; a character
    // can pass the filter although the text does not match yet.
    input.edit.charFilter = L"[0-9a-zA-Z]";
    input.emptyText = L"未指定";
    input.setText(L"112233", true, false);
    Counts n;
    std::vector<std::wstring> values;
    input.onChange = [&](ButtonInputControl& i) { ++n.change, values.push_back(i.value); };
    input.onChangeBegin = [&](ButtonInputControl&) { ++n.begin; };
    input.onChangeEnd = [&](ButtonInputControl&) { ++n.end; };
    show();
    EXPECT_TRUE(input.button.visible);
    EXPECT_FALSE(input.edit.visible);

    // Opening and leaving without typing ends nothing.
    Input::click(cx(input), cy(input));
    EXPECT_TRUE(input.edit.visible && input.edit.focused);
    EXPECT_EQ(input.edit.selectionEnd - input.edit.selectionStart, 6) << "the value fully selected";
    key(Key::Escape);
    EXPECT_TRUE(input.button.visible);
    // No gesture began, so Escape has none to end; the begin count of 1 after the typing below
    // confirms it.
    EXPECT_EQ(n.end, 0);

    Input::click(cx(input), cy(input));
    type(L"abcd");
    EXPECT_EQ(input.value, L"112233") << "four digits do not match";
    EXPECT_EQ(n.change, 0);
    // The gesture begins with the first typed character, before any text matches. The owner hears
    // the begin now and the first change only at the sixth digit.
    EXPECT_EQ(n.begin, 1);
    type(L"ef");
    EXPECT_EQ(input.value, L"abcdef");
    EXPECT_EQ(values, std::vector<std::wstring>{L"abcdef"});
    type(L" ");
    EXPECT_EQ(input.edit.text, L"abcdef") << "the character filter";
    key(Key::Return);
    EXPECT_EQ(n.end, 1);
    EXPECT_FALSE(input.edit.visible);

    // Emptied: the empty alternative matches and the face shows the placeholder.
    Input::click(cx(input), cy(input));
    // The value is fully selected on opening, so one Backspace removes all six characters.
    key(Key::Back);
    EXPECT_EQ(input.value, L"");
    key(Key::Escape);
    EXPECT_EQ(n.begin, 2);
    EXPECT_EQ(n.end, 2);
    const Window::Rect face = input.button.rect;
    // The pointer leaves the button so that its face is painted in the normal colour and not the
    // hover colour the ink check does not expect.
    Input::move(400, 400);
    Input::wait();
    input.procPaint();
    EXPECT_TRUE(hasInk({face.x, face.y, face.width, face.height}, colour(Brushes::ButtonBody))) << "未指定 shows";
}

TEST_F(InputControls, SetTextFallsBackAndADisabledInputCannotBeTabbedInto)
{
    ButtonInputControl input(area(120, 24), 0, 120);
    input.pattern = ColourPattern;
    int changes = 0;
    input.onChange = [&](ButtonInputControl&) { ++changes; };
    input.setText(L"xyz", true, true);
    EXPECT_EQ(input.value, L"") << "no match and no fallback";
    input.fallback = L"000000";
    input.setText(L"xyz", true, true);
    EXPECT_EQ(input.value, L"000000");
    EXPECT_EQ(input.edit.text, L"000000");
    input.setText(L"000000", false, true);
    // All three calls notify, although the first leaves the value empty as it was and the third
    // sets the same "000000" again.
    EXPECT_EQ(changes, 3) << "no comparison with the old value";

    ButtonInputControl other(area(120, 24), 0, 120);
    auto group = std::make_shared<FocusGroupArray>();
    other.edit.setGroup(group);
    // Sharing one group is what lets Tab move between the two fields.
    input.edit.setGroup(group);
    input.enabled = false;
    show();
    EXPECT_EQ(pixel(cx(input), cy(input)), colour(Brushes::Grouping));
    Input::click(cx(other), cy(other));
    ASSERT_TRUE(other.edit.focused);
    key(Key::Tab);
    // The disabled input is skipped, and with no other field to go to the focus stays where it is.
    EXPECT_TRUE(other.edit.focused);
    EXPECT_FALSE(input.edit.visible);
    input.enabled = true;
    // Once enabled, the input is the next stop: Tab swaps its button for the field and closes the
    // field it left.
    key(Key::Tab);
    EXPECT_TRUE(input.edit.focused) << "Tab opens the next field";
    EXPECT_FALSE(other.edit.visible);
}

TEST_F(InputControls, TheSliderShowsStepsWithTheirDecimals)
{
    SliderInputControl slider(area(300, 24), 0, 0, 24);
    struct Case {
        double def, min, max, step, value;
        const wchar_t* text;
        int denominator, decimals;
    };
    // The denominator is the number of steps in one unit, and the decimals are what a step needs
    // to be written exactly: 0.25 gives 4 steps and two decimals, 0.2 gives 5 steps and one. The
    // value -0.05 checks that the sign survives when the whole part is 0.
    for (const Case& c : {Case{0.5, 0, 100, 0.01, 0.5, L"0.50", 100, 2}, Case{0, -1, 1, 0.01, -0.05, L"-0.05", 100, 2},
                          Case{0, -100, 100, 0.01, -12.34, L"-12.34", 100, 2}, Case{0, 0, 100, 1, 7, L"7", 1, 0},
                          Case{1.5, 0, 10, 0.5, 1.5, L"1.5", 2, 1}, Case{0, 0, 10, 0.25, 0.75, L"0.75", 4, 2},
                          Case{0, 0, 10, 0.2, 0.4, L"0.4", 5, 1}, Case{0, 0, 1, 0.001, 0.007, L"0.007", 1000, 3}}) {
        SCOPED_TRACE(c.text);
        slider.setRange(c.def, c.min, c.max, c.step);
        EXPECT_EQ(slider.denominator, c.denominator);
        EXPECT_EQ(slider.decimals, c.decimals);
        slider.setValue(c.value);
        EXPECT_EQ(slider.text, c.text);
        // The value comes back from whole steps by floating-point arithmetic, so it is compared
        // with a tolerance.
        EXPECT_NEAR(slider.getValue(), c.value, 1e-9);
    }
    slider.setRange(0.5, 0, 100, 0.01);
    // Setting a range also sets the default as the value: 0.5 at 100 steps per unit is 50.
    EXPECT_EQ(slider.value, 50);
    EXPECT_EQ(slider.text, L"0.50");
}

TEST_F(InputControls, DragRatesFollowTheModeAndShiftContinuesFromTheCurrentValue)
{
    SliderSettings settings;
    const std::unique_ptr<SliderInputControl> shown = hundredths(settings);
    SliderInputControl& slider = *shown;
    // In mode 0 a pixel is worth one whole unit, here 100 steps, and a drag snaps to multiples of
    // that. With Shift the unit is a tenth of it, 10 steps or 0.10.
    EXPECT_FLOAT_EQ(slider.stepsPerPixel, 100);
    EXPECT_EQ(slider.snapUnit, 100);
    EXPECT_EQ(slider.fineUnit, 10);
    Counts n;
    slider.onChangeBegin = [&](SliderInputControl&) { ++n.begin; };
    slider.onChangeEnd = [&](SliderInputControl&) { ++n.end; };
    const int x = cx(slider.face), y = cy(slider.face);
    Input::press(x, y);
    Input::wait(600); // past the double-click time, any movement drags
    Input::move(x + 10, y, Input::None, Input::Left);
    Input::wait();
    EXPECT_EQ(slider.value, 1000) << "whole units: 10 pixels × 100 steps";
    // The move that first carries Shift starts a new count from its own position and the current
    // value, 1000. Three pixels further on that gives 1000 + 3 × 10 = 1030; measured from the
    // press, the 15 pixels would give 150.
    Input::move(x + 12, y, Input::Shift, Input::Left);
    Input::wait();
    EXPECT_EQ(slider.value, 1000) << "Shift pressed mid-drag does not jump";
    Input::move(x + 15, y, Input::Shift, Input::Left);
    Input::wait();
    EXPECT_EQ(slider.value, 1030) << "fine: 3 pixels × 10 steps from the current value";
    Input::release(x + 15, y, Input::Left, Input::Shift);
    Input::wait();
    EXPECT_EQ(n.begin, 1);
    EXPECT_EQ(n.end, 1);
    EXPECT_FALSE(slider.edit.visible) << "a drag does not open the field";

    // Mode 1: the range over the screen's width.
    settings.moveMode = 1;
    // The rate is worked out when the range is set, so the range must follow the change of mode.
    slider.setRange(0, 0, 2000, 1);
    const int screen = Platform::Ui::queryMachineFacts().screenWidth;
    // The rate is kept between 0.05 and 10 steps per pixel. On a screen 1920 pixels wide it is
    // 2000 / 1920, about 1.04, so the drag of 50 pixels below ends at 52.
    EXPECT_FLOAT_EQ(slider.stepsPerPixel, std::max(0.05f, std::min(10.0f, 2000.0f / float(screen))));
    EXPECT_EQ(slider.snapUnit, 1);
    EXPECT_EQ(slider.fineUnit, 1);
    Input::wait(600);
    Input::press(x, y);
    Input::move(x + 50, y, Input::None, Input::Left); // beyond the drag distance
    Input::release(x + 50, y);
    Input::wait();
    EXPECT_EQ(slider.value, int(std::lround(50 * slider.stepsPerPixel)));
}

// While the preview draws a frame, a drag's values wait for it before their
// owner hears them (each is an edit), but the slider's face and the track
// bar's cursor follow the hand at once, and a stored value their owner shows
// meanwhile does not pull them back; once the frame is shown the owner hears
// the latest, and the release gives it the last whatever is drawn.
TEST_F(InputControls, WhileAFrameIsDrawnTheFaceAndTheCursorFollowTheHandAndTheOwnerHearsAfterIt)
{
    bool drawing = false;
    Window::GesturePace::setFrameInFlight([&] { return drawing; });
    // The hook reads the local flag, so this guard is declared after it and is destroyed before
    // it, even when a failed assertion leaves the test early.
    struct Reset {
        ~Reset() { Window::GesturePace::setFrameInFlight(nullptr); }
    } reset;
    SliderSettings settings;
    const std::unique_ptr<SliderInputControl> shown = hundredths(settings);
    SliderInputControl& slider = *shown;
    // A width of 407 leaves the cursor 400 pixels to travel, which is the divisor in the expected
    // values below.
    TrackBarControl bar(area(407, 24), 0, 0, 407, 24);
    bar.setMaximum(99);
    show();
    std::vector<int> heard;
    slider.onChange = [&](SliderInputControl& s) { heard.push_back(s.value); };
    // The bar only reports the position it wants and its owner has to store it with setValue(),
    // while the slider has already taken its value when onChange runs.
    bar.onChange = [&](TrackBarControl& b, int wanted) {
        heard.push_back(wanted);
        b.setValue(wanted);
    };
    // Each control's value as its owner shows a stored one, and where its knob shows.
    const struct {
        const char* name;
        int x, y;
        std::function<void(int stored)> ownerShows;
        std::function<int()> value;
        int moved, last; // the value after a move of 10 and after 20 more pixels
    } cases[] = {
        {"slider", cx(slider.face), cy(slider.face), [&](int stored) { slider.setValue(stored / 100.0); },
         [&] { return slider.value; }, 1000, 3000},
        {"track bar", bar.cursorRect.x + 3, cy(bar), [&](int stored) { bar.setValue(stored); },
         [&] { return bar.value; }, 99 * 10 / 400, 99 * 30 / 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        Input::press(c.x, c.y);
        Input::wait(600); // past the double-click time, any movement drags
        // The frame starts after the press, so the next move is the first value that has to wait.
        drawing = true;
        Input::move(c.x + 10, c.y, Input::None, Input::Left);
        Input::wait();
        EXPECT_EQ(c.value(), c.moved) << "the knob does not follow the hand";
        EXPECT_TRUE(heard.empty()) << "the owner heard a value while the frame was drawn";
        // The owner shows an old value in the middle of the drag, as it would after redrawing from
        // the project; the hand has priority.
        c.ownerShows(0);
        EXPECT_EQ(c.value(), c.moved) << "the stored value pulled the knob back";
        drawing = false;
        Window::GesturePace::frameDone();
        // The whole list is compared: exactly one value is delivered, the one that was held back.
        EXPECT_EQ(heard, std::vector<int>{c.moved}) << "the owner hears the latest once the frame is shown";
        drawing = true;
        Input::move(c.x + 30, c.y, Input::None, Input::Left);
        Input::release(c.x + 30, c.y);
        Input::wait();
        // Only the last entry is checked, since what counts is that the release passes on the
        // final value without waiting for frameDone().
        EXPECT_EQ(heard.back(), c.last) << "the drop is heard whatever is drawn";
        EXPECT_EQ(c.value(), c.last);
        drawing = false;
    }
}

TEST_F(InputControls, AQuickShortDragPastTheDesktopsDragDistanceDragsInsteadOfOpeningTheField)
{
    // The test needs a drag distance below 15 pixels; otherwise the movement would still be a
    // click.
    ASSERT_LT(Setting::SettingService::Get()->system.dragWidth, 15);
    SliderSettings settings;
    const std::unique_ptr<SliderInputControl> shown = hundredths(settings);
    SliderInputControl& slider = *shown;
    const int x = cx(slider.face), y = cy(slider.face);
    Input::press(x, y);
    Input::move(x + 15, y, Input::None, Input::Left); // at once, well inside the double-click time
    Input::release(x + 15, y);
    Input::wait();
    EXPECT_FALSE(slider.edit.visible) << "a drag, not a click";
    EXPECT_EQ(slider.value, 1500) << "15 pixels × 100 steps";
}

TEST_F(InputControls, AClickOpensTheFieldForTypingAndEmptyTextGivesTheDefaultAnOutOfRangeTextNothing)
{
    SliderInputControl slider(area(400, 24), 0, 0, 24);
    slider.setRange(2.5, 0, 10, 0.01);
    Counts n;
    slider.onChange = [&](SliderInputControl&) { ++n.change; };
    slider.onChangeBegin = [&](SliderInputControl&) { ++n.begin; };
    slider.onChangeEnd = [&](SliderInputControl&) { ++n.end; };
    show();
    Input::click(cx(slider.face), cy(slider.face));
    Input::wait();
    ASSERT_TRUE(slider.edit.visible);
    EXPECT_TRUE(slider.edit.focused);
    EXPECT_EQ(slider.edit.selectionEnd, int(slider.text.size())) << "the whole text selected";
    EXPECT_FALSE(mouse->ime.imeEnabled) << "numbers are typed without the input method";
    // The click that opened the field may already have counted as a gesture, so only the
    // difference from here on is checked.
    const int endsBefore = n.end;
    type(L"12");
    // Each keystroke is tried at once: "1" is 100 steps, and "12" lies beyond 10, so it leaves the
    // 100 standing until Enter decides.
    EXPECT_EQ(slider.value, 100) << "1 is taken while typing, 12 is beyond the maximum 10";
    key(Key::Return);
    EXPECT_EQ(n.end, endsBefore + 1) << "Enter ends the typing gesture once";
    EXPECT_EQ(n.begin, n.end);
    EXPECT_FALSE(slider.edit.visible);
    // Enter judges the final text, not the last good one: the 100 taken on the way is dropped
    // along with the refused 12.
    EXPECT_EQ(slider.value, 250) << "refused: the value the field opened with";
    EXPECT_EQ(slider.text, L"2.50");
    EXPECT_TRUE(Window::ToolTips::get().shown);
    EXPECT_EQ(Window::ToolTips::get().text, L"値が不正です (0.00 - 10.00)");
    Window::ToolTips::get().hide();

    // Taken whole: "7" then "7e-1"; full-width forms (pasted) count as ASCII.
    Input::wait(600);
    Input::click(cx(slider.face), cy(slider.face));
    type(L"7e-1");
    // The whole text is read as one number with an exponent: 7e-1 is 0.7, which is 70 steps.
    EXPECT_EQ(slider.value, 70);
    key(Key::Return);
    EXPECT_EQ(slider.value, 70);
    EXPECT_FALSE(Window::ToolTips::get().shown);
    Input::wait(600);
    Input::click(cx(slider.face), cy(slider.face));
    Platform::Ui::setClipboardText(L"８．２５");
    key('V', Input::Control);
    EXPECT_EQ(slider.value, 825);
    key('A', Input::Control);
    // With everything selected, one Backspace empties the field, which stands for the default of
    // 2.5.
    key(Key::Back);
    EXPECT_EQ(slider.value, 250) << "emptied: the default";
    // The wheel in the field: the field's text again, plus a step for a turn towards the user.
    Input::wheel(cx(slider.edit), cy(slider.edit), -120);
    Input::wait();
    EXPECT_EQ(slider.edit.text, L"2.50");
    // The first turn only brought the text back; this one finds it there and adds a step of 0.01,
    // from 250 to 251.
    Input::wheel(cx(slider.edit), cy(slider.edit), -120);
    Input::wait();
    EXPECT_EQ(slider.value, 251);
    EXPECT_EQ(slider.edit.text, L"2.51");
    key(Key::Escape);
    Input::wait(600);
    Input::wheel(cx(slider.face), cy(slider.face), -120);
    Input::wait();
    EXPECT_EQ(slider.value, 251) << "not on the face";
}

TEST_F(InputControls, StepButtonsHideByWidthAndBySetting)
{
    SliderInputControl wide(area(400, 24), 0, 0, 24);
    // Only 10 pixels remain beside the space the field needs, too few for the buttons, so the face
    // takes the full width.
    SliderInputControl narrow(area(wide.editWidth + 10, 24), 0, 0, 24);
    SliderInputControl hidden(area(400, 24), 0, 0, 24);
    hidden.buttonsHidden = true;
    for (SliderInputControl* s : {&wide, &narrow, &hidden})
        s->setRange(5, 0, 10, 1);
    show();
    EXPECT_TRUE(wide.decrement.visible && wide.increment.visible);
    // The two step buttons together take 24 pixels from the face.
    EXPECT_EQ(wide.face.rect.width, 400 - 24);
    EXPECT_FALSE(narrow.decrement.visible);
    EXPECT_EQ(narrow.face.rect.width, narrow.rect.width);
    EXPECT_FALSE(hidden.increment.visible);
    int ends = 0;
    wide.onChangeEnd = [&](SliderInputControl&) { ++ends; };
    Input::click(wide.increment.rect.x + 6, cy(wide));
    EXPECT_EQ(wide.value, 6);
    EXPECT_EQ(ends, 1);
    Input::wait(600);
    Input::click(wide.decrement.rect.x + 6, cy(wide));
    Input::wait(600);
    Input::click(wide.decrement.rect.x + 6, cy(wide));
    // One step up from 5 and two down: 6, 5, 4.
    EXPECT_EQ(wide.value, 4);
    // The step buttons' icons and the face's text.
    wide.procPaint();
    // The pointer still rests where it last clicked, on this button, so its body may have either
    // the normal or the hover colour.
    EXPECT_GT(countColour(wide.decrement.rect, colour(Brushes::ButtonBody)) +
                  countColour(wide.decrement.rect, colour(Brushes::ButtonBodyHover)),
              0);
    // The inset of 4 and 2 pixels keeps the border out, so any ink found belongs to the text.
    EXPECT_TRUE(hasInk({wide.face.rect.x + 4, wide.face.rect.y + 2, wide.face.rect.width - 8, wide.face.rect.height - 4},
                       colour(Brushes::ButtonBody)));
}

TEST_F(InputControls, StepsThatAreNotPowersOfTenShowAndTypeRight)
{
    SliderInputControl slider(area(400, 24), 0, 0, 24);
    slider.setRange(1.5, 0, 10, 0.5);
    // The value is 3 steps of 0.5; the face must show the units and not that count.
    EXPECT_EQ(slider.text, L"1.5") << "not 3";
    show();
    Input::click(cx(slider.face), cy(slider.face));
    type(L"3");
    // Typing works the other way round: 3 units at 2 steps each are 6, shown with the one decimal
    // the step needs.
    EXPECT_EQ(slider.value, 6);
    EXPECT_DOUBLE_EQ(slider.getValue(), 3.0);
    EXPECT_EQ(slider.text, L"3.0");
}

TEST_F(InputControls, ADirectDragOverAWideRangeDoesNotOverflow)
{
    SliderSettings settings;
    // In direct mode the position on the face sets the value, so the press alone is enough: the
    // middle of a range up to 200000000 is 100000000.
    settings.directMove = 1;
    SliderInputControl::readSettings = [&settings] { return settings; };
    SliderInputControl slider(area(1000, 24), 0, 0, 24);
    slider.setRange(0, 0, 2e8, 1);
    show();
    const Window::Rect face = slider.face.rect;
    Input::press(face.x + face.width / 2, cy(slider.face));
    Input::wait();
    EXPECT_EQ(slider.value, 100000000);
    Input::move(face.x + face.width * 3 / 4, cy(slider.face), Input::None, Input::Left);
    Input::wait();
    // The product has to be 64 bits wide: 11 pixels times 200000000 already passes the 32-bit
    // limit of 2147483647. The quotient, about 150000000, fits an int again.
    EXPECT_EQ(slider.value, int(int64_t(face.width * 3 / 4) * 200000000 / face.width));
    Input::release(face.x + face.width * 3 / 4, cy(slider.face));
    Input::wait();
    EXPECT_FALSE(slider.edit.visible) << "in direct mode only a double click opens the field";
}
