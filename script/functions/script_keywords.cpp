/*
 * Turns the names and tables a script passes into engine values: blend mode numbers, buffer names,
 * a number item of the running effect, and lists of floats. The functions keep no state of their
 * own and need no order among them. Reading a table works on the Lua stack of the current call,
 * while logging finds the running script through LuaInstance::current().
 */
#include "script/functions/script_keywords.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/text.h"
#include "core/vocabulary_tables.h"
#include "effect/effect_item_number.h"
#include "effects/objects/script_effect.h"
#include "script/lua_instance.h"
#include "script/script_functions.h"

#include <cstdarg>
#include <unordered_map>

namespace Plugin {

namespace ScriptKeywords {

int blendMode(std::string_view name)
{
    const auto& names = Vocabulary::scriptBlendNames();
    auto found = names.find(std::string(name));
    return found == names.end() ? -1 : found->second;
}

std::string_view bufferName(std::string_view name)
{
    if (name == "frm")
        return "framebuffer";
    if (name == "tmp")
        return "tempbuffer";
    if (name == "obj")
        return "object";
    // Other names come back unchanged as the caller's own view, so the caller's text must outlive
    // the result.
    return name;
}

bool isCacheName(std::string_view name)
{
    return name.starts_with("cache:");
}

} // namespace ScriptKeywords

const Effect::EffectItemNumber* getTrackItemByName(LuaInstance& run, const std::string& name)
{
    Effect::EffectBase& effect = run.getEffect();
    auto* script = dynamic_cast<Effect::ScriptEffect*>(&effect);
    if (!script)
        return nullptr;
    const bool digit = !name.empty() && name[0] >= '0' && name[0] <= '9';
    // "0" looks up "track0" and "size" looks up "@local size"; only the first character decides.
    const Effect::EffectItem* item = script->findParameter(digit ? "track" + name : "@local " + name);
    if (!item || item->kind != Effect::EffectItemKind::Number)
        return nullptr;
    auto* number = dynamic_cast<const Effect::EffectItemNumber*>(item);
    if (!number)
        throw System::makeException("Effect::EffectItem::to", "invalid effect item type.", nullptr);
    return number;
}

std::vector<float> readNumberTable(Lua::lua_State* L, int index)
{
    std::vector<float> values;
    const Lua::Api& api = LuaInstance::api();
    // LUA_TNONE is below LUA_TNIL, so a missing argument gives the empty list too.
    if (api.lua_type(L, index) <= Lua::LUA_TNIL)
        return values;
    if (api.lua_type(L, index) != Lua::LUA_TTABLE)
        ScriptCall::fail("bad argument #%d (table expected, got %s)", index, "no table");
    // The pushed key would shift a negative index: with five values on the stack, -1 becomes 5.
    const int table = index < 0 ? api.lua_gettop(L) + index + 1 : index;
    api.lua_pushnil(L);
    while (api.lua_next(L, table)) {
        values.push_back(static_cast<float>(ScriptCall::checkNumber(L, -1)));
        api.pop(L, 1);
    }
    return values;
}

void logScript(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    System::formatNarrowV(buffer, sizeof buffer, format, args);
    va_end(args);
    const LuaInstance* run = LuaInstance::current();
    // Passing the text as an argument keeps percent signs in it from being read as a format again.
    System::Log::script(run && run->script ? run->script->name : std::wstring(), "%s", buffer);
}

} // namespace Plugin
