// Single pixels of the object image or the frame: reads from one straight
// 8-bit copy made per picture; writes, blended by the run's pixel blend, into
// a processor copy of a working-format picture that reaches the picture in
// one upload (held_work.h), else through the single-pixel compute shaders.
#include "core/object_reads.h"
#include "core/half_float.h"
#include "media/image_buffer.h"
#include "media/pixel_shader.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/shader_list.h"
#include "platform/gpu/gpu.h"
#include "render/frame_run.h"
#include "render/render_object.h"
#include "script/functions/function_bodies.h"
#include "script/functions/held_work.h"
#include "script/functions/pixel_access.h"
#include "script/lua_instance.h"
#include "script/script_functions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace Plugin {

using namespace ScriptCall;

namespace {

const Lua::Api& lua()
{
    return LuaInstance::api();
}

// A picture of the run read back from the device, without the project
// where the frame may let it go. When the frame stopped meanwhile the
// project may have changed: the run ends at once as cancelled, reading
// nothing more of it.
std::shared_ptr<Media::ImageBuffer> readBack(LuaInstance& run, const std::function<std::shared_ptr<Media::ImageBuffer>()>& read)
{
    std::shared_ptr<Media::ImageBuffer> image;
    if (Render::offLockInEffect([&] { image = read(); }) == Render::FrameRun::Next::Stops) {
        run.projectLetGo();
        throw ScriptRunCancelled(LuaInstance::ProjectGoneText);
    }
    return image;
}

bool usable(const Media::RenderBuffer* frame)
{
    return frame && frame->getTexture() && frame->getWidth() > 0 && frame->getHeight() > 0;
}

bool usable(const Media::ResourceBuffer* picture)
{
    return picture && !picture->empty() && picture->getWidth() > 0 && picture->getHeight() > 0;
}

// Half away from zero in single precision; a half-float pixel may hold NaN
// (0) or infinity (clamped to the int range).
int roundFloat(float value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(std::round(double(value)), double(INT32_MIN), double(INT32_MAX)));
}

int pixelTypeOf(const char* name)
{
    const std::string_view text = name;
    return text == "rgb" ? 1 : text == "yc" ? 2 : 0;
}

// The picture a pixel function reads (source) or writes (target): its
// storage view, or null when it is missing or empty.
Platform::Gpu::View* pixelView(LuaInstance& run, int which)
{
    if (which == 1) {
        Media::RenderBuffer* frame = run.getRenderVideoTarget().drawState.target;
        return usable(frame) ? frame->getUnorderedAccessView() : nullptr;
    }
    run.getRenderVideoTarget();
    return usable(run.objectBuffer.get()) ? run.objectBuffer->getUnorderedAccessView() : nullptr;
}

// One dispatch of a single-pixel shader with the 32-byte constant block.
void dispatchPixel(LuaInstance& run, Media::ComputeShader& shader, const void* block, Platform::Gpu::View* dst,
                   Platform::Gpu::View* src)
{
    if (!run.pixelConstants) {
        run.pixelConstants = std::make_unique<Media::ConstantBufferCommon>();
        Media::ConstantBufferCommon::create(*run.pixelConstants, block, 32);
    } else {
        run.pixelConstants->update(block);
    }
    Media::Direct3DService* d3d = Media::Direct3DService::Get();
    Platform::Gpu::Context& context = *d3d->context;
    d3d->bindConstantBuffer(Platform::Gpu::Stage::Compute, 0, run.pixelConstants->buffer.get());
    Platform::Gpu::View* views[2] = {dst, src};
    const uint32_t count = src ? 2 : 1;
    context.setComputeUnorderedAccessViews(0, count, views);
    shader.dispatch(1, 1, 1);
    context.setComputeUnorderedAccessViews(0, count, nullptr);
}

