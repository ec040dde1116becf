// LuaInstance: the global "obj" (the object's values in, the drawing state
// back) and the script's declared parameters, as fields of "obj" or as the
// prefix of local assignments before the script's text.
#include "script/lua_instance_host.h"

#include "core/failure.h"
#include "core/text.h"
#include "effect/effect_item_color.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_simple.h"
#include "effects/objects/script_effect.h"
#include "script/cached_cast.h"
#include "script/lua_base.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace Plugin {

namespace {

constexpr const char* SectionPlace = "Plugin::LuaInstance::VariableAccessSection::VariableAccessSection";

bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20;
}

// "%f" of a value, as the prefix writes numbers.
std::string number(double value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    return buffer;
}

template <class T>
const T& itemAs(const Effect::EffectItem& item)
{
    if (auto* p = dynamic_cast<const T*>(&item))
        return *p;
    throw System::makeException("Effect::EffectItem::to", "invalid effect item type.", nullptr);
}

thread_local std::vector<std::vector<LuaInstance::FieldAccess>> spareFieldBuffers;

std::vector<LuaInstance::FieldAccess> takeFieldBuffer()
{
    if (spareFieldBuffers.empty())
        return {};
    std::vector<LuaInstance::FieldAccess> buffer = std::move(spareFieldBuffers.back());
    spareFieldBuffers.pop_back();
    return buffer;
}

} // namespace

void readyFieldBuffer(std::vector<LuaInstance::FieldAccess>& buffer)
{
    if (buffer.capacity() == 0)
        buffer = takeFieldBuffer();
}

void giveFieldBuffer(std::vector<LuaInstance::FieldAccess>& buffer)
{
    buffer.clear();
    if (buffer.capacity() > 0 && spareFieldBuffers.size() < 16)
        spareFieldBuffers.push_back(std::move(buffer));
}

std::string luaStringLiteral(std::string_view text)
{
    std::string literal = "\"";
    literal.reserve(text.size() + 2);
    for (const char c : text) {
        switch (c) {
        case '\\': literal += "\\\\"; break;
        case '"': literal += "\\\""; break;
        case '\n': literal += "\\n"; break;
        case '\r': literal += "\\r"; break;
        default:
            if (isControl(c) || c == 0x7F) {
                // Decimal escapes take up to three digits: always write three.
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\%03d", static_cast<unsigned char>(c));
                literal += escape;
            } else {
                literal += c;
            }
        }
    }
    literal += '"';
    return literal;
}

// ---- "obj" and the declared parameters ----

LuaInstance::VariableAccessSection::VariableAccessSection(LuaInstance& run) : run_(run)
{
    run.writes_.clear();
    run.reads_.clear();
    run.road_ = 0;
}

LuaInstance::VariableAccessSection::~VariableAccessSection()
{
    run_.writes_.clear();
    run_.reads_.clear();
    if (run_.road_ == 1 && !run_.crashed_)
        run_.engine.api.lua_settop(run_.state, run_.sectionTop_);
    run_.road_ = 0;
}

void LuaInstance::VariableAccessSection::commit()
{
    if (!run_.rawObj())
        run_.commitFields();
}

bool LuaInstance::rawObj()
{
    if (road_ != 0)
        return road_ == 1;
    const Lua::Api& a = engine.api;
    const int top = a.lua_gettop(state);
    // A table without a metatable runs no script code when its fields are
    // read or written, so no protected call is needed. The global is read raw:
    // a present global is what a read through metamethods gives.
    if (cache_)
        a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, cache_->slots.objKey);
    else
        a.lua_pushstring(state, "obj");
    a.lua_rawget(state, Lua::LUA_GLOBALSINDEX);
    if (a.lua_type(state, -1) == Lua::LUA_TTABLE && !a.lua_getmetatable(state, -1)) {
        sectionTop_ = top;
        objIndex_ = top + 1;
        road_ = 1;
        return true;
    }
    a.lua_settop(state, top);
    road_ = 2;
    return false;
}

void LuaInstance::writeRaw(const char* name, double value, bool boolean)
{
    const Lua::Api& a = engine.api;
    a.lua_pushstring(state, name);
    if (boolean)
        a.lua_pushboolean(state, value != 0);
    else
        a.lua_pushnumber(state, value);
    a.lua_rawset(state, objIndex_);
}

void LuaInstance::commitFields()
{
    const bool done = callHost(Host::write, SectionPlace);
    writes_.clear();
    if (!done)
        throw System::makeException(SectionPlace, "obj table not defined", nullptr);
}

