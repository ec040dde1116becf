#version 450
#extension GL_GOOGLE_include_directive : require
#define TAPS
#define BYTES
#include "object_over_grid_2x1.glsl"
