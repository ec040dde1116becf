#include "script/lua_instance.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/narrow_text.h"
#include "core/object_reads.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/script_file_parser.h"
#include "effects/objects/script_effect.h"
#include "media/resource_buffer.h"
#include "project/model/object.h"
#include "render/render_object.h"
#include "script/functions/held_work.h"
#include "script/cached_cast.h"
#include "script/engine_imports.h"
#include "script/lua_base.h"
#include "script/lua_error_report.h"
#include "script/lua_host_chunks.h"
#include "script/lua_instance_host.h"
#include "script/lua_memory.h"
#include "script/run_budget.h"
#include "script/script_reads.h"
#include "render/frame_run.h"
#include "render/render_video_worker.h"
#include "core/watch_limits.h"
#include "platform/os/code_interrupt.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <optional>
#include <utility>

namespace Plugin {

namespace {

thread_local LuaInstance* currentRun = nullptr;
thread_local const Lua::Api* currentApi = nullptr;

// The runs of the engine on this thread's chain from the innermost.
int nestingDepth(const LuaBase& engine)
{
    int depth = 0;
    for (const LuaInstance* run = currentRun; run; run = run->previousRun())
        depth += &run->engine == &engine;
    return depth;
}

// A value as the interpreter keeps it: any NaN as its one NaN, as a pushed
// number becomes. The engine keeps a value's type in the upper bits of a NaN,
// so a NaN with other bits, passed through the block as it is, would read as
// another type.
double engineNumber(double value)
{
    return value == value ? value : std::bit_cast<double>(uint64_t{0xFFF8000000000000});
}

// Makes a run the current one for one of its calls into the interpreter,
// also when an instance made after it (and not yet destroyed) is current.
struct MakeCurrent {
    LuaInstance* run = currentRun;
    const Lua::Api* api = currentApi;
    MakeCurrent(LuaInstance* self, const Lua::Api* selfApi)
    {
        currentRun = self;
        currentApi = selfApi;
    }
    ~MakeCurrent()
    {
        currentRun = run;
        currentApi = api;
    }
};

} // namespace

namespace {

// Pushes the global "obj"; when it is no table, false is pushed over it as
// the host function's result.
bool pushObj(const Lua::Api& a, Lua::lua_State* L)
{
    a.lua_getfield(L, Lua::LUA_GLOBALSINDEX, "obj");
    if (a.lua_type(L, -1) == Lua::LUA_TTABLE)
        return true;
    a.lua_pushboolean(L, 0);
    return false;
}

} // namespace

int LuaInstance::Host::packagePath(Lua::lua_State* L)
{
    const LuaInstance& run = *currentRun;
    const Lua::Api& a = *currentApi;
    // The strings given are kept in the registry too, where the next
    // run's check compares them with the table's fields.
    LuaBase::StateCache* cache = run.cache_;
    a.lua_pushstring(L, run.packagePath_->c_str());
    a.lua_pushstring(L, run.packageCPath_->c_str());
    if (cache) {
        a.lua_pushvalue(L, -2);
        a.lua_rawseti(L, Lua::LUA_REGISTRYINDEX, cache->slots.pathValue);
        a.lua_pushvalue(L, -1);
        a.lua_rawseti(L, Lua::LUA_REGISTRYINDEX, cache->slots.cpathValue);
        cache->pathGeneration = run.packageGeneration_;
        if (cache->slots.blockPaths) {
            a.lua_rawgeti(L, Lua::LUA_REGISTRYINDEX, cache->slots.blockPaths);
            a.lua_pushvalue(L, -3);
            a.lua_rawseti(L, -2, 1);
            a.lua_pushvalue(L, -2);
            a.lua_rawseti(L, -2, 2);
            a.pop(L, 1);
        }
    }
    a.lua_getfield(L, Lua::LUA_GLOBALSINDEX, "package");
    // A script may have replaced "package": only a table gets the paths.
    if (a.lua_type(L, -1) == Lua::LUA_TTABLE) {
        a.lua_pushvalue(L, -3);
        a.lua_setfield(L, -2, "path");
        a.lua_pushvalue(L, -2);
        a.lua_setfield(L, -2, "cpath");
    }
    a.lua_pushboolean(L, 1);
    return 1;
}

int LuaInstance::Host::write(Lua::lua_State* L)
{
    const LuaInstance& run = *currentRun;
    const Lua::Api& a = *currentApi;
    if (!pushObj(a, L))
        return 1;
    for (const FieldAccess& field : run.writes_) {
        if (field.boolean)
            a.lua_pushboolean(L, field.value != 0);
        else
            a.lua_pushnumber(L, field.value);
        a.lua_setfield(L, -2, field.name);
    }
    a.lua_pushboolean(L, 1);
    return 1;
}

int LuaInstance::Host::read(Lua::lua_State* L)
{
    LuaInstance& run = *currentRun;
    const Lua::Api& a = *currentApi;
    if (!pushObj(a, L))
        return 1;
    for (FieldAccess& field : run.reads_) {
        a.lua_getfield(L, -1, field.name);
        field.value = a.lua_tonumber(L, -1);
        a.pop(L, 1);
    }
    a.lua_pushboolean(L, 1);
    return 1;
}

// t[1..n] = the values, on the table setArray left in the registry.
int LuaInstance::Host::setArray(Lua::lua_State* L)
{
    const LuaInstance& run = *currentRun;
    const Lua::Api& a = *currentApi;
    a.lua_getfield(L, Lua::LUA_REGISTRYINDEX, ArrayKey);
    for (size_t i = 0; i < run.arrayValues_->size(); ++i) {
        a.lua_pushinteger(L, static_cast<Lua::lua_Integer>(i + 1));
        a.lua_pushnumber(L, (*run.arrayValues_)[i]);
        a.lua_settable(L, -3);
    }
    return 0;
}

bool LuaInstance::setArray(Lua::lua_State* L, int index, const std::vector<float>& values, std::string& error)
{
    const Lua::Api& a = engine.api;
    a.lua_settop(L, index);
    a.lua_setfield(L, Lua::LUA_REGISTRYINDEX, Host::ArrayKey);
    arrayValues_ = &values;
    a.lua_pushlightuserdata(L, reinterpret_cast<void*>(&Host::setArray));
    a.lua_rawget(L, Lua::LUA_REGISTRYINDEX);
    const int status = a.lua_pcall(L, 0, 0, 0);
    arrayValues_ = nullptr;
    if (status != 0) {
        size_t length = 0;
        const char* text = a.lua_tolstring(L, -1, &length);
        error = text ? std::string(text, length) : std::string("(error object is not a string)");
    }
    a.lua_settop(L, index - 1);
    a.lua_pushnil(L);
    a.lua_setfield(L, Lua::LUA_REGISTRYINDEX, Host::ArrayKey);
    return status == 0;
}

using namespace HostChunks;

void LuaInstance::registerHostFunctions(const Lua::Api& a, Lua::lua_State* L, LuaBase::StateCache& cache)
{
    // Each function is kept in the registry under its own address, where a
    // raw read finds it whatever a script does to the globals.
    const Lua::luaL_Reg functions[] = {{"packagePath", Host::packagePath},
                                       {"write", Host::write},
                                       {"read", Host::read},
                                       {"setArray", Host::setArray},
                                       {nullptr, nullptr}};
    a.lua_createtable(L, 0, 4);
    a.luaL_register(L, nullptr, functions);
    for (const Lua::luaL_Reg* f = functions; f->name; ++f) {
        a.lua_pushlightuserdata(L, reinterpret_cast<void*>(f->func));
        a.lua_getfield(L, -2, f->name);
        a.lua_settable(L, Lua::LUA_REGISTRYINDEX);
    }
    a.pop(L, 1);
    // Compiled field accesses take constant keys: no key is looked up by its
    // text in the run, as a key pushed from C would be.
    LuaBase::StateCache::Slots& slots = cache.slots;
    for (int i = 0; i < 3; ++i) {
        if (a.luaL_loadstring(L, runnerSource(LuaBase::StateCache::RunnerCounts[i]).c_str()) != 0 ||
            a.lua_pcall(L, 0, 1, 0) != 0)
            throw System::makeException("Plugin::LuaInstance::registerHostFunctions", "a host chunk failed.",
                                        a.lua_tolstring(L, -1, nullptr));
        slots.runners[i] = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    }
    for (const auto& [slot, source] : {std::pair{&slots.setter, objectSetterSource()},
                                       std::pair{&slots.getter, drawStateGetterSource()}}) {
        if (a.luaL_loadstring(L, source.c_str()) != 0 || a.lua_pcall(L, 0, 1, 0) != 0)
            throw System::makeException("Plugin::LuaInstance::registerHostFunctions", "a host chunk failed.",
                                        a.lua_tolstring(L, -1, nullptr));
        *slot = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    }
    a.lua_getfield(L, Lua::LUA_REGISTRYINDEX, "_PRELOAD");
    const bool foreign = a.lua_type(L, -1) == Lua::LUA_TTABLE &&
                         (a.lua_getfield(L, -1, "ffi"), a.lua_type(L, -1) == Lua::LUA_TFUNCTION);
    a.lua_settop(L, 0);
    if (foreign) {
        if (a.luaL_loadstring(L, blockFunctionsSource().c_str()) != 0)
            throw System::makeException("Plugin::LuaInstance::registerHostFunctions", "a host chunk failed.",
                                        a.lua_tolstring(L, -1, nullptr));
        a.lua_pushlightuserdata(L, cache.block.data());
        a.lua_createtable(L, 2, 0);
        a.lua_pushvalue(L, -1);
        slots.blockPaths = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
        if (a.lua_pcall(L, 2, 2, 0) != 0)
            throw System::makeException("Plugin::LuaInstance::registerHostFunctions", "a host chunk failed.",
                                        a.lua_tolstring(L, -1, nullptr));
        slots.blockGetter = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
        slots.blockRunner = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    }
    for (const auto& [slot, key] : {std::pair{&slots.packageKey, "package"}, std::pair{&slots.pathKey, "path"},
                                    std::pair{&slots.cpathKey, "cpath"}, std::pair{&slots.objKey, "obj"}}) {
        a.lua_pushstring(L, key);
        *slot = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    }
    // Places filled later: false until then (luaL_ref keeps no nil).
    for (int* slot : {&slots.pathValue, &slots.cpathValue}) {
        a.lua_pushboolean(L, 0);
        *slot = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    }
    for (int& slot : cache.chunkSlots) {
        a.lua_pushboolean(L, 0);
        slot = a.luaL_ref(L, Lua::LUA_REGISTRYINDEX);
    }
}


LuaInstance::LuaInstance(LuaBase& engine, const Binding& binding)
    : lock_(LuaBase::engineLock()), engine(engine), state(engine.createLuaState(nestingDepth(engine))),
      previousInstance_(currentRun), previousApi_(currentApi)
{
    script = binding.script;
    itemObject = binding.itemObject;
    renderTarget = binding.renderTarget;
    effect = binding.effect;
    movement = binding.movement;
    trackItem = binding.trackItem;
    targetSection = binding.targetSection;
    itemLayer = itemObject && itemObject->object ? itemObject->object->layer : 0;
    currentRun = this;
    currentApi = &engine.api;
    cache_ = engine.stateCache(state);
    memory_ = engine.stateMemory(state);
    if (cache_) {
        drawStateKnown_ = cache_->drawStateKnown;
        cache_->drawStateKnown = false;
        if (cache_->stopHookSet)
            armStopHook(false);
    }
    // The runs nested in the outermost one share its time.
    if (!previousInstance_)
        RunBudget::beginRun(this);
}

LuaInstance::~LuaInstance()
{
    giveFieldBuffer(writes_);
    giveFieldBuffer(reads_);
    engine.releaseLuaState(state, crashed_);
    if (!previousInstance_)
        RunBudget::endRun();
    currentRun = previousInstance_;
    currentApi = previousApi_;
}

void LuaInstance::armStopHook(bool on)
{
    RunBudget::setStopHook(engine.api, state, on);
    if (cache_)
        cache_->stopHookSet = on;
}

void LuaInstance::projectLetGo()
{
    for (LuaInstance* run = this; run; run = run->previousInstance_)
        run->projectGone_ = true;
}

void LuaInstance::stopRunning(Lua::lua_State* running, const char* reason)
{
    engine.api.luaL_error(running, "%s", reason);
    __builtin_unreachable(); // luaL_error does not return
}

LuaInstance::LockRelease::LockRelease()
{
    for (LuaInstance* run = currentRun; run; run = run->previousInstance_) {
        if (run->lock_.owns_lock()) {
            run->lock_.unlock();
            released_.push_back(run);
        }
    }
}

LuaInstance::LockRelease::~LockRelease()
{
    for (auto run = released_.rbegin(); run != released_.rend(); ++run)
        (*run)->lock_.lock();
}

LuaInstance* LuaInstance::current()
{
    return currentRun;
}

const Lua::Api& LuaInstance::api()
{
    return *currentApi;
}

std::string& LuaInstance::scriptPrefix()
{
    thread_local std::string prefix;
    return prefix;
}

ScriptTextState& LuaInstance::textState()
{
    thread_local ScriptTextState text;
    return text;
}

// ---- the run ----

bool LuaInstance::packageHoldsPaths()
{
    // The registry keeps the strings the paths were last given as; strings
    // are interned, so a field still holding one is the same string.
    const LuaBase::StateCache* cache = cache_;
    if (!cache || cache->pathGeneration != packageGeneration_)
        return false;
    const Lua::Api& a = engine.api;
    const LuaBase::StateCache::Slots& slots = cache->slots;
    const int top = a.lua_gettop(state);
    // Raw reads: no script metamethod runs, so no protected call is needed.
    // The table stays at top + 1; each check leaves its two strings above it.
    auto holds = [&](int key, int value) {
        a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, key);
        a.lua_rawget(state, top + 1);
        a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, value);
        return a.lua_rawequal(state, -1, -2) != 0;
    };
    a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, slots.packageKey);
    a.lua_rawget(state, Lua::LUA_GLOBALSINDEX);
    const bool same = a.lua_type(state, top + 1) == Lua::LUA_TTABLE && holds(slots.pathKey, slots.pathValue) &&
                      holds(slots.cpathKey, slots.cpathValue);
    a.lua_settop(state, top);
    return same;
}

