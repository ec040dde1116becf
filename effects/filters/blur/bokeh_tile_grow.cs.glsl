#version 450
#extension GL_GOOGLE_include_directive : require
#define FIXED 0
#include "bokeh_tile.glsl"
