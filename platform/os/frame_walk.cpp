/*
 * Walks a thread's call stack on x86-64 from a saved register context, using the DWARF call frame
 * tables of the loaded objects instead of frame pointers. For each frame, Walker::next finds the
 * table entry that covers the pc, runs its instructions into a Row of rules, computes the frame
 * address (CFA) and applies the rules to recover the caller's registers. Those registers are held
 * back until the following call, which makes them current. Stack words are read through the
 * kernel, so a bad address ends the walk rather than the process. On other processors the walk
 * yields no frame.
 */
#include "platform/os/frame_walk.h"

#include "platform/os/code_map.h"

#include <cstring>
#include <type_traits>
#include <utility>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace Platform::Os::FrameWalk {

#if defined(__x86_64__)

namespace {

// The registers as the tables number them.
constexpr int RegisterSp = 7;
// The column that stands for the return address. A Registers set keeps the pc of its frame here,
// both when filled from a context and when recovered from a callee.
constexpr int RegisterReturn = 16;
// A thread's stack holds far fewer frames; a walk past this many is lost.
constexpr int StepMax = 1 << 20;

// Reads a word of the process's memory through the kernel: false where
// nothing is mapped. The last page read is kept, as a walk reads upward.
class Memory {
public:
    bool read(uintptr_t address, uintptr_t& value)
    {
        // A hit needs the whole word inside the kept block. base_ is 0 while nothing is kept, so
        // the last test stops an empty cache from answering for low addresses.
        if (address >= base_ && address + sizeof value <= base_ + sizeof page_ && base_) {
            std::memcpy(&value, page_ + (address - base_), sizeof value);
            return true;
        }
        // The mask works because the block size is a power of two: for 512 bytes, address 0x12F8
        // gives the block at 0x1200.
        const uintptr_t base = address & ~uintptr_t(sizeof page_ - 1);
        iovec local{page_, sizeof page_};
        iovec remote{reinterpret_cast<void*>(base), sizeof page_};
        if (::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == ssize_t(sizeof page_)) {
            // Set only after a full read. On failure base_ goes to 0 instead, because page_ may
            // have been partly overwritten and no longer matches the old address.
            base_ = base;
        } else {
            // The word alone (the end of a mapping).
            base_ = 0;
            iovec one{&value, sizeof value};
            iovec from{reinterpret_cast<void*>(address), sizeof value};
            return ::process_vm_readv(::getpid(), &one, 1, &from, 1, 0) == ssize_t(sizeof value);
        }
        std::memcpy(&value, page_ + (address - base_), sizeof value);
        return address + sizeof value <= base_ + sizeof page_;
    }

private:
    alignas(8) unsigned char page_[512];
    uintptr_t base_ = 0;
};

// The bytes of an unwind table, read in place: the tables are part of the
// loaded objects, mapped while they are loaded.
struct Cursor {
    const uint8_t* at;
    const uint8_t* end;

