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

void main()
{
    const int x = int(gl_GlobalInvocationID.x);
    const ivec2 size = textureSize(source, 0);
    if (x >= size.x)
        return;
    // Row y of the target is canvas row y + first (the canvas stops at the
    // pictures' size limit, as the target does).
    const int first = grow != 0 ? 0 : range;
    float sum = 0;
    for (int j = max(first - 2 * range, 0); j < min(first, size.y); ++j)
        sum += texelFetch(source, ivec2(x, j), 0).a;
    for (int y = 0; y < imageSize(target).y; ++y) {
        const int enter = y + first, leave = enter - 2 * range;
        if (enter < size.y)
            sum += texelFetch(source, ivec2(x, enter), 0).a;
        imageStore(target, ivec2(x, y), vec4(sum));
        if (leave >= 0 && leave < size.y)
            sum -= texelFetch(source, ivec2(x, leave), 0).a;
    }
}
