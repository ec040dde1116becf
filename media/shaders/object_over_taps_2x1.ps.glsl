#version 450
#extension GL_GOOGLE_include_directive : require
#define TEXTURED
#define OVER
#define GRID_X 2
#define GRID_Y 1
#define TAPS
#include "object.glsl"
