// Variable reads and stores of the VM: push of a variable reference, push.l, push.g and pop,
// by every scope. The common forms (a local, a global or a slot of self without an array
// index, holding a plain value) are served inline from vm_stack.h; everything else lands here.
#include <climits>
#include <cstring>
#include <cstdio>
#include "core/array.h"
#include "core/hash.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/errors.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/vm_objectmodel.h"
#include "script/vm_stack.h"
#include "world/instance.h"
#include "world/object_table.h"
#include "world/script_object.h"

namespace {

// A decoded variable reference and the items it took from the stack.
struct VarRef {
    int32_t id;
    int32_t index;
    int32_t target;
    uint32_t ref;
    RValue object;
    RValue key;
};

// Takes the array index, the target and the object-model items off the stack (top first).
uint8_t* DecodeRef(uint32_t word, const uint8_t* operand, uint8_t* sp, VarRef& r)
{
    if (VM_HasOperand(word)) {
        r.ref = VM_Read<uint32_t>(operand);
        r.id = int32_t(r.ref & VM_REF_ID_MASK);
    } else {
        r.ref = VM_REF_NO_INDEX | VM_REF_IMM_TARGET;
        r.id = -1;
    }
    r.index = ARRAY_INDEX_NONE;
    if (!(r.ref & VM_REF_NO_INDEX)) {
        r.index = Array_GivenIndex(VM_Read<int32_t>(sp));
        sp += 4;
    }
    if (r.ref & VM_REF_IMM_TARGET) {
        r.target = VM_ImmSigned(word);
    } else {
        r.target = VM_Read<int32_t>(sp);
        sp += 4;
    }
    if (r.ref & VM_REF_INSTANCE) r.target += VARIABLE_USER_BASE;
    r.object = Value_Unset();
    r.key = Value_Unset();
    // The object-model targets take their object (and key) from the stack only when the word
    // names them: a target computed at run time cannot change how much an access takes, or the
    // load check could not know the stack depth after it. Such a target finds no object.
    if ((r.ref & VM_REF_IMM_TARGET) && (r.target == -9 || r.target == -10)) {
        std::memcpy(&r.object, sp, 16);
        sp += 16;
        if (r.target == -10) {
            std::memcpy(&r.key, sp, 16);
            sp += 16;
        }
    }
    return sp;
}

const char* NameOf(const VMContext* context, int32_t scope, int32_t id)
{
    const char* name = Variable_GetName(VM_CodeName(context), scope, id);
    return name ? name : "<unknown>";
}

CInstance* AsInstance(ZLObjectBase* object) { return static_cast<CInstance*>(object); }

// The slot of a locals-like scope object, or null when it has none for the id.
RValue* ScopeSlot(ZLObjectBase* scope, int32_t id)
{
    const int32_t slot = id - VARIABLE_USER_BASE;
    if (!scope || !scope->slots || slot < 0 || slot >= scope->slotCount) return nullptr;
    return &scope->slots[slot];
}

bool ReadScope(ZLObjectBase* scope, int32_t id, int32_t index, RValue& out)
{
    if (RValue* slot = ScopeSlot(scope, id)) return Value_GetIndexed(out, *slot, index);
    return scope && VariableList_GetValue(scope->vars, id, index, out);
}

bool WriteScope(ZLObjectBase* scope, int32_t id, int32_t index, const RValue& in)
{
    if (!scope) return false;
    if (RValue* slot = ScopeSlot(scope, id)) {
        Value_SetIndexed(*slot, in, index);
        return true;
    }
    scope->Vars()->SetValue(id, index, in);
    return true;
}

// The locals scope `levels` steps out from the run's locals (0: the run's own).
ZLObjectBase* ScopeOut(ZLObjectBase* locals, int32_t levels)
{
    while (locals && levels-- > 0) locals = locals->outerScope;
    return locals;
}

// The argument that a reference of scope -13 names, or null.
RValue* EnclosingArgument(const VMContext* context, uint32_t ref)
{
    ZLObjectBase* scope = ScopeOut(context->locals, int32_t((ref >> 8) & 0xFF));
    if (!scope || scope->slotCount < 1 || (scope->slots[0].kind & KIND_MASK) != VALUE_OBJECT) return nullptr;
    ZLObjectBase* arguments = scope->slots[0].obj;
    const int32_t n = int32_t(ref & 0xFF);
    // An arguments object keeps its elements in its element store.
    if (ZLObjectBase* store = JS_ElementStoreOf(arguments)) arguments = store;
    if (!arguments || n >= arguments->slotCount) return nullptr;
    return &arguments->slots[n];
}

// The object an object-model access works on; null after a thrown error. A pointer (`ptr`, a
// buffer's address...) is no object: it converts as any other primitive does.
ZLObjectBase* ObjectOf(const RValue& v, const VMContext* context, int32_t id)
{
    const uint32_t kind = v.kind & KIND_MASK;
    if (kind == VALUE_OBJECT) return v.obj;
    char text[256];
    std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", "<object>",
                  NameOf(context, -9, id), id, ARRAY_INDEX_NONE);
    if (kind == VALUE_UNDEFINED) JS_ThrowTypeError(text);
    else if (kind == VALUE_UNSET) JS_ThrowReferenceError(text);
    else {
        // A primitive reads and stores through its wrapper (left to the collector).
        RValue wrapper = Value_Undefined();
        if (F_JS_ToObject(wrapper, v) == JS_DONE && Value_Kind(wrapper) == VALUE_OBJECT) return wrapper.obj;
        JS_ThrowTypeError("unable to convert to object");
    }
    return nullptr;
}

