/*
 * Holds a number as a whole count of steps, shown as value / denominator, and lets the user change
 * it with the buttons, by dragging the face, or by typing and wheel in the field. User input goes
 * through applyValue or parseText, which hold it to the range, renew the text and call changed;
 * the owner writes through setValue, which calls nothing back. beginGesture and endGesture bracket
 * a run of changes, so that the owner sees one begin and one end. Face and field share one place,
 * and setEditMode swaps them.
 */
#include "ui/window/controls/slider_input_control.h"

#include "core/wiring.h"
#include "platform/ui/application.h"
#include "platform/ui/message.h"
#include "platform/ui/surface.h"
#include "ui/window/color_brush_list.h"
#include "ui/window/gesture_pace.h"
#include "ui/window/number_text.h"
#include "ui/window/tool_tips.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Control {

using Brushes = Window::ColorBrushList;
namespace Key = Platform::Ui::Key;

// Static, so one function serves every control. Until it is set, currentSettings reports it as
// missing and falls back to default settings.
std::function<SliderSettings()> SliderInputControl::readSettings;

namespace {
int roundAway(double v)
{
    return int(std::lround(v));
}

SliderSettings currentSettings()
{
    if (SliderInputControl::readSettings)
        return SliderInputControl::readSettings();
    System::Wiring::missing("Control::SliderInputControl::readSettings");
    return SliderSettings{};
}

Window::WindowMouseService* router()
{
    return Window::WindowMouseService::Get();
}

// The least d (at most 6) with the denominator dividing 10^d.
int decimalsFor(int denominator)
{
    // Denominator 4 gives 2, since 100 is the first power of ten it divides; 3 divides none and
    // ends at 6.
    int64_t power = 1;
    for (int d = 0; d <= 6; ++d, power *= 10)
        if (denominator > 0 && power % denominator == 0)
            return d;
    return 6;
}
} // namespace

SliderInputControl::SliderInputControl(Window::WindowControl& parent, int x, int y, int height)
    : WindowControlRenderTarget(parent, x, y, 0, height),
      textFormat(textFormatList->get(Resource::TextFormatList::EditControl)),
      container(0, 0, priority + 1, &visibleRect, &rect), decrement(container, &Icons::Minus),
      increment(container, &Icons::Plus), face(*this), edit(*this)
{
    // procMove compares the control's width with this, so that the buttons appear by themselves
    // when the sample text fits between them.
    editWidth = Resource::TextLayout::getSize(*textFormat, L"-999999.000");
    // A held button repeats its click; press and release make the whole run one gesture.
    decrement.onPress = increment.onPress = [this](RepeatClickButtonControl&) { beginGesture(); };
    decrement.onRelease = increment.onRelease = [this](RepeatClickButtonControl&) { endGesture(); };
    // Widened before the 1 is taken or added, so a value at the edge of int does not wrap before
    // applyValue clamps it.
    decrement.onClick = [this](ButtonControl&) { applyValue(int64_t(value) - 1); };
    increment.onClick = [this](ButtonControl&) { applyValue(int64_t(value) + 1); };
}

SliderInputControl::~SliderInputControl()
{
    // A callback still waiting there would hold a pointer to this control.
    Window::GesturePace::forget(this);
}

void SliderInputControl::changed()
{
    auto show = [this] {
        edit.procPaint();
        face.procPaint();
    };
    if (!onChange) {
        show();
        return;
    }
    // A gesture's changes follow the preview's frames (each is an edit, and a
    // frame gives way to every edit) while the face follows the hand; one
    // outside a gesture is told at once.
    if (changing)
        Window::GesturePace::move(this, {show, [this] {
                                              // Tested again because this may run later, when the
                                              // owner has cleared onChange.
                                              if (onChange)
                                                  onChange(*this);
                                          }});
    else {
        show();
        onChange(*this);
    }
}

void SliderInputControl::beginGesture()
{
    // Repeated calls are ignored, so parseText can call this for each new text and the owner still
    // gets a single begin.
    if (changing)
        return;
    changing = true;
    if (onChangeBegin)
        onChangeBegin(*this);
}

void SliderInputControl::endGesture()
{
    if (!changing)
        return;
    // Cleared before the callbacks run, so a change made from them is told at once and not queued.
    changing = false;
    // The gesture's last change lands before its end, whatever is drawn.
    Window::GesturePace::settle(this);
    if (onChangeEnd)
        onChangeEnd(*this);
}

