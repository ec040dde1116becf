/*
 * Loads a Lua engine library at run time, keeps a pool of its interpreter states and creates the
 * script instances that run on them. A run takes a state with createLuaState(), which reuses a
 * free one or builds a new one, and hands it back with releaseLuaState(), which keeps it or
 * discards it if the run was cut off. Each pooled state travels with its cache and the memory it
 * allocates from, and those must outlive it. The pool and the engine are shared, so callers work
 * under engineLock(). States go before the library does, because closing them runs its code.
 */
#include "script/lua_base.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/script_file_parser.h"
#include "effect/script_movement.h"
#include "platform/os/code_interrupt.h"
#include "platform/os/module.h"
#include "platform/os/waits.h"
#include "script/cached_cast.h"
#include "script/engine_imports.h"
#include "script/lua_instance.h"
#include "script/lua_memory.h"
#include "script/run_budget.h"
#include "script/script_functions.h"
#include "script/script_reads.h"

#include <algorithm>

namespace Lua {

// The i-th name is bound to the i-th pointer of Api, so a new entry has to go to the same place in
// both. The size assertion catches a wrong count of members, but not two entries swapped: that
// compiles and calls the wrong function.
const char* const EntryNames[EntryCount] = {
    "luaL_checknumber", "luaL_checkinteger", "luaL_checklstring", "lua_pcall",         "lua_tolstring",
    "luaL_loadstring",  "lua_settop",        "luaL_register",     "luaL_openlibs",     "luaL_newstate",
    "lua_close",        "lua_pushnumber",    "lua_setfield",      "lua_pushnil",       "lua_getfield",
    "lua_tonumber",     "lua_tointeger",     "lua_pushinteger",   "lua_gettop",        "lua_createtable",
    "lua_pushboolean",  "lua_isnumber",      "lua_isstring",      "lua_sethook",       "luaL_error",
    "lua_settable",     "lua_type",          "lua_gettable",      "lua_pushstring",    "lua_pushlightuserdata",
    "lua_touserdata",   "lua_toboolean",     "lua_isuserdata",    "lua_newuserdata",   "lua_next",
    "lua_objlen",       "lua_rawget",        "lua_pushvalue",     "lua_setfenv",       "lua_checkstack",
    "lua_rawset",       "lua_getmetatable",  "luaL_ref",          "lua_rawgeti",       "lua_rawequal",
    "lua_rawseti",      "lua_newstate",      "lua_atpanic",
};

} // namespace Lua

