/*
 * Makes small media files with ffmpeg, decodes them with ffmpeg as a reference, and measures how
 * far a reader's pictures and samples are from it. A source string goes into makeMedia(), the path
 * it returns goes to ffmpegFrames() or ffmpegSamples(), and their result goes to one of the
 * difference functions, where 1000 means the shapes do not match. Decodes are left beside the
 * media file and reused, so a path must keep its content within a test. Two guard objects put the
 * plugin folder and the trust prompt back when they are destroyed.
 */
#include "tests/io/io_fixture.h"

#include "core/file_name.h"
#include "core/module_trust_list.h"
#include "core/text.h"
#include "media/audio_buffer.h"
#include "media/image_buffer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace IoTest {

std::string tempPath(const std::string& name)
{
    return TestKit::tempDir() + "/" + name;
}

std::wstring widePath(const std::string& path)
{
    return System::fromLocalPath(path);
}

// A failed command is recorded as a test failure, but the path is returned all the same. Names go
// between single quotes in the command and must not contain one.
std::string makeMedia(const std::string& name, const std::string& arguments)
{
    const std::string path = tempPath(name);
    const std::string command = "ffmpeg -v error -nostdin -y " + arguments + " '" + path + "'";
    EXPECT_EQ(TestKit::runCommand(command), 0) << command;
    return path;
}

// One ffmpeg run writes all outputs from the same inputs, each with its own arguments before its
// path. The paths come back in the order of the outputs.
std::vector<std::string> makeMedia(const std::string& inputs, const std::vector<Output>& outputs)
{
    std::string command = "ffmpeg -v error -nostdin -y " + inputs;
    std::vector<std::string> paths;
    for (const Output& o : outputs) {
        paths.push_back(tempPath(o.name));
        command += " " + o.arguments + " '" + paths.back() + "'";
    }
    EXPECT_EQ(TestKit::runCommand(command), 0) << command;
    return paths;
}

// Decodes all paths in one run. An empty format list means sound for every path; otherwise it
// needs one entry for each path, and an empty entry selects sound for that one.
void ffmpegDecode(const std::vector<std::string>& paths, const std::vector<std::string>& pixelFormats)
{
    std::string inputs, outputs;
    for (size_t i = 0; i < paths.size(); ++i) {
        inputs += " -i '" + paths[i] + "'";
        const std::string n = std::to_string(i);
        if (pixelFormats.empty() || pixelFormats[i].empty())
            outputs += " -map " + n + ":a -f f32le '" + paths[i] + ".f32'";
        else
            // Every decoded picture once, none repeated or dropped for timing.
            outputs += " -map " + n + ":v -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormats[i] + " '" + paths[i] + "." +
                       pixelFormats[i] + ".raw'";
    }
    const std::string command = "ffmpeg -v error -nostdin -y" + inputs + outputs;
    EXPECT_EQ(TestKit::runCommand(command), 0) << command;
}

// Ten pictures a second, so 2 seconds make 20 frames.
std::string videoSource(double seconds)
{
    return "-f lavfi -i testsrc2=s=64x48:r=10:d=" + std::to_string(seconds);
}

std::string audioSource(double seconds, int rate, int channels)
{
    // The slow second factor changes the loudness over time, so a shifted position shows up. The
    // right channel has another tone, which reveals swapped channels.
    std::string expression = "0.7*sin(440*2*PI*t)*sin(3*t)";
    if (channels == 2)
        expression += "|0.4*sin(1250*2*PI*t)";
    return "-f lavfi -i 'aevalsrc=" + expression + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) + "'";
}

// Cuts the raw decode into frames of frameBytes, which must be above 0 as it is the step of the
// loop. A rest shorter than a frame is left out.
std::vector<std::string> ffmpegFrames(const std::string& path, const std::string& pixelFormat, size_t frameBytes)
{
    const std::string raw = path + "." + pixelFormat + ".raw";
    if (!std::filesystem::exists(raw))
        ffmpegDecode({path}, {pixelFormat});
    const std::string bytes = TestKit::readFile(raw);
    std::vector<std::string> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.push_back(bytes.substr(at, frameBytes));
    return frames;
}

