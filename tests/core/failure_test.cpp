/*
 * Checks the texts that the exception makers and guardedCall of System produce. Making an
 * exception builds its text, with a [Place] section and often a [Note], and also logs one ERROR
 * line, so a failure is compared twice: through what() and through a TestKit::LogCapture created
 * before the calls it has to see. The last test causes real faults through two helpers and expects
 * guardedCall to turn them into C++ exceptions.
 */
#include "core/failure.h"
#include "core/path_failure.h"
#include "core/text.h"
#include "platform/os/module.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace System;

TEST(Failure, TextsAndLogLines)
{
    TestKit::LogCapture log;
    EXPECT_STREQ(makeException("A::b", "bad thing.", nullptr).what(), "bad thing.\n\n[Place]\nA::b()");
    // A null note drops the [Note] section, while an empty one keeps it with nothing under it. The
    // log lines differ in the same way: no brackets against [].
    EXPECT_STREQ(makeException("A::b", "bad thing.", "").what(), "bad thing.\n\n[Note]\n\n\n[Place]\nA::b()");
    EXPECT_STREQ(makeFormatException("A::b", "failed to open file.", L"%s", L"/x/y.txt").what(),
                 "failed to open file.\n\n[Note]\n/x/y.txt\n\n[Place]\nA::b()");
    EXPECT_STREQ(makeCallException("Platform::Gpu::Device::createTexture", "A::b", "vkCreateImage() returned "
                                   "VK_ERROR_OUT_OF_DEVICE_MEMORY").what(),
                 "Platform::Gpu::Device::createTexture() failed.\n\n[Note]\nvkCreateImage() returned "
                 "VK_ERROR_OUT_OF_DEVICE_MEMORY\n\n[Place]\nA::b()");
    EXPECT_STREQ(makeErrorCodeException("System::File::readBlock", 2).what(),
                 "No such file or directory\n\n[Place]\nSystem::File::readBlock()");
    // makeLastErrorException reads errno, which the calls above may have changed, so it gets a
    // known value first.
    errno = 0;
    EXPECT_STREQ(makeLastErrorException("Call", "A::b").what(), "Call() failed.\n\n[Note]\nSuccess (errno 0)\n\n[Place]\nA::b()");

    const auto lines = log.lines();
    // Six exceptions were made and none was thrown, so the lines come from making them, one for
    // each.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "ERROR|Exception|bad thing. in A::b()");
    EXPECT_EQ(lines[1], "ERROR|Exception|bad thing. in A::b() []");
    EXPECT_EQ(lines[2], "ERROR|Exception|failed to open file. in A::b() [/x/y.txt]");
    EXPECT_EQ(lines[3], "ERROR|Exception|Platform::Gpu::Device::createTexture() failed in A::b() [vkCreateImage() "
                        "returned VK_ERROR_OUT_OF_DEVICE_MEMORY]");
}

TEST(Failure, FailedCallsNameErrnoOrTheLayersReasonAndThePath)
{
    // The last error is errno, reported as this system's: its text and number, and the path worked on.
    errno = EIO;
    EXPECT_STREQ(makeLastErrorException("read", "A::b").what(),
                 "read() failed.\n\n[Note]\nInput/output error (errno 5)\n\n[Place]\nA::b()");
    TestKit::LogCapture log;
    errno = ENOENT;
    EXPECT_STREQ(makeLastErrorException("open", "System::File::open", L"/x/\u65E5.txt").what(),
                 "open() failed.\n\n[Note]\n/x/\xE6\x97\xA5.txt\nNo such file or directory (errno 2)\n\n[Place]\n"
                 "System::File::open()");
    EXPECT_TRUE(log.contains("ERROR|Exception|open() failed in System::File::open() [/x/\xE6\x97\xA5.txt: No such file or "
                             "directory] (errno 2)"));
    EXPECT_STREQ(makeErrorCodeException("A::b", ErrorReadFault).what(), "No data available\n\n[Place]\nA::b()");
    // A layer's own reason for a call on a file: the path first, as for errno; no reason reads "unknown error".
    EXPECT_STREQ(makeCallException("Platform::Imaging::decodeFile", "A::b", "no decoder knows the data", L"/x/a.png")
                     .what(),
                 "Platform::Imaging::decodeFile() failed.\n\n[Note]\n/x/a.png\nno decoder knows the data\n\n[Place]\n"
                 "A::b()");
    EXPECT_TRUE(log.contains("ERROR|Exception|Platform::Imaging::decodeFile() failed in A::b() [/x/a.png: no decoder "
                             "knows the data]"));
    // A null reason still gives a [Note] here, unlike a null note passed to makeException.
    EXPECT_STREQ(makeCallException("f", "A::b", nullptr).what(),
                 "f() failed.\n\n[Note]\nunknown error\n\n[Place]\nA::b()");
}

