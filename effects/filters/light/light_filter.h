#pragma once
// ライト: a coloured light from the picture's silhouette, a halo around it
// (the outer light) and a glow inside its edges (the inner light), or lit
// from behind.
#include "effect/effect_item_color.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_simple.h"
#include "effects/filters/skeleton/filter_effect.h"
#include "effects/filters/skeleton/filter_pass.h"

namespace Effect {

// Both lights come from one sum of the picture's alpha over the
// (2 range + 1)² window: two compute passes on running sums, the columns
// then the rows, the second also drawing the lights with the picture.
struct LightResource {
    LightResource();
    struct Block {
        float color[4];
        int32_t range;
        int32_t inverse; // 逆光
        int32_t grow;    // the halo is drawn (the canvas grows by range)
        float window;    // 2 range + 1
        float inner;     // the inner light's weight of the window sum
        float outer;     // the halo's
        float pad[2];
    };
    Media::ComputeShader columnShader;
    Media::ComputeShader rowShader;
    FilterPass::ConstantSet<Block> constants;
};

class LightFilter : public ShaderFilterEffect<LightFilter, LightResource>, public Media::Direct3DInstance {
public:
    static constexpr wchar_t Name[] = L"ライト";
    using CommonResource = LightResource;

    LightFilter();

    Picture filterVideo(Render::RenderObject& object, Picture picture) override;

    EffectItemNumber strength{items, L"強さ", 100, 0, 300, 0.1};
    EffectItemNumber spread{items, L"拡散", 25, 0, 500, 1};
    EffectItemNumber ratio{items, L"比率", 0, -100, 100, 0.1};
    EffectItemCheck backLight{items, L"逆光", false};
    EffectItemColor colour{items, L"色", 255, 255, 255};
};

} // namespace Effect
