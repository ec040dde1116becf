/*
 * Lets a thread ring the main loop through an eventfd and wait until a call was made there.
 * callFromRoad() sets the state to Rung, writes to the descriptor and polls; answer(), run by the
 * loop, makes the call and moves the state to Answered.
 */
#include "platform/ui/road_call.h"

#include "platform/os/end_text.h"
#include "platform/ui/main_thread.h"

#include <atomic>
#include <cstdint>
#include <ctime>

#include <sys/eventfd.h>
#include <unistd.h>

namespace Platform::Ui {

namespace {
enum State : int { Idle, Rung, Answered };
std::atomic<int> state{Idle};
std::atomic<int> wake{-1};
std::atomic<pid_t> mainThread{0};
std::function<void()>& roadCall()
{
    // Never destroyed, so it outlasts the exit-time destructors.
    static std::function<void()>* call = new std::function<void()>;
    return *call;
}

void answer()
{
    if (state.load(std::memory_order_acquire) != Rung)
        return;
    if (roadCall())
        roadCall()();
    // Set only after the call returned, and only from Rung.
    int rung = Rung;
    state.compare_exchange_strong(rung, Answered, std::memory_order_acq_rel);
}
} // namespace

bool setRoadCall(std::function<void()> call)
{
    // Taken out before it is closed, so a later ring finds -1.
    if (const int fd = wake.exchange(-1); fd >= 0) {
        unwatchHandle(fd);
        ::close(fd);
    }
    roadCall() = std::move(call);
    if (!roadCall())
        return false;
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return false;
    if (!watchHandle(fd, true, answer)) {
        ::close(fd);
        return false;
    }
    mainThread.store(Os::EndText::threadId(), std::memory_order_release);
    state.store(Idle, std::memory_order_release);
    // Published last: a thread that reads this descriptor also sees the thread id and state stored
    // before it.
    wake.store(fd, std::memory_order_release);
    return true;
}

bool callFromRoad(int ms)
{
    const int fd = wake.load(std::memory_order_acquire);
    if (fd < 0 || Os::EndText::threadId() == mainThread.load(std::memory_order_acquire))
        return false;
    state.store(Rung, std::memory_order_release);
    const uint64_t one = 1;
    if (::write(fd, &one, sizeof one) != ssize_t(sizeof one))
        return false;
    // wait rule: a fault's road waits a bounded time for the main thread's answer, holding nothing.
    for (int waited = 0; waited < ms && state.load(std::memory_order_acquire) == Rung; waited += 5) {
        // Steps of 5 ms: with ms = 12 it sleeps at most three times.
        timespec pause{0, 5 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return state.load(std::memory_order_acquire) == Answered;
}

} // namespace Platform::Ui
