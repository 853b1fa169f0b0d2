#include "platform/message_box.h"
#include <SDL.h>
#include <cstdlib>
#include <vector>

namespace {
Uint32 FlagsOf(MessageBoxKind kind)
{
    switch (kind) {
    case MessageBoxKind::Error: return SDL_MESSAGEBOX_ERROR;
    case MessageBoxKind::Warning: return SDL_MESSAGEBOX_WARNING;
    case MessageBoxKind::Information: return SDL_MESSAGEBOX_INFORMATION;
    }
    return SDL_MESSAGEBOX_ERROR;
}

// Whether a box can reach the player at all. Without an X or Wayland display SDL may still hand
// the box to the zenity program, which cannot open one either but whose ending SDL takes for a
// dismissed box: the text (a start-up failure, say) would be lost instead of printed.
bool DisplayReachable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = getenv(name);
        if (value && value[0]) return true;
    }
    return false;
}
}

std::string Platform_MessageBoxText(const char* text)
{
    std::string shown;
    if (!text) return shown;
    for (const char* p = text; *p; ++p) {
        if (*p != '\r') shown += *p;
        else if (p[1] != '\n') shown += '\n';
    }
    return shown;
}

bool Platform_MessageBox(const char* caption, const char* text, MessageBoxKind kind)
{
    if (!DisplayReachable()) return false;
    std::string shown = Platform_MessageBoxText(text);
    return SDL_ShowSimpleMessageBox(FlagsOf(kind), caption ? caption : "", shown.c_str(), nullptr) == 0;
}

int Platform_MessageBoxButtons(const char* caption, const char* text, MessageBoxKind kind,
                               const MessageBoxButton* buttons, int count)
{
    if (!DisplayReachable()) return -1;
    std::vector<SDL_MessageBoxButtonData> data;
    for (int i = 0; i < count; i++) {
        Uint32 flags = 0;
        if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == count - 1) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        data.push_back({flags, buttons[i].id, buttons[i].text});
    }
    SDL_MessageBoxData box{};
    box.flags = FlagsOf(kind);
    box.title = caption ? caption : "";
    std::string shown = Platform_MessageBoxText(text);
    box.message = shown.c_str();
    box.numbuttons = int(data.size());
    box.buttons = data.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
    return pressed;
}
