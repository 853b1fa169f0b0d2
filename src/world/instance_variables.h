// The built-in instance variables (x, y, speed, alarm, image_*, bbox_*, path_*, timeline_* ...)
// and the four game-wide values registered among them.
#pragma once
#include <cstdint>

// Registers them in the built-in variable registry, in their fixed order (first of all).
void Variable_RegisterInstanceBuiltIns();

// The ds_map of the asynchronous event being performed; -1 at all other times.
extern int32_t g_AsyncLoadMap;
// Multisample levels the display device offers, set when the device is created.
extern int32_t g_DisplayAA;
// Microseconds between the starts of the last two game steps.
extern int64_t g_StepDeltaMicroseconds;
