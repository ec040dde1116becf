#pragma once
// グロー: the bright parts of a picture spread as a soft glow or as star
// streaks (crosses of 4 to 12 rays, or one line), added under the picture.
#include "effect/effect_item_color.h"
#include "effect/effect_item_number.h"
#include "effect/effect_item_select.h"
#include "effect/effect_item_simple.h"
#include "effects/filters/skeleton/filter_effect.h"
#include "effects/filters/skeleton/filter_pass.h"

namespace Effect {

struct GlowResource {
    GlowResource();
    static constexpr int MaxStreaks = 6;
    struct Block {
        float offset[2]; // light position of canvas pixel (0, 0)
        int32_t count;   // streaks
        float pad;
        // Each streak: one sample along it (x, y), the backward arm's length
        // against the forward one, the samples each way.
        float streaks[MaxStreaks][4];
    };
    Media::ComputeShader cellShader;    // which 16 x 16 cells of the light hold light
    Media::ComputeShader streakShader;  // every streak onto the canvas in one pass
    FilterPass::ConstantSet<Block> constants;
};

class GlowFilter : public ShaderFilterEffect<GlowFilter, GlowResource>, public Media::Direct3DInstance {
public:
    static constexpr wchar_t Name[] = L"グロー";
    using CommonResource = GlowResource;
    enum Shape { Normal = 0, Cross4, Cross6, Cross8, Cross10, Cross12, Line };

    GlowFilter();

    Picture filterVideo(Render::RenderObject& object, Picture picture) override;
    // One streak: length pixels forward at angle degrees, length x
    // stepRatio backward.
    struct Streak {
        float length, stepRatio, angle;
    };
    // A streak's samples each way and its step, as the streak formula has them.
    static int sampleCount(const Media::ResourceBuffer& light, float length);
    static void stepOf(float length, int samples, float angle, float step[2]);
    // Which 16 x 16 cells of the light hold light: a picture of one texel a
    // cell (R32Float), 1 where a texel of the cell is not transparent black.
    static constexpr int Cell = 16;
    Picture lightCells(Media::ResourceBuffer& light);
    // Draws the streaks of the light (lengths above 0) onto the whole canvas,
    // added in their order onto transparent black, centred on each other.
    void drawStreaks(Media::ResourceBuffer& canvas, Media::ResourceBuffer& light, const Streak* streaks, int count);

    EffectItemNumber strength{items, L"強さ", 40, 0, 500, 0.01};
    EffectItemNumber spread{items, L"拡散", 50, 0, 500, 1};
    EffectItemNumber angle{items, L"角度", 25, -3600, 3600, 0.01};
    EffectItemNumber threshold{items, L"しきい値", 80, 0, 200, 0.1};
    EffectItemNumber ratio{items, L"比率", 100, 0, 100, 0.1};
    EffectItemNumber blur{items, L"ぼかし", 1, 0, 50, 1};
    EffectItemSelect shape;
    EffectItemColor colour{items, L"光色", 255, 255, 255, EffectItemKind::ColorOrNone, true};
    EffectItemCheck lightOnly{items, L"光成分のみ", false};
    EffectItemCheck fixedSize{items, L"サイズ固定", false};
};

} // namespace Effect
