// 方向ブラー: N weighted texels each way along the step, weights 1 - i² / N².
#include "common.hlsli"
Texture2D<float4> source : register(t0);
cbuffer constant0 : register(b0)
{
    float2 offset; // input position of output pixel (0, 0)
    float2 step;
    float stepRatio;
    int sampleNum;
};
// The sum over the texels at p + i step and p - i stepRatio step, loaded
// without a bounds test where all of them lie in the picture (the software
// device pays for the test at every sample).
#define SUM(LOAD)                                                                                                      \
    for (int i = 0; i < sampleNum; ++i) {                                                                              \
        float w = 1 - float(i * i) / n2;                                                                               \
        sum += LOAD(int2(p + step * i)) * w;                                                                           \
        weights += w;                                                                                                  \
        if (i > 0) {                                                                                                   \
            sum += LOAD(int2(p - step * (i * stepRatio))) * w;                                                         \
            weights += w;                                                                                              \
        }                                                                                                              \
    }
#define LOAD_CHECKED(q) loadTexel(source, 0, q)
#define LOAD_INSIDE(q) source.Load(int3(q, 0))
float4 main(float4 pos : SV_Position) : SV_Target
{
    float2 p = pos.xy + offset;
    float n2 = float(sampleNum) * float(sampleNum);
    float4 sum = 0;
    float weights = 0;
    // The farthest texels either way, a pixel's margin kept for truncation.
    float2 reach = abs(step) * (float(sampleNum - 1) * max(1.0, abs(stepRatio))) + 1;
    bool packed = (packedSources & 1u) != 0;
    if (!packed && all(p - reach >= 0) && all(p + reach < float2(textureSize(source, 0)))) {
        SUM(LOAD_INSIDE)
    } else {
        SUM(LOAD_CHECKED)
    }
    return targetOutput(sum / weights);
}
