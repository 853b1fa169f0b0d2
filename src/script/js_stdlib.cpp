/*
 * Builds the standard objects that scripts see and implements the global number parsers, the
 * Boolean natives and the object-to-text hook. JS_InitStandardObjects first drops what an earlier
 * load left, then runs the set-up steps in a fixed order; the Boolean and error steps fill a
 * description, pass it to JS_MakeStandardObject and publish the constructor it returns. Natives
 * write their answer into the result argument and signal failure by throwing a script error. The
 * prototypes, the built-ins object and the instance accessors stay in globals, which
 * JS_StandardRoots gathers for the collector.
 */
#include "core/variable_list.h"
#include "script/js_stdlib.h"
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/constants.h"
#include "core/value_convert.h"
#include "core/variables.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_exception.h"
#include "script/js_error.h"
#include "script/js_date.h"
#include "script/js_library.h"
#include "script/js_pending.h"
#include "world/global_variables.h"
#include "world/script_object.h"

ZLObjectBase* g_BooleanPrototype = nullptr;
ZLObjectBase* g_BuiltinsObject = nullptr;
RValue g_JSObjectConstructor = {};

namespace {
// One accessor pair per built-in instance variable, shared by every instance: the getter and
// setter act on the self they are called with. Made on first need after each set-up.
std::vector<std::pair<const char*, ZLObjectBase*>> s_instanceAccessors;
// Kept apart from the list itself, so an empty list still counts as made; JS_InitStandardObjects
// clears both together.
bool s_instanceAccessorsMade = false;
} // namespace

