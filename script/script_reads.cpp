#include "script/script_reads.h"

#include "core/failure.h"
#include "core/object_reads.h"
#include "effect/script_plugin.h"
#include "platform/os/stop_request.h"
#include "render/frame_run.h"
#include "script/lua_base.h"
#include "script/lua_instance.h"
#include "script/run_budget.h"
#include "script/script_functions.h"

#include <cstring>
#include <string>

namespace Plugin::ScriptReads {

namespace {

constexpr const char* Place = "Plugin::ScriptReads::install";
constexpr const char* OutsideRead = "a script's clock, random numbers, files, environment, modules or debug library";

thread_local bool awayHere = false;

// The host's function the libraries' wrappers call: the record hears of the
// read; the debug library spoils the state for good (it reaches everything,
// the baseline included).
int mark(Lua::lua_State* L)
{
    size_t length = 0;
    const char* what = ScriptCall::checkString(L, 1, &length);
    System::ObjectReads::outside(OutsideRead);
    LuaInstance* run = LuaInstance::current();
    if (run && length >= 6 && std::strncmp(what, "debug.", 6) == 0)
        if (LuaBase::StateCache* cache = run->engine.stateCache(run->state))
            cache->spoiled = true;
    return 0;
}

// The host's loops below run interpreted (LuaJIT compiles none of them; the
// wrappers a script calls stay compiled with it): a state that ran no script
// of its own holds no compiled code.
//
// Wraps the libraries' functions that read outside the object in functions
// that tell the record first (the mark function is the chunk's argument).
// Whole libraries: os, io, debug, jit; single functions elsewhere; tostring
// of anything but a number, string, boolean or nil (its text is an address),
// string.format of "%p".
const char* const MarksSource = R"(
local mark = ...
if type(jit) == "table" then jit.off(true) end
local type, pairs = type, pairs
local function wrap(t, k, name)
  local f = t[k]
  if type(f) == "function" then t[k] = function(...) mark(name) return f(...) end end
end
for _, lib in ipairs({"os", "io", "debug", "jit"}) do
  local t = _G[lib]
  if type(t) == "table" then
    local names = {}
    for k, f in pairs(t) do if type(f) == "function" then names[#names + 1] = k end end
    for _, k in ipairs(names) do wrap(t, k, lib .. "." .. k) end
  end
end
for _, k in ipairs({"require", "dofile", "loadfile", "module", "collectgarbage", "gcinfo", "newproxy"}) do
  wrap(_G, k, k)
end
wrap(math, "random", "math.random")
wrap(math, "randomseed", "math.randomseed")
if type(package) == "table" then wrap(package, "loadlib", "package.loadlib") end
local tostring0 = tostring
tostring = function(v, ...)
  local t = type(v)
  if t ~= "number" and t ~= "string" and t ~= "boolean" and t ~= "nil" then mark("tostring") end
  return tostring0(v, ...)
end
local format, find = string.format, string.find
string.format = function(f, ...)
  if type(f) == "string" and find(f, "%p", 1, true) then mark("string.format") end
  return format(f, ...)
end
)";

// Takes the baseline: a copy of _G, of every table it holds, of the module
// tables and of the strings' metatable, with each one's metatable. Returns
// the check (globals, fields): true while every such table holds its copy,
// but for the globals named in `globals` (any value), the fields of obj
// named in `fields` or the host's (any value), and the package's paths.
const char* const CheckSource = R"(
local hostFields, getmetatable, jitOff = ...
if jitOff then jitOff(true, true) end
local next, type, rawget, rawequal = next, type, rawget, rawequal
local G, obj = _G, _G.obj
local tables = {}
local function add(t)
  if type(t) ~= "table" or tables[t] then return end
  local copy = {}
  for k, v in next, t do copy[k] = v end
  tables[t] = {copy, getmetatable(t)}
end
add(G)
for _, v in next, G do add(v) end
if type(package) == "table" then
  add(package.loaded) add(package.preload) add(package.loaders)
  if type(package.loaded) == "table" then for _, v in next, package.loaded do add(v) end end
end
add(getmetatable(""))
return function(globals, fields)
  for t, kept in next, tables do
    local copy = kept[1]
    if not rawequal(getmetatable(t), kept[2]) then return false end
    for k, v in next, t do
      if not rawequal(copy[k], v) then
        if t == G then
          if not globals[k] then return false end
        elseif t == obj then
          if copy[k] ~= nil or not (hostFields[k] or fields[k]) then return false end
        elseif not (t == package and (k == "path" or k == "cpath")) then
          return false
        end
      end
    end
    for k in next, copy do
      if rawget(t, k) == nil then return false end
    end
  end
  return true
end
)";

// A set of the names for the check: {name = true, ...}.
void pushSet(const Lua::Api& a, Lua::lua_State* L, const std::vector<std::string>& names)
{
    a.lua_createtable(L, 0, static_cast<int>(names.size()));
    for (const std::string& name : names) {
        a.lua_pushboolean(L, 1);
        a.lua_setfield(L, -2, name.c_str());
    }
}

} // namespace