void LuaInstance::setPackagePath(bool mayDefer)
{
    // The paths of the last folder made on this thread are kept.
    // Each pair of paths made gets a number no other pair on any thread gets,
    // so a state's cache knows by the number whether it holds them.
    static std::atomic<uint64_t> lastGeneration{0};
    thread_local std::wstring folder;
    thread_local std::string path = "/?.lua", cpath = "/?.so";
    thread_local uint64_t generation = ++lastGeneration;
    static const std::wstring none;
    const std::wstring& wanted = script ? script->folder : none;
    if (wanted != folder) {
        const std::string text = System::wideToUtf8(wanted);
        path = text + "/?.lua";
        cpath = text + "/?.so";
        folder = wanted;
        generation = ++lastGeneration;
    }
    packagePath_ = &path;
    packageCPath_ = &cpath;
    packageGeneration_ = generation;
    // Where the state was given these paths last, the block runner can
    // check them on its way.
    packageDeferred_ = mayDefer && cache_ && cache_->slots.blockRunner && cache_->pathGeneration == generation;
    if (packageDeferred_)
        return;
    // A state whose package table already holds them (the run before set
    // them, and no script changed them) needs no call.
    if (!packageHoldsPaths())
        callHost(Host::packagePath, "Plugin::LuaInstance::setPackagePath");
}

