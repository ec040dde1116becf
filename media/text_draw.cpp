/*
 * Lays out a text with inline tags and draws it, either as one block or as an atlas with a cell
 * per character. The layout walks the text line by line, and every step works on one shared State.
 * The first pass runs without a target and goes to the end of the text, filling the line records,
 * extents and margins that give the block its size. Later passes read those records to align the
 * lines, and draw only the characters whose time has come. After a pass with individual cells, the
 * atlas can be cut into one picture per character.
 */
#include "media/text_draw.h"

#include "core/failure.h"
#include "media/direct2d_service.h"
#include "media/render_target_direct3d.h"
#include "media/resource_buffer.h"
#include "media/resource_service.h"
#include "platform/draw/resources.h"
#include "platform/draw/target.h"
#include "platform/os/waits.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <regex>

namespace Media {

namespace {
Platform::Os::Mutex presetMutex{"the named colours of texts (Media::presetMutex)"};
PresetColorFinder presetFinder;

bool findPresetColor(const std::wstring& name, ColorF& out)
{
    // The finder runs with the lock held, so setPresetColorFinder cannot replace it in the middle
    // of a call. With no finder set, no name is found.
    std::lock_guard lock(presetMutex);
    return presetFinder && presetFinder(name, out);
}

Platform::Draw::StrokeStyle* roundStrokeStyle()
{
    // The style is borrowed, never owned by the text: it belongs to the service's list or, without
    // a service, to the static fallback, which lives as long as the program.
    if (Resource::ResourceService* service = Resource::ResourceService::Get())
        return service->strokeStyles.get(Resource::StrokeStyleList::Round);
    static Platform::Draw::StrokeStyle fallback(
        {Platform::Draw::CapStyle::Round, Platform::Draw::CapStyle::Round, Platform::Draw::CapStyle::Round,
         Platform::Draw::LineJoin::Round, 1.0f, Platform::Draw::DashStyle::Solid, 0.0f},
        nullptr, 0);
    return &fallback;
}

// The longest tag, '<' and '>' not counted; a longer one is ordinary text.
constexpr ptrdiff_t MaxTagLength = 1024;

// The tag patterns, compiled once; matched at the unit after '<'.
struct TagPatterns {
    std::wregex color{L"^#([^,>]*)?(?:,([^,>]*))?>"};
    std::wregex font{L"^@([^>]*)?>"};
    // The groups are size, font name, style letters and border width. Each may be left out, but
    // its comma must stay when a later one follows, as in "s+4,,B".
    std::wregex size{L"^s([*+-]?[0-9.]+)?(?:,([^,>]*))?(?:,([BI]*))?(?:,([0-9.]+))?>"};
    std::wregex position{L"^p([+-]?[0-9.]+)?(?:,([+-]?[0-9.]+))?(?:,([+-]?[0-9.]+))?>"};
    std::wregex rate{L"^r([0-9.]+)?>"};
    std::wregex wait{L"^w([*]?[0-9.]+)>"};
    std::wregex clear{L"^c([*]?[0-9.]+)?>"};
};

const TagPatterns& patterns()
{
    static const TagPatterns p;
    return p;
}

// A value with a leading sign moves the current one; without, it replaces it.
float applySigned(const std::wstring& text, float current)
{
    // With a current value of 10, "+5" gives 15, "-5" gives 5 and "5" gives 5, so a negative
    // position can only be reached by a relative move. Text that holds no number, such as ".",
    // throws, and parseTag then leaves the tag as text.
    float v = std::stof(text);
    return (text[0] == L'+' || text[0] == L'-') ? current + v : v;
}
} // namespace

void setPresetColorFinder(PresetColorFinder finder)
{
    std::lock_guard lock(presetMutex);
    presetFinder = std::move(finder);
}

// The working state of one pass, set up by beginLayout. The pen is in block coordinates without
// the margins; these are added when a glyph is drawn or a cell's centre is reported.
struct TextDraw::State {
    Platform::Draw::Target* target = nullptr;
    size_t pos = 0;
    Resource::FontFace face;
    std::wstring fontName;
    float size = 0, borderWidth = 0;
    float borderMargin = 1, fullMargin = 1, shadowOffset = 0;
    Platform::Draw::StrokeStyle* stroke = nullptr;
    ColorF color, color2;
    std::unique_ptr<Platform::Draw::SolidColorBrush> brush1, brush2;
    // accumulated is the time in seconds at which the next character appears; characters and wait
    // tags push it forward.
    double secondsPerChar = 0, accumulated = 0;
    // count restarts at a clear tag and at a wait given per character, while charIndex runs
    // through the whole text. Characters below firstVisible belong to pages already cleared.
    uint32_t count = 0, charIndex = 0, lineIndex = 0, firstVisible = 0;
    float penX = 0, penY = 0, penZ = 0;
    // lineStart and lineEnd lie along the writing direction: x for horizontal text, y for
    // vertical.
    float lineHeight = 0, lineAscent = 0, lineStart = 0, lineEnd = 0;
    Resource::FontGlyph glyph;
    // The place in the atlas: rowPos runs along the current row, rowHighest is its tallest cell,
    // and totalHeight sums the rows above it.
    float rowPos = 0, rowHighest = 0, totalHeight = 0;
    int32_t cellX = 0, cellY = 0, cellW = 0, cellH = 0;
};

namespace {
// A script may pass any number as a size: not-a-number counts as the smallest.
float fontSize(float size)
{
    // fmax returns the other operand when one is not a number, which is how such a size becomes 1.
    // Infinity ends at 1000.
    return std::fmin(std::fmax(size, 1.0f), 1000.0f);
}
} // namespace

TextDraw::TextDraw() : s_(std::make_unique<State>()) {}
TextDraw::~TextDraw() = default;

void TextDraw::setFontState(float newSize, float borderWidth, bool newBold, bool newItalic)
{
    State& s = *s_;
    // A border never outgrows the size (decorations and tags keep it below).
    s.size = fontSize(newSize);
    // The font name is read from the state, so a caller that changes the font must store the name
    // before this call.
    s.face.setFont(s.fontName.c_str(), s.size, newBold, newItalic, vertical);
    s.borderWidth = std::fmin(std::fmax(borderWidth, 0.0f), s.size);
    s.stroke = roundBorder ? roundStrokeStyle() : nullptr;
    s.shadowOffset = shadowFactor > 0 ? s.size * 0.05f : 0.0f;
    // Half of the border lies outside the outline, and one unit more is left for soft edges. Size
    // 40 with border 4 and a shadow gives a shadow offset of 2, a border margin of 3 and a full
    // margin of 5.
    s.borderMargin = s.borderWidth * 0.5f + 1.0f;
    s.fullMargin = s.borderMargin + s.shadowOffset;
}

void TextDraw::setColors(const ColorF& c1, const ColorF& c2)
{
    State& s = *s_;
    s.color = c1;
    s.color2 = c2;
    // Brushes are made only for a drawing pass; the measuring pass has no target and needs none.
    if (!s.target)
        return;
    ColorF second = c2;
    // With a shadow the second colour paints the shadow, and the factor scales its opacity.
    if (shadowFactor > 0)
        second.a *= shadowFactor;
    s.brush1 = std::make_unique<Platform::Draw::SolidColorBrush>(Platform::Draw::Color{c1.r, c1.g, c1.b, c1.a});
    s.brush2 = std::make_unique<Platform::Draw::SolidColorBrush>(
        Platform::Draw::Color{second.r, second.g, second.b, second.a});
}

void TextDraw::beginLayout()
{
    State& s = *s_;
    s.fontName = fontName;
    // The border follows the limited size: size 40 with a border factor of 0.1 gives 4.
    setFontState(size, fontSize(size) * borderFactor, bold, italic);
    setColors(color, color2);
    s.secondsPerChar = speed > 0 ? 1.0 / speed : 0.0;
    s.pos = 0;
    s.penX = s.penY = s.penZ = 0;
    // Once measured, the extents, margins and line records stay, since the drawing pass aligns by
    // them. firstVisible stays too: a clear tag comes after the characters it hides, so the
    // drawing pass has to know of it before it reaches the tag.
    if (!measured) {
        maxWidth = maxHeight = 0;
        leftMargin = rightMargin = topMargin = bottomMargin = 0;
        s.firstVisible = 0;
        lines.clear();
    }
    // Vertical columns run from right to left. While measuring, the width is unknown, so the pen
    // starts at 0 and goes negative; afterwards it starts at the measured right edge.
    if (vertical)
        s.penX = measured ? maxWidth : 0;
    s.charIndex = s.count = s.lineIndex = 0;
    s.accumulated = 0;
    s.totalHeight = 0;
    widestRow = atlasHeight = 0;
    characters.clear();
}

void TextDraw::startLine()
{
    State& s = *s_;
    // A recorded line starts with its final height and ascent, so glyphs ahead of a larger font in
    // the same line already sit on the right baseline.
    if (s.lineIndex < lines.size()) {
        const LineRecord& r = lines[s.lineIndex];
        s.lineHeight = r.height;
        s.lineAscent = r.ascent;
        s.lineStart = r.start;
        s.lineEnd = r.end;
    } else {
        s.lineHeight = s.face.lineHeight;
        s.lineAscent = s.face.ascent;
        s.lineStart = 0;
        s.lineEnd = 0;
    }
    s.rowPos = 0;
    s.rowHighest = 0;
    const float extent = vertical ? maxHeight : maxWidth;
    // With an extent of 200, a line from 0 to 120 and an alignment of 0.5, the line starts at 40.
    // A line being measured has no end yet and starts at lineStart.
    const float along = s.lineEnd > 0 ? s.lineStart + (extent - s.lineEnd) * alignment : s.lineStart;
    (vertical ? s.penY : s.penX) = along;
}

void TextDraw::endLine()
{
    State& s = *s_;
    // Only a line without a record adds one, so later passes leave the measured values alone. The
    // pen must still be at the line's end here, because it becomes the recorded end.
    if (s.lineIndex >= lines.size())
        lines.push_back({s.lineHeight, s.lineAscent, s.lineStart, vertical ? s.penY : s.penX});
    s.lineIndex += 1;
    widestRow = std::max(widestRow, s.rowPos);
    s.totalHeight += s.rowHighest;
    // The maximum is kept because a clear tag sets totalHeight back to 0, and the atlas must hold
    // the tallest page.
    atlasHeight = std::max(atlasHeight, s.totalHeight);
}

// Reads the tag whose '<' is at the given position and applies it to the state. On true, length is
// the number of units to skip, '<' included; on false, the caller draws the '<' as a character.
bool TextDraw::parseTag(size_t at, size_t& length)
{
    State& s = *s_;
    if (at + 1 >= text.size())
        return false;
    const wchar_t* begin = text.data() + at + 1;
    const wchar_t* last = text.data() + text.size();
    const wchar_t c = *begin;
    // A quick refusal before the scan: all the units that begin a tag lie between '#' and 'w'.
    if (c < L'#' || c > L'w')
        return false;
    // Every pattern ends at the first '>' (no group may hold one), so the
    // match is looked for in the text up to it. The regular expressions recurse
    // once per unit they consume: an unbounded span would overflow the render
    // worker's stack on a long text with an unclosed tag, and would make every
    // '<' scan the rest of the text.
    const wchar_t* end = begin;
    while (end < last && *end != L'>' && end - begin < MaxTagLength)
        ++end;
    if (end == last || *end != L'>')
        return false;
    // The '>' belongs to the span, since every pattern has to match it.
    ++end;
    const TagPatterns& p = patterns();
    std::wcmatch m;
    auto match = [&](const std::wregex& re) {
        // match_continuous ties the match to the unit after '<', so a pattern cannot match further
        // on in the span.
        return std::regex_search(begin, end, m, re, std::regex_constants::match_continuous);
    };
    auto group = [&](int i) { return m[i].matched ? std::wstring(m[i].first, m[i].second) : std::wstring(); };
    try {
        switch (c) {
        case L'#': {
            if (!match(p.color))
                return false;
            // A value is tried as a written colour, then as a preset name. What fails both, or is
            // left out, gives the text's own colour, not that of the tag before.
            auto parse = [&](int i, const ColorF& fallback) {
                if (!m[i].matched)
                    return fallback;
                std::wstring value = group(i);
                try {
                    return parseRgbaWideText(value);
                } catch (const std::exception&) {
                }
                ColorF preset;
                if (findPresetColor(value, preset))
                    return preset;
                return fallback;
            };
            ColorF c1 = parse(1, color), c2 = parse(2, color2);
            if (s.target)
                setColors(c1, c2);
            else {
                s.color = c1;
                s.color2 = c2;
            }
            break;
        }
        case L'@': {
            if (!match(p.font))
                return false;
            std::wstring name = group(1);
            // An empty name returns to the text's own font. Size and border stay as the last tag
            // set them, but bold and italic go back to the text's own.
            s.fontName = name.empty() ? fontName : name;
            const float previous = s.lineHeight;
            setFontState(s.size, s.borderWidth, bold, italic);
            // The line only grows: a smaller font must not shrink it under the taller glyphs
            // already placed in it.
            if (s.face.lineHeight > previous) {
                s.lineHeight = s.face.lineHeight;
                s.lineAscent = s.face.ascent;
            }
            break;
        }
        case L's': {
            if (!match(p.size))
                return false;
            float newSize = size;
            // From a current size of 30, "s*2" gives 60, "s+4" gives 34, "s-4" gives 26 and "s50"
            // gives 50. A bare "s" returns to the text's own size.
            if (m[1].matched) {
                std::wstring v = group(1);
                float value = std::stof(v[0] == L'*' ? v.substr(1) : v);
                if (v[0] == L'*')
                    newSize = s.size * value;
                else if (v[0] == L'+' || v[0] == L'-')
                    newSize = s.size + value;
                else
                    newSize = value;
            }
            newSize = fontSize(newSize);
            std::wstring name = group(2);
            if (!name.empty())
                s.fontName = name;
            bool newBold = bold, newItalic = italic;
            // A style group that is present but empty turns both bold and italic off; a group left
            // out returns to the text's own style.
            if (m[3].matched) {
                std::wstring style = group(3);
                newBold = style.find(L'B') != std::wstring::npos;
                newItalic = style.find(L'I') != std::wstring::npos;
            }
            // Without a border group the width comes from the text's own size, not the new one:
            // with size 40 and factor 0.1, "s80" still has a border of 4.
            float border = m[4].matched ? std::min(std::stof(group(4)), newSize) : borderFactor * fontSize(size);
            const float previous = s.lineHeight;
            setFontState(newSize, border, newBold, newItalic);
            if (s.face.lineHeight > previous) {
                s.lineHeight = s.face.lineHeight;
                s.lineAscent = s.face.ascent;
            }
            break;
        }
        case L'p': {
            if (!match(p.position) || !m[1].matched || !m[2].matched)
                return false;
            // All the numbers are converted before the pen moves, so one that fails leaves the pen
            // where it was.
            float x = applySigned(group(1), s.penX);
            float y = applySigned(group(2), s.penY);
            float z = m[3].matched ? applySigned(group(3), s.penZ) : s.penZ;
            s.penX = x;
            s.penY = y;
            s.penZ = z;
            break;
        }
        case L'r': {
            if (!match(p.rate))
                return false;
            // "r20" gives 0.05 seconds per character, a bare "r" returns to the text's own speed,
            // and a rate of 0 shows the characters without delay.
            double rate = m[1].matched ? std::stod(group(1)) : speed;
            s.secondsPerChar = rate > 0 ? 1.0 / rate : 0.0;
            break;
        }
        case L'w': {
            if (!match(p.wait))
                return false;
            std::wstring v = group(1);
            // With '*' the wait is per character counted since the last such wait or clear:
            // "w*0.1" after 12 characters adds 1.2 seconds. A plain wait leaves the count running.
            if (v[0] == L'*') {
                s.accumulated += s.count * std::stod(v.substr(1));
                s.count = 0;
            } else {
                s.accumulated += std::stod(v);
            }
            break;
        }
        case L'c': {
            if (!match(p.clear))
                return false;
            if (m[1].matched) {
                std::wstring v = group(1);
                s.accumulated += v[0] == L'*' ? s.count * std::stod(v.substr(1)) : std::stod(v);
            }
            s.count = 0;
            // The clear takes effect only after its own wait has passed; until then the old page
            // stays visible.
            if (time >= s.accumulated)
                s.firstVisible = std::max(s.firstVisible, s.charIndex);
            length = static_cast<size_t>(m.length(0)) + 1;
            // The line is closed before the pen moves, since endLine records the pen as the line's
            // end and advances lineIndex, which startLine reads.
            endLine();
            if (vertical)
                s.penX = measured ? maxWidth : 0;
            else
                s.penY = 0;
            startLine();
            // The next page takes atlas rows from the top again. It can share them because the old
            // page is no longer drawn once the new one begins to show.
            s.totalHeight = 0;
            // A line feed directly after the tag is swallowed, so that the new page does not begin
            // with an empty line.
            if (at + length < text.size() && text[at + length] == L'\n')
                ++length;
            return true;
        }
        default:
            return false;
        }
    } catch (const std::exception&) {
        return false; // numbers that do not convert leave the '<' as text
    }
    // The match begins after '<', hence the one unit more.
    length = static_cast<size_t>(m.length(0)) + 1;
    return true;
}

// Loads the glyph, lets it widen the margins while measuring, and gives it an atlas cell. It runs
// for hidden characters too, so a character's cell does not depend on the time shown.
void TextDraw::prepareGlyph(uint32_t codePoint)
{
    State& s = *s_;
    Resource::FontGlyph& g = s.glyph;
    if (vertical)
        g.setGlyphVertical(s.face, codePoint, s.lineAscent);
    else
        g.setGlyph(s.face, codePoint, s.lineAscent);
    if (!s.target && !measured) {
        if (!vertical) {
            // A glyph reaching past the line's start pushes the line inwards. With a bearing of -3
            // at pen 0, both pen and lineStart become 3, and the record hands the shift to the
            // drawing pass.
            if (g.leftBearing + s.penX < 0) {
                s.lineStart -= g.leftBearing;
                s.penX -= g.leftBearing;
            }
            // Left and top need room for the border only; right and bottom also for the shadow,
            // which falls that way.
            leftMargin = std::max(leftMargin, s.borderMargin - g.leftBearing - s.penX);
            rightMargin = std::max(rightMargin, s.fullMargin - g.rightBearing);
            topMargin = std::max(topMargin, s.borderMargin - g.topBearing - s.penY);
            bottomMargin = std::max(bottomMargin, s.fullMargin - g.bottomBearing);
        } else {
            if (g.topBearing + s.penY < 0) {
                s.lineStart -= g.topBearing;
                s.penY -= g.topBearing;
            }
            topMargin = std::max(topMargin, s.borderMargin - g.topBearing - s.penY);
            bottomMargin = std::max(bottomMargin, s.fullMargin - g.bottomBearing);
            // The pen is 0 in the first column and negative in later ones, so columns further left
            // ask for less room on the right.
            rightMargin = std::max(rightMargin, s.fullMargin + s.penX - g.rightBearing);
            leftMargin = std::max(leftMargin, s.borderMargin - g.leftBearing);
        }
    }
    const float along = vertical ? s.lineHeight : g.advanceX;
    const float across = vertical ? g.advanceY : s.lineHeight;
    s.cellX = static_cast<int32_t>(std::ceil(s.rowPos));
    s.cellY = static_cast<int32_t>(std::ceil(s.totalHeight));
    // Rounding up keeps cells on whole pixels without overlap: an advance of 20.4 with overhangs
    // of 1 and margins of 3 and 5 makes a cell 30 wide.
    s.cellW = static_cast<int32_t>(std::ceil(g.rightOverhang + g.leftOverhang + s.borderMargin + s.fullMargin + along));
    s.cellH = static_cast<int32_t>(std::ceil(g.bottomOverhang + g.topOverhang + s.borderMargin + s.fullMargin + across));
    s.rowPos += static_cast<float>(s.cellW);
    s.rowHighest = std::max(s.rowHighest, static_cast<float>(s.cellH));
}

// Handles one line up to its line feed and returns true, or false at the end of the text. The pen
// is left at the line's end for endLine.
bool TextDraw::drawLine()
{
    State& s = *s_;
    startLine();
    for (;;) {
        if (s.pos >= text.size())
            return false;
        const wchar_t unit = text[s.pos];
        if (unit == L'\n') {
            ++s.pos;
            return true;
        }
        if (unit == L'<') {
            size_t length = 0;
            if (parseTag(s.pos, length)) {
                s.pos += length;
                continue;
            }
        }
        // Other control characters are dropped without taking any time, index or cell.
        if (static_cast<uint32_t>(unit) < 32) {
            ++s.pos;
            continue;
        }
        uint32_t codePoint = static_cast<uint32_t>(unit);
        ++s.pos;
        if (codePoint >= 0xD800 && codePoint < 0xDC00) {
            const uint32_t low = s.pos < text.size() ? static_cast<uint32_t>(text[s.pos]) : 0;
            if (low >= 0xDC00 && low < 0xE000) {
                // Joins a surrogate pair: D83D and DE00 give 10000 + F400 + 200 = 1F600, in
                // hexadecimal. A high half without its low half goes on alone, and the unit after
                // it is read normally.
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                ++s.pos;
            }
        }
        prepareGlyph(codePoint);
        const Resource::FontGlyph& g = s.glyph;
        if (s.charIndex >= s.firstVisible && s.accumulated <= time && s.target) {
            if (individual) {
                float dx = g.leftOverhang + s.borderMargin;
                float dy = g.topOverhang + s.fullMargin;
                // The glyph was placed for the line's ascent. Taking off the difference seats a
                // smaller font at the top of its cell: a font ascent of 20 in a line of 30 moves
                // it up by 10.
                const float fontAscent = s.face.ascent;
                if (vertical)
                    dx += (fontAscent - s.lineAscent) + s.lineHeight;
                else
                    dy += fontAscent - s.lineAscent;
                // The centre is where the cell's middle falls in the block, undoing the offset
                // inside the cell: width 30, pen 100 and dx 4 give 111.
                characters.push_back({s.charIndex, static_cast<float>(s.accumulated), s.cellX, s.cellY, s.cellW,
                                      s.cellH, s.cellW * 0.5f + s.penX - dx, s.cellH * 0.5f + s.penY - dy, s.penZ});
                drawGlyph(s.cellX + dx, s.cellY + dy);
            } else {
                drawGlyph(leftMargin + s.penX, topMargin + s.penY);
            }
        }
        // Positive spacing also widens the block after the last character; negative spacing only
        // pulls the pen back. An edge at 100 with spacing -5 keeps the width at 100 and puts the
        // pen at 95.
        const float spacing = letterSpacing, growth = std::max(0.0f, letterSpacing);
        if (!vertical) {
            const float right = s.penX + g.advanceX;
            maxWidth = std::max(maxWidth, right + growth);
            s.penX = right + spacing;
            maxHeight = std::max(maxHeight, s.penY + s.lineHeight);
        } else {
            const float down = s.penY + g.advanceY;
            maxHeight = std::max(maxHeight, down + growth);
            s.penY = down + spacing;
            maxWidth = std::max(maxWidth, s.lineHeight - s.penX);
        }
        // Time moves on after the character, so the first one appears at 0 unless a wait precedes
        // it.
        s.accumulated += s.secondsPerChar;
        s.charIndex += 1;
        s.count += 1;
    }
}

// Draws the glyph that prepareGlyph loaded last, with x and y as its pen position in the target.
void TextDraw::drawGlyph(float x, float y)
{
    constexpr const char* Place = "Media::TextDraw::drawGlyph";
    State& s = *s_;
    if (!s.target)
        return;
    const Resource::FontGlyph& g = s.glyph;
    Platform::Draw::FontFace* face = s.face.font.get();
    const Platform::Draw::Point origin{x + g.originX, y + g.originY};
    if (face->isColorGlyph(g.glyphIndex)) {
        // Colour glyphs keep their own colours: no border, no shadow.
        s.target->drawColorGlyph(*face, s.size, g.glyphIndex, origin);
        return;
    }
    Platform::Draw::PathGeometry outline;
    Platform::Draw::GeometrySink* sink = outline.open();
    if (!sink)
        throw System::makeCallException("Platform::Draw::PathGeometry::open", Place, "the geometry was opened before");
    if (!face->getGlyphOutline(g.glyphIndex, s.size, outline))
        throw System::makeCallException("Platform::Draw::FontFace::getGlyphOutline", Place,
                                        "the geometry is not open for figures");
    // The outline has to be closed before it can be filled.
    if (!sink->close())
        throw System::makeCallException("Platform::Draw::GeometrySink::close", Place,
                                        "a figure was left open or the geometry was closed before");

    // The border's area: what stroking the outline covers (kept by the font for the next frames).
    std::unique_ptr<Platform::Draw::PathGeometry> border;
    if (s.borderWidth > 0) {
        border = std::make_unique<Platform::Draw::PathGeometry>();
        border->open();
        if (!face->getGlyphStrokeArea(g.glyphIndex, s.size, s.borderWidth, s.stroke, *border))
            throw System::makeCallException("Platform::Draw::FontFace::getGlyphStrokeArea", Place,
                                            "the geometry is not open for figures");
    }
    // Stroke first, then the fill over it, so only the outer half of the border shows.
    auto draw = [&](float ox, float oy, const Platform::Draw::Brush* fill, const Platform::Draw::Brush* strokeBrush) {
        // The outline and border are built once and only shifted, so shadow and glyph share the
        // same shapes.
        const Platform::Draw::Matrix at = Platform::Draw::Matrix::translation(ox, oy);
        if (strokeBrush && border)
            s.target->fillGeometry(Platform::Draw::TransformedGeometry(*border, at), *strokeBrush);
        if (fill)
            s.target->fillGeometry(Platform::Draw::TransformedGeometry(outline, at), *fill);
    };
    if (s.shadowOffset > 0) {
        // With a shadow, the second brush paints the whole shadow and the first paints both glyph
        // and border. Without one, the second brush paints the border.
        draw(origin.x + s.shadowOffset, origin.y + s.shadowOffset, s.brush2.get(), s.brush2.get());
        draw(origin.x, origin.y, s.brush1.get(), s.brush1.get());
    } else {
        draw(origin.x, origin.y, s.brush1.get(), s.brush2.get());
    }
}

// Runs one pass, measuring when target is null. The target is borrowed for the pass only and let
// go at its end.
void TextDraw::layout(Platform::Draw::Target* target)
{
    State& s = *s_;
    s.target = target;
    beginLayout();
    characterCount = 0;
    for (;;) {
        const bool lineFeed = drawLine();
        endLine();
        if (!vertical) {
            const float bottom = s.penY + s.lineHeight;
            maxHeight = std::max(maxHeight, bottom);
            s.penY = bottom + lineSpacing;
        } else {
            // While measuring, the pen goes negative, so the distance covered to the left is the
            // width so far.
            const float left = s.penX - s.lineHeight;
            maxWidth = std::max(maxWidth, -left);
            s.penX = left - lineSpacing;
        }
        // A drawing pass may stop here, as nothing later can be visible yet. A measuring pass must
        // go on whatever the time, because alignment needs the extents of the whole text.
        if (measured && s.accumulated > time)
            break;
        if (!lineFeed) {
            measured = true;
            break;
        }
    }
    characterCount = s.charIndex;
    displayTime = s.accumulated;
    s.target = nullptr;
    s.brush1.reset();
    s.brush2.reset();
}

namespace {
// A measured extent as a picture side: rounded up, and saturated, since
// position tags may put a character any distance away.
int pictureSide(float extent)
{
    // The limit is compared as a double, which holds INT_MAX exactly, because converting a larger
    // value to int is undefined. An extent that is not a number fails the test below and gives 0.
    const double side = std::ceil(static_cast<double>(extent));
    if (!(side > 0.0))
        return 0;
    return side >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(side);
}
} // namespace

int TextDraw::blockWidth() const
{
    return pictureSide(leftMargin + maxWidth + rightMargin);
}

int TextDraw::blockHeight() const
{
    return pictureSide(topMargin + maxHeight + bottomMargin);
}

void TextDraw::drawToTarget(Platform::Draw::Target& target)
{
    // The count comes from an earlier pass, so the text has to be measured before it is drawn.
    if (characterCount == 0)
        return;
    Direct2DService* d2d = Direct2DService::Get();
    std::unique_lock<Platform::Os::RecursiveMutex> lock;
    // Held until the function returns, so the whole session from beginDraw to endDraw runs under
    // the one lock.
    if (d2d)
        lock = std::unique_lock(d2d->drawLock);
    target.beginDraw();
    try {
        layout(&target);
    } catch (...) {
        // The session is closed here too, and its result is dropped so that the first failure is
        // the one reported.
        target.endDraw();
        throw;
    }
    // A failed drawing session is a failure, not an empty picture.
    if (int32_t result = target.endDraw())
        throw System::makeCallException("Platform::Draw::Target::endDraw", "Media::TextDraw::drawToBuffer",
                                        Platform::Draw::resultText(result));
}

void TextDraw::drawToBuffer(ResourceBuffer& buffer)
{
    if (characterCount == 0)
        return;
    // The surface is declared before the section that uses it, so it is destroyed after it, also
    // when the layout throws.
    RenderTargetDirect3D surface = buffer.getSurface();
    RenderTargetDirect3D::DrawSection section(surface);
    layout(&surface.target());
    section.end();
}

void TextDraw::splitCharacters(ResourceBuffer& atlas, const CharacterCallback& callback)
{
    for (const CharacterRecord& r : characters) {
        // Cells that are empty or reach outside the atlas are passed over without a callback, so
        // the indices reported may have gaps.
        if (r.cellX + r.cellWidth > static_cast<int32_t>(atlas.getWidth()) ||
            r.cellY + r.cellHeight > static_cast<int32_t>(atlas.getHeight()) || r.cellWidth <= 0 || r.cellHeight <= 0)
            continue;
        auto picture = std::make_unique<ResourceBuffer>(r.cellWidth, r.cellHeight);
        picture->copyRegion(atlas, r.cellX, r.cellY, r.cellWidth, r.cellHeight);
        // The callback takes ownership of the picture. The margins turn the recorded centre into a
        // position in the whole block.
        callback(std::move(picture), r.index, r.startTime, leftMargin + r.centerX, topMargin + r.centerY, r.z);
    }
}

} // namespace Media
