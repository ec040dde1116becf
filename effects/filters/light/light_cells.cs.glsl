#version 450
// Which 16 x 16 cells of a light picture hold any light: 1 where a texel of
// the cell is not transparent black (a value that is not a number counts as
// light), 0 elsewhere. The streak pass skips the groups whose samples fall
// only in dark cells. One invocation per cell.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
// Bindings are register numbers (t0, u0), moved onto the device's scheme by the build.
layout(binding = 0) uniform texture2D source;
layout(binding = 0, r32f) uniform writeonly image2D target;

const int Cell = 16;

void main()
{
    const ivec2 cell = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(cell, imageSize(target))))
        return;
    const ivec2 size = textureSize(source, 0);
    const ivec2 first = cell * Cell, last = min(first + Cell, size);
    float lit = 0;
    for (int y = first.y; y < last.y && lit == 0; ++y)
        for (int x = first.x; x < last.x; ++x)
            if (any(notEqual(texelFetch(source, ivec2(x, y), 0), vec4(0)))) {
                lit = 1;
                break;
            }
    imageStore(target, cell, vec4(lit));
}
