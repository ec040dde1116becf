// Pictures of the largest sizes and many pictures in one export: each is
// decoded once whatever the image cache holds, the export stays within the
// budget of pictures in use, and a frame that cannot have a picture fails
// the export naming it.
#include "tests/effects/objects/media_export_fixture.h"

using namespace MediaExportTest;

// A picture of the largest size taken, 16384 x 16384 (0.8 MB as a PNG, 1 GiB
// decoded, 2 GiB on the device in the working format), shown at 1 % for 30
// frames: it is decoded once, though larger than the image cache, and the
// export stays within the decoded picture, its one upload and a margin.
TEST_F(MediaExport, APictureOfTheLargestSizeIsDecodedOnceAndExportsWithinItsMemory)
{
    TestKit::MemoryHeavyTurn turn;
    const std::string big = IoTest::tempPath("largest.png");
    ASSERT_EQ(TestKit::runCommand("python3 '" VELMORA_SOURCE_DIR "/tests/effects/objects/one_colour_png.py' '" + big +
                                  "' 16384 16384 2080c0"),
              0);
    ASSERT_LT(IoTest::readBytes(big).size(), 1u << 20);
    const std::string text = IoTest::projectHead(W, H, 44100) +
                             "[0]\nlayer=0\nscene=0\nframe=0,29\n"
                             "[0.0]\neffect.name=画像ファイル\nファイル=" + big + "\n"
                             "[0.1]\neffect.name=標準描画\n拡大率=1\n";
    ASSERT_TRUE(openProject("largest.vmp2", text));
    ASSERT_LT(Cache::CacheService::Get()->imageCache->imageCacheSize, 1024) << "the picture is larger than the cache";
    const std::string exported = IoTest::tempPath("largest.avi");
    Platform::Timeline::start();
    ASSERT_TRUE(exportScene(exported));
    const std::vector<Platform::Timeline::Mark> marks = Platform::Timeline::stop();
    const long peak = TestKit::peakResidentKilobytes();
    EXPECT_EQ(decodesSince(marks), 1);
    std::printf("peak resident %ld MB\n", peak >> 10);
    // At most the decoded picture and its upload (3 GiB), and less than 300 MB
    // for the rest.
    if (TestKit::ResidentMemoryIsTheProgramsOwn) {
        EXPECT_LT(peak, (3L << 20) + 300 * 1024) << "peak resident kilobytes";
    }

    // A square of 164 pixels (16384 at 1 %, rounded by the sampler) in the
    // colour at the centre, black around it, in every frame.
    const std::string frames = exportedFrames(exported);
    ASSERT_EQ(frames.size(), size_t(W) * H * 3 * 30);
    for (int f = 0; f < 30; f += 29) {
        SCOPED_TRACE(f);
        for (const auto& [x, y] : {std::pair{W / 2, H / 2}, {W / 2 - 80, H / 2 - 80}, {W / 2 + 80, H / 2 + 80}}) {
            const uint8_t* p = pixelAt(frames, f, x, y);
            EXPECT_NEAR(p[0], 0x20, 2);
            EXPECT_NEAR(p[1], 0x80, 2);
            EXPECT_NEAR(p[2], 0xc0, 2);
        }
        for (const auto& [x, y] : {std::pair{W / 2 - 84, H / 2}, {W / 2 + 84, H / 2}, {0, 0}}) {
            const uint8_t* p = pixelAt(frames, f, x, y);
            EXPECT_EQ(p[0] + p[1] + p[2], 0) << x << ", " << y;
        }
    }
}

