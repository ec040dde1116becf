// グロー's streak: sampleNum texels each way along step (stepRatio times as
// far backward), weighted by a smooth fall-off from the pixel itself.
float smoothWeight(int i, float n)
{
    float t = saturate((n - i) / n);
    return t * t * (3 - 2 * t);
}
#define WEIGHT(i, n) smoothWeight(i, n)
#include "../blur/line_sum.hlsli"
float4 main(float4 pos : SV_Position) : SV_Target { return targetOutput(lineSum(pos.xy)); }
