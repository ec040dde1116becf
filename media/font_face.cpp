/*
 * Measures a font at a given size and single glyphs of it, scaling design units to that size.
 * FontFace::setFont has to run first, because it makes the face and the scale that the glyph
 * methods use; without a face they throw. Both glyph methods find the index, let setMetrics do the
 * measuring and then set the origin for their direction. GdiFontList stands apart and takes its
 * fonts from the settings.
 */
#include "media/font_face.h"

#include "core/failure.h"
#include "core/ini_file.h"
#include "core/setting_service.h"
#include "media/direct2d_service.h"

#include <algorithm>
#include <cmath>

namespace Resource {

void FontFace::setFont(const wchar_t* name, float newSize, bool bold, bool italic, bool isVertical)
{
    Media::Direct2DService* d2d = Media::Direct2DService::Get();
    if (!d2d)
        throw System::makeException("Resource::FontFace::setFont", "Direct2D service not created.", nullptr);
    auto selected = d2d->getFont(name, bold, italic);
    font.reset(selected->createFontFace());
    size = newSize;
    vertical = isVertical;
    metrics = font.get()->getMetrics();
    // At size 20 with 1000 units per em the scale is 0.02, so an ascent of 880 becomes 17.6. A
    // face reporting 0 units gets scale 0 instead of a division by zero.
    scale = metrics.designUnitsPerEm ? size / metrics.designUnitsPerEm : 0.0f;
    if (!vertical) {
        ascent = metrics.ascent * scale;
        lineHeight = (metrics.ascent + metrics.lineGap + metrics.descent) * scale;
    } else {
        // A vertical line is a column one em wide, measured from its middle; the font's own ascent
        // and gap play no part.
        ascent = size * 0.5f;
        lineHeight = size;
    }
}

// Reads glyphIndex, so the caller must have set it first.
void FontGlyph::setMetrics(FontFace& face, bool vertical)
{
    face.font.get()->getDesignGlyphMetrics(&glyphIndex, 1, &metrics, false);
    const float s = face.scale;
    advanceX = metrics.advanceWidth * s;
    advanceY = metrics.advanceHeight * s;
    leftBearing = metrics.leftSideBearing * s;
    rightBearing = metrics.rightSideBearing * s;
    topBearing = metrics.topSideBearing * s;
    bottomBearing = metrics.bottomSideBearing * s;
    // A negative bearing means ink beyond the advance box: -3 gives an overhang of 3, while 3
    // gives 0. Vertical glyphs report none.
    auto overhang = [vertical](float bearing) { return !vertical && bearing < 0 ? -bearing : 0.0f; };
    leftOverhang = overhang(leftBearing);
    rightOverhang = overhang(rightBearing);
    topOverhang = overhang(topBearing);
    bottomOverhang = overhang(bottomBearing);
}

void FontGlyph::setGlyph(FontFace& face, uint32_t cp, float lineAscent)
{
    Platform::Draw::FontFace* f = face.font.get();
    if (!f)
        throw System::makeCallException("Platform::Draw::FontFace::getGlyphIndices", "Resource::FontGlyph::setGlyph",
                                        "no font selected");
    codePoint = cp;
    f->getGlyphIndices(&cp, 1, &glyphIndex);
    setMetrics(face, false);
    originX = 0;
    originY = lineAscent;
}

void FontGlyph::setGlyphVertical(FontFace& face, uint32_t cp, float lineAscent)
{
    Platform::Draw::FontFace* f = face.font.get();
    if (!f)
        throw System::makeCallException("Platform::Draw::FontFace::getGlyphIndices",
                                        "Resource::FontGlyph::setGlyphVertical", "no font selected");
    codePoint = cp;
    uint16_t plain = 0;
    f->getGlyphIndices(&cp, 1, &plain);
    // Replaces the plain glyph by its vertical form before measuring, so that the metrics belong
    // to the glyph that is drawn.
    f->getVerticalGlyphVariants(&plain, 1, &glyphIndex);
    setMetrics(face, true);
    // Centres the glyph across the column: an advance of 20 and a line ascent of 10 give -20.
    originX = -advanceX / 2 - lineAscent;
    originY = metrics.verticalOriginY * face.scale;
}

GdiFontList::GdiFontList()
{
    Setting::SettingService* settings = Setting::SettingService::Get();
    if (!settings)
        throw System::makeException("Resource::GdiFontList::GdiFontList", "setting service not created.", nullptr);
    auto parts = settings->font.get("Control").split(",");
    const float size = parts.at(0).toFloat();
    // The system maps a face it does not have when the fonts are made.
    std::wstring face = parts.size() >= 2 ? parts[1].toString() : Media::configuredFontFamily();
    // The cast drops the fraction before the sign is applied: size 12.5 gives height -12.
    normal = {face, -static_cast<int>(size), 400};
    bold = {face, -static_cast<int>(size), 700};
}

} // namespace Resource
