/*
 * Wraps SDL2 windows, their GL contexts, display modes and the global mouse behind plain types.
 * Creation starts SDL video if needed, requests the pixel format, then builds window and context
 * into one heap object that the caller passes to the other context calls and finally destroys.
 * Display and mouse queries start video themselves, so they also work before a window exists.
 * Full-screen switching works on the bare window, and the context version forwards to it.
 */
#include "platform/gl_context.h"
#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>

namespace platform {

struct GLContext {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
};

namespace {
bool EnsureVideo(std::string* error)
{
    // Repeated calls stop here, so the subsystem is not initialised again for each query.
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    if (error) *error = SDL_GetError();
    return false;
}
}  // namespace

GLContext* GLContext_Create(const GLContextDesc& desc, std::string* error)
{
    if (!EnsureVideo(error)) return nullptr;
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (desc.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
    auto* c = new GLContext;
    c->window = SDL_CreateWindow(desc.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desc.width,
                                 desc.height, flags);
    if (c->window) c->gl = SDL_GL_CreateContext(c->window);
    // Covers both failures, since without a window no context is attempted. The error is copied
    // before the clean-up, whose SDL calls could replace it.
    if (!c->gl) {
        if (error) *error = SDL_GetError();
        GLContext_Destroy(c);
        return nullptr;
    }
    SDL_GL_MakeCurrent(c->window, c->gl);
    return c;
}

// Accepts null and a half-built object, which the failure path of creation relies on. The context
// goes before the window it draws into.
void GLContext_Destroy(GLContext* c)
{
    if (!c) return;
    if (c->gl) SDL_GL_DeleteContext(c->gl);
    if (c->window) SDL_DestroyWindow(c->window);
    delete c;
}

void GLContext_MakeCurrent(GLContext* c) { SDL_GL_MakeCurrent(c->window, c->gl); }
void GLContext_Swap(GLContext* c) { SDL_GL_SwapWindow(c->window); }
// SDL applies the interval to the current context, not to the argument, so make the intended one
// current first.
bool GLContext_SetSwapInterval(GLContext*, int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void GLContext_GetClientSize(GLContext* c, int* width, int* height)
{
    SDL_GL_GetDrawableSize(c->window, width, height);
}

void GLContext_SetClientSize(GLContext* c, int width, int height) { SDL_SetWindowSize(c->window, width, height); }

namespace {
DesktopMode ModeOf(const SDL_DisplayMode& mode)
{
    int bits = SDL_BITSPERPIXEL(mode.format);
    // 24-bit colour in a 32-bit pixel is the usual desktop; the offscreen driver names no format.
    if (bits == 24 || bits == 0) bits = 32;
    return {mode.w, mode.h, bits, mode.refresh_rate > 0 ? mode.refresh_rate : 0};
}
}  // namespace

bool Platform_SetWindowFullscreen(void* sdlWindow, bool fullscreen, const DesktopMode* mode)
{
    // Whether the window had a frame before it went full screen, to give it back.
    static bool s_framed = true;
    auto* window = static_cast<SDL_Window*>(sdlWindow);
    if (!window) return false;
    // The desktop variant of full screen includes this flag bit, so the test catches both kinds.
    bool isFull = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    if (!fullscreen) {
        bool ok = SDL_SetWindowFullscreen(window, 0) == 0;
        // The frame comes back after leaving, because SDL does not change the border of a
        // full-screen window.
        if (isFull && s_framed) SDL_SetWindowBordered(window, SDL_TRUE);
        return ok;
    }
    // Recorded only on entry from windowed state: when a full-screen window changes mode its
    // border is already gone, and reading it then would lose the frame for good.
    if (!isFull) s_framed = (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) == 0;
    int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    SDL_Rect bounds{0, 0, 0, 0};
    SDL_GetDisplayBounds(display, &bounds);
    SDL_DisplayMode closest{};
    bool realMode = false;
    if (mode) {
        SDL_DisplayMode wanted{};
        wanted.w = mode->width;
        wanted.h = mode->height;
        wanted.refresh_rate = mode->refreshHz;
        // SDL may pick a larger mode than asked: 1000x700 can yield 1024x768, so the window is
        // sized from the mode found. If none fits or it cannot be set, desktop full screen is
        // used.
        realMode = SDL_GetClosestDisplayMode(display, &wanted, &closest) && SDL_SetWindowDisplayMode(window, &closest) == 0;
    }
    // The window first covers the screen by itself: without a window manager the full-screen
    // request below changes nothing on X, with one it also takes the screen from panels.
    if (!isFull) {
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, bounds.x, bounds.y);
        SDL_SetWindowSize(window, realMode ? closest.w : bounds.w, realMode ? closest.h : bounds.h);
    }
    return SDL_SetWindowFullscreen(window, realMode ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

bool GLContext_SetFullscreen(GLContext* c, bool fullscreen, const DesktopMode* mode)
{
    return c && Platform_SetWindowFullscreen(c->window, fullscreen, mode);
}

// Replaces the contents of the list. Modes differing only in refresh rate stay separate entries.
bool Platform_GetDisplayModes(std::vector<DesktopMode>* out)
{
    out->clear();
    if (!EnsureVideo(nullptr)) return false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w > 0 && mode.h > 0) out->push_back(ModeOf(mode));
    }
    // A driver that lists no mode (offscreen) still has the desktop's.
    DesktopMode desktop;
    if (out->empty() && Platform_GetDesktopMode(&desktop)) out->push_back(desktop);
    return !out->empty();
}
void GLContext_Show(GLContext* c) { SDL_ShowWindow(c->window); }
void GLContext_Centre(GLContext* c) { SDL_SetWindowPosition(c->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED); }
void* GLContext_Window(GLContext* c) { return c->window; }

// Leaves the output untouched on failure. The desktop mode stands in when the current one is
// unavailable or has no size.
bool Platform_GetDesktopMode(DesktopMode* out)
{
    if (!EnsureVideo(nullptr)) return false;
    // The display's mode now: a full-screen window of the game may have switched it.
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0 && SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    if (mode.w <= 0 || mode.h <= 0) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
        mode = desktop;
    }
    *out = ModeOf(mode);
    return true;
}

// Both outputs must be non-null; they read 0, 0 when video cannot start.
bool Platform_GetGlobalMouse(int* x, int* y)
{
    *x = *y = 0;
    if (!EnsureVideo(nullptr)) return false;
    SDL_GetGlobalMouseState(x, y);
    return true;
}

void Platform_WarpMouseGlobal(int x, int y)
{
    if (EnsureVideo(nullptr)) SDL_WarpMouseGlobal(x, y);
}

void Platform_ShowMessage(const char* title, const char* text)
{
    // Written first, because the box blocks until it is closed.
    fprintf(stderr, "%s: %s\n", title, text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr);
}

}  // namespace platform