// Pictures of the largest size of 16 bits a channel, a PNG and a TIFF (the
// TIFF's extension added to the image reader's list, as the user would), each
// exported alone at 1 %: each is decoded once, into its device picture, so
// that the export stays under 3 GB (a picture of the decoder's own of 2 GiB
// beside the device's took it to 3.45 GB).
TEST_F(MediaExport, PicturesOfSixteenBitsOfTheLargestSizeExportWithinThreeGigabytes)
{
    TestKit::MemoryHeavyTurn turn;
    const std::string png = IoTest::tempPath("deep.png"), tif = IoTest::tempPath("deep.tif");
    ASSERT_EQ(TestKit::runCommand("python3 '" VELMORA_SOURCE_DIR "/tests/effects/objects/one_colour_png.py' '" + png +
                                  "' 16384 16384 20208080c0c0"),
              0);
    // ImageMagick's limits opened up for a picture this large.
    const std::string policy = TestKit::tempDir();
    IoTest::writeBytes(policy + "/policy.xml",
                       "<policymap>\n<policy domain=\"resource\" name=\"area\" value=\"4GP\"/>\n"
                       "<policy domain=\"resource\" name=\"memory\" value=\"8GiB\"/>\n"
                       "<policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                       "<policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                       "<policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n</policymap>\n");
    run("env MAGICK_CONFIGURE_PATH='" + policy + "' convert '" + png + "' -depth 16 -compress zip 'TIFF:" + tif + "'");
    ASSERT_EQ(run("env MAGICK_CONFIGURE_PATH='" + policy + "' identify -format '%m %W %H %z\\n' '" + png + "' '" + tif + "'"),
              "PNG 16384 16384 16\nTIFF 16384 16384 16\n");
    for (const auto& reader : Plugin::InputService::Get()->readers)
        if (reader->name == L"Image file reader")
            reader->setExtList(L"png,jpg,bmp,gif,tif");
    Plugin::InputService::Get()->updateExtTypeList();
    for (const std::string& picture : {png, tif}) {
        SCOPED_TRACE(picture);
        const std::string text = IoTest::projectHead(W, H, 44100) +
                                 "[0]\nlayer=0\nscene=0\nframe=0,4\n"
                                 "[0.0]\neffect.name=画像ファイル\nファイル=" + picture + "\n"
                                 "[0.1]\neffect.name=標準描画\n拡大率=1\n";
        ASSERT_TRUE(openProject("deep.vmp2", text));
        const std::string exported = IoTest::tempPath("deep.avi");
        std::remove(exported.c_str());
        Platform::Timeline::start();
        ASSERT_TRUE(exportScene(exported));
        EXPECT_EQ(decodesSince(Platform::Timeline::stop()), 1);
        const std::string frames = exportedFrames(exported);
        ASSERT_EQ(frames.size(), size_t(W) * H * 3 * 5);
        const uint8_t* p = pixelAt(frames, 4, W / 2, H / 2);
        EXPECT_NEAR(p[0], 0x20, 2);
        EXPECT_NEAR(p[1], 0x80, 2);
        EXPECT_NEAR(p[2], 0xc0, 2);
        Cache::CacheService::Get()->imageCache->cache.clear(); // gone before the next picture comes
    }
    const long peak = TestKit::peakResidentKilobytes();
    std::printf("peak resident %ld MB\n", peak >> 10);
    if (TestKit::ResidentMemoryIsTheProgramsOwn) {
        EXPECT_LT(peak * 1024, 3000000000L) << "peak resident kilobytes";
    }
}

