/*
 * Holds one shared pointer, null until an error name is recorded.
 */
#include "script/js_pending.h"
#include "script/js_convert.h"

const char* g_JSThrownErrorName = nullptr;