int install(const Lua::Api& a, Lua::lua_State* L)
{
    const auto failed = [&] {
        const char* text = a.lua_tolstring(L, -1, nullptr);
        const std::string note = text ? text : "";
        a.lua_settop(L, 0);
        throw System::makeException(Place, "a host chunk failed.", note.c_str());
    };
    const Lua::luaL_Reg functions[] = {{"mark", ScriptCall::function<mark>}, {nullptr, nullptr}};
    a.lua_settop(L, 0);
    // The debug library's own metatable reader, for the check, before the
    // marks wrap it.
    a.lua_getfield(L, Lua::LUA_GLOBALSINDEX, "debug");
    if (a.lua_type(L, -1) != Lua::LUA_TTABLE)
        failed();
    a.lua_getfield(L, -1, "getmetatable");
    const int getMetatable = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    a.lua_settop(L, 0);
    // The compiler's switch as the engine has it (nil without one), for the check.
    a.lua_getfield(L, Lua::LUA_GLOBALSINDEX, "jit");
    if (a.lua_type(L, -1) == Lua::LUA_TTABLE)
        a.lua_getfield(L, -1, "off");
    else
        a.lua_pushnil(L);
    const int jitOff = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    a.lua_settop(L, 0);
    // The marks: their chunk called with the mark function.
    if (a.luaL_loadstring(L, MarksSource) != 0)
        failed();
    a.lua_createtable(L, 0, 1);
    a.luaL_register(L, nullptr, functions);
    a.lua_getfield(L, 2, "mark"); // the chunk, the table, mark
    a.lua_pushvalue(L, 1);
    a.lua_pushvalue(L, 3);
    if (a.lua_pcall(L, 1, 0, 0) != 0)
        failed();
    a.lua_settop(L, 0);
    // The baseline, taken once the marks are in, and its check.
    if (a.luaL_loadstring(L, CheckSource) != 0)
        failed();
    a.lua_createtable(L, 0, ScriptPluginInstance::ObjectFieldCount);
    for (const char* field : ScriptPluginInstance::ObjectFields) {
        a.lua_pushboolean(L, 1);
        a.lua_setfield(L, -2, field);
    }
    a.lua_rawgeti(L, Lua::LUA_REGISTRYINDEX, getMetatable);
    a.lua_rawgeti(L, Lua::LUA_REGISTRYINDEX, jitOff);
    if (a.lua_pcall(L, 3, 1, 0) != 0)
        failed();
    const int slot = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    a.lua_settop(L, 0);
    return slot;
}

bool intact(LuaInstance& run)
{
    LuaBase::StateCache* cache = run.engine.stateCache(run.state);
    if (!cache || !cache->slots.check || cache->spoiled || run.unknownParameters)
        return false;
    const Lua::Api& a = run.engine.api;
    Lua::lua_State* L = run.state;
    const int top = a.lua_gettop(L);
    if (!a.lua_checkstack(L, 4))
        return false;
    a.lua_rawgeti(L, Lua::LUA_REGISTRYINDEX, cache->slots.check);
    pushSet(a, L, run.parameterGlobals);
    pushSet(a, L, run.parameterFields);
    // The check calls no script code: only raw reads and compares.
    const bool same = a.lua_pcall(L, 2, 1, 0) == 0 && a.lua_toboolean(L, -1) != 0;
    a.lua_settop(L, top);
    return same;
}

bool away()
{
    return awayHere;
}

void comeBack()
{
    if (!awayHere)
        return;
    awayHere = false;
    RunBudget::setRunWork(Platform::Os::WorkKind::GivesWay);
    Render::FrameRun* run = Render::FrameRun::current();
    if (run && run->rejoin() == Render::FrameRun::Next::GoesOn)
        return;
    // What the run read of the project before it went away is not the
    // project's any more: it ends, as a run stopped for an edit.
    RunBudget::cancelRun();
    throw ScriptRunCancelled("script run cancelled.");
}

AwayScope::AwayScope() : previous_(awayHere)
{
    awayHere = true;
    RunBudget::setRunWork(Platform::Os::WorkKind::Away);
}

AwayScope::~AwayScope()
{
    // Back with the project (comeBack did it already, or the work ends).
    if (awayHere)
        RunBudget::setRunWork(Platform::Os::WorkKind::GivesWay);
    awayHere = previous_;
}

} // namespace Plugin::ScriptReads
