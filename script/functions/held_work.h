#pragma once
// Work the pixel and drawing functions hold back within one run, so that a
// script calling them many times pays the device once:
//   - pixel writes go into a processor copy of the written picture (read back
//     at the first write) and reach the picture in one upload;
//   - drawpoly quads drawn one after another with the same drawing state go
//     into one vertex list, drawn in one draw.
// Whatever is held is done before anything else may read or change the
// pictures or the drawing state: before every script function other than
// these and the pure ones (the trampolines see to it), before the pixel
// functions read the device, and at the end of the run.
#include "render/render_object.h"

#include <cstdint>
#include <memory>

namespace Media {
class ImageBuffer;
class VertexListQuadPosUv;
} // namespace Media
namespace Platform::Gpu { class Texture; }

namespace Plugin {

class LuaInstance;

// Pixel writes held for one picture of the working format.
struct PixelWriteCopy {
    // The picture written (kept alive until the upload), and its copy.
    std::shared_ptr<Platform::Gpu::Texture> texture;
    std::shared_ptr<Media::ImageBuffer> pixels;
    // The rectangle written since the last upload; empty when left >= right.
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    bool dirty() const { return left < right; }
};

// drawpoly quads held for one draw.
struct QuadBatch {
    std::shared_ptr<Media::VertexListQuadPosUv> list;
    // The object's drawing state the quads were given with (after "obj" was
    // read back), the call alpha, the image they sample, and where they go:
    // the draw target, or the frame through a copy of the render object.
    Render::RenderObject::DrawState state;
    float alpha = 1;
    uint64_t image = 0;
    Media::ResourceBuffer* target = nullptr;
    std::unique_ptr<Render::RenderObject> frameCopy;
};

struct HeldWork {
    std::unique_ptr<PixelWriteCopy> pixels;
    std::unique_ptr<QuadBatch> quads;
    bool empty() const { return !pixels && !quads; }
};

// Draws the held quads (nothing when none are held).
void drawHeldQuads(LuaInstance& run);
// Uploads the held pixel writes; the copy is kept (it still equals the
// picture) or let go.
void uploadPixelWrites(LuaInstance& run, bool keep);
// Both, letting go of the copy: for a call that may change the pictures by
// another road, and for the end of the run.
void settleHeldWork(LuaInstance& run);

} // namespace Plugin