void SliderInputControl::setRange(double def, double min, double max, double step)
{
    // Kept in the owner's scale, because setValue does its own transformation.
    const double shownDefault = def;
    if (transformed) {
        def = toSliderValue(def, false);
        min = toSliderValue(min, false);
        max = toSliderValue(max, true);
        step = transformedStep;
    }
    // Written as a negation so that NaN falls back to 1 as well.
    if (!(step > 0))
        step = 1;
    // Step 0.01 over -100 to 100 gives -10000 to 10000 steps, denominator 100 and 2 decimals. All
    // of these must be set before setValue, which scales and clamps by them.
    defaultValue = roundAway(def / step);
    minValue = roundAway(min / step);
    maxValue = roundAway(max / step);
    denominator = std::max(1, roundAway(1.0 / step));
    decimals = decimalsFor(denominator);
    setValue(shownDefault);
    updateDragRates();
}

std::wstring SliderInputControl::formatSteps(int steps) const
{
    // The shown number is steps / denominator at `decimals` digits; for a
    // step that is no power of ten it is scaled first (0.5: 3 steps show 1.5).
    int64_t power = 1;
    for (int d = 0; d < decimals; ++d)
        power *= 10;
    // Denominator 4 has 2 decimals, so 3 steps become 75 and show 0.75. Denominator 3 divides no
    // power of ten, so 1 step is rounded to 333333 and shows 0.333333.
    const int64_t scaled = power % denominator == 0 ? int64_t(steps) * (power / denominator)
                                                    : std::llround(double(steps) * double(power) / denominator);
    std::wstring digits = std::to_wstring(scaled < 0 ? -scaled : scaled);
    // Zeros are added before the sign, so that a digit stands in front of the point: -5 at 2
    // decimals goes from 5 to 005, 0.05 and -0.05.
    if (int(digits.size()) < decimals + 1)
        digits.insert(0, size_t(decimals + 1 - int(digits.size())), L'0');
    if (decimals > 0)
        digits.insert(digits.size() - size_t(decimals), 1, L'.');
    if (scaled < 0)
        digits.insert(0, 1, L'-');
    return digits;
}

void SliderInputControl::updateText()
{
    // At 0 with a zeroText the number text is empty: the face draws zeroText in its place, and the
    // field is opened with empty text.
    text = value == 0 && !zeroText.empty() ? std::wstring() : formatSteps(value);
}

// Copies the text into the field. parseText leaves this step out, as it would overwrite what is
// being typed.
void SliderInputControl::showText()
{
    edit.text = text;
    edit.updateTextLayout();
    edit.updateScroll();
}

void SliderInputControl::setValue(double v)
{
    // While the gesture's change waits for the frame, the face shows the
    // hand's value, not the stored one the owner shows.
    if (Window::GesturePace::waiting(this))
        return;
    if (transformed)
        v = toSliderValue(v, endMark && !startMark);
    // Clamped to int before rounding, because lround has no defined result beyond long, which is
    // 32 bits wide on Windows. NaN passes through the clamp and becomes 0 by the isfinite test.
    // Raising the upper bound to minValue keeps std::clamp valid when the range is reversed.
    const double scaled = std::clamp(double(denominator) * v, double(INT_MIN), double(INT_MAX));
    const int steps = std::clamp(std::isfinite(scaled) ? roundAway(scaled) : 0, minValue, std::max(minValue, maxValue));
    if (steps == value)
        return;
    value = steps;
    updateText();
    showText();
}

double SliderInputControl::getValue() const
{
    // Reverses setValue, passing the same flag to the transformation: 150 steps at denominator 100
    // give 1.5.
    const double v = double(value) / denominator;
    return transformed ? fromSliderValue(v, endMark && !startMark) : v;
}

// Takes 64 bits so that callers can add a distance first and leave the clamping to this method. An
// unchanged value returns early, so dragging on past an end of the range reports nothing more.
void SliderInputControl::applyValue(int64_t v)
{
    const int held = int(std::clamp<int64_t>(v, minValue, std::max(minValue, maxValue)));
    if (held == value)
        return;
    value = held;
    updateText();
    showText();
    changed();
}

