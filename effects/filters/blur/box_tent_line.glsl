// Both box passes of one axis in one walk (a tent of radii rangeA, then
// rangeB): each invocation walks one line keeping the first box's sum at the
// second box's leading edge, the first box's sum at its trailing edge, and
// the second box's sum itself; the first box is never stored. MODE as in
// box_blur.hlsli, for each box; the values are those of the two one-box
// passes up to the rounding of the sums. ADD 1 adds each value onto the
// picture bound at u0 instead ("add light": rgb + rgb, a + a (1 - a)),
// placed by `place`: the blurred layers of 発光 go onto its canvas in the pass
// that makes them.
//
// RING 1 loads each texel once, for radii up to (Ring - 1) / 2 (rangeB is
// never above rangeA): the leading edge keeps the texels its box holds in a
// ring (the one it drops is the oldest there), and the trailing edge takes
// the sum the leading edge had 2 rangeB + 1 steps before from a ring of the
// sums it passed. RING 0 has no limit: the trailing edge moves a box of its
// own, and a texel costs four loads. The sums are the same either way.
// TARGET_TRANSPOSED 1 writes output pixel (x, y) at (y, x), so that a
// vertical walk's stores follow each other along a row of the target.
// Bindings are register numbers (b0, t0, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    int width;  // of the output
    int height;
    int rangeA;
    int rangeB;
    float divide; // 1 / ((2 rangeA + 1) (2 rangeB + 1))
    ivec2 place;  // ADD: where output pixel (0, 0) lies on the target
};
#if ADD
layout(binding = 0, rgba16f) uniform image2D target;
#else
layout(binding = 0, rgba16f) uniform writeonly image2D target;
#endif
#include "line_walk.glsl"

void put(ivec2 at, vec4 value)
{
#if ADD
    at += place;
    if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, imageSize(target))))
        return;
    const vec4 under = imageLoad(target, at);
    value = vec4(value.rgb + under.rgb, value.a + under.a * (1 - value.a));
#endif
#if TARGET_TRANSPOSED
    at = at.yx;
#endif
    imageStore(target, at, value);
}

// A box's window around position i is i + first .. i + last.
#if MODE == 0
#define FIRST(r) (-2 * (r))
#define LAST(r) 0
#else
#define FIRST(r) (-(r))
#define LAST(r) (r)
#endif

#if RING
const int Ring = 256;
vec4 held[Ring];   // the leading box's texels, the oldest at `oldest`
int oldest = 0;
vec4 passed[Ring]; // the leading box's sums at its last 2 rangeB + 1 steps
int trailing = 0;  // the oldest of them
#endif

// The first box's sum at place m, moved on one place at a time.
struct Cursor {
    int m;
    vec4 sum;
};

Cursor start(int m)
{
    Cursor c;
    c.m = m;
    c.sum = vec4(0);
    for (int k = 0; k <= LAST(rangeA) - FIRST(rangeA); ++k) {
        const vec4 texel = fetch(m + FIRST(rangeA) + k);
#if RING
        held[k] = texel;
#endif
        c.sum += texel;
    }
    return c;
}

void advance(inout Cursor c, int m)
{
    if (c.m < m) {
        const vec4 entering = fetch(c.m + 1 + LAST(rangeA));
#if RING
        c.sum += entering - held[oldest];
        held[oldest] = entering;
        oldest = oldest + 1 == 2 * rangeA + 1 ? 0 : oldest + 1;
#else
        c.sum += entering - fetch(c.m + FIRST(rangeA));
#endif
        c.m = m;
    }
}

#if RING
// The leading box passes a place: its sum kept for the trailing edge.
void remember(Cursor lead)
{
    passed[trailing] = lead.sum;
    trailing = trailing + 1 == 2 * rangeB + 1 ? 0 : trailing + 1;
}
// The first box's sum at the trailing edge (at place m, which the leading
// box was at 2 rangeB + 1 steps ago); read before the leading box's next pass.
vec4 behind(int m) { return passed[trailing]; }
#else
Cursor trail;
void remember(Cursor lead) {}
vec4 behind(int m)
{
    advance(trail, m);
    return trail.sum;
}
#endif

