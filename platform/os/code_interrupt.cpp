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
#include <ucontext.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

using GuardFrames::Frame;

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

// The executable segments of the libraries allowed (allowInterruptIn); an
// entry whose end is 0 is free. Read by the handler without a lock.
struct LibraryRange {
    std::atomic<uintptr_t> start{0}, end{0};
    const void* base = nullptr; // the library's load address (under interruptMutex)
};
constexpr int LibraryRangeMax = 16;
LibraryRange libraryRanges[LibraryRangeMax];

bool inEngineCode(const void* pc)
{
    const auto address = reinterpret_cast<uintptr_t>(pc);
    for (const LibraryRange& range : libraryRanges) {
        const uintptr_t end = range.end.load(std::memory_order_acquire);
        if (end && address >= range.start.load(std::memory_order_acquire) && address < end)
            return true;
    }
    const int table = codeRangeTable.load(std::memory_order_acquire);
    const int count = codeRangeCounts[table].load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (address >= codeRanges[table][i].start && address < codeRanges[table][i].end)
            return true;
    return false;
}

// A run interrupted outside the engine's code (in the C library it called,
// in a hook or an allocator of the program, in the kernel, where a loop of
// system calls spends most of its time) is stepped instruction by
// instruction (the processor's trap flag) until it is back in the engine's
// code, and leaves there; a step limit gives up (the next interrupt tries
// again). Only where the processor has the flag.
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
    if (stepsLeft <= 0 && setStepping(context, true))
        stepsLeft = StepLimit;
}

void stepHandler(int signal, siginfo_t* info, void* context)
{
    if (stepsLeft <= 0 || (info && info->si_code != TRAP_TRACE)) {
        // Not a step of ours (a breakpoint): as without this handler.
        ::sigaction(signal, &previousStepAction, nullptr);
        if (!info || info->si_code != TRAP_TRACE)
            ::raise(signal);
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
    if (!inEngineCode(pc))
        return;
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
    for (const auto& [start, end] : found.segments) {
        for (LibraryRange& range : libraryRanges) {
            if (range.end.load(std::memory_order_relaxed))
                continue;
            range.base = info.dli_fbase;
            range.start.store(start, std::memory_order_release);
            range.end.store(end, std::memory_order_release);
            break;
        }
    }
}

void forbidInterruptIn(const void* address)
{
    Dl_info info {};
    if (!address || !::dladdr(address, &info) || !info.dli_fbase)
        return;
    std::lock_guard lock(interruptMutex);
    for (LibraryRange& range : libraryRanges) {
        if (range.base != info.dli_fbase)
            continue;
        range.end.store(0, std::memory_order_release);
        range.start.store(0, std::memory_order_release);
        range.base = nullptr;
    }
}

void interruptGuardedCall(unsigned long thread)
{
    installInterruptHandler();
    std::lock_guard lock(interruptMutex);
    readRunTimeCode();
    ::pthread_kill(static_cast<pthread_t>(thread), InterruptSignal);
}

} // namespace Platform::Os