std::optional<int> SliderInputControl::stepsOf(const std::wstring& t, int offset) const
{
    double number = 0;
    if (!Window::NumberText::parseNumber(t, number))
        return std::nullopt;
    const double scaled = std::round(number * denominator);
    // The negated form refuses NaN along with numbers outside int.
    if (!(scaled >= double(INT_MIN) && scaled <= double(INT_MAX)))
        return std::nullopt;
    // offset counts steps, not whole units: 1.5 at denominator 100 is 150, and offset 1 makes it
    // 151.
    const int64_t steps = int64_t(std::llround(number * denominator)) + offset;
    const int high = std::max(minValue, maxValue);
    // A typed number outside the range is refused; the wheel stops at its ends.
    if (offset == 0)
        return steps >= minValue && steps <= high ? std::optional<int>(int(steps)) : std::nullopt;
    return int(std::clamp<int64_t>(steps, minValue, high));
}

// Empty text stands for the default value. The gesture opened here stays open from one keystroke
// to the next until setEditMode ends it, so the owner sees the typing as one gesture.
void SliderInputControl::parseText(const std::wstring& t, int offset)
{
    beginGesture();
    std::optional<int> held;
    if (t.empty())
        held = std::clamp(defaultValue, minValue, std::max(minValue, maxValue));
    else
        held = stepsOf(t, offset);
    // Any other text is no value (yet): nothing changes while typing.
    if (!held || *held == value)
        return;
    value = *held;
    updateText();
    changed();
}

void SliderInputControl::setEditMode(bool on)
{
    // Typing applies each valid text on the way. Opened at 50 in a range of 0 to 100, typing 123
    // applies 1 and 12 and then refuses 123, so closing must put 50 back. That happens before
    // endGesture and so belongs to the same gesture.
    if (!on && edit.visible && !edit.text.empty() && !stepsOf(edit.text, 0)) {
        // The text is no number of the range: the value the field opened
        // with stays, and the hint below the field says why.
        int left = edit.visibleRect.x, bottom = edit.visibleRect.y + edit.visibleRect.height;
        if (Platform::Ui::Surface* surface = Platform::Ui::Surface::main())
            surface->clientToScreen(left, bottom);
        applyValue(valueAtEdit);
        Window::ToolTips::get().showBelowWindow(left, bottom, L"値が不正です",
                                                L"(" + formatSteps(minValue) + L" - " +
                                                    formatSteps(std::max(minValue, maxValue)) + L")");
    }
    // On opening by a click this ends the gesture that the press on the face began, before
    // valueAtEdit is taken.
    endGesture();
    if (on)
        valueAtEdit = value;
    edit.swapIn(on, text);
    if (Window::WindowMouseService* r = router(); on && r) {
        // Numbers are typed without the input method.
        r->ime.imeEnabled = false;
        if (r->window)
            r->window->setImeEnabled(false);
    }
}

// Runs after a change of range and after layout, since the rates depend on both; changed settings
// take effect at the next such call. Mode 0 moves one whole unit per pixel, mode 1 spreads the
// range over the screen's width, and other modes spread it over the control's width.
void SliderInputControl::updateDragRates()
{
    const SliderSettings s = currentSettings();
    double range = double(maxValue) - minValue, divisor = 1;
    if (s.moveMode == 1) {
        divisor = std::max(1, Platform::Ui::queryMachineFacts().screenWidth);
    } else if (s.moveMode == 0) {
        range = denominator;
        divisor = 1;
    } else {
        divisor = std::max(1, visibleRect.width);
    }
    // The rate is held to 10 whole units per pixel before moveRatio is applied as a percentage,
    // and to at least 0.05 steps after it.
    stepsPerPixel = float(std::max(0.05, std::min(double(denominator) * 10, range / divisor) * (s.moveRatio / 100.0)));
    // Even units are halved and odd ones take two fifths, so 100 runs through 50, 25, 10, 5, 2 and
    // 1. The loops stop at 1, because another turn would give 0 and the drag takes a remainder by
    // snapUnit.
    auto next = [](int h) { return h % 2 == 0 ? h / 2 : (2 * h) / 5; };
    // At 3 steps per pixel and denominator 100, snapUnit comes down to 2, the first unit not above
    // the rate, and fineUnit to 1. At 100 steps per pixel they are 100 and 10.
    snapUnit = denominator;
    while (stepsPerPixel < float(snapUnit) && snapUnit >= 2)
        snapUnit = next(snapUnit);
    fineUnit = denominator;
    while (stepsPerPixel < 10.0f * float(fineUnit) && fineUnit >= 2)
        fineUnit = next(fineUnit);
}

