// レンズブラー in one compute pass: each group of 16 x 16 output pixels
// loads the picture its kernels reach into shared memory once, raised onto
// the exponential brightness scale as it is loaded (transparent black, and
// reads outside the picture, are 0 there); every pixel then sums its
// aperture in the order of the pixel shaders (rows, then columns) and goes
// back through the logarithm. Each invocation makes a block of 4 x 2 pixels:
// a texel of the tile is loaded once for the four pixels of a row (a window
// sliding along the kernel's row) and once for both rows, which the kernels
// of neighbouring pixels share; each pixel's sum keeps its order. The two
// brightness passes and the kernel pass become one, and no picture on the
// exponential scale is stored in half precision between them. FIXED clamps the positions to the picture.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 4, local_size_y = 8, local_size_z = 1) in;
// Bindings are register numbers (b0, t0, t1, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    ivec2 shift;     // output pixel (x, y)'s kernel: columns x + shift.x + i, rows y + shift.y - j
    int sampleNum;   // the kernel's side e
    float base;      // the brightness gain g
    float baseInverse;
};
layout(binding = 0) uniform texture2D source;
layout(binding = 1) uniform texture2D mask;
layout(binding = 0, rgba16f) uniform writeonly image2D target;

// The largest kernel side the shared tile holds (BokehFilter::MaxTileKernel).
const int MaxKernel = 25;
const int Group = 16;          // pixels a side of a group
const int Across = 4, Down = 2; // pixels an invocation makes
const int Invocations = (Group / Across) * (Group / Down);
const int MaxTile = Group + MaxKernel - 1;
shared vec4 tile[MaxTile * MaxTile];
shared float weight[MaxKernel * MaxKernel];
const float E = 2.718281828;

vec4 expanded(ivec2 q, ivec2 size)
{
#if FIXED
    q = clamp(q, ivec2(0), size - 1);
#else
    if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size)))
        return vec4(0);
#endif
    const vec4 c = texelFetch(source, q, 0);
    const vec3 s = mix(vec3(0), min(c.rgb, vec3(1)), greaterThan(c.rgb, vec3(0)));
    return vec4(exp(s * base + 1) - E, c.a);
}

// Back from the exponential scale, held to 0 .. alpha (compress.ps.hlsl).
void put(ivec2 p, vec4 sum, float weights)
{
    if (any(greaterThanEqual(p, imageSize(target))))
        return;
    const vec4 c = weights > 0 ? sum / weights : vec4(0);
    const vec3 v = mix(vec3(0), c.rgb, greaterThan(c.rgb, vec3(0)));
    const float a = c.a > 0 ? min(c.a, 1) : 0;
    imageStore(target, p, vec4(min((log(v + E) - 1) * baseInverse, vec3(a)), a));
}

void main()
{
    const ivec2 size = textureSize(source, 0);
    const int e = sampleNum, side = Group + e - 1;
    // The tile's first column and row: the group's first pixel's kernel.
    const ivec2 first = ivec2(gl_WorkGroupID.xy) * Group + ivec2(shift.x, shift.y - (e - 1));
    const int index = int(gl_LocalInvocationIndex);
    for (int k = index; k < side * side; k += Invocations)
        tile[k] = expanded(first + ivec2(k % side, k / side), size);
    for (int k = index; k < e * e; k += Invocations)
        weight[k] = texelFetch(mask, ivec2(k % e, k / e), 0).a;
    barrier();

    // The sum of the weights, in the order each pixel would add them.
    float weights = 0;
    for (int k = 0; k < e * e; ++k)
        weights += weight[k];
    const ivec2 local = ivec2(gl_LocalInvocationID.xy) * ivec2(Across, Down);
    // Pixel row 0 of the block takes kernel row j from tile row local.y +
    // e - 1 - j, pixel row 1 from the row below: walking the tile rows
    // upwards gives both their kernel rows in order.
    vec4 s00 = vec4(0), s01 = vec4(0), s02 = vec4(0), s03 = vec4(0);
    vec4 s10 = vec4(0), s11 = vec4(0), s12 = vec4(0), s13 = vec4(0);
    for (int t = e; t >= 0; --t) {
        const int row = (local.y + t) * side + local.x;
        const int j0 = e - 1 - t, j1 = e - t;
        vec4 v0 = tile[row], v1 = tile[row + 1], v2 = tile[row + 2];
        for (int i = 0; i < e; ++i) {
            const vec4 v3 = tile[row + i + 3];
            // A weight of 0 adds nothing (the tile holds finite values).
            const float m0 = t < e ? weight[j0 * e + i] : 0;
            const float m1 = t > 0 ? weight[j1 * e + i] : 0;
            if (m0 != 0) {
                const float m = m0;
                s00 += v0 * m;
                s01 += v1 * m;
                s02 += v2 * m;
                s03 += v3 * m;
            }
            if (m1 != 0) {
                const float m = m1;
                s10 += v0 * m;
                s11 += v1 * m;
                s12 += v2 * m;
                s13 += v3 * m;
            }
            v0 = v1;
            v1 = v2;
            v2 = v3;
        }
    }
    const ivec2 p = ivec2(gl_WorkGroupID.xy) * Group + local;
    put(p, s00, weights);
    put(p + ivec2(1, 0), s01, weights);
    put(p + ivec2(2, 0), s02, weights);
    put(p + ivec2(3, 0), s03, weights);
    put(p + ivec2(0, 1), s10, weights);
    put(p + ivec2(1, 1), s11, weights);
    put(p + ivec2(2, 1), s12, weights);
    put(p + ivec2(3, 1), s13, weights);
}
