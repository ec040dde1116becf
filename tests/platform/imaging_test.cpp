// Decoding is checked against ImageMagick's own decode of files it made, and
// our encodes are read back by ImageMagick.
#include "platform/imaging/image_codec.h"
#include "platform/ui/application.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>


using namespace Platform::Imaging;

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // tightly packed, 4 bytes per pixel
};

Result decodeInto(const std::string& path, PixelLayout layout, Picture& out, int maxSide = 16384)
{
    return decodeFile(
        path, layout,
        [&](int w, int h, size_t& stride) {
            out.width = w;
            out.height = h;
            out.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
            stride = static_cast<size_t>(w) * 4;
            return out.pixels.data();
        },
        maxSide);
}

// ImageMagick's decode of the first frame as straight RGBA bytes.
Picture magickRgba(const std::string& path)
{
    Picture p;
    std::string size;
    EXPECT_EQ(TestKit::runCommand("identify -format '%w %h' '" + path + "[0]'", &size), 0);
    EXPECT_EQ(std::sscanf(size.c_str(), "%d %d", &p.width, &p.height), 2);
    std::string raw = path + ".rgba";
    EXPECT_EQ(TestKit::runCommand("convert '" + path + "[0]' -depth 8 rgba:'" + raw + "'"), 0);
    std::string bytes = TestKit::readFile(raw);
    p.pixels.assign(bytes.begin(), bytes.end());
    return p;
}

// A picture with gradients, hard edges and partial transparency.
std::string makeSource()
{
    std::string path = TestKit::tempDir() + "/source.png";
    int rc = TestKit::runCommand("convert -size 37x23 gradient:red-blue \\( -size 37x23 gradient:white-black -rotate 90 "
                                 "-resize 37x23! \\) -compose CopyOpacity -composite -fill '#20c040' "
                                 "-draw 'rectangle 3,3 12,9' '" + path + "'");
    EXPECT_EQ(rc, 0);
    return path;
}

int maxDifference(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return worst;
}

class Imaging : public ::testing::Test {
protected:
    void SetUp() override { Platform::Ui::initializeApplication(); }
};

} // namespace

