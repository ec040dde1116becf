#include "platform/draw/bitmap_view.h"
#include "platform/draw/private_qt.h"
#include "platform/draw/svg.h"
#include "platform/os/errand.h"
#include "platform/os/hand_off.h"

#include <QGlyphRun>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <exception>
#include <semaphore>
#include <vector>

namespace Platform::Draw {

struct Target::Impl {
    QImage image;
    QPainter painter;
    bool drawing = false;
    int32_t error = ResultOk;
    Matrix transform;
    std::vector<QRectF> clips; // device-space clip rectangles, innermost last

    // The device pixels a rectangle covers wholly, inside the clip, when it
    // lies on whole pixels under a translation and plain source-over drawing.
    bool pixelRect(const Rect& rect, QRect& device);
    // The device rectangle a laid-out text's glyphs may touch when drawn at
    // origin (false under a transform other than a translation).
    bool inkOnDevice(Point origin, const TextLayout& layout, QRectF& ink) const;

    bool ready()
    {
        if (drawing)
            return true;
        if (error == ResultOk)
            error = ResultWrongState;
        return false;
    }
    // The innermost clip in whole device pixels (the image without a clip);
    // pixelClipValid is false while it has fractional edges.
    QRect pixelClip;
    bool pixelClipValid = true;

    void applyClip()
    {
        updatePixelClip();
        if (clips.empty()) {
            painter.setClipping(false);
            return;
        }
        painter.setWorldTransform(QTransform());
        painter.setClipRect(clips.back(), Qt::ReplaceClip);
        painter.setWorldTransform(toQTransform(transform));
    }
    void updatePixelClip();
};

const char* resultText(int32_t result)
{
    switch (result) {
    case ResultOk: return "no failure";
    case ResultWrongState:
        return "drawing calls out of order (an end without a begin, a draw outside a session "
               "or a clip left pushed)";
    case ResultTargetLost: return "the surface cannot be painted";
    case ResultInvalidArg: return "invalid argument";
    default: return "the drawing library refused to draw";
    }
}

Target::Target() : impl_(std::make_unique<Impl>()) {}

Target::~Target()
{
    if (impl_->painter.isActive())
        impl_->painter.end();
}

std::unique_ptr<Target> Target::createPicture(int width, int height)
{
    std::unique_ptr<Target> target(new Target());
    target->impl_->image = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
    target->impl_->image.fill(0);
    return target;
}

std::unique_ptr<Target> Target::createOnMemory(void* pixels, int width, int height, int stride)
{
    std::unique_ptr<Target> target(new Target());
    if (pixels && width > 0 && height > 0 && stride >= width * 4)
        target->impl_->image =
            QImage(static_cast<uchar*>(pixels), width, height, stride, QImage::Format_ARGB32_Premultiplied);
    return target;
}

bool Target::setMemory(void* pixels, int width, int height, int stride)
{
    if (impl_->drawing)
        return false;
    impl_->image = pixels && width > 0 && height > 0 && stride >= width * 4
                       ? QImage(static_cast<uchar*>(pixels), width, height, stride, QImage::Format_ARGB32_Premultiplied)
                       : QImage();
    return true;
}

int Target::width() const
{
    return impl_->image.width();
}

int Target::height() const
{
    return impl_->image.height();
}

uint8_t* Target::bits()
{
    return impl_->image.isNull() ? nullptr : impl_->image.bits();
}

const uint8_t* Target::bits() const
{
    return impl_->image.isNull() ? nullptr : impl_->image.constBits();
}

int Target::stride() const
{
    return static_cast<int>(impl_->image.bytesPerLine());
}

void Target::beginDraw()
{
    Impl& d = *impl_;
    if (d.drawing) {
        d.error = ResultWrongState;
        return;
    }
    if (d.image.isNull() || !d.painter.begin(&d.image)) {
        d.error = ResultTargetLost;
        return;
    }
    d.drawing = true;
    d.painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    d.painter.setWorldTransform(toQTransform(d.transform));
    d.clips.clear();
    d.updatePixelClip();
}

int32_t Target::endDraw()
{
    Impl& d = *impl_;
    if (d.drawing) {
        if (!d.clips.empty() && d.error == ResultOk)
            d.error = ResultWrongState; // a clip was pushed and never popped
        d.clips.clear();
        d.painter.end();
        d.drawing = false;
    } else if (d.error == ResultOk) {
        d.error = ResultWrongState;
    }
    int32_t result = d.error;
    d.error = ResultOk;
    return result;
}

bool Target::isDrawing() const
{
    return impl_->drawing;
}

void Target::clear(const Color& color)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    d.painter.save();
    d.painter.setWorldTransform(QTransform());
    d.painter.setCompositionMode(QPainter::CompositionMode_Source);
    d.painter.fillRect(QRectF(0, 0, d.image.width(), d.image.height()), toQColor(color));
    d.painter.restore();
}

