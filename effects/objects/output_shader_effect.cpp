/*
 * Draws an object's picture into a frame as a textured vertex list, and runs the lighting and
 * transparency passes that follow a camera's objects. A draw turns the drawing state into
 * constants, uploads them, sets sampler, blend and rasterizer, then binds target and shaders and
 * hands over to the vertex list; inputs and targets are unbound afterwards. The states and the
 * constant block are shared between draws, so each draw sets what it needs and the order of its
 * steps matters. Lit draws also write normals, which the lighting pass reads later, before the
 * transparent layer is merged into the frame.
 */
#include "effects/objects/output_shader_effect.h"

#include "media/direct3d_service.h"
#include "media/object_draw.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/shader_list.h"
#include "media/state_list.h"
#include "media/vertex_list.h"
#include "platform/gpu/gpu.h"
#include "project/model/scene.h"
#include "render/control_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Effect {

namespace {

using Media::Direct3DService;
using Shader::BlendStateList;
using Shader::RasterizerStateList;
using Shader::SamplerStateList;

Platform::Gpu::View* shaderView(Media::ResourceBuffer* buffer)
{
    return buffer ? buffer->getShaderResourceView() : nullptr;
}

// The zero blend factor only matters to a state that uses the blend factor; it is passed so that
// none left by another draw can take effect.
void bindBlend(uint32_t entry)
{
    static const float zero[4] = {0, 0, 0, 0};
    Direct3DService::Get()->bindBlendState(BlendStateList::published()->get(entry), zero);
}

// The shared quad of the picture's size, or the object's own vertex list.
Media::VertexList& vertexListFor(const std::shared_ptr<Media::VertexList>& custom, const Media::ResourceBuffer& image)
{
    // The object's own list wins whatever the picture's size. The shared quad is rewritten for
    // other draws, so the returned reference is meant for the current draw only.
    if (custom)
        return *custom;
    return *Media::VertexListQuadPosUvCommon::getCenteredQuad(image.getWidth(), image.getHeight());
}

// The scene's size, not the frame's, sets the screen view; the frame's size stands in only when
// the object belongs to no scene.
int sceneWidth(const Render::RenderObject& object, const Media::RenderBuffer& frame)
{
    return object.scene ? object.scene->width : static_cast<int>(frame.getWidth());
}
int sceneHeight(const Render::RenderObject& object, const Media::RenderBuffer& frame)
{
    return object.scene ? object.scene->height : static_cast<int>(frame.getHeight());
}

// Nearest integer, halves away from zero.
int roundAway(double v) { return static_cast<int>(std::lround(v)); }

} // namespace

void OutputShaderEffect::setProjection(Media::ObjectConstant& constants, const Math::float4x4& worldView)
{
    // Matrices here multiply as world * view, with the picture's point on the left; the constants
    // take the transpose, so element [i][j] comes from m[j][i].
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            constants.projection[i][j] = worldView.m[j][i];
}

// The return value and the change to the matrix are separate: modes other than 0 and 3 return true
// under a camera but leave the world matrix as it was.
bool OutputShaderEffect::applyBillboard(const DrawState& state, Math::float4x4& world)
{
    const Render::ControlView* camera = state.cameraControl.get();
    if (!camera || state.billboard == 0)
        return false;
    if (state.billboard == 3) {
        // Turned so that its plane faces the camera's direction: the inverse of
        // the look from the origin along that direction.
        const Math::float3 d = camera->viewDirection;
        // The turn stands left of the world matrix, so it acts first: the picture turns about its
        // own origin and is then scaled, rotated and moved by its state as usual.
        world = Math::inverse(Math::lookToLH({0, 0, 0}, d, {0, 1, 0})) * world;
    }
    return true;
}

Math::float4x4 OutputShaderEffect::getViewMatrix(const DrawState& state, int width, int height)
{
    // The camera is asked first, so a state that references both a camera and a group is seen
    // through the camera alone.
    if (state.cameraControl)
        return state.cameraControl->viewProjection;
    if (state.groupControl)
        return state.groupControl->groupView;
    return state.getScreenMatrix(width, height);
}

