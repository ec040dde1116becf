/*
 * Rasterises 2D drawings in processor memory and moves the result into a ResourceBuffer in
 * whatever format that buffer has. A surface borrows a zeroed block from a per-thread list, a
 * DrawSection brackets the drawing on its target, and end() passes the pixels through upload() to
 * uploadDrawing. From there they go either through a copy shader or through convertBgraToFormat
 * and updateFromMemory. A section destroyed without end() uploads nothing, so callers must call
 * end() for the drawing to reach the buffer.
 */
#include "media/render_target_direct3d.h"

#include "core/failure.h"
#include "core/half_float.h"
#include "media/direct2d_service.h"
#include "media/direct3d_service.h"
#include "media/resource_buffer.h"
#include "media/shader_list.h"
#include "platform/draw/target.h"
#include "platform/gpu/gpu.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Media {

namespace {
const uint16_t* halfTable()
{
    static const auto table = [] {
        std::array<uint16_t, 256> t{};
        // Byte 0 becomes 0.0, 51 becomes 0.2 and 255 becomes 1.0; the table is built once, on the
        // first call, and shared by all threads.
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = System::floatToHalf(i / 255.0f);
        return t;
    }();
    return table.data();
}
} // namespace

bool convertBgraToFormat(const uint8_t* source, int sourceStride, int width, int height, Format format,
                         std::vector<uint8_t>& out, uint32_t& outPitch)
{
    int bytes;
    switch (format) {
    case Format::R16G16B16A16Float:
        bytes = 8;
        break;
    case Format::R8G8B8A8Unorm:
    case Format::B8G8R8A8Unorm:
    case Format::B8G8R8X8Unorm:
        bytes = 4;
        break;
    case Format::A8Unorm:
        bytes = 1;
        break;
    default:
        return false;
    }
    // Output rows are packed without padding: 100 pixels of half floats give a pitch of 800 bytes,
    // whatever the source stride.
    outPitch = static_cast<uint32_t>(width * bytes);
    out.resize(static_cast<size_t>(outPitch) * static_cast<size_t>(height));
    const uint16_t* half = halfTable();
    for (int y = 0; y < height; ++y) {
        // Both row starts are computed from y, so the loops below may advance s and d freely and
        // padding at the end of a source row is skipped.
        const uint8_t* s = source + static_cast<size_t>(y) * sourceStride;
        uint8_t* d = out.data() + static_cast<size_t>(y) * outPitch;
        switch (format) {
        case Format::R16G16B16A16Float: {
            auto* h = reinterpret_cast<uint16_t*>(d);
            for (int x = 0; x < width; ++x, s += 4, h += 4) {
                // The source order is B, G, R, A, so byte 2 supplies red; h steps four 16-bit
                // values, 8 bytes, per pixel.
                h[0] = half[s[2]];
                h[1] = half[s[1]];
                h[2] = half[s[0]];
                h[3] = half[s[3]];
            }
            break;
        }
        case Format::R8G8B8A8Unorm:
            for (int x = 0; x < width; ++x, s += 4, d += 4) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = s[3];
            }
            break;
        case Format::B8G8R8A8Unorm:
            std::memcpy(d, s, static_cast<size_t>(width) * 4);
            break;
        case Format::B8G8R8X8Unorm:
            for (int x = 0; x < width; ++x, s += 4, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                // Source alpha is dropped while the colours stay premultiplied, so translucent
                // pixels look as if laid over black.
                d[3] = 255;
            }
            break;
        case Format::A8Unorm:
            for (int x = 0; x < width; ++x, s += 4)
                *d++ = s[3];
            break;
        default: // refused above
            break;
        }
    }
    return true;
}

// The surface keeps a pointer to this buffer, which must therefore outlive it.
RenderTargetDirect3D ResourceBuffer::getSurface()
{
    return RenderTargetDirect3D(*this);
}

namespace {
// Picture memory of drawing sessions, kept per thread for the next one: a
// fresh picture-sized block costs a page fault per page on every drawing.
std::vector<std::vector<uint8_t>>& spareMemory()
{
    thread_local std::vector<std::vector<uint8_t>> spare;
    return spare;
}
} // namespace

RenderTargetDirect3D::RenderTargetDirect3D(ResourceBuffer& buffer) : buffer_(&buffer)
{
    const int width = static_cast<int>(buffer.getWidth()), height = static_cast<int>(buffer.getHeight());
    const size_t bytes = size_t(width) * size_t(height) * 4;
    auto& spare = spareMemory();
    for (auto it = spare.begin(); it != spare.end(); ++it)
        if (it->size() >= bytes) {
            // The first block that is large enough wins, not the closest fit; a 100 x 50 picture
            // accepts any of 20,000 bytes or more. The loop must stop after the erase, which
            // invalidates the iterator.
            memory_ = std::move(*it);
            spare.erase(it);
            break;
        }
    if (memory_.size() < bytes)
        memory_.resize(bytes);
    // A reused block may be larger than needed; bytes past the picture keep old data, but the
    // target's size and stride don't reach them.
    std::memset(memory_.data(), 0, bytes); // a transparent start
    target_ = Platform::Draw::Target::createOnMemory(memory_.data(), width, height, width * 4);
}