    bool has(size_t n) const { return at && size_t(end - at) >= n; }
    template <class T>
    bool get(T& value)
    {
        if (!has(sizeof value))
            return false;
        // Fields in the tables need not be aligned for their type, so they are copied out rather
        // than read through a cast pointer.
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        return true;
    }
    // A fixed-size number as an address-sized one, sign-extended when T is signed.
    template <class T>
    bool number(uintptr_t& value)
    {
        T v{};
        if (!get(v))
            return false;
        value = std::is_signed_v<T> ? uintptr_t(intptr_t(v)) : uintptr_t(v);
        return true;
    }
    // Unsigned LEB128: seven bits a byte, lowest first, with the top bit set on each byte but the
    // last. The bytes 0x90 0x01 give 0x10 + (1 << 7) = 144. A number still unfinished after ten
    // bytes, or at the end of the data, gives false.
    bool uleb(uint64_t& value)
    {
        value = 0;
        for (int shift = 0; shift < 64 && has(1); shift += 7) {
            const uint8_t byte = *at++;
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    // Signed LEB128: as uleb, but bit 0x40 of the last byte is the sign. The single byte 0x78
    // gives 120 with shift 7; its sign bit is set, so the bits from 7 up are filled and the value
    // is -8, a usual data alignment on x86-64.
    bool sleb(int64_t& value)
    {
        uint64_t result = 0;
        int shift = 0;
        uint8_t byte = 0x80;
        while ((byte & 0x80) && shift < 64 && has(1)) {
            byte = *at++;
            result |= uint64_t(byte & 0x7F) << shift;
            shift += 7;
        }
        if (byte & 0x80)
            return false;
        // A shift by 64 or more is undefined in C++; at that point no upper bits are left to fill
        // anyway.
        if (shift < 64 && (byte & 0x40))
            result |= ~uint64_t(0) << shift;
        value = int64_t(result);
        return true;
    }
    // A pointer in one of the encodings the tables use; data is the base of
    // data-relative values (the table header).
    bool pointer(uint8_t encoding, uintptr_t data, uintptr_t& value, Memory& memory)
    {
        value = 0;
        if (encoding == 0xFF) // omitted
            return true;
        // Taken before the number is read, since a relative value counts from the field's own
        // first byte. With encoding 0x1B, a field at 0x2000 that holds -0x100 gives 0x1F00.
        const uintptr_t here = reinterpret_cast<uintptr_t>(at);
        bool read = false;
        // The low four bits give the storage format, and the next three the base to add. A format
        // not listed leaves read false, so the pointer is refused rather than guessed.
        switch (encoding & 0x0F) {
        case 0x00:
        case 0x04:
        case 0x0C: read = number<uint64_t>(value); break;
        case 0x01: {
            uint64_t v = 0;
            read = uleb(v);
            value = uintptr_t(v);
            break;
        }
        case 0x09: {
            int64_t v = 0;
            read = sleb(v);
            value = uintptr_t(v);
            break;
        }
        case 0x02: read = number<uint16_t>(value); break;
        case 0x0A: read = number<int16_t>(value); break;
        case 0x03: read = number<uint32_t>(value); break;
        case 0x0B: read = number<int32_t>(value); break;
        }
        if (!read)
            return false;
        switch (encoding & 0x70) {
        case 0x00: break;
        case 0x10: value += here; break; // relative to where it is stored
        case 0x30: value += data; break; // relative to the table header
        default: return false;          // not used on this platform
        }
        if (encoding & 0x80) // the pointer is stored at that address
            return memory.read(value, value);
        return true;
    }
};

// How a register of the caller is found from the frame.
enum class How : uint8_t { Same, Undefined, Offset, ValueOffset, Register, Expression, ValueExpression };
// One register's recovery rule. Same is the default, so a register that no instruction mentions is
// taken over unchanged from the callee. An expression points into the loaded object's table and is
// not copied, so the rule is valid only while that object stays loaded.
struct Rule {
    How how = How::Same;
    int64_t offset = 0; // Offset, ValueOffset; the register for Register
    const uint8_t* expression = nullptr;
    uint32_t length = 0;
};

// One row of a frame's table: where its frame lies and where the caller's registers are.
struct Row {
    int cfaRegister = RegisterSp;
    int64_t cfaOffset = 0;
    const uint8_t* cfaExpression = nullptr;
    uint32_t cfaLength = 0;
    Rule rules[RegisterCount];
};

// What findEntry gathers from a frame description entry (FDE) and the common entry (CIE) it refers
// to. The two cursors point into the table itself: initial sets up the rules shared by the
// functions under that CIE, and instructions then changes them along the code of this one range.
struct Entry {
    uint64_t codeAlignment = 1;
    int64_t dataAlignment = 1;
    uint64_t returnRegister = RegisterReturn;
    uint8_t pointerEncoding = 0;
    bool signalFrame = false;
    uintptr_t start = 0, end = 0;    // the code the entry describes
    Cursor initial{nullptr, nullptr}; // the common entry's instructions
    Cursor instructions{nullptr, nullptr};
};

// The entry of the object's search table (its .eh_frame_hdr) for pc.
bool findEntry(uintptr_t pc, const uint8_t* header, Entry& entry, Memory& memory)
{
    if (!header || header[0] != 1)
        return false;
    const uint8_t frameEncoding = header[1], countEncoding = header[2], tableEncoding = header[3];
    const uintptr_t base = reinterpret_cast<uintptr_t>(header);
    // The two encoded fields after the four header bytes vary in size, so they are decoded in
    // turn. frames itself is not used; reading it moves the cursor on to the count, and then to
    // the table.
    Cursor c{header + 4, header + 4 + 32};
    uintptr_t frames = 0, count = 0;
    if (!c.pointer(frameEncoding, base, frames, memory) || !c.pointer(countEncoding, base, count, memory))
        return false;
    // Sorted pairs of 32-bit offsets from the header: code start, entry.
    if (tableEncoding != 0x3B || count == 0)
        return false;
    const uint8_t* table = c.at;
    auto pairAt = [&](size_t i, int32_t& start, int32_t& fde) {
        std::memcpy(&start, table + i * 8, 4);
        std::memcpy(&fde, table + i * 8 + 4, 4);
    };
    // The table is sorted by code start. The loop keeps the start at high above pc, or high equal
    // to count, and the start at low at or below pc, unless low is still 0. That first pair may
    // never have been compared, hence the test after the loop.
    size_t low = 0, high = count;
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        int32_t start, fde;
        pairAt(middle, start, fde);
        if (base + intptr_t(start) <= pc)
            low = middle;
        else
            high = middle;
    }
    int32_t start, fdeOffset;
    pairAt(low, start, fdeOffset);
    if (base + intptr_t(start) > pc)
        return false;
    const uint8_t* fde = header + fdeOffset;

    // The frame description entry, then its common entry.
    uint32_t length;
    std::memcpy(&length, fde, 4);
    // A length of 0 marks the end of the section, and 0xFFFFFFFF announces the 64-bit form, which
    // is not read here. The length does not count its own four bytes, so the entry ends at fde + 4
    // + length.
    if (length == 0 || length == 0xFFFFFFFFu)
        return false;
    const uint8_t* fdeEnd = fde + 4 + length;
    int32_t cieBack;
    std::memcpy(&cieBack, fde + 4, 4);
    // The field holds the distance back from itself to the common entry: a field at 0x5004 holding
    // 0x24 leads to 0x4FE0. In .eh_frame a common entry has 0 in the place where an FDE holds this
    // distance, which is what the cieId test checks.
    const uint8_t* cie = fde + 4 - cieBack;
    uint32_t cieLength, cieId;
    std::memcpy(&cieLength, cie, 4);
    std::memcpy(&cieId, cie + 4, 4);
    if (cieLength == 0 || cieLength == 0xFFFFFFFFu || cieId != 0)
        return false;
    Cursor common{cie + 8, cie + 4 + cieLength};
    uint8_t version;
    if (!common.get(version) || (version != 1 && version != 3))
        return false;
    // A zero-terminated string whose letters tell which extra fields follow, in the same order.
    // The fields can only be found by going through the letters one by one.
    const char* augmentation = reinterpret_cast<const char*>(common.at);
    const size_t augmentationLength = strnlen(augmentation, size_t(common.end - common.at));
    common.at += augmentationLength + 1;
    if (augmentation[0] == 'e' && augmentation[1] == 'h')
        common.at += sizeof(uintptr_t);
    int64_t data;
    if (!common.uleb(entry.codeAlignment) || !common.sleb(data))
        return false;
    entry.dataAlignment = data;
    // Version 1 stores the return address column as a single byte, version 3 as a LEB128 number.
    if (version == 1) {
        uint8_t r;
        if (!common.get(r))
            return false;
        entry.returnRegister = r;
    } else if (!common.uleb(entry.returnRegister)) {
        return false;
    }
    bool sized = false;
    const uint8_t* afterData = nullptr;
    for (const char* a = augmentation; *a; ++a) {
        switch (*a) {
        // A leading 'z' gives the size of the augmentation data. The end is noted so that the
        // cursor can be set to the first instruction, whatever the letters in between have used
        // up. It also means that each FDE carries a sized block of its own.
        case 'z': {
            uint64_t size;
            if (!common.uleb(size))
                return false;
            sized = true;
            afterData = common.at + size;
            break;
        }
        // How the FDEs under this common entry store their code addresses; the description below
        // cannot be decoded without it.
        case 'R':
            if (!common.get(entry.pointerEncoding))
                return false;
            break;
        case 'L': {
            uint8_t ignored;
            if (!common.get(ignored))
                return false;
            break;
        }
        // The personality routine plays no part in a walk. It is decoded only because its length
        // depends on its encoding and later fields follow it.
        case 'P': {
            uint8_t encoding;
            uintptr_t personality;
            if (!common.get(encoding) || !common.pointer(encoding, base, personality, memory))
                return false;
            break;
        }
        case 'S': entry.signalFrame = true; break;
        case 'e':
        case 'h': break;
        default:
            // Unknown letters: the sized augmentation data is skipped whole.
            if (!sized)
                return false;
            break;
        }
    }
    if (sized)
        common.at = afterData;
    entry.initial = common;

    Cursor description{fde + 8, fdeEnd};
    uintptr_t range = 0;
    // The range is a length, not an address, so only the storage format of the encoding applies:
    // 0x1B for the start becomes 0x0B here, and no base is added.
    if (!description.pointer(entry.pointerEncoding, base, entry.start, memory) ||
        !description.pointer(entry.pointerEncoding & 0x0F, base, range, memory))
        return false;
    entry.end = entry.start + range;
    // Skips the FDE's own augmentation data, so that the cursor stands at the instructions.
    if (sized) {
        uint64_t size;
        if (!description.uleb(size))
            return false;
        description.at += size;
    }
    entry.instructions = description;
    // The search finds the nearest start at or below pc, but pc may lie in a gap after that
    // function's end. Such an entry must not be used.
    return pc >= entry.start && pc < entry.end;
}

// How deep remember instructions may nest; it is also the size of the array that next passes to
// execute, so the two change together.
constexpr int RememberMax = 8;

// Runs instructions up to the row that holds at target.
bool execute(Cursor c, const Entry& entry, uintptr_t target, Row& row, const Row& initial, Row* remembered,
             int& depth, Memory& memory)
{
    // The row being built holds for code from location on. An advance that would pass target
    // therefore ends the run with success, before later instructions change the row. Running out
    // of instructions is success too: the last row holds to the end of the range.
    uintptr_t location = entry.start;
    // Columns beyond RegisterCount, such as the vector registers, give null and their rules are
    // dropped. Their operands must still be read, or the next byte would be taken for an
    // instruction.
    auto rule = [&](uint64_t reg) -> Rule* { return reg < RegisterCount ? &row.rules[reg] : nullptr; };
    while (c.has(1)) {
        const uint8_t op = *c.at++;
        const uint8_t high = op & 0xC0, low = op & 0x3F;
        uint64_t reg = 0, u = 0;
        int64_t s = 0;
        // The top two bits select three short forms that carry an operand in the low six. With a
        // code alignment of 1, 0x44 advances by 4 bytes. With a data alignment of -8, 0x90 0x01
        // says that register 16, the return address, is saved at the frame address - 8.
        if (high == 0x40) { // advance
            location += low * entry.codeAlignment;
            if (location > target)
                return true;
            continue;
        }
        if (high == 0x80) { // offset
            if (!c.uleb(u))
                return false;
            if (Rule* r = rule(low))
                *r = {How::Offset, int64_t(u) * entry.dataAlignment};
            continue;
        }
        // Goes back to the rule the common entry's instructions left, not to the one before the
        // last change. While those instructions themselves run, row and initial are the same
        // object and this changes nothing.
        if (high == 0xC0) { // restore
            if (Rule* r = rule(low))
                *r = initial.rules[low];
            continue;
        }
        switch (op) {
        case 0x00: break; // nop
        case 0x01: {      // set location
            uintptr_t to;
            if (!c.pointer(entry.pointerEncoding, 0, to, memory))
                return false;
            location = to;
            if (location > target)
                return true;
            break;
        }
        case 0x02:
        case 0x03:
        case 0x04: { // advance by 1, 2 or 4 bytes
            uint32_t delta = 0;
            if (op == 0x02) {
                uint8_t d;
                if (!c.get(d))
                    return false;
                delta = d;
            } else if (op == 0x03) {
                uint16_t d;
                if (!c.get(d))
                    return false;
                delta = d;
            } else if (!c.get(delta)) {
                return false;
            }
            location += delta * entry.codeAlignment;
            if (location > target)
                return true;
            break;
        }
        case 0x05: // offset, extended
            if (!c.uleb(reg) || !c.uleb(u))
                return false;
            if (Rule* r = rule(reg))
                *r = {How::Offset, int64_t(u) * entry.dataAlignment};
            break;
        case 0x06: // restore, extended
            if (!c.uleb(reg))
                return false;
            if (Rule* r = rule(reg))
                *r = initial.rules[reg];
            break;
        case 0x07: // undefined
            if (!c.uleb(reg))
                return false;
            if (Rule* r = rule(reg))
                *r = {How::Undefined};
            break;
        case 0x08: // same value
            if (!c.uleb(reg))
                return false;
            if (Rule* r = rule(reg))
                *r = {How::Same};
            break;
        case 0x09: // register
            if (!c.uleb(reg) || !c.uleb(u))
                return false;
            if (Rule* r = rule(reg))
                *r = {How::Register, int64_t(u)};
            break;
        case 0x0A: // remember state
            if (depth >= RememberMax)
                return false;
            // The whole row is saved, the frame address rule included. Code after an early return
            // uses this to get back the row that held before the epilogue changed it.
            remembered[depth++] = row;
            break;
        case 0x0B: // restore state
            if (depth <= 0)
                return false;
            row = remembered[--depth];
            break;
        case 0x0C: // frame: register + offset
            if (!c.uleb(reg) || !c.uleb(u))
                return false;
            row.cfaRegister = int(reg);
            row.cfaOffset = int64_t(u);
            row.cfaExpression = nullptr;
            break;
        // Changes the register but keeps the offset. After "rsp + 16", a switch to rbp gives "rbp
        // + 16", as is usual once a function has set up its frame pointer.
        case 0x0D: // frame register
            if (!c.uleb(reg))
                return false;
            row.cfaRegister = int(reg);
            row.cfaExpression = nullptr;
            break;
        case 0x0E: // frame offset
            if (!c.uleb(u))
                return false;
            row.cfaOffset = int64_t(u);
            break;
        // The expression is only recorded here. It needs the frame's registers, which execute does
        // not have, so next evaluates it once the row is final.
        case 0x0F: // frame by an expression
            if (!c.uleb(u) || !c.has(u))
                return false;
            row.cfaExpression = c.at;
            row.cfaLength = uint32_t(u);
            c.at += u;
            break;
        case 0x10:   // expression
        case 0x16: { // value expression
            if (!c.uleb(reg) || !c.uleb(u) || !c.has(u))
                return false;
            if (Rule* r = rule(reg))
                *r = {op == 0x10 ? How::Expression : How::ValueExpression, 0, c.at, uint32_t(u)};
            c.at += u;
            break;
        }
        case 0x11: // offset, extended, signed
            if (!c.uleb(reg) || !c.sleb(s))
                return false;
            if (Rule* r = rule(reg))
                *r = {How::Offset, s * entry.dataAlignment};
            break;
        case 0x12: // frame: register + signed offset
            if (!c.uleb(reg) || !c.sleb(s))
                return false;
            row.cfaRegister = int(reg);
            row.cfaOffset = s * entry.dataAlignment;
            row.cfaExpression = nullptr;
            break;
        case 0x13: // frame offset, signed
            if (!c.sleb(s))
                return false;
            row.cfaOffset = s * entry.dataAlignment;
            break;
        case 0x14: // value offset
            if (!c.uleb(reg) || !c.uleb(u))
                return false;
            if (Rule* r = rule(reg))
                *r = {How::ValueOffset, int64_t(u) * entry.dataAlignment};
            break;
        case 0x15: // value offset, signed
            if (!c.uleb(reg) || !c.sleb(s))
                return false;
            if (Rule* r = rule(reg))
                *r = {How::ValueOffset, s * entry.dataAlignment};
            break;
        // The value has no use in this walk, but its operand has to be consumed to stay in step.
        case 0x2E: // size of the arguments pushed
            if (!c.uleb(u))
                return false;
            break;
        case 0x2F: // negative offset, extended
            if (!c.uleb(reg) || !c.uleb(u))
                return false;
            if (Rule* r = rule(reg))
                *r = {How::Offset, -int64_t(u) * entry.dataAlignment};
            break;
        // An unknown instruction has operands of unknown length, so nothing after it can be read
        // and the whole run fails.
        default: return false;
        }
    }
    return true;
}

// Evaluates a location expression over the registers; initial is pushed first
// when given (the frame address, for a register's expression).
bool evaluate(const uint8_t* code, uint32_t length, const Registers& registers, const uintptr_t* initial,
              uintptr_t& result, Memory& memory)
{
    // The expression language is a stack machine on address-sized words. The result is the word on
    // top at the end. Overflow, underflow, an unknown register or an unreadable address gives
    // false, and the caller then treats the value as not known.
    uintptr_t stack[64];
    int top = 0;
    auto push = [&](uintptr_t v) {
        if (top >= 64)
            return false;
        stack[top++] = v;
        return true;
    };
    if (initial && !push(*initial))
        return false;
    Cursor c{code, code + length};
    while (c.has(1)) {
        const uint8_t op = *c.at++;
        uint64_t u = 0;
        int64_t s = 0;
        if (op >= 0x30 && op <= 0x4F) { // literal 0 .. 31
            if (!push(op - 0x30))
                return false;
            continue;
        }
        // Register and offset in one instruction: 0x77 0x08 pushes rsp + 8, as 0x77 - 0x70 is
        // column 7. A register whose known bit is clear fails the expression, since its stored
        // value means nothing.
        if (op >= 0x70 && op <= 0x8F) { // register + offset
            const int reg = op - 0x70;
            if (!c.sleb(s) || reg >= RegisterCount || !(registers.known & (1u << reg)) ||
                !push(registers.value[reg] + uintptr_t(s)))
                return false;
            continue;
        }
        if (op >= 0x50 && op <= 0x6F) { // register's value
            const int reg = op - 0x50;
            if (reg >= RegisterCount || !(registers.known & (1u << reg)) || !push(registers.value[reg]))
                return false;
            continue;
        }
        auto pop = [&](uintptr_t& v) {
            if (top <= 0)
                return false;
            v = stack[--top];
            return true;
        };
        uintptr_t a = 0, b = 0;
        switch (op) {
        // The only operator that touches memory. It goes through Memory, so a wild address fails
        // the expression instead of faulting.
        case 0x06: // dereference
            if (!pop(a) || !memory.read(a, a) || !push(a))
                return false;
            break;
        case 0x08: // constants of 1, 2, 4 and 8 bytes, unsigned and signed
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x0E:
        case 0x0F: {
            const bool read = op == 0x08   ? c.number<uint8_t>(a)
                              : op == 0x09 ? c.number<int8_t>(a)
                              : op == 0x0A ? c.number<uint16_t>(a)
                              : op == 0x0B ? c.number<int16_t>(a)
                              : op == 0x0C ? c.number<uint32_t>(a)
                              : op == 0x0D ? c.number<int32_t>(a)
                                           : c.number<uint64_t>(a);
            if (!read || !push(a))
                return false;
            break;
        }
        case 0x10:
            if (!c.uleb(u) || !push(uintptr_t(u)))
                return false;
            break;
        case 0x11:
            if (!c.sleb(s) || !push(uintptr_t(s)))
                return false;
            break;
        case 0x12: // duplicate
            if (top < 1 || !push(stack[top - 1]))
                return false;
            break;
        case 0x13: // drop
            if (!pop(a))
                return false;
            break;
        case 0x14: // over
            if (top < 2 || !push(stack[top - 2]))
                return false;
            break;
        // The index counts down from the top, so 0 acts as duplicate and 1 as over. i must be less
        // than top, or the read would fall below the stack.
        case 0x15: { // pick
            uint8_t i;
            if (!c.get(i) || i >= top || !push(stack[top - 1 - i]))
                return false;
            break;
        }
        case 0x16: // swap
            if (top < 2)
                return false;
            std::swap(stack[top - 1], stack[top - 2]);
            break;
        // The top word moves to third place and the two below it move up: 1 2 3, with 3 on top,
        // becomes 3 1 2.
        case 0x17: // rotate
            if (top < 3)
                return false;
            a = stack[top - 1];
            stack[top - 1] = stack[top - 2];
            stack[top - 2] = stack[top - 3];
            stack[top - 3] = a;
            break;
        case 0x19: // absolute
            if (!pop(a) || !push(intptr_t(a) < 0 ? uintptr_t(-intptr_t(a)) : a))
                return false;
            break;
        case 0x1F: // negate
            if (!pop(a) || !push(uintptr_t(-intptr_t(a))))
                return false;
            break;
        case 0x20: // not
            if (!pop(a) || !push(~a))
                return false;
            break;
        case 0x23: // plus a constant
            if (!c.uleb(u) || !pop(a) || !push(a + uintptr_t(u)))
                return false;
            break;
        case 0x92: { // register (numbered) + offset
            if (!c.uleb(u) || !c.sleb(s) || u >= RegisterCount || !(registers.known & (1u << u)) ||
                !push(registers.value[u] + uintptr_t(s)))
                return false;
            break;
        }
        case 0x96: // nop
            break;
        default: {
            // Binary operators.
            if (!pop(b) || !pop(a))
                return false;
            uintptr_t r;
            switch (op) {
            case 0x1A: r = a & b; break;
            case 0x1C: r = a - b; break;
            case 0x1E: r = a * b; break;
            case 0x21: r = a | b; break;
            case 0x22: r = a + b; break;
            // C++ leaves a shift by the full width or more undefined, so those counts are given
            // their results by hand: 0, or all sign bits for the arithmetic shift.
            case 0x24: r = b < 64 ? a << b : 0; break;
            case 0x25: r = b < 64 ? a >> b : 0; break;
            case 0x26: r = b < 64 ? uintptr_t(intptr_t(a) >> b) : (intptr_t(a) < 0 ? ~uintptr_t(0) : 0); break;
            case 0x27: r = a ^ b; break;
            case 0x29: r = a == b; break;
            case 0x2A: r = intptr_t(a) >= intptr_t(b); break;
            case 0x2B: r = intptr_t(a) > intptr_t(b); break;
            case 0x2C: r = intptr_t(a) <= intptr_t(b); break;
            case 0x2D: r = intptr_t(a) < intptr_t(b); break;
            case 0x2E: r = a != b; break;
            default: return false; // branches, calls, pieces: not in frame tables
            }
            if (!push(r))
                return false;
        }
        }
    }
    // result is written only when the stack holds a word; an expression that leaves it empty fails
    // and result stays as it was.
    return top > 0 && (result = stack[top - 1], true);
}

// Fills the first frame's registers from a ucontext_t, whose own register order differs from the
// tables'. The position in order is the table's number, so moving an element would swap registers
// silently. All of them are marked known.
bool fromContext(const void* context, Registers& registers)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
    const greg_t* g = uc->uc_mcontext.gregs;
    // The table's numbering: rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8 .. r15, return address.
    const int order[RegisterCount] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI, REG_RBP, REG_RSP, REG_R8,
                                      REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (int i = 0; i < RegisterCount; ++i)
        registers.value[i] = uintptr_t(g[order[i]]);
    registers.known = (1u << RegisterCount) - 1;
    return true;
}

} // namespace

