#version 450
// ライト's first pass: for every column of the picture, the running sum of
// its alpha over the window of the rows y - 2 range .. y, on a canvas
// 2 range taller (row y of it is centred on picture row y - range). One
// invocation walks one column; sums of alpha are exact in single precision.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 16, local_size_y = 1, local_size_z = 1) in;
// Bindings are register numbers (b0, t0, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    vec4 color;
    int range;
};
layout(binding = 0) uniform texture2D source;
layout(binding = 0, r32f) uniform writeonly image2D target;

void main()
{
    const int x = int(gl_GlobalInvocationID.x);
    const ivec2 size = textureSize(source, 0);
    if (x >= size.x)
        return;
    const int length = size.y + 2 * range;
    float sum = 0;
    for (int y = 0; y < length; ++y) {
        if (y < size.y)
            sum += texelFetch(source, ivec2(x, y), 0).a;
        imageStore(target, ivec2(x, y), vec4(sum));
        const int leave = y - 2 * range;
        if (leave >= 0 && leave < size.y)
            sum -= texelFetch(source, ivec2(x, leave), 0).a;
    }
}
