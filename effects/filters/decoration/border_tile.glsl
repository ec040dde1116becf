// 縁取り at full resolution on a compute pass: each group of 16 x 16 output
// pixels loads the alpha its kernels reach into shared memory once, then
// every pixel sums its (2 range) x (2 range + 1) cone from there, in the
// order of the pixel shader (rows, then columns), with the same weights and
// leaving out only the terms of weight 0, so the coverage is the same. PATTERN 1 tiles the pattern picture (t1) instead of the colour.
// With composite set the pass also draws the picture over its border
// (premultiplied over), the filter's last step, so the border is never
// stored on its own.
#extension GL_EXT_samplerless_texture_functions : require
#extension GL_KHR_shader_subgroup_arithmetic : require
#extension GL_KHR_shader_subgroup_vote : require
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
// Bindings are register numbers (b0, t0, t1, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    vec4 color;
    vec2 offset; // minus the size: the input position of output pixel (0, 0)
    vec2 step;
    vec2 ratio;
    int range;
    float inverseRange;
    float limit;
    int composite;
    // A group whose 3 x 3 neighbourhoods all hold at least this alpha is
    // covered past the limit whatever the rest of the cone holds.
    float fullAlpha;
};
// The cone's weights, made once per pass: row j + range holds columns
// rows[j + range].x .. .y with a weight above 0 (the others add nothing).
layout(binding = 1, std140) uniform constant1 {
    ivec4 rows[65];
    vec4 weights[1040]; // (j + range) x 2 range + i + range
};
layout(binding = 0) uniform texture2D source;
layout(binding = 1) uniform texture2D pattern;
layout(binding = 0, rgba16f) uniform writeonly image2D target;

// The largest range the shared tile holds (BorderFilter::MaxTileSize).
const int MaxRange = 32;
const int Group = 16;
shared float tile[(Group + 2 * MaxRange) * (Group + 2 * MaxRange + 1)];
shared uint nonZero;   // any alpha of the tile other than 0
shared uint lowest;    // the bits of the smallest alpha of the 3 x 3 neighbourhoods (0 for below 0 or NaN)

float alphaAt(ivec2 q, ivec2 size)
{
    if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)))
        return 0;
    return texelFetch(source, q, 0).a;
}

// The input pixel a kernel is centred on: the pixel centre moved by offset,
// truncated toward zero (so the margin column and row next to the picture
// read its first column and row, as in the pixel shader).
ivec2 baseOf(ivec2 p) { return ivec2(vec2(p) + 0.5 + offset); }

void main()
{
    const ivec2 size = textureSize(source, 0);
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    // The tile: columns base - range .. base + range - 1 and rows
    // base - range .. base + range of every pixel of the group.
    const ivec2 origin = baseOf(ivec2(gl_WorkGroupID.xy) * Group) - range;
    const int tw = Group + 2 * range, th = Group + 2 * range + 1;
    if (gl_LocalInvocationIndex == 0) {
        nonZero = 0;
        lowest = floatBitsToUint(1.0 / 0.0);
    }
    barrier();
    bool anyAlpha = false;
    float least = 1.0 / 0.0;
    for (int ty = int(gl_LocalInvocationID.y); ty < th; ty += Group)
        for (int tx = int(gl_LocalInvocationID.x); tx < tw; tx += Group) {
            const ivec2 t = ivec2(tx, ty);
            const float a = alphaAt(origin + t, size);
            tile[ty * tw + tx] = a;
            anyAlpha = anyAlpha || a != 0;
            if (all(greaterThanEqual(t, ivec2(range - 1))) && all(lessThanEqual(t, ivec2(range + Group))))
                least = a >= 0 ? min(least, a) : -1;
        }
    // One atomic per subgroup: they are costly on the software device.
    anyAlpha = subgroupAny(anyAlpha);
    least = subgroupMin(least >= 0 ? least : -1);
    if (subgroupElect()) {
        if (anyAlpha)
            atomicOr(nonZero, 1u);
        atomicMin(lowest, floatBitsToUint(max(least, 0)));
    }
    barrier();

    const ivec2 out_size = imageSize(target);
    if (any(greaterThanEqual(p, out_size)))
        return;
    const ivec2 local = baseOf(p) - origin;
    // Most groups lie inside an opaque area or outside the picture: their
    // coverage is past the limit, or 0, without the cone.
    float coverage = 0;
    if (nonZero == 0)
        coverage = 0;
    else if (uintBitsToFloat(lowest) >= fullAlpha)
        coverage = limit;
    else for (int j = -range; j <= range; ++j) {
        const int row = (local.y + j) * tw + local.x;
        const int w = (j + range) * 2 * range + range;
        for (int i = rows[j + range].x; i <= rows[j + range].y; ++i)
            coverage += tile[row + i] * weights[(w + i) >> 2][(w + i) & 3];
    }
    const float t = coverage / limit > 0 ? min(coverage / limit, 1) : 0;
    const float s = t * t * (3 - 2 * t);
#if PATTERN
    vec4 border = texelFetch(pattern, p % textureSize(pattern, 0), 0) * s;
#else
    vec4 border = color * s;
#endif
    if (composite != 0) {
        // The picture sits range pixels inside: over its border.
        const ivec2 q = p - range;
        vec4 front = vec4(0);
        if (all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size)))
            front = texelFetch(source, q, 0);
        border = front + border * (1 - front.a);
    }
    imageStore(target, p, border);
}
