// The window, priority and clipboard services behind the misc built-ins.
#pragma once
#include <string>

void* Window_GetHandle();
void* Window_GetDevice();
void Program_SetPriority(int priority);
void Application_SetTitle(const char* title);
bool Clipboard_HasText();
void Clipboard_SetText(const char* text);
std::string Clipboard_GetText();