namespace Plugin {

// ---- LuaModule ----

LuaModule::~LuaModule()
{
    freeModule();
}

// Does nothing when already loaded, so it can be called before each new state. It is all or
// nothing: a library lacking any one of the names is given back and the call throws.
void LuaModule::loadModule(const std::wstring& fileName)
{
    constexpr const char* Place = "Plugin::LuaModule::loadModule";
    if (module_)
        return;
    System::Log::info(Place, L"load script module [%s]", fileName.c_str());
    std::string error;
    void* module = Platform::Os::loadModule(System::toLocalPath(fileName), error);
    if (!module)
        throw System::makeException(Place, "dlopen() failed.", error.c_str());
    // Filled aside, so that a failure halfway leaves api as it was.
    Lua::Api bound{};
    // Treats the table as a plain array of pointers, which holds because Api has only function
    // pointers as data; its size is asserted in the header.
    auto* entries = reinterpret_cast<void**>(&bound);
    for (int i = 0; i < Lua::EntryCount; ++i) {
        entries[i] = Platform::Os::findSymbol(module, Lua::EntryNames[i], error);
        if (!entries[i]) {
            Platform::Os::freeModule(module);
            throw System::makeException(Place, "dlsym() failed.", error.c_str());
        }
    }
    api = bound;
    module_ = module;
    // What its states open, start and map is known, to be given back with them.
    EngineImports::replaceIn(module);
    // A run past its limit may be taken out of the engine's own code.
    Platform::Os::allowInterruptIn(reinterpret_cast<const void*>(api.lua_pcall));
}

// Any state still open would be left with no code to run it, so they must be closed first.
// Afterwards loadModule() may load again.
void LuaModule::freeModule()
{
    if (!module_)
        return;
    System::Log::info("Plugin::LuaModule::freeModule", "free script module");
    // Goes before the unload, while the address of lua_pcall still lies in a loaded library.
    Platform::Os::forbidInterruptIn(reinterpret_cast<const void*>(api.lua_pcall));
    Platform::Os::freeModule(module_);
    module_ = nullptr;
    api = {};
}

// ---- LuaBase ----

LuaBase::PooledState::PooledState() = default;
LuaBase::PooledState::PooledState(PooledState&&) noexcept = default;
LuaBase::PooledState& LuaBase::PooledState::operator=(PooledState&&) noexcept = default;
LuaBase::PooledState::~PooledState() = default;

// Nothing is loaded yet: the library comes in when createLuaState() first has to build a state.
LuaBase::LuaBase(std::wstring displayName, std::string key, std::wstring moduleFileName)
    : ScriptPlugin(std::move(displayName), std::move(key), std::move(moduleFileName))
{
}

// Closes the states while the library is still loaded. A slot whose state was abandoned has none
// and is passed over.
LuaBase::~LuaBase()
{
    std::lock_guard lock(engineLock());
    for (PooledState& p : pool) {
        if (p.state)
            closeState(p);
    }
    pool.clear();
    freeModule();
}

void LuaBase::closeState(PooledState& pooled)
{
    // Closing runs the finalisers scripts left, which may not end: it is a
    // run of its own, under the time limit, and what it leaves is freed whole.
    struct Close {
        const Lua::Api* api;
        Lua::lua_State* state;
    } close{&api, pooled.state};
    // The budget and guard calls nest: run begun, guard entered, guard left, run ended. The mark
    // applies to the next guard, so nothing guarded may come between it and runGuarded().
    RunBudget::beginRun(nullptr);
    const int depth = RunBudget::enterGuard();
    Platform::Os::markNextGuardInterruptible(RunBudget::interruptHandler());
    Platform::Os::Fault fault;
    // The callback gets its data through a plain pointer, hence the small struct. A false result
    // means lua_close() didn't finish; the steps below are the same either way, as they don't
    // depend on it.
    const bool closed = Platform::Os::runGuarded(
        [](void* c) {
            auto& x = *static_cast<Close*>(c);
            x.api->lua_close(x.state);
        },
        &close, fault, "lua_close", nullptr);
    RunBudget::leaveGuard(depth);
    RunBudget::endRun();
    if (!closed)
        System::Log::warn("Plugin::LuaBase::closeState", "a script state did not close (fault 0x%08X): freed whole",
                          fault.code);
    // Needs the state's address, so it comes before the pointer is cleared. The memory goes last,
    // since the engine allocated from it until the close ended.
    EngineImports::releaseState(pooled.state);
    pooled.state = nullptr;
    pooled.cache.reset();
    pooled.memory.reset();
}

namespace {
// An interpreter error outside any protected call: a fault of the host. The
// engine ends the process once this returns, as its own panic does.
int panic(Lua::lua_State*)
{
    System::Log::error("Plugin::LuaBase::createLuaState", "unprotected error in call to Lua API");
    return 0;
}
} // namespace

// One lock for all engines, as it is static. It's recursive because a script can lead to another
// script's run on the same thread.
Platform::Os::RecursiveMutex& LuaBase::engineLock()
{
    static Platform::Os::RecursiveMutex lock{"another thread's run of the script engine (Script::LuaBase::engineLock)"};
    return lock;
}

// Depth is the nesting of runs, and values from 0 to MaxDepth - 1 are let through. On any failure
// the pool is unchanged, because the slot is filled in only at the end.
Lua::lua_State* LuaBase::createLuaState(int depth)
{
    constexpr const char* Place = "Plugin::LuaBase::createLuaState";
    if (depth >= MaxDepth)
        throw System::makeException(Place, "lua recursive call limit exceeded.", nullptr);
    // May find a ready state, an empty slot left by an abandoned one, or nothing. Only the first
    // returns early, and that state is handed out as it was released, with no reset here.
    auto slot = std::find_if(pool.begin(), pool.end(), [](const PooledState& p) { return !p.held; });
    if (slot != pool.end() && slot->state) {
        slot->held = true;
        return slot->state;
    }
    loadModule(moduleFileName);
    // Created before the state, which gets it as the allocator's user data, and released after it
    // on each way out.
    auto memory = std::make_unique<StateMemory>();
    Lua::lua_State* state = api.lua_newstate(StateMemory::allocate, memory.get());
    if (!state)
        throw System::makeException(Place, "luaL_newstate() failed.", nullptr);
    // Set before the libraries are opened, since that runs outside any protected call.
    api.lua_atpanic(state, panic);
    auto cache = std::make_unique<StateCache>();
    try {
        api.luaL_openlibs(state);
        api.luaL_register(state, "_G", GlobalFunctions);
        api.luaL_register(state, "obj", ObjectFunctions);
        LuaInstance::registerHostFunctions(api, state, *cache);
        cache->slots.check = ScriptReads::install(api, state);
    } catch (...) {
        // The state is closed while memory, declared outside the try block, still exists.
        api.lua_close(state);
        throw;
    }
    // luaL_register leaves its table on the stack, so the stack is emptied before the first script
    // uses the state.
    api.lua_settop(state, 0);
    // Under the lock nobody else touched the pool meanwhile: the slot found stands.
    if (slot == pool.end())
        slot = pool.insert(pool.end(), PooledState{});
    slot->state = state;
    slot->held = true;
    slot->cache = std::move(cache);
    slot->memory = std::move(memory);
    return state;
}

// Null for a state that isn't in this pool, which callers have to allow for.
LuaBase::StateCache* LuaBase::stateCache(Lua::lua_State* state)
{
    for (PooledState& p : pool)
        if (p.state == state)
            return p.cache.get();
    return nullptr;
}

int LuaBase::heldCount() const
{
    return static_cast<int>(std::count_if(pool.begin(), pool.end(), [](const PooledState& p) { return p.held; }));
}

StateMemory* LuaBase::stateMemory(Lua::lua_State* state)
{
    for (PooledState& p : pool)
        if (p.state == state)
            return p.memory.get();
    return nullptr;
}

// Normally only the held mark is cleared, and the state, cache and memory wait for the next run.
// An unknown state, or one already released, matches nothing and is ignored.
void LuaBase::releaseLuaState(Lua::lua_State* state, bool abandoned)
{
    for (PooledState& p : pool) {
        if (p.state == state && p.held) {
            p.held = false;
            // A state left in the middle of a call is not touched again (the
            // engine could fault on it): its memory is freed whole, and its
            // slot makes a new one at its next use.
            if (abandoned) {
                // No lua_close() here, unlike closeState(): that would run the engine on a state
                // that may be inconsistent.
                EngineImports::releaseState(p.state);
                p.state = nullptr;
                p.cache.reset();
                p.memory.reset();
            }
            return;
        }
    }
}

// The binding stores addresses of the arguments, so they must outlive the instance. No render
// target or effect is set, which is what tells a movement from an effect: getpoint() works here
// and refuses there.
std::unique_ptr<ScriptPluginInstance> LuaBase::createMovementInstance(const Effect::ScriptMovement& movement,
                                                                      const Effect::EffectItemNumber& item,
                                                                      const Render::SectionPosition& position,
                                                                      const Render::RenderObject& object)
{
    LuaInstance::Binding binding;
    binding.script = movement.getScript();
    binding.itemObject = &object;
    binding.movement = &movement;
    binding.trackItem = &item;
    binding.targetSection = &position;
    return std::make_unique<LuaInstance>(*this, binding);
}

std::unique_ptr<ScriptPluginInstance> LuaBase::createEffectInstance(Effect::EffectBase& effect,
                                                                    Render::RenderObject& object)
{
    // An effect that isn't a script file parser yields a null script, and the instance is still
    // created.
    auto* parser = cachedCast<Effect::ScriptFileParser>(&effect);
    LuaInstance::Binding binding;
    binding.script = parser ? parser->getScript() : nullptr;
    // The same object serves as the one read and the one drawn to, so changes a script makes to
    // its drawing state reach the caller's object.
    binding.itemObject = &object;
    binding.renderTarget = &object;
    binding.effect = &effect;
    return std::make_unique<LuaInstance>(*this, binding);
}

} // namespace Plugin
