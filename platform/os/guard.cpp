#include "platform/os/guard.h"
#include "platform/os/code_map.h"
#include "platform/os/fatal_fault.h"
#include "platform/os/fault_repair.h"
#include "platform/os/frame_walk.h"
#include "platform/os/guard_frame.h"
#include "platform/os/guarded_exit.h"
#include "platform/os/end_lines.h"
#include "platform/os/end_text.h"
#include "platform/os/run_record.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sys/syscall.h>
#endif

namespace Platform::Os {

namespace {

using GuardFrames::Frame;

thread_local Frame* currentFrame = nullptr;
constexpr size_t RunRecordNameMax = 256;
thread_local GuardInterruptHandler pendingInterruptHandler = nullptr;

constexpr auto& guardedSignals = GuardFrames::FaultSignals;
constexpr size_t GuardedSignalCount = sizeof guardedSignals / sizeof guardedSignals[0];
struct sigaction previousActions[GuardedSignalCount];
std::atomic<SentSignalRoad> sentSignalRoad{nullptr};
std::atomic<FaultRepair> faultRepair{nullptr};
std::atomic<FaultRepair> stackRepair{nullptr};
std::atomic<bool> installed{false};
// A handler put back as a call into a module returned, not yet told by keepFaultHandlers.
std::atomic<bool> replacedSinceLook{false};

void handler(int signal, siginfo_t* info, void* context);

bool isOurs(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == handler;
}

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

// The stack pointer of the interrupted code, read unchecked by the address
// checker (the installed handler reads it before it clears the checker's
// marks over the kernel's frame).
__attribute__((no_sanitize("address"))) uintptr_t stackPointerOf(void* context)
{
#if defined(__x86_64__)
    return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.sp);
#else
    return 0;
#endif
}

// Whether the code a signal interrupted ran on the stack for handlers: in a handler.
bool onHandlerStack(void* context)
{
    stack_t stack {};
    if (::sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_DISABLE))
        return false;
    const uintptr_t sp = stackPointerOf(context);
    const uintptr_t base = reinterpret_cast<uintptr_t>(stack.ss_sp);
    return sp >= base && sp < base + stack.ss_size;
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

// Whether nothing of the program lies between the guard of frame and the
// fault, by the chain of frames: the program's frames from the guard up to
// the first frame of the called code are the guarded function's own, which
// owns nothing at a fault (runGuarded); a frame of the program that the
// called code reached again (a callback: an output module's frame getter, a
// script's drawing function), or one of the C library or the run time, may
// hold a lock or be half way through a change, and a jump over it would
// leave that for good. Where the chain cannot be followed: only code
// compiled at run time (a script engine's, which has no table) is left as
// the code the call runs.
bool nothingOfOursBetween(const Frame& frame, void* context)
{
    FrameWalk::Walker walk(context, true);
    FrameWalk::Frame f;
    bool programAfterCalled = false; // outward: a frame of the program met after one of the called code
    CodeMap::Kind last = CodeMap::Kind::None;
    while (walk.next(f)) {
        if (f.cfa > frame.stackTop)
            return true; // out of the guarded call: the guard's own frame
        last = CodeMap::kindOf(reinterpret_cast<const void*>(f.pc));
        if (last == CodeMap::Kind::Runtime)
            return false;
        if (last == CodeMap::Kind::Program)
            programAfterCalled = true;
        else if (programAfterCalled)
            return false;
        if (!f.cfa)
            break;
    }
    return last == CodeMap::Kind::None && !programAfterCalled;
}

// Whether the guard of frame may take the fault back: a fault in the code the
// call runs (a library's, a module's, code compiled at run time), not one that
// leaves the C library, the run time or the program half way through.
bool contains(const Frame& frame, int signal, const void* pc, void* context)
{
    if (signal == SIGABRT)
        return false;
    if (frame.kind == GuardKind::Read)
        return signal == SIGSEGV || signal == SIGBUS;
    const CodeMap::Kind kind = CodeMap::kindOf(pc);
    return kind != CodeMap::Kind::Program && kind != CodeMap::Kind::Runtime && nothingOfOursBetween(frame, context);
}

// After the fatal road: the process ends by the signal as it would have
// without the guard, under the action there was before (a sanitizer's
// report), else by default. A fault the processor raised runs its
// instruction again under that action; any other signal is raised again.
void endBySignal(int signal, const siginfo_t* info)
{
    for (size_t i = 0; i < GuardedSignalCount; ++i) {
        if (guardedSignals[i] != signal)
            continue;
        struct sigaction before = previousActions[i];
        if (isOurs(before) || (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN)) {
            before = {};
            before.sa_handler = SIG_DFL;
        }
        ::sigaction(signal, &before, nullptr);
    }
    if (info && info->si_code > 0 && signal != SIGABRT)
        return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    endProcessNow(128 + signal);
}

// A fault in a module's own code that the module set a handler of its own
// for (through the C library, kept aside): its handler sees the fault first,
// as it would without the guard (a probe that jumps back out of its own
// fault). A handler that returns has not handled it: the fault takes the
// guard's way then.
void runModulesOwnHandler(int signal, siginfo_t* info, void* context, const void* pc)
{
    if (!info || info->si_code <= 0 || signal == SIGABRT)
        return;
    struct sigaction theirs {};
    if (!GuardFrames::foreignAction(signal, theirs))
        return;
    const bool withInfo = theirs.sa_flags & SA_SIGINFO;
    const void* code = withInfo ? reinterpret_cast<const void*>(theirs.sa_sigaction)
                                : reinterpret_cast<const void*>(theirs.sa_handler);
    if (!withInfo && (theirs.sa_handler == SIG_DFL || theirs.sa_handler == SIG_IGN))
        return;
    const CodeMap::Owner faulted = CodeMap::find(pc);
    if (faulted.kind != CodeMap::Kind::Plugin)
        return;
    const CodeMap::Owner owner = CodeMap::find(code);
    // A fault inside a handler (theirs among them) is not theirs to see again.
    if (owner.kind != CodeMap::Kind::Plugin || std::strcmp(owner.name, faulted.name) != 0 ||
        onHandlerStack(context))
        return;
    if (withInfo)
        theirs.sa_sigaction(signal, info, context);
    else
        theirs.sa_handler(signal);
}

void handle(int signal, siginfo_t* info, void* context)
{
    // A mapped file cut short under a reader: its lost pages read as zeros.
    // A thread's stack reserve reached: it is given to the thread.
    if ((signal == SIGBUS || signal == SIGSEGV) && info) {
        FaultRepair repair = (signal == SIGBUS ? faultRepair : stackRepair).load(std::memory_order_acquire);
        if (repair && repair(info->si_addr))
            return;
    }
    // A child a module forked is not the program: it ends as it would
    // without the guard, and runs none of the program's code.
    if (!GuardFrames::inProgram()) {
        endBySignal(signal, info);
        return;
    }
    // Sent by another process (kill, tgkill, sigqueue): no code faulted, and
    // no call of a module is to blame. The program ends as it does on
    // SIGTERM, its work kept; the interrupted code goes on meanwhile.
    if (info && info->si_code <= 0 && info->si_pid != ::getpid()) {
        if (const SentSignalRoad road = sentSignalRoad.load(std::memory_order_acquire)) {
            const int saved = errno;
            EndText::Text<160> line;
            line.add("SIG").add(::sigabbrev_np(signal) ? ::sigabbrev_np(signal) : "?").add(" sent by process ");
            line.number(unsigned(info->si_pid)).add(" is no fault: the program ends as on SIGTERM");
            writeEndLine("Platform::Os::guard", line.c_str());
            road(signal);
            errno = saved;
            return;
        }
    }
    Frame* frame = currentFrame;
    const void* pc = pcOf(context);
    runModulesOwnHandler(signal, info, context, pc);
    if (frame && contains(*frame, signal, pc, context)) {
        frame->fault.signal = signal;
        frame->fault.code = codeOf(signal, info ? info->si_code : 0);
        frame->fault.address = pc ? pc : info ? info->si_addr : nullptr;
        jumpToGuard(frame, context);
    }
    FatalEnd end;
    end.signal = signal;
    end.code = codeOf(signal, info ? info->si_code : 0);
    end.address = pc;
    end.context = context;
    end.call = frame ? frame->call : nullptr;
    end.owner = frame ? frame->owner : nullptr;
    takeFatalRoad(end);
    endBySignal(signal, info);
}

// The handler as installed. Built with the address checker, it first clears
// the checker's marks on the stack for handlers below the code it
// interrupted: a jump out of an earlier handler (to a guard, or a module's
// own jump out of its fault) left the frames it abandoned there marked, as
// the checker clears a stack at such a jump only when it knows its bounds,
// and the kernel's frame and this handler's own would then be read through
// stale marks (a module's second probe failed as a use after scope). This
// entry is not checked itself, so that it reads the kernel's frame unmarked.
__attribute__((no_sanitize("address"))) void handler(int signal, siginfo_t* info, void* context)
{
#if defined(__SANITIZE_ADDRESS__)
    // Asked of the kernel itself: the program's own sigaltstack, which
    // modules call, is checked code.
    stack_t stack {};
    if (::syscall(SYS_sigaltstack, nullptr, &stack) == 0 && (stack.ss_flags & SS_ONSTACK)) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(stack.ss_sp), top = base + stack.ss_size;
        const uintptr_t interrupted = stackPointerOf(context);
        // A handler interrupted on this stack keeps its frames above.
        const uintptr_t end = interrupted > base && interrupted < top ? interrupted : top;
        __asan_unpoison_memory_region(reinterpret_cast<void*>(base), end - base);
    }
#endif
    handle(signal, info, context);
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The objects loaded at the start: the program, the C library and the run time among them.
        CodeMap::refresh();
        // This call also links the program's signal functions in: nothing
        // else of the program names them, and a run time linked ahead of the
        // program's own libraries that defines the same functions (a
        // sanitizer's) would leave them out of the program, and every module
        // free to unguard the fault signals through the C library.
        GuardFrames::readySignalFunctions();
        struct sigaction action {};
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < GuardedSignalCount; ++i)
            ::sigaction(guardedSignals[i], &action, &previousActions[i]);
        installed.store(true, std::memory_order_release);
    });
    // The installing thread (the main thread) has its stack for a handler too;
    // every thread made later gets one as it starts.
    GuardFrames::prepareThread();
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