void LuaInstance::settlePackagePath()
{
    if (std::exchange(packageDeferred_, false) && !packageHoldsPaths())
        callHost(Host::packagePath, "Plugin::LuaInstance::setPackagePath");
}

void LuaInstance::executeEffect(const std::string& text)
{
    engine.api.lua_settop(state, 0);
    textState() = ScriptTextState{};
    setPackagePath(true);
    setScriptVariables();
    std::string chunk = std::move(scriptPrefix());
    scriptPrefix().clear();
    if (!chunk.empty())
        chunk += text;
    const std::string& source = chunk.empty() ? text : chunk;
    // A keyed object's run is kept only when the state holds nothing an
    // earlier run left (what the run reads is then its own) and it leaves
    // nothing either; such a run of a frame that gives way may go away from
    // the project lock.
    System::ObjectReads* reads = keptReads();
    Render::FrameRun* frame = Render::FrameRun::current();
    mayGoAway_ = reads && !previousInstance_ && reads->keyTaken && frame && frame->mayGoAway();
    madeAway_ = false;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{mayGoAway_};
    try {
        constexpr const char* Place = "Plugin::LuaInstance::executeEffect";
        if (!(cache_ && cache_->slots.blockRunner ? runOnBlock(source, Place) : runWithSetUp(source, Place))) {
            setObjValues();
            runChunk(source, 0, Place);
        }
    } catch (...) {
        // What the script drew and wrote before it failed stays drawn, as
        // when each call reached the device at once; the failure is the one
        // reported.
        try {
            settleHeldWork(*this);
        } catch (...) {
        }
        throw;
    }
    settleHeldWork(*this);
    getObjValues();
    if (readBackNumbers_ && cache_) {
        cache_->drawState = readBack_;
        cache_->drawStateKnown = true;
    }
    leftNothing(reads);
    // Made away from the lock while an edit ran: kept for the next attempt.
    if (madeAway_ && reads && reads->keepable())
        reads->madeAway = effect;
    // The script drew the object itself: the output's handles are still
    // made (unless the frame stops: the project may have changed meanwhile),
    // and the owner gets no picture to draw a second time.
    if (drawn && objectBuffer) {
        if (!Render::frameStopping())
            renderTarget->setOutputAnchor(static_cast<int>(objectBuffer->getWidth()),
                                          static_cast<int>(objectBuffer->getHeight()));
        objectBuffer.reset();
    }
}

