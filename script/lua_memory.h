#pragma once
// The memory of one interpreter state. The state is made with lua_newstate
// and `allocate` as its allocator, so every block it holds is known here:
// - its bytes are counted, and while a run's protected call executes script
//   code (no function body of the run on the stack, whose interpreter calls
//   must not fail) a block that would take the state past its limit
//   ([Script] MemoryLimit) is refused: the script gets the engine's memory
//   error, and the run fails for its limit;
// - a state left in the middle of a call (taken out of the engine, or past
//   its limit) is freed whole, without the engine.
// Code the engine compiles at run time lives in memory it maps itself, which
// is not counted. One thread uses a state at a time (under the engines' lock).
#include <cstddef>
#include <cstdint>

namespace Plugin {

class StateMemory {
public:
    StateMemory() = default;
    // Frees what is left.
    ~StateMemory();
    StateMemory(const StateMemory&) = delete;
    StateMemory& operator=(const StateMemory&) = delete;

    // The engine's allocator (lua_Alloc), with the StateMemory as its data.
    static void* allocate(void* memory, void* block, size_t oldSize, size_t newSize);

    // From a run's protected call on, until relax: growth past limit bytes
    // (0: none) is refused while the body depth (ScriptCall::bodyDepth) is
    // depth.
    void enforce(int64_t limit, int depth);
    void relax();
    // A block was refused since the last enforce.
    bool refused() const { return refused_; }

    // Bytes held, with the blocks' own bookkeeping.
    int64_t used() const { return used_; }
    // Frees every block at once; the state must never be touched again.
    void freeAll();

private:
    struct Block {
        Block* previous;
        Block* next;
    };
    static_assert(sizeof(Block) == 16, "blocks stay aligned as the C library's");
    void link(Block* block);
    static void unlink(Block* block);

    Block blocks_{&blocks_, &blocks_};
    int64_t used_ = 0;
    int64_t limit_ = 0;
    int depth_ = -1; // -1: not refusing
    bool refused_ = false;
};

} // namespace Plugin
