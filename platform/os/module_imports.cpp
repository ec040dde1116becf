/*
 * Redirects one loaded module's imports by overwriting the function addresses in its own
 * relocation slots, so other modules keep their bindings. replaceImports walks the module's
 * dynamic section for its symbol, name and relocation tables, has findReadOnlyPart look up the
 * range that was write-protected after loading, and passes each slot whose symbol name matches to
 * writeSlot. The tables are checked before the first write, so a false result leaves the slots as
 * they were.
 */
#include "platform/os/module_imports.h"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

#if defined(__x86_64__)
constexpr uint32_t JumpSlot = R_X86_64_JUMP_SLOT;
constexpr uint32_t GlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr uint32_t JumpSlot = R_AARCH64_JUMP_SLOT;
constexpr uint32_t GlobalData = R_AARCH64_GLOB_DAT;
#endif

// The part of the module made read-only after its relocation.
struct ReadOnlyAfterLoad {
    uintptr_t base;
    // Both stay 0 when the module has no such segment; no address then tests as inside the range.
    uintptr_t start = 0, end = 0;
};

int findReadOnlyPart(dl_phdr_info* object, size_t, void* data)
{
    auto& part = *static_cast<ReadOnlyAfterLoad*>(data);
    // The walk visits each loaded object, and the load address picks out the wanted one: 0 goes on
    // to the next, 1 ends the walk.
    if (object->dlpi_addr != part.base)
        return 0;
    for (int i = 0; i < object->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = object->dlpi_phdr[i];
        if (header.p_type == PT_GNU_RELRO) {
            part.start = part.base + header.p_vaddr;
            part.end = part.start + header.p_memsz;
        }
    }
    return 1;
}

// Writes the slot, which may lie on a page made read-only after loading.
void writeSlot(void** slot, void* value, const ReadOnlyAfterLoad& part)
{
    const auto address = reinterpret_cast<uintptr_t>(slot);
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Protection changes by whole pages, so the address is rounded down: with 4096-byte pages,
    // 0x5018 gives 0x5000. An aligned pointer never crosses a page, so one page is enough.
    void* first = reinterpret_cast<void*>(address & ~(page - 1));
    const bool readOnly = address >= part.start && address < part.end;
    if (readOnly && ::mprotect(first, page, PROT_READ | PROT_WRITE) != 0)
        return;
    __atomic_store_n(slot, value, __ATOMIC_RELEASE);
    if (readOnly)
        ::mprotect(first, page, PROT_READ);
}

} // namespace

bool replaceImports(void* module, const ImportReplacement* replacements, int count)
{
#if defined(__x86_64__) || defined(__aarch64__)
    link_map* map = nullptr;
    if (!module || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return false;
    const uintptr_t base = map->l_addr;
    // The loader may have made the table addresses absolute already.
    auto at = [base](ElfW(Addr) value) { return value < base ? base + value : value; };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    // Index 0 holds the relocations of the procedure linkage table, index 1 the general ones;
    // sizes, in bytes, uses the same index.
    const ElfW(Rela)* tables[2] = {};
    size_t sizes[2] = {};
    bool rela = true;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(at(entry->d_un.d_ptr)); break;
        case DT_STRTAB: names = reinterpret_cast<const char*>(at(entry->d_un.d_ptr)); break;
        case DT_JMPREL: tables[0] = reinterpret_cast<const ElfW(Rela)*>(at(entry->d_un.d_ptr)); break;
        case DT_PLTRELSZ: sizes[0] = entry->d_un.d_val; break;
        case DT_RELA: tables[1] = reinterpret_cast<const ElfW(Rela)*>(at(entry->d_un.d_ptr)); break;
        case DT_RELASZ: sizes[1] = entry->d_un.d_val; break;
        // Entries without an addend are shorter, so walking them as Rela would misread them; such
        // a module is refused below.
        case DT_PLTREL: rela = entry->d_un.d_val == DT_RELA; break;
        default: break;
        }
    }
    if (!symbols || !names || !rela)
        return false;
    ReadOnlyAfterLoad part{base};
    ::dl_iterate_phdr(findReadOnlyPart, &part);
    for (int t = 0; t < 2; ++t) {
        if (!tables[t])
            continue;
        for (size_t i = 0; i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const ElfW(Rela)& relocation = tables[t][i];
            const uint32_t type = ELF64_R_TYPE(relocation.r_info);
            const uint32_t symbol = ELF64_R_SYM(relocation.r_info);
            // Symbol 0 is the reserved empty entry, so a relocation with it names no import.
            if ((type != JumpSlot && type != GlobalData) || symbol == 0)
                continue;
            const char* name = names + symbols[symbol].st_name;
            // The search does not stop at a match: with a name listed twice, the later replacement
            // stays in the slot.
            for (int r = 0; r < count; ++r)
                if (std::strcmp(name, replacements[r].name) == 0)
                    writeSlot(reinterpret_cast<void**>(base + relocation.r_offset), replacements[r].function, part);
        }
    }
    // True also when no import matched a name in the list.
    return true;
#else
    (void)module;
    (void)replacements;
    (void)count;
    return false;
#endif
}

} // namespace Platform::Os
