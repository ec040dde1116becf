/*
 * Turns SVG text into an element tree that can be edited and written back, and draws it through
 * Qt's SVG renderer. Parsing drops or rewrites some elements on the way in, and attribute access
 * treats the style attribute and plain attributes as one set of values. The renderer never sees
 * the tree itself: the document is serialized with the viewport size on its root and the renderer
 * loads that text. The viewport size should therefore be set before a drawing is prepared. A
 * prepared drawing is independent of the document and paints in bands of rows, so a stopped draw
 * can be taken up again.
 */
#include "platform/draw/svg.h"

#include "platform/draw/private_qt.h"
#include "platform/os/stop_request.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Platform::Draw {

namespace {

constexpr std::string_view SvgNamespace = "http://www.w3.org/2000/svg";

// Elements outside the static SVG Tiny 1.2 features that the drawing library
// would draw as if they were plain groups; they are left out with a warning.
constexpr std::string_view LeftOutElements[] = {"clipPath", "mask", "marker", "pattern", "filter"};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The result views the caller's characters and copies nothing, so the text behind it must outlive
// it.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

Color fromBytes(int r, int g, int b)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
}

// Writes out only on success; a wrong length or a character that is no hex digit leaves it
// untouched.
bool parseHexColor(std::string_view digits, Color& out)
{
    if (digits.size() != 3 && digits.size() != 6)
        return false;
    int v[6];
    for (size_t i = 0; i < digits.size(); ++i)
        if ((v[i] = hexDigit(digits[i])) < 0)
            return false;
    // A short digit stands for itself doubled, and d * 16 + d is d * 17: "1af" gives 17, 170 and
    // 255, the same as "11aaff".
    if (digits.size() == 3)
        out = fromBytes(v[0] * 17, v[1] * 17, v[2] * 17);
    else
        out = fromBytes(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
    return true;
}

// "rgb(" already removed: three numbers or percentages, comma separated, then ")".
bool parseRgbFunction(std::string_view rest, Color& out)
{
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        rest = trim(rest);
        double value = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        // from_chars also reads "inf" and "nan", which the finite check turns away. It skips no
        // leading space and takes no plus sign, hence the trim before each number.
        if (ec != std::errc() || !std::isfinite(value))
            return false;
        rest.remove_prefix(static_cast<size_t>(end - rest.data()));
        // Each component is scaled by itself, so numbers and percentages may be mixed. "50%"
        // becomes 127.5 and rounds to 128.
        if (!rest.empty() && rest.front() == '%') {
            value = value * 255.0 / 100.0;
            rest.remove_prefix(1);
        }
        // Clamping comes before rounding so that a huge number still fits an int: 300 becomes 255
        // and -5 becomes 0.
        bytes[i] = static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0)));
        rest = trim(rest);
        // The first two numbers must be followed by a comma and the third by the closing bracket;
        // after that only white space may remain.
        const char separator = i < 2 ? ',' : ')';
        if (rest.empty() || rest.front() != separator)
            return false;
        rest.remove_prefix(1);
    }
    if (!trim(rest).empty())
        return false;
    out = fromBytes(bytes[0], bytes[1], bytes[2]);
    return true;
}