bool isFaultSignal(int signal)
{
    for (int guarded : guardedSignals)
        if (guarded == signal)
            return true;
    return false;
}

bool handlersInstalled()
{
    return installed.load(std::memory_order_acquire);
}

bool restoreHandlers()
{
    if (!handlersInstalled())
        return false;
    bool restored = false;
    for (int signal : guardedSignals) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0 || isOurs(now))
            continue;
        struct sigaction action {};
        action.sa_sigaction = handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        restored = true;
    }
    return restored;
}

} // namespace GuardFrames

void installFaultRepair(FaultRepair repair)
{
    faultRepair.store(repair, std::memory_order_release);
    installHandlers();
}

void installStackRepair(FaultRepair repair)
{
    stackRepair.store(repair, std::memory_order_release);
    installHandlers();
}

void installFaultHandlers()
{
    installHandlers();
}

void setSentSignalRoad(SentSignalRoad road)
{
    sentSignalRoad.store(road, std::memory_order_release);
}

SentSignalRoad sentSignalRoadSet()
{
    return sentSignalRoad.load(std::memory_order_acquire);
}

bool keepFaultHandlers()
{
    const bool now = GuardFrames::restoreHandlers();
    return replacedSinceLook.exchange(false, std::memory_order_relaxed) || now;
}

