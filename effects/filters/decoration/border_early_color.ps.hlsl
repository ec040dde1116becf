// 縁取り at full resolution in a colour, one pixel pass with two early
// outs: a pixel whose 3 x 3 neighbourhood holds at least fullAlpha is
// covered past the limit whatever the rest of its cone holds, and one whose
// cone meets only blocks of the reach map (t1) that hold no alpha has no
// coverage. The others sum the cone with the weights and in the order of the
// tiled pass (rows, then columns; terms of weight 0 left out), so the
// coverage is the same. With composite set the picture is also drawn over
// its border (premultiplied over).
#include "common.hlsli"
Texture2D<float4> source : register(t0);
Texture2D<float4> reach : register(t1);
#include "border_early.hlsli"
// Per row j + range the columns of weight above 0, and the cone's weights.
cbuffer constant1 : register(b1)
{
    int4 rows[65];
    float4 weights[1040]; // (j + range) x 2 range + i + range
};

int floorDivide(int v, int d) { return v >= 0 ? v / d : -((d - 1 - v) / d); }

float coverageAt(int2 base)
{
    float least = 1e30;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float a = loadTexel(source, 0, base + int2(x, y)).a;
            least = a >= 0 ? min(least, a) : -1;
        }
    if (least >= fullAlpha)
        return limit;
    // The cone: columns base.x - range .. base.x + range - 1, rows
    // base.y - range .. base.y + range.
    int2 last = int2(textureSize(reach, 0)) - 1;
    int2 low = max(int2(floorDivide(base.x - range, reachBlock), floorDivide(base.y - range, reachBlock)), 0);
    int2 high =
        min(int2(floorDivide(base.x + range - 1, reachBlock), floorDivide(base.y + range, reachBlock)), last);
    float most = 0;
    for (int by = low.y; by <= high.y; ++by)
        for (int bx = low.x; bx <= high.x; ++bx)
            most = max(most, reach.Load(int3(bx, by, 0)).a);
    if (!(most > 0))
        return 0;
    float coverage = 0;
    for (int j = -range; j <= range; ++j) {
        int w = (j + range) * 2 * range + range;
        int2 r = rows[j + range].xy;
        for (int i = r.x; i <= r.y; ++i)
            coverage += loadTexel(source, 0, base + int2(i, j)).a * weights[(w + i) >> 2][(w + i) & 3];
    }
    return coverage;
}

float4 main(float4 pos : SV_Position) : SV_Target
{
    float coverage = coverageAt(int2(pos.xy + offset));
    float t = coverage / limit > 0 ? min(coverage / limit, 1) : 0;
    float4 border = color * (t * t * (3 - 2 * t));
    if (composite != 0) {
        // The picture sits range pixels inside: over its border.
        float4 front = loadTexel(source, 0, int2(pos.xy) - range);
        border = front + border * (1 - front.a);
    }
    return targetOutput(border);
}
