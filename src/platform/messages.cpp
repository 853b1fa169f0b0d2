#include "platform/messages.h"
#include "world/runner_state.h"
#include <SDL.h>
#include <atomic>

namespace {
std::atomic<bool> s_quitPosted{false};
PlatformEventHandler s_handler = nullptr;
}

void Platform_SetEventHandler(PlatformEventHandler handler) { s_handler = handler; }

bool Platform_ReceivesInput() { return s_handler && SDL_WasInit(SDL_INIT_VIDEO); }

void Runner_PostQuit() { s_quitPosted = true; }

void PumpMessages()
{
    if (s_quitPosted.exchange(false)) {
        RunFlag = 0;
        return;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            RunFlag = 0;
            return;
        }
        if (s_handler) s_handler(event);
    }
}
