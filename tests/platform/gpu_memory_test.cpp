// The device layer's memory and the order of its work, on both picture
// layouts: a dropped picture's image serving the next one, the pools of
// images and upload buffers and what frees them, uploads and read-backs in
// bounded submissions, and the timeline a bench records.
#include "platform/gpu/gpu.h"
#include "platform/os/timeline.h"
#include "tests/platform/gpu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace GpuTest;

TEST_P(GpuLayer, ADroppedPicturesImageServesTheNextWhileEarlierWorkStillReadsIt)
{
    // The draw from the first picture is recorded, not yet submitted, when
    // the picture is dropped; the next picture of the same kind takes its
    // image at once and is given other contents. The draw must still see
    // the old contents, the new picture the new ones.
    QuadKit kit(*this);
    ShaderPtr load = compile(R"(
        Texture2D<float4> source : register(t0);
        float4 main(float4 p : SV_Position) : SV_Target { return source.Load(int3(p.xy, 0)); })",
                             Stage::Pixel);
    Context& c = device->context();
    TexturePtr target;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &target), Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(target, ViewKind::RenderTarget, &rtv), Ok);
    const std::vector<uint8_t> red = [] {
        std::vector<uint8_t> v(8 * 8 * 4);
        for (size_t i = 0; i < v.size(); i += 4)
            v[i] = v[i + 3] = 255;
        return v;
    }();
    const std::vector<uint8_t> green = [] {
        std::vector<uint8_t> v(8 * 8 * 4);
        for (size_t i = 0; i < v.size(); i += 4)
            v[i + 1] = v[i + 3] = 255;
        return v;
    }();
    TexturePtr first;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource}, red.data(), 32, &first), Ok);
    ViewPtr srv;
    ASSERT_EQ(device->createView(first, ViewKind::ShaderResource, &srv), Ok);
    View* sources[] = {srv.get()};
    c.setShaderResources(Stage::Pixel, 0, 1, sources);
    kit.draw(c, rtv.get(), load.get());
    c.setShaderResources(Stage::Pixel, 0, 1, nullptr);
    srv.reset();
    first.reset();

    const uint64_t before = device->memory().images;
    TexturePtr second;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource}, nullptr, 0, &second), Ok);
    EXPECT_EQ(device->memory().images, before) << "the dropped picture's image was not taken";
    c.updateTexture(*second, nullptr, green.data(), 32);
    EXPECT_EQ(readBack(*target), red);
    EXPECT_EQ(readBack(*second), green);

    // A picture made with contents takes only an image no recorded work
    // uses: they are written in place, or uploaded ahead of the submission.
    ASSERT_EQ(device->createView(second, ViewKind::ShaderResource, &srv), Ok);
    sources[0] = srv.get();
    c.setShaderResources(Stage::Pixel, 0, 1, sources);
    kit.draw(c, rtv.get(), load.get());
    c.setShaderResources(Stage::Pixel, 0, 1, nullptr);
    srv.reset();
    second.reset();
    const uint64_t inUse = device->memory().images;
    TexturePtr third;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource}, red.data(), 32, &third), Ok);
    EXPECT_GT(device->memory().images, inUse) << "an image in use was written";
    EXPECT_EQ(readBack(*target), green);
    EXPECT_EQ(readBack(*third), red);
    // Once the device is done with it, the dropped image serves the next one.
    c.finish();
    third.reset();
    const uint64_t pooled = device->memory().images;
    TexturePtr fourth;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource}, green.data(), 32, &fourth), Ok);
    EXPECT_EQ(device->memory().images, pooled);
    EXPECT_EQ(readBack(*fourth), green);
}