bool parseColorName(std::string_view name, Color& out)
{
    // "transparent" is refused because the colours made here are always opaque, so it would come
    // out as a solid colour.
    if (name.empty() || name.size() > 32 || equalsNoCase(name, "transparent"))
        return false;
    // Letters only: QColor also understands "#" forms, which must not get in by way of a name.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    // The toolkit's colour names are the SVG colour keywords (and "transparent").
    const QColor color(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    if (!color.isValid())
        return false;
    out = fromBytes(color.red(), color.green(), color.blue());
    return true;
}

// Gives the shortest text that reads back as the same float, with a point as decimal sign in any
// locale: 0.5 becomes "0.5" and 100 becomes "100".
std::string formatFloat(float value)
{
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof(text), value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

// Numbers separated by spaces and/or one comma.
std::vector<double> parseNumberList(std::string_view text)
{
    // One bad number empties the whole list, so callers see either all the numbers or none. A
    // separator is not required where a sign starts the next number: "10-5" gives 10 and -5.
    std::vector<double> out;
    text = trim(text);
    while (!text.empty()) {
        double value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || !std::isfinite(value))
            return {};
        out.push_back(value);
        text.remove_prefix(static_cast<size_t>(end - text.data()));
        text = trim(text);
        if (!text.empty() && text.front() == ',')
            text = trim(text.substr(1));
    }
    return out;
}

// An image element whose picture is inside the document (a "data:" address).
bool isEmbedded(const QXmlStreamAttributes& attributes)
{
    // name() is the part after the prefix, so both "href" and "xlink:href" match; the first one
    // found decides.
    for (const QXmlStreamAttribute& attribute : attributes)
        if (attribute.name() == QLatin1String("href"))
            return attribute.value().trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
    return false;
}

std::string toStd(QStringView s)
{
    return s.toString().toStdString();
}

QString toQ(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace

// The first characters choose the form: "#", then "rgb(" in any case, and everything else is tried
// as a colour name. On failure out keeps its old value.
bool parseSvgColor(std::string_view text, Color& out)
{
    text = trim(text);
    if (!text.empty() && text.front() == '#')
        return parseHexColor(text.substr(1), out);
    if (startsWithNoCase(text, "rgb("))
        return parseRgbFunction(text.substr(4), out);
    return parseColorName(text, out);
}

// The keywords and "url(" are matched with exact case, unlike colour names. Text that is none of
// them must be a colour, or the call fails and out is left alone.
bool parseSvgPaint(std::string_view text, SvgPaint& out)
{
    text = trim(text);
    if (text == "none") {
        out = {SvgPaintType::None, {}};
        return true;
    }
    if (text == "currentColor") {
        out = {SvgPaintType::CurrentColor, {}};
        return true;
    }
    // Only the presence of a closing bracket is checked. Neither the address nor a fallback colour
    // after it is kept in out; the full text stays with the attribute.
    if (text.substr(0, 4) == "url(") {
        if (text.find(')') == std::string_view::npos)
            return false;
        out = {SvgPaintType::Uri, {}};
        return true;
    }
    Color color;
    if (!parseSvgColor(text, color))
        return false;
    out = {SvgPaintType::Color, color};
    return true;
}

// ---- elements

SvgElement::SvgElement(std::string qualifiedName) : qualifiedName_(std::move(qualifiedName))
{
    // name_ is the part after the first colon, so "svg:rect" has the name "rect"; without a colon
    // both names are equal.
    const size_t colon = qualifiedName_.find(':');
    name_ = colon == std::string::npos ? qualifiedName_ : qualifiedName_.substr(colon + 1);
}

SvgElement::~SvgElement() = default;

// Keys are compared exactly and with their prefix, so "xlink:href" is not found as "href". The
// pointer leads into the element's own storage, so the value can be changed in place.
std::string* SvgElement::findAttribute(std::string_view name)
{
    for (auto& [key, value] : attributes_)
        if (key == name)
            return &value;
    return nullptr;
}

// The non-const overload changes nothing itself, so the search is shared by casting const away for
// the call; the result is const again.
const std::string* SvgElement::findAttribute(std::string_view name) const
{
    return const_cast<SvgElement*>(this)->findAttribute(name);
}

// Finds a property in the style attribute and gives its value as offsets into that string, so
// callers can read or replace just that part. For "fill: red ; stroke:blue" and "fill" the offsets
// are 6 and 9, which enclose "red". When the property is missing, begin and end are not set.
bool SvgElement::findStyleValue(std::string_view name, size_t& begin, size_t& end) const
{
    const std::string* style = findAttribute("style");
    if (!style)
        return false;
    bool found = false;
    size_t at = 0;
    // The last declaration may lack its semicolon; stop is then the string's length and the next
    // at lies one past it, which ends the loop. When at equals the length the declaration is
    // empty, has no colon and is passed over.
    while (at <= style->size()) {
        size_t stop = style->find(';', at);
        if (stop == std::string::npos)
            stop = style->size();
        const std::string_view declaration(style->data() + at, stop - at);
        const size_t colon = declaration.find(':');
        if (colon != std::string_view::npos && equalsNoCase(trim(declaration.substr(0, colon)), name)) {
            std::string_view value = declaration.substr(colon + 1);
            // Trim inside the declaration, leaving "!important" out of the value.
            size_t first = 0, last = value.size();
            while (first < last && isSpace(value[first]))
                ++first;
            while (last > first && isSpace(value[last - 1]))
                --last;
            const std::string_view important = "!important";
            // Leaving the mark outside the offsets gives readers "red" for "red !important", and a
            // replaced value keeps its priority.
            if (last - first >= important.size() &&
                equalsNoCase(value.substr(last - important.size(), important.size()), important)) {
                last -= important.size();
                while (last > first && isSpace(value[last - 1]))
                    --last;
            }
            const size_t valueStart = at + colon + 1;
            begin = valueStart + first;
            end = valueStart + last;
            found = true; // the last declaration of a property wins
        }
        at = stop + 1;
    }
    return found;
}

// True also for an attribute that is present but empty, which getAttribute cannot tell from a
// missing one.
bool SvgElement::isAttributeSpecified(std::string_view name) const
{
    size_t begin, end;
    return findAttribute(name) || findStyleValue(name, begin, end);
}

// A style declaration wins over the attribute of the same name, as in CSS. A missing value comes
// back as an empty string.
std::string SvgElement::getAttribute(std::string_view name) const
{
    size_t begin, end;
    if (findStyleValue(name, begin, end))
        return findAttribute("style")->substr(begin, end - begin);
    const std::string* value = findAttribute(name);
    return value ? *value : std::string();
}

// Writes to the place getAttribute reads from, since a plain attribute would stay hidden behind a
// style declaration. With style "fill:red;stroke:blue", setting fill to "#00ff00" gives
// "fill:#00ff00;stroke:blue". A property found in neither place becomes a new plain attribute.
void SvgElement::setAttribute(std::string_view name, std::string_view value)
{
    size_t begin, end;
    if (findStyleValue(name, begin, end)) {
        findAttribute("style")->replace(begin, end - begin, value);
        return;
    }
    if (std::string* existing = findAttribute(name))
        *existing = value;
    else
        attributes_.emplace_back(std::string(name), std::string(value));
}

void SvgElement::setAttribute(std::string_view name, float value)
{
    // The temporary string lives until the end of this statement, so the view stays valid
    // throughout the call.
    setAttribute(name, std::string_view(formatFloat(value)));
}

void SvgElement::setAttribute(std::string_view name, const Color& color)
{
    // Clamping keeps each channel to two hex digits, so "#", six digits and the terminator exactly
    // fill the eight characters. A channel of 0.5 becomes 128, written "80". Alpha is not written.
    auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    char text[8];
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", byte(color.r), byte(color.g), byte(color.b));
    setAttribute(name, std::string_view(text));
}

// The child is owned by children_, while content_ notes its index and so keeps its place among the
// text pieces. The index must be taken before the child is added. The returned reference outlasts
// later appends because the element itself does not move.
SvgElement& SvgElement::appendChild(std::unique_ptr<SvgElement> child)
{
    Content entry;
    entry.child = children_.size();
    content_.push_back(std::move(entry));
    children_.push_back(std::move(child));
    return *children_.back();
}

// ---- documents

SvgDocument::~SvgDocument() = default;

// Builds the tree in one pass over the reader's tokens. On failure the result is null, the partly
// built tree is discarded and error, when given, receives the reason.
std::unique_ptr<SvgDocument> SvgDocument::parse(std::string_view text, std::string* error)
{
    auto fail = [error](std::string reason) {
        if (error)
            *error = std::move(reason);
        return std::unique_ptr<SvgDocument>();
    };
    std::unique_ptr<SvgDocument> document(new SvgDocument());
    // The reader works on the caller's characters without a copy, so text must stay alive during
    // the call. Names and values are copied into the tree, which does not depend on text
    // afterwards.
    QXmlStreamReader reader(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    std::vector<SvgElement*> open;   // elements of the tree being filled, innermost last
    std::vector<int> levels;         // tree levels each open source element added (a symbol adds two)
    size_t leftOutDepth = 0;         // > 0 inside an element that is left out
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Left-out elements count towards the depth as well. The limit also bounds the
            // recursion in writeElement, where one source level makes at most two tree levels.
            if (levels.size() + leftOutDepth >= MaxDepth)
                return fail("elements nest deeper than " + std::to_string(MaxDepth));
            // Inside a left-out element only the depth is tracked, so that its own end tag can be
            // told from those of its descendants.
            if (leftOutDepth) {
                ++leftOutDepth;
                break;
            }
            const std::string uri = toStd(reader.namespaceUri());
            const std::string local = toStd(reader.name());
            // Files without any namespace declaration are accepted as SVG.
            const bool svg = uri.empty() || uri == SvgNamespace;
            if (!document->root_ && (!svg || local != "svg"))
                return fail("the root element is not svg");
            if (document->root_ && open.empty())
                return fail("more than one root element"); // the reader reports this too
            // Elements of foreign namespaces, such as editor data, go with all their content and
            // are not reported as unsupported.
            if (!svg) {
                leftOutDepth = 1;
                break;
            }
            if (std::find(std::begin(LeftOutElements), std::end(LeftOutElements), local) !=
                std::end(LeftOutElements)) {
                // Each name is noted once, however often the element occurs.
                if (std::find(document->unsupported_.begin(), document->unsupported_.end(), local) ==
                    document->unsupported_.end())
                    document->unsupported_.push_back(local);
                leftOutDepth = 1;
                break;
            }
            if (local == "image" && !isEmbedded(reader.attributes())) {
                leftOutDepth = 1; // pictures come from the file itself, never from other files
                break;
            }
            // A symbol becomes a group of the same namespace prefix.
            const std::string prefix = reader.prefix().isEmpty() ? std::string() : toStd(reader.prefix()) + ":";
            auto element =
                std::make_unique<SvgElement>(local == "symbol" ? prefix + "g" : toStd(reader.qualifiedName()));
            // The reader reports namespace declarations apart from the attributes. They are stored
            // as ordinary attributes so that serialize writes them back and prefixes such as
            // "xlink" still resolve.
            for (const QXmlStreamNamespaceDeclaration& ns : reader.namespaceDeclarations()) {
                std::string key = ns.prefix().isEmpty() ? std::string("xmlns") : "xmlns:" + toStd(ns.prefix());
                element->attributes_.emplace_back(std::move(key), toStd(ns.namespaceUri()));
            }
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element->attributes_.emplace_back(toStd(attribute.qualifiedName()), toStd(attribute.value()));
            int added = 1;
            // The open list holds plain pointers; ownership lies with root_ or with the parent's
            // children.
            if (!document->root_) {
                document->root_ = std::move(element);
                open.push_back(document->root_.get());
            } else if (local == "symbol") {
                // Never drawn in place: a group inside the definitions, which uses still reach.
                SvgElement& defs = open.back()->appendChild(std::make_unique<SvgElement>(prefix + "defs"));
                open.push_back(&defs);
                // For svg, symbol, path, open holds svg, defs, g and path while levels holds 1, 2
                // and 1, so the end of the symbol takes both defs and g off.
                open.push_back(&defs.appendChild(std::move(element)));
                added = 2;
            } else {
                open.push_back(&open.back()->appendChild(std::move(element)));
            }
            levels.push_back(added);
            break;
        }
        // The end tag of the left-out element itself brings the depth from 1 to 0, and the tree is
        // filled again from the next token on.
        case QXmlStreamReader::EndElement:
            if (leftOutDepth) {
                --leftOutDepth;
                break;
            }
            if (!levels.empty()) {
                open.resize(open.size() - static_cast<size_t>(levels.back()));
                levels.pop_back();
            }
            break;
        case QXmlStreamReader::Characters:
            // Text is kept with its white space, in its place between the children; text outside
            // the root is dropped.
            if (!leftOutDepth && !open.empty()) {
                SvgElement::Content entry;
                entry.isText = true;
                entry.cdata = reader.isCDATA();
                entry.text = toStd(reader.text());
                open.back()->content_.push_back(std::move(entry));
            }
            break;
        default:
            break; // declarations, comments, processing instructions, unresolved entities
        }
    }
    // The loop also ends at a syntax error or a cut-off file, so a tree may exist here that must
    // not be returned.
    if (reader.hasError())
        return fail(reader.errorString().toStdString() + " (line " + std::to_string(reader.lineNumber()) + ")");
    if (!document->root_)
        return fail("no root element");
    return document;
}

