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
#include <future>
#include <latch>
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
    int exec();
};
class QMenu {
public:
    void* exec();
};
class QEventLoop {
public:
    int exec(int flags = 0);
};
class QThread {
public:
    bool wait(unsigned long time);
};
extern "C" {
void SDL_LockAudioDevice(unsigned device);
void SDL_Delay(unsigned ms);
int vkWaitForFences(void* device, unsigned count, const void* fences, unsigned all, unsigned long long timeout);
int vkQueueWaitIdle(void* queue);
int vkDeviceWaitIdle(void* device);
int vkWaitSemaphores(void* device, const void* info, unsigned long long timeout);
}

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
bool ready = false;
} // namespace

// The forms the earlier spelling scan missed.
PLANT void plant_pointer_join(std::thread* thread) { thread->join(); }
PLANT void plant_pthread_cond_wait() { pthread_cond_wait(&pthreadCondition, &pthreadMutex); }
PLANT int plant_future_get(std::future<int>& future) { return future.get(); }
PLANT void plant_flock(int fd) { ::flock(fd, LOCK_EX); }
PLANT void plant_contended_mutex() { std::lock_guard lock(mutex); }
PLANT void plant_sound_device_lock() { SDL_LockAudioDevice(1); }
PLANT int plant_modal_dialog(QDialog& dialog) { return dialog.exec(); }
PLANT void* plant_modal_menu(QMenu& menu) { return menu.exec(); }
PLANT int plant_event_loop(QEventLoop& loop) { return loop.exec(); }

// The forms it listed.
PLANT void plant_condition_wait()
{
    std::unique_lock lock(mutex);
    condition.wait(lock, [] { return ready; });
}
PLANT bool plant_condition_wait_for()
{
    std::unique_lock lock(mutex);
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
    return ::waitpid(pid, &status, 0);
}
PLANT int plant_device_fence(void* device, const void* fences) { return vkWaitForFences(device, 1, fences, 1, ~0ull); }

// Neighbours nobody named.
PLANT void plant_future_wait(std::shared_future<void>& future) { future.wait(); }
PLANT int plant_async() { return std::async(std::launch::async, [] { return 1; }).get(); }
PLANT void plant_jthread() { std::jthread([] {}); }
PLANT void plant_recursive_mutex() { std::lock_guard lock(recursiveMutex); }
PLANT bool plant_timed_mutex() { return timedMutex.try_lock_for(std::chrono::milliseconds(5)); }
PLANT void plant_shared_mutex() { std::shared_lock lock(sharedMutex); }
PLANT void plant_condition_any(std::unique_lock<std::mutex>& lock) { anyCondition.wait(lock); }
PLANT void plant_call_once(std::once_flag& once) { std::call_once(once, [] {}); }
PLANT void plant_latch(std::latch& latch) { latch.wait(); }
PLANT void plant_barrier(std::barrier<>& barrier) { barrier.arrive_and_wait(); }
PLANT void plant_counting_semaphore(std::counting_semaphore<4>& semaphore) { semaphore.acquire(); }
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
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    ::fcntl(fd, F_SETLKW, &lock);
}
PLANT void plant_lockf(int fd) { ::lockf(fd, F_LOCK, 0); }
PLANT int plant_select(fd_set* read) { return ::select(1, read, nullptr, nullptr, nullptr); }
PLANT int plant_epoll(int epoll, epoll_event* events) { return ::epoll_wait(epoll, events, 1, -1); }
PLANT int plant_ppoll(pollfd* fds, const timespec* until) { return ::ppoll(fds, 1, until, nullptr); }
PLANT void plant_nanosleep(const timespec* time) { ::nanosleep(time, nullptr); }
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
PLANT void plant_pause() { ::pause(); }
PLANT int plant_system() { return std::system("true"); }
PLANT int plant_pclose(FILE* pipe) { return ::pclose(pipe); }
PLANT long plant_futex(int* word) { return ::syscall(SYS_futex, word, 0, 0, nullptr, nullptr, 0); }
PLANT int plant_c11_mutex(mtx_t* lock) { return mtx_lock(lock); }
PLANT int plant_c11_join(thrd_t thread) { return thrd_join(thread, nullptr); }
PLANT int plant_queue_idle(void* queue) { return vkQueueWaitIdle(queue); }
PLANT int plant_device_idle(void* device) { return vkDeviceWaitIdle(device); }
PLANT int plant_device_semaphores(void* device, const void* info) { return vkWaitSemaphores(device, info, ~0ull); }
PLANT void plant_sound_delay() { SDL_Delay(10); }
PLANT bool plant_toolkit_thread(QThread& thread) { return thread.wait(1000); }
PLANT int plant_read_input() { return std::getchar(); }

// The program's own primitives, which name their waits.
PLANT void allowed_mutex(Platform::Os::Mutex& lockable) { std::lock_guard lock(lockable); }
PLANT void allowed_condition(Platform::Os::Mutex& lockable, Platform::Os::Condition& wake)
{
    std::unique_lock lock(lockable);
    wake.wait_for(lock, std::chrono::milliseconds(5), [] { return ready; });
}
PLANT void allowed_join(Platform::Os::Thread& thread) { thread.join(); }
PLANT void allowed_sleep() { Platform::Os::sleepFor("a planted sleep", 1); }
PLANT bool allowed_event(Sync::Event& event) { return event.wait(10); }
PLANT std::size_t allowed_text(const std::string& text) { return (text + "!").find('!'); }
