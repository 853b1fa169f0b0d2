// not built yet: the error objects, and the Boolean, Number and String wrappers that ToObject
// makes. Until they land, a thrown error is its message text and ToObject of a primitive fails.
#include "script/js_convert.h"
#include "script/js_pending.h"
#include "script/vm_objectmodel.h"

const char* g_JSThrownErrorName = nullptr;

namespace {
void Throw(const char* name, const char* message)
{
    if (g_VMException.pending) return;
    g_JSThrownErrorName = name;
    Value_SetUndefined(g_VMException.thrown);
    Value_SetString(g_VMException.thrown, message);
    g_VMException.pending = true;
    g_VMException.catchContext = nullptr;
    VM_RaiseException();
}
} // namespace

void JS_ThrowTypeError(const char* message) { Throw("TypeError", message); }
void JS_ThrowRangeError(const char* message) { Throw("RangeError", message); }
void JS_ThrowReferenceError(const char* message) { Throw("ReferenceError", message); }

void JS_Boolean_Construct(RValue&, ZLObjectBase*, CInstance*, int, RValue*) {}
void JS_Number_Construct(RValue&, ZLObjectBase*, CInstance*, int, RValue*) {}
void JS_String_Construct(RValue&, ZLObjectBase*, CInstance*, int, RValue*) {}
