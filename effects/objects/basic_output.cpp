/*
 * Turns an output's items into a drawing state and hands the object's picture to the shader. The
 * getOutputView methods work on a copy of the object's state, so they can be called repeatedly
 * without adding up. The outputVideo methods choose between direct compositing and drawing with
 * geometry; the flat output changes the object's own state on the way. The movie output also
 * scales the audio gains before its sound is mixed.
 */
#include "effects/objects/basic_output.h"

#include "media/audio_buffer.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "render/render_audio_object.h"

#include <algorithm>
#include <cmath>

namespace Effect {

namespace {

float single(double v) { return static_cast<float>(v); }

// The chosen blend mode replaces the state's unless it is 通常, which keeps
// one a script or filter set.
void applyBlendMode(Render::RenderObject::DrawState& state, int mode)
{
    // Mode 0 leaves the state alone; a mode above MaxBlendMode is lowered to it.
    if (mode != 0)
        state.blendMode = std::clamp(mode, 0, OutputShaderEffect::MaxBlendMode);
}

// Zoom x 拡大率 / 100, skipped when that is exactly 1.
void applyZoom(Render::RenderObject::DrawState& state, double percent)
{
    // The test is made after narrowing to float, so a percentage within float rounding of 100
    // counts as no zoom. 150 gives 1.5 on all three axes.
    const float f = single(percent * 0.01);
    if (f != 1.0f) {
        state.sx *= f;
        state.sy *= f;
        state.sz *= f;
    }
}

// NaN compares unequal to itself, so it is not whole and keeps an object off the direct route.
bool whole(float v) { return std::floor(v) == v; }

} // namespace

std::shared_ptr<EffectItemSelect::SharedList> blendModeList()
{
    return EffectItemSelect::SharedList::of(Vocabulary::blendModes);
}

// ---- 標準描画, 映像再生 ----

BasicOutput::BasicOutput(const wchar_t* name, uint8_t media) : MoveEffect(name, EffectType::Output, media, media, L"")
{
    // These pointers refer to members of this same instance; a member-wise copy would still point
    // into its source.
    EffectItemNumber::makeGroup(anchorGroup, {&x, &y, &z});
    pointItems = &anchorGroup;
    zoomItem = &zoom;
}

void BasicOutput::createCommonResource()
{
    // Built in a local and stored last, so an exception while the buffer is made leaves common
    // unchanged.
    auto made = std::make_shared<CommonResource>();
    Media::ConstantBufferCommon::create(made->constants, nullptr, CommonResource::ConstantBytes);
    common = std::move(made);
}

// The instances hold the same block through shared ownership. A prototype of another family makes
// the reference cast throw std::bad_cast.
void BasicOutput::shareResource(EffectBase& prototype) { common = dynamic_cast<BasicOutput&>(prototype).common; }

Render::RenderObject::DrawState BasicOutput::getOutputView(Render::RenderObject& object)
{
    Render::RenderObject::DrawState state = object.drawState;
    // The two skip flags are independent, and neither affects transparency or blend mode below.
    if (!object.skipOutputPosition) {
        state.x += single(x.getValue(object));
        state.y += single(y.getValue(object));
        state.z += single(z.getValue(object));
    }
    if (!object.skipOutputTransform) {
        state.rx += single(rotationX.getValue(object));
        state.ry += single(rotationY.getValue(object));
        state.rz += single(rotationZ.getValue(object));
        state.cx += single(centerX.getValue(object));
        state.cy += single(centerY.getValue(object));
        state.cz += single(centerZ.getValue(object));
        applyZoom(state, zoom.getValue(object));
        // Aspect shrinks one axis and leaves the other: 50 multiplies the width by 0.5, -50
        // multiplies the height by 0.5, and 100 brings the width to 0.
        const double a = aspect.getValue(object);
        if (a > 0)
            state.sx *= single((100 - a) * 0.01);
        else if (a < 0)
            state.sy *= single((a + 100) * 0.01);
    }
    // Transparency multiplies the alpha already there: 25 on an alpha of 0.5 gives 0.375.
    state.alpha *= single(1 - transparency.getValue(object) * 0.01);
    applyBlendMode(state, blendMode.value);
    return state;
}

void BasicOutput::outputVideo(Render::RenderObject& object, Media::RenderBuffer& target,
                              std::unique_ptr<Media::ResourceBuffer>& picture)
{
    if (!picture)
        return;
    if (object.offscreenDrawn)
        shader.drawObjectDirect(object, target, *picture);
    else
        shader.drawObject(object, target, *picture);
}

void MovieOutput::outputAudio(Render::RenderObject& object, Media::AudioBlockBuffer& target,
                              std::unique_ptr<Media::AudioBlockBuffer>& block)
{
    mixBlock(object, target, block);
}

void MovieOutput::setGains(Render::RenderObject& object)
{
    Render::RenderAudioObject& audio = Render::RenderAudioObject::from(object);
    const float v = single(volume.getValue(object) * 0.01);
    audio.leftGain *= v;
    audio.rightGain *= v;
}

// ---- 基本出力 ----

SimpleOutput::SimpleOutput() : EffectBase(Name, EffectType::Output, MediaType::Video, MediaType::Video, L"")
{
    EffectItemNumber::makeGroup(group, {&x, &y});
}

Render::RenderObject::DrawState SimpleOutput::getOutputView(Render::RenderObject& object)
{
    Render::RenderObject::DrawState state = object.drawState;
    if (!object.skipOutputPosition) {
        // lround takes halves away from zero, so 10.5 moves by 11 and -10.5 by -11. A whole offset
        // keeps an aligned object aligned.
        state.x += static_cast<float>(std::lround(x.getValue(object)));
        state.y += static_cast<float>(std::lround(y.getValue(object)));
    }
    if (!object.skipOutputTransform)
        applyZoom(state, zoom.getValue(object));
    state.alpha *= single(1 - transparency.getValue(object) * 0.01);
    applyBlendMode(state, blendMode.value);
    return state;
}

void SimpleOutput::outputVideo(Render::RenderObject& object, Media::RenderBuffer& target,
                               std::unique_ptr<Media::ResourceBuffer>& picture)
{
    if (!picture)
        return;
    Render::RenderObject::DrawState& s = object.drawState;
    // The object's state is tested before X and Y are added; being rounded, they cannot spoil the
    // alignment. A position of 10.5 or any rotation sends the object to the geometry route.
    const bool direct = single(zoom.getValue(object) * 0.01) == 1.0f && s.sx == 1 && s.sy == 1 && s.sz == 1 &&
                        s.rx == 0 && s.ry == 0 && s.rz == 0 && whole(s.x) && whole(s.y) && whole(s.z) &&
                        whole(s.cx) && whole(s.cy) && whole(s.cz);
    if (direct) {
        if (!object.skipOutputPosition) {
            // s refers to the object's own state, so this move outlasts the call, and running it
            // again on the same state would add the offset twice.
            s.x += static_cast<float>(std::lround(x.getValue(object)));
            s.y += static_cast<float>(std::lround(y.getValue(object)));
        }
        shader.drawObjectDirect(object, target, *picture);
        return;
    }
    // Cleared before the draw because drawObject is given the object itself. The references stay
    // cleared afterwards.
    s.cameraControl.reset();
    s.groupControl.reset();
    shader.drawObject(object, target, *picture);
}

} // namespace Effect
