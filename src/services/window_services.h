// The window, priority and clipboard services behind the misc and platform built-ins.
#pragma once
#include <string>

void* Window_GetHandle();
void* Window_GetDevice();
// True while the game window has the keyboard focus.
bool Window_HasFocus();
// The nice value a set_program_priority value asks for.
int Program_NiceValue(int priority);
void Program_SetPriority(int priority);
void Application_SetTitle(const char* title);
bool Clipboard_HasText();
void Clipboard_SetText(const char* text);
std::string Clipboard_GetText();
