/*
 * Checks File, the bounded text reader, the folder searches and the two growing buffers against
 * real files in TestKit's temp folder. A File opened for writing leaves its target alone until it
 * is destroyed, and replaces it only if nothing went wrong, so the write tests put each File in a
 * scope of its own and read the target after that scope ends. Failures are compared by their full
 * text, which TestKit::errorText takes from the exception. The text reader instead returns a
 * state, from which whyNotRead and notReadText make the words for the user.
 */
#include "core/file.h"
#include "core/file_name.h"
#include "core/file_text.h"
#include "core/text.h"
#include "tests/support/test_support.h"
#include "tests/support/text_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace System;

namespace {
std::wstring wpath(const std::string& p)
{
    return utf8ToWide(p);
}

} // namespace

TEST(File, OpenAndShortTransfersReportAsWorded)
{
    std::string missing = TestKit::tempDir() + "/\xE6\x97\xA5missing.txt";
    File f;
    TestKit::LogCapture log;
    EXPECT_EQ(TestKit::errorText([&] { f.open(wpath(missing).c_str(), File::ModeRead); }),
              "failed to open file.\n\n[Note]\n" + missing + "\n\n[Place]\nSystem::File::open()");
    // The log says what failed on this system: the call, the path and errno's text.
    EXPECT_TRUE(log.contains("ERROR|Exception|open() failed in System::File::open() [" + missing +
                             ": No such file or directory] (errno 2)"));

    std::string path = TestKit::tempDir() + "/data.bin";
    TestKit::writeFile(path, std::string(100, 'a'));
    // The File whose open failed above is used again here, so a failed open must leave it fit for
    // another.
    f.open(wpath(path).c_str(), File::ModeRead);
    // Only 20 of the 100 bytes remain after this, so a block of 100 falls short. readBlock reports
    // that as an error and does not return a smaller count.
    f.seek(80);
    char buffer[100];
    std::string text = TestKit::errorText([&] { f.readBlock(buffer, 100); });
    EXPECT_EQ(text, "No data available\n\n[Place]\nSystem::File::readBlock()");
    f.seek(0);
    EXPECT_NO_THROW(f.readBlock(buffer, 100));
    EXPECT_EQ(f.getSize(), 100u);
}