TEST_F(Imaging, DecodesLikeImageMagick)
{
    const std::string source = makeSource();
    const std::string dir = TestKit::tempDir();
    struct Case {
        const char* name;
        std::string command;
        int tolerance;
    } cases[] = {
        {"bmp24.bmp", "-background '#808080' -flatten -type TrueColor BMP3:", 0},
        {"bmp32.bmp", "-define bmp:format=bmp4 -alpha on BMP:", 0},
        {"alpha.png", "PNG32:", 0},
        {"gray.png", "-colorspace Gray -alpha off PNG8:", 0},
        {"progressive.jpg", "-background white -flatten -interlace Plane -quality 85 JPEG:", 3},
        {"plain.gif", "GIF:", 0},
        {"opaque.tif", "-background '#808080' -flatten -alpha off -depth 8 -compress Zip TIFF:", 0},
        {"interlaced.gif", "-interlace GIF GIF:", 0},
        // WebP data known by its content under the names of other formats.
        {"webp_alpha.png", "-define webp:lossless=true -define webp:exact=true WEBP:", 0},
        {"webp_opaque.jpg", "-background '#808080' -flatten -define webp:lossless=true WEBP:", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/" + c.name;
        ASSERT_EQ(TestKit::runCommand("convert '" + source + "' " + c.command + "'" + path + "'"), 0);
        Picture ours;
        ASSERT_TRUE(decodeInto(path, PixelLayout::Rgba, ours));
        Picture theirs = magickRgba(path);
        EXPECT_LE(maxDifference(ours, theirs), c.tolerance);
    }
}

// Valid files whose headers decoders meet less often: BMPs of every header
// version (the 52 and 56-byte ones made from ImageMagick's 124-byte one) and
// of every bit depth ImageMagick writes, stored bottom-up and, where the
// format allows it, top-down (a negative height, as most programs write them
// row by row); PNGs of 1 and 16 bits, interlaced, with a transparent palette
// entry; TIFFs big-endian, tiled, by planes, of 1 and 16 bits; JPEGs in grey
// and without chroma subsampling. Each reads its size from its header and
// decodes as ImageMagick decodes the file it was made as.
TEST_F(Imaging, ValidFilesOfEveryHeaderKindDecodeLikeImageMagick)
{
    const std::string source = makeSource(); // 37 x 23, translucent
    const std::string dir = TestKit::tempDir();
    const std::string square = dir + "/square.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 64x64 gradient:'#ff2800'-'#005aff' -fill '#14c83c' "
                                  "-draw 'rectangle 10,10 30,50' PNG24:'" + square + "'"),
              0);
    const std::string opaque = "-background '#808080' -flatten -alpha off ";
    enum Forms { Plain = 0, TopDown = 1, Headers = 2 }; // BMP forms of the same picture, beside the file
    struct Case {
        const char* name;
        std::string command; // from the source picture
        int forms;
        int tolerance;
        const std::string* from = nullptr; // another source picture
    } cases[] = {
        {"os2.bmp", opaque + "BMP2:", Plain, 0},
        {"bits1.bmp", opaque + "-monochrome BMP3:", TopDown, 0},
        {"bits4.bmp", opaque + "-colors 16 -compress none BMP3:", TopDown, 0},
        {"bits8.bmp", opaque + "-type palette -compress none BMP3:", TopDown, 0},
        {"rle8.bmp", opaque + "-type palette -compress RLE BMP3:", Plain, 0},
        {"bits24.bmp", opaque + "-type TrueColor BMP3:", TopDown, 0},
        // Rows of 32 bits without masks hold no alpha: opaque pictures.
        {"bits32.bmp", opaque + "-alpha on -define bmp3:alpha=true BMP3:", TopDown, 0},
        // 16-bit pixels widen to the full range: a 5-bit 31 is 255.
        {"rgb565.bmp", opaque + "-define bmp:subtype=RGB565 BMP:", TopDown | Headers, 1},
        {"rgb555.bmp", opaque + "-define bmp:subtype=RGB555 BMP:", TopDown | Headers, 1},
        {"v5_24.bmp", opaque + "-type TrueColor BMP:", TopDown, 0},
        // The 52-byte header has no alpha mask: opaque pictures.
        {"v5_32.bmp", opaque + "-alpha on BMP:", TopDown | Headers, 0},
        {"v5_alpha.bmp", "-alpha on BMP:", TopDown, 0},
        {"square.bmp", "-type TrueColor BMP3:", TopDown, 0, &square},
        {"bits1.png", opaque + "-monochrome PNG:", Plain, 0},
        {"deep.png", "-depth 16 PNG64:", Plain, 1},
        {"grey16.png", opaque + "-colorspace Gray -depth 16 PNG:", Plain, 1},
        {"interlaced.png", "-interlace PNG PNG32:", Plain, 0},
        {"palette_alpha.png", "-channel A -threshold 50% +channel PNG8:", Plain, 0},
        {"msb.tif", opaque + "-depth 8 -endian MSB TIFF:", Plain, 0},
        {"tiled.tif", opaque + "-depth 8 -define tiff:tile-geometry=16x16 TIFF:", Plain, 0},
        {"planes.tif", opaque + "-depth 8 -interlace plane TIFF:", Plain, 0},
        {"bits1.tif", opaque + "-monochrome TIFF:", Plain, 0},
        {"deep.tif", opaque + "-depth 16 TIFF:", Plain, 1},
        {"grey.jpg", opaque + "-colorspace Gray -quality 90 JPEG:", Plain, 3},
        {"full_chroma.jpg", opaque + "-sampling-factor 1x1 -quality 90 JPEG:", Plain, 3},
    };
    auto variant = [&](const std::string& path, const std::string& form) {
        std::string made = path + "." + form;
        std::replace(made.begin(), made.end(), '=', '_');
        EXPECT_EQ(TestKit::runCommand("python3 '" VELMORA_SOURCE_DIR "/tests/platform/bmp_variant.py' '" + path +
                                      "' '" + made + "' " + form),
                  0)
            << made;
        return made;
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(TestKit::runCommand("convert '" + (c.from ? *c.from : source) + "' " + c.command + "'" + path + "'"),
                  0)
            << c.name;
        const Picture theirs = magickRgba(path);
        std::vector<std::string> files{path};
        if (c.forms & TopDown)
            files.push_back(variant(path, "top-down"));
        if (c.forms & Headers)
            for (const char* form : {"header=52", "header=56"}) {
                files.push_back(variant(path, form));
                files.push_back(variant(files.back(), "top-down"));
            }
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            int width = 0, height = 0;
            const Result header = readHeaderFile(file, width, height, 16384);
            EXPECT_TRUE(header) << describe(header);
            EXPECT_EQ(width, theirs.width);
            EXPECT_EQ(height, theirs.height);
            Picture ours;
            const Result decoded = decodeInto(file, PixelLayout::Rgba, ours);
            ASSERT_TRUE(decoded) << describe(decoded);
            EXPECT_LE(maxDifference(ours, theirs), c.tolerance);
        }
    }
}

