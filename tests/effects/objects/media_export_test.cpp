// A project of a movie, an image and a sound object, loaded from its text,
// exported to AVI through the export job on the software driver, and checked
// with ffprobe and ffmpeg against ffmpeg's and ImageMagick's own decodes of
// the inputs: uncompressed and MJPEG movies.
#include "effects/objects/scene_change.h"
#include "tests/effects/objects/media_export_fixture.h"

using namespace MediaExportTest;

TEST_F(MediaExport, MovieImageAndSoundExportAsTheToolsDecodeThem)
{
    const std::vector<std::string> movies = IoTest::makeMedia(
        "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3",
        {{"movie.avi", "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 2"}});
    const std::string mjpeg = IoTest::makeMedia("movie_mjpeg.avi", "-i '" + movies[0] + "' -c:v mjpeg -q:v 3 -c:a copy");
    const std::string tone =
        IoTest::makeMedia("tone.wav", "-f lavfi -i sine=frequency=880:sample_rate=44100:duration=2 -c:a pcm_s16le -ac 2");
    const std::string image = IoTest::tempPath("image.png");
    run("convert -size 64x48 gradient:'rgba(255,40,0,1)'-'rgba(0,90,255,0.3)' -fill 'rgba(20,200,60,0.7)' "
        "-draw 'circle 32,24 32,8' '" + image + "'");

    for (const std::string& movie : {movies[0], mjpeg}) {
        SCOPED_TRACE(movie);
        const bool compressed = movie == mjpeg;
        const std::string exported = IoTest::tempPath("exported.avi");
        std::remove(exported.c_str());
        exportTo(project(movie, image, tone), exported);
        checkExport(movie, compressed, exported, image, tone);
    }
}

