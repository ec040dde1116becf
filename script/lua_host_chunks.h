#pragma once
// The Lua sources of the host's own functions in each interpreter state:
// they move an effect's values into a plain "obj" table and its drawing
// state back out, each in one call. Private to the script engine.
#include <string>

namespace Plugin::HostChunks {

// What the block functions leave in block[LuaBase::StateCache::BlockStatus].
enum BlockStatus { BlockDone = 0, BlockPathsDiffer = 1, BlockObjNotPlain = 2, BlockNotNumbers = 3 };

// The setter (o, n, v1 .. vN).
std::string objectSetterSource();
// The runner (f, o, v1 .. vcount) that writes count values, then tail-calls
// the chunk f.
std::string runnerSource(int count);
// (o): the values of the drawing-state fields.
std::string drawStateGetterSource();
// On an engine with a foreign-function interface: the runner and the getter
// that read and write a block of host memory (see the source file).
std::string blockFunctionsSource();

} // namespace Plugin::HostChunks
