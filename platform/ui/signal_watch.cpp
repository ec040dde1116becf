#include "platform/ui/signal_watch.h"

#include "platform/os/thread_start.h"
#include "platform/ui/main_thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace Platform::Ui {

namespace {
// What asks the program to end and answers nothing: a log-out or a service
// manager (SIGTERM), Ctrl+C (SIGINT), the terminal it was started from closed
// (SIGHUP).
constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler only counts the signal, writes to the descriptor the main loop
// watches and wakes the watch's thread (each async-signal-safe).
int signalEvent = -1;
std::atomic<unsigned> signalsNoted{0};
std::atomic<bool> watched{false};
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Made once and never destroyed: a signal may come at any time.
sem_t& noted()
{
    static sem_t* semaphore = [] {
        auto* s = new sem_t;
        ::sem_init(s, 0, 0);
        return s;
    }();
    return *semaphore;
}

// From the first signal on: the unanswered road when the main thread has not
// answered within its time, and the end at the road's limit.
class SignalWatch {
public:
    explicit SignalWatch(TerminationRoad road) : road_(std::move(road))
    {
        thread_ = Platform::Os::startThread([this] { run(); });
    }
    ~SignalWatch()
    {
        {
            std::lock_guard lock(mutex_);
            leaving_ = true;
        }
        changed_.notify_all();
        ::sem_post(&noted());
        thread_.join();
        if (helper_.joinable())
            helper_.join();
    }
    // The main thread's `taken` returned.
    void answered()
    {
        {
            std::lock_guard lock(mutex_);
            answered_ = true;
        }
        changed_.notify_all();
    }

private:
    void run()
    {
        while (::sem_wait(&noted()) != 0) {
        }
        std::unique_lock lock(mutex_);
        if (leaving_)
            return;
        const auto signalled = std::chrono::steady_clock::now();
        if (!changed_.wait_until(lock, signalled + std::chrono::milliseconds(road_.unansweredMs),
                                 [this] { return leaving_ || answered_; })) {
            if (road_.unanswered) {
                helperRuns_ = true;
                helper_ = Platform::Os::startThread([this] {
                    road_.unanswered();
                    {
                        std::lock_guard lock(mutex_);
                        helperRuns_ = false;
                    }
                    changed_.notify_all();
                });
            }
        }
        // A program that leaves by itself ends the watch, once what the
        // unanswered road keeps is kept; else the limit ends the process.
        if (changed_.wait_until(lock, signalled + std::chrono::milliseconds(road_.endMs),
                                [this] { return leaving_ && !helperRuns_; }))
            return;
        lock.unlock();
        if (road_.ending)
            road_.ending();
        ::_exit(1);
    }

    TerminationRoad road_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool leaving_ = false;
    bool answered_ = false;
    bool helperRuns_ = false;
    std::thread helper_;
    std::thread thread_;
};
std::unique_ptr<SignalWatch> signalWatch;

void noteSignal(int)
{
    const int saved = errno;
    signalsNoted.fetch_add(1);
    const uint64_t one = 1;
    if (signalEvent >= 0)
        (void)!::write(signalEvent, &one, sizeof one);
    if (watched.load())
        ::sem_post(&noted());
    errno = saved;
}

void endWatch()
{
    watched = false;
    signalWatch.reset();
    // A signal noted while no watch waited is not carried to the next.
    while (::sem_trywait(&noted()) == 0) {
    }
}
} // namespace

void onTerminationSignal(std::nullptr_t)
{
    for (int signal : EndingSignals)
        std::signal(signal, SIG_DFL);
    endWatch();
    if (signalEvent >= 0) {
        unwatchHandle(signalEvent);
        ::close(signalEvent);
        signalEvent = -1;
    }
}

void onTerminationSignal(TerminationRoad road)
{
    if (!road.taken) {
        onTerminationSignal(nullptr);
        return;
    }
    endWatch();
    signalsNoted = 0;
    if (signalEvent < 0)
        signalEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signalEvent < 0)
        return;
    unwatchHandle(signalEvent);
    watchHandle(signalEvent, true, [taken = road.taken] {
        // Answered once `taken` returned, also when it threw (the main loop
        // then ends with the exception).
        struct Answer {
            ~Answer()
            {
                if (signalWatch)
                    signalWatch->answered();
            }
        } answer;
        taken();
    });
    signalWatch = std::make_unique<SignalWatch>(std::move(road));
    watched = true;
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : EndingSignals)
        sigaction(signal, &action, nullptr);
}

bool terminationSignalled()
{
    return signalsNoted.load() > 0;
}

} // namespace Platform::Ui