// Three pictures of 4 MB each drawn by every frame, with an image cache of
// 1 MB: the pictures a frame draws stay cached whatever the size, so each is
// decoded once for the 20 frames, and each frame shows all three.
TEST_F(MediaExport, PicturesAFrameDrawsStayDecodedWhateverTheCacheSize)
{
    const char* colours[3] = {"#ff0000", "#00ff00", "#0000ff"};
    std::string text = IoTest::projectHead(W, H, 44100);
    for (int i = 0; i < 3; ++i) {
        const std::string path = IoTest::tempPath("part" + std::to_string(i) + ".png");
        run("convert -size 1024x1024 'xc:" + std::string(colours[i]) + "' PNG24:'" + path + "'");
        const std::string n = std::to_string(i);
        text += "[" + n + "]\nlayer=" + n + "\nscene=0\nframe=0,19\n"
                "[" + n + ".0]\neffect.name=画像ファイル\nファイル=" + path + "\n"
                "[" + n + ".1]\neffect.name=標準描画\nX=" + std::to_string(i * 100 - 100) + "\n拡大率=5\n";
    }
    ASSERT_TRUE(openProject("parts.vmp2", text));
    Cache::CacheService::Get()->imageCache->setCacheSize(1);
    const std::string exported = IoTest::tempPath("parts.avi");
    Platform::Timeline::start();
    ASSERT_TRUE(exportScene(exported));
    EXPECT_EQ(decodesSince(Platform::Timeline::stop()), 3);
    const std::string frames = exportedFrames(exported);
    ASSERT_EQ(frames.size(), size_t(W) * H * 3 * 20);
    for (int f : {0, 19})
        for (int i = 0; i < 3; ++i) {
            const uint8_t* p = pixelAt(frames, f, W / 2 + i * 100 - 100, H / 2);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[c], c == i ? 255 : 0, 2) << "frame " << f << " picture " << i << " channel " << c;
        }
}

namespace {
// The export with the script engines, for objects whose scripts load pictures.
class ScriptedExport : public MediaExport {
protected:
    void acquireBeforeEffects() override
    {
        auto* engines = services.acquire<Plugin::ScriptService>();
        engines->registerPlugin<Plugin::LuaScript>();
        engines->registerPlugin<Plugin::LuaJitScript>();
    }
};
} // namespace

// picture, so each is decoded once for the 6 frames, and each frame shows both.
TEST_F(ScriptedExport, PicturesAScriptLoadsStayDecodedWhateverTheCacheSize)
{
    const std::string host = IoTest::tempPath("host.png");
    run("convert -size 8x8 xc:white PNG24:'" + host + "'");
    std::string paths[2];
    const char* colours[2] = {"#ff0000", "#0000ff"};
    for (int i = 0; i < 2; ++i) {
        paths[i] = IoTest::tempPath("scripted" + std::to_string(i) + ".png");
        run("convert -size 1024x1024 'xc:" + std::string(colours[i]) + "' PNG24:'" + paths[i] + "'");
    }
    const std::string script = "obj.load('image', [[" + paths[0] + "]]) obj.draw(-60, 0, 0, 0.05) "
                               "obj.copybuffer('cache:right', 'image:" + paths[1] + "') "
                               "obj.copybuffer('object', 'cache:right') obj.draw(60, 0, 0, 0.05) obj.alpha = 0";
    const std::string text = IoTest::projectHead(W, H, 44100) +
                             "[0]\nlayer=0\nscene=0\nframe=0,5\n"
                             "[0.0]\neffect.name=画像ファイル\nファイル=" + host + "\n"
                             "[0.1]\neffect.name=標準描画\n"
                             "[0.2]\neffect.name=スクリプト制御\nスクリプト=" + script + "\n";
    TestKit::LogCapture log;
    ASSERT_TRUE(openProject("scripted.vmp2", text));
    Cache::CacheService::Get()->imageCache->setCacheSize(1);
    const std::string exported = IoTest::tempPath("scripted.avi");
    Platform::Timeline::start();
    ASSERT_TRUE(exportScene(exported));
    EXPECT_EQ(decodesSince(Platform::Timeline::stop()), 3) << "the small picture and the two the script loads";
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("WARN|"), std::string::npos) << line;
    const std::string frames = exportedFrames(exported);
    ASSERT_EQ(frames.size(), size_t(W) * H * 3 * 6);
    for (int f : {0, 5})
        for (int i = 0; i < 2; ++i) {
            const uint8_t* p = pixelAt(frames, f, W / 2 + (i ? 60 : -60), H / 2);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[c], (i == 0 ? c == 0 : c == 2) ? 255 : 0, 2)
                    << "frame " << f << " picture " << i << " channel " << c;
        }
}

