// not built yet: until the error objects exist, a thrown error is its message text; the name
// of the error type last thrown is kept here for tools that report it.
#pragma once

extern const char* g_JSThrownErrorName;
