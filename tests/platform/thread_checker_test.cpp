// The thread checker's view of the program (built under ThreadSanitizer only,
// scripts/test.sh --tsan): a race in the program's own code is reported
// wherever it runs, the tasks the main loop runs included, and the hand-offs
// that pass through the toolkit's queues, which the checker cannot see, are
// seen: what a thread did before it posted a task is done before the task.
// Each case runs in a process of its own under the project's suppressions.
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

namespace Ui = Platform::Ui;

constexpr int ReportedStatus = 66;

// Plain memory: only the order the program gives keeps it from racing.
int shared = 0;

// The cases, run by the process started below.
void run(const std::string& name)
{
    Ui::initializeApplication();
    // A task posted to the main thread: the worker writes before posting
    // (handed over with the task) or after (a race with the task).
    const bool after = name == "racing";
    std::thread worker([after] {
        if (!after)
            shared = 1;
        Ui::postToMainThread([] {
            shared += 1;
            Ui::quitMainLoop();
        });
        if (after)
            shared = 1;
    });
    Ui::runMainLoop();
    worker.join();
    Ui::shutdownApplication();
    std::exit(0);
}

struct Outcome {
    int status;
    std::string output;
};

Outcome runAlone(const char* name)
{
    Outcome outcome;
    outcome.status = TestKit::runCommand(
        std::string("VELMORA_CHECKED_CASE=") + name + " TSAN_OPTIONS='halt_on_error=1:exitcode=" +
            std::to_string(ReportedStatus) + ":suppressions=" VELMORA_TSAN_SUPPRESSIONS "' '" + TestKit::binDir() +
            "/thread_checker_tests' --gtest_filter=ThreadChecker.SeesTheProgramsRacesUnderTheMainLoopAndItsHandOffs 2>&1",
        &outcome.output);
    return outcome;
}

} // namespace

TEST(ThreadChecker, SeesTheProgramsRacesUnderTheMainLoopAndItsHandOffs)
{
    if (const char* name = std::getenv("VELMORA_CHECKED_CASE"))
        run(name);
    const Outcome posted = runAlone("posted");
    EXPECT_EQ(posted.status, 0) << posted.output;
    const Outcome racing = runAlone("racing");
    EXPECT_EQ(racing.status, ReportedStatus) << racing.output;
    // The race on the worker's write after posting, not on the posting itself.
    EXPECT_NE(racing.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << racing.output;
    EXPECT_NE(racing.output.find("Location is global '(anonymous namespace)::shared'"), std::string::npos)
        << racing.output;
}
