// A project of a movie, an image and a sound object, loaded from its text,
// exported to AVI through the export job on the software driver, and checked
// with ffprobe and ffmpeg against ffmpeg's and ImageMagick's own decodes of
// the inputs: uncompressed and MJPEG movies.
#include "media/deferred_pixels.h"
#include "io/input/input_plugin.h"
#include "media/image_buffer.h"
#include "media/resource_service.h"
#include "core/file_name.h"
#include "core/text.h"
#include "platform/os/timeline.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "render/cache/cache_service.h"
#include "render/cache/image_cache.h"
#include "effect/script_service.h"
#include "script/lua_script.h"
#include "tests/io/export_fixture.h"
#include "tests/support/riff.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>


namespace {

constexpr int W = 320, H = 240;
constexpr int ImageW = 64, ImageH = 48;
// The image object's place: moved by (50, -30) from the frame centre.
constexpr int ImageLeft = W / 2 + 50 - ImageW / 2, ImageTop = H / 2 - 30 - ImageH / 2;

std::string run(const std::string& command)
{
    std::string output;
    EXPECT_EQ(TestKit::runCommand(command, &output), 0) << command;
    return output;
}

// Raw bytes of a command's standard output.
// The frames of the first video stream, as the tool counts them by decoding.
std::string videoFrames(const std::string& path)
{
    return run("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 '" +
               path + "'");
}

std::string rawOutput(const std::string& command)
{
    const std::string path = IoTest::tempPath("raw.bin");
    EXPECT_EQ(TestKit::runCommand(command + " > '" + path + "'"), 0) << command;
    return IoTest::readBytes(path);
}

std::vector<int16_t> samples16(const std::string& bytes)
{
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

class MediaExport : public IoTest::ExportFixture {
protected:
    // Layer 1: the movie over frames 0-59; layer 2: the image over 30-89, moved
    // and half transparent; layer 3: the tone over 60-89.
    std::string project(const std::string& movie, const std::string& image, const std::string& tone)
    {
        const std::string text = IoTest::projectHead(W, H, 44100) +
                                 "[0]\nlayer=0\nscene=0\nframe=0,59\n"
                                 "[0.0]\neffect.name=動画ファイル\nファイル=" + movie + "\n"
                                 "[0.1]\neffect.name=映像再生\n"
                                 "[1]\nlayer=1\nscene=0\nframe=30,89\n"
                                 "[1.0]\neffect.name=画像ファイル\nファイル=" + image + "\n"
                                 "[1.1]\neffect.name=標準描画\nX=50\nY=-30\n透明度=50\n"
                                 "[2]\nlayer=2\nscene=0\nframe=60,89\n"
                                 "[2.0]\neffect.name=音声ファイル\nファイル=" + tone + "\n"
                                 "[2.1]\neffect.name=音声再生\n";
        const std::string path = IoTest::tempPath("media.vmp2");
        IoTest::writeBytes(path, text);
        return path;
    }

    void exportTo(const std::string& projectPath, const std::string& path)
    {
        ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
        Edit::Scene& scene = *edit->currentScene;
        ASSERT_EQ(scene.lastFrame, 89);
        ASSERT_TRUE(exportScene(path));
    }

    static std::string yuy2ToRgb(const std::string& yuy2)
    {
        std::string rgb(yuy2.size() / 2 * 3, '\0');
        auto put = [](double v) { return char(uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255))); };
        for (size_t p = 0; p < yuy2.size() / 4; ++p) {
            const uint8_t* q = reinterpret_cast<const uint8_t*>(yuy2.data()) + p * 4;
            const double cb = (q[1] - 128) / 224.0, cr = (q[3] - 128) / 224.0;
            for (int k = 0; k < 2; ++k) {
                const double y = (q[k * 2] - 16) / 219.0;
                char* out = rgb.data() + (p * 2 + k) * 3;
                out[0] = put(y + 1.402 * cr);
                out[1] = put(y - 0.344136 * cb - 0.714136 * cr);
                out[2] = put(y + 1.772 * cb);
            }
        }
        return rgb;
    }

