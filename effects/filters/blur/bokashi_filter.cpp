/*
 * Blurs pictures with box filters along each axis; two boxes whose radii add up to the range give
 * a tent-shaped falloff. blurImage turns range and aspect into two radii and chooses pixel or
 * compute passes, and runPasses orders them. On the compute path both boxes of an axis share one
 * dispatch, and addBlurred lets the last dispatch add straight into a canvas. The passes share
 * constant buffers: the entry methods bind a buffer once, and each pass rewrites and uploads its
 * contents, so a pass needs that bind before it.
 */
#include "effects/filters/blur/bokashi_filter.h"

#include "core/failure.h"
#include "effect/effect_service.h"
#include "media/resource_service.h"
#include "platform/gpu/gpu.h"

#include "effects/filters/blur/box_blur_clamp_h.ps.hlsl.h"
#include "effects/filters/blur/box_blur_clamp_v.ps.hlsl.h"
#include "effects/filters/blur/box_blur_grow_h.cs.glsl.h"
#include "effects/filters/blur/box_blur_grow_h.ps.hlsl.h"
#include "effects/filters/blur/box_blur_grow_v.cs.glsl.h"
#include "effects/filters/blur/box_blur_grow_v.ps.hlsl.h"
#include "effects/filters/blur/box_blur_transparent_h.ps.hlsl.h"
#include "effects/filters/blur/box_blur_transparent_v.ps.hlsl.h"
#include "effects/filters/blur/box_tent_clamp_h.cs.glsl.h"
#include "effects/filters/blur/box_tent_clamp_v.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_h.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_h_add.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_v.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_h.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_h_add.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_v.cs.glsl.h"
#include "effects/filters/blur/box_tent_clamp_h_ring.cs.glsl.h"
#include "effects/filters/blur/box_tent_clamp_v_ring.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_h_ring.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_h_add_ring.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_v_ring.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_h_ring.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_h_add_ring.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_v_ring.cs.glsl.h"
#include "effects/filters/blur/box_tent_clamp_h_storage.cs.glsl.h"
#include "effects/filters/blur/box_tent_clamp_v_storage.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_h_storage.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_v_storage.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_h_storage.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_v_storage.cs.glsl.h"
#include "effects/filters/blur/box_tent_clamp_h_from_transposed.cs.glsl.h"
#include "effects/filters/blur/box_tent_clamp_v_to_transposed.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_h_from_transposed.cs.glsl.h"
#include "effects/filters/blur/box_tent_grow_v_to_transposed.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_h_from_transposed.cs.glsl.h"
#include "effects/filters/blur/box_tent_transparent_v_to_transposed.cs.glsl.h"

#include <algorithm>

