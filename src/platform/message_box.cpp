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

bool Platform_MessageBox(const char* caption, const char* text, MessageBoxKind kind)
{
    return SDL_ShowSimpleMessageBox(FlagsOf(kind), caption ? caption : "", text ? text : "", nullptr) == 0;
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
    box.message = text ? text : "";
    box.numbuttons = int(data.size());
    box.buttons = data.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return -1;
    return pressed;
}
