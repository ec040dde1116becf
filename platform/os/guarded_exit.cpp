#include "platform/os/guarded_exit.h"
#include "platform/os/code_map.h"
#include "platform/os/fatal_fault.h"
#include "platform/os/guard_frame.h"
#include "platform/os/run_record.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform::Os {

namespace {
std::atomic<GuardedExitHandler> exitHandler{nullptr};
std::atomic<LibraryExitHandler> libraryEnd{nullptr};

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
const auto libraryCancel = library<int (*)(pthread_t)>("pthread_cancel");
// The thread the process started on: set as the program starts, on it,
// which from then on acts on no cancel. A module's pthread_cancel() of it is
// an end (below); one that passes the program's (the C library's function
// found by its address, its cancel signal sent raw) is held, and the main
// thread goes on.
const pthread_t mainThread = [] {
    ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    return ::pthread_self();
}();
const auto libraryFork = library<pid_t (*)()>("fork");
using VectorExec = int (*)(const char*, char* const[], char* const[]);
const auto libraryExecve = library<VectorExec>("execve");
const auto libraryExecvpe = library<VectorExec>("execvpe");
const auto libraryFexecve = library<int (*)(int, char* const[], char* const[])>("fexecve");

// A call that ends the program's process (function, status) made by the
// code that returns to caller: whether a module is behind it; if so, the
// end's road is taken (the caller then ends the process). Not for the
// program's own calls, nor a library's that no module is behind.
__attribute__((noinline)) bool moduleEndRoad(const char* function, int status, const void* caller)
{
    using CodeMap::Kind;
    const Kind kind = CodeMap::kindOf(caller);
    if (kind == Kind::Program)
        return false;
    if (GuardFrames::Frame* frame = GuardFrames::current()) {
        // The module is asked about at the next start.
        recordEndingModule(frame->owner, function);
        if (GuardedExitHandler handler = guardedExitHandler())
            handler(function, frame->call, frame->owner, status);
        RunRecord::told();
        return true;
    }
    // Outside a guarded call: a module behind it by the chain of frames, a
    // module this thread is loading, or one that started this thread.
    ucontext_t here;
    if (::getcontext(&here) != 0)
        return false;
    CodeMap::Callers callers;
    CodeMap::findCallers(&here, false, callers, caller);
    CodeMap::Owner module;
    const bool moduleBehind = kind == Kind::Plugin || callers.plugin.kind == Kind::Plugin ||
                              (CodeMap::loadingHere(module) && module.kind == Kind::Plugin) ||
                              CodeMap::threadStarter(module);
    if (!moduleBehind)
        return false;
    FatalEnd end;
    end.function = function;
    end.status = status;
    end.address = caller;
    end.context = &here;
    end.signalContext = false;
    end.caller = caller;
    takeFatalRoad(end);
    return true;
}

// An end of the process called at caller: in a child a module forked it
// ends at once, as do a module's ends after their road; a library's (the
// display's connection gone, say) takes the handler's road while one is set,
// which ends the process; returns where the end is the program's own or an
// untold library's.
void endCalled(const char* function, int status, const void* caller)
{
    if (!GuardFrames::inProgram() || moduleEndRoad(function, status, caller))
        endProcessNow(status);
    if (CodeMap::kindOf(caller) != CodeMap::Kind::Library)
        return;
    if (const LibraryExitHandler handler = libraryEnd.load(std::memory_order_acquire)) {
        const CodeMap::Owner library = CodeMap::find(caller);
        handler(function, library.name, status);
        RunRecord::told();
        endProcessNow(status);
    }
}

// An exec called at caller: a module's that would replace the program's own
// process ends the program, its road taken first; whether it does. An exec
// in a child (a helper's) is the child's.
bool execEnds(const char* function, const void* caller)
{
    return GuardFrames::inProgram() && moduleEndRoad(function, 0, caller);
}

// After an exec that returned (it failed): the program a module ended goes
// no further, as a shell's command not found.
int afterExec(bool ends, int result)
{
    if (ends)
        endProcessNow(127);
    return result;
}

// An end called at caller: a module's ends the process here; else the
// library's function does what it does.
[[noreturn]] void endOrPassOn(const char* function, int status, const void* caller, EndFunction library)
{
    endCalled(function, status, caller);
    if (library)
        library(status);
    endProcessNow(status);
}

} // namespace

[[noreturn]] void endProcessNow(int status)
{
#if !defined(__SANITIZE_THREAD__)
    if (libraryEndNow)
        libraryEndNow(status);
#endif
    // Under the thread checker the library's _exit is the checker's: its exit
    // work reports each thread that ended unjoined, which this end leaves so
    // by design, as a fault of the program (its own status, after seconds of
    // symbolising). A race it finds is reported when it happens, not here.
    for (;;)
        ::syscall(SYS_exit_group, status);
}

void setLibraryExitHandler(LibraryExitHandler handler)
{
    libraryEnd.store(handler, std::memory_order_release);
}

