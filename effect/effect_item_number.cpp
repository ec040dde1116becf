/*
 * Keeps a number as integers counted in units of 1/scale and turns them into text, or into a value
 * at a given time. Edits round to whole units, and evaluation picks a section position and passes
 * it with the item to the movement, which computes the result. The movement decides how many
 * values the list holds, whether the flags count, and which parameters and curve apply, so it has
 * to be set before the list is sized or anything is evaluated. Text is read into a copy that
 * replaces the item's state only at the end.
 */
#include "effect/effect_item_number.h"

#include "core/curve.h"
#include "core/failure.h"
#include "core/hash.h"
#include "core/text.h"
#include "effect/effect_define.h"
#include "effect/effect_service.h"
#include "effect/item_text.h"
#include "effect/movement.h"
#include "project/model/object.h"
#include "project/files/tso_convert.h"
#include "render/render_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Effect {

namespace {

// Leaves in digits the exponent of the first power of ten not below scale, also when the answer is
// false: 100 gives true and 2, 4 gives false and 1. formatStoredValue uses that second case as its
// starting precision. p is 64-bit because it has to pass scales near the int32 maximum.
bool isPowerOfTen(int32_t scale, int& digits)
{
    int64_t p = 1;
    digits = 0;
    while (p < scale) {
        p *= 10;
        ++digits;
    }
    return p == scale;
}

// A stored value as display text. For a power-of-ten scale the digits of the
// stored integer with the point set before the last log10(scale) of them; for
// any other scale the display value with the fewest decimals that read back to
// the same stored integer.
std::string formatStoredValue(int32_t v, int32_t scale)
{
    int d;
    if (isPowerOfTen(scale, d)) {
        // Widened first, since the absolute value of INT32_MIN does not fit 32 bits.
        std::string digits = std::to_string(std::llabs(static_cast<long long>(v)));
        // Pads so that a digit stands before the point: 5 at scale 100 becomes "005", then "0.05".
        // The sign goes on last so that it is not counted as a digit.
        if (static_cast<int>(digits.size()) < d + 1)
            digits.insert(0, d + 1 - digits.size(), '0');
        if (d > 0)
            digits.insert(digits.size() - d, 1, '.');
        if (v < 0)
            digits.insert(0, 1, '-');
        return digits;
    }
    const double x = static_cast<double>(v) / scale;
    char buffer[64];
    // Looks for a short text that parses to exactly the same double: 1 at scale 4 fails as "0" and
    // "0.2" and stops at "0.25".
    for (int precision = 0; precision <= 9; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*f", precision, x);
        if (std::strtod(buffer, nullptr) == x)
            return buffer;
    }
    // Fractions such as 1/3 have no short exact text, so here it is enough that the text rounds
    // back to v: 1 at scale 3 stops at "0.3", because 0.3 * 3 = 0.9 rounds to 1.
    for (int precision = d; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*f", precision, x);
        if (EffectItemNumber::roundValue(std::strtod(buffer, nullptr) * scale) == v)
            break;
    }
    return buffer;
}

// Empty pieces are kept and the result has one more part than there are separators, so it is never
// empty; fromString relies on this when it takes parts[0] and fields[0].
std::vector<std::string> splitText(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        size_t at = text.find(separator, begin);
        parts.push_back(text.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
        if (at == std::string::npos)
            return parts;
        begin = at + 1;
    }
}

std::vector<double> parseDoubleList(const std::string& text)
{
    std::vector<double> list;
    for (const std::string& field : splitText(text, ','))
        list.push_back(parseDouble(field));
    return list;
}

void appendList(std::string& text, const std::vector<double>& list)
{
    text += '|';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            text += ',';
        text += formatTrimmedDouble(list[i]);
    }
}

// Here x is the curve parameter, not a position on the X axis: 0 gives p0 and 1 gives p3.
double cubicBezier(double p0, double p1, double p2, double p3, double x)
{
    const double r = 1.0 - x;
    return r * r * r * p0 + 3.0 * r * r * x * p1 + 3.0 * r * x * x * p2 + x * x * x * p3;
}

