#include "media/svg_document.h"

#include "core/failure.h"
#include "core/file.h"
#include "core/file_text.h"
#include "core/log.h"
#include "core/object_reads.h"
#include "core/path_failure.h"
#include "core/text.h"
#include "media/direct3d_service.h"
#include "media/picture_memory.h"
#include "media/render_target_direct3d.h"
#include "media/resource_buffer.h"
#include "platform/draw/svg.h"
#include "platform/os/file.h"
#include "platform/os/waits.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Media {

namespace {
constexpr const char* Place = "Media::SvgDocument::SvgDocument";
constexpr uint64_t MaxFileSize = 64u << 20;

std::string readWholeFile(const wchar_t* path)
{
    // A file over the bound, or one that is there and cannot be read (a
    // pipe, a device, no permission), is refused without waiting on it; a
    // missing one throws the file's own report (the call, errno's text and
    // the path).
    std::string bytes;
    switch (System::readFileBytes(path, MaxFileSize, bytes)) {
    case System::FileTextState::Read: return bytes;
    case System::FileTextState::TooLarge:
        throw System::makeCallException("Platform::Draw::SvgDocument::parse", Place,
                                        "a file over the 64 MiB an SVG document may have", path);
    case System::FileTextState::Missing: {
        System::File file;
        file.open(path, System::File::ModeRead);
        break;
    }
    default: break;
    }
    throw System::makeCallException("Platform::Draw::SvgDocument::parse", Place, "not a file that can be read", path);
}

// Elements the drawing leaves out are reported once per file and run.
void warnLeftOut(const wchar_t* path, const std::vector<std::string>& names)
{
    static Platform::Os::Mutex mutex{"the figures' left-out elements already reported (Media::warnLeftOut)"};
    static std::set<std::wstring> warned;
    {
        std::lock_guard lock(mutex);
        if (!warned.insert(path).second)
            return;
    }
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    System::Log::warn(Place, "%s: drawn without <%s> (not supported)", System::wideToUtf8(path).c_str(),
                      list.c_str());
}

bool sameRgb(const ColorF& a, const Platform::Draw::Color& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
} // namespace

SvgDocument::SvgDocument(const wchar_t* path)
{
    const std::string bytes = readWholeFile(path);
    std::string error;
    document = Platform::Draw::SvgDocument::parse(bytes, &error);
    if (!document)
        throw System::makeCallException("Platform::Draw::SvgDocument::parse", Place, error.c_str(), path);
    document->setViewportSize(1, 1);
    if (!document->unsupportedElements().empty())
        warnLeftOut(path, document->unsupportedElements());

    Platform::Draw::SvgElement& root = document->root();
    bool seen = false;
    ColorF remembered{0, 0, 0, 0};
    monochrome = checkMonochrome(root, seen, remembered);
    // A document without a fill colour would draw in the default black: a white
    // fill on the root makes it take the figure's colour.
    if (!seen)
        root.setAttribute("fill", Platform::Draw::Color{1, 1, 1, 1});
    sized = root.isAttributeSpecified("width") || root.isAttributeSpecified("height");
}

SvgDocument::~SvgDocument() = default;

bool SvgDocument::checkMonochrome(const Platform::Draw::SvgElement& element, bool& seen, ColorF& remembered)
{
    if (element.isAttributeSpecified("fill")) {
        Platform::Draw::SvgPaint paint;
        if (Platform::Draw::parseSvgPaint(element.getAttribute("fill"), paint) &&
            paint.type == Platform::Draw::SvgPaintType::Color) {
            // Whether a colour was seen is kept apart from the colour: a first
            // black fill counts like any other.
            if (!seen) {
                seen = true;
                remembered = {paint.color.r, paint.color.g, paint.color.b, paint.color.a};
            } else if (!sameRgb(remembered, paint.color)) {
                return false;
            }
        }
    }
    for (const auto& child : element.children())
        if (!checkMonochrome(*child, seen, remembered))
            return false;
    return true;
}

void SvgDocument::setColor(Platform::Draw::SvgElement& element, const ColorF& color)
{
    if (element.isAttributeSpecified("fill")) {
        Platform::Draw::SvgPaint paint;
        if (Platform::Draw::parseSvgPaint(element.getAttribute("fill"), paint) &&
            paint.type == Platform::Draw::SvgPaintType::Color)
            element.setAttribute("fill", Platform::Draw::Color{color.r, color.g, color.b, 1});
    }
    for (const auto& child : element.children())
        setColor(*child, color);
}

void SvgDocument::setSize(float width, float height)
{
    document->root().setAttribute("width", width);
    document->root().setAttribute("height", height);
}

namespace {

// The documents read lately, by file and the state it was in: a document is
// read and parsed once while its file is unchanged. Each draw sets its
// colour and size again (both overwrite what the last set) under its mutex.
struct ReadDocument {
    Platform::Os::Mutex mutex{"an SVG document set to another size or colour (Media::SvgDocument)"};
    std::unique_ptr<SvgDocument> svg;
    int drawable = -1; // whether the drawing library accepts it (-1: not asked yet)
};

// A figure drawn at a size and colour, whole or in part: kept while its file
// is unchanged, so that a frame drawn again (after an edit, or after the
// drawing stopped for one) takes it as it is, or goes on with it.
struct Drawing {
    Platform::Os::Mutex mutex{"a kept SVG drawing being made (Media::SvgDocument)"}; // held while drawing
    std::unique_ptr<Platform::Draw::SvgDrawing> drawing; // null once done
    int width = 0, height = 0;
    int rows = 0; // rows drawn
    std::vector<uint8_t> bits;
};

// The drawings kept: the latest whatever its size, the others within this many bytes.
constexpr size_t KeptDrawingBytes = size_t(256) << 20;
constexpr size_t KeptDocuments = 4;

struct Kept {
    Platform::Os::Mutex mutex{"the SVG documents and drawings kept (Media::SvgDocument)"};
    std::list<std::pair<std::string, std::shared_ptr<ReadDocument>>> documents; // the latest first
    std::list<std::pair<std::string, std::shared_ptr<Drawing>>> drawings;      // the latest first
};

Kept& kept()
{
    static Kept k;
    return k;
}

// A stamp of the file's state as text, for the keys.
std::string fileKey(const wchar_t* path)
{
    const std::string name = System::toLocalPath(path);
    const Platform::Os::FileStamp stamp = Platform::Os::fileStamp(name);
    return name + '\n' + std::to_string(stamp.device) + ':' + std::to_string(stamp.inode) + ':' +
           std::to_string(stamp.size) + ':' + std::to_string(stamp.modified) + ':' + std::to_string(stamp.changed);
}

template <class T>
std::shared_ptr<T> findKept(std::list<std::pair<std::string, std::shared_ptr<T>>>& list, const std::string& key)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->first == key) {
            list.splice(list.begin(), list, it);
            return it->second;
        }
    return nullptr;
}