TEST_P(GpuLayer, AChainOfNewPicturesKeepsTwoImagesAlive)
{
    // Filters make a new picture per pass and drop the one before: the images
    // of the dropped ones serve the next passes instead of piling up.
    QuadKit kit(*this);
    ShaderPtr load = compile(R"(
        Texture2D<float4> source : register(t0);
        float4 main(float4 p : SV_Position) : SV_Target { return source.Load(int3(p.xy, 0)) + float4(4.0 / 255, 0, 0, 0); })",
                             Stage::Pixel);
    Context& c = device->context();
    const std::vector<uint8_t> zero(8 * 8 * 4, 0);
    TexturePtr current;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, zero.data(), 32, &current), Ok);
    const uint64_t picture = device->memory().images;
    device->resetMemoryPeak();
    for (int pass = 0; pass < 20; ++pass) {
        TexturePtr next;
        ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &next), Ok);
        ViewPtr srv, rtv;
        ASSERT_EQ(device->createView(current, ViewKind::ShaderResource, &srv), Ok);
        ASSERT_EQ(device->createView(next, ViewKind::RenderTarget, &rtv), Ok);
        View* sources[] = {srv.get()};
        c.setShaderResources(Stage::Pixel, 0, 1, sources);
        kit.draw(c, rtv.get(), load.get());
        c.setShaderResources(Stage::Pixel, 0, 1, nullptr);
        current = next;
    }
    EXPECT_LE(device->memory().imagesPeak, 2 * picture);
    std::vector<uint8_t> back = readBack(*current);
    EXPECT_EQ(back[0], 20 * 4); // every pass saw the one before
}

TEST_P(GpuLayer, AReadBackWaitsOnlyForItsOwnCopy)
{
    // The copy is submitted with the work before it; work recorded after it
    // stays unsubmitted while the copy is mapped.
    QuadKit kit(*this);
    ShaderPtr white = compile("float4 main(float4 p : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }", Stage::Pixel);
    std::vector<uint8_t> bytes = pattern(8 * 8 * 4, 3);
    TexturePtr picture, other;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource}, bytes.data(), 32, &picture), Ok);
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &other), Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(other, ViewKind::RenderTarget, &rtv), Ok);
    StagingPtr staging;
    ASSERT_EQ(device->createStaging(8, 8, Format::R8G8B8A8Unorm, &staging), Ok);
    Context& c = device->context();
    c.copyToStaging(*staging, *picture);
    kit.draw(c, rtv.get(), white.get()); // the next frame's work
    const uint64_t submits = c.counters().submits;
    const uint8_t* p = c.mapStaging(*staging);
    EXPECT_EQ(c.counters().submits, submits);
    for (uint32_t y = 0; y < 8; ++y)
        ASSERT_EQ(0, std::memcmp(p + y * staging->rowPitch(), bytes.data() + y * 32, 32)) << y;
    c.finish();
}

// A wait for the device has a limit: the read-back of a step the device has
// not run within it fails naming the step (its frame ends with that), and
// once the device has run the step the next read-back is whole.
TEST_P(GpuLayer, AReadBackPastTheWaitLimitFailsAndTheNextOneIsWhole)
{
    QuadKit kit(*this);
    // Seconds on the software driver: a quarter of a million pixels,
    // each a long dependent chain.
    ShaderPtr slow = compile("float4 main(float4 p : SV_Position) : SV_Target {"
                             " float x = p.x * 0.01;"
                             " for (int i = 0; i < 3000 + int(p.y); ++i) x = frac(sin(x * 12.9898 + i) * 43758.5453);"
                             " return float4(x, 0, 0, 1); }",
                             Stage::Pixel);
    constexpr uint32_t Side = 512;
    std::vector<uint8_t> bytes = pattern(8 * 8 * 4, 5);
    TexturePtr target, picture;
    ASSERT_EQ(device->createTexture({Side, Side, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0,
                                    &target),
              Ok);
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource}, bytes.data(), 32, &picture), Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(target, ViewKind::RenderTarget, &rtv), Ok);
    StagingPtr staging;
    ASSERT_EQ(device->createStaging(Side, Side, Format::R8G8B8A8Unorm, &staging), Ok);
    Context& c = device->context();
    device->setWaitLimits({5000, 50});
    View* views[] = {rtv.get()};
    c.setRenderTargets(1, views);
    c.setViewport({0, 0, float(Side), float(Side), 0, 1});
    c.setVertexShader(kit.vs.get(), &kit.layout);
    c.setPixelShader(slow.get());
    c.setTopology(5);
    c.setVertexBuffer(kit.vertices.get(), 12, 0);
    c.draw(4, 0);
    c.setRenderTargets(0, nullptr);
    c.copyToStaging(*staging, *target);
    try {
        device->waitStaging(*staging);
        ADD_FAILURE() << "the read-back waited past its limit";
    } catch (const DeviceWaitTimeout& e) {
        EXPECT_NE(std::string(e.what()).find("the device has not run the step"), std::string::npos) << e.what();
    }
    device->setWaitLimits({});
    c.finish();
    std::vector<uint8_t> back = readBack(*picture);
    EXPECT_EQ(back, bytes);
}

