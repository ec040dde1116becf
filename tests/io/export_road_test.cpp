// The export's road against the plainest one: a 30-frame export of a project
// of real sources (an uncompressed and an MJPEG movie, looped, scaled, moving
// and half transparent, a still image with alpha, a sound file) through the
// output service, in each video type of the AVI writer, compared byte for byte
// with the same frames rendered one request at a time, read back and copied
// into the writer's bitmap on the processor, and with the frames' sound
// rendered one request at a time.
// And against frames kept from before the render road drew frames side by
// side and read them from linear pictures (tests/io/reference): three moving,
// scaled, half-transparent movies and a still image, within one 8-bit level.
#include "io/output/avi_file_save.h"
#include "io/output/output_service.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "media/render_buffer.h"
#include "project/edit/edit_service.h"
#include "project/model/scene.h"
#include "effect/effect_base.h"
#include "project/model/object.h"
#include "render/cache/waveform_cache.h"
#include "render/render_service.h"
#include "render/render_ticket.h"
#include "tests/io/export_fixture.h"
#include "tests/io/riff_tree.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int W = 320, H = 180, Frames = 30;

class ExportRoad : public IoTest::ExportFixture {
protected:
    // Layer 0: the movie, looped, at its size; layer 1: the MJPEG copy at
    // 50 %, moving right and half transparent; layer 2: the image, zoomed,
    // rotated and moving up from frame 10; layer 3: the tone.
    std::string project(const std::string& movie, const std::string& mjpeg, const std::string& image,
                        const std::string& tone)
    {
        const std::string text = IoTest::projectHead(W, H, 48000) +
                                 "[0]\nlayer=0\nscene=0\nframe=0,29\n"
                                 "[0.0]\neffect.name=動画ファイル\nループ再生=1\nファイル=" + movie + "\n"
                                 "[0.1]\neffect.name=映像再生\n"
                                 "[1]\nlayer=1\nscene=0\nframe=0,29\n"
                                 "[1.0]\neffect.name=動画ファイル\nファイル=" + mjpeg + "\n"
                                 "[1.1]\neffect.name=映像再生\nX=-80,80,直線移動,0\nY=-20\n拡大率=50\n透明度=50\n"
                                 "[2]\nlayer=2\nscene=0\nframe=10,29\n"
                                 "[2.0]\neffect.name=画像ファイル\nファイル=" + image + "\n"
                                 "[2.1]\neffect.name=標準描画\nX=40\nY=30,-30,直線移動,0\n拡大率=130\nZ軸回転=20\n"
                                 "透明度=25\n"
                                 "[3]\nlayer=3\nscene=0\nframe=3,26\n"
                                 "[3.0]\neffect.name=音声ファイル\nファイル=" + tone + "\n"
                                 "[3.1]\neffect.name=音声再生\n音量=80\n左右=-30\n";
        return IoTest::projectFile("road.vmp2", text);
    }

    std::string exportTo(const std::string& path)
    {
        std::remove(path.c_str());
        EXPECT_TRUE(exportScene(path));
        return IoTest::readBytes(path);
    }

    // The frame rendered alone and copied into the writer's bitmap by the
    // picture's own conversion.
    std::string referenceFrame(int frame, Media::Format format, const System::BitmapInfoHeader& header)
    {
        std::string bits(header.biSizeImage, '\0');
        auto ticket = render->videoWorker.requestRenderingFrame(
            Render::RenderTaskType::Single, frame, [&](int, Media::RenderBuffer& buffer, Anchor::AnchorList&) {
                buffer.createImageBuffer(format, true)->copyToBitmap(header, bits.data(), bits.size());
            });
        EXPECT_TRUE(ticket->wait()) << frame;
        return bits;
    }

    // The frame's sound rendered alone, interleaved in the writer's format.
    std::string referenceSound(int frame, uint16_t tag)
    {
        std::string bytes;
        auto ticket = render->audioWorker.requestRenderingAudio(
            Render::RenderTaskType::Single, frame, [&](int, Media::AudioBlockBuffer& block) {
                Media::AudioBuffer sound;
                sound.formatTag = tag;
                sound.bitsPerSample = tag == 1 ? 16 : 32;
                sound.blockAlign = tag == 1 ? 4 : 8;
                sound.channels = 2;
                sound.convertTo(block);
                bytes.assign(static_cast<const char*>(sound.data.data), size_t(sound.sampleCount) * sound.blockAlign);
            });
        EXPECT_TRUE(ticket->wait()) << frame;
        return bytes;
    }

};

} // namespace