void SvgDocument::setViewportSize(float width, float height)
{
    viewportWidth_ = width;
    viewportHeight_ = height;
}

// Gives the rectangle, in viewport pixels, that the viewBox is scaled into. For a 200 x 100
// viewport and viewBox "0 0 50 50" the scales are 4 and 2. The default fits with 2 and gives {50,
// 0, 150, 100}; "slice" covers with 4 and gives {0, -50, 200, 150}, which overflows the viewport.
Rect SvgDocument::viewBoxPlacement() const
{
    const float vw = viewportWidth_, vh = viewportHeight_;
    const Rect whole{0, 0, vw, vh};
    const std::vector<double> box = parseNumberList(root_->getAttribute("viewBox"));
    if (box.size() != 4 || box[2] < 0 || box[3] < 0)
        return whole; // no usable viewBox: user units are pixels
    if (box[2] == 0 || box[3] == 0)
        return {0, 0, 0, 0}; // an empty viewBox turns drawing off
    const std::string aspectText = root_->getAttribute("preserveAspectRatio");
    std::string_view aspect = trim(aspectText);
    if (aspect.substr(0, 5) == "defer")
        aspect = trim(aspect.substr(5));
    // Without a space the whole text is the alignment and the picture is fitted. A missing
    // attribute leaves an empty alignment, which ends up centred.
    const size_t space = aspect.find_first_of(" \t\r\n");
    const std::string_view align = aspect.substr(0, space);
    const bool slice = space != std::string_view::npos && trim(aspect.substr(space)) == "slice";
    if (align == "none")
        return whole;
    const double sx = vw / box[2], sy = vh / box[3];
    const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    const double w = box[2] * s, h = box[3] * s;
    // Alignment: xMin / xMid / xMax and yMin / yMid / yMax; anything else is xMidYMid.
    double fx = 0.5, fy = 0.5;
    // "xMidYMin" splits into "Mid" at 1 and "Min" at 5, giving 0.5 and 0. The length check keeps
    // the fixed positions inside the text.
    if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
        const std::string_view x = align.substr(1, 3), y = align.substr(5, 3);
        fx = x == "Min" ? 0.0 : x == "Max" ? 1.0 : 0.5;
        fy = y == "Min" ? 0.0 : y == "Max" ? 1.0 : 0.5;
    }
    // The factor shares out the free space; when slicing, that space is negative and the edge
    // moves outside the viewport.
    const double left = (vw - w) * fx, top = (vh - h) * fy;
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + w),
            static_cast<float>(top + h)};
}

