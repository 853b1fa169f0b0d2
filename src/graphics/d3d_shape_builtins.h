// The 3-D primitive, shape and model built-ins (d3d_primitive_*, d3d_vertex*, d3d_draw_* and
// d3d_model_*).
#pragma once

void D3D_RegisterShapeBuiltins();
