// レンズブラー in one compute pass: each group of 16 x 16 output pixels
// loads the picture its kernels reach into shared memory once, raised onto
// the exponential brightness scale as it is loaded (transparent black, and
// reads outside the picture, are 0 there); every pixel then sums its
// aperture in the order of the pixel shaders (rows, then columns) and goes
// back through the logarithm. The two brightness passes and the kernel pass
// become one, and no picture on the exponential scale is stored in half
// precision between them. FIXED clamps the positions to the picture.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;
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
const int Group = 16;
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

void main()
{
    const ivec2 size = textureSize(source, 0);
    const int e = sampleNum, side = Group + e - 1;
    // The tile's first column and row: the group's first pixel's kernel.
    const ivec2 first = ivec2(gl_WorkGroupID.xy) * Group + ivec2(shift.x, shift.y - (e - 1));
    for (int ty = int(gl_LocalInvocationID.y); ty < side; ty += Group)
        for (int tx = int(gl_LocalInvocationID.x); tx < side; tx += Group)
            tile[ty * side + tx] = expanded(first + ivec2(tx, ty), size);
    for (int ty = int(gl_LocalInvocationID.y); ty < e; ty += Group)
        for (int tx = int(gl_LocalInvocationID.x); tx < e; tx += Group)
            weight[ty * e + tx] = texelFetch(mask, ivec2(tx, ty), 0).a;
    barrier();

    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(target))))
        return;
    const ivec2 local = ivec2(gl_LocalInvocationID.xy);
    vec4 sum = vec4(0);
    float weights = 0;
    for (int j = 0; j < e; ++j) {
        const int row = (local.y + e - 1 - j) * side + local.x;
        for (int i = 0; i < e; ++i) {
            const float m = weight[j * e + i];
            sum += tile[row + i] * m;
            weights += m;
        }
    }
    const vec4 c = weights > 0 ? sum / weights : vec4(0);
    // Back from the exponential scale, held to 0 .. alpha (compress.ps.hlsl).
    const vec3 v = mix(vec3(0), c.rgb, greaterThan(c.rgb, vec3(0)));
    const float a = c.a > 0 ? min(c.a, 1) : 0;
    imageStore(target, p, vec4(min((log(v + E) - 1) * baseInverse, vec3(a)), a));
}
