// The 2D drawing layer on real pictures: geometry, strokes, gradients, clips,
// sessions, text layouts and fonts.
#include "platform/draw/font.h"
#include "platform/draw/resources.h"
#include "platform/draw/target.h"
#include "platform/draw/text.h"
#include "platform/os/file.h"
#include "platform/ui/application.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Draw;

namespace {
class Draw : public ::testing::Test {
protected:
    void SetUp() override { Platform::Ui::initializeApplication(); }
};

int alphaAt(const Target& t, int x, int y)
{
    return t.bits()[y * t.stride() + x * 4 + 3];
}
} // namespace

TEST_F(Draw, ArcsFollowTheirSweepAndSize)
{
    struct Case {
        SweepDirection sweep;
        ArcSize size;
        float top, bottom; // expected vertical extent of a radius-10 arc from (0, 0) to (20, 0)
    } cases[] = {
        {SweepDirection::Clockwise, ArcSize::Small, -10, 0},       // y down: clockwise bulges upwards
        {SweepDirection::CounterClockwise, ArcSize::Small, 0, 10},
    };
    for (const auto& c : cases) {
        PathGeometry path;
        GeometrySink* sink = path.open();
        sink->beginFigure({0, 0}, true);
        sink->addArc({{20, 0}, 10, 10, 0, c.sweep, c.size});
        sink->endFigure(false);
        ASSERT_TRUE(sink->close());
        Rect b = path.getBounds();
        EXPECT_NEAR(b.left, 0, 0.01);
        EXPECT_NEAR(b.right, 20, 0.01);
        EXPECT_NEAR(b.top, c.top, 0.05);
        EXPECT_NEAR(b.bottom, c.bottom, 0.05);
    }
    // A radius too small for the distance grows to fit; a large arc of a bigger circle bulges past it.
    PathGeometry large;
    GeometrySink* sink = large.open();
    sink->beginFigure({0, 0}, true);
    sink->addArc({{10, 0}, 10, 10, 0, SweepDirection::Clockwise, ArcSize::Large});
    sink->endFigure(true);
    sink->close();
    EXPECT_NEAR(large.getBounds().top, -(10 + std::sqrt(75.0f)), 0.05);
    EXPECT_EQ(large.open(), nullptr); // one sink per geometry
}

TEST_F(Draw, FiguresFillByTheirFillModeAndTransformsMoveThem)
{
    auto square = [](GeometrySink* s, float x0, float x1, bool reverse) {
        s->beginFigure({x0, x0}, true);
        if (!reverse) {
            s->addLine({x1, x0});
            s->addLine({x1, x1});
            s->addLine({x0, x1});
        } else {
            s->addLine({x0, x1});
            s->addLine({x1, x1});
            s->addLine({x1, x0});
        }
        s->endFigure(true);
    };
    PathGeometry path;
    GeometrySink* sink = path.open();
    square(sink, 0, 30, false);
    square(sink, 10, 20, false);
    sink->close();
    EXPECT_FALSE(path.fillContainsPoint({15, 15})); // alternate: the inner square is a hole
    PathGeometry winding;
    sink = winding.open();
    sink->setFillMode(FillMode::Winding);
    square(sink, 0, 30, false);
    square(sink, 10, 20, false);
    sink->close();
    EXPECT_TRUE(winding.fillContainsPoint({15, 15}));
    TransformedGeometry moved(path, Matrix::translation(100, 5));
    EXPECT_NEAR(moved.getBounds().left, 100, 1e-4);
    EXPECT_NEAR(moved.getBounds().bottom, 35, 1e-4);
}