namespace Effect {

using namespace FilterPass;
using Platform::Gpu::Stage;

// The slots follow mode * 2 + vertical, which pass and tentPass compute: growing shaders at 0 and
// 1, transparent edges at 2 and 3, clamped edges at 4 and 5. A shader loaded into another slot
// would run for the wrong mode or axis without any error.
BokashiResource::BokashiResource()
{
    load(pixelShaders[0], box_blur_grow_h_ps_hlsl);
    load(pixelShaders[1], box_blur_grow_v_ps_hlsl);
    load(pixelShaders[2], box_blur_transparent_h_ps_hlsl);
    load(pixelShaders[3], box_blur_transparent_v_ps_hlsl);
    load(pixelShaders[4], box_blur_clamp_h_ps_hlsl);
    load(pixelShaders[5], box_blur_clamp_v_ps_hlsl);
    // Single boxes have compute shaders for the growing mode alone, so these two are indexed by
    // the axis and not by the mode.
    load(computeShaders[0], box_blur_grow_h_cs_glsl);
    load(computeShaders[1], box_blur_grow_v_cs_glsl);
    load(tentShaders[0], box_tent_grow_h_cs_glsl);
    load(tentShaders[1], box_tent_grow_v_cs_glsl);
    load(tentShaders[2], box_tent_transparent_h_cs_glsl);
    load(tentShaders[3], box_tent_transparent_v_cs_glsl);
    load(tentShaders[4], box_tent_clamp_h_cs_glsl);
    load(tentShaders[5], box_tent_clamp_v_cs_glsl);
    // The adding shaders are horizontal, since the vertical half of an adding blur goes to a
    // picture of its own. Slot 0 grows, slot 1 does not.
    load(tentAddShaders[0], box_tent_grow_h_add_cs_glsl);
    load(tentAddShaders[1], box_tent_transparent_h_add_cs_glsl);
    load(ringShaders[0], box_tent_grow_h_ring_cs_glsl);
    load(ringShaders[1], box_tent_grow_v_ring_cs_glsl);
    load(ringShaders[2], box_tent_transparent_h_ring_cs_glsl);
    load(ringShaders[3], box_tent_transparent_v_ring_cs_glsl);
    load(ringShaders[4], box_tent_clamp_h_ring_cs_glsl);
    load(ringShaders[5], box_tent_clamp_v_ring_cs_glsl);
    load(ringAddShaders[0], box_tent_grow_h_add_ring_cs_glsl);
    load(ringAddShaders[1], box_tent_transparent_h_add_ring_cs_glsl);
    load(storageShaders[0], box_tent_grow_h_storage_cs_glsl);
    load(storageShaders[1], box_tent_grow_v_storage_cs_glsl);
    load(storageShaders[2], box_tent_transparent_h_storage_cs_glsl);
    load(storageShaders[3], box_tent_transparent_v_storage_cs_glsl);
    load(storageShaders[4], box_tent_clamp_h_storage_cs_glsl);
    load(storageShaders[5], box_tent_clamp_v_storage_cs_glsl);
    // These work as pairs: the vertical shader writes a transposed picture and the horizontal one
    // of the same mode reads it back upright.
    load(transposedShaders[0], box_tent_grow_h_from_transposed_cs_glsl);
    load(transposedShaders[1], box_tent_grow_v_to_transposed_cs_glsl);
    load(transposedShaders[2], box_tent_transparent_h_from_transposed_cs_glsl);
    load(transposedShaders[3], box_tent_transparent_v_to_transposed_cs_glsl);
    load(transposedShaders[4], box_tent_clamp_h_from_transposed_cs_glsl);
    load(transposedShaders[5], box_tent_clamp_v_to_transposed_cs_glsl);
}

BokashiFilter::BokashiFilter() : ShaderFilterEffect(Name, L"ぼかし") {}

// Besides creating the shaders, this registers the blur with the resource service, so that
// transitions can call it without knowing this class. If there is no resource service, the hook
// stays unset.
void BokashiFilter::createCommonResource()
{
    ShaderFilterEffect::createCommonResource();
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (!resources)
        return;
    // The callback captures nothing and looks up the effect service and the default effect on each
    // call, so it holds no pointer to this instance.
    resources->transitionCores.blurImage = [](Picture& out, Picture picture, int range, float aspect, int mode) {
        EffectService* effects = EffectService::Get();
        if (!effects)
            throw System::makeException("Effect::EffectService::getDefaultEffect", "default effect not found",
                                        "Effect::BokashiFilter");
        out = effects->getDefaultEffect<BokashiFilter>()->blurImage(std::move(picture), range, aspect, mode);
    };
}

// Without light this is a plain blur. With light the picture is expanded, blurred and compressed
// again, so bright pixels weigh more in the averages.
Picture BokashiFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    const int L = roundToInt(light.getValue(object));
    const int mode = fixedSize.value ? Clamp : Grow;
    const int R = roundToInt(range.getValue(object));
    const float a = static_cast<float>(aspect.getValue(object) * 0.01);
    if (L <= 0)
        return blurImage(std::move(picture), R, a, mode);

    // Bright areas spread more light: blurred on an exponential scale.
    const float g = 1.0f + 0.15f * static_cast<float>(L);
    // The factor g grows by 0.15 per unit of light: 20 gives 4.
    Shader::ShaderList& list = shaderList();
    Picture bright = newPicture(widthOf(*picture), heightOf(*picture));
    writeListBlock(g);
    list.expandShader.draw(*bright, *picture, &list.constantBuffer);
    // The expanded copy is complete, so the source is released before the blur passes need
    // pictures of their own.
    picture.reset();
    bright = blurImage(std::move(bright), R, a, mode);
    // Measured after the blur because the growing mode has enlarged the picture.
    Picture out = newPicture(widthOf(*bright), heightOf(*bright));
    // The reciprocal of the expanding factor, so that the second shader undoes the scale of the
    // first.
    writeListBlock(1.0f / g);
    list.compressShader.draw(*out, *bright, &list.constantBuffer);
    return out;
}

