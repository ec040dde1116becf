#pragma once
// The "装飾" filters: 縁取り (an outline around the silhouette, in a colour or
// a tiled pattern image), ドロップシャドウ (an offset shadow, inside the
// picture or drawn as an object of its own) and 凸エッジ (raised edges).
#include "effect/effect_item_color.h"
#include "effect/effect_item_file.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_simple.h"
#include "effects/filters/skeleton/filter_effect.h"
#include "effects/filters/skeleton/filter_pass.h"
#include "render/cache/cache_service.h"

#include <string>

namespace Effect {

struct BorderResource {
    BorderResource();
    struct Block {
        float color[4];
        float offset[2];
        float step[2];
        float ratio[2];
        int32_t range;
        float inverseRange;
        float limit;
        int32_t composite; // the tiled pass also draws the picture over its border
        float fullAlpha;   // the tiled and early passes: the alpha past which the 3 x 3 centre alone covers the limit
        int32_t reachBlock; // the early pass: the side of the reach map's blocks
    };
    Media::PixelShader fullColorShader;
    Media::PixelShader reducedColorShader;
    Media::PixelShader fullPatternShader;
    Media::PixelShader reducedPatternShader;
    // Full resolution on a compute pass with a shared tile: colour, pattern.
    Media::ComputeShader tileColorShader;
    Media::ComputeShader tilePatternShader;
    // Full resolution in a colour on a pixel pass with early outs, and the
    // map of the largest alpha of each block it reads them from.
    Media::PixelShader reachShader;
    Media::PixelShader earlyColorShader;
    FilterPass::ConstantSet<Block> constants;
    // The side of the reach map's blocks.
    static constexpr int ReachBlock = 8;
    // The tiled and early passes' cone: per row the columns of weight above 0, and the
    // weights (up to a range of 32: 65 rows of 64).
    struct WeightBlock {
        int32_t rows[65][4];
        float weights[65 * 64];
    };
    FilterPass::ConstantSet<WeightBlock> weights;
};

class BorderFilter : public ShaderFilterEffect<BorderFilter, BorderResource>,
                     public Media::Direct3DInstance,
                     public Cache::CacheInstance {
public:
    static constexpr wchar_t Name[] = L"縁取り";
    using CommonResource = BorderResource;
    // Sizes above this draw on a picture reduced first.
    static constexpr int MaxFullSize = 40;
    // Sizes up to this draw at full resolution on a pass that skips the cone
    // where it cannot matter: in a colour on the early pixel pass (the 3 x 3
    // neighbourhood and a map of the largest alpha of 8 x 8 blocks decide),
    // with a pattern on the tiled compute pass (the shaders' shared tile
    // holds the alpha of its kernels); the plain pixel shader draws the rest
    // up to MaxFullSize. All give the same coverage.
    static constexpr int MaxTileSize = 32; // also the weight block's
    // Early falls back to Tile with a pattern.
    enum class Path { Pixel, Tile, Early };

    BorderFilter();

    // Starts loading the pattern image, so that the pass finds it ready.
    void preInputVideo(Render::RenderObject& object) override;
    Picture filterVideo(Render::RenderObject& object, Picture picture) override;

    // The border of size e pixels and softness b around the picture (read):
    // (W + 2e) x (H + 2e), in the colour or, when the pattern path names an
    // image the cache can read, in that image tiled.
    Picture drawBorder(Media::ResourceBuffer& picture, int e, int b, const ColorF& colour, const std::wstring& pattern);
    // The same on a chosen path (Tile only up to MaxTileSize); with composite
    // the picture is also drawn over its border: the filter's result.
    Picture drawBorder(Media::ResourceBuffer& picture, int e, int b, const ColorF& colour, const std::wstring& pattern,
                       Path path, bool composite);
    // レンズブラー's reduction: t times smaller, each pixel a t x t mean.
    Picture shrinkImage(Picture image, unsigned t);

    EffectItemNumber size{items, L"サイズ", 5, 0, 500, 1};
    EffectItemNumber blur{items, L"ぼかし", 5, 0, 100, 1};
    EffectItemColor colour{items, L"縁色", 255, 255, 255};
    EffectItemFile pattern;
};

class DropShadowFilter : public FilterEffect<DropShadowFilter>, public Media::Direct3DInstance {
public:
    static constexpr wchar_t Name[] = L"ドロップシャドウ";

    DropShadowFilter();

    Picture filterVideo(Render::RenderObject& object, Picture picture) override;

    EffectItemNumber x{items, L"X", -40, -1000, 1000, 1};
    EffectItemNumber y{items, L"Y", 24, -1000, 1000, 1};
    EffectItemNumber density{items, L"濃さ", 40, 0, 100, 0.1};
    EffectItemNumber spread{items, L"拡散", 10, 0, 500, 1};
    EffectItemColor colour{items, L"影色", 0, 0, 0};
    EffectItemCheck separate{items, L"影を別オブジェクトで描画", false};
};

struct BevelResource : Resource::ShaderStateResource, Resource::ShaderResource {
    BevelResource();
    struct Block {
        float step[2];
        float depth;
        int32_t sampleNum;
    };
    Media::PixelShader shader;
    FilterPass::ConstantSet<Block> constants;
};

class BevelFilter : public ShaderFilterEffect<BevelFilter, BevelResource> {
public:
    static constexpr wchar_t Name[] = L"凸エッジ";
    using CommonResource = BevelResource;

    BevelFilter();

    Picture filterVideo(Render::RenderObject& object, Picture picture) override;

    EffectItemNumber width{items, L"幅", 4, 0, 100, 1};
    EffectItemNumber height{items, L"高さ", 1, 0, 3, 0.01};
    EffectItemNumber angle{items, L"角度", 45, -3600, 3600, 0.01};
};

} // namespace Effect
