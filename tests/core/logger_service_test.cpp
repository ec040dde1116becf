/*
 * Runs the logger service on settings made for the test and checks both places a message goes, the
 * view lines and the log file. A test fills Config::iniFile, creates the service through a
 * ServiceReference and then logs. The service ends with that reference and writes its settings
 * back to the same ini file. View lines are stored newest first, and the log file appears with the
 * first line meant for it.
 */
#include "core/file_name.h"
#include "core/ini_file.h"
#include "core/logger_service.h"
#include "core/text.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <regex>

using namespace System;

namespace {
std::string logDir()
{
    return toLocalPath(FileName::expand(L"%Log%"));
}

struct LoggerFixture : ::testing::Test {
    // Has to run before the ServiceReference is made, since the service starts from these
    // settings. With no lines given, the defaults hold.
    void configure(const std::string& lines)
    {
        Config::iniFile = std::make_shared<IniFile>();
        Config::iniFile->loadText("[Logger]\n" + lines, L"test", false);
    }
    // Runs after the test body, when its ServiceReference is already gone; until then the service
    // needs the ini file to put its settings back.
    void TearDown() override { Config::iniFile.reset(); }
};
} // namespace

TEST_F(LoggerFixture, DefaultsSendInfoToTheViewAndErrorsToTheFile)
{
    configure("");
    ServiceReference<Logger::LoggerService> logger;
    auto* l = Logger::LoggerService::Get();
    Log::info("Place::info", "hello %d", 1);
    Log::verbose("Place::verbose", "hidden");
    EXPECT_EQ(l->viewLines.size(), 1u);
    EXPECT_TRUE(TestKit::listFolder(logDir()).empty()); // no file without an error line
    Log::error("Place::error", L"broken %s", L"\u3042");
    ASSERT_EQ(l->viewLines.size(), 2u);
    EXPECT_EQ(l->viewLines.front().type, &Log::TypeError);
    auto files = TestKit::listFolder(logDir());
    ASSERT_EQ(files.size(), 1u);
    std::string content = TestKit::readFile(logDir() + "/" + files[0]);
    // regex_match covers the whole content, so this also shows that the info line stayed out of
    // the file.
    std::regex line("\\[\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[ERROR\\] \\[Place::error\\] broken \xE3\x81\x82\n");
    EXPECT_TRUE(std::regex_match(content, line)) << content;
    EXPECT_EQ(l->viewCounter, 3);
}

TEST_F(LoggerFixture, LongAndMultiLineMessages)
{
    configure("MaxViewLine=3\n");
    ServiceReference<Logger::LoggerService> logger;
    auto* l = Logger::LoggerService::Get();
    std::string big(2000, 'x');
    Log::info("P", "%s", big.c_str());
    ASSERT_EQ(l->viewLines.size(), 1u);
    EXPECT_EQ(l->viewLines.front().text.size(), 1023u); // the whole line fits 1024 bytes
    Log::info("P", "first\nsecond");
    // A line break starts a second view line without a prefix. As the newer one it sits in front,
    // and the first half is at index 1.
    EXPECT_EQ(l->viewLines[0].text, "second");
    EXPECT_NE(l->viewLines[1].text.find("] [INFO] [P] first"), std::string::npos);
    for (int i = 0; i < 5; ++i)
        Log::info("P", "n%d", i);
    // The limit of 3 has pushed n0, n1 and the older lines off the back, leaving n4, n3 and n2.
    ASSERT_EQ(l->viewLines.size(), 3u);
    EXPECT_NE(l->viewLines[0].text.find("n4"), std::string::npos);
    EXPECT_NE(l->viewLines[2].text.find("n2"), std::string::npos);

    // In the file a cut line still ends its line: the next one starts on its own.
    Log::error("P", "%s", big.c_str());
    Log::error("P", "after");
    auto files = TestKit::listFolder(logDir());
    ASSERT_EQ(files.size(), 1u);
    std::string content = TestKit::readFile(logDir() + "/" + files[0]);
    size_t end = content.find('\n');
    ASSERT_NE(end, std::string::npos);
    // The text fills indexes 0 to 1022 and the break is at 1023, so the next prefix has to open at
    // 1024.
    EXPECT_EQ(end, 1023u);
    EXPECT_EQ(content.compare(end + 1, 1, "["), 0) << content.substr(end);
    EXPECT_NE(content.find("] [ERROR] [P] after\n"), std::string::npos);
}

