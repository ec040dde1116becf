// Measures whether frames side by side on two graphics devices outrun the
// same frames on one: the export's composition on the device layer alone
// (three 1920x1080 working-format pictures, each drawn at half size with four
// bilinear samples a pixel and 50 % alpha over a cleared 1920x1080 frame,
// moving by a fraction of a pixel each frame, the frame read in place), as
// frames per second on one device with three frames in flight, and on two
// devices at once, each fed by its own thread with half the frames; the
// ratio, and the processor time a frame. On the software driver a device runs
// its one queue's frames one after the other, each frame's raster threads
// meeting at its end. The machine's load (uptime) is printed before each
// figure, and each figure is the median of three runs taken in turn.
#include "bench/peer_tool.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/hlsl_compiler.h"


#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::Gpu;

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t Width = 1920, Height = 1080;
constexpr int Frames = 120, InFlight = 3;

ShaderPtr compile(Device& device, const char* source, Stage stage)
{
    CompileResult r = compileHlsl(source, "bench.hlsl", "main", stage, nullptr);
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.log.c_str());
        std::exit(1);
    }
    ShaderPtr shader;
    if (device.createShader(stage, r.spirv.data(), r.spirv.size() * 4, &shader) < 0)
        std::exit(1);
    return shader;
}

// One device with the composition's pictures, shaders and states.
struct Composer {
    explicit Composer(bool validation)
    {
        DeviceOptions options;
        options.validation = validation;
        if (Device::create(options, &device) < 0) {
            std::fprintf(stderr, "no device\n");
            std::exit(1);
        }
        vs = compile(*device,
                     "struct O { float4 p : SV_Position; float2 uv : TEXCOORD0; };"
                     "O main(float4 p : POSITION) { O o; o.p = p; o.uv = float2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);"
                     " return o; }",
                     Stage::Vertex);
        // Four bilinear samples a quarter of the footprint either side of the
        // centre, as the object shader takes them at half size.
        ps = compile(*device,
                     "Texture2D t : register(t0); SamplerState s : register(s0);"
                     "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target {"
                     " float2 d = (abs(ddx_coarse(uv)) + abs(ddy_coarse(uv))) * 0.25;"
                     " float4 c = t.SampleLevel(s, uv - d, 0) + t.SampleLevel(s, uv + float2(d.x, -d.y), 0) +"
                     " t.SampleLevel(s, uv + float2(-d.x, d.y), 0) + t.SampleLevel(s, uv + d, 0);"
                     " return c * 0.125; }",
                     Stage::Pixel);
        const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
        vertices = std::make_shared<Buffer>(uint32_t(sizeof quad), quad);
        layout.attributes.push_back({0, AttributeFormat::RGB32, ComponentType::Float32, 0});
        BlendDesc b;
        b.enable = true;
        b.srcColor = b.srcAlpha = 2; // one
        b.dstColor = b.dstAlpha = 6; // one minus source alpha
        blend = std::make_shared<BlendState>(b);
        SamplerDesc sd;
        device->createSamplerState(sd, &sampler);
        for (int i = 0; i < 3; ++i) {
            TexturePtr picture;
            device->createTextureFilled({Width, Height, Format::R16G16B16A16Float, BindShaderResource},
                                        [i](uint8_t* rows, uint32_t rowBytes) {
                                            for (uint32_t y = 0; y < Height; ++y) {
                                                auto* row = reinterpret_cast<uint16_t*>(rows + size_t(y) * rowBytes);
                                                for (uint32_t x = 0; x < Width * 4; ++x)
                                                    row[x] = uint16_t(0x3000 + ((x * 7 + y * 13 + i * 101) & 0x7FF));
                                            }
                                        },
                                        &picture);
            device->createView(picture, ViewKind::ShaderResource, &sources[size_t(i)]);
        }
        for (int i = 0; i < InFlight; ++i) {
            TexturePtr frame;
            device->createTexture({Width, Height, Format::R16G16B16A16Float, BindShaderResource | BindRenderTarget},
                                  nullptr, 0, &frame);
            device->createView(frame, ViewKind::RenderTarget, &targets[size_t(i)]);
        }
    }

