// Every thread made through pthread_create (the program's, the libraries',
// and those a plug-in module starts) starts here: it gets a stack for the
// fault handler, so that its stack overflow is seen too, its fault signals
// unblocked (a thread takes its maker's mask), and the plug-in module that
// made it remembered for the fatal road. The program's definition is the one
// every module binds to. So are the C library's functions that take an
// event to notify (struct sigevent: timer_create, mq_notify, the
// asynchronous reads and writes, lio_listio, getaddrinfo_a), through one
// gate: a function it runs on a thread the C library starts itself
// (SIGEV_THREAD, past pthread_create) runs readied the same way, and a fault
// signal it raises is noted with the module that asked for it
// (raised_signals.cpp).
#include "platform/os/code_map.h"
#include "platform/os/guard_frame.h"

#include <aio.h>
#include <cerrno>
#include <mqueue.h>
#include <netdb.h>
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

// An event's function and its value, with whoever asked for the event.
// Once: freed as it runs (the C library notifies such an event once); else
// kept to the end (a timer's: it may still run after its timer is deleted).
struct EventCallback {
    void (*function)(sigval);
    sigval value;
    CodeMap::Owner starter;
    bool once;
};

void runEventCallback(sigval data)
{
    EventCallback* callback = static_cast<EventCallback*>(data.sival_ptr);
    GuardFrames::prepareThread();
    CodeMap::setThreadStarter(callback->starter);
    const EventCallback run = *callback;
    if (run.once)
        delete callback;
    run.function(run.value);
}

// The event to hand the C library for the one asked for at caller: its
// function made to run readied (callback, to free should the C library
// refuse it), or the fault signal it raises noted; the event itself where
// nothing changes. An event made here already is passed as it is.
const sigevent* readiedEvent(const sigevent* event, sigevent& readied, EventCallback*& callback, const void* caller,
                             bool once)
{
    callback = nullptr;
    if (!event)
        return event;
    if ((event->sigev_notify == SIGEV_SIGNAL || event->sigev_notify == SIGEV_THREAD_ID) &&
        GuardFrames::isFaultSignal(event->sigev_signo)) {
        GuardFrames::noteEventSignal(event->sigev_signo, GuardFrames::callingModule(caller));
        return event;
    }
    if (event->sigev_notify != SIGEV_THREAD || !event->sigev_notify_function ||
        event->sigev_notify_function == runEventCallback)
        return event;
    callback = new (std::nothrow)
        EventCallback{event->sigev_notify_function, event->sigev_value, GuardFrames::callingModule(caller), once};
    if (!callback)
        return event;
    readied = *event;
    readied.sigev_notify_function = runEventCallback;
    readied.sigev_value.sival_ptr = callback;
    return &readied;
}

// The same for an asynchronous request, whose event the C library reads
// from the request when it ends: readied in place, and put back should the
// request be refused (kept: what the request was).
struct ReadiedRequest {
    aiocb* request = nullptr;
    sigevent asked {};
    EventCallback* callback = nullptr;

    void ready(aiocb* given, const void* caller)
    {
        request = given;
        if (!request)
            return;
        asked = request->aio_sigevent;
        sigevent readied {};
        const sigevent* event = readiedEvent(&asked, readied, callback, caller, true);
        if (event != &asked)
            request->aio_sigevent = *event;
    }
    void refused()
    {
        if (!callback)
            return;
        request->aio_sigevent = asked;
        delete callback;
        callback = nullptr;
    }
};

template <class F>
F library(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// A request to the C library that takes an event: made, and refused (-1 or
// an error number as result) frees what was readied for it.
template <class Call>
int withEvent(const sigevent* event, const void* caller, bool once, Call call, bool errorNumber = false)
{
    sigevent readied {};
    EventCallback* callback = nullptr;
    const int result = call(readiedEvent(event, readied, callback, caller, once));
    if (errorNumber ? result != 0 : result != 0 && result == -1)
        delete callback;
    return result;
}

// A request made by call, its event readied first (and put back when refused).
template <class Call>
int requestMade(aiocb* request, const void* caller, Call call)
{
    ReadiedRequest readied;
    readied.ready(request, caller);
    const int result = call();
    if (result != 0)
        readied.refused();
    return result;
}

} // namespace

