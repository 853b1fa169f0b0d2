// The OpenGL 3.3 core back-end of gfx::Device.
//
// Every target (the back buffer too) is a GL texture drawn with row 0 at the top: clip-space y
// is flipped in the vertex shader and only Present flips the back buffer onto the window.
// The built-in shaders add what Direct3D 9's fixed function did: the half-pixel difference in
// pixel centres (so the engine's own half-pixel shift lands on the same pixels), the top-left
// tie rule for edges, points and line ends, depth 0..1, BGRA vertex colours, the texture-stage
// modulate/select, alpha test, fog and flat shading.
#pragma once
#include "graphics/device.h"

namespace platform { struct GLContext; }

namespace gfx {

// The device draws into the context's window; the context must stay current on this thread.
// Null when the context lacks what the back-end needs (the reason goes to the trace console).
Device* CreateGLDevice(platform::GLContext* context, const PresentParameters& params);

}  // namespace gfx