TEST_F(ExportRoad, ExportIsBitForBitTheFrameByFrameRoad)
{
    const std::vector<std::string> movies =
        IoTest::makeMedia("-f lavfi -i testsrc2=size=320x180:rate=30:duration=1 -f lavfi -i "
                          "sine=frequency=440:sample_rate=48000:duration=1",
                          {{"road.avi", "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 2"},
                           {"road_mjpeg.avi", "-c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2"}});
    const std::string tone =
        IoTest::makeMedia("road_tone.wav", "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=1 -c:a pcm_s16le -ac 2");
    const std::string image = IoTest::tempPath("road.png");
    ASSERT_EQ(TestKit::runCommand("convert -size 80x60 gradient:'rgba(255,40,0,1)'-'rgba(0,90,255,0.3)' "
                                  "-fill 'rgba(20,200,60,0.7)' -draw 'circle 40,30 40,10' '" + image + "'"),
              0);
    ASSERT_TRUE(edit->loadProject(IoTest::widePath(project(movies[0], movies[1], image, tone)), false, true));
    ASSERT_EQ(edit->currentScene->lastFrame, Frames - 1);
    auto* writer = dynamic_cast<Plugin::AviFileSave*>(output->writers[0].get());
    ASSERT_NE(writer, nullptr);

    struct Type {
        const wchar_t* video;
        const wchar_t* audio;
        uint16_t tag;
    };
    for (const Type type : {Type{L"RGB24bit", L"PCM16bit", 1}, Type{L"RGBA32bit", L"PCM(float)32bit", 3},
                            Type{L"YUY2", L"PCM16bit", 1}}) {
        SCOPED_TRACE(std::string(type.video, type.video + std::wcslen(type.video)));
        writer->videoType = type.video;
        writer->audioType = type.audio;
        const std::string file = exportTo(IoTest::tempPath("road_export.avi"));
        std::vector<IoTest::RiffNode> pieces = IoTest::parseRiff(file);
        ASSERT_EQ(pieces.size(), 1u);
        IoTest::RiffNode* movi = pieces[0].findDeep("movi");
        ASSERT_NE(movi, nullptr);
        std::vector<const std::string*> video, sound;
        for (const IoTest::RiffNode& c : movi->children)
            (c.id == "00db" ? video : sound).push_back(&c.data);
        ASSERT_EQ(video.size(), size_t(Frames));
        ASSERT_EQ(sound.size(), size_t(Frames));
        // The frames show something, and it moves.
        EXPECT_NE(video[0]->find_first_not_of('\0'), std::string::npos);
        EXPECT_NE(*video[0], *video[Frames - 1]);

        const Media::Format format = Plugin::AviFileSave::videoFormatOf(type.video);
        System::BitmapInfoHeader header{};
        Media::ImageBuffer::getBitmapInfoHeader(header, format, W, H);
        int differentFrames = 0, differentSounds = 0;
        for (int f = 0; f < Frames; ++f) {
            differentFrames += *video[size_t(f)] != referenceFrame(f, format, header);
            differentSounds += *sound[size_t(f)] != referenceSound(f, type.tag);
        }
        EXPECT_EQ(differentFrames, 0);
        EXPECT_EQ(differentSounds, 0);
    }
}