void OutputShaderEffect::setShaderState(Platform::Gpu::SamplerState* sampler, bool culling, bool customList)
{
    Direct3DService* d3d = Direct3DService::Get();
    // The choice applies only when the state brings no sampler. Clamp repeats the edge texels of a
    // custom list, while border lets the quad's edge fade out.
    if (!sampler)
        sampler = SamplerStateList::published()->get(customList ? SamplerStateList::LinearClamp
                                                                : SamplerStateList::LinearBorder);
    d3d->bindSampler(0, sampler);
    // The over blend is bound on each call, so a caller that wants another blend state must bind
    // it after this function, as drawObjectScreen and drawPolygon do.
    bindBlend(BlendStateList::Over);
    d3d->bindRasterizerState(RasterizerStateList::published()->get(culling ? RasterizerStateList::SolidCullBack
                                                                            : RasterizerStateList::Solid));
}

void OutputShaderEffect::setConstantBuffer(const Media::ObjectConstant& constants)
{
    Media::ObjectDraw::setConstants(constants);
}

void OutputShaderEffect::setDepthTarget(Media::RenderBuffer& frame)
{
    Media::ObjectDraw::setTarget(frame, Media::ObjectDraw::Companions::Depth);
}

void OutputShaderEffect::drawVertexList(Media::ResourceBuffer* image, Media::VertexList& list)
{
    Direct3DService* d3d = Direct3DService::Get();
    // Without a picture, t0 is left alone and the list draws with whatever its shader needs.
    if (image)
        d3d->bindShaderResources({shaderView(image)});
    list.draw();
    // Two slots are cleared because blend modes put a copy of the target in t1. Direct3D does not
    // allow a texture to be read while it is bound as a target, so inputs and targets are released
    // before the next draw uses them the other way round.
    d3d->unbindShaderResources(2);
    d3d->unbindTargets();
}

void OutputShaderEffect::drawObject(Render::RenderObject& object, Media::RenderBuffer& frame, Media::ResourceBuffer& image)
{
    // The state is a copy of the placement chosen by the object's output; the object's own drawing
    // state is not changed by this draw.
    const DrawState state = object.getOutputView();
    Math::float4x4 world = state.getWorldMatrix();
    if (applyBillboard(state, world))
        object.focusFixedSize = true;
    const Math::float4x4 view = getViewMatrix(state, sceneWidth(object, frame), sceneHeight(object, frame));

    Media::ObjectConstant constants;
    setProjection(constants, world * view);
    constants.alpha = state.alpha;
    // Modes 20 and above fall back to normal here, whereas drawObjectDirect keeps them up to
    // MaxBlendMode: mode 21 becomes 0 here and stays 21 there. Negative modes become 0.
    constants.blend = state.blendMode >= 20 ? 0 : std::clamp(state.blendMode, 0, MaxBlendMode);
    const bool camera = state.cameraControl != nullptr;
    // Lights count only under a camera. Without them the draw takes the cheaper path below that
    // writes no normals.
    const bool lighting = camera && !frame.getLights().empty();
    if (lighting) {
        // Normals need the inverse transpose of the world matrix. The constants hold matrices
        // transposed, and the two transposes cancel, so the plain inverse is copied without going
        // through setProjection.
        const Math::float4x4 normal = Math::inverse(world);
        std::memcpy(constants.normalWorld, normal.m, sizeof(constants.normalWorld));
        constants.shine = state.shine;
    }
    // Upload comes after the last change to the constants; a field set below this line would not
    // reach the shaders.
    setConstantBuffer(constants);
    setShaderState(state.samplerState, state.culling, object.vertices != nullptr);

    Direct3DService* d3d = Direct3DService::Get();
    // The blend modes read the frame as it was: a copy lives for this draw.
    std::unique_ptr<Media::ResourceBuffer> frameCopy;
    if (constants.blend != 0) {
        // The copy is taken before the frame is bound as target and is held outside this block,
        // since it must stay alive until the draw at the end has used it.
        frameCopy = frame.createResourceBuffer(true);
        d3d->bindShaderResources({shaderView(frameCopy.get())}, 1);
    }
    // A picture held in bytes is drawn as it is by the tap shaders of mode 0
    // only; any other draw takes its working-format picture.
    if (camera || object.vertices || constants.blend != 0)
        image.widen();
    Media::VertexList& list = vertexListFor(object.vertices, image);
    // The lit path binds and unbinds by itself because it ends in drawWithNormal, which
    // drawVertexList does not call.
    if (lighting) {
        Media::ObjectDraw::setTarget(frame, Media::ObjectDraw::Companions::DepthNormal);
        list.setShaderDepthNormal();
        d3d->bindShaderResources({shaderView(&image)});
        list.drawWithNormal();
        d3d->unbindShaderResources(2);
        d3d->unbindTargets();
    } else if (camera) {
        setDepthTarget(frame);
        list.setShaderDepth();
        drawVertexList(&image, list);
    } else {
        d3d->setRenderBufferTarget(frame);
        // The list's own shaders go in first and the choice below replaces only the pixel shader.
        // They stay in use for custom vertices, and for a blend mode when the grid is 0.
        list.setShader();
        if (!object.vertices) {
            // The picture's quad: its samples fixed for the draw where they can
            // be, and without the blend modes' code in mode 0.
            const Media::ObjectDraw::SampleGrid grid =
                Media::ObjectDraw::sampleGrid(constants.projection, image.getWidth(), image.getHeight(),
                                              frame.getWidth(), frame.getHeight(), state.samplerState == nullptr);
            Shader::ShaderList* shaders = Shader::ShaderList::published();
            const bool over = constants.blend == 0;
            // The taps of one axis have blend mode 0's shaders only; a picture
            // held in bytes is drawn as it is by the tap shaders.
            const bool both = grid.x == 2 && grid.y == 2, taps = grid.taps && (over || both);
            // A one-axis tap under a blend mode ends up here: with grid 2 by 1 and mode 5, both
            // and over are false, so taps is false, the picture is widened and the grid shader at
            // index 1 is used.
            if (!taps)
                image.widen();
            if (image.inBytes())
                image.writeBytes();
            // The byte shader needs no test for mode 0, because other modes were widened above.
            // The one-axis list is indexed by grid.y - 1, and the grid list by grid.x + 2 * grid.y
            // - 3, which numbers (1,1), (2,1), (1,2), (2,2) as 0 to 3.
            if (taps && both)
                d3d->bindPixelShader(image.inBytes() ? shaders->objectOverTapBytesShader
                                     : over          ? shaders->objectOverTapShader
                                                     : shaders->objectTapShader);
            else if (taps)
                d3d->bindPixelShader((image.inBytes() ? shaders->objectOverLineTapBytesShaders
                                                      : shaders->objectOverLineTapShaders)[grid.y - 1]);
            else if (grid.x)
                d3d->bindPixelShader((over ? shaders->objectOverGridShaders
                                           : shaders->objectGridShaders)[grid.x + 2 * grid.y - 3]);
            else if (over)
                d3d->bindPixelShader(shaders->objectOverShader);
        }
        drawVertexList(&image, list);
    }
}