RenderTargetDirect3D::~RenderTargetDirect3D()
{
    // The target draws on memory_, so it has to go before the block is handed on.
    target_.reset();
    // A moved-from surface has no block to return.
    if (memory_.empty())
        return;
    auto& spare = spareMemory();
    spare.push_back(std::move(memory_));
    // With blocks of 4, 1 and 8 MB the 1 MB one is dropped, so at most two stay per thread.
    if (spare.size() > 2) // the smallest block goes
        spare.erase(std::min_element(spare.begin(), spare.end(),
                                     [](const auto& a, const auto& b) { return a.size() < b.size(); }));
}
// Moving the vector keeps its heap address, so the moved target still points at valid pixels.
RenderTargetDirect3D::RenderTargetDirect3D(RenderTargetDirect3D&&) noexcept = default;

void RenderTargetDirect3D::drawGeometry(const Platform::Draw::Geometry& geometry, const Platform::Draw::Brush* fill,
                                        float x, float y, const Platform::Draw::Brush* stroke, float strokeWidth,
                                        const Platform::Draw::StrokeStyle* style)
{
    Platform::Draw::TransformedGeometry placed(geometry, Platform::Draw::Matrix::translation(x, y));
    if (stroke && strokeWidth > 0)
        target_->drawGeometry(placed, *stroke, strokeWidth, style);
    if (fill)
        target_->fillGeometry(placed, *fill);
}

Widening preferredWidening()
{
    // A missing service or device also selects InMemory.
    const Direct3DService* d3d = Direct3DService::Get();
    return d3d && d3d->device && !d3d->device->facts().software ? Widening::OnDevice : Widening::InMemory;
}

void RenderTargetDirect3D::upload()
{
    upload(preferredWidening());
}

void RenderTargetDirect3D::upload(Widening widening)
{
    uploadDrawing(*buffer_, target_->bits(), target_->stride(), widening);
}

void uploadDrawing(ResourceBuffer& buffer, const uint8_t* bits, int stride, Widening widening)
{
    if (buffer.empty())
        return;
    const int width = static_cast<int>(buffer.getWidth()), height = static_cast<int>(buffer.getHeight());
    // OnDevice is a preference: other formats, or a buffer without a shader list, fall through to
    // the conversion in memory.
    if (widening == Widening::OnDevice && buffer.getFormat() == Format::R16G16B16A16Float && buffer.shaderList) {
        // The drawing is premultiplied 8-bit BGRA already: upload it as it is
        // and let the copy shader widen it into the picture.
        ResourceBuffer drawn(width, height, Format::B8G8R8A8Unorm, bits, static_cast<uint32_t>(stride));
        buffer.shaderList->copyShader.drawNoConstant(buffer, drawn);
        return;
    }
    // Kept per thread: a fresh picture-sized block costs a page fault per page
    // and a clear on every upload.
    thread_local std::vector<uint8_t> memory;
    uint32_t pitch = 0;
    // An unsupported format throws before the buffer is touched, so its contents remain.
    if (!convertBgraToFormat(bits, stride, width, height, buffer.getFormat(), memory, pitch))
        throw System::makeFormatException("Media::RenderTargetDirect3D::upload", "image format not supported.",
                                          L"dxgi format = %d", dxgiNumber(buffer.getFormat()));
    buffer.updateFromMemory(memory.data(), pitch);
}

RenderTargetDirect3D::DrawSection::DrawSection(RenderTargetDirect3D& surface) : surface_(surface)
{
    // Taken before beginDraw and held until end() or destruction; without a service the section
    // runs unlocked.
    if (Direct2DService* d2d = Direct2DService::Get())
        lock_ = std::unique_lock(d2d->drawLock);
    surface_.target().beginDraw();
    open_ = true;
}

void RenderTargetDirect3D::DrawSection::end()
{
    if (!open_)
        return;
    // Cleared before endDraw so that the destructor cannot end the drawing a second time, and a
    // repeated end() does nothing.
    open_ = false;
    const int32_t result = surface_.target().endDraw();
    // Rasterising is over: the upload runs without the drawing lock, so other
    // workers draw their text meanwhile.
    if (lock_.owns_lock())
        lock_.unlock();
    // The lock is already released here, and throwing before upload() leaves the buffer's previous
    // contents in place.
    if (result)
        throw System::makeCallException("Platform::Draw::Target::endDraw",
                                        "Media::RenderTargetDirect3D::DrawSection::end",
                                        Platform::Draw::resultText(result));
    surface_.upload();
}

RenderTargetDirect3D::DrawSection::~DrawSection()
{
    // The lock member is destroyed after this body, so endDraw still runs under it; its result is
    // ignored because throwing while unwinding would terminate the program.
    if (open_)
        surface_.target().endDraw(); // unwinding: the picture is not uploaded
}

} // namespace Media
