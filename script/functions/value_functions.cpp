// What a script reads of its object and others (getvalue, getpoint,
// getoption), how it changes the object's drawing (setoption), and filters it
// runs on its image (effect).
#include "core/failure.h"
#include "core/text.h"
#include "effect/effect_item_number.h"
#include "effect/effect_service.h"
#include "effect/movement.h"
#include "effects/objects/script_effect.h"
#include "effects/objects/script_trust.h"
#include "media/resource_buffer.h"
#include "media/state_list.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/control_view.h"
#include "render/render_object.h"
#include "render/resource_cache.h"
#include "script/functions/function_bodies.h"
#include "script/functions/pixel_access.h"
#include "script/functions/script_keywords.h"
#include "script/lua_instance.h"
#include "script/script_functions.h"

#include <algorithm>
#include <cstdlib>

namespace Plugin::ScriptFunctions {

using namespace ScriptCall;

namespace {

// Each call goes through the function table of the running instance's engine, as the host isn't
// linked to one.
const Lua::Api& lua()
{
    return LuaInstance::api();
}

// Frames per second as a real quotient: 30000 / 1001 gives 29.97, where integer division would
// give 29. Without a scene it falls back to 30, so the divisions by this rate elsewhere still have
// a value to work with.
double frameRate(const Render::RenderObject& r)
{
    return r.scene ? double(r.scene->videoRate) / r.scene->videoScale : 30.0;
}

// An object counts as a source of its own picture when its first effect is an input. The empty
// test has to come first, as front() on an empty list is undefined.
bool isMediaSource(const Edit::Object& object)
{
    return !object.effects.empty() && object.effects.front()->effectType == Effect::EffectType::Input;
}

// A decimal number that strtod reads whole (spaces around it allowed).
bool isNumericText(const std::string& text)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtod skips leading space by itself but stops at trailing space, so the loop below steps
    // over that. "12 " ends on the terminator and passes, while "12 x" stops at the x and fails.
    std::strtod(text.c_str(), &end);
    while (end && *end == ' ')
        ++end;
    return end != text.c_str() && end && *end == 0;
}

// "layer" [spaces] number [spaces] ["." property]: makes the object of that
// layer at the frame the evaluation object. Returns the property text.
std::string evaluateLayer(Render::RenderObject& r, const std::string& target)
{
    // The search starts after the five letters of "layer". For "layer 2.x" the dot is at 7, so the
    // property is "x" and the number text is " 2"; without a dot the property is empty and the
    // rest is the number.
    const size_t dot = target.find('.', 5);
    const std::string property = dot == std::string::npos ? std::string() : target.substr(dot + 1);
    std::string digits;
    for (char c : target.substr(5, dot == std::string::npos ? std::string::npos : dot - 5))
        if (c != ' ')
            digits += c;
    // Spaces were dropped above, so the number must be the whole of what is left. A bad number is
    // only logged: the caller then reads the property from the object it already had.
    char* end = nullptr;
    const long layer = digits.empty() ? 0 : std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != 0) {
        logScript("invalid layer parameter");
        return property;
    }
    // The upper bound keeps the cast to int below from cutting off a large value. Scripts count
    // layers from 1 and findObject() from 0, so "layer2" looks up 1.
    if (!r.scene || layer < 1 || layer > INT32_MAX)
        return property;
    const std::shared_ptr<Edit::Object>& found =
        r.scene->findObject(static_cast<int>(layer - 1), r.frame, Effect::MediaType::Video);
    // If the layer holds the evaluation object itself, r is left alone and keeps its current
    // drawing state. An object that doesn't begin with an input isn't taken either.
    if (found && isMediaSource(*found) && found != r.object) {
        // The other object as its own output places it: a drawing state of its own.
        Render::RenderObject::DrawState fresh;
        // Only the target carries over. Position, scale and the rest start from their defaults, so
        // nothing the running script set on its own object leaks into the other one's values.
        fresh.target = r.drawState.target;
        r.drawState = fresh;
        // A new list is put in place and the old one is left unmodified, since the caller's r is a
        // copy that may share the list with the object being drawn.
        r.objectList = std::make_shared<Render::ObjectList>(Render::ObjectList{found});
        r.resetObject(found);
    }
    return property;
}

} // namespace