// One MJPEG movie at half the scene's rate shown by two objects, each
// moving: the export's frames, in order, are byte for byte the frames
// rendered one request at a time, and the movie's frames are written into
// the working format far fewer times than objects and frames show them: a
// use finds the picture an earlier one let go of while the device's pool
// still holds it (the frames in flight take some of them first).
TEST_F(ExportRoad, AMovieFrameShownByTwoObjectsInTwoFramesIsWrittenFewerTimesAndExportsAsDrawnAlone)
{
    const std::string movie = IoTest::makeMedia(
        "twice.avi", "-f lavfi -i testsrc2=size=320x180:rate=15:duration=2 -c:v mjpeg -q:v 3");
    const std::string text = IoTest::projectHead(W, H, 48000) +
                             "[0]\nlayer=0\nscene=0\nframe=0,29\n"
                             "[0.0]\neffect.name=動画ファイル\nファイル=" + movie + "\n"
                             "[0.1]\neffect.name=映像再生\nX=-60,60,直線移動,0\n拡大率=60\n"
                             "[1]\nlayer=1\nscene=0\nframe=0,29\n"
                             "[1.0]\neffect.name=動画ファイル\nファイル=" + movie + "\n"
                             "[1.1]\neffect.name=映像再生\nY=40,-40,直線移動,0\n拡大率=40\n透明度=40\n";
    ASSERT_TRUE(openProject("twice.vmp2", text));
    auto* writer = dynamic_cast<Plugin::AviFileSave*>(output->writers[0].get());
    ASSERT_NE(writer, nullptr);
    writer->videoType = L"RGB24bit";
    writer->audioType = L"PCM16bit";
    auto written = [&] {
        const Platform::Gpu::Context::Counters c = d3d->context->counters();
        return c.hostWrites + c.uploads;
    };
    const uint64_t before = written();
    const std::string file = exportTo(IoTest::tempPath("twice_export.avi"));
    const uint64_t writes = written() - before;
    // 15 movie frames, each shown by 2 objects in 2 scene frames: 60 writes
    // when every use writes its own (34 to 42 in runs here with 4 frames in
    // flight), at least one for each movie frame.
    EXPECT_LE(writes, 48u);
    EXPECT_GE(writes, 15u);

    std::vector<IoTest::RiffNode> pieces = IoTest::parseRiff(file);
    ASSERT_EQ(pieces.size(), 1u);
    IoTest::RiffNode* movi = pieces[0].findDeep("movi");
    ASSERT_NE(movi, nullptr);
    std::vector<const std::string*> video;
    for (const IoTest::RiffNode& c : movi->children)
        if (c.id == "00db")
            video.push_back(&c.data);
    ASSERT_EQ(video.size(), size_t(Frames));
    System::BitmapInfoHeader header{};
    Media::ImageBuffer::getBitmapInfoHeader(header, Plugin::AviFileSave::videoFormatOf(L"RGB24bit"), W, H);
    std::vector<int> different;
    for (int f = 0; f < Frames; ++f)
        if (*video[size_t(f)] != referenceFrame(f, Plugin::AviFileSave::videoFormatOf(L"RGB24bit"), header))
            different.push_back(f);
    EXPECT_EQ(different, std::vector<int>{});
    // Every frame differs from the one before it: the objects move.
    for (int f = 1; f < Frames; ++f)
        EXPECT_NE(*video[size_t(f)], *video[size_t(f - 1)]) << f;
}

namespace {

// Three movies (two uncompressed, one MJPEG) at 50 %, moving and half
// transparent over each other, and the still image zoomed, turned and moving.
std::string referenceProject(const std::vector<std::string>& movies, const std::string& image)
{
    std::string text = IoTest::projectHead(W, H, 48000);
    const char* paths[3][2] = {{"-80,80,直線移動,0", "-45"}, {"0", "-45,45,直線移動,0"}, {"80,-80,直線移動,0", "45,-20,直線移動,0"}};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        text += "[" + n + "]\nlayer=" + n + "\nscene=0\nframe=0,29\n";
        text += "[" + n + ".0]\neffect.name=動画ファイル\nループ再生=1\nファイル=" + movies[size_t(i)] + "\n";
        text += "[" + n + ".1]\neffect.name=映像再生\nX=" + paths[i][0] + "\nY=" + paths[i][1] + "\n拡大率=50\n透明度=50\n";
    }
    text += "[3]\nlayer=3\nscene=0\nframe=10,29\n[3.0]\neffect.name=画像ファイル\nファイル=" + image +
            "\n[3.1]\neffect.name=標準描画\nX=40.5\nY=30,-30,直線移動,0\n拡大率=130\nZ軸回転=20\n透明度=25\n";
    return IoTest::projectFile("reference.vmp2", text);
}

// The video chunks of an exported AVI, one after the other.
std::string videoChunks(const std::string& file)
{
    std::vector<IoTest::RiffNode> pieces = IoTest::parseRiff(file);
    IoTest::RiffNode* movi = pieces.empty() ? nullptr : pieces[0].findDeep("movi");
    std::string frames;
    if (movi)
        for (const IoTest::RiffNode& c : movi->children)
            if (c.id == "00db")
                frames += c.data;
    return frames;
}

} // namespace

