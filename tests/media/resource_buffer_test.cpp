#include "core/text.h"
#include "media/cpu_access_buffer.h"
#include "media/deferred_pixels.h"
#include "media/image_service.h"
#include "media/preview_image.h"
#include "media/render_buffer.h"
#include "tests/media/gpu_fixture.h"

using namespace Media;
using TestKit::Picture;
using TestKit::Pixel;
using TestKit::errorText;

using ResourceBufferTest = TestKit::GpuFixture;

namespace {
// A picture whose pixel (x, y) is (x, y, 0, 1) (exact in half precision).
Picture coordinates(int w, int h)
{
    Picture p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[size_t(y) * w + x] = {float(x), float(y), 0, 1};
    return p;
}
} // namespace

TEST_F(ResourceBufferTest, SizesAreClampedAndNegativeSizesAreEmpty)
{
    ResourceBuffer wide(20000, 10);
    EXPECT_EQ(wide.getWidth(), 16384u);
    EXPECT_EQ(wide.getHeight(), 10u);
    EXPECT_FALSE(wide.empty());
    ResourceBuffer none(0, 0);
    EXPECT_TRUE(none.empty());
    // A negative side used to wrap to the largest size.
    ResourceBuffer negative(-3, 10);
    EXPECT_TRUE(negative.empty());
    EXPECT_EQ(negative.getWidth(), 0u);
    try {
        ResourceBuffer thin(0, 5);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Platform::Gpu::Device::createTexture() failed.\n\n[Note]\na side is 0 or over 16384 "
                               "pixels\n\n[Place]\nMedia::ResourceBuffer::createTexture2D()");
    }
}

TEST_F(ResourceBufferTest, ViewsAreMadeOnceAndAFailedOneNamesItsOwner)
{
    // Both kinds of picture make their views the same way: on first use, kept
    // until the texture goes; a view the texture cannot have is reported with
    // the call and the owning class's method.
    ResourceBuffer picture(4, 4, Format::B8G8R8A8Unorm); // shader resource only
    Platform::Gpu::View* view = picture.getShaderResourceView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(picture.getShaderResourceView(), view);
    std::string text = errorText([&] { picture.getRenderTargetView(); });
    EXPECT_EQ(text, "Platform::Gpu::Device::createView() failed.\n\n[Note]\nthe texture was not made for "
                    "this kind of view\n\n[Place]\nMedia::ResourceBuffer::createRenderTargetView()");
    picture.resize(2, 2);
    EXPECT_NE(picture.getShaderResourceView(), nullptr); // a new texture, a new view

    RenderBuffer frame(Format::R16G16B16A16Float, SampleDesc{4, 0}); // multi-sampled: a target only
    frame.createTexture2D(4, 4);
    EXPECT_NE(frame.getRenderTargetView(), nullptr);
    text = errorText([&] { frame.getShaderResourceView(); });
    EXPECT_EQ(text, "Platform::Gpu::Device::createView() failed.\n\n[Note]\nthe texture was not made "
                    "for this kind of view\n\n[Place]\nMedia::RenderBuffer::createShaderResourceView()");
    RenderBuffer empty(Format::R16G16B16A16Float);
    EXPECT_EQ(empty.getRenderTargetView(), nullptr); // no texture, no view
}

TEST_F(ResourceBufferTest, EveryFormatRoundTripsThroughUploadAndReadBack)
{
    for (Format format : {Format::R16G16B16A16Float, Format::R16G16B16A16Unorm, Format::R16G16B16A16Snorm,
                          Format::R8G8B8A8Unorm, Format::R32Float, Format::A8Unorm, Format::B8G8R8A8Unorm,
                          Format::B8G8R8X8Unorm, Format::Yuy2}) {
        SCOPED_TRACE(dxgiNumber(format));
        const int w = 10, h = 3;
        auto image = ImageBuffer::create(format, w, h);
        for (uint32_t i = 0; i < image->buffer.size; ++i)
            image->data()[i] = static_cast<uint8_t>((i * 37 + dxgiNumber(format)) & 0x3F); // no NaN or -32768 patterns
        auto buffer = ResourceBuffer::create(w, h, format);
        buffer->updateFromMemory(image->data(), image->pitch);
        auto back = buffer->readImageBuffer();
        ASSERT_EQ(back->format, format);
        uint32_t rowBytes = format == Format::Yuy2 ? w * 2 : w * Platform::Gpu::formatInfo(format).texelBytes;
        for (int y = 0; y < h; ++y)
            EXPECT_EQ(0, std::memcmp(back->row(y), image->row(y), rowBytes)) << "row " << y;
    }
}

