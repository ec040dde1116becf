// The device layer on the software Vulkan driver with validation on, with
// linear pictures (written and read in place) and with pictures in the
// device's own layout (uploaded and read back through copies, as on a
// graphics processor): picture round trips in every format, shaders and
// their bindings, draws, and the pipeline cache.
#include "platform/gpu/gpu.h"
#include "platform/gpu/hlsl_compiler.h"
#include "tests/platform/gpu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <thread>
#include <vector>

using namespace GpuTest;

// Each format goes in by two routes, as initial data and as an update of an empty picture.
// readBack returns rows without padding while the source rows are padded, so the first route is
// compared row by row.
TEST_P(GpuLayer, EveryFormatRoundTripsExactlyThroughUploadAndReadBack)
{
    // Widths chosen so that rows are not multiples of any alignment.
    for (Format format : {Format::R32G32B32A32Float, Format::R16G16B16A16Float, Format::R16G16B16A16Unorm,
                          Format::R16G16B16A16Snorm, Format::R8G8B8A8Unorm, Format::R32Float, Format::A8Unorm,
                          Format::G8R8G8B8Unorm, Format::B8G8R8A8Unorm, Format::B8G8R8X8Unorm}) {
        SCOPED_TRACE(formatInfo(format).name);
        FormatInfo fi = formatInfo(format);
        const uint32_t width = 18, height = 7;
        uint32_t rowBytes = (width + fi.blockWidth - 1) / fi.blockWidth * fi.texelBytes;
        // With one-pixel blocks of 4 bytes a row is 72 bytes and the pitch 84, so code that
        // mistakes one for the other shifts every row after the first.
        uint32_t pitch = rowBytes + 12; // padded rows in memory
        // The seed depends only on the format, so a failing format fails again with the same
        // bytes.
        std::vector<uint8_t> data = pattern(size_t(pitch) * height, dxgiNumber(format));
        // In little-endian memory the sign and upper exponent bits sit in the last byte of each
        // value: every second byte for half floats, every fourth for 32-bit ones. Masking with
        // 0x3F clears the sign and the top exponent bit, so the exponent cannot be all ones, which
        // rules out infinities as well as NaN.
        if (format == Format::R32G32B32A32Float || format == Format::R16G16B16A16Float || format == Format::R32Float) {
            // Keep float patterns free of NaN payloads, which need not survive.
            for (size_t i = 0; i < data.size(); ++i)
                if ((format == Format::R16G16B16A16Float ? i % 2 == 1 : i % 4 == 3))
                    data[i] &= 0x3F;
        }
        // Only the high byte is looked at, so 0x8000 becomes 0x8100, and the whole range from
        // 0x8000 to 0x80FF is moved along with the one value that matters.
        if (format == Format::R16G16B16A16Snorm) // -32768 and -32767 both mean -1
            for (size_t i = 1; i < data.size(); i += 2)
                if (data[i] == 0x80)
                    data[i] = 0x81;
        TexturePtr texture;
        ASSERT_EQ(device->createTexture({width, height, format, BindShaderResource}, data.data(), pitch, &texture), Ok);
        std::vector<uint8_t> back = readBack(*texture);
        for (uint32_t y = 0; y < height; ++y)
            ASSERT_EQ(0, std::memcmp(back.data() + size_t(y) * rowBytes, data.data() + size_t(y) * pitch, rowBytes))
                << "row " << y;

        // The same through an update of an existing texture.
        TexturePtr second;
        ASSERT_EQ(device->createTexture({width, height, format, BindShaderResource}, nullptr, 0, &second), Ok);
        device->context().updateTexture(*second, nullptr, data.data(), pitch);
        // Both sides are tightly packed here, and back was already checked against the source, so
        // the vectors can be compared whole.
        EXPECT_EQ(readBack(*second), back);
    }
}

