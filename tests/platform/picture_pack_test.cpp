// The direct full-range 4:2:2 to YUY2 packing against ffmpeg converting the
// same planes (yuvj422p to yuyv422 with its default scaler): every byte of the
// picture as ffmpeg gives it, except in ffmpeg's last two rows, which its
// plain-code path rounds where its vector path truncates (one level at most).
#include "platform/codec/picture_pack.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Planes {
    int width, height, chromaWidth;
    std::vector<uint8_t> y, u, v;
};

// Every value in each plane (a ramp in the first row), random after it.
Planes makePlanes(int width, int height, unsigned seed)
{
    Planes p{width, height, (width + 1) / 2, {}, {}, {}};
    std::mt19937 random(seed);
    auto fill = [&](std::vector<uint8_t>& plane, int w, int offset) {
        plane.resize(size_t(w) * size_t(height));
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] = uint8_t(i < size_t(w) ? (int(i) * 7 + offset) & 255 : int(random() & 255));
    };
    fill(p.y, width, 0);
    fill(p.u, p.chromaWidth, 85);
    fill(p.v, p.chromaWidth, 170);
    return p;
}

} // namespace

TEST(PicturePack, FullRange422ToYuy2EqualsFfmpegsConversion)
{
    // 256 and 1920: whole blocks of eight pairs; 37 and 21: blocks, a rest and
    // an odd last pixel; 2: a single pair; 1: a lone pixel.
    const std::pair<int, int> sizes[] = {{1920, 6}, {256, 4}, {37, 5}, {21, 3}, {2, 3}, {1, 3}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Planes p = makePlanes(width, height, unsigned(width));
        const std::string in = TestKit::tempDir() + "/planes.yuv", out = TestKit::tempDir() + "/packed.yuv";
        TestKit::writeFile(in, std::string(p.y.begin(), p.y.end()) + std::string(p.u.begin(), p.u.end()) +
                                   std::string(p.v.begin(), p.v.end()));
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        ASSERT_EQ(TestKit::runCommand("ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt yuvj422p -s " + size + " -i '" +
                                      in + "' -pix_fmt yuyv422 -f rawvideo '" + out + "'"),
                  0);
        const std::string reference = TestKit::readFile(out);
        const uint32_t row = uint32_t(p.chromaWidth) * 4;
        ASSERT_EQ(reference.size(), size_t(row) * size_t(height));

        // Rows with slack after them, which stays untouched.
        const uint32_t pitch = row + 12;
        std::vector<uint8_t> packed(size_t(pitch) * size_t(height), 0xA5);
        const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
        const int strides[3] = {width, p.chromaWidth, p.chromaWidth};
        Platform::Codec::packFullRange422ToYuy2(planes, strides, width, height, packed.data(), pitch);

        for (int r = 0; r < height; ++r) {
            const bool roundedRow = r >= height - 2;
            for (uint32_t b = 0; b < pitch; ++b) {
                const uint8_t ours = packed[size_t(r) * pitch + b];
                if (b >= row) {
                    ASSERT_EQ(ours, 0xA5) << "row " << r << " slack byte " << b;
                    continue;
                }
                if (width % 2 && b == row - 2) {
                    // An odd last pixel's pair: its second luma repeats the first.
                    ASSERT_EQ(ours, packed[size_t(r) * pitch + b - 2]) << "row " << r;
                    continue;
                }
                const int theirs = uint8_t(reference[size_t(r) * row + b]);
                ASSERT_LE(std::abs(ours - theirs), roundedRow ? 1 : 0) << "row " << r << " byte " << b;
            }
        }
    }
    // The ends of the ranges.
    const uint8_t black[1] = {0}, white[1] = {255}, low[1] = {0}, high[1] = {255};
    uint8_t pair[4];
    const uint8_t* planes[3] = {black, low, high};
    const int strides[3] = {1, 1, 1};
    Platform::Codec::packFullRange422ToYuy2(planes, strides, 1, 1, pair, 4);
    EXPECT_EQ(pair[0], 16);
    EXPECT_EQ(pair[3], 239);
    planes[0] = white;
    Platform::Codec::packFullRange422ToYuy2(planes, strides, 1, 1, pair, 4);
    EXPECT_EQ(pair[0], 235);
}
