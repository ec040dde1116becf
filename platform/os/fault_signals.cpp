// The fault signals stay the guard's: a plug-in module (or a library) that
// sets their action, or blocks them on its thread, through the C library's
// functions does not reach the process's real state, which the guard needs
// to see a fault at all (an action set back to the default, or a fault
// signal blocked, lets the kernel end the process at the fault with no
// handler run). The action it set is kept and reported back to it as its
// own; the blocking of the fault signals is left out of the mask it sets.
// The program's own calls pass unchanged, as do those of a child a module
// forked. What a module changes with a system call of its own is put back
// after each call into a module (guard.cpp) and by keepFaultHandlers.
#include "platform/os/code_map.h"
#include "platform/os/guard_frame.h"

#include <atomic>
#include <initializer_list>
#include <csignal>
#include <dlfcn.h>
#include <pthread.h>

namespace Platform::Os {

namespace {

template <class F>
F library(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using ActionFunction = int (*)(int, const struct sigaction*, struct sigaction*);
using MaskFunction = int (*)(int, const sigset_t*, sigset_t*);

ActionFunction libraryAction()
{
    static const auto f = library<ActionFunction>("sigaction");
    return f;
}

MaskFunction libraryThreadMask()
{
    static const auto f = library<MaskFunction>("pthread_sigmask");
    return f;
}

MaskFunction libraryProcessMask()
{
    static const auto f = library<MaskFunction>("sigprocmask");
    return f;
}

using SignalFunction = sighandler_t (*)(int, sighandler_t);

SignalFunction librarySignal()
{
    static const auto f = library<SignalFunction>("signal");
    return f;
}

// The C library's other ways to set or block a signal's handler.
using NumberFunction = int (*)(int);
using InterruptFunction = int (*)(int, int);
using StackFunction = int (*)(const stack_t*, stack_t*);
struct OtherFunctions {
    SignalFunction sigset = library<SignalFunction>("sigset");
    SignalFunction sysvSignal = library<SignalFunction>("sysv_signal");
    SignalFunction bsdSignal = library<SignalFunction>("bsd_signal");
    NumberFunction sighold = library<NumberFunction>("sighold");
    NumberFunction sigignore = library<NumberFunction>("sigignore");
    InterruptFunction siginterrupt = library<InterruptFunction>("siginterrupt");
    StackFunction sigaltstack = library<StackFunction>("sigaltstack");
};
const OtherFunctions& others()
{
    static const OtherFunctions f;
    return f;
}

// Set once the guard readied the functions above, before its handlers are
// in: until then every call goes straight to the C library. A sanitizer's
// start sets its signal stack through here before its own state exists, when
// no code it instruments (the guard's) and no guarded static may run.
std::atomic<bool> functionsReady{false};

// Whether a call made at caller is to be kept off the fault signals: once
// the guard's handlers are in, in the program's process, from code that is
// not the program's.
bool foreign(const void* caller)
{
    return GuardFrames::handlersInstalled() && GuardFrames::inProgram() &&
           CodeMap::kindOf(caller) != CodeMap::Kind::Program;
}

// The actions foreign code set for each fault signal, as it believes them set.
constexpr int SignalMax = 65;
struct Kept {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    struct sigaction action[SignalMax];
    bool set[SignalMax] = {};
} kept;

// Takes the foreign action (when given) and gives the one it believes was set.
void keepForeign(int signal, const struct sigaction* action, struct sigaction* old)
{
    while (kept.busy.test_and_set(std::memory_order_acquire)) {
    }
    if (old) {
        if (kept.set[signal])
            *old = kept.action[signal];
        else if (ActionFunction real = libraryAction())
            real(signal, nullptr, old);
    }
    if (action) {
        kept.action[signal] = *action;
        kept.set[signal] = true;
    }
    kept.busy.clear(std::memory_order_release);
}

// Whether a call made at caller about the signal is kept off it.
bool keptOff(int number, const void* caller)
{
    return number > 0 && number < SignalMax && GuardFrames::isFaultSignal(number) && foreign(caller);
}

// A handler set the way signal() sets one, kept as the foreign code's own;
// the one it believes was set before.
sighandler_t keepForeignHandler(int number, sighandler_t handler, int flags)
{
    struct sigaction action {}, old {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (!(flags & SA_NODEFER))
        sigaddset(&action.sa_mask, number);
    action.sa_flags = flags;
    keepForeign(number, &action, &old);
    return (old.sa_flags & SA_SIGINFO) ? reinterpret_cast<sighandler_t>(reinterpret_cast<void*>(old.sa_sigaction))
                                       : old.sa_handler;
}

// The stack for handlers foreign code set on this thread, as it believes it set.
thread_local stack_t believedStack;
thread_local bool stackBelieved = false;

int maskWithoutFaults(MaskFunction real, int how, const sigset_t* set, sigset_t* old, const void* caller)
{
    if (!real)
        return -1;
    if (!set || how == SIG_UNBLOCK || !foreign(caller))
        return real(how, set, old);
    sigset_t allowed = *set;
    for (int signal : GuardFrames::FaultSignals)
        sigdelset(&allowed, signal);
    return real(how, &allowed, old);
}

} // namespace

namespace GuardFrames {

bool foreignAction(int signal, struct sigaction& action)
{
    if (signal <= 0 || signal >= SignalMax)
        return false;
    // From a handler: an action being written by this very thread is none.
    if (kept.busy.test_and_set(std::memory_order_acquire))
        return false;
    const bool set = kept.set[signal];
    if (set)
        action = kept.action[signal];
    kept.busy.clear(std::memory_order_release);
    return set;
}

void readySignalFunctions()
{
    libraryAction();
    libraryThreadMask();
    libraryProcessMask();
    librarySignal();
    others();
    functionsReady.store(true, std::memory_order_release);
}

} // namespace GuardFrames

} // namespace Platform::Os

extern "C" {

int sigaction(int number, const struct sigaction* action, struct sigaction* old) noexcept
{
    using namespace Platform::Os;
    const ActionFunction real = libraryAction();
    if (!real)
        return -1;
    if (number <= 0 || number >= SignalMax || !GuardFrames::isFaultSignal(number) ||
        !foreign(__builtin_return_address(0)))
        return real(number, action, old);
    keepForeign(number, action, old);
    return 0;
}

sighandler_t signal(int number, sighandler_t handler) noexcept
{
    using namespace Platform::Os;
    if (number <= 0 || number >= SignalMax || !GuardFrames::isFaultSignal(number) ||
        !foreign(__builtin_return_address(0))) {
        const SignalFunction real = librarySignal();
        return real ? real(number, handler) : SIG_ERR;
    }
    struct sigaction action {}, old {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    keepForeign(number, &action, &old);
    return (old.sa_flags & SA_SIGINFO) ? reinterpret_cast<sighandler_t>(reinterpret_cast<void*>(old.sa_sigaction)) : old.sa_handler;
}

int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) noexcept
{
    using namespace Platform::Os;
    return maskWithoutFaults(libraryThreadMask(), how, set, old, __builtin_return_address(0));
}

int sigprocmask(int how, const sigset_t* set, sigset_t* old) noexcept
{
    using namespace Platform::Os;
    return maskWithoutFaults(libraryProcessMask(), how, set, old, __builtin_return_address(0));
}

} // extern "C"

// The C library's other signal functions (System V's, BSD's) and the stack
// for handlers: foreign code's calls about a fault signal are kept off it as
// for sigaction(). A stack for handlers set or taken away by foreign code is
// kept as its own too: the guard's stays, which a stack overflow needs.
extern "C" {

sighandler_t sigset(int number, sighandler_t handler) noexcept
{
    using namespace Platform::Os;
    if (!keptOff(number, __builtin_return_address(0)))
        return others().sigset ? others().sigset(number, handler) : SIG_ERR;
    // Held: the fault signal is not blocked; its handler stays as it was.
    if (handler == SIG_HOLD) {
        struct sigaction old {};
        keepForeign(number, nullptr, &old);
        return (old.sa_flags & SA_SIGINFO) ? reinterpret_cast<sighandler_t>(reinterpret_cast<void*>(old.sa_sigaction))
                                           : old.sa_handler;
    }
    return keepForeignHandler(number, handler, 0);
}

sighandler_t sysv_signal(int number, sighandler_t handler) noexcept
{
    using namespace Platform::Os;
    if (!keptOff(number, __builtin_return_address(0)))
        return others().sysvSignal ? others().sysvSignal(number, handler) : SIG_ERR;
    return keepForeignHandler(number, handler, SA_RESETHAND | SA_NODEFER);
}

sighandler_t bsd_signal(int number, sighandler_t handler) noexcept
{
    using namespace Platform::Os;
    if (!keptOff(number, __builtin_return_address(0)))
        return others().bsdSignal ? others().bsdSignal(number, handler) : SIG_ERR;
    return keepForeignHandler(number, handler, SA_RESTART);
}

int sighold(int number) noexcept
{
    using namespace Platform::Os;
    if (!keptOff(number, __builtin_return_address(0)))
        return others().sighold ? others().sighold(number) : -1;
    return 0;
}

int sigignore(int number) noexcept
{
    using namespace Platform::Os;
    if (!keptOff(number, __builtin_return_address(0)))
        return others().sigignore ? others().sigignore(number) : -1;
    keepForeignHandler(number, SIG_IGN, 0);
    return 0;
}

int siginterrupt(int number, int interrupt) noexcept
{
    using namespace Platform::Os;
    if (!keptOff(number, __builtin_return_address(0)))
        return others().siginterrupt ? others().siginterrupt(number, interrupt) : -1;
    struct sigaction action {};
    keepForeign(number, nullptr, &action);
    if (interrupt)
        action.sa_flags &= ~SA_RESTART;
    else
        action.sa_flags |= SA_RESTART;
    keepForeign(number, &action, nullptr);
    return 0;
}

int sigaltstack(const stack_t* stack, stack_t* old) noexcept
{
    using namespace Platform::Os;
    if (!functionsReady.load(std::memory_order_acquire)) {
        const auto first = library<StackFunction>("sigaltstack");
        return first ? first(stack, old) : -1;
    }
    const StackFunction real = others().sigaltstack;
    if (!real)
        return -1;
    if (!foreign(__builtin_return_address(0)))
        return real(stack, old);
    if (old) {
        if (stackBelieved)
            *old = believedStack;
        else if (real(nullptr, old) != 0)
            return -1;
    }
    if (stack) {
        believedStack = *stack;
        stackBelieved = true;
    }
    return 0;
}

} // extern "C"
