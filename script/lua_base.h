#pragma once
// A Lua 5.1 engine: its library, loaded at the first run and bound by name,
// and a pool of interpreter states, one per nesting depth. States are never
// reset between runs: the globals a script leaves stay for the next run of
// any script of the engine at the same depth.
#include "effect/script_plugin.h"
#include "platform/os/waits.h"
#include "script/lua_api.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Plugin {

class StateMemory;

class LuaModule {
public:
    LuaModule() = default;
    ~LuaModule();
    LuaModule(const LuaModule&) = delete;
    LuaModule& operator=(const LuaModule&) = delete;

    // Loads the library by file name through the system's library path and
    // binds the entry points; nothing when it is loaded. A failure throws
    // (the loader's message as note) and leaves it unloaded, so the next run
    // tries again.
    void loadModule(const std::wstring& fileName);
    void freeModule();
    bool isLoaded() const { return module_ != nullptr; }

    Lua::Api api{};

private:
    void* module_ = nullptr;
};

class LuaBase : public ScriptPlugin, public LuaModule {
public:
    static constexpr int MaxDepth = 4;

    LuaBase(std::wstring displayName, std::string key, std::wstring moduleFileName);
    // Closes the pooled states and frees the library.
    ~LuaBase() override;

    std::unique_ptr<ScriptPluginInstance> createMovementInstance(const Effect::ScriptMovement& movement,
                                                                 const Effect::EffectItemNumber& item,
                                                                 const Render::SectionPosition& position,
                                                                 const Render::RenderObject& object) override;
    std::unique_ptr<ScriptPluginInstance> createEffectInstance(Effect::EffectBase& effect,
                                                               Render::RenderObject& object) override;

    // The one lock of both engines. Runs of the two nest inside each other, so
    // one recursive lock (taken by every instance for its life) is the only
    // order two threads can take. A run lets it go only to wait for another
    // thread that may run scripts (LuaInstance::LockRelease).
    static Platform::Os::RecursiveMutex& engineLock();

    // Under the lock: a state for a run nested `depth` runs of this engine
    // deep on its thread (0 for the outermost): the first pooled state no run
    // holds, made (library loaded, the function tables registered) when there
    // is none; a fifth depth throws "lua recursive call limit exceeded.".
    // Nested runs take their states in order, so each depth finds the one it
    // had; a state held by a run waiting without the lock stays out of reach.
    Lua::lua_State* createLuaState(int depth);
    // The state goes back to the pool. abandoned: it was left in the middle
    // of a call (a crash, taken out of the engine, past its memory limit), so
    // it is freed whole without the engine (what it holds outside its memory
    // closed: EngineImports) and its slot makes a new one at its next use.
    void releaseLuaState(Lua::lua_State* state, bool abandoned);
    // The memory of a pooled state; null for another state.
    StateMemory* stateMemory(Lua::lua_State* state);

    // The number of pooled states runs hold now.
    int heldCount() const;

    // What runs keep of a pooled state between them.
    struct StateCache {
        // The registry's array slots (luaL_ref) of what every run reaches: a
        // slot is read without hashing a key, and a string kept in one is the
        // interned string, so comparing it with a field is a pointer compare.
        struct Slots {
            int packageKey = 0, pathKey = 0, cpathKey = 0, objKey = 0; // the key strings
            int pathValue = 0, cpathValue = 0; // the paths the package table was given last
            int setter = 0, getter = 0; // the compiled host functions
            // The runners, by the count of values they write (RunnerCounts).
            int runners[3] = {};
            // On an engine with a foreign-function interface: a runner and a
            // getter that take the values from `block` and give the drawing
            // state back there; 0 where there are none.
            int blockRunner = 0, blockGetter = 0;
            // The table of the paths last given ([1] path, [2] cpath), which
            // the block runner compares with the package table's.
            int blockPaths = 0;
            // The check of the state against its baseline (ScriptReads::intact).
            int check = 0;
        } slots;
        // A run reached the debug library: the state's baseline can no
        // longer be told (ScriptReads), for good.
        bool spoiled = false;
        // The memory the block functions read and write: [0] how many values
        // follow, [1..] the values of ObjectFields, [BlockStatus] what the
        // last block function found, [BlockReadBack..] the drawing state read
        // back. Its address is fixed for the state's life.
        static constexpr int BlockStatus = 28;
        static constexpr int BlockReadBack = 32;
        std::array<double, BlockReadBack + ScriptPluginInstance::DrawStateFieldCount> block{};
        static_assert(BlockStatus > ScriptPluginInstance::ObjectFieldCount && BlockReadBack > BlockStatus);
        // The number of the pair of paths (LuaInstance::setPackagePath) the
        // strings in slots.pathValue and slots.cpathValue were made from; 0
        // for none.
        uint64_t pathGeneration = 0;
        // The counts of values a run writes: the common fields (a sound
        // effect), all but the drawing state (left as it is), all.
        static constexpr int RunnerCounts[3] = {ScriptPluginInstance::CommonFieldCount,
                                                ScriptPluginInstance::ObjectFieldCount -
                                                    ScriptPluginInstance::DrawStateFieldCount,
                                                ScriptPluginInstance::ObjectFieldCount};
        static constexpr int runnerOf(int count)
        {
            return count == RunnerCounts[0] ? 0 : count == RunnerCounts[1] ? 1 : 2;
        }
        // The chunks last loaded on the state: their texts here, their
        // compiled functions in the registry slots of their places, so a
        // chunk run again is not compiled again.
        static constexpr int Size = 8;
        std::array<std::string, Size> texts;
        std::array<int, Size> chunkSlots{};
        int next = 0; // the place the next new chunk takes
        int last = 0; // the place last found or filled
        // The numbers the drawing state's fields of "obj" held when the last
        // run on the state, an effect run that ended well, read them back.
        // Any run that takes the state clears drawStateKnown.
        std::array<double, ScriptPluginInstance::DrawStateFieldCount> drawState{};
        bool drawStateKnown = false;
        // The stopping hook was set on the state (RunBudget); the next run
        // takes it off.
        volatile bool stopHookSet = false;
    };
    // The cache of a pooled state; null for another state.
    StateCache* stateCache(Lua::lua_State* state);

    struct PooledState {
        PooledState();
        PooledState(PooledState&&) noexcept;
        PooledState& operator=(PooledState&&) noexcept;
        ~PooledState();
        Lua::lua_State* state = nullptr; // null: abandoned, or not made yet
        bool held = false;
        std::unique_ptr<StateCache> cache;
        std::unique_ptr<StateMemory> memory; // every block of the state
    };
    std::vector<PooledState> pool;

private:
    // lua_close as a run of its own (finalisers may loop); a close that does
    // not end is taken out and the memory freed whole.
    void closeState(PooledState& pooled);
};

} // namespace Plugin
