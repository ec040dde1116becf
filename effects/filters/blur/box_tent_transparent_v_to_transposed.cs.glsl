#version 450
#extension GL_GOOGLE_include_directive : require
#define MODE 1
#define VERTICAL 1
#define STORAGE_SOURCE 1
#define TARGET_TRANSPOSED 1
#include "box_tent_line.glsl"
