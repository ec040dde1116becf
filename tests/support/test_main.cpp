// Entry of every test program: each test process gets its own data folder and
// the offscreen display before anything reads the environment.
#include "core/file_name.h"
#include "core/rule_check.h"
#include "platform/os/rule_records.h"
#include "platform/ui/application.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Each test starts from an empty temporary folder, as it does when ctest runs
// it in a process of its own: settings, logs and files an earlier test of the
// same program wrote there never reach it. The data folder and its standard
// folders, made once when the path variables were first used, are made again.
class FreshFolder : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        std::error_code error;
        const bool dataFolder = std::filesystem::is_directory(TestKit::tempDir() + "/velmora2", error);
        for (const auto& entry : std::filesystem::directory_iterator(TestKit::tempDir(), error))
            std::filesystem::remove_all(entry.path(), error);
        if (dataFolder)
            System::FileName::initializeVariableList();
    }
    // A rule the program found broken of itself while the test ran it fails
    // the test (reported before its result is printed), and so does one that
    // a program the test started found broken in itself.
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        for (const std::string& rule : System::RuleCheck::takeBroken())
            ADD_FAILURE() << "rule broken: " << rule;
        for (const std::string& rule : Platform::Os::RuleRecords::take())
            ADD_FAILURE() << "rule broken in a program the test started: " << rule;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::string& temp = TestKit::tempDir();
    ::setenv("XDG_DATA_HOME", temp.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Platform::Os::RuleRecords::takeHere(temp + ".rules");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolder);
    int result = RUN_ALL_TESTS();
    // A program started by the last test that broke a rule after its end.
    for (const std::string& rule : Platform::Os::RuleRecords::take()) {
        std::fprintf(stderr, "rule broken in a program a test started: %s\n", rule.c_str());
        result = 1;
    }
    std::remove((temp + ".rules").c_str());
    // A toolkit application made by a test ends here, not among the exit handlers.
    Platform::Ui::shutdownApplication();
    if (!std::getenv("VELMORA_KEEP_TEMP"))
        std::system(("rm -rf '" + temp + "'").c_str());
    return result;
}