// Pictures of 16 bits a channel decoded into rows with room for 8 bytes a
// pixel (a device picture's, which the program's largest pictures decode
// into) are narrowed where they lie: each layout equals the decode into rows
// of 4 bytes a pixel, and a large one takes no second picture's memory.
TEST_F(Imaging, SixteenBitPicturesNarrowWhereTheyLieInRowsWithRoomForThem)
{
    const std::string source = makeSource();
    const std::string dir = TestKit::tempDir();
    struct Case {
        const char* name;
        const char* command;
    } cases[] = {
        {"rgb16.png", "-background '#808080' -flatten -depth 16 PNG48:"},
        {"rgba16.png", "-depth 16 PNG64:"},
        {"rgba16.tif", "-depth 16 -compress Zip TIFF:"}, // premultiplied by its decoder
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(TestKit::runCommand("convert '" + source + "' " + c.command + "'" + path + "'"), 0) << c.name;
        for (PixelLayout layout : {PixelLayout::Rgba, PixelLayout::Bgra, PixelLayout::BgraPremultiplied}) {
            SCOPED_TRACE(std::string(c.name) + " layout " + std::to_string(int(layout)));
            Picture narrow;
            ASSERT_TRUE(decodeInto(path, layout, narrow));
            std::vector<uint8_t> wide;
            size_t stride = 0;
            const Result r = decodeFile(
                path, layout,
                [&](int w, int h, size_t& s) {
                    stride = s = size_t(w) * 8 + 32;
                    wide.assign(stride * size_t(h), 0xA5);
                    return wide.data();
                },
                16384);
            ASSERT_TRUE(r) << describe(r);
            Picture inPlace{narrow.width, narrow.height, {}};
            for (int y = 0; y < narrow.height; ++y)
                inPlace.pixels.insert(inPlace.pixels.end(), wide.begin() + long(stride * size_t(y)),
                                      wide.begin() + long(stride * size_t(y) + size_t(narrow.width) * 4));
            EXPECT_LE(maxDifference(inPlace, narrow), 1);
        }
    }

    // 4000 x 4000 of 16 bits: rows of 128 MB, and no picture of the decoder's own beside them.
    const std::string large = dir + "/large16.png";
    ASSERT_EQ(TestKit::runCommand("python3 '" VELMORA_SOURCE_DIR "/tests/effects/objects/one_colour_png.py' '" + large +
                                  "' 4000 4000 20208080c0c0"),
              0);
    const long before = TestKit::peakResidentKilobytes();
    std::vector<uint8_t> rows;
    const Result r = decodeFile(
        large, PixelLayout::Rgba,
        [&](int w, int h, size_t& stride) {
            stride = size_t(w) * 8;
            rows.assign(stride * size_t(h), 0);
            return rows.data();
        },
        16384);
    ASSERT_TRUE(r) << describe(r);
    EXPECT_EQ(rows[0], 0x20);
    EXPECT_EQ(rows[1], 0x80);
    EXPECT_EQ(rows[2], 0xc0);
    EXPECT_EQ(rows[3], 0xff);
    if (TestKit::ResidentMemoryIsTheProgramsOwn) {
        EXPECT_LT(TestKit::peakResidentKilobytes() - before, 128000 * 5 / 4) << "kilobytes beyond the rows' 128000";
    }
}

TEST_F(Imaging, TiffWithAlphaDecodesPremultipliedLikeImageMagick)
{
    // The toolkit's reader premultiplies a TIFF's unassociated alpha, which
    // loses the colour under transparent pixels: compare the colours as the
    // program uses them, premultiplied (ImageMagick's rounded here).
    const std::string source = makeSource();
    struct Case {
        const char* name;
        const char* options;
        int tolerance;
    } cases[] = {
        {"alpha.tif", "-depth 8 -compress LZW", 1},
        {"deep.tif", "-depth 16 -compress Zip", 1}, // 16 bits a channel, rounded to 8 by each decoder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TestKit::tempDir() + "/" + c.name;
        ASSERT_EQ(TestKit::runCommand("convert '" + source + "' " + c.options + " TIFF:'" + path + "'"), 0);
        Picture ours;
        ASSERT_TRUE(decodeInto(path, PixelLayout::BgraPremultiplied, ours));
        Picture theirs = magickRgba(path);
        for (size_t i = 0; i + 3 < theirs.pixels.size(); i += 4) {
            const int a = theirs.pixels[i + 3];
            uint8_t premultiplied[4] = {};
            for (int k = 0; k < 3; ++k) // BGRA from RGBA
                premultiplied[2 - k] = static_cast<uint8_t>((theirs.pixels[i + k] * a + 127) / 255);
            premultiplied[3] = static_cast<uint8_t>(a);
            std::copy(premultiplied, premultiplied + 4, theirs.pixels.begin() + static_cast<long>(i));
        }
        EXPECT_LE(maxDifference(ours, theirs), c.tolerance);
    }
}