namespace GuardFrames {

CodeMap::Owner callingModule(const void* caller)
{
    CodeMap::Owner owner;
    if (CodeMap::kindOf(caller) == CodeMap::Kind::Plugin)
        return CodeMap::find(caller);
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

} // namespace GuardFrames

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
    Start* start = new (std::nothrow) Start{routine, argument, GuardFrames::callingModule(__builtin_return_address(0))};
    if (!start)
        return EAGAIN;
    const int result = create(thread, attributes, startThread, start);
    if (result != 0)
        delete start;
    return result;
}

// The C library's functions that take an event to notify.
extern "C" {

int timer_create(clockid_t clock, sigevent* event, timer_t* timer) noexcept
{
    using namespace Platform::Os;
    static const auto create = library<int (*)(clockid_t, sigevent*, timer_t*)>("timer_create");
    if (!create)
        return errno = EAGAIN, -1;
    return withEvent(event, __builtin_return_address(0), false, [&](const sigevent* readied) {
        return create(clock, const_cast<sigevent*>(readied), timer);
    });
}

int mq_notify(mqd_t queue, const sigevent* event) noexcept
{
    using namespace Platform::Os;
    static const auto notify = library<int (*)(mqd_t, const sigevent*)>("mq_notify");
    if (!notify)
        return errno = ENOSYS, -1;
    return withEvent(event, __builtin_return_address(0), true,
                     [&](const sigevent* readied) { return notify(queue, readied); });
}

// Each name of a request's function, the 64-bit ones (the same requests here) among them.
static_assert(sizeof(aiocb64) == sizeof(aiocb));

int aio_read(aiocb* request) noexcept
{
    using namespace Platform::Os;
    static const auto real = library<int (*)(aiocb*)>("aio_read");
    return requestMade(request, __builtin_return_address(0), [&] { return real ? real(request) : -1; });
}

int aio_read64(aiocb64* request) noexcept
{
    return aio_read(reinterpret_cast<aiocb*>(request));
}

int aio_write(aiocb* request) noexcept
{
    using namespace Platform::Os;
    static const auto real = library<int (*)(aiocb*)>("aio_write");
    return requestMade(request, __builtin_return_address(0), [&] { return real ? real(request) : -1; });
}

int aio_write64(aiocb64* request) noexcept
{
    return aio_write(reinterpret_cast<aiocb*>(request));
}

int aio_fsync(int operation, aiocb* request) noexcept
{
    using namespace Platform::Os;
    static const auto real = library<int (*)(int, aiocb*)>("aio_fsync");
    return requestMade(request, __builtin_return_address(0), [&] { return real ? real(operation, request) : -1; });
}

int aio_fsync64(int operation, aiocb64* request) noexcept
{
    return aio_fsync(operation, reinterpret_cast<aiocb*>(request));
}

int lio_listio(int mode, aiocb* const list[], int count, sigevent* event) noexcept
{
    using namespace Platform::Os;
    static const auto real = library<int (*)(int, aiocb* const[], int, sigevent*)>("lio_listio");
    if (!real)
        return errno = ENOSYS, -1;
    const void* caller = __builtin_return_address(0);
    // Each request's own event, and the list's.
    constexpr int ReadiedMax = 64;
    ReadiedRequest requests[ReadiedMax];
    for (int i = 0; list && i < count && i < ReadiedMax; ++i)
        if (list[i])
            requests[i].ready(list[i], caller);
    const int result = withEvent(event, caller, true, [&](const sigevent* readied) {
        return real(mode, list, count, const_cast<sigevent*>(readied));
    });
    // Refused whole (an argument wrong, no room): no request was made.
    if (result != 0 && (errno == EINVAL || errno == EAGAIN))
        for (ReadiedRequest& request : requests)
            if (request.request)
                request.refused();
    return result;
}

int lio_listio64(int mode, aiocb64* const list[], int count, sigevent* event) noexcept
{
    return lio_listio(mode, reinterpret_cast<aiocb* const*>(list), count, event);
}

int getaddrinfo_a(int mode, gaicb* list[], int count, sigevent* event)
{
    using namespace Platform::Os;
    static const auto real = library<int (*)(int, gaicb*[], int, sigevent*)>("getaddrinfo_a");
    if (!real)
        return EAI_SYSTEM;
    return withEvent(
        event, __builtin_return_address(0), true,
        [&](const sigevent* readied) { return real(mode, list, count, const_cast<sigevent*>(readied)); }, true);
}

} // extern "C"