// getvalue(target [, time [, section]]).
int getvalue(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    // A copy, not a reference: evaluateLayer(), resetObject() and setTime() below change the
    // object and the time, and the running draw must not see that.
    Render::RenderObject r = run.getRenderVideoTarget();
    size_t length = 0;
    const char* text = checkString(L, 1, &length);
    const std::string target(text, length);
    if (target == "scenechange") {
        lua().lua_pushnumber(L, run.sceneChangeProgress);
        return 1;
    }
    const Effect::EffectItemNumber* item = nullptr;
    // A track can be named by a number or by text that reads as one. When an item is found, both
    // object switches below are skipped, so it's evaluated on the script's own object.
    if (lua().lua_type(L, 1) == Lua::LUA_TNUMBER || isNumericText(target))
        item = getTrackItemByName(run, target);
    std::string property = target;
    if (!item && target.starts_with("layer"))
        property = evaluateLayer(r, target);
    // An object that isn't itself a source has no placement of its own to report, so the first
    // object of the list is read in its place. After a successful layer switch the object is a
    // source and this doesn't apply.
    if (!item && r.object && !isMediaSource(*r.object) && r.objectList && !r.objectList->empty())
        r.resetObject(r.objectList->front());
    const int first = r.object ? r.object->start : 0;
    const int last = r.object ? r.object->end : 0;
    const int count = lua().lua_gettop(L);
    if (count >= 2) {
        // Seconds become an absolute scene frame. With a start of 100 at 30 frames per second, 0.5
        // gives 115.
        double frame = checkNumber(L, 2) * frameRate(r) + first;
        if (count >= 3) {
            // Shifts the origin to a section boundary; midPoints holds offsets from the object's
            // start. With start 100, end 199 and midPoints {30, 60}, a time of 0.5 gives 145 for
            // section 1, 175 for section 2, and 214 for section 3 or any negative one, which count
            // from the end. Section 0 stays at 115.
            const Lua::lua_Integer s = checkInteger(L, 3);
            if (s < 0) {
                frame += last - first;
            } else if (s > 0) {
                const std::vector<int>& points = r.object ? r.object->midPoints : std::vector<int>{};
                frame += size_t(s) <= points.size() ? points[size_t(s) - 1] : last - first;
            }
        }
        r.setTime(frame);
    }
    // Has to come after setTime(), so that a track read with a time argument gives its value at
    // that time.
    if (item) {
        lua().lua_pushnumber(L, static_cast<float>(item->getValue(r)));
        return 1;
    }
    // Counted from the start of the object chosen above, which for a layer target is the other
    // object's: frame 145 with a start of 100 at 30 frames per second gives 1.5.
    if (property == "time") {
        lua().lua_pushnumber(L, (r.time - first) / frameRate(r));
        return 1;
    }
    // Stays at the default drawing state unless the object is a source; only then is the output
    // view worked out, at the time set above.
    Render::RenderObject::DrawState view;
    if (r.object && isMediaSource(*r.object))
        view = r.getOutputView();
    // Zoom is the largest axis scale in percent: scales 0.5, 2 and 1 give 200. Aspect is signed by
    // the narrower side: sx 1 and sy 2 give 0.5, sx 2 and sy 1 give -0.5. With both scales at or
    // below zero it is 0, and that test also guarantees that the divisor in the two other cases is
    // positive.
    double value = 0;
    if (property == "x")
        value = view.x;
    else if (property == "y")
        value = view.y;
    else if (property == "z")
        value = view.z;
    else if (property == "rx")
        value = view.rx;
    else if (property == "ry")
        value = view.ry;
    else if (property == "rz")
        value = view.rz;
    else if (property == "alpha")
        value = view.alpha;
    else if (property == "zoom")
        value = 100.0 * std::max({view.sx, view.sy, view.sz});
    else if (property == "aspect")
        value = view.sx <= 0 && view.sy <= 0 ? 0.0
                : view.sx < view.sy          ? 1.0 - double(view.sx) / view.sy
                                             : double(view.sy) / view.sx - 1.0;
    else
        fail("invalid get value target=%s", property.c_str());
    lua().lua_pushnumber(L, value);
    return 1;
}

