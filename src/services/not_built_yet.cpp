// The extension and window services that later work fills in, each with the least body that
// keeps its callers well defined.
#include "services/external.h"
#include "services/window_services.h"

// not built yet: external libraries; no function is ever defined.
int32_t External_Define(const char*, const char*, int32_t, int32_t, const bool*, bool) { return -1; }
// not built yet: external libraries; every call fails with real 0.
void External_Call(int32_t, int32_t, RValue*, RValue& result) { Value_SetReal(result, 0); }
// not built yet: external libraries; nothing is loaded, so nothing is freed.
void External_Free(const char*) {}

// not built yet: the window services (handle, device, priority, title, clipboard).
void* Window_GetHandle() { return nullptr; }
void* Window_GetDevice() { return nullptr; }
void Program_SetPriority(int) {}
void Application_SetTitle(const char*) {}
bool Clipboard_HasText() { return false; }
void Clipboard_SetText(const char*) {}
std::string Clipboard_GetText() { return std::string(); }
