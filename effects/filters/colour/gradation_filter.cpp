/*
 * Lays a gradient over a picture in two steps: a shader draws the gradient into a temporary
 * picture of the same size, then a second draw blends that onto the input. The parameters go
 * through the constant block shared in the common resource, so they are written and uploaded
 * before the first draw. Blend mode 0 uses the plain Over state, while other modes go through a
 * shader that also reads the backdrop.
 */
#include "effects/filters/colour/gradation_filter.h"

#include "media/state_list.h"
#include "platform/gpu/gpu.h"

#include "effects/filters/colour/gradation.ps.hlsl.h"

#include <cmath>

namespace Effect {

namespace {
std::shared_ptr<EffectItemSelect::SharedList> shapes()
{
    return EffectItemSelect::SharedList::of(Vocabulary::gradationShapes);
}
} // namespace

std::shared_ptr<EffectItemSelect::SharedList> GradationFilter::blendModes()
{
    return EffectItemSelect::SharedList::of(Vocabulary::blendModes);
}

GradationResource::GradationResource() { FilterPass::load(shader, gradation_ps_hlsl); }

GradationFilter::GradationFilter()
    : ShaderFilterEffect(Name, L"色調整"), blendMode(items, L"合成モード", 0, blendModes()),
      shape(items, L"形状", 0, shapes())
{
    EffectItemNumber::makeGroup(center, {&centerX, &centerY});
    pointItems = &center;
}

Picture GradationFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    using namespace FilterPass;
    const float theta = static_cast<float>(angle.getValue(object) * 3.14159265358979323846 / 180);
    GradationResource::Block& b = common->constants.block;
    auto colour = [&](const EffectItemColor& item, float out[4]) {
        if (item.none) {
            out[0] = out[1] = out[2] = out[3] = 0;
            return;
        }
        const ColorF c = item.getColor(object);
        out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = 1;
    };
    colour(startColor, b.col0);
    colour(endColor, b.col1);
    // The negated position of the gradient's centre in pixels: a width of 200 with centerX at 10
    // gives -110.
    b.offset[0] = -(static_cast<float>(widthOf(*picture)) / 2 + static_cast<float>(centerX.getValue(object)));
    b.offset[1] = -(static_cast<float>(heightOf(*picture)) / 2 + static_cast<float>(centerY.getValue(object)));
    // An angle of 0 gives (0, -1) and 90 degrees gives (1, 0).
    b.direction[0] = std::sin(theta);
    b.direction[1] = -std::cos(theta);
    b.type = shape.value;
    // Shape 0 gets one pixel more, so its range stays at 1 when the width is 0.
    b.range = static_cast<float>(width.getValue(object)) + (shape.value == 0 ? 1.0f : 0.0f);
    common->constants.upload();
    Picture gradient = newPicture(widthOf(*picture), heightOf(*picture));
    common->shader.draw(*gradient, *picture, &common->constants.buffer);

    const float s = static_cast<float>(strength.getValue(object) / 100);
    Shader::ShaderList& list = shaderList();
    Platform::Gpu::BlendState* over = Shader::BlendStateList::published()->get(Shader::BlendStateList::Over);
    if (blendMode.value == 0) {
        writeListBlock(s);
        list.multiplyAlphaShader.draw(*picture, *gradient, &list.constantBuffer, over);
        return picture;
    }
    // The blend shader reads the backdrop while picture is the render target, and a texture cannot
    // be both in one draw, so it reads a copy.
    Picture copy = picture->clone();
    struct {
        int32_t mode;
        float alpha;
    } const block{blendMode.value, s};
    writeListBlock(block);
    // This draw call takes no constant buffer, so the block is bound by hand first.
    Media::Direct3DService::Get()->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0, list.constantBuffer.buffer.get());
    list.blendModeShader.drawTwoSources(*picture, *gradient, *copy, over);
    return picture;
}

} // namespace Effect