void OutputShaderEffect::drawObjectDirect(Render::RenderObject& object, Media::RenderBuffer& frame,
                                          Media::ResourceBuffer& image)
{
    image.widen();
    // Position comes from the object's own state, while alpha and blend mode come from the
    // output's view read below.
    const DrawState& own = object.drawState;
    int offset[2];
    // The offset is added to a frame pixel to get the picture pixel. A 200 wide picture on a 1920
    // wide frame with x 100 and cx 0 gives -860 - 100 = -960, so it covers columns 960 to 1159,
    // centred on 1060.
    offset[0] = roundAway((static_cast<double>(image.getWidth()) - frame.getWidth()) * 0.5 + (own.cx - own.x));
    offset[1] = roundAway((static_cast<double>(image.getHeight()) - frame.getHeight()) * 0.5 + (own.cy - own.y));
    const DrawState view = object.getOutputView();
    const int blend = std::clamp(view.blendMode, 0, MaxBlendMode);
    // Only the picture's footprint on the frame is drawn: outside it the
    // shaders read nothing (blended over, or discarded).
    const int left = std::max(-offset[0], 0), top = std::max(-offset[1], 0);
    // Width minus a large negative offset can exceed 32 bits, so the sum is made in 64 bits and
    // cut to the frame's width before it is narrowed.
    const int right = static_cast<int>(std::min<int64_t>(int64_t(image.getWidth()) - offset[0], frame.getWidth()));
    const int bottom = static_cast<int>(std::min<int64_t>(int64_t(image.getHeight()) - offset[1], frame.getHeight()));
    // A picture wholly off the frame leaves here, before any state is bound or the frame is
    // copied.
    if (left >= right || top >= bottom)
        return;
    const Media::DrawArea area{left, top, right - left, bottom - top};

    Shader::ShaderList* shaders = Shader::ShaderList::published();
    Direct3DService* d3d = Direct3DService::Get();
    d3d->bindRasterizerState(RasterizerStateList::published()->get(RasterizerStateList::Solid));
    Platform::Gpu::BlendState* over = BlendStateList::published()->get(BlendStateList::Over);
    if (blend != 0) {
        // The shader mixes picture and frame itself, so it reads the frame from a copy taken
        // before drawing.
        std::unique_ptr<Media::ResourceBuffer> frameCopy = frame.createResourceBuffer(true);
        // The field order must match the shader's constant block and differs from the one in the
        // other branch. This draw call takes no constant buffer, so the block is bound by hand.
        struct {
            int32_t blend;
            float alpha;
            int32_t offset[2];
        } block{blend, view.alpha, {offset[0], offset[1]}};
        static_assert(sizeof(block) == 16);
        std::memcpy(shaders->constants, &block, sizeof(block));
        shaders->updateConstants();
        d3d->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0, shaders->constantBuffer.buffer.get());
        shaders->blendModeOffsetShader.drawTwoSourcesToRenderBuffer(frame, image, *frameCopy, over, &area);
    } else {
        // Alpha comes first here, and the padding fills the block to the 16 bytes that constant
        // buffers are sized in.
        struct {
            float alpha;
            int32_t offset[2];
            float padding;
        } block{view.alpha, {offset[0], offset[1]}, 0};
        static_assert(sizeof(block) == 16);
        std::memcpy(shaders->constants, &block, sizeof(block));
        shaders->updateConstants();
        shaders->copyOffsetAlphaShader.drawToRenderBuffer(frame, image, &shaders->constantBuffer, over, &area);
    }
}