double LuaInstance::executeMovement(const std::string& text)
{
    const Lua::Api& a = engine.api;
    a.lua_settop(state, 0);
    setPackagePath();
    System::ObjectReads* reads = keptReads();
    runChunk(text, 1, "Plugin::LuaInstance::executeMovement");
    const double value = a.lua_tonumber(state, 1);
    a.lua_settop(state, 0);
    leftNothing(reads);
    return value;
}

System::ObjectReads* LuaInstance::keptReads()
{
    // A run of an object whose picture may be kept reads only its own when
    // its state holds nothing an earlier run left.
    System::ObjectReads* reads = System::ObjectReads::current();
    if (!reads || !reads->keepable())
        return nullptr;
    if (!ScriptReads::intact(*this)) {
        System::ObjectReads::outside("what earlier script runs left in the engine");
        return nullptr;
    }
    return reads;
}

void LuaInstance::leftNothing(System::ObjectReads* reads)
{
    if (reads && reads->keepable() && !ScriptReads::intact(*this))
        System::ObjectReads::outside("what the script run left in the engine");
}

int LuaInstance::protectedCall(int arguments, int results, const char* place)
{
    struct Call {
        LuaInstance& run;
        int arguments, results, status;
    } call{*this, arguments, results, 0};
    // A run that must stop is interrupted there (RunBudget), and its script
    // code may take the state's memory up to the limit.
    struct Guarded {
        StateMemory* memory;
        const int depth = RunBudget::enterGuard();
        explicit Guarded(StateMemory* m) : memory(m)
        {
            if (memory)
                memory->enforce(System::WatchLimits::memoryLimitBytes(), depth);
        }
        ~Guarded()
        {
            if (memory)
                memory->relax();
            RunBudget::leaveGuard(depth);
        }
    };
    Platform::Os::Fault fault;
    bool returned = false;
    const auto guardedCall = [&] {
        const Guarded guarded(memory_);
        Platform::Os::markNextGuardInterruptible(RunBudget::interruptHandler());
        returned = Platform::Os::runGuarded(
            [](void* c) {
                auto& x = *static_cast<Call*>(c);
                x.status = x.run.engine.api.lua_pcall(x.run.state, x.arguments, x.results, 0);
            },
            &call, fault, "lua.pcall", nullptr);
    };
    // Away from the project lock while the chunk calls only what reads
    // nothing of it: an edit meanwhile lands at once, and the run goes on.
    Render::FrameRun* frame = mayGoAway_ ? Render::FrameRun::current() : nullptr;
    if (frame && frame->mayGoAway()) {
        // What the run reaches of the object stays alive whatever an edit
        // does meanwhile (the edit may take an effect out of its chain).
        std::vector<std::shared_ptr<const void>> alive;
        if (renderTarget && renderTarget->objectList)
            for (const auto& entry : *renderTarget->objectList)
                for (const auto& e : entry->effects)
                    alive.push_back(e);
        if (auto* owner = cachedCast<Effect::ScriptEffect>(effect))
            alive.push_back(owner->getCommonResource());
        // An edit that reaches the object meanwhile cancels the run.
        std::optional<Render::KeptResults::Away> watched;
        if (renderTarget && renderTarget->videoWorker)
            watched.emplace(renderTarget->videoWorker->keptResults, *renderTarget,
                            [run = RunBudget::currentRun()] { RunBudget::cancel(run); });
        Render::FrameRun::Next next;
        {
            const ScriptReads::AwayScope away;
            next = frame->offLock(guardedCall);
        }
        madeAway_ = next == Render::FrameRun::Next::Stops && returned && call.status == 0 &&
                    RunBudget::stopKind() == RunBudget::StopKind::None;
    } else {
        guardedCall();
    }
    if (!returned) {
        // The state was left in the middle of a call: it is not used again.
        crashed_ = true;
        if (fault.code != Platform::Os::FaultInterrupted)
            System::throwGuardFault("lua.pcall", place, fault);
        // Taken out of the engine because the run had to stop: it fails as
        // the hook would have failed it.
        const char* reason = RunBudget::stopReason();
        const std::string text = reason ? reason : "script run interrupted.";
        System::Log::script(script ? script->name : std::wstring(), L"%s", System::narrowToWide(text).c_str());
        failRun(text);
    }
    if (memory_ && memory_->refused())
        // The state is at its limit: it goes whole.
        crashed_ = true;
    // Whatever the script made of the error: nothing more of the project is read.
    if (projectGone_) {
        engine.api.lua_settop(state, 0);
        throw ScriptRunCancelled(ProjectGoneText);
    }
    if (call.status == 0) {
        // A run past its limit fails also when the script caught the
        // engine's error (a memory error, the stop's error in a message
        // handler) and ended well.
        const RunBudget::StopKind stop = RunBudget::stopKind();
        const bool overTime = stop == RunBudget::StopKind::TimeLimit || stop == RunBudget::StopKind::ElapsedLimit ||
                              stop == RunBudget::StopKind::Nesting;
        if (overTime || (memory_ && memory_->refused())) {
            const std::string text = overTime ? RunBudget::stopReason() : memoryLimitText();
            System::Log::script(script ? script->name : std::wstring(), L"%s", System::narrowToWide(text).c_str());
            engine.api.lua_settop(state, 0);
            failRun(text);
        }
    }
    return call.status;
}