namespace {
// Three one-colour pictures (red, green, blue) of side x side, made as PNG
// files named name0.png .. name2.png, shown by picture objects on layers 0
// to 2 over the frame spans given, 100 pixels apart at the zoom given; the
// project opened. The paths, empty when a file could not be made.
std::vector<std::string> openThreePictures(Edit::EditService& edit, const std::string& name, int side,
                                           const int (&spans)[3][2], const std::string& zoom)
{
    const char* colours[3] = {"ff0000", "00ff00", "0000ff"};
    std::vector<std::string> paths;
    std::string text = IoTest::projectHead(W, H, 44100);
    for (int i = 0; i < 3; ++i) {
        paths.push_back(IoTest::tempPath(name + std::to_string(i) + ".png"));
        if (TestKit::runCommand("python3 '" VELMORA_SOURCE_DIR "/tests/effects/objects/one_colour_png.py' '" +
                                paths[i] + "' " + std::to_string(side) + " " + std::to_string(side) + " " +
                                colours[i]) != 0)
            return {};
        const std::string n = std::to_string(i);
        text += "[" + n + "]\nlayer=" + n + "\nscene=0\nframe=" + std::to_string(spans[i][0]) + "," +
                std::to_string(spans[i][1]) + "\n[" + n + ".0]\neffect.name=画像ファイル\nファイル=" + paths[i] +
                "\n[" + n + ".1]\neffect.name=標準描画\nX=" + std::to_string(i * 100 - 100) + "\n拡大率=" + zoom + "\n";
    }
    const std::string projectPath = IoTest::tempPath(name + ".vmp2");
    IoTest::writeBytes(projectPath, text);
    if (!edit.loadProject(IoTest::widePath(projectPath), false, true))
        return {};
    return paths;
}

} // namespace

// Three pictures of 3000 x 3000 side by side over ten frames, each as one
// picture object: with a budget of pictures in use (PictureMemorySize) of
// 230 MB, which holds two of them (three take 240 MB with their copies on
// the device), the export fails at the first frame, naming one of the three
// and the frame, and never tells of a completion; the written file holds no
// frame without them. With 256 MB every picture is in every frame, as ffmpeg
// decodes the written AVI.
TEST_F(MediaExport, AnExportFrameThatCannotHaveItsPictureFailsTheExportNamingItAndTheFrame)
{
    constexpr int Side = 3000, Frames = 10;
    const int spans[3][2] = {{0, Frames - 1}, {0, Frames - 1}, {0, Frames - 1}};
    const std::vector<std::string> paths = openThreePictures(*edit, "side", Side, spans, "2");
    ASSERT_EQ(paths.size(), 3u);
    Cache::ImageCache& cache = *Cache::CacheService::Get()->imageCache;
    cache.setPictureMemorySize(230);

    TestKit::LogCapture log;
    const std::string exported = IoTest::tempPath("side.avi");
    std::remove(exported.c_str());
    ASSERT_TRUE(exportScene(exported));
    EXPECT_TRUE(log.contains("export file failed")) << ::testing::PrintToString(log.lines());
    EXPECT_FALSE(log.contains("export file complete"));
    const std::vector<std::string> failures = exportFailures(log);
    ASSERT_FALSE(failures.empty()) << ::testing::PrintToString(log.lines());
    int named = 0;
    for (const std::string& path : paths)
        named += failures.front().find("the picture " + path + " does not fit at frame 1 ") != std::string::npos;
    EXPECT_EQ(named, 1) << failures.front();
    EXPECT_NE(failures.front().find("[Cache] PictureMemorySize"), std::string::npos) << failures.front();
    // Nothing half written stays under the name.
    EXPECT_FALSE(std::ifstream(exported).good());

    cache.setPictureMemorySize(256);
    std::remove(exported.c_str());
    TestKit::LogCapture again;
    ASSERT_TRUE(exportScene(exported));
    EXPECT_TRUE(again.contains("export file complete")) << ::testing::PrintToString(again.lines());
    EXPECT_EQ(videoFrames(exported), std::to_string(Frames) + "\n");
    const std::string frames = exportedFrames(exported);
    ASSERT_EQ(frames.size(), size_t(W) * H * 3 * Frames);
    for (int f = 0; f < Frames; ++f)
        for (int i = 0; i < 3; ++i) {
            const uint8_t* p = pixelAt(frames, f, W / 2 + i * 100 - 100, H / 2);
            EXPECT_TRUE(p[i] > 250 && p[(i + 1) % 3] < 5 && p[(i + 2) % 3] < 5) << "frame " << f << " picture " << i;
        }
}

