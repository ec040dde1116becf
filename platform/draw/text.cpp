/*
 * Lays out text with Qt and answers where its characters stand and which one lies under a point. A
 * format holds the font and the layout settings; a layout takes these at construction, builds its
 * lines at once in build(), and then answers queries from those lines. Callers count positions in
 * code points while Qt counts UTF-16 units, so queries pass through toUnit() and toPoint(). Lines
 * are stored unaligned, and offset() supplies the shift for alignment at query time. The cache
 * shares finished layouts under a mutex.
 */
#include "platform/draw/private_qt.h"
#include "platform/ui/shown_text.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace Platform::Draw {

namespace {
// A null text gives an empty string whatever count says. Where wchar_t has 32 bits, a character
// above U+FFFF becomes two units in the QString, which is why positions and units can differ
// later.
QString fromWide(const wchar_t* text, size_t count)
{
    return text ? QString::fromWCharArray(text, static_cast<qsizetype>(count)) : QString();
}
} // namespace

TextFormat::TextFormat(const std::wstring& family, float size, int weight, bool italic)
    : impl_(std::make_unique<Impl>())
{
    Impl& d = *impl_;
    d.family = family;
    d.size = size;
    // QFont accepts weights from 1 to 1000 only, so getWeight() may return a clamped value rather
    // than the one passed in.
    d.weight = std::clamp(weight, 1, 1000);
    d.italic = italic;
    d.font = QFont(QString::fromStdWString(family));
    // The pixel size takes whole numbers and must be above 0. It stands only when size is 0 or
    // less, because a positive size replaces it just below: 13.5 pixels become 10.125 points.
    d.font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    if (size > 0)
        d.font.setPointSizeF(size * 72.0 / 96.0); // keeps fractional sizes: 96 dpi pixels
    d.font.setWeight(static_cast<QFont::Weight>(d.weight));
    d.font.setItalic(italic);
    d.font.setHintingPreference(QFont::PreferNoHinting);
}

TextFormat::~TextFormat() = default;

const std::wstring& TextFormat::getFontFamilyName() const
{
    return impl_->family;
}

float TextFormat::getFontSize() const
{
    return impl_->size;
}

int TextFormat::getWeight() const
{
    return impl_->weight;
}

bool TextFormat::isItalic() const
{
    return impl_->italic;
}

void TextFormat::setWordWrapping(bool wrap)
{
    impl_->wrap = wrap;
    // The cache key holds the text and the box but none of the format's settings, so layouts made
    // under the old setting would still be found if they were kept.
    impl_->layouts.clear();
}

bool TextFormat::wordWrapping() const
{
    return impl_->wrap;
}

void TextFormat::setTextAlignment(int alignment)
{
    impl_->textAlignment = alignment;
    impl_->layouts.clear();
}

void TextFormat::setParagraphAlignment(int alignment)
{
    impl_->paragraphAlignment = alignment;
    impl_->layouts.clear();
}

int TextFormat::textAlignment() const
{
    return impl_->textAlignment;
}

int TextFormat::paragraphAlignment() const
{
    return impl_->paragraphAlignment;
}

void TextFormat::setEllipsisTrimming(bool on)
{
    impl_->ellipsis = on;
    impl_->layouts.clear();
}

bool TextFormat::ellipsisTrimming() const
{
    return impl_->ellipsis;
}

// ---- laid-out texts kept by format

