#version 450
// ライト's second pass, one invocation per output row: the running sum S of
// the column sums over the columns x - 2 range .. x is the picture's alpha
// summed over the (2 range + 1)² window, which gives both lights: the inner
// light added inside the picture (blend "add inside": rgb + light × alpha),
// from S, or with 逆光 from the window's transparent share; then the halo,
// from S too, behind the picture (premultiplied over). Without the halo the
// output is the picture's own size.
#extension GL_EXT_samplerless_texture_functions : require
layout(local_size_x = 16, local_size_y = 1, local_size_z = 1) in;
// Bindings are register numbers (b0, t0, t1, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    vec4 color;
    int range;
    int inverse; // 逆光: the inner light from 1 - alpha
    int grow;    // the halo is drawn: the canvas is 2 range larger
    float window; // 2 range + 1
    float inner;  // the inner light's weight of S: E / window²
    float outer;  // the halo's: outer strength / window²
};
layout(binding = 0) uniform texture2D columns;
layout(binding = 1) uniform texture2D source;
layout(binding = 0, rgba16f) uniform writeonly image2D target;

// The column sums that entered the window at its last 2 range + 1 columns,
// for ranges up to 127: the leaving column is taken from here instead of
// loaded again.
const int Ring = 256;
float held[Ring];

void main()
{
    const int y = int(gl_GlobalInvocationID.x);
    const ivec2 size = imageSize(target);
    if (y >= size.y)
        return;
    const ivec2 picture = textureSize(source, 0);
    const int W = picture.x;
    // Output pixel (x, y) is column x + shift of the window sums, row y of the
    // column sums, and picture pixel (x, y) - margin.
    const int shift = grow != 0 ? 0 : range, margin = grow != 0 ? range : 0;
    const int row = y, pictureRow = y - margin;
    const bool rowInside = pictureRow >= 0 && pictureRow < picture.y;
    const bool ring = 2 * range < Ring;
    float S = 0;
    if (ring) {
        // Entered columns outside the picture hold 0 (they added nothing).
        for (int k = 0; k < 2 * range; ++k) {
            const int column = shift - 2 * range + k;
            const float c = column >= 0 && column < W ? texelFetch(columns, ivec2(column, row), 0).r : 0;
            held[k] = c;
            S += c;
        }
    } else {
        for (int k = max(shift - 2 * range, 0); k < min(shift, W); ++k)
            S += texelFetch(columns, ivec2(k, row), 0).r;
    }
    for (int x = 0; x < size.x; ++x) {
        const int enter = x + shift, leave = x + shift - 2 * range;
        if (ring) {
            const float c = enter < W ? texelFetch(columns, ivec2(enter, row), 0).r : 0;
            S += c;
            held[(x + 2 * range) & (Ring - 1)] = c;
        } else if (enter < W) {
            S += texelFetch(columns, ivec2(enter, row), 0).r;
        }
        const int px = x - margin;
        vec4 front = vec4(0);
        if (rowInside && px >= 0 && px < W)
            front = texelFetch(source, ivec2(px, pictureRow), 0);
        if (inner > 0) {
            // 逆光: the columns inside the picture count their transparent rows.
            const float inside = float(min(enter, W - 1) - max(leave, 0) + 1);
            const float lit = inverse != 0 ? window * inside - S : S;
            front.rgb += color.rgb * (inner * lit) * front.a;
        }
        if (grow != 0)
            front += color * (outer * S) * (1 - front.a);
        imageStore(target, ivec2(x, y), front);
        if (ring)
            S -= held[x & (Ring - 1)];
        else if (leave >= 0 && leave < W)
            S -= texelFetch(columns, ivec2(leave, row), 0).r;
    }
}