TEST_P(GpuLayer, PictureSizedUploadsGoOutInBoundedSubmissionsAndKeepTheirData)
{
    // Without a flush of their own, uploads of 8 MB each are submitted a few
    // at a time (their memory returns to the pool), and every picture still
    // holds what was uploaded into it, before and after each submission.
    constexpr uint32_t Side = 1024, Pitch = Side * 8;
    Context& c = device->context();
    std::vector<TexturePtr> pictures(6);
    std::vector<std::vector<uint8_t>> data;
    const uint64_t submits = c.counters().submits;
    for (size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_EQ(device->createTexture({Side, Side, Format::R16G16B16A16Unorm, BindShaderResource}, nullptr, 0,
                                        &pictures[i]),
                  Ok);
        data.push_back(pattern(size_t(Pitch) * Side, static_cast<uint32_t>(i + 1)));
        c.updateTexture(*pictures[i], nullptr, data.back().data(), Pitch);
    }
    EXPECT_GE(c.counters().submits - submits, 2u);
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_TRUE(readBack(*pictures[i]) == data[i]) << "picture " << i;
}

TEST_P(GpuLayer, PooledImagesNobodyAsksForAreFreedAfterAFewSubmissions)
{
    TexturePtr picture;
    ASSERT_EQ(device->createTexture({64, 64, Format::R16G16B16A16Float, BindShaderResource}, nullptr, 0, &picture), Ok);
    const uint64_t alive = device->memory().images;
    picture.reset();
    EXPECT_EQ(device->memory().pooled, alive);
    for (int i = 0; i < 12; ++i)
        device->context().flush();
    device->context().finish();
    EXPECT_EQ(device->memory().pooled, 0u);
    EXPECT_EQ(device->memory().images, 0u);
}

TEST_P(GpuLayer, FreeingPooledMemoryUpToAMarkKeepsWhatWasTakenAfterIt)
{
    // Work that ended took a picture let go before the mark and one let go
    // after it (the frame shown until the next); later work took a picture
    // (and an upload buffer, where pictures are not written in place) after
    // the mark. Only the later work's stay.
    const bool uploads = !device->facts().linearPictures;
    auto texture = [&](uint32_t side, bool filled) {
        TexturePtr t;
        const std::vector<uint8_t> data = pattern(size_t(side) * side * 8, side);
        EXPECT_EQ(device->createTexture({side, side, Format::R16G16B16A16Float, BindShaderResource},
                                        filled ? data.data() : nullptr, side * 8, &t),
                  Ok);
        device->context().finish();
        return t;
    };
    TexturePtr before = texture(64, true), shown = texture(32, false);
    before.reset();
    const uint64_t endedHosts = device->memory().hostPooled;
    EXPECT_EQ(endedHosts > 0, uploads) << "the upload's buffer was not kept";
    const uint64_t mark = device->poolMark();
    const uint64_t images = device->memory().images;
    TexturePtr later = texture(16, true);
    const uint64_t laterBytes = device->memory().images - images;
    const uint64_t laterHosts = device->memory().hostPooled - endedHosts;
    later.reset();
    shown.reset();
    ASSERT_EQ(laterHosts > 0, uploads) << "the later upload took the ended work's buffer";
    device->freePooledMemory(mark);
    device->context().finish();
    EXPECT_EQ(device->memory().pooled, laterBytes);
    EXPECT_EQ(device->memory().images, laterBytes);
    EXPECT_EQ(device->memory().hostPooled, laterHosts);
    // Taken again, the later picture counts as taken after a new mark.
    const uint64_t again = device->poolMark();
    later = texture(16, false);
    EXPECT_EQ(device->memory().images, laterBytes) << "the kept picture was not handed out again";
    later.reset();
    device->freePooledMemory(again);
    EXPECT_EQ(device->memory().pooled, laterBytes);
    device->freePooledMemory();
    device->context().finish();
    EXPECT_EQ(device->memory().pooled, 0u);
    EXPECT_EQ(device->memory().hostPooled, 0u);
}

