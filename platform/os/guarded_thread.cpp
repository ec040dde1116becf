// Every thread made through pthread_create (the program's, the libraries',
// and those a plug-in module starts) starts here: it gets a stack for the
// fault handler, so that its stack overflow is seen too, its fault signals
// unblocked (a thread takes its maker's mask), and the plug-in module that
// made it remembered for the fatal road. The program's definition is the one
// every module binds to. So is its timer_create: the threads the C library
// starts itself for a timer's SIGEV_THREAD callback (every signal blocked
// there) are readied the same way before the callback runs.
#include "platform/os/code_map.h"
#include "platform/os/guard_frame.h"

#include <cerrno>
#include <initializer_list>
#include <csignal>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <ctime>
#include <ucontext.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

// Room for the handler and the fatal road, whose texts live on the stack.
constexpr size_t AltStackSize = 256 * 1024;

// This thread's stack for the handler, with a guard page below it.
struct AltStack {
    char* memory = nullptr;
    size_t size = 0;
    bool ready = false;
    ~AltStack()
    {
        if (!memory)
            return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, size);
    }
};
thread_local AltStack altStack;

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFunction libraryCreate()
{
    static const auto create = reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
    return create;
}

struct Start {
    void* (*routine)(void*);
    void* argument;
    CodeMap::Owner starter;
};

void* startThread(void* data)
{
    const Start start = *static_cast<Start*>(data);
    delete static_cast<Start*>(data);
    GuardFrames::prepareThread();
    CodeMap::setThreadStarter(start.starter);
    return start.routine(start.argument);
}

// The owner of the code that calls here: the innermost plug-in module on
// this thread's chain of frames (its own code, or a library it called), else
// the one that made this thread.
CodeMap::Owner callingOwner(const void* caller)
{
    CodeMap::Owner owner;
    if (CodeMap::pluginsLoaded()) {
        ucontext_t here;
        CodeMap::Callers callers;
        if (::getcontext(&here) == 0)
            CodeMap::findCallers(&here, false, callers, caller);
        owner = callers.plugin;
    }
    if (owner.kind != CodeMap::Kind::Plugin)
        CodeMap::threadStarter(owner);
    return owner;
}

using TimerCreateFunction = int (*)(clockid_t, sigevent*, timer_t*);

// A timer's callback and its value, with whoever made the timer. Kept to the
// end: a callback may still run after its timer is deleted.
struct TimerCallback {
    void (*function)(sigval);
    sigval value;
    CodeMap::Owner starter;
};

void runTimerCallback(sigval data)
{
    const TimerCallback* callback = static_cast<const TimerCallback*>(data.sival_ptr);
    GuardFrames::prepareThread();
    CodeMap::setThreadStarter(callback->starter);
    callback->function(callback->value);
}

} // namespace

namespace GuardFrames {

void prepareThread()
{
    if (altStack.ready)
        return;
    altStack.ready = true;
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal : FaultSignals)
        sigaddset(&faults, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    // One a runtime set up before (a sanitizer's) stays when it is as large.
    stack_t current {};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= AltStackSize)
        return;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    void* memory = ::mmap(nullptr, AltStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                          -1, 0);
    if (memory == MAP_FAILED)
        return;
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack {};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = AltStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, AltStackSize + page);
        return;
    }
    altStack.memory = static_cast<char*>(memory);
    altStack.size = AltStackSize + page;
}

} // namespace GuardFrames

} // namespace Platform::Os

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept
{
    using namespace Platform::Os;
    const CreateFunction create = libraryCreate();
    if (!create)
        return EAGAIN;
    Start* start = new (std::nothrow) Start{routine, argument, callingOwner(__builtin_return_address(0))};
    if (!start)
        return EAGAIN;
    const int result = create(thread, attributes, startThread, start);
    if (result != 0)
        delete start;
    return result;
}

extern "C" int timer_create(clockid_t clock, sigevent* event, timer_t* timer) noexcept
{
    using namespace Platform::Os;
    static const auto create = reinterpret_cast<TimerCreateFunction>(::dlsym(RTLD_NEXT, "timer_create"));
    if (!create)
        return errno = EAGAIN, -1;
    if (!event || event->sigev_notify != SIGEV_THREAD || !event->sigev_notify_function)
        return create(clock, event, timer);
    TimerCallback* callback = new (std::nothrow)
        TimerCallback{event->sigev_notify_function, event->sigev_value, callingOwner(__builtin_return_address(0))};
    if (!callback)
        return errno = EAGAIN, -1;
    sigevent readied = *event;
    readied.sigev_notify_function = runTimerCallback;
    readied.sigev_value.sival_ptr = callback;
    const int result = create(clock, &readied, timer);
    if (result != 0)
        delete callback;
    return result;
}