TEST_F(ExportRoad, ExportStaysWithinOneLevelOfTheKeptFrames)
{
    const std::string inputs = "-f lavfi -i testsrc=size=320x180:rate=30:duration=1 -f lavfi -i "
                               "smptehdbars=size=320x180:rate=30:duration=1 -f lavfi -i "
                               "testsrc2=size=320x180:rate=30:duration=1";
    const std::vector<std::string> movies =
        IoTest::makeMedia(inputs, {{"kept0.avi", "-map 0:v -c:v rawvideo -pix_fmt bgr24"},
                                   {"kept1.avi", "-map 1:v -c:v mjpeg -q:v 3"},
                                   {"kept2.avi", "-map 2:v -c:v rawvideo -pix_fmt bgr24"}});
    const std::string image = IoTest::tempPath("kept.png");
    ASSERT_EQ(TestKit::runCommand("convert -size 80x60 gradient:'rgba(255,40,0,1)'-'rgba(0,90,255,0.3)' "
                                  "-fill 'rgba(20,200,60,0.7)' -draw 'circle 40,30 40,10' '" + image + "'"),
              0);
    ASSERT_TRUE(edit->loadProject(IoTest::widePath(referenceProject(movies, image)), false, true));
    auto* writer = dynamic_cast<Plugin::AviFileSave*>(output->writers[0].get());
    ASSERT_NE(writer, nullptr);
    writer->audioType = L"PCM16bit";
    // VELMORA_KEEP_EXPORT_FRAMES=1 writes the kept frames anew from this build.
    const bool keep = std::getenv("VELMORA_KEEP_EXPORT_FRAMES") != nullptr;
    for (const wchar_t* type : {L"RGB24bit", L"RGBA32bit"}) {
        const std::string name = type[3] == L'2' ? "rgb24" : "rgba32";
        SCOPED_TRACE(name);
        writer->videoType = type;
        const std::string frames = videoChunks(exportTo(IoTest::tempPath("kept_export.avi")));
        const size_t pixelBytes = name == "rgb24" ? 3 : 4;
        ASSERT_EQ(frames.size(), size_t(Frames) * W * H * pixelBytes);
        const std::string kept = std::string(VELMORA_EXPORT_REFERENCE) + "/kept_" + name + ".raw.xz";
        if (keep) {
            IoTest::writeBytes(IoTest::tempPath("kept.raw"), frames);
            ASSERT_EQ(TestKit::runCommand("xz -9e -c '" + IoTest::tempPath("kept.raw") + "' > '" + kept + "'"), 0);
            continue;
        }
        std::string reference;
        ASSERT_EQ(TestKit::runCommand("xz -dc '" + kept + "'", &reference), 0) << kept;
        ASSERT_EQ(reference.size(), frames.size());
        // The largest difference, and how many bytes differ at all; colours
        // of straight-alpha pixels are compared premultiplied (a level of a
        // nearly transparent pixel's colour is far less than a level).
        int largest = 0;
        size_t differing = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            int a = uint8_t(frames[i]), b = uint8_t(reference[i]);
            if (pixelBytes == 4 && i % 4 != 3) {
                const size_t alpha = i - i % 4 + 3;
                a = (a * uint8_t(frames[alpha]) + 127) / 255;
                b = (b * uint8_t(reference[alpha]) + 127) / 255;
            }
            largest = std::max(largest, std::abs(a - b));
            differing += a != b;
        }
        EXPECT_LE(largest, 1) << differing << " bytes differ";
        RecordProperty(name + "_bytes_differing", std::to_string(differing));
    }
}

// The timeline asks for a sound file's waveform while an export runs: the
// build gives way to the export and stores nothing; once the export has
// ended, the timeline's next request builds it.
TEST_F(ExportRoad, AWaveformAskedForDuringAnExportIsBuiltOnlyAfterIt)
{
    const std::string tone =
        IoTest::makeMedia("wave_tone.wav", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 -c:a pcm_s16le -ac 2");
    ASSERT_TRUE(openProject("wave.vmp2", IoTest::projectHead(64, 36, 48000) +
                                         "[0]\nlayer=0\nscene=0\nframe=0,29\n"
                                         "[0.0]\neffect.name=音声ファイル\nファイル=" + tone + "\n"
                                         "[0.1]\neffect.name=音声再生\n"));
    const std::shared_ptr<Edit::Object> object = edit->currentScene->findObject(0, 0, Effect::MediaType::Audio);
    ASSERT_TRUE(object);
    Effect::EffectBase& source = *object->effects.front();
    Cache::WaveformCache& waveforms = *Cache::CacheService::Get()->waveformCache;

    Dialog::setSaveFileAnswerer([](std::wstring& chosen, const std::wstring&) {
        chosen = IoTest::widePath(IoTest::tempPath("wave_export.avi"));
        return true;
    });
    output->outputFile(0);
    ASSERT_TRUE(Plugin::OutputService::isExporting());
    // The export's end reaches this thread as a command, so it runs on
    // until the loop below: the build queued now meets it.
    EXPECT_FALSE(source.getWaveform());
    waveforms.cache.waitForLoads();
    EXPECT_FALSE(source.getWaveform()) << "the waveform was built while the export ran";
    waveforms.cache.waitForLoads();
    EXPECT_EQ(waveforms.cache.size(), 0u);

    ASSERT_TRUE(Platform::Ui::processMessagesUntil([&] { return !output->current; }, 600000));
    EXPECT_FALSE(Plugin::OutputService::isExporting());
    EXPECT_FALSE(source.getWaveform());
    waveforms.cache.waitForLoads();
    const std::shared_ptr<Media::WaveformBuffer> built = source.getWaveform();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->columns, 3u * Media::WaveformBuffer::ColumnsPerBlock);
}
