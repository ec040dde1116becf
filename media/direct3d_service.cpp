/*
 * Starts and ends the graphics device and passes drawing calls on to its immediate context. The
 * constructor loads the settings, creates the device, picks the working formats and registers the
 * device's kept memory with the shared pools; the destructor undoes this in an order that keeps
 * the device alive for its users. In between, callers set a target, bind shaders and states, and
 * draw. The bind calls for shaders, blending and rasterizing compare with the last bound object
 * and skip the context when nothing changed.
 */
#include "media/direct3d_service.h"

#include "core/failure.h"
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/memory_pools.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "media/pixel_shader.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/vertex_shader.h"
#include "media/yuv_format.h"
#include "platform/gpu/gpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Media {

namespace {
constexpr const char* Place = "Media::Direct3DService::Direct3DService";
constexpr const wchar_t* PipelineCacheFile = L"%AppData%/PipelineCache.bin";

// The setting is a DXGI number. A missing service, a value of zero or less, and a lookup or
// conversion that throws all give the default.
Format configFormat(const char* key, Format defaultValue)
{
    auto* settings = Setting::SettingService::Get();
    if (!settings)
        return defaultValue;
    try {
        int value = settings->system.config.get(key).toInt(static_cast<int>(dxgiNumber(defaultValue)));
        return value > 0 ? static_cast<Format>(value) : defaultValue;
    } catch (const std::exception&) {
        return defaultValue;
    }
}

bool validationRequested()
{
    // Unset, empty and "0" mean off; other text turns validation on, even "false".
    const char* v = std::getenv("VELMORA_GPU_VALIDATION");
    return v && *v && std::strcmp(v, "0") != 0;
}
} // namespace

Direct3DService::Direct3DService()
{
    // Settings first: they are stored again when the service goes.
    if (System::Config::iniFile) {
        // Without an ini file the parameters keep their defaults and no saver is made, so nothing
        // is stored at the end either.
        section.load(*System::Config::iniFile);
        saver_ = std::make_unique<System::Config::SectionSaver>(&section);
    }

    Platform::Gpu::DeviceOptions options;
    options.validation = validationRequested();
    // Pipelines the driver keeps in its cache are taken from there at the next
    // start instead of being built again; the file lives with the settings.
    if (Setting::SettingService::Get())
        options.pipelineCachePath = System::wideToUtf8(System::FileName::expand(PipelineCacheFile));
    // Negative results are failures; zero and positive ones count as success.
    int32_t hr = Platform::Gpu::Device::create(options, &device);
    if (hr < 0)
        throw makeGpuException("Platform::Gpu::Device::create", Place, hr);
    // Borrowed from the device, which owns it: the pointer is good only as long as the device
    // lives.
    context = &device->context();
    System::Log::info(Place, "D3D feature level : 0x%08x", 0xB100u);
    System::Log::info(Place, "GPU device : %s", device->facts().name.c_str());

    PixelFormat = configFormat("PixelFormat", Format::R16G16B16A16Float);
    MaskFormat = configFormat("MaskFormat", Format::A8Unorm);
    sampleDesc = SampleDesc{1, 0};

    const bool rovs = device->facts().fragmentInterlock;
    System::Log::info(Place, "D3D ROVsSupported : %d", rovs ? 1 : 0);
    if (!rovs) {
        // Nothing a user would see: without ordered pixel access the depth
        // shaders draw overlapping primitives in separate draws (slower, the
        // same pictures). So a log line, and no box at every start.
        System::Log::info(Place, "Vulkan fragmentShaderPixelInterlock (VK_EXT_fragment_shader_interlock) not "
                                 "supported: overlapping primitives of the depth shaders are drawn one by one");
    }

    // The formats the log names, in this order (their names from the format table).
    static const Format logged[] = {Format::R8G8B8A8Unorm,    Format::B8G8R8A8Unorm,     Format::A8Unorm,
                                    Format::R16G16B16A16Float, Format::G8R8G8B8Unorm,     Format::R16G16B16A16Unorm,
                                    Format::R16G16B16A16Snorm};
    // The answers are only logged: a format without support neither stops the start-up nor changes
    // PixelFormat or MaskFormat.
    for (Format f : logged) {
        uint32_t support = device->formatSupport(f);
        System::Log::info(Place, "D3D %s Texture2D Supported : %d", Platform::Gpu::formatInfo(f).name,
                          (support & Platform::Gpu::SupportTexture2D) ? 1 : 0);
    }

    // The YUV colour tables of system.conf; a malformed entry stops the start-up.
    YUVformat::InitializeColorTable();

    System::MemoryPools::Pool pool;
    pool.name = "graphics device's kept pictures";
    // The pool's functions capture this and use the device, so the registration has to end before
    // either goes.
    pool.held = [this] {
        const Platform::Gpu::MemoryCounters m = device->memory();
        return int64_t(m.pooled + m.retired + m.hostPooled);
    };
    // What the ended work took goes; the pictures and buffers a frame drawn
    // after it took stay (the next project's frames draw from them).
    pool.end = [this](System::MemoryPools::Point point) { poolEnds_[size_t(point)] = device->poolMark(); };
    // Uses the mark that end stored for the same point. The point is the index into poolEnds_,
    // which has three entries, so its values must stay within 0 to 2.
    pool.shrink = [this](System::MemoryPools::Point point) { device->freePooledMemory(poolEnds_[size_t(point)]); };
    pool_ = System::MemoryPools::add(std::move(pool));
}