TEST_P(GpuLayer, AFramesUploadsRunAheadOfItsDrawsSoTheyShareOnePass)
{
    // As the render worker draws a frame: the target cleared, then each
    // object's picture made from processor memory right before its draw.
    // The pictures are written in place, or uploaded ahead of the
    // submission's commands: the three blended draws stay one pass.
    QuadKit kit(*this);
    ShaderPtr quarter = compile(R"(
        Texture2D<float4> source : register(t0);
        float4 main(float4 p : SV_Position) : SV_Target { return source.Load(int3(p.xy, 0)) * 0.25; })",
                                Stage::Pixel);
    Context& c = device->context();
    TexturePtr target;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, nullptr, 0, &target), Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(target, ViewKind::RenderTarget, &rtv), Ok);
    c.finish();
    BlendState add(BlendDesc{.enable = true, .srcColor = 2, .dstColor = 2, .srcAlpha = 2, .dstAlpha = 2});
    const Context::Counters before = c.counters();
    const float black[4] = {0, 0, 0, 0};
    c.clearRenderTarget(*rtv, black);
    std::vector<uint8_t> expected(8 * 8 * 4, 0);
    for (uint32_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> bytes = pattern(8 * 8 * 4, 7 + i);
        for (size_t k = 0; k < bytes.size(); ++k)
            expected[k] = static_cast<uint8_t>(expected[k] + std::lround(bytes[k] * 0.25));
        TexturePtr picture;
        ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource}, bytes.data(), 32, &picture), Ok);
        ViewPtr srv;
        ASSERT_EQ(device->createView(picture, ViewKind::ShaderResource, &srv), Ok);
        View* sources[] = {srv.get()};
        c.setShaderResources(Stage::Pixel, 0, 1, sources);
        c.setBlendState(&add, nullptr, ~0u);
        kit.draw(c, rtv.get(), quarter.get());
        c.setShaderResources(Stage::Pixel, 0, 1, nullptr);
    }
    c.setBlendState(nullptr, nullptr, ~0u);
    const std::vector<uint8_t> drawn = readBack(*target);
    const Context::Counters after = c.counters();
    EXPECT_EQ(after.passes - before.passes, 1u);
    EXPECT_EQ(after.foldedClears - before.foldedClears, 1u);
    if (device->facts().linearPictures) {
        EXPECT_EQ(after.hostWrites - before.hostWrites, 3u);
        EXPECT_EQ(after.uploads - before.uploads, 0u);
        EXPECT_EQ(after.directReads - before.directReads, 1u);
    } else {
        EXPECT_EQ(after.earlyUploads - before.earlyUploads, 3u);
        EXPECT_EQ(after.readBacks - before.readBacks, 1u);
    }
    // Each quarter rounds on its own (ties either way).
    ASSERT_EQ(drawn.size(), expected.size());
    for (size_t k = 0; k < drawn.size(); ++k)
        ASSERT_LE(std::abs(int(drawn[k]) - int(expected[k])), 2) << k;
}

