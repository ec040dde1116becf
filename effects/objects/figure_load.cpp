/*
 * Produces the picture of a figure, taken either from the figure list or from an SVG file. A
 * figure value of 0 or more is an index into the list, a negative one means that the path applies.
 * For frames with a video worker, preInputVideo packs an SVG drawing into a prepared input that
 * can run ahead of the object. inputVideo then takes that picture if it still fits the current
 * settings, and otherwise draws on the spot. Item events switch to a dropped file and turn down
 * files that are not usable SVG.
 */
#include "effects/objects/figure_load.h"

#include "core/file_name.h"
#include "core/object_reads.h"
#include "effects/objects/source_ui.h"
#include "media/figure.h"
#include "media/resource_buffer.h"
#include "media/resource_service.h"
#include "media/svg_document.h"
#include "render/prepared_input.h"
#include "render/render_object.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace Effect {

FigureLoad::FigureLoad() : EffectBase(Name, EffectType::Input, MediaType::Video, MediaType::Video, L"")
{
    figure.notify = true;
}

void FigureLoad::getImageSize(float s, float a, int& width, int& height)
{
    // A positive aspect narrows the width and a negative one lowers the height: size 100 with
    // aspect 50 gives 50 by 100, with -25 it gives 100 by 75.
    float w = s, h = s;
    if (a > 0)
        w = s * (100 - a) * 0.01f;
    else if (a < 0)
        h = s * (a + 100) * 0.01f;
    // NaN fails both tests too.
    if (!(w >= 1 && h >= 1)) {
        // Both sides become 0 together, so callers need to test only the width.
        width = height = 0;
        return;
    }
    // Rounded up, so a fraction of a pixel at the edge still has room.
    width = static_cast<int>(std::ceil(w));
    height = static_cast<int>(std::ceil(h));
}

namespace {
// An SVG figure drawn before its object is: its drawing reads nothing of the
// project, and a large one takes seconds. Done by the object thread without
// the project where the frame may let it go (Render::PreparedInput).
class PreparedFigure : public Render::PreparedInput {
public:
    PreparedFigure(std::wstring path, int width, int height, const ColorF& colour)
        : path(std::move(path)), width(width), height(height), colour(colour)
    {
    }
    void prepare() override
    {
        // What the drawing read goes to the object's record when it is taken.
        const System::ObjectReads::Scope reading(&reads);
        picture = Media::SvgDocument::render(path.c_str(), width, height, colour, Platform::Gpu::Format::Unknown);
        // Set last, so a drawing that ended in an exception is not taken for a finished one.
        done = true;
    }
    bool holds(const std::wstring& p, int w, int h, const ColorF& c) const
    {
        // The picture is reused only if path, size and colour are exactly those it was drawn with.
        return done && p == path && w == width && h == height && c.r == colour.r && c.g == colour.g &&
               c.b == colour.b && c.a == colour.a;
    }

    // The inputs are copies fixed at construction, so the drawing does not depend on the project's
    // later state.
    const std::wstring path;
    const int width, height;
    const ColorF colour;
    std::unique_ptr<Media::ResourceBuffer> picture;
    System::ObjectReads reads;
    bool done = false;
};
} // namespace

std::wstring FigureLoad::svgPath() const
{
    if (figure.value < 0)
        return figure.path;
    const Resource::ResourceService* resources = Resource::ResourceService::Get();
    // An index beyond the list gives an empty path, as does a figure that has an outline. For
    // preInputVideo an empty path means there is nothing to draw ahead.
    if (!resources || figure.value >= static_cast<int>(resources->figureList.figures.size()))
        return {};
    const Resource::Figure& listed = resources->figureList.figures[static_cast<size_t>(figure.value)];
    return listed.outline ? std::wstring() : listed.filePath;
}

void FigureLoad::preInputVideo(Render::RenderObject& object)
{
    // Frames drawn by the render workers draw an SVG figure before the
    // object (scripts' own objects draw as they go).
    if (!object.videoWorker)
        return;
    std::wstring path = svgPath();
    int w, h;
    getImageSize(static_cast<float>(size.getValue(object)), static_cast<float>(aspect.getValue(object)), w, h);
    if (path.empty() || w == 0)
        return;
    object.prepared = std::make_shared<PreparedFigure>(std::move(path), w, h, color.getColor(object));
}

std::unique_ptr<Media::ResourceBuffer> FigureLoad::inputVideo(Render::RenderObject& object)
{
    int w, h;
    getImageSize(static_cast<float>(size.getValue(object)), static_cast<float>(aspect.getValue(object)), w, h);
    if (w == 0)
        return nullptr;
    const ColorF c = color.getColor(object);
    // The settings are evaluated again and compared, so a picture prepared with other values is
    // passed over and drawn anew below.
    if (auto* prepared = dynamic_cast<PreparedFigure*>(object.prepared.get());
        prepared && prepared->holds(svgPath(), w, h, c)) {
        std::unique_ptr<Media::ResourceBuffer> picture = std::move(prepared->picture);
        if (System::ObjectReads* record = System::ObjectReads::current()) {
            // The drawing noted its reads in its own record, so they are carried over to the
            // current one; otherwise the object's record would lack the files behind its picture.
            record->addFiles(prepared->reads.files());
            if (!prepared->reads.keepable())
                System::ObjectReads::outside(prepared->reads.outsideRead());
        }
        object.prepared.reset();
        // If the prepared drawing gave no picture, the code goes on and tries again directly.
        if (picture)
            return picture;
    }
    if (figure.value < 0)
        return Media::SvgDocument::render(figure.path.c_str(), w, h, c, Platform::Gpu::Format::Unknown);
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (!resources)
        return nullptr;
    // Line width and rounded corners go only to figures of the list; a file given by path is drawn
    // without them.
    return resources->figureList.createFigureImage(figure.value, w, h, c,
                                                   static_cast<float>(lineWidth.getValue(object)), roundCorners.value);
}

const wchar_t* FigureLoad::getName()
{
    if (figure.value >= 0) {
        try {
            // The label lookup can throw for an index the list does not have; the effect's own
            // name is shown then.
            return translatedEffectText(figure.list->getLabel(figure.value));
        } catch (const std::out_of_range&) {
            return translatedEffectText(name);
        }
    }
    const size_t slash = figure.path.find_last_of(L"\\/");
    // Points into the stored path, so it is valid only until the path changes. Without a separator
    // the whole path is the name; art/star.svg gives star.svg.
    return figure.path.c_str() + (slash == std::wstring::npos ? 0 : slash + 1);
}

bool FigureLoad::itemEvent(ItemEvent& event)
{
    switch (event.code) {
    case ItemEvent::FileSet: {
        const auto* dropped = static_cast<const wchar_t*>(event.payload);
        // A null or empty path changes nothing, yet the event still counts as handled.
        if (dropped && *dropped) {
            figure.path = System::FileName::expand(dropped);
            figure.value = -1;
        }
        return true;
    }
    case ItemEvent::ItemChanged:
        // Only a figure given by path has a file to check; list entries pass straight through.
        if (figure.value == -1 && !Media::SvgDocument::checkFile(figure.path.c_str())) {
            // The figure it had; without a copy of it, figure 1 when the list
            // has it, else its first entry, and the path goes.
            SourceUi::refuseFile(event, figure, [this] { figure.setSelectIndex(1); });
            return false;
        }
        return true;
    default: return false;
    }
}

// A null path is answered with false before the name is looked at.
bool FigureLoad::isSupportedFile(const wchar_t* path) { return path && Media::SvgDocument::isSvgFile(path); }

} // namespace Effect