std::shared_ptr<const TextLayout> TextLayoutCache::get(const wchar_t* text, size_t count, const TextFormat& format,
                                                       float width, float height)
{
    // A shown layout depends on no more of the text than its shown prefix:
    // so much is looked at and kept.
    const std::wstring_view view(text ? text : L"", text ? Platform::Ui::shownPrefix(count) : 0);
    // The lock is held while a missing layout is built, so two threads asking for the same text
    // and box get one shared layout.
    std::lock_guard lock(mutex_);
    if (auto it = layouts_.find(Key{view, width, height}); it != layouts_.end())
        return it->second->layout;
    // A text too long for the whole cache is laid out for this caller alone, and the entries
    // already kept stay.
    if (view.size() > CharacterLimit)
        return std::make_shared<const TextLayout>(view.data(), view.size(), format, width, height);
    // A full cache is emptied at once instead of dropping its oldest entries. Either the number of
    // entries or the sum of their characters can fill it.
    if (layouts_.size() >= Limit || characters_ + view.size() > CharacterLimit) {
        layouts_.clear();
        characters_ = 0;
    }
    characters_ += view.size();
    auto entry = std::make_unique<Entry>();
    entry->text.assign(view);
    entry->layout = std::make_shared<const TextLayout>(entry->text.c_str(), entry->text.size(), format, width, height);
    std::shared_ptr<const TextLayout> layout = entry->layout;
    // The key is made from the entry's own copy of the text, since the caller's may be gone after
    // the call. It must be made before the move, which leaves entry null; the heap object itself
    // stays where it is.
    const Key key{entry->text, width, height};
    layouts_.emplace(key, std::move(entry));
    return layout;
}

// Layouts already handed out live on through their callers' shared pointers.
void TextLayoutCache::clear()
{
    std::lock_guard lock(mutex_);
    layouts_.clear();
    characters_ = 0;
}

size_t TextLayoutCache::size()
{
    std::lock_guard lock(mutex_);
    return layouts_.size();
}

// ---- layouts

void TextLayout::Impl::build()
{
    // Starting again from the full text lets a later call with a wider box bring back what an
    // earlier ellipsis cut off.
    shown = text;
    // A layout box of 0 or less counts as unbounded, as does the default 65536.
    const bool bounded = maxWidth > 0 && maxWidth < 65536;
    if (format.ellipsis && bounded && !format.wrap) {
        QFontMetricsF metrics(font);
        shown = metrics.elidedText(text, Qt::ElideRight, maxWidth);
    }
    // A line feed breaks the line (the toolkit's layout breaks at the line
    // separator only); one unit for one, so positions stay.
    shown.replace(QChar(u'\n'), QChar::LineSeparator);
    // The table stays empty while the text has no high surrogate, and then position and unit are
    // the same number. Otherwise entry n is the unit where character n starts, with the text's
    // length as a last entry: a letter, a surrogate pair and a letter give 0, 1, 3, 4.
    units.clear();
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (shown.at(i).isHighSurrogate()) {
            for (qsizetype j = 0; j < shown.size(); ++j) {
                units.push_back(static_cast<int>(j));
                // Only a complete pair counts as one character; a lone surrogate keeps a position
                // of its own.
                if (shown.at(j).isHighSurrogate() && j + 1 < shown.size() && shown.at(j + 1).isLowSurrogate())
                    ++j;
            }
            units.push_back(static_cast<int>(shown.size()));
            break;
        }
    layout.clearLayout();
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option;
    // Wrapping prefers word boundaries, but a word wider than the box is broken inside.
    option.setWrapMode(format.wrap && bounded ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    // Keeps the shaped glyphs after endLayout(), so that later cursor and line queries need not
    // shape the text again.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    float y = 0;
    QFontMetricsF metrics(font);
    lineHeight = static_cast<float>(metrics.height());
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without wrapping, a line is allowed one column more than the whole text has, so only a
        // line separator can end it.
        if (format.wrap && bounded)
            line.setLineWidth(maxWidth);
        else
            line.setNumColumns(static_cast<int>(shown.size()) + 1);
        // Lines start at x 0 and stack downwards from y 0. Alignment is left out here, so a change
        // of the box height needs no new layout.
        line.setPosition(QPointF(0, y));
        y += static_cast<float>(line.height());
    }
    layout.endLayout();
}