// Refusal must come as an error code from creation itself. A validation message from the driver
// would fail the test in TearDown, so the device has to check before it asks Vulkan.
TEST_P(GpuLayer, RejectsSizesAndFormatsItCannotHold)
{
    TexturePtr t;
    EXPECT_EQ(device->createTexture({0, 5, Format::R16G16B16A16Float, BindShaderResource}, nullptr, 0, &t), ErrorInvalidArg);
    // One past 16384, the largest side of a 2D texture in Direct3D 11.
    EXPECT_EQ(device->createTexture({16385, 5, Format::R16G16B16A16Float, BindShaderResource}, nullptr, 0, &t), ErrorInvalidArg);
    EXPECT_EQ(device->createTexture({4, 4, Format(1107), BindShaderResource}, nullptr, 0, &t), ErrorInvalidArg);
    // A format that has a name in the enumeration can still be one that pictures are not made in.
    EXPECT_EQ(device->createTexture({4, 4, Format::Yuy2, BindShaderResource}, nullptr, 0, &t), ErrorInvalidArg);
    // Unordered access to a multi-sampled picture is refused, as the platform does.
    EXPECT_EQ(device->createTexture({4, 4, Format::R16G16B16A16Float, BindRenderTarget | BindUnorderedAccess, 4}, nullptr, 0, &t), ErrorInvalidArg);
    // The same picture without unordered access succeeds, which shows that the refusal above is
    // about the combination and not about four samples.
    EXPECT_EQ(device->createTexture({4, 4, Format::R16G16B16A16Float, BindRenderTarget, 4}, nullptr, 0, &t), Ok);
    t.reset();
    EXPECT_FALSE(t);
    StagingPtr s;
    // Staging objects are created by a separate call, so the zero size is checked there as well.
    EXPECT_EQ(device->createStaging(0, 1, Format::R16G16B16A16Float, &s), ErrorInvalidArg);
}

// The log must carry the file name given to the compiler and the line within the source, so that a
// shader's author can find the mistake.
TEST_P(GpuLayer, CompileErrorsReportTheirLine)
{
    // Calls compileHlsl directly, because the fixture's compile counts a failed compilation as a
    // test failure.
    CompileResult r = compileHlsl("float4 main(float4 p : SV_Position) : SV_Target\n{\n  return undefinedName;\n}\n",
                                  "broken.hlsl", "main", Stage::Pixel, nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("broken.hlsl:3"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("undefinedName"), std::string::npos) << r.log;
}

// Shader registers of different kinds may share a number, but Vulkan bindings in one set may not.
// This pins the mapping that keeps them apart, together with the inputs read from the compiled
// shader.
TEST_P(GpuLayer, RegistersLandOnTheOneBindingScheme)
{
    ShaderPtr ps = compile(R"(
        Texture2D<float4> a : register(t0);
        Texture2D<float4> b : register(t3);
        SamplerState s : register(s1);
        RWTexture2D<float> u : register(u2);
        cbuffer C : register(b1) { float4 k; };
        float4 main(float4 p : SV_Position, float4 uv : TEXCOORD) : SV_Target
        {
            u[int2(p.xy)] = 1;
            return a.Load(int3(0, 0, 0)) + b.SampleLevel(s, uv.xy, 0) + k;
        })",
                           Stage::Pixel);
    ASSERT_TRUE(ps);
    std::vector<std::pair<BindingKind, uint32_t>> got;
    for (const ShaderBinding& b : ps->info().bindings)
        got.emplace_back(b.kind, b.binding);
    // The number is the register plus a start for its kind: b1 stays 1, t0 and t3 become 16 and
    // 19, s1 becomes 33 and u2 becomes 50. The order counts as well: the constant buffer is
    // declared last but listed first, since the list runs by binding number.
    std::vector<std::pair<BindingKind, uint32_t>> want = {{BindingKind::ConstantBuffer, 1},
                                                          {BindingKind::Texture, 16},
                                                          {BindingKind::Texture, 19},
                                                          {BindingKind::Sampler, 33},
                                                          {BindingKind::StorageImage, 50}};
    EXPECT_EQ(got, want);
    ASSERT_EQ(ps->info().inputs.size(), 2u);
    // The pixel position is listed among the inputs too and is told apart by its flag; ordinary
    // inputs are matched by semantic.
    EXPECT_TRUE(ps->info().inputs[0].position);
    EXPECT_EQ(ps->info().inputs[1].semantic, "TEXCOORD");
    EXPECT_EQ(ps->info().inputs[1].components, 4u);

    ShaderPtr vs = compile(R"(
        cbuffer C : register(b0) { float4x4 m; };
        float4 main(float3 p : POSITION, float2 uv : TEXUV) : SV_Position { return mul(float4(p, uv.x), m); })",
                           Stage::Vertex);
    ASSERT_TRUE(vs);
    ASSERT_EQ(vs->info().bindings.size(), 1u);
    // Register b0 of a vertex shader lands at a base of its own, so both stages can use b0 in one
    // draw without meeting at the same binding.
    EXPECT_EQ(vs->info().bindings[0].binding, VertexConstantBufferBase);
    ASSERT_EQ(vs->info().inputs.size(), 2u);
    EXPECT_EQ(vs->info().inputs[0].semantic, "POSITION");
    EXPECT_EQ(vs->info().inputs[1].semantic, "TEXUV");
}

