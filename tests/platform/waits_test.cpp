// The program's waiting primitives name their waits for the rule that no
// thread waits while it holds the project: a mutex when another thread holds
// it past a moment, a condition, a thread's end, a sleep and a one-time start another
// thread is running whenever they wait; a look that blocks nothing names
// nothing.
#include "platform/os/project_hold.h"
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

using Platform::Os::ProjectHold::takeHeldWaits;

struct Checked {
    Checked()
    {
        Platform::Os::ProjectHold::checkWaits(true);
        takeHeldWaits();
    }
    ~Checked()
    {
        takeHeldWaits();
        Platform::Os::ProjectHold::checkWaits(false);
    }
};

// What a thread that holds the project named while it ran step.
template <class Step>
std::vector<std::string> namedHolding(Step step)
{
    takeHeldWaits();
    {
        Platform::Os::ProjectHold::Mark held;
        step();
    }
    return takeHeldWaits();
}

void waitUntil(const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}

// A page whose first touch holds the thread that touches it in the kernel's
// page fault for a while, as a fork of the process holds every thread that
// writes to memory while it copies it.
class StalledPage {
public:
    StalledPage()
    {
        fd_ = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY));
        uffdio_api api{};
        api.api = UFFD_API;
        if (fd_ < 0 || ::ioctl(fd_, UFFDIO_API, &api) != 0)
            return;
        size_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* at = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            return;
        page_ = static_cast<char*>(at);
        uffdio_register region{};
        region.range = {reinterpret_cast<unsigned long long>(page_), size_};
        region.mode = UFFDIO_REGISTER_MODE_MISSING;
        if (::ioctl(fd_, UFFDIO_REGISTER, &region) != 0) {
            ::munmap(page_, size_);
            page_ = nullptr;
        }
    }
    ~StalledPage()
    {
        if (page_)
            ::munmap(page_, size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ready() const { return page_ != nullptr; }

    // Writes to the page, held in its fault for ms: the time this thread's
    // processor clock shows it did not run for it.
    void touchHeldFor(int ms)
    {
        std::thread resolver([&] {
            // Told of the fault, held ms; never told, the page is filled all the same.
            pollfd told{fd_, POLLIN, 0};
            uffd_msg fault{};
            if (::poll(&told, 1, 5000) == 1 && ::read(fd_, &fault, sizeof fault) == ssize_t(sizeof fault))
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            uffdio_zeropage zero{};
            zero.range = {reinterpret_cast<unsigned long long>(page_), size_};
            ::ioctl(fd_, UFFDIO_ZEROPAGE, &zero);
        });
        *static_cast<volatile char*>(page_) = 1;
        resolver.join();
    }

private:
    int fd_ = -1;
    size_t size_ = 0;
    char* page_ = nullptr;
};

// A processor shared with a thread that never stops: a thread moved behind
// it at the kernel's lowest priority (SCHED_IDLE) is runnable but waits for
// the processor for most of a second at a time.
class BusyProcessor {
public:
    BusyProcessor()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ::sched_getaffinity(0, sizeof allowed, &allowed);
        while (cpu_ < CPU_SETSIZE - 1 && !CPU_ISSET(cpu_, &allowed))
            ++cpu_;
        busy_ = std::thread([this] {
            pinned_ = pinHere();
            started_ = true;
            while (!stop_) {
            }
        });
        waitUntil(started_);
    }
    ~BusyProcessor()
    {
        stop_ = true;
        busy_.join();
    }
    bool ready() const { return pinned_; }

    // Moves the calling thread behind the busy one.
    bool queueBehind()
    {
        const sched_param lowest{};
        // Lowest first: moved there, it queues behind the busy one at once.
        return ::sched_setscheduler(0, SCHED_IDLE, &lowest) == 0 && pinHere();
    }

private:
    bool pinHere() const
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu_, &one);
        return ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
    }

    int cpu_ = 0;
    std::atomic<bool> pinned_{false}, started_{false}, stop_{false};
    std::thread busy_;
};

// Runs on a processor until this thread has used ms of its time.
void workFor(int ms)
{
    const auto used = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto until = used() + std::chrono::milliseconds(ms);
    while (used() < until) {
    }
}

