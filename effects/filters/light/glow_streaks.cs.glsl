#version 450
// グロー's streaks in one compute pass onto a transparent canvas: every
// streak is the weighted line sum of the light (the streak shader's formula:
// sampleNum texels each way along step, stepRatio times as far backward,
// weighted by a smooth fall-off, divided by the sum of the weights) and the
// streaks are added in their order as the add-light blend adds them
// (rgb + rgb, a + a (1 - a)). The light is dark away from its bright parts:
// a group of 16 x 16 canvas pixels first marks which runs of samples (a few
// steps of one arm of one streak) reach a 16 x 16 cell of the light that
// holds light, and leaves out the loads of the others (they add zero; their
// weights still count). A group that reaches no light writes transparent
// black without summing.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
// Bindings are register numbers (b0, t0, t1, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    vec2 offset; // light position of canvas pixel (0, 0)
    int count;   // streaks
    vec4 streaks[6]; // step x, step y, stepRatio, sampleNum
};
layout(binding = 0) uniform texture2D source;
layout(binding = 1) uniform texture2D cells; // light_cells.cs.glsl of the light
layout(binding = 0, rgba16f) uniform writeonly image2D target;

const int Group = 16, Cell = 16;
// Runs of samples: at most MaxRuns per arm, each of runLength(n) steps.
const int MaxStreaks = 6, MaxRuns = 64;
shared uint runLit[MaxStreaks * 2 * MaxRuns]; // streak, arm (forward, backward), run
shared uint lit;

int runLength(int sampleNum) { return max(8, (sampleNum + MaxRuns - 1) / MaxRuns); }

// Whether any light texel lies where the group's samples i0 … i1 along
// direction d can fall (positions truncated toward zero keep -1 < x < 0 on
// texel 0: the box takes a texel more each way).
bool runReachesLight(vec2 corner, vec2 d, int i0, int i1, ivec2 size)
{
    const vec2 a = d * float(i0), b = d * float(i1);
    const ivec2 low = max(ivec2(floor(corner + min(a, b))) - 1, ivec2(0));
    const ivec2 high = min(ivec2(ceil(corner + float(Group - 1) + max(a, b))) + 1, size - 1);
    if (any(greaterThan(low, high)))
        return false;
    const ivec2 first = low / Cell, last = high / Cell;
    for (int y = first.y; y <= last.y; ++y)
        for (int x = first.x; x <= last.x; ++x)
            if (texelFetch(cells, ivec2(x, y), 0).r != 0)
                return true;
    return false;
}

float smoothWeight(int i, float n)
{
    const float t = clamp((n - float(i)) / n, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

vec4 loadChecked(ivec2 q, ivec2 size)
{
    if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)))
        return vec4(0);
    return texelFetch(source, q, 0);
}

#define LINE_SUM(LOAD)                                                                                                 \
    for (int r = 0; r * run < sampleNum; ++r) {                                                                        \
        const bool forward = runLit[flags + r] != 0, backward = runLit[flags + MaxRuns + r] != 0;                     \
        for (int i = r * run; i < min((r + 1) * run, sampleNum); ++i) {                                               \
            const float w = smoothWeight(i, n);                                                                        \
            if (forward)                                                                                               \
                sum += LOAD(ivec2(p + step * float(i))) * w;                                                           \
            weights += w;                                                                                              \
            if (i > 0) {                                                                                               \
                if (backward)                                                                                          \
                    sum += LOAD(ivec2(p - step * (float(i) * stepRatio))) * w;                                         \
                weights += w;                                                                                          \
            }                                                                                                          \
        }                                                                                                              \
    }
#define LOAD_CHECKED(q) loadChecked(q, size)
#define LOAD_INSIDE(q) texelFetch(source, q, 0)

// Streak s at pixel position p, its runs of samples that reach no light left out.
vec4 lineSum(vec2 p, int s, ivec2 size)
{
    const vec4 streak = streaks[s];
    const vec2 step = streak.xy;
    const float stepRatio = streak.z;
    const int sampleNum = int(streak.w);
    const float n = float(sampleNum);
    const int run = runLength(sampleNum), flags = s * 2 * MaxRuns;
    vec4 sum = vec4(0);
    float weights = 0;
    // The farthest texels either way, a pixel's margin kept for truncation.
    const vec2 far = abs(step) * (float(sampleNum - 1) * max(1.0, abs(stepRatio))) + 1;
    if (all(greaterThanEqual(p - far, vec2(0))) && all(lessThan(p + far, vec2(size)))) {
        LINE_SUM(LOAD_INSIDE)
    } else {
        LINE_SUM(LOAD_CHECKED)
    }
    return sum / weights;
}

void main()
{
    const ivec2 size = textureSize(source, 0);
    if (gl_LocalInvocationIndex == 0)
        lit = 0;
    barrier();
    // Each invocation marks some runs: streak, arm and run from its index.
    const vec2 corner = vec2(gl_WorkGroupID.xy * Group) + 0.5 + offset;
    for (int k = int(gl_LocalInvocationIndex); k < count * 2 * MaxRuns; k += Group * Group) {
        const int s = k / (2 * MaxRuns), arm = (k / MaxRuns) % 2, r = k % MaxRuns;
        const int sampleNum = int(streaks[s].w), run = runLength(sampleNum);
        const int i0 = max(r * run, arm), i1 = min((r + 1) * run, sampleNum) - 1;
        const vec2 d = arm == 0 ? streaks[s].xy : -(streaks[s].xy * streaks[s].z);
        const bool reaches = i0 <= i1 && runReachesLight(corner, d, i0, i1, size);
        runLit[k] = reaches ? 1 : 0;
        if (reaches)
            lit = 1;
    }
    barrier();

    const ivec2 at = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(at, imageSize(target))))
        return;
    vec4 canvas = vec4(0);
    if (lit != 0) {
        const vec2 p = vec2(at) + 0.5 + offset;
        for (int s = 0; s < count; ++s) {
            const vec4 streak = lineSum(p, s, size);
            canvas = vec4(streak.rgb + canvas.rgb, streak.a + canvas.a * (1 - streak.a));
        }
    }
    imageStore(target, at, canvas);
}