void Target::setTransform(const Matrix& m)
{
    impl_->transform = m;
    if (impl_->drawing)
        impl_->painter.setWorldTransform(toQTransform(m));
}

Matrix Target::getTransform() const
{
    return impl_->transform;
}

void Target::pushAxisAlignedClip(const Rect& rect, bool aliased)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    QRectF r = toQTransform(d.transform).mapRect(QRectF(QPointF(rect.left, rect.top), QPointF(rect.right, rect.bottom)));
    if (aliased)
        r = QRectF(QPointF(std::round(r.left()), std::round(r.top())), QPointF(std::round(r.right()), std::round(r.bottom())));
    if (!d.clips.empty())
        r = r.intersected(d.clips.back());
    if (r.isEmpty())
        r = QRectF(0, 0, 0, 0);
    d.clips.push_back(r);
    d.applyClip();
}

void Target::popAxisAlignedClip()
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    if (d.clips.empty()) {
        d.error = ResultWrongState;
        return;
    }
    d.clips.pop_back();
    d.applyClip();
}

namespace {

// The toolkit's own premultiplied multiply of the four channels by a / 255,
// rounded as it rounds, so that a blend here gives its pixels exactly.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

bool isWhole(float v)
{
    return v == std::floor(v) && std::fabs(v) < 1e7f;
}

} // namespace

void Target::Impl::updatePixelClip()
{
    pixelClip = QRect(0, 0, image.width(), image.height());
    pixelClipValid = true;
    if (clips.empty())
        return;
    const QRectF& c = clips.back();
    if (!isWhole(float(c.left())) || !isWhole(float(c.top())) || !isWhole(float(c.right())) || !isWhole(float(c.bottom()))) {
        pixelClipValid = false;
        return;
    }
    pixelClip &= QRect(QPoint(int(c.left()), int(c.top())), QPoint(int(c.right()) - 1, int(c.bottom()) - 1));
}

// The painter's composition mode and opacity change only inside save and
// restore pairs of this file, so plain source-over holds between calls.
bool Target::Impl::pixelRect(const Rect& rect, QRect& device)
{
    if (!pixelClipValid || transform.m11 != 1 || transform.m12 != 0 || transform.m21 != 0 || transform.m22 != 1)
        return false;
    const float l = rect.left + transform.dx, t = rect.top + transform.dy;
    const float r = rect.right + transform.dx, b = rect.bottom + transform.dy;
    if (!isWhole(l) || !isWhole(t) || !isWhole(r) || !isWhole(b))
        return false;
    // A rectangle given right to left or bottom to top covers the same pixels.
    const int x0 = std::max(int(std::min(l, r)), pixelClip.left()), x1 = std::min(int(std::max(l, r)), pixelClip.right() + 1);
    const int y0 = std::max(int(std::min(t, b)), pixelClip.top()), y1 = std::min(int(std::max(t, b)), pixelClip.bottom() + 1);
    device = QRect(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
    return true;
}

void Target::fillRectangle(const Rect& rect, const Brush& brush)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    const Brush::Impl& b = brush.impl();
    QRect device;
    // Whole-pixel rectangles: a solid colour is blended here, and an opaque
    // gradient along x fills one row that the others copy; both give the
    // toolkit's own pixels without its per-call and per-row costs.
    if (!b.gradient && d.pixelRect(rect, device)) {
        const uint32_t color = b.premultiplied();
        if (device.isEmpty() || qAlpha(color) == 0)
            return;
        uchar* bits = d.image.bits();
        const qsizetype stride = d.image.bytesPerLine();
        const uint32_t inverse = qAlpha(~color);
        const int width = device.width();
        for (int y = device.top(); y <= device.bottom(); ++y) {
            uint32_t* p = reinterpret_cast<uint32_t*>(bits + y * stride) + device.left();
            if (inverse == 0 && width > 8) {
                static_assert(sizeof(wchar_t) == sizeof(uint32_t));
                std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(color), size_t(width));
                continue;
            }
            for (uint32_t* const end = p + width; p != end; ++p)
                *p = inverse == 0 ? color : color + byteMul(*p, inverse);
        }
        return;
    }
    if (b.gradient && b.start.y == b.end.y && b.start.x != b.end.x && b.opaque() && d.pixelRect(rect, device)) {
        if (device.isEmpty())
            return;
        const float dx = d.transform.dx, dy = d.transform.dy;
        d.painter.fillRect(QRectF(QPointF(device.left() - dx, device.top() - dy),
                                  QPointF(device.right() + 1 - dx, device.top() + 1 - dy)),
                           b.toQBrush());
        uchar* bits = d.image.bits();
        const qsizetype stride = d.image.bytesPerLine();
        const uchar* first = bits + device.top() * stride + device.left() * 4;
        for (int y = device.top() + 1; y <= device.bottom(); ++y)
            std::memcpy(bits + y * stride + device.left() * 4, first, size_t(device.width()) * 4);
        return;
    }
    d.painter.fillRect(QRectF(QPointF(rect.left, rect.top), QPointF(rect.right, rect.bottom)), b.toQBrush());
}

