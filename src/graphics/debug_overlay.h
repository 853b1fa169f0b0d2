// The debug overlay (the parts the device layer calls).
#pragma once

void DebugOverlay_Init();
// Start of a frame's timing.
void DebugOverlay_Reset();
// Once per frame at the end of the scene.
void DebugOverlay_Draw();
