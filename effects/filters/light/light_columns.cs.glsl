#version 450
// ライト's first pass: for every column of the picture, the running sum of
// its alpha over the window of the rows y - 2 range .. y, on a canvas
// 2 range taller (row y of it is centred on picture row y - range), or
// without the halo only on the rows centred on the picture's own. One
// invocation walks one column; sums of alpha are exact in single precision.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 16, local_size_y = 1, local_size_z = 1) in;
// Bindings are register numbers (b0, t0, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    vec4 color;
    int range;
    int inverse;
    int grow; // the canvas is 2 range taller; else only the picture's rows are summed
};
layout(binding = 0) uniform texture2D source;
layout(binding = 0, r32f) uniform writeonly image2D target;

// The alpha that entered the window at its last 2 range + 1 rows, for
// ranges up to 127: the leaving row is taken from here instead of loaded again.
const int Ring = 256;
float held[Ring];

void main()
{
    const int x = int(gl_GlobalInvocationID.x);
    const ivec2 size = textureSize(source, 0);
    if (x >= size.x)
        return;
    // Row y of the target is canvas row y + first (the canvas stops at the
    // pictures' size limit, as the target does).
    const int first = grow != 0 ? 0 : range;
    const int rows = imageSize(target).y;
    float sum = 0;
    if (2 * range < Ring) {
        // Entered rows outside the picture hold 0 (they added nothing).
        for (int k = 0; k < 2 * range; ++k) {
            const int j = first - 2 * range + k;
            const float a = j >= 0 && j < size.y ? texelFetch(source, ivec2(x, j), 0).a : 0;
            held[k] = a;
            sum += a;
        }
        for (int y = 0; y < rows; ++y) {
            const int enter = y + first;
            const float a = enter < size.y ? texelFetch(source, ivec2(x, enter), 0).a : 0;
            sum += a;
            held[(y + 2 * range) & (Ring - 1)] = a;
            imageStore(target, ivec2(x, y), vec4(sum));
            sum -= held[y & (Ring - 1)];
        }
        return;
    }
    for (int j = max(first - 2 * range, 0); j < min(first, size.y); ++j)
        sum += texelFetch(source, ivec2(x, j), 0).a;
    for (int y = 0; y < rows; ++y) {
        const int enter = y + first, leave = enter - 2 * range;
        if (enter < size.y)
            sum += texelFetch(source, ivec2(x, enter), 0).a;
        imageStore(target, ivec2(x, y), vec4(sum));
        if (leave >= 0 && leave < size.y)
            sum -= texelFetch(source, ivec2(x, leave), 0).a;
    }
}