namespace {

// Gate for getpoint(): it dereferences itemObject right after this call, so all three pointers are
// tested here. An instance bound to an effect has no movement and ends in the exception.
const Effect::EffectItemNumber& movementItem(const LuaInstance& run)
{
    if (!run.movement || !run.trackItem || !run.itemObject)
        throw System::makeException("Plugin::ScriptPluginInstance::getMovement", "not movement script.", nullptr);
    return *run.trackItem;
}

// An index outside the values sticks to the nearest end: with three values, 7 reads the last and
// -1 the first.
void pushItemValue(Lua::lua_State* L, const Effect::EffectItemNumber& item, Lua::lua_Integer index)
{
    // Must precede the clamp, whose upper bound would be -1 for an empty list; std::clamp is
    // undefined when the upper bound lies below the lower one.
    if (item.values.empty())
        throw System::makeException("Effect::EffectItemNumber::clampValueIndex", "item value index out of range.",
                                    nullptr);
    const Lua::lua_Integer clamped = std::clamp<Lua::lua_Integer>(index, 0, Lua::lua_Integer(item.values.size()) - 1);
    lua().lua_pushnumber(L, item.getIndexValue(static_cast<int>(clamped)));
}

// Seconds from the object's first frame.
double secondsOf(const Render::RenderObject& r, double frame)
{
    // The start counts as 0 without an object. A frame before the start gives negative seconds.
    return (frame - (r.object ? r.object->start : 0)) / frameRate(r);
}

} // namespace

