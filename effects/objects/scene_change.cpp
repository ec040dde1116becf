/*
 * Draws the change from one scene's picture to the next. controlVideo gathers a parameter block
 * holding a private copy of the before picture, the frame, which already contains the after
 * picture, and the progress t from 0 (before) to 1 (after). The kind's value then picks a function
 * from sceneChangeList or, from BuiltInCount upwards, a mask wipe. Whichever runs must leave its
 * result in the frame, and may use up the before copy on the way. preInputVideo has to request the
 * before frame ahead of this. Small shader parameters go through one shared constant buffer, so
 * they are written right before their draw.
 */
#include "effects/objects/scene_change.h"
#include "core/log.h"
#include "effect/effect_types.h"
#include "effects/filters/blur/blur_filter.h"
#include "effects/filters/blur/bokashi_filter.h"
#include "effects/objects/scene_change_frame.h"
#include "effect/effect_service.h"
#include "media/direct3d_service.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/resource_service.h"
#include "media/shader_list.h"
#include "media/state_list.h"
#include "platform/gpu/gpu.h"
#include "platform/os/waits.h"
#include "project/edit/update_section.h"
#include "project/model/object.h"
#include "project/model/scene.h"
#include "render/render_video_worker.h"

#include "effects/objects/scene_change_offset.ps.hlsl.h"
#include "effects/objects/scene_change_random_line.ps.hlsl.h"
#include "effects/objects/scene_change_slice.ps.hlsl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace Effect {