void SliderInputControl::procMove()
{
    const int b = rect.height / 2;
    auto place = [](Window::WindowControl& c, int x, int y, int w, int h) {
        c.placeX = x, c.placeY = y, c.placeWidth = w, c.placeHeight = h;
    };
    // The buttons are half as wide as the control is high: at height 24 and editWidth 80 they
    // appear from a width of 104. buttonsHidden wins over buttonsForced.
    if (!buttonsHidden && (buttonsForced || rect.width >= editWidth + 2 * b)) {
        decrement.visible = increment.visible = true;
        place(decrement, 0, 0, b, 0);
        place(increment, -b, 0, 0, 0);
        place(face, b, 0, -b, 0);
        place(edit, b, 0, -b, 0);
    } else {
        decrement.visible = increment.visible = false;
        place(face, 0, 0, 0, 0);
        place(edit, 0, 0, 0, 0);
    }
    container.updateLayout();
    updateDragRates();
}

void SliderInputControl::procPaint()
{
    if (decrement.visible)
        decrement.procPaint();
    if (increment.visible)
        increment.procPaint();
    face.procPaint();
    edit.procPaint();
}

// ---- the face ----

SliderInputControl::SliderButton::SliderButton(SliderInputControl& o) : ButtonControl(o.container, 0, 0, 0, 0), owner(o)
{
}

// With directMove set, dragging is direct unless Shift is held; otherwise Alt makes it direct.
// Shift also selects fine dragging, but procMouseDrag tests direct first when both apply. The
// result tells whether the mode differs from the last call.
bool SliderInputControl::SliderButton::checkModifiers()
{
    const bool shift = Window::WindowMouseService::isKeyDown(Key::Shift);
    const bool fine = shift;
    const bool direct = currentSettings().directMove ? !shift : Window::WindowMouseService::isKeyDown(Key::Menu);
    const bool changed = fine != fineDrag || direct != directDrag;
    fineDrag = fine;
    directDrag = direct;
    return changed;
}

void SliderInputControl::SliderButton::applyDirect(int pointerX)
{
    // In 64 bits: a wide range times the pointer's distance overflows 32.
    const int64_t range = int64_t(owner.maxValue) - owner.minValue;
    // On a face 200 wide over 0 to 1000, a pointer 50 pixels in gives 250. A pointer outside the
    // face gives a value beyond the range, which applyValue clamps.
    owner.applyValue(owner.minValue + (int64_t(pointerX) - rect.x) * range / std::max(1, rect.width));
}

void SliderInputControl::SliderButton::procLButtonDown(int x, int y)
{
    // Opened first, so that a direct move made by the press itself falls inside the gesture.
    owner.beginGesture();
    Window::WindowMouseService* r = router();
    if (r)
        r->beginDrag(x, y, owner.hidePointer ? &Window::Cursors::Hidden : &Window::Cursors::Custom130);
    valueAtPress = owner.value;
    // The result is dropped: this call records the keys, so that the first drag event does not
    // take them for a change.
    checkModifiers();
    if (directDrag)
        applyDirect(rect.x + x);
    procPaint();
}

void SliderInputControl::SliderButton::procMouseDrag(int dx, int dy)
{
    Window::WindowMouseService* r = router();
    if (checkModifiers()) {
        // Continue from the current value at the new rate.
        if (r) {
            // Distances count from the drag origin. Moving it to the pointer makes later ones
            // start here, and dx is zeroed to match for this event.
            r->dragOriginX += dx;
            r->dragOriginY += dy;
        }
        valueAtPress = owner.value;
        dx = 0;
    }
    if (directDrag) {
        applyDirect((r ? r->dragOriginX : rect.x) + dx);
    } else if (fineDrag) {
        owner.applyValue(int64_t(valueAtPress) + int64_t(dx) * owner.fineUnit);
    } else {
        // The distance is snapped, not the value. At 3 steps per pixel and snapUnit 2, 5 pixels
        // give 15, cut to 14; -5 pixels give -14, as the remainder takes the sign of n.
        const int64_t n = std::llround(double(dx) * owner.stepsPerPixel);
        owner.applyValue(int64_t(valueAtPress) + n - n % owner.snapUnit);
    }
}