TEST(File, WriteReplacesTheTargetOnlyWhenComplete)
{
    // A folder of its own, so that the listing at the end shows just what these writes left
    // behind.
    const std::string folder = TestKit::tempDir() + "/replace";
    ::mkdir(folder.c_str(), 0755);
    std::string path = folder + "/settings.ini";
    TestKit::writeFile(path, "[old]\r\n");
    // A writer that fails half way leaves the old file untouched.
    try {
        File f;
        f.open(wpath(path).c_str(), File::ModeWrite);
        f.write("[new", 4);
        // Unwinding destroys f with only "[new" written, and its destructor must not put that in
        // place of the target.
        throw std::runtime_error("disk full");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(TestKit::readFile(path), "[old]\r\n");
    {
        File f;
        f.open(wpath(path).c_str(), File::ModeWrite);
        f.write("[new]\r\n", 7);
    }
    EXPECT_EQ(TestKit::readFile(path), "[new]\r\n");
    // Neither the abandoned write nor the finished one leaves a second file beside the target.
    EXPECT_EQ(TestKit::listFolder(folder), (std::vector<std::string>{"settings.ini"}));
}

// A file of a bounded kind takes writes up to its bound, buffered or not; the
// write past it throws, and the target stays what it was.
TEST(File, AWritePastTheSizeLimitIsRefusedAndTheOldFileStays)
{
    const std::string path = TestKit::tempDir() + "/bounded.txt";
    // 0 is the unbuffered case. With 4, the five-byte writes are larger than the buffer, while the
    // last write of two bytes is small enough to be gathered.
    for (size_t buffer : {size_t(0), size_t(4)}) {
        SCOPED_TRACE("buffer " + std::to_string(buffer));
        TestKit::writeFile(path, "old");
        {
            File f;
            f.open(wpath(path).c_str(), File::ModeWrite);
            f.setWriteBuffer(buffer);
            f.setSizeLimit(10);
            f.write("12345", 5);
            f.write("67890", 5); // at the bound
        }
        EXPECT_EQ(TestKit::readFile(path), "1234567890");
        std::string text;
        {
            File f;
            f.open(wpath(path).c_str(), File::ModeWrite);
            f.setWriteBuffer(buffer);
            f.setSizeLimit(10);
            f.write("12345", 5);
            f.write("6789", 4);
            // 9 + 2 = 11 passes the limit of 10. With the buffer of 4 these two bytes could merely
            // be gathered, so the limit has to be checked at the call and not when bytes reach the
            // file. errorText catches the exception, so f is then destroyed normally and must
            // itself remember that a write failed, or it would replace the target with nine bytes.
            text = TestKit::errorText([&] { f.write("01", 2); });
        }
        EXPECT_TRUE(text.starts_with("file is too large.")) << text;
        EXPECT_EQ(TestKit::readFile(path), "1234567890");
    }
}

TEST(File, BufferedWritesKeepTheirOrderWhateverTheirSize)
{
    // Small writes gather in the buffer; a block as large as the buffer goes
    // out at once, after them; a seek sends what is gathered first.
    std::string path = TestKit::tempDir() + "/buffered.bin";
    const std::string big(64, 'B');
    {
        File f;
        f.open(wpath(path).c_str(), File::ModeWrite);
        f.setWriteBuffer(16);
        f.write("ab", 2);
        // 64 bytes exceed the buffer of 16, so "ab" must go out first and the block right after
        // it. The later block of exactly 16 takes the same path behind "cd".
        f.write(big.data(), int(big.size()));
        f.write("cd", 2);
        f.write(big.data(), 16);
        f.write("e", 1);
        // "e" is still in the buffer at this point. If the seek did not send it first, it would
        // land at offset 1 instead of at the end; sent in time, it stays last and X replaces the
        // "b".
        f.seek(1);
        f.write("X", 1);
    }
    EXPECT_EQ(TestKit::readFile(path), "aX" + big + "cd" + big.substr(0, 16) + "e");
}

// A text the user hands over whole comes through the gate: within a bound
// of characters checked before the read, UTF-8, UTF-16 of either order or the
// ANSI code page, cut at a NUL; what is refused says why.
TEST(File, AHandedTextIsReadWithinItsBoundInAnyEncodingOrRefusedWithAWord)
{
    // A leftover pipe from an earlier run would make mkfifo fail, so it is removed first. Nothing
    // ever writes to the pipe: a reader that opened it in the ordinary blocking way would hang the
    // test, so its kind has to be found out beforehand.
    const std::string pipe = TestKit::tempDir() + "/pipe.txt";
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string large = TestKit::tempDir() + "/large.txt";
    {
        const int fd = ::open(large.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(209) << 20), 0); // sparse: no disk used, and no read of it may happen
        ::close(fd);
    }
    struct Case {
        const char* form;
        std::string bytes; // written to a file when path is empty
        std::string path;
        FileTextState state;
        // Empty for each refused case, and also for the empty file, which counts as read.
        std::wstring text;
        // Null when the text is read. "not a plain file" and "UTF-16" are short keys that the loop
        // below swaps for the full message; the other values are compared as they stand.
        const wchar_t* why;
    } cases[] = {
        {"plain", "plain", "", FileTextState::Read, L"plain", nullptr},
        {"UTF-8", "\xE3\x81\x82\xE3\x81\x84", "", FileTextState::Read, L"\u3042\u3044", nullptr},
        {"CP932", "\x82\xA0\x82\xA2", "", FileTextState::Read, L"\u3042\u3044", nullptr},
        {"UTF-8 with its mark", "\xEF\xBB\xBFhi", "", FileTextState::Read, L"hi", nullptr},
        {"UTF-16 with a mark", TestKit::utf16("a\u3042\r\nb", true), "", FileTextState::Read, L"a\u3042\r\nb", nullptr},
        {"UTF-16 big-endian", std::string("\xFE\xFF\x00h\x00i", 6), "", FileTextState::Read, L"hi", nullptr},
        {"UTF-16 beyond the plane", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "", FileTextState::Read,
         L"\U0001F600", nullptr},
        {"empty", "", "", FileTextState::Read, L"", nullptr},
        {"cut at a NUL", std::string("ab\0cd", 5), "", FileTextState::Read, L"ab", nullptr},
        {"one character past the bound", std::string(17, 'x'), "", FileTextState::TooLarge, L"", L"too long"},
        {"at the bound in four-byte characters", [] {
             // The mark and 16 characters take 3 + 16 * 4 = 67 bytes and must still be read, while
             // 17 letters x take just 17 bytes and are refused. So the bound cannot be a plain
             // byte count: the size check before the read has to allow for the longest encoding,
             // and the characters are counted after it.
             std::string s;
             for (int i = 0; i < 16; ++i)
                 s += "\xF0\x9F\x98\x80";
             return "\xEF\xBB\xBF" + s;
         }(),
         "", FileTextState::Read, std::wstring(16, L'\U0001F600'), nullptr},
        {"damaged UTF-16", TestKit::utf16("ab", true) + "x", "", FileTextState::BadText, L"", L"UTF-16"},
        {"209 MB", "", large, FileTextState::TooLarge, L"", L"too long"},
        {"a pipe", "", pipe, FileTextState::NotReadable, L"", L"not a plain file"},
        {"a device that never ends", "", "/dev/zero", FileTextState::NotReadable, L"", L"not a plain file"},
        {"a folder", "", TestKit::tempDir(), FileTextState::NotReadable, L"", L"not a plain file"},
        {"no file", "", "/nonexistent/file.txt", FileTextState::Missing, L"", L"指定のファイルが存在しません"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        std::string path = c.path;
        if (path.empty()) {
            path = TestKit::tempDir() + "/t" + std::to_string(i++) + ".txt";
            TestKit::writeFile(path, c.bytes);
        }
        // Starts filled, so that a refusal which leaves the old content in place is noticed.
        std::wstring text = L"junk";
        const FileTextState state = readFileWideText(wpath(path), 16, text);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(text, c.text);
        if (state != FileTextState::Read) {
            // The words for a text that is too large come from the caller; the other states have
            // words of their own.
            const std::wstring why = whyNotRead(wpath(path), state, L"too long");
            const std::wstring expected = std::wstring(c.why) == L"not a plain file" ? L"通常のファイルではありません"
                                          : std::wstring(c.why) == L"UTF-16" ? L"UTF-16 の文字列が壊れています"
                                                                              : std::wstring(c.why);
            EXPECT_EQ(why, expected);
            EXPECT_EQ(notReadText(wpath(path), state, L"too long"),
                      L"ファイルの読み込みに失敗しました\n\n" + wpath(path) + L" : " + expected);
        }
    }
}

TEST(File, FindFilesMatchesExtensionsExactlyAndSorts)
{
    std::string dir = TestKit::tempDir() + "/plug";
    File::createDirectory(wpath(dir + "/sub").c_str());
    for (const char* n : {"b.vmi", "a.vmi", "c.vmi2", "d.VMI", "noext"})
        TestKit::writeFile(dir + "/" + n, "x");
    // Files were created with b before a, so the order below comes from sorting. The extension
    // matches in either case, which takes in d.VMI, but as a whole, which leaves out c.vmi2. The
    // second argument is put before each name found; with null the bare name is returned, as for
    // c.vmi2 below.
    auto files = FileName::findFiles(wpath(dir + "/*.vmi"), wpath(dir).c_str());
    std::vector<std::wstring> paths;
    for (auto& f : files)
        paths.push_back(f.path);
    std::wstring w = wpath(dir);
    EXPECT_EQ(paths, (std::vector<std::wstring>{w + L"/a.vmi", w + L"/b.vmi", w + L"/d.VMI"}));
    EXPECT_EQ(files[0].size, 1u);
    // The * after the dot is taken literally and not as a wildcard, so no file matches.
    EXPECT_TRUE(FileName::findFiles(wpath(dir + "/*.*"), nullptr).empty());
    auto bare = FileName::findFiles(wpath(dir + "/*.vmi2"), nullptr);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].path, L"c.vmi2");
    auto folders = FileName::findFolders(wpath(dir + "/*"));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].path, L"sub");
}

