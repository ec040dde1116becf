// One box pass along one axis on a running sum: each invocation walks one
// line, adding the texel that enters the window and subtracting the one that
// leaves it, so a texel costs two loads whatever the radius. MODE as in
// box_blur.hlsli; the values are those of the pixel-shader pass up to the
// rounding of the sums.
// Bindings are register numbers (b0, t0, u0), moved onto the device's scheme by the build.
layout(binding = 0, std140) uniform constant0 {
    int width;  // of the pass's output
    int height;
    int range;
    float divide;
};
layout(binding = 0, rgba16f) uniform writeonly image2D target;
#include "line_walk.glsl"

void main()
{
    if (!beginLine())
        return;
#if MODE == 0
    const int first = -2 * range, last = 0;
#else
    const int first = -range, last = range;
#endif
    vec4 sum = vec4(0);
    for (int k = first; k < last; ++k)
        sum += fetch(k);
    for (int i = 0; i < outputLength; ++i) {
        sum += fetch(i + last);
        imageStore(target, AT(i), sum * divide);
        sum -= fetch(i + first);
    }
}
