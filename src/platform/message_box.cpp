#include "platform/message_box.h"
#include <SDL.h>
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
    std::string shown = Platform_MessageBoxText(text);
    return SDL_ShowSimpleMessageBox(FlagsOf(kind), caption ? caption : "", shown.c_str(), nullptr) == 0;
}

int Platform_MessageBoxButtons(const char* caption, const char* text, MessageBoxKind kind,
                               const MessageBoxButton* buttons, int count)
{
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
