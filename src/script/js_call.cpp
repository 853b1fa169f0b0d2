#include "script/js_call.h"

// not built yet: script and native getter and setter calls replace these bodies.
void JS_CallGetter(ZLObjectBase*, RValue& out, const RValue&) { Value_Release(out); }
void JS_CallSetter(ZLObjectBase*, const RValue&, const RValue&) {}
