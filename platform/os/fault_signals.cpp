// The fault signals stay the guard's: a plug-in module (or a library) that
// sets their action, or blocks them on its thread, through the C library's
// functions does not reach the process's real state, which the guard needs
// to see a fault at all (an action set back to the default, or a fault
// signal blocked, lets the kernel end the process at the fault with no
// handler run). The action it set is kept and reported back to it as its
// own; the blocking of the fault signals is left out of the mask it sets.
// Every name the C library gives such a function is the program's
// (sigaction and __sigaction; signal, ssignal and bsd_signal; sysv_signal
// and __sysv_signal; sigset, sigvec, sigignore, siginterrupt; the masks of
// sigprocmask, pthread_sigmask, sighold, sigblock, sigsetmask, setcontext
// and swapcontext; the stacks of sigaltstack and sigstack): the C library
// calls them among themselves where the program does not see it, so each
// name a module may bind to is kept here. The program's own calls pass
// unchanged, as do those of a child a module forked. What a module changes
// otherwise (a system call of its own) is found in the kernel and put back
// at each return from a call into a module and at every look
// (restoreHandlers in guard.cpp, keepFaultHandlers).
#include "platform/os/code_map.h"
#include "platform/os/guard_frame.h"

#include <atomic>
#include <cerrno>
#include <initializer_list>
#include <csignal>
#include <dlfcn.h>
#include <pthread.h>
#include <ucontext.h>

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

// struct sigvec and struct sigstack of the BSD interface, which the C
// library keeps for the modules built against it.
struct VectorAction {
    sighandler_t handler;
    int mask;  // bit n - 1 for signal n
    int flags; // VectorOnStack, VectorInterrupt, VectorResetHand
};
constexpr int VectorOnStack = 1, VectorInterrupt = 2, VectorResetHand = 4;

// The C library's other ways to set or block a signal's handler.
using NumberFunction = int (*)(int);
using InterruptFunction = int (*)(int, int);
using StackFunction = int (*)(const stack_t*, stack_t*);
using VectorFunction = int (*)(int, const void*, void*);
using OldStackFunction = int (*)(struct sigstack*, struct sigstack*);
using ContextFunction = int (*)(const ucontext_t*);
using SwapFunction = int (*)(ucontext_t*, const ucontext_t*);
struct OtherFunctions {
    SignalFunction sigset = library<SignalFunction>("sigset");
    SignalFunction sysvSignal = library<SignalFunction>("sysv_signal");
    SignalFunction bsdSignal = library<SignalFunction>("bsd_signal");
    NumberFunction sighold = library<NumberFunction>("sighold");
    NumberFunction sigignore = library<NumberFunction>("sigignore");
    InterruptFunction siginterrupt = library<InterruptFunction>("siginterrupt");
    StackFunction sigaltstack = library<StackFunction>("sigaltstack");
    // Kept by the C library for the modules built before it left its header.
    VectorFunction sigvec = reinterpret_cast<VectorFunction>(::dlvsym(RTLD_NEXT, "sigvec", "GLIBC_2.2.5"));
    NumberFunction sigblock = library<NumberFunction>("sigblock");
    NumberFunction sigsetmask = library<NumberFunction>("sigsetmask");
    OldStackFunction sigstack = library<OldStackFunction>("sigstack");
    ContextFunction setcontext = library<ContextFunction>("setcontext");
    SwapFunction swapcontext = library<SwapFunction>("swapcontext");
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

// A handler of an action, as signal() and its kin give it back.
sighandler_t handlerOf(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) ? reinterpret_cast<sighandler_t>(reinterpret_cast<void*>(action.sa_sigaction))
                                          : action.sa_handler;
}

// The fault signals among the BSD interface's mask bits (signal n at bit n - 1).
int faultBits()
{
    int bits = 0;
    for (int signal : GuardFrames::FaultSignals)
        bits |= 1 << (signal - 1);
    return bits;
}