namespace {
// The vertical and horizontal radii of range at aspect.
void axisRadii(int range, float aspect, int& rv, int& rh)
{
    // A positive aspect shrinks the vertical radius, a negative one the horizontal: range 20 at
    // 0.25 gives 15 vertical and 20 horizontal. The other axis keeps the full range.
    rv = range, rh = range;
    if (aspect > 0) {
        rv = static_cast<int>((1.0f - aspect) * static_cast<float>(range));
        // Turns a negative radius, from an aspect above 1, into 0, which the passes treat as no
        // blur on that axis.
        rv = rv < 1 ? 0 : rv;
    } else if (aspect < 0) {
        rh = static_cast<int>((1.0f + aspect) * static_cast<float>(range));
        rh = rh < 1 ? 0 : rh;
    }
}

// Whether the tent walk's rings hold boxes of radii a and b.
bool ringsHold(int a, int b) { return std::max(a, b) <= BokashiResource::RingRadius; }

// Whether the walks can read the picture as a storage image: a half-float
// picture made to be written by compute passes (a picture adopted from
// elsewhere, or of another format, is read as a texture).
bool storageReadable(const Media::ResourceBuffer& image)
{
    // The picture may have no texture, so the pointer is tested before its format and bind flags
    // are read.
    const Platform::Gpu::Texture* texture = image.getTexture();
    return texture && texture->format() == Media::Format::R16G16B16A16Float &&
           (texture->desc().bind & Platform::Gpu::BindUnorderedAccess) != 0;
}
} // namespace

// Chooses the path by the total radius of both axes: small blurs go through the pixel shaders, and
// from ComputeRange upwards the compute shaders take over.
Picture BokashiFilter::blurImage(Picture image, int range, float aspect, int mode)
{
    int rv = 0, rh = 0;
    axisRadii(range, aspect, rv, rh);
    return blurImage(std::move(image), range, aspect, mode, rv + rh >= ComputeRange ? Path::Compute : Path::Pixel);
}

// A range of 0 or less hands the same picture back without a draw.
Picture BokashiFilter::blurImage(Picture image, int range, float aspect, int mode, Path path)
{
    if (range <= 0)
        return image;
    int rv = 0, rh = 0;
    axisRadii(range, aspect, rv, rh);
    return runPasses(std::move(image), rv, rh, mode, path);
}

// Splits each radius into a larger and a smaller half, r - r / 2 and r / 2, which add up to r
// again: 5 becomes 3 and 2. In the growing mode the canvas thus gains the full radius on each
// side.
Picture BokashiFilter::runPasses(Picture image, int rv, int rh, int mode, Path path)
{
    if (path == Path::Compute) {
        // The boxes of the two axes commute: both vertical ones, then both
        // horizontal ones, give the picture of the alternating order.
        Direct3D->bindConstantBuffer(Stage::Compute, 0, common->tentConstants.buffer.buffer.get());
        // Both axes from a picture the walks read as a storage image: the
        // vertical pass writes its columns as rows of a transposed picture
        // (each line's stores follow each other in memory instead of one
        // row apart) and the horizontal pass walks them back.
        if (rv - rv / 2 > 0 && rh - rh / 2 > 0 && storageReadable(*image)) {
            // Both axes must have a radius here. The horizontal pass is what turns the picture
            // upright again, so skipping it would hand out a transposed picture.
            Picture columns = tentPass(*image, true, rv - rv / 2, rv / 2, mode, Transposed::Output);
            // The vertical pass has finished reading the input, so it is released before the next
            // target is made.
            image.reset();
            return tentPass(*columns, false, rh - rh / 2, rh / 2, mode, Transposed::Source);
        }
        // Also taken when one axis has no radius; tentPass then returns the picture unchanged for
        // that axis.
        image = tentPass(std::move(image), true, rv - rv / 2, rv / 2, mode);
        return tentPass(std::move(image), false, rh - rh / 2, rh / 2, mode);
    }
    // One bind serves all four passes, since they upload into this same buffer. A radius of 1
    // splits into 1 and 0, and the pass with 0 returns its input.
    Direct3D->bindConstantBuffer(Stage::Pixel, 0, common->constants.buffer.buffer.get());
    image = pass(std::move(image), true, rv - rv / 2, mode, path);
    image = pass(std::move(image), false, rh - rh / 2, mode, path);
    image = pass(std::move(image), true, rv / 2, mode, path);
    return pass(std::move(image), false, rh / 2, mode, path);
}

Picture BokashiFilter::pass(Picture image, bool vertical, int radius, int mode, Path path)
{
    // A box of radius 3 spreads three pixels to each side, so the blurred axis grows by 6; the
    // other axis keeps its size.
    const int grow = mode == Grow ? 2 * radius : 0;
    const int w = widthOf(*image) + (vertical ? 0 : grow);
    const int h = heightOf(*image) + (vertical ? grow : 0);
    // Only the growing box runs one box at a time on the compute path
    // (boxBlur); the other modes' compute passes go through tentPass.
    if (path == Path::Compute)
        return blurPassCompute(std::move(image), common->computeShaders[vertical ? 1 : 0], w, h, radius, vertical);
    return blurPass(std::move(image), common->pixelShaders[mode * 2 + (vertical ? 1 : 0)], w, h, radius);
}

