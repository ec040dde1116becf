#include "platform/os/guarded_exit.h"
#include "platform/os/code_map.h"
#include "platform/os/fatal_fault.h"
#include "platform/os/guard_frame.h"

#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform::Os {

namespace {
std::atomic<GuardedExitHandler> exitHandler{nullptr};

// The program's process: the one that started, or a child the program's own
// code forked (a test's death test, which goes on as the program).
std::atomic<pid_t> programProcess{::getpid()};

// The library's definition of a function the program defines too.
template <class F>
F library(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// Looked up as the program starts: an end may come from a signal handler.
using EndFunction = void (*)(int);
const EndFunction libraryExit = library<EndFunction>("exit");
const EndFunction libraryQuickExit = library<EndFunction>("quick_exit");
const EndFunction libraryEndNow = library<EndFunction>("_exit");
const auto libraryThreadExit = library<void (*)(void*)>("pthread_exit");
const auto libraryFork = library<pid_t (*)()>("fork");

// Ends the process at once with the status.
[[noreturn]] void endNow(int status)
{
    if (libraryEndNow)
        libraryEndNow(status);
    for (;;)
        ::syscall(SYS_exit_group, status);
}

// A call that ends the process (function, status) made by the code that
// returns to caller. Ends the process when a module is behind it, or when
// this is a child a module forked; returns when the end is the program's
// own or a library's (the caller then does what the library does).
__attribute__((noinline)) void endCalled(const char* function, int status, const void* caller)
{
    using CodeMap::Kind;
    if (!GuardFrames::inProgram())
        endNow(status);
    const Kind kind = CodeMap::kindOf(caller);
    if (kind == Kind::Program)
        return;
    if (GuardFrames::Frame* frame = GuardFrames::current()) {
        // The module is asked about at the next start.
        recordEndingModule(frame->owner, function);
        if (GuardedExitHandler handler = guardedExitHandler())
            handler(function, frame->call, frame->owner, status);
        endNow(status);
    }
    // Outside a guarded call: a module behind it by the chain of frames, a
    // module this thread is loading, or one that started this thread.
    ucontext_t here;
    if (::getcontext(&here) != 0)
        return;
    CodeMap::Callers callers;
    CodeMap::findCallers(&here, false, callers, caller);
    CodeMap::Owner module;
    const bool moduleBehind = kind == Kind::Plugin || callers.plugin.kind == Kind::Plugin ||
                              (CodeMap::loadingHere(module) && module.kind == Kind::Plugin) ||
                              CodeMap::threadStarter(module);
    if (!moduleBehind)
        return;
    FatalEnd end;
    end.function = function;
    end.status = status;
    end.address = caller;
    end.context = &here;
    end.signalContext = false;
    end.caller = caller;
    takeFatalRoad(end);
    endNow(status);
}

// An end called at caller: a module's ends the process here; else the
// library's function (null: end at once) does what it does.
[[noreturn]] void endOrPassOn(const char* function, int status, const void* caller, EndFunction library)
{
    endCalled(function, status, caller);
    if (library)
        library(status);
    endNow(status);
}

} // namespace

void setGuardedExitHandler(GuardedExitHandler handler)
{
    exitHandler.store(handler, std::memory_order_release);
}

GuardedExitHandler guardedExitHandler()
{
    return exitHandler.load(std::memory_order_acquire);
}

namespace GuardFrames {

bool inProgram()
{
    return ::getpid() == programProcess.load(std::memory_order_relaxed);
}

} // namespace GuardFrames

} // namespace Platform::Os

// The ends a module may call. The program's definitions are the ones every
// module binds to; each passes on to the library's where the end is not a
// module's.
extern "C" {

void exit(int status) noexcept
{
    Platform::Os::endOrPassOn("exit", status, __builtin_return_address(0), Platform::Os::libraryExit);
}

void _exit(int status)
{
    Platform::Os::endOrPassOn("_exit", status, __builtin_return_address(0), nullptr);
}

void _Exit(int status) noexcept
{
    Platform::Os::endOrPassOn("_Exit", status, __builtin_return_address(0), nullptr);
}

void quick_exit(int status) noexcept
{
    Platform::Os::endOrPassOn("quick_exit", status, __builtin_return_address(0), Platform::Os::libraryQuickExit);
}

// A module that ends a thread of the program inside a guarded call would
// leave the program without that worker: it ends the process as exit() does.
void pthread_exit(void* value)
{
    using namespace Platform::Os;
    const void* caller = __builtin_return_address(0);
    if (GuardFrames::current() && CodeMap::kindOf(caller) != CodeMap::Kind::Program)
        endCalled("pthread_exit", 0, caller);
    if (libraryThreadExit)
        libraryThreadExit(value);
    ::syscall(SYS_exit, 0);
    __builtin_unreachable();
}

// A child the program's own code forks goes on as the program (a test's
// death test); one a module or a library forks is not the program.
pid_t fork() noexcept
{
    using namespace Platform::Os;
    const bool program = GuardFrames::inProgram() &&
                         CodeMap::kindOf(__builtin_return_address(0)) == CodeMap::Kind::Program;
    const pid_t pid = (libraryFork ? libraryFork : library<pid_t (*)()>("fork"))();
    if (pid == 0 && program)
        programProcess.store(::getpid(), std::memory_order_relaxed);
    return pid;
}

} // extern "C"