TEST_F(Imaging, GreyPngGivesEqualChannelsAndOpaqueAlpha)
{
    std::string path = TestKit::tempDir() + "/grey.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 16x4 gradient:black-white -colorspace Gray -depth 8 PNG8:'" + path + "'"), 0);
    Picture p;
    ASSERT_TRUE(decodeInto(path, PixelLayout::Rgba, p));
    for (size_t i = 0; i < p.pixels.size(); i += 4) {
        EXPECT_EQ(p.pixels[i], p.pixels[i + 1]);
        EXPECT_EQ(p.pixels[i], p.pixels[i + 2]);
        EXPECT_EQ(p.pixels[i + 3], 255);
    }
}

TEST_F(Imaging, AnimatedGifGivesItsFirstFrame)
{
    std::string path = TestKit::tempDir() + "/anim.gif";
    ASSERT_EQ(TestKit::runCommand("convert -size 8x8 xc:red xc:lime xc:blue -loop 0 '" + path + "'"), 0);
    Picture p;
    ASSERT_TRUE(decodeInto(path, PixelLayout::Rgba, p));
    ASSERT_EQ(p.width, 8);
    EXPECT_EQ(p.pixels[0], 255);
    EXPECT_EQ(p.pixels[1], 0);
    EXPECT_EQ(p.pixels[2], 0);
}

TEST_F(Imaging, LargePhotosDecode)
{
    // 6000 x 6000 red pixels: 144 MB decoded, more than the toolkit allows by
    // default; decoded into the caller's memory, with no second picture.
    const std::string path = TestKit::tempDir() + "/large.png";
    ASSERT_EQ(TestKit::runCommand("python3 -c \"import zlib, struct\n"
                                  "w = h = 6000\n"
                                  "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + "
                                  "struct.pack('>I', zlib.crc32(t + d))\n"
                                  "data = zlib.compress((b'\\0' + b'\\xff\\0\\0' * w) * h, 1)\n"
                                  "open('" + path + "', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', "
                                  "struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) + chunk(b'IDAT', data) + "
                                  "chunk(b'IEND', b''))\""),
              0);
    // The same size as a GIF: a frame of 8 x 8 on a screen of 6000 x 6000.
    const std::string gif = TestKit::tempDir() + "/large.gif";
    ASSERT_EQ(TestKit::runCommand("convert -size 8x8 xc:red -set page 6000x6000+0+0 '" + gif + "'"), 0);
    for (const std::string& file : {path, gif}) {
        SCOPED_TRACE(file);
        const long before = TestKit::peakResidentKilobytes();
        Picture p;
        ASSERT_TRUE(decodeInto(file, PixelLayout::Rgba, p));
        ASSERT_EQ(p.width, 6000);
        ASSERT_EQ(p.height, 6000);
        const uint8_t* last = &p.pixels[p.pixels.size() - 4];
        EXPECT_EQ(last[0], 255);
        EXPECT_EQ(last[1], 0);
        EXPECT_EQ(last[3], 255);
        if (TestKit::ResidentMemoryIsTheProgramsOwn) {
            EXPECT_LT(TestKit::peakResidentKilobytes() - before, 144000 * 5 / 4)
                << "kilobytes beyond the picture's 144000";
        }
    }
}

TEST_F(Imaging, TallPicturesConvertBandByBandLikeImageMagick)
{
    // Rows that differ, over more than one band of converted rows.
    const std::string dir = TestKit::tempDir();
    const std::string source = dir + "/tall.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 300x1200 gradient:red-blue -fill '#20c040' "
                                  "-draw 'rectangle 10,800 200,1000' PNG24:'" + source + "'"),
              0);
    for (const char* format : {"PNG24:", "PNG8:", "GIF:"}) {
        SCOPED_TRACE(format);
        const std::string path = dir + "/tall_converted";
        ASSERT_EQ(TestKit::runCommand("convert '" + source + "' " + format + "'" + path + "'"), 0);
        Picture ours;
        ASSERT_TRUE(decodeInto(path, PixelLayout::Rgba, ours));
        EXPECT_EQ(maxDifference(ours, magickRgba(path)), 0);
    }
}

