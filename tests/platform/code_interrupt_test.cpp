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
#include <thread>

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

} // namespace

TEST(CodeInterrupt, SteppingNeverEndsTheProcessWhereEverySignalIsBlocked)
{
    SKIP_WHERE_A_SIGNAL_CANNOT_STOP_A_SCRIPT();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(interruptWhileSignalsAreBlocked(), ::testing::ExitedWithCode(0), "");
}