double LuaInstance::getFieldNumber(const char* name)
{
    if (rawObj()) {
        const Lua::Api& a = engine.api;
        a.lua_pushstring(state, name);
        a.lua_rawget(state, objIndex_);
        const double value = a.lua_tonumber(state, -1);
        a.pop(state, 1);
        return value;
    }
    if (!writes_.empty())
        commitFields();
    for (const FieldAccess& field : reads_)
        if (field.name == name)
            return field.value;
    for (const FieldAccess& field : reads_)
        if (std::strcmp(field.name, name) == 0)
            return field.value;
    // A field the set-up did not write: read on its own.
    readyFieldBuffer(reads_);
    reads_.assign(1, FieldAccess{name, 0, false});
    const bool done = callHost(Host::read, SectionPlace);
    const double value = reads_.front().value;
    reads_.clear();
    if (!done)
        throw System::makeException(SectionPlace, "obj table not defined", nullptr);
    return value;
}

void LuaInstance::setFieldNumber(const char* name, double value)
{
    if (rawObj())
        writeRaw(name, value, false);
    else {
        readyFieldBuffer(writes_);
        writes_.push_back({name, value, false});
    }
}

void LuaInstance::setFieldBoolean(const char* name, bool value)
{
    if (rawObj())
        writeRaw(name, value ? 1.0 : 0.0, true);
    else {
        readyFieldBuffer(writes_);
        writes_.push_back({name, value ? 1.0 : 0.0, true});
    }
}

bool LuaInstance::callObjFunction(int slot, const double* values, int count, int results)
{
    const Lua::Api& a = engine.api;
    if (!a.lua_checkstack(state, std::max(count, results) + 3))
        return false;
    a.lua_rawgeti(state, Lua::LUA_REGISTRYINDEX, slot);
    a.lua_pushvalue(state, objIndex_);
    if (values) {
        a.lua_pushnumber(state, count);
        for (int i = 0; i < count; ++i)
            a.lua_pushnumber(state, values[i]);
    }
    // Plain field accesses of a table without a metatable run no script code
    // and no host function, so no crash guard is needed; only running out of
    // memory can raise.
    if (a.lua_pcall(state, values ? count + 2 : 1, results, 0) != 0)
        reportScriptError(std::string());
    return true;
}

namespace {
// Whether two drawing states are the same numbers bit for bit (0 and -0 differ).
bool sameBits(const double* a, const double* b)
{
    uint64_t differ = 0;
    for (int i = 0; i < ScriptPluginInstance::DrawStateFieldCount; ++i)
        differ |= std::bit_cast<uint64_t>(a[i]) ^ std::bit_cast<uint64_t>(b[i]);
    return differ == 0;
}
} // namespace

int LuaInstance::setUpValues(double values[ObjectFieldCount], int& all)
{
    all = objectValues(values);
    int count = all;
    // The drawing state's fields close the list. Where they still hold what
    // the last run on this state read back (no script ran on the state since:
    // every other run clears the mark) and that is the same numbers bit for
    // bit, they are not written again. Only the run's first set-up may rely
    // on it: its script may change them afterwards.
    constexpr int DrawStateStart = ObjectFieldCount - DrawStateFieldCount;
    static_assert(DrawStateStart >= CommonFieldCount);
    const bool known = std::exchange(drawStateKnown_, false);
    if (known && all == ObjectFieldCount && sameBits(values + DrawStateStart, cache_->drawState.data()))
        count = DrawStateStart;
    return count;
}

void LuaInstance::setObjValues()
{
    VariableAccessSection section(*this);
    double values[ObjectFieldCount];
    int all = 0;
    const int count = setUpValues(values, all);
    if (rawObj() && cache_ && callObjFunction(cache_->slots.setter, values, count, 0))
        return;
    for (int i = 0; i < all; ++i)
        setFieldNumber(ObjectFields[i], values[i]);
    section.commit();
}

void LuaInstance::getObjValues()
{
    readBackNumbers_ = false;
    if (readBackOnBlock())
        return;
    VariableAccessSection section(*this);
    if (rawObj()) {
        getRenderVideoTarget();
        if (getEffect().mediaType != Effect::MediaType::Video)
            return;
        if (cache_ && callObjFunction(cache_->slots.getter, nullptr, 0, DrawStateFieldCount)) {
            const Lua::Api& a = engine.api;
            readBackNumbers_ = true;
            for (int i = 0; i < DrawStateFieldCount; ++i) {
                readBack_[size_t(i)] = a.lua_tonumber(state, i - DrawStateFieldCount);
                readBackNumbers_ = readBackNumbers_ && a.lua_type(state, i - DrawStateFieldCount) == Lua::LUA_TNUMBER;
            }
            setDrawState(readBack_.data());
            return;
        }
    } else {
        // The drawing state is read back in one protected call.
        readyFieldBuffer(reads_);
        if (effect && effect->mediaType == Effect::MediaType::Video)
            for (const char* name : DrawStateFields)
                reads_.push_back({name, 0, false});
        if (!callHost(Host::read, SectionPlace))
            throw System::makeException(SectionPlace, "obj table not defined", nullptr);
    }
    ScriptPluginInstance::getObjValues();
}