// Three draws each read a picture that is released right after recording. The pixels show that the
// draws still saw their sources, and validation would report an object destroyed while the device
// uses it.
TEST_P(GpuLayer, ObjectsDroppedWhileTheDeviceUsesThemAreFreedSafely)
{
    ShaderPtr vs = compile("float4 main(float4 p : POSITION) : SV_Position { return p; }", Stage::Vertex);
    ShaderPtr ps = compile(R"(
        Texture2D<float4> t : register(t0);
        float4 main(float4 p : SV_Position) : SV_Target { return t.Load(int3(p.xy, 0)) * 0.5; })",
                           Stage::Pixel);
    const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    auto vertices = std::make_shared<Buffer>(static_cast<uint32_t>(sizeof(quad)), quad);
    VertexLayout layout;
    layout.attributes.push_back({0, AttributeFormat::RGB32, ComponentType::Float32, 0});
    Context& c = device->context();
    // Every channel is 200, and the shader halves it, so each byte of the target must come out as
    // 100, alpha included.
    std::vector<uint8_t> ones(8 * 8 * 4, 200);
    TexturePtr target;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &target), Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(target, ViewKind::RenderTarget, &rtv), Ok);
    // Each round makes a new source but keeps the same target, so several dropped pictures can be
    // waiting on recorded work together.
    for (int i = 0; i < 3; ++i) {
        TexturePtr source;
        ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource}, ones.data(), 32, &source), Ok);
        ViewPtr srv;
        ASSERT_EQ(device->createView(source, ViewKind::ShaderResource, &srv), Ok);
        View* views[] = {rtv.get()};
        c.setRenderTargets(1, views);
        c.setViewport({0, 0, 8, 8, 0, 1});
        View* sources[] = {srv.get()};
        // The context is handed plain pointers, so the caller's smart pointers alone do not tell
        // it how long the recorded draw needs the picture.
        c.setShaderResources(Stage::Pixel, 0, 1, sources);
        c.setVertexShader(vs.get(), &layout);
        c.setPixelShader(ps.get());
        c.setTopology(5);
        c.setVertexBuffer(vertices.get(), 12, 0);
        c.draw(4, 0);
        // Unbound and dropped before the work is submitted.
        c.setShaderResources(Stage::Pixel, 0, 1, nullptr);
        srv.reset();
        source.reset();
    }
    // The shader is dropped while the recorded draws still need the pipelines built from it, and
    // before finish waits for them.
    ps.reset(); // its pipelines go too
    c.finish();
    std::vector<uint8_t> back = readBack(*target);
    for (uint8_t b : back)
        ASSERT_EQ(b, 100);
}

// Creation belongs to the device and may run on many threads together, while reading back goes
// through the context, which one thread uses at a time. Hence the two separate phases.
TEST_P(GpuLayer, PicturesCanBeMadeOnAnyThread)
{
    // Creation with initial data from several threads while the context is idle
    // on this one; each picture then reads back on the context's thread.
    constexpr int Threads = 4, PerThread = 8;
    // Sized before the threads start, so each thread writes only its own slots and the vector
    // never moves; no lock is needed.
    std::vector<TexturePtr> made(Threads * PerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // The fill value equals the slot: thread 2, picture 3 gives 19. The largest is 31,
                // so it fits a byte, and a picture that got another's data is recognised.
                std::vector<uint8_t> bytes(16 * 16 * 4, static_cast<uint8_t>(t * PerThread + i));
                EXPECT_EQ(device->createTexture({16, 16, Format::R8G8B8A8Unorm, BindShaderResource}, bytes.data(), 64,
                                                &made[size_t(t) * PerThread + i]),
                          Ok);
            }
        });
    // All threads are joined before the slots are read, which makes their writes visible here and
    // leaves the context to this thread.
    for (auto& t : threads)
        t.join();
    for (size_t i = 0; i < made.size(); ++i) {
        ASSERT_TRUE(made[i]);
        std::vector<uint8_t> back = readBack(*made[i]);
        // Checks the first and the last byte, so an upload that stopped short of the final row
        // shows up.
        ASSERT_EQ(back.front(), i);
        ASSERT_EQ(back.back(), i);
    }
}