namespace {

constexpr uint32_t kMemberFlags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// Stores a counted copy of value as the object's own property with exactly these flags,
// replacing what the name held.
void SetOwn(ZLObjectBase* object, const char* name, const RValue& value, uint32_t flags)
{
    RValue* slot = ZLObject_FindOrAddSlot(object, name);
    if (!slot) return;
    // The copy is taken before the old content is released, so a value that shares its data with
    // the slot stays valid.
    RValue copy;
    Value_CopyInto(copy, value);
    ZLObject_ReleaseSlot(*slot);
    *slot = copy;
    // Flags go in last because the assignment above overwrites the whole slot, flags included.
    slot->flags = flags;
}

void SetDefaultMethods(ZLObjectBase* object)
{
    ZLObject_SetNativeMethod(object, "[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_Object_GetOwnProperty), 0);
    ZLObject_SetNativeMethod(object, "[[Delete]]", reinterpret_cast<void*>(&JS_Object_Delete), 0);
    ZLObject_SetNativeMethod(object, "[[DefineOwnProperty]]", reinterpret_cast<void*>(&JS_Object_DefineOwnProperty), 0);
}

bool IsParseSpace(char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// The argument's text for parseInt and parseFloat; false when the caller must return (a
// TypeError was thrown or an exception is pending).
bool ArgumentText(RValue& text, const RValue& value, const char* failure)
{
    // Only JS_FAILED throws here. Any other status besides JS_DONE means an exception is already
    // pending, and a second throw would replace it. Callers release the text in either case.
    const int status = JS_ToString(text, value);
    if (status == JS_FAILED) JS_ThrowTypeError(failure);
    return status == JS_DONE;
}

} // namespace

void JS_DefineMethods(ZLObjectBase* object, std::span<const JSMethod> methods)
{
    for (const JSMethod& m : methods) {
        RValue f = Value_Undefined();
        JS_NewLibraryFunction(f, m.native, m.length, false);
        SetOwn(object, m.name, f, m.flags);
    }
}

void JS_DefineGlobal(const char* name, ZLObjectBase* value, uint32_t flags)
{
    // Without a globals object this does nothing, so callers need no check of their own.
    if (g_GlobalObject) SetOwn(g_GlobalObject, name, Value_Object(value), flags);
}

ZLObjectBase* JS_MakeStandardObject(const JSStandardObject& d)
{
    RValue prototype = Value_Undefined();
    JS_Object_Construct(prototype, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* p = prototype.obj;
    // With no parent given, the prototype keeps the link that JS_Object_Construct set up.
    if (d.prototypeParent) ZLObject_AddObjectProperty(p, "[[Prototype]]", d.prototypeParent, 0);
    ZLObject_AddStringProperty(p, "[[Class]]", d.prototypeClass, 0);
    // Published before the constructor and the members are made, so code that runs while they are
    // built can already find the prototype through its global.
    if (d.prototype) *d.prototype = p;
    RValue constructor = Value_Undefined();
    JS_NewLibraryFunction(constructor, d.call, d.length, false);
    ZLObjectBase* c = constructor.obj;
    // A null construct leaves the constructor without this method, so it can be called but gets no
    // way to be used with new from here.
    if (d.construct) ZLObject_SetNativeMethod(c, "[[Construct]]", reinterpret_cast<void*>(d.construct), 0);
    SetOwn(p, "constructor", constructor, d.constructorLinkFlags);
    // Slot 0 of a new library function is reused for the link to its prototype. The old content is
    // released first, and the flags are set after the assignment because that resets them.
    // Together with "constructor" above, this makes the two objects refer to each other.
    if (c->slotCount > 0) {
        ZLObject_ReleaseSlot(c->slots[0]);
        c->slots[0] = Value_Object(p);
        c->slots[0].flags = kMemberFlags;
    }
    JS_DefineMethods(p, d.prototypeMembers);
    JS_DefineMethods(c, d.constructorMembers);
    return c;
}

// ---------------------------------------------------------------------------------------------
// The set-up

void JS_InitStandardObjects()
{
    // The objects of an earlier load are gone with its globals object.
    g_ObjectPrototype = g_FunctionPrototype = g_ArrayPrototype = g_BooleanPrototype = nullptr;
    g_StringPrototype = g_NumberPrototype = nullptr;
    for (ZLObjectBase*& p : g_JSErrorPrototypes) p = nullptr;
    g_BuiltinsObject = nullptr;
    s_instanceAccessors.clear();
    s_instanceAccessorsMade = false;
    // Unlike the plain prototype pointers above, this is a counted value, so it is released before
    // being reset.
    Value_Release(g_JSObjectConstructor);
    g_JSObjectConstructor = Value_Undefined();
    // The check comes after the clearing, so a load without a globals object still leaves no
    // pointers to the objects of the previous one.
    if (!g_GlobalObject) return;
    JS_InitFunction();
    JS_InitGlobalObject();
    JS_InitObject();
    JS_InitArray();
    JS_InitString();
    JS_InitMath();
    JS_InitBoolean();
    JS_InitErrors();
    JS_InitNumber();
    JS_InitDate();
    JS_InitRegExp();
    JS_InitJSON();
}

void JS_InitGlobalObject()
{
    ZLObjectBase* g = g_GlobalObject;
    // Flags 0 make these three neither writable, configurable nor enumerable.
    SetOwn(g, "undefined", Value_Undefined(), 0);
    SetOwn(g, "NaN", Value_Real(JS_NaN()), 0);
    SetOwn(g, "Infinity", Value_Real(HUGE_VAL), 0);
    static const JSMethod kGlobalFunctions[] = {
        {"isNaN", &JS_Global_isNaN, 0},
        {"isFinite", &JS_Global_isFinite, 0},
        {"parseInt", &JS_ParseInt, 0},
        {"parseFloat", &JS_ParseFloat, 0},
        {"decodeURI", &JS_Unimplemented, 0},
        {"decodeURIComponent", &JS_Unimplemented, 0},
        {"encodeURI", &JS_Unimplemented, 0},
        {"encodeURIComponent", &JS_Unimplemented, 0},
    };
    JS_DefineMethods(g, kGlobalFunctions);
    // The globals object is not built by JS_Object_Construct here, so its internal properties and
    // default methods are added by hand.
    ZLObject_AddObjectProperty(g, "[[Prototype]]", nullptr, 0);
    ZLObject_AddStringProperty(g, "[[Class]]", "Object", 0);
    ZLObject_AddBoolProperty(g, "[[Extensible]]", true, 0);
    SetDefaultMethods(g);

    RValue made = Value_Undefined();
    JS_Object_Construct(made, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* builtins = made.obj;
    // A null prototype keeps the built-ins object free of inherited members, so a lookup there
    // finds only built-in names.
    ZLObject_AddObjectProperty(builtins, "[[Prototype]]", nullptr, 0);
    g_BuiltinsObject = builtins;
    // Functions, constants and global built-in variables go into one object in that order. SetOwn
    // replaces what a name held, so a name present in two groups keeps the later entry.
    for (int i = 0; i < Function_Count(); ++i) {
        const char* name = nullptr;
        BuiltinFn function = nullptr;
        int argCount = 0;
        bool flag = false;
        if (!Function_GetEntry(i, &name, &function, &argCount, &flag) || !name || !*name) continue;
        RValue f = Value_Undefined();
        JS_NewLibraryFunction(f, function, argCount, false);
        SetOwn(builtins, name, f, VALUE_FLAG_ENUMERABLE);
    }
    for (int32_t i = 0; i < Constant_Count(); ++i) {
        const char* name = nullptr;
        const RValue* value = nullptr;
        // The constant named "global" is left out because that name is given to the globals object
        // itself below.
        if (!Constant_GetEntry(i, &name, &value) || !name || std::strcmp(name, "global") == 0) continue;
        SetOwn(builtins, name, *value, VALUE_FLAG_ENUMERABLE);
    }
    for (int32_t i = 0; i < Variable_BuiltInCount(); ++i) {
        const BuiltinVariable* v = Variable_BuiltIn(i);
        if (!v || !v->name || !Variable_IsGlobalBuiltIn(v->name)) continue;
        // Variables are stored as accessor pairs, not as copied values like the constants, so
        // access goes through the engine's getter and setter. Instance variables are left to
        // JS_AddInstanceAccessors.
        SetOwn(builtins, v->name, Value_Object(JS_NewNativeAccessor(v->getter, v->setter)), VALUE_FLAG_ENUMERABLE);
    }
    SetOwn(g, "mv", Value_Object(builtins), VALUE_FLAG_ENUMERABLE);
    SetOwn(g, "global", Value_Object(g), VALUE_FLAG_ENUMERABLE);
    // The scope chain runs from the globals to the built-ins and ends there, so a script's own
    // global comes before a built-in of the same name.
    g->outerScope = builtins;
    builtins->outerScope = nullptr;
}

void JS_Boolean_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A call without arguments gives false, since the count is tested before args[0] is read.
    const bool b = argc > 0 && JS_ToBoolean(args[0]);
    Value_Release(result);
    result = Value_Bool(b);
}

void JS_Boolean_Construct(RValue& result, ZLObjectBase*, CInstance*, int argc, RValue* args)
{
    const bool b = argc > 0 && JS_ToBoolean(args[0]);
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* o = result.obj;
    if (g_BooleanPrototype) ZLObject_AddObjectProperty(o, "[[Prototype]]", g_BooleanPrototype, 0);
    ZLObject_AddStringProperty(o, "[[Class]]", "Boolean", 0);
    // The wrapped value is kept as a real: new Boolean(true) holds 1.0, and new Boolean() holds
    // 0.0.
    ZLObject_AddRealProperty(o, "[[PrimitiveValue]]", b ? 1.0 : 0.0, 0);
    if (o->slotCount > 0) {
        ZLObject_ReleaseSlot(o->slots[0]);
        o->slots[0] = Value_Object(JS_NewPrototypeObject(o));
        o->slots[0].flags = kMemberFlags;
    }
}

void JS_InitBoolean()
{
    static const JSMethod kPrototype[] = {
        {"toString", &JS_Boolean_Prototype_toString, 0, 0},
        {"valueOf", &JS_Boolean_Prototype_valueOf, 0, 0},
    };
    JSStandardObject d{"Boolean", &g_BooleanPrototype, "Boolean", nullptr, &JS_Boolean_Call, &JS_Boolean_Construct, 0, kPrototype, {}};
    ZLObjectBase* constructor = JS_MakeStandardObject(d);
    // The prototype carries a primitive value of its own, false, in the same form as the objects
    // made by JS_Boolean_Construct.
    ZLObject_AddRealProperty(g_BooleanPrototype, "[[PrimitiveValue]]", 0.0, 0);
    JS_DefineGlobal("Boolean", constructor);
}

void JS_InitErrors()
{
    static const JSMethod kErrorPrototypeMembers[] = {{"toString", &JS_Error_toString, 0, 0}};
    ZLObjectBase* constructors[JS_ERROR_KIND_COUNT] = {};
    for (int k = 0; k < JS_ERROR_KIND_COUNT; ++k) {
        // Kind 0 has no parent given, and the later kinds inherit from its prototype. This works
        // because the description is built inside the loop: by k = 1 the first pass has already
        // filled g_JSErrorPrototypes[0].
        JSStandardObject d{g_JSErrorNames[k], &g_JSErrorPrototypes[k], "Error", k == 0 ? nullptr : g_JSErrorPrototypes[0],
                           g_JSErrorCalls[k], g_JSErrorConstructors[k], 0, {}, {}};
        constructors[k] = JS_MakeStandardObject(d);
        ZLObject_AddStringProperty(g_JSErrorPrototypes[k], "name", g_JSErrorNames[k], 0);
        ZLObject_AddStringProperty(g_JSErrorPrototypes[k], "message", "", 0);
        JS_DefineMethods(g_JSErrorPrototypes[k], kErrorPrototypeMembers);
    }
    for (int k = 0; k < JS_ERROR_KIND_COUNT; ++k) JS_DefineGlobal(g_JSErrorNames[k], constructors[k]);
}

// ---------------------------------------------------------------------------------------------
// Global functions

void JS_Unimplemented(RValue&, CInstance*, CInstance*, int, RValue*) { JS_ThrowReferenceError("unimplemented function"); }

void JS_ParseInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Value_Release(result);
    // NaN is set up front, so each early return below only has to release the text.
    result = Value_Real(JS_NaN());
    if (argc < 1) return;
    RValue text = Value_Undefined();
    if (!ArgumentText(text, args[0], "parseInt expects a string as the first argument")) {
        Value_Release(text);
        return;
    }
    const char* s = Value_GetCString(text);
    if (!s) s = "";
    while (IsParseSpace(*s)) ++s;
    int32_t sign = 1;
    if (*s == '-') {
        sign = -1;
        ++s;
    } else if (*s == '+') {
        ++s;
    }
    // A missing radix stays 0, which means the same as passing 0: decimal, or hexadecimal after a
    // 0x prefix.
    RValue r = Value_Real(0.0);
    if (argc > 1) JS_ToInt32(r, args[1]);
    int32_t radix = int32_t(JS_NumberValue(r));
    Value_Release(r);
    const bool hexPrefix = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (radix != 0) {
        if (radix < 2 || radix > 36) {
            Value_Release(text);
            return;
        }
        // The prefix is skipped only for radix 16. "0x1F" gives 31 with radix 16 or none, but with
        // radix 10 reading stops at the x and gives 0.
        if (radix == 16 && hexPrefix) s += 2;
    } else {
        radix = 10;
        if (hexPrefix) {
            radix = 16;
            s += 2;
        }
    }
    // At least one digit is required, so "", "-" and "0x" give NaN, while "12px" passes and gives
    // 12.
    if (!*s || !JS_IsDigitInRadix(uint8_t(*s), radix)) {
        Value_Release(text);
        return;
    }
    // The digits wrap in 32 bits, as the engine has always read them.
    uint32_t n = 0;
    for (; *s && JS_IsDigitInRadix(uint8_t(*s), radix); ++s) n = n * uint32_t(radix) + uint32_t(JS_DigitValue(uint8_t(*s), radix));
    // Multiplying by the unsigned form of -1 negates modulo 2^32, so "-12" gives -12 without
    // signed overflow. "4294967295" fills all 32 bits and comes out as -1.
    result = Value_Real(double(int32_t(uint32_t(sign) * n)));
    Value_Release(text);
}

void JS_ParseFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Value_Release(result);
    result = Value_Real(JS_NaN());
    if (argc < 1) return;
    RValue text = Value_Undefined();
    if (!ArgumentText(text, args[0], "parseFloat expects a string as the first argument")) {
        Value_Release(text);
        return;
    }
    const char* s = Value_GetCString(text);
    if (!s) s = "";
    while (IsParseSpace(*s)) ++s;
    // The longest decimal prefix: sign, digits with an optional fraction, an optional exponent.
    const char* c = s;
    if (*c == '+' || *c == '-') ++c;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." and "-"
    // leave NaN.
    int digits = 0;
    while (*c >= '0' && *c <= '9') ++c, ++digits;
    if (*c == '.') {
        ++c;
        while (*c >= '0' && *c <= '9') ++c, ++digits;
    }
    if (digits > 0 && (*c == 'e' || *c == 'E')) {
        // The exponent is scanned with a separate pointer and accepted only if it has a digit:
        // "2e+" ends after the 2, and "2e+3" is taken whole.
        const char* e = c + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            c = e;
        }
    }
    if (digits > 0) {
        // Only the scanned prefix reaches strtod, which would otherwise accept more forms: "0x10"
        // is cut to "0" and gives 0, not 16.
        const std::string prefix(s, size_t(c - s));
        // strtod sets errno only on an error, so an old value must be cleared first. ERANGE also
        // reports underflow, hence the second test: "1e-400" keeps its tiny or zero result, while
        // "1e999" leaves NaN.
        errno = 0;
        const double d = std::strtod(prefix.c_str(), nullptr);
        if (!(errno == ERANGE && std::fabs(d) == HUGE_VAL)) result = Value_Real(d);
    }
    Value_Release(text);
}