// Pictures of 2048 x 2048 with a budget of pictures in use (PictureMemorySize)
// that holds two of them: the first two from frame 0 to 3, the third from
// frame 1 to 11. Frame 1 cannot have the third beside the first two, drawn
// beside the frames after it or alone: the export fails there, naming the
// third picture and frame 2, and the picture is named once in the log. With
// a budget for three, all three are drawn in frames 1 to 3.
TEST_F(MediaExport, APicturePastTheBudgetOfPicturesInUseEndsTheExportAtItsFrame)
{
    constexpr int Side = 2048, Frames = 12;
    const int spans[3][2] = {{0, 3}, {0, 3}, {1, Frames - 1}};
    const std::vector<std::string> paths = openThreePictures(*edit, "budget", Side, spans, "4");
    ASSERT_EQ(paths.size(), 3u);
    Cache::ImageCache& cache = *Cache::CacheService::Get()->imageCache;
    // Two pictures hold 96 MB (their copies in memory and two on the device), three 112 MB.
    cache.setPictureMemorySize(104);
    auto drawn = [&](const std::string& frames, int f, int i) {
        const uint8_t* p = pixelAt(frames, f, W / 2 + i * 100 - 100, H / 2);
        return p[i] > 250 && p[(i + 1) % 3] < 5 && p[(i + 2) % 3] < 5;
    };

    TestKit::LogCapture log;
    const std::string exported = IoTest::tempPath("budget.avi");
    ASSERT_TRUE(exportScene(exported));
    EXPECT_TRUE(log.contains("export file failed")) << ::testing::PrintToString(log.lines());
    const std::vector<std::string> failures = exportFailures(log);
    ASSERT_FALSE(failures.empty()) << ::testing::PrintToString(log.lines());
    EXPECT_NE(failures.front().find("the picture " + paths[2] + " does not fit at frame 2 "), std::string::npos)
        << failures.front();
    std::vector<std::string> told;
    for (const std::string& line : log.lines())
        if (line.find("picture not drawn") != std::string::npos && line.find("WARN|") == 0)
            told.push_back(line);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("WARN|Media::PictureMemory::reserve|", 0), 0u) << told[0];
    EXPECT_NE(told[0].find("budget of 104 MB"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(paths[2]), std::string::npos) << told[0];

    cache.setPictureMemorySize(120);
    std::remove(exported.c_str());
    ASSERT_TRUE(exportScene(exported));
    const std::string frames = exportedFrames(exported);
    ASSERT_EQ(frames.size(), size_t(W) * H * 3 * Frames);
    for (int f = 0; f < Frames; ++f)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(drawn(frames, f, i), i == 2 ? f >= 1 : f <= 3) << "frame " << f << " picture " << i;
}

