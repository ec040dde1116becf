// Waits planted for the layout test of the wait gate (wait_gate_test.cpp):
// compiled as a library outside platform/ would be, one function a form
// (plant_*), each of which the gate must refuse, and a few that wait through
// the program's own primitives (allowed_*), which it must let pass. Never
// linked: only what the compiler makes of each form is read.
#include "core/sync.h"
#include "platform/os/thread_start.h"
#include "platform/os/waits.h"

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <latch>
#include <memory>
#include <mutex>
#include <semaphore>
#include <shared_mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <threads.h>
#include <time.h>
#include <unistd.h>

// Toolkit and device calls, declared as their headers would (only the
// platform layer may include those headers).
class QDialog {
public:
    // Declared without a body: a call compiles to a reference to an outside symbol that carries
    // the class name, and nothing has to define it because the library is not linked.
    int exec();
};
class QMenu {
public:
    void* exec();
};
class QEventLoop {
public:
    // The default argument lets plant_event_loop write a bare exec(), but the symbol still has the
    // int parameter in its mangled name.
    int exec(int flags = 0);
};
class QThread {
public:
    bool wait(unsigned long time);
};
// Must be a complete type, not a forward declaration, because plant_device_line returns one by
// value.
class QByteArray {
    void* d = nullptr;
};
class QIODevice {
public:
    QByteArray readLine(long long maxSize = 0);
    QByteArray readAll();
};
class QProcess : public QIODevice {
public:
    // Declared on QProcess itself, so the call in plant_child_output names this class and not its
    // base.
    bool waitForReadyRead(int msecs = 30000);
};
extern "C" {
// C linkage keeps these names unmangled, so a call refers to exactly the word written here.
void SDL_LockAudioDevice(unsigned device);
void SDL_Delay(unsigned ms);
int vkWaitForFences(void* device, unsigned count, const void* fences, unsigned all, unsigned long long timeout);
int vkQueueWaitIdle(void* queue);
int vkDeviceWaitIdle(void* device);
int vkWaitSemaphores(void* device, const void* info, unsigned long long timeout);
}

// C linkage gives a plant a plain symbol that can be found by name, noinline keeps its body and
// its call out of its callers, and used makes the compiler emit it even where nothing refers to
// it.
#define PLANT extern "C" __attribute__((noinline, used))

namespace {
std::mutex mutex;
std::recursive_mutex recursiveMutex;
std::timed_mutex timedMutex;
std::shared_mutex sharedMutex;
std::condition_variable condition;
std::condition_variable_any anyCondition;
pthread_mutex_t pthreadMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t pthreadCondition = PTHREAD_COND_INITIALIZER;
pthread_rwlock_t pthreadRwlock = PTHREAD_RWLOCK_INITIALIZER;
// Nothing in this file sets it, and its internal linkage lets the compiler see that, so the
// predicates that return it may be folded to false. The waits around them remain.
bool ready = false;
} // namespace

// The forms the earlier spelling scan missed.
PLANT void plant_pointer_join(std::thread* thread) { thread->join(); }
PLANT void plant_pthread_cond_wait() { pthread_cond_wait(&pthreadCondition, &pthreadMutex); }
PLANT int plant_future_get(std::future<int>& future) { return future.get(); }
// Without LOCK_NB the call blocks until the lock is granted.
PLANT void plant_flock(int fd) { ::flock(fd, LOCK_EX); }
// The constructor of the guard takes the lock, so the statement has no lock call of its own. It
// blocks only while another thread holds the mutex.
PLANT void plant_contended_mutex() { std::lock_guard lock(mutex); }
PLANT void plant_sound_device_lock() { SDL_LockAudioDevice(1); }
PLANT int plant_modal_dialog(QDialog& dialog) { return dialog.exec(); }
PLANT void* plant_modal_menu(QMenu& menu) { return menu.exec(); }
PLANT int plant_event_loop(QEventLoop& loop) { return loop.exec(); }

