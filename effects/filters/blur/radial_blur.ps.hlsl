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
    float walkBelow;  // texel edges crossed a sample under which the texels are walked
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

// The same sum over the texels the samples first .. last fall in: each
// texel's value times the number of samples in it. A texel's samples are
// consecutive (positions move one way on each axis), so each step takes the
// texel of sample i and estimates the first sample past its edges; when the
// sample before that estimate lies in another texel (rounding), the step
// takes sample i alone. Positions are those of the sample loop (p + d i in
// single precision), so the counts are exact.
float4 walk(float2 p, float2 d, int first, int last)
{
    int end = last + 1;
    // Axes the positions do not move on are never left.
    float2 inverse = float2(d.x != 0 ? 1 / d.x : 0, d.y != 0 ? 1 / d.y : 0);
    float2 never = float2(d.x != 0 ? 0 : float(end), d.y != 0 ? 0 : float(end));
    // The edge the positions leave a texel by, less its position: truncation
    // toward zero makes texel 0 two wide, (-1, 1).
    float2 ahead = float2(d.x > 0 ? 1 : 0, d.y > 0 ? 1 : 0) - p;
    float4 sum = 0;
    for (int i = first; i < end;) {
        int2 t = int2(p + d * i);
        float2 edge = float2(t) + ahead - float2(t == 0 && d < 0);
        float2 at = edge * inverse + never;
        int j = int(ceil(clamp(min(at.x, at.y), float(i + 1), float(end))));
        if (any(int2(p + d * (j - 1)) != t))
            j = i + 1;
        sum += loadTexel(source, 0, t) * float(j - i);
        i = j;
    }
    return sum;
}

float4 main(float4 pos : SV_Position) : SV_Target
{
    float2 p = pos.xy + offset;
    float2 d = (center - p) * sampleStep;
    float2 size = float2(textureSize(source, 0));
    // Positions truncate toward zero, so a sample loads a texel of the picture
    // exactly when it lies in (-1, size) on both axes. The others load
    // transparent black and add nothing: only the samples that may be inside
    // are summed (one sample's margin either way against rounding).
    float2 reach = samplesWithin(p, d, -1, size);
    int first = max(0, int(floor(reach.x)) - 1), last = min(sampleNum - 1, int(ceil(reach.y)) + 1);
    // Where many samples fall in each texel, the texels are walked; elsewhere
    // the samples are summed one by one.
    if (abs(d.x) + abs(d.y) < walkBelow)
        return targetOutput(walk(p, d, first, last) / sampleNum);
    // Those well inside (at least a pixel from the edge) load without a
    // bounds test, which the software device pays for at every sample.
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
