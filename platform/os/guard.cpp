#include "platform/os/guard.h"
#include "platform/os/fault_repair.h"
#include "platform/os/guard_frame.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <mutex>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

using GuardFrames::Frame;

thread_local Frame* currentFrame = nullptr;
thread_local bool altStackReady = false;
thread_local GuardInterruptHandler pendingInterruptHandler = nullptr;

constexpr int guardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t GuardedSignalCount = sizeof guardedSignals / sizeof guardedSignals[0];
struct sigaction previousActions[GuardedSignalCount];
std::atomic<FaultRepair> faultRepair{nullptr};

uint32_t codeOf(int signal, int siCode)
{
    switch (signal) {
    case SIGSEGV: return FaultAccessViolation;
    case SIGBUS: return FaultInPageError;
    case SIGILL: return FaultIllegalInstruction;
    case SIGFPE: return siCode == FPE_INTDIV ? FaultIntegerDivideByZero : FaultFloatInvalid;
    case SIGABRT: return FaultAbort;
    }
    return 0;
}

const void* pcOf(void* context)
{
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

// Leaves the signal handler for the guard of frame. The jump keeps the signal
// mask the handler runs with. With this handler's own action that is the
// guarded call's mask, but a runtime that installs the real handler in front
// of it (a sanitizer) may block every signal for it, and a second fault under
// a blocked SIGSEGV ends the process. So the mask of the interrupted call is
// put back, as the kernel saved it.
[[noreturn]] void jumpToGuard(Frame* frame, void* context)
{
    ::pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
    siglongjmp(frame->jump, 1);
}

// The base address of the C library, whose abort() and raise() a SIGABRT
// comes from: the fault is named by the code that called them. A sanitizer's
// run-time library (when there is one) may stand between, with its own
// abort() and its signal dispatch: its frames are passed over too.
const void* libraryBase = nullptr;
const void* runtimeBase = nullptr;

const void* baseOf(const void* address)
{
    Dl_info info {};
    return ::dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// Inside the handler of a SIGABRT: the first return address below the C
// library's frames (the signal's return and abort()'s own), that is, where
// abort() was called; null when the stack cannot be read.
const void* abortCaller()
{
    void* frames[48];
    const int count = ::backtrace(frames, 48);
    bool inLibrary = false;
    for (int i = 0; i < count; ++i) {
        const void* base = baseOf(frames[i]);
        const bool library = libraryBase && base == libraryBase;
        if (inLibrary && !library && !(runtimeBase && base == runtimeBase))
            return frames[i];
        inLibrary = inLibrary || library;
    }
    return nullptr;
}

void handler(int signal, siginfo_t* info, void* context)
{
    // A mapped file cut short under a reader: its lost pages read as zeros.
    if (signal == SIGBUS && info) {
        FaultRepair repair = faultRepair.load(std::memory_order_acquire);
        if (repair && repair(info->si_addr))
            return;
    }
    Frame* frame = currentFrame;
    if (!frame) {
        // Not inside a guarded call: behave as if no handler were installed.
        for (size_t i = 0; i < GuardedSignalCount; ++i) {
            if (guardedSignals[i] == signal)
                ::sigaction(signal, &previousActions[i], nullptr);
        }
        // The faulting instruction runs again under the previous action;
        // abort() raises its signal again once a handler returns.
        return;
    }
    frame->fault.signal = signal;
    frame->fault.code = codeOf(signal, info ? info->si_code : 0);
    frame->fault.address = signal == SIGABRT ? abortCaller() : nullptr;
    if (!frame->fault.address)
        frame->fault.address = pcOf(context);
    if (!frame->fault.address && info)
        frame->fault.address = info->si_addr;
    jumpToGuard(frame, context);
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        libraryBase = baseOf(reinterpret_cast<const void*>(&::gnu_get_libc_version));
        if (const void* runtime = ::dlsym(RTLD_DEFAULT, "__sanitizer_print_stack_trace"))
            runtimeBase = baseOf(runtime);
        // The first backtrace() loads the unwinder, which a signal handler must not.
        void* frames[1];
        ::backtrace(frames, 1);
        struct sigaction action {};
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < GuardedSignalCount; ++i)
            ::sigaction(guardedSignals[i], &action, &previousActions[i]);
    });
}

void ensureAltStack()
{
    if (altStackReady)
        return;
    // A stack overflow inside the guarded call needs a stack of its own for the handler.
    static thread_local struct AltStack {
        void* memory;
        AltStack() : memory(std::malloc(64 * 1024)) {}
        ~AltStack()
        {
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
            std::free(memory);
        }
    } alt;
    stack_t st {};
    st.ss_sp = alt.memory;
    st.ss_size = 64 * 1024;
    st.ss_flags = 0;
    if (alt.memory && ::sigaltstack(&st, nullptr) == 0)
        altStackReady = true;
}

} // namespace

namespace GuardFrames {

Frame* current()
{
    return currentFrame;
}

GuardInterruptHandler& nextInterruptHandler()
{
    return pendingInterruptHandler;
}

const void* programCounter(void* context)
{
    return pcOf(context);
}

void jumpTo(Frame* frame, void* context)
{
    jumpToGuard(frame, context);
}

} // namespace GuardFrames

void installFaultRepair(FaultRepair repair)
{
    faultRepair.store(repair, std::memory_order_release);
    installHandlers();
}

bool runGuarded(void (*fn)(void*), void* context, Fault& fault, const char* call, const wchar_t* owner)
{
    installHandlers();
    ensureAltStack();
    Frame frame;
    frame.outer = currentFrame;
    frame.call = call;
    frame.owner = owner;
    frame.onInterrupt = pendingInterruptHandler;
    pendingInterruptHandler = nullptr;
    // The signal mask is not saved: the handler puts back the mask of the
    // faulting call, which is the mask here, and not saving it spares a
    // system call on every guarded call.
    if (sigsetjmp(frame.jump, 0) != 0) {
        currentFrame = frame.outer;
        fault = frame.fault;
        return false;
    }
    // Restores the outer guard also when fn leaves by a C++ exception.
    struct Restore {
        Frame* outer;
        ~Restore() { currentFrame = outer; }
    } restore{frame.outer};
    currentFrame = &frame;
    fn(context);
    return true;
}

} // namespace Platform::Os