namespace {

using Params = SceneChange::SceneChangeParams;
using Define = SceneChange::SceneChangeDefine;
using Picture = std::unique_ptr<Media::ResourceBuffer>;
using Platform::Gpu::Stage;
using Shader::BlendStateList;

constexpr float Pi = 3.14159265358979323846f;

// Halves round away from zero, 2.5 to 3 and -2.5 to -3, so opposite displacements stay mirror
// images.
int nearest(double v) { return static_cast<int>(std::lround(v)); }

Shader::ShaderList& shaders() { return *Shader::ShaderList::published(); }
Platform::Gpu::BlendState* blendState(uint32_t entry) { return BlendStateList::published()->get(entry); }
int widthOf(const Media::RenderBuffer& frame) { return static_cast<int>(frame.getWidth()); }
int heightOf(const Media::RenderBuffer& frame) { return static_cast<int>(frame.getHeight()); }

// Writes a block of at most 16 bytes into the shared constant buffer and binds it.
template <class Block>
Media::ConstantBufferCommon& sharedConstants(const Block& block)
{
    static_assert(sizeof(Block) <= 16);
    Shader::ShaderList& list = shaders();
    // Clears what an earlier user left behind: a 12-byte block would otherwise pass its last 4
    // bytes on to the shader.
    std::memset(list.constants, 0, sizeof(list.constants));
    std::memcpy(list.constants, &block, sizeof(block));
    list.updateConstants();
    return list.constantBuffer;
}

void clearFrame(Media::RenderBuffer& frame, const float colour[4])
{
    Media::Direct3DService::Get()->context->clearRenderTarget(*frame.getRenderTargetView(), colour);
}

// The frame's current content (the after picture) as a picture of its own.
Picture copyOfFrame(Media::RenderBuffer& frame) { return frame.createResourceBuffer(true); }

void replaceFrame(Media::RenderBuffer& frame, Media::ResourceBuffer& picture)
{
    shaders().copyShader.copyToRenderBuffer(frame, picture);
}

// frame = picture x (1 - factor) + frame x factor.
void mixInto(Media::RenderBuffer& frame, Media::ResourceBuffer& picture, float factor)
{
    // The same factor goes into all four channels, so alpha mixes just as colour does. A factor of
    // 0.25 keeps three quarters of the picture and one quarter of the frame.
    const float f[4] = {factor, factor, factor, factor};
    shaders().copyShader.drawToRenderBufferNoConstant(frame, picture, f, blendState(BlendStateList::MixByInverseFactor));
}

// The after picture into a temporary, the before into the frame: the
// transition then draws the after with 1 - t where it drew the before.
void swapFrame(Params& p)
{
    // The copy has to come first, because the next line overwrites the frame, where the after
    // picture is held. With t = 0.2 the caller goes on with 0.8, so it must read p.t only after
    // this call.
    Picture after = copyOfFrame(*p.frame);
    replaceFrame(*p.frame, *p.before);
    p.before = std::move(after);
    p.t = 1 - p.t;
}

// The picture displaced so that pixel q of the frame shows the picture at q + offset.
void drawOffset(Params& p, Media::ResourceBuffer& picture, int dx, int dy)
{
    // A positive dx moves the picture to the left: with 100, pixel 0 of the frame shows pixel 100
    // of the picture. What the frame already holds stays underneath.
    const int32_t offset[2] = {dx, dy};
    p.common->offsetShader.drawToRenderBuffer(*p.frame, picture, &sharedConstants(offset), blendState(BlendStateList::Over));
}

int divisionOf(const Params& p)
{
    // Limits the count to half the frame's height, 540 for 1080 lines. The inner max keeps the
    // upper bound from dropping below the lower one on a frame one pixel high, which std::clamp
    // does not allow.
    return std::clamp(p.division, 1, std::max(heightOf(*p.frame) / 2, 1));
}

// ---- the transitions ----

void crossFade(Params& p, const Define&) { mixInto(*p.frame, *p.before, p.t); }

// Two mixes, one per half. At t = 0.25, x is 0.5 and the frame is half before picture, half
// colour; at t = 0.75 it is half colour, half after picture. The second half no longer needs the
// before picture, so its buffer is cleared to serve as the plain colour.
void fadeThrough(Params& p, const float colour[4])
{
    const float x = 2 * p.t;
    if (x < 1) {
        clearFrame(*p.frame, colour);
        mixInto(*p.frame, *p.before, x);
    } else {
        p.before->clearRenderTargetView(colour);
        mixInto(*p.frame, *p.before, x - 1);
    }
}

void slice(Params& p, const Define&)
{
    if (p.reverse)
        swapFrame(p);
    // Taken after swapFrame, which may have turned t into 1 - t; computed earlier, a reversed run
    // would start from the wrong end.
    const int offset = static_cast<int>(static_cast<float>(widthOf(*p.frame)) * p.t);
    const struct {
        int32_t offsetX, offsetY;
        uint32_t divide;
    } block{p.vertical ? 0 : offset, p.vertical ? offset : 0, static_cast<uint32_t>(divisionOf(p))};
    p.common->sliceShader.drawToRenderBuffer(*p.frame, *p.before, &sharedConstants(block), blendState(BlendStateList::Over));
}

void randomLine(Params& p, const Define&)
{
    const std::shared_ptr<Media::ResourceBuffer> random = Resource::ResourceService::Get()->permutationTexture.get();
    // A missing texture ends in an exception, unlike a missing wipe mask, which only logs a
    // warning.
    if (!random)
        throw std::bad_function_call();
    const uint32_t d = static_cast<uint32_t>(divisionOf(p));
    // Only one direction is divided; the other count is 0.
    const struct {
        float ratio;
        uint32_t divideX, divideY;
    } block{p.t, p.vertical ? d : 0u, p.vertical ? 0u : d};
    // Bound by hand, because this two-source draw is given no constant buffer, unlike the
    // single-source draws above.
    Media::Direct3DService::Get()->bindConstantBuffer(Stage::Pixel, 0, sharedConstants(block).buffer.get());
    p.common->randomLineShader.drawTwoSourcesToRenderBuffer(*p.frame, *p.before, *random, blendState(BlendStateList::Opaque));
}

void slide(Params& p, const Define&)
{
    if (p.reverse)
        swapFrame(p);
    const float w = static_cast<float>(widthOf(*p.frame)), h = static_cast<float>(heightOf(*p.frame));
    const float a = static_cast<float>(p.angle) * Pi / 180, c = std::cos(a), s = std::sin(a);
    float dx, dy;
    // Finds the shortest shift along the angle that carries the picture fully out of the frame. At
    // 1920 x 1080, angle 0 gives (1920, 0), and 45 degrees gives (1080, 1080), as the height is
    // used up first. The comparison also picks a divisor that cannot be zero: the first branch
    // needs a nonzero cosine, the other a nonzero sine.
    if (std::fabs(h * c) > std::fabs(w * s)) {
        dy = w * s / std::fabs(c);
        dx = c <= 0 ? -w : w;
    } else {
        dx = h * c / std::fabs(s);
        dy = s <= 0 ? -h : h;
    }
    drawOffset(p, *p.before, nearest(dx * p.t), nearest(dy * p.t));
}

void push(Params& p, const Define&)
{
    float dx = p.vertical ? 0.0f : static_cast<float>(widthOf(*p.frame));
    float dy = p.vertical ? -static_cast<float>(heightOf(*p.frame)) : 0.0f;
    if (p.reverse) {
        dx = -dx;
        dy = -dy;
    }
    Picture after = copyOfFrame(*p.frame);
    const float clear[4] = {0, 0, 0, 0};
    clearFrame(*p.frame, clear);
    // The two pictures travel one frame length apart. With a width of 1920 and t = 0.25 the
    // offsets are 480 and -1440, so the before fills columns 0 to 1439 and the after starts at
    // 1440.
    drawOffset(p, *p.before, nearest(dx * p.t), nearest(dy * p.t));
    drawOffset(p, *after, nearest(dx * (p.t - 1)), nearest(dy * (p.t - 1)));
}

// The 3D transitions: pictures as planes in the screen view of the frame.
using DrawState = Render::RenderObject::DrawState;

Picture takeAfterAndClear(Params& p)
{
    // Copied before the clear, which wipes the after picture from the frame. The planes drawn
    // later may not cover everything, so the rest stays transparent.
    Picture after = copyOfFrame(*p.frame);
    const float clear[4] = {0, 0, 0, 0};
    clearFrame(*p.frame, clear);
    return after;
}

void swapPlanes(Params& p, const Define&)
{
    Picture after = takeAfterAndClear(p);
    // The planes trade places along half an ellipse: the before goes from z 0 to 1024 and the
    // after from 1024 to 0, while they swing apart by up to 0.33 of the frame. At t = 0.25 the
    // depths are about 150 and 874.
    const float a = p.t * Pi, sn = std::sin(a), cs = std::cos(a);
    const float e = p.reverse ? sn : -sn;
    DrawState before, next;
    if (p.vertical) {
        const float g = static_cast<float>(heightOf(*p.frame));
        before.y = -g * e * 0.33f;
        next.y = g * e * 0.33f;
    } else {
        const float g = static_cast<float>(widthOf(*p.frame));
        before.x = g * e * 0.33f;
        next.x = -g * e * 0.33f;
    }
    before.z = (1 - cs) * 512;
    next.z = (1 + cs) * 512;
    OutputShaderEffect& core = p.effect->shader;
    // The plane with the larger z is drawn first, so the nearer one covers it. The depths cross at
    // t = 0.5, where both are 512, hence the change of order there.
    if (p.t < 0.5f) {
        core.drawObjectScreen(next, *p.frame, *after, false);
        core.drawObjectScreen(before, *p.frame, *p.before, false);
    } else {
        core.drawObjectScreen(before, *p.frame, *p.before, false);
        core.drawObjectScreen(next, *p.frame, *after, false);
    }
}

void shrinkTurn(Params& p, const Define&)
{
    if (p.reverse)
        swapFrame(p);
    // The picture recedes over the other one, which is already in the frame. At t = 0.5 it has
    // turned 180 degrees, at z 2048 with alpha 0.75. In reverse, swapFrame makes the after picture
    // fly in instead.
    DrawState state;
    state.rz = p.t * 360;
    state.z = p.t * p.t * 8192;
    state.alpha = 1 - p.t * p.t;
    p.effect->shader.drawObjectScreen(state, *p.frame, *p.before, true);
}

void turn(Params& p, const Define&)
{
    Picture after = takeAfterAndClear(p);
    const float angle = p.reverse ? -p.t * 180 : p.t * 180;
    DrawState state;
    float& axis = p.vertical ? state.rx : state.ry;
    if (p.t < 0.5f) {
        axis = angle;
        p.effect->shader.drawObjectScreen(state, *p.frame, *p.before, true);
    } else {
        // The pictures change over when the plane stands edge-on at 90 degrees. Adding 180 lets
        // the after picture end upright: t = 0.75 gives 135 + 180 = 315, that is -45 degrees, and
        // t = 1 gives a full turn.
        axis = angle + 180;
        p.effect->shader.drawObjectScreen(state, *p.frame, *after, true);
    }
}

void cube(Params& p, const Define&)
{
    Picture after = takeAfterAndClear(p);
    const float a = static_cast<float>(p.vertical ? heightOf(*p.frame) : widthOf(*p.frame));
    const float d = p.reverse ? -90.0f : 90.0f;
    auto face = [&](Media::ResourceBuffer& picture, float angle) {
        DrawState state;
        // Half an edge is the distance from a cube's face to its axis, so both faces turn about
        // the same line.
        state.z = a / 2;
        state.cz = a / 2;
        (p.vertical ? state.rx : state.ry) = angle;
        p.effect->shader.drawObjectScreen(state, *p.frame, picture, true);
    };
    // The faces stay 90 degrees apart, and the one turned more towards the viewer is drawn last.
    // At t = 0.25 the before stands at 22.5 and the after at -67.5.
    if (p.t < 0.5f) {
        face(*after, d * (p.t - 1));
        face(*p.before, d * p.t);
    } else {
        face(*p.before, d * p.t);
        face(*after, d * (p.t - 1));
    }
}

// The before for the first half, the after for the second, blurred by a
// strength that peaks at the middle and replacing the frame.
Picture halfPicture(Params& p)
{
    // In the first half this moves the before picture out, leaving p.before null, so callers must
    // not use it afterwards.
    return p.t < 0.5f ? std::move(p.before) : copyOfFrame(*p.frame);
}

void radialBlur(Params& p, const Define&)
{
    // Zero at both ends and 80 in the middle: t = 0.25 gives 40. The switch of pictures at 0.5
    // thus happens under the strongest blur.
    const float strength = (1 - std::fabs(2 * p.t - 1)) * 80;
    Picture picture = halfPicture(p);
    float cx = 0, cy = 0;
    Picture blurred = EffectService::Get()->getDefaultEffect<BlurFilter>()->radialBlur(*picture, cx, cy, strength, 0, 0,
                                                                                      true);
    if (blurred && !blurred->empty())
        replaceFrame(*p.frame, *blurred);
}

void blurred(Params& p, const Define&)
{
    // The same rise and fall as in radialBlur, but peaking at a range of 400, so t = 0.25 gives
    // 200.
    const int range = nearest((1 - std::fabs(2 * p.t - 1)) * 400);
    Picture picture = halfPicture(p);
    Picture out = EffectService::Get()->getDefaultEffect<BokashiFilter>()->blurImage(std::move(picture), range, 0,
                                                                                    BokashiFilter::Clamp);
    // Without a result the frame is left alone and shows the after picture, in the first half as
    // well.
    if (out && !out->empty())
        replaceFrame(*p.frame, *out);
}

} // namespace

