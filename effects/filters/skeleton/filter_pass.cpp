#include "effects/filters/skeleton/filter_pass.h"

#include "effect/effect_item_number.h"
#include "media/state_list.h"
#include "platform/gpu/gpu.h"
#include "platform/os/project_hold.h"
#include "platform/os/timeline.h"
#include "render/frame_run.h"
#include "render/render_object.h"

#include <algorithm>
#include <cmath>

namespace Effect::FilterPass {

Shader::ShaderList& shaderList() { return *Shader::ShaderList::published(); }

void writeListBlock(const void* data, size_t size)
{
    Shader::ShaderList& list = shaderList();
    std::memcpy(list.constants, data, size);
    list.updateConstants();
}

void bindSampler(uint32_t index)
{
    Media::Direct3DService::Get()->bindSampler(0, Shader::SamplerStateList::published()->get(index));
}

int roundToInt(double value) { return EffectItemNumber::roundValue(value); }

void moveCentre(Render::RenderObject& object, float left, float top, float right, float bottom)
{
    object.drawState.cx -= (right - left) * 0.5f;
    object.drawState.cy -= (bottom - top) * 0.5f;
}

bool drawInBands(int width, int height, double samplesPerPixel, const std::function<void(const Media::DrawArea&)>& draw)
{
    if (width <= 0 || height <= 0)
        return true;
    const double rowSamples = double(width) * std::max(samplesPerPixel, 1.0);
    const int rows = int(std::clamp(std::floor(BandSamples / rowSamples), 1.0, double(height)));
    Render::FrameRun* run = Render::FrameRun::current();
    if (rows >= height || !run || !run->yields()) {
        draw({0, 0, width, height});
        return true;
    }
    Media::Direct3DService* d3d = Media::Direct3DService::Get();
    for (int top = 0; top < height; top += rows) {
        draw({0, top, width, std::min(rows, height - top)});
        Platform::Timeline::mark("band", top);
        // The band runs on the device while the frame holds nothing: an edit
        // lands meanwhile, and the frame stops before the next band.
        if (Render::offLockInEffect([d3d] {
                // Run in place where the effect may not let the frame's
                // section go (a chain walked for its parts): the device is
                // not waited for there.
                if (Platform::Os::ProjectHold::mayWait())
                    d3d->context->finish();
            }) == Render::FrameRun::Next::Stops ||
            Render::frameStopping())
            return false;
    }
    return true;
}

} // namespace Effect::FilterPass
