// A guarded call interrupted where it may not be left at once is stepped
// towards code it may leave from; code that blocks every signal on the way
// (as the C library does around making a process or a thread) never ends
// the process, however often it is interrupted there (a step that meets the
// next interrupt is reported as a breakpoint).
#include "platform/os/code_interrupt.h"
#include "platform/os/guard.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <time.h>

namespace {

std::atomic<int> interrupts{0};
std::atomic<bool> done{false};

// The program's own code, which the interrupt may not leave: it blocks every
// signal and restores the mask, again and again, until told.
void blockAndRestore(void*)
{
    sigset_t all, old;
    sigfillset(&all);
    while (!done.load(std::memory_order_relaxed)) {
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
}

// Interrupts the call on this thread a number of times, answering each time
// that it may be left (stepped towards the code it may leave from), then
// lets it end; exits with 0 when the process lived through it.
[[noreturn]] void interruptWhileSignalsAreBlocked()
{
    const pthread_t self = ::pthread_self();
    std::thread watch([self] {
        while (interrupts.load() < 20) {
            Platform::Os::interruptGuardedCall(static_cast<unsigned long>(self));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        done = true;
    });
    Platform::Os::markNextGuardInterruptible([] {
        ++interrupts;
        return true;
    });
    Platform::Os::Fault fault;
    const bool returned = Platform::Os::runGuarded(blockAndRestore, nullptr, fault, "loop");
    watch.join();
    std::_Exit(returned ? 0 : 2);
}

// The program's own code that waits in the C library again and again, with
// the step signal blocked: an interrupt's handler looks where the call is
// (the code compiled at run time, the libraries allowed) and goes, every time.
std::atomic<int> waits{0};
void waitInTheCLibrary(void*)
{
    while (!done.load(std::memory_order_relaxed)) {
        timespec pause{0, 100 * 1000};
        ::nanosleep(&pause, nullptr);
        ++waits;
    }
}

} // namespace

// The interrupting thread reads the maps of run-time code again before each
// interrupt, into the table the handlers do not read, then publishes it. A
// handler still walking the table published two readings ago reads it while
// it is written (the thread checker reports the two sides); the handler
// trusts no walk during which the table was written. Here the maps change
// before every reading, and the call is interrupted hundreds of times.
TEST(CodeInterrupt, AHandlerWalksNoTableWhileItIsReadAgain)
{
    interrupts = 0;
    done = false;
    const long page = ::sysconf(_SC_PAGESIZE);
    // Run-time code there is, so that every table has entries to walk.
    void* kept = ::mmap(nullptr, size_t(page), PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(kept, MAP_FAILED);
    std::atomic<bool> called{false};
    Platform::Os::Fault fault;
    bool returned = false;
    std::thread target([&] {
        sigset_t step;
        sigemptyset(&step);
        sigaddset(&step, SIGTRAP);
        ::pthread_sigmask(SIG_BLOCK, &step, nullptr);
        Platform::Os::markNextGuardInterruptible([] {
            ++interrupts;
            return true;
        });
        called = true;
        returned = Platform::Os::runGuarded(waitInTheCLibrary, nullptr, fault, "wait");
    });
    while (!called.load())
        std::this_thread::yield();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int round = 0; interrupts.load() < 300 && std::chrono::steady_clock::now() < end; ++round) {
        // One more area of run-time code every other round: the tables differ each time.
        void* more = round % 2 ? ::mmap(nullptr, size_t(page) * (1 + round % 5), PROT_READ | PROT_EXEC,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : MAP_FAILED;
        Platform::Os::interruptGuardedCall(static_cast<unsigned long>(target.native_handle()));
        if (more != MAP_FAILED)
            ::munmap(more, size_t(page) * (1 + round % 5));
    }
    done = true;
    target.join();
    ::munmap(kept, size_t(page));
    EXPECT_GE(interrupts.load(), 300) << "the handler ran";
    EXPECT_GT(waits.load(), 0);
    EXPECT_TRUE(returned) << "the call was left from the program's own code";
}

TEST(CodeInterrupt, SteppingNeverEndsTheProcessWhereEverySignalIsBlocked)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer hands a signal that comes outside a blocking call to its handler later, with a "
                    "copy of the thread's registers: the stepping the handler starts never reaches the thread";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interruptWhileSignalsAreBlocked(), ::testing::ExitedWithCode(0), "");
}