// Built on the first call and then shared by reference. An entry's position is its kind value,
// which kindList hands out and controlVideo uses as index, so reordering would change what a
// stored value means.
std::vector<Define>& SceneChange::sceneChangeList()
{
    // Static, so that the lambdas below can use them without a capture.
    static const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    // The drawing of each built-in transition, in the order of the vocabulary's
    // list, which gives their names and flags.
    static const Function functions[BuiltInCount] = {
        crossFade,
        [](Params& p, const Define&) { fadeThrough(p, black); },
        [](Params& p, const Define&) { fadeThrough(p, white); },
        slice,
        randomLine,
        slide,
        push,
        swapPlanes,
        shrinkTurn,
        turn,
        cube,
        radialBlur,
        blurred,
    };
    static std::vector<Define> list = [] {
        std::vector<Define> built;
        // Stops at the shorter of the two lists, so a name without a drawing slot, or a slot
        // without a name, gets no entry.
        for (size_t i = 0; i < Vocabulary::sceneChangeTransitions.size() && i < std::size(functions); ++i) {
            const Vocabulary::SceneChangeTransition& transition = Vocabulary::sceneChangeTransitions[i];
            built.push_back({transition.name, functions[i], transition.flags});
        }
        return built;
    }();
    return list;
}

std::shared_ptr<EffectItemSelect::SharedList> SceneChange::kindList()
{
    static Platform::Os::Mutex mutex{"the scene change's kinds (Effect::SceneChange::kindList)"};
    static const std::shared_ptr<EffectItemSelect::SharedList> list = [] {
        auto l = EffectItemSelect::SharedList::create();
        int value = 0;
        for (const Define& entry : sceneChangeList())
            l->add(value++, entry.name.c_str());
        return l;
    }();
    // The wipes are the resource service's (the built-in shapes, then the
    // data folder's pictures), taken at each ask from the service there is
    // then: a list asked for before the service existed (an effect made
    // first) takes them at the first ask after, so that a wipe's name read
    // from a project is known. The items hold the list and see them too; a
    // label once given stays allocated, as an item may still show it.
    static std::vector<std::wstring> taken;
    // Guards both the remembered names and the list's wipe entries while they are refreshed.
    std::lock_guard lock(mutex);
    if (const Resource::ResourceService* resources = Resource::ResourceService::Get()) {
        const auto& wipes = resources->transitionList.transitions;
        // Names, order and count must all match. If they do, the list is left untouched, which is
        // the usual case on repeated calls.
        const bool same = std::equal(wipes.begin(), wipes.end(), taken.begin(), taken.end(),
                                     [](const Resource::Transition& wipe, const std::wstring& name) { return wipe.name == name; });
        if (!same) {
            // Removes the old wipes and leaves the built-in kinds in place. The name lookup is
            // erased only if it still points to the number being removed, so a wipe sharing a
            // built-in's name does not take that entry away.
            for (auto at = list->labels.lower_bound(BuiltInCount); at != list->labels.end(); at = list->labels.erase(at))
                if (auto known = list->values.find(at->second); known != list->values.end() && known->second == at->first)
                    list->values.erase(known);
            taken.clear();
            for (const Resource::Transition& wipe : wipes) {
                // The size is read before the name is appended, so the third wipe gets
                // BuiltInCount + 2. controlVideo subtracts BuiltInCount again to index the same
                // transitions, so both must follow the service's order.
                list->add(BuiltInCount + int(taken.size()), wipe.name.c_str());
                taken.push_back(wipe.name);
            }
        }
    }
    return list;
}

