#include "platform/os/file_mapping.h"
#include "platform/os/fault_repair.h"
#include "platform/os/file.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

// The live views, read by the fault handler without a lock: a slot's end is
// set before its start and cleared after it, and a start of 0 is a free slot.
constexpr int Slots = 4096;
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
};
Slot slots[Slots];
std::mutex slotsMutex; // claims and releases

uintptr_t pageSize()
{
    static const uintptr_t size = uintptr_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// Inside the signal handler: a bus error inside a live view means the file
// lost the page. Zero pages replace the view from that page to its end.
bool zeroLostPages(void* address)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    for (Slot& slot : slots) {
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin)
            continue;
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (at >= end)
            continue;
        const uintptr_t page = at & ~(pageSize() - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        return zeros != MAP_FAILED;
    }
    return false;
}

int claimSlot(uintptr_t begin, uintptr_t end)
{
    std::lock_guard lock(slotsMutex);
    for (int i = 0; i < Slots; ++i) {
        if (slots[i].begin.load(std::memory_order_relaxed) != 0)
            continue;
        slots[i].end.store(end, std::memory_order_release);
        slots[i].begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1;
}

void releaseSlot(int i)
{
    std::lock_guard lock(slotsMutex);
    slots[i].begin.store(0, std::memory_order_release);
    slots[i].end.store(0, std::memory_order_release);
}

} // namespace

FileMapping::~FileMapping()
{
    unmap();
}

int FileMapping::map(const File& file, uint64_t offset, uint64_t length)
{
    unmap();
    if (file.fd_ < 0)
        return EBADF;
    struct stat st {};
    if (::fstat(file.fd_, &st) != 0)
        return errno;
    if (length == 0 || !S_ISREG(st.st_mode) || offset > uint64_t(st.st_size) || length > uint64_t(st.st_size) - offset)
        return EINVAL;
    installFaultRepair(zeroLostPages);
    const uint64_t skip = offset % pageSize();
    const size_t mapped = size_t(length + skip);
    void* base = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, file.fd_, off_t(offset - skip));
    if (base == MAP_FAILED)
        return errno;
    const int slot = claimSlot(reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(base) + mapped);
    if (slot < 0) {
        ::munmap(base, mapped);
        return ENOMEM;
    }
    base_ = base;
    baseLength_ = mapped;
    data_ = static_cast<const uint8_t*>(base) + skip;
    size_ = length;
    slot_ = slot;
    return 0;
}

void FileMapping::unmap()
{
    if (!base_)
        return;
    // Out of the handler's table before the pages go: a later fault there is
    // no longer this view's.
    releaseSlot(slot_);
    ::munmap(base_, baseLength_);
    base_ = nullptr;
    baseLength_ = 0;
    data_ = nullptr;
    size_ = 0;
    slot_ = -1;
}

bool FileMapping::populate(uint64_t from, uint64_t bytes) const
{
    if (!data_ || from > size_ || bytes > size_ - from)
        return false;
    if (bytes == 0)
        return true;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data_ + from);
    const uintptr_t page = start & ~(pageSize() - 1);
    // Fails (EFAULT) where a read would fault, and on systems without it.
    return ::madvise(reinterpret_cast<void*>(page), size_t(start + bytes - page), MADV_POPULATE_READ) == 0;
}

} // namespace Platform::Os
