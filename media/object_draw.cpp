#include "media/object_draw.h"

#include "media/direct3d_service.h"
#include "media/render_buffer.h"
#include "media/resource_buffer.h"
#include "media/shader_list.h"
#include "media/state_list.h"
#include "media/vertex_list.h"
#include "platform/gpu/gpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Media::ObjectDraw {

namespace {
using Platform::Gpu::Stage;
using Platform::Gpu::View;

View* unorderedView(ResourceBuffer& buffer)
{
    return buffer.getUnorderedAccessView();
}

View* shaderView(ResourceBuffer* buffer)
{
    return buffer ? buffer->getShaderResourceView() : nullptr;
}

void bindCompanions(RenderBuffer& frame, uint32_t count)
{
    View* views[5] = {unorderedView(frame.getDepthBuffer()), unorderedView(frame.getTransparentBuffer()),
                      unorderedView(frame.getTransparentDepthBuffer()), nullptr, nullptr};
    if (count == 5) {
        views[3] = unorderedView(frame.getNormalBuffer());
        views[4] = unorderedView(frame.getNormalTransparentBuffer());
    }
    Direct3DService::Get()->setRenderBufferTargetAndUnorderedAccessViews(frame, count, views);
}
} // namespace

namespace {
// Whether the two samples a quarter footprint (reach = footprint / 4 texels)
// either side of each column's centre see one straight piece of the linear
// filtering: no texel centre (an integer of c) lies between them, by more than
// the tolerance. c0: the first column's centre in texels less a half, step:
// texels per column.
bool onePiece(double c0, double step, int64_t columns, double reach)
{
    constexpr double Tolerance = 1.0 / 2048;
    for (int64_t i = 0; i < columns; ++i) {
        const double c = c0 + step * double(i);
        if (std::floor(c + reach - Tolerance) >= std::ceil(c - reach + Tolerance))
            return false;
    }
    return true;
}
} // namespace

SampleGrid sampleGrid(const float projection[4][4], uint32_t width, uint32_t height, uint32_t targetWidth,
                      uint32_t targetHeight, bool linear)
{
    if (!width || !height || !targetWidth || !targetHeight)
        return {};
    // The corners uv (0, 0), (1, 0), (0, 1) and (1, 1) in target pixels (y down).
    const double hw = width * 0.5, hh = height * 0.5;
    const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    double px[4], py[4], w[4];
    for (int k = 0; k < 4; ++k) {
        double clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = projection[r][0] * corners[k][0] + projection[r][1] * corners[k][1] + projection[r][3];
        w[k] = clip[3];
        if (!(w[k] > 0))
            return {};
        px[k] = (clip[0] / w[k] + 1) * 0.5 * targetWidth;
        py[k] = (1 - clip[1] / w[k]) * 0.5 * targetHeight;
    }
    // The same footprint at every pixel only where the map is affine (one w).
    for (int k = 1; k < 4; ++k)
        if (std::abs(w[k] - w[0]) > 1e-6 * w[0])
            return {};
    const double ux = px[1] - px[0], uy = py[1] - py[0], vx = px[2] - px[0], vy = py[2] - py[0];
    const double det = ux * vy - uy * vx;
    if (!(std::abs(det) > 1e-9))
        return {};
    const double dudx = vy / det, dudy = -vx / det, dvdx = -uy / det, dvdy = ux / det;
    // The footprint in texels, as the shader takes it from the derivatives.
    const double fx = (std::abs(dudx) + std::abs(dudy)) * width, fy = (std::abs(dvdx) + std::abs(dvdy)) * height;
    // Its thresholds (one sample below 1.05 on both axes, else two per axis
    // from 1 up to 3) are left to the shader when the footprint is near one.
    auto near = [fx, fy](double edge) { return std::abs(fx - edge) < 0.01 || std::abs(fy - edge) < 0.01; };
    if (near(1.05))
        return {};
    if (fx < 1.05 && fy < 1.05)
        return {1, 1};
    if (near(1) || near(3) || fx >= 3 || fy >= 3)
        return {};
    SampleGrid grid{fx < 1 ? 1 : 2, fy < 1 ? 1 : 2};
    if (!linear)
        return grid;
    // The columns (rows) the quad reaches, each one sample wide.
    auto span = [](const double* p, uint32_t size, double& first) {
        const double lo = std::max(std::floor(std::min({p[0], p[1], p[2], p[3]})), 0.0);
        const double hi = std::min(std::ceil(std::max({p[0], p[1], p[2], p[3]})), double(size));
        first = lo;
        return int64_t(std::max(hi - lo, 0.0));
    };
    double x0 = 0, y0 = 0;
    const int64_t columns = span(px, targetWidth, x0), rows = span(py, targetHeight, y0);
    // An unturned axis only: u the same down each column, v along each row.
    const bool unturnedX = std::abs(dudy) * width * targetHeight < 1e-4,
               unturnedY = std::abs(dvdx) * height * targetWidth < 1e-4;
    if (grid.x == 2 && unturnedX &&
        onePiece((x0 + 0.5 - px[0]) * dudx * width - 0.5, dudx * width, columns, fx * 0.25))
        grid.x = 1;
    if (grid.y == 2 && unturnedY &&
        onePiece((y0 + 0.5 - py[0]) * dvdy * height - 0.5, dvdy * height, rows, fy * 0.25))
        grid.y = 1;
    // Two samples a quarter footprint either side reach three texels while
    // the footprint is at most two (the shader's derivatives may round it a
    // few millionths above: the fourth texel's weight is that much).
    grid.taps = grid.x + grid.y > 2 && unturnedX && unturnedY && (grid.x == 1 || fx <= 2 + 1e-6) &&
                (grid.y == 1 || fy <= 2 + 1e-6);
    return grid;
}