SceneChange::CommonResource::CommonResource()
{
    sliceShader.loadFromMemory(scene_change_slice_ps_hlsl, sizeof(scene_change_slice_ps_hlsl));
    offsetShader.loadFromMemory(scene_change_offset_ps_hlsl, sizeof(scene_change_offset_ps_hlsl));
    randomLineShader.loadFromMemory(scene_change_random_line_ps_hlsl, sizeof(scene_change_random_line_ps_hlsl));
}

SceneChange::SceneChange() : EffectBase(Name, EffectType::Control, MediaType::Video, MediaType::SceneChange, L"シーンチェンジ")
{
    kind.notify = true;
    // Sets the visibility flags at once, so that they fit the initial kind before it is ever
    // changed.
    updateItemState();
}

void SceneChange::createCommonResource() { common = std::make_shared<CommonResource>(); }

// The prototype must be a SceneChange too; the reference cast throws std::bad_cast otherwise.
void SceneChange::shareResource(EffectBase& prototype) { common = dynamic_cast<SceneChange&>(prototype).common; }

void SceneChange::requestBeforeFrame(Render::RenderObject& object) { SceneChangeFrame::request(object); }

float SceneChange::getProgress(const Render::RenderObject& object) { return SceneChangeFrame::progress(object); }

void SceneChange::preInputVideo(Render::RenderObject& object) { requestBeforeFrame(object); }