void Target::drawRectangle(const Rect& rect, const Brush& brush, float width, const StrokeStyle* style)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    QPainterPath path;
    path.addRect(QRectF(QPointF(rect.left, rect.top), QPointF(rect.right, rect.bottom)));
    d.painter.strokePath(path, makePen(brush, width, style));
}

void Target::drawLine(Point p0, Point p1, const Brush& brush, float width, const StrokeStyle* style)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    QPainterPath path(QPointF(p0.x, p0.y));
    path.lineTo(p1.x, p1.y);
    d.painter.strokePath(path, makePen(brush, width, style));
}

void Target::fillGeometry(const Geometry& geometry, const Brush& brush)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    d.painter.fillPath(geometry.impl().path, brush.impl().toQBrush());
}

void Target::drawGeometry(const Geometry& geometry, const Brush& brush, float width, const StrokeStyle* style)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    d.painter.strokePath(geometry.impl().path, makePen(brush, width, style));
}

void Target::drawBitmap(const Bitmap& bitmap, const Rect& destination, float opacity, Interpolation mode,
                        const Rect* source)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    const QImage& image = bitmap.impl().image;
    QRectF src = source ? QRectF(QPointF(source->left, source->top), QPointF(source->right, source->bottom))
                        : QRectF(0, 0, image.width(), image.height());
    d.painter.save();
    d.painter.setOpacity(std::clamp(opacity, 0.0f, 1.0f));
    d.painter.setRenderHint(QPainter::SmoothPixmapTransform, mode == Interpolation::Linear);
    d.painter.drawImage(QRectF(QPointF(destination.left, destination.top), QPointF(destination.right, destination.bottom)),
                        image, src);
    d.painter.restore();
}

void drawBitmapAveraged(Target& target, const Bitmap& bitmap, const Rect& destination, float opacity)
{
    Target::Impl& d = target.impl();
    const QImage& image = bitmap.impl().image;
    const QSize size(int(std::lround(destination.right - destination.left)),
                     int(std::lround(destination.bottom - destination.top)));
    const QTransform& transform = d.painter.transform();
    if (!d.ready() || size.isEmpty() || size.width() >= image.width() || size.height() >= image.height() ||
        transform.isScaling() || transform.isRotating()) {
        target.drawBitmap(bitmap, destination, opacity, Interpolation::Linear);
        return;
    }
    QImage& scaled = bitmap.impl().scaled;
    if (scaled.size() != size)
        scaled = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    d.painter.save();
    d.painter.setOpacity(std::clamp(opacity, 0.0f, 1.0f));
    d.painter.drawImage(QPointF(destination.left, destination.top), scaled);
    d.painter.restore();
}

void Target::drawText(const wchar_t* text, size_t count, const TextFormat& format, const Rect& box, const Brush& brush,
                      bool clip)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    const std::shared_ptr<const TextLayout> layout =
        format.impl().layouts.get(text, count, format, box.right - box.left, box.bottom - box.top);
    // A box that cuts none of the glyphs is no clip.
    QRectF ink;
    if (clip && d.inkOnDevice({box.left, box.top}, *layout, ink)) {
        const QRectF device = toQTransform(d.transform).mapRect(QRectF(QPointF(box.left, box.top), QPointF(box.right, box.bottom)));
        clip = !device.contains(ink);
    }
    if (clip)
        pushAxisAlignedClip(box, false);
    drawTextLayout({box.left, box.top}, *layout, brush);
    if (clip)
        popAxisAlignedClip();
}