LibraryExitHandler libraryExitHandler()
{
    return libraryEnd.load(std::memory_order_acquire);
}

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
    Platform::Os::endOrPassOn("_exit", status, __builtin_return_address(0), Platform::Os::libraryEndNow);
}

void _Exit(int status) noexcept
{
    Platform::Os::endOrPassOn("_Exit", status, __builtin_return_address(0), Platform::Os::libraryEndNow);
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

// A module that cancels the program's main thread would leave a process
// without its window, its work neither kept nor told: it ends the process
// as exit() does.
int pthread_cancel(pthread_t thread)
{
    using namespace Platform::Os;
    const void* caller = __builtin_return_address(0);
    if (GuardFrames::inProgram() && ::pthread_equal(thread, mainThread) &&
        CodeMap::kindOf(caller) != CodeMap::Kind::Program)
        endCalled("pthread_cancel", 0, caller);
    return libraryCancel ? libraryCancel(thread) : ESRCH;
}

// A module that would go on as a daemon: the program's process is left by
// its parent half (the C library forks inside, where no definition of the
// program sees it), and the half that goes on is a program without its
// threads and window. No process is forked: the module's end is taken as for
// exit(), its road told, and nothing of it outlives the program.
int daemon(int keepFolder, int keepOutput) noexcept
{
    using namespace Platform::Os;
    const void* caller = __builtin_return_address(0);
    if (GuardFrames::inProgram() && CodeMap::kindOf(caller) != CodeMap::Kind::Program)
        endCalled("daemon", 0, caller);
    static const auto library = Platform::Os::library<int (*)(int, int)>("daemon");
    return library ? library(keepFolder, keepOutput) : -1;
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

// The C library's other name for it.
pid_t __fork() noexcept __attribute__((alias("fork")));

} // extern "C"

// exec in the program's own process: every form the C library offers, each
// of which a module may call (they call one another inside the library,
// where the program does not see it). The lists of the variadic forms are
// gathered here.
extern "C" {

namespace {
constexpr int ArgumentMax = 4096;

int execVector(const char* function, const void* caller, const char* path, char* const arguments[],
               char* const environment[], bool searched)
{
    using namespace Platform::Os;
    const bool ends = execEnds(function, caller);
    const VectorExec exec = searched ? libraryExecvpe : libraryExecve;
    return afterExec(ends, exec ? exec(path, arguments, environment) : -1);
}

// The arguments from first to the null that ends them, into list; the
// environment after them when asked. False when there are too many.
bool gather(const char* first, va_list& rest, char** list, char*** environment)
{
    int count = 0;
    for (const char* argument = first; argument; argument = va_arg(rest, const char*)) {
        if (count + 1 >= ArgumentMax)
            return false;
        list[count++] = const_cast<char*>(argument);
    }
    list[count] = nullptr;
    if (environment)
        *environment = va_arg(rest, char**);
    return true;
}
} // namespace

int execve(const char* path, char* const arguments[], char* const environment[]) noexcept
{
    return execVector("execve", __builtin_return_address(0), path, arguments, environment, false);
}

int execv(const char* path, char* const arguments[]) noexcept
{
    return execVector("execv", __builtin_return_address(0), path, arguments, environ, false);
}

int execvp(const char* file, char* const arguments[]) noexcept
{
    return execVector("execvp", __builtin_return_address(0), file, arguments, environ, true);
}

int execvpe(const char* file, char* const arguments[], char* const environment[]) noexcept
{
    return execVector("execvpe", __builtin_return_address(0), file, arguments, environment, true);
}

int fexecve(int descriptor, char* const arguments[], char* const environment[]) noexcept
{
    using namespace Platform::Os;
    const bool ends = execEnds("fexecve", __builtin_return_address(0));
    return afterExec(ends, libraryFexecve ? libraryFexecve(descriptor, arguments, environment) : -1);
}

#define VELMORA_VARIADIC_EXEC(name, searched, withEnvironment)                                                      \
    int name(const char* path, const char* first, ...) noexcept                                                     \
    {                                                                                                               \
        char* list[ArgumentMax];                                                                                    \
        char** environment = environ;                                                                               \
        va_list rest;                                                                                               \
        va_start(rest, first);                                                                                      \
        const bool gathered = gather(first, rest, list, withEnvironment ? &environment : nullptr);                 \
        va_end(rest);                                                                                               \
        if (!gathered) {                                                                                            \
            errno = E2BIG;                                                                                          \
            return -1;                                                                                              \
        }                                                                                                           \
        return execVector(#name, __builtin_return_address(0), path, list, environment, searched);                   \
    }

VELMORA_VARIADIC_EXEC(execl, false, false)
VELMORA_VARIADIC_EXEC(execlp, true, false)
VELMORA_VARIADIC_EXEC(execle, false, true)

#undef VELMORA_VARIADIC_EXEC

} // extern "C"
