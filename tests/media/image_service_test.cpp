// The imaging service's encodes and built-in pictures, checked with ImageMagick.
#include "core/text.h"
#include "media/image_service.h"
#include "platform/draw/resources.h"
#include "platform/ui/application.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <string>
#include <vector>

namespace {
// Acquires the service anew for each test. images() dereferences the published instance, so it may
// be called only after SetUp has run.
class ImageServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::Ui::initializeApplication();
        services.acquire<Media::ImageService>();
    }
    System::ServiceStack services;
    Media::ImageService& images() { return *Media::ImageService::Get(); }
};

} // namespace

TEST_F(ImageServiceTest, EncodersReportTheFormatTheyWrote)
{
    std::vector<uint8_t> pixels(8 * 4 * 4, 0x80); // 8x4, premultiplied grey at half alpha
    const std::wstring png = System::fromLocalPath(TestKit::tempDir() + "/out.png");
    // Goes in as the wanted container and comes back as the pixel format written, so it has to be
    // set again before the next save that names a container.
    Media::ImageFormat container = Media::ImageFormat::ContainerPng;
    images().saveToFile(png.c_str(), pixels.data(), 8, 4, 32, Media::ImageFormat::Pixel32bppPBGRA, container, nullptr,
                        nullptr);
    EXPECT_EQ(container, Media::ImageFormat::Pixel32bppBGRA);
    std::string info;
    // Stops the test if the command fails, since info would then hold nothing worth comparing.
    ASSERT_EQ(TestKit::runCommand("identify -format '%m %w %h %[channels]' '" + TestKit::tempDir() + "/out.png'", &info), 0);
    EXPECT_EQ(info, "PNG 8 4 srgba"); // it carries alpha

    const std::wstring jpg = System::fromLocalPath(TestKit::tempDir() + "/out.jpg");
    container = Media::ImageFormat::ContainerJpeg;
    // Names and values are parallel arrays; a quality of 0.5 comes out as 50 on ImageMagick's
    // scale.
    const wchar_t* names[] = {L"ImageQuality"};
    const float values[] = {0.5f};
    images().saveToFile(jpg.c_str(), pixels.data(), 8, 4, 32, Media::ImageFormat::Pixel32bppBGR, container, names, values);
    EXPECT_EQ(container, Media::ImageFormat::Pixel24bppBGR);
    ASSERT_EQ(TestKit::runCommand("identify -format '%m %Q' '" + TestKit::tempDir() + "/out.jpg'", &info), 0);
    EXPECT_EQ(info, "JPEG 50");
}

TEST_F(ImageServiceTest, FailedSavesNameTheCallAndLeaveNoFile)
{
    uint8_t pixel[4] = {};
    // The folder in between does not exist, so opening the file fails with errno 2, and the
    // message must carry the system's text for it.
    const std::wstring missing = System::fromLocalPath(TestKit::tempDir() + "/absent/x.png");
    Media::ImageFormat container = Media::ImageFormat::ContainerPng;
    std::string text = TestKit::errorText([&] {
        images().saveToFile(missing.c_str(), pixel, 1, 1, 4, Media::ImageFormat::Pixel32bppBGRA, container, nullptr,
                            nullptr);
    });
    EXPECT_EQ(text, "Platform::Imaging::encodeFile() failed.\n\n[Note]\n" + TestKit::tempDir() +
                        "/absent/x.png\nNo such file or directory (errno 2)\n\n[Place]\n"
                        "Media::ImageService::saveToFile()");

    const std::wstring bad = System::fromLocalPath(TestKit::tempDir() + "/bad.png");
    text = TestKit::errorText([&] {
        images().saveToFile(bad.c_str(), pixel, 1, 1, 4, Media::ImageFormat::Pixel24bppBGR, container, nullptr, nullptr);
    });
    // rfind from position 0 can match only at the start, which makes this a prefix check; the text
    // after the note is left open.
    EXPECT_EQ(text.rfind("Platform::Imaging::encodeFile() failed.\n\n[Note]\n" + TestKit::tempDir() +
                             "/bad.png\nno pixel layout for the source format\n",
                         0),
              0u)
        << text;
    // Here the folder exists, so a file created before the pixel format was refused would show up
    // in the listing.
    auto files = TestKit::listFolder(TestKit::tempDir());
    EXPECT_EQ(std::count(files.begin(), files.end(), "bad.png"), 0);
}

TEST_F(ImageServiceTest, BuiltInPicturesDecodePremultiplied)
{
    const std::string path = TestKit::tempDir() + "/icon.png";
    // PNG32 forces four channels, so the half alpha reaches the file whatever ImageMagick would
    // have picked for a plain red picture.
    ASSERT_EQ(TestKit::runCommand("convert -size 3x2 'xc:rgba(255,0,0,0.5)' PNG32:'" + path + "'"), 0);
    static std::string bytes; // lives as long as the program, as built-in data does
    bytes = TestKit::readFile(path);
    // The name "#101" is how the number 101 is written as text, and the overload taking a number
    // finds the picture under it.
    Media::ImageService::registerResource(L"#101", bytes.data(), bytes.size());
    auto bitmap = images().loadFromResource(101, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width(), 3);
    EXPECT_EQ(bitmap->height(), 2);
    // Bytes run blue, green, red, alpha. 255 times 0.5 is 127.5, so either rounding is accepted.
    EXPECT_NEAR(bitmap->bits()[2], 128, 1); // red premultiplied by one half
    EXPECT_NEAR(bitmap->bits()[3], 128, 1);

    std::string text = TestKit::errorText([&] { images().loadFromResource(L"NOTHING", nullptr); });
    EXPECT_EQ(text, "no built-in picture of this name.\n\n[Note]\nNOTHING\n\n[Place]\n"
                    "Media::ImageService::loadFromResource()");
}