// What this thread, holding the project, named as it took mutex while
// another thread held it through hold.
std::vector<std::string> namedWhileHeldThrough(Platform::Os::Mutex& mutex, const std::function<void()>& hold)
{
    std::atomic<bool> taken{false}, asked{false};
    std::thread holder([&] {
        std::lock_guard lock(mutex);
        taken = true;
        waitUntil(asked);
        hold();
    });
    waitUntil(taken);
    const std::vector<std::string> named = namedHolding([&] {
        EXPECT_FALSE(mutex.try_lock()) << "a look at a taken mutex";
        asked = true;
        mutex.lock();
        mutex.unlock();
    });
    holder.join();
    return named;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const std::vector<std::string> PastTheGrace{"the planted mutex (held past the lock's grace of 50 ms)"};

} // namespace

TEST(Waits, AMutexNamesItsWaitOnlyWhenItIsHeldPastAMoment)
{
    Checked checked;
    Platform::Os::Mutex mutex("the planted mutex");
    EXPECT_TRUE(namedHolding([&] { std::lock_guard lock(mutex); }).empty()) << "a free mutex is no wait";

    EXPECT_EQ(namedWhileHeldThrough(mutex, [] { sleepMs(400); }), PastTheGrace) << "held through a wait of its own";
    EXPECT_EQ(namedWhileHeldThrough(mutex, [] { workFor(400); }), PastTheGrace) << "held through work of its own";
    EXPECT_TRUE(namedWhileHeldThrough(mutex, [] { sleepMs(2); }).empty()) << "a short section";

    Platform::Os::RecursiveMutex recursive("the planted recursive mutex");
    EXPECT_TRUE(namedHolding([&] {
                    std::lock_guard outer(recursive);
                    std::lock_guard inner(recursive);
                }).empty())
        << "taking it again on the thread that holds it is no wait";
}

// The time the kernel holds a mutex's holder in a page fault is not its own:
// a short section held up by a fork of the process (which holds every thread
// that writes to memory while it copies it) is no wait; a wait of its own
// after the fault still is.
TEST(Waits, AHolderHeldInAPageFaultIsGivenTheTime)
{
    Checked checked;
    Platform::Os::Mutex mutex("the planted mutex");
    StalledPage stalled, again;
    if (!stalled.ready() || !again.ready())
        GTEST_SKIP() << "the kernel refuses a page held in its fault (userfaultfd): " << std::strerror(errno);
    EXPECT_TRUE(namedWhileHeldThrough(mutex, [&] { stalled.touchHeldFor(400); }).empty()) << "held in a page fault";
    EXPECT_EQ(namedWhileHeldThrough(mutex,
                                    [&] {
                                        again.touchHeldFor(300);
                                        sleepMs(400);
                                    }),
              PastTheGrace)
        << "a page fault, then a wait of its own";
}

// A holder that waits for a processor on a busy machine is given the time:
// its short section is no wait, however long the kernel keeps it from
// running; a wait of its own after that still is.
TEST(Waits, AHolderWaitingForAProcessorIsGivenTheTime)
{
    Checked checked;
    Platform::Os::Mutex mutex("the planted mutex");
    BusyProcessor processor;
    ASSERT_TRUE(processor.ready());
    std::chrono::steady_clock::duration held{};
    EXPECT_TRUE(namedWhileHeldThrough(mutex, [&] {
                    const auto began = std::chrono::steady_clock::now();
                    ASSERT_TRUE(processor.queueBehind());
                    workFor(5);
                    held = std::chrono::steady_clock::now() - began;
                }).empty())
        << "held while it waited for a processor";
    EXPECT_GT(held, std::chrono::milliseconds(150)) << "the holder waited too little to tell";
    EXPECT_EQ(namedWhileHeldThrough(mutex,
                                    [&] {
                                        ASSERT_TRUE(processor.queueBehind());
                                        workFor(5);
                                        sleepMs(400);
                                    }),
              PastTheGrace)
        << "a wait for a processor, then a wait of its own";
}