const QRectF& TextLayout::Impl::inkBounds() const
{
    // Worked out on first request, and call_once lets several threads ask a shared layout at the
    // same time. The result is in the layout's own coordinates, without offset().
    std::call_once(inkOnce, [this] {
        // The glyphs' own boxes: a run's bounding rectangle is its line's box.
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
                const QRectF box = font.boundingRect(glyphs[i]);
                // Glyphs without ink, such as spaces, must not widen the bounds. A glyph's box is
                // relative to its origin, hence the move to its position in the run.
                if (!box.isEmpty())
                    ink |= box.translated(positions[i]);
            }
        }
    });
    return ink;
}

// Turns a character position into a unit and clamps it to the text. With the table 0, 1, 3, 4,
// position 2 gives unit 3 and position 9 gives 4, the end.
int TextLayout::Impl::toUnit(int position) const
{
    if (units.empty())
        return std::clamp(position, 0, static_cast<int>(shown.size()));
    return units[static_cast<size_t>(std::clamp(position, 0, static_cast<int>(units.size()) - 1))];
}

// The inverse of toUnit(): the last table entry not above unit. With the table 0, 1, 3, 4, unit 2,
// the second half of the pair, gives position 1.
int TextLayout::Impl::toPoint(int unit) const
{
    if (units.empty())
        return unit;
    return static_cast<int>(std::upper_bound(units.begin(), units.end(), unit) - units.begin()) - 1;
}

// Gives one shift for the whole block: horizontally from the first line's width, vertically from
// the sum of the line heights. An unbounded side gets no shift. Text larger than its box gives a
// negative one: 80 high, centred in 50, starts at -15.
QPointF TextLayout::Impl::offset() const
{
    QRectF bounds = layout.boundingRect();
    double height = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        height += layout.lineAt(i).height();
    double dx = 0, dy = 0;
    const double width = layout.lineCount() ? layout.lineAt(0).naturalTextWidth() : 0;
    if (maxWidth > 0 && maxWidth < 65536) {
        if (format.textAlignment == 1)
            dx = maxWidth - width;
        else if (format.textAlignment == 2)
            dx = (maxWidth - width) / 2;
    }
    if (maxHeight > 0 && maxHeight < 65536) {
        if (format.paragraphAlignment == 1)
            dy = maxHeight - height;
        else if (format.paragraphAlignment == 2)
            dy = (maxHeight - height) / 2;
    }
    (void)bounds;
    return QPointF(dx, dy);
}

TextLayout::TextLayout(const wchar_t* text, size_t count, const TextFormat& format, float maxWidth, float maxHeight,
                       Use use)
    : impl_(std::make_unique<Impl>())
{
    Impl& d = *impl_;
    // Cutting to the prefix before shownText() bounds the work by what can be shown, not by count.
    // A null text takes the other branch and becomes empty.
    if (use == Use::Shown && text) {
        const std::wstring shown = Platform::Ui::shownText(std::wstring_view(text, Platform::Ui::shownPrefix(count)));
        d.text = fromWide(shown.data(), shown.size());
    } else {
        d.text = fromWide(text, count);
    }
    d.font = format.impl().font;
    d.format = format.impl();
    d.maxWidth = maxWidth;
    d.maxHeight = maxHeight;
    // Comes last because it reads the text, font, format and width set above.
    d.build();
}

TextLayout::~TextLayout() = default;

