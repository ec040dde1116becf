#version 450
#extension GL_GOOGLE_include_directive : require
#define PATTERN 0
#include "border_tile.glsl"