TEST(File, AlignedBufferGrowsOnly)
{
    AlignedBuffer b;
    b.allocMemory(200);
    void* first = b.data;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 32, 0u);
    // A smaller request keeps the block and its capacity and lowers only size, so size and not
    // capacity tells how much is in use.
    b.allocMemory(100);
    EXPECT_EQ(b.data, first);
    EXPECT_EQ(b.capacity, 200u);
    EXPECT_EQ(b.size, 100u);
    // Growth goes to exactly the size asked for. The pointer is not compared with first any more,
    // as a larger block may lie elsewhere.
    b.allocMemory(300);
    EXPECT_EQ(b.capacity, 300u);
    EXPECT_EQ(b.size, 300u);
    b.freeMemory();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0u);
}

TEST(File, DataBufferGrowsOnlyAndSetsTheSize)
{
    DataBuffer b;
    // Asking an empty buffer for zero bytes allocates nothing, so data can be null after a
    // successful call.
    b.allocMemory(0);
    EXPECT_EQ(b.data, nullptr);
    b.allocMemory(64);
    void* first = b.data;
    ASSERT_NE(first, nullptr);
    b.allocMemory(10);
    EXPECT_EQ(b.data, first);
    EXPECT_EQ(b.capacity, 64u);
    EXPECT_EQ(b.size, 10u);
    b.allocMemory(65);
    EXPECT_EQ(b.capacity, 65u);
    EXPECT_EQ(b.size, 65u);
    b.freeMemory();
    EXPECT_EQ(b.capacity, 0u);
}

