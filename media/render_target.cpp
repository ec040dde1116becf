/*
 * Turns nested drawing scopes into one begin and end on the platform target, and draws text,
 * shapes and bitmaps at coordinates shifted by the current section's origin. A section opens a
 * scope, moves clip and origin, and adds its rectangle to the dirty area; its destructor undoes
 * this in reverse. Scope count and dirty area live in the root, shared by the targets that draw
 * through it, while clip and origin belong to each target. The drawing wrappers mark nothing dirty
 * themselves, so what they draw is presented only where a section or explicit mark covers it.
 */
#include "media/render_target.h"

#include "core/failure.h"
#include "platform/draw/target.h"
#include "platform/draw/text.h"
#include "platform/ui/shown_text.h"

#include <algorithm>
#include <cwchar>

namespace Media {

using Platform::Draw::Point;
using Platform::Draw::Rect;

RenderTarget::RenderTarget(Platform::Draw::Target* t, int width, int height)
    : clipWidth(width), clipHeight(height), target(t)
{
}

// The target pointer is copied here, so a later change of the root's target is not followed. The
// clip stays zero-sized until a section sets it. With a null root this object counts its own
// scopes.
RenderTarget::RenderTarget(RenderTarget* r) : target(r ? r->target : nullptr), root(r) {}

void RenderTarget::beginDraw()
{
    RenderTarget& r = rootTarget();
    if (r.drawCount == 0) {
        if (r.target)
            r.target->beginDraw();
        // Only the outermost begin empties the dirty area, so a rectangle marked before it is
        // lost.
        r.dirty[0] = r.dirty[1] = r.dirty[2] = r.dirty[3] = 0;
    }
    ++r.drawCount;
}

// Each call must match one beginDraw. The count drops before the target's end is tried, so after a
// failure the next begin starts afresh; the throw also skips presenting.
void RenderTarget::endDraw()
{
    RenderTarget& r = rootTarget();
    if (--r.drawCount == 0 && r.target) {
        if (int32_t result = r.target->endDraw())
            throw System::makeCallException("Platform::Draw::Target::endDraw", "Media::RenderTarget::endDraw",
                                            Platform::Draw::resultText(result));
        if (r.present && r.dirty[2] > r.dirty[0] && r.dirty[3] > r.dirty[1])
            r.present(r.dirty[0], r.dirty[1], r.dirty[2], r.dirty[3]);
    }
}

void RenderTarget::markDirty(int left, int top, int right, int bottom)
{
    RenderTarget& r = rootTarget();
    if (right <= left || bottom <= top)
        return;
    int* d = r.dirty;
    // An area without width or height means nothing is marked yet, and is replaced rather than
    // joined, or the union would stretch to the corner 0,0. Otherwise the bounding box grows:
    // 10,10,20,20 with 30,5,40,15 gives 10,5,40,20.
    if (d[2] <= d[0] || d[3] <= d[1]) {
        d[0] = left;
        d[1] = top;
        d[2] = right;
        d[3] = bottom;
        return;
    }
    d[0] = std::min(d[0], left);
    d[1] = std::min(d[1], top);
    d[2] = std::max(d[2], right);
    d[3] = std::max(d[3], bottom);
}

RenderTarget::DrawSection::DrawSection(RenderTarget& render, int left, int top, int right, int bottom, bool absolute)
    : end_(render), render_(render)
{
    // The scope must open first: it may clear the dirty area that is marked below, and the clip
    // has to be pushed between the target's begin and end.
    end_.beginDraw();
    savedClip_[0] = render.clipLeft;
    savedClip_[1] = render.clipTop;
    savedClip_[2] = render.clipWidth;
    savedClip_[3] = render.clipHeight;
    savedOrigin_[0] = render.originX;
    savedOrigin_[1] = render.originY;
    const int width = right - left, height = bottom - top;
    if (absolute) {
        render.clipLeft = left;
        render.clipTop = top;
        render.clipWidth = width;
        render.clipHeight = height;
        render.originX = left;
        render.originY = top;
        render.markDirty(left, top, right, bottom);
        // The clip in force already is this rectangle, so none is pushed and pushed_ stays false
        // for the destructor.
        if (left == savedClip_[0] && top == savedClip_[1] && width == savedClip_[2] && height == savedClip_[3])
            return;
    } else {
        // Relative coordinates count from the enclosing clip's corner: with that clip at 100,50, a
        // section 10,5,60,25 starts at 110,55 and is 50 by 20. The stored size is not cut to the
        // enclosing clip.
        const int x = savedClip_[0] + left, y = savedClip_[1] + top;
        render.clipLeft = x;
        render.clipTop = y;
        render.clipWidth = width;
        render.clipHeight = height;
        render.originX = x;
        render.originY = y;
        render.markDirty(x, y, x + width, y + height);
    }
    if (render.target) {
        render.target->pushAxisAlignedClip(
            Rect{float(render.clipLeft), float(render.clipTop), float(render.clipLeft + width), float(render.clipTop + height)},
            true);
        pushed_ = true;
    }
}

RenderTarget::DrawSection::~DrawSection()
{
    // Popped before endDraw, which may end the target's drawing. The target must still be the one
    // the clip was pushed on.
    if (pushed_)
        render_.target->popAxisAlignedClip();
    render_.clipLeft = savedClip_[0];
    render_.clipTop = savedClip_[1];
    render_.clipWidth = savedClip_[2];
    render_.clipHeight = savedClip_[3];
    render_.originX = savedOrigin_[0];
    render_.originY = savedOrigin_[1];
    try {
        end_.endDraw();
    } catch (const std::exception&) {
        // Reported through the log by the failure factory; a destructor must not throw.
    }
}

std::function<void(std::wstring_view)> RenderTarget::drawnTextRecorder;

void RenderTarget::drawText(std::wstring_view text, Platform::Draw::TextFormat* format, Platform::Draw::Brush* brush, int x,
                            int y, int width, int height)
{
    // A width or height of 0 extends the box to the clip's edge, which is already in window pixels
    // and takes no origin. With origin and clip left at 100, clip width 200 and x 10, the box runs
    // from 110 to 300.
    const float left = float(originX + x), top = float(originY + y);
    const float right = width != 0 ? left + width : float(clipLeft + clipWidth);
    const float bottom = height != 0 ? top + height : float(clipTop + clipHeight);
    // A drawn text is shown as far as its shown prefix: no more of it is read.
    const size_t length = std::min<size_t>(text.size(), Platform::Ui::ShownCharacters + 1);
    if (drawnTextRecorder)
        drawnTextRecorder(text.substr(0, length));
    target->drawText(text.data(), length, *format, Rect{left, top, right, bottom}, *brush, true);
}

void RenderTarget::drawRect(int left, int top, int right, int bottom, Platform::Draw::Brush* brush, int strokeWidth,
                            Platform::Draw::StrokeStyle* style)
{
    // The outline is inset by half a pixel so that a stroke of width 1 centred on it fills whole
    // pixels: edges 10 and 20 become 10.5 and 19.5, and the stroke covers 10 to 20.
    target->drawRectangle(Rect{left + 0.5f + originX, top + 0.5f + originY, right - 0.5f + originX, bottom - 0.5f + originY},
                          *brush, float(strokeWidth), style);
}

void RenderTarget::drawLine(int x0, int y0, int x1, int y1, Platform::Draw::Brush* brush, int strokeWidth,
                            Platform::Draw::StrokeStyle* style)
{
    // Both ends move to pixel centres; unlike drawRect, the far end is not pulled in.
    target->drawLine(Point{x0 + 0.5f + originX, y0 + 0.5f + originY}, Point{x1 + 0.5f + originX, y1 + 0.5f + originY},
                     *brush, float(strokeWidth), style);
}

void RenderTarget::fillRect(int left, int top, int right, int bottom, Platform::Draw::Brush* brush)
{
    target->fillRectangle(Rect{float(left + originX), float(top + originY), float(right + originX), float(bottom + originY)},
                          *brush);
}

void RenderTarget::drawBitmap(Platform::Draw::Bitmap* bitmap, int left, int top, int right, int bottom, float opacity)
{
    target->drawBitmap(*bitmap,
                       Rect{float(left + originX), float(top + originY), float(right + originX), float(bottom + originY)},
                       opacity, Platform::Draw::Interpolation::Linear);
}

void RenderTarget::fillGradientRectHorizontal(int left, int top, int right, int bottom,
                                              Platform::Draw::LinearGradientBrush* brush)
{
    // The brush's points need the origin added here, since fillRect shifts only the rectangle.
    // They stay in the brush after the call, so a shared brush must be set again before each use.
    const float middle = (top + bottom) / 2.0f + originY;
    brush->setStartPoint({float(left + originX), middle});
    brush->setEndPoint({float(right + originX), middle});
    fillRect(left, top, right, bottom, brush);
}

void RenderTarget::fillGradientRectVertical(int left, int top, int right, int bottom,
                                            Platform::Draw::LinearGradientBrush* brush)
{
    const float middle = (left + right) / 2.0f + originX;
    brush->setStartPoint({middle, float(top + originY)});
    // The gradient ends halfway down: for top 0 and bottom 40 it runs from 0 to 20, before the
    // origin is added.
    brush->setEndPoint({middle, (top + bottom) / 2.0f + originY});
    fillRect(left, top, right, bottom, brush);
}

namespace {
// Builds one figure from the points shifted by ox, oy. It reads points[0] unconditionally, so
// count must be at least 1. A geometry can be opened only once, which is why callers pass a new
// path each time; place names the caller in the exceptions.
void buildFigure(Platform::Draw::PathGeometry& path, const Point* points, int count, int ox, int oy, const char* place)
{
    Platform::Draw::GeometrySink* sink = path.open();
    if (!sink)
        throw System::makeCallException("Platform::Draw::PathGeometry::open", place, "the geometry was opened before");
    sink->beginFigure({points[0].x + ox, points[0].y + oy}, true);
    for (int i = 1; i < count; ++i)
        sink->addLine({points[i].x + ox, points[i].y + oy});
    sink->endFigure(true);
    if (!sink->close())
        throw System::makeCallException("Platform::Draw::GeometrySink::close", place,
                                        "a figure was left open or the geometry was closed before");
}
} // namespace

void RenderTarget::drawPath(const Point* points, int count, Platform::Draw::Brush* brush, float strokeWidth,
                            Platform::Draw::StrokeStyle* style)
{
    if (count <= 0)
        return;
    Platform::Draw::PathGeometry path;
    buildFigure(path, points, count, originX, originY, "Media::RenderTarget::drawPath");
    target->drawGeometry(path, *brush, strokeWidth, style);
}

// Takes exactly three points, a triangle; the caller's array must hold that many.
void RenderTarget::fillPath(const Point* points, Platform::Draw::Brush* brush)
{
    Platform::Draw::PathGeometry path;
    buildFigure(path, points, 3, originX, originY, "Media::RenderTarget::fillPath");
    target->fillGeometry(path, *brush);
}

void WindowTemporaryImage::pushImage(const int* pos, RenderTarget& r, int l, int, int w, int h)
{
    // Only the pointer is kept: the position and the render target must outlive the matching
    // popImage, which reads the position again at that time.
    position = pos;
    render = &r;
    Platform::Draw::Bitmap* bitmap = image.get();
    // The bitmap is reused while the size stays the same, so repeated saves during a drag need no
    // new one.
    if (!bitmap || w != width || h != height) {
        if (!r.target)
            throw System::makeCallException("Platform::Draw::Target::createBitmap",
                                            "Media::WindowTemporaryImage::pushImage", "no drawing target");
        image.reset(r.target->createBitmap(w, h));
    }
    left = l;
    top = 0;
    width = w;
    height = h;
    // Copies window pixels, without the section's origin: position 100,40 with left 8, width 50
    // and height 20 saves 108,40 to 158,60.
    if (!r.target->copyToBitmap(*image.get(), 0, 0, pos[0] + left, pos[1], pos[0] + left + width, pos[1] + height))
        throw System::makeCallException("Platform::Draw::Target::copyToBitmap",
                                        "Media::WindowTemporaryImage::pushImage",
                                        "the rectangle does not fit the target or the bitmap");
}

// Draws through the root in window coordinates, in a scope of its own, so the strip is presented
// even when no other scope is open. The image is kept, so a second call draws it again.
void WindowTemporaryImage::popImage()
{
    if (!render || !image.get())
        return;
    RenderTarget& root = render->root ? *render->root : *render;
    const Rect destination{float(position[0] + left), float(position[1] + top), float(position[0] + left + width),
                           float(position[1] + top + height)};
    root.beginDraw();
    root.markDirty(int(destination.left), int(destination.top), int(destination.right), int(destination.bottom));
    try {
        // Source and destination have the same size, so nearest-neighbour puts the saved pixels
        // back without blending.
        root.target->drawBitmap(*image.get(), destination, 1.0f, Platform::Draw::Interpolation::NearestNeighbor);
    } catch (...) {
        // Keeps the root's count balanced when drawing fails; otherwise no later end would reach
        // zero and nothing more would be presented.
        root.endDraw();
        throw;
    }
    root.endDraw();
}

} // namespace Media
