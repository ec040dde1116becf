#pragma once
// A picture on the graphics processor: one single-sampled 2D texture with its
// views made on first use. Effects hand these from one to the next.
#include "media/direct3d_service.h"
#include "media/shader_resource.h"
#include "media/texture_views.h"

#include <cstdint>
#include <memory>

namespace Media {

class ImageBuffer;
class RenderTargetDirect3D;
struct DeferredPixels;

class ResourceBuffer : public Resource::ShaderResource, public Resource::ShaderStateResource, public TextureViews {
public:
    static constexpr uint32_t MaxSize = 16384;

    // Working format. Sides above 16384 are clamped; a negative side makes an
    // empty buffer (as does 0 x 0); contents are undefined.
    ResourceBuffer(int width, int height);
    ResourceBuffer(int width, int height, Format format);
    // The texture made with initialData (rowPitch bytes per row of the
    // format's memory form), sized as above.
    ResourceBuffer(int width, int height, Format format, const void* initialData, uint32_t rowPitch);
    // The picture uploaded and converted into the working format. options:
    // YUV colour table (entry + 1, 0 = by height) and full range for YUY2.
    ResourceBuffer(const ImageBuffer& picture, const int options[2]);
    ~ResourceBuffer();

    // Whether a straight-alpha 8-bit picture of this size is decoded straight
    // into the device's picture when it comes without pixels
    // (ImageBuffer::deferred): a large one, on a processor device.
    static bool decodesOnDevice(uint32_t width, uint32_t height);
    // Whether a buffer made of the picture now would decode its file (one
    // that came without pixels, ImageBuffer::deferred, and is not decoded
    // where the next buffer takes it from).
    static bool decodesNow(const ImageBuffer& picture);
    // Decodes such a picture where the next buffer made of it takes it from
    // (into the device's picture, or into its memory copy), on any thread;
    // throws as the decode does.
    static void decodeAhead(const ImageBuffer& picture);

    static std::unique_ptr<ResourceBuffer> create(int width, int height, Format format);
    // An opaque 8-bit movie frame (B, G, R, unused) held in its bytes on a
    // processor device, for a draw that reads each texel as the working
    // format would hold it (the objects' tap shaders): half the memory the
    // draw reads and no conversion. Null where the picture or the device does
    // not allow it; the caller then makes the working-format picture. The
    // device's picture is made by the draw's choice: the 8-bit one
    // (writeBytes) or the working-format one (widen).
    static std::unique_ptr<ResourceBuffer> createInBytes(const std::shared_ptr<ImageBuffer>& picture);
    // Whether the picture is held in bytes: everything but the draws that
    // take such a picture widens it first.
    bool inBytes() const { return bytes_ != nullptr; }
    // Makes the 8-bit picture of a frame held in bytes (once); nothing otherwise.
    void writeBytes();
    // Turns a picture held in bytes into the working-format picture the
    // ordinary upload makes of it (the same values); nothing otherwise.
    void widen();
    // Null for no picture, or one whose decode failed.
    static std::unique_ptr<ResourceBuffer> createFromImage(const std::shared_ptr<ImageBuffer>& picture,
                                                           const int options[2]);

    uint32_t getWidth() const { return width_; }
    uint32_t getHeight() const { return height_; }
    Format getFormat() const { return format_; }
    bool empty() const { return !getTexture() && !bytes_; }

    // (Re)creates the texture at the current size, with initial data of
    // rowPitch bytes per row when given.
    void createTexture2D(const void* initialData = nullptr, uint32_t rowPitch = 0);
    // Releases the views and the texture.
    void release();
    // Sets a new size (clamped as in the constructor) and re-creates the texture.
    void resize(int width, int height);

    // Writes processor memory (the format's memory form) into the picture.
    void updateFromMemory(const void* data, uint32_t rowPitch);
    void clearUnorderedAccessView(float value);
    void clearRenderTargetView(const float color[4]);
    // Copies the source box (x, y, width, height) to (0, 0); the part of the
    // box outside the source or this buffer is left out.
    void copyRegion(const ResourceBuffer& source, int x, int y, int width, int height);
    std::unique_ptr<ResourceBuffer> clone() const;
    std::unique_ptr<ResourceBuffer> copyToCanvas(int newWidth, int newHeight, int x, int y) const;
    // Reads the picture back into a new memory picture of the same format
    // (YUY2 containers come back as Yuy2).
    std::shared_ptr<ImageBuffer> readImageBuffer() const;
    // A 2D drawing target over this picture (media/render_target_direct3d.h).
    RenderTargetDirect3D getSurface();

private:
    void setClampedSize(int width, int height);
    // The picture of a deferred one (decodesOnDevice): lent, else decoded
    // into a new picture (kept by the deferred pixels), else written from
    // the memory copy.
    void takeDeferred(const ImageBuffer& picture);
    // A lent picture goes back to its lender (which keeps it only while it
    // still holds what was decoded).
    void giveBack();
    std::shared_ptr<DeferredPixels> lender_;
    // The decoded frame of a picture held in bytes, widened from when asked.
    std::shared_ptr<const ImageBuffer> bytes_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    Format format_ = Format::Unknown;
};

} // namespace Media
