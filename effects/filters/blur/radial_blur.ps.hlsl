// 放射ブラー: the mean of N texels on the segment from the pixel towards the
// centre, covering the strength's share of the distance.
#include "common.hlsli"
Texture2D<float4> source : register(t0);
cbuffer constant0 : register(b0)
{
    int sampleNum;
    float sampleStep; // strength x 0.01 / N
    float2 center;    // in input pixels
    float2 offset;    // input position of output pixel (0, 0)
};
float4 main(float4 pos : SV_Position) : SV_Target
{
    float2 p = pos.xy + offset;
    float2 d = (center - p) * sampleStep;
    float4 sum = 0;
    // When both ends of the segment lie in the picture (half a pixel kept
    // for rounding) so does every texel between: the loads need no bounds
    // test, which the software device pays for at every sample.
    float2 last = p + d * (sampleNum - 1);
    bool packed = (packedSources & 1u) != 0;
    if (!packed && all(min(p, last) >= 0) && all(max(p, last) <= float2(textureSize(source, 0)) - 0.5)) {
        for (int i = 0; i < sampleNum; ++i)
            sum += source.Load(int3(int2(p + d * i), 0));
    } else {
        for (int i = 0; i < sampleNum; ++i)
            sum += loadTexel(source, 0, int2(p + d * i));
    }
    return targetOutput(sum / sampleNum);
}