// The forms it listed.
PLANT void plant_condition_wait()
{
    std::unique_lock lock(mutex);
    // The predicate form sleeps again after a wakeup that finds ready false, and gives up the
    // mutex while it sleeps.
    condition.wait(lock, [] { return ready; });
}
PLANT bool plant_condition_wait_for()
{
    std::unique_lock lock(mutex);
    // Returns the last value of the predicate, so a timeout with ready still false gives false. A
    // bounded wait is still a wait.
    return condition.wait_for(lock, std::chrono::milliseconds(5), [] { return ready; });
}
PLANT void plant_thread_join(std::thread& thread) { thread.join(); }
PLANT void plant_sleep_for() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
PLANT void plant_usleep() { ::usleep(1000); }
PLANT void plant_sem_wait(sem_t* semaphore) { ::sem_wait(semaphore); }
PLANT int plant_poll(pollfd* fds) { return ::poll(fds, 1, 50); }
PLANT int plant_waitpid(pid_t pid)
{
    int status = 0;
    // No WNOHANG among the options, so the call blocks until the child ends.
    return ::waitpid(pid, &status, 0);
}
PLANT int plant_device_fence(void* device, const void* fences) { return vkWaitForFences(device, 1, fences, 1, ~0ull); }

// Neighbours nobody named.
PLANT void plant_future_wait(std::shared_future<void>& future) { future.wait(); }
// launch::async forces another thread, so get() has to wait for it. Without the policy the library
// could run the function inside get() instead.
PLANT int plant_async() { return std::async(std::launch::async, [] { return 1; }).get(); }
// The temporary dies at the end of the statement, and its destructor requests a stop and joins.
// The wait has no call in the text at all.
PLANT void plant_jthread() { std::jthread([] {}); }
PLANT void plant_recursive_mutex() { std::lock_guard lock(recursiveMutex); }
// Named as a try, yet it may block for up to 5 ms before it gives up.
PLANT bool plant_timed_mutex() { return timedMutex.try_lock_for(std::chrono::milliseconds(5)); }
PLANT void plant_shared_mutex() { std::shared_lock lock(sharedMutex); }
PLANT void plant_condition_any(std::unique_lock<std::mutex>& lock) { anyCondition.wait(lock); }
// The function passed does nothing, but a second caller still blocks while the first call with the
// same flag is running.
PLANT void plant_call_once(std::once_flag& once) { std::call_once(once, [] {}); }
PLANT void plant_latch(std::latch& latch) { latch.wait(); }
PLANT void plant_barrier(std::barrier<>& barrier) { barrier.arrive_and_wait(); }
PLANT void plant_counting_semaphore(std::counting_semaphore<4>& semaphore) { semaphore.acquire(); }
// Blocks while the value equals 0 and returns at once if it already differs.
PLANT void plant_atomic_wait(std::atomic<int>& value) { value.wait(0); }
PLANT void plant_pthread_join(pthread_t thread) { pthread_join(thread, nullptr); }
PLANT void plant_pthread_mutex() { pthread_mutex_lock(&pthreadMutex); }
PLANT void plant_pthread_rwlock() { pthread_rwlock_wrlock(&pthreadRwlock); }
PLANT void plant_pthread_timedwait(const timespec* until)
{
    pthread_cond_timedwait(&pthreadCondition, &pthreadMutex, until);
}
PLANT void plant_pthread_barrier(pthread_barrier_t* barrier) { pthread_barrier_wait(barrier); }
PLANT void plant_pthread_spin(pthread_spinlock_t* spin) { pthread_spin_lock(spin); }
PLANT void plant_sem_timedwait(sem_t* semaphore, const timespec* until) { ::sem_timedwait(semaphore, until); }
PLANT void plant_fcntl_lock(int fd)
{
    // The word struct is needed because the function flock hides the type of the same name. Zeroed
    // start and length mean from the beginning to the end of the file, so the lock covers all of
    // it. F_SETLKW then waits for the lock where F_SETLK would fail at once.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    ::fcntl(fd, F_SETLKW, &lock);
}
PLANT void plant_lockf(int fd) { ::lockf(fd, F_LOCK, 0); }
// The first argument is one more than the highest descriptor watched, so only descriptor 0 counts.
// The null timeout means no limit.
PLANT int plant_select(fd_set* read) { return ::select(1, read, nullptr, nullptr, nullptr); }
PLANT int plant_epoll(int epoll, epoll_event* events) { return ::epoll_wait(epoll, events, 1, -1); }
// The timespec is a length of time and not a deadline, despite its name; null would wait without
// limit.
PLANT int plant_ppoll(pollfd* fds, const timespec* until) { return ::ppoll(fds, 1, until, nullptr); }
PLANT void plant_nanosleep(const timespec* time) { ::nanosleep(time, nullptr); }
// Flags of 0 make the time relative; TIMER_ABSTIME would make it a point on the clock.
PLANT void plant_clock_nanosleep(const timespec* time) { ::clock_nanosleep(CLOCK_MONOTONIC, 0, time, nullptr); }
PLANT void plant_sleep() { ::sleep(1); }
PLANT int plant_wait() { return ::wait(nullptr); }
PLANT int plant_waitid(pid_t pid)
{
    siginfo_t info;
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
}
PLANT int plant_sigwait(const sigset_t* set)
{
    int signal = 0;
    return ::sigwait(set, &signal);
}
// Returns only after a signal handler has run.
PLANT void plant_pause() { ::pause(); }
PLANT int plant_system() { return std::system("true"); }
// Closes the stream and then waits for the command that popen started.
PLANT int plant_pclose(FILE* pipe) { return ::pclose(pipe); }
// The callee is the general syscall wrapper, so its name says nothing of a wait. Only the
// SYS_futex argument does.
PLANT long plant_futex(int* word) { return ::syscall(SYS_futex, word, 0, 0, nullptr, nullptr, 0); }
PLANT int plant_c11_mutex(mtx_t* lock) { return mtx_lock(lock); }
PLANT int plant_c11_join(thrd_t thread) { return thrd_join(thread, nullptr); }
PLANT int plant_queue_idle(void* queue) { return vkQueueWaitIdle(queue); }
PLANT int plant_device_idle(void* device) { return vkDeviceWaitIdle(device); }
PLANT int plant_device_semaphores(void* device, const void* info) { return vkWaitSemaphores(device, info, ~0ull); }
PLANT void plant_sound_delay() { SDL_Delay(10); }
PLANT bool plant_toolkit_thread(QThread& thread) { return thread.wait(1000); }
PLANT int plant_read_input() { return std::getchar(); }

