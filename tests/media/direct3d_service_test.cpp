/*
 * Checks the graphics service on the software driver: what it logs and stores at start-up, the
 * formats it takes from system.conf, and how its kept pictures shrink. These tests choose the
 * driver first, then open the setting service and then Direct3DService, and the references are
 * released in reverse order. The BoundStateCache tests get the device, shaders and blend states
 * from GpuFixture. Two of them zero bindCounts just before the draws or dispatches they count; the
 * last checks pictures that a pixel shader writes beside its target.
 */
#include "core/file.h"
#include "core/memory_pools.h"
#include "core/ini_file.h"
#include "core/setting_service.h"
#include "core/text.h"
#include "media/pixel_shader.h"
#include "platform/ui/application.h"
#include "tests/media/gpu_fixture.h"

using namespace Media;

TEST(Direct3DService, StartUpLogsTheDeviceAndStoresItsSettings)
{
    TestKit::useSoftwareGpu();
    int boxes = 0;
    // Message boxes are answered here and counted, so an unexpected one fails the test instead of
    // waiting for a user.
    Platform::Ui::setMessageBoxAnswerer([&](const Platform::Ui::MessageBox&) {
        ++boxes;
        return Platform::Ui::BoxAnswer::Ok;
    });
    std::string ini = TestKit::tempDir() + "/velmora2/velmora2.ini";
    {
        System::ServiceReference<Setting::SettingService> settings;
        // The capture starts before the device service is made, since the lines checked below are
        // written during its start-up.
        TestKit::LogCapture log;
        {
            System::ServiceReference<Direct3DService> d3d;
            EXPECT_EQ(Direct3DService::Get()->PixelFormat, Format::R16G16B16A16Float); // the installed system.conf
            EXPECT_EQ(Direct3DService::Get()->MaskFormat, Format::A8Unorm);
            EXPECT_EQ(Direct3DService::Get()->sampleDesc.count, 1u);
        }
        EXPECT_TRUE(log.contains("D3D feature level : 0x0000b100"));
        // The software driver has no interlock: said in the log, in Vulkan's terms, and nowhere else.
        EXPECT_TRUE(log.contains("D3D ROVsSupported : 0"));
        EXPECT_TRUE(log.contains("Vulkan fragmentShaderPixelInterlock (VK_EXT_fragment_shader_interlock) not "
                                 "supported"));
        std::vector<std::string> formats;
        // Keeps each line from the format's name on, dropping whatever the log puts before it. The
        // comparison below then fixes both the set of formats and their order.
        for (const auto& line : log.lines())
            if (line.find("Texture2D Supported : ") != std::string::npos)
                formats.push_back(line.substr(line.find("DXGI_FORMAT_")));
        std::vector<std::string> want = {
            "DXGI_FORMAT_R8G8B8A8_UNORM Texture2D Supported : 1",      "DXGI_FORMAT_B8G8R8A8_UNORM Texture2D Supported : 1",
            "DXGI_FORMAT_A8_UNORM Texture2D Supported : 1",            "DXGI_FORMAT_R16G16B16A16_FLOAT Texture2D Supported : 1",
            "DXGI_FORMAT_G8R8_G8B8_UNORM Texture2D Supported : 1",     "DXGI_FORMAT_R16G16B16A16_UNORM Texture2D Supported : 1",
            "DXGI_FORMAT_R16G16B16A16_SNORM Texture2D Supported : 1",
        };
        EXPECT_EQ(formats, want);
    }
    // The answerer holds a reference to the local counter, so it must be removed before the test
    // returns.
    Platform::Ui::setMessageBoxAnswerer(nullptr);
    EXPECT_EQ(boxes, 0);
    // A first run stores the section with its defaults.
    std::string text = TestKit::readFile(ini);
    for (const char* line : {"MultiSampleCount=8", "MaxAnisotropy=16", "HighDpiMode=1", "OutputYUVColorSpace=",
                             "OutputYUVColorRange=0"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // The pipeline cache is kept beside the settings for the next start.
    EXPECT_GE(TestKit::readFile(TestKit::tempDir() + "/velmora2/PipelineCache.bin").size(), 32u);
}

// The device's kept pictures are among the pools that shrink when work
// ends: what the ended work took goes, what a frame drawn after its end
// took stays however late the shrink runs (the next project's frames draw
// from it instead of making every picture anew).
TEST(Direct3DService, ItsKeptPicturesGiveBackWhatTheEndedWorkTookAndKeepTheNextWorks)
{
    TestKit::useSoftwareGpu();
    System::ServiceReference<Setting::SettingService> settings;
    System::ServiceReference<Direct3DService> d3d;
    Platform::Gpu::Device& device = *Direct3DService::Get()->device;
    auto picture = [&](uint32_t side) {
        Platform::Gpu::TexturePtr t;
        EXPECT_EQ(device.createTexture({side, side, Format::R16G16B16A16Float, Platform::Gpu::BindShaderResource},
                                       nullptr, 0, &t),
                  Platform::Gpu::Ok);
        return t;
    };
    Platform::Gpu::TexturePtr closed = picture(64);
    // Releasing the picture gives it back to the device, which keeps its memory for reuse.
    closed.reset();
    // Marks the end of the work without freeing anything yet: what was taken up to here belongs to
    // the closed project.
    System::MemoryPools::end(System::MemoryPools::Point::ProjectClosed);
    const uint64_t images = device.memory().images;
    Platform::Gpu::TexturePtr next = picture(32);
    // The size is measured, not computed, because an allocation can be larger than its pixels. The
    // side of 32 differs from the first picture's 64, so the kept one cannot serve the request and
    // the difference is all new memory.
    const uint64_t nextBytes = device.memory().images - images;
    next.reset();
    System::MemoryPools::shrink(System::MemoryPools::Point::ProjectClosed);
    device.context().finish();
    // Equal totals mean that the 64-pixel picture is gone and only the 32-pixel one is left, still
    // in the pool.
    EXPECT_EQ(device.memory().pooled, nextBytes);
    EXPECT_EQ(device.memory().images, nextBytes);
}

TEST(Direct3DService, WorkingAndMaskFormatsComeFromTheSystemConfiguration)
{
    TestKit::useSoftwareGpu();
    // The file has to exist before the services start, because the formats are read from it then.
    TestKit::UserFile conf("system.conf", "[Config]\nPixelFormat=28\nMaskFormat=x\n");
    System::ServiceReference<Setting::SettingService> settings;
    System::ServiceReference<Direct3DService> d3d;
    EXPECT_EQ(Direct3DService::Get()->PixelFormat, Format::R8G8B8A8Unorm);
    EXPECT_EQ(Direct3DService::Get()->MaskFormat, Format::A8Unorm); // unreadable: the default
    // A buffer made without a format takes the configured working format.
    ResourceBuffer buffer(4, 4);
    EXPECT_EQ(buffer.getFormat(), Format::R8G8B8A8Unorm);
}

using BoundStateCache = TestKit::GpuFixture;

TEST_F(BoundStateCache, BindsReachTheContextOnlyWhenTheObjectOrFactorChanges)
{
    auto source = upload(fixture(4, 4), 4, 4);
    auto out = target(4, 4);
    // Zeroed after the upload and the target are made, so that only the draws are counted.
    d3d->bindCounts = {};
    shaders->copyShader.drawNoConstant(*out, *source);
    shaders->copyShader.drawNoConstant(*out, *source);
    EXPECT_EQ(d3d->bindCounts.pixelShader, 1u);
    EXPECT_EQ(d3d->bindCounts.vertexShader, 1u);
    EXPECT_EQ(d3d->bindCounts.rasterizerState, 1u);
    EXPECT_EQ(d3d->bindCounts.blendState, 1u);
    shaders->premultiplyShader.drawNoConstant(*out, *source);
    shaders->copyShader.drawNoConstant(*out, *source);
    // Only the object bound last is remembered: copy, premultiply and copy again make three binds,
    // although the copy shader had been bound before.
    EXPECT_EQ(d3d->bindCounts.pixelShader, 3u);

    // The same blend state with another factor is bound again; with the same
    // factor it is not.
    Media::RenderBuffer frame(Format::R16G16B16A16Float);
    frame.createTexture2D(4, 4);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f}, quarter[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    d3d->bindCounts = {};
    shaders->copyShader.drawToRenderBufferNoConstant(frame, *source, half, blends->get(19));
    shaders->copyShader.drawToRenderBufferNoConstant(frame, *source, half, blends->get(19));
    shaders->copyShader.drawToRenderBufferNoConstant(frame, *source, quarter, blends->get(19));
    // The factors half, half, quarter give a bind for the first draw, none for the second and one
    // for the third.
    EXPECT_EQ(d3d->bindCounts.blendState, 2u);
}

TEST_F(BoundStateCache, ComputeShaderDispatchedTwiceBindsOnce)
{
    Media::ComputeShader shader;
    shader.loadFromSource("fill.hlsl", R"(
        RWTexture2D<float4> target : register(u0);
        [numthreads(4, 4, 1)] void main(uint3 id : SV_DispatchThreadID) { target[id.xy] = float4(1, 0.5, 0.25, 1); })",
                          "main");
    auto picture = std::make_unique<ResourceBuffer>(8, 8);
    d3d->setComputeUnorderedAccessView(0, *picture);
    d3d->bindCounts = {};
    // Two by two groups of 4 x 4 threads cover the 8 x 8 picture exactly.
    shader.dispatch(2, 2, 1);
    shader.dispatch(2, 2, 1);
    EXPECT_EQ(d3d->bindCounts.computeShader, 1u);
    Platform::Gpu::View* none = nullptr;
    // The picture is unbound as a write target before download() reads it.
    d3d->context->setComputeUnorderedAccessViews(0, 1, &none);
    for (const auto& p : download(*picture))
        ASSERT_EQ(p, (TestKit::Pixel{1, 0.5f, 0.25f, 1}));
}

TEST_F(BoundStateCache, PixelShadersWriteUnorderedAccessPicturesBesideTheTarget)
{
    // The script declares full-precision storage; the pictures bound are a
    // depth picture and a working-format picture.
    PixelShader shader;
    shader.loadFromSource("depth.hlsl", R"(
        RWTexture2D<float> depth : register(u1);
        RWTexture2D<float4> normals : register(u2);
        float4 main(float4 pos : SV_Position) : SV_Target
        {
            int2 p = int2(pos.xy);
            depth[p] = depth[p] + 1;
            normals[p] = float4(0.5, 0.25, p.x, 1);
            return float4(1, 0, 0, 1);
        })",
                          "main");
    RenderBuffer frame(Format::R16G16B16A16Float);
    frame.createTexture2D(6, 4);
    ResourceBuffer& depth = frame.getDepthBuffer();
    // The shader adds to what is stored, so the sum needs a known start of zero.
    depth.clearUnorderedAccessView(0.0f);
    ResourceBuffer& normals = frame.getNormalBuffer();
    // The target takes slot 0, so the two views land in u1 and u2 in this order, matching the
    // registers in the script.
    Platform::Gpu::View* views[2] = {depth.getUnorderedAccessView(), normals.getUnorderedAccessView()};
    // Each draw sees what the one before it wrote.
    for (int i = 0; i < 3; ++i) {
        d3d->setRenderBufferTargetAndUnorderedAccessViews(frame, 2, views);
        shader.drawQuad(nullptr, nullptr);
    }
    d3d->context->setRenderTargets(0, nullptr);
    auto image = depth.readImageBuffer();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            // Three draws that each add 1 to a cleared depth give 3. A smaller value would mean
            // that a draw did not see the one before it.
            float v;
            std::memcpy(&v, image->row(y) + 4 * x, 4);
            ASSERT_EQ(v, 3.0f) << x << "," << y;
        }
    TestKit::Picture n = download(normals);
    // Index 5 is x = 5 in the top row. The shader stores p.x in the third channel, so 5 also shows
    // that the picture keeps values above 1.
    EXPECT_EQ(n[5], (TestKit::Pixel{0.5f, 0.25f, 5, 1}));
    EXPECT_EQ(download(*frame.createResourceBuffer(true))[0], (TestKit::Pixel{1, 0, 0, 1}));
}