TEST_F(Imaging, PicturesWiderOrHigherThanTheLimitAreRefusedBeforeTheyAreDecoded)
{
    const std::string source = makeSource(); // 37 x 23
    const std::string dir = TestKit::tempDir();
    struct Case {
        const char* name;
        const char* options;
        int maxSide;
        bool decoded;
    } cases[] = {
        {"wide.png", "", 37, true},         {"wide_over.png", "", 36, false},
        {"high.png", "-rotate 90", 37, true}, {"high_over.png", "-rotate 90", 36, false},
        {"wide_over.jpg", "", 36, false},   {"wide_over.bmp", "", 36, false},
        {"wide_over.gif", "", 36, false},   {"wide_over.tif", "", 36, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(TestKit::runCommand("convert '" + source + "' " + c.options + " '" + path + "'"), 0);
        bool allocated = false;
        std::vector<uint8_t> pixels;
        const Result result = decodeFile(
            path, PixelLayout::Rgba,
            [&](int w, int h, size_t& stride) {
                allocated = true;
                pixels.assign(size_t(w) * h * 4, 0);
                stride = size_t(w) * 4;
                return pixels.data();
            },
            c.maxSide);
        EXPECT_EQ(bool(result), c.decoded) << describe(result);
        EXPECT_EQ(allocated, c.decoded);
        if (!c.decoded) {
            EXPECT_EQ(result.step, Step::Size);
            EXPECT_EQ(describe(result), std::string("the picture is too large: ") +
                                            (c.options[0] ? "23 x 37" : "37 x 23") + " pixels, more than 36 a side");
        }
    }

    // A GIF frame of 37 x 23 on a logical screen of 40000 x 40000: the GIF
    // decoder makes the screen the picture's size, though the size it reports
    // beforehand is the frame's.
    const std::string screen = dir + "/screen.gif";
    ASSERT_EQ(TestKit::runCommand("convert '" + source + "' -set page 40000x40000+0+0 '" + screen + "'"), 0);
    Picture p;
    const Result onScreen = decodeInto(screen, PixelLayout::Rgba, p, 100);
    EXPECT_EQ(onScreen.step, Step::Size);
    EXPECT_EQ(describe(onScreen), "the picture is too large: 40000 x 40000 pixels, more than 100 a side");
}

TEST_F(Imaging, PremultipliedLayoutMultipliesByAlpha)
{
    std::string path = TestKit::tempDir() + "/half.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 2x2 'xc:rgba(200,100,50,0.5)' PNG32:'" + path + "'"), 0);
    Picture p;
    ASSERT_TRUE(decodeInto(path, PixelLayout::BgraPremultiplied, p));
    const int alpha = p.pixels[3];
    EXPECT_NEAR(alpha, 128, 1);
    EXPECT_NEAR(p.pixels[2], 200 * alpha / 255, 1); // red, third byte
    EXPECT_NEAR(p.pixels[0], 50 * alpha / 255, 1);  // blue, first byte
}

TEST_F(Imaging, FailuresNameTheirStep)
{
    Picture p;
    Result missing = decodeInto(TestKit::tempDir() + "/nothing.png", PixelLayout::Rgba, p);
    EXPECT_EQ(missing.step, Step::Open);
    EXPECT_EQ(missing.error, ENOENT);

    std::string junk = TestKit::tempDir() + "/junk.png";
    TestKit::writeFile(junk, "this is not a picture at all");
    EXPECT_EQ(decodeInto(junk, PixelLayout::Rgba, p).step, Step::Format);
    // Pictures in formats other than BMP, PNG, JPEG, GIF and TIFF are not read.
    std::string animation = TestKit::tempDir() + "/moving.mng";
    ASSERT_EQ(TestKit::runCommand("convert -size 8x8 xc:red '" + animation + "'"), 0);
    EXPECT_EQ(decodeInto(animation, PixelLayout::Rgba, p).step, Step::Format);

    std::string truncated = TestKit::tempDir() + "/cut.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 64x64 plasma:fractal PNG24:'" + truncated + ".full'"), 0);
    std::string bytes = TestKit::readFile(truncated + ".full");
    TestKit::writeFile(truncated, bytes.substr(0, bytes.size() / 3));
    Result cut = decodeInto(truncated, PixelLayout::Rgba, p);
    EXPECT_FALSE(cut);
    // A BMP cut short: its decoder would leave the missing rows as memory held them.
    std::string cutBmp = TestKit::tempDir() + "/cut.bmp";
    ASSERT_EQ(TestKit::runCommand("convert '" + truncated + ".full' BMP3:'" + cutBmp + ".full'"), 0);
    bytes = TestKit::readFile(cutBmp + ".full");
    TestKit::writeFile(cutBmp, bytes.substr(0, bytes.size() / 3));
    EXPECT_EQ(describe(decodeInto(cutBmp, PixelLayout::Bgrx, p)),
              "the picture data is damaged or cut short: the rows are fewer than the header declares");
    ASSERT_TRUE(decodeInto(cutBmp + ".full", PixelLayout::Bgrx, p));

    // A chunk after the picture data that claims a gigabyte: the decoder
    // would take that memory before finding the data missing.
    std::string claiming = TestKit::tempDir() + "/claiming.png";
    std::string whole = TestKit::readFile(truncated + ".full");
    whole.insert(whole.size() - 12, std::string("\x3f\xff\xff\xff" "tEXt" "key\0value", 17));
    TestKit::writeFile(claiming, whole);
    Result claimed = decodeInto(claiming, PixelLayout::Rgba, p);
    EXPECT_EQ(claimed.step, Step::Decode);
    EXPECT_EQ(describe(claimed), "the picture data is damaged or cut short: a chunk is longer than the data left");
}

