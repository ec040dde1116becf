#version 450
#extension GL_GOOGLE_include_directive : require
#define TEXTURED
#define OVER
#define GRID_X 1
#define GRID_Y 2
#define TAPS
#include "object.glsl"
