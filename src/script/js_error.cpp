// The Error prototypes' toString and the RegExp placeholders.
#include "script/js_error.h"
#include <cstring>
#include <string>
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/js_stdlib.h"
#include "world/instance.h"
#include "world/script_object.h"

ZLObjectBase* g_RegExpPrototype = nullptr;

namespace {

// The text of a property of the object; false when an exception is pending.
bool PropertyText(ZLObjectBase* object, const char* name, std::string& text)
{
    RValue v = Value_Unset();
    JS_Get(object, v, name);
    // A missing property is converted as undefined, not taken as empty text.
    if (Value_Kind(v) == VALUE_UNSET) v = Value_Undefined();
    RValue s = Value_Undefined();
    const int status = JS_ToString(s, v);
    Value_Release(v);
    if (status == JS_DONE) {
        const char* c = Value_GetCString(s);
        text = c ? c : "";
    }
    Value_Release(s);
    // JS_FAILED means nothing has been thrown yet, so the TypeError is raised here; on JS_PENDING
    // a second throw would replace the exception already pending.
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return status == JS_DONE;
}

// Adapts the native to the constructor signature, whose second parameter is the function object;
// self is passed as null.
void ConstructUnimplemented(RValue& result, ZLObjectBase*, CInstance* other, int argc, RValue* args)
{
    JS_Unimplemented(result, nullptr, other, argc, args);
}

} // namespace

void JS_Error_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZLObjectBase* o = static_cast<ZLObjectBase*>(self);
    const char* cls = o ? JS_ClassOf(o) : nullptr;
    // JS_Error_Construct gives all seven error kinds the class "Error", so one test admits
    // TypeError and the rest.
    if (!cls || std::strcmp(cls, "Error") != 0) return JS_ThrowTypeError("NoMessage");
    std::string name, message;
    // The name is converted first; if that fails, the message is never read and result stays
    // untouched.
    if (!PropertyText(o, "name", name) || !PropertyText(o, "message", message)) return;
    // "TypeError" with an empty message gives "TypeError" without the colon; two empty texts give
    // an empty string.
    const std::string text = name.empty() ? message : message.empty() ? name : name + ": " + message;
    RValue s = Value_Undefined();
    Value_SetString(s, text.c_str());
    Value_Release(result);
    // Ownership of the string moves to result, so s is not released.
    result = s;
}

void JS_InitRegExp()
{
    static const JSMethod kRegExpPrototypeMembers[] = {
        {"toString", &JS_Unimplemented, 0},
        {"exec", &JS_Unimplemented, 0},
        {"test", &JS_Unimplemented, 0},
    };
    g_RegExpPrototype = nullptr;
    JSStandardObject d{"RegExp", &g_RegExpPrototype, "RegExp", nullptr, &JS_Unimplemented, &ConstructUnimplemented, 0,
                       kRegExpPrototypeMembers, {}};
    JS_DefineGlobal("RegExp", JS_MakeStandardObject(d));
}