void SliderInputControl::SliderButton::procMouseMove(int, int)
{
    if (!currentSettings().directMove)
        if (Window::WindowMouseService* r = router())
            r->setCursor(&Window::Cursors::Custom129);
}

bool SliderInputControl::SliderButton::procDragKey(int key)
{
    // The drag's base moves with the value, so the next mouse event keeps the key's step and does
    // not undo it.
    if (key == Key::Left) {
        owner.applyValue(int64_t(owner.value) - 1);
        --valueAtPress;
        return true;
    }
    if (key == Key::Right) {
        owner.applyValue(int64_t(owner.value) + 1);
        ++valueAtPress;
        return true;
    }
    return false;
}

void SliderInputControl::SliderButton::procLButtonUp(int, int)
{
    Window::WindowMouseService* r = router();
    // A press without movement opens the field. In direct mode that press has already set the
    // value, so it takes a double click.
    if (r && !r->dragMoved && (!directDrag || r->doubleClick))
        owner.setEditMode(true);
}

void SliderInputControl::SliderButton::procRelease()
{
    // Does nothing if setEditMode has already ended the gesture.
    owner.endGesture();
    procPaint();
}

void SliderInputControl::SliderButton::procPaint()
{
    PaintSection section;
    if (!openPaint(*this, section))
        return;
    const int W = rect.width, H = rect.height;
    if (!owner.enabled || !enabled) {
        fillRect(0, 0, W, H, brushOf(*this, Brushes::Grouping));
        return;
    }
    const std::wstring& shown = owner.value == 0 && !owner.zeroText.empty() ? owner.zeroText : owner.text;
    if (!pressed && !hovered) {
        fillRect(0, 0, W, H, brushOf(*this, Brushes::ButtonBody));
        if (W > 8) {
            Platform::Draw::Brush* border = brushOf(*this, Brushes::Border);
            if (owner.startMark) {
                fillRect(0, 0, 2, H, border);
                fillRect(3, 0, 4, H, border);
            }
            if (owner.endMark) {
                fillRect(W - 4, 0, W - 3, H, border);
                fillRect(W - 2, 0, W, H, border);
            }
        }
    } else {
        fillRect(0, 0, W, H, brushOf(*this, pressed ? Brushes::ButtonBodySelect : Brushes::ButtonBodyHover));
        // A range of one value is left out, as the position divides by its length. The cursor is 4
        // pixels wide and travels W - 4, so it stays inside: with W = 104, value 50 of 0 to 100
        // puts it at 50.
        if (owner.showCursor && owner.minValue < owner.maxValue && W > 8) {
            const int x = roundAway(double(int64_t(owner.value) - owner.minValue) * (W - 4) /
                                    (double(owner.maxValue) - owner.minValue));
            fillRect(x, 0, x + 4, H, brushOf(*this, Brushes::SliderCursor));
        }
    }
    const TextSize size = shownText.layout(*owner.textFormat, shown);
    shownText.draw(*this, (W - size.width) / 2, (H - size.height) / 2, brushOf(*this, Brushes::Text));
}

// ---- the field ----

SliderInputControl::SliderEdit::SliderEdit(SliderInputControl& o)
    : FieldEdit(o.container, o, o.face, o.textFormat), slider(o)
{
    acceptWheel = true;
    // Every character typed stays: the text is read whole (full-width forms as ASCII).
    charFilter = L"[^\\x00-\\x1f]";
    onChange = [this](EditControl&) { slider.parseText(text, 0); };
    setEditMode = [this](bool on) { slider.setEditMode(on); };
}

void SliderInputControl::SliderEdit::procMouseWheel(int, int, int delta)
{
    // A delta of 0 or less adds a step. parseText does not write to the field, so the text is
    // copied back here, which also replaces unreadable text with that of the held value.
    slider.parseText(text, delta <= 0 ? 1 : -1);
    text = slider.text;
    // The new text can be shorter, as from 10.00 to 9.99, so the caret is pulled back before
    // layout and scrolling are updated.
    caret = std::min(caret, int(text.size()));
    updateTextLayout();
    updateScroll();
    procPaint();
}

} // namespace Control
