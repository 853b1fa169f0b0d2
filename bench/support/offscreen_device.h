// One offscreen GL context of size x size with the engine's device started on it, made on first
// use and kept for the whole benchmark program; null when no context can be made.
#pragma once
#include <cstdlib>
#include "graphics/display.h"
#include "platform/gl_context.h"

inline platform::GLContext* Bench_OffscreenDevice(int size)
{
    static platform::GLContext* context = [size] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        platform::GLContextDesc desc;
        desc.width = desc.height = size;
        platform::GLContext* c = platform::GLContext_Create(desc, nullptr);
        if (c) GR_D3D_Init(c, size, size, 0);
        return c;
    }();
    return context;
}