// Two draws differ only in their viewport. Nothing else is set between them, so a context that
// looks only at shaders or targets to decide what to record again would draw both into the same
// corner.
TEST_P(GpuLayer, EveryDrawUsesTheViewportSetBeforeIt)
{
    // Draws into one target keep one pass; a new viewport between them must
    // still reach the later draw.
    ShaderPtr vs = compile("float4 main(float4 p : POSITION) : SV_Position { return p; }", Stage::Vertex);
    ShaderPtr ps = compile("float4 main(float4 p : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }", Stage::Pixel);
    const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    auto vertices = std::make_shared<Buffer>(static_cast<uint32_t>(sizeof(quad)), quad);
    VertexLayout layout;
    layout.attributes.push_back({0, AttributeFormat::RGB32, ComponentType::Float32, 0});
    TexturePtr target;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &target), Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(target, ViewKind::RenderTarget, &rtv), Ok);
    Context& c = device->context();
    const float zero[4] = {0, 0, 0, 0};
    // Gives the pixels outside both viewports a known value; the new picture has no contents of
    // its own to compare with.
    c.clearRenderTarget(*rtv, zero);
    View* views[] = {rtv.get()};
    c.setRenderTargets(1, views);
    c.setVertexShader(vs.get(), &layout);
    c.setPixelShader(ps.get());
    c.setTopology(5);
    c.setVertexBuffer(vertices.get(), 12, 0);
    // The quad fills whatever viewport is set, so this draw covers the upper left 4x4 pixels and
    // the next one the lower right.
    c.setViewport({0, 0, 4, 4, 0, 1});
    c.draw(4, 0);
    c.setViewport({4, 4, 4, 4, 0, 1});
    c.draw(4, 0);
    c.setRenderTargets(0, nullptr);
    std::vector<uint8_t> back = readBack(*target);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            // Pixel 5,6 is covered by the second draw, while pixel 5,2 lies in neither viewport
            // and must keep the clear's zero.
            const bool covered = (x < 4 && y < 4) || (x >= 4 && y >= 4);
            ASSERT_EQ(back[(y * 8 + x) * 4], covered ? 255 : 0) << x << "," << y;
        }
}

// Callers may hand over memory that ends with the last pixel. Reading height times pitch bytes
// would run past it, and here that ends in a crash instead of going unnoticed.
TEST_P(GpuLayer, InitialDataIsReadOnlyUpToTheLastRowsPixels)
{
    // The picture's memory ends with the pixels of its last row, right before
    // a page that cannot be read: rows after the first are padded, the last
    // is not. Both a texel-aligned and an unaligned row pitch.
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Two pages are mapped together so that the second is certain to follow the first; taking away
    // its access then makes it the guard.
    auto* region = static_cast<uint8_t*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(::mprotect(region + page, page, PROT_NONE), 0);
    const uint32_t width = 18, height = 3, rowBytes = width * 4;
    // 100 bytes are exactly 25 texels of 4 bytes, but 102 are not a whole number. Vulkan states
    // the row length of a buffer copy in texels, so the second pitch cannot be passed on as it is.
    for (uint32_t pitch : {100u, 102u}) {
        SCOPED_TRACE(pitch);
        // Two full pitches and one bare row: 2 * 100 + 72 = 272 bytes for the first pitch, 276 for
        // the second.
        const size_t used = size_t(pitch) * (height - 1) + rowBytes;
        // Placed so that its last byte is the last byte of the readable page; one byte further
        // faults.
        uint8_t* data = region + page - used;
        std::vector<uint8_t> bytes = pattern(used, pitch);
        std::memcpy(data, bytes.data(), used);
        TexturePtr texture;
        ASSERT_EQ(device->createTexture({width, height, Format::R8G8B8A8Unorm, BindShaderResource}, data, pitch, &texture), Ok);
        std::vector<uint8_t> back = readBack(*texture);
        // The padding between rows is skipped in the comparison, and the last row is again read
        // only up to its pixels.
        for (uint32_t y = 0; y < height; ++y)
            ASSERT_EQ(0, std::memcmp(back.data() + size_t(y) * rowBytes, data + size_t(y) * pitch, rowBytes)) << y;
    }
    ::munmap(region, 2 * page);
}