TEST_F(Draw, DashStylesAreTheirOwnPatterns)
{
    StrokeStyleProperties p;
    p.dashStyle = DashStyle::Dash;
    EXPECT_EQ(StrokeStyle(p, nullptr, 0).dashes(), (std::vector<float>{2, 2}));
    p.dashStyle = DashStyle::DashDotDot;
    EXPECT_EQ(StrokeStyle(p, nullptr, 0).dashes(), (std::vector<float>{2, 2, 0, 2, 0, 2}));
    // Drawn with a width of 3: 6 on, 6 off.
    auto target = Target::createPicture(40, 10);
    SolidColorBrush black({0, 0, 0, 1});
    p.dashStyle = DashStyle::Dash;
    StrokeStyle dash(p, nullptr, 0);
    target->beginDraw();
    target->drawLine({0, 5}, {40, 5}, black, 3, &dash);
    ASSERT_EQ(target->endDraw(), ResultOk);
    std::string row;
    for (int x = 0; x < 24; ++x)
        row += alphaAt(*target, x, 5) > 128 ? '#' : '.';
    EXPECT_EQ(row, "######......######......");
    // Dots with round caps show; with flat caps they vanish.
    p.dashStyle = DashStyle::Dot;
    p.dashCap = CapStyle::Round;
    StrokeStyle dots(p, nullptr, 0);
    auto dotted = Target::createPicture(40, 10);
    dotted->beginDraw();
    dotted->drawLine({0, 5}, {40, 5}, black, 4, &dots);
    dotted->endDraw();
    EXPECT_GT(alphaAt(*dotted, 8, 5), 128);  // a dot every 8 pixels
    EXPECT_LT(alphaAt(*dotted, 12, 5), 30);
}