TEST_F(LoggerFixture, WideMessagesAndScriptNamesReachTheFileAsUtf8CutBetweenCharacters)
{
    configure("FileLogLevel=1\n");
    ServiceReference<Logger::LoggerService> logger;
    // 2000 three-byte characters: the message is cut below 1023 bytes, then the
    // line below 1024, each before a character the cut would split.
    Log::error("P", L"%s", std::wstring(2000, L'\u65E5').c_str());
    Log::script(L"\u5F71\u4ED8\u304D.obj2", L"\u30C6\u30AD\u30B9\u30C8 %d", 1);
    // 1021 letters and a three-byte character make 1024 bytes. A cut at 1023 would fall inside the
    // character, so all of it has to go.
    Log::info("P", "%s", (std::string(1021, 'x') + "\xE3\x81\x82").c_str());
    auto files = TestKit::listFolder(logDir());
    ASSERT_EQ(files.size(), 1u);
    const std::string content = TestKit::readFile(logDir() + "/" + files[0]);
    EXPECT_TRUE(System::isValidUtf8(content));
    const size_t first = content.find('\n');
    ASSERT_NE(first, std::string::npos);
    // Stepping back to the start of a three-byte character gives up at most two bytes, so a line
    // cut at 1023 keeps 1020 or more.
    EXPECT_GE(first, 1020u);
    EXPECT_NE(content.find("[SCRIPT] [\xE5\xBD\xB1\xE4\xBB\x98\xE3\x81\x8D.obj2] "
                           "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 1\n"),
              std::string::npos)
        << content;
    // The prefix with time, INFO and P takes 28 bytes, which leaves 995 of the letters in 1023,
    // more than the 991 looked for.
    EXPECT_NE(content.find(std::string(1021 - 30, 'x')), std::string::npos);
}

TEST_F(LoggerFixture, PruningKeepsTheNewestOwnFiles)
{
    configure("MaxFileNum=2\n");
    std::string dir = logDir();
    // 2019 is written after 2022, so going by time of writing could keep the older date. The last
    // two names carry no date and must be left alone.
    for (const char* name : {"velmora2_2020-01-01_00-00-00-000.log", "velmora2_2021-01-01_00-00-00-000.log",
                             "velmora2_2022-01-01_00-00-00-000.log", "velmora2_2019-01-01_00-00-00-000.log",
                             "notes.log", "velmora2_backup.log"})
        TestKit::writeFile(dir + "/" + name, "old\n");
    ServiceReference<Logger::LoggerService> logger;
    Log::error("P", "now");
    auto files = TestKit::listFolder(dir);
    // The limit of 2 includes the file now in use, so 2022 and the new one stay. Digits sort
    // before letters, which puts the new file at index 2, ahead of the backup.
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0], "notes.log");
    EXPECT_EQ(files[1], "velmora2_2022-01-01_00-00-00-000.log");
    EXPECT_EQ(files[3], "velmora2_backup.log");
    EXPECT_EQ(toLocalPath(Logger::LoggerService::Get()->logFilePath), dir + "/" + files[2]);
    EXPECT_GT(files[2], files[1]);
}

TEST_F(LoggerFixture, FailuresInsideTheLoggerNeitherThrowNorDeadlock)
{
    configure("");
    // A file where the log folder should be: opening the log file fails, and the
    // failure report's own ERROR line re-enters the logger on the same thread.
    std::string dir = logDir();
    ::rmdir(dir.c_str());
    TestKit::writeFile(dir, "in the way");
    ServiceReference<Logger::LoggerService> logger;
    EXPECT_NO_THROW(Log::error("P", "first"));
    EXPECT_NO_THROW(Log::error("P", "second"));
    auto* l = Logger::LoggerService::Get();
    // Two calls leave two view lines, so the failure reports add none of their own.
    ASSERT_EQ(l->viewLines.size(), 2u);
    EXPECT_NE(l->viewLines.front().text.find("second"), std::string::npos);
    EXPECT_FALSE(l->logFile.isOpen());
}

TEST_F(LoggerFixture, NothingIsLoggedAfterRelease)
{
    configure("FileLogLevel=1\n");
    {
        ServiceReference<Logger::LoggerService> logger;
        Log::info("P", "kept");
    }
    // The inner block has ended the service, so this message has nowhere to go.
    Log::error("P", "dropped");
    auto files = TestKit::listFolder(logDir());
    ASSERT_EQ(files.size(), 1u);
    std::string content = TestKit::readFile(logDir() + "/" + files[0]);
    EXPECT_NE(content.find("kept"), std::string::npos);
    EXPECT_EQ(content.find("dropped"), std::string::npos);
    // The section went back into the main ini file.
    EXPECT_EQ(Config::iniFile->getSection("Logger").findValue("FileLogLevel").text, "1");
    // The test did not set MaxViewLine: 200 is the default, written back with the rest.
    EXPECT_EQ(Config::iniFile->getSection("Logger").findValue("MaxViewLine").text, "200");
}