// A property of an object by variable id: the named property first, then the value slot;
// the prototype chain while nothing is found. An accessor pair runs its getter with the
// object the read started at.
bool ReadProperty(ZLObjectBase* object, int32_t id, const char* name, RValue& out)
{
    ZLObjectBase* self = object;
    const uint32_t hash = Crc32_String(name);
    for (int depth = 0; object && depth < 10000; ++depth, object = JS_PrototypeOf(object)) {
        const RValue* found = nullptr;
        VariableListNode* node = object->vars ? object->vars->FindByNameHashed(name, hash) : nullptr;
        if (node && (node->value.kind & KIND_MASK) != VALUE_UNSET)
            found = &node->value;
        else if (RValue* slot = ScopeSlot(object, id); slot && (slot->kind & KIND_MASK) != VALUE_UNSET)
            found = slot;
        if (!found) continue;
        if (Value_IsAccessorPair(*found)) {
            const RValue pair = *found;
            JS_CallGetter(self, out, pair);
        } else {
            Value_Assign(out, *found);
            Value_DropHeldPtrFlags(out);
        }
        return true;
    }
    return true;
}

// An Array, or an arguments object, which keeps its elements in an element store as an Array
// does (the class looked up once for both).
bool HasElementStoreClass(ZLObjectBase* object)
{
    const char* cls = JS_ClassOf(object);
    return cls && (std::strcmp(cls, "Arguments") == 0 || std::strcmp(cls, "Array") == 0);
}

// obj[key]: an Array reads through [[Get]] by the key's text, any other object by the key
// value itself (keyed entries, and named properties for a string key).
void ReadByKey(ZLObjectBase* object, const RValue& key, RValue& out)
{
    const RValue objectValue = Value_Object(object);
    if (!HasElementStoreClass(object)) {
        // An entry keyed by the value itself first. Without one the key's text is read as a
        // property along the prototype chain, and an accessor runs its getter: the pair itself
        // is never handed to script code.
        if (JS_Array_GetByValue(objectValue, key, out)) {
            if (Value_IsAccessorPair(out)) {
                const RValue pair = out;
                Value_SetUndefined(out);
                JS_CallGetter(object, out, pair);
            }
            return;
        }
        RValue name = Value_Unset();
        if (JS_ToString(name, key) == JS_DONE && (name.kind & KIND_MASK) == VALUE_STRING && name.str)
            ReadProperty(object, -1, name.str->text, out);
        Value_Release(name);
        return;
    }
    // An element index reads the element directly: the same value [[Get]] finds through the
    // index's text, without making the text.
    int64_t index;
    ZLObjectBase* store = JS_ElementStoreOf(object);
    if (store && JS_ElementIndexOf(key, index) && index < store->slotCount &&
        (store->slots[index].kind & KIND_MASK) != VALUE_UNSET && !Value_IsAccessorPair(store->slots[index])) {
        Value_Assign(out, store->slots[index]);
        return;
    }
    RValue name = Value_Unset();
    if (JS_ToString(name, key) == JS_DONE && (name.kind & KIND_MASK) == VALUE_STRING && name.str)
        JS_Get(object, out, name.str->text);
    Value_Release(name);
}

