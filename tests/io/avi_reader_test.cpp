// The AVI reader against ffmpeg: every frame and every one-second block of
// files ffmpeg wrote equals ffmpeg's decode of them, read in order or at random.
#include "io/input/avi_file_reader.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "tests/io/io_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace IoTest;
using Plugin::AviFileReader;
using Plugin::InputFile;

namespace {

// One row drives a whole check: encode is what ffmpeg writes the file with, pixelFormat is what
// the reader must report, and referenceFormat is the layout ffmpeg decodes the same file to, so
// both sides can be compared byte by byte.
struct VideoCase {
    const char* name;
    const char* encode;
    int pixelFormat;
    const char* referenceFormat; // ffmpeg's name of the reported pixel format
    uint32_t bytesPerPixel;
    uint32_t compared; // bytes of each pixel that carry picture
    int tolerance;
};

// The thread test picks rows 0, 3, 6 and 7 by position, so a row inserted higher up changes what
// that test covers.
const VideoCase videoCases[] = {
    {"bgr24", "-c:v rawvideo -pix_fmt bgr24", 88, "bgr0", 4, 3, 0},
    {"bgra", "-c:v rawvideo -pix_fmt bgra", 87, "bgra", 4, 4, 0},
    {"yuyv422", "-c:v rawvideo -pix_fmt yuyv422", 107, "yuyv422", 2, 2, 0},
    {"mjpeg", "-c:v mjpeg", 107, "yuyv422", 2, 2, 1},
    // Full-range 4:2:2, packed without the general scaler.
    {"mjpeg422", "-c:v mjpeg -pix_fmt yuvj422p", 107, "yuyv422", 2, 2, 1},
    {"utvideo", "-c:v utvideo", 107, "yuyv422", 2, 2, 1},
    {"huffyuv", "-c:v huffyuv", 107, "yuyv422", 2, 2, 1},
    // Key frames every 4 frames: random access decodes from the one before.
    {"mpeg4", "-c:v mpeg4 -g 4 -bf 0 -q:v 3", 107, "yuyv422", 2, 2, 1},
};

// bits and tag describe what the reader hands out, not what the file stores: the ADPCM rows expect
// 16-bit samples with tag 1, while float sound keeps 32 bits and tag 3.
struct AudioCase {
    const char* name;
    const char* encode;
    int channels;
    int bits;  // delivered
    int tag;   // delivered
};

const AudioCase audioCases[] = {
    {"s16 mono", "-c:a pcm_s16le", 1, 16, 1},     {"s16 stereo", "-c:a pcm_s16le", 2, 16, 1},
    {"s24 mono", "-c:a pcm_s24le", 1, 24, 1},     {"s24 stereo", "-c:a pcm_s24le", 2, 24, 1},
    {"f32 mono", "-c:a pcm_f32le", 1, 32, 3},     {"f32 stereo", "-c:a pcm_f32le", 2, 32, 3},
    {"ima mono", "-c:a adpcm_ima_wav", 1, 16, 1}, {"ima stereo", "-c:a adpcm_ima_wav", 2, 16, 1},
    {"ms stereo", "-c:a adpcm_ms", 2, 16, 1},
};

constexpr int Rate = 22050;

class AviReader : public ::testing::Test {
protected:
    std::shared_ptr<InputFile> open(const std::string& path)
    {
        return reader.openFile(widePath(path), 0);
    }

    // Declared before the reader, so it is constructed first and destroyed last; no test uses it
    // by name.
    Cache::ScratchBuffers scratch;
    AviFileReader reader;
};

} // namespace

