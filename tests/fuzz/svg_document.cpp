// SVG figure files: the document reader on any bytes; then what drawing a
// figure does to a document (the monochrome test, recolouring, sizing), the
// text written back, which must read again, and the drawing into a picture,
// whole and in bands that stop and go on.
#include "core/color.h"
#include "media/svg_document.h"
#include "platform/draw/svg.h"
#include "platform/draw/target.h"
#include "tests/fuzz/fuzz_services.h"
#include "tests/fuzz/fuzz_target.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int Width = 48, Height = 32;

std::vector<uint8_t> draw(const Platform::Draw::SvgDocument& document)
{
    auto target = Platform::Draw::Target::createPicture(Width, Height);
    target->beginDraw();
    target->drawSvgDocument(document);
    target->endDraw();
    std::vector<uint8_t> bits(size_t(Width) * Height * 4);
    for (int y = 0; y < Height; ++y)
        std::memcpy(bits.data() + size_t(y) * Width * 4, target->bits() + size_t(y) * size_t(target->stride()),
                    size_t(Width) * 4);
    return bits;
}

size_t countElements(const Platform::Draw::SvgElement& element)
{
    size_t n = 1;
    for (const auto& child : element.children())
        n += countElements(*child);
    return n;
}
} // namespace

FUZZ_TARGET(svg_document)
{
    Fuzz::startServices<>([] {
        // The toolkit and its fonts, as drawing text first makes them.
        Platform::Ui::initializeApplication();
        auto text = Platform::Draw::SvgDocument::parse(
            R"(<svg xmlns="http://www.w3.org/2000/svg"><text y="20">a</text></svg>)");
        draw(*text);
    });
    Fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    std::string error;
    auto document = Platform::Draw::SvgDocument::parse(in.restText(), &error);
    if (!document)
        return;
    Platform::Draw::SvgElement& root = document->root();
    if (root.name() != "svg")
        Fuzz::fail("the root is not svg");
    bool seen = false;
    ColorF remembered{0, 0, 0, 0};
    const bool monochrome = Media::SvgDocument::checkMonochrome(root, seen, remembered);
    if (!seen)
        root.setAttribute("fill", Platform::Draw::Color{1, 1, 1, 1});
    if (monochrome)
        Media::SvgDocument::setColor(root, ColorF{0.2f, 0.4f, 0.6f, 1});
    if (flags & 1) {
        root.setAttribute("width", 48.0f);
        root.setAttribute("height", 32.0f);
    }
    document->setViewportSize(48, 32);
    const Platform::Draw::Rect box = document->viewBoxPlacement();
    if (!(box.left <= box.right && box.top <= box.bottom))
        Fuzz::fail("the viewBox lands inside out");

    // What is written back is a document of the same elements.
    const std::string text = document->serialize(flags & 2);
    auto again = Platform::Draw::SvgDocument::parse(text, &error);
    if (!again)
        Fuzz::fail("the written document does not read again: " + error);
    if (countElements(again->root()) != countElements(root))
        Fuzz::fail("the written document lost or gained elements");

    if (!(flags & 4))
        return;
    // Drawn in bands, stopped part-way and gone on with, the document is
    // the picture one whole draw gives (a seam would differ by far more than
    // the rounding of a row's place).
    const std::vector<uint8_t> whole = draw(*document);
    auto drawing = Platform::Draw::SvgDrawing::prepare(*document);
    if (!drawing)
        return;
    const int bandRows = 1 + (flags >> 3) % 8, stoppedAt = (flags >> 3) % Height;
    std::vector<uint8_t> bands(size_t(Width) * Height * 4, 0);
    if (drawing->draw(bands.data(), Width * 4, Width, Height, 0, bandRows, stoppedAt) != stoppedAt ||
        drawing->draw(bands.data(), Width * 4, Width, Height, stoppedAt, bandRows) != Height)
        Fuzz::fail("a drawing in bands did not draw every row");
    for (size_t i = 0; i < whole.size(); ++i)
        if (std::abs(int(whole[i]) - int(bands[i])) > 2)
            Fuzz::fail("the bands differ from a whole draw at byte " + std::to_string(i) + " (" + std::to_string(whole[i]) + " whole, " + std::to_string(bands[i]) + " in bands of " + std::to_string(bandRows) + " rows, stopped at row " + std::to_string(stoppedAt) + ")");
}