TEST_F(ResourceBufferTest, PicturesInOtherFormatsAreConvertedIntoTheWorkingFormat)
{
    const int options[2] = {0, 0};
    struct Case {
        Format format;
        std::vector<uint8_t> pixel;
        Pixel want;
    };
    const Case cases[] = {
        {Format::R8G8B8A8Unorm, {255, 0, 102, 128}, {128 / 255.f, 0, 102 / 255.f * 128 / 255.f, 128 / 255.f}}, // premultiplied
        {Format::B8G8R8A8Unorm, {0, 51, 255, 255}, {1, 0.2f, 0, 1}}, // B, G, R, A
        {Format::B8G8R8X8Unorm, {0, 51, 255, 0}, {1, 0.2f, 0, 1}},   // alpha becomes one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(dxgiNumber(c.format));
        auto image = ImageBuffer::create(c.format, 2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(image->row(y) + 4 * x, c.pixel.data(), 4);
        ResourceBuffer buffer(*image, options);
        EXPECT_EQ(buffer.getFormat(), Format::R16G16B16A16Float);
        EXPECT_TRUE(TestKit::nearPicture(download(buffer), Picture(4, c.want), 2));
    }
}

TEST_F(ResourceBufferTest, CopyRegionKeepsTheBoxInsideBothPictures)
{
    const int sw = 8, sh = 6;
    auto source = upload(coordinates(sw, sh), sw, sh);
    struct Case {
        const char* name;
        int destW, destH, x, y, w, h;
    };
    // Destination pixel (i, j) gets source (x + i, y + j) where both exist;
    // everything else keeps its fill.
    const Case cases[] = {
        {"inside", 4, 4, 2, 1, 4, 4},     {"box wider than destination", 3, 3, 1, 1, 6, 6},
        {"box past the source", 6, 6, 5, 4, 6, 6}, {"box left of the source", 4, 4, -2, 0, 4, 4},
        {"box outside", 4, 4, 20, 20, 4, 4},  {"destination wider than box", 8, 8, 0, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pixel fill = {-1, -1, -1, -1};
        auto dest = target(c.destW, c.destH, fill);
        dest->copyRegion(*source, c.x, c.y, c.w, c.h);
        Picture want(size_t(c.destW) * c.destH, fill);
        for (int j = 0; j < c.destH; ++j)
            for (int i = 0; i < c.destW; ++i) {
                int sx = c.x + i, sy = c.y + j;
                if (i < c.w && j < c.h && sx >= 0 && sy >= 0 && sx < sw && sy < sh)
                    want[size_t(j) * c.destW + i] = {float(sx), float(sy), 0, 1};
            }
        EXPECT_TRUE(TestKit::nearPicture(download(*dest), want, c.destW));
    }
}

TEST_F(ResourceBufferTest, CopyToCanvasPlacesThePictureAndCutsWhatFallsOutside)
{
    const int sw = 5, sh = 4;
    auto source = upload(coordinates(sw, sh), sw, sh);
    struct Case {
        int w, h, x, y;
    };
    for (const Case& c : {Case{8, 8, 2, 3}, Case{4, 4, -2, -1}, Case{6, 3, 3, 0}, Case{4, 4, -9, 0}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        auto canvas = source->copyToCanvas(c.w, c.h, c.x, c.y);
        Picture want(size_t(c.w) * c.h, Pixel{0, 0, 0, 0});
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) {
                int sx = i - c.x, sy = j - c.y;
                if (sx >= 0 && sy >= 0 && sx < sw && sy < sh)
                    want[size_t(j) * c.w + i] = {float(sx), float(sy), 0, 1};
            }
        EXPECT_TRUE(TestKit::nearPicture(download(*canvas), want, c.w));
    }
    auto copy = source->clone();
    EXPECT_TRUE(TestKit::nearPicture(download(*copy), coordinates(sw, sh), sw));
}

TEST_F(ResourceBufferTest, RenderBuffersKeepTheirTextureAndMakeCompanionsOnDemand)
{
    RenderBuffer frame(Format::R16G16B16A16Float);
    frame.createTexture2D(6, 4);
    auto* texture = frame.getTexture();
    auto* view = frame.getRenderTargetView();
    frame.createTexture2D(6, 4);
    EXPECT_EQ(frame.getTexture(), texture);
    EXPECT_EQ(frame.getRenderTargetView(), view);

    auto readFloat = [&](ResourceBuffer& b) {
        auto image = b.readImageBuffer();
        float v;
        std::memcpy(&v, image->data(), 4);
        return v;
    };
    EXPECT_EQ(readFloat(frame.getDepthBuffer()), 1e10f);
    EXPECT_EQ(frame.getDepthBuffer().getFormat(), Format::R32Float);
    EXPECT_EQ(readFloat(frame.getTransparentDepthBuffer()), 1e10f);
    EXPECT_EQ(download(frame.getNormalBuffer())[0], (Pixel{0, 0, 0, -1}));
    EXPECT_EQ(download(frame.getTransparentBuffer())[0], (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(&frame.getDepthBuffer(), frame.getCompanions()[0]); // made once
}

TEST_F(ResourceBufferTest, FramesComeBackInMemoryFormats)
{
    RenderBuffer frame(Format::R16G16B16A16Float);
    frame.createTexture2D(1000, 2);
    auto content = upload(Picture(2000, Pixel{0.25f, 0.5f, 0, 0.5f}), 1000, 2);
    shaders->copyShader.copyToRenderBuffer(frame, *content);

    // The picture's pitch is the read-back's row pitch (the picture's own where it is read in place).
    auto raw = frame.readImageBuffer();
    CpuAccessBuffer staging(1000, 2, Format::R16G16B16A16Float);
    staging.copyFrom(*frame.getTexture());
    EXPECT_EQ(raw->pitch, staging.rowPitch());
    EXPECT_EQ(TestKit::halfToFloat(reinterpret_cast<const uint16_t*>(raw->row(1))[4 * 999 + 1]), 0.5f);

    auto straight = frame.createImageBuffer(Format::R8G8B8A8Unorm, true);
    EXPECT_EQ(std::vector<uint8_t>(straight->data(), straight->data() + 4), (std::vector<uint8_t>{128, 255, 0, 128}));
    auto premultiplied = frame.createImageBuffer(Format::B8G8R8A8Unorm, false);
    EXPECT_EQ(std::vector<uint8_t>(premultiplied->data(), premultiplied->data() + 4),
              (std::vector<uint8_t>{0, 128, 64, 128}));
    auto opaque = frame.createResourceBuffer(false);
    EXPECT_EQ(download(*opaque)[0], (Pixel{0.25f, 0.5f, 0, 1}));
    auto copied = frame.createResourceBuffer(true);
    EXPECT_EQ(download(*copied)[0], (Pixel{0.25f, 0.5f, 0, 0.5f}));

    PreviewImage preview;
    preview.setRenderBuffer(frame);
    EXPECT_EQ(preview.picture.width, 1000u);
    EXPECT_EQ(std::vector<uint8_t>(preview.picture.row(1), preview.picture.row(1) + 4),
              (std::vector<uint8_t>{64, 128, 0, 128}));
}

TEST_F(ResourceBufferTest, MultiSampledFramesAreResolvedForEveryReader)
{
    // A multi-sampled frame in the working format (no unordered access for it).
    RenderBuffer frame(Format::R16G16B16A16Float, SampleDesc{4, 0});
    frame.createTexture2D(6, 4);
    const Picture pixels = fixture(6, 4, 17);
    auto content = upload(pixels, 6, 4);
    shaders->copyShader.copyToRenderBuffer(frame, *content);

    auto raw = frame.readImageBuffer();
    ASSERT_TRUE(raw);
    for (int i = 0; i < 24; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(TestKit::halfToFloat(reinterpret_cast<const uint16_t*>(raw->row(i / 6))[4 * (i % 6) + c]), pixels[i][c])
                << i;
    EXPECT_TRUE(TestKit::nearPicture(download(*frame.createResourceBuffer(true)), pixels, 6));
    auto bytes = frame.createImageBuffer(Format::R8G8B8A8Unorm, false);
    EXPECT_NEAR(bytes->row(3)[4 * 5 + 3], pixels[23][3] * 255, 1);
    PreviewImage preview;
    preview.setRenderBuffer(frame);
    EXPECT_EQ(preview.picture.width, 6u);
    EXPECT_NEAR(preview.picture.row(0)[0], std::min(pixels[0][0], 1.0f) * 255, 1);

    RenderBuffer never(Format::R16G16B16A16Float);
    EXPECT_EQ(never.readImageBuffer(), nullptr); // no texture yet
}

TEST_F(ResourceBufferTest, ACopyAsDrawnKeepsColoursAboveAlphaAsThePreviewImageDoes)
{
    // Premultiplied colours above their alpha (an additive draw), below zero
    // and above one: the copy as drawn limits each channel by the 8-bit
    // format alone, where the premultiplied road clamps colour to alpha.
    const Picture pixels = {{0.8f, 0.2f, -0.5f, 0.4f}, {1.5f, 0.75f, 0.25f, 1}, {0.6f, 0, 0, 0}};
    const std::vector<uint8_t> bgra = {0, 51, 204, 102, 64, 191, 255, 255, 0, 0, 153, 0};
    for (uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        RenderBuffer frame(Format::R16G16B16A16Float, SampleDesc{samples, 0});
        frame.createTexture2D(3, 1);
        auto content = upload(pixels, 3, 1);
        shaders->copyShader.copyToRenderBuffer(frame, *content);

        auto pending = frame.startCopy(Format::B8G8R8A8Unorm);
        ASSERT_TRUE(pending);
        std::shared_ptr<ImageBuffer> copy = pending->finish();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->format, Format::B8G8R8A8Unorm);
        EXPECT_EQ(std::vector<uint8_t>(copy->row(0), copy->row(0) + 12), bgra);

        PreviewImage preview;
        preview.setRenderBuffer(frame);
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(preview.picture.row(0)[4 * i + c], copy->row(0)[4 * i + (c == 3 ? 3 : 2 - c)]) << i << c;
        EXPECT_EQ(frame.createImageBuffer(Format::B8G8R8A8Unorm, false)->row(0)[2], 102); // clamped to alpha
    }
    EXPECT_EQ(RenderBuffer(Format::R16G16B16A16Float).startCopy(Format::B8G8R8A8Unorm), nullptr); // no texture yet
}

TEST_F(ResourceBufferTest, AReducedCopyIsTheMeanOfTheFrameUnderEachPixel)
{
    // Each pixel of a reduced copy averages the frame's area under it, the
    // pixels its edges cut weighted by their part: ImageMagick's -scale of the
    // same bytes (read as four plain channels, so that alpha is averaged like
    // the colours, as premultiplied pixels are) within a level. A size not
    // below the frame's in both directions leaves the frame as it is.
    struct Case {
        uint32_t width, height, toWidth, toHeight, samples;
        Format format;
        bool reduced;
    };
    const Case cases[] = {
        {1920, 1080, 1254, 705, 1, Format::B8G8R8A8Unorm, true}, // a 1080p frame into the preview's area
        {7, 5, 3, 2, 1, Format::R8G8B8A8Unorm, true},            // spans of 2.33 x 2.5 pixels
        {64, 48, 1, 1, 4, Format::B8G8R8A8Unorm, true},          // multi-sampled, down to one pixel
        {9, 4, 4, 4, 1, Format::B8G8R8A8Unorm, false},           // narrower only
        {9, 4, 10, 2, 1, Format::B8G8R8A8Unorm, false},          // wider
    };
    const std::string dir = TestKit::tempDir();
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height) + " to " + std::to_string(k.toWidth) +
                     "x" + std::to_string(k.toHeight));
        // Bytes in R G B A order: gradients under noise, alpha free of the colours.
        std::vector<uint8_t> bytes(size_t(k.width) * k.height * 4);
        uint32_t noise = 12345;
        for (size_t i = 0; i < bytes.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const size_t pixel = i / 4;
            bytes[i] = uint8_t((pixel % k.width) * 255 / k.width / 2 + (pixel / k.width) * 255 / k.height / 4 +
                               (noise >> 26));
        }
        Picture pixels(size_t(k.width) * k.height);
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int c = 0; c < 4; ++c)
                pixels[i][size_t(c)] = bytes[i * 4 + size_t(c)] / 255.0f;
        RenderBuffer frame(Format::R16G16B16A16Float, SampleDesc{k.samples, 0});
        frame.createTexture2D(k.width, k.height);
        auto content = upload(pixels, int(k.width), int(k.height));
        shaders->copyShader.copyToRenderBuffer(frame, *content);
        auto pending = frame.startCopy(k.format, k.toWidth, k.toHeight);
        ASSERT_TRUE(pending);
        const std::shared_ptr<ImageBuffer> copy = pending->finish();
        ASSERT_TRUE(copy);
        ASSERT_EQ(copy->format, k.format);
        const uint32_t width = k.reduced ? k.toWidth : k.width, height = k.reduced ? k.toHeight : k.height;
        ASSERT_EQ(copy->width, width);
        ASSERT_EQ(copy->height, height);

        std::vector<uint8_t> want = bytes;
        if (k.reduced) {
            const std::string in = dir + "/frame.cmyk", out = dir + "/reduced.cmyk";
            TestKit::writeFile(in, std::string(bytes.begin(), bytes.end()));
            ASSERT_EQ(TestKit::runCommand("convert -size " + std::to_string(k.width) + "x" + std::to_string(k.height) +
                                          " -depth 8 'cmyk:" + in + "' -scale " + std::to_string(width) + "x" +
                                          std::to_string(height) + "! -depth 8 'cmyk:" + out + "'"),
                      0);
            const std::string reduced = TestKit::readFile(out);
            ASSERT_EQ(reduced.size(), size_t(width) * height * 4);
            want.assign(reduced.begin(), reduced.end());
        }
        const bool bgr = k.format == Format::B8G8R8A8Unorm;
        int worst = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int channel = bgr && c != 3 ? 2 - c : c;
                    worst = std::max(worst, std::abs(int(copy->row(y)[4 * x + uint32_t(channel)]) -
                                                     int(want[(size_t(y) * width + x) * 4 + size_t(c)])));
                }
        EXPECT_LE(worst, 1);
    }
}