// A context to switch to, with the fault signals left out of its mask.
const ucontext_t* withoutFaults(const ucontext_t* context, ucontext_t& copy)
{
    copy = *context; // its floating-point state is read through the original's pointer
    for (int signal : GuardFrames::FaultSignals)
        sigdelset(&copy.uc_sigmask, signal);
    return &copy;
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
    return handlerOf(old);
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

void keepForeignAction(int signal, const struct sigaction& action)
{
    if (signal > 0 && signal < SignalMax)
        keepForeign(signal, &action, nullptr);
}

void resetForeignAction(int signal)
{
    if (signal <= 0 || signal >= SignalMax || kept.busy.test_and_set(std::memory_order_acquire))
        return;
    if (kept.set[signal]) {
        kept.action[signal] = {};
        kept.action[signal].sa_handler = SIG_DFL;
    }
    kept.busy.clear(std::memory_order_release);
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
    return handlerOf(old);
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
        return handlerOf(old);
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

// The other names the C library gives the functions above, and its BSD
// interface: the same keeping for each.
extern "C" {

int __sigaction(int, const struct sigaction*, struct sigaction*) noexcept __attribute__((alias("sigaction")));
sighandler_t ssignal(int, sighandler_t) noexcept __attribute__((alias("signal")));
sighandler_t __sysv_signal(int, sighandler_t) noexcept __attribute__((alias("sysv_signal")));

// Declared by no header any more; its two records are struct sigvec.
int sigvec(int number, const void* given, void* taken) noexcept
{
    using namespace Platform::Os;
    const auto* vector = static_cast<const VectorAction*>(given);
    auto* old = static_cast<VectorAction*>(taken);
    if (!keptOff(number, __builtin_return_address(0))) {
        if (others().sigvec)
            return others().sigvec(number, vector, old);
        errno = ENOSYS;
        return -1;
    }
    struct sigaction action {}, before {};
    if (vector) {
        action.sa_handler = vector->handler;
        sigemptyset(&action.sa_mask);
        for (int signal = 1; signal < 32; ++signal)
            if (vector->mask & (1 << (signal - 1)))
                sigaddset(&action.sa_mask, signal);
        action.sa_flags = (vector->flags & VectorOnStack ? SA_ONSTACK : 0) |
                          (vector->flags & VectorInterrupt ? 0 : SA_RESTART) |
                          (vector->flags & VectorResetHand ? SA_RESETHAND : 0);
    }
    keepForeign(number, vector ? &action : nullptr, old ? &before : nullptr);
    if (old) {
        old->handler = handlerOf(before);
        old->mask = 0;
        for (int signal = 1; signal < 32; ++signal)
            if (sigismember(&before.sa_mask, signal) == 1)
                old->mask |= 1 << (signal - 1);
        old->flags = (before.sa_flags & SA_ONSTACK ? VectorOnStack : 0) |
                     (before.sa_flags & SA_RESTART ? 0 : VectorInterrupt) |
                     (before.sa_flags & SA_RESETHAND ? VectorResetHand : 0);
    }
    return 0;
}

int sigblock(int mask) noexcept
{
    using namespace Platform::Os;
    if (!others().sigblock)
        return -1;
    return others().sigblock(foreign(__builtin_return_address(0)) ? mask & ~faultBits() : mask);
}

int sigsetmask(int mask) noexcept
{
    using namespace Platform::Os;
    if (!others().sigsetmask)
        return -1;
    return others().sigsetmask(foreign(__builtin_return_address(0)) ? mask & ~faultBits() : mask);
}

int setcontext(const ucontext_t* context) noexcept
{
    using namespace Platform::Os;
    if (!others().setcontext)
        return -1;
    if (!context || !foreign(__builtin_return_address(0)))
        return others().setcontext(context);
    // Read as the switch is made, then no longer: the thread's own copy does.
    static thread_local ucontext_t copy;
    return others().setcontext(withoutFaults(context, copy));
}

int swapcontext(ucontext_t* save, const ucontext_t* context) noexcept
{
    using namespace Platform::Os;
    if (!others().swapcontext)
        return -1;
    if (!context || !foreign(__builtin_return_address(0)))
        return others().swapcontext(save, context);
    static thread_local ucontext_t copy;
    return others().swapcontext(save, withoutFaults(context, copy));
}

int sigstack(struct sigstack* stack, struct sigstack* old) noexcept
{
    using namespace Platform::Os;
    const StackFunction real = others().sigaltstack;
    if (!functionsReady.load(std::memory_order_acquire) || !foreign(__builtin_return_address(0)) || !real)
        return others().sigstack ? others().sigstack(stack, old) : -1;
    if (old) {
        stack_t now {};
        if (stackBelieved)
            now = believedStack;
        else if (real(nullptr, &now) != 0)
            return -1;
        old->ss_sp = now.ss_sp;
        old->ss_onstack = (now.ss_flags & SS_ONSTACK) != 0;
    }
    if (stack) {
        believedStack = {};
        believedStack.ss_sp = stack->ss_sp;
        stackBelieved = true;
    }
    return 0;
}

} // extern "C"