// Binding has to take a share in the shader and not just remember the pointer, since the caller's
// reference may be the only other one.
TEST_P(GpuLayer, BoundShadersStayAliveUntilReplaced)
{
    // The caller drops its shaders while they are bound: the next draw still
    // uses them, as the platform's context keeps what is bound.
    ShaderPtr vs = compile("float4 main(float4 p : POSITION) : SV_Position { return p; }", Stage::Vertex);
    ShaderPtr ps = compile("float4 main(float4 p : SV_Position) : SV_Target { return float4(0, 1, 0, 1); }", Stage::Pixel);
    const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    auto vertices = std::make_shared<Buffer>(static_cast<uint32_t>(sizeof(quad)), quad);
    VertexLayout layout;
    layout.attributes.push_back({0, AttributeFormat::RGB32, ComponentType::Float32, 0});
    TexturePtr target;
    ASSERT_EQ(device->createTexture({4, 4, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &target), Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(target, ViewKind::RenderTarget, &rtv), Ok);
    Context& c = device->context();
    // The shaders are bound before any target is set, and they are not bound again before the
    // draw, so the draw depends on what the context kept.
    c.setVertexShader(vs.get(), &layout);
    c.setPixelShader(ps.get());
    vs.reset();
    ps.reset();
    c.finish(); // a submission in between: nothing bound may be freed by it
    View* views[] = {rtv.get()};
    c.setRenderTargets(1, views);
    c.setViewport({0, 0, 4, 4, 0, 1});
    c.setTopology(5);
    c.setVertexBuffer(vertices.get(), 12, 0);
    c.draw(4, 0);
    c.setRenderTargets(0, nullptr);
    std::vector<uint8_t> back = readBack(*target);
    // Byte 1 is the green of the first pixel. The picture has 64 bytes, so size minus 3 is byte
    // 61, the green of the last one.
    EXPECT_EQ(back[1], 255);
    EXPECT_EQ(back[back.size() - 3], 255);
    // Unbinding lets go of the shaders the context kept, and the finish after it lets validation
    // see their release while the device is still there.
    c.setVertexShader(nullptr, nullptr);
    c.setPixelShader(nullptr);
    c.finish();
}

// Guards against telling pictures apart by address. Each round draws red into a picture, drops it,
// and draws green into a new one of the same kind.
TEST_P(GpuLayer, ADrawIntoAPictureMadeWhereADroppedOneStoodReachesTheNewPicture)
{
    // The first picture is dropped while its pass is still open; the next one
    // of the same size often lands at the same address. Its draw must start a
    // pass of its own instead of recording into the old picture's.
    QuadKit kit(*this);
    ShaderPtr red = compile("float4 main(float4 p : SV_Position) : SV_Target { return float4(1, 0, 0, 1); }", Stage::Pixel);
    ShaderPtr green = compile("float4 main(float4 p : SV_Position) : SV_Target { return float4(0, 1, 0, 1); }", Stage::Pixel);
    Context& c = device->context();
    // Whether the address is used again is up to the allocator, so several rounds make it likely
    // that at least one meets the case.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        TexturePtr first;
        ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &first), Ok);
        // Copied out before the picture goes, since the pointer can no longer be asked and may
        // even equal the next picture's.
        const uint64_t firstId = first->id();
        ViewPtr firstView;
        ASSERT_EQ(device->createView(first, ViewKind::RenderTarget, &firstView), Ok);
        kit.draw(c, firstView.get(), red.get());
        firstView.reset();
        first.reset();

        // Made with contents, so it needs no first layout change (which would end the pass anyway).
        const std::vector<uint8_t> blue(8 * 8 * 4, 0);
        TexturePtr second;
        ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, blue.data(), 32, &second), Ok);
        // The id must differ even when the address is the same; it is what can tell the new
        // picture from the old.
        EXPECT_NE(second->id(), firstId);
        ViewPtr secondView;
        ASSERT_EQ(device->createView(second, ViewKind::RenderTarget, &secondView), Ok);
        kit.draw(c, secondView.get(), green.get());
        std::vector<uint8_t> back = readBack(*second);
        // The second picture starts with all bytes zero, so a pixel still zero means its draw went
        // elsewhere, and only the green draw gives 0, 255, 0, 255.
        for (size_t i = 0; i < back.size(); i += 4)
            ASSERT_EQ((std::vector<uint8_t>{back[i], back[i + 1], back[i + 2], back[i + 3]}),
                      (std::vector<uint8_t>{0, 255, 0, 255}))
                << "pixel " << i / 4;
    }
}