namespace {
// A straight-alpha picture of 4096 x 4096 (the smallest decoded on a
// processor device) that comes without pixels: its decoder writes pixel
// (x, y) = (x, y, x + 3y, x + 2y) (each modulo 256) and counts its calls.
struct LargePicture {
    static constexpr uint32_t Side = 4096;
    std::shared_ptr<ImageBuffer> picture = std::make_shared<ImageBuffer>();
    std::shared_ptr<int> decodes = std::make_shared<int>(0);

    LargePicture()
    {
        picture->format = Format::R8G8B8A8Unorm;
        picture->width = picture->height = Side;
        picture->pitch = Side * 4;
        picture->contentId = ImageBuffer::newContentId();
        picture->deferred = std::make_shared<DeferredPixels>();
        picture->deferred->decode = [count = decodes](uint8_t* rows, size_t pitch) {
            ++*count;
            for (uint32_t y = 0; y < Side; ++y)
                for (uint32_t x = 0; x < Side; ++x) {
                    uint8_t* p = rows + y * pitch + 4 * size_t(x);
                    p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + 3 * y), p[3] = uint8_t(x + 2 * y);
                }
        };
    }
};

// Whether the buffer holds that picture premultiplied: the first pixel that
// differs by more than a half's rounding, or none.
std::string differenceFromLargePicture(const ResourceBuffer& buffer)
{
    if (buffer.getWidth() != LargePicture::Side || buffer.getHeight() != LargePicture::Side)
        return "size " + std::to_string(buffer.getWidth()) + " x " + std::to_string(buffer.getHeight());
    const auto back = buffer.readImageBuffer();
    for (uint32_t y = 0; y < LargePicture::Side; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(back->row(y));
        for (uint32_t x = 0; x < LargePicture::Side; ++x) {
            const double a = uint8_t(x + 2 * y) / 255.0;
            const double want[4] = {uint8_t(x) / 255.0 * a, uint8_t(y) / 255.0 * a, uint8_t(x + 3 * y) / 255.0 * a, a};
            for (int c = 0; c < 4; ++c) {
                const float got = TestKit::halfToFloat(row[4 * x + c]);
                if (!std::isfinite(got) || std::fabs(got - want[c]) > std::max(want[c], 1e-3) / 1024)
                    return "pixel " + std::to_string(x) + ", " + std::to_string(y) + " channel " + std::to_string(c) +
                           ": " + std::to_string(got) + " for " + std::to_string(want[c]);
            }
        }
    }
    return "";
}
} // namespace