// Waits the gate saw only by the name of the call: through a pointer, a
// virtual call or a template, a read of a stream that may be a pipe, and a
// loop that spins without calling anything.

// A pointer to a blocking function, taken in one place and called in another.
ssize_t (*planted_reader)(int, void*, size_t) = ::read;
// The pointer is neither const nor local to this file, so the compiler has to load it and call
// through it. Nothing at this call names read.
PLANT ssize_t plant_pointer_taken_earlier(int fd, char* buffer) { return planted_reader(fd, buffer, 64); }
// The parameter is called wait, but the compiled call goes through an address and names no
// function. pthread_cond_wait is named only where waitForTheCondition takes its address.
PLANT int plant_wait_through_pointer(int (*wait)(pthread_cond_t*, pthread_mutex_t*))
{
    return wait(&pthreadCondition, &pthreadMutex);
}
int waitForTheCondition() { return plant_wait_through_pointer(pthread_cond_wait); }
std::function<void()> plantedWaiter;
void armTheWaiter()
{
    // Replaces whatever the function object held. The lambda captures nothing and works on the
    // mutex and condition above.
    plantedWaiter = [] {
        std::unique_lock lock(mutex);
        condition.wait(lock, [] { return ready; });
    };
}
// armTheWaiter has to run first: an empty std::function throws std::bad_function_call when called.
// The wait lies behind the type-erased call.
PLANT void plant_function_object() { plantedWaiter(); }

