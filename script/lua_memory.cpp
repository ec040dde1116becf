#include "script/lua_memory.h"

#include "script/script_functions.h"

#include <cstdlib>
#include <malloc.h>

namespace Plugin {

StateMemory::~StateMemory()
{
    freeAll();
}

void StateMemory::link(Block* block)
{
    block->previous = &blocks_;
    block->next = blocks_.next;
    blocks_.next->previous = block;
    blocks_.next = block;
}

void StateMemory::unlink(Block* block)
{
    block->previous->next = block->next;
    block->next->previous = block->previous;
}

void* StateMemory::allocate(void* data, void* pointer, size_t oldSize, size_t newSize)
{
    auto& memory = *static_cast<StateMemory*>(data);
    Block* old = pointer ? static_cast<Block*>(pointer) - 1 : nullptr;
    const int64_t oldBytes = old ? int64_t(oldSize + sizeof(Block)) : 0;
    if (newSize == 0) {
        if (old) {
            unlink(old);
            memory.used_ -= oldBytes;
            std::free(old);
        }
        return nullptr;
    }
    const int64_t newBytes = int64_t(newSize + sizeof(Block));
    // Only growth is refused: the engine counts on a smaller block always
    // being given.
    if (newBytes > oldBytes && memory.depth_ >= 0 && memory.limit_ > 0 &&
        memory.used_ + (newBytes - oldBytes) > memory.limit_ && ScriptCall::bodyDepth() == memory.depth_) {
        memory.refused_ = true;
        return nullptr;
    }
    if (old)
        unlink(old);
    auto* block = static_cast<Block*>(std::realloc(old, size_t(newBytes)));
    if (!block) {
        // The old block (when there was one) is still valid.
        if (old)
            memory.link(old);
        return nullptr;
    }
    memory.link(block);
    memory.used_ += newBytes - oldBytes;
    return block + 1;
}

void StateMemory::enforce(int64_t limit, int depth)
{
    limit_ = limit;
    depth_ = depth;
    refused_ = false;
}

void StateMemory::relax()
{
    depth_ = -1;
}

void StateMemory::freeAll()
{
    if (blocks_.next == &blocks_)
        return;
    const bool large = used_ >= (int64_t(1) << 20);
    for (Block* block = blocks_.next; block != &blocks_;) {
        Block* next = block->next;
        std::free(block);
        block = next;
    }
    blocks_.previous = blocks_.next = &blocks_;
    used_ = 0;
    // The C library keeps freed small blocks for later: much freed at once
    // goes back to the system.
    if (large)
        ::malloc_trim(0);
}

} // namespace Plugin