// The held copy of the picture pixel writes go to, read back at the first
// write; null when there is no such picture, or when its writes cannot be
// held (not the working format, or a multi-sampled frame): those go through
// the shaders.
PixelWriteCopy* heldWriteCopy(LuaInstance& run)
{
    Platform::Gpu::Texture* texture = nullptr;
    Media::RenderBuffer* frame = nullptr;
    if (run.pixelTarget == 1) {
        frame = run.getRenderVideoTarget().drawState.target;
        if (!usable(frame) || frame->getSampleCount() != 1)
            return nullptr;
        texture = frame->getTexture();
    } else {
        run.getRenderVideoTarget();
        if (!usable(run.objectBuffer.get()))
            return nullptr;
        texture = run.objectBuffer->getTexture();
    }
    if (texture->format() != Media::Format::R16G16B16A16Float)
        return nullptr;
    if (!run.held)
        run.held = std::make_unique<HeldWork>();
    if (run.held->pixels && run.held->pixels->texture.get() == texture)
        return run.held->pixels.get();
    uploadPixelWrites(run, false); // another picture's writes go first
    std::shared_ptr<Media::ImageBuffer> pixels =
        readBack(run, [&] { return frame ? frame->readImageBuffer() : run.objectBuffer->readImageBuffer(); });
    if (!pixels || pixels->format != texture->format() || pixels->width != texture->width() ||
        pixels->height != texture->height())
        return nullptr;
    run.held->pixels = std::make_unique<PixelWriteCopy>();
    run.held->pixels->texture = texture->shared_from_this();
    run.held->pixels->pixels = std::move(pixels);
    return run.held->pixels.get();
}

// The pixel rule of the put-pixel shader on one pixel of the copy, in the
// shader's single-precision steps; a position outside changes nothing.
void writeHeldPixel(PixelWriteCopy& copy, int64_t x, int64_t y, const float c[4], int blend)
{
    Media::ImageBuffer& picture = *copy.pixels;
    if (x < 0 || y < 0 || x >= int64_t(picture.width) || y >= int64_t(picture.height))
        return;
    const uint32_t px = static_cast<uint32_t>(x), py = static_cast<uint32_t>(y);
    uint16_t stored[4];
    uint8_t* at = picture.row(py) + size_t(px) * sizeof stored;
    std::memcpy(stored, at, sizeof stored);
    float d[4], out[4];
    for (int i = 0; i < 4; ++i)
        d[i] = System::halfToFloat(stored[i]);
    const float keep = 1.0f - c[3];
    for (int i = 0; i < 4; ++i) {
        const float under = d[i] * keep;
        const bool colour = i < 3;
        switch (blend) {
        case 0: out[i] = under + c[i]; break;
        case 1: out[i] = under + (colour ? d[i] * c[3] + c[i] : c[3]); break;
        case 2: out[i] = under + (colour ? d[i] * c[3] - c[i] : c[3]); break;
        case 3: out[i] = under + (colour ? d[i] * c[i] : c[3]); break;
        default: out[i] = c[i]; break;
        }
        stored[i] = System::floatToHalf(out[i]);
    }
    std::memcpy(at, stored, sizeof stored);
    if (copy.dirty()) {
        copy.left = std::min(copy.left, px);
        copy.top = std::min(copy.top, py);
        copy.right = std::max(copy.right, px + 1);
        copy.bottom = std::max(copy.bottom, py + 1);
    } else {
        copy.left = px;
        copy.top = py;
        copy.right = px + 1;
        copy.bottom = py + 1;
    }
}

// Before a read copy of the picture is made: the writes held for it reach it.
void uploadWritesOf(LuaInstance& run, const Platform::Gpu::Texture* texture)
{
    if (run.held && run.held->pixels && run.held->pixels->texture.get() == texture)
        uploadPixelWrites(run, true);
}

} // namespace

void uploadPixelWrites(LuaInstance& run, bool keep)
{
    if (!run.held || !run.held->pixels)
        return;
    PixelWriteCopy& copy = *run.held->pixels;
    if (copy.dirty()) {
        const Platform::Gpu::Box box{copy.left, copy.top, copy.right, copy.bottom};
        const uint8_t* first = copy.pixels->row(copy.top) + size_t(copy.left) * 8;
        copy.left = copy.right = 0;
        Media::Direct3DService::Get()->context->updateTexture(*copy.texture, &box, first, copy.pixels->pitch);
    }
    if (!keep)
        run.held->pixels.reset();
}

void settleHeldWork(LuaInstance& run)
{
    if (!run.held || run.held->empty())
        return;
    drawHeldQuads(run);
    uploadPixelWrites(run, false);
}

int pushImageSize(Lua::lua_State* L, bool frame)
{
    LuaInstance& run = *LuaInstance::current();
    uint32_t width = 0, height = 0;
    if (frame) {
        if (const Media::RenderBuffer* target = run.getRenderVideoTarget().drawState.target) {
            width = target->getWidth();
            height = target->getHeight();
        }
    } else {
        run.getRenderVideoTarget();
        if (run.objectBuffer) {
            width = run.objectBuffer->getWidth();
            height = run.objectBuffer->getHeight();
        }
    }
    lua().lua_pushinteger(L, width);
    lua().lua_pushinteger(L, height);
    return 2;
}

