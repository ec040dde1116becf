#version 450
// グロー's streaks in one compute pass onto a transparent canvas: every
// streak is the weighted line sum of the light (the streak shader's formula:
// sampleNum texels each way along step, stepRatio times as far backward,
// weighted by a smooth fall-off, divided by the sum of the weights) and the
// streaks are added in their order as the add-light blend adds them
// (rgb + rgb, a + a (1 - a)). A group of 16 x 16 canvas pixels whose samples
// all fall in cells without light writes transparent black without summing:
// the light is dark away from its bright parts, so most groups skip.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
// Bindings are register numbers (b0, t0, t1, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    vec2 offset; // light position of canvas pixel (0, 0)
    int count;   // streaks
    float reach; // the farthest sample of any streak from its pixel, on either axis, plus a pixel
    vec4 streaks[6]; // step x, step y, stepRatio, sampleNum
};
layout(binding = 0) uniform texture2D source;
layout(binding = 1) uniform texture2D cells; // light_cells.cs.glsl of the light
layout(binding = 0, rgba16f) uniform writeonly image2D target;

const int Group = 16, Cell = 16;
shared uint lit;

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
    for (int i = 0; i < sampleNum; ++i) {                                                                              \
        const float w = smoothWeight(i, n);                                                                            \
        sum += LOAD(ivec2(p + step * float(i))) * w;                                                                   \
        weights += w;                                                                                                  \
        if (i > 0) {                                                                                                   \
            sum += LOAD(ivec2(p - step * (float(i) * stepRatio))) * w;                                                 \
            weights += w;                                                                                              \
        }                                                                                                              \
    }
#define LOAD_CHECKED(q) loadChecked(q, size)
#define LOAD_INSIDE(q) texelFetch(source, q, 0)

vec4 lineSum(vec2 p, vec4 streak, ivec2 size)
{
    const vec2 step = streak.xy;
    const float stepRatio = streak.z;
    const int sampleNum = int(streak.w);
    const float n = float(sampleNum);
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
    // The light texels this group's samples can reach (truncation toward
    // zero keeps positions down to -1 on texel 0), in cells.
    if (gl_LocalInvocationIndex == 0)
        lit = 0;
    barrier();
    const vec2 corner = vec2(gl_WorkGroupID.xy * Group) + 0.5 + offset;
    const ivec2 low = max(ivec2(floor(corner - reach)) - 1, ivec2(0));
    const ivec2 high = min(ivec2(ceil(corner + float(Group - 1) + reach)) + 1, size - 1);
    if (all(lessThanEqual(low, high))) {
        const ivec2 first = low / Cell, span = high / Cell - first + 1;
        for (int k = int(gl_LocalInvocationIndex); k < span.x * span.y; k += Group * Group)
            if (texelFetch(cells, first + ivec2(k % span.x, k / span.x), 0).r != 0)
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
            const vec4 streak = lineSum(p, streaks[s], size);
            canvas = vec4(streak.rgb + canvas.rgb, streak.a + canvas.a * (1 - streak.a));
        }
    }
    imageStore(target, at, canvas);
}
