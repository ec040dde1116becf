#include "platform/os/code_interrupt.h"
#include "platform/os/guard_frame.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <utility>
#include <vector>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

using GuardFrames::Frame;

// The signal that takes a thread out of run-time compiled code. Ignored by
// default, so one that arrives before the handler is installed ends nothing.
constexpr int InterruptSignal = SIGURG;

// A table the handler reads without a lock while another thread may write
// it: a count of its writes, odd while one is under way, is read before and
// after a walk; a walk that saw it change or odd read a table being
// rewritten and is not trusted. The entries are atomic words, so a walk that
// meets a write reads old or new words, never torn ones.
class WriteCount {
public:
    void beginWrite()
    {
        count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void endWrite() { count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    // Before a walk: false while a write is under way.
    bool beginRead(unsigned& seen) const
    {
        seen = count_.load(std::memory_order_acquire);
        return (seen & 1) == 0;
    }
    // After it: whether nothing was written meanwhile.
    bool endRead(unsigned seen) const
    {
        std::atomic_thread_fence(std::memory_order_acquire);
        return count_.load(std::memory_order_relaxed) == seen;
    }

private:
    std::atomic<unsigned> count_{0};
};

struct CodeRange {
    std::atomic<uintptr_t> start{0}, end{0};
};

// The executable memory that belongs to no file, as the interrupting thread
// last read it: two tables, the one published is the one a handler reads, the
// other is the one the next reading fills. A handler that took a table two
// readings ago may still walk it while it is filled again: its count tells.
constexpr int CodeRangeMax = 512;
struct CodeTable {
    WriteCount writes;
    std::atomic<int> count{0};
    CodeRange ranges[CodeRangeMax];
};
CodeTable codeTables[2];
std::atomic<int> publishedCodeTable{0};
std::mutex interruptMutex;

// The executable segments of the libraries allowed (allowInterruptIn); an
// entry whose end is 0 is free. Written under interruptMutex, read by the
// handler without a lock.
struct LibraryRange {
    std::atomic<uintptr_t> start{0}, end{0};
    const void* base = nullptr; // the library's load address (under interruptMutex)
};
constexpr int LibraryRangeMax = 16;
LibraryRange libraryRanges[LibraryRangeMax];
WriteCount libraryWrites;

enum class Walk { In, Out, Rewritten };

Walk walkLibraries(uintptr_t address)
{
    unsigned seen = 0;
    if (!libraryWrites.beginRead(seen))
        return Walk::Rewritten;
    bool in = false;
    for (const LibraryRange& range : libraryRanges) {
        const uintptr_t end = range.end.load(std::memory_order_relaxed);
        if (end && address >= range.start.load(std::memory_order_relaxed) && address < end) {
            in = true;
            break;
        }
    }
    if (!libraryWrites.endRead(seen))
        return Walk::Rewritten;
    return in ? Walk::In : Walk::Out;
}

Walk walkRunTimeCode(uintptr_t address)
{
    const CodeTable& table = codeTables[publishedCodeTable.load(std::memory_order_acquire)];
    unsigned seen = 0;
    if (!table.writes.beginRead(seen))
        return Walk::Rewritten;
    const int count = table.count.load(std::memory_order_relaxed);
    bool in = false;
    for (int i = 0; i < count && i < CodeRangeMax; ++i) {
        const CodeRange& range = table.ranges[i];
        if (address >= range.start.load(std::memory_order_relaxed) && address < range.end.load(std::memory_order_relaxed)) {
            in = true;
            break;
        }
    }
    if (!table.writes.endRead(seen))
        return Walk::Rewritten;
    return in ? Walk::In : Walk::Out;
}

// Whether pc is the engine's code. A table rewritten during the walk is
// walked again (the writes are short); one rewritten every time answers no:
// the run is not left here, and the next interrupt looks again.
bool inEngineCode(const void* pc)
{
    const auto address = reinterpret_cast<uintptr_t>(pc);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const Walk libraries = walkLibraries(address);
        if (libraries == Walk::In)
            return true;
        const Walk code = libraries == Walk::Out ? walkRunTimeCode(address) : Walk::Rewritten;
        if (code == Walk::In)
            return true;
        if (libraries == Walk::Out && code == Walk::Out)
            return false;
    }
    return false;
}

// A run interrupted outside the engine's code (in the C library it called,
// in a hook or an allocator of the program, in the kernel, where a loop of
// system calls spends most of its time) is stepped instruction by
// instruction (the processor's trap flag) until it is back in the engine's
// code, and leaves there; a step limit gives up (the next interrupt tries
// again). Only where the processor has the flag.
//
// A step that the thread takes with the step signal blocked ends the process
// (the kernel forces the signal). The stepping therefore stops before every
// system call that can block it, or that makes a process or thread which
// would inherit the flag: the next interrupt starts again after it.
constexpr int StepSignal = SIGTRAP;
constexpr int StepLimit = 50000;
thread_local volatile int stepsLeft = 0;
struct sigaction previousStepAction;

bool setStepping(void* context, bool on)
{
#if defined(__x86_64__)
    constexpr greg_t TrapFlag = 0x100;
    greg_t& flags = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL];
    flags = on ? (flags | TrapFlag) : (flags & ~TrapFlag);
    return true;
#else
    (void)context;
    (void)on;
    return false;
#endif
}