void setTarget(RenderBuffer& frame, Companions companions)
{
    if (companions == Companions::None)
        Direct3DService::Get()->setRenderBufferTarget(frame);
    else
        bindCompanions(frame, companions == Companions::Depth ? 3 : 5);
}

void setConstants(const ObjectConstant& constants)
{
    Shader::ShaderList* list = Shader::ShaderList::published();
    list->objectConstantBuffer.update(&constants);
    Platform::Gpu::Buffer* buffer = list->objectConstantBuffer.buffer.get();
    Direct3DService* d3d = Direct3DService::Get();
    d3d->bindConstantBuffer(Stage::Vertex, 0, buffer);
    d3d->bindConstantBuffer(Stage::Pixel, 0, buffer);
}

void setSources(ResourceBuffer* picture, Platform::Gpu::SamplerState* sampler, ResourceBuffer* frameCopy)
{
    Direct3DService* d3d = Direct3DService::Get();
    d3d->bindShaderResources({shaderView(picture), shaderView(frameCopy)});
    d3d->bindSampler(0, sampler);
}

void clear()
{
    Direct3DService* d3d = Direct3DService::Get();
    d3d->unbindShaderResources(2);
    d3d->unbindTargets(); // also unbinds the companions
}

void resolveTransparency(RenderBuffer& frame)
{
    bindCompanions(frame, 3);
    Shader::ShaderList::published()->transparentShader.drawQuad(
        Shader::BlendStateList::published()->get(Shader::BlendStateList::Over), nullptr);
    Direct3DService::Get()->unbindTargets();
}

void drawLight(RenderBuffer& frame, const float ambient[3], const float view[4][3], Platform::Gpu::BlendState* blend)
{
    Direct3DService* d3d = Direct3DService::Get();
    Shader::ShaderList* list = Shader::ShaderList::published();
    LightConstant lights;
    lights.lightNum = static_cast<int32_t>(std::min<size_t>(frame.getLights().size(), 8));
    for (int32_t i = 0; i < lights.lightNum; ++i)
        std::memcpy(&lights.source[i], frame.getLights()[size_t(i)].data(), sizeof(LightSource));
    std::memcpy(lights.ambient, ambient, sizeof(lights.ambient));
    ConstantBufferCommon constants;
    ConstantBufferCommon::create(constants, &lights, sizeof(lights));

    // A full-target quad in clip space carrying the view directions.
    VertexListQuadPosUvNorm quad;
    const float corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < 4; ++k)
        quad.vertices.push_back({corners[k][0], corners[k][1], 0, view[k][0], view[k][1], view[k][2], 0, 0, 1, 0});

    d3d->setRenderBufferTarget(frame);
    d3d->bindShaderResources({shaderView(&frame.getNormalBuffer())});
    d3d->bindConstantBuffer(Stage::Pixel, 0, constants.buffer.get());
    d3d->bindRasterizerState(Shader::RasterizerStateList::published()->get(Shader::RasterizerStateList::Solid));
    d3d->bindBlendState(blend ? blend : Shader::BlendStateList::published()->get(Shader::BlendStateList::Opaque), nullptr);
    d3d->bindVertexShader(list->lightVertexShader);
    d3d->bindPixelShader(list->lightShader);
    quad.drawWithNormal();
    d3d->unbindShaderResources(1);
    d3d->unbindTargets();
}

} // namespace Media::ObjectDraw
