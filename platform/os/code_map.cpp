#include "platform/os/code_map.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Platform::Os::CodeMap {

namespace {

// One executable segment of a loaded object.
struct Range {
    uintptr_t start = 0, end = 0;
    uintptr_t bias = 0; // the object's load address
    Kind kind = Kind::None;
    char name[NameSize] = "";
};

// Two tables: the one not being filled is the one the handler reads.
constexpr int RangeMax = 384;
Range ranges[2][RangeMax];
std::atomic<int> rangeCounts[2];
std::atomic<int> rangeTable{0};
std::mutex refreshMutex;

struct Plugin {
    std::atomic<void*> handle{nullptr};
    int references = 0; // loads of the module as a plug-in not yet freed (under refreshMutex)
    uintptr_t bias = 0;
    char name[NameSize] = "";
    static constexpr int TextMax = 4;
    std::atomic<const void*> texts[TextMax] = {};
};
constexpr int PluginMax = 128;
Plugin plugins[PluginMax];

// The module a thread is loading; loads happen one at a time.
std::mutex loadMutex;
std::atomic<pid_t> loadingThread{0};
char loadingName[NameSize];
bool loadingPlugin = false;

pid_t threadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void copyName(char* to, const char* from)
{
    int i = 0;
    for (; from && from[i] && i + 1 < NameSize; ++i)
        to[i] = from[i];
    to[i] = 0;
}

const char* fileNameOf(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The C library, the loader and the language's run time: a fault in them is
// never the called code's own.
bool isRuntime(const char* name)
{
    static const char* const prefixes[] = {
        "libc.so",    "ld-linux",    "ld64.so",  "libm.so",   "libmvec.so", "libstdc++.so", "libgcc_s.so",
        "libpthread", "libdl.so",    "librt.so", "libasan.so", "libtsan.so", "libubsan.so", "liblsan.so",
        "linux-vdso", "linux-gate",
    };
    for (const char* prefix : prefixes)
        if (startsWith(name, prefix))
            return true;
    return false;
}

struct Fill {
    Range* table;
    int count = 0;
    bool first = true;
};

int addObject(dl_phdr_info* info, size_t, void* data)
{
    Fill& fill = *static_cast<Fill*>(data);
    const bool program = fill.first && (!info->dlpi_name || !*info->dlpi_name);
    fill.first = false;
    const char* name = program ? program_invocation_short_name : fileNameOf(info->dlpi_name ? info->dlpi_name : "");
    Kind kind = program ? Kind::Program : isRuntime(name) ? Kind::Runtime : Kind::Library;
    const uintptr_t bias = info->dlpi_addr;
    for (const Plugin& plugin : plugins)
        if (plugin.references > 0 && plugin.bias == bias) {
            kind = Kind::Plugin;
            name = plugin.name;
        }
    for (int i = 0; i < info->dlpi_phnum && fill.count < RangeMax; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
            continue;
        Range& range = fill.table[fill.count++];
        range.start = bias + segment.p_vaddr;
        range.end = range.start + segment.p_memsz;
        range.bias = bias;
        range.kind = kind;
        copyName(range.name, name);
    }
    return 0;
}

const Range* findRange(uintptr_t address)
{
    const int table = rangeTable.load(std::memory_order_acquire);
    const int count = rangeCounts[table].load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (address >= ranges[table][i].start && address < ranges[table][i].end)
            return &ranges[table][i];
    return nullptr;
}

void take(const Range& range, Owner& owner)
{
    owner.kind = range.kind;
    copyName(owner.name, range.name);
}

// Whether the code before the address ends with a call instruction, that
// is, whether the address can be a return address. Only the bytes of the
// object's code are read.
bool followsCall(uintptr_t address, const Range& range)
{
#if defined(__x86_64__)
    auto byte = [&](int back) { return *reinterpret_cast<const unsigned char*>(address - back); };
    if (address - range.start >= 5 && byte(5) == 0xE8)
        return true; // call rel32
    // call r/m64 (FF /2) of 2 to 7 bytes, the operand's length read from its ModRM byte.
    for (int length = 2; length <= 7; ++length) {
        if (address - range.start < uintptr_t(length) || byte(length) != 0xFF)
            continue;
        const unsigned modrm = byte(length - 1);
        if (((modrm >> 3) & 7) != 2)
            continue;
        const unsigned mod = modrm >> 6, rm = modrm & 7;
        int size = 2;
        if (mod != 3 && rm == 4)
            ++size; // SIB
        if (mod == 1)
            size += 1;
        else if (mod == 2 || (mod == 0 && rm == 5))
            size += 4;
        else if (mod == 0 && rm == 4 && length >= 3 && (byte(length - 2) & 7) == 5)
            size += 4; // SIB without base
        if (size == length)
            return true;
    }
    return false;
#elif defined(__aarch64__)
    if (address - range.start < 4 || (address & 3))
        return false;
    const uint32_t word = *reinterpret_cast<const uint32_t*>(address - 4);
    return (word & 0xFC000000u) == 0x94000000u     // BL
           || (word & 0xFFFFFC1Fu) == 0xD63F0000u; // BLR
#else
    (void)address;
    (void)range;
    return true;
#endif
}

} // namespace

void refresh()
{
    std::lock_guard lock(refreshMutex);
    const int table = 1 - rangeTable.load(std::memory_order_relaxed);
    Fill fill{ranges[table]};
    ::dl_iterate_phdr(addObject, &fill);
    rangeCounts[table].store(fill.count, std::memory_order_release);
    rangeTable.store(table, std::memory_order_release);
}

Owner find(const void* address)
{
    Owner owner;
    if (const Range* range = findRange(reinterpret_cast<uintptr_t>(address)))
        take(*range, owner);
    return owner;
}

Kind kindOf(const void* address)
{
    const Range* range = findRange(reinterpret_cast<uintptr_t>(address));
    return range ? range->kind : Kind::None;
}

void beginLoad(const char* path, bool plugin)
{
    loadMutex.lock();
    copyName(loadingName, fileNameOf(path));
    loadingPlugin = plugin;
    loadingThread.store(threadId(), std::memory_order_release);
}

void endLoad(void* handle)
{
    loadingThread.store(0, std::memory_order_release);
    link_map* map = nullptr;
    if (handle && loadingPlugin && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map) {
        std::lock_guard lock(refreshMutex);
        Plugin* slot = nullptr;
        for (Plugin& plugin : plugins) {
            if (plugin.references > 0 && plugin.handle.load(std::memory_order_relaxed) == handle) {
                slot = &plugin;
                break;
            }
            if (!slot && plugin.references == 0)
                slot = &plugin;
        }
        if (slot) {
            if (slot->references++ == 0) {
                slot->bias = map->l_addr;
                copyName(slot->name, loadingName);
                slot->handle.store(handle, std::memory_order_release);
            }
        }
    }
    refresh();
    loadMutex.unlock();
}

void forget(void* handle)
{
    {
        std::lock_guard lock(refreshMutex);
        for (Plugin& plugin : plugins) {
            if (plugin.references == 0 || plugin.handle.load(std::memory_order_relaxed) != handle)
                continue;
            if (--plugin.references == 0) {
                plugin.handle.store(nullptr, std::memory_order_release);
                for (auto& text : plugin.texts)
                    text.store(nullptr, std::memory_order_release);
            }
        }
    }
}

bool loadingHere(Owner& module)
{
    if (loadingThread.load(std::memory_order_acquire) != threadId())
        return false;
    module.kind = loadingPlugin ? Kind::Plugin : Kind::Library;
    copyName(module.name, loadingName);
    return true;
}

void nameOwnerText(void* handle, const void* text)
{
    std::lock_guard lock(refreshMutex);
    for (Plugin& plugin : plugins) {
        if (plugin.references == 0 || plugin.handle.load(std::memory_order_relaxed) != handle)
            continue;
        for (auto& slot : plugin.texts) {
            const void* held = slot.load(std::memory_order_relaxed);
            if (held == text)
                return;
            if (!held) {
                slot.store(text, std::memory_order_release);
                return;
            }
        }
    }
}

bool ownerOfText(const void* text, Owner& module)
{
    if (!text)
        return false;
    for (const Plugin& plugin : plugins) {
        if (!plugin.handle.load(std::memory_order_acquire))
            continue;
        for (const auto& slot : plugin.texts) {
            if (slot.load(std::memory_order_acquire) == text) {
                module.kind = Kind::Plugin;
                copyName(module.name, plugin.name);
                return true;
            }
        }
    }
    return false;
}

void findCallers(const void* stackPointer, Callers& callers)
{
    callers = {};
    // The stack is read through the kernel, which stops at its end instead of faulting.
    uintptr_t at = reinterpret_cast<uintptr_t>(stackPointer) & ~uintptr_t(sizeof(uintptr_t) - 1);
    const pid_t self = ::getpid();
    uintptr_t words[256];
    constexpr size_t ReadMax = size_t(16) << 20;
    for (size_t read = 0; read < ReadMax;) {
        iovec local{words, sizeof words};
        iovec remote{reinterpret_cast<void*>(at), sizeof words};
        const ssize_t got = ::process_vm_readv(self, &local, 1, &remote, 1, 0);
        if (got <= 0)
            break;
        for (size_t i = 0; i < size_t(got) / sizeof(uintptr_t); ++i) {
            const Range* range = findRange(words[i]);
            if (!range || range->kind == Kind::Runtime || !followsCall(words[i], *range))
                continue;
            if (callers.innermost.kind == Kind::None)
                take(*range, callers.innermost);
            if (range->kind == Kind::Program || range->kind == Kind::Plugin)
                take(*range, callers.outermost);
        }
        if (size_t(got) < sizeof words)
            break;
        at += sizeof words;
        read += sizeof words;
    }
}

} // namespace Platform::Os::CodeMap