// getpoint(index [, link offset [, count]]) or getpoint(keyword [, option]).
int getpoint(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    const Effect::EffectItemNumber& item = movementItem(run);
    const Render::RenderObject& r = *run.itemObject;
    const int count = lua().lua_gettop(L);
    if (lua().lua_type(L, 1) == Lua::LUA_TNUMBER) {
        const Lua::lua_Integer index = checkInteger(L, 1);
        if (count < 2) {
            pushItemValue(L, item, index);
            return 1;
        }
        // Linked items form a ring. The offset counts from this item's own place in the group, and
        // n values are returned from there on, each taken at the same index.
        const Lua::lua_Integer offset = checkInteger(L, 2);
        const Lua::lua_Integer n = count >= 3 ? checkInteger(L, 3) : 1;
        // Asking for no values is not an error: the script simply gets none.
        if (n < 1)
            return 0;
        // Lua gives a C function a limited number of stack slots, so the count is checked before
        // the loop pushes n values.
        checkResults(L, n);
        const Effect::EffectItemNumber::Group* group = item.group;
        const Lua::lua_Integer size = group && !group->empty() ? Lua::lua_Integer(group->size()) : 1;
        Lua::lua_Integer own = 0;
        if (group)
            own = std::find(group->begin(), group->end(), &item) - group->begin();
        // Reduced first: an offset near the integer limits cannot overflow the sum.
        const Lua::lua_Integer start = (own + offset % size + size) % size;
        // Wraps round and may repeat: from place 2 in a group of 3, four values come from places
        // 2, 0, 1, 2.
        for (Lua::lua_Integer j = 0; j < n; ++j) {
            const Lua::lua_Integer at = (start + j) % size;
            const Effect::EffectItemNumber* member = group ? (*group)[size_t(at)] : &item;
            // A member that moves differently, by movement or by flags, isn't read; this item's
            // own value fills its position, so the script still gets n results.
            if (member->movement != item.movement || member->flags != item.flags)
                member = &item;
            pushItemValue(L, *member, index);
        }
        return static_cast<int>(n);
    }
    const std::string key = checkString(L, 1);
    const Edit::Object* object = r.object.get();
    const int first = object ? object->start : 0;
    const int last = object ? object->end : 0;
    if (key == "index") {
        lua().lua_pushnumber(L, item.getSectionPosition(r, r.time));
        return 1;
    }
    if (key == "num") {
        lua().lua_pushinteger(L, static_cast<Lua::lua_Integer>(item.values.size()));
        return 1;
    }
    // Only the first parameter is handed out, and an item without parameters is an error, not a
    // zero.
    if (key == "param") {
        const std::vector<double>& params = item.getMovementParams();
        if (params.empty())
            fail("no set param");
        lua().lua_pushnumber(L, params.front());
        return 1;
    }
    if (key == "accelerate" || key == "decelerate") {
        // Bit 1 of the flags is acceleration and bit 2 deceleration, so a value of 3 answers true
        // to both.
        lua().lua_pushboolean(L, (item.flags & (key == "accelerate" ? 1 : 2)) != 0);
        return 1;
    }
    if (key == "time") {
        if (count < 2) {
            lua().lua_pushnumber(L, secondsOf(r, r.time));
            return 1;
        }
        // Gives the time of a value point. With start 100, end 199, midPoints {30, 60} and four
        // values at 30 frames per second, points 0 to 3 lie at frames 100, 130, 160 and 199, that
        // is 0, 1, 2 and 3.3 seconds.
        const Lua::lua_Integer s = checkInteger(L, 2);
        const std::vector<int> points = object ? object->midPoints : std::vector<int>{};
        int frame = first;
        // The last value belongs to the object's last frame. The test for s > 0 keeps point 0 at
        // the start when the item has a single value. A point with neither a midpoint nor the last
        // place lands one frame past the end.
        if (s >= Lua::lua_Integer(item.values.size()) - 1 && s > 0)
            frame = last;
        else if (s > 0)
            frame = size_t(s) <= points.size() ? first + points[size_t(s) - 1] : last + 1;
        lua().lua_pushnumber(L, secondsOf(r, frame));
        return 1;
    }
    if (key == "timecontrol") {
        if (!run.targetSection)
            throw System::makeException("Plugin::ScriptPluginInstance::getTargetSection", "not movement script.",
                                        nullptr);
        const Render::SectionPosition& section = *run.targetSection;
        // The progress within the section is sent through the item's curve and then used as a
        // share of the whole object. The length is at least 1 here, so an empty section doesn't
        // divide by zero.
        const double p = item.applyCurve(section.sectionTime / std::max(section.sectionLength, 1));
        const std::string option = count >= 2 ? checkString(L, 2) : "";
        // With p at 0.5, start 100 and end 199, "index" looks up the section position at frame
        // 149.5, and "time" gives 49.5 frames, or 1.65 seconds at 30 frames per second.
        if (option == "index")
            lua().lua_pushnumber(L, item.getSectionPosition(r, first + (last - first) * p));
        else if (option == "time")
            lua().lua_pushnumber(L, p * (last - first) / frameRate(r));
        else
            fail("invalid get point timecontrol option=%s", option.c_str());
        return 1;
    }
    if (key == "framerate") {
        lua().lua_pushnumber(L, frameRate(r));
        return 1;
    }
    // Two results: the place in the group and its size. An item without a group reports 0 and 1,
    // as if it were alone in one.
    if (key == "link") {
        const Effect::EffectItemNumber::Group* group = item.group;
        Lua::lua_Integer own = 0, size = 1;
        if (group && !group->empty()) {
            own = std::find(group->begin(), group->end(), &item) - group->begin();
            size = Lua::lua_Integer(group->size());
        }
        lua().lua_pushinteger(L, own);
        lua().lua_pushinteger(L, size);
        return 2;
    }
    // fail() doesn't come back, which is why no return follows.
    fail("invalid get point target=%s", key.c_str());
}