bool Target::Impl::inkOnDevice(Point origin, const TextLayout& layout, QRectF& ink) const
{
    if (transform.m11 != 1 || transform.m12 != 0 || transform.m21 != 0 || transform.m22 != 1)
        return false;
    const QRectF& bounds = layout.impl().inkBounds();
    if (bounds.isEmpty())
        return false;
    // A glyph covers no pixel beyond its box rounded out to whole pixels.
    const QRectF placed = bounds.translated(QPointF(origin.x + transform.dx, origin.y + transform.dy) + layout.impl().offset());
    ink = QRectF(QPointF(std::floor(placed.left()), std::floor(placed.top())),
                 QPointF(std::ceil(placed.right()), std::ceil(placed.bottom())));
    return true;
}

void Target::drawTextLayout(Point origin, const TextLayout& layout, const Brush& brush)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    d.painter.save();
    d.painter.setPen(QPen(brush.impl().toQBrush(), 1));
    // Lines outside the clip are skipped: a long text costs only what shows.
    const bool clipped = d.painter.hasClipping();
    const QRectF clip = clipped ? d.painter.clipBoundingRect() : QRectF();
    // Glyphs wholly inside the clip are drawn without it: the same pixels,
    // without the toolkit's per-line clip tables for glyphs on its edges.
    QRectF ink;
    const bool unclip = clipped && d.pixelClipValid && d.inkOnDevice(origin, layout, ink) &&
                        QRectF(d.pixelClip).contains(ink);
    if (unclip)
        d.painter.setClipping(false);
    layout.impl().layout.draw(&d.painter, QPointF(origin.x, origin.y) + layout.impl().offset(), {}, clip);
    if (unclip)
        d.painter.setClipping(true);
    d.painter.restore();
}

void Target::drawColorGlyph(const FontFace& face, float size, uint16_t glyph, Point origin)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    FontData& data = const_cast<FontData&>(face.data());
    std::lock_guard lock(data.mutex);
    QGlyphRun run;
    run.setRawFont(data.sized(size));
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(0, 0)});
    d.painter.drawGlyphRun(QPointF(origin.x, origin.y), run);
}

void drawOnPoolThread(const std::function<void()>& draw)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        draw();
        return;
    }
    std::exception_ptr failure;
    // A semaphore of our own (not the toolkit's): what the pool thread did
    // before the release is seen by this thread, the thread checker included.
    std::binary_semaphore done{0};
    // The pool hands the job to its thread through a queue of its own.
    static Platform::Os::HandOff handing;
    // The pool thread draws as this thread would: its waits are judged as
    // this thread's, and it stops where this thread's work would.
    const Platform::Os::Errand errand;
    bool started = false;
    {
        const auto giving = handing.give();
        started = pool->tryStart([&] {
            handing.take();
            {
                const Platform::Os::Errand::Scope scope(errand);
                try {
                    draw();
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            done.release();
        });
    }
    // No thread free: drawing here is slower, never wrong.
    if (!started) {
        draw();
        return;
    }
    // wait rule: the pool thread does this thread's own work as an errand
    // (Platform::Os::Errand): it holds what this thread holds and gives way
    // where this thread's work would, so this is no wait for another's work.
    done.acquire();
    if (failure)
        std::rethrow_exception(failure);
}

void Target::drawSvgDocument(const SvgDocument& document)
{
    Impl& d = *impl_;
    if (!d.ready())
        return;
    std::unique_ptr<SvgDrawing> drawing = SvgDrawing::prepare(document);
    if (drawing)
        drawing->draw(bits(), stride(), width(), height(), 0, height());
    else if (d.error == ResultOk)
        d.error = ResultFail;
}

std::unique_ptr<Bitmap> Target::createBitmap(int width, int height) const
{
    return std::make_unique<Bitmap>(width, height, nullptr, 0);
}

bool Target::copyToBitmap(Bitmap& bitmap, int destX, int destY, int left, int top, int right, int bottom)
{
    const QImage& image = impl_->image;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, image.width());
    bottom = std::min(bottom, image.height());
    if (left >= right || top >= bottom)
        return false;
    bitmap.copyFromMemory(destX, destY, right - left, bottom - top, image.constScanLine(top) + left * 4,
                          static_cast<int>(image.bytesPerLine()));
    return true;
}

} // namespace Platform::Draw
