// The blocking input waits and the classic joystick's keypad direction.
#pragma once
#include <cstdint>

// Pumps window messages every 50 ms until a key (a mouse button) goes down, the window
// closes or the game ends. The step does not run meanwhile.
void IO_KeyboardWait();
void IO_MouseWait();
// The sleep between two pumps; tests replace it.
extern void (*g_InputWaitSleep)(int64_t micros);

// 97..105 (vk_numpad1..vk_numpad9, 101 the centre) by the stick's position; 101 without one.
int32_t Joystick_Direction(int id);
// joystick_* argument: 2 selects the second joystick, anything else the first.
int Joystick_IdFromArgument(double value);
