#include "script/lua_host_chunks.h"

#include "script/lua_base.h"

#include <string>

namespace Plugin::HostChunks {

namespace {
// The chunks that make the functions moving the object's values in and out
// of a plain "obj" table in one call each. A function with named parameters
// takes its arguments faster than a chunk's "...".

// o.<field i> = value i for the first n fields. The fields past the common
// ones are written in two blocks: the output's position, then the drawing
// state. valueOpen and valueClose enclose the value's number (1-based).
std::string fieldWrites(const char* valueOpen, const char* valueClose)
{
    std::string source;
    constexpr int Common = ScriptPluginInstance::CommonFieldCount;
    constexpr int DrawState = ScriptPluginInstance::ObjectFieldCount - ScriptPluginInstance::DrawStateFieldCount;
    for (int i = 0; i < ScriptPluginInstance::ObjectFieldCount; ++i) {
        if (i == Common || i == DrawState)
            source += std::string(i == Common ? "" : " end") + " if n>" + std::to_string(i) + " then";
        source += " o." + std::string(ScriptPluginInstance::ObjectFields[i]) + "=" + valueOpen + std::to_string(i + 1) +
                  valueClose;
    }
    return source + " end";
}

// The fields of DrawStateFields of o, "o.ox,o.oy,...".
std::string drawStateFieldList()
{
    std::string list;
    for (int i = 0; i < ScriptPluginInstance::DrawStateFieldCount; ++i)
        list += (i ? ",o." : "o.") + std::string(ScriptPluginInstance::DrawStateFields[i]);
    return list;
}

} // namespace

// The setter (o, n, v1 .. vN): o[ObjectFields[i]] = vi for the first n
// fields.
std::string objectSetterSource()
{
    std::string source = "return function(o,n";
    for (int i = 1; i <= ScriptPluginInstance::ObjectFieldCount; ++i)
        source += ",v" + std::to_string(i);
    return source + ")" + fieldWrites("v", "") + " end";
}

// The runner of count values (f, o, v1 .. vcount): o[ObjectFields[i]] = vi,
// then the chunk f called as its last act (a tail call: f's errors and
// levels read as when f is called on its own).
std::string runnerSource(int count)
{
    std::string source = "return function(f,o";
    for (int i = 1; i <= count; ++i)
        source += ",v" + std::to_string(i);
    source += ")";
    for (int i = 0; i < count; ++i)
        source += " o." + std::string(ScriptPluginInstance::ObjectFields[i]) + "=v" + std::to_string(i + 1);
    return source + " return f() end";
}

// (o): the values of DrawStateFields.
std::string drawStateGetterSource()
{
    return "return function(o) return " + drawStateFieldList() + " end";
}

// Where the engine has a foreign-function interface (its loader is in the
// registry's preload table): a runner and a getter on a block of the host's
// memory, given as a light userdata, read and written as doubles by compiled
// code instead of one interface call per value. They find "obj" in the
// globals table G themselves with raw reads (no script code runs) and do
// nothing where it is not a table without a metatable (BlockObjNotPlain).
// The runner (f, G, c) first compares, when c is true, the package table's
// paths with the strings last given (K[1], K[2]: BlockPathsDiffer and
// nothing more when they differ); it then writes the count block[0] of
// values from block[1..] as the setter does and tail-calls f. The checks and
// writes are a function of their own, as the engine compiles a function that
// returns to a Lua caller but not one whose tail call returns to the host:
// the runner itself is left to the interpreter, so the engine does not try
// to compile it again and again.
// The getter (G) writes the drawing state to block[BlockReadBack..] when
// every field holds a number, else BlockNotNumbers. The caller puts
// BlockDone in the status first. The interface is held in the chunk's
// locals only: no global and no field a script reads leads to the pointer.
std::string blockFunctionsSource()
{
    constexpr int ReadBack = LuaBase::StateCache::BlockReadBack;
    const std::string status = "p[" + std::to_string(LuaBase::StateCache::BlockStatus) + "]=";
    const std::string findObj = " local o=rawget(G,'obj') if type(o)~='table' or getmetatable(o)~=nil then " +
                                status + std::to_string(BlockObjNotPlain) + " return true end";
    std::string source =
        "local b,K=... local type,rawget,getmetatable=type,rawget,getmetatable"
        " local p=require('ffi').cast('double*',b) b=nil"
        " local function set(G,c) if c then local k=rawget(G,'package') if type(k)~='table' or"
        " rawget(k,'path')~=K[1] or rawget(k,'cpath')~=K[2] then " +
        status + std::to_string(BlockPathsDiffer) + " return true end end" + findObj + " local n=p[0]" +
        fieldWrites("p[", "]") +
        " end local function run(f,G,c) if set(G,c) then return end return f() end"
        " if jit then jit.off(run) end return run, function(G)" +
        findObj + " local ";
    std::string names, numbers, stores;
    for (int i = 0; i < ScriptPluginInstance::DrawStateFieldCount; ++i) {
        const std::string v = "v" + std::to_string(i + 1);
        names += (i ? "," : "") + v;
        numbers += (i ? " and type(" : "type(") + v + ")=='number'";
        stores += " p[" + std::to_string(ReadBack + i) + "]=" + v;
    }
    return source + names + "=" + drawStateFieldList() + " if " + numbers + " then" + stores + " else " + status +
           std::to_string(BlockNotNumbers) + " end end";
}

} // namespace Plugin::HostChunks
