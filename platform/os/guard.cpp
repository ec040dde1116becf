#include "platform/os/guard.h"
#include "platform/os/fault_repair.h"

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

struct GuardFrame {
    sigjmp_buf jump;
    Fault fault;
    GuardFrame* outer;
    const char* call;
    const wchar_t* owner;
    GuardInterruptHandler onInterrupt;
};

thread_local GuardFrame* currentFrame = nullptr;
thread_local bool altStackReady = false;
thread_local GuardInterruptHandler nextInterruptHandler = nullptr;

constexpr int guardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t GuardedSignalCount = sizeof guardedSignals / sizeof guardedSignals[0];
struct sigaction previousActions[GuardedSignalCount];
std::atomic<FaultRepair> faultRepair{nullptr};
std::atomic<GuardedExitHandler> exitHandler{nullptr};

// The signal that takes a thread out of run-time compiled code. Ignored by
// default, so one that arrives before the handler is installed ends nothing.
constexpr int InterruptSignal = SIGURG;

// The executable memory that belongs to no file, as the interrupting thread
// last read it: two tables, the one not being filled is the one the handler
// reads.
struct CodeRange {
    uintptr_t start, end;
};
constexpr int CodeRangeMax = 512;
CodeRange codeRanges[2][CodeRangeMax];
std::atomic<int> codeRangeCounts[2];
std::atomic<int> codeRangeTable{0};
std::mutex interruptMutex;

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

const void* programCounter(void* context)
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
[[noreturn]] void jumpToGuard(GuardFrame* frame, void* context)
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

bool inRunTimeCode(const void* pc)
{
    const auto address = reinterpret_cast<uintptr_t>(pc);
    const int table = codeRangeTable.load(std::memory_order_acquire);
    const int count = codeRangeCounts[table].load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (address >= codeRanges[table][i].start && address < codeRanges[table][i].end)
            return true;
    return false;
}

void interruptHandler(int, siginfo_t*, void* context)
{
    GuardFrame* frame = currentFrame;
    if (!frame || !frame->onInterrupt)
        return;
    const int saved = errno;
    const bool mayLeave = frame->onInterrupt();
    errno = saved;
    const void* pc = programCounter(context);
    if (!mayLeave || !inRunTimeCode(pc))
        return;
    frame->fault.signal = InterruptSignal;
    frame->fault.code = FaultInterrupted;
    frame->fault.address = pc;
    jumpToGuard(frame, context);
}

// Reads the executable mappings of no file into the table the handler does not read, then makes it the one.
void readRunTimeCode()
{
    const int table = 1 - codeRangeTable.load(std::memory_order_relaxed);
    int count = 0;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    static char text[1 << 16];
    size_t kept = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text + kept, sizeof text - 1 - kept);
        if (n <= 0)
            break;
        kept += size_t(n);
        text[kept] = 0;
        char* line = text;
        for (char* end; (end = std::strchr(line, '\n')); line = end + 1) {
            *end = 0;
            unsigned long start = 0, stop = 0, offset = 0, inode = 0;
            char permissions[8] = {}, device[32] = {};
            int pathAt = 0;
            if (std::sscanf(line, "%lx-%lx %7s %lx %31s %lu %n", &start, &stop, permissions, &offset, device, &inode,
                            &pathAt) >= 6 &&
                permissions[2] == 'x' && inode == 0 && (pathAt == 0 || line[pathAt] == 0) && count < CodeRangeMax)
                codeRanges[table][count++] = {start, stop};
        }
        kept = size_t(text + kept - line);
        std::memmove(text, line, kept);
    }
    ::close(fd);
    codeRangeCounts[table].store(count, std::memory_order_release);
    codeRangeTable.store(table, std::memory_order_release);
}

void handler(int signal, siginfo_t* info, void* context)
{
    // A mapped file cut short under a reader: its lost pages read as zeros.
    if (signal == SIGBUS && info) {
        FaultRepair repair = faultRepair.load(std::memory_order_acquire);
        if (repair && repair(info->si_addr))
            return;
    }
    GuardFrame* frame = currentFrame;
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
        frame->fault.address = programCounter(context);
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
        struct sigaction interrupt {};
        interrupt.sa_sigaction = interruptHandler;
        interrupt.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&interrupt.sa_mask);
        ::sigaction(InterruptSignal, &interrupt, nullptr);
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

void installFaultRepair(FaultRepair repair)
{
    faultRepair.store(repair, std::memory_order_release);
    installHandlers();
}

void setGuardedExitHandler(GuardedExitHandler handler)
{
    exitHandler.store(handler, std::memory_order_release);
}

GuardedExitHandler guardedExitHandler()
{
    return exitHandler.load(std::memory_order_acquire);
}

void markNextGuardInterruptible(GuardInterruptHandler handler)
{
    nextInterruptHandler = handler;
}

void interruptGuardedCall(unsigned long thread)
{
    installHandlers();
    std::lock_guard lock(interruptMutex);
    readRunTimeCode();
    ::pthread_kill(static_cast<pthread_t>(thread), InterruptSignal);
}

bool runGuarded(void (*fn)(void*), void* context, Fault& fault, const char* call, const wchar_t* owner)
{
    installHandlers();
    ensureAltStack();
    GuardFrame frame;
    frame.outer = currentFrame;
    frame.call = call;
    frame.owner = owner;
    frame.onInterrupt = nextInterruptHandler;
    nextInterruptHandler = nullptr;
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
        GuardFrame* outer;
        ~Restore() { currentFrame = outer; }
    } restore{frame.outer};
    currentFrame = &frame;
    fn(context);
    return true;
}

} // namespace Platform::Os

// A module that calls exit() inside a guarded call would end the process with
// no word: the handler is told first. The program's own definition is the one
// every module binds to.
extern "C" void exit(int status) noexcept
{
    using Platform::Os::currentFrame;
    if (currentFrame) {
        if (Platform::Os::GuardedExitHandler handler = Platform::Os::exitHandler.load(std::memory_order_acquire))
            handler(currentFrame->call, currentFrame->owner, status);
        ::_exit(status);
    }
    static auto libraryExit = reinterpret_cast<void (*)(int)>(::dlsym(RTLD_NEXT, "exit"));
    libraryExit(status);
    ::_exit(status);
}
