// libFuzzer target: JSON text a game reads (files, network replies) goes through JSON.parse,
// and whatever parsed is written back by JSON.stringify and parsed again, without a memory
// fault. Malformed text ends in a SyntaxError, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include "script/js_json.h"
#include "script/js_stdlib.h"
#include "script/vm.h"
#include "script/vm_gc.h"
#include "world/script_object.h"

namespace {

void ClearException()
{
    g_VMException.pending = false;
    g_VMException.inFlight = false;
    g_VMInterrupt = 0;
    Value_Release(g_VMException.thrown);
}

RValue Run(void (*native)(RValue&, CInstance*, CInstance*, int, RValue*), RValue argument)
{
    RValue result = Value_Undefined();
    native(result, nullptr, nullptr, 1, &argument);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        g_ObjectModelOn = true;
        g_GlobalObject = ZLObject_New(16, VALUE_UNSET);
        JS_InitStandardObjects();
        ready = true;
    }
    RValue text = Value_Undefined();
    Value_SetStringN(text, reinterpret_cast<const char*>(data), size);
    RValue parsed = Run(&JS_JSON_Parse, text);
    Value_Release(text);
    if (!g_VMException.pending) {
        RValue written = Run(&JS_JSON_Stringify, parsed);
        if (!g_VMException.pending && Value_Kind(written) == VALUE_STRING) {
            RValue again = Run(&JS_JSON_Parse, written);
            // What stringify writes always parses back.
            if (g_VMException.pending) __builtin_trap();
            Value_Release(again);
        }
        Value_Release(written);
    }
    ClearException();
    Value_Release(parsed);
    ZLObject_CollectGarbage(nullptr);
    return 0;
}
