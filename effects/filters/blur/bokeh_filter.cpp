/*
 * Blurs a picture through a figure-shaped aperture, on a brightness scale whose base comes from
 * the light setting. filterVideo does it in one compute dispatch when the kernel is at most
 * MaxTileKernel wide and the figure yields a mask; otherwise stepwise rescales, runs bokehBlur and
 * scales back. bokehBlur samples the picture itself up to MaxKernel, and a copy from shrinkImage
 * beyond that. The constant blocks are shared through the common resource and the shader list, so
 * they are written just ahead of the passes that read them.
 */
#include "effects/filters/blur/bokeh_filter.h"

#include "effect/effect_item_file.h"
#include "media/state_list.h"

#include "effects/filters/blur/bokeh_fixed.ps.hlsl.h"
#include "effects/filters/blur/bokeh_grow.ps.hlsl.h"
#include "effects/filters/blur/bokeh_reduced.ps.hlsl.h"
#include "effects/filters/blur/bokeh_tile_fixed.cs.glsl.h"
#include "effects/filters/blur/bokeh_tile_grow.cs.glsl.h"
#include "platform/gpu/gpu.h"

namespace Effect {

using namespace FilterPass;

namespace {
// No aperture at all (a figure index outside the list): no weight anywhere,
// transparent black on the exponential scale (stored less e: 0).
Picture clearNoWeight(Picture out)
{
    const float clear[4] = {0, 0, 0, 0};
    out->clearRenderTargetView(clear);
    return out;
}
} // namespace

BokehResource::BokehResource()
{
    load(growShader, bokeh_grow_ps_hlsl);
    load(fixedShader, bokeh_fixed_ps_hlsl);
    load(reducedShader, bokeh_reduced_ps_hlsl);
    load(tileGrowShader, bokeh_tile_grow_cs_glsl);
    load(tileFixedShader, bokeh_tile_fixed_cs_glsl);
}

BokehFilter::BokehFilter()
    : ShaderFilterEffect(Name, L"ぼかし"), shape(items, L"形状", 1, EffectItemFigureSelect::getFigureList())
{
}

Picture BokehFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    // Light runs from 0 to 60, so g runs from 1 to 10 and its reciprocal never divides by zero.
    const float g = 1.0f + 0.15f * static_cast<float>(light.getValue(object));
    const int R = roundToInt(range.getValue(object));
    const bool fixed = fixedSize.value;
    const int e = 2 * R + 1;
    // Radius 12 (e = 25) is the last one tiled; radius 13 gives 27 and goes stepwise. Radius 0
    // goes there too, and bokehBlur hands the rescaled picture straight back.
    if (R <= 0 || e > MaxTileKernel)
        return stepwise(std::move(picture), g, shape.value, R, fixed);
    Picture mask = figureList->createFigureMask(shape.value, e, e);
    if (!mask || mask->empty())
        return stepwise(std::move(picture), g, shape.value, R, fixed);

    const int W = widthOf(*picture), H = heightOf(*picture);
    Picture out = fixed ? newPicture(W, H) : newPicture(W + 2 * R, H + 2 * R);
    BokehResource::TileBlock& b = common->tileConstants.block;
    b = {};
    // A growing output starts R pixels outside the source, hence the further -R on both axes. For
    // R = 2, kernel columns start at x - 2 and rows at y + 2 when fixed, at x - 4 and y when
    // growing.
    b.shift[0] = fixed ? -R : -2 * R;
    b.shift[1] = fixed ? R : 0;
    b.sampleNum = e;
    b.base = g;
    b.baseInverse = 1.0f / g;
    common->tileConstants.upload();
    using Platform::Gpu::Stage;
    Direct3D->bindConstantBuffer(Stage::Compute, 0, common->tileConstants.buffer.buffer.get());
    Platform::Gpu::View* sources[2] = {picture->getShaderResourceView(), mask->getShaderResourceView()};
    Platform::Gpu::Context& context = *Direct3D->context;
    context.setShaderResources(Stage::Compute, 0, 2, sources);
    // The group counts below round up to tiles of 16: an output 100 pixels wide gets 7 groups, so
    // its right edge is still covered.
    Direct3D->setComputeUnorderedAccessView(0, *out);
    (fixed ? common->tileFixedShader : common->tileGrowShader)
        .dispatch((static_cast<uint32_t>(widthOf(*out)) + 15) / 16, (static_cast<uint32_t>(heightOf(*out)) + 15) / 16, 1);
    // The output must not stay bound for writing once it is returned for later passes to read.
    context.setShaderResources(Stage::Compute, 0, 2, nullptr);
    context.setComputeUnorderedAccessViews(0, 1, nullptr);
    return out;
}