TEST_F(Imaging, EncodesReadBackInImageMagick)
{
    // A 5x3 premultiplied BGRA picture with an odd stride.
    const int w = 5, h = 3, stride = 24;
    std::vector<uint8_t> pixels(stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &pixels[y * stride + x * 4];
            uint8_t a = static_cast<uint8_t>(x == 4 ? 0 : 255 - y * 60);
            p[0] = static_cast<uint8_t>(x * 40 * a / 255);
            p[1] = static_cast<uint8_t>(y * 100 * a / 255);
            p[2] = static_cast<uint8_t>(a);
            p[3] = a;
        }
    std::string png = TestKit::tempDir() + "/ours.png";
    ASSERT_TRUE(encodeFile(png, Container::Png, pixels.data(), w, h, stride, PixelLayout::BgraPremultiplied, -1));
    std::string info;
    ASSERT_EQ(TestKit::runCommand("identify -format '%m %w %h %[channels]' '" + png + "'", &info), 0);
    EXPECT_EQ(info.substr(0, 8), "PNG 5 3 ");
    EXPECT_NE(info.find("a"), std::string::npos) << info; // alpha channel kept
    Picture back = magickRgba(png);
    ASSERT_EQ(back.pixels.size(), size_t(w * h * 4));
    // Row 1, column 2: straight colour (255, 100, 80) at alpha 195.
    const uint8_t* px = &back.pixels[(1 * w + 2) * 4];
    EXPECT_NEAR(px[0], 255, 1);
    EXPECT_NEAR(px[1], 100, 2);
    EXPECT_NEAR(px[2], 80, 2);
    EXPECT_EQ(px[3], 195);

    std::string jpg = TestKit::tempDir() + "/ours.jpg";
    ASSERT_TRUE(encodeFile(jpg, Container::Jpeg, pixels.data(), w, h, stride, PixelLayout::Bgrx, 0.95f));
    ASSERT_EQ(TestKit::runCommand("identify -format '%m %w %h %[colorspace]' '" + jpg + "'", &info), 0);
    EXPECT_EQ(info, "JPEG 5 3 sRGB");
    // Both carry 72 dots per inch.
    for (const std::string& file : {png, jpg}) {
        ASSERT_EQ(TestKit::runCommand("identify -units PixelsPerInch -format '%[fx:round(resolution.x)] "
                                      "%[fx:round(resolution.y)]' '" + file + "'", &info), 0);
        EXPECT_EQ(info, "72 72") << file;
    }
    EXPECT_EQ(encodedLayout(Container::Jpeg, PixelLayout::BgraPremultiplied), PixelLayout::Bgr24);
    EXPECT_EQ(encodedLayout(Container::Png, PixelLayout::Bgrx), PixelLayout::Bgr24);
}

TEST_F(Imaging, FailedEncodeLeavesNoFile)
{
    uint8_t pixel[4] = {1, 2, 3, 255};
    std::string inMissingFolder = TestKit::tempDir() + "/no/such/folder/x.png";
    Result r = encodeFile(inMissingFolder, Container::Png, pixel, 1, 1, 4, PixelLayout::Bgra, -1);
    EXPECT_EQ(r.step, Step::Open);
    EXPECT_EQ(r.error, ENOENT);

    // Past the open: a stride too small for the width fails and removes the begun file.
    std::string begun = TestKit::tempDir() + "/begun.png";
    r = encodeFile(begun, Container::Png, pixel, 4, 1, 4, PixelLayout::Bgra, -1);
    EXPECT_EQ(r.step, Step::Convert);
    const std::vector<std::string> files = TestKit::listFolder(TestKit::tempDir());
    EXPECT_EQ(std::find(files.begin(), files.end(), "begun.png"), files.end());
}