bool runGuarded(void (*fn)(void*), void* context, Fault& fault, const char* call, const wchar_t* owner,
                GuardKind kind)
{
    installHandlers();
    Frame frame;
    frame.outer = currentFrame;
    frame.call = call;
    frame.owner = owner;
    frame.kind = kind;
    frame.stackTop = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    frame.onInterrupt = pendingInterruptHandler;
    pendingInterruptHandler = nullptr;
    // What a plug-in module's call may change with a system call of its own,
    // which no function the program interposes sees: this thread's signal
    // mask and the fault handlers, both put back after the call. The handler
    // puts back the mask of the faulting call, which is the mask here.
    struct Keep {
        bool module;
        sigset_t mask;
        explicit Keep(bool module) : module(module)
        {
            if (module)
                ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        }
        ~Keep()
        {
            if (module) {
                ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
                if (GuardFrames::restoreHandlers())
                    replacedSinceLook.store(true, std::memory_order_relaxed);
            }
        }
    } keep(owner != nullptr && kind == GuardKind::Call);
    // A call into a module is in the run's record while it runs: an end no
    // handler sees still names it at the next start.
    struct Recorded {
        int slot = 0;
        Recorded(bool module, const char* call, const wchar_t* owner)
        {
            if (!module)
                return;
            CodeMap::Owner found;
            if (CodeMap::ownerOfText(owner, found) || (CodeMap::loadingHere(found) && found.kind == CodeMap::Kind::Plugin)) {
                slot = RunRecord::begin(RunRecord::Work::Module, found.name, call);
                return;
            }
            EndText::Text<RunRecordNameMax> name;
            name.wide(owner);
            slot = RunRecord::begin(RunRecord::Work::Module, name.c_str(), call);
        }
        ~Recorded() { RunRecord::end(slot); }
    } recorded(keep.module, call, owner);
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
