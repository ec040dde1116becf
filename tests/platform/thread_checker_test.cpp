// The thread checker's view of the program (built under ThreadSanitizer only,
// scripts/test.sh --tsan): a race in the program's own code is reported
// wherever it runs, the tasks the main loop runs included, and the hand-offs
// that pass through the toolkit's queues, which the checker cannot see, are
// seen: what a thread did before it posted a task is done before the task.
// Each case runs in a process of its own under the project's suppressions.
// An end of the program that leaves its threads as they are passes the
// checker's exit work, which would report each one left unjoined.
#include "platform/imaging/image_codec.h"
#include "platform/os/folder.h"
#include "platform/os/guarded_exit.h"
#include "platform/os/sync.h"
#include "platform/ui/application.h"
#include "platform/ui/main_thread.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

namespace {

namespace Ui = Platform::Ui;

constexpr int ReportedStatus = 66;

// Counts the signals its handler ran for (HoldsASignalBack...).
std::atomic<int> handled{0};
void countSignal(int) { handled.fetch_add(1); }

// A loop the checker does not see, as it sees none of the code of a library
// built without it (a script engine's): it calls nothing and touches nothing
// the checker watches until told to end.
volatile bool spinning = false;
__attribute__((no_sanitize("thread"), noinline)) void spin()
{
    spinning = true;
    while (spinning) {
    }
}
__attribute__((no_sanitize("thread"), noinline)) bool spinnerIn() { return spinning; }
__attribute__((no_sanitize("thread"), noinline)) void endSpin() { spinning = false; }

// Plain memory: only the order the program gives keeps it from racing.
int shared = 0;

// The cases, run by the process started below.
void run(const std::string& name)
{
    // A thread that has ended, never joined, then the process ends with 3:
    // by the program's forced end, or by the C library's _exit.
    if (name == "forced" || name == "library") {
        std::atomic<long> id{0};
        (void)new std::thread([&id] { id = ::gettid(); }); // never joined
        while (!id || std::filesystem::exists("/proc/self/task/" + std::to_string(id.load())))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (name == "forced")
            Platform::Os::endProcessNow(3);
        ::_exit(3);
    }
    // A thread closes a descriptor, then the main thread lists a folder,
    // which takes the same number: nothing orders the two for the checker
    // (the flag is relaxed), as nothing orders a picture's load thread and
    // the main thread's listing at the shut-down.
    if (name == "listing" || name == "opendir") {
        std::atomic<bool> closed{false};
        std::thread loader([&closed] {
            // A file the picture decoder opens and the toolkit closes, a
            // call the checker leaves out (no picture: it stops there).
            Platform::Imaging::decodeFile(
                "/proc/self/cmdline", Platform::Imaging::PixelLayout::Bgra,
                [](int, int, size_t&) -> uint8_t* { return nullptr; }, 16);
            closed.store(true, std::memory_order_relaxed);
        });
        while (!closed.load(std::memory_order_relaxed))
            std::this_thread::yield();
        if (name == "listing") {
            std::vector<Platform::Os::FolderEntry> entries;
            Platform::Os::listFolder("/proc/self", entries);
        } else if (DIR* dir = ::opendir("/proc/self")) {
            ::closedir(dir);
        }
        loader.join();
        std::exit(0);
    }
    // A handle's hand-off: a worker writes, then sets an event the main
    // thread waits for ("handle"), or closes that event before the main
    // thread makes one of the same number and waits for it ("reused"):
    // nothing but the first event orders the two.
    if (name == "handle" || name == "reused") {
        const bool reused = name == "reused";
        const int event = Platform::Os::createEvent();
        std::atomic<bool> done{false};
        std::thread worker([&] {
            shared = 1;
            Platform::Os::setEvent(event);
            if (reused)
                Platform::Os::closeHandle(event);
            done.store(true, std::memory_order_relaxed);
        });
        while (!done.load(std::memory_order_relaxed))
            std::this_thread::yield();
        int waited = event;
        if (reused) {
            waited = Platform::Os::createEvent();
            if (waited != event)
                std::exit(2); // another number: the case shows nothing
            Platform::Os::setEvent(waited);
        }
        Platform::Os::waitHandle(waited, -1);
        shared += 1;
        worker.join();
        std::exit(0);
    }
    // The last release of a failure shared between threads runs the
    // exception's destructor, which races with the main thread's write.
    if (name == "failure") {
        struct Noted : std::runtime_error {
            using std::runtime_error::runtime_error;
            ~Noted() override { shared = 2; }
        };
        std::atomic<bool> go{false};
        std::thread releaser([&go, failure = std::make_exception_ptr(Noted("shared"))]() mutable {
            while (!go.load(std::memory_order_relaxed))
                std::this_thread::yield();
            failure = nullptr;
        });
        go.store(true, std::memory_order_relaxed);
        shared = 1;
        releaser.join();
        std::exit(0);
    }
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

Outcome runAlone(const char* name, const char* test = "SeesTheProgramsRacesUnderTheMainLoopAndItsHandOffs")
{
    Outcome outcome;
    outcome.status = TestKit::runCommand(
        std::string("VELMORA_CHECKED_CASE=") + name + " TSAN_OPTIONS='halt_on_error=1:exitcode=" +
            std::to_string(ReportedStatus) + ":suppressions=" VELMORA_TSAN_SUPPRESSIONS "' '" + TestKit::binDir() +
            "/thread_checker_tests' --gtest_filter=ThreadChecker." + test + " 2>&1",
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

// The program's forced end (a signal's end at its limit, a worker that does
// not come, a module's exit) leaves the threads that ended unjoined: the
// process ends with the end's own status and no report. The C library's
// _exit, which the checker intercepts, reports them as a thread leak.
TEST(ThreadChecker, AForcedEndEndsWithItsStatusBesideAThreadLeftUnjoined)
{
    if (const char* name = std::getenv("VELMORA_CHECKED_CASE"))
        run(name);
    const Outcome forced = runAlone("forced", "AForcedEndEndsWithItsStatusBesideAThreadLeftUnjoined");
    EXPECT_EQ(forced.status, 3) << forced.output;
    EXPECT_EQ(forced.output.find("ThreadSanitizer"), std::string::npos) << forced.output;
    const Outcome library = runAlone("library", "AForcedEndEndsWithItsStatusBesideAThreadLeftUnjoined");
    EXPECT_EQ(library.status, ReportedStatus) << library.output;
    EXPECT_NE(library.output.find("WARNING: ThreadSanitizer: thread leak"), std::string::npos) << library.output;
}

// Why a script run cannot be stopped under the checker wherever it is (the
// skips of SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT): a signal sent to a
// thread reaches the handler the program installed only when that thread next
// enters a function the checker intercepts, or at once while it sleeps in one
// of the few it marks as blocking; a loop of code that calls nothing, or a
// read inside the C library, holds it back until the loop calls or the read
// returns. Should a checker deliver at once, this fails and the skips can go.
TEST(ThreadChecker, HoldsASignalBackUntilTheThreadCallsALibraryFunction)
{
    struct sigaction action {};
    action.sa_handler = countSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };

    // A loop that calls nothing: held until it makes a call.
    {
        handled = 0;
        std::thread spinner([] {
            spin();
            ::close(-1); // a call the checker intercepts
        });
        while (!spinnerIn())
            std::this_thread::yield();
        ::pthread_kill(spinner.native_handle(), SIGUSR2);
        settle();
        EXPECT_EQ(handled.load(), 0) << "the handler ran inside a loop that calls nothing";
        endSpin();
        spinner.join();
        EXPECT_EQ(handled.load(), 1) << "the handler ran at the loop's next call";
    }
    // A read of a pipe that nothing writes: held until the read returns.
    {
        handled = 0;
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread reader([&] {
            char byte = 0;
            EXPECT_EQ(::read(ends[0], &byte, 1), 1) << "the read was not given up";
        });
        settle();
        ::pthread_kill(reader.native_handle(), SIGUSR2);
        settle();
        EXPECT_EQ(handled.load(), 0) << "the handler ran while the read waited";
        EXPECT_EQ(::write(ends[1], "x", 1), 1);
        reader.join();
        EXPECT_EQ(handled.load(), 1);
        ::close(ends[0]);
        ::close(ends[1]);
    }
    // A sleep, which the checker marks as blocking: at once.
    {
        handled = 0;
        std::thread sleeper([] { ::usleep(30 * 1000 * 1000); });
        settle();
        ::pthread_kill(sleeper.native_handle(), SIGUSR2);
        sleeper.join(); // the sleep ends with the signal
        EXPECT_EQ(handled.load(), 1);
    }
    ::sigaction(SIGUSR2, &previous, nullptr);
}

// A folder's listing whose descriptor number another thread closed before,
// unordered: the program's listing is opened so that the checker sees its
// descriptor made (no report); a listing of opendir, whose descriptor the
// checker sees closed but never made, is reported as a race with that close
// (every listing of the program once was: the shut-down's at a picture's
// load thread).
TEST(ThreadChecker, AFolderListingTakesADescriptorNumberAnotherThreadClosedWithoutAReport)
{
    if (const char* name = std::getenv("VELMORA_CHECKED_CASE"))
        run(name);
    const char* test = "AFolderListingTakesADescriptorNumberAnotherThreadClosedWithoutAReport";
    const Outcome listing = runAlone("listing", test);
    EXPECT_EQ(listing.status, 0) << listing.output;
    const Outcome opendir = runAlone("opendir", test);
    EXPECT_EQ(opendir.status, ReportedStatus) << opendir.output;
}

// An event's key for the checker lives as long as the event: a wait on the
// event set before it is ordered after what its setter did ("handle"); a
// wait on a later event of the same number is not ordered after what the
// closed one's setter did ("reused" is reported).
TEST(ThreadChecker, AHandlesHandOffOrdersOnlyTheThreadsThatMetThroughIt)
{
    if (const char* name = std::getenv("VELMORA_CHECKED_CASE"))
        run(name);
    const char* test = "AHandlesHandOffOrdersOnlyTheThreadsThatMetThroughIt";
    const Outcome handle = runAlone("handle", test);
    EXPECT_EQ(handle.status, 0) << handle.output;
    const Outcome reused = runAlone("reused", test);
    EXPECT_EQ(reused.status, ReportedStatus) << reused.output;
    EXPECT_NE(reused.output.find("Location is global '(anonymous namespace)::shared'"), std::string::npos)
        << reused.output;
}

// The suppressions hide no race of the program's own code: one in the
// destructor of a failure shared between threads, run by its last release,
// is reported.
TEST(ThreadChecker, ARaceInTheLastReleaseOfASharedFailureIsReported)
{
    if (const char* name = std::getenv("VELMORA_CHECKED_CASE"))
        run(name);
    const Outcome failure = runAlone("failure", "ARaceInTheLastReleaseOfASharedFailureIsReported");
    EXPECT_EQ(failure.status, ReportedStatus) << failure.output;
    EXPECT_NE(failure.output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << failure.output;
}