TEST_F(AviReader, EveryFrameEqualsFfmpegsDecodeInOrderAndAtRandom)
{
    std::vector<Output> outputs;
    std::vector<std::string> formats;
    for (const VideoCase& c : videoCases) {
        outputs.push_back({std::string(c.name) + ".avi", c.encode});
        formats.push_back(c.referenceFormat);
    }
    // 1.3 seconds at the 10 frames per second checked below give the 13 frames that every count
    // and read order in this test relies on.
    const auto paths = makeMedia(videoSource(1.3), outputs);
    ffmpegDecode(paths, formats);
    for (size_t k = 0; k < std::size(videoCases); ++k) {
        const VideoCase& c = videoCases[k];
        const std::string& path = paths[k];
        SCOPED_TRACE(c.name);
        auto file = open(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->flags, InputFile::FlagVideo);
        EXPECT_EQ(file->pixelFormat, c.pixelFormat);
        EXPECT_EQ(file->width, 64);
        EXPECT_EQ(file->height, 48);
        EXPECT_EQ(file->rate / double(file->scale), 10.0);
        const auto frames = ffmpegFrames(path, c.referenceFormat, 64 * 48 * c.bytesPerPixel);
        // A wrong count must end the test here, because the loops below index frames 0 to 12
        // unchecked.
        ASSERT_EQ(frames.size(), 13u);
        ASSERT_EQ(file->frameCount, 13);
        for (int i = 0; i < 13; ++i) {
            auto image = file->readVideo(i);
            ASSERT_TRUE(image);
            EXPECT_LE(pictureDifference(*image, frames[size_t(i)], c.bytesPerPixel, c.compared), c.tolerance)
                << "frame " << i;
        }
        std::vector<int> order(13);
        for (int i = 0; i < 13; ++i)
            order[size_t(i)] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        // The pass in order has just ended on frame 12, so this starts by repeating the last
        // frame, then jumps back to 5, steps on to 6 and goes back to 2. In the mpeg4 file 5 and 6
        // build on key frame 4, and 2 on key frame 0.
        order.insert(order.begin(), {12, 12, 5, 6, 2});
        // A jump read on in order to the stream's end, then a jump back.
        order.insert(order.end(), {9, 10, 11, 12, 3});
        for (int i : order)
            EXPECT_LE(pictureDifference(*file->readVideo(i), frames[size_t(i)], c.bytesPerPixel, c.compared),
                      c.tolerance)
                << "frame " << i << " at random";
        // Frames outside the file show its first and last frame.
        EXPECT_LE(pictureDifference(*file->readVideo(-3), frames[0], c.bytesPerPixel, c.compared), c.tolerance);
        EXPECT_LE(pictureDifference(*file->readVideo(99), frames[12], c.bytesPerPixel, c.compared), c.tolerance);
        // A stream the file does not have gives an empty pointer, not an exception.
        EXPECT_FALSE(file->readAudio(0));
    }
}

