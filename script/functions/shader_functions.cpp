// obj.pixelshader and obj.computeshader: the script's own shaders over the
// pictures it names, with a constant table of numbers.
#include "core/failure.h"
#include "effects/objects/script_effect.h"
#include "media/pixel_shader.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/state_list.h"
#include "platform/gpu/gpu.h"
#include "render/render_object.h"
#include "render/resource_cache.h"
#include "script/functions/function_bodies.h"
#include "script/functions/pixel_access.h"
#include "script/functions/script_keywords.h"
#include "script/functions/shader_buffer.h"
#include "script/lua_instance.h"
#include "script/run_budget.h"
#include "script/script_functions.h"

#include <algorithm>

namespace Plugin {

using namespace ScriptCall;

namespace {

using Platform::Gpu::Stage;

// Thread groups per dimension of one dispatch: the limit every device has.
constexpr Lua::lua_Integer MaxGroups = 65535;

// Adapter for the object image, the temporary picture and cached pictures. It refers to the buffer
// without copying it, so the picture must outlive the adapter: a cached one is held through keep_,
// while the object image relies on the run keeping it until the call ends.
class ShaderResourceBuffer final : public ShaderBufferInstance {
public:
    // keep: the cache's picture, held for the call.
    explicit ShaderResourceBuffer(Media::ResourceBuffer& buffer, std::shared_ptr<Media::ResourceBuffer> keep = nullptr)
        : keep_(std::move(keep)), buffer_(buffer)
    {
    }
    void setRenderTarget() override { Media::Direct3DService::Get()->setRenderTarget(buffer_); }
    Platform::Gpu::View* getShaderResourceView() override { return buffer_.getShaderResourceView(); }
    Platform::Gpu::View* getUnorderedAccessView() override { return buffer_.getUnorderedAccessView(); }
    Platform::Gpu::View* getShaderResourceViewCopy() override
    {
        // The clone is owned by this adapter, so the returned view is good only until the next
        // copy or the adapter's end. Two adapters of one picture each hold their own clone.
        copy_ = buffer_.clone();
        return copy_->getShaderResourceView();
    }
    const Platform::Gpu::Texture* getBuffer() const override { return buffer_.getTexture(); }

private:
    std::shared_ptr<Media::ResourceBuffer> keep_;
    Media::ResourceBuffer& buffer_;
};

// Adapter for the frame. It holds a plain reference, so the render target must stay in place for
// the whole call.
class ShaderRenderBuffer final : public ShaderBufferInstance {
public:
    explicit ShaderRenderBuffer(Media::RenderBuffer& buffer) : buffer_(buffer) {}
    void setRenderTarget() override { Media::Direct3DService::Get()->setRenderBufferTarget(buffer_); }
    Platform::Gpu::View* getShaderResourceView() override { return buffer_.getShaderResourceView(); }
    Platform::Gpu::View* getUnorderedAccessView() override { return buffer_.getUnorderedAccessView(); }
    Platform::Gpu::View* getShaderResourceViewCopy() override
    {
        // The frame is not a ResourceBuffer, so its copy is made as one, which lets the base class
        // own it like any other.
        copy_ = buffer_.createResourceBuffer(true);
        return copy_->getShaderResourceView();
    }
    const Platform::Gpu::Texture* getBuffer() const override { return buffer_.getTexture(); }

private:
    Media::RenderBuffer& buffer_;
};

const Lua::Api& lua()
{
    return LuaInstance::api();
}

// Names read as readBufferList: nil nothing, a text one buffer, a table one
// per value in traversal order.
ShaderBufferList readBufferList(Lua::lua_State* L, LuaInstance& run, int index)
{
    ShaderBufferList list;
    const Lua::Api& api = lua();
    const int type = api.lua_type(L, index);
    // Nothing given is not an error here. The callers decide: an empty target list fails the call,
    // an empty source list binds no pictures.
    if (type == Lua::LUA_TNIL || type == Lua::LUA_TNONE)
        return list;
    if (type != Lua::LUA_TTABLE) {
        addShaderBuffer(run, list, checkString(L, index));
        return list;
    }
    // The index is made absolute before the first key is pushed, since a negative one would then
    // point at another value.
    const int table = index < 0 ? api.lua_gettop(L) + index + 1 : index;
    api.lua_pushnil(L);
    while (api.lua_next(L, table)) {
        size_t length = 0;
        // lua_isstring accepts numbers as well, so a value of 5 is looked up as the name "5".
        // lua_tolstring converts the value in place, which is harmless to the traversal because
        // the key is left alone.
        const char* name = api.lua_isstring(L, -1) ? api.lua_tolstring(L, -1, &length) : nullptr;
        if (!name)
            checkString(L, -1); // the engine's argument error, as luaL_checklstring raises it
        // The view points into the Lua string, so the name has to be used up before the pop. A
        // name without a picture appends nothing, and the adapters after it take the next lower
        // slots.
        addShaderBuffer(run, list, std::string_view(name, length));
        // Only the value is popped; lua_next needs the key to find the next entry.
        api.pop(L, 1);
    }
    return list;
}

// The constant table at argument 4 padded to whole float4s, bound at slot 0
// of the stage; none when there is no table or it is empty.
std::unique_ptr<Media::ConstantBufferCommon> bindConstants(Lua::lua_State* L, Stage stage)
{
    // An explicit nil passes this test but yields no numbers below, so a script can pass nil here
    // and still give the arguments that follow.
    if (lua().lua_gettop(L) < 4)
        return nullptr;
    std::vector<float> values = readNumberTable(L, 4);
    if (values.empty())
        return nullptr;
    // Rounds up to a multiple of four and fills with zeros: 5 numbers become 8, while 4 stay 4. In
    // bytes, 16384 numbers make exactly 65536 and pass; one more pads to 16388, or 65552 bytes,
    // and throws.
    values.resize((values.size() + 3) / 4 * 4, 0.0f);
    const size_t bytes = values.size() * sizeof(float);
    // The device's limit of one constant buffer: 64 KiB.
    if (bytes > 65536)
        throw System::makeCallException("Platform::Gpu::Buffer::Buffer", "Media::ConstantBufferCommon::create",
                                        (std::to_string(bytes) + " bytes of constants: more than the 65536 of a "
                                                                 "constant buffer")
                                            .c_str());
    auto constants = std::make_unique<Media::ConstantBufferCommon>();
    Media::ConstantBufferCommon::create(*constants, values.data(), static_cast<uint32_t>(bytes));
    Media::Direct3DService::Get()->bindConstantBuffer(stage, 0, constants->buffer.get());
    // The caller owns the buffer and must hold it until its draw or dispatch has been issued;
    // dropping the result at once would free what the stage is bound to.
    return constants;
}

// Runs once the targets are known and before the shader writes to them, handing over the texture
// of each.
void dropReadbackOfTargets(LuaInstance& run, const ShaderBufferList& targets)
{
    for (const auto& target : targets)
        dropReadbackIfWritten(run, target->getBuffer());
}

// Compares textures, not names or adapters, because the same picture named as target and as source
// gets two separate adapters. A target without a texture matches nothing, so two null textures do
// not count as the same picture.
bool writes(const ShaderBufferList& targets, const ShaderBufferInstance& source)
{
    return std::any_of(targets.begin(), targets.end(),
                       [&](const auto& t) { return t->getBuffer() && t->getBuffer() == source.getBuffer(); });
}

// The shaders are looked up in the script effect's common resource, so a run whose effect is of
// another kind, or has no such resource, throws before any buffer is read.
Effect::ScriptEffect::CommonResource& commonResource(LuaInstance& run)
{
    auto* script = dynamic_cast<Effect::ScriptEffect*>(&run.getEffect());
    if (!script || !script->getCommonResource())
        throw System::makeException("Plugin::ScriptPluginInstance::getEffect", "not effect script.", nullptr);
    return *script->getCommonResource();
}

} // namespace

// Defined here because the header only forward-declares Media::ResourceBuffer, and destroying
// copy_ needs the complete type.
ShaderBufferInstance::~ShaderBufferInstance() = default;

void addShaderBuffer(LuaInstance& run, ShaderBufferList& list, std::string_view name)
{
    if (name == "object") {
        run.getRenderVideoTarget();
        if (run.objectBuffer && !run.objectBuffer->empty()) {
            list.push_back(std::make_unique<ShaderResourceBuffer>(*run.objectBuffer));
            return;
        }
    } else if (name == "tempbuffer" || ScriptKeywords::isCacheName(name)) {
        Render::RenderObject& r = run.getRenderVideoTarget();
        std::shared_ptr<Media::ResourceBuffer> found =
            r.resourceCache ? r.resourceCache->findBuffer(std::string(name)) : nullptr;
        if (found && !found->empty()) {
            // The shared pointer goes along with the reference, so the picture lives as long as
            // the adapter even if the cache lets go of it.
            list.push_back(std::make_unique<ShaderResourceBuffer>(*found, found));
            return;
        }
    } else if (name == "framebuffer") {
        Media::RenderBuffer* frame = run.getRenderVideoTarget().drawState.target;
        if (frame && frame->getTexture()) {
            list.push_back(std::make_unique<ShaderRenderBuffer>(*frame));
            return;
        }
    }
    // Reached by an unknown name and also by a known one whose picture is missing or empty. The
    // script goes on from here; a shader call fails only if its target list ends up unfit.
    const std::string text(name.empty() ? std::string_view("unknown") : name);
    logScript("invalid buffer type. name=%s", text.c_str());
}

namespace ScriptFunctions {

namespace {
// A script's shader compile is its run's own work: the run's limits and an
// edit's stop end it as they end the run's code.
bool compileStop()
{
    return RunBudget::stopKind() != RunBudget::StopKind::None;
}
} // namespace

// pixelshader(name, target, sources [, constants [, blend]]).
int pixelshader(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    const std::string name = checkString(L, 1);
    // compileStop goes along so that the compile can be broken off. A null result therefore has
    // two meanings, and the stop reason is asked first to keep a stopped run from being reported
    // as a wrong shader name.
    std::shared_ptr<Media::PixelShader> shader = commonResource(run).getPixelShader(name, compileStop);
    // A run stopped in its shaders' compile fails for its stop.
    if (const char* why = shader ? nullptr : RunBudget::stopReason())
        fail("%s", why);
    if (!shader)
        fail("invalid shader name. name=%s", name.c_str());
    ShaderBufferList targets = readBufferList(L, run, 2);
    // A draw has exactly one target: a table of two names fails, and so does a single name that
    // was logged as invalid.
    if (targets.size() != 1)
        fail("invalid shader output parameter");
    dropReadbackOfTargets(run, targets);
    ShaderBufferList sources = readBufferList(L, run, 3);
    // Held in a local to the end of the function, past the draw that reads it.
    const auto constants = bindConstants(L, Stage::Pixel);
    uint32_t blendEntry = Shader::BlendStateList::Opaque;
    if (lua().lua_gettop(L) >= 5) {
        const std::string_view mode = checkString(L, 5);
        if (mode == "copy")
            blendEntry = Shader::BlendStateList::Opaque;
        else if (mode == "draw")
            blendEntry = Shader::BlendStateList::Over;
        else if (mode == "mask")
            blendEntry = Shader::BlendStateList::MultiplyAlpha;
        else if (mode == "add")
            blendEntry = Shader::BlendStateList::AddColorOver;
        else
            fail("invalid shader blend mode. mode=%s", std::string(mode).c_str());
    }
    Media::Direct3DService* d3d = Media::Direct3DService::Get();
    std::vector<Platform::Gpu::View*> views;
    // A picture cannot be read and drawn to at once. With target "object" and sources "object" and
    // "tempbuffer", the first is read from a copy taken before the draw and the second directly.
    // The position in the list is the shader's slot.
    for (auto& source : sources)
        views.push_back(writes(targets, *source) ? source->getShaderResourceViewCopy()
                                                 : source->getShaderResourceView());
    targets.front()->setRenderTarget();
    if (!views.empty())
        d3d->context->setShaderResources(Stage::Pixel, 0, static_cast<uint32_t>(views.size()), views.data());
    // Sampler 0 is the linear clamp sampler, never one a draw left behind.
    d3d->bindSampler(0, Shader::SamplerStateList::published()->get(Shader::SamplerStateList::LinearClamp));
    shader->drawQuad(Shader::BlendStateList::published()->get(blendEntry), nullptr);
    // Frees the slots, so that a picture read here is not still bound as input when a later call
    // makes it a target.
    if (!views.empty())
        d3d->unbindShaderResources(static_cast<uint32_t>(views.size()));
    d3d->unbindTargets();
    return 0;
}

// computeshader(name, targets, sources [, constants [, x [, y [, z]]]]).
int computeshader(Lua::lua_State* L)
{
    LuaInstance& run = *LuaInstance::current();
    const std::string name = checkString(L, 1);
    std::shared_ptr<Media::ComputeShader> shader = commonResource(run).getComputeShader(name, compileStop);
    // A run stopped in its shaders' compile fails for its stop.
    if (const char* why = shader ? nullptr : RunBudget::stopReason())
        fail("%s", why);
    if (!shader)
        fail("invalid shader name. name=%s", name.c_str());
    ShaderBufferList targets = readBufferList(L, run, 2);
    // Unlike a draw, a dispatch takes several targets; one usable name is enough.
    if (targets.empty())
        fail("invalid shader output parameter");
    dropReadbackOfTargets(run, targets);
    ShaderBufferList sources = readBufferList(L, run, 3);
    const int count = lua().lua_gettop(L);
    // Groups left out stay at 1. Given ones are clamped while still wide integers, before the
    // narrowing cast: -3 becomes 0 rather than a huge unsigned count, and 70000 becomes 65535.
    uint32_t groups[3] = {1, 1, 1};
    for (int i = 0; i < 3; ++i)
        if (count >= 5 + i)
            groups[i] = static_cast<uint32_t>(std::clamp<Lua::lua_Integer>(checkInteger(L, 5 + i), 0, MaxGroups));
    const auto constants = bindConstants(L, Stage::Compute);
    Media::Direct3DService* d3d = Media::Direct3DService::Get();
    Platform::Gpu::Context& context = *d3d->context;
    std::vector<Platform::Gpu::View*> views, storage;
    // As in pixelshader, a source that is also a target is read from its own copy, here checked
    // against every target.
    for (auto& source : sources)
        views.push_back(writes(targets, *source) ? source->getShaderResourceViewCopy()
                                                 : source->getShaderResourceView());
    // Targets take the unordered access slots in list order, starting at 0.
    for (auto& target : targets)
        storage.push_back(target->getUnorderedAccessView());
    if (!views.empty())
        context.setShaderResources(Stage::Compute, 0, static_cast<uint32_t>(views.size()), views.data());
    context.setComputeUnorderedAccessViews(0, static_cast<uint32_t>(storage.size()), storage.data());
    shader->dispatch(groups[0], groups[1], groups[2]);
    // Null views over the same number of slots undo both bindings, leaving the pictures free to be
    // bound in another role by the next call.
    if (!views.empty())
        context.setShaderResources(Stage::Compute, 0, static_cast<uint32_t>(views.size()), nullptr);
    context.setComputeUnorderedAccessViews(0, static_cast<uint32_t>(storage.size()), nullptr);
    return 0;
}

} // namespace ScriptFunctions

} // namespace Plugin
