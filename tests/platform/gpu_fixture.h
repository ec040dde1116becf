/*
 * Gives each test a fresh device and gathers what the validation layer says while the test runs;
 * teardown turns what was gathered into failures. Shaders are compiled through the fixture and
 * pictures are copied back as tightly packed rows, so tests can compare plain byte vectors. The
 * quad helper compiles its vertex shader through the fixture, so it can be built only once the
 * device exists, and it sets its own target, viewport, shaders and vertex buffer on each draw.
 */
#pragma once
// The device layer's tests' fixture: a device on the software Vulkan driver
// with validation on (any message fails the test), with linear pictures or
// pictures in the device's own layout; and a quad drawn with one pixel
// shader into an 8x8 target.
#include "platform/gpu/gpu.h"
#include "platform/gpu/hlsl_compiler.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GpuTest {

using namespace Platform::Gpu;

struct GpuLayer : ::testing::TestWithParam<PictureLayout> {
    // The list is static because the handler captures nothing and so has no fixture object to
    // reach. It outlives a single test, which is why SetUp clears it.
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> m;
        return m;
    }
    void SetUp() override
    {
        TestKit::useSoftwareGpu();
        messages().clear();
        setValidationHandler([](const char* m) { messages().push_back(m); });
        DeviceOptions options;
        options.validation = true;
        options.pictures = GetParam();
        ASSERT_EQ(Device::create(options, &device), Ok);
        // Without this check a device that fell back to the other layout would run the same case
        // twice unnoticed.
        ASSERT_EQ(device->facts().linearPictures, GetParam() == PictureLayout::Linear);
    }
    void TearDown() override
    {
        // The device goes while the handler is still set, so messages raised by its destruction
        // count too.
        device.reset();
        setValidationHandler(nullptr);
        for (const auto& m : messages())
            ADD_FAILURE() << "validation: " << m;
    }
    std::unique_ptr<Device> device;

    ShaderPtr compile(const char* source, Stage stage)
    {
        CompileResult r = compileHlsl(source, "test.hlsl", "main", stage, nullptr);
        EXPECT_TRUE(r.ok) << r.log;
        ShaderPtr shader;
        EXPECT_EQ(device->createShader(stage, r.spirv.data(), r.spirv.size() * 4, &shader), Ok);
        return shader;
    }

    std::vector<uint8_t> readBack(Texture& texture)
    {
        StagingPtr staging;
        EXPECT_EQ(device->createStaging(texture.width(), texture.height(), texture.format(), &staging), Ok);
        device->context().copyToStaging(*staging, texture);
        const uint8_t* p = device->context().mapStaging(*staging);
        FormatInfo fi = formatInfo(texture.format());
        // Rounds up to whole blocks: 18 pixels in blocks of one pixel and 4 bytes give 72 bytes.
        uint32_t rowBytes = (texture.width() + fi.blockWidth - 1) / fi.blockWidth * fi.texelBytes;
        std::vector<uint8_t> bytes;
        for (uint32_t y = 0; y < texture.height(); ++y)
            bytes.insert(bytes.end(), p + size_t(y) * staging->rowPitch(), p + size_t(y) * staging->rowPitch() + rowBytes);
        return bytes;
    }
};

inline std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        v[i] = static_cast<uint8_t>(seed >> 24);
    }
    return v;
}

// A full-target quad drawn with one pixel shader into one 8x8 RGBA8 target.
struct QuadKit {
    QuadKit(GpuLayer& layer)
        : vs(layer.compile("float4 main(float4 p : POSITION) : SV_Position { return p; }", Stage::Vertex))
    {
        const float quad[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
        vertices = std::make_shared<Buffer>(static_cast<uint32_t>(sizeof(quad)), quad);
        layout.attributes.push_back({0, AttributeFormat::RGB32, ComponentType::Float32, 0});
    }
    void draw(Context& c, View* target, Shader* ps, float width = 8)
    {
        View* views[] = {target};
        c.setRenderTargets(1, views);
        // A width of 4 squeezes the whole quad into the left half of the target.
        c.setViewport({0, 0, width, 8, 0, 1});
        c.setVertexShader(vs.get(), &layout);
        c.setPixelShader(ps);
        c.setTopology(5);
        c.setVertexBuffer(vertices.get(), 12, 0);
        c.draw(4, 0);
        c.setRenderTargets(0, nullptr);
    }
    ShaderPtr vs;
    BufferPtr vertices;
    VertexLayout layout;
};

} // namespace GpuTest
