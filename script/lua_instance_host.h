#pragma once
// What the two files of LuaInstance share (lua_instance.cpp: the run and its
// host functions; lua_instance_fields.cpp: "obj" and the declared parameters).
// Private to this folder.

#include "script/lua_instance.h"

#include <vector>

namespace Plugin {

// The functions the protected accesses call. Each runs in protected mode and
// owns nothing, so an error a script's metamethod raises unwinds through it
// safely (Lua 5.1 longjmps). Each leaves one result: false when "obj" is not
// a table.
struct LuaInstance::Host {
    static int packagePath(Lua::lua_State* L);
    static int write(Lua::lua_State* L);
    static int read(Lua::lua_State* L);
    static int setArray(Lua::lua_State* L);
    static constexpr const char* ArrayKey = "velmora.array";
};

// The field buffers of finished runs, taken by the next runs of the thread,
// so a run allocates none. A buffer is taken when a run first needs it: runs
// on the raw road need none.
void readyFieldBuffer(std::vector<LuaInstance::FieldAccess>& buffer);
void giveFieldBuffer(std::vector<LuaInstance::FieldAccess>& buffer);

} // namespace Plugin
