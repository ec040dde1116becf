/*
 * Carries one script run's data between the render object and the script: numbers out to the
 * object table and back, the picture in and out, and the file names a script gives. objectValues
 * computes the numbers and setObjValues writes them field by field; getObjValues reads the drawing
 * fields back and setDrawState applies them to the render object. Both directions work by
 * position, so a name table and the code that indexes it have to change together. The run, field
 * and instance functions throw "not implement." here, so an engine has to override those it is
 * asked for.
 */
#include "effect/script_plugin.h"

#include "core/failure.h"
#include "core/text.h"
#include "effect/effect_base.h"
#include "effect/script_file_parser.h"
#include "media/image_buffer.h"
#include "media/pixel_shader.h"
#include "media/resource_buffer.h"
#include "project/model/object.h"
#include "project/model/scene.h"

#include <algorithm>

namespace Plugin {

namespace {
// Being noreturn lets the functions below that return a double or a pointer end without a return
// statement.
[[noreturn]] void throwNotImplemented(const char* place)
{
    throw System::makeException(place, "not implement.", nullptr);
}
} // namespace

// ---- ScriptPluginInstance ----

ScriptPluginInstance::ScriptPluginInstance() = default;
ScriptPluginInstance::~ScriptPluginInstance() = default;

void ScriptPluginInstance::executeEffect(const std::string&)
{
    throwNotImplemented("Plugin::ScriptPluginInstance::executeEffect");
}

double ScriptPluginInstance::executeMovement(const std::string&)
{
    throwNotImplemented("Plugin::ScriptPluginInstance::executeMovement");
}

void ScriptPluginInstance::setScriptVariables()
{
    throwNotImplemented("Plugin::ScriptPluginInstance::setScriptVariables");
}

double ScriptPluginInstance::getFieldNumber(const char*)
{
    throwNotImplemented("Plugin::ScriptPluginInstance::getFieldNumber");
}

void ScriptPluginInstance::setFieldNumber(const char*, double)
{
    throwNotImplemented("Plugin::ScriptPluginInstance::setFieldNumber");
}

void ScriptPluginInstance::setFieldBoolean(const char*, bool)
{
    throwNotImplemented("Plugin::ScriptPluginInstance::setFieldBoolean");
}

// Entry i names values[i] of objectValues. The first 12, up to "layer", are the common ones, so a
// new common field has to go before "x" and shift the indexes after it.
const char* const ScriptPluginInstance::ObjectFields[ObjectFieldCount] = {
    "w", "h", "index", "num", "frame", "time", "totalframe", "totaltime", "framerate", "screen_w", "screen_h", "layer",
    "x", "y", "z", "ox", "oy", "oz", "rx", "ry", "rz", "cx", "cy", "cz", "zoom", "aspect", "alpha"};

// setDrawState reads by this order. "x", "y" and "z" are missing because they only go out: they
// are derived from the output view and are not read back.
const char* const ScriptPluginInstance::DrawStateFields[DrawStateFieldCount] = {
    "ox", "oy", "oz", "rx", "ry", "rz", "cx", "cy", "cz", "zoom", "aspect", "alpha"};

int ScriptPluginInstance::objectValues(double values[ObjectFieldCount])
{
    Render::RenderObject& r = getRenderVideoTarget();
    values[0] = objectBuffer ? objectBuffer->getWidth() : 0;
    values[1] = objectBuffer ? objectBuffer->getHeight() : 0;
    values[2] = r.index;
    values[3] = r.num;
    const Edit::Object* object = r.object.get();
    const int start = object ? object->start : 0;
    const int end = object ? object->end : 0;
    // Kept as doubles so that the divisions below keep their fractions; without a scene the rate
    // is 30 frames a second.
    const double rate = r.scene ? r.scene->videoRate : 30;
    const double scale = r.scene ? r.scene->videoScale : 1;
    // The end frame belongs to the object, hence the + 1: start 10, end 39 and no offset give 30
    // frames.
    const int totalFrame = end - start - r.frameOffset + 1;
    values[4] = double(r.frame) - start - r.frameOffset;
    // Seconds since the object's start: 15 frames in at rate 30 and scale 1 give 0.5.
    values[5] = (r.time - start - r.frameOffset) * scale / rate;
    values[6] = totalFrame;
    values[7] = scale * totalFrame / rate;
    values[8] = rate / scale;
    values[9] = r.scene ? r.scene->width : 0;
    values[10] = r.scene ? r.scene->height : 0;
    // Layers count from 1 in scripts, so a missing object also reads as layer 1.
    values[11] = (object ? object->layer : 0) + 1;
    // The entries from 12 on stay unset for other media, so a caller may use only as many values
    // as the returned count.
    if (getEffect().mediaType != Effect::MediaType::Video)
        return CommonFieldCount;
    // The output's own position, and the offsets the filters added to it.
    const Render::RenderObject::DrawState view = r.getOutputView();
    const Render::RenderObject::DrawState& s = r.drawState;
    values[12] = view.x - s.x;
    values[13] = view.y - s.y;
    values[14] = view.z - s.z;
    values[15] = s.x;
    values[16] = s.y;
    values[17] = s.z;
    values[18] = s.rx;
    values[19] = s.ry;
    values[20] = s.rz;
    values[21] = s.cx;
    values[22] = s.cy;
    values[23] = s.cz;
    // The three scales go out as one zoom, the largest, and an aspect that tells sx from sy.
    values[24] = std::max({s.sx, s.sy, s.sz});
    double aspect = 0;
    if (s.sx > 0 || s.sy > 0)
        aspect = s.sx < s.sy ? 1.0 - double(s.sx) / s.sy : double(s.sy) / s.sx - 1.0;
    // Positive when narrower than high, negative when wider: sx 0.5 and sy 1 give 0.5, sx 1 and sy
    // 0.5 give -0.5. With both scales at 0 it stays 0, which avoids a division by zero.
    values[25] = aspect;
    values[26] = s.alpha;
    return ObjectFieldCount;
}

void ScriptPluginInstance::setObjValues()
{
    double values[ObjectFieldCount];
    const int count = objectValues(values);
    for (int i = 0; i < count; ++i)
        setFieldNumber(ObjectFields[i], values[i]);
}

// Reverses the zoom and aspect made by objectValues. Zoom has to be applied before aspect, since
// the aspect step takes its size from the scales already zoomed.
void ScriptPluginInstance::setDrawState(const double values[DrawStateFieldCount])
{
    Render::RenderObject::DrawState& s = getRenderVideoTarget().drawState;
    auto read = [&](int field) { return static_cast<float>(values[field]); };
    s.x = read(0);
    s.y = read(1);
    s.z = read(2);
    s.rx = read(3);
    s.ry = read(4);
    s.rz = read(5);
    s.cx = read(6);
    s.cy = read(7);
    s.cz = read(8);
    const float zoom = read(9);
    const float largest = std::max({s.sx, s.sy, s.sz});
    // With no positive scale there is no ratio to keep, so zoom goes straight into sx and sy.
    if (largest <= 0) {
        s.sx = zoom;
        s.sy = zoom;
    } else {
        // Scales all three alike: 0.5, 1, 1 with zoom 2 gives k = 2 and 1, 2, 2.
        const float k = zoom / largest;
        s.sx *= k;
        s.sy *= k;
        s.sz *= k;
    }
    const float aspect = read(10);
    // The larger of sx and sy keeps its size and aspect shrinks the other: m = 2 with aspect 0.5
    // gives sx 1 and sy 2, with -0.5 sx 2 and sy 1. sz takes no part.
    const float m = std::max(s.sx, s.sy);
    if (aspect < 0) {
        s.sx = m;
        s.sy = m * (1 + aspect);
    } else {
        s.sx = m * (1 - aspect);
        s.sy = m;
    }
    s.alpha = read(11);
}

void ScriptPluginInstance::getObjValues()
{
    // Called for its check alone: a movement run throws here before a field is read.
    getRenderVideoTarget();
    if (getEffect().mediaType != Effect::MediaType::Video)
        return;
    // All fields are read before one is applied, so a read that throws leaves the drawing state as
    // it was.
    double values[DrawStateFieldCount];
    for (int i = 0; i < DrawStateFieldCount; ++i)
        values[i] = getFieldNumber(DrawStateFields[i]);
    setDrawState(values);
}

void ScriptPluginInstance::setObjectBuffer(std::unique_ptr<Media::ResourceBuffer>& picture)
{
    objectBuffer = std::move(picture);
}

// Ownership passes to the caller and objectBuffer is null afterwards, so "w" and "h" would then
// come out as 0.
void ScriptPluginInstance::takeObjectBuffer(std::unique_ptr<Media::ResourceBuffer>& picture)
{
    picture = std::move(objectBuffer);
}

Render::RenderObject& ScriptPluginInstance::getRenderVideoTarget() const
{
    if (!renderTarget)
        throw System::makeException("Plugin::ScriptPluginInstance::getRenderVideoTarget", "not effect script.", nullptr);
    return *renderTarget;
}

Effect::EffectBase& ScriptPluginInstance::getEffect() const
{
    if (!effect)
        throw System::makeException("Plugin::ScriptPluginInstance::getEffect", "not effect script.", nullptr);
    return *effect;
}

std::wstring ScriptPluginInstance::resolveScriptPath(const std::string& name) const
{
    std::wstring path = System::utf8ToWide(name);
    // A leading separator of either kind names a path from the root; the
    // file layer reads "\" as "/".
    if (path.starts_with(L"/") || path.starts_with(L"\\"))
        return path;
    // The folder "/scripts" and the name "a.png" give "/scripts/a.png".
    return (script ? script->folder : std::wstring()) + L"/" + path;
}

// ---- ScriptPlugin ----

ScriptPlugin::ScriptPlugin(std::wstring displayName, std::string key, std::wstring moduleFileName)
    : displayName(std::move(displayName)), key(std::move(key)), moduleFileName(std::move(moduleFileName))
{
}

ScriptPlugin::~ScriptPlugin() = default;

std::unique_ptr<ScriptPluginInstance> ScriptPlugin::createMovementInstance(const Effect::ScriptMovement&,
                                                                           const Effect::EffectItemNumber&,
                                                                           const Render::SectionPosition&,
                                                                           const Render::RenderObject&)
{
    throwNotImplemented("Plugin::ScriptPlugin::createMovementInstance");
}

std::unique_ptr<ScriptPluginInstance> ScriptPlugin::createEffectInstance(Effect::EffectBase&, Render::RenderObject&)
{
    throwNotImplemented("Plugin::ScriptPlugin::createEffectInstance");
}

} // namespace Plugin
