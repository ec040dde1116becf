#version 450
#extension GL_GOOGLE_include_directive : require
#define PATTERN 1
#include "border_tile.glsl"