void ReportIndexError(VMContext* context, const char* what, const VarRef& r)
{
    Error_VM(context, "%s :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)", what,
             g_IndexError.row, g_IndexError.column, g_IndexError.rowCount, g_IndexError.rowLength, r.target,
             NameOf(context, r.target, r.id), r.id, r.index);
}

int32_t SelfId(const VMContext* context)
{
    return context->self ? AsInstance(context->self)->id : -1;
}

} // namespace

uint8_t* DoPushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    VarRef r;
    sp = DecodeRef(word, operand, sp, r);
    sp -= 16;
    RValue result = Value_Unset();
    bool ok = true;
    bool noone = false;
    g_IndexError.outOfRange = false;
    switch (r.target) {
    case -1:
    case -2: {
        ZLObjectBase* who = r.target == -1 ? context->self : context->other;
        ok = who && Variable_GetById(AsInstance(who), r.id, r.index, result);
        break;
    }
    case -5: ok = Variable_GetGlobal(r.id, r.index, result); break;
    case -6:
        ok = Variable_IsGlobalVar(r.id) ? Variable_GetGlobal(r.id, r.index, result)
                                        : context->self && Variable_GetById(AsInstance(context->self), r.id, r.index, result);
        break;
    case -11: ok = Variable_GetFromScope(r.id, r.index, result); break;
    case -7: ok = ReadScope(context->locals, r.id, r.index, result); break;
    case -8:
        if (context->locals && ScopeSlot(context->locals, r.id)) ok = ReadScope(context->locals, r.id, r.index, result);
        else ok = context->self && Variable_GetById(AsInstance(context->self), r.id, r.index, result);
        break;
    case -12:
        for (ZLObjectBase* scope = context->locals; scope; scope = scope->outerScope) {
            RValue* slot = ScopeSlot(scope, r.id);
            if (slot) {
                ok = Value_GetIndexed(result, *slot, r.index);
            } else if (scope->vars && scope->vars->Contains(r.id)) {
                ok = scope->vars->GetValue(r.id, r.index, result);
            } else {
                continue;
            }
            if ((result.kind & KIND_MASK) != VALUE_UNSET) break;
        }
        break;
    case -13:
        if (RValue* argument = EnclosingArgument(context, r.ref)) Value_Assign(result, *argument);
        break;
    case -9:
        if (ZLObjectBase* object = ObjectOf(r.object, context, r.id))
            ReadProperty(object, r.id, NameOf(context, -9, r.id), result);
        else Value_SetUndefined(result);
        Value_Release(r.object);
        break;
    case -10:
        if (ZLObjectBase* object = ObjectOf(r.object, context, r.id)) ReadByKey(object, r.key, result);
        if ((result.kind & KIND_MASK) == VALUE_UNSET) Value_SetUndefined(result);
        Value_Release(r.object);
        Value_Release(r.key);
        break;
    case -4: noone = true; ok = false; break;
    case -14: break;
    default:
        ok = Variable_GetOnTarget(r.target, r.id, r.index, result);
        // Only a target without an instance is "no instance": a read that failed on one that
        // exists (a missing named variable, a built-in without a getter) is a failed get.
        if (!ok && !g_IndexError.outOfRange && g_IndexError.unset) noone = true;
        break;
    }
    // With the game's "uninitialised variables are errors" option clear, a variable that
    // holds no value reads as 0.
    const bool unsetRead = ok && (result.kind & KIND_MASK) == VALUE_UNSET && !g_ObjectModelOn;
    if (unsetRead && !g_UnsetVariableIsError) result = Value_Real(0.0);
    VM_PutValue(sp, result);
    if (!ok) {
        if (g_IndexError.outOfRange) ReportIndexError(context, "Push", r);
        else if (noone)
            Error_VM(context, "Unable to find any instance for object index '%d' name '%s'", r.target,
                     Object_GetName(r.target));
        else
            Error_VM(context, "Push :: Execution Error - Variable Get %d.%s(%d, %d)",
                     r.target == -1 ? SelfId(context) : r.target, NameOf(context, r.target, r.id), r.id, r.index);
    } else if (unsetRead && g_UnsetVariableIsError) {
        const char* owner = Variable_TargetObjectName(r.target == -1 ? SelfId(context) : r.target);
        Error_VM(context, "Variable %s.%s(%d, %d) not set before reading it.", owner ? owner : "<unknown>",
                 NameOf(context, r.target, r.id), r.id, r.index);
    }
    return VM_GrowStack(sp, context);
}

