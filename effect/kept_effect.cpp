#include "effect/kept_effect.h"

#include "core/text.h"
#include "effect/item_text.h"
#include "media/audio_buffer.h"
#include "media/resource_buffer.h"

#include <climits>
#include <string_view>

namespace Effect {

namespace {
bool isFlagKey(std::string_view key)
{
    return key == "effect.name" || key == "effect.disable" || key == "display.hide" || key == "display.lock";
}

// A value as a number item writes it: an optional "-", digits, and a point
// followed by as many digits as the item's step has decimals. -1 when the
// text is no such number, else the count of decimals.
int decimalsOf(std::string_view text)
{
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == digits)
        return -1;
    if (i == text.size())
        return 0;
    if (text[i] != '.')
        return -1;
    const size_t point = i++;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return i == text.size() && i > point + 1 ? int(i - point - 1) : -1;
}

enum class LineForm { Other, Number, Unknown };

// Whether a kept line is a number line and its form known; a known one is
// read into item (a number item of its step, without a range of its own).
LineForm readNumberLine(const std::string& text, std::unique_ptr<EffectItemNumber>* item)
{
    std::vector<std::string_view> fields;
    const std::string_view head = std::string_view(text).substr(0, text.find('|'));
    for (size_t from = 0;;) {
        const size_t comma = head.find(',', from);
        fields.push_back(head.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    // One value of no movement, or a list that is no number's.
    if (fields.size() < 3 || !isIntText(std::string(fields.back())) || decimalsOf(fields[fields.size() - 2]) >= 0)
        return LineForm::Other;
    const int decimals = decimalsOf(fields[0]);
    for (size_t i = 0; i + 2 < fields.size(); ++i) {
        const int d = decimalsOf(fields[i]);
        if (d < 0)
            return LineForm::Other;
        if (d != decimals)
            return LineForm::Unknown; // no one step writes them
    }
    if (decimals > 9)
        return LineForm::Unknown;
    int scale = 1;
    for (int d = 0; d < decimals; ++d)
        scale *= 10;
    EffectItemList list;
    std::unique_ptr<EffectItemNumber> number;
    try {
        number = std::make_unique<EffectItemNumber>(list, L"", 0.0, 0.0, 0.0, 1.0 / scale);
        // The item's own range is not known: the values as written stand.
        number->minValue = INT32_MIN;
        number->maxValue = INT32_MAX;
        number->fromString(text); // a movement the registry does not hold throws
    } catch (const std::exception&) {
        return LineForm::Unknown;
    }
    if (number->toString() != text)
        return LineForm::Unknown;
    if (item)
        *item = std::make_unique<EffectItemNumber>(*number);
    return LineForm::Number;
}
} // namespace

struct KeptEffect::Numbers {
    struct Line {
        size_t index;
        std::unique_ptr<EffectItemNumber> item;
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
    return readNumberLine(value, nullptr) == LineForm::Number;
}

std::string KeptEffect::unknownNumberLine() const
{
    for (const auto& [key, value] : lines_)
        if (readNumberLine(value, nullptr) == LineForm::Unknown)
            return key;
    return {};
}

const std::vector<EffectItemNumber*>& KeptEffect::numberItems(int pointCount)
{
    if (!numbers_) {
        numbers_ = std::make_shared<Numbers>();
        for (size_t i = 0; i < lines_.size(); ++i) {
            std::unique_ptr<EffectItemNumber> item;
            if (readNumberLine(lines_[i].second, &item) != LineForm::Number)
                continue;
            std::unique_ptr<EffectItem> written = item->clone();
            numbers_->items.push_back(item.get());
            numbers_->lines.push_back({i, std::move(item), std::move(written)});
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
        if (line.item->isEqual(*line.written))
            continue;
        lines_[line.index].second = line.item->toString();
        line.written = line.item->clone();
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
