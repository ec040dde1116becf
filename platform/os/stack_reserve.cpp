#include "platform/os/stack_reserve.h"

#include "platform/os/fault_repair.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Os::StackReserve {

namespace {

// What stays below the pages for the work to be stopped and unwound, the
// pages themselves (several, so that a large frame does not step over them),
// and what must lie between them and the stack pointer when they are put in place.
constexpr uintptr_t ReserveBytes = 256 * 1024;
constexpr uintptr_t PageBandBytes = 64 * 1024;
constexpr uintptr_t ArmAboveBytes = 512 * 1024;

// The calling thread's pages; plain data, which the fault handler reads
// without any set-up of the thread's storage.
struct Band {
    uintptr_t start;
    uintptr_t end; // 0: no reserve
    bool known;
    bool armed;
};
thread_local Band band{0, 0, false, false};

std::atomic<void (*)()> reachedHandler{nullptr};

bool repair(void* address)
{
    Band& b = band;
    const auto at = reinterpret_cast<uintptr_t>(address);
    if (!b.armed || at < b.start || at >= b.end)
        return false;
    ::mprotect(reinterpret_cast<void*>(b.start), b.end - b.start, PROT_READ | PROT_WRITE);
    b.armed = false;
    if (void (*handler)() = reachedHandler.load(std::memory_order_acquire))
        handler();
    return true;
}

// Gives the pages back when the thread ends: its stack may serve a later thread.
struct GiveBack {
    ~GiveBack()
    {
        if (band.armed)
            ::mprotect(reinterpret_cast<void*>(band.start), band.end - band.start, PROT_READ | PROT_WRITE);
        band.armed = false;
    }
};

// Finds the pages of the calling thread: above its stack's lowest usable
// address (over the guard), the reserve, then the band.
void find(Band& b)
{
    b.known = true;
    if (::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)))
        return;
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0)
        return;
    void* lowest = nullptr;
    size_t size = 0, guard = 0;
    const bool read = ::pthread_attr_getstack(&attributes, &lowest, &size) == 0 &&
                      ::pthread_attr_getguardsize(&attributes, &guard) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!read || !lowest)
        return;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t bottom = (reinterpret_cast<uintptr_t>(lowest) + guard + page - 1) & ~(page - 1);
    b.start = bottom + ReserveBytes;
    b.end = b.start + PageBandBytes;
}

} // namespace

bool arm()
{
    Band& b = band;
    if (b.armed)
        return true;
    if (!b.known) {
        find(b);
        installStackRepair(repair);
        static thread_local GiveBack giveBack;
        (void)giveBack;
    }
    if (!b.end || reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < b.end + ArmAboveBytes)
        return false;
    if (::mprotect(reinterpret_cast<void*>(b.start), b.end - b.start, PROT_NONE) != 0) {
        b.end = 0;
        return false;
    }
    b.armed = true;
    return true;
}

void onReached(void (*handler)())
{
    reachedHandler.store(handler, std::memory_order_release);
}

} // namespace Platform::Os::StackReserve