uint8_t* VM_PushSlotSlow(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    const bool local = VM_Opcode(word) == VMOP_PUSHLOC;
    const int32_t id = int32_t(VM_Read<uint32_t>(operand) & VM_REF_ID_MASK);
    ZLObjectBase* scope = local ? context->locals : g_GlobalObject;
    RValue value = Value_Unset();
    if (RValue* slot = ScopeSlot(scope, id)) Value_CopyInto(value, *slot);
    const bool unsetRead = (value.kind & KIND_MASK) == VALUE_UNSET;
    if (unsetRead && !g_UnsetVariableIsError) value = Value_Real(0.0);
    sp -= 16;
    VM_PutValue(sp, value);
    if (unsetRead && g_UnsetVariableIsError)
        Error_VM(context, "%s variable %s(%d, %d) not set before reading it.", local ? "local" : "global",
                 NameOf(context, local ? -7 : -5, id), id, INT_MIN);
    return VM_GrowStack(sp, context);
}

namespace {

// The delete form: answers the bool the Part's scopes give.
bool DeleteVariable(VarRef& r, VMContext* context)
{
    switch (r.target) {
    case -12:
        for (ZLObjectBase* scope = context->locals; scope; scope = scope->outerScope) {
            if (RValue* slot = ScopeSlot(scope, r.id)) {
                if ((slot->kind & KIND_MASK) == VALUE_UNSET) continue;
                if (!(slot->flags & VALUE_FLAG_CONFIGURABLE)) return false;
                ZLObject_ReleaseSlot(*slot);
                Value_SetUndefined(*slot);
                return true;
            }
            if (scope->vars) {
                if (VariableListNode* node = scope->vars->Find(r.id))
                    return (node->value.kind & KIND_MASK) == VALUE_UNDEFINED;
            }
        }
        return false;
    case -11: return Variable_DeleteFromScope(r.id, r.index);
    case -7: {
        RValue* slot = ScopeSlot(context->locals, r.id);
        return slot && (slot->kind & KIND_MASK) == VALUE_UNDEFINED;
    }
    case -9: case -10: {
        if ((r.object.kind & KIND_MASK) == VALUE_UNSET) {
            JS_ThrowReferenceError("Cannot find variable to delete");
            return false;
        }
        ZLObjectBase* object = ObjectOf(r.object, context, r.id);
        if (!object) return false;
        const char* name = NameOf(context, -9, r.id);
        RValue text = Value_Unset();
        if (r.target == -10) {
            JS_ToString(text, r.key);
            name = (text.kind & KIND_MASK) == VALUE_STRING && text.str ? text.str->text : "";
        }
        RValue done = Value_Bool(false);
        JS_Delete(object, done, name, false);
        Value_Release(text);
        return done.real != 0.0;
    }
    default: return false;
    }
}

bool StoreProperty(ZLObjectBase* object, int32_t id, const char* name, const RValue& value)
{
    RValue* found = nullptr;
    if (RValue* slot = ScopeSlot(object, id); slot && (slot->kind & KIND_MASK) != VALUE_UNSET) found = slot;
    else if (VariableListNode* node = JS_FindNode(object, name)) found = &node->value;
    if (found) {
        if (Value_IsAccessorPair(*found)) {
            const RValue pair = *found;
            JS_CallSetter(object, value, pair);
        } else if (found->flags & VALUE_FLAG_WRITABLE) {
            const uint32_t flags = found->flags;
            Value_Assign(*found, value);
            found->flags = flags;
        }
        return true;
    }
    if (!ZLObject_IsExtensible(object)) return true;
    RValue copy = value;
    copy.flags = VALUE_FLAGS_VARIABLE;
    ZLObject_AddValueProperty(object, name, copy, VALUE_FLAGS_VARIABLE);
    return true;
}

// obj[key] = value: an element of an Array or of an arguments object in place (the read above
// takes elements from the same store), everything else through [[Put]] by the key's text.
void StoreByKey(ZLObjectBase* object, const RValue& key, const RValue& value)
{
    int64_t index;
    ZLObjectBase* store = JS_ElementStoreOf(object);
    if (store && JS_ElementIndexOf(key, index) && index < store->slotCount &&
        (store->slots[index].kind & KIND_MASK) != VALUE_UNSET && !Value_IsAccessorPair(store->slots[index])) {
        if (HasElementStoreClass(object)) {
            JS_ElementStore_Set(store, index, value);
            return;
        }
    }
    RValue name = Value_Unset();
    if (JS_ToString(name, key) != JS_DONE || (name.kind & KIND_MASK) != VALUE_STRING || !name.str)
        JS_ThrowTypeError("could not convert array-style access key to a string");
    else JS_Put(object, value, name.str->text, false);
    Value_Release(name);
}

} // namespace