// A file whose name is as long as a folder entry takes, or nearly (ASCII,
// Japanese of three bytes a character), is kept beside itself under a name a
// folder entry takes: its first characters, the time stamp and its extension.
TEST(File, AFileOfTheLongestNameIsKeptUnderANameThatFits)
{
    std::string japanese;
    // 82 characters of three bytes and ".vmp2" make 246 + 5 = 251 bytes, close to the 255 that a
    // folder entry takes on Linux. A time stamp added to the full name would not fit.
    for (int i = 0; i < 82; ++i)
        japanese += "長";
    const std::string folder = TestKit::tempDir() + "/kept_long";
    ASSERT_EQ(TestKit::runCommand("rm -rf '" + folder + "' && mkdir -p '" + folder + "'"), 0);
    // The lengths are 255, 251 and 255 bytes, the third without an extension; the short name
    // checks that nothing is cut without need.
    for (const std::string& name : {std::string(250, 'a') + ".vmp2", japanese + ".vmp2", std::string(255, 'b'),
                                    std::string("short.vmp2")}) {
        SCOPED_TRACE(name.size());
        const std::string path = folder + "/" + name;
        TestKit::writeFile(path, "[project]\r\n");
        const std::wstring kept = File::keepCopy(fromLocalPath(path));
        ASSERT_FALSE(kept.empty()) << "no copy kept";
        // Dropping the folder and its slash relies on the copy lying in the same folder as the
        // original.
        const std::string keptName = toLocalPath(kept).substr(folder.size() + 1);
        EXPECT_LE(keptName.size(), 255u);
        EXPECT_EQ(TestKit::readFile(folder + "/" + keptName), "[project]\r\n");
        const size_t dot = name.rfind('.');
        const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
        // Compares bytes, not characters: 20 bytes of the Japanese name are six characters and two
        // bytes of the seventh, so at least seven must survive. A shorter stem such as "short" is
        // compared over its own five bytes, as the time stamp follows it.
        EXPECT_EQ(keptName.substr(0, std::min<size_t>(stem.size(), 20)), stem.substr(0, 20));
        // A name without a dot has no extension to carry over, and its copy ends in .kept instead.
        EXPECT_TRUE(keptName.ends_with(dot == std::string::npos ? ".kept" : ".vmp2")) << keptName;
        // Whole characters only: no byte of a character cut in two.
        for (const wchar_t c : fromLocalPath(keptName))
            ASSERT_FALSE(c >= 0xDC80 && c <= 0xDCFF) << "a character cut in two";
        std::remove((folder + "/" + keptName).c_str());
    }
}