// The first frame of a GIF on its logical screen, as ImageMagick composes
// it, compared premultiplied (the colour under a transparent pixel is no
// picture's): frames smaller than the screen at an offset, opaque (the rest
// in the background colour) or transparent (the rest transparent), a frame
// reaching past the screen, interlaced rows, and the first of several frames.
TEST_F(Imaging, GifFramesOnTheirScreenDecodeLikeImageMagick)
{
    const std::string source = makeSource(); // 37 x 23, partly transparent
    const std::string dir = TestKit::tempDir();
    struct Case {
        const char* name;
        std::string command;
    } cases[] = {
        {"offset_opaque.gif", "convert '" + source + "' -background '#3060a0' -flatten -set page 50x40+5+9"},
        {"offset_transparent.gif", "convert '" + source + "' -set page 50x40+9+5"},
        {"past_the_screen.gif", "convert '" + source + "' -background white -flatten -set page 30x20+4+3"},
        {"interlaced_offset.gif", "convert '" + source + "' -interlace GIF -set page 41x30+2+5"},
        {"two_frames.gif", "convert '" + source + "' \\( -size 37x23 xc:lime \\) -set page 40x30+1+2 -loop 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(TestKit::runCommand(c.command + " '" + path + "'"), 0);
        Picture ours;
        ASSERT_TRUE(decodeInto(path, PixelLayout::BgraPremultiplied, ours));
        Picture theirs;
        std::string size;
        ASSERT_EQ(TestKit::runCommand("identify -format '%W %H' '" + path + "[0]'", &size), 0);
        ASSERT_EQ(std::sscanf(size.c_str(), "%d %d", &theirs.width, &theirs.height), 2);
        const std::string raw = path + ".rgba";
        ASSERT_EQ(TestKit::runCommand("convert '" + path + "[0]' -coalesce -depth 8 rgba:'" + raw + "'"), 0);
        const std::string bytes = TestKit::readFile(raw);
        ASSERT_EQ(bytes.size(), size_t(theirs.width) * theirs.height * 4);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            const int a = uint8_t(bytes[i + 3]);
            for (int k = 0; k < 3; ++k) // premultiplied BGRA from straight RGBA
                theirs.pixels.push_back(0);
            theirs.pixels.push_back(uint8_t(a));
            for (int k = 0; k < 3; ++k)
                theirs.pixels[theirs.pixels.size() - 2 - k] = uint8_t((uint8_t(bytes[i + k]) * a + 127) / 255);
        }
        EXPECT_EQ(maxDifference(ours, theirs), 0);
    }
}

