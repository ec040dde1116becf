// SVG documents: paint values, element edits where the value stands, what a
// document may hold, and where its viewBox lands in the viewport.
#include "platform/draw/svg.h"
#include "platform/draw/target.h"
#include "platform/os/stop_request.h"
#include "platform/ui/application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace Platform::Draw;

namespace {
// Wraps the body in an svg root of the SVG namespace, with rootAttributes spliced into its start
// tag, so a test spells out only what it is about. A refused document fails the test with the
// parser's own error, and the caller gets null.
std::unique_ptr<SvgDocument> load(const std::string& body, const std::string& rootAttributes = "")
{
    std::string error;
    auto document = SvgDocument::parse(R"(<svg xmlns="http://www.w3.org/2000/svg" )" + rootAttributes + ">" + body +
                                           "</svg>",
                                       &error);
    EXPECT_TRUE(document) << error;
    return document;
}

// Bounds of the drawn pixels, all four inclusive: a shape from x 20 that is 30 wide ends at right
// 49. The start values are inverted so that the first pixel found sets every side; a picture
// without ink keeps right and bottom at -1 and count at 0.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long count = 0;
};

// Scans the fourth byte of each pixel, its alpha, and takes a pixel as ink from 128 up, so the
// fainter half of an antialiased edge does not widen the box. Rows are stepped by the stride,
// which need not be four times the width.
Ink inkOf(const Target& t)
{
    Ink ink;
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x)
            if (t.bits()[y * t.stride() + x * 4 + 3] > 127) {
                ink.left = std::min(ink.left, x), ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x), ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
            }
    return ink;
}
} // namespace

