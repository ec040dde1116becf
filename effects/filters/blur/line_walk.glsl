// What the box passes' compute walks share: each invocation walks one line
// of the output (a column for VERTICAL 1, a row for 0) keeping running sums
// of the source along it. The includer declares the output's `width` and
// `height` first. MODE as in box_blur.hlsli: 2 repeats the end texels past
// the ends of the line; otherwise the source is transparent black there.
#extension GL_EXT_samplerless_texture_functions : require
// LinesPerGroup lines a group (bokashi_filter.h).
layout(local_size_x = 8, local_size_y = 1, local_size_z = 1) in;
// STORAGE_SOURCE 1 reads the source as a storage image of the working
// format (binding u1), which the software device loads with less work per
// texel than a sampled texture's fetch.
#if STORAGE_SOURCE
layout(binding = 1, rgba16f) uniform readonly image2D source;
#define LOAD(p) imageLoad(source, p)
#else
layout(binding = 0) uniform texture2D source;
#define LOAD(p) texelFetch(source, p, 0)
#endif

// SOURCE_TRANSPOSED 1 reads a transposed source: the walk's texel (x, y) is
// at (y, x) there (a horizontal walk reads a row of it as a column).
int line;          // the line this invocation walks
int outputLength;  // its length in the output
int inputLength;   // and in the source

#if VERTICAL
#define AT(i) ivec2(line, i)
#else
#define AT(i) ivec2(i, line)
#endif
#if SOURCE_TRANSPOSED
#define SOURCE_AT(i) (AT(i).yx)
#else
#define SOURCE_AT(i) AT(i)
#endif

// Sets the line and its lengths; false for an invocation past the last line.
bool beginLine()
{
    line = int(gl_GlobalInvocationID.x);
#if STORAGE_SOURCE
    const ivec2 size = imageSize(source);
#else
    const ivec2 size = textureSize(source, 0);
#endif
#if VERTICAL
    outputLength = height;
    inputLength = size.y;
    return line < width;
#elif SOURCE_TRANSPOSED
    outputLength = width;
    inputLength = size.y;
    return line < height;
#else
    outputLength = width;
    inputLength = size.x;
    return line < height;
#endif
}

// The source at position i of the line.
vec4 fetch(int i)
{
#if MODE == 2
    i = clamp(i, 0, inputLength - 1);
#else
    if (i < 0 || i >= inputLength)
        return vec4(0);
#endif
    return LOAD(SOURCE_AT(i));
}
