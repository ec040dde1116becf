// Every thread made through pthread_create (the program's, the libraries',
// and those a plug-in module starts) starts here: it gets a stack for the
// fault handler, so that its stack overflow is seen too, its fault signals
// unblocked (a thread takes its maker's mask), and the plug-in module that
// made it remembered for the fatal road. The program's definition is the one
// every module binds to.
#include "platform/os/code_map.h"
#include "platform/os/guard_frame.h"

#include <cerrno>
#include <initializer_list>
#include <csignal>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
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
    // Who makes it: the innermost plug-in module on this thread's chain of
    // frames (its own code, or a library it called), else the one that made
    // this thread.
    CodeMap::Owner starter;
    if (CodeMap::pluginsLoaded()) {
        ucontext_t here;
        CodeMap::Callers callers;
        if (::getcontext(&here) == 0)
            CodeMap::findCallers(&here, false, callers, __builtin_return_address(0));
        starter = callers.plugin;
    }
    if (starter.kind != CodeMap::Kind::Plugin)
        CodeMap::threadStarter(starter);
    Start* start = new (std::nothrow) Start{routine, argument, starter};
    if (!start)
        return EAGAIN;
    const int result = create(thread, attributes, startThread, start);
    if (result != 0)
        delete start;
    return result;
}