// The editing scale of a step: values are stored as round(v / step) units. A
// step above 2, zero, negative or not finite would give no usable scale; such
// steps store whole numbers.
int32_t scaleOfStep(double step)
{
    // Written as a negated comparison so that NaN is caught too.
    if (!(step > 0.0) || !std::isfinite(step))
        return 1;
    // 0.01 gives 100 and 0.3 gives 3; a step of 5 would round to 0 and is raised to 1, because
    // scale is used as a divisor.
    return std::max<int32_t>(1, EffectItemNumber::roundValue(1.0 / step));
}

// The frame a time falls in, saturated to the int range; a time that is no number is frame 0.
int frameOfTime(double time)
{
    // Only NaN differs from itself. It has to go before the cast, which is undefined for it.
    if (!(time == time))
        return 0;
    return static_cast<int>(std::clamp(time, -2147483648.0, 2147483647.0));
}

// Describes the object as one single section, as if it had no midpoints: for an object from 10 to
// 40, time 25 gives section time 15 of 30 and progress 0.5.
void wholeObjectPosition(Render::SectionPosition& position, const Edit::Object& object, double time)
{
    position.sectionIndex = 0;
    position.sectionCount = 1;
    position.sectionTime = time - object.start;
    const int length = object.end - object.start;
    // At least 1, so the division below is defined for an object without length.
    position.sectionLength = length >= 2 ? length : 1;
    position.progress = position.sectionTime / position.sectionLength;
}

// Number items start with the registered "移動無し"; checked before the item joins its list.
std::wstring&& requireMovements(std::wstring&& name)
{
    if (!NoMove::instance)
        throw System::makeException("Effect::EffectItemNumber::EffectItemNumber", "movements not registered.", nullptr);
    return std::move(name);
}

} // namespace

// Hashes the text as little-endian UTF-16 bytes, so the result is the same whether wchar_t has 16
// or 32 bits.
uint64_t hashUtf16(std::wstring_view text)
{
    uint64_t h = System::Fnv1aBasis;
    auto addUnit = [&h](uint32_t unit) {
        const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>((unit >> 8) & 0xFF)};
        h = System::fnv1a(std::string_view(bytes, 2), h);
    };
    for (wchar_t c : text) {
        uint32_t cp = static_cast<uint32_t>(c);
        // A 32-bit character is split into its surrogate pair: 0x1F600 becomes 0xD83D and 0xDE00.
        // With a 16-bit wchar_t the pair is already in the text and passes through the other
        // branch.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            addUnit(0xD800 + (cp >> 10));
            addUnit(0xDC00 + (cp & 0x3FF));
        } else {
            addUnit(cp);
        }
    }
    return h;
}

EffectItemNumber::EffectItemNumber(EffectItemList& owner, std::wstring name, double defaultValue, double minValue,
                                   double maxValue, double step, uint8_t kind)
    : EffectItemBase(owner, kind, requireMovements(std::move(name))), scale(scaleOfStep(step))
{
    // Stored values mean value / scale. For the usual steps (1, 0.1, 0.01, ...)
    // scale is 1 / step and the bounds are divided by the step; for any other
    // step they are counted in the units of the scale, so that they read back
    // as given.
    const bool reciprocal = step > 0.0 && std::isfinite(step) && std::fabs(scale * step - 1.0) < 1e-9;
    // With step 0.3 the scale is 3, so a maximum of 10 is stored as 30 and reads back as 10;
    // dividing by the step would store 33 and read back as 11.
    auto stored = [&](double v) { return reciprocal ? roundValue(v / step) : roundValue(v * scale); };
    this->defaultValue = stored(defaultValue);
    this->minValue = stored(minValue);
    this->maxValue = stored(maxValue);
    // Comes last because it fills the value list from the stored defaultValue.
    setMovement(NoMove::instance);
}