void SceneChange::controlVideo(Render::RenderObject& object)
{
    constexpr const char* Place = "Effect::SceneChange::controlVideo";
    Media::RenderBuffer* before = SceneChangeFrame::before(object, Place);
    if (!before)
        return;
    Media::RenderBuffer* frame = object.drawState.target;
    if (!frame || !frame->getTexture())
        return;
    SceneChangeParams p;
    p.effect = this;
    p.common = common.get();
    // A copy, because the transitions clear, replace or move this picture, and the frame it comes
    // from must not change with it.
    p.before = before->createResourceBuffer(true);
    p.frame = frame;
    p.t = getProgress(object);
    p.angle = nearest(angle.getValue(object));
    p.division = nearest(division.getValue(object));
    p.blur = nearest(blur.getValue(object));
    p.vertical = vertical.value;
    p.reverse = reverse.value;
    p.keepAspect = keepAspect.value;
    if (!p.before || p.before->empty())
        return;
    // A negative value also takes the wipe branch, where its index fails the range check, so a
    // warning is logged and the frame stays as it is.
    const int v = kind.value;
    if (v >= 0 && v < BuiltInCount) {
        const Define& entry = sceneChangeList()[size_t(v)];
        if (!entry.function) {
            System::Log::warn(Place, "no scene change func");
            return;
        }
        entry.function(p, entry);
    } else {
        wipe(p, v - BuiltInCount);
    }
}