    // Draws frame n into its slot and submits its read-back; waits first for
    // the frame that used the slot before.
    void frame(int n)
    {
        const size_t slot = size_t(n % InFlight);
        if (staging[slot])
            device->waitStaging(*staging[slot]);
        staging[slot].reset();
        device->createStaging(Width, Height, Format::R16G16B16A16Float, &staging[slot]);
        Context& c = device->context();
        const float black[4] = {0, 0, 0, 0};
        c.clearRenderTarget(*targets[slot], black);
        View* target[] = {targets[slot].get()};
        c.setRenderTargets(1, target);
        c.setVertexShader(vs.get(), &layout);
        c.setPixelShader(ps.get());
        c.setTopology(Topology::TriangleStrip);
        c.setVertexBuffer(vertices.get(), 12, 0);
        const float factor[4] = {1, 1, 1, 1};
        c.setBlendState(blend.get(), factor, 0xFFFFFFFF);
        SamplerState* samplers[] = {sampler.get()};
        c.setSamplers(Stage::Pixel, 0, 1, samplers);
        const float path[3][2] = {{0, 0}, {480, 270}, {960, 540}};
        for (int i = 0; i < 3; ++i) {
            View* source[] = {sources[size_t(i)].get()};
            c.setShaderResources(Stage::Pixel, 0, 1, source);
            const float x = path[i][0] + float(n % 100) * 3.3f, y = path[i][1] * 0.9f + float(n % 50) * 1.7f;
            c.setViewport({x, y, Width / 2.0f, Height / 2.0f, 0, 1});
            c.draw(4, 0);
        }
        c.setRenderTargets(0, nullptr);
        c.copyToStaging(*staging[slot], *targets[slot]->texturePtr());
    }
    void drain()
    {
        for (auto& s : staging)
            if (s)
                device->waitStaging(*s);
    }

    std::unique_ptr<Device> device;
    ShaderPtr vs, ps;
    BufferPtr vertices;
    VertexLayout layout;
    BlendStatePtr blend;
    SamplerStatePtr sampler;
    std::array<ViewPtr, 3> sources;
    std::array<ViewPtr, InFlight> targets;
    std::array<StagingPtr, InFlight> staging;
};

struct Figure {
    double fps, msProcessor;
};

Figure run(std::vector<Composer*> devices)
{
    const int each = Frames / int(devices.size());
    const double cpu = Bench::processCpuSeconds();
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (Composer* d : devices)
        threads.emplace_back([d, each] {
            for (int n = 0; n < each; ++n)
                d->frame(n);
            d->drain();
        });
    for (auto& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const int frames = each * int(devices.size());
    return {frames / wall, (Bench::processCpuSeconds() - cpu) / frames * 1e3};
}

Figure median(std::vector<Figure> v)
{
    std::sort(v.begin(), v.end(), [](const Figure& a, const Figure& b) { return a.fps < b.fps; });
    return v[v.size() / 2];
}

} // namespace

int main()
{
    setValidationHandler([](const char* m) { std::fprintf(stderr, "validation: %s\n", m); });
    Composer a(false), b(false);
    std::printf("frames side by side: %d frames of 1920x1080, three working-format pictures drawn at half size "
                "with four samples a pixel (%s):\n",
                Frames, a.device->facts().name.c_str());
    // Warm-up: pipelines, pictures, pages.
    run({&a});
    run({&a, &b});
    std::vector<Figure> one, two;
    for (int i = 0; i < 3; ++i) {
        one.push_back(run({&a}));
        two.push_back(run({&a, &b}));
    }
    Bench::printLoad();
    const Figure o = median(one), t = median(two);
    std::printf("  one device, %d frames in flight:      %6.1f frames/s   %5.1f ms of processor time a frame\n",
                InFlight, o.fps, o.msProcessor);
    std::printf("  two devices side by side:            %6.1f frames/s   %5.1f ms of processor time a frame   "
                "two / one %.2f\n",
                t.fps, t.msProcessor, t.fps / o.fps);
    return 0;
}