Picture BokashiFilter::tentPass(Picture image, bool vertical, int a, int b, int mode)
{
    // The first half is never the smaller one, so a == 0 means that b is 0 too.
    if (a == 0)
        return image;
    return tentPass(*image, vertical, a, b, mode);
}

// Runs both boxes of one axis in a single dispatch and leaves the input to the caller. Width and
// height are those of the upright picture, even when the stored one is transposed.
Picture BokashiFilter::tentPass(Media::ResourceBuffer& image, bool vertical, int a, int b, int mode,
                                Transposed transposed)
{
    const int grow = mode == Grow ? 2 * (a + b) : 0;
    // The picture the pass reads and writes as the walk sees it (width x height).
    const bool source = transposed == Transposed::Source;
    // A transposed source stores the upright width as its height. A 100 x 50 picture grown
    // vertically with a = 3 and b = 2 is 100 x 60 upright and stored as 60 x 100; the horizontal
    // pass then reads 100 back as its width.
    const int w = (source ? heightOf(image) : widthOf(image)) + (vertical ? 0 : grow);
    const int h = (source ? widthOf(image) : heightOf(image)) + (vertical ? grow : 0);
    Picture out = transposed == Transposed::Output ? newPicture(h, w) : newPicture(w, h);
    const int shader = mode * 2 + (vertical ? 1 : 0);
    if (transposed != Transposed::None) {
        // The last argument binds the input as a storage image, so the caller must have checked
        // that it can be read that way, as runPasses does with storageReadable.
        tentDispatch(image, *out, w, h, vertical, a, b, common->transposedShaders[shader], 0, 0, true);
        return out;
    }
    // A storage image's walk loads again what its rings would hold, which
    // costs less than the rings there; a texture's fetch costs more.
    const bool storage = storageReadable(image);
    tentDispatch(image, *out, w, h, vertical, a, b,
                 (storage           ? common->storageShaders
                  : ringsHold(a, b) ? common->ringShaders
                                    : common->tentShaders)[shader],
                 0, 0, storage);
    return out;
}

// Binds source and target, starts the groups and unbinds again. The caller must already have bound
// the tent constants to compute slot 0; this method just refills that buffer. x and y tell the
// shader where the layer lies in the target.
void BokashiFilter::tentDispatch(Media::ResourceBuffer& image, Media::ResourceBuffer& target, int w, int h,
                                 bool vertical, int a, int b, Media::ComputeShader& shader, int x, int y,
                                 bool storage)
{
    // The weight is one over the product of both box lengths: a = 3 and b = 2 give 7 x 5, so 1 /
    // 35, which keeps the overall brightness.
    common->tentConstants.block = {w, h, a, b, 1.0f / static_cast<float>((2 * a + 1) * (2 * b + 1)), 0, {x, y}};
    common->tentConstants.upload();
    Platform::Gpu::Context& context = *Direct3D->context;
    // The storage route puts the source in unordered slot 1, beside the target in slot 0; the
    // texture route uses shader resource slot 0. The cleanup below has to release the same slot.
    if (storage) {
        Direct3D->setComputeUnorderedAccessView(1, image);
    } else {
        Platform::Gpu::View* source = image.getShaderResourceView();
        context.setShaderResources(Stage::Compute, 0, 1, &source);
    }
    Direct3D->setComputeUnorderedAccessView(0, target);
    // Each line along the blur is walked as a whole, so the work is counted in columns for a
    // vertical pass and in rows for a horizontal one. The division rounds up, so a partly filled
    // last group still runs.
    const uint32_t lines = static_cast<uint32_t>(vertical ? w : h);
    shader.dispatch((lines + LinesPerGroup - 1) / LinesPerGroup, 1, 1);
    if (storage)
        context.setComputeUnorderedAccessViews(1, 1, nullptr);
    else
        context.setShaderResources(Stage::Compute, 0, 1, nullptr);
    // The target is released so that the next pass can bind it as its input; Direct3D does not
    // allow a resource to be bound for reading and writing at once.
    context.setComputeUnorderedAccessViews(0, 1, nullptr);
}

// Without a position the blurred layer is centred on the canvas.
void BokashiFilter::blurAdd(Media::ResourceBuffer& image, int range, int mode, Media::ResourceBuffer& canvas)
{
    addBlurred(image, range, mode, canvas, nullptr);
}