// Files read from several threads at once (each file in order and at random,
// and one file shared by two threads) give every frame as read alone: the
// files decode side by side, one read of a file at a time.
TEST_F(AviReader, FilesReadOnSeveralThreadsAtOnceGiveTheirFrames)
{
    const VideoCase* chosen[] = {&videoCases[0], &videoCases[3], &videoCases[6], &videoCases[7]};
    std::vector<Output> outputs;
    std::vector<std::string> formats;
    for (const VideoCase* c : chosen) {
        outputs.push_back({std::string(c->name) + "-threads.avi", c->encode});
        formats.push_back(c->referenceFormat);
    }
    const auto paths = makeMedia(videoSource(1.3), outputs);
    ffmpegDecode(paths, formats);
    struct Reading {
        const VideoCase* c;
        std::shared_ptr<InputFile> file;
        std::vector<std::string> frames;
    };
    // The threads keep references to these elements, so the vector must be complete before the
    // first thread starts and must not grow afterwards.
    std::vector<Reading> readings;
    for (size_t k = 0; k < std::size(chosen); ++k) {
        auto file = open(paths[k]);
        ASSERT_TRUE(file);
        readings.push_back({chosen[k], file, ffmpegFrames(paths[k], chosen[k]->referenceFormat,
                                                           64 * 48 * chosen[k]->bytesPerPixel)});
        ASSERT_EQ(readings.back().frames.size(), 13u);
    }
    // Four rounds of 13 frames: even rounds run in order, odd ones step by 5 modulo 13, which
    // still visits each frame once because 5 and 13 share no factor. Round 1 reads 1, 6, 11, 3, 8,
    // 0 and so on.
    std::vector<int> order;
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < 13; ++i)
            order.push_back(round % 2 ? (i * 5 + round) % 13 : i);
    // The largest excess over a row's tolerance that a thread has seen. It starts at 0, so
    // differences within the tolerance, which come out as 0 or less, leave it alone.
    std::atomic<int> worst{0};
    auto readAll = [&](const Reading& r, uint32_t seed) {
        std::vector<int> mine = order;
        if (seed)
            std::shuffle(mine.begin(), mine.end(), std::mt19937(seed));
        for (int i : mine) {
            auto image = r.file->readVideo(i);
            const int d = image ? pictureDifference(*image, r.frames[size_t(i)], r.c->bytesPerPixel, r.c->compared) -
                                      r.c->tolerance
                                : 1000;
            // Raises the shared maximum without a lock: a failed exchange reloads seen, and the
            // loop ends as soon as another thread has stored a value at least as large.
            int seen = worst.load();
            while (d > seen && !worst.compare_exchange_weak(seen, d)) {
            }
        }
    };
    std::vector<std::thread> threads;
    for (const Reading& r : readings)
        threads.emplace_back(readAll, std::cref(r), 0u);
    // A second reader of the MJPEG file, at random.
    threads.emplace_back(readAll, std::cref(readings[1]), 11u);
    // The threads refer to readings, order and worst on this stack, so all must be joined before
    // the result is read and before the function returns.
    for (std::thread& t : threads)
        t.join();
    EXPECT_LE(worst.load(), 0) << "a frame read beside other reads differs from ffmpeg's by more than its tolerance";
}

TEST_F(AviReader, EveryBlockEqualsFfmpegsDecodeInOrderAndAtRandom)
{
    // One run per channel count: every output takes the video and the sound.
    std::vector<std::string> paths;
    for (int channels : {1, 2}) {
        std::vector<Output> outputs;
        for (const AudioCase& c : audioCases)
            if (c.channels == channels)
                outputs.push_back({std::string(c.name) + ".avi", std::string("-c:v mjpeg ") + c.encode});
        for (auto& p : makeMedia(videoSource(3.5) + " " + audioSource(3.5, Rate, channels), outputs))
            paths.push_back(p);
    }
    ffmpegDecode(paths, {});
    for (const AudioCase& c : audioCases) {
        SCOPED_TRACE(c.name);
        // paths lists all mono files before the stereo ones, while audioCases alternates, so the
        // path is rebuilt from the name instead of taken by index.
        const std::string path = tempPath(std::string(c.name) + ".avi");
        auto file = open(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->flags, InputFile::FlagVideo | InputFile::FlagAudio);
        EXPECT_EQ(file->audioFormatTag, c.tag);
        EXPECT_EQ(file->bitsPerSample, c.bits);
        EXPECT_EQ(file->channelCount, c.channels);
        EXPECT_EQ(file->sampleRate, Rate);
        const std::vector<float> reference = ffmpegSamples(path);
        // The reference is interleaved: 3.5 seconds of PCM stereo are 154350 floats, which make
        // 77175 samples per channel.
        EXPECT_EQ(file->audioSampleCount, int64_t(reference.size() / size_t(c.channels)));
        // Block 3 starts at sample 66150 and is only partly filled by a PCM file's 77175 samples;
        // block 4 starts at 88200, past the end, and must still return a buffer. Later entries
        // jump back and skip forward.
        for (int block : {0, 1, 2, 3, 4, 2, 0, 3, 1, 3, 4})
            EXPECT_LE(blockDifference(*file->readAudio(block), reference, c.channels, Rate, block), 1e-7f)
                << "block " << block;
    }
}