TEST(Waits, AConditionAThreadsEndASleepAndAOnceNameTheirWaits)
{
    Checked checked;
    Platform::Os::Mutex mutex("a mutex");
    Platform::Os::Condition condition("the planted condition");
    bool ready = false;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        condition.notify_all();
    });
    EXPECT_EQ(namedHolding([&] {
                  std::unique_lock lock(mutex);
                  condition.wait(lock, [&] { return ready; });
              }),
              std::vector<std::string>{"the planted condition"});
    setter.join();
    // Ready at once, or a time-out already over: no wait.
    EXPECT_TRUE(namedHolding([&] {
                    std::unique_lock lock(mutex);
                    EXPECT_TRUE(condition.wait_for(lock, std::chrono::seconds(5), [&] { return ready; }));
                    EXPECT_EQ(condition.wait_for(lock, std::chrono::milliseconds(0)), std::cv_status::timeout);
                }).empty());
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(namedHolding([&] {
                  std::unique_lock lock(mutex);
                  EXPECT_FALSE(condition.wait_for(lock, std::chrono::milliseconds(30), [] { return false; }));
              }).size(),
              1u);
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(30));
    // A condition made with no name is a waiver said beside it: it waits, naming nothing.
    Platform::Os::Condition waived(nullptr);
    EXPECT_TRUE(namedHolding([&] {
                    std::unique_lock lock(mutex);
                    EXPECT_FALSE(waived.wait_for(lock, std::chrono::milliseconds(5), [] { return false; }));
                }).empty());

    Platform::Os::Thread thread = Platform::Os::startThread("the planted thread's end", [] {});
    EXPECT_EQ(namedHolding([&] { thread.join(); }), std::vector<std::string>{"the planted thread's end"});
    EXPECT_FALSE(thread.joinable());

    EXPECT_EQ(namedHolding([] { Platform::Os::sleepFor("the planted sleep", 1); }),
              std::vector<std::string>{"the planted sleep"});
    EXPECT_TRUE(namedHolding([] { Platform::Os::sleepFor("no sleep", 0); }).empty());

    Platform::Os::Once once("the planted start");
    std::atomic<bool> running{false}, finish{false};
    std::thread first([&] {
        // The start holds on through a wait of its own.
        once.run([&] {
            running = true;
            while (!finish)
                sleepMs(1);
        });
    });
    waitUntil(running);
    int runs = 0;
    const std::vector<std::string> named = namedHolding([&] {
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            finish = true;
        });
        once.run([&] { ++runs; });
        letGo.join();
    });
    first.join();
    EXPECT_EQ(named, std::vector<std::string>{"the planted start (held past the lock's grace of 50 ms)"});
    EXPECT_EQ(runs, 0) << "the start ran once, on the first thread";
    EXPECT_TRUE(namedHolding([&] { once.run([&] { ++runs; }); }).empty()) << "a start made is no wait";
}

// A caller that names a wait by what it waits for is its one record: the
// primitives it waits through (here a condition and a sleep) do not report
// the same wait again; a wait that cannot block is neither named nor hides
// the primitives' names.
TEST(Waits, ACallersNameOfAWaitIsItsOnlyRecord)
{
    Checked checked;
    Platform::Os::Mutex mutex("a mutex");
    Platform::Os::Condition condition("the planted condition");
    const auto waitOnce = [&] {
        std::unique_lock lock(mutex);
        condition.wait_for(lock, std::chrono::milliseconds(5));
        Platform::Os::sleepFor("the planted sleep", 1);
    };
    EXPECT_EQ(namedHolding([&] {
                  const Platform::Os::ProjectHold::NamedWait named("the caller's wait");
                  waitOnce();
              }),
              std::vector<std::string>{"the caller's wait"});
    EXPECT_EQ(namedHolding([&] {
                  const Platform::Os::ProjectHold::NamedWait named("no wait", false);
                  waitOnce();
              }),
              (std::vector<std::string>{"the planted condition", "the planted sleep"}));
    EXPECT_EQ(namedHolding([&] {
                  { const Platform::Os::ProjectHold::NamedWait named("the caller's wait"); }
                  waitOnce();
              }),
              (std::vector<std::string>{"the caller's wait", "the planted condition", "the planted sleep"}))
        << "past its scope the primitives name their waits again";
    {
        const Platform::Os::ProjectHold::NamedWait named("made without the project");
        EXPECT_EQ(namedHolding(waitOnce), (std::vector<std::string>{"the planted condition", "the planted sleep"}))
            << "a name made without the project hides nothing";
    }
}