const Media::ImageBuffer* getObjectReadback(LuaInstance& run)
{
    Media::ResourceBuffer* picture = run.objectBuffer.get();
    if (!usable(picture))
        return nullptr;
    const uint64_t key = picture->getTexture()->id();
    if (run.readback && run.readbackKey == key && run.readback->width == picture->getWidth() &&
        run.readback->height == picture->getHeight())
        return run.readback.get();
    uploadWritesOf(run, picture->getTexture());
    // Drawn into an 8-bit picture with colour divided by alpha: straight colour.
    Media::RenderBuffer straight(Media::Format::B8G8R8A8Unorm);
    straight.createTexture2D(picture->getWidth(), picture->getHeight());
    Shader::ShaderList::published()->unpremultiplyShader.drawViewToRenderBuffer(straight,
                                                                               picture->getShaderResourceView());
    run.readback = readBack(run, [&] { return straight.readImageBuffer(); });
    run.readbackKey = key;
    return run.readback.get();
}

const Media::ImageBuffer* getFrameReadback(LuaInstance& run)
{
    Media::RenderBuffer* frame = run.getRenderVideoTarget().drawState.target;
    if (!usable(frame))
        return nullptr;
    const uint64_t key = frame->getTexture()->id();
    if (run.readback && run.readbackKey == key && run.readback->width == frame->getWidth() &&
        run.readback->height == frame->getHeight())
        return run.readback.get();
    drawHeldQuads(run);
    uploadWritesOf(run, frame->getTexture());
    run.readback = readBack(run, [&] { return frame->createImageBuffer(Media::Format::B8G8R8A8Unorm, true); });
    run.readbackKey = key;
    return run.readback.get();
}

void dropReadback(LuaInstance& run)
{
    run.readback.reset();
    run.readbackKey = 0;
}

void dropReadbackIfWritten(LuaInstance& run, const Platform::Gpu::Texture* texture)
{
    if (texture && run.readback && run.readbackKey == texture->id())
        dropReadback(run);
}

