// The script-facing 3-D library: the d3d_* state, projection, transform, stack and light
// built-ins, the matrix_* and frustum_* built-ins, and the flush and alpha-blend switches.
#pragma once

// Registers every d3d_* and matrix_* name; calls D3D_RegisterShapeBuiltins (d3d_shape_builtins.h)
// for the primitive, shape and model rows.
void D3D_RegisterBuiltins();

// The six planes (a, b, c, d) that frustum_build made: left, right, top, bottom, near, far.
struct Frustum {
    float plane[6][4];
};
extern Frustum g_Frustum;
