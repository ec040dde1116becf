/*
 * Sums the picture's alpha over a square window in two compute passes and draws the inner light,
 * the halo and the picture from that sum. filterVideo turns strength and ratio into two weights,
 * uploads them in the shared constant block, runs the columns into a temporary one-channel
 * picture, then the rows into the result. The second pass needs the first one's output, so the
 * order is fixed.
 */
#include "effects/filters/light/light_filter.h"

#include "platform/gpu/gpu.h"

#include "effects/filters/light/light_columns.cs.glsl.h"
#include "effects/filters/light/light_rows.cs.glsl.h"

namespace Effect {

using namespace FilterPass;
using Platform::Gpu::Stage;

LightResource::LightResource()
{
    load(columnShader, light_columns_cs_glsl);
    load(rowShader, light_rows_cs_glsl);
}

LightFilter::LightFilter() : ShaderFilterEffect(Name, L"光効果") {}

Picture LightFilter::filterVideo(Render::RenderObject& object, Picture picture)
{
    const float s = static_cast<float>(strength.getValue(object) * 0.01);
    const int f = roundToInt(spread.getValue(object));
    const float q = static_cast<float>(ratio.getValue(object) * 0.01);
    // The ratio weakens one light and leaves the other at full strength: 0.25 gives inner 0.75 s
    // and outer s, -0.25 the reverse. At 1 or -1 one light is gone.
    float inner = s, outer = s;
    if (q > 0)
        inner = (1 - q) * s;
    else if (q < 0)
        outer = (1 + q) * s;
    if (!(inner > 0) && !(outer > 0))
        return picture;

    // The inner light is the window's mean alpha (逆光: its transparent
    // share) times E; the halo the mean alpha times the outer strength.
    const float window = static_cast<float>(2 * f + 1);
    LightResource::Block& b = common->constants.block;
    const ColorF c = colour.getColor(object);
    b = {};
    b.color[0] = c.r;
    b.color[1] = c.g;
    b.color[2] = c.b;
    b.color[3] = 1;
    b.range = f;
    b.inverse = backLight.value ? 1 : 0;
    b.grow = outer > 0 ? 1 : 0;
    b.window = window;
    // Dividing by the window's area turns the sum into a mean: spread 25 gives 51 * 51 = 2601.
    // Without the back light the inner weight is also halved.
    b.inner = inner > 0 ? (backLight.value ? inner : inner * 0.5f) / (window * window) : 0;
    b.outer = outer > 0 ? outer / (window * window) : 0;
    common->constants.upload();

    const int W = widthOf(*picture), H = heightOf(*picture);
    Platform::Gpu::Context& context = *Direct3D->context;
    Direct3D->bindConstantBuffer(Stage::Compute, 0, common->constants.buffer.buffer.get());
    auto run = [&](Media::ComputeShader& shader, Media::ResourceBuffer& out, Platform::Gpu::View* const* sources,
                   uint32_t count, int lines) {
        context.setShaderResources(Stage::Compute, 0, count, sources);
        Direct3D->setComputeUnorderedAccessView(0, out);
        shader.dispatch((static_cast<uint32_t>(lines) + 15) / 16, 1, 1);
        // The column sums are written by the first run and read by the second, so the slots are
        // emptied in between.
        context.setShaderResources(Stage::Compute, 0, count, nullptr);
        context.setComputeUnorderedAccessViews(0, 1, nullptr);
    };
    // This pass grows the height alone; the row pass adds the width. Height 100 with spread 25
    // gives 150 rows when there is a halo.
    Media::ResourceBuffer columns(W, outer > 0 ? H + 2 * f : H, Media::Format::R32Float);
    Platform::Gpu::View* source = picture->getShaderResourceView();
    run(common->columnShader, columns, &source, 1, W);
    Picture out = outer > 0 ? newPicture(W + 2 * f, H + 2 * f) : newPicture(W, H);
    Platform::Gpu::View* sources[2] = {columns.getShaderResourceView(), source};
    run(common->rowShader, *out, sources, 2, heightOf(*out));
    return out;
}

} // namespace Effect