namespace {
void writeElement(QXmlStreamWriter& writer, const SvgElement& element, const std::string* width,
                  const std::string* height);
}

// With sizedToViewport the root's width and height are replaced in the output by the viewport's
// numbers; the tree is unchanged.
std::string SvgDocument::serialize(bool sizedToViewport) const
{
    QByteArray bytes;
    {
        // The block ends the writer's life before bytes is read.
        QXmlStreamWriter writer(&bytes);
        writer.writeStartDocument();
        const std::string width = formatFloat(viewportWidth_), height = formatFloat(viewportHeight_);
        writeElement(writer, *root_, sizedToViewport ? &width : nullptr, sizedToViewport ? &height : nullptr);
        writer.writeEndDocument();
    }
    return bytes.toStdString();
}

namespace {
// Writes an element and, by recursion, its content. Names go out with the prefixes they were read
// with, relying on the stored xmlns attributes, and the writer escapes special characters. The
// sizes are null for children, so only the root's are replaced.
void writeElement(QXmlStreamWriter& writer, const SvgElement& element, const std::string* width,
                  const std::string* height)
{
    writer.writeStartElement(toQ(element.qualifiedName()));
    bool wroteWidth = false, wroteHeight = false;
    for (const auto& [key, value] : element.attributes()) {
        if (width && key == "width") {
            writer.writeAttribute(QStringLiteral("width"), toQ(*width));
            wroteWidth = true;
        } else if (height && key == "height") {
            writer.writeAttribute(QStringLiteral("height"), toQ(*height));
            wroteHeight = true;
        } else {
            writer.writeAttribute(toQ(key), toQ(value));
        }
    }
    // A root that had no width or height of its own still gets one.
    if (width && !wroteWidth)
        writer.writeAttribute(QStringLiteral("width"), toQ(*width));
    if (height && !wroteHeight)
        writer.writeAttribute(QStringLiteral("height"), toQ(*height));
    for (const SvgElement::Content& entry : element.content()) {
        if (!entry.isText)
            writeElement(writer, *element.children()[entry.child], nullptr, nullptr);
        else if (entry.cdata)
            writer.writeCDATA(toQ(entry.text));
        else
            writer.writeCharacters(toQ(entry.text));
    }
    writer.writeEndElement();
}
} // namespace