TextMetrics TextLayout::getMetrics() const
{
    const Impl& d = *impl_;
    TextMetrics m;
    m.layoutWidth = d.maxWidth;
    m.layoutHeight = d.maxHeight;
    m.lineCount = static_cast<uint32_t>(std::max(1, d.layout.lineCount()));
    float height = 0, width = 0, full = 0;
    for (int i = 0; i < d.layout.lineCount(); ++i) {
        QTextLine line = d.layout.lineAt(i);
        height += static_cast<float>(line.height());
        // Steps back over white space at the line's end, so "ab" with two spaces is measured up to
        // unit 2. The line separator ending a broken line counts as white space too.
        int last = line.textStart() + line.textLength();
        while (last > line.textStart() && d.shown.at(last - 1).isSpace())
            --last;
        width = std::max(width, static_cast<float>(line.cursorToX(last) - line.cursorToX(line.textStart())));
        full = std::max(full, static_cast<float>(line.naturalTextWidth()));
    }
    // A layout without lines still reports one line of the font's height, so its box does not
    // collapse.
    if (d.layout.lineCount() == 0)
        height = d.lineHeight;
    QPointF offset = d.offset();
    m.left = static_cast<float>(offset.x());
    m.top = static_cast<float>(offset.y());
    m.width = width;
    m.widthIncludingTrailingWhitespace = std::max(width, full);
    m.height = height;
    return m;
}

// The width decides both the wrapping and the ellipsis, so the lines are built again.
void TextLayout::setMaxWidth(float width)
{
    impl_->maxWidth = width;
    impl_->build();
}

// Only offset() reads the height, at query time, so the lines stay as they are.
void TextLayout::setMaxHeight(float height)
{
    impl_->maxHeight = height;
}

HitTestMetrics TextLayout::hitTestPoint(float x, float y, bool& isTrailingHit, bool& isInside) const
{
    const Impl& d = *impl_;
    HitTestMetrics m;
    isTrailingHit = false;
    isInside = false;
    if (d.layout.lineCount() == 0)
        return m;
    QPointF offset = d.offset();
    // From here x and y are in the layout's own coordinates; the shift is added back when the
    // result is filled in.
    x -= static_cast<float>(offset.x());
    y -= static_cast<float>(offset.y());
    // Picks the last line whose top is not below y. A point above the text falls to the first line
    // and one below it to the last.
    int lineIndex = 0;
    for (int i = 0; i < d.layout.lineCount(); ++i)
        if (y >= d.layout.lineAt(i).y())
            lineIndex = i;
    QTextLine line = d.layout.lineAt(lineIndex);
    const int start = line.textStart();
    const int lineEnd = start + line.textLength();
    // A line ended by a line feed: beyond its text is the line feed itself.
    const bool broken = lineEnd > start && d.shown.at(lineEnd - 1) == QChar::LineSeparator;
    const int end = broken ? lineEnd - 1 : lineEnd;
    // The character under x, and which half of it x falls on (a surrogate
    // pair is one character).
    int position = start;
    for (int i = start; i < end; ++i) {
        if (d.shown.at(i).isLowSurrogate() && i > start)
            continue;
        const int after = d.shown.at(i).isHighSurrogate() && i + 1 < end ? i + 2 : i + 1;
        double left = line.cursorToX(i), right = line.cursorToX(after);
        // The loop runs on, so the last character starting at or before x wins; left of them all,
        // the line's start stays. Taking the smaller edge also serves right-to-left text. A
        // character from 10 to 18 has its middle at 14, so x = 15 is a trailing hit.
        if (x >= std::min(left, right)) {
            position = i;
            isTrailingHit = x >= (left + right) / 2;
        }
    }
    if (x >= line.cursorToX(end)) {
        // A hit beyond a broken line is the leading side of its line feed, as the trailing side
        // would belong to the next line. Other lines give the trailing side of their last
        // character, stepping back to the first half of a surrogate pair.
        if (broken) {
            position = end;
            isTrailingHit = false;
        } else {
            position = std::max(start, end - 1);
            if (position > start && d.shown.at(position).isLowSurrogate())
                --position;
            isTrailingHit = end > start;
        }
    }
    isInside = x >= 0 && x < line.naturalTextWidth() && y >= line.y() && y < line.y() + line.height();
    const int point = d.toPoint(position);
    // The next character's start, kept within this line, so the width covers a whole surrogate
    // pair and never reaches into the following line.
    const int next = std::min(d.toUnit(point + 1), lineEnd);
    m.textPosition = static_cast<uint32_t>(point);
    m.length = lineEnd > start ? 1 : 0;
    m.left = static_cast<float>(line.cursorToX(position) + offset.x());
    m.top = static_cast<float>(line.y() + offset.y());
    m.width = static_cast<float>(line.cursorToX(next) - line.cursorToX(position));
    m.height = static_cast<float>(line.height());
    return m;
}