uint8_t* DoPopVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    const uint8_t type1 = VM_Type1(word), type2 = VM_Type2(word);
    if (type1 != VMT_INT32 && type1 != VMT_VALUE) {
        Error_VM(context, "Pop :: Execution Error - Instruction malformed");
        return sp;
    }
    RValue value = Value_Unset();
    value.v64 = 0;
    auto takeValue = [&]() -> bool {
        switch (type2) {
        case VMT_DOUBLE: value = Value_Real(VM_Read<double>(sp)); sp += 8; return true;
        case VMT_INT32: value = Value_Real(double(VM_Read<int32_t>(sp))); sp += 4; return true;
        case VMT_INT64: value = Value_Real(double(VM_Read<int64_t>(sp))); sp += 8; return true;
        case VMT_BOOL: value = Value_Bool(VM_Read<int32_t>(sp) != 0); sp += 4; return true;
        case VMT_VALUE: std::memcpy(&value, sp, 16); sp += 16; return true;
        case VMT_STRING:
            value.str = VM_Read<RefCountedString*>(sp);
            value.flags = 0;
            value.kind = VALUE_STRING;
            sp += sizeof(void*);
            return true;
        case VMT_DELETE: case VMT_DECLARE: return true;
        default: return false;
        }
    };
    const bool valueOnTop = type1 == VMT_INT32;
    if (valueOnTop && !takeValue()) {
        Error_VM(context, "Pop :: Execution Engine");
        return sp;
    }
    VarRef r;
    sp = DecodeRef(word, operand, sp, r);
    if (!valueOnTop && !takeValue()) {
        Error_VM(context, "Pop :: Execution Engine");
        return sp;
    }
    if (r.ref & VM_REF_NOT_CONFIG) value.flags &= ~uint32_t(VALUE_FLAG_CONFIGURABLE);

    if (type2 == VMT_DELETE) {
        const bool deleted = DeleteVariable(r, context);
        Value_Release(r.object);
        Value_Release(r.key);
        sp -= 16;
        VM_PutValue(sp, Value_Bool(deleted));
        return VM_GrowStack(sp, context);
    }
    if (type2 == VMT_DECLARE) {
        if (r.target == -12 && r.id != VARIABLE_USER_BASE && context->locals) {
            if (RValue* slot = ScopeSlot(context->locals, r.id)) {
                ZLObject_ReleaseSlot(*slot);
                Value_SetUndefined(*slot);
            } else {
                RValue undefined;
                Value_SetUndefined(undefined);
                context->locals->Vars()->SetValue(r.id, ARRAY_INDEX_NONE, undefined);
            }
        }
        return sp;
    }
    if (g_ObjectModelOn && (value.kind & KIND_MASK) == VALUE_UNSET) {
        char text[256];
        std::snprintf(text, sizeof text, "Attempting to set variable %s to an invalid value", NameOf(context, r.target, r.id));
        JS_ThrowReferenceError(text);
        Value_Release(r.object);
        Value_Release(r.key);
        return sp;
    }

    IndexError_Clear();
    bool ok = true;
    bool invalidTarget = false;
    switch (r.target) {
    case -1: case -2: {
        ZLObjectBase* who = r.target == -1 ? context->self : context->other;
        ok = !who || Variable_SetById(AsInstance(who), r.id, r.index, value);
        break;
    }
    case -5: ok = Variable_SetGlobal(r.id, r.index, value); break;
    case -6:
        if (Variable_IsGlobalVar(r.id)) ok = Variable_SetGlobal(r.id, r.index, value);
        else ok = !context->self || Variable_SetById(AsInstance(context->self), r.id, r.index, value);
        break;
    case -11: ok = Variable_SetInScope(r.id, r.index, value); break;
    case -7: if (context->locals) WriteScope(context->locals, r.id, r.index, value); break;
    case -8:
        if (context->locals) WriteScope(context->locals, r.id, r.index, value);
        else if (context->self) ok = Variable_SetById(AsInstance(context->self), r.id, r.index, value);
        break;
    case -12: {
        ok = false;
        for (ZLObjectBase* scope = context->locals; scope && !ok; scope = scope->outerScope) {
            RValue* slot = ScopeSlot(scope, r.id);
            if ((slot && (slot->kind & KIND_MASK) != VALUE_UNSET) || (!slot && scope->vars && scope->vars->Contains(r.id)))
                ok = WriteScope(scope, r.id, r.index, value);
        }
        break;
    }
    case -13:
        if (RValue* argument = EnclosingArgument(context, r.ref)) {
            Value_Assign(*argument, value);
        } else {
            Error_VM(context, "Unable to find any instance for argument scope '%d / %d'", int32_t(r.ref & 0xFF),
                     int32_t((r.ref >> 8) & 0xFF));
        }
        break;
    case -9:
        if (ZLObjectBase* object = ObjectOf(r.object, context, r.id)) StoreProperty(object, r.id, NameOf(context, -9, r.id), value);
        break;
    case -10:
        if (ZLObjectBase* object = ObjectOf(r.object, context, r.id)) StoreByKey(object, r.key, value);
        break;
    default:
        if (r.target >= 0) ok = Variable_SetOnTarget(r.target, r.id, r.index, value);
        else invalidTarget = true;
        break;
    }
    if (invalidTarget) {
        Error_VM(context, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.target,
                 NameOf(context, r.target, r.id));
    } else if (!ok || g_IndexError.outOfRange) {
        if (g_IndexError.outOfRange) ReportIndexError(context, "Pop", r);
        else Error_VM(context, "Pop :: Execution Error - Variable set failed %s - read only variable?", NameOf(context, r.target, r.id));
    }
    Value_Release(r.object);
    Value_Release(r.key);
    Value_Release(value);
    return sp;
}