// Loads the same text that prepare uses into a renderer of its own and throws it away, so each
// call costs a full serialize and load.
bool SvgDocument::isDrawable() const
{
    QSvgRenderer renderer;
    return renderer.load(QByteArray::fromStdString(serialize(true))) && renderer.isValid();
}

// State fixed by prepare. box can be larger than viewport when the viewBox is sliced, which is why
// both are kept.
struct SvgDrawing::Impl {
    QSvgRenderer renderer;
    QRectF box;         // where the viewBox lands
    QRectF viewport;    // what is drawn at all
    bool empty = false; // an empty viewBox draws nothing
};

SvgDrawing::SvgDrawing() : impl_(std::make_unique<Impl>()) {}

SvgDrawing::~SvgDrawing() = default;

// Takes a snapshot: later changes to the document or its viewport do not reach the drawing. Null
// when the renderer rejects the text.
std::unique_ptr<SvgDrawing> SvgDrawing::prepare(const SvgDocument& document)
{
    std::unique_ptr<SvgDrawing> drawing(new SvgDrawing());
    Impl& d = *drawing->impl_;
    if (!d.renderer.load(QByteArray::fromStdString(document.serialize(true))) || !d.renderer.isValid())
        return nullptr;
    const Rect box = document.viewBoxPlacement();
    // A viewport without area ends up here as well, not just an empty viewBox.
    d.empty = box.right <= box.left || box.bottom <= box.top;
    d.box = QRectF(box.left, box.top, box.right - box.left, box.bottom - box.top);
    d.viewport = QRectF(0, 0, document.viewportWidth(), document.viewportHeight());
    return drawing;
}

