/*
 * Runs the four pixel-rework filters, each writing into a new picture and returning it in place of
 * the input. Their parameters travel through the shader list's one shared 16-byte block, so each
 * block must be written directly before the draw that reads it. Sharpening first borrows the blur
 * filter's default instance, and the mosaic shrinks the picture to one pixel per block in two
 * passes before expanding it again.
 */
#include "effects/filters/processing/processing_filters.h"

#include "effect/effect_service.h"
#include "effects/filters/blur/bokashi_filter.h"
#include "platform/gpu/gpu.h"

#include "effects/filters/processing/deinterlace.ps.hlsl.h"
#include "effects/filters/processing/mosaic.ps.hlsl.h"
#include "effects/filters/processing/noise_reduction.ps.hlsl.h"
#include "effects/filters/processing/sharpen.ps.hlsl.h"

namespace Effect {

using namespace FilterPass;

namespace {
constexpr const wchar_t* Category = L"加工";

std::shared_ptr<EffectItemSelect::SharedList> methodList()
{
    return EffectItemSelect::SharedList::of(Vocabulary::deinterlaceMethods);
}

// Binds the list's constant buffer at pixel slot 0 for the class shaders.
void bindListBlock()
{
    // Needed because the two-source draw is not handed a constant buffer, unlike the single-source
    // draws below.
    Media::Direct3DService::Get()->bindConstantBuffer(Platform::Gpu::Stage::Pixel, 0,
                                                      shaderList().constantBuffer.buffer.get());
}
} // namespace

ProcessingResource::ProcessingResource(const uint32_t* code, size_t bytes) { shader.loadFromMemory(code, bytes); }
SharpenResource::SharpenResource() : ProcessingResource(sharpen_ps_hlsl, sizeof sharpen_ps_hlsl) {}
NoiseReductionResource::NoiseReductionResource()
    : ProcessingResource(noise_reduction_ps_hlsl, sizeof noise_reduction_ps_hlsl)
{
}
DeinterlaceResource::DeinterlaceResource() : ProcessingResource(deinterlace_ps_hlsl, sizeof deinterlace_ps_hlsl) {}
MosaicResource::MosaicResource() : ProcessingResource(mosaic_ps_hlsl, sizeof mosaic_ps_hlsl) {}

// ---- シャープ ----

ShapeFilter::ShapeFilter() : ShaderFilterEffect(Name, Category) {}

Picture ShapeFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    BokashiFilter& blurCore = *EffectService::Get()->getDefaultEffect<BokashiFilter>();
    // The blur works on a clone because the sharp original is still needed as the first source of
    // the final draw.
    Picture blurred =
        blurCore.blurImage(picture->clone(), roundToInt(range.getValue(object)), 0, BokashiFilter::Clamp);
    Picture out = newPicture(widthOf(*picture), heightOf(*picture));
    // Written after the blur, so that nothing the blur puts into the shared block can replace it.
    writeListBlock(static_cast<float>(strength.getValue(object) * 0.01));
    bindListBlock();
    common->shader.drawTwoSources(*out, *picture, *blurred);
    return out;
}

// ---- ノイズ除去 ----

NoiseReductionFilter::NoiseReductionFilter() : ShaderFilterEffect(Name, Category) {}

Picture NoiseReductionFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    const int r = roundToInt(range.getValue(object));
    // The side of a square reaching r pixels each way. Dividing the strength by its area keeps the
    // total weight independent of the range: range 2 gives a side of 5, and full strength becomes
    // 1/25 = 0.04.
    const float window = static_cast<float>(2 * r + 1);
    struct {
        int32_t range;
        float level;
        float limit;
    } block{r, static_cast<float>(strength.getValue(object) * 0.01) / (window * window),
            static_cast<float>(threshold.getValue(object)) / 512.0f};
    writeListBlock(block);
    Picture out = newPicture(widthOf(*picture), heightOf(*picture));
    common->shader.draw(*out, *picture, &shaderList().constantBuffer);
    return out;
}

// ---- インターレース解除 ----

DeinterlaceFilter::DeinterlaceFilter() : ShaderFilterEffect(Name, Category), method(items, L"解除方法", Odd, methodList())
{
}

Picture DeinterlaceFilter::filterVideo(Render::RenderObject&, Picture picture)
{
    // The cast fixes the upload at four bytes whatever type the item stores.
    writeListBlock(static_cast<int32_t>(method.value));
    Picture out = newPicture(widthOf(*picture), heightOf(*picture));
    common->shader.draw(*out, *picture, &shaderList().constantBuffer);
    return out;
}

// ---- モザイク ----

MosaicFilter::MosaicFilter() : ShaderFilterEffect(Name, Category) {}

Picture MosaicFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    const int a = roundToInt(size.getValue(object));
    // Blocks of one pixel would change nothing, so the input is returned as it is.
    if (a < 2)
        return picture;
    Shader::ShaderList& list = shaderList();
    const uint32_t W = picture->getWidth(), H = picture->getHeight(), step = static_cast<uint32_t>(a);
    // Blocks aligned so that an edge falls on the picture's centre.
    const int ox = static_cast<int>((W % (2 * step)) / 2), oy = static_cast<int>((H % (2 * step)) / 2);
    // Whole blocks per side; the two extra cells added below hold the cut-off blocks at both
    // edges. In the same example 8 + 2 = 10 columns run from -10 to 110 and cover all 100 pixels.
    const int nx = static_cast<int>(W / step), ny = static_cast<int>(H / step);

    // Block size and the start of the first block, which lies at or before the picture's edge and
    // so is negative.
    const int32_t columns[2] = {a, oy - a};
    writeListBlock(columns);
    Picture t1 = newPicture(static_cast<int>(W), ny + 2);
    list.shrinkVerticalShader.draw(*t1, *picture, &list.constantBuffer);
    const int32_t rows[2] = {a, ox - a};
    writeListBlock(rows);
    Picture t2 = newPicture(nx + 2, ny + 2);
    // The input has been read by now and is released early to free its memory; its size was saved
    // in W and H.
    picture.reset();
    list.shrinkHorizontalShader.draw(*t2, *t1, &list.constantBuffer);
    t1.reset();

    // The first block's start with its sign turned, so that (x + a - ox) / a counts blocks from 0:
    // with ox = 2 and a = 12, pixel 1 falls in block 0 and pixel 2 in block 1.
    const float expand[3] = {static_cast<float>(a - ox), static_cast<float>(a - oy), static_cast<float>(a)};
    writeListBlock(expand);
    Picture out = newPicture(static_cast<int>(W), static_cast<int>(H));
    common->shader.draw(*out, *t2, &list.constantBuffer);
    return out;
}

} // namespace Effect