// A class of the program whose override waits, called through its base.
struct Source {
    // Virtual because makeSource hands out derived objects as unique_ptr<Source>, which deletes
    // them through the base.
    virtual ~Source() = default;
    virtual int next() = 0;
};
struct QueueSource : Source {
    int next() override
    {
        std::unique_lock lock(mutex);
        // Returns 1 only after ready has been seen true under the mutex.
        condition.wait(lock, [] { return ready; });
        return 1;
    }
};
// The override that does not wait. The same call through Source can land here or in QueueSource,
// so the call site alone does not tell whether it blocks.
struct CountingSource : Source {
    int count = 0;
    // Increments before returning, so the first call gives 1 and the second 2.
    int next() override { return ++count; }
};
// The return type hides which class was made, and the caller owns the object.
std::unique_ptr<Source> makeSource(bool queued)
{
    if (queued)
        return std::make_unique<QueueSource>();
    return std::make_unique<CountingSource>();
}
PLANT int plant_virtual_call(Source& source) { return source.next(); }

// The standard library's waits inside its own inline code, reached through a
// template of the program or over a lock of the program.
template <class Waitable>
void waitOn(Waitable& waitable)
{
    // Which wait this is depends on the argument: a future in one instantiation below, a latch in
    // the other.
    waitable.wait();
}
template <class Semaphore>
void take(Semaphore& semaphore)
{
    semaphore.acquire();
}
PLANT void plant_future_through_template(std::future<void>& future) { waitOn(future); }
PLANT void plant_latch_through_template(std::latch& latch) { waitOn(latch); }
PLANT void plant_semaphore_through_template(std::counting_semaphore<8>& semaphore) { take(semaphore); }
PLANT void plant_atomic_wait_through_template(std::atomic<unsigned>& word)
{
    // Returns once the value is no longer old, here 0. The acquire order makes what the changing
    // thread wrote before its release store visible afterwards.
    auto waitWhile = [](auto& value, auto old) { value.wait(old, std::memory_order_acquire); };
    waitWhile(word, 0u);
}
PLANT void plant_condition_any_over_own_mutex(Platform::Os::Mutex& lockable)
{
    // The lock is deduced over Platform::Os::Mutex. std::condition_variable accepts only
    // unique_lock<std::mutex>, so this needs the _any kind, which waits inside the standard
    // library and not in the program's own Condition.
    std::unique_lock lock(lockable);
    anyCondition.wait(lock, [] { return ready; });
}
PLANT void plant_barrier_through_template(std::barrier<>& barrier) { barrier.arrive_and_wait(); }