void OutputShaderEffect::drawObjectOffscreen(Render::RenderObject& object, Media::ResourceBuffer& target,
                                             Media::ResourceBuffer& image)
{
    image.widen();
    const DrawState state = object.getOutputView();
    // The view follows the scene's size, as in drawObject, even if the target has another size.
    const int width = object.scene ? object.scene->width : static_cast<int>(target.getWidth());
    const int height = object.scene ? object.scene->height : static_cast<int>(target.getHeight());
    Media::ObjectConstant constants;
    setProjection(constants, state.getWorldMatrix() * getViewMatrix(state, width, height));
    // The state's alpha and blend mode are left out on purpose of this picture: it holds the
    // object at full strength.
    constants.alpha = 1;
    constants.blend = 0;
    setConstantBuffer(constants);
    setShaderState(state.samplerState, false, object.vertices != nullptr);
    Direct3DService::Get()->setRenderTarget(target);
    Media::VertexList& list = vertexListFor(object.vertices, image);
    list.setShader();
    drawVertexList(&image, list);
}

void OutputShaderEffect::drawObjectScreen(const DrawState& state, Media::RenderBuffer& frame,
                                          Media::ResourceBuffer& image, bool blendOver)
{
    image.widen();
    Media::ObjectConstant constants;
    setProjection(constants, state.getObjectMatrix() * state.getScreenMatrix(static_cast<int>(frame.getWidth()),
                                                                             static_cast<int>(frame.getHeight())));
    constants.alpha = state.alpha;
    constants.blend = 0;
    setConstantBuffer(constants);
    setShaderState(state.samplerState, false, false);
    // This has to follow setShaderState, which binds the over blend. Replacing affects only the
    // pixels the quad covers; the rest of the frame stays.
    if (!blendOver)
        bindBlend(BlendStateList::Opaque);
    Direct3DService::Get()->setRenderBufferTarget(frame);
    Media::VertexList& list = vertexListFor(nullptr, image);
    list.setShader();
    drawVertexList(&image, list);
}

