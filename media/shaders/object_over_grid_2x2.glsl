// The textured object shader of blend mode 0 on a 2 x 2 grid of samples, for
// object_over_grid_2x2.ps.glsl and the tap shaders object_over_taps*.ps.glsl
// (TAPS, and BYTES, defined first).
#define TEXTURED
#define OVER
#define GRID_X 2
#define GRID_Y 2
#include "object.glsl"