TEST_F(Draw, GradientsClampBeyondTheirPoints)
{
    LinearGradientBrush brush({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
    brush.setStartPoint({10, 0});
    brush.setEndPoint({30, 0});
    auto target = Target::createPicture(40, 2);
    target->beginDraw();
    target->fillRectangle({0, 0, 40, 2}, brush);
    target->endDraw();
    const uint8_t* row = target->bits();
    EXPECT_EQ(row[2], 255); // red before the start point
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[39 * 4 + 0], 255); // blue after the end point
    EXPECT_NEAR(row[20 * 4 + 2], 128, 10);
}

TEST_F(Draw, SessionsClipsAndTheirErrors)
{
    auto target = Target::createPicture(20, 20);
    SolidColorBrush red({1, 0, 0, 1});
    target->beginDraw();
    target->pushAxisAlignedClip({5, 5, 10, 10}, true);
    target->setTransform(Matrix::translation(2, 2)); // later clips are transformed, the pushed one stays
    target->fillRectangle({-10, -10, 30, 30}, red);
    target->popAxisAlignedClip();
    EXPECT_EQ(target->endDraw(), ResultOk);
    EXPECT_EQ(alphaAt(*target, 5, 5), 255);
    EXPECT_EQ(alphaAt(*target, 9, 9), 255);
    EXPECT_EQ(alphaAt(*target, 10, 10), 0);
    EXPECT_EQ(alphaAt(*target, 4, 7), 0);

    target->beginDraw();
    target->pushAxisAlignedClip({0, 0, 4, 4}, true);
    EXPECT_EQ(target->endDraw(), ResultWrongState); // a clip left pushed
    target->fillRectangle({0, 0, 1, 1}, red);       // drawing outside a session
    EXPECT_EQ(target->endDraw(), ResultWrongState);
    EXPECT_EQ(Target::createOnMemory(nullptr, 4, 4, 16)->endDraw(), ResultWrongState);
    auto lost = Target::createOnMemory(nullptr, 4, 4, 16);
    lost->beginDraw();
    EXPECT_EQ(lost->endDraw(), ResultTargetLost);
}

TEST_F(Draw, TextLayoutsMeasureTrimAndHitTest)
{
    TextFormat format(L"DejaVu Sans Mono", 20);
    TextLayout layout(L"abcdef", 6, format, 65536, 65536);
    TextMetrics m = layout.getMetrics();
    const float advance = m.width / 6; // monospaced
    EXPECT_GT(advance, 10);
    EXPECT_EQ(m.lineCount, 1u);
    bool trailing = false, inside = false;
    HitTestMetrics hit = layout.hitTestPoint(advance * 2.8f, 5, trailing, inside);
    EXPECT_EQ(hit.textPosition, 2u);
    EXPECT_TRUE(trailing);
    EXPECT_TRUE(inside);
    hit = layout.hitTestPoint(advance * 10, 5, trailing, inside);
    EXPECT_EQ(hit.textPosition, 5u);
    EXPECT_FALSE(inside);
    float x = 0, y = 0;
    layout.hitTestTextPosition(3, false, x, y);
    EXPECT_NEAR(x, advance * 3, 0.5);
    layout.hitTestTextPosition(3, true, x, y);
    EXPECT_NEAR(x, advance * 4, 0.5);

    // Trimmed to a box: the text is cut and an ellipsis stands for the rest.
    TextFormat trimmed(L"DejaVu Sans Mono", 20);
    trimmed.setEllipsisTrimming(true);
    TextLayout cut(L"abcdefghijklmnop", 16, trimmed, advance * 6, 65536);
    EXPECT_LE(cut.getMetrics().width, advance * 6 + 0.5);
    // Trailing spaces count only in the width that includes them.
    TextLayout spaces(L"ab   ", 5, format, 65536, 65536);
    EXPECT_NEAR(spaces.getMetrics().width, advance * 2, 0.5);
    EXPECT_NEAR(spaces.getMetrics().widthIncludingTrailingWhitespace, advance * 5, 0.5);
}

TEST_F(Draw, FamiliesMatchAndSimulate)
{
    const FontCollection& fonts = FontCollection::system();
    int index = fonts.findFamilyName(L"dejavu sans"); // names compare without case
    ASSERT_GE(index, 0);
    auto family = fonts.getFontFamily(index);
    auto bold = family->getFirstMatchingFont(700, 5, FontStyle::Normal);
    EXPECT_EQ(bold->getWeight(), 700);
    EXPECT_EQ(bold->getStretch(), 5);
    auto oblique = family->getFirstMatchingFont(400, 5, FontStyle::Italic);
    EXPECT_NE(oblique->getStyle(), FontStyle::Normal); // its slanted member, flagged italic by the font
    EXPECT_EQ(oblique->getSimulations(), 0u);
    auto light = family->getFirstMatchingFont(300, 5, FontStyle::Normal);
    EXPECT_EQ(light->getWeight(), 200); // lighter first below 400

    auto emoji = fonts.getFontFamily(fonts.findFamilyName(L"Noto Color Emoji"))->getFont(0)->createFontFace();
    uint32_t smile = 0x1F600;
    uint16_t glyph = 0;
    emoji->getGlyphIndices(&smile, 1, &glyph);
    EXPECT_NE(glyph, 0);
    EXPECT_TRUE(emoji->isColorGlyph(glyph));

    EXPECT_EQ(findLocaleName({{L"en-us", L"A"}, {L"ja-jp", L"B"}}, L"ja"), 1);
    EXPECT_EQ(findLocaleName({{L"en-us", L"A"}}, L"de-de"), -1);
}

// A face taken to draw with tells the read log of its thread the file the
// font is read from, as the font configuration has it (fc-list and fc-match
// say where): every listed font, its family named with a foundry or not.
TEST_F(Draw, AFaceTakenToDrawTellsTheFileItsFontIsReadFrom)
{
    struct Told final : Platform::Os::ReadLog {
        std::vector<std::string> paths;
        void read(const std::string& path) override { paths.push_back(path); }
    };
    std::string listed;
    ASSERT_EQ(TestKit::runCommand("fc-list --format '%{file}\\n'", &listed), 0);
    std::set<std::string> files;
    std::istringstream lines(listed);
    for (std::string line; std::getline(lines, line);)
        files.insert(line);

    const FontCollection& fonts = FontCollection::system();
    ASSERT_GT(fonts.getFamilyCount(), 0);
    for (int i = 0; i < fonts.getFamilyCount(); ++i) {
        auto family = fonts.getFontFamily(i);
        SCOPED_TRACE(family->getFamilyNames().front().name);
        for (int k = 0; k < family->getFontCount(); ++k) {
            Told told;
            {
                const Platform::Os::ReadLog::Scope scope(&told);
                family->getFont(k)->createFontFace();
            }
            ASSERT_EQ(told.paths.size(), 1u) << "font " << k << " told no file";
            EXPECT_EQ(files.count(told.paths[0]), 1u) << told.paths[0] << " is not a font file of the system";
        }
    }
    std::string bold;
    ASSERT_EQ(TestKit::runCommand("fc-match --format '%{file}' 'DejaVu Sans:style=Bold'", &bold), 0);
    Told told;
    {
        const Platform::Os::ReadLog::Scope scope(&told);
        fonts.getFontFamily(fonts.findFamilyName(L"DejaVu Sans"))
            ->getFirstMatchingFont(700, 5, FontStyle::Normal)
            ->createFontFace();
    }
    EXPECT_EQ(told.paths, std::vector<std::string>{bold});
    // Outside a log's scope nothing is told.
    fonts.getFontFamily(0)->getFont(0)->createFontFace();
    EXPECT_EQ(told.paths.size(), 1u);
}

// Text objects measure glyphs on the render threads while the window draws its
// labels on the main thread, often in the same face: the two threads never use
// one face of the font file at once (the thread checker judges: --tsan).
TEST_F(Draw, AFaceMeasuredOnAThreadWhileTheMainThreadDrawsWithItGivesWholeGlyphs)
{
    const FontCollection& fonts = FontCollection::system();
    const int family = fonts.findFamilyName(L"DejaVu Sans");
    ASSERT_GE(family, 0);
    auto face = fonts.getFontFamily(family)->getFirstMatchingFont(400, 5, FontStyle::Normal)->createFontFace();
    std::wstring text;
    std::vector<uint32_t> chars;
    // Latin, Greek and Cyrillic: a thousand glyphs, none measured before.
    for (uint32_t c = 0x21; c < 0x530; ++c) {
        chars.push_back(c);
        text.push_back(static_cast<wchar_t>(c));
    }
    const int n = static_cast<int>(chars.size());
    std::vector<uint16_t> glyphs(chars.size());
    face->getGlyphIndices(chars.data(), n, glyphs.data());
    std::vector<GlyphMetrics> metrics(chars.size());
    std::thread measure([&] { face->getDesignGlyphMetrics(glyphs.data(), n, metrics.data()); });
    SolidColorBrush ink({1, 1, 1, 1});
    int inked = 0;
    for (int size = 9; size < 40; size += 2) {
        auto target = Target::createPicture(400, 200);
        target->beginDraw();
        target->drawText(text.c_str(), text.size(), TextFormat(L"DejaVu Sans", static_cast<float>(size)),
                         Rect{0, 0, 400, 200}, ink, true);
        EXPECT_EQ(target->endDraw(), ResultOk);
        inked += std::any_of(target->bits(), target->bits() + target->stride() * 200, [](uint8_t v) { return v; });
    }
    measure.join();
    EXPECT_EQ(inked, 16) << "every size drew ink";
    // Symmetric letters stand as far from their left edge as from their right:
    // the box comes from the outline, the advance from the metrics table.
    for (wchar_t c : std::wstring(L"HIOUXo")) {
        const GlyphMetrics& m = metrics[c - 0x21];
        SCOPED_TRACE(static_cast<char>(c));
        EXPECT_GT(m.advanceWidth, 0u);
        EXPECT_GT(m.leftSideBearing, 0);
        EXPECT_NEAR(m.leftSideBearing, m.rightSideBearing, 0.02 * m.advanceWidth);
    }
}

TEST(DrawLocale, UserLocaleFromTheEnvironment)
{
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(userLocaleName(), L"ja-jp");
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(userLocaleName(), L"en-us");
    ::unsetenv("LC_ALL");
}

TEST_F(Draw, TextLayoutsCountCharactersBreakAtLineFeedsAndHitTestRanges)
{
    TextFormat format(L"DejaVu Sans Mono", 20);
    const std::wstring text = L"ab\U0001F600c\nde";
    TextLayout layout(text.data(), text.size(), format, 65536, 65536);
    EXPECT_EQ(layout.getMetrics().lineCount, 2u);
    float x = 0, y = 0;
    // Position 3 is the c after the emoji, 4 the line feed, 5 starts the second line.
    const HitTestMetrics c = layout.hitTestTextPosition(3, false, x, y);
    const HitTestMetrics emoji = layout.hitTestTextPosition(2, false, x, y);
    EXPECT_GT(c.left, emoji.left);
    EXPECT_NEAR(emoji.width, c.left - emoji.left, 0.5) << "the emoji is one cell";
    const HitTestMetrics d = layout.hitTestTextPosition(5, false, x, y);
    EXPECT_GT(d.top, c.top) << "the line feed breaks the line";
    bool trailing = false, inside = false;
    EXPECT_EQ(layout.hitTestPoint(emoji.left + emoji.width * 0.75f, c.top + 2, trailing, inside).textPosition, 2u);
    EXPECT_TRUE(trailing);
    EXPECT_EQ(layout.hitTestPoint(5000, c.top + 2, trailing, inside).textPosition, 4u)
        << "beyond the end of a broken line: its line feed, leading";
    EXPECT_FALSE(trailing);
    HitTestMetrics cells[4];
    EXPECT_EQ(layout.hitTestTextRange(1, 5, cells, 4), 2u) << "one rectangle per line";
    EXPECT_EQ(cells[0].textPosition, 1u);
    EXPECT_EQ(cells[0].length, 4u);
    EXPECT_EQ(cells[1].textPosition, 5u);
    EXPECT_GT(cells[1].top, cells[0].top);
    EXPECT_EQ(layout.hitTestTextRange(0, 0, cells, 4), 0u);
}

namespace {
// A picture whose every pixel differs, so that a blend over it shows in each channel.
std::unique_ptr<Target> noisyPicture(int width, int height)
{
    auto target = Target::createPicture(width, height);
    uint8_t* bits = target->bits();
    uint32_t seed = 11;
    for (int i = 0; i < target->stride() * height; i += 4) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t a = uint8_t(seed >> 24);
        bits[i + 3] = a; // premultiplied: no channel above alpha
        for (int c = 0; c < 3; ++c)
            bits[i + c] = a ? uint8_t((seed >> (8 * c)) % (a + 1u)) : 0;
    }
    return target;
}

std::unique_ptr<PathGeometry> rectanglePath(const Rect& r)
{
    auto path = std::make_unique<PathGeometry>();
    GeometrySink* sink = path->open();
    sink->beginFigure({r.left, r.top}, true);
    sink->addLine({r.right, r.top});
    sink->addLine({r.right, r.bottom});
    sink->addLine({r.left, r.bottom});
    sink->endFigure(true);
    sink->close();
    return path;
}
} // namespace

