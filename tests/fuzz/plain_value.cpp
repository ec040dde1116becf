// Values of script items as a project, an alias or a kept effect brings them:
// the trust calls a value plain only when it is taken without running
// anything. Each value it calls plain is spliced into a chunk as a script
// item's value is and run on both real engines (Lua 5.1 and LuaJIT, loaded
// as the script host loads them) with a probe that sees any call, variable
// read or variable write: a plain value that runs something is a finding.
#include "core/text.h"
#include "effects/objects/script_trust.h"
#include "script/lua_base.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/lua_texts.h"

#include <array>
#include <memory>
#include <string>

namespace {

// One engine with the probe defined in a state of its own.
struct Engine {
    explicit Engine(const wchar_t* library)
    {
        module.loadModule(library);
        const Lua::Api& api = module.api;
        state = api.luaL_newstate();
        api.luaL_openlibs(state);
        if (api.luaL_loadstring(state, TestKit::LuaProbe) != 0 || api.lua_pcall(state, 0, 0, 0) != 0)
            Fuzz::fail("the probe does not load");
    }
    // Closed before its engine's library is let go, with all it allocated.
    ~Engine()
    {
        if (state)
            module.api.lua_close(state);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    // Whether the value ran something.
    bool runs(const std::string& value)
    {
        const Lua::Api& api = module.api;
        api.lua_getfield(state, Lua::LUA_GLOBALSINDEX, "probe");
        api.lua_pushstring(state, value.c_str());
        if (api.lua_pcall(state, 1, 1, 0) != 0)
            Fuzz::fail("the probe failed: " + std::string(api.lua_tolstring(state, -1, nullptr)));
        const bool ran = api.lua_toboolean(state, -1) != 0;
        api.lua_settop(state, 0);
        return ran;
    }
    Plugin::LuaModule module;
    Lua::lua_State* state = nullptr;
};

} // namespace

FUZZ_TARGET(plain_value)
{
    static std::array<std::unique_ptr<Engine>, 2> engines = {std::make_unique<Engine>(L"liblua5.1.so.0"),
                                                             std::make_unique<Engine>(L"libluajit-5.1.so.2")};
    if (size > 4096)
        return;
    const std::wstring value = System::utf8ToWide(std::string(Fuzz::text(data, size)));
    if (!Effect::ScriptTrust::isPlainValue(value))
        return;
    // As the script host splices it: UTF-8, cut at a NUL as the engine's loader would.
    const std::string spliced = System::wideToUtf8(value);
    if (spliced.find('\0') != std::string::npos)
        Fuzz::fail("a plain value holds a NUL");
    for (const auto& engine : engines)
        if (engine->runs(spliced))
            Fuzz::fail("the plain value runs: " + spliced);
}
