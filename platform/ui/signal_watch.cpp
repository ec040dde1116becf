#include "platform/ui/signal_watch.h"

#include "platform/os/guard.h"
#include "platform/os/project_hold.h"
#include "platform/os/thread_start.h"
#include "platform/ui/main_thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <memory>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace Platform::Ui {

namespace {
// The handler only counts the signal, writes to the descriptor the main loop
// watches and wakes the watch's thread (each async-signal-safe).
int signalEvent = -1;
std::atomic<unsigned> signalsNoted{0};
std::atomic<int> lastSignal{0};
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

timespec after(const timespec& from, int64_t ms)
{
    timespec at = from;
    at.tv_sec += time_t(ms / 1000);
    at.tv_nsec += long(ms % 1000) * 1000000L;
    if (at.tv_nsec >= 1000000000L) {
        at.tv_nsec -= 1000000000L;
        ++at.tv_sec;
    }
    return at;
}

// From the first signal on: the unanswered road when the main thread has not
// answered within its time, and the end at the road's limit. Its waits are
// on the clock and on a semaphore the program's own end posts: nothing any
// other thread may hold.
class SignalWatch {
public:
    explicit SignalWatch(TerminationRoad road) : road_(std::move(road))
    {
        ::sem_init(&leave_, 0, 0);
        thread_ = Platform::Os::startThread("the signal watch's end", [this] { run(); });
    }
    ~SignalWatch()
    {
        leaving_ = true;
        ::sem_post(&leave_);
        ::sem_post(&noted());
        Platform::Os::ProjectHold::waitPoint("the signal watch's end");
        thread_.join();
        if (helper_.joinable())
            helper_.join();
        ::sem_destroy(&leave_);
    }
    // The main thread's `taken` returned.
    void answered() { answered_ = true; }

private:
    // Whether the program's end came before the moment.
    bool leftBefore(const timespec& at)
    {
        while (::sem_clockwait(&leave_, CLOCK_MONOTONIC, &at) != 0) {
            if (errno != EINTR)
                return false;
        }
        // Posted once: the next wait sees it too.
        ::sem_post(&leave_);
        return true;
    }

    void run()
    {
        // wait rule: the watch's own thread, which never takes the project.
        while (::sem_wait(&noted()) != 0) {
        }
        if (leaving_)
            return;
        timespec signalled {};
        ::clock_gettime(CLOCK_MONOTONIC, &signalled);
        if (!leftBefore(after(signalled, road_.unansweredMs)) && !answered_ && road_.unanswered)
            helper_ = Platform::Os::startThread("the signal watch's end", [this] { road_.unanswered(); });
        if (leftBefore(after(signalled, road_.endMs)))
            return;
        if (road_.ending)
            road_.ending();
        ::_exit(1);
    }

    TerminationRoad road_;
    sem_t leave_;
    std::atomic<bool> leaving_{false};
    std::atomic<bool> answered_{false};
    Platform::Os::Thread helper_;
    Platform::Os::Thread thread_;
};
std::unique_ptr<SignalWatch> signalWatch;

// The signals of the installed road and what they had before it.
struct Installed {
    int signal;
    struct sigaction before;
};
std::vector<Installed> installed;

void noteSignal(int signal)
{
    const int saved = errno;
    signalsNoted.fetch_add(1);
    lastSignal.store(signal);
    const uint64_t one = 1;
    if (signalEvent >= 0)
        (void)!::write(signalEvent, &one, sizeof one);
    if (watched.load())
        ::sem_post(&noted());
    errno = saved;
}

void passOver(int) {}

// Whether the signal is the process's default's to take: not ignored since
// the start, and no handler of another's (a profiler, a sanitizer).
bool takeable(int signal, const struct sigaction& before)
{
    if (before.sa_flags & SA_SIGINFO)
        return false;
    return before.sa_handler == SIG_DFL || before.sa_handler == noteSignal || before.sa_handler == passOver;
}

// Installs the handler for each signal that is takeable; what was there before is kept in `kept`.
void installFor(const std::vector<int>& signals, void (*handler)(int), std::vector<Installed>* kept)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : signals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0 || !takeable(signal, before))
            continue;
        if (::sigaction(signal, &action, nullptr) == 0 && kept)
            kept->push_back({signal, before});
    }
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
    Platform::Os::setSentSignalRoad(nullptr);
    for (const Installed& signal : installed)
        ::sigaction(signal.signal, &signal.before, nullptr);
    installed.clear();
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
    lastSignal = 0;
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
    }, true);
    const std::vector<int> signals = road.signals;
    signalWatch = std::make_unique<SignalWatch>(std::move(road));
    watched = true;
    // A fault signal another process sends takes the same road.
    Platform::Os::setSentSignalRoad(noteSignal);
    std::vector<Installed> now;
    installFor(signals, noteSignal, &now);
    // A road installed again keeps what was there before the first.
    for (const Installed& signal : now) {
        bool known = false;
        for (const Installed& before : installed)
            known = known || before.signal == signal.signal;
        if (!known)
            installed.push_back(signal);
    }
}

bool terminationSignalled()
{
    return signalsNoted.load() > 0;
}

int lastTerminationSignal()
{
    return lastSignal.load();
}

void passOverSignals(const std::vector<int>& signals)
{
    installFor(signals, passOver, nullptr);
}

} // namespace Platform::Ui