// The cases share one context and each gets fresh pictures. Both the pixels and the counter are
// checked, because a clear that is recorded needlessly gives the right pixels and only the counter
// tells.
TEST_P(GpuLayer, AClearCountsBeforeEveryLaterUseOfThePicture)
{
    // A colour clear waits for the next pass into the picture and is done by
    // its start; any other use first records the clear. Each case draws red
    // into the left half (or uses the picture otherwise) and checks every
    // pixel against what an immediate clear would give.
    QuadKit kit(*this);
    ShaderPtr red = compile("float4 main(float4 p : SV_Position) : SV_Target { return float4(1, 0, 0, 1); }", Stage::Pixel);
    ShaderPtr copy = compile(R"(
        Texture2D<float4> source : register(t0);
        float4 main(float4 p : SV_Position) : SV_Target { return source.Load(int3(p.xy, 0)); })",
                             Stage::Pixel);
    const float blue[4] = {0, 0, 1, 1}, green[4] = {0, 1, 0, 1};
    using Pixel = std::array<uint8_t, 4>;
    const Pixel R{255, 0, 0, 255}, G{0, 255, 0, 255}, B{0, 0, 255, 255};
    struct Case {
        const char* name;
        Pixel left, right; // expected halves of the picture read back
        bool folded;       // done by a pass's start
    };
    // The start of each name selects the branch below, so a case cannot be renamed freely. The
    // last one matches no branch on purpose: its only use of the picture is the read-back that
    // follows for every case.
    const Case cases[] = {
        {"draw into part of it", R, B, true},
        {"upload into the right half, then draw", R, G, false},
        {"cleared twice, then draw", R, G, true},
        {"another picture cleared meanwhile, then draw", R, B, false}, // one clear waits at a time
        {"sampled by a draw into another picture", B, B, false},
        {"read back without a draw", B, B, false},
    };
    Context& c = device->context();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string name = k.name;
        TexturePtr picture, other;
        const TextureDesc desc{8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget};
        // Garbage in the picture: an immediate clear would hide a lost one.
        const std::vector<uint8_t> noise = pattern(8 * 8 * 4, 7);
        ASSERT_EQ(device->createTexture(desc, noise.data(), 32, &picture), Ok);
        ASSERT_EQ(device->createTexture(desc, nullptr, 0, &other), Ok);
        ViewPtr rtv, srv, otherRtv;
        ASSERT_EQ(device->createView(picture, ViewKind::RenderTarget, &rtv), Ok);
        ASSERT_EQ(device->createView(picture, ViewKind::ShaderResource, &srv), Ok);
        ASSERT_EQ(device->createView(other, ViewKind::RenderTarget, &otherRtv), Ok);
        // The counters run on through all cases, so only the difference to this point belongs to
        // the current one.
        const Context::Counters before = c.counters();
        c.clearRenderTarget(*rtv, blue);
        std::vector<uint8_t> back;
        // Searching backwards from position 0 finds a match only at the very start, so this asks
        // whether the name begins with the word.
        if (name.rfind("upload", 0) == 0) {
            std::vector<uint8_t> half(4 * 8 * 4);
            for (size_t i = 0; i < half.size(); i += 4)
                std::memcpy(&half[i], G.data(), 4);
            // Columns 4 to 7 of all eight rows. The data is 4 pixels wide, hence the 16 byte pitch
            // and the 128 bytes. The blue clear must be recorded before this upload, or it would
            // wipe the green away.
            const Box right{4, 0, 8, 8};
            c.updateTexture(*picture, &right, half.data(), 16);
            kit.draw(c, rtv.get(), red.get(), 4);
        } else if (name.rfind("cleared twice", 0) == 0) {
            // Nothing uses the picture between the two clears, so the second replaces the first
            // and the pass start performs a single one, counted once.
            c.clearRenderTarget(*rtv, green);
            kit.draw(c, rtv.get(), red.get(), 4);
        } else if (name.rfind("another", 0) == 0) {
            // The second clear pushes the waiting blue one into the commands, and the draw into
            // the first picture then does the same to the green one. Neither is done by a pass's
            // start, so the count stays 0.
            c.clearRenderTarget(*otherRtv, green);
            kit.draw(c, rtv.get(), red.get(), 4);
            const std::vector<uint8_t> o = readBack(*other);
            for (size_t i = 0; i < o.size(); i += 4)
                ASSERT_EQ((Pixel{o[i], o[i + 1], o[i + 2], o[i + 3]}), G) << "other picture, pixel " << i / 4;
        } else if (name.rfind("sampled", 0) == 0) {
            // The clear must be carried out before the sampling draw's pass; otherwise the copy
            // would show the noise the picture was made with.
            View* sources[] = {srv.get()};
            c.setShaderResources(Stage::Pixel, 0, 1, sources);
            kit.draw(c, otherRtv.get(), copy.get());
            c.setShaderResources(Stage::Pixel, 0, 0, nullptr);
            const std::vector<uint8_t> o = readBack(*other);
            for (size_t i = 0; i < o.size(); i += 4)
                ASSERT_EQ((Pixel{o[i], o[i + 1], o[i + 2], o[i + 3]}), B) << "copy, pixel " << i / 4;
        } else if (name.rfind("draw", 0) == 0) {
            kit.draw(c, rtv.get(), red.get(), 4);
        }
        back = readBack(*picture);
        for (size_t i = 0; i < back.size(); i += 4) {
            // Byte 52 belongs to pixel 13, which is column 5 of its row and so in the right half.
            const Pixel want = (i / 4) % 8 < 4 ? k.left : k.right;
            ASSERT_EQ((Pixel{back[i], back[i + 1], back[i + 2], back[i + 3]}), want) << "pixel " << i / 4;
        }
        // Taken after the read-back, so that a clear still waiting until then is counted in the
        // right case.
        const Context::Counters after = c.counters();
        EXPECT_EQ(after.foldedClears - before.foldedClears, k.folded ? 1u : 0u);
    }
}

