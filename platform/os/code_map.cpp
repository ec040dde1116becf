/*
 * Tells which loaded object an address belongs to: the program, a library, the run time or a
 * plug-in. refresh() copies the loader's executable segments into a spare table and publishes it;
 * address lookups search that table and then fall back on the loader, taking no mutex here.
 * beginLoad and endLoad bracket each load and record a plug-in's handle and load address, by which
 * the refresh that follows marks its segments. findCallers uses the same lookups to walk a stack
 * outward to the first caller beyond the run time and to the nearest plug-in.
 */
#include "platform/os/code_map.h"

#include "platform/os/frame_walk.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Os::CodeMap {

namespace {

// One executable segment of a loaded object.
struct Range {
    uintptr_t start = 0, end = 0;
    uintptr_t bias = 0; // the object's load address
    const unsigned char* unwind = nullptr; // its search table of frame descriptions
    Kind kind = Kind::None;
    char name[NameSize] = "";
};

// Two tables: the one not being filled is the one the handler reads. A
// reader counts itself in the table it reads; a refresh fills the other one
// only once the last reader that took it before the last swap has left it
// (a reader cannot wait: a fault handler is one).
constexpr int RangeMax = 384;
Range ranges[2][RangeMax];
std::atomic<int> rangeCounts[2];
std::atomic<int> rangeTable{0};
std::atomic<int> rangeReaders[2];
std::mutex refreshMutex;

// A slot is free while references is 0. Code under refreshMutex goes by references; readers
// without the lock go by handle, which is therefore stored after bias and name.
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
// 0 means that no load is under way; no thread has the kernel id 0.
std::atomic<pid_t> loadingThread{0};
char loadingName[NameSize];
bool loadingPlugin = false;

pid_t threadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Cuts a longer name to NameSize - 1 characters and ends it with a zero; a null source gives an
// empty name.
void copyName(char* to, const char* from)
{
    int i = 0;
    for (; from && from[i] && i + 1 < NameSize; ++i)
        to[i] = from[i];
    to[i] = 0;
}

// The part after the last slash: "/opt/a/libx.so" gives "libx.so". The result points into path,
// which must not be null.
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
    // Compared as prefixes, so a version suffix does not matter: "libc.so" takes "libc.so.6" but
    // not "libcrypto.so".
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

// Called by dl_iterate_phdr for each loaded object, under the refreshMutex that refresh holds, as
// it reads plain fields of the plug-in slots.
int addObject(dl_phdr_info* info, size_t, void* data)
{
    Fill& fill = *static_cast<Fill*>(data);
    // The loader reports the program first and without a name; an unnamed object later in the list
    // is not taken for it.
    const bool program = fill.first && (!info->dlpi_name || !*info->dlpi_name);
    fill.first = false;
    const char* name = program ? program_invocation_short_name : fileNameOf(info->dlpi_name ? info->dlpi_name : "");
    Kind kind = program ? Kind::Program : isRuntime(name) ? Kind::Runtime : Kind::Library;
    const uintptr_t bias = info->dlpi_addr;
    const unsigned char* unwind = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_GNU_EH_FRAME)
            unwind = reinterpret_cast<const unsigned char*>(bias + info->dlpi_phdr[i].p_vaddr);
    // A plug-in is recognised by the load address that endLoad recorded, and this overrides the
    // kind its file name gave.
    for (const Plugin& plugin : plugins)
        if (plugin.references > 0 && plugin.bias == bias) {
            kind = Kind::Plugin;
            name = plugin.name;
        }
    // Segments beyond RangeMax are left out; findRange then looks them up through the loader.
    for (int i = 0; i < info->dlpi_phnum && fill.count < RangeMax; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X))
            continue;
        Range& range = fill.table[fill.count++];
        range.start = bias + segment.p_vaddr;
        range.end = range.start + segment.p_memsz;
        range.bias = bias;
        range.unwind = unwind;
        range.kind = kind;
        copyName(range.name, name);
    }
    return 0;
}