// A large picture without pixels is decoded into the device's picture, which
// it keeps and lends to one buffer at a time: lent again once given back, no
// second decode. A buffer made while it is lent, or after the one it was lent
// to wrote it, gets the pixels from a memory copy decoded once; every buffer
// holds the picture.
TEST_F(ResourceBufferTest, ALargePictureIsDecodedOnTheDeviceOnceAndLentWhileUnwritten)
{
    ASSERT_TRUE(ResourceBuffer::decodesOnDevice(LargePicture::Side, LargePicture::Side));
    EXPECT_FALSE(ResourceBuffer::decodesOnDevice(LargePicture::Side, LargePicture::Side - 1));
    LargePicture large;
    const int options[2] = {0, 0};
    uint64_t decodedId = 0;
    {
        ResourceBuffer first(*large.picture, options);
        EXPECT_EQ(*large.decodes, 1);
        EXPECT_EQ(differenceFromLargePicture(first), "");
        decodedId = first.getTexture()->id();
    }
    auto again = std::make_unique<ResourceBuffer>(*large.picture, options);
    EXPECT_EQ(again->getTexture()->id(), decodedId) << "lent again";
    EXPECT_EQ(*large.decodes, 1);
    EXPECT_FALSE(large.picture->deferred->memory) << "no copy in memory";
    {
        // Wanted while it is lent: a picture of its own, from memory.
        ResourceBuffer meanwhile(*large.picture, options);
        EXPECT_NE(meanwhile.getTexture()->id(), decodedId);
        EXPECT_EQ(*large.decodes, 2);
        EXPECT_EQ(differenceFromLargePicture(meanwhile), "");
    }
    // Written where it was lent: not kept, and nobody else sees the write.
    const float red[4] = {1, 0, 0, 1};
    again->clearRenderTargetView(red);
    again.reset();
    ResourceBuffer after(*large.picture, options);
    EXPECT_NE(after.getTexture()->id(), decodedId);
    EXPECT_EQ(*large.decodes, 2);
    EXPECT_EQ(differenceFromLargePicture(after), "");
}