// Paints rows fromRow up to untilRow (negative for the full height) over what the buffer already
// holds. The result is the first row not yet done: if it is below the end, the draw was stopped
// and can go on with that value as fromRow. With 1000 rows in bands of 256, a stop after two bands
// returns 512.
int SvgDrawing::draw(uint8_t* bits, int stride, int width, int height, int fromRow, int bandRows, int untilRow)
{
    Impl& d = *impl_;
    const int last = untilRow < 0 ? height : std::min(untilRow, height);
    // Arguments that leave nothing to draw count as finished, so a caller that repeats until the
    // end is reached does not loop forever.
    if (!bits || width <= 0 || height <= 0 || stride < width * 4 || fromRow >= last)
        return std::max(last, 0);
    if (d.empty)
        return last;
    fromRow = std::max(fromRow, 0);
    // About a million pixels per band, but at least 16 rows: a width of 2000 gives 524 rows, a
    // width of 100000 gives 16.
    if (bandRows <= 0)
        bandRows = std::max(16, (1 << 20) / width);
    int row = fromRow;
    const auto bands = [&] {
        // The whole picture is the device of every band, each band's rows its
        // clip: lengths in percent and what the toolkit clips to the device
        // are then those of one whole draw (a band's own picture as the device
        // gave a nested viewport or a sliced box other sizes, band by band).
        QImage picture(bits, width, height, stride, QImage::Format_ARGB32_Premultiplied);
        while (row < last) {
            // Checked between bands, so a band once begun is completed and the returned row is
            // never in the middle of one.
            if (Platform::Os::stopRequested())
                return;
            const int end = std::min(last, row + bandRows);
            QPainter painter(&picture);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                   QPainter::SmoothPixmapTransform);
            // This sets the clip and the next call narrows it; the two together leave the band's
            // part of the viewport.
            painter.setClipRect(QRect(0, row, width, end - row));
            // The viewport clips what lies outside it (a sliced viewBox overflows it).
            painter.setClipRect(d.viewport, Qt::IntersectClip);
            // The whole document is rendered for each band, with the same box, so the parts join
            // up; smaller bands react faster to a stop but repeat more work.
            d.renderer.render(&painter, d.box);
            painter.end();
            // Moved on only after the painter has ended, so row counts finished bands alone.
            row = end;
        }
    };
    // The lambda holds row and the buffer's values by reference, and row is read right below, so
    // this relies on the call returning only when the bands are done.
    drawOnPoolThread(bands);
    return row;
}

} // namespace Platform::Draw
