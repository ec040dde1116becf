// The constants of 縁取り's early-out pass and its reach map (one block, so
// the two passes and the filter that fills it agree).
cbuffer constant0 : register(b0)
{
    float4 color;
    float2 offset; // minus the size: the input position of output pixel (0, 0)
    float2 step;
    float2 ratio;
    int range;
    float inverseRange;
    float limit;
    int composite;
    float fullAlpha;
    int reachBlock; // the side of the reach map's blocks
};
