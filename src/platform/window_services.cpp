// The window handle, title, focus, clipboard and process priority, through SDL and POSIX.
#include "services/window_services.h"
#include <SDL.h>
#include <sys/resource.h>
#include "graphics/display.h"
#include "platform/main_window.h"

void* Window_GetHandle() { return g_Window.window; }
void* Window_GetDevice() { return GR_Device(); }

bool Window_HasFocus() { return g_Window.window && SDL_GetKeyboardFocus() == g_Window.window; }

// Nice values stand in for the priority classes; real-time scheduling is never asked for, and a
// change the system refuses (raising priority without the right) is ignored.
int Program_NiceValue(int priority)
{
    switch (priority) {
    case 3: return -15;
    case 2: return -10;
    case 1: return -5;
    case -1: return 5;
    case -2: return 10;
    case -3: return 19;
    default: return 0;
    }
}

void Program_SetPriority(int priority) { (void)setpriority(PRIO_PROCESS, 0, Program_NiceValue(priority)); }

void Application_SetTitle(const char* title)
{
    if (title && g_Window.window) SDL_SetWindowTitle(g_Window.window, title);
}

bool Clipboard_HasText() { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText(); }

void Clipboard_SetText(const char* text)
{
    if (!text || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_SetClipboardText(text);
}

std::string Clipboard_GetText()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return std::string();
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}