void SceneChange::wipe(SceneChangeParams& p, int index)
{
    std::unique_ptr<Media::ResourceBuffer> mask;
    const Resource::ResourceService* resources = Resource::ResourceService::Get();
    // The mask is made at the frame's size for this moment. A reversed wipe plays it backwards, t
    // = 0.3 asking for 0.7, and pairs that with the other blend state below; the two choices
    // belong together.
    if (resources && index >= 0 && index < static_cast<int>(resources->transitionList.transitions.size()))
        mask = resources->transitionList.transitions[size_t(index)].createMask(
            p.frame->getWidth(), p.frame->getHeight(), p.reverse ? 1 - p.t : p.t, p.blur, p.keepAspect);
    if (!mask || mask->empty()) {
        System::Log::warn("Effect::SceneChange::wipe", "no scene change mask");
        return;
    }
    const uint32_t blend = p.reverse ? BlendStateList::SecondSourceMix : BlendStateList::SecondSourceKeep;
    shaders().copyTwoTargetsShader.drawTwoSourcesToRenderBuffer(*p.frame, *p.before, *mask, blendState(blend));
}

bool SceneChange::itemEvent(ItemEvent& event)
{
    if (event.code != ItemEvent::ItemChanged)
        return false;
    // The update request is optional, and the event counts as handled without it. A new kind can
    // show or hide items, so the setting sections are flagged; the visibility itself is set in
    // updateItemState.
    if (event.update) {
        event.update->updateSettingList = true;
        event.update->updateTimeSetting = true;
        event.update->updateColorSetting = true;
        event.update->updateTextSetting = true;
    }
    return true;
}

// Only hides items the kind does not use. Their values are kept, and controlVideo still copies
// them into the parameters.
void SceneChange::updateItemState()
{
    const int v = kind.value;
    const int flags = Vocabulary::transitionFlags(v);
    reverse.visible = (flags & UsesReverse) != 0;
    angle.visible = (flags & UsesAngle) != 0;
    division.visible = (flags & UsesDivision) != 0;
    blur.visible = (flags & UsesBlur) != 0;
    keepAspect.visible = (flags & UsesKeepAspect) != 0;
    vertical.visible = (flags & UsesVertical) != 0;
}

} // namespace Effect