// What a header declares is what is decoded, and what a decode refuses from
// the header the header read refuses alike, without decoding: the size of
// each format (a GIF's logical screen, WebP under another name), pictures
// above the limit, data no decoder reads, files that are not there.
TEST_F(Imaging, HeadersDeclareWhatIsDecoded)
{
    const std::string source = makeSource(); // 37 x 23
    const std::string dir = TestKit::tempDir();
    struct Case {
        const char* name;
        const char* options;
        const char* format; // written in, whatever the name
        int width, height;
    } cases[] = {
        {"a.png", "", "", 37, 23},
        {"a.jpg", "-background white -flatten", "", 37, 23},
        {"a.bmp", "", "", 37, 23},
        {"a.tif", "", "", 37, 23},
        {"screen.gif", "-set page 60x50+3+4", "", 60, 50},
        {"webp.png", "-define webp:lossless=true", "WEBP:", 37, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_EQ(TestKit::runCommand("convert '" + source + "' " + c.options + " '" + c.format + path + "'"), 0);
        int width = 0, height = 0;
        ASSERT_TRUE(readHeaderFile(path, width, height, 100));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        Picture decoded;
        ASSERT_TRUE(decodeInto(path, PixelLayout::Rgba, decoded));
        EXPECT_EQ(decoded.width, width);
        EXPECT_EQ(decoded.height, height);
        const Result over = readHeaderFile(path, width, height, c.width - 1);
        EXPECT_EQ(over.step, Step::Size);
        EXPECT_EQ(describe(over), "the picture is too large: " + std::to_string(c.width) + " x " +
                                      std::to_string(c.height) + " pixels, more than " + std::to_string(c.width - 1) +
                                      " a side");
        const std::string bytes = TestKit::readFile(path);
        ASSERT_TRUE(readHeaderMemory(bytes.data(), bytes.size(), width, height, 100));
        EXPECT_EQ(width, c.width);
    }
    int width = 0, height = 0;
    const std::string animation = dir + "/moving.mng", text = dir + "/text.png";
    ASSERT_EQ(TestKit::runCommand("convert -size 8x8 xc:red '" + animation + "'"), 0);
    TestKit::writeFile(text, "this is not a picture at all");
    EXPECT_EQ(readHeaderFile(animation, width, height, 100).step, Step::Format);
    EXPECT_EQ(readHeaderFile(text, width, height, 100).step, Step::Format);
    const Result missing = readHeaderFile(dir + "/nothing.png", width, height, 100);
    EXPECT_EQ(missing.step, Step::Open);
    EXPECT_EQ(missing.error, ENOENT);
    // A GIF screen without size is damaged, whatever its frame.
    std::string gif = TestKit::readFile(dir + "/screen.gif");
    gif[6] = gif[7] = 0;
    EXPECT_EQ(describe(readHeaderMemory(gif.data(), gif.size(), width, height, 100)),
              "the picture data is damaged or cut short: the logical screen has no size");
}

// GIF data damaged in the ways its decoder meets: the data of the frame end
// early (the rest keeps the background, as other decoders show it), the file
// ends inside the frame's data, a code names no entry, no frame at all.
TEST_F(Imaging, DamagedGifsAreRefusedOrShownAsFarAsTheyGo)
{
    const std::string path = TestKit::tempDir() + "/whole.gif";
    // Four rows of 8 pixels: red, lime, blue, white; no transparency.
    ASSERT_EQ(TestKit::runCommand("convert -size 8x1 xc:red xc:lime xc:blue xc:white -append +repage '" + path + "'"), 0);
    const std::string whole = TestKit::readFile(path);
    Picture p;
    ASSERT_TRUE(decodeInto(path, PixelLayout::Rgba, p));
    ASSERT_EQ(p.width, 8);
    ASSERT_EQ(p.height, 4);
    // The blocks walked to the first image descriptor: its frame's code size follows it.
    const auto byte = [&](size_t at) { return at < whole.size() ? uint8_t(whole[at]) : 0; };
    size_t descriptorAt = 13 + ((byte(10) & 0x80) ? 3 * (2 << (byte(10) & 7)) : 0);
    while (byte(descriptorAt) == 0x21) {
        descriptorAt += 2;
        while (byte(descriptorAt))
            descriptorAt += 1 + byte(descriptorAt);
        ++descriptorAt;
    }
    ASSERT_EQ(byte(descriptorAt), 0x2C);
    ASSERT_EQ(byte(descriptorAt + 9) & 0x80, 0) << "no local colour table";
    const size_t dataAt = descriptorAt + 10; // the code size, the first sub-block's length, its data
    ASSERT_GT(byte(dataAt + 1), 1);

    auto decodeBytes = [&](const std::string& bytes) {
        return decodeMemory(
            bytes.data(), bytes.size(), PixelLayout::Rgba,
            [&](int w, int h, size_t& stride) {
                p.width = w, p.height = h;
                p.pixels.assign(size_t(w) * h * 4, 0xA5);
                stride = size_t(w) * 4;
                return p.pixels.data();
            },
            100);
    };
    // The data sub-blocks end after their first byte: what follows keeps the
    // background, every pixel set.
    std::string early = whole.substr(0, dataAt + 3) + '\0' + '\x3b';
    early[dataAt + 1] = 1;
    ASSERT_TRUE(decodeBytes(early));
    for (size_t i = 3; i < p.pixels.size(); i += 4)
        EXPECT_EQ(p.pixels[i], 255) << i;
    // Cut inside the frame's data.
    EXPECT_EQ(describe(decodeBytes(whole.substr(0, dataAt + 3))),
              "the picture data is damaged or cut short: the file ends before its picture does");
    // A first code that names no entry (the code size of 8 makes 511 the first code).
    std::string wrong = whole.substr(0, dataAt);
    wrong += std::string("\x08\x02\xff\x01\x00\x3b", 6);
    EXPECT_EQ(describe(decodeBytes(wrong)), "the picture data is damaged or cut short: a code names no entry of the table");
    // The trailer before any frame.
    const std::string noFrame = whole.substr(0, descriptorAt) + '\x3b';
    EXPECT_EQ(describe(decodeBytes(noFrame)), "the picture data is damaged or cut short: the file holds no picture");
}