// Three pictures of the largest size taken (16384 x 16384, 1 GiB each in
// memory, 2 GiB on the device), each shown at 0.5 % in every frame of one
// export, with a budget of pictures in use of 4 GiB, which holds one of them
// (two hold 6 GiB): the export stays within the budget (without one the
// three take 5.3 GB here, more elsewhere, and a machine without that room
// ends the program) and fails at the first frame, naming a picture left
// out, rather than write frames without it.
TEST_F(MediaExport, ThreePicturesOfTheLargestSizeExportWithinTheBudgetOfPicturesInUse)
{
    TestKit::MemoryHeavyTurn turn;
    constexpr int Side = 16384, Frames = 2, Budget = 4096; // MB
    const int spans[3][2] = {{0, Frames - 1}, {0, Frames - 1}, {0, Frames - 1}};
    ASSERT_EQ(openThreePictures(*edit, "largest", Side, spans, "0.5").size(), 3u);
    Cache::CacheService::Get()->imageCache->setPictureMemorySize(Budget);
    TestKit::LogCapture log;
    const std::string exported = IoTest::tempPath("largest3.avi");
    ASSERT_TRUE(exportScene(exported));
    const long peak = TestKit::peakResidentKilobytes();
    std::printf("peak resident %ld MB with a budget of %d MB\n", peak >> 10, Budget);
    if (TestKit::ResidentMemoryIsTheProgramsOwn) {
        EXPECT_LT(peak, long(Budget) * 1024 + 300 * 1024) << "peak resident kilobytes";
    }
    EXPECT_TRUE(log.contains("export file failed")) << ::testing::PrintToString(log.lines());
    const std::vector<std::string> failures = exportFailures(log);
    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.front().find(" does not fit at frame 1 "), std::string::npos) << failures.front();
}

// Pictures known by their content whatever their file's name, the size their
// header declares: a GIF whose logical screen is 16384 x 16384 around a frame
// of 64 x 48 at its centre, and WebP data in a .jpg and a .png file. Each
// object shows its picture as ImageMagick decodes it.
TEST_F(MediaExport, GifOfTheLargestScreenAndWebpUnderOtherNamesExport)
{
    TestKit::MemoryHeavyTurn turn;
    const std::string frame = IoTest::tempPath("frame.png");
    run("convert -size 64x48 gradient:'#ff2800'-'#005aff' -fill '#14c83c' -draw 'rectangle 10,10 30,30' PNG24:'" +
        frame + "'");
    const std::string gif = IoTest::tempPath("screen.gif"), webpJpg = IoTest::tempPath("webp.jpg"),
                      webpPng = IoTest::tempPath("webp.png");
    run("convert '" + frame + "' -set page 16384x16384+8160+8168 GIF:'" + gif + "'");
    run("convert '" + frame + "' -define webp:lossless=true WEBP:'" + webpJpg + "'");
    run("convert '" + frame + "' -define webp:lossless=true WEBP:'" + webpPng + "'");
    ASSERT_EQ(run("identify -format '%m %W %H\\n' '" + gif + "' '" + webpJpg + "' '" + webpPng + "'"),
              "GIF 16384 16384\nWEBP 64 48\nWEBP 64 48\n");
    for (const std::string& picture : {gif, webpJpg, webpPng}) {
        SCOPED_TRACE(picture);
        const std::string text = IoTest::projectHead(W, H, 44100) +
                                 "[0]\nlayer=0\nscene=0\nframe=0,1\n"
                                 "[0.0]\neffect.name=画像ファイル\nファイル=" + picture + "\n"
                                 "[0.1]\neffect.name=標準描画\n";
        TestKit::LogCapture log;
        ASSERT_TRUE(openProject("named.vmp2", text));
        const std::string exported = IoTest::tempPath("named.avi");
        std::remove(exported.c_str());
        ASSERT_TRUE(exportScene(exported));
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("ERROR|Exception"), std::string::npos) << line;
        // The frame of 64 x 48 at the centre of the output, as ImageMagick decodes the picture.
        const std::string want = rawOutput("convert '" + picture + "[0]' +repage -depth 8 rgb:-");
        ASSERT_EQ(want.size(), size_t(64) * 48 * 3);
        const std::string got = exportedFrames(exported);
        ASSERT_EQ(got.size(), size_t(W) * H * 3 * 2);
        int worst = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(pixelAt(got, 1, W / 2 - 32 + x, H / 2 - 24 + y)[c]) -
                                                     int(uint8_t(want[(size_t(y) * 64 + x) * 3 + c]))));
        EXPECT_LE(worst, 2);
    }
}