std::string LuaInstance::memoryLimitText()
{
    char text[96];
    std::snprintf(text, sizeof text, "script ran past [Script] MemoryLimit (%lld MB).",
                  static_cast<long long>(System::WatchLimits::memoryLimitBytes() >> 20));
    return text;
}

void LuaInstance::failRun(const std::string& message)
{
    const RunBudget::StopKind stop = RunBudget::stopKind();
    // The commands the run started end with it.
    if (stop != RunBudget::StopKind::None || (memory_ && memory_->refused()))
        EngineImports::endCommandsOf(this);
    // The time limits are the outermost run's: only it fails for them. A state
    // past its memory limit is the run's own.
    if (stop == RunBudget::StopKind::TimeLimit && !previousInstance_)
        throw ScriptLimitExceeded(ScriptLimitExceeded::Limit::RunTime, RunBudget::stopReason());
    if (stop == RunBudget::StopKind::ElapsedLimit && !previousInstance_)
        throw ScriptLimitExceeded(ScriptLimitExceeded::Limit::Elapsed, RunBudget::stopReason());
    if (stop == RunBudget::StopKind::None && memory_ && memory_->refused())
        throw ScriptLimitExceeded(ScriptLimitExceeded::Limit::Memory, memoryLimitText());
    // Nested too deep: a script error, as the older engine makes it.
    if (stop == RunBudget::StopKind::Nesting)
        throw System::Exception(message);
    if (stop == RunBudget::StopKind::Cancelled)
        throw ScriptRunCancelled(RunBudget::stopReason());
    if (const char* reason = stop != RunBudget::StopKind::None ? RunBudget::stopReason() : nullptr)
        throw System::Exception(reason);
    throw System::Exception(message);
}