void LuaInstance::setScriptVariables()
{
    using Kind = Effect::EffectItemKind;
    std::string& prefix = scriptPrefix();
    prefix.clear();
    parameterGlobals.clear();
    parameterFields.clear();
    unknownParameters = false;
    VariableAccessSection section(*this);
    auto* owner = cachedCast<Effect::ScriptEffect>(effect);
    if (!owner)
        return; // nothing to write; setObjValues checks "obj" next
    // A Lua name: letters, digits and underscores, not beginning with a digit.
    const auto plainName = [](std::string_view n) {
        if (n.empty() || (n[0] >= '0' && n[0] <= '9'))
            return false;
        for (const char c : n)
            if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
        return true;
    };
    for (const Effect::ScriptEffect::Parameter& parameter : owner->parameters) {
        const std::string& name = parameter.name;
        const Effect::EffectItem& item = *parameter.item;
        const bool local = !name.empty() && name[0] == '@';
        if (!local && (item.kind == Kind::Number || item.kind == Kind::Check))
            parameterFields.push_back(name);
        // The piece "name=value;" ("name=nil;" for an empty value).
        auto add = [&](const std::string& luaName, const std::string& value) {
            // What the piece writes: a chunk-local, or a global of the name.
            const std::string_view declared =
                luaName.starts_with("local ") ? std::string_view() : std::string_view(luaName);
            if (!declared.empty()) {
                if (plainName(declared))
                    parameterGlobals.emplace_back(declared);
                else
                    unknownParameters = true;
            } else if (!plainName(std::string_view(luaName).substr(6))) {
                unknownParameters = true;
            }
            prefix += luaName;
            prefix += '=';
            prefix += value.empty() ? std::string("nil") : value;
            prefix += ';';
        };
        const std::string luaName = local ? name.substr(1) : name;
        switch (item.kind) {
        case Kind::Number: {
            const double value = itemAs<Effect::EffectItemNumber>(item).getValue(*itemObject);
            if (local)
                add(luaName, number(value));
            else
                setFieldNumber(name.c_str(), value);
            break;
        }
        case Kind::Check: {
            const bool value = itemAs<Effect::EffectItemCheck>(item).value;
            if (local)
                add(luaName, value ? "1" : "0");
            else
                setFieldBoolean(name.c_str(), value);
            break;
        }
        case Kind::String:
            add(luaName, luaStringLiteral(System::wideToUtf8(itemAs<Effect::EffectItemString>(item).text)));
            break;
        case Kind::ScriptString:
            add(luaName, System::wideToUtf8(itemAs<Effect::EffectItemString>(item).text));
            break;
        case Kind::ScriptString2:
            add(luaName, "{" + System::wideToUtf8(itemAs<Effect::EffectItemString>(item).text) + "}");
            break;
        case Kind::File:
            if (local)
                add(luaName, luaStringLiteral(System::wideToUtf8(itemAs<Effect::EffectItemFile>(item).path)));
            break;
        case Kind::Color:
        case Kind::ColorOrNone: {
            if (!local)
                break;
            const auto& color = itemAs<Effect::EffectItemColor>(item);
            if (item.kind == Kind::ColorOrNone && color.none)
                add(luaName, "nil");
            else
                add(luaName, number(color.r * 65536.0 + color.g * 256.0 + color.b));
            break;
        }
        case Kind::Select:
            if (local)
                add(luaName, number(itemAs<Effect::EffectItemSelect>(item).value));
            break;
        case Kind::Font:
            if (local) {
                const auto& font = itemAs<Effect::EffectItemSelect>(item);
                const bool known = font.list && font.list->labels.count(font.value);
                add(luaName, luaStringLiteral(known ? System::wideToUtf8(font.list->getLabel(font.value)) : ""));
            }
            break;
        case Kind::ScriptFigure:
            // The file's path while one is chosen, else the figure's name.
            if (local)
                add(luaName, luaStringLiteral(itemAs<Effect::EffectItemComboFile>(item).toString()));
            break;
        default:
            throw System::makeException("Plugin::LuaInstance::setScriptVariables", "not implement.", nullptr);
        }
    }
    if (!writes_.empty())
        section.commit(); // else setObjValues, next, checks "obj"
}

} // namespace Plugin