std::vector<float> ffmpegSamples(const std::string& path)
{
    const std::string raw = path + ".f32";
    if (!std::filesystem::exists(raw))
        ffmpegDecode({path}, {});
    const std::string bytes = TestKit::readFile(raw);
    // Four bytes make one 32-bit float; channels stay interleaved, as blockDifference() expects
    // them.
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

int pictureDifference(const Media::ImageBuffer& image, const std::string& raw, uint32_t bytesPerPixel,
                      uint32_t compared)
{
    // Raw rows of whole pixel pairs (YUY2 of an odd width) are compared whole.
    const size_t rowBytes = image.height ? raw.size() / image.height : 0;
    // Refuses rows shorter than the picture, data that does not divide evenly into rows, and rows
    // longer than the buffer's pitch, which would read past our row.
    if (rowBytes < size_t(image.width) * bytesPerPixel || rowBytes * image.height != raw.size() ||
        rowBytes > image.pitch)
        return 1000;
    int worst = 0;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* ours = image.row(y);
        const uint8_t* theirs = reinterpret_cast<const uint8_t*>(raw.data()) + y * rowBytes;
        // Runs over the raw row, not the width: a YUY2 picture 5 wide has rows of 12 bytes, so 6
        // units of 2 bytes are compared. With compared below bytesPerPixel, the last bytes of each
        // pixel are ignored.
        for (size_t x = 0; x < rowBytes / bytesPerPixel; ++x)
            for (uint32_t c = 0; c < compared; ++c)
                worst = std::max(worst, std::abs(int(ours[x * bytesPerPixel + c]) - int(theirs[x * bytesPerPixel + c])));
    }
    return worst;
}

float blockDifference(const Media::AudioBlockBuffer& block, const std::vector<float>& reference, int channels,
                      int rate, int index)
{
    // A block holds exactly one second, and index counts those seconds.
    if (block.samples != uint32_t(rate))
        return 1000;
    float worst = 0;
    const size_t first = size_t(index) * size_t(rate);
    for (uint32_t c = 0; c < block.channels; ++c) {
        for (uint32_t i = 0; i < block.samples; ++i) {
            // For stereo at 8000 Hz, index 1, sample 5 and channel 1 this is 8005 * 2 + 1 = 16011.
            // A mono reference is compared with every channel of the block. Past the end of the
            // reference, silence is expected.
            const size_t at = (first + i) * size_t(channels) + (channels == 1 ? 0 : c);
            const float theirs = at < reference.size() ? reference[at] : 0.0f;
            worst = std::max(worst, std::fabs(block.sample(c, i) - theirs));
        }
    }
    return worst;
}

PluginFolder::PluginFolder() : folder_(System::toLocalPath(System::FileName::expand(L"%Plugin%"))) {}

// Empties the whole folder, not only what this object put there, and removes the saved module
// settings, so that the next test starts without either.
PluginFolder::~PluginFolder()
{
    for (const std::string& name : TestKit::listFolder(folder_))
        std::filesystem::remove(folder_ + "/" + name);
    std::filesystem::remove(System::toLocalPath(System::FileName::expand(L"%AppData%/module.ini")));
}

void PluginFolder::copy(const std::string& module, const std::string& name)
{
    std::filesystem::copy_file(std::string(VELMORA_TEST_MODULES) + "/" + module, folder_ + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
}

void PluginFolder::write(const std::string& name, const std::string& bytes)
{
    writeBytes(folder_ + "/" + name, bytes);
}

// The prompt is shared by the whole program and points at this object until the destructor clears
// it, so only one may be alive at a time. Every question is recorded, and only keys in accept are
// granted.
TrustAnswers::TrustAnswers()
{
    Plugin::ModuleTrustList::prompt = [this](const std::wstring& key) {
        asked.push_back(key);
        return accept.count(key) != 0;
    };
}

TrustAnswers::~TrustAnswers()
{
    Plugin::ModuleTrustList::prompt = nullptr;
}

// Ends with a line break inside the scene's section, so a test can append more keys or sections
// directly.
std::string projectHead(int width, int height, int audioRate)
{
    return "[project]\n[scene.0]\nscene=0\nname=Root\nvideo.width=" + std::to_string(width) +
           "\nvideo.height=" + std::to_string(height) + "\nvideo.rate=30\nvideo.scale=1\naudio.rate=" +
           std::to_string(audioRate) + "\n";
}

std::string readBytes(const std::string& path)
{
    return TestKit::readFile(path);
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    TestKit::writeFile(path, bytes);
}

} // namespace IoTest
