// A rule broken in a program a test started fails that test: the program
// inherits the name of the test program's record file, appends each rule it
// finds broken there, and the test program fails the running test on each
// (tests/support/test_main.cpp). Shown here on test programs three deep: a
// test program runs a test that starts a program breaking the rule.
#include "core/rule_check.h"
#include "platform/os/project_hold.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string self()
{
    return TestKit::binDir() + "/core_tests";
}

// Runs a disabled test of this program in a process of its own, with its
// output; the exit status.
int runTest(const std::string& environment, const std::string& test, std::string& output)
{
    return TestKit::runCommand(environment + " '" + self() + "' --gtest_also_run_disabled_tests --gtest_filter=ChildRules." +
                                   test + " 2>&1",
                               &output);
}

} // namespace

// The started program: it waits with the project held and breaks a rule.
TEST(ChildRules, DISABLED_BreaksTheRule)
{
    Platform::Os::ProjectHold::Mark held;
    Platform::Os::ProjectHold::waitPoint("a wait made in a started program");
    System::RuleCheck::broken("ChildRules", "a rule broken in a started program");
}

TEST(ChildRules, DISABLED_BreaksNothing)
{
    Platform::Os::ProjectHold::waitPoint("a wait made holding nothing");
}

// The tests that start them, with the checks on in what they start; each
// passes on its own.
TEST(ChildRules, DISABLED_StartsAProgramThatBreaksTheRule)
{
    std::string output;
    EXPECT_NE(runTest("VELMORA_CHECK_RULES=1", "DISABLED_BreaksTheRule", output), 0) << output;
}

TEST(ChildRules, DISABLED_StartsAProgramThatBreaksNothing)
{
    std::string output;
    EXPECT_EQ(runTest("VELMORA_CHECK_RULES=1", "DISABLED_BreaksNothing", output), 0) << output;
}

TEST(ChildRules, AProgramThatBreaksTheRuleFailsTheTestThatStartedIt)
{
    struct Case {
        const char* test;
        bool fails;
    };
    for (const Case c : {Case{"DISABLED_StartsAProgramThatBreaksTheRule", true},
                         Case{"DISABLED_StartsAProgramThatBreaksNothing", false}}) {
        SCOPED_TRACE(c.test);
        // A test program of its own, as ctest starts one: not this one's child for the records.
        std::string output;
        const int status = runTest("env -u VELMORA_RULE_RECORDS", c.test, output);
        const bool told = output.find("rule broken in a program the test started: ") != std::string::npos;
        EXPECT_EQ(status != 0, c.fails) << output;
        EXPECT_EQ(told, c.fails) << output;
        if (c.fails) {
            EXPECT_NE(output.find("core_tests: wait with the project held: a wait made in a started program"),
                      std::string::npos)
                << output;
            EXPECT_NE(output.find("core_tests: ChildRules: a rule broken in a started program"), std::string::npos)
                << output;
            EXPECT_NE(output.find(std::string("[  FAILED  ] ChildRules.") + c.test), std::string::npos) << output;
        }
    }
}