TEST(Svg, PaintsAreColoursOnlyInTheirColourForms)
{
    // The r, g and b of a case are 0 to 255 and compared only for the Color type. Short hex
    // doubles each digit, so #f80 is ff, 88, 00, or 255, 136, 0. 50% is 127.5 and rounds up to
    // 128, and numbers out of range are clamped: 300 becomes 255 and -5 becomes 0. A list that is
    // too short or a bracket left open refuses the whole value.
    struct Case {
        const char* text;
        bool parses;
        SvgPaintType type;
        int r, g, b;
    } cases[] = {
        {"#f80", true, SvgPaintType::Color, 255, 136, 0},
        {" #FF8000 ", true, SvgPaintType::Color, 255, 128, 0},
        {"rgb(255, 128, 0)", true, SvgPaintType::Color, 255, 128, 0},
        {"RGB( 100% ,50%,0% )", true, SvgPaintType::Color, 255, 128, 0},
        {"rgb(300,-5,0)", true, SvgPaintType::Color, 255, 0, 0},
        {"darkSlateGray", true, SvgPaintType::Color, 47, 79, 79},
        {"none", true, SvgPaintType::None, 0, 0, 0},
        {"currentColor", true, SvgPaintType::CurrentColor, 0, 0, 0},
        {"url(#gradient) red", true, SvgPaintType::Uri, 0, 0, 0},
        {"transparent", false, SvgPaintType::None, 0, 0, 0},
        {"inherit", false, SvgPaintType::None, 0, 0, 0},
        {"#ff00", false, SvgPaintType::None, 0, 0, 0},
        {"#ggg", false, SvgPaintType::None, 0, 0, 0},
        {"rgb(1,2)", false, SvgPaintType::None, 0, 0, 0},
        {"rgb(1,2,3", false, SvgPaintType::None, 0, 0, 0},
        {"url(#open", false, SvgPaintType::None, 0, 0, 0},
        {"", false, SvgPaintType::None, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SvgPaint paint;
        ASSERT_EQ(parseSvgPaint(c.text, paint), c.parses);
        // After a refusal only the return value counts; what the paint then holds is not tested.
        if (!c.parses)
            continue;
        EXPECT_EQ(paint.type, c.type);
        if (c.type == SvgPaintType::Color) {
            EXPECT_FLOAT_EQ(paint.color.r, c.r / 255.0f);
            EXPECT_FLOAT_EQ(paint.color.g, c.g / 255.0f);
            EXPECT_FLOAT_EQ(paint.color.b, c.b / 255.0f);
            // The forms in the table carry no alpha, so a parsed colour is opaque.
            EXPECT_EQ(paint.color.a, 1.0f);
        }
    }
}

TEST(Svg, ValuesAreReadAndWrittenWhereTheyStand)
{
    auto document =
        load(R"(<rect style="stroke:blue; fill : red !important;opacity:1" fill="green" width="5"/><circle/>)");
    // References into the document's own tree: what is set through them must show up when the
    // document is serialized below.
    SvgElement& rect = *document->root().children().at(0);
    SvgElement& circle = *document->root().children().at(1);
    EXPECT_TRUE(rect.isAttributeSpecified("fill"));
    EXPECT_EQ(rect.getAttribute("fill"), "red"); // the declaration wins over the attribute
    EXPECT_FALSE(circle.isAttributeSpecified("fill"));

    // The fill goes into the style declaration, because that one wins; changing only the attribute
    // would leave the element red. Hex has no place for alpha, so the 0.5 is not written.
    rect.setAttribute("fill", Color{0, 0, 1, 0.5f});
    rect.setAttribute("width", 12.5f);
    // The circle has neither a declaration nor an attribute for fill, so the value becomes a new
    // attribute.
    circle.setAttribute("fill", Color{1, 1, 1, 1});
    // Only the value itself is replaced: the odd spacing, the !important and the neighbouring
    // declarations stay as they were.
    EXPECT_EQ(rect.getAttribute("style"), "stroke:blue; fill : #0000ff !important;opacity:1");
    EXPECT_EQ(rect.getAttribute("width"), "12.5");
    const std::string text = document->serialize();
    // The attribute that the declaration overrides keeps its old value.
    EXPECT_NE(text.find(R"(fill="green")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<circle fill="#ffffff"/>)"), std::string::npos) << text;
}

TEST(Svg, DocumentsHoldOnlyWhatIsDrawn)
{
    std::string error;
    EXPECT_FALSE(SvgDocument::parse("not xml", &error));
    EXPECT_FALSE(SvgDocument::parse(R"(<svg xmlns="http://www.w3.org/2000/svg"><g></svg>)", &error));
    EXPECT_FALSE(SvgDocument::parse(R"(<html xmlns="http://www.w3.org/1999/xhtml"/>)", &error));
    EXPECT_EQ(error, "the root element is not svg");
    // A second root element after the first is refused too.
    EXPECT_FALSE(SvgDocument::parse(R"(<svg xmlns="http://www.w3.org/2000/svg"/><svg/>)", &error));
    std::string deep;
    // Starting at 1 builds MaxDepth - 1 nested groups; with the svg root around them that is
    // exactly MaxDepth levels, the deepest that parses. The extra group further down makes one
    // level too many.
    for (size_t i = 1; i < SvgDocument::MaxDepth; ++i)
        deep = "<g>" + deep + "</g>";
    EXPECT_TRUE(load(deep));
    EXPECT_FALSE(SvgDocument::parse(R"(<svg xmlns="http://www.w3.org/2000/svg"><g>)" + deep + "</g></svg>", &error));

    // Clip paths and their kind are left out (named once), symbols become
    // definitions, other namespaces, comments and pictures of other files go,
    // text stays.
    auto document = load(R"(<!-- c --><defs><clipPath id="c"><rect/></clipPath><mask id="m"/></defs>)"
                         R"(<clipPath/><symbol id="s"><rect/></symbol><x:meta xmlns:x="urn:x"><rect/></x:meta>)"
                         R"(<text>a &amp; <![CDATA[<b>]]></text><image href="/etc/x.png"/>)"
                         R"(<image xmlns:l="http://www.w3.org/1999/xlink" l:href="data:image/png;base64,AA"/>)");
    // Two clipPath elements stand in the source but give one entry, and the names come in the
    // order they were first met.
    EXPECT_EQ(document->unsupportedElements(), (std::vector<std::string>{"clipPath", "mask"}));
    // A symbol keeps its namespace prefix when it becomes a group.
    auto prefixed = SvgDocument::parse(R"(<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:symbol id="a"/></s:svg>)");
    ASSERT_TRUE(prefixed);
    const std::string written = prefixed->serialize();
    EXPECT_NE(written.find(R"(<s:defs><s:g id="a"/></s:defs>)"), std::string::npos) << written;
    const std::string text = document->serialize();
    // The comparison begins at the root, so whatever is written before it does not matter, while
    // the final line break does. The first defs stays although both its children went, and the
    // symbol gets a defs of its own where it stood.
    EXPECT_EQ(text.substr(text.find("<svg")),
              R"(<svg xmlns="http://www.w3.org/2000/svg"><defs/><defs><g id="s"><rect/></g></defs>)"
              R"(<text>a &amp; <![CDATA[<b>]]></text>)"
              R"(<image xmlns:l="http://www.w3.org/1999/xlink" l:href="data:image/png;base64,AA"/></svg>)"
              "\n");
}

TEST(Svg, TheViewBoxIsPlacedByItsAspectRule)
{
    // Placements are for a viewport of 200 x 100. For a 50 x 50 box the scales are 4 across and 2
    // down: meet takes 2, giving 100 x 100, centred from x 50 to 150, while slice takes 4, giving
    // 200 x 200, which runs past the bottom. A zero width gives an empty placement; a negative
    // width or a missing number counts as no viewBox, so the whole viewport is used.
    struct Case {
        const char* root;
        Rect placement;
    } cases[] = {
        {R"(width="10" height="10")", {0, 0, 200, 100}},
        {R"(viewBox="0 0 50 50")", {50, 0, 150, 100}},
        {R"(viewBox="0,0,50,50" preserveAspectRatio="xMinYMax")", {0, 0, 100, 100}},
        {R"(viewBox="0 0 50 50" preserveAspectRatio="xMaxYMid meet")", {100, 0, 200, 100}},
        {R"(viewBox="0 0 50 50" preserveAspectRatio="xMidYMin slice")", {0, 0, 200, 200}},
        {R"(viewBox="0 0 50 50" preserveAspectRatio="defer none")", {0, 0, 200, 100}},
        {R"(viewBox="0 0 0 50")", {0, 0, 0, 0}},
        {R"(viewBox="0 0 -1 50")", {0, 0, 200, 100}},
        {R"(viewBox="0 0 50")", {0, 0, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        auto document = load("", c.root);
        document->setViewportSize(200, 100);
        const Rect r = document->viewBoxPlacement();
        EXPECT_FLOAT_EQ(r.left, c.placement.left);
        EXPECT_FLOAT_EQ(r.top, c.placement.top);
        EXPECT_FLOAT_EQ(r.right, c.placement.right);
        EXPECT_FLOAT_EQ(r.bottom, c.placement.bottom);
    }
}

TEST(Svg, DrawingFillsTheViewportAndLeavesClipsOut)
{
    Platform::Ui::initializeApplication();
    // The expected ink is left, top, right, bottom, then the pixel count. The count shows what the
    // box cannot: the two uses of the symbol span 5 to 199 but fill only 2 x 100 pixels. Bodies
    // that contain a bracket followed by a quote need the X delimiter, since that pair would end a
    // plain raw string.
    struct Case {
        const char* root;
        const char* body;
        Ink ink;
    } cases[] = {
        // The root is laid out at the viewport size whatever it says; user units stay pixels.
        {R"(width="10" height="10")", R"(<rect x="20" y="10" width="30" height="20"/>)", {20, 10, 49, 29, 600}},
        {R"(width="100%" height="1em")", R"(<rect x="150" width="50" height="100"/>)", {150, 0, 199, 99, 5000}},
        // A square viewBox in a wide viewport: centred, scaled by 2.
        {R"(viewBox="0 0 50 50")", R"(<rect width="50" height="50"/>)", {50, 0, 149, 99, 10000}},
        // Without its clip the rectangle is whole; the clip's own shape is not drawn.
        {"", R"(<clipPath id="c"><rect x="150" width="50" height="100"/></clipPath>)"
             R"X(<rect clip-path="url(#c)" width="100" height="100"/>)X",
         {0, 0, 99, 99, 10000}},
        {"", R"(<symbol id="s"><rect width="10" height="10"/></symbol><use href="#s" x="5" y="5"/>)"
             R"(<use xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="#s" x="190" y="90"/>)",
         {5, 5, 199, 99, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto document = load(c.body, c.root);
        document->setViewportSize(200, 100);
        auto target = Target::createPicture(200, 100);
        target->beginDraw();
        target->drawSvgDocument(*document);
        // Ends the test on failure, since the pixels are read right after.
        ASSERT_EQ(target->endDraw(), ResultOk);
        const Ink ink = inkOf(*target);
        EXPECT_EQ(ink.left, c.ink.left);
        EXPECT_EQ(ink.top, c.ink.top);
        EXPECT_EQ(ink.right, c.ink.right);
        EXPECT_EQ(ink.bottom, c.ink.bottom);
        EXPECT_EQ(ink.count, c.ink.count);
    }
}

// A document drawn in bands is the picture one whole draw gives, whatever
// the band's rows, and a drawing stopped between two bands goes on in a later
// draw to the same picture: rows drawn by a first draw of the top, then the
// rest from there. A stop asked before a band draws nothing more.
TEST(Svg, DrawingInBandsGivesTheWholePictureAndGoesOnWhereItStopped)
{
    Platform::Ui::initializeApplication();
    constexpr int Width = 160, Height = 120;
    // In the last body 40% must mean row 48 of 120 however few rows a band has. The nested
    // viewport falls back to the full 160 x 120, so its box of 10 is scaled by 16.
    const char* bodies[] = {
        // Overlapping half-transparent shapes across band edges.
        R"(<polygon points="10,5 150,40 20,115" fill="#3080ff" fill-opacity="0.5"/>)"
        R"(<circle cx="80" cy="60" r="45" fill="red" opacity="0.6"/><ellipse cx="40" cy="90" rx="30" ry="9"/>)",
        // A gradient, a stroke, a transform and text.
        R"(<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fff"/>)"
        R"(<stop offset="1" stop-color="#08f"/></linearGradient></defs><rect x="5" y="5" width="150" height="110")"
        R"X( fill="url(#g)" stroke="black" stroke-width="3" transform="rotate(7 80 60)"/>)X"
        R"(<text x="20" y="64" font-size="23">Aa 漢字</text>)",
        // Lengths in percent and a nested viewport of no size of its own,
        // whose box is sliced: sized by the whole picture, never by a band.
        R"(<rect y="40%" width="50%" height="10%" fill="blue"/><svg x="30" y="10" viewBox="0 0 10 10")"
        R"( preserveAspectRatio="xMidYMid slice"><circle cx="5" cy="5" r="5" fill="red"/></svg>)",
    };
    // The reference picture, copied out because the target goes when the lambda returns. The copy
    // is Height times the stride, so it can equal the band buffers only if the stride is Width *
    // 4.
    const auto whole = [&](const SvgDocument& document) {
        auto target = Target::createPicture(Width, Height);
        target->beginDraw();
        target->drawSvgDocument(document);
        EXPECT_EQ(target->endDraw(), ResultOk);
        return std::vector<uint8_t>(target->bits(), target->bits() + size_t(Height) * size_t(target->stride()));
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        auto document = load(body, R"(viewBox="0 0 160 120")");
        document->setViewportSize(Width, Height);
        const std::vector<uint8_t> expected = whole(*document);
        // Prepared once and used for all the draws below, so no draw may leave anything behind
        // that changes the next.
        auto drawing = SvgDrawing::prepare(*document);
        ASSERT_TRUE(drawing);
        // 1 puts an edge at every row, 7 leaves a last band of a single row (17 x 7 = 119), and 64
        // splits into 64 and 56.
        for (int bandRows : {1, 7, 64, 0}) {
            SCOPED_TRACE(bandRows);
            std::vector<uint8_t> bits(size_t(Width) * Height * 4, 0);
            // The result is the row the drawing reached, which is Height when it is complete.
            EXPECT_EQ(drawing->draw(bits.data(), Width * 4, Width, Height, 0, bandRows), Height);
            EXPECT_TRUE(bits == expected) << "the bands differ from a whole draw";
        }
        // Neither row is a multiple of the band's 8, so the last band before the stop is cut
        // short: 13 is 8 and 5. The second draw then has its edges at other rows, 21 and 29 for
        // instance. A row drawn twice would show in the half-transparent shapes.
        for (int stoppedAt : {13, 60}) {
            SCOPED_TRACE(stoppedAt);
            std::vector<uint8_t> bits(size_t(Width) * Height * 4, 0);
            ASSERT_EQ(drawing->draw(bits.data(), Width * 4, Width, Height, 0, 8, stoppedAt), std::min(stoppedAt, Height));
            ASSERT_EQ(drawing->draw(bits.data(), Width * 4, Width, Height, stoppedAt, 8), Height);
            EXPECT_TRUE(bits == expected) << "the drawing did not go on where it stopped";
        }
        // The bands are drawn on the toolkit's pool as the caller's own work:
        // a stop of the caller's kind stops them, one of another kind does not.
        using Platform::Os::StopScope;
        using Platform::Os::WorkKind;
        struct Stop {
            WorkKind work;
            StopScope scope;
            bool stops;
        };
        // Each case pairs the kind of work the caller does with the scope of the stop asked, and
        // says whether that stop reaches it.
        for (const Stop stop : {Stop{WorkKind::Other, StopScope::Everything, true},
                                Stop{WorkKind::GivesWay, StopScope::GivingWay, true},
                                Stop{WorkKind::Other, StopScope::GivingWay, false},
                                Stop{WorkKind::MustFinish, StopScope::AllButFinishing, false}}) {
            SCOPED_TRACE(int(stop.work) * 10 + int(stop.scope));
            std::vector<uint8_t> bits(size_t(Width) * Height * 4, 0);
            // Both are named objects so that they last through the draw below; temporaries would
            // be gone before it began.
            const Platform::Os::WorkScope work(stop.work);
            const Platform::Os::StopRequest asked(stop.scope);
            // Starting at 30 instead of 0 shows that a stopped draw hands back its own first row,
            // from which a later draw can go on.
            EXPECT_EQ(drawing->draw(bits.data(), Width * 4, Width, Height, 30, 8), stop.stops ? 30 : Height);
            // A stopped draw leaves the buffer all zero. One that ran must have left ink, which
            // each body has below row 30.
            EXPECT_EQ(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; }), stop.stops);
        }
    }
}