// A picture of 4096 x 4096 with translucent parts, large enough to be
// decoded straight into the device's picture, drawn at 100 % by two objects:
// one shows its bottom-right corner over the whole frame in frames 0-3, the
// other its top-right corner over the left half in frames 2-3, so a frame
// draws it twice. It is decoded once for the export, the image cache holds
// no copy of it in memory, and every frame shows both corners as ImageMagick
// decodes the file, premultiplied and laid over black and each other.
TEST_F(MediaExport, ALargePictureIsDecodedOnceOntoTheDeviceAndDrawnAsTheFileHoldsIt)
{
    constexpr int Side = 4096;
    const std::string large = IoTest::tempPath("large_translucent.png");
    run("convert -size 4096x4096 gradient:'rgba(255,40,0,1)'-'rgba(0,90,255,0.3)' -fill 'rgba(20,200,60,0.7)' "
        "-draw 'circle 4000,4000 4000,3900' -draw 'rectangle 3950,20 4090,200' -fill 'rgba(250,250,0,0.4)' "
        "-draw 'rectangle 3800,3870 3900,4095' PNG32:'" + large + "'");
    const std::string text = IoTest::projectHead(W, H, 44100) +
                             "[0]\nlayer=0\nscene=0\nframe=0,3\n"
                             "[0.0]\neffect.name=画像ファイル\nファイル=" + large + "\n"
                             "[0.1]\neffect.name=標準描画\nX=-1888\nY=-1928\n"
                             "[1]\nlayer=1\nscene=0\nframe=2,3\n"
                             "[1.0]\neffect.name=画像ファイル\nファイル=" + large + "\n"
                             "[1.1]\neffect.name=標準描画\nX=-2048\nY=1928\n";
    TestKit::LogCapture log;
    ASSERT_TRUE(openProject("large_translucent.vmp2", text));
    const std::string exported = IoTest::tempPath("large_translucent.avi");
    Platform::Timeline::start();
    ASSERT_TRUE(exportScene(exported));
    EXPECT_EQ(decodesSince(Platform::Timeline::stop()), 1);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("ERROR|Exception"), std::string::npos) << line;
    const std::shared_ptr<Media::ImageBuffer> cached =
        Cache::CacheService::Get()->imageCache->getImage(IoTest::widePath(large));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->data(), nullptr) << "a copy of the picture in memory";
    ASSERT_TRUE(cached->deferred);
    EXPECT_FALSE(cached->deferred->memory) << "a copy of the picture in memory";

    const std::string rgba = rawOutput("convert '" + large + "' -depth 8 rgba:-");
    ASSERT_EQ(rgba.size(), size_t(Side) * Side * 4);
    const auto source = [&](int x, int y) {
        return reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(y) * Side + x) * 4;
    };
    const std::string frames = exportedFrames(exported);
    ASSERT_EQ(frames.size(), size_t(W) * H * 3 * 4);
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        int worst = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* below = source(Side - W + x, Side - H + y);
                const uint8_t* above = f >= 2 && x < W / 2 ? source(Side - W / 2 + x, y) : nullptr;
                const uint8_t* d = pixelAt(frames, f, x, y);
                for (int c = 0; c < 3; ++c) {
                    double want = below[c] * (below[3] / 255.0);
                    if (above)
                        want = above[c] * (above[3] / 255.0) + want * (1 - above[3] / 255.0);
                    worst = std::max(worst, int(std::lround(std::fabs(d[c] - want))));
                }
            }
        EXPECT_LE(worst, 2);
    }
}