// The range that holds the address, copied into scratch: from the table
// read last, else (an object loaded since, by a library's own dlopen) from
// the loader's lock-free lookup, the object's whole mapping as one range.
const Range* findRange(uintptr_t address, Range& scratch)
{
    // Counted in as a reader of the table that is still the one to read
    // (sequentially consistent: a refresh either sees the count or has
    // already swapped the table, which this reader then sees).
    int table = rangeTable.load();
    for (;;) {
        rangeReaders[table].fetch_add(1);
        const int now = rangeTable.load();
        if (now == table)
            break;
        // The table was swapped between the load and the count: with 0 read and 1 now published,
        // the count on 0 is taken back and the loop tries 1.
        rangeReaders[table].fetch_sub(1);
        table = now;
    }
    bool inTable = false;
    const int count = rangeCounts[table].load(std::memory_order_acquire);
    for (int i = 0; i < count && !inTable; ++i) {
        if (address >= ranges[table][i].start && address < ranges[table][i].end) {
            // Copied, because the table may be refilled once this reader has counted itself out.
            scratch = ranges[table][i];
            inTable = true;
        }
    }
    rangeReaders[table].fetch_sub(1, std::memory_order_release);
    if (inTable)
        return &scratch;
    // Lookups also come here before the first refresh, when table 0 is published with a count of
    // 0. A plug-in found this way is reported as a Library, since only the table knows plug-ins.
    dl_find_object found {};
    if (::_dl_find_object(reinterpret_cast<void*>(address), &found) != 0 || !found.dlfo_link_map)
        return nullptr;
    const char* path = found.dlfo_link_map->l_name;
    scratch.start = reinterpret_cast<uintptr_t>(found.dlfo_map_start);
    scratch.end = reinterpret_cast<uintptr_t>(found.dlfo_map_end);
    scratch.bias = found.dlfo_link_map->l_addr;
    scratch.unwind = static_cast<const unsigned char*>(found.dlfo_eh_frame);
    // Only the program has no name (the table holds it once read).
    const bool program = !path || !*path;
    const char* name = program ? program_invocation_short_name : fileNameOf(path);
    scratch.kind = program ? Kind::Program : isRuntime(name) ? Kind::Runtime : Kind::Library;
    copyName(scratch.name, name);
    return &scratch;
}

void take(const Range& range, Owner& owner)
{
    owner.kind = range.kind;
    copyName(owner.name, range.name);
}

// The C library's allocator: the code of its entry points (their inner
// functions are its own, and run only under them), read once.
struct Span {
    uintptr_t start = 0, end = 0;
};
constexpr int AllocatorMax = 16;
Span allocator[AllocatorMax];
std::atomic<int> allocatorCount{0};

// Notes where each allocator function begins and ends. Names the C library does not export are
// skipped; without a loaded libc.so.6 the list stays empty and inAllocator answers false.
void readAllocator()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // RTLD_NOLOAD only takes a reference to a library already in the process; the dlclose
        // below gives it back.
        void* library = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!library)
            return;
        static const char* const names[] = {"malloc", "free",   "calloc",       "realloc",        "reallocarray",
                                            "memalign", "valloc", "pvalloc",    "posix_memalign", "aligned_alloc",
                                            "malloc_trim", "cfree"};
        int count = 0;
        for (const char* name : names) {
            void* entry = ::dlsym(library, name);
            Dl_info info {};
            const ElfW(Sym)* symbol = nullptr;
            // The ELF symbol is asked for because its size gives the end: an entry at 0x1000 of
            // size 0x80 covers addresses up to 0x107F.
            if (!entry || !::dladdr1(entry, &info, reinterpret_cast<void**>(const_cast<ElfW(Sym)**>(&symbol)), RTLD_DL_SYMENT) || !symbol ||
                !symbol->st_size || count >= AllocatorMax)
                continue;
            allocator[count++] = {reinterpret_cast<uintptr_t>(entry), reinterpret_cast<uintptr_t>(entry) + symbol->st_size};
        }
        ::dlclose(library);
        allocatorCount.store(count, std::memory_order_release);
    });
}

bool inAllocator(uintptr_t address)
{
    const int count = allocatorCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (address >= allocator[i].start && address < allocator[i].end)
            return true;
    return false;
}

thread_local Owner starter;

} // namespace

// Not for a signal handler or a caller that holds refreshMutex: it locks that and may wait for
// readers. With table 1 published it fills table 0 and then publishes that one.
void refresh()
{
    std::lock_guard lock(refreshMutex);
    const int table = 1 - rangeTable.load(std::memory_order_relaxed);
    while (rangeReaders[table].load() != 0)
        ::sched_yield();
    Fill fill{ranges[table]};
    ::dl_iterate_phdr(addObject, &fill);
    // Stored before the swap, so that a reader of the newly published table does not search it
    // with the count of an earlier filling.
    rangeCounts[table].store(fill.count, std::memory_order_release);
    rangeTable.store(table, std::memory_order_release);
    readAllocator();
}

Owner find(const void* address)
{
    Owner owner;
    Range scratch;
    if (const Range* range = findRange(reinterpret_cast<uintptr_t>(address), scratch))
        take(*range, owner);
    return owner;
}

Kind kindOf(const void* address)
{
    Range scratch;
    const Range* range = findRange(reinterpret_cast<uintptr_t>(address), scratch);
    return range ? range->kind : Kind::None;
}

