#include "platform/os/guard.h"
#include "platform/os/fault_repair.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <ucontext.h>

namespace Platform::Os {

namespace {

struct GuardFrame {
    sigjmp_buf jump;
    Fault fault;
    GuardFrame* outer;
};

thread_local GuardFrame* currentFrame = nullptr;
thread_local bool altStackReady = false;

constexpr int guardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[4];
std::atomic<FaultRepair> faultRepair{nullptr};

uint32_t codeOf(int signal, int siCode)
{
    switch (signal) {
    case SIGSEGV: return FaultAccessViolation;
    case SIGBUS: return FaultInPageError;
    case SIGILL: return FaultIllegalInstruction;
    case SIGFPE: return siCode == FPE_INTDIV ? FaultIntegerDivideByZero : FaultFloatInvalid;
    }
    return 0;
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
        for (size_t i = 0; i < 4; ++i) {
            if (guardedSignals[i] == signal)
                ::sigaction(signal, &previousActions[i], nullptr);
        }
        return; // the faulting instruction runs again under the previous action
    }
    frame->fault.signal = signal;
    frame->fault.code = codeOf(signal, info ? info->si_code : 0);
#if defined(__x86_64__)
    frame->fault.address = reinterpret_cast<const void*>(
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    frame->fault.address = reinterpret_cast<const void*>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    frame->fault.address = info ? info->si_addr : nullptr;
#endif
    // The jump keeps the signal mask the handler runs with. With this handler's
    // own action that is the guarded call's mask, but a runtime that installs
    // the real handler in front of it (a sanitizer) may block every signal for
    // it, and a second fault under a blocked SIGSEGV ends the process. So the
    // mask of the interrupted call is put back, as the kernel saved it.
    ::pthread_sigmask(SIG_SETMASK, &static_cast<ucontext_t*>(context)->uc_sigmask, nullptr);
    siglongjmp(frame->jump, 1);
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < 4; ++i)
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

void installFaultRepair(FaultRepair repair)
{
    faultRepair.store(repair, std::memory_order_release);
    installHandlers();
}

bool runGuarded(void (*fn)(void*), void* context, Fault& fault)
{
    installHandlers();
    ensureAltStack();
    GuardFrame frame;
    frame.outer = currentFrame;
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