// The document of the file as it is now, read once (throws when it cannot be).
std::shared_ptr<ReadDocument> readDocument(const wchar_t* path)
{
    // The picture's record takes the file as it is, read now or kept.
    System::ObjectReads::file(path);
    const std::string key = fileKey(path);
    {
        std::lock_guard lock(kept().mutex);
        if (auto found = findKept(kept().documents, key))
            return found;
    }
    auto read = std::make_shared<ReadDocument>();
    read->svg = std::make_unique<SvgDocument>(path);
    std::lock_guard lock(kept().mutex);
    if (auto found = findKept(kept().documents, key))
        return found;
    kept().documents.emplace_front(key, read);
    if (kept().documents.size() > KeptDocuments)
        kept().documents.pop_back();
    return read;
}

// Bytes of a colour as a figure's fill is written ("#rrggbb").
std::string colourKey(const ColorF& color)
{
    auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return std::to_string(byte(color.r)) + ',' + std::to_string(byte(color.g)) + ',' + std::to_string(byte(color.b));
}

// The document made ready at the size and colour; null when it does not draw.
std::unique_ptr<Platform::Draw::SvgDrawing> prepareDrawing(ReadDocument& read, int width, int height,
                                                           const ColorF& color)
{
    std::lock_guard lock(read.mutex);
    SvgDocument& svg = *read.svg;
    if (svg.monochrome)
        SvgDocument::setColor(svg.document->root(), color);
    if (svg.sized)
        svg.setSize(static_cast<float>(width), static_cast<float>(height));
    svg.document->setViewportSize(static_cast<float>(width), static_cast<float>(height));
    return Platform::Draw::SvgDrawing::prepare(*svg.document);
}