// Rectangle fills take shortcuts on whole pixels; each must give the pixels of
// the same rectangle filled as a general figure.
TEST_F(Draw, RectangleFillsGiveTheSamePixelsAsTheSameFigure)
{
    SolidColorBrush opaque({0.2f, 0.6f, 0.9f, 1});
    SolidColorBrush translucent({0.9f, 0.3f, 0.1f, 0.37f});
    SolidColorBrush clear({1, 1, 1, 0});
    LinearGradientBrush across({{0, {1, 0, 0, 1}}, {0.4f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}});
    LinearGradientBrush fading({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.5f}}});
    LinearGradientBrush down({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
    struct Case {
        const char* name;
        Rect rect;
        Brush* brush;
        Matrix transform;
        Rect clip;         // empty: none
        int tolerance = 0; // fractional edges: the figure's antialiasing differs slightly
    } cases[] = {
        {"opaque", {3, 4, 40, 20}, &opaque, Matrix::translation(0, 0), {}},
        {"opaque, narrow", {3, 4, 9, 20}, &opaque, Matrix::translation(0, 0), {}},
        {"translucent", {3, 4, 40, 20}, &translucent, Matrix::translation(0, 0), {}},
        {"transparent", {3, 4, 40, 20}, &clear, Matrix::translation(0, 0), {}},
        {"right to left, bottom to top", {40, 20, 3, 4}, &translucent, Matrix::translation(0, 0), {}},
        {"moved", {3, 4, 40, 20}, &translucent, Matrix::translation(5, -2), {}},
        {"moved half a pixel", {3, 4, 40, 20}, &opaque, Matrix::translation(0.5f, 0), {}, 1},
        {"fractional edge", {3.25f, 4, 40, 20.5f}, &opaque, Matrix::translation(0, 0), {}, 1},
        {"clipped", {-10, -10, 100, 100}, &translucent, Matrix::translation(0, 0), {7, 5, 30, 22}},
        {"fractional clip", {3, 4, 40, 20}, &opaque, Matrix::translation(0, 0), {7.5f, 5, 30, 22.25f}, 1},
        {"outside", {60, 4, 90, 20}, &opaque, Matrix::translation(0, 0), {}},
        {"scaled", {3, 4, 20, 10}, &opaque, {2, 0, 0, 2, 0, 0}, {}},
        {"gradient across", {3, 4, 40, 20}, &across, Matrix::translation(0, 0), {}},
        {"gradient across, moved and clipped", {3, 4, 40, 20}, &across, Matrix::translation(2, 3), {9, 0, 33, 15}},
        {"translucent gradient", {3, 4, 40, 20}, &fading, Matrix::translation(0, 0), {}},
        {"gradient down", {3, 4, 40, 20}, &down, Matrix::translation(0, 0), {}},
    };
    across.setStartPoint({3, 12});
    across.setEndPoint({40, 12});
    fading.setStartPoint({3, 12});
    fading.setEndPoint({40, 12});
    down.setStartPoint({20, 4});
    down.setEndPoint({20, 20});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto filled = noisyPicture(48, 26), figure = noisyPicture(48, 26);
        const bool clipped = c.clip.right > c.clip.left;
        for (Target* t : {filled.get(), figure.get()}) {
            t->beginDraw();
            if (clipped)
                t->pushAxisAlignedClip(c.clip, false);
            t->setTransform(c.transform);
        }
        filled->fillRectangle(c.rect, *c.brush);
        figure->fillGeometry(*rectanglePath(c.rect), *c.brush);
        for (Target* t : {filled.get(), figure.get()}) {
            t->setTransform(Matrix::translation(0, 0));
            if (clipped)
                t->popAxisAlignedClip();
            ASSERT_EQ(t->endDraw(), ResultOk);
        }
        int worst = 0;
        for (int i = 0; i < filled->stride() * filled->height(); ++i)
            worst = std::max(worst, std::abs(filled->bits()[i] - figure->bits()[i]));
        EXPECT_LE(worst, c.tolerance);
    }
}