HitTestMetrics TextLayout::hitTestTextPosition(uint32_t position, bool trailing, float& x, float& y) const
{
    const Impl& d = *impl_;
    HitTestMetrics m;
    x = y = 0;
    if (d.layout.lineCount() == 0)
        return m;
    // A position past the end means the end of the text, where the cell has length 0 and no width.
    const int point = std::min<int>(static_cast<int>(position), d.toPoint(static_cast<int>(d.shown.size())));
    const int pos = d.toUnit(point);
    QTextLine line = d.layout.lineForTextPosition(pos);
    if (!line.isValid())
        line = d.layout.lineAt(d.layout.lineCount() - 1);
    const int end = line.textStart() + line.textLength();
    const int next = std::min(d.toUnit(point + 1), end);
    // The trailing caret stops at this line's end, so after the last character it stays here and
    // does not jump to the next line's start.
    const int caret = trailing ? next : pos;
    QPointF offset = d.offset();
    x = static_cast<float>(line.cursorToX(caret) + offset.x());
    y = static_cast<float>(line.y() + offset.y());
    m.textPosition = static_cast<uint32_t>(point);
    m.length = pos < end ? 1 : 0;
    m.left = static_cast<float>(line.cursorToX(pos) + offset.x());
    m.top = y;
    m.width = static_cast<float>(line.cursorToX(next) - line.cursorToX(pos));
    m.height = static_cast<float>(line.height());
    return m;
}

uint32_t TextLayout::hitTestTextRange(uint32_t position, uint32_t length, HitTestMetrics* out, uint32_t maxCount) const
{
    const Impl& d = *impl_;
    if (length == 0 || d.layout.lineCount() == 0)
        return 0;
    const int from = d.toUnit(static_cast<int>(position));
    // Adding in 64 bits keeps a huge length from wrapping round: position 5 with length UINT32_MAX
    // is limited to INT32_MAX, which toUnit() then clamps to the end of the text.
    const int to = d.toUnit(static_cast<int>(std::min<uint64_t>(uint64_t(position) + length, INT32_MAX)));
    const QPointF offset = d.offset();
    uint32_t count = 0;
    for (int i = 0; i < d.layout.lineCount(); ++i) {
        QTextLine line = d.layout.lineAt(i);
        const int start = line.textStart(), end = start + line.textLength();
        const int a = std::max(from, start), b = std::min(to, end);
        if (a >= b)
            continue;
        // Counting goes on when out is null or full, so a caller can ask for the number first and
        // then pass an array of that size.
        if (count < maxCount && out) {
            double left = line.cursorToX(a), right = line.cursorToX(b);
            // A selected line break shows as a cell of a space's width.
            if (b == end && end > start && d.shown.at(end - 1) == QChar::LineSeparator) {
                right = line.cursorToX(end - 1) + QFontMetricsF(d.font).horizontalAdvance(QChar(u' '));
                if (a == end - 1)
                    left = line.cursorToX(end - 1);
            }
            HitTestMetrics& m = out[count];
            m.textPosition = static_cast<uint32_t>(d.toPoint(a));
            m.length = static_cast<uint32_t>(d.toPoint(b) - d.toPoint(a));
            // In right-to-left text the range's end can lie left of its start, so the edges are
            // put in order and the width made positive.
            m.left = static_cast<float>(std::min(left, right) + offset.x());
            m.top = static_cast<float>(line.y() + offset.y());
            m.width = static_cast<float>(std::abs(right - left));
            m.height = static_cast<float>(line.height());
        }
        ++count;
    }
    return count;
}

} // namespace Platform::Draw