// The target stays the same for both draws, which tempts a context to keep one pass open; the
// dependency lies in the other picture and has to be noticed from the bindings.
TEST_P(GpuLayer, ADrawSamplesWhatAnEarlierDrawStoredThroughAStorageView)
{
    // The first draw writes a picture through a storage view while rendering
    // into the target; the second, into the same target, samples that picture.
    // Synchronisation validation reports the read if no barrier stands between.
    QuadKit kit(*this);
    ShaderPtr store = compile(R"(
        RWTexture2D<float4> stored : register(u1);
        float4 main(float4 p : SV_Position) : SV_Target
        {
            stored[int2(p.xy)] = float4(p.x / 8, p.y / 8, 0.5, 1);
            return float4(0, 0, 0, 0);
        })",
                              Stage::Pixel);
    ShaderPtr sample = compile(R"(
        Texture2D<float4> stored : register(t0);
        float4 main(float4 p : SV_Position) : SV_Target { return stored.Load(int3(p.xy, 0)); })",
                               Stage::Pixel);
    TexturePtr target, picture;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &target), Ok);
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindUnorderedAccess}, nullptr, 0, &picture), Ok);
    ViewPtr rtv, uav, srv;
    ASSERT_EQ(device->createView(target, ViewKind::RenderTarget, &rtv), Ok);
    ASSERT_EQ(device->createView(picture, ViewKind::UnorderedAccess, &uav), Ok);
    ASSERT_EQ(device->createView(picture, ViewKind::ShaderResource, &srv), Ok);
    Context& c = device->context();
    View* targets[] = {rtv.get()};
    View* storage[] = {uav.get()};
    c.setRenderTargets(1, targets);
    // Slot 1 matches register u1 of the storing shader. The storage view is bound after the
    // targets because setting targets unbinds it, which the second draw relies on.
    c.setPixelUnorderedAccessViews(1, 1, storage);
    c.setViewport({0, 0, 8, 8, 0, 1});
    c.setVertexShader(kit.vs.get(), &kit.layout);
    c.setPixelShader(store.get());
    c.setTopology(5);
    c.setVertexBuffer(kit.vertices.get(), 12, 0);
    c.draw(4, 0);
    c.setRenderTargets(1, targets); // the same target, the storage view unbound
    View* sources[] = {srv.get()};
    c.setShaderResources(Stage::Pixel, 0, 1, sources);
    c.setPixelShader(sample.get());
    c.draw(4, 0);
    c.setShaderResources(Stage::Pixel, 0, 1, nullptr);
    c.setRenderTargets(0, nullptr);
    // The target is read, not the stored picture: the first draw leaves zeros there, so the
    // gradient can only come from the second draw's sampling.
    std::vector<uint8_t> back = readBack(*target);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t* p = &back[(y * 8 + x) * 4];
            // The shader sees pixel centres: for x = 3 it stores 3.5 / 8, which is about 111.6 of
            // 255. The tolerance of 1 allows for rounding.
            ASSERT_NEAR(p[0], (x + 0.5) / 8 * 255, 1) << x << "," << y;
            ASSERT_NEAR(p[1], (y + 0.5) / 8 * 255, 1) << x << "," << y;
            // One half of 255 is 127.5, which may be stored as 127 or 128.
            ASSERT_NEAR(p[2], 128, 1);
        }
}

// A claim ties the context to the thread that made it. A use from another thread is reported even
// when the two never overlap in time.
TEST_P(GpuLayer, AContextUsedByASecondThreadIsReported)
{
    Context& c = device->context();
    auto useFromTwoThreads = [&] {
        ContextClaim claim(c);
        c.flush(); // the claiming thread itself may go on using it
        // Joined at once, so there is no real race in the test; what is reported is the foreign
        // thread as such.
        std::thread other([&] { c.flush(); });
        other.join();
    };
#ifndef NDEBUG
    // A debug build stops at once.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs the lambda in a child process, so this process's context stays unclaimed
    // and its message list empty.
    EXPECT_DEATH(useFromTwoThreads(), "");
    GTEST_SKIP() << "the rest checks the report of a release build";
#endif
    useFromTwoThreads();
    // Exactly one message: the flush by the claiming thread must not add another.
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_NE(messages()[0].find("second thread"), std::string::npos) << messages()[0];
    // The message was expected; left in the list it would become a failure in TearDown.
    messages().clear();
    // Released: the other thread may have it now, one at a time.
    std::thread later([&] { c.finish(); });
    // The claim ended with the lambda's scope. Joining before the next finish keeps the uses one
    // after another, and neither thread may raise a message.
    later.join();
    c.finish();
    EXPECT_TRUE(messages().empty());
}