    void checkExport(const std::string& movie, bool yuy2, const std::string& exported, const std::string& image,
                     const std::string& tone)
    {
        // The streams.
        const std::string probe = run("ffprobe -v error -count_frames -show_entries "
                                      "stream=codec_name,width,height,r_frame_rate,nb_read_frames,channels,duration "
                                      "-of default=nw=1 '" + exported + "'");
        EXPECT_NE(probe.find("codec_name=rawvideo"), std::string::npos) << probe;
        EXPECT_NE(probe.find("width=320"), std::string::npos) << probe;
        EXPECT_NE(probe.find("height=240"), std::string::npos) << probe;
        EXPECT_NE(probe.find("r_frame_rate=30/1"), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=90"), std::string::npos) << probe;
        EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
        EXPECT_NE(probe.find("duration=3.000000"), std::string::npos) << probe;

        const size_t frameBytes = size_t(W) * H * 3;
        const std::string got = rawOutput("ffmpeg -v error -nostdin -i '" + exported + "' -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(got.size(), frameBytes * 90);
        // Frames 0-29: the movie alone. An uncompressed movie against ffmpeg's
        // RGB decode; a compressed one, which the reader decodes to YUY2,
        // against ffmpeg's YUY2 decode turned to RGB by the BT.601 limited-range
        // matrix (a pair's chroma shared by both pixels).
        const std::string want = yuy2 ? yuy2ToRgb(rawOutput("ffmpeg -v error -nostdin -i '" + movie +
                                                            "' -frames:v 30 -f rawvideo -pix_fmt yuyv422 -"))
                                      : rawOutput("ffmpeg -v error -nostdin -i '" + movie +
                                                  "' -frames:v 30 -f rawvideo -pix_fmt rgb24 -");
        ASSERT_EQ(want.size(), frameBytes * 30);
        int worst = 0;
        for (size_t i = 0; i < want.size(); ++i)
            worst = std::max(worst, std::abs(int(uint8_t(got[i])) - int(uint8_t(want[i]))));
        EXPECT_LE(worst, 2) << "movie frames";

        // Frames 60-89: the image at half opacity over black, in its place.
        const std::string rgba = rawOutput("convert '" + image + "' -depth 8 rgba:-");
        ASSERT_EQ(rgba.size(), size_t(ImageW) * ImageH * 4);
        worst = 0;
        for (int f = 60; f < 90; ++f)
            for (int y = 0; y < ImageH; ++y)
                for (int x = 0; x < ImageW; ++x) {
                    const uint8_t* s = reinterpret_cast<const uint8_t*>(rgba.data()) + (size_t(y) * ImageW + x) * 4;
                    const uint8_t* d = reinterpret_cast<const uint8_t*>(got.data()) + frameBytes * f +
                                       (size_t(ImageTop + y) * W + ImageLeft + x) * 3;
                    for (int c = 0; c < 3; ++c) {
                        const double expected = s[c] * (s[3] / 255.0) * 0.5;
                        worst = std::max(worst, int(std::lround(std::fabs(d[c] - expected))));
                    }
                }
        EXPECT_LE(worst, 2) << "image region";

        // The sound: the movie's for 0-2 s, the tone's for 2-3 s.
        const std::vector<int16_t> sound =
            samples16(rawOutput("ffmpeg -v error -nostdin -i '" + exported + "' -f s16le -ac 2 -"));
        ASSERT_EQ(sound.size(), size_t(44100) * 3 * 2);
        const std::vector<int16_t> movieSound = samples16(
            rawOutput("ffmpeg -v error -nostdin -i '" + movie + "' -t 2 -f s16le -ac 2 -ar 44100 -"));
        const std::vector<int16_t> toneSound =
            samples16(rawOutput("ffmpeg -v error -nostdin -i '" + tone + "' -t 1 -f s16le -ac 2 -ar 44100 -"));
        ASSERT_EQ(movieSound.size(), size_t(44100) * 2 * 2);
        ASSERT_EQ(toneSound.size(), size_t(44100) * 2);
        int worstSound = 0;
        for (size_t i = 0; i < movieSound.size(); ++i)
            worstSound = std::max(worstSound, std::abs(sound[i] - movieSound[i]));
        EXPECT_LE(worstSound, 1) << "movie sound";
        worstSound = 0;
        for (size_t i = 0; i < toneSound.size(); ++i)
            worstSound = std::max(worstSound, std::abs(sound[movieSound.size() + i] - toneSound[i]));
        EXPECT_LE(worstSound, 1) << "tone";
    }

};

} // namespace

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

// Image objects whose files are damaged or gone: the export goes on without
// them, and the log names the read that failed, the path and the reason,
// once for the 90 frames: a file cut short (refused from its header when it
// is opened), one whose picture data are damaged past a sound header
// (refused when it is decoded, and not decoded again), the same for a
// picture of 4096 x 4096, decoded only where it is uploaded, and a missing
// one.
namespace {
// The error lines of an export's frame failures (the exception the box shows), from the log.
std::vector<std::string> exportFailures(const TestKit::LogCapture& log)
{
    std::vector<std::string> failures;
    for (const std::string& line : log.lines())
        if (line.rfind("ERROR|", 0) == 0 && (line.find("Plugin::OutputFile::getVideoFrame") != std::string::npos ||
                                             line.find("Plugin::OutputFile::getAudioFrame") != std::string::npos))
            failures.push_back(line);
    return failures;
}

// The export of the current scene through the writer (0: AVI, 1: PNG of the
// cursor's frame): whether it failed at frame 1 naming the picture
// as the message says (what follows "the picture <path>"), with no word of a
// completion and no file left under the name.
::testing::AssertionResult failsNaming(Plugin::OutputService& output, int writer, const std::string& exported,
                                       const std::string& picture, const std::string& says,
                                       std::vector<std::string>* logged = nullptr, const std::string& kind = "picture")
{
    std::remove(exported.c_str());
    TestKit::LogCapture log;
    const bool ended = IoTest::exportThrough(output, writer, exported, 600000);
    if (logged)
        *logged = log.lines();
    if (!ended)
        return ::testing::AssertionFailure() << "the export did not end";
    const std::vector<std::string> failures = exportFailures(log);
    if (!log.contains("export file failed") || log.contains("export file complete") || failures.empty())
        return ::testing::AssertionFailure() << "the export did not fail on a frame:\n"
                                             << ::testing::PrintToString(log.lines());
    if (failures.front().find("the " + kind + " " + picture + says) == std::string::npos)
        return ::testing::AssertionFailure() << failures.front();
    if (std::ifstream(exported).good())
        return ::testing::AssertionFailure() << "a file was left under the name";
    return ::testing::AssertionSuccess();
}
} // namespace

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
        const std::string projectPath = IoTest::tempPath("without_" + std::to_string(n++) + ".vmp2");
        IoTest::writeBytes(projectPath, text);
        ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
        const std::string projectPath = IoTest::tempPath("unmade.vmp2");
        IoTest::writeBytes(projectPath, text);
        return edit->loadProject(IoTest::widePath(projectPath), false, true);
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
    const std::string projectPath = IoTest::tempPath("kept_figure.vmp2");
    IoTest::writeBytes(projectPath, IoTest::projectHead(W, H, 44100) +
                                        "[0]\nlayer=0\nscene=0\nframe=0,1\n[0.0]\neffect.name=図形\n図形の種類=" +
                                        figure + "\n[0.1]\neffect.name=標準描画\n");
    ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
    const std::string projectPath = IoTest::tempPath("big_image.vmp2");
    IoTest::writeBytes(projectPath, text);
    ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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

// Decodes the image cache made since the timeline started recording.
int decodesSince(const std::vector<Platform::Timeline::Mark>& marks)
{
    return int(std::count_if(marks.begin(), marks.end(),
                             [](const Platform::Timeline::Mark& m) { return std::string(m.what) == "decode"; }));
}

// The RGB24 frames of an exported file.
std::string exportedFrames(const std::string& path)
{
    return rawOutput("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
}

const uint8_t* pixelAt(const std::string& frames, int frame, int x, int y)
{
    return reinterpret_cast<const uint8_t*>(frames.data()) + (size_t(frame) * W * H + size_t(y) * W + x) * 3;
}

} // namespace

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
    const std::string projectPath = IoTest::tempPath("largest.vmp2");
    IoTest::writeBytes(projectPath, text);
    ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
        const std::string projectPath = IoTest::tempPath("deep.vmp2");
        IoTest::writeBytes(projectPath, text);
        ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
    const std::string projectPath = IoTest::tempPath("parts.vmp2");
    IoTest::writeBytes(projectPath, text);
    ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
        const std::string projectPath = IoTest::tempPath("wiped.vmp2");
        IoTest::writeBytes(projectPath, IoTest::projectHead(W, H, 44100) + c.objects);
        ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
    const std::string projectPath = IoTest::tempPath("scripted.vmp2");
    IoTest::writeBytes(projectPath, text);
    TestKit::LogCapture log;
    ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
        const std::string projectPath = IoTest::tempPath("named.vmp2");
        IoTest::writeBytes(projectPath, text);
        TestKit::LogCapture log;
        ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
    const std::string projectPath = IoTest::tempPath("large_translucent.vmp2");
    IoTest::writeBytes(projectPath, text);
    TestKit::LogCapture log;
    ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
        const std::string projectPath = IoTest::tempPath("changed.vmp2");
        IoTest::writeBytes(projectPath, text);
        ASSERT_TRUE(edit->loadProject(IoTest::widePath(projectPath), false, true));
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
