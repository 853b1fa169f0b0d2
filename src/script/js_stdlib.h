// The standard objects of the object model and the global object's own properties.
//
// Every standard object is described by tables: a JSMethod row per member (name, native,
// length) and one JSStandardObject per constructor/prototype pair. JS_MakeStandardObject makes
// the prototype (published through its engine global before any member is made), the
// constructor, the links between them and the members, and returns the constructor; the set-up
// then publishes it as a global with JS_DefineGlobal.
#pragma once
#include <cstdint>
#include <span>
#include <vector>
#include "core/builtins.h"
#include "core/value.h"
#include "script/js_object.h"

struct ZLObjectBase;
struct CInstance;

// Engine globals of the set-up besides the prototypes of js_object.h and js_exception.h.
extern ZLObjectBase* g_BooleanPrototype;
extern ZLObjectBase* g_BuiltinsObject;
extern RValue g_JSObjectConstructor;   // the global "Object" (kind 6)

// One member of a standard object: a library function of that length, or (native null) a
// value copied from `value`.
struct JSMethod {
    const char* name;
    BuiltinFn native;
    int32_t length;
    uint32_t flags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
};

struct JSStandardObject {
    const char* globalName;
    ZLObjectBase** prototype;          // the engine global that receives the prototype
    const char* prototypeClass;
    ZLObjectBase* prototypeParent;     // null: Object.prototype
    BuiltinFn call;                    // the constructor called as a function
    JSConstructFn construct;           // its "[[Construct]]" (null: not constructible)
    int32_t length;
    std::span<const JSMethod> prototypeMembers;
    std::span<const JSMethod> constructorMembers;
    uint32_t constructorLinkFlags = 0; // flags of the prototype's "constructor"
};

// Defines library-function members on an object, in table order.
void JS_DefineMethods(ZLObjectBase* object, std::span<const JSMethod> methods);
// Makes a standard object from its description; returns the constructor.
ZLObjectBase* JS_MakeStandardObject(const JSStandardObject& description);
// A property of the global object (flags 0 for the constructors).
void JS_DefineGlobal(const char* name, ZLObjectBase* value, uint32_t flags = 0);

// The objects the collector keeps alive besides the globals: the standard prototypes and
// constructors, the built-ins object and the shared accessors of instance variables.
std::vector<ZLObjectBase*> JS_StandardRoots();
// Gives an instance a property per built-in instance variable holding its accessor pair.
void JS_AddInstanceAccessors(ZLObjectBase* instance);
// Objects convert to text through their toString (installed with the internal built-ins).
void JS_InstallObjectText();

// The two entry points: the internal built-ins (every start) and the standard objects (every
// load of a game with the object model on).
void JS_RegisterInternalFunctions();
// Ends every for-in loop's iterator: a collection runs between event runs, when no loop is
// running, so those left are of loops left by a throw; their values read as ended afterwards.
void JS_ForgetForInIterators();
void JS_InitStandardObjects();
// The steps of the set-up that this part of the engine makes.
void JS_InitFunction();
void JS_InitGlobalObject();
void JS_InitObject();
void JS_InitBoolean();
void JS_InitErrors();

// Global functions.
void JS_ParseInt(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ParseFloat(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Every library member this engine does not implement: ReferenceError "unimplemented function".
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Boolean called as a function, and the Boolean objects of new Boolean and of ToObject.
void JS_Boolean_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Function.prototype and Object natives.
void JS_Function_Prototype_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Function_Prototype_apply(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Function_Prototype_call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Object_ConstructNew(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);

// Function.prototype.apply passes at most this many arguments (a longer list is a RangeError).
constexpr int64_t JS_APPLY_MAX_ARGUMENTS = 65535;