// Each round starts from a file that is no saved cache, lets one device replace it, and then
// checks that a second device loads what the first one saved.
TEST_P(GpuLayer, ThePipelineCacheIsKeptInItsFileAndAForeignFileIsIgnored)
{
    const std::string path = TestKit::tempDir() + "/pipelines.bin";
    // Draws once with a single pair of shaders, so a device that runs it needs exactly one
    // pipeline. A failing ASSERT in here leaves only the lambda, and the test goes on after the
    // call.
    auto drawOnce = [&](Device& d) {
        CompileResult vs = compileHlsl("float4 main(float4 p : POSITION) : SV_Position { return p; }", "vs", "main",
                                       Stage::Vertex, nullptr);
        CompileResult ps = compileHlsl("float4 main(float4 p : SV_Position) : SV_Target { return 1; }", "ps", "main",
                                       Stage::Pixel, nullptr);
        ShaderPtr v, f;
        ASSERT_EQ(d.createShader(Stage::Vertex, vs.spirv.data(), vs.spirv.size() * 4, &v), Ok);
        ASSERT_EQ(d.createShader(Stage::Pixel, ps.spirv.data(), ps.spirv.size() * 4, &f), Ok);
        const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
        auto vertices = std::make_shared<Buffer>(static_cast<uint32_t>(sizeof(quad)), quad);
        VertexLayout layout;
        layout.attributes.push_back({0, AttributeFormat::RGB32, ComponentType::Float32, 0});
        TexturePtr target;
        ASSERT_EQ(d.createTexture({4, 4, Format::R8G8B8A8Unorm, BindRenderTarget}, nullptr, 0, &target), Ok);
        ViewPtr rtv;
        ASSERT_EQ(d.createView(target, ViewKind::RenderTarget, &rtv), Ok);
        Context& c = d.context();
        View* views[] = {rtv.get()};
        c.setRenderTargets(1, views);
        c.setViewport({0, 0, 4, 4, 0, 1});
        c.setVertexShader(v.get(), &layout);
        c.setPixelShader(f.get());
        c.setTopology(5);
        c.setVertexBuffer(vertices.get(), 12, 0);
        c.draw(4, 0);
        c.setRenderTargets(0, nullptr);
        // Unbinds the shaders and waits for the work before the local objects go out of scope, so
        // nothing of this draw is left when the device is dropped.
        c.setVertexShader(nullptr, nullptr);
        c.setPixelShader(nullptr);
        c.finish();
    };
    // The fixture's device has no cache file set, so it makes way for the ones created below.
    device.reset();
    for (const char* damaged : {"", "not a pipeline cache at all, but long enough to hold a header"}) {
        SCOPED_TRACE(damaged);
        TestKit::writeFile(path, damaged);
        // The picture layout stays at its default here, so both instances of this test create the
        // same kind of device.
        DeviceOptions options{.validation = true, .pipelineCachePath = path};
        ASSERT_EQ(Device::create(options, &device), Ok);
        EXPECT_EQ(device->facts().pipelineCacheLoaded, 0u);
        drawOnce(*device);
        EXPECT_EQ(device->context().counters().pipelines, 1u);
        // The device is destroyed before the file is read, so whatever it writes on its way out is
        // included.
        device.reset();
        const std::string saved = TestKit::readFile(path);
        // The header Vulkan defines for cache data is four 32-bit numbers and a 16-byte
        // identifier, 32 bytes together.
        ASSERT_GE(saved.size(), 32u); // the driver's own header at least
        EXPECT_NE(saved, damaged);

        // The second start takes the file, and with a driver that keeps
        // pipelines in it, builds none.
        ASSERT_EQ(Device::create(options, &device), Ok);
        EXPECT_EQ(device->facts().pipelineCacheLoaded, saved.size());
        drawOnce(*device);
        Context::Counters counters = device->context().counters();
        // A pipeline taken from the cache is still created and counted, so this stays 1; the other
        // counter tells where it came from.
        EXPECT_EQ(counters.pipelines, 1u);
        // A file of just 32 bytes is a header with no pipelines in it, and then there is nothing
        // the second start could take from it.
        if (saved.size() > 32) {
            EXPECT_EQ(counters.pipelinesFromCache, 1u);
        }
        // Lets go of the file before the next round overwrites it.
        device.reset();
    }
}

// Runs every test of the suite once for each layout. The suite is matched by name, so tests on the
// same fixture in gpu_memory_test.cpp are covered as well when linked into the same program; a
// second instantiation there would run them all again.
INSTANTIATE_TEST_SUITE_P(Pictures, GpuLayer, ::testing::Values(PictureLayout::Linear, PictureLayout::Optimal),
                         [](const ::testing::TestParamInfo<PictureLayout>& info) {
                             // Becomes the end of the test's name, as in
                             // Pictures/GpuLayer.CompileErrorsReportTheirLine/Linear, so one
                             // layout can be picked with a filter.
                             return info.param == PictureLayout::Linear ? "Linear" : "Optimal";
                         });
