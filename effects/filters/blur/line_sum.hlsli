// The weighted line sums of 方向ブラー: sampleNum texels
// each way from the pixel along step (stepRatio times as far backward),
// weighted by WEIGHT(i, n) (defined by the including shader; n is sampleNum
// as a float), divided by the sum of the weights. Positions are truncated
// toward zero, transparent outside the picture. Pixels whose texels all lie
// in the picture load them without a bounds test, which the software device
// pays for at every sample.
#include "common.hlsli"
Texture2D<float4> source : register(t0);
cbuffer constant0 : register(b0)
{
    float2 offset; // input position of output pixel (0, 0)
    float2 step;
    float stepRatio;
    int sampleNum;
};
#define LINE_SUM(LOAD)                                                                                                 \
    for (int i = 0; i < sampleNum; ++i) {                                                                              \
        float w = WEIGHT(i, n);                                                                                        \
        sum += LOAD(int2(p + step * i)) * w;                                                                           \
        weights += w;                                                                                                  \
        if (i > 0) {                                                                                                   \
            sum += LOAD(int2(p - step * (i * stepRatio))) * w;                                                         \
            weights += w;                                                                                              \
        }                                                                                                              \
    }
#define LOAD_CHECKED(q) loadTexel(source, 0, q)
#define LOAD_INSIDE(q) source.Load(int3(q, 0))
float4 lineSum(float2 position)
{
    float2 p = position + offset;
    float n = float(sampleNum);
    float4 sum = 0;
    float weights = 0;
    // The farthest texels either way, a pixel's margin kept for truncation.
    float2 reach = abs(step) * (float(sampleNum - 1) * max(1.0, abs(stepRatio))) + 1;
    bool packed = (packedSources & 1u) != 0;
    if (!packed && all(p - reach >= 0) && all(p + reach < float2(textureSize(source, 0)))) {
        LINE_SUM(LOAD_INSIDE)
    } else {
        LINE_SUM(LOAD_CHECKED)
    }
    return sum / weights;
}