int32_t EffectItemNumber::roundValue(double v)
{
    // NaN would fail both limit tests below and reach the cast, where the result is undefined. The
    // limits are tested on the double for the same reason.
    if (std::isnan(v))
        return 0;
    const double r = std::round(v); // halves away from zero
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Takes 64 bits so that addAnchorValue can pass the sum of two 32-bit numbers without overflow.
// With minimum 100 and maximum 50, a 70 becomes 100 and then 50.
int32_t EffectItemNumber::clampStored(int64_t v) const
{
    // The maximum wins when the range is upside down.
    if (v < minValue)
        v = minValue;
    if (v > maxValue)
        v = maxValue;
    return static_cast<int32_t>(v);
}

std::string EffectItemNumber::toString() const
{
    // Without movement only the first value is written, with no comma; fromString recognises this
    // form by its single field and resets flags, curve and parameters.
    if (movement == NoMove::instance)
        return formatStoredValue(values[clampValueIndex(0)], scale);
    std::string text;
    for (int32_t v : values) {
        text += formatStoredValue(v, scale);
        text += ',';
    }
    text += System::wideToUtf8(movement->name);
    text += ',';
    text += std::to_string(flags);
    // The two lists carry no tag. Parameters come first, and fromString tells from the movement's
    // defaultParams whether the first list holds parameters or the curve.
    if (!params.empty())
        appendList(text, params);
    if (!curve.empty())
        appendList(text, curve);
    return text;
}

void EffectItemNumber::fromString(const std::string& text)
{
    constexpr const char* Place = "Effect::EffectItemNumber::fromString";
    const std::vector<std::string> parts = splitText(text, '|');
    const std::vector<std::string> fields = splitText(parts[0], ',');

    // Everything is read into a copy first, so a text that fails changes nothing.
    EffectItemNumber next(*this);
    if (fields.size() < 2) {
        const double v = parseDouble(fields[0]);
        // Precedes setValue, which ignores an index outside the list; setMovement leaves at least
        // one value there.
        next.setMovement(NoMove::instance);
        next.flags = 0;
        next.curve.clear();
        next.params.clear();
        next.setValue(v, 0);
    } else {
        // The last two fields are the movement name and the flags, so four fields carry two
        // values. Two fields carry none and are refused.
        const int n = static_cast<int>(fields.size()) - 2;
        if (n <= 0)
            throw System::makeException(Place, "invalid effect parameter.", nullptr);
        std::wstring movementName = System::utf8ToWide(fields[fields.size() - 2]);
        next.movement = EffectService::findMovementInstance(movementName.c_str());
        next.curve.clear();
        next.params.clear();
        // Flags are read before resizeValues, because FlagIgnoreMidPoints changes the count it
        // chooses.
        next.flags = parseInt(fields.back());
        next.resizeValues(n);
        // The movement may want another count than the text holds: setValue drops surplus fields,
        // and places without a field keep what resizeValues left in them.
        for (int i = 0; i < n; ++i)
            next.setValue(parseDouble(fields[i]), i);
        size_t curvePart = 1;
        // Only a movement with default parameters claims the first list; for the others that list
        // is already the curve.
        if (parts.size() > 1 && !next.movement->defaultParams.empty()) {
            next.params = parseDoubleList(parts[1]);
            curvePart = 2;
        }
        if (parts.size() > curvePart && next.movement->timeControl)
            next.curve = parseDoubleList(parts[curvePart]);
        // A parameter list of the wrong length is replaced by the movement's defaults instead of
        // failing the text.
        next.normalizeParams();
    }
    setData(next);
}

void EffectItemNumber::fromScriptString(const std::string& text)
{
    fromString(text);
}

void EffectItemNumber::fromTsoString(const std::string& text, const std::wstring&, const wchar_t*, bool converted)
{
    fromString(converted ? text : convertTsoTrackValue(text));
}

// ---- values ----

int EffectItemNumber::clampValueIndex(int index) const
{
    // Returns before the size is looked at, so callers need a list with at least one value;
    // setMovement and resizeValues see to that. With three values, 1 stays 1 and 7 becomes 2.
    if (index <= 0)
        return 0;
    const int count = static_cast<int>(values.size());
    if (index < count)
        return index;
    if (count == 0)
        throw System::makeException("Effect::EffectItemNumber::clampValueIndex", "item value index out of range.",
                                    nullptr);
    return count - 1;
}

double EffectItemNumber::getIndexValue(int index) const
{
    return static_cast<double>(values[clampValueIndex(index)]) / scale;
}

void EffectItemNumber::setValue(double v, int index)
{
    if (index < 0 || index >= static_cast<int>(values.size()))
        return;
    values[index] = clampStored(roundValue(scale * v));
}

// ---- values over time ----

double EffectItemNumber::evaluate(const Render::RenderObject& object, double time, bool ownPosition) const
{
    // Tested before ownPosition, since the object's own position is divided at the midpoints this
    // flag is meant to skip.
    if (object.object && (flags & FlagIgnoreMidPoints)) {
        Render::SectionPosition position;
        wholeObjectPosition(position, *object.object, time);
        return movement->getValue(*this, position, object);
    }
    // The position already held by the render object is used when it is the wanted one, and also
    // when there is no edit object to compute another from; time has no effect then.
    if (ownPosition || !object.object)
        return movement->getValue(*this, object.sectionPosition, object);
    Render::SectionPosition position;
    position.setPosition(*object.object, frameOfTime(time), time);
    return movement->getValue(*this, position, object);
}

double EffectItemNumber::getValue(const Render::RenderObject& object) const
{
    return evaluate(object, object.time, true);
}

double EffectItemNumber::getValueAtFrame(const Render::RenderObject& object, int frame) const
{
    return evaluate(object, frame, false);
}

double EffectItemNumber::getValueAtTime(const Render::RenderObject& object, double time) const
{
    return evaluate(object, time, false);
}

// Five frames into a 20-frame section with index 2 gives 2.25. When midpoints are ignored the
// result is just the fraction of the whole object, and without an edit object it is 0.
double EffectItemNumber::getSectionPosition(const Render::RenderObject& object, double time) const
{
    if (!object.object)
        return 0.0;
    Render::SectionPosition position;
    if (flags & FlagIgnoreMidPoints) {
        wholeObjectPosition(position, *object.object, time);
        return position.sectionTime / position.sectionLength;
    }
    position.setPosition(*object.object, frameOfTime(time), time);
    return position.sectionIndex + position.sectionTime / position.sectionLength;
}

double EffectItemNumber::applyCurve(double x) const
{
    if (!movement->timeControl)
        return x;
    const size_t n = curve.size();
    // The curve comes in groups of four numbers; any other length leaves the progress as it is.
    if (n < 4 || n % 4 != 0)
        return x;
    const double* c = curve.data();
    if (n == 4) {
        // Four numbers are the handle offsets of one piece from (0,0) to (1,1), the second pair
        // measured back from the end. The piece is first solved for the parameter s where its X
        // equals x, then Y is taken at s; the term of the start point is missing because its Y is
        // 0.
        const double s = solveCubicBezier(0.0, c[0], 1.0 - c[2], 1.0, x, 1e-6);
        return 3.0 * s * (1.0 - s) * (1.0 - s) * c[1] + 3.0 * (1.0 - s) * s * s * (1.0 - c[3]) + s * s * s;
    }
    // Points (X, Y) with handles (A, B): outgoing control (X + A, Y + B), incoming (X - A, Y - B).
    const size_t points = n / 4;
    for (size_t i = 1; i < points; ++i) {
        const double* p = c + 4 * (i - 1);
        const double* q = c + 4 * i;
        // The first piece whose right end reaches x is used, so the points must be in ascending X:
        // with X at 0, 0.4 and 1, an x of 0.5 falls in the second piece.
        if (q[0] >= x) {
            const double s = solveCubicBezier(p[0], p[0] + p[2], q[0] - q[2], q[0], x, 1e-6);
            return cubicBezier(p[1], p[1] + p[3], q[1] - q[3], q[1], s);
        }
    }
    // Beyond the last point its Y is held.
    return c[4 * (points - 1) + 1];
}

// Returns a reference so that evaluation allocates nothing; it is good only until the parameters
// or the movement change.
const std::vector<double>& EffectItemNumber::getMovementParams() const
{
    return params.size() == movement->defaultParams.size() ? params : movement->defaultParams;
}

void EffectItemNumber::normalizeParams()
{
    if (params.size() != movement->defaultParams.size())
        params = movement->defaultParams;
}

// Mixes scale, bounds and both halves of the name's hash. The default is left out, so items
// differing only in it hash alike. The arithmetic is unsigned, so shifted-out bits are simply
// dropped, and the order of the steps is part of the result.
int32_t EffectItemNumber::getDefineHash() const
{
    const uint64_t h = hashUtf16(name);
    uint32_t v = static_cast<uint32_t>(scale);
    v = (v << 8) ^ static_cast<uint32_t>(maxValue);
    v = (v << 8) ^ static_cast<uint32_t>(h >> 32);
    v ^= static_cast<uint32_t>(minValue);
    v ^= static_cast<uint32_t>(h);
    return static_cast<int32_t>(v);
}

// ---- movement and value count ----

void EffectItemNumber::setMovement(MovementBase* m)
{
    // Assigned first because normalizeParams reads it; must not be null. A count of zero or less
    // leaves an existing list alone. Flags and curve are not touched here.
    movement = m;
    if (m->valueCount > 0)
        values.resize(m->valueCount, defaultValue);
    else if (values.empty())
        values.push_back(defaultValue);
    normalizeParams();
}

int EffectItemNumber::resizeValues(int pointCount)
{
    // A negative valueCount means one value per section point, start and end included; ignoring
    // midpoints leaves just those two.
    int target = movement->valueCount >= 0 ? movement->valueCount
                 : (flags & FlagIgnoreMidPoints) ? 2
                                                 : pointCount;
    target = std::max(target, 1);
    if (values.empty())
        values.push_back(defaultValue);
    while (static_cast<int>(values.size()) > target) {
        // Cutting {a, b, c, d} to two goes through {a, b, d} to {a, d}.
        values[values.size() - 2] = values.back(); // the end value survives
        values.pop_back();
    }
    // Growing repeats the end value: {a, b} sized to four becomes {a, b, b, b}.
    while (static_cast<int>(values.size()) < target)
        values.push_back(values.back());
    return static_cast<int>(values.size());
}

// Needs the new movement to be assigned already. Curve and parameters are overwritten, so earlier
// edits to them are lost.
void EffectItemNumber::updateMovement(const Edit::Object& object)
{
    const int points = static_cast<int>(object.midPoints.size()) + 2;
    auto setFlag = [&](int32_t bit, bool on) {
        if (((flags & bit) != 0) == on)
            return;
        flags = on ? (flags | bit) : (flags & ~bit);
        // The count depends on the flags, so the list is sized again after a flip.
        resizeValues(points);
    };
    setFlag(FlagAccelerate, movement->accelerate == 1);
    setFlag(FlagDecelerate, movement->decelerate == 1);
    setFlag(FlagIgnoreMidPoints, movement->ignoreMidPoints > 0);
    curve = movement->defaultCurve;
    params = movement->defaultParams;
}

// ---- section points and handles ----

namespace {
// Tells whether the current frame lies on a section point that has a value of its own. With two
// midpoints, a list of two can be edited at points 0 and 3 only, a list of four at all four
// points, and a single value at any frame.
bool editableAt(const Render::RenderObject& object, size_t valueCount)
{
    const Render::SectionPosition& position = object.sectionPosition;
    const int mids = position.sectionCount - 1;
    int point;
    if (object.object && object.frame == object.object->end)
        point = mids + 1;
    else if (position.sectionTime == 0.0)
        point = position.sectionIndex;
    else
        return valueCount < 2;
    if (point < 0)
        return valueCount < 2;
    if (point == 0 || point >= mids + 1)
        return true;
    return valueCount < 2 || valueCount == static_cast<size_t>(mids + 2);
}
} // namespace

bool EffectItemNumber::isAnchorEditable(const Render::RenderObject& object) const
{
    return editableAt(object, values.size());
}

// The item with the most values decides for the whole group; an empty group counts as editable.
bool EffectItemNumber::isAnchorGroupEditable(const Group& group, const Render::RenderObject& object)
{
    size_t largest = 0;
    for (const EffectItemNumber* item : group)
        largest = std::max(largest, item->values.size());
    return editableAt(object, largest);
}

// Maps a section point to a list index, or -1 if the point has no value. With three midpoints and
// two values, point 0 gives 0, point 4 gives 1 and point 2 gives -1.
int EffectItemNumber::anchorIndex(int point, const Edit::Object& object) const
{
    const int mids = static_cast<int>(object.midPoints.size());
    const int count = static_cast<int>(values.size());
    int index;
    if (count <= 1 || point <= 0)
        index = 0;
    else if (point >= mids + 1)
        index = count - 1;
    else if (count == mids + 2)
        index = point;
    else
        return -1;
    // Fails only for an empty list, where index 0 does not exist either.
    return index < count ? index : -1;
}

bool EffectItemNumber::setAnchorValue(int point, const Edit::Object& object, double x)
{
    const int32_t stored = clampStored(roundValue(scale * x));
    bool changed = false;
    // Must be tested before anchorIndex, which would take this large number for the last point.
    if (point == AllPoints) {
        for (int32_t& v : values) {
            changed |= v != stored;
            v = stored;
        }
        return changed;
    }
    const int index = anchorIndex(point, object);
    if (index < 0)
        return false;
    changed = values[index] != stored;
    values[index] = stored;
    return changed;
}

bool EffectItemNumber::addAnchorValue(int point, const Edit::Object& object, double delta)
{
    // The delta is rounded once, so every value moves by the same number of units; at scale 100 a
    // delta of 0.004 is zero units and changes nothing. Each value is clamped by itself, so values
    // near a bound can move less than the others.
    const int64_t step = roundValue(scale * delta);
    bool changed = false;
    auto add = [&](int32_t& v) {
        const int32_t next = clampStored(static_cast<int64_t>(v) + step);
        changed |= next != v;
        v = next;
    };
    if (point == AllPoints) {
        for (int32_t& v : values)
            add(v);
        return changed;
    }
    const int index = anchorIndex(point, object);
    if (index < 0)
        return false;
    add(values[index]);
    return changed;
}

void EffectItemNumber::insertSectionValue(int point, const SplitMap* split)
{
    // Lists with a fixed count, or with midpoints ignored, do not grow with the section points.
    if (movement->valueCount >= 0 || (flags & FlagIgnoreMidPoints))
        return;
    int32_t value = defaultValue;
    if (split) {
        auto it = split->find(this);
        if (it != split->end()) {
            value = roundValue(scale * it->second.value);
            if (it->second.index != -1)
                point = it->second.index;
        }
    }
    const int count = static_cast<int>(values.size());
    // The new value goes after the one at point, but never behind the end value: {a, b} becomes
    // {a, new, b} for point 0 and for point 1. A negative point puts it at the front.
    int position = point < 0 ? 0 : point + 1 < count ? point + 1 : std::max(count - 1, 0);
    values.insert(values.begin() + position, value);
}

// Overwrites instead of inserting. Only the value of a split entry is used here; the point
// argument alone picks the place.
void EffectItemNumber::setSectionValue(int point, const SplitMap* split)
{
    if (movement->valueCount >= 0 || (flags & FlagIgnoreMidPoints))
        return;
    int32_t value = defaultValue;
    if (split) {
        auto it = split->find(this);
        if (it != split->end())
            value = roundValue(scale * it->second.value);
    }
    values[clampValueIndex(point)] = value;
}

void EffectItemNumber::makeGroup(Group& group, std::initializer_list<EffectItemNumber*> items)
{
    group.assign(items.begin(), items.end());
    // Items keep a pointer to the group itself, so it has to stay at the same address while they
    // use it.
    for (EffectItemNumber* item : group)
        item->group = &group;
}

} // namespace Effect