TEST(Failure, LongTextsAreCutAt1023BetweenCharactersAndNotesAreUtf8)
{
    // Uncut, the text would take 600 + 9 + 1 + 10 + 602 = 1222 bytes: message, [Note] heading,
    // note, [Place] heading, and the place with its parentheses.
    std::string message(600, 'm'), place(600, 'p');
    std::string text = makeException(place.c_str(), message.c_str(), "n").what();
    EXPECT_EQ(text.size(), 1023u);
    std::string note = makeFormatException("A::b", "m", L"%s", L"\u3042\U0001F600").what();
    EXPECT_EQ(note, "m\n\n[Note]\n\xE3\x81\x82\xF0\x9F\x98\x80\n\n[Place]\nA::b()");
    // A note of three-byte characters cut at the limit keeps whole characters only.
    std::string cut = makeFormatException("A::b", "m", L"%s", std::wstring(400, L'\u65E5').c_str()).what();
    // Ten bytes come before the note, so 337 characters end at byte 1021 and one more would end at
    // 1024, past the limit. The lower bound below catches a cut that drops far more than the
    // broken character.
    EXPECT_LE(cut.size(), 1023u);
    EXPECT_GT(cut.size(), 1015u);
    EXPECT_TRUE(isValidUtf8(cut));
}

namespace {
[[gnu::noinline]] void crashAtNull()
{
    using Fn = void (*)();
    // Address 16 lies in the first page, which is normally not mapped, so calling it faults. The
    // volatile pointer makes the compiler load the target at run time instead of reasoning about a
    // constant.
    Fn volatile fn = reinterpret_cast<Fn>(uintptr_t(16));
    fn(); // jumps outside every module
}

// A division by zero in the code of a library the guarded call calls.
void divideByZeroInLibrary()
{
    std::string error;
    // Static, so the library is loaded once. If loading fails, ASSERT_TRUE leaves only this
    // function; guardedCall then returns normally and the test reaches its FAIL().
    static void* library = Platform::Os::loadModule(VELMORA_TEST_FAULT_LIBRARY, error);
    ASSERT_TRUE(library) << error;
    reinterpret_cast<int (*)(int)>(Platform::Os::findSymbol(library, "divideInLibrary"))(0);
}
} // namespace

TEST(Failure, GuardedCallsReportStructuredExceptions)
{
    TestKit::LogCapture log;
    try {
        guardedCall("plugin->open", "Plugin::Input::open", [] { crashAtNull(); }, L"/p/in.vmi2");
        FAIL() << "no report";
    } catch (const std::exception& e) {
        // The address is the target of the jump, 16 = 0x10, and the path passed as the last
        // argument comes back under [Plugin].
        EXPECT_STREQ(e.what(),
                     "plugin->open() structured exception\n\n[Note]\nCode: 0xC0000005\nAddress 0x0000000000000010\n"
                     "Module: unknown\n\n[Place]\nPlugin::Input::open()\n\n[Plugin]\n/p/in.vmi2");
    }
    EXPECT_TRUE(log.contains("ERROR|Exception|plugin->open() structured exception in Plugin::Input::open() "
                             "[Code: 0xC0000005 Address: 0x0000000000000010 Module: unknown Plugin: /p/in.vmi2]"));
    // A fault inside a library the call runs names it.
    try {
        guardedCall("run", "X::y", [] { divideByZeroInLibrary(); });
        FAIL() << "no report";
    } catch (const std::exception& e) {
        std::string text = e.what();
        // The address is not compared, as it depends on where the library was loaded.
        EXPECT_NE(text.find("Code: 0xC0000094"), std::string::npos) << text;
        EXPECT_NE(text.find("Module: test_fault_library.so"), std::string::npos) << text;
    }
    EXPECT_NO_THROW(guardedCall("run", "X::y", [] {}));
}