// A decode that fails fails every upload after it without decoding again,
// and leaves no picture the device would take for the decoded one; a file
// whose picture changed its size since it was opened says so.
TEST_F(ResourceBufferTest, ALargePictureThatFailsToDecodeFailsAgainWithoutADecode)
{
    // A failure for want of memory is no fault of the file: the next use decodes again.
    for (bool onDevice : {true, false}) {
        SCOPED_TRACE(onDevice ? "on the device" : "in memory");
        LargePicture scarce;
        const auto decode = scarce.picture->deferred->decode;
        scarce.picture->deferred->decode = [decode, count = scarce.decodes](uint8_t* rows, size_t pitch) {
            decode(rows, pitch);
            if (*count == 1)
                throw std::runtime_error("no memory for the picture");
        };
        const int options[2] = {0, 0};
        if (onDevice)
            EXPECT_EQ(errorText([&] { ResourceBuffer failed(*scarce.picture, options); }), "no memory for the picture");
        else
            EXPECT_EQ(errorText([&] { scarce.picture->pixels(); }), "no memory for the picture");
        ResourceBuffer good(*scarce.picture, options);
        EXPECT_EQ(*scarce.decodes, 2);
        EXPECT_EQ(differenceFromLargePicture(good), "");
    }

    LargePicture large;
    const auto decode = large.picture->deferred->decode;
    large.picture->deferred->decode = [decode, count = large.decodes](uint8_t* rows, size_t pitch) {
        decode(rows, pitch);
        throw PictureDataError("the picture data is damaged");
    };
    const int options[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(errorText([&] { ResourceBuffer failed(*large.picture, options); }), "the picture data is damaged");
    EXPECT_EQ(errorText([&] { large.picture->pixels(); }), "the picture data is damaged");
    EXPECT_EQ(*large.decodes, 1);
    // The same contents named again, now decoded whole: the half-written
    // picture of the failed decode is not taken for them.
    LargePicture whole;
    whole.picture->contentId = large.picture->contentId;
    ResourceBuffer good(*whole.picture, options);
    EXPECT_EQ(*whole.decodes, 1);
    EXPECT_EQ(differenceFromLargePicture(good), "");

    System::ServiceReference<ImageService> images;
    const std::string path = TestKit::tempDir() + "/resized.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 4096x4096 xc:'#2080c0' PNG24:'" + path + "'"), 0);
    const auto opened = ImageService::Get()->openFromFile(System::utf8ToWide(path).c_str(), 4096, 4096);
    ASSERT_TRUE(opened->deferred);
    ASSERT_EQ(TestKit::runCommand("convert -size 4096x4000 xc:'#2080c0' PNG24:'" + path + "'"), 0);
    const std::string text = errorText([&] { ResourceBuffer changed(*opened, options); });
    EXPECT_NE(text.find("the picture changed its size since the file was opened."), std::string::npos) << text;
    EXPECT_NE(text.find(path), std::string::npos) << text;
}

