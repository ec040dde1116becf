// 縁取り's reach map: each pixel the largest alpha magnitude of a block of
// `reachBlock` x `reachBlock` pixels of the picture (values that are not a
// number left out), so that a pixel whose cone meets only blocks of 0 knows
// its coverage is 0 without summing the cone.
#include "common.hlsli"
Texture2D<float4> source : register(t0);
#include "border_early.hlsli"
float4 main(float4 pos : SV_Position) : SV_Target
{
    int2 first = int2(pos.xy) * reachBlock;
    float most = 0;
    for (int j = 0; j < reachBlock; ++j)
        for (int i = 0; i < reachBlock; ++i) {
            float a = abs(loadTexel(source, 0, first + int2(i, j)).a);
            most = a > most ? a : most;
        }
    return float4(0, 0, 0, most);
}
