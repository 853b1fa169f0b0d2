// not built yet: the object model's conversions, comparisons and exceptions replace these
// minimal bodies, which cover numbers and texts only.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "script/vm_objectmodel.h"

namespace {
double NumberOf(const RValue& v)
{
    switch (Value_Kind(v)) {
    case VALUE_REAL: case VALUE_BOOL: return v.real;
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return double(v.v64);
    case VALUE_STRING: return v.str && v.str->text ? strtod(v.str->text, nullptr) : 0.0;
    default: return std::nan("");
    }
}

void Throw(const char* message)
{
    if (g_VMException.pending) return;
    Value_SetUndefined(g_VMException.thrown);
    Value_SetString(g_VMException.thrown, message);
    g_VMException.pending = true;
    g_VMException.catchContext = nullptr;
    VM_RaiseException();
}
} // namespace

bool JS_ToBoolean(const RValue& v)
{
    if (Value_Kind(v) == VALUE_STRING) return v.str && v.str->size > 0;
    const double d = NumberOf(v);
    return d == d && d != 0.0;
}
int JS_ToInt32(RValue& out, const RValue& v) { out = Value_Real(double(int32_t(uint32_t(int64_t(std::isfinite(NumberOf(v)) ? std::trunc(NumberOf(v)) : 0.0))))); return JS_DONE; }
int JS_ToUint32(RValue& out, const RValue& v) { out = Value_Real(double(uint32_t(int64_t(std::isfinite(NumberOf(v)) ? std::trunc(NumberOf(v)) : 0.0)))); return JS_DONE; }
int JS_ToString(RValue& out, const RValue& v)
{
    Value_SetUndefined(out);
    if (Value_Kind(v) == VALUE_STRING) { Value_CopyInto(out, v); return JS_DONE; }
    char text[64];
    snprintf(text, sizeof text, "%.17g", NumberOf(v));
    Value_SetString(out, text);
    return JS_DONE;
}
int F_JS_ToPrimitive(RValue& out, const RValue& v, int) { Value_SetUndefined(out); Value_CopyInto(out, v); return JS_DONE; }
bool JS_StrictEquals(const RValue& a, const RValue& b) { return Value_Kind(a) == Value_Kind(b) && NumberOf(a) == NumberOf(b); }
int JS_Equals(double& out, const RValue& a, const RValue& b) { out = NumberOf(a) == NumberOf(b); return JS_DONE; }
int JS_RelationalCompare(RValue& out, const RValue& x, const RValue& y, bool)
{
    const double a = NumberOf(x), b = NumberOf(y);
    if (a != a || b != b) Value_SetUndefined(out);
    else out = Value_Bool(a < b);
    return JS_DONE;
}
void JS_GetProperty(ZLObjectBase*, RValue& out, const char*) { out.v64 = 0; out.flags = 0; out.kind = VALUE_UNSET; }
void JS_ThrowTypeError(const char* message) { Throw(message); }
void JS_ThrowReferenceError(const char* message) { Throw(message); }