namespace {
// Whether a working-format picture is the opaque colour (r, g, b) all over:
// its corners and centre, read back.
bool showsColour(const ResourceBuffer& buffer, int r, int g, int b)
{
    const auto back = buffer.readImageBuffer();
    const uint32_t w = buffer.getWidth(), h = buffer.getHeight();
    for (const auto& [x, y] : {std::pair{0u, 0u}, {w - 1, 0u}, {w / 2, h / 2}, {0u, h - 1}, {w - 1, h - 1}}) {
        const auto* p = reinterpret_cast<const uint16_t*>(back->row(y)) + 4 * size_t(x);
        const int want[4] = {r, g, b, 255};
        for (int c = 0; c < 4; ++c)
            if (std::fabs(TestKit::halfToFloat(p[c]) - want[c] / 255.0) > 1e-3)
                return false;
    }
    return true;
}
} // namespace

// Decoded on the device, a picture takes twice the bytes of its memory copy:
// only while no other large picture is in use. One opened while another is
// drawn comes decoded into memory, and the other goes to its memory copy
// (its device picture let go once given back); one opened beside a picture
// that nobody draws is decoded on the device, and that picture stays kept.
TEST_F(ResourceBufferTest, ALargePictureIsKeptOnTheDeviceOnlyWhileNoOtherIsInUse)
{
    System::ServiceReference<ImageService> images;
    const int options[2] = {0, 0};
    auto file = [](const char* name, const char* colour) {
        const std::string path = TestKit::tempDir() + "/" + name;
        EXPECT_EQ(TestKit::runCommand("convert -size 4096x4096 xc:'" + std::string(colour) + "' PNG24:'" + path + "'"),
                  0);
        return System::utf8ToWide(path);
    };
    const std::wstring first = file("first.png", "#2080c0"), second = file("second.png", "#c04020");
    ImageService& service = *ImageService::Get();

    // In use: held by its cache and by a drawing.
    std::shared_ptr<ImageBuffer> drawn = service.openFromFile(first.c_str(), 4096, 4096);
    const std::shared_ptr<ImageBuffer> drawing = drawn;
    ASSERT_TRUE(drawn->deferred);
    auto lent = std::make_unique<ResourceBuffer>(*drawn, options);
    EXPECT_TRUE(showsColour(*lent, 0x20, 0x80, 0xc0));
    std::shared_ptr<ImageBuffer> beside = service.openFromFile(second.c_str(), 4096, 4096);
    EXPECT_FALSE(beside->deferred) << "decoded into memory beside a picture in use";
    ASSERT_NE(beside->data(), nullptr);
    ResourceBuffer besideBuffer(*beside, options);
    EXPECT_TRUE(showsColour(besideBuffer, 0xc0, 0x40, 0x20));
    lent.reset();
    EXPECT_FALSE(drawn->deferred->device) << "let go once given back";
    ResourceBuffer fromMemory(*drawn, options);
    EXPECT_TRUE(drawn->deferred->memory);
    EXPECT_TRUE(showsColour(fromMemory, 0x20, 0x80, 0xc0));

    // Nobody draws them: the next is decoded on the device, and a settled
    // picture keeps its own.
    beside.reset();
    drawn.reset();
    const std::shared_ptr<ImageBuffer> settled = service.openFromFile(second.c_str(), 4096, 4096);
    ASSERT_TRUE(settled->deferred);
    uint64_t settledId = 0;
    {
        ResourceBuffer once(*settled, options);
        settledId = once.getTexture()->id();
    }
    const std::shared_ptr<ImageBuffer> next = service.openFromFile(first.c_str(), 4096, 4096);
    EXPECT_TRUE(next->deferred);
    ResourceBuffer settledAgain(*settled, options);
    EXPECT_EQ(settledAgain.getTexture()->id(), settledId);
    EXPECT_TRUE(showsColour(settledAgain, 0xc0, 0x40, 0x20));
    ResourceBuffer nextBuffer(*next, options);
    EXPECT_TRUE(showsColour(nextBuffer, 0x20, 0x80, 0xc0));
}