namespace {

// The effect reached by walking n effects from the running one in the
// object's chain; null past either end.
const Effect::EffectBase* walkChain(const Render::RenderObject& r, const Effect::EffectBase& from, Lua::lua_Integer n,
                                    bool enabledOnly)
{
    if (!r.object)
        return nullptr;
    const auto& effects = r.object->effects;
    // Matched by address, since one object can carry several effects of the same kind.
    auto at = std::find_if(effects.begin(), effects.end(), [&](const auto& e) { return e.get() == &from; });
    if (at == effects.end())
        return nullptr;
    Lua::lua_Integer i = at - effects.begin();
    const Lua::lua_Integer step = n < 0 ? -1 : 1;
    for (Lua::lua_Integer left = n < 0 ? -n : n; left > 0;) {
        i += step;
        if (i < 0 || i >= Lua::lua_Integer(effects.size()))
            return nullptr;
        // A skipped effect still moves i but doesn't use up a step, so the loop ends either by
        // counting down or by leaving the chain.
        if (!enabledOnly || !effects[size_t(i)]->disable)
            --left;
    }
    return effects[size_t(i)].get();
}

// Shared by the reading and writing of "camera_param", so both end in the same error when no
// camera control is at work.
Render::ControlView& cameraOf(Render::RenderObject& r)
{
    if (!r.drawState.cameraControl)
        fail("no camera control");
    return *r.drawState.cameraControl;
}

} // namespace

// getoption(name [, arguments]).
int getoption(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    const std::string name = checkString(L, 1);
    const Lua::Api& api = lua();
    // Answered before the render target is fetched: a movement is bound without one, and
    // itemObject takes its place. Sections are one more than midpoints, so two midpoints give 3,
    // and 1 is the answer without an object.
    if (name == "section_num") {
        const Render::RenderObject* r = run.renderTarget ? run.renderTarget : run.itemObject;
        api.lua_pushinteger(L, r && r->object ? Lua::lua_Integer(r->object->midPoints.size()) + 1 : 1);
        return 1;
    }
    Render::RenderObject& r = run.getRenderVideoTarget();
    if (name == "track_mode") {
        const std::string track = checkString(L, 2);
        const Effect::EffectItemNumber* item = getTrackItemByName(run, track);
        if (!item)
            fail("invalid track name=%s", track.c_str());
        // The result changes type: the integer 0 for a track that doesn't move, else the
        // movement's name as UTF-8 text. Lua copies the string, so the temporary may end with the
        // statement.
        if (!item->movement || std::wstring_view(item->movement->name) == L"移動無し")
            api.lua_pushinteger(L, 0);
        else
            api.lua_pushstring(L, System::wideToUtf8(item->movement->name).c_str());
        return 1;
    }
    if (name == "multi_object") {
        api.lua_pushboolean(L, r.num != 1);
        return 1;
    }
    if (name == "camera_mode") {
        api.lua_pushboolean(L, r.drawState.cameraControl != nullptr);
        return 1;
    }
    if (name == "camera_param") {
        // The up vector changes sign on the way out, and setoption() changes it back. A table read
        // here and passed back unchanged therefore leaves the camera as it was; the two places
        // must be edited together.
        const Edit::CameraState& c = cameraOf(r).camera;
        api.lua_createtable(L, 0, 11);
        const std::pair<const char*, float> fields[] = {
            {"x", c.position.x}, {"y", c.position.y}, {"z", c.position.z}, {"tx", c.target.x}, {"ty", c.target.y},
            {"tz", c.target.z},  {"rz", c.tilt},      {"d", c.focalDistance}, {"ux", -c.up.x},   {"uy", -c.up.y},
            {"uz", -c.up.z},
        };
        // lua_setfield takes the value off the top, so the table is at -2 on each round and is
        // left on top as the result.
        for (const auto& [key, value] : fields) {
            api.lua_pushnumber(L, value);
            api.lua_setfield(L, -2, key);
        }
        return 1;
    }
    if (name == "gui") {
        api.lua_pushboolean(L, r.anchors != nullptr);
        return 1;
    }
    if (name == "script_name") {
        const int count = api.lua_gettop(L);
        // Without a second argument the offset is 0, which means the running effect itself.
        const Lua::lua_Integer n = count >= 2 ? checkInteger(L, 2) : 0;
        const bool enabledOnly = count >= 3 && api.lua_toboolean(L, 3);
        const Effect::EffectBase* reached = walkChain(r, run.getEffect(), n, enabledOnly);
        // Stays empty when the walk leaves the chain or reaches something other than a script
        // filter, so the script gets a string in either case.
        std::string text;
        if (reached && reached->effectType == Effect::EffectType::Filter &&
            dynamic_cast<const Effect::ScriptEffect*>(reached))
            text = System::wideToUtf8(reached->name);
        api.lua_pushstring(L, text.c_str());
        return 1;
    }
    fail("invalid get option name=%s", name.c_str());
}