bool LuaInstance::pushCachedChunk(const std::string& chunk)
{
    LuaBase::StateCache* cache = cache_;
    if (!cache)
        return false;
    // The place found last first: a state mostly runs one chunk again.
    for (int n = 0; n < LuaBase::StateCache::Size; ++n) {
        const int i = (cache->last + n) % LuaBase::StateCache::Size;
        if (cache->texts[size_t(i)] != chunk)
            continue;
        cache->last = i;
        const Lua::Api& a = engine.api;
        a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, cache->chunkSlots[size_t(i)]);
        if (a.lua_type(state, -1) != Lua::LUA_TFUNCTION) {
            a.pop(state, 1);
            return false;
        }
        // As a newly loaded chunk: the state's globals as its environment,
        // whatever the last run of it set.
        a.lua_pushvalue(state, Lua::LUA_GLOBALSINDEX);
        a.lua_setfenv(state, -2);
        return true;
    }
    return false;
}

void LuaInstance::cacheChunk(const std::string& chunk)
{
    LuaBase::StateCache* cache = cache_;
    if (!cache)
        return;
    const int place = cache->next;
    cache->next = (place + 1) % LuaBase::StateCache::Size;
    cache->texts[size_t(place)] = chunk;
    cache->last = place;
    const Lua::Api& a = engine.api;
    a.lua_pushvalue(state, -1);
    a.lua_rawseti(state, Lua::LUA_REGISTRYINDEX, cache->chunkSlots[size_t(place)]);
}

