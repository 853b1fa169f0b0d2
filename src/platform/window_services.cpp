// The window handle, title, focus, clipboard and process priority, through SDL and POSIX.
#include "services/window_services.h"
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <cstring>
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

namespace {

// On X the clipboard text is handed over as one window property, written in a single request
// (to the root window as it is set, and to each program that asks for it). The server refuses a
// request above its size limit with a protocol error, and Xlib's default handler for that ends
// the process. The longest text in bytes that fits; 0 when there is no such limit (not X).
size_t X11ClipboardLimit()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || strcmp(driver, "x11") != 0) return 0;
    // The usual server's limit with big requests, for when the display's own cannot be read.
    long words = 4194303;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (g_Window.window && SDL_GetWindowWMInfo(g_Window.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        // SDL has loaded Xlib for itself; it is not linked in here.
        if (void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
            using SizeFn = long (*)(Display*);
            auto extended = reinterpret_cast<SizeFn>(dlsym(xlib, "XExtendedMaxRequestSize"));
            auto plain = reinterpret_cast<SizeFn>(dlsym(xlib, "XMaxRequestSize"));
            long n = extended ? extended(info.info.x11.display) : 0;
            if (n <= 0 && plain) n = plain(info.info.x11.display);
            if (n > 0) words = n;
            dlclose(xlib);
        }
    }
    // Less the request's own words (with the long length field of a big request).
    constexpr long kHeaderWords = 7;
    return words > kHeaderWords ? size_t(words - kHeaderWords) * 4 : 1;
}

}  // namespace

bool Clipboard_HasText() { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_HasClipboardText(); }

void Clipboard_SetText(const char* text)
{
    if (!text || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    // A text the display cannot take leaves the clipboard as it was, like a clipboard that
    // cannot be opened.
    if (size_t limit = X11ClipboardLimit(); limit && strlen(text) > limit) return;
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