// setoption(name, value [, arguments]).
int setoption(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    const std::string name = checkString(L, 1);
    const Lua::Api& api = lua();
    // Accepted without effect, so scripts that set them run on with no log entry.
    if (name == "antialias" || name == "shadow")
        return 0;
    if (name == "draw_state") {
        // Lua's own truth applies: 0 counts as true, and only false, nil or a missing argument
        // clears the flag.
        run.drawn = api.lua_toboolean(L, 2) != 0;
        return 0;
    }
    Render::RenderObject& r = run.getRenderVideoTarget();
    Render::RenderObject::DrawState& s = r.drawState;
    if (name == "focus_mode") {
        // This can only switch the flag on; another value leaves it as it is.
        if (std::string_view(checkString(L, 2)) == "fixed_size")
            r.focusFixedSize = true;
        return 0;
    }
    if (name == "drawtarget" || name == "dst") {
        const std::string_view kind = ScriptKeywords::bufferName(checkString(L, 2));
        if (kind == "tempbuffer") {
            // With a width and height the buffer is fetched at that size and cleared to
            // transparent, so the script starts on an empty picture. Without both, the existing
            // buffer is looked up and its content kept, which lets a script go on drawing where it
            // stopped.
            if (api.lua_gettop(L) >= 4) {
                const int width = checkInt(L, 3);
                const int height = checkInt(L, 4);
                run.drawTarget = r.resourceCache ? r.resourceCache->getOrCreate("tempbuffer", width, height) : nullptr;
                if (run.drawTarget && !run.drawTarget->empty()) {
                    const float clear[4] = {0, 0, 0, 0};
                    run.drawTarget->clearRenderTargetView(clear);
                }
            } else {
                run.drawTarget = r.resourceCache ? r.resourceCache->findBuffer("tempbuffer") : nullptr;
            }
        } else if (kind == "framebuffer") {
            // An empty drawTarget is the state for drawing to the frame.
            run.drawTarget.reset();
        } else {
            fail("invalid drawtarget type=%s", checkString(L, 2));
        }
        return 0;
    }
    if (name == "sampler") {
        const std::string_view kind = checkString(L, 2);
        // The numbers are places in the published sampler list and must follow its order. An
        // unknown kind, or no list, clears the sampler instead of failing.
        const int entry = kind == "clip" ? 0 : kind == "clamp" ? 1 : kind == "loop" ? 2 : -1;
        Shader::SamplerStateList* samplers = Shader::SamplerStateList::published();
        s.samplerState = entry >= 0 && samplers ? samplers->get(static_cast<uint32_t>(entry)) : nullptr;
        return 0;
    }
    if (name == "blend") {
        if (api.lua_type(L, 2) == Lua::LUA_TNUMBER) {
            // Clamped while still a wide integer, so a huge number can't wrap in the cast: 30
            // becomes 23 and -1 becomes 0.
            s.blendMode = static_cast<int>(std::clamp<Lua::lua_Integer>(checkInteger(L, 2), 0, 23));
        } else {
            const char* kind = checkString(L, 2);
            const int mode = ScriptKeywords::blendMode(kind);
            // Tested before the state is touched, so a bad name leaves the former blend mode in
            // place.
            if (mode < 0)
                fail("invalid blend type=%s", kind);
            s.blendMode = mode;
        }
        return 0;
    }
    if (name == "culling") {
        s.culling = checkInteger(L, 2) != 0;
        return 0;
    }
    if (name == "billboard") {
        s.billboard = checkInt(L, 2);
        return 0;
    }
    if (name == "camera_param") {
        Edit::CameraState& c = cameraOf(r).camera;
        // Each read pops what it pushed, so the stack keeps its height. A missing key reads as
        // nil, which converts to 0: a table holding only "x" zeroes the other ten fields. To
        // change one field, a script should start from the table getoption() gives.
        auto field = [&](const char* key) {
            api.lua_getfield(L, 2, key);
            const float value = static_cast<float>(api.lua_tonumber(L, -1));
            api.pop(L, 1);
            return value;
        };
        // Must come before the first use of field(), as indexing a value that isn't a table raises
        // an error inside Lua.
        if (api.lua_type(L, 2) != Lua::LUA_TTABLE)
            fail("bad argument #2 to 'setoption' (table expected)");
        c.position.x = field("x");
        c.position.y = field("y");
        c.position.z = field("z");
        c.target.x = field("tx");
        c.target.y = field("ty");
        c.target.z = field("tz");
        c.tilt = field("rz");
        c.focalDistance = field("d");
        c.up.x = -field("ux");
        c.up.y = -field("uy");
        c.up.z = -field("uz");
        return 0;
    }
    logScript("invalid set option name=%s", name.c_str());
    return 0;
}