// Laid-out texts are kept per format: a change of the format's alignment,
// wrapping or trimming draws the text anew, as a fresh format would.
TEST_F(Draw, AFormatChangedAfterDrawingDrawsLikeAFreshFormat)
{
    const wchar_t* text = L"ラベル label text";
    const Rect box{2, 2, 62, 40}; // narrower than the text
    SolidColorBrush ink({1, 1, 1, 1});
    auto draw = [&](const TextFormat& format) {
        auto target = Target::createPicture(160, 42);
        target->beginDraw();
        target->drawText(text, std::wcslen(text), format, box, ink, true);
        EXPECT_EQ(target->endDraw(), ResultOk);
        return std::vector<uint8_t>(target->bits(), target->bits() + target->stride() * target->height());
    };
    TextFormat format(L"DejaVu Sans", 14);
    const std::vector<uint8_t> first = draw(format);
    EXPECT_EQ(draw(format), first); // drawn again from the kept layout
    struct Change {
        const char* name;
        void (*apply)(TextFormat&);
    } changes[] = {
        {"alignment", [](TextFormat& f) { f.setTextAlignment(2); }},
        {"paragraph alignment", [](TextFormat& f) { f.setParagraphAlignment(2); }},
        {"wrapping", [](TextFormat& f) { f.setWordWrapping(!f.wordWrapping()); }},
        {"trimming", [](TextFormat& f) { f.setEllipsisTrimming(!f.ellipsisTrimming()); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TextFormat used(L"DejaVu Sans", 14), fresh(L"DejaVu Sans", 14);
        // Narrow enough that wrapping and trimming change the picture.
        used.setWordWrapping(false);
        fresh.setWordWrapping(false);
        const std::vector<uint8_t> before = draw(used);
        change.apply(used);
        change.apply(fresh);
        const std::vector<uint8_t> after = draw(used);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, draw(fresh));
    }
}

// A text longer than everything a format keeps of its laid-out texts is laid
// out for each draw and drawn as a kept one would be.
TEST_F(Draw, ATextLongerThanTheFormatKeepsIsStillDrawn)
{
    const std::wstring huge(300000, L'x');
    TextFormat format(L"DejaVu Sans", 12);
    SolidColorBrush ink({1, 1, 1, 1});
    auto draw = [&] {
        auto target = Target::createPicture(200, 20);
        target->beginDraw();
        target->drawText(huge.c_str(), huge.size(), format, Rect{0, 0, 200, 20}, ink, true);
        EXPECT_EQ(target->endDraw(), ResultOk);
        int inked = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x)
                inked += alphaAt(*target, x, y) > 0;
        EXPECT_GT(inked, 200);
        return std::vector<uint8_t>(target->bits(), target->bits() + target->stride() * target->height());
    };
    EXPECT_EQ(draw(), draw());
}