// Leaves loadMutex locked until endLoad. The same thread must therefore call endLoad after every
// beginLoad, after a failed load too, and begin no other load in between.
void beginLoad(const char* path, bool plugin)
{
    loadMutex.lock();
    copyName(loadingName, fileNameOf(path));
    loadingPlugin = plugin;
    loadingThread.store(threadId(), std::memory_order_release);
}

// A null handle means the load failed; the ranges are still read again. With all slots in use, a
// new plug-in gets none and is not marked as one.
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
            // The free slot is only remembered: the handle may still turn up further on, and a
            // second slot would split its references.
            if (!slot && plugin.references == 0)
                slot = &plugin;
        }
        if (slot) {
            // The loader returns the same handle for a module loaded again, so two plug-in loads
            // leave references at 2 and forget must be called twice to free the slot.
            if (slot->references++ == 0) {
                slot->bias = map->l_addr;
                copyName(slot->name, loadingName);
                slot->handle.store(handle, std::memory_order_release);
            }
        }
    }
    // Comes after the block because refresh locks refreshMutex itself, and after the slot is
    // filled so that addObject can match it.
    refresh();
    loadMutex.unlock();
}

// Gives back one reference; the last one clears the handle, which hides the slot from readers
// without the lock. A handle not recorded as a plug-in changes nothing.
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

// Answers for code that runs during the load itself, such as the module's constructors, before
// endLoad has recorded it. Only the loading thread gets past the check, so no other thread reads
// the name while it is written.
bool loadingHere(Owner& module)
{
    if (loadingThread.load(std::memory_order_acquire) != threadId())
        return false;
    module.kind = loadingPlugin ? Kind::Plugin : Kind::Library;
    copyName(module.name, loadingName);
    return true;
}

// Keeps up to TextMax different pointers for a module; a fifth is dropped. A null text equals the
// first free entry and returns without a change.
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
    // Free entries hold null, so a null text would match the first plug-in with room left.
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

// Null both for an address in no object and for an object without such a table.
const unsigned char* unwindTable(const void* address)
{
    Range scratch;
    const Range* range = findRange(reinterpret_cast<uintptr_t>(address), scratch);
    return range ? range->unwind : nullptr;
}

// Leading run-time frames are passed over, the next frame gives innermost, and the walk ends at
// the first plug-in frame, which may be the same one. For malloc called by a library that a
// plug-in called, inAllocator is true, innermost is the library and plugin the plug-in. If all
// frames are run time, callers stays empty.
void findCallers(const void* context, bool signal, Callers& callers, const void* from)
{
    callers = {};
    FrameWalk::Walker walk(context, signal);
    FrameWalk::Frame frame;
    bool runtime = true; // still in the C library and the run time, from the first frame on
    bool allocatorSeen = false;
    // Frames are dropped until one has exactly the pc given in from; if none has, the result stays
    // empty.
    bool skipping = from != nullptr;
    while (walk.next(frame)) {
        if (skipping && frame.pc != reinterpret_cast<uintptr_t>(from))
            continue;
        skipping = false;
        Range scratch;
        const Range* range = findRange(frame.pc, scratch);
        const Kind kind = range ? range->kind : Kind::None;
        if (runtime && kind == Kind::Runtime) {
            allocatorSeen = allocatorSeen || inAllocator(frame.pc);
            continue;
        }
        if (runtime) {
            runtime = false;
            // A frame in no known object still ends the run-time part; innermost then keeps its
            // default.
            if (range)
                take(*range, callers.innermost);
            callers.inAllocator = allocatorSeen;
        }
        if (kind == Kind::Plugin) {
            take(*range, callers.plugin);
            break;
        }
    }
}

void setThreadStarter(const Owner& module)
{
    starter = module;
}

// Answers only for a plug-in; with another kind recorded, or none, module is left as it was.
bool threadStarter(Owner& module)
{
    if (starter.kind != Kind::Plugin)
        return false;
    module = starter;
    return true;
}

bool pluginsLoaded()
{
    for (const Plugin& plugin : plugins)
        if (plugin.handle.load(std::memory_order_acquire))
            return true;
    return false;
}

// Stops at max, for which modules must have room, so the result is the number written and not
// necessarily the number loaded.
int loadedPlugins(Owner* modules, int max)
{
    int count = 0;
    for (const Plugin& plugin : plugins) {
        if (count >= max)
            break;
        if (!plugin.handle.load(std::memory_order_acquire))
            continue;
        modules[count].kind = Kind::Plugin;
        copyName(modules[count].name, plugin.name);
        ++count;
    }
    return count;
}

} // namespace Platform::Os::CodeMap
