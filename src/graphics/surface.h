// Surfaces and the render-target stack of the surface built-ins (the parts the device layer uses).
#pragma once

// The surface bound as render target `index` (0..3); -1 for the back buffer or nothing.
int Surface_GetCurrentTarget(int index);
// The surface's texture slot, -1 when none.
int Surface_GetTexture(int id);
// Device reset and shutdown: every surface released.
void Surface_FreeAll();
