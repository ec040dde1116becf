#pragma once
// One run of a script on a Lua engine. It takes the engines' lock and a
// pooled state when made, and gives both back when destroyed. An effect run
// hands the script its declared parameters (as Lua source before the script,
// or as fields of "obj") and the object's drawing state in "obj", runs the
// chunk in protected mode under the crash guard, and reads the drawing state
// back; a failure is logged with the lines around it and thrown.
#include "effect/script_plugin.h"
#include "platform/os/waits.h"
#include "script/lua_api.h"
#include "script/lua_base.h"

#include <array>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace System { class ObjectReads; }

namespace Plugin {

class LuaBase;
struct HeldWork;

// The text state of the text functions, reset at the start of every effect
// run. Per thread, like the current run.
struct ScriptTextState {
    std::wstring font;
    float size = 40.0f;
    int type = 0;
    float color[4] = {1, 1, 1, 1};
    float secondColor[4] = {0, 0, 0, 1};
};

class LuaInstance final : public ScriptPluginInstance {
    // First, so that the lock is held before a state is taken and after it is returned.
    std::unique_lock<Platform::Os::RecursiveMutex> lock_;

public:
    // What a run is bound to: the fields of ScriptPluginInstance of the same names.
    struct Binding {
        const Effect::ScriptData* script = nullptr;
        const Render::RenderObject* itemObject = nullptr;
        Render::RenderObject* renderTarget = nullptr;
        Effect::EffectBase* effect = nullptr;
        const Effect::ScriptMovement* movement = nullptr;
        const Effect::EffectItemNumber* trackItem = nullptr;
        const Render::SectionPosition* targetSection = nullptr;
    };
    // Takes the lock and a state; on failure nothing is kept.
    LuaInstance(LuaBase& engine, const Binding& binding);
    ~LuaInstance() override;

    void executeEffect(const std::string& script) override;
    double executeMovement(const std::string& script) override;
    void setObjValues() override;
    void getObjValues() override;
    void setScriptVariables() override;
    double getFieldNumber(const char* name) override;
    void setFieldNumber(const char* name, double value) override;
    void setFieldBoolean(const char* name, bool value) override;

    // The innermost run on this thread and its engine's functions; the script
    // functions reach their run only through these.
    static LuaInstance* current();
    static const Lua::Api& api();

    // Lets go of every level of the engines' lock this thread holds (one per
    // run on its chain) for its life, and takes them back at its end: for a
    // function that waits for another thread which may itself run scripts
    // (the audio worker evaluating a movement script). The runs of this
    // thread keep their states; nothing of the interpreter may be touched
    // while it lives.
    class LockRelease {
    public:
        LockRelease();
        ~LockRelease();
        LockRelease(const LockRelease&) = delete;
        LockRelease& operator=(const LockRelease&) = delete;

    private:
        std::vector<LuaInstance*> released_;
    };

    // The stopping hook of RunBudget on this run's state, on or off (also
    // from inside the interrupt signal). While it is on, it looks at every
    // instruction and fails each while the run must stop, so that a pcall in
    // the script cannot hold the error; it takes itself off otherwise.
    void armStopHook(bool on);
    // Called by the hook on the state that runs (the run's, or a coroutine
    // of it): the run fails with the reason as its error.
    [[noreturn]] void stopRunning(Lua::lua_State* running, const char* reason);

    // The run this one is nested in on its thread; null for the outermost.
    const LuaInstance* previousRun() const { return previousInstance_; }

    // The frame this run draws for let the project go in the middle of the
    // run and stopped (Render::offLockInEffect): what the run read of it may
    // be gone. The run and those it is nested in end as cancelled: every
    // script function they call from here on fails at once, and so does each
    // of their protected calls, however the script handles the error.
    void projectLetGo();
    bool projectGone() const { return projectGone_; }
    // The failure of such a run (Plugin::ScriptRunCancelled's text).
    static constexpr const char* ProjectGoneText = "script run cancelled.";

