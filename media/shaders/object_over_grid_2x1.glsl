// The textured object shader of blend mode 0 on a 2 x 1 grid of samples, for
// object_over_grid_2x1.ps.glsl and the tap shaders object_over_taps_2x1*.ps.glsl
// (TAPS, and BYTES, defined first).
#define TEXTURED
#define OVER
#define GRID_X 2
#define GRID_Y 1
#include "object.glsl"
