/*
 * Declares the filters together with one small resource type per shader. Each resource differs
 * only in the shader code it loads, and ShaderFilterEffect ties it to its filter, building it once
 * and sharing it between instances.
 */
#pragma once
// The "加工" filters that rework pixels from their neighbours: シャープ
// (unsharp mask), ノイズ除去 (edge-preserving smoothing), インターレース解除
// and モザイク. Their constants go through the list's shared block.
#include "effect/effect_item_number.h"
#include "effect/effect_item_select.h"
#include "effects/filters/skeleton/filter_effect.h"
#include "effects/filters/skeleton/filter_pass.h"

namespace Effect {

// One pixel shader, no constant buffer of its own.
struct ProcessingResource {
    // The size is in bytes, not in 32-bit words, so callers pass sizeof of the whole array.
    explicit ProcessingResource(const uint32_t* code, size_t bytes);
    Media::PixelShader shader;
};
struct SharpenResource : ProcessingResource {
    SharpenResource();
};
struct NoiseReductionResource : ProcessingResource {
    NoiseReductionResource();
};
struct DeinterlaceResource : ProcessingResource {
    DeinterlaceResource();
};
struct MosaicResource : ProcessingResource {
    MosaicResource();
};

// Sharpens by comparing the picture with a blurred copy of itself.
class ShapeFilter : public ShaderFilterEffect<ShapeFilter, SharpenResource>, public Media::Direct3DInstance {
public:
    static constexpr wchar_t Name[] = L"シャープ";
    using CommonResource = SharpenResource;
    ShapeFilter();
    Picture filterVideo(Render::RenderObject& object, Picture picture) override;

    // A percentage: the top value of 800 reaches the shader as 8.
    EffectItemNumber strength{items, L"強さ", 50, 0, 800, 0.1};
    // Blur radius in pixels, rounded to a whole number before use.
    EffectItemNumber range{items, L"範囲", 5, 0, 100, 1};
};

class NoiseReductionFilter : public ShaderFilterEffect<NoiseReductionFilter, NoiseReductionResource>,
                             public Media::Direct3DInstance {
public:
    static constexpr wchar_t Name[] = L"ノイズ除去";
    using CommonResource = NoiseReductionResource;
    NoiseReductionFilter();
    Picture filterVideo(Render::RenderObject& object, Picture picture) override;

    EffectItemNumber strength{items, L"強さ", 100, 0, 100, 0.1};
    // Pixels reached on each side, so 1 to 8 means squares 3 to 17 pixels wide, and the cost grows
    // with their area.
    EffectItemNumber range{items, L"範囲", 2, 1, 8, 1};
    // Divided by 512 for the shader: 20 becomes about 0.039 and 200 about 0.39.
    EffectItemNumber threshold{items, L"しきい値", 20, 0, 200, 1};
};

class DeinterlaceFilter : public ShaderFilterEffect<DeinterlaceFilter, DeinterlaceResource> {
public:
    static constexpr wchar_t Name[] = L"インターレース解除";
    using CommonResource = DeinterlaceResource;
    // These numbers go to the shader unchanged and select an entry of the method list, so the
    // enum, list and shader must agree on them.
    enum Method { Odd = 0, Even = 1, Double = 2 };
    DeinterlaceFilter();
    Picture filterVideo(Render::RenderObject& object, Picture picture) override;

    EffectItemSelect method;
};

class MosaicFilter : public ShaderFilterEffect<MosaicFilter, MosaicResource> {
public:
    static constexpr wchar_t Name[] = L"モザイク";
    using CommonResource = MosaicResource;
    MosaicFilter();
    Picture filterVideo(Render::RenderObject& object, Picture picture) override;

    // Block side in pixels. At 1 the filter does nothing; a size beyond the picture still leaves
    // an edge at its centre, splitting it into quarters.
    EffectItemNumber size{items, L"サイズ", 12, 1, 2000, 1};
};

} // namespace Effect
