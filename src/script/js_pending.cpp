#include "script/js_pending.h"
#include "script/js_convert.h"

const char* g_JSThrownErrorName = nullptr;

// not built yet: Date.prototype and the Date constructor.
void JS_InitDate() {}
// not built yet: RegExp.prototype and the RegExp constructor.
void JS_InitRegExp() {}
// not built yet: the JSON object.
void JS_InitJSON() {}