// Whether the trap flag is set in the context.
bool stepping(const void* context)
{
#if defined(__x86_64__)
    return (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] & 0x100) != 0;
#else
    (void)context;
    return false;
#endif
}

#if defined(__x86_64__)
// The instruction the thread executes next is a system call ("syscall"; the
// older "int 0x80" answers true with number -1), and its number.
bool atSystemCall(const void* context, long& number)
{
    const mcontext_t& machine = static_cast<const ucontext_t*>(context)->uc_mcontext;
    const auto* code = reinterpret_cast<const unsigned char*>(machine.gregs[REG_RIP]);
    if (code[0] == 0x0F && code[1] == 0x05) {
        number = static_cast<long>(machine.gregs[REG_RAX]);
        return true;
    }
    if (code[0] == 0xCD && code[1] == 0x80) {
        number = -1;
        return true;
    }
    return false;
}
#endif

// Whether the next instruction may be stepped: not a system call that
// changes the signal mask (blocking, or setting a new one), nor one that
// makes a process or thread, or runs another program.
bool mayStep(const void* context)
{
#if defined(__x86_64__)
    // Code that runs with the step signal blocked already (a handler's).
    if (sigismember(&static_cast<const ucontext_t*>(context)->uc_sigmask, StepSignal) == 1)
        return false;
    long number = 0;
    if (!atSystemCall(context, number))
        return true;
    switch (number) {
    case SYS_rt_sigprocmask: {
        const long how = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RDI];
        return how == SIG_UNBLOCK || static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RSI] == 0;
    }
    case SYS_rt_sigreturn:
    case SYS_clone:
    case SYS_clone3:
    case SYS_fork:
    case SYS_vfork:
    case SYS_execve:
    case SYS_execveat:
    case -1: return false;
    default: return true;
    }
#else
    (void)context;
    return true;
#endif
}