void LuaInstance::runChunk(const std::string& chunk, int results, const char* place)
{
    settlePackagePath();
    const Lua::Api& a = engine.api;
    MakeCurrent current(this, &a);
    keptException = nullptr;
    if (!pushCachedChunk(chunk)) {
        if (a.luaL_loadstring(state, chunk.c_str()) != 0)
            reportScriptError(chunk);
        cacheChunk(chunk);
    }
    if (protectedCall(0, results, place) != 0)
        reportRunError(chunk);
    keptException = nullptr;
}

bool LuaInstance::runWithSetUp(const std::string& chunk, const char* place)
{
    VariableAccessSection section(*this);
    const Lua::Api& a = engine.api;
    if (!rawObj() || !cache_ || !a.lua_checkstack(state, ObjectFieldCount + 4))
        return false;
    MakeCurrent current(this, &a);
    keptException = nullptr;
    double values[ObjectFieldCount];
    int all = 0;
    const int count = setUpValues(values, all);
    // The runner that writes that many values.
    a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, cache_->slots.runners[LuaBase::StateCache::runnerOf(count)]);
    if (!pushCachedChunk(chunk)) {
        // A chunk that does not load takes the road of set-up, then load: the
        // object's values are written before its error is reported.
        if (a.luaL_loadstring(state, chunk.c_str()) != 0)
            return false;
        cacheChunk(chunk);
    }
    a.lua_pushvalue(state, objIndex_);
    for (int i = 0; i < count; ++i)
        a.lua_pushnumber(state, values[i]);
    if (protectedCall(count + 2, 0, place) != 0)
        reportRunError(chunk);
    keptException = nullptr;
    return true;
}