void OutputShaderEffect::drawPolygon(const DrawState& state, Media::ResourceBuffer& target, Media::ResourceBuffer* image,
                                     Media::VertexList* list)
{
    Media::ObjectConstant constants;
    setProjection(constants, state.getObjectMatrix() * state.getScreenMatrix(static_cast<int>(target.getWidth()),
                                                                             static_cast<int>(target.getHeight())));
    constants.alpha = state.alpha;
    // The mode goes to the shader as given, without the clamp the object draws apply, so the
    // caller keeps it in range.
    constants.blend = state.blendMode;
    setConstantBuffer(constants);
    setShaderState(state.samplerState, state.culling, list != nullptr);
    Direct3DService* d3d = Direct3DService::Get();
    std::unique_ptr<Media::ResourceBuffer> targetCopy;
    if (constants.blend != 0) {
        targetCopy = target.clone();
        d3d->bindShaderResources({shaderView(targetCopy.get())}, 1);
        // For these modes the shader's result is final, alpha included, so blending it over the
        // target again would be wrong.
        if (constants.blend >= 20)
            bindBlend(BlendStateList::Opaque);
    }
    Media::VertexList* drawn = list;
    // With neither a list nor a picture there is no size to build a quad from, and nothing is
    // drawn.
    if (!drawn) {
        if (!image)
            return;
        drawn = Media::VertexListQuadPosUvCommon::getCenteredQuad(image->getWidth(), image->getHeight()).get();
    }
    d3d->setRenderTarget(target);
    drawn->setShader();
    drawVertexList(image, *drawn);
}

void OutputShaderEffect::applyLights(Media::RenderBuffer& frame, const Math::float3 view[4])
{
    // Of the first 8 records, ambient ones only feed the ambient term, which is
    // summed here; the directional ones go to the shader, packed to the front
    // so that its loop runs once per directional light.
    Media::LightConstant lights;
    const auto& records = frame.getLights();
    // Records past the eighth are ignored altogether, also for the ambient term.
    const size_t used = std::min<size_t>(records.size(), 8);
    float remainder = 1.0f;
    float ambient[3] = {0, 0, 0};
    for (size_t i = 0; i < used; ++i) {
        Media::LightSource light;
        std::memcpy(&light, records[i].data(), sizeof(light));
        if (light.type == 0)
            for (int c = 0; c < 3; ++c)
                ambient[c] += light.color[c];
        else if (light.type == 1)
            lights.source[lights.lightNum++] = light;
        // Every used record takes part, whatever its type. Factors 0.5 and 0.8 leave 0.4, and an
        // ambient red of 0.3 then gives 0.7; with no records the ambient term is 1.
        remainder *= light.color[3];
    }
    for (int c = 0; c < 3; ++c)
        lights.ambient[c] = ambient[c] + remainder;
    Media::ConstantBufferCommon block;
    Media::ConstantBufferCommon::create(block, &lights, sizeof(lights));

    // A target-filling quad in clip space carrying the view directions, in strip order.
    Shader::ShaderList* shaders = Shader::ShaderList::published();
    Media::VertexListQuadPosUvNorm quad;
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < 4; ++k)
        quad.vertices.push_back({corners[k][0], corners[k][1], 0, view[k].x, view[k].y, view[k].z, 0, 0, 1, 0});

    Direct3DService* d3d = Direct3DService::Get();
    // Block, shaders and states are set once and serve both passes below; only target and normals
    // change between them.
    d3d->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0, block.buffer.get());
    d3d->bindRasterizerState(RasterizerStateList::published()->get(RasterizerStateList::Solid));
    bindBlend(BlendStateList::MultiplyColor);
    d3d->bindVertexShader(shaders->lightVertexShader);
    d3d->bindPixelShader(shaders->lightShader);

    // The result multiplies what the frame holds, so a second run on the same frame would light it
    // twice.
    d3d->setRenderBufferTarget(frame);
    d3d->bindShaderResources({shaderView(&frame.getNormalBuffer())});
    quad.drawWithNormal();
    d3d->unbindShaderResources(1);
    d3d->unbindTargets();

    // The transparent layer has normals of its own and is lit while still separate; once merged,
    // its pixels could no longer be matched to them.
    d3d->setRenderTarget(frame.getTransparentBuffer());
    d3d->bindShaderResources({shaderView(&frame.getNormalTransparentBuffer())});
    quad.drawWithNormal();
    d3d->unbindShaderResources(1);
    d3d->unbindTargets();
}

void OutputShaderEffect::resolveTransparent(Media::RenderBuffer& frame)
{
    // Sets the rasterizer again because an object drawn earlier may have left back-face culling
    // on.
    Direct3DService::Get()->bindRasterizerState(RasterizerStateList::published()->get(RasterizerStateList::Solid));
    Media::ObjectDraw::resolveTransparency(frame);
}

} // namespace Effect