// A thread that waits in a system call (the kernel restarted it after the
// signal, or it is about to begin) gives the wait up: the call returns EINTR
// at once, as for a signal that does not restart calls, and the code that
// made it (the engine's, the C library's) goes on to its error. Only calls
// that may wait for long and may fail so. True when the call was given up.
bool giveUpWaitingCall(void* context)
{
#if defined(__x86_64__)
    long number = 0;
    if (!atSystemCall(context, number))
        return false;
    switch (number) {
    case SYS_read:
    case SYS_readv:
    case SYS_pread64:
    case SYS_preadv:
    case SYS_write:
    case SYS_writev:
    case SYS_pwrite64:
    case SYS_pwritev:
    case SYS_open:
    case SYS_openat:
    case SYS_poll:
    case SYS_ppoll:
    case SYS_select:
    case SYS_pselect6:
    case SYS_epoll_wait:
    case SYS_epoll_pwait:
    case SYS_pause:
    case SYS_nanosleep:
    case SYS_clock_nanosleep:
    case SYS_wait4:
    case SYS_waitid:
    case SYS_accept:
    case SYS_accept4:
    case SYS_connect:
    case SYS_recvfrom:
    case SYS_recvmsg:
    case SYS_recvmmsg:
    case SYS_sendto:
    case SYS_sendmsg:
    case SYS_sendmmsg:
    case SYS_flock:
    case SYS_rt_sigsuspend:
    case SYS_rt_sigtimedwait: {
        mcontext_t& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
        machine.gregs[REG_RAX] = -EINTR;
        machine.gregs[REG_RIP] += 2;
        return true;
    }
    default: return false;
    }
#else
    (void)context;
    return false;
#endif
}

// Leaves for the guard when the call may be left at pc: the engine's code,
// and the call's handler allows (the run must stop, no function body of its
// own between).
void leaveIfAllowed(Frame* frame, void* context, const void* pc, bool allowed)
{
    if (!allowed)
        return;
    stepsLeft = 0;
    frame->fault.signal = InterruptSignal;
    frame->fault.code = FaultInterrupted;
    frame->fault.address = pc;
    GuardFrames::jumpTo(frame, context);
}

void interruptHandler(int, siginfo_t*, void* context)
{
    Frame* frame = GuardFrames::current();
    if (!frame || !frame->onInterrupt)
        return;
    const int saved = errno;
    const bool mayLeave = frame->onInterrupt();
    errno = saved;
    if (!mayLeave)
        return;
    const void* pc = GuardFrames::programCounter(context);
    if (inEngineCode(pc))
        leaveIfAllowed(frame, context, pc, true);
    giveUpWaitingCall(context);
    if (stepsLeft <= 0 && mayStep(context) && setStepping(context, true))
        stepsLeft = StepLimit;
}

void stepHandler(int signal, siginfo_t* info, void* context)
{
    // A step of the trap flag; the kernel reports one that met a signal on
    // its way as a breakpoint.
    if (!info || (info->si_code != TRAP_TRACE && info->si_code != TRAP_BRKPT) || !stepping(context)) {
        // Not a step (a breakpoint instruction, a signal sent): as without this handler.
        ::sigaction(signal, &previousStepAction, nullptr);
        ::raise(signal);
        return;
    }
    if (stepsLeft <= 0) {
        // A step after the stepping ended: no more.
        setStepping(context, false);
        return;
    }
    Frame* frame = GuardFrames::current();
    stepsLeft = stepsLeft - 1;
    if (!frame || !frame->onInterrupt || stepsLeft <= 0) {
        // The call ended meanwhile, or the steps are used up.
        stepsLeft = 0;
        setStepping(context, false);
        return;
    }
    const void* pc = GuardFrames::programCounter(context);
    if (!inEngineCode(pc)) {
        if (!mayStep(context)) {
            stepsLeft = 0;
            setStepping(context, false);
        }
        return;
    }
    const int saved = errno;
    const bool mayLeave = frame->onInterrupt();
    errno = saved;
    leaveIfAllowed(frame, context, pc, mayLeave);
    // Back in the engine's code where the call may not be left (a function
    // body of the run lies between, or the run need not stop any more): the
    // steps end, the next interrupt looks again.
    stepsLeft = 0;
    setStepping(context, false);
}