// signal tells how to take the first pc: with it, pc is the instruction that was interrupted;
// without it, pc is treated as a return address, and the table lookup uses the byte before it.
Walker::Walker(const void* context, bool signal)
{
    fromContext(context, registers_);
    returnAddress_ = !signal;
}

// Gives one frame for each call, innermost first, and false at the end. The caller's registers are
// worked out in the same call but become current only in the next one. A frame whose caller cannot
// be found is still returned; the following call then ends the walk, and complete_ becomes true
// only if the tables marked that frame as outermost.
bool Walker::next(Frame& frame)
{
    if (ended_)
        return false;
    if (started_) {
        if (!hasCaller_) {
            ended_ = true;
            complete_ = outermost_;
            return false;
        }
        registers_ = caller_;
        returnAddress_ = callerReturnAddress_;
    }
    started_ = true;
    const uintptr_t pc = registers_.value[RegisterReturn];
    if (!pc || ++steps_ > StepMax) {
        ended_ = true;
        return false;
    }
    // From here on the frame counts. The early returns below leave hasCaller_ false, which stops
    // the next call, and a cfa of 0 tells that the frame's place on the stack was not found.
    frame.pc = pc;
    frame.cfa = 0;
    hasCaller_ = false;
    outermost_ = false;

    // The frame's row of its table: where it lies and where its caller's registers are.
    Memory memory;
    Entry entry;
    // A return address may lie past the end of its function (a call that never returns).
    const uintptr_t lookup = returnAddress_ ? pc - 1 : pc;
    Row row, initial;
    Row remembered[RememberMax];
    int depth = 0;
    // The common entry's instructions run first, with a target no location can pass, so all of
    // them apply. Their result is kept apart in initial, because restore instructions in the FDE
    // refer to it.
    if (!findEntry(lookup, CodeMap::unwindTable(reinterpret_cast<const void*>(lookup)), entry, memory) ||
        !execute(entry.initial, entry, ~uintptr_t(0), initial, initial, remembered, depth, memory))
        return true;
    row = initial;
    depth = 0;
    if (!execute(entry.instructions, entry, lookup, row, initial, remembered, depth, memory))
        return true;
    uintptr_t cfa = 0;
    if (row.cfaExpression) {
        if (!evaluate(row.cfaExpression, row.cfaLength, registers_, nullptr, cfa, memory))
            return true;
    } else if (row.cfaRegister < RegisterCount && (registers_.known & (1u << row.cfaRegister))) {
        // For a function just entered the rule is usually rsp + 8: with rsp at 0x7FF0 the frame
        // address is 0x7FF8, and the return address, saved at cfa - 8, is read from 0x7FF0.
        cfa = registers_.value[row.cfaRegister] + uintptr_t(row.cfaOffset);
    } else {
        return true;
    }
    frame.cfa = cfa;
    // An undefined return address is how the tables mark the first function of a thread, which
    // nobody called. This is the one ending that counts as a complete walk.
    if (entry.returnRegister >= RegisterCount || row.rules[entry.returnRegister].how == How::Undefined) {
        outermost_ = true;
        return true;
    }

    // The caller's registers.
    Registers caller;
    // The rules read from registers_ and write to a separate set, because they all refer to the
    // values in this frame; updating in place would feed recovered values into later rules. A
    // register that cannot be recovered just stays unknown, and matters only if a later rule needs
    // it.
    for (int i = 0; i < RegisterCount; ++i) {
        const Rule& rule = row.rules[i];
        uintptr_t value = 0;
        bool known = true;
        switch (rule.how) {
        case How::Same:
            value = registers_.value[i];
            known = registers_.known & (1u << i);
            break;
        case How::Undefined: known = false; break;
        case How::Offset: known = memory.read(cfa + uintptr_t(rule.offset), value); break;
        case How::ValueOffset: value = cfa + uintptr_t(rule.offset); break;
        case How::Register:
            known = rule.offset >= 0 && rule.offset < RegisterCount && (registers_.known & (1u << rule.offset));
            value = known ? registers_.value[rule.offset] : 0;
            break;
        case How::Expression:
            // Here the expression gives the address where the register was saved, so one more read
            // is needed. For ValueExpression below, the result is the register's value itself.
            known = evaluate(rule.expression, rule.length, registers_, &cfa, value, memory) && memory.read(value, value);
            break;
        case How::ValueExpression:
            known = evaluate(rule.expression, rule.length, registers_, &cfa, value, memory);
            break;
        }
        if (known) {
            caller.value[i] = value;
            caller.known |= 1u << i;
        }
    }
    // The caller's stack pointer is the frame address, unless the table says otherwise.
    if (row.rules[RegisterSp].how == How::Same) {
        caller.value[RegisterSp] = cfa;
        caller.known |= 1u << RegisterSp;
    }
    if (!(caller.known & (1u << entry.returnRegister)))
        return true;
    // The next step takes its pc from the fixed column, whichever column the table used for the
    // return address.
    caller.value[RegisterReturn] = caller.value[entry.returnRegister];
    caller.known |= 1u << RegisterReturn;
    // A caller's frame lies above its callee's, except across a signal (the
    // handler may run on a stack of its own).
    if (!entry.signalFrame && cfa <= registers_.value[RegisterSp])
        return true;
    caller_ = caller;
    // The frame a signal interrupted runs the instruction at its pc, not after a call.
    callerReturnAddress_ = !entry.signalFrame;
    hasCaller_ = true;
    return true;
}

#else

Walker::Walker(const void*, bool) {}

// The first call already ends the walk; frame is not written and complete_ is left as it was.
bool Walker::next(Frame&)
{
    // No unwind tables read on this processor: the walk gives no frame.
    ended_ = true;
    return false;
}

#endif

} // namespace Platform::Os::FrameWalk