// An uncompressed movie's frames may stay in their bytes up to the movie
// output's draw; a filter that redraws the picture takes it widened: the
// frames come out mirrored and negated by 反転 (luminance and hue turned) as
// ffmpeg's hflip and negate make them (a picture that reached the filter in
// its bytes read alpha zero there, and its empty pixels were kept as they were).
TEST_F(MediaExport, AMovieFrameReachesAFilterAsItsWorkingPicture)
{
    const std::string movie = IoTest::makeMedia(
        "mirrored.avi", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v rawvideo -pix_fmt bgr24");
    ASSERT_TRUE(openProject("mirrored.vmp2", IoTest::projectHead(W, H, 44100) +
                                                 "[0]\nlayer=0\nscene=0\nframe=0,9\n"
                                                 "[0.0]\neffect.name=動画ファイル\nファイル=" + movie + "\n"
                                                 "[0.1]\neffect.name=反転\n左右反転=1\n輝度反転=1\n色相反転=1\n"
                                                 "[0.2]\neffect.name=映像再生\n"));
    const std::string exported = IoTest::tempPath("mirrored_out.avi");
    std::remove(exported.c_str());
    ASSERT_TRUE(exportScene(exported));
    const std::string got = rawOutput("ffmpeg -v error -nostdin -i '" + exported + "' -f rawvideo -pix_fmt rgb24 -");
    const std::string want =
        rawOutput("ffmpeg -v error -nostdin -i '" + movie + "' -frames:v 10 -vf hflip,negate -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(got.size(), size_t(W) * H * 3 * 10);
    ASSERT_EQ(want.size(), got.size());
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i)
        worst = std::max(worst, std::abs(int(uint8_t(got[i])) - int(uint8_t(want[i]))));
    EXPECT_LE(worst, 3);
}

// Image objects whose files are damaged or gone: the export goes on without
// them, and the log names the read that failed, the path and the reason,
// once for the 90 frames: a file cut short (refused from its header when it
// is opened), one whose picture data are damaged past a sound header
// (refused when it is decoded, and not decoded again), the same for a
// picture of 4096 x 4096, decoded only where it is uploaded, and a missing
// one.

// Every road by which a picture reaches a frame reports a picture the frame
// cannot have, and an export never writes the frame without it: a picture
// whose header is cut short, whose data is damaged (a small one, decoded at
// once, and one of 4096 x 4096, decoded where it is drawn), a missing one,
// a movie whose pictures are stored under a code no decoder knows, and SVG
// figures missing, damaged or not a file that can be read (a pipe). Each
// alone in a project: its AVI export and its one-frame PNG export fail at
// frame 1 naming it (they said "complete" without it), and the log says why
// once.
TEST_F(MediaExport, AnExportOfAFrameWithoutAPictureItNeedsFailsNamingThePictureWhateverKeptItOut)
{
    const std::string cut = IoTest::tempPath("cut.png"), damaged = IoTest::tempPath("damaged.png"),
                      missing = IoTest::tempPath("absent.png"), largeDamaged = IoTest::tempPath("large_damaged.png"),
                      unknownCode = IoTest::tempPath("abcd.avi");
    run("convert -size 4096x4096 gradient:'#ff0000'-'#0000ff' PNG24:'" + largeDamaged + "'");
    {
        std::string large = IoTest::readBytes(largeDamaged);
        const size_t idat = large.find("IDAT") + 4;
        for (size_t i = idat + 8; i < idat + 40; ++i)
            large[i] = char(~large[i]);
        IoTest::writeBytes(largeDamaged, large);
    }
    run("convert -size 64x48 plasma:fractal -seed 5 PNG24:'" + cut + "'");
    const std::string bytes = IoTest::readBytes(cut);
    IoTest::writeBytes(cut, bytes.substr(0, bytes.size() / 2)); // the picture data cut short
    std::string flipped = bytes;
    const size_t data = flipped.find("IDAT") + 4;
    for (size_t i = data + 8; i < data + 40; ++i)
        flipped[i] = char(~flipped[i]);
    IoTest::writeBytes(damaged, flipped);
    // Pictures under a code no decoder knows (renamed from MJPG).
    run("ffmpeg -v error -nostdin -y -f lavfi -i color=c=red:size=160x120:rate=30 -t 1 -c:v mjpeg '" + unknownCode +
        "' && perl -0777 -pi -e 's/MJPG/ABCD/g' '" + unknownCode + "'");
    const std::string missingFigure = IoTest::tempPath("absent.svg"), damagedFigure = IoTest::tempPath("damaged.svg"),
                      pipeFigure = IoTest::tempPath("pipe.svg");
    IoTest::writeBytes(damagedFigure, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect");
    run("rm -f '" + pipeFigure + "' && mkfifo '" + pipeFigure + "'");

    const struct {
        std::string path, effect, why; // why: the log's line of the failure
        std::string item = "ファイル";
    } cases[] = {
        {cut, "画像ファイル",
         "ERROR|Exception|Platform::Imaging::readHeaderFile() failed in Media::ImageService::readSize() [" + cut +
             ": the picture data is damaged or cut short: a chunk is longer than the data left]"},
        {damaged, "画像ファイル",
         "ERROR|Exception|Platform::Imaging::decodeFile() failed in Media::ImageService::loadFromFile() [" + damaged +
             ": the picture data is damaged or cut short"},
        {missing, "画像ファイル",
         "ERROR|Exception|Platform::Imaging::readHeaderFile() failed in Media::ImageService::readSize() [" + missing +
             ": No such file or directory] (errno 2)"},
        {largeDamaged, "画像ファイル",
         "ERROR|Exception|Platform::Imaging::decodeFile() failed in Media::ImageService::loadFromFile() [" +
             largeDamaged + ": the picture data is damaged or cut short"},
        {unknownCode, "動画ファイル", "file is no video."},
        {missingFigure, "図形", "WARN|Media::PictureMemory::leftOut|a frame goes without the picture : ", "図形の種類"},
        {damagedFigure, "図形", "WARN|Media::PictureMemory::leftOut|a frame goes without the picture : ", "図形の種類"},
        {pipeFigure, "図形", "WARN|Media::PictureMemory::leftOut|a frame goes without the picture : ", "図形の種類"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string text = IoTest::projectHead(W, H, 44100) +
                                 "[0]\nlayer=0\nscene=0\nframe=0,1\n[0.0]\neffect.name=" + c.effect + "\n" + c.item +
                                 "=" + c.path + "\n[0.1]\neffect.name=標準描画\n";
        ASSERT_TRUE(openProject("without_" + std::to_string(n++) + ".vmp2", text));
        std::vector<std::string> logged;
        EXPECT_TRUE(failsNaming(*output, 0, IoTest::tempPath("without.avi"), c.path, " cannot be drawn at frame 1",
                                &logged));
        const auto told = std::ranges::count_if(
            logged, [&](const std::string& line) { return line.find(c.why) != std::string::npos; });
        EXPECT_EQ(told, 1) << ::testing::PrintToString(logged);
        EXPECT_TRUE(failsNaming(*output, 1, IoTest::tempPath("without.png"), c.path, " cannot be drawn at frame 1"));
    }
}

// A movie frame or a second of sound the reader cannot make is left out of
// its frame like a picture: an MJPEG AVI with 4000 bytes of frame 30
// overwritten, the same movie cut at half its bytes (said as it opens, the
// frames it no longer holds each a failure), and a WAV cut at half. Each
// export, AVI and the one-frame PNG at the frame, fails naming the file and
// the frame (they ended "complete" with another picture, the last one held
// or silence in its place); the frame before exports as the tools decode it.
TEST_F(MediaExport, AMovieFrameOrSoundItsReaderCannotMakeFailsTheExportNamingTheFileAndTheFrame)
{
    const std::string movie = IoTest::makeMedia(
        "damaged.avi", "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -c:v mjpeg -q:v 3");
    std::string bytes = IoTest::readBytes(movie);
    const std::string whole = bytes;
    // The 31st stored frame (number 30), its middle overwritten.
    size_t at = bytes.find("movi");
    for (int n = 0; n <= 30; ++n)
        at = bytes.find("00dc", at + 4);
    const uint32_t size = TestKit::readLe32(bytes, at + 4);
    ASSERT_GT(size, 8000u);
    uint32_t noise = 12345;
    for (size_t i = at + 8 + size / 3; i < at + 8 + size / 3 + 4000; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = char(noise >> 16);
    }
    IoTest::writeBytes(movie, bytes);
    const std::string cutMovie = IoTest::tempPath("cut_movie.avi");
    IoTest::writeBytes(cutMovie, whole.substr(0, whole.size() / 2));
    const std::string tone = IoTest::makeMedia(
        "cut_tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -c:a pcm_s16le -ac 2");
    const std::string toneBytes = IoTest::readBytes(tone);
    IoTest::writeBytes(tone, toneBytes.substr(0, toneBytes.size() / 2)); // about 1.5 s of 3 held

    auto load = [&](const std::string& effect, const std::string& path, const std::string& play) {
        const std::string text = IoTest::projectHead(W, H, 44100) + "[0]\nlayer=0\nscene=0\nframe=0,89\n[0.0]\neffect.name=" +
                                 effect + "\nファイル=" + path + "\n[0.1]\neffect.name=" + play + "\n";
        return openProject("unmade.vmp2", text);
    };

    {
        SCOPED_TRACE("damaged frame");
        TestKit::LogCapture log;
        ASSERT_TRUE(load("動画ファイル", movie, "映像再生"));
        std::vector<std::string> logged;
        EXPECT_TRUE(failsNaming(*output, 0, IoTest::tempPath("damaged_out.avi"), movie, " cannot be drawn at frame 31",
                                &logged));
        EXPECT_TRUE(std::ranges::any_of(logged, [](const std::string& line) {
            return line.find("a frame goes without the picture : frame 31 could not be decoded") != std::string::npos;
        })) << ::testing::PrintToString(logged);
        edit->setCursorFrame(30);
        EXPECT_TRUE(failsNaming(*output, 1, IoTest::tempPath("damaged_out.png"), movie, " cannot be drawn at frame 31"));
        // The frame before is the movie's own.
        edit->setCursorFrame(29);
        const std::string png = IoTest::tempPath("before_damage.png");
        TestKit::LogCapture before;
        ASSERT_TRUE(IoTest::exportThrough(*output, 1, png, 600000));
        EXPECT_TRUE(before.contains("export file complete")) << ::testing::PrintToString(before.lines());
        const std::string got = rawOutput("convert '" + png + "' -depth 8 rgb:-");
        const std::string want = rawOutput("ffmpeg -v error -nostdin -i '" + movie +
                                           "' -vf 'select=eq(n\\,29)' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(got.size(), size_t(W) * H * 3);
        ASSERT_EQ(want.size(), got.size());
        double sum = 0;
        for (size_t i = 0; i < got.size(); ++i)
            sum += std::abs(int(uint8_t(got[i])) - int(uint8_t(want[i])));
        EXPECT_LT(sum / double(got.size()), 4.0) << "frame 30 is not the movie's";
    }
    {
        SCOPED_TRACE("movie cut at half");
        TestKit::LogCapture log;
        ASSERT_TRUE(load("動画ファイル", cutMovie, "映像再生"));
        edit->setCursorFrame(0);
        std::vector<std::string> logged;
        EXPECT_TRUE(failsNaming(*output, 0, IoTest::tempPath("cut_out.avi"), cutMovie, " cannot be drawn at frame ",
                                &logged));
        // Said once as it opened, with what it holds: it fails at the first frame past that.
        int held = 0, declared = 0;
        std::vector<std::string> all = log.lines(); // the open's lines, then the export's
        all.insert(all.end(), logged.begin(), logged.end());
        for (const std::string& line : all)
            if (const size_t p = line.find("the file is cut short: it holds "); p != std::string::npos)
                ASSERT_EQ(std::sscanf(line.c_str() + p, "the file is cut short: it holds %d of %d frames", &held, &declared), 2);
        EXPECT_EQ(declared, 90);
        EXPECT_GT(held, 30);
        EXPECT_LT(held, 60);
        EXPECT_TRUE(std::ranges::any_of(logged, [&](const std::string& line) {
            return line.rfind("ERROR|", 0) == 0 &&
                   line.find(" cannot be drawn at frame " + std::to_string(held + 1) + ":") != std::string::npos;
        })) << ::testing::PrintToString(logged);
    }
    {
        SCOPED_TRACE("sound cut at half");
        TestKit::LogCapture log;
        ASSERT_TRUE(load("音声ファイル", tone, "音声再生"));
        std::vector<std::string> logged;
        // Second 1 holds the cut (1.5 s): frame 31 is the first to read it.
        EXPECT_TRUE(failsNaming(*output, 0, IoTest::tempPath("cut_tone_out.avi"), tone, " cannot be read at frame 31",
                                &logged, "sound"));
        std::vector<std::string> all = log.lines();
        all.insert(all.end(), logged.begin(), logged.end());
        EXPECT_TRUE(std::ranges::any_of(all, [](const std::string& line) {
            return line.find("the file is cut short: it holds 66") != std::string::npos &&
                   line.find(" of 132300 sample frames") != std::string::npos;
        })) << ::testing::PrintToString(all);
    }
    {
        // A sound the reader does not take (six channels): the export said
        // "complete" with the object silent.
        SCOPED_TRACE("sound not taken");
        const std::string surround = IoTest::makeMedia(
            "surround.wav", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -ac 6 -c:a pcm_s16le");
        ASSERT_TRUE(load("音声ファイル", surround, "音声再生"));
        EXPECT_TRUE(failsNaming(*output, 0, IoTest::tempPath("surround_out.avi"), surround,
                                " cannot be read at frame 1", nullptr, "sound"));
    }
}

// An SVG figure is drawn once and kept while its file is unchanged: once the
// file is gone, the next export fails naming it (the kept drawing hid the
// loss, and the frame was written without the figure).
TEST_F(MediaExport, AFigureKeptFromAnEarlierFrameWhoseFileIsThenLostFailsTheExportNamingIt)
{
    const std::string figure = IoTest::tempPath("kept.svg");
    IoTest::writeBytes(figure, "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                               "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/></svg>");
    ASSERT_TRUE(openProject("kept_figure.vmp2", IoTest::projectHead(W, H, 44100) +
                                                "[0]\nlayer=0\nscene=0\nframe=0,1\n[0.0]\neffect.name=図形\n図形の種類=" +
                                                figure + "\n[0.1]\neffect.name=標準描画\n"));
    const std::string exported = IoTest::tempPath("kept_figure.png");
    {
        TestKit::LogCapture log;
        ASSERT_TRUE(IoTest::exportThrough(*output, 1, exported, 600000));
        ASSERT_TRUE(log.contains("export file complete")) << ::testing::PrintToString(log.lines());
    }
    const std::string png = rawOutput("convert '" + exported + "' -depth 8 rgb:-");
    ASSERT_EQ(png.size(), size_t(W) * H * 3);
    const size_t centre = (size_t(H / 2) * W + W / 2) * 3;
    EXPECT_NE(png.substr(centre, 3), std::string(3, '\0')) << "the figure is not drawn";
    std::remove(figure.c_str());
    EXPECT_TRUE(failsNaming(*output, 1, exported, figure, " cannot be drawn at frame 1"));
}

// A picture of 20000 x 20000 pixels of one colour is 1.2 MB as a PNG and
// 1.6 GB decoded, more than the graphics layer can hold a side: the reader
// refuses it from its header with its own words, the export fails naming
// it, and the test's memory never holds a decoded copy.
TEST_F(MediaExport, APictureLargerThanTheGraphicsLayerHoldsIsRefusedBeforeItIsDecoded)
{
    const std::string big = IoTest::tempPath("wide_and_high.png");
    ASSERT_EQ(TestKit::runCommand("python3 '" VELMORA_SOURCE_DIR "/tests/effects/objects/one_colour_png.py' '" + big +
                                  "' 20000 20000 2080c0"),
              0);
    ASSERT_LT(IoTest::readBytes(big).size(), 2u << 20);
    ASSERT_EQ(run("file -b '" + big + "'"), "PNG image data, 20000 x 20000, 8-bit/color RGB, non-interlaced\n");
    const std::string text = IoTest::projectHead(W, H, 44100) +
                             "[0]\nlayer=0\nscene=0\nframe=0,9\n"
                             "[0.0]\neffect.name=画像ファイル\nファイル=" + big + "\n"
                             "[0.1]\neffect.name=標準描画\n";
    ASSERT_TRUE(openProject("big_image.vmp2", text));
    std::vector<std::string> logged;
    EXPECT_TRUE(
        failsNaming(*output, 0, IoTest::tempPath("big_image.avi"), big, " cannot be drawn at frame 1", &logged));
    EXPECT_NE(std::ranges::find(logged, "ERROR|Exception|Platform::Imaging::readHeaderFile() failed in "
                                        "Media::ImageService::readSize() [" + big +
                                        ": the picture is too large: 20000 x 20000 pixels, more than 16384 a side]"),
              logged.end())
        << ::testing::PrintToString(logged);
    EXPECT_LT(TestKit::peakResidentKilobytes(), 1L << 20) << "peak resident kilobytes";
}

namespace {
// The picture wipes of the data folder's Transition folder: one of 2048 x
// 2048, chosen by its name.
class PictureWipeExport : public MediaExport {
protected:
    void acquireBeforeEffects() override
    {
        wipe = System::toLocalPath(System::FileName::expand(L"%Transition%")) + "/穴.png";
        run("mkdir -p \"$(dirname '" + wipe + "')\" && convert -size 2048x2048 radial-gradient:white-black PNG24:'" +
            wipe + "'");
        // The scene change's kinds asked for before the service exists, as an
        // earlier export's effects do in this process: the wipes still come.
        Effect::SceneChange::kindList();
        services.acquire<Resource::ResourceService>();
    }
    std::string wipe;
};
} // namespace

// A wipe and a scene change whose picture is past the budget of pictures in
// use ([Cache] PictureMemorySize, 4 MB beside the 16 MB it takes): the wipe
// was left out of every frame and the export said "complete"; each fails at
// its first frame naming the wipe's picture, as a picture object's picture
// does (the scene change from frame 11, over the picture before it; the
// one-frame export draws the cursor's frame, the first).
TEST_F(PictureWipeExport, AWipeWhosePictureIsPastTheBudgetFailsTheExportNamingIt)
{
    const std::string photo = IoTest::tempPath("wiped_photo.png");
    run("convert -size 64x48 xc:'#FF0000' PNG24:'" + photo + "'");
    const std::string image = "[0]\nlayer=0\nscene=0\nframe=0,29\n[0.0]\neffect.name=画像ファイル\nファイル=" + photo;
    const struct {
        const char* name;
        std::string objects, says;
        bool frameOne; // whether the one-frame export of the first frame draws it
    } cases[] = {
        {"ワイプ", image + "\n[0.1]\neffect.name=ワイプ\nイン=1\nアウト=0\nワイプの種類=穴\n[0.2]\neffect.name=標準描画\n",
         " does not fit at frame 1 ", true},
        {"シーンチェンジ", image + "\n[0.1]\neffect.name=標準描画\n"
                                   "[1]\nlayer=1\nscene=0\nframe=10,29\n[1.0]\neffect.name=シーンチェンジ\n種類=穴\n",
         " does not fit at frame 11 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(openProject("wiped.vmp2", IoTest::projectHead(W, H, 44100) + c.objects));
        Cache::CacheService::Get()->imageCache->setPictureMemorySize(4);
        EXPECT_TRUE(failsNaming(*output, 0, IoTest::tempPath("wiped.avi"), wipe, c.says));
        if (c.frameOne) {
            EXPECT_TRUE(failsNaming(*output, 1, IoTest::tempPath("wiped.png"), wipe, c.says));
        }
    }
}

// Two pictures of 4 MB each that the script of a small picture's object
// loads and draws in every frame (obj.load of an image, then obj.copybuffer
// from an image into a temporary picture), with an image cache of 1 MB: each
// stays held while the frame that loaded it is drawn, as an image object's
// A media file replaced on disk under the same name (rendered again, or
// written over in place), then exported: the export draws and plays what the
// file holds now, where it drew the pictures and played the seconds kept from
// the old file (the open file, the decoded frames and sound) until the caches
// were emptied by hand; once the file is gone, the export fails naming it. A
// movie (its colour) and a sound (its loudness), each alone.
TEST_F(MediaExport, AFileChangedOnDiskIsExportedAsItIsNow)
{
    const std::string exported = IoTest::tempPath("changed_out.avi");
    // What the export shows at its first and last frames: the colour at the
    // middle, or how loud the sound is.
    auto colourOf = [](const uint8_t* p) {
        return p[0] > 200 && p[1] < 60 && p[2] < 60   ? std::string("red")
               : p[2] > 200 && p[0] < 60 && p[1] < 60 ? std::string("blue")
               : p[1] > 100 && p[0] < 60 && p[2] < 60 ? std::string("green")
                                                      : std::string("other");
    };
    auto pictures = [&] {
        const std::string frames = exportedFrames(exported);
        if (frames.size() != size_t(W) * H * 3 * 30)
            return std::string("none");
        return colourOf(pixelAt(frames, 0, W / 2, H / 2)) + "/" + colourOf(pixelAt(frames, 29, W / 2, H / 2));
    };
    auto sound = [&] {
        const std::vector<int16_t> samples =
            samples16(rawOutput("ffmpeg -v error -nostdin -i '" + exported + "' -f s16le -ac 2 -"));
        if (samples.size() != size_t(44100) * 2)
            return std::string("none");
        auto loudness = [&](size_t from) {
            int peak = 0;
            for (size_t i = from; i < from + 4410 * 2; ++i)
                peak = std::max(peak, std::abs(int(samples[i])));
            return peak < 8000 ? std::string("red") : peak < 22000 ? std::string("blue") : std::string("green");
        };
        return loudness(0) + "/" + loudness(samples.size() - 4410 * 2);
    };
    const struct {
        std::string name, effect, play;
        std::function<std::string(const std::string&)> source; // the ffmpeg arguments making a kind
        std::function<std::string()> shown;
        std::string gone; // how the failure names it
        bool inPlace;     // whether a write over it in place is tried
    } cases[] = {
        {"clip.avi", "動画ファイル", "映像再生",
         [](const std::string& kind) { return "-f lavfi -i color=c=" + kind + ":size=320x240:rate=30 -t 1 -c:v mjpeg -q:v 2"; },
         pictures, " cannot be drawn at frame 1", true},
        // The sine's peak is an eighth of the full scale: red, blue and green are three loudnesses,
        // the same in each channel of the stereo tone. Stored 16-bit stereo is read from a mapping of
        // the file, which shows a write in place by itself; a mono one is read into the cache.
        {"tone.wav", "音声ファイル", "音声再生",
         [](const std::string& kind) {
             const std::string volume = kind == "red" ? "1" : kind == "blue" ? "4" : "7";
             return "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -af 'volume=" + volume +
                    ",pan=stereo|c0=c0|c1=c0' -c:a pcm_s16le";
         },
         sound, " cannot be read at frame 1", true},
        {"mono.wav", "音声ファイル", "音声再生",
         [](const std::string& kind) {
             const std::string volume = kind == "red" ? "1" : kind == "blue" ? "4" : "7";
             return "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -af volume=" + volume +
                    " -c:a pcm_s16le -ac 1";
         },
         sound, " cannot be read at frame 1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = IoTest::tempPath(c.name);
        auto make = [&](const std::string& kind, const std::string& to) {
            ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y " + c.source(kind) + " '" + to + "'"), 0);
        };
        make("red", path);
        const std::string text = IoTest::projectHead(W, H, 44100) + "[0]\nlayer=0\nscene=0\nframe=0,29\n[0.0]\neffect.name=" +
                                 c.effect + "\nファイル=" + path + "\n[0.1]\neffect.name=" + c.play + "\n";
        ASSERT_TRUE(openProject("changed.vmp2", text));
        auto exportedNow = [&] {
            std::remove(exported.c_str());
            TestKit::LogCapture log;
            EXPECT_TRUE(exportScene(exported));
            EXPECT_TRUE(log.contains("export file complete")) << ::testing::PrintToString(log.lines());
            return c.shown();
        };
        EXPECT_EQ(exportedNow(), "red/red");
        // Rendered again elsewhere and moved over the name (another inode).
        const std::string other = IoTest::tempPath("other_" + c.name);
        make("blue", other);
        ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
        EXPECT_EQ(exportedNow(), "blue/blue");
        // Written over in place (the same inode).
        if (c.inPlace) {
            make("green", other);
            IoTest::writeBytes(path, IoTest::readBytes(other));
            EXPECT_EQ(exportedNow(), "green/green");
        }
        // Gone.
        std::remove(path.c_str());
        EXPECT_TRUE(failsNaming(*output, 0, exported, path, c.gone, nullptr, c.play == "音声再生" ? "sound" : "picture"));
    }
}