// Reads the executable mappings of no file, then writes them into the table
// not published and publishes it. interruptMutex held.
void readRunTimeCode()
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    static std::pair<uintptr_t, uintptr_t> found[CodeRangeMax];
    int count = 0;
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
                found[count++] = {start, stop};
        }
        kept = size_t(text + kept - line);
        std::memmove(text, line, kept);
    }
    ::close(fd);
    const int next = 1 - publishedCodeTable.load(std::memory_order_relaxed);
    CodeTable& table = codeTables[next];
    table.writes.beginWrite();
    for (int i = 0; i < count; ++i) {
        table.ranges[i].start.store(found[i].first, std::memory_order_relaxed);
        table.ranges[i].end.store(found[i].second, std::memory_order_relaxed);
    }
    table.count.store(count, std::memory_order_relaxed);
    table.writes.endWrite();
    publishedCodeTable.store(next, std::memory_order_release);
}

void installInterruptHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction interrupt {};
        interrupt.sa_sigaction = interruptHandler;
        interrupt.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&interrupt.sa_mask);
        ::sigaction(InterruptSignal, &interrupt, nullptr);
        struct sigaction step {};
        step.sa_sigaction = stepHandler;
        step.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&step.sa_mask);
        sigaddset(&step.sa_mask, InterruptSignal);
        ::sigaction(StepSignal, &step, &previousStepAction);
    });
}

} // namespace

void markNextGuardInterruptible(GuardInterruptHandler handler)
{
    installInterruptHandler();
    GuardFrames::nextInterruptHandler() = handler;
}

void allowInterruptIn(const void* address)
{
    Dl_info info {};
    if (!address || !::dladdr(address, &info) || !info.dli_fbase)
        return;
    // The executable segments of the loaded object one of whose segments holds address.
    struct Found {
        uintptr_t address;
        std::vector<std::pair<uintptr_t, uintptr_t>> segments;
    } found{reinterpret_cast<uintptr_t>(address), {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            auto& f = *static_cast<Found*>(data);
            bool holds = false;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = object->dlpi_phdr[i];
                const uintptr_t start = object->dlpi_addr + header.p_vaddr;
                holds |= header.p_type == PT_LOAD && f.address >= start && f.address < start + header.p_memsz;
            }
            if (!holds)
                return 0;
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = object->dlpi_phdr[i];
                const uintptr_t start = object->dlpi_addr + header.p_vaddr;
                if (header.p_type == PT_LOAD && (header.p_flags & PF_X))
                    f.segments.emplace_back(start, start + header.p_memsz);
            }
            return 1;
        },
        &found);
    std::lock_guard lock(interruptMutex);
    for (const LibraryRange& range : libraryRanges)
        if (range.base == info.dli_fbase)
            return;
    libraryWrites.beginWrite();
    for (const auto& [start, end] : found.segments) {
        for (LibraryRange& range : libraryRanges) {
            if (range.end.load(std::memory_order_relaxed))
                continue;
            range.base = info.dli_fbase;
            range.start.store(start, std::memory_order_relaxed);
            range.end.store(end, std::memory_order_relaxed);
            break;
        }
    }
    libraryWrites.endWrite();
}

void forbidInterruptIn(const void* address)
{
    Dl_info info {};
    if (!address || !::dladdr(address, &info) || !info.dli_fbase)
        return;
    std::lock_guard lock(interruptMutex);
    libraryWrites.beginWrite();
    for (LibraryRange& range : libraryRanges) {
        if (range.base != info.dli_fbase)
            continue;
        range.end.store(0, std::memory_order_relaxed);
        range.start.store(0, std::memory_order_relaxed);
        range.base = nullptr;
    }
    libraryWrites.endWrite();
}

void interruptGuardedCall(unsigned long thread)
{
    installInterruptHandler();
    std::lock_guard lock(interruptMutex);
    readRunTimeCode();
    ::pthread_kill(static_cast<pthread_t>(thread), InterruptSignal);
}

void interruptThisThread()
{
    // Held back until the handler running now returns (its return puts the
    // mask of the interrupted code back): the interrupt then sees that code.
    const int saved = errno;
    uint64_t held = uint64_t(1) << (InterruptSignal - 1);
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &held, nullptr, sizeof held);
    ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), InterruptSignal);
    errno = saved;
}

} // namespace Platform::Os
