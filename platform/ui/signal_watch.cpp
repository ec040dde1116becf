#include "platform/ui/signal_watch.h"

#include "platform/os/thread_start.h"
#include "platform/ui/main_thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace Platform::Ui {

namespace {
// The handler only writes to the descriptor the main loop watches, counts the
// signal and wakes the thread that checks the main loop took it.
int signalEvent = -1;
std::atomic<unsigned> signalsNoted{0};
std::atomic<unsigned> signalsTaken{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Waits for a signal, then for the main loop to take it; runs the unanswered
// callback when it does not.
class SignalWatch {
public:
    SignalWatch(std::function<void()> unanswered, int ms) : unanswered_(std::move(unanswered)), ms_(ms)
    {
        ::sem_init(&noted, 0, 0);
        thread_ = Platform::Os::startThread([this] { run(); });
    }
    ~SignalWatch()
    {
        ending_ = true;
        ::sem_post(&noted);
        thread_.join();
        ::sem_destroy(&noted);
    }
    static inline sem_t noted;

private:
    void run()
    {
        for (;;) {
            while (::sem_wait(&noted) != 0) {
            }
            if (ending_)
                return;
            const unsigned count = signalsNoted.load();
            for (int waited = 0; waited < ms_ && !ending_ && signalsTaken.load() < count; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (ending_)
                return;
            if (signalsTaken.load() < count && unanswered_) {
                unanswered_();
                unanswered_ = nullptr;
            }
        }
    }

    std::function<void()> unanswered_;
    int ms_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
};
std::unique_ptr<SignalWatch> signalWatch;
std::atomic<bool> signalWatched{false};

void noteSignal(int)
{
    const int saved = errno;
    signalsNoted.fetch_add(1);
    const uint64_t one = 1;
    if (signalEvent >= 0)
        (void)!::write(signalEvent, &one, sizeof one);
    if (signalWatched.load())
        ::sem_post(&SignalWatch::noted);
    errno = saved;
}
} // namespace

void onTerminationSignal(std::function<void()> callback, std::function<void()> unanswered, int unansweredMs)
{
    signalWatched = false;
    signalWatch.reset();
    if (!callback) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        if (signalEvent >= 0) {
            unwatchHandle(signalEvent);
            ::close(signalEvent);
            signalEvent = -1;
        }
        return;
    }
    if (signalEvent < 0)
        signalEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalEvent < 0)
        return;
    unwatchHandle(signalEvent);
    watchHandle(signalEvent, true, [callback = std::move(callback)] {
        signalsTaken.store(signalsNoted.load());
        callback();
    });
    if (unanswered) {
        signalWatch = std::make_unique<SignalWatch>(std::move(unanswered), unansweredMs);
        signalWatched = true;
    }
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace Platform::Ui