Direct3DService::~Direct3DService()
{
    // First, so that the pool's functions are no longer registered while the device is being taken
    // down.
    pool_.reset();
    if (context) {
        // An exception leaving a destructor would end the program, so a failed finish is dropped
        // and the rest is still released.
        try {
            context->finish();
        } catch (const std::exception&) {
        }
    }
    saver_.reset(); // stores the section
    // The context belongs to the device, so the pointer is cleared before the device is destroyed.
    context = nullptr;
    device.reset();
}

void Direct3DService::setViewport(uint32_t width, uint32_t height)
{
    // These keep the size of the whole target. narrowViewport leaves them alone: after a 1920 by
    // 1080 target, narrowing to a box of 200 by 80 still leaves viewportWidth at 1920.
    viewportWidth = width;
    viewportHeight = height;
    Platform::Gpu::Viewport viewport;
    viewport.width = static_cast<float>(width);
    viewport.height = static_cast<float>(height);
    context->setViewport(viewport);
}

void Direct3DService::narrowViewport(int left, int top, int width, int height)
{
    Platform::Gpu::Viewport viewport;
    viewport.x = static_cast<float>(left);
    viewport.y = static_cast<float>(top);
    // A box turned inside out by clipping, say with a width of -5, becomes an empty one of width
    // 0. Left and top are passed on unchanged.
    viewport.width = static_cast<float>(std::max(width, 0));
    viewport.height = static_cast<float>(std::max(height, 0));
    context->setViewport(viewport);
}

void Direct3DService::setRenderTarget(ResourceBuffer& target)
{
    Platform::Gpu::View* view = target.getRenderTargetView();
    context->setRenderTargets(1, &view);
    // Setting a target brings the viewport back to its full size, so narrowViewport has to be
    // called after this and again for each new target.
    setViewport(target.getWidth(), target.getHeight());
}

void Direct3DService::setRenderBufferTarget(RenderBuffer& target)
{
    Platform::Gpu::View* view = target.getRenderTargetView();
    context->setRenderTargets(1, &view);
    setViewport(target.getWidth(), target.getHeight());
}

void Direct3DService::setRenderBufferTargetAndUnorderedAccessViews(RenderBuffer& target, uint32_t count,
                                                                   Platform::Gpu::View* const* views)
{
    Platform::Gpu::View* view = target.getRenderTargetView();
    context->setRenderTargets(1, &view);
    // Slot 0 belongs to the render target, so the views start at slot 1: views[0] goes to slot 1,
    // views[1] to slot 2.
    context->setPixelUnorderedAccessViews(1, count, views);
    setViewport(target.getWidth(), target.getHeight());
}

void Direct3DService::setComputeUnorderedAccessView(uint32_t slot, ResourceBuffer& buffer)
{
    Platform::Gpu::View* view = buffer.getUnorderedAccessView();
    context->setComputeUnorderedAccessViews(slot, 1, &view);
}

void Direct3DService::drawVertexBuffer(const VertexBufferCommon& vertices)
{
    context->setTopology(vertices.topology);
    context->setVertexBuffer(vertices.buffer.get(), vertices.stride, 0);
    context->draw(vertices.count, 0);
}

