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

// The range of sample numbers i whose positions p + d i lie strictly between
// low and high on both axes (clamped to -1 .. sampleNum), as floats.
float2 samplesWithin(float2 p, float2 d, float2 low, float2 high)
{
    float first = 0, last = float(sampleNum - 1);
    for (int a = 0; a < 2; ++a) {
        if (d[a] != 0) {
            float t0 = (low[a] - p[a]) / d[a], t1 = (high[a] - p[a]) / d[a];
            first = max(first, min(t0, t1));
            last = min(last, max(t0, t1));
        } else if (!(p[a] > low[a] && p[a] < high[a])) {
            last = -1;
        }
    }
    return clamp(float2(first, last), -1, float(sampleNum));
}

float4 main(float4 pos : SV_Position) : SV_Target
{
    float2 p = pos.xy + offset;
    float2 d = (center - p) * sampleStep;
    float2 size = float2(textureSize(source, 0));
    // Positions truncate toward zero, so a sample loads a texel of the picture
    // exactly when it lies in (-1, size) on both axes. The others load
    // transparent black and add nothing: the loop runs only over the samples
    // that may be inside (one sample's margin either way against rounding),
    // and loads those well inside (at least a pixel from the edge) without a
    // bounds test, which the software device pays for at every sample. The
    // sum keeps its order, so the result is the same as summing every sample.
    float2 reach = samplesWithin(p, d, -1, size);
    int first = max(0, int(floor(reach.x)) - 1), last = min(sampleNum - 1, int(ceil(reach.y)) + 1);
    float2 inner = samplesWithin(p, d, 0, size - 1);
    bool packed = (packedSources & 1u) != 0;
    int innerFirst = max(first, int(ceil(inner.x)) + 1), innerLast = min(last, int(floor(inner.y)) - 1);
    if (packed || innerFirst > innerLast)
        innerFirst = last + 1, innerLast = last;
    float4 sum = 0;
    int i = first;
    for (; i < innerFirst; ++i)
        sum += loadTexel(source, 0, int2(p + d * i));
    for (; i <= innerLast; ++i)
        sum += source.Load(int3(int2(p + d * i), 0));
    for (; i <= last; ++i)
        sum += loadTexel(source, 0, int2(p + d * i));
    return targetOutput(sum / sampleNum);
}
