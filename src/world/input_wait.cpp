#include "world/input_wait.h"
#include "core/timing.h"
#include "platform/messages.h"
#include "platform/pads.h"
#include "world/input_state.h"
#include "world/runner_state.h"

void (*g_InputWaitSleep)(int64_t micros) = nullptr;

namespace {

constexpr int64_t WAIT_PERIOD_US = 50000;

// The wait ends with the game: a closed window (the pump clears the run flag) or a pending end.
bool GameGoesOn() { return RunFlag == 1 && RunState != RUNSTATE_END_GAME && RunState != RUNSTATE_QUIT; }

// Without a window no key or button can ever arrive: one pump (for a posted quit) and the
// wait is over.
template <typename Done> void WaitFor(Done&& done)
{
    while (!done() && GameGoesOn()) {
        PumpMessages();
        if (done() || !GameGoesOn() || !Platform_ReceivesInput()) break;
        if (g_InputWaitSleep) g_InputWaitSleep(WAIT_PERIOD_US);
        else Common_Sleep(WAIT_PERIOD_US);
    }
}

}  // namespace

void IO_KeyboardWait()
{
    IO_SetLastKey(0);
    WaitFor([] { return g_InputMessages.lastKey != 0; });
}

void IO_MouseWait()
{
    g_InputGame.lastButton[0] = g_InputMessages.lastButton = 0;
    WaitFor([] { return g_InputMessages.lastButton != 0; });
}

int32_t Joystick_Direction(int id)
{
    platform::JoystickPosition p;
    if (!platform::Joystick_GetPosition(id, &p)) return 101;
    int32_t row = p.y <= 19999 ? 6 : p.y < 44001 ? 3 : 0;
    int32_t column = p.x < 20000 ? 97 : p.x < 44001 ? 98 : 99;
    return row + column;
}

int Joystick_IdFromArgument(double value) { return value == 2 ? 1 : 0; }