    // The Lua source that passes the declared parameters; rebuilt by each
    // setScriptVariables and consumed by the run that called it. Per thread.
    static std::string& scriptPrefix();
    static ScriptTextState& textState();

    // The accesses to the fields of the global "obj". While "obj" is a table
    // without a metatable, fields are raw writes and reads (no script code can
    // run). Otherwise every interpreter call that can run a script's
    // metamethod (one on "obj", on the globals or on "package") is made in
    // protected mode, so such a metamethod can fail the run but never end the
    // process: writes are collected and made in one protected call by
    // commit() (or before the next read), reads are protected calls. commit()
    // throws "obj table not defined" when "obj" is not a table; what was not
    // committed is dropped at the section's end.
    class VariableAccessSection {
    public:
        explicit VariableAccessSection(LuaInstance& run);
        ~VariableAccessSection();
        VariableAccessSection(const VariableAccessSection&) = delete;
        VariableAccessSection& operator=(const VariableAccessSection&) = delete;
        void commit();

    private:
        LuaInstance& run_;
    };

    // Fills the value at `index` of L's stack as an array, t[i] = values[i - 1],
    // in a protected call, so a metamethod of a script's table runs where its
    // error cannot unwind the caller; the stack is left below index. False
    // with the interpreter's message when the write raised (t not a table,
    // or its metamethod failed).
    bool setArray(Lua::lua_State* L, int index, const std::vector<float>& values, std::string& error);

    // Registers the functions the protected accesses call in a new state, and
    // fills the registry slots of its cache.
    static void registerHostFunctions(const Lua::Api& api, Lua::lua_State* state, LuaBase::StateCache& cache);

    // A standard exception a script function threw: rethrown after the call.
    std::exception_ptr keptException;
    // The globals and the fields of "obj" the run's parameters write
    // (setScriptVariables); unknownParameters: a parameter's name is no
    // plain one, so what it writes cannot be told.
    std::vector<std::string> parameterGlobals, parameterFields;
    bool unknownParameters = false;
    // The layer of the object the run draws as the run began: read without
    // the project by the functions a run away from the lock may call.
    int itemLayer = 0;
    // The pixel writes and quads the functions hold back (script/functions/held_work.h).
    std::unique_ptr<HeldWork> held;

    LuaBase& engine;
    Lua::lua_State* const state;

    struct FieldAccess {
        const char* name;
        double value;
        bool boolean;
    };

private:
    struct Host;