void Direct3DService::drawVertexBuffer(const VertexBufferCommon& vertices, uint32_t first, uint32_t count)
{
    context->setTopology(vertices.topology);
    context->setVertexBuffer(vertices.buffer.get(), vertices.stride, 0);
    // The context takes the count before the first vertex, the reverse of this method's own
    // parameters.
    context->draw(count, first);
}

void Direct3DService::drawVertices(const void* vertices)
{
    VertexBufferCommon buffer;
    buffer.topology = Platform::Gpu::Topology::TriangleStrip;
    // Reads 3 times 28, so 84 bytes, from vertices. The record is local and made anew on each
    // call; geometry drawn repeatedly is better kept in a VertexBufferCommon and passed to
    // drawVertexBuffer.
    VertexBufferCommon::create(buffer, vertices, 3, 28);
    drawVertexBuffer(buffer);
}

void Direct3DService::bindVertexShader(const VertexShader& shader)
{
    // The cache knows only what went through these bind methods. A shader set directly on the
    // context would go unnoticed, and the next bind of the cached one would be skipped.
    if (currentVertexShader == &shader)
        return;
    currentVertexShader = &shader;
    context->setVertexShader(shader.shader.get(), &shader.inputLayout);
    ++bindCounts.vertexShader;
}

void Direct3DService::bindPixelShader(const PixelShader& shader)
{
    if (currentPixelShader == &shader)
        return;
    currentPixelShader = &shader;
    context->setPixelShader(shader.shader.get());
    ++bindCounts.pixelShader;
}

void Direct3DService::bindComputeShader(const ComputeShader& shader)
{
    if (currentComputeShader == &shader)
        return;
    currentComputeShader = &shader;
    context->setComputeShader(shader.shader.get());
    ++bindCounts.computeShader;
}

void Direct3DService::bindBlendState(Platform::Gpu::BlendState* state, const float* blendFactor)
{
    // No factor means the platform's default of one on every channel. The
    // factor is part of the cached state, so a change of factor alone re-binds.
    static const float ones[4] = {1, 1, 1, 1};
    const float* factor = blendFactor ? blendFactor : ones;
    // Null and an explicit factor of four ones count as equal. The bytes are compared, so 0.0 and
    // -0.0 differ, which costs just one more bind.
    if (currentBlendState == state && std::memcmp(currentBlendFactor, factor, sizeof(currentBlendFactor)) == 0)
        return;
    currentBlendState = state;
    // The values are copied, not the pointer, because the caller may change or free its array
    // after the call.
    std::memcpy(currentBlendFactor, factor, sizeof(currentBlendFactor));
    context->setBlendState(state, factor, 0xFFFFFFFFu);
    ++bindCounts.blendState;
}

void Direct3DService::bindRasterizerState(Platform::Gpu::RasterState* state)
{
    // The cache starts at null, so binding null before any other state does not reach the context.
    if (currentRasterizerState == state)
        return;
    currentRasterizerState = state;
    context->setRasterState(state);
    ++bindCounts.rasterizerState;
}

void Direct3DService::bindShaderResources(std::initializer_list<Platform::Gpu::View*> views, uint32_t firstSlot)
{
    // The views fill consecutive slots: three views with firstSlot 2 take slots 2, 3 and 4.
    context->setShaderResources(Platform::Gpu::Stage::Pixel, firstSlot, static_cast<uint32_t>(views.size()), views.begin());
}

void Direct3DService::unbindShaderResources(uint32_t count, uint32_t firstSlot)
{
    // A null array clears count slots from firstSlot on; a count of zero makes no call.
    if (count)
        context->setShaderResources(Platform::Gpu::Stage::Pixel, firstSlot, count, nullptr);
}

void Direct3DService::bindSampler(uint32_t slot, Platform::Gpu::SamplerState* sampler)
{
    context->setSamplers(Platform::Gpu::Stage::Pixel, slot, 1, &sampler);
}

void Direct3DService::bindConstantBuffer(Platform::Gpu::Stage stage, uint32_t slot, Platform::Gpu::Buffer* buffer)
{
    context->setConstantBuffers(stage, slot, 1, &buffer);
}

void Direct3DService::unbindTargets()
{
    context->setRenderTargets(0, nullptr);
}

System::Exception makeGpuException(const char* callName, const char* place, int32_t result)
{
    // The result is turned into text here, so makeCallException is given the device's words and
    // not the number.
    return System::makeCallException(callName, place, Platform::Gpu::failureText(result).c_str());
}

} // namespace Media