#if MODE == 2
#define PLACE(i) clamp(i, 0, firstLength - 1)
#define INSIDE(i) true
#else
#define PLACE(i) (i)
#define INSIDE(i) ((i) >= 0 && (i) < firstLength)
#endif

// One output place j of the walk with the edge tests.
void walkStep(inout Cursor lead, inout vec4 sum, int j, int f2, int l2, int firstLength)
{
    const int enter = j + l2, leave = j + f2 - 1;
    advance(lead, PLACE(enter));
    if (INSIDE(enter))
        sum += lead.sum;
    const vec4 left = behind(PLACE(leave));
    if (INSIDE(leave))
        sum -= left;
    remember(lead);
    put(AT(j), sum * divide);
}

void main()
{
    if (!beginLine())
        return;
    // The first box's output: its length, and what the second box reads
    // at position i of it (nothing outside it, or its clamped position).
#if MODE == 0
    const int firstLength = inputLength + 2 * rangeA;
#else
    const int firstLength = inputLength;
#endif
    const int f2 = FIRST(rangeB), l2 = LAST(rangeB);
    // The second box's sum before position 0: the first box at f2 - 1 .. l2 - 1.
    Cursor lead = start(PLACE(f2 - 1));
#if !RING
    trail = lead;
#endif
    vec4 sum = vec4(0);
    for (int i = f2 - 1; i < l2; ++i) {
        advance(lead, PLACE(i));
        remember(lead);
        if (INSIDE(i))
            sum += lead.sum;
    }
#if RING
    // The middle of the line, where both windows lie wholly inside it: no
    // edge tests; each step loads one texel and moves both rings by one, the
    // same sums in the same order as walkStep. It starts where the trailing
    // edge (j + f2 - 1) and the leading box's last place (j + l2 - 1) are at
    // 0 or past it, and ends before the leading box's place or the texel it
    // loads would leave the line.
    const int middleStart = min(max(1 - f2, 1 - l2), outputLength);
    const int middleEnd = max(min(min(outputLength, firstLength - l2), inputLength - l2 - LAST(rangeA)), middleStart);
#else
    // The same middle without rings: both cursors load the texel entering
    // their box and the one leaving it (four loads a place, of texels the
    // walk passed moments before). The trailing cursor repeats the leading
    // one's sums, so the values are those of the ring walk. It starts where
    // both cursors' leaving texels are at 0 or past it.
    const int middleStart = min(max(max(1 - f2, 1 - l2), 2 - f2 - FIRST(rangeA)), outputLength);
    const int middleEnd = max(min(min(outputLength, firstLength - l2), inputLength - l2 - LAST(rangeA)), middleStart);
#endif
    for (int j = 0; j < middleStart; ++j)
        walkStep(lead, sum, j, f2, l2, firstLength);
#if !RING
    for (int j = middleStart; j < middleEnd; ++j) {
        lead.sum += LOAD(SOURCE_AT(j + l2 + LAST(rangeA))) - LOAD(SOURCE_AT(j + l2 - 1 + FIRST(rangeA)));
        sum += lead.sum;
        trail.sum += LOAD(SOURCE_AT(j + f2 - 1 + LAST(rangeA))) - LOAD(SOURCE_AT(j + f2 - 2 + FIRST(rangeA)));
        sum -= trail.sum;
        put(AT(j), sum * divide);
    }
    if (middleEnd > middleStart) {
        lead.m = middleEnd - 1 + l2;
        trail.m = middleEnd - 2 + f2;
    }
#endif
#if RING
    const int span = 2 * rangeA + 1, spanB = 2 * rangeB + 1;
    for (int j = middleStart; j < middleEnd; ++j) {
        const vec4 entering = LOAD(SOURCE_AT(j + l2 + LAST(rangeA)));
        lead.sum += entering - held[oldest];
        held[oldest] = entering;
        oldest = oldest + 1 == span ? 0 : oldest + 1;
        sum += lead.sum;
        sum -= passed[trailing];
        passed[trailing] = lead.sum;
        trailing = trailing + 1 == spanB ? 0 : trailing + 1;
        put(AT(j), sum * divide);
    }
    if (middleEnd > middleStart)
        lead.m = middleEnd - 1 + l2;
#endif
    for (int j = middleEnd; j < outputLength; ++j)
        walkStep(lead, sum, j, f2, l2, firstLength);
}