TEST_P(GpuLayer, APictureReadInPlaceIsHeldByItsStagingObjectAndWritingItIsReported)
{
    QuadKit kit(*this);
    ShaderPtr white = compile("float4 main(float4 p : SV_Position) : SV_Target { return float4(1, 1, 1, 1); }", Stage::Pixel);
    Context& c = device->context();
    const std::vector<uint8_t> bytes = pattern(8 * 8 * 4, 11);
    TexturePtr picture;
    ASSERT_EQ(device->createTexture({8, 8, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget}, bytes.data(),
                                    32, &picture),
              Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(picture, ViewKind::RenderTarget, &rtv), Ok);
    StagingPtr staging;
    ASSERT_EQ(device->createStaging(8, 8, Format::R8G8B8A8Unorm, &staging), Ok);
    c.copyToStaging(*staging, *picture);
    const bool inPlace = device->facts().linearPictures;
    EXPECT_EQ(c.counters().directReads, inPlace ? 1u : 0u);

    // Dropped by its owner, the picture stays while its staging object reads it.
    const uint64_t alive = device->memory().images;
    ViewPtr kept = rtv;
    rtv.reset();
    const uint8_t* p = device->waitStaging(*staging);
    for (uint32_t y = 0; y < 8; ++y)
        ASSERT_EQ(0, std::memcmp(p + y * staging->rowPitch(), bytes.data() + y * 32, 32)) << y;

    // Drawn into meanwhile: a read-back copy keeps what it copied; a picture
    // read in place would change under its reader, which is reported.
    kit.draw(c, kept.get(), white.get());
    c.finish();
    if (inPlace) {
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_NE(messages()[0].find("read in place"), std::string::npos) << messages()[0];
        messages().clear();
    } else {
        EXPECT_EQ(0, std::memcmp(p, bytes.data(), 32));
    }
    kept.reset();
    picture.reset();
    if (inPlace) {
        EXPECT_EQ(device->memory().pooled, 0u) << "the picture went while it was read in place";
        staging.reset();
    }
    EXPECT_EQ(device->memory().pooled, alive);
}

// The timeline a bench records: every submission's end is marked once, after
// its submission and in the device's order, and a device that goes while a
// timeline is still being recorded does not wait for it.
TEST_P(GpuLayer, ATimelineMarksEachSubmissionsEndInOrderAndRecordingDoesNotHoldTheDevice)
{
    Context& c = device->context();
    const std::vector<uint8_t> bytes = pattern(16 * 16 * 4, 5);
    TexturePtr picture;
    ASSERT_EQ(device->createTexture({16, 16, Format::R8G8B8A8Unorm, BindShaderResource | BindRenderTarget},
                                    bytes.data(), 64, &picture),
              Ok);
    ViewPtr rtv;
    ASSERT_EQ(device->createView(picture, ViewKind::RenderTarget, &rtv), Ok);
    StagingPtr staging;
    Platform::Timeline::start();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    for (int i = 0; i < 5; ++i) {
        staging.reset(); // lets go of the picture before it is cleared again
        ASSERT_EQ(device->createStaging(16, 16, Format::R8G8B8A8Unorm, &staging), Ok);
        c.clearRenderTarget(*rtv, grey);
        c.copyToStaging(*staging, *picture);
    }
    device->waitStaging(*staging);
    c.finish();
    auto count = [](const std::vector<Platform::Timeline::Mark>& marks, const char* what) {
        return std::count_if(marks.begin(), marks.end(), [&](const auto& m) { return std::string(m.what) == what; });
    };
    // The ends are marked by a thread of their own: wait for the last one.
    for (int tries = 0; tries < 400; ++tries) {
        const auto sofar = Platform::Timeline::peek();
        if (count(sofar, "device done") >= count(sofar, "submit"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<Platform::Timeline::Mark> marks = Platform::Timeline::stop();
    ASSERT_GE(count(marks, "submit"), 5);
    ASSERT_EQ(count(marks, "device done"), count(marks, "submit"));
    EXPECT_EQ(count(marks, "read-back waited"), 1);
    std::vector<int64_t> submitted, done;
    for (const auto& m : marks) {
        if (std::string(m.what) == "submit")
            submitted.push_back(m.id);
        if (std::string(m.what) == "device done") {
            ASSERT_FALSE(std::find(submitted.begin(), submitted.end(), m.id) == submitted.end())
                << "ended before it was submitted: " << m.id;
            done.push_back(m.id);
        }
    }
    EXPECT_EQ(done, submitted);

    staging.reset();
    Platform::Timeline::start();
    c.clearRenderTarget(*rtv, grey);
    c.flush();
    rtv.reset();
    picture.reset();
    device.reset();
    Platform::Timeline::stop();
}
