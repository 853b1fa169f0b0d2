// An SDL2 window with an OpenGL 3.3 core context (depth 24, stencil 8): what the GL graphics
// back-end draws into. Under SDL_VIDEODRIVER=offscreen it is a real context on Mesa's software
// rasteriser with no display. The main window code takes the SDL window from GLContext_Window
// for its event handling; nothing else above the device layer sees SDL or GL.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct GLContext;

struct GLContextDesc {
    const char* title = "";
    int width = 640, height = 480;
    bool hidden = true;      // created hidden; GLContext_Show makes it visible
    bool resizable = false;
    bool borderless = false;
};

// Null (and the reason in *error) when SDL video, the window or the context cannot be made.
GLContext* GLContext_Create(const GLContextDesc& desc, std::string* error);
void GLContext_Destroy(GLContext* context);
void GLContext_MakeCurrent(GLContext* context);
void GLContext_Swap(GLContext* context);
// 0 immediate, 1 wait for the vertical blank; false when the driver refuses.
bool GLContext_SetSwapInterval(GLContext* context, int interval);
// Size of the drawable area in pixels (the window's client area).
void GLContext_GetClientSize(GLContext* context, int* width, int* height);
void GLContext_SetClientSize(GLContext* context, int width, int height);
void GLContext_Show(GLContext* context);
// Centres the window on its display.
void GLContext_Centre(GLContext* context);
// The SDL_Window* behind the context, for the main window's event code.
void* GLContext_Window(GLContext* context);

struct DesktopMode {
    int width, height;
    int bitsPerPixel;  // 24-bit colour in a 32-bit format counts as 32
    int refreshHz;     // 0 when unknown
};
// The current mode of the first display; false when the platform cannot tell.
bool Platform_GetDesktopMode(DesktopMode* out);
// Every mode the first display offers, as the platform lists them (largest first).
bool Platform_GetDisplayModes(std::vector<DesktopMode>* out);
// The window over the whole first display, or back to a window of its own. In full screen a
// mode (one of Platform_GetDisplayModes) switches the display to it; null keeps the desktop's.
bool GLContext_SetFullscreen(GLContext* context, bool fullscreen, const DesktopMode* mode);
// The same for a window made without a GL context (an SDL_Window*).
bool Platform_SetWindowFullscreen(void* sdlWindow, bool fullscreen, const DesktopMode* mode);
// The mouse in desktop coordinates, and moving it there.
bool Platform_GetGlobalMouse(int* x, int* y);
void Platform_WarpMouseGlobal(int x, int y);
// A message box without owner (also written to standard error, where no display can show it).
void Platform_ShowMessage(const char* title, const char* text);

}  // namespace platform