// Reads of a stream that may be a pipe, a FIFO or a terminal.
PLANT void plant_getline_input(std::string& line) { std::getline(std::cin, line); }
PLANT void plant_fifo_stream(const char* path, std::string& line)
{
    // Opening a FIFO for reading blocks until some process opens it for writing, so the
    // constructor can wait before getline reads anything.
    std::ifstream fifo(path);
    std::getline(fifo, line);
}
PLANT int plant_stream_extract(std::istream& in)
{
    // Keeps the result defined when the stream ends before any character is read, in which case
    // the extraction leaves the variable alone.
    int value = 0;
    in >> value;
    return value;
}
PLANT std::string plant_stream_whole(std::istream& in)
{
    // Reads until the end of the stream, which on a pipe comes only when the last writer has
    // closed it.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Returns a buffered character if there is one, and calls the virtual uflow only when the buffer
// is empty. The wait sits behind that virtual call.
PLANT int plant_stream_buffer(std::streambuf& buffer) { return buffer.sbumpc(); }
// Keeps reading until it has 64 bytes, the end or an error, so it can block even after some data
// has come.
PLANT size_t plant_fread_pipe(FILE* pipe, char* buffer) { return std::fread(buffer, 1, 64, pipe); }
PLANT char* plant_fgets_pipe(FILE* pipe, char* buffer) { return std::fgets(buffer, 64, pipe); }
PLANT int plant_getc_pipe(FILE* pipe) { return std::getc(pipe); }
PLANT ssize_t plant_read_descriptor(int fd, char* buffer) { return ::read(fd, buffer, 64); }
PLANT bool plant_child_output(QProcess& child) { return child.waitForReadyRead(); }
PLANT QByteArray plant_device_line(QIODevice& device) { return device.readLine(); }

// Loops that spin on a word another thread changes.
PLANT void plant_spin_on_flag(std::atomic<bool>& done)
{
    // An atomic load has to be made again in each pass. The loop makes no call, so only its shape
    // shows the wait.
    while (!done.load(std::memory_order_acquire)) {
    }
}
PLANT void plant_spin_with_pause(std::atomic<bool>& done)
{
    // The x86 builtin compiles to an instruction and not to a call.
    while (!done.load(std::memory_order_acquire))
        __builtin_ia32_pause();
}
PLANT void plant_spin_with_yield(std::atomic<bool>& done)
{
    // There is a call here, but it returns whether or not the flag has changed, so it is still the
    // loop that waits.
    while (!done.load(std::memory_order_acquire))
        std::this_thread::yield();
}
PLANT void plant_spin_lock(std::atomic_flag& taken)
{
    // test_and_set returns the old value, so the loop ends for the thread that found the flag
    // clear, and that thread now holds it.
    while (taken.test_and_set(std::memory_order_acquire)) {
    }
}
PLANT void plant_spin_compare_exchange(std::atomic<int>& owner, int me)
{
    int expected = 0;
    // A failed exchange writes the current owner into expected, so it has to go back to 0. With
    // owner 7 and me 3, leaving 7 there would let the next try replace the holder.
    while (!owner.compare_exchange_weak(expected, me, std::memory_order_acquire))
        expected = 0;
}
PLANT void plant_spin_on_count(std::atomic<int>& pending)
{
    while (pending.load(std::memory_order_relaxed) > 0)
        __builtin_ia32_pause();
}

// The program's own primitives, which name their waits.
PLANT void allowed_mutex(Platform::Os::Mutex& lockable) { std::lock_guard lock(lockable); }
PLANT void allowed_condition(Platform::Os::Mutex& lockable, Platform::Os::Condition& wake)
{
    std::unique_lock lock(lockable);
    // The same shape as the planted condition waits, but through the program's own lock and
    // condition types.
    wake.wait_for(lock, std::chrono::milliseconds(5), [] { return ready; });
}
PLANT void allowed_join(Platform::Os::Thread& thread) { thread.join(); }
PLANT void allowed_sleep() { Platform::Os::sleepFor("a planted sleep", 1); }
PLANT bool allowed_event(Sync::Event& event) { return event.wait(10); }
// Gives the index of the first '!', so "ab" gives 2 and "a!b" gives 1. The added mark makes sure
// one is found.
PLANT std::size_t allowed_text(const std::string& text) { return (text + "!").find('!'); }
// Plain work: loops that end by themselves.
PLANT int allowed_sum(const int* values, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}
struct Node {
    Node* next;
};
PLANT int allowed_list_length(const Node* node)
{
    int length = 0;
    // Reads memory in each pass as a spin does, but moves its own pointer on. The list has to end
    // in null.
    for (; node; node = node->next)
        ++length;
    return length;
}
PLANT int allowed_count_to(std::atomic<int>& counter, int until)
{
    int seen = 0;
    // Loops on an atomic as a spin does, but its own increment ends it. From 0 with until 3 it
    // sees 0, 1 and 2, returns 3 and leaves the counter at 4.
    while (counter.fetch_add(1, std::memory_order_relaxed) < until)
        ++seen;
    return seen;
}

