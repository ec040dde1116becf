#include "effect/kept_effect.h"

#include "core/text.h"
#include "effect/effect_define.h"
#include "effect/effect_service.h"
#include "effect/item_text.h"
#include "effect/movement.h"
#include "media/audio_buffer.h"
#include "media/resource_buffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace Effect {

namespace {
bool isFlagKey(std::string_view key)
{
    return key == "effect.name" || key == "effect.disable" || key == "display.hide" || key == "display.lock";
}

// The fields of a number line as the live item splits them: its values,
// movement and flags before the first "|".
std::vector<std::string> headFields(const std::string& text)
{
    std::vector<std::string> fields;
    const std::string head = text.substr(0, text.find('|'));
    for (size_t from = 0;;) {
        const size_t comma = head.find(',', from);
        fields.push_back(head.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos)
            return fields;
        from = comma + 1;
    }
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the field is wholly a decimal number (white space around it aside:
// a sign, digits with a point anywhere among them, an exponent), and the
// decimals it is written with (those after the point, less the exponent).
bool isPlainNumber(std::string_view field, int* decimals = nullptr)
{
    auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!field.empty() && space(field.front()))
        field.remove_prefix(1);
    while (!field.empty() && space(field.back()))
        field.remove_suffix(1);
    size_t i = 0;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
        ++i;
    size_t digits = 0;
    int places = 0;
    while (i < field.size() && isDigit(field[i]))
        ++i, ++digits;
    if (i < field.size() && field[i] == '.') {
        ++i;
        while (i < field.size() && isDigit(field[i]))
            ++i, ++digits, ++places;
    }
    if (digits == 0)
        return false;
    long exponent = 0;
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        size_t j = i + 1;
        bool negative = false;
        if (j < field.size() && (field[j] == '+' || field[j] == '-'))
            negative = field[j++] == '-';
        if (j >= field.size() || !isDigit(field[j]))
            return false;
        for (; j < field.size() && isDigit(field[j]); ++j)
            exponent = std::min(exponent * 10 + (field[j] - '0'), 1000L);
        exponent = negative ? -exponent : exponent;
        i = j;
    }
    if (i != field.size())
        return false;
    if (decimals)
        *decimals = int(std::clamp(places - exponent, 0L, 1000L));
    return true;
}

// The decimals a value is written with (those after its point, less its
// exponent) in the part of the field the reader takes; -1 for a part in no
// decimal form (hexadecimal, "inf", "nan").
int writtenDecimals(const std::string& field)
{
    const char* begin = field.c_str();
    char* end = nullptr;
    std::strtod(begin, &end);
    int decimals = -1;
    if (!end || !isPlainNumber(std::string_view(begin, size_t(end - begin)), &decimals))
        return -1;
    return std::min(decimals, 9);
}

// Whether values of that size are held in the 32-bit units of that many
// decimals, with room for points eight times as large (the curves of the
// movements pass their points).
bool fits(double largest, int decimals)
{
    return largest * std::pow(10.0, decimals) * 8 <= double(INT32_MAX);
}

// The decimals a kept line's values are held with. A line whose values are
// all written with the same decimals was written so by an item of that step
// (which writes each value with as many), and is held at that step, so that
// the points an edit computes are rounded as the item rounds them. Any other
// (values of different decimals, hexadecimal) no one step wrote: its values
// are held as written, to as many decimals as fit (at most nine), and the
// live item rounds them when it reads them.
int heldDecimals(const std::vector<int>& written, double largest)
{
    const bool oneStep = !written.empty() && written.front() >= 0 &&
                         std::all_of(written.begin(), written.end(), [&](int d) { return d == written.front(); });
    if (oneStep && fits(largest, written.front()))
        return written.front();
    int decimals = 0;
    while (decimals < 9 && fits(largest, decimals + 1))
        ++decimals;
    return decimals;
}

// The registered movement of the name, or null; asks nothing, throws nothing.
MovementBase* registeredMovement(const std::string& name)
{
    EffectService* service = EffectService::Get();
    if (!service)
        return nullptr;
    auto found = service->movements.find(System::utf8ToWide(name));
    return found == service->movements.end() ? nullptr : found->second.movement.get();
}

enum class LineForm { Other, Number, Unknown };

// A number line read by the live item's own reader.
struct NumberLine {
    std::unique_ptr<EffectItemNumber> item; // its values held in the units of heldDecimals
    int written = 0;                        // the most decimals a value is written with
};

// Whether a kept line is a number line the live item reads (values, a
// registered movement and flags, each what the live reader takes), and so
// follows the edits of the sections; a number line whose movement is not
// registered, or with a value the item cannot hold (not finite, or beyond
// the 32-bit units), is of a form the edits cannot follow. A known line is
// read into `line` when given.
LineForm readNumberLine(const std::string& text, NumberLine* line)
{
    // One value of no movement, or a last field that is no flags: told before
    // the fields are made, so that a long value of text (a script's string of
    // megabytes) is not cut at each of its commas.
    const std::string_view head = std::string_view(text).substr(0, text.find('|'));
    const size_t last = head.rfind(',');
    if (last == std::string_view::npos || last == 0 || head.rfind(',', last - 1) == std::string_view::npos ||
        !isIntText(std::string(head.substr(last + 1))))
        return LineForm::Other;
    const std::vector<std::string> fields = headFields(text);
    // One value of no movement, or a list that is no number's.
    if (fields.size() < 3 || !isIntText(fields.back()))
        return LineForm::Other;
    const std::string& movementName = fields[fields.size() - 2];
    MovementBase* movement = registeredMovement(movementName);
    if (!movement && isPlainNumber(movementName))
        return LineForm::Other;
    // A line the live reader would not take means nothing to the live item
    // either; one of a movement that is gone is taken only as plain numbers,
    // so that no text of commas is held for one.
    const bool wholly = !movement;
    double largest = 0;
    std::vector<int> written;
    bool finite = true;
    for (size_t i = 0; i + 2 < fields.size(); ++i) {
        if (wholly && !isPlainNumber(fields[i]))
            return LineForm::Other;
        double value;
        try {
            value = parseDouble(fields[i]);
        } catch (const std::exception&) {
            return LineForm::Other; // beyond a double, or no number: the live reader takes none of the line
        }
        written.push_back(writtenDecimals(fields[i]));
        finite = finite && std::isfinite(value) && value >= -2147483648.0 && value <= 2147483647.0;
        largest = std::max(largest, std::fabs(value));
    }
    if (!movement || !finite)
        return LineForm::Unknown;
    const int decimals = heldDecimals(written, largest);
    int32_t scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    EffectItemList list;
    std::unique_ptr<EffectItemNumber> number;
    try {
        number = std::make_unique<EffectItemNumber>(list, L"", 0.0, 0.0, 0.0, 1.0 / scale);
        // The item's own range is not known: the values as written stand.
        number->minValue = INT32_MIN;
        number->maxValue = INT32_MAX;
        number->fromString(text);
    } catch (const std::exception&) {
        return LineForm::Other; // its parameters are no numbers: the live item reads none of it
    }
    if (line) {
        line->item = std::make_unique<EffectItemNumber>(*number);
        line->written = std::max(0, std::min(decimals, *std::max_element(written.begin(), written.end())));
    }
    return LineForm::Number;
}

// A held value as a kept line writes it: the decimals it is held with, less
// the trailing zeros beyond those the line's values were written with.
std::string formatKept(int32_t stored, int32_t scale, int written)
{
    int decimals = 0;
    for (int32_t s = scale; s > 1; s /= 10)
        ++decimals;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, double(stored) / scale);
    std::string text = buffer;
    if (decimals > written) {
        size_t keep = text.size() - size_t(decimals - written);
        while (text.size() > keep && text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

// The item's text with its values written as formatKept writes them.
std::string keptText(const EffectItemNumber& item, int written)
{
    std::string values;
    for (size_t i = 0; i < item.values.size(); ++i) {
        values += formatKept(item.values[i], item.scale, written);
        values += ',';
        if (item.movement == NoMove::instance)
            break;
    }
    const std::string text = item.toString();
    if (item.movement == NoMove::instance) {
        values.pop_back();
        return values;
    }
    // The rest of the item's own text: movement, flags and parameters.
    size_t at = 0;
    for (size_t i = 0; i < item.values.size(); ++i)
        at = text.find(',', at) + 1;
    return values + text.substr(at);
}
} // namespace

struct KeptEffect::Numbers {
    struct Line {
        size_t index;
        NumberLine read;
        std::unique_ptr<EffectItem> written; // the item as its line holds it
    };
    std::vector<Line> lines;
    std::vector<EffectItemNumber*> items;
};

KeptEffect::KeptEffect(std::string stored, uint8_t effectType, uint8_t mediaType, uint8_t objectMediaType)
    : EffectBase(L"", effectType, mediaType, objectMediaType, L""), storedName(std::move(stored)),
      shownName_(System::utf8ToWide(storedName))
{
    name = shownName_.c_str();
}

void KeptEffect::keepSection(const System::IniFile::SectionRef& section)
{
    loadIniSectionParameter(*this, section); // the flags: it has no items
    section.section().takeAll(); // every line goes back as it came
    Lines lines;
    for (const System::IniFile::Entry& entry : section.section())
        if (!isFlagKey(entry.key))
            lines.emplace_back(entry.key, entry.value.text);
    setLines(std::move(lines));
}

void KeptEffect::setLines(Lines lines)
{
    lines_ = std::move(lines);
    numbers_.reset();
}

bool KeptEffect::isNumberLine(const std::string& value)
{
    return readNumberLine(value, nullptr) != LineForm::Other;
}

bool KeptEffect::followsEdits(const std::string& value)
{
    return readNumberLine(value, nullptr) == LineForm::Number;
}

std::string KeptEffect::unknownNumberLine() const
{
    for (const auto& [key, value] : lines_)
        if (readNumberLine(value, nullptr) == LineForm::Unknown)
            return key;
    return {};
}

std::string KeptEffect::numberLineMovingIn(int pointCount, int section, const EffectItemNumber::SplitMap* there)
{
    numberItems(pointCount);
    for (const Numbers::Line& line : numbers_->lines) {
        const EffectItemNumber& item = *line.read.item;
        // Values not kept per point: the edits of the sections leave them as they are.
        if (item.movement->valueCount >= 0 || (item.flags & EffectItemNumber::FlagIgnoreMidPoints))
            continue;
        if (section < 0 || section + 1 >= int(item.values.size()))
            continue;
        bool moves = item.values[size_t(section)] != item.values[size_t(section) + 1];
        if (!moves && there) {
            const auto at = there->find(&item);
            const double end = item.getIndexValue(section);
            moves = at != there->end() && std::fabs(at->second.value - end) > 1e-9 * std::max(1.0, std::fabs(end));
        }
        if (moves)
            return lines_[line.index].first;
    }
    return {};
}

const std::vector<EffectItemNumber*>& KeptEffect::numberItems(int pointCount)
{
    if (!numbers_) {
        numbers_ = std::make_shared<Numbers>();
        for (size_t i = 0; i < lines_.size(); ++i) {
            NumberLine read;
            if (readNumberLine(lines_[i].second, &read) != LineForm::Number)
                continue;
            std::unique_ptr<EffectItem> written = read.item->clone();
            numbers_->items.push_back(read.item.get());
            numbers_->lines.push_back({i, std::move(read), std::move(written)});
        }
    }
    // Sized as reading the file sizes a live item.
    for (EffectItemNumber* item : numbers_->items)
        item->resizeValues(pointCount);
    return numbers_->items;
}

void KeptEffect::storeNumbers()
{
    if (!numbers_)
        return;
    for (Numbers::Line& line : numbers_->lines) {
        if (line.read.item->isEqual(*line.written))
            continue;
        lines_[line.index].second = keptText(*line.read.item, line.read.written);
        line.written = line.read.item->clone();
    }
}

std::shared_ptr<KeptEffect> KeptEffect::copy() const
{
    auto copy = std::make_shared<KeptEffect>(storedName, effectType, mediaType, objectMediaType);
    copy->lines_ = lines_;
    copy->disable = disable;
    copy->hide = hide;
    copy->lock = lock;
    return copy;
}

std::shared_ptr<EffectBase> KeptEffect::create()
{
    return copy();
}

std::unique_ptr<Media::ResourceBuffer> KeptEffect::inputVideo(Render::RenderObject&)
{
    return nullptr;
}

void KeptEffect::outputVideo(Render::RenderObject&, Media::RenderBuffer&, std::unique_ptr<Media::ResourceBuffer>&) {}

Render::RenderObject::DrawState KeptEffect::getOutputView(Render::RenderObject& object)
{
    return object.drawState;
}

std::unique_ptr<Media::ResourceBuffer> KeptEffect::filterVideo(Render::RenderObject&,
                                                               std::unique_ptr<Media::ResourceBuffer> picture)
{
    return picture;
}

std::unique_ptr<Media::AudioBlockBuffer> KeptEffect::inputAudio(Render::RenderObject&)
{
    return nullptr;
}

void KeptEffect::outputAudio(Render::RenderObject&, Media::AudioBlockBuffer&, std::unique_ptr<Media::AudioBlockBuffer>&)
{
}

std::unique_ptr<Media::AudioBlockBuffer> KeptEffect::filterAudio(Render::RenderObject&,
                                                                 std::unique_ptr<Media::AudioBlockBuffer> block)
{
    return block;
}

EffectItemLayerRange* KeptEffect::getLayerRange()
{
    return nullptr;
}

double KeptEffect::getWaveformPosition(Render::RenderObject&)
{
    return 0;
}

bool KeptEffect::anchorEvent(Anchor::AnchorEvent&)
{
    return false;
}

namespace {
// The item of a value the effect keeps for a number item that could not take
// it, while that item still shows what it showed when the value was kept.
const EffectItem* unreadNumber(const EffectBase& effect)
{
    for (const EffectBase::KeptValue& value : effect.keptValues)
        if (value.item < effect.items.size() && dynamic_cast<const EffectItemNumber*>(effect.items[value.item]) &&
            effect.items[value.item]->toString() == value.shown)
            return effect.items[value.item];
    return nullptr;
}
} // namespace

bool holdsUnknownNumber(const EffectBase& effect)
{
    if (auto* kept = dynamic_cast<const KeptEffect*>(&effect))
        return !kept->unknownNumberLine().empty();
    return unreadNumber(effect) != nullptr;
}

std::wstring unknownNumberName(const EffectBase& effect)
{
    if (auto* kept = dynamic_cast<const KeptEffect*>(&effect))
        return System::utf8ToWide(kept->unknownNumberLine());
    const EffectItem* item = unreadNumber(effect);
    return item ? item->name : std::wstring();
}

} // namespace Effect
