// The record of what an object's picture is made from hears of every file a
// reader opens on its thread, whichever reader it is: the file layer, the
// bounded reader of outside text, a whole-file read and the picture decoder.
// A file changed on disk after it was read then tells the picture apart.
#include "core/file.h"
#include "core/file_text.h"
#include "core/object_reads.h"
#include "core/text.h"
#include "platform/imaging/image_codec.h"
#include "platform/os/file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A 1x1 BMP: what each reader below can read whole.
std::string onePixelBmp()
{
    std::string bmp = "BM";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += char(v >> (8 * i) & 0xFF);
    };
    auto put16 = [&](uint16_t v) {
        bmp += char(v & 0xFF);
        bmp += char(v >> 8);
    };
    put32(58), put32(0), put32(54);
    put32(40), put32(1), put32(1), put16(1), put16(24), put32(0), put32(4), put32(0), put32(0), put32(0), put32(0);
    bmp += std::string("\x20\x40\x60\x00", 4);
    return bmp;
}

struct Reader {
    const char* name;
    std::function<void(const std::string& path)> read;
};

const std::vector<Reader>& readers()
{
    static const std::vector<Reader> all = {
        {"the file layer", [](const std::string& path) {
             System::File file;
             file.open(System::utf8ToWide(path).c_str(), System::File::ModeRead);
         }},
        {"the outside-text gate", [](const std::string& path) {
             std::string text;
             System::readFileText(System::utf8ToWide(path), 1 << 20, text);
         }},
        {"a whole-file read", [](const std::string& path) {
             std::string bytes;
             Platform::Os::readWholeFile(path, bytes);
         }},
        {"the picture decoder", [](const std::string& path) {
             std::vector<uint8_t> pixels;
             Platform::Imaging::decodeFile(
                 path, Platform::Imaging::PixelLayout::Rgba,
                 [&](int w, int h, size_t& stride) {
                     stride = size_t(w) * 4;
                     pixels.resize(stride * size_t(h));
                     return pixels.data();
                 },
                 64);
         }},
        {"the picture header reader", [](const std::string& path) {
             int w = 0, h = 0;
             Platform::Imaging::readHeaderFile(path, w, h, 64);
         }},
    };
    return all;
}

// Each reader, inside an object's drawing, tells its record the file it read
// as it was; a rewrite of the file afterwards is seen, and a reader outside
// any drawing (or under a scope of no record) tells nothing.
TEST(ObjectReads, EveryReaderTellsTheRecordTheFileItReadAndItsLaterChangeIsSeen)
{
    int n = 0;
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const std::string path = TestKit::tempDir() + "/read_" + std::to_string(n++) + ".bmp";
        TestKit::writeFile(path, onePixelBmp());

        System::ObjectReads record;
        {
            const System::ObjectReads::Scope drawing(&record);
            reader.read(path);
        }
        ASSERT_EQ(record.files().size(), 1u) << "the reader told the record nothing";
        EXPECT_EQ(record.files().front().path, System::utf8ToWide(path));
        EXPECT_TRUE(record.keepable());
        EXPECT_TRUE(record.filesUnchanged());
        TestKit::writeFile(path, onePixelBmp() + "changed");
        EXPECT_FALSE(record.filesUnchanged()) << "a file rewritten after the read is taken as unchanged";

        System::ObjectReads untouched;
        {
            const System::ObjectReads::Scope drawing(&untouched);
            const System::ObjectReads::Scope none(nullptr);
            reader.read(path);
        }
        reader.read(path);
        EXPECT_TRUE(untouched.files().empty()) << "a read under a scope of no record was told";
    }
}

// A file missing when it is read is told too: its coming is a change.
TEST(ObjectReads, AFileMissingWhenReadIsSeenWhenItComes)
{
    const std::string path = TestKit::tempDir() + "/comes_later.txt";
    std::remove(path.c_str());
    System::ObjectReads record;
    {
        const System::ObjectReads::Scope drawing(&record);
        std::string text;
        EXPECT_EQ(System::readFileText(System::utf8ToWide(path), 1 << 20, text), System::FileTextState::Missing);
    }
    ASSERT_EQ(record.files().size(), 1u);
    EXPECT_TRUE(record.filesUnchanged());
    TestKit::writeFile(path, "now here");
    EXPECT_FALSE(record.filesUnchanged());
}

} // namespace
