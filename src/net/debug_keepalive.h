// The remote debugger's keep-alive: while a modal dialog blocks the main thread, a helper
// thread answers the debugger so that its connection is not dropped.
#pragma once

bool Debug_IsConnected();
void Debug_StartKeepAlive();
void Debug_StopKeepAlive();