// effect() runs the filters after this one; effect(name, parameter, value, ...)
// runs a new instance of the named filter.
int effect(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    Render::RenderObject& r = run.getRenderVideoTarget();
    // Without a picture, or with one of no area, nothing is run or reported, even for a name that
    // doesn't exist.
    if (!run.objectBuffer || run.objectBuffer->getWidth() == 0 || run.objectBuffer->getHeight() == 0)
        return 0;
    const Lua::Api& api = lua();
    const int count = api.lua_gettop(L);
    if (count < 1) {
        run.getObjValues();
        Effect::EffectBase& self = run.getEffect();
        // The running effect is passed as the point in the chain to go on from. The picture is
        // moved out, so the instance holds none of its own until the result is assigned.
        run.objectBuffer = r.applyFilterEffectsWithoutAnchor(std::move(run.objectBuffer), &self, &r);
        dropReadback(run); // the filters may have written the picture in place
        return 0;
    }
    const std::string name = checkString(L, 1);
    const std::wstring wideName = System::utf8ToWide(name);
    Effect::EffectService* service = Effect::EffectService::Get();
    std::shared_ptr<Effect::EffectBase> filter = service ? service->createEffect(wideName.c_str()) : nullptr;
    // Only filters that work on video can take the picture. A missing service, an unknown name and
    // a wrong kind end alike: a log entry, and the picture stays as it was.
    if (!filter || filter->effectType != Effect::EffectType::Filter ||
        (filter->mediaType != Effect::MediaType::Video && filter->mediaType != Effect::MediaType::VideoAudio)) {
        logScript("invalid filter effect. effect=%s", name.c_str());
        return 0;
    }
    const Effect::EffectBase& caller = run.getEffect();
    // i stands on the value and i - 1 on its name, starting at arguments 3 and 2. A last name
    // without a value is never reached, so it is ignored.
    for (int i = 3; i <= count; i += 2) {
        const std::string parameter = checkString(L, i - 1);
        const std::string value = checkString(L, i);
        const bool number = api.lua_type(L, i) == Lua::LUA_TNUMBER;
        const std::wstring wideParameter = System::utf8ToWide(parameter);
        // An exact item name wins; findItem() is asked only when there is none. Which of the two
        // matched also decides below how the text is converted.
        auto exact = std::find_if(filter->items.begin(), filter->items.end(),
                                  [&](const Effect::EffectItem* item) { return item->name == wideParameter; });
        Effect::EffectItem* item = exact != filter->items.end() ? *exact : Effect::EffectBase::findItem(*filter, wideParameter);
        if (!item) {
            // One unknown parameter doesn't stop the call: the pairs after it are still set and
            // the filter still runs.
            logScript("invalid filter effect param. effect=%s param=%s", name.c_str(), parameter.c_str());
            continue;
        }
        if (exact == filter->items.end())
            item->fromTsoString(value, wideParameter, filter->name, number);
        else if (number)
            item->fromScriptString(value);
        else
            item->fromString(value);
        // The value may be one the caller's file brought: code it becomes runs as that file's.
        Effect::ScriptTrust::forward(caller, *item);
    }
    run.getObjValues();
    // The filter runs only after every pair has been applied, on the live render object, so
    // changes it makes there remain.
    run.objectBuffer = filter->filterVideo(r, std::move(run.objectBuffer));
    dropReadback(run); // the filter may have written the picture in place
    return 0;
}

} // namespace Plugin::ScriptFunctions