// A shown text is laid out as far as a screen shows it, whatever it holds: a
// name of twenty million characters measures as its first row and the
// ellipsis, trimmed into a box or not; an edited text is laid out whole.
TEST_F(Draw, AShownTextIsLaidOutAsFarAsAScreenShowsIt)
{
    TextFormat format(L"DejaVu Sans Mono", 10);
    const std::wstring huge(20'000'000, L'x');
    std::wstring row(4096, L'x');
    row += L'\u2026';
    const TextLayout shownRow(row.c_str(), row.size(), format, 65536, 65536);
    const TextLayout shown(huge.c_str(), huge.size(), format, 65536, 65536);
    EXPECT_NEAR(shown.getMetrics().width, shownRow.getMetrics().width, 0.5);
    EXPECT_EQ(shown.getMetrics().lineCount, 1u);
    const std::wstring many(3'000'000, L'\n');
    EXPECT_EQ(TextLayout(many.c_str(), many.size(), format, 65536, 65536).getMetrics().lineCount, 1024u);

    TextFormat trimmed(L"DejaVu Sans Mono", 10);
    trimmed.setEllipsisTrimming(true);
    const TextLayout cut(huge.c_str(), huge.size(), trimmed, 200, 65536);
    EXPECT_LE(cut.getMetrics().width, 200.5f);
    EXPECT_GT(cut.getMetrics().width, 150.0f);

    const std::wstring edited(5000, L'x');
    const TextLayout whole(edited.c_str(), edited.size(), format, 65536, 65536, TextLayout::Use::Edited);
    const float advance = shownRow.getMetrics().width / 4097; // monospaced, the ellipsis too
    EXPECT_NEAR(whole.getMetrics().width, advance * 5000, advance * 50);
}