namespace ScriptFunctions {

// pixeloption(name, value).
int pixeloption(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    const std::string_view name = checkString(L, 1);
    if (name == "type") {
        run.pixelType = pixelTypeOf(checkString(L, 2));
    } else if (name == "get") {
        const std::string_view value = checkString(L, 2);
        run.pixelSource = value == "framebuffer" || value == "frm" ? 1 : 0;
        if (run.pixelSource == 1)
            System::ObjectReads::outside("the frame drawn so far");
        dropReadback(run);
    } else if (name == "put") {
        const std::string_view value = checkString(L, 2);
        run.pixelTarget = value == "framebuffer" || value == "frm" ? 1 : 0;
        if (run.pixelTarget == 1)
            System::ObjectReads::outside("the frame drawn so far");
    } else if (name == "blend") {
        run.pixelBlend = lua().lua_gettop(L) >= 2 ? checkInt(L, 2) : -1;
    } else {
        fail("unsupported");
    }
    return 0;
}

// getpixel() -> width, height; getpixel(x [, y [, type]]) -> by type.
int getpixel(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    const int count = lua().lua_gettop(L);
    if (count == 0)
        return pushImageSize(L, run.pixelSource == 1);
    const Lua::lua_Integer x = checkInteger(L, 1);
    const Lua::lua_Integer y = count >= 2 ? checkInteger(L, 2) : 0;
    const int type = count >= 3 ? pixelTypeOf(checkString(L, 3)) : run.pixelType;
    const Media::ImageBuffer* copy = run.pixelSource == 1 ? getFrameReadback(run) : getObjectReadback(run);
    if (!copy)
        return 0;
    const uint32_t cx = static_cast<uint32_t>(std::clamp<Lua::lua_Integer>(x, 0, copy->width - 1));
    const uint32_t cy = static_cast<uint32_t>(std::clamp<Lua::lua_Integer>(y, 0, copy->height - 1));
    uint32_t w = 0;
    std::memcpy(&w, copy->row(cy) + size_t(cx) * 4, 4);
    const int r = (w >> 16) & 255, g = (w >> 8) & 255, b = w & 255, a = w >> 24;
    const Lua::Api& api = lua();
    if (type == 1) {
        for (int v : {r, g, b, a})
            api.lua_pushinteger(L, v);
        return 4;
    }
    if (type == 2) {
        constexpr float k = 16.062746f;
        const float R = r * k, G = g * k, B = b * k, A = a * k;
        api.lua_pushinteger(L, roundFloat(0.299f * R + 0.587f * G + 0.114f * B));
        api.lua_pushinteger(L, roundFloat(-0.169f * R - 0.331f * G + 0.5f * B));
        api.lua_pushinteger(L, roundFloat(0.5f * R - 0.419f * G - 0.081f * B));
        api.lua_pushinteger(L, roundFloat(A));
        return 4;
    }
    api.lua_pushinteger(L, r * 65536 + g * 256 + b);
    api.lua_pushnumber(L, a / 255.0);
    return 2;
}

// putpixel() -> width, height; putpixel(x, y, values...) by the pixel type.
int putpixel(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    if (lua().lua_gettop(L) == 0)
        return pushImageSize(L, run.pixelTarget == 1);
    struct {
        float color[4];
        int32_t pos[2];
        int32_t blend;
        int32_t padding;
    } block{};
    const Lua::lua_Integer x = checkInteger(L, 1);
    const Lua::lua_Integer y = checkInteger(L, 2);
    // Past the int range a position lies outside every picture, as it does.
    block.pos[0] = static_cast<int32_t>(std::clamp<Lua::lua_Integer>(x, INT32_MIN, INT32_MAX));
    block.pos[1] = static_cast<int32_t>(std::clamp<Lua::lua_Integer>(y, INT32_MIN, INT32_MAX));
    float r = 0, g = 0, b = 0, a = 0;
    if (run.pixelType == 1) {
        r = static_cast<float>(checkNumber(L, 3) / 255);
        g = static_cast<float>(checkNumber(L, 4) / 255);
        b = static_cast<float>(checkNumber(L, 5) / 255);
        a = static_cast<float>(checkNumber(L, 6) / 255);
    } else if (run.pixelType == 2) {
        const double Y = checkNumber(L, 3), Cb = checkNumber(L, 4), Cr = checkNumber(L, 5);
        const float A = static_cast<float>(checkNumber(L, 6));
        r = static_cast<float>(std::round((Y + 1.402 * Cr) * 255 / 4096) / 255);
        g = static_cast<float>(std::round((Y - 0.344 * Cb - 0.714 * Cr) * 255 / 4096) / 255);
        b = static_cast<float>(std::round((Y + 1.722 * Cb) * 255 / 4096) / 255);
        a = std::round(A * 255.0f / 4096.0f) / 255.0f;
    } else {
        const uint32_t col = static_cast<uint32_t>(static_cast<uint64_t>(checkInteger(L, 3)));
        a = static_cast<float>(checkNumber(L, 4));
        r = ((col >> 16) & 255) / 255.0f;
        g = ((col >> 8) & 255) / 255.0f;
        b = (col & 255) / 255.0f;
    }
    block.color[0] = r * a;
    block.color[1] = g * a;
    block.color[2] = b * a;
    block.color[3] = a;
    block.blend = run.pixelBlend;
    // Held quads sample the object image and draw into the frame: they go first.
    drawHeldQuads(run);
    if (PixelWriteCopy* copy = heldWriteCopy(run)) {
        writeHeldPixel(*copy, x, y, block.color, block.blend);
        return 0;
    }
    Platform::Gpu::View* dst = pixelView(run, run.pixelTarget);
    if (!dst)
        return 0;
    uploadPixelWrites(run, false);
    dispatchPixel(run, Shader::ShaderList::published()->putPixelShader, &block, dst, nullptr);
    return 0;
}

// copypixel(dst x, dst y, src x, src y).
int copypixel(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    struct {
        int32_t dstPos[2];
        int32_t srcPos[2];
        int32_t blend;
        int32_t padding[3];
    } block{};
    for (int i = 0; i < 2; ++i) {
        block.dstPos[i] = checkInt(L, 1 + i);
        block.srcPos[i] = checkInt(L, 3 + i);
    }
    block.blend = run.pixelBlend;
    Platform::Gpu::View* dst = pixelView(run, run.pixelTarget);
    if (!dst)
        return 0;
    // The copy reads and writes on the device: the held work reaches it first.
    settleHeldWork(run);
    Shader::ShaderList& shaders = *Shader::ShaderList::published();
    if (run.pixelSource == run.pixelTarget) {
        dispatchPixel(run, shaders.copyPixelShader, &block, dst, nullptr);
        return 0;
    }
    Platform::Gpu::View* src = pixelView(run, run.pixelSource);
    if (src)
        dispatchPixel(run, shaders.copyPixelFromShader, &block, dst, src);
    return 0;
}

} // namespace ScriptFunctions

} // namespace Plugin