Picture BokehFilter::stepwise(Picture picture, float g, int shapeIndex, int radius, bool fixed)
{
    Shader::ShaderList& list = shaderList();
    Picture bright = newPicture(widthOf(*picture), heightOf(*picture));
    writeListBlock(g);
    list.expandShader.draw(*bright, *picture, &list.constantBuffer);
    picture.reset();
    bright = bokehBlur(std::move(bright), shapeIndex, radius, fixed);
    if (!bright)
        return nullptr; // the frame stopped in the middle of the blur
    Picture out = newPicture(widthOf(*bright), heightOf(*bright));
    writeListBlock(1.0f / g);
    list.compressShader.draw(*out, *bright, &list.constantBuffer);
    return out;
}

Picture BokehFilter::bokehBlur(Picture image, int shapeIndex, int radius, bool fixed)
{
    if (radius <= 0)
        return image;
    // Taken before the image is replaced by its reduced copy: the offsets and steps further down
    // need the full size.
    const int W = widthOf(*image), H = heightOf(*image);
    const int outW = fixed ? W : W + 2 * radius, outH = fixed ? H : H + 2 * radius;
    const int e = 2 * radius + 1;
    // Made ahead of the mask, so that an empty aperture still returns a picture of the expected
    // size.
    Picture out = newPicture(outW, outH);
    BokehResource::Block& b = common->constants.block;
    if (e <= MaxKernel) {
        Picture mask = figureList->createFigureMask(shapeIndex, e, e);
        if (!mask || mask->empty())
            return clearNoWeight(std::move(out));
        b = {};
        // Half the size difference centres the output on the source, and half of e reaches the
        // kernel's edge. For radius 2 this gives -2.5 and 2.5 when fixed, -4.5 and 0.5 when
        // growing.
        b.offset[0] = static_cast<float>(W - outW - e) * 0.5f;
        b.offset[1] = static_cast<float>(H + e - outH) * 0.5f;
        b.sampleNum = e;
        common->constants.upload();
        Media::PixelShader& shader = fixed ? common->fixedShader : common->growShader;
        // Each pixel reads e x e texels: a wide kernel is drawn in bands.
        if (!drawInBands(outW, outH, double(e) * e, [&](const Media::DrawArea& band) {
                Direct3D->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0, common->constants.buffer.buffer.get());
                shader.drawTwoSources(*out, *image, *mask, nullptr, &band);
            }))
            return nullptr;
        return out;
    }

    // t is the smallest whole reduction that keeps k within MaxKernel. Radius 100 gives e = 201, t
    // = 3 and k = 68.
    const int t = e / MaxKernel + 1;
    const int k = (t + e) / t;
    Picture mask = figureList->createFigureMask(shapeIndex, k, k);
    if (!mask || mask->empty())
        return clearNoWeight(std::move(out));
    image = shrinkImage(std::move(image), static_cast<unsigned>(t));
    const float fw = static_cast<float>(W), fh = static_cast<float>(H), ft = static_cast<float>(t);
    const float sx = static_cast<float>(W - outW) * 0.5f, sy = static_cast<float>(H - outH) * 0.5f;
    b = {};
    b.ratio[0] = 1.0f / fw;
    b.ratio[1] = 1.0f / fh;
    b.step[0] = ft / fw;
    b.step[1] = ft / fh;
    // Offsets and steps are fractions of the full picture, with neighbouring samples t source
    // pixels apart. Horizontally the first sample lies (k - 1) / 2 steps left of the centre.
    b.offset[0] = (sx - ft * static_cast<float>(k - 1) / 2) / fw;
    b.offset[1] = (ft * static_cast<float>(k + 1) / 2 + sy) / fh;
    b.sampleNum = k;
    common->constants.upload();
    // Each pixel reads k x k samples of the reduced picture: drawn in bands.
    if (!drawInBands(outW, outH, double(k) * k, [&](const Media::DrawArea& band) {
            Direct3D->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0, common->constants.buffer.buffer.get());
            bindSampler(fixed ? Shader::SamplerStateList::LinearClamp : Shader::SamplerStateList::LinearBorder);
            common->reducedShader.drawTwoSources(*out, *image, *mask, nullptr, &band);
        }))
        return nullptr;
    return out;
}

Picture BokehFilter::shrinkImage(Picture image, unsigned t)
{
    Shader::ShaderList& list = shaderList();
    const int n = static_cast<int>(t);
    const int W = widthOf(*image), H = heightOf(*image);
    const int32_t block[2] = {n, 0};
    Picture rows = newPicture(W, (H + n - 1) / n);
    // Written once for both passes; nothing may overwrite the list's constant buffer between the
    // two draws. Sides round up, so 1080 rows at t = 7 become 155.
    writeListBlock(block);
    list.shrinkVerticalShader.draw(*rows, *image, &list.constantBuffer);
    image.reset();
    Picture out = newPicture((W + n - 1) / n, heightOf(*rows));
    list.shrinkHorizontalShader.draw(*out, *rows, &list.constantBuffer);
    return out;
}

} // namespace Effect