void keepDrawing(const std::string& key, const std::shared_ptr<Drawing>& drawing)
{
    std::lock_guard lock(kept().mutex);
    auto& list = kept().drawings;
    list.emplace_front(key, drawing);
    size_t bytes = 0;
    for (auto it = list.begin(); it != list.end();) {
        bytes += it->second->bits.size();
        if (it != list.begin() && bytes > KeptDrawingBytes)
            it = list.erase(it);
        else
            ++it;
    }
}

} // namespace

std::unique_ptr<ResourceBuffer> SvgDocument::render(const wchar_t* path, int width, int height, const ColorF& color,
                                                    Format format)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    if (format == Format::Unknown)
        format = Direct3DService::Get()->PixelFormat;
    width = std::min<int>(width, ResourceBuffer::MaxSize);
    height = std::min<int>(height, ResourceBuffer::MaxSize);
    std::shared_ptr<Drawing> drawing;
    std::unique_lock<Platform::Os::Mutex> drawingHere;
    try {
        std::shared_ptr<ReadDocument> read = readDocument(path);
        const std::string key = fileKey(path) + '\n' + std::to_string(width) + 'x' + std::to_string(height) +
                                (read->svg->monochrome ? ' ' + colourKey(color) : std::string());
        {
            std::lock_guard lock(kept().mutex);
            drawing = findKept(kept().drawings, key);
        }
        // One drawn by another thread now is drawn here apart, not kept.
        if (drawing)
            drawingHere = std::unique_lock(drawing->mutex, std::try_to_lock);
        if (!drawingHere.owns_lock()) {
            const bool keep = !drawing;
            drawing = std::make_shared<Drawing>();
            drawing->drawing = prepareDrawing(*read, width, height, color);
            if (!drawing->drawing)
                throw std::runtime_error("the SVG document cannot be drawn");
            drawing->width = width;
            drawing->height = height;
            drawing->bits.assign(size_t(width) * size_t(height) * 4, 0);
            drawingHere = std::unique_lock(drawing->mutex);
            if (keep)
                keepDrawing(key, drawing);
        }
        if (drawing->rows < height) {
            drawing->rows = drawing->drawing->draw(drawing->bits.data(), width * 4, width, height, drawing->rows);
            // Stopped part-way (the work of the frame gives way): kept as far as it went.
            if (drawing->rows < height)
                return nullptr;
            drawing->drawing.reset();
        }
    } catch (const std::exception& failure) {
        // A figure whose file is missing, unreadable or damaged leaves the
        // frame without it, which reports it as every picture road does (a
        // drawing that stopped part-way is no failure: the frame is made again).
        PictureMemory::leftOut(path, failure.what(), PictureMemory::Cause::NotDrawn, true);
        return nullptr;
    }
    auto buffer = ResourceBuffer::create(width, height, format);
    uploadDrawing(*buffer, drawing->bits.data(), width * 4);
    return buffer;
}

bool SvgDocument::checkFile(const wchar_t* path)
{
    try {
        std::shared_ptr<ReadDocument> read = readDocument(path);
        std::lock_guard lock(read->mutex);
        if (read->drawable < 0)
            read->drawable = read->svg->document->isDrawable() ? 1 : 0;
        return read->drawable == 1;
    } catch (...) {
        return false;
    }
}

void SvgDocument::forgetDrawings()
{
    std::list<std::pair<std::string, std::shared_ptr<ReadDocument>>> documents;
    std::list<std::pair<std::string, std::shared_ptr<Drawing>>> drawings;
    std::lock_guard lock(kept().mutex);
    documents.swap(kept().documents);
    drawings.swap(kept().drawings);
}

bool SvgDocument::isSvgFile(const wchar_t* path)
{
    const std::wstring name = path ? path : L"";
    const size_t dot = name.rfind(L'.');
    const size_t slash = name.find_last_of(L"/\\");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return false;
    return System::toLowerAscii(std::wstring_view(name).substr(dot + 1)) == L"svg";
}

} // namespace Media