    // Gives the package table the run's paths unless it holds them. An
    // effect run on the block road may defer the check to its runner
    // (packageDeferred_).
    void setPackagePath(bool mayDefer = false);
    // Makes the check a run deferred, before anything else can run script code.
    void settlePackagePath();
    // Whether the global "package" is a table whose "path" and "cpath" are
    // already the run's.
    bool packageHoldsPaths();
    // The compiled chunk of the same text the state ran lately, pushed; false
    // when there is none. cacheChunk keeps the function on top for the text.
    bool pushCachedChunk(const std::string& chunk);
    void cacheChunk(const std::string& chunk);
    // Loads (or finds compiled) and calls the chunk under the crash guard;
    // results: 0 or 1.
    void runChunk(const std::string& chunk, int results, const char* place);
    // An effect chunk on the raw road: the object's values go into "obj" and
    // the chunk runs in one protected call (the runner function). False, with
    // nothing done, when the road is not open ("obj" not a plain table) or
    // the chunk does not load: then the caller sets up and runs it apart.
    bool runWithSetUp(const std::string& chunk, const char* place);
    // The same on the block road: the runner finds "obj" itself, and checks
    // the package paths when their check was deferred. False when "obj" is
    // not a plain table, the chunk does not load or the stack has no room:
    // the chunk did not run and "obj" was not written (the paths may have
    // been given), and the caller sets up and runs it apart.
    bool runOnBlock(const std::string& chunk, const char* place);
    // The drawing state read back by the block getter; false when it could
    // not be (no block road, "obj" not a plain table, or a field that holds
    // no number): then the stack's roads read it.
    bool readBackOnBlock();
    // The failure of a run's protected call, the error on top of the stack:
    // an exception a script function kept is rethrown, else it is reported.
    [[noreturn]] void reportRunError(const std::string& chunk);
    // The values the set-up writes (all: how many objectValues gave), and
    // how many of them must be written: the drawing state is left out while
    // "obj" still holds what the last run on the state read back.
    int setUpValues(double values[ObjectFieldCount], int& all);
    // Calls the function on top of the stack in protected mode under the
    // crash guard; returns the interpreter's status.
    int protectedCall(int arguments, int results, const char* place);
    // On the raw road: calls the compiled function kept in the registry slot
    // with "obj" and, when values is given, count and the values; its results
    // stay on the stack. False when the stack has no room for it.
    bool callObjFunction(int slot, const double* values, int count, int results);
    // Calls a host function in protected mode with the stack restored after
    // it; false when it found "obj" not a table. An error is reported and thrown.
    bool callHost(Lua::lua_CFunction function, const char* place);
    void commitFields();
    // Picks the road of the open section at its first access: raw accesses
    // of "obj" (pushed), or through "obj" in protected calls.
    bool rawObj();
    void writeRaw(const char* name, double value, bool boolean);
    // The log line and exception of the error on top of the stack; the lines
    // around it are quoted from the chunk when it is given.
    [[noreturn]] void reportScriptError(const std::string& chunk);
    // The record of the object whose picture the run helps make, while it
    // may be kept and the state holds its baseline (else the record hears
    // of what earlier runs left); null otherwise. leftNothing tells the
    // record when the run left something in the state.
    System::ObjectReads* keptReads();
    void leftNothing(System::ObjectReads* reads);
    // A preview frame's effect run of a keyed object (System::ObjectReads):
    // whether its state began as its baseline and the chunk may run away
    // from the project lock (ScriptReads); set for the chunk's calls.
    bool mayGoAway_ = false;
    // The chunk's call ran away from the lock to its end while an edit ran.
    bool madeAway_ = false;
    // Throws the run's failure: ScriptLimitExceeded for a run past its limit
    // (the time limit only for the outermost run), the stop's reason for a
    // run asked to stop, else message.
    [[noreturn]] void failRun(const std::string& message);
    static std::string memoryLimitText();

    // What the state keeps between runs; null for a state not of the pool.
    LuaBase::StateCache* cache_ = nullptr;
    StateMemory* memory_ = nullptr; // the state's memory (its limit)
    // The state's drawing-state fields still hold cache_->drawState (until
    // the run's first set-up).
    bool drawStateKnown_ = false;
    // The drawing state the last read-back found, and whether every field
    // held a number (so that writing it again would change nothing).
    std::array<double, DrawStateFieldCount> readBack_{};
    bool readBackNumbers_ = false;
    LuaInstance* previousInstance_;
    const Lua::Api* previousApi_;
    bool crashed_ = false;
    bool projectGone_ = false; // projectLetGo
    // The paths of the script's folder (kept by setPackagePath for the thread).
    const std::string* packagePath_ = nullptr;
    const std::string* packageCPath_ = nullptr;
    uint64_t packageGeneration_ = 0; // the number of that pair of paths
    // The check whether the package table holds the paths is left to the
    // block runner (the state last held them).
    bool packageDeferred_ = false;
    // Field writes waiting for their commit, and the fields getObjValues
    // read back in one call.
    std::vector<FieldAccess> writes_;
    std::vector<FieldAccess> reads_;
    // The open section's road: 0 not chosen yet, 1 raw accesses of "obj" (at
    // objIndex_ on the stack, which the section's end restores to
    // sectionTop_), 2 through "obj" in protected calls.
    int road_ = 0;
    int objIndex_ = 0;
    int sectionTop_ = 0;
    const char* readName_ = nullptr;
    const std::vector<float>* arrayValues_ = nullptr; // what setArray writes
    double readValue_ = 0;
};

// A Lua string literal of text: quoted, with backslash, quote and every
// control character escaped, so the literal is one line.
std::string luaStringLiteral(std::string_view text);

} // namespace Plugin
