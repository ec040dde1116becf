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
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace Platform::Os {

namespace {

using GuardFrames::Frame;
using GuardFrames::inProgram;
using GuardFrames::keepForeignAction;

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

// The guard's action: its handler, on the thread's stack for handlers, not
// deferred while it runs (a fault in a module's handler that it runs first
// is seen), never reset as it is taken.
constexpr int OurFlags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;

bool isOurs(const struct sigaction& action)
{
    return (action.sa_flags & OurFlags) == OurFlags && !(action.sa_flags & SA_RESETHAND) &&
           action.sa_sigaction == handler;
}

void setOurs(int signal, struct sigaction* before)
{
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = OurFlags;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, before);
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

// Where a fault signal comes from: the code that faulted (the processor,
// or the kernel for it: si_code above 0); raised inside the process (a
// sender of its own, SI_USER, SI_QUEUE or SI_TKILL with this process's id;
// an event it asked for, SI_TIMER, SI_MESGQ, SI_ASYNCIO); or sent by
// another process.
enum class Origin { Fault, Raised, Sent };

Origin originOf(const siginfo_t* info)
{
    if (!info || info->si_code > 0)
        return Origin::Fault;
    switch (info->si_code) {
    case SI_USER:
    case SI_QUEUE:
    case SI_TKILL: return info->si_pid == ::getpid() ? Origin::Raised : Origin::Sent;
    }
    return Origin::Raised;
}

// Whether a guarded call into the module (its file name) is on this
// thread's stack, or the thread is loading it.
bool callOfModuleHere(const char* module)
{
    for (const Frame* frame = currentFrame; frame; frame = frame->outer) {
        CodeMap::Owner owner;
        if (frame->kind == GuardKind::Call && frame->owner && CodeMap::ownerOfText(frame->owner, owner) &&
            std::strcmp(owner.name, module) == 0)
            return true;
    }
    CodeMap::Owner loading;
    return CodeMap::loadingHere(loading) && loading.kind == CodeMap::Kind::Plugin &&
           std::strcmp(loading.name, module) == 0;
}

// Whether the chain of frames from the fault reaches code of the module
// (its file name) before any of the program's own: the fault is in code the
// module called (the C library's memcpy of an address it probes, a library
// of its), with nothing of the program's between that a jump out of the
// fault would leave half done.
bool reachesModuleFirst(void* context, const char* module)
{
    FrameWalk::Walker walk(context, true);
    FrameWalk::Frame f;
    while (walk.next(f)) {
        const CodeMap::Owner owner = CodeMap::find(reinterpret_cast<const void*>(f.pc));
        if (owner.kind == CodeMap::Kind::Program)
            return false;
        if (owner.kind == CodeMap::Kind::Plugin && std::strcmp(owner.name, module) == 0)
            return true;
        if (!f.cfa)
            break;
    }
    return false;
}

#if defined(__x86_64__)
using Registers = greg_t[NGREG];
#else
using Registers = unsigned char[sizeof(mcontext_t)];
#endif
void copyRegisters(const void* context, Registers& registers)
{
#if defined(__x86_64__)
    std::memcpy(registers, static_cast<const ucontext_t*>(context)->uc_mcontext.gregs, sizeof registers);
#else
    std::memcpy(registers, &static_cast<const ucontext_t*>(context)->uc_mcontext, sizeof registers);
#endif
}

// Whether the instruction that faulted may now do what it did: the page it
// reached mapped for that access (asked of the kernel without touching the
// page's contents, as the access itself would fault it in).
bool accessAllowedNow(int signal, const siginfo_t* info, const void* context)
{
    constexpr int PopulateRead = 22, PopulateWrite = 23; // MADV_POPULATE_READ, _WRITE
    const bool addressed = (signal == SIGSEGV && (info->si_code == SEGV_MAPERR || info->si_code == SEGV_ACCERR)) ||
                           (signal == SIGBUS && info->si_code == BUS_ADRERR);
    if (!addressed)
        return false;
#if defined(__x86_64__)
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    const greg_t error = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR];
    if (error & 16)
        return false;
    const bool write = error & 2;
#else
    (void)context;
    const bool write = true;
#endif
    const uintptr_t page = reinterpret_cast<uintptr_t>(info->si_addr) & ~uintptr_t(::sysconf(_SC_PAGESIZE) - 1);
    return ::syscall(SYS_madvise, page, size_t(::sysconf(_SC_PAGESIZE)), write ? PopulateWrite : PopulateRead) == 0;
}

// The frame of runModulesOwnHandler that runs a module's handler on this
// thread (0 outside one): a call of the guard's handler deeper on the stack
// is from inside that handler.
thread_local uintptr_t theirsRunningAt = 0;
// The same fault retried in a row (pc and address), which a handler that
// says it mended the fault and did not would retry for ever.
thread_local const void* retriedPc = nullptr;
thread_local const void* retriedAddress = nullptr;
thread_local int retries = 0;
constexpr int RetryMax = 64;

enum class Theirs { NotTheirs, Handled, NotHandled };

// A fault signal that comes while a module has the thread goes first to the
// handler that module set for it (through the C library, or found in the
// kernel; kept aside), as it would without the guard: a fault in its own
// code on any thread; while a guarded call into it is on this thread's
// stack, or on a thread it started, a fault wherever the pc is (the C
// library's memcpy of an address it probes) when the chain of frames
// reaches its code before any of the program's; and a signal it raised
// itself. A handler that jumps out of the fault handled it. One that
// returns: the instruction runs again, as the system has it, once the
// access it made is allowed now (a collector's handler that mends the page)
// or the handler changed what the thread runs; else it did not handle the
// fault, which takes the guard's way.
__attribute__((noinline)) Theirs runModulesOwnHandler(int signal, siginfo_t* info, void* context, const void* pc,
                                                      Origin origin)
{
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (!info || signal == SIGABRT || origin == Origin::Sent || (theirsRunningAt && here < theirsRunningAt))
        return Theirs::NotTheirs;
    struct sigaction theirs {};
    if (!GuardFrames::foreignAction(signal, theirs))
        return Theirs::NotTheirs;
    const bool withInfo = theirs.sa_flags & SA_SIGINFO;
    const void* code = withInfo ? reinterpret_cast<const void*>(theirs.sa_sigaction)
                                : reinterpret_cast<const void*>(theirs.sa_handler);
    if (!withInfo && (theirs.sa_handler == SIG_DFL || theirs.sa_handler == SIG_IGN))
        return Theirs::NotTheirs;
    const CodeMap::Owner owner = CodeMap::find(code);
    // A fault inside a handler (theirs among them) is not theirs to see again.
    if (owner.kind != CodeMap::Kind::Plugin || onHandlerStack(context))
        return Theirs::NotTheirs;
    CodeMap::Owner starter;
    const bool theirsHere = callOfModuleHere(owner.name) ||
                            (CodeMap::threadStarter(starter) && std::strcmp(starter.name, owner.name) == 0);
    bool seen = false;
    if (origin == Origin::Raised) {
        CodeMap::Owner raiser;
        seen = theirsHere && GuardFrames::raisedBy(signal, info->si_code, raiser) &&
               std::strcmp(raiser.name, owner.name) == 0;
    } else {
        const CodeMap::Owner faulted = CodeMap::find(pc);
        seen = (faulted.kind == CodeMap::Kind::Plugin && std::strcmp(owner.name, faulted.name) == 0) ||
               (theirsHere && reachesModuleFirst(context, owner.name));
    }
    if (!seen)
        return Theirs::NotTheirs;
    if (theirs.sa_flags & SA_RESETHAND)
        GuardFrames::resetForeignAction(signal);
    Registers before;
    copyRegisters(context, before);
    theirsRunningAt = here;
    if (withInfo)
        theirs.sa_sigaction(signal, info, context);
    else
        theirs.sa_handler(signal);
    theirsRunningAt = 0;
    // A signal raised is handled once its handler returns.
    if (origin == Origin::Raised)
        return Theirs::Handled;
    Registers after;
    copyRegisters(context, after);
    if (std::memcmp(before, after, sizeof before) != 0)
        return Theirs::Handled;
    const bool again = pc == retriedPc && info->si_addr == retriedAddress;
    retries = again ? retries + 1 : 0;
    retriedPc = pc;
    retriedAddress = info->si_addr;
    return retries < RetryMax && accessAllowedNow(signal, info, context) ? Theirs::Handled : Theirs::NotHandled;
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
    const Origin origin = originOf(info);
    // Raised inside the process again while this thread is on the road (a
    // module's threads raising one after another; the handler does not
    // block its own signal): no fault of the road, which goes on and ends
    // the process. Only a fault of the road's own code ends it at once.
    if (origin == Origin::Raised && signal != SIGABRT && onFatalRoadHere())
        return;
    if (origin == Origin::Sent) {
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
    if (runModulesOwnHandler(signal, info, context, pc, origin) == Theirs::Handled)
        return;
    // A signal raised inside the process is no fault of the code it
    // interrupts: never contained there.
    if (origin == Origin::Fault && frame && contains(*frame, signal, pc, context)) {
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
    // Named by who raised it, where a sender or an event says so; an
    // abort() (raised by the C library, which notes nothing) is the
    // abort's road.
    static CodeMap::Owner raiser;
    if (origin == Origin::Raised && (GuardFrames::raisedBy(signal, info->si_code, raiser) || signal != SIGABRT)) {
        end.raised = true;
        if (raiser.kind != CodeMap::Kind::None) {
            end.raiser = raiser.name;
            end.raiserIsModule = raiser.kind == CodeMap::Kind::Plugin;
        }
    }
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
        for (size_t i = 0; i < GuardedSignalCount; ++i)
            setOurs(guardedSignals[i], &previousActions[i]);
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
    if (!handlersInstalled() || !inProgram())
        return false;
    bool restored = false;
    for (int signal : guardedSignals) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0 || isOurs(now))
            continue;
        // What foreign code set there is its own from now on (a handler of
        // its is run first for what is its to see); a guard's handler with
        // other flags is the guard's.
        if (now.sa_sigaction != handler)
            keepForeignAction(signal, now);
        setOurs(signal, nullptr);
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
    // The fault signals unblocked on the thread as the call begins (whatever
    // blocked them before), and as it returns the guard's handlers in place
    // as the kernel has them.
    struct Keep {
        bool module;
        sigset_t mask;
        explicit Keep(bool module) : module(module)
        {
            if (!module)
                return;
            ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            bool blocked = false;
            for (int signal : guardedSignals)
                if (sigismember(&mask, signal) == 1) {
                    sigdelset(&mask, signal);
                    blocked = true;
                }
            if (blocked)
                ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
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