// ---------------------------------------------------------------------------------------------
// Instance accessors, object text and collector roots

namespace {
void ObjectText(ZLObjectBase* object, TextBuilder& out)
{
    // An object already marked as visited adds no text, which stops endless recursion when objects
    // refer to each other.
    if (!Value_VisitFirst(object->visitMark)) return;
    RValue f = Value_Unset();
    JS_GetProperty(object, f, "toString");
    if (JS_IsCallable(f)) {
        RValue text = Value_Undefined();
        JS_CallValue(object, text, f, 0, nullptr);
        // Only a string result is used; if toString returns another kind, nothing is appended.
        // Both values are released whatever the outcome.
        if (Value_Kind(text) == VALUE_STRING) {
            if (const char* s = Value_GetCString(text)) out.Append(s);
        }
        Value_Release(text);
    }
    Value_Release(f);
}
} // namespace

void JS_AddInstanceAccessors(ZLObjectBase* instance)
{
    if (!s_instanceAccessorsMade) {
        s_instanceAccessorsMade = true;
        for (int32_t i = 0; i < Variable_BuiltInCount(); ++i) {
            const BuiltinVariable* v = Variable_BuiltIn(i);
            if (!v || !v->name || Variable_IsGlobalBuiltIn(v->name)) continue;
            // The name pointer is stored without copying its text, so the built-in variable table
            // must outlive this list.
            s_instanceAccessors.emplace_back(v->name, JS_NewNativeAccessor(v->getter, v->setter));
        }
    }
    // Instances share the same pair objects, so adding an instance costs one property per variable
    // and no new accessors.
    for (const auto& [name, pair] : s_instanceAccessors) ZLObject_AddObjectProperty(instance, name, pair, VALUE_FLAG_ENUMERABLE);
}

std::vector<ZLObjectBase*> JS_StandardRoots()
{
    // Entries can be null, for instance before the set-up has run, since only some of the pointers
    // are tested here.
    std::vector<ZLObjectBase*> roots = {g_ObjectPrototype, g_FunctionPrototype, g_ArrayPrototype, g_BooleanPrototype, g_BuiltinsObject};
    for (ZLObjectBase* p : {g_StringPrototype, g_NumberPrototype})
        if (p) roots.push_back(p);
    for (ZLObjectBase* p : g_JSErrorPrototypes) roots.push_back(p);
    for (ZLObjectBase* p : {g_DatePrototype, g_RegExpPrototype}) roots.push_back(p);
    if (Value_Kind(g_JSObjectConstructor) == VALUE_OBJECT) roots.push_back(g_JSObjectConstructor.obj);
    // The list holds bare pointers, so reporting the accessors here keeps them alive even while no
    // instance refers to them.
    for (const auto& entry : s_instanceAccessors) roots.push_back(entry.second);
    return roots;
}

void JS_InstallObjectText() { g_ObjectTextHook = &ObjectText; }