void BokashiFilter::blurAdd(Media::ResourceBuffer& image, int range, Media::ResourceBuffer& canvas, int x, int y)
{
    // The position applies to the layer after it has grown, so x and y are where its enlarged top
    // left corner goes.
    const int at[2] = {x, y};
    addBlurred(image, range, Grow, canvas, at);
}

// Adds a blurred copy of image to the canvas and leaves image as it was. The vertical pass makes
// an intermediate picture; the horizontal one writes into the canvas itself, which saves a layer
// picture and a separate adding draw.
void BokashiFilter::addBlurred(Media::ResourceBuffer& image, int range, int mode, Media::ResourceBuffer& canvas,
                               const int* at)
{
    // Nothing is added at range 0 or less, not even the sharp image.
    if (range <= 0)
        return;
    const int a = range - range / 2, b = range / 2;
    Direct3D->bindConstantBuffer(Stage::Compute, 0, common->tentConstants.buffer.buffer.get());
    Picture column = tentPass(image, true, a, b, mode);
    // The column picture already has its final height, but its width still lacks the growth of the
    // horizontal pass, so that is added here. A layer 120 wide on a canvas 200 wide then starts at
    // x = 40.
    const int w = widthOf(*column) + (mode == Grow ? 2 * range : 0), h = heightOf(*column);
    // Unplaced: centred as an offset copy would place it, (canvas - layer) / 2.
    tentDispatch(*column, canvas, w, h, false, a, b,
                 (ringsHold(a, b) ? common->ringAddShaders : common->tentAddShaders)[mode == Grow ? 0 : 1],
                 at ? at[0] : (widthOf(canvas) - w) / 2, at ? at[1] : (heightOf(canvas) - h) / 2);
}

// One box per axis in place of two, so the falloff is linear along each axis, and the picture
// grows by the radius on every side.
Picture BokashiFilter::boxBlur(Picture image, unsigned radius)
{
    if (radius == 0)
        return image;
    // Limited while still unsigned: a huge value would otherwise turn negative in the conversion
    // or overflow when doubled.
    const int r = static_cast<int>(std::min<unsigned>(radius, Media::ResourceBuffer::MaxSize));
    // A single box of radius r is as long as each half of a blur of range 2r, whose two radii add
    // up to 4r, so the threshold compares like with like.
    const Path path = 4 * r >= ComputeRange ? Path::Compute : Path::Pixel;
    Direct3D->bindConstantBuffer(path == Path::Compute ? Stage::Compute : Stage::Pixel, 0,
                                 common->constants.buffer.buffer.get());
    image = pass(std::move(image), true, r, Grow, path);
    return pass(std::move(image), false, r, Grow, path);
}

// Draws one box with a pixel shader. Constants are uploaded but not bound here, so the caller's
// bind to the pixel stage must still be in place.
Picture BokashiFilter::blurPass(Picture image, Media::PixelShader& shader, int width, int height, int radius)
{
    if (radius == 0)
        return image;
    Picture out = newPicture(width, height);
    // The weight is one over the box length: radius 3 covers 7 texels, so 1 / 7.
    common->constants.block = {widthOf(*out), heightOf(*out), radius, 1.0f / static_cast<float>(2 * radius + 1)};
    common->constants.upload();
    shader.drawNoConstant(*out, *image);
    return out;
}

// The compute counterpart of blurPass, with the same constants. The axis is needed besides the
// shader because it decides whether columns or rows are counted as lines.
Picture BokashiFilter::blurPassCompute(Picture image, Media::ComputeShader& shader, int width, int height, int radius,
                                       bool vertical)
{
    if (radius == 0)
        return image;
    Picture out = newPicture(width, height);
    common->constants.block = {widthOf(*out), heightOf(*out), radius, 1.0f / static_cast<float>(2 * radius + 1)};
    common->constants.upload();
    Platform::Gpu::View* source = image->getShaderResourceView();
    Platform::Gpu::Context& context = *Direct3D->context;
    context.setShaderResources(Stage::Compute, 0, 1, &source);
    Direct3D->setComputeUnorderedAccessView(0, *out);
    const uint32_t lines = static_cast<uint32_t>(vertical ? widthOf(*out) : heightOf(*out));
    shader.dispatch((lines + LinesPerGroup - 1) / LinesPerGroup, 1, 1);
    // Both slots are cleared because this output becomes the next pass's input and must not stay
    // bound for writing.
    context.setShaderResources(Stage::Compute, 0, 1, nullptr);
    context.setComputeUnorderedAccessViews(0, 1, nullptr);
    return out;
}

} // namespace Effect