bool LuaInstance::runOnBlock(const std::string& chunk, const char* place)
{
    const Lua::Api& a = engine.api;
    const LuaBase::StateCache::Slots& slots = cache_->slots;
    if (!a.lua_checkstack(state, 4))
        return false;
    MakeCurrent current(this, &a);
    keptException = nullptr;
    double values[ObjectFieldCount];
    int all = 0;
    int count = -1;
    for (;;) {
        a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, slots.blockRunner);
        if (!pushCachedChunk(chunk)) {
            // A chunk that does not load takes the road of set-up, then load:
            // the object's values are written before its error is reported.
            if (a.luaL_loadstring(state, chunk.c_str()) != 0) {
                a.pop(state, 2);
                return false;
            }
            cacheChunk(chunk);
        }
        double* block = cache_->block.data();
        if (count < 0) {
            count = setUpValues(values, all);
            block[0] = count;
            for (int i = 0; i < count; ++i)
                block[i + 1] = engineNumber(values[i]);
        }
        block[LuaBase::StateCache::BlockStatus] = BlockDone;
        a.lua_pushvalue(state, Lua::LUA_GLOBALSINDEX);
        a.lua_pushboolean(state, packageDeferred_);
        const bool failed = protectedCall(3, 0, place) != 0;
        packageDeferred_ = false; // checked, or found to differ and given next
        if (failed)
            reportRunError(chunk);
        if (static_cast<int>(block[LuaBase::StateCache::BlockStatus]) != BlockPathsDiffer)
            break;
        // The paths are given (a call that may run a script's metamethod, as
        // when the check is not deferred) and the runner goes again.
        callHost(Host::packagePath, "Plugin::LuaInstance::setPackagePath");
    }
    keptException = nullptr;
    return static_cast<int>(cache_->block[LuaBase::StateCache::BlockStatus]) != BlockObjNotPlain;
}

bool LuaInstance::readBackOnBlock()
{
    if (!cache_ || !cache_->slots.blockGetter)
        return false;
    getRenderVideoTarget();
    if (getEffect().mediaType != Effect::MediaType::Video)
        return false;
    const Lua::Api& a = engine.api;
    if (!a.lua_checkstack(state, 2))
        return false;
    double* block = cache_->block.data();
    block[LuaBase::StateCache::BlockStatus] = BlockDone;
    a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, cache_->slots.blockGetter);
    a.lua_pushvalue(state, Lua::LUA_GLOBALSINDEX);
    // Raw reads of a plain table run no script code and no host function,
    // so no crash guard is needed; only running out of memory can raise.
    if (a.lua_pcall(state, 1, 0, 0) != 0)
        reportScriptError(std::string());
    if (static_cast<int>(block[LuaBase::StateCache::BlockStatus]) != BlockDone)
        return false;
    std::copy_n(block + LuaBase::StateCache::BlockReadBack, DrawStateFieldCount, readBack_.data());
    readBackNumbers_ = true;
    setDrawState(readBack_.data());
    return true;
}

void LuaInstance::reportRunError(const std::string& chunk)
{
    // A run that had to stop fails for that, whatever a function it called threw meanwhile.
    const bool stopped = RunBudget::stopKind() != RunBudget::StopKind::None || (memory_ && memory_->refused());
    if (keptException && !stopped) {
        engine.api.pop(state, 1);
        std::exception_ptr kept = std::move(keptException);
        keptException = nullptr;
        std::rethrow_exception(kept);
    }
    reportScriptError(chunk);
}

bool LuaInstance::callHost(Lua::lua_CFunction function, const char* place)
{
    // Only the chunk goes away from the project lock.
    struct Here {
        bool& flag;
        const bool saved = flag;
        ~Here() { flag = saved; }
    } here{mayGoAway_};
    mayGoAway_ = false;
    // A host function can run a script's metamethod: the paths first.
    settlePackagePath();
    const Lua::Api& a = engine.api;
    MakeCurrent current(this, &a);
    const int top = a.lua_gettop(state);
    a.lua_pushlightuserdata(state, reinterpret_cast<void*>(function));
    a.lua_rawget(state, Lua::LUA_REGISTRYINDEX);
    if (protectedCall(0, 1, place) != 0)
        reportScriptError(std::string());
    const bool done = a.lua_toboolean(state, -1) != 0;
    a.lua_settop(state, top);
    return done;
}

void LuaInstance::reportScriptError(const std::string& chunk)
{
    const Lua::Api& a = engine.api;
    size_t length = 0;
    const char* text = a.lua_tolstring(state, -1, &length);
    const std::string message = text ? std::string(text, length) : std::string("(error object is not a string)");
    a.pop(state, 1);
    const std::string report = chunk.empty() ? message : formatErrorReport(message, chunk);
    System::Log::script(script ? script->name : std::wstring(), L"%s", System::narrowToWide(report).c_str());
    failRun(System::wideToUtf8(System::narrowToWide(message)));
}

} // namespace Plugin
