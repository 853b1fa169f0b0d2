// Calls, returns, with-statements and breaks.
#include "core/args.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/scripts.h"
#include "net/profiler.h"
#include "world/command_line.h"
#include "world/instance.h"
#include "script/errors.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/vm_calls.h"
#include "script/vm_flow.h"
#include "script/vm_objectmodel.h"
#include "core/variable_list.h"
#include "script/vm_gc.h"
#include "script/vm_stack.h"
#include "script/vm_unwind.h"
#include "world/script_object.h"


void VM_ReleaseCounted(RValue* values, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (Value_NeedsFree(values[i])) Value_Release(values[i]);
}

void VM_UnsetLocalSlotsFrom(RValue* slot, RValue* end)
{
    for (; slot < end; ++slot) {
        if (Value_NeedsFree(*slot)) ZLObject_ReleaseSlot(*slot);
        VM_UnsetSlot(slot);
    }
}

ZLObjectBase* g_VMSpareLocals[VM_SPARE_LOCALS] = {};
int32_t g_VMSpareLocalsCount = 0;

void VM_FlushSpareLocals()
{
    while (g_VMSpareLocalsCount > 0) VM_ReleaseLocals(g_VMSpareLocals[--g_VMSpareLocalsCount]);
}

ZLObjectBase* VM_TakeLocals(int32_t count)
{
    if (g_VMSpareLocalsCount > 0 && !g_ObjectModelOn) {
        ZLObjectBase* const locals = g_VMSpareLocals[g_VMSpareLocalsCount - 1];
        if (count <= locals->slotCapacity) {
            --g_VMSpareLocalsCount;
            // Slots below the old count hold plain values or none (see g_VMSpareLocals); the
            // rest may hold anything the pool left there, and nothing that needs a release.
            VM_UnsetSpareSlots(locals->slots, count);
            locals->slotCount = count;
            return locals;
        }
    }
    return VM_NewLocals(count);
}

void VM_DropLocals(ZLObjectBase* locals)
{
    if (g_ObjectModelOn || g_VMSpareLocalsCount >= VM_SPARE_LOCALS || locals->vars || locals->outerScope ||
        locals->objectKind != ZLOBJECT_PLAIN) {
        VM_ReleaseLocals(locals);
        return;
    }
    VM_ReleaseLocalSlots(locals);
    g_VMSpareLocals[g_VMSpareLocalsCount++] = locals;
}

namespace {
// Local 0 holds the arguments object; scope -13 reads an argument through it.
constexpr int32_t kArgumentsSlotId = 100000;
constexpr int32_t kScopeArgument = -13;

// Variable targets that never lead to the locals: self, other, all, noone, global, built-in,
// the object-model forms that take their object from the stack (-9, -10) and the global scope
// chain (-11). Locals are -7, -8 and -12; instance ids are 0 and up.
bool TargetAvoidsLocals(int32_t target)
{
    return target >= 0 || (target <= -1 && target >= -6) || target == -9 || target == -10 || target == -11;
}

// A push of local 0 that the next instruction takes off the stack at once by a property or
// element read of the pushed object (`arguments.length`, `arguments[i]`).
bool ArgumentsReadAtOnce(const uint8_t* bytes, int32_t size, int32_t next)
{
    if (next + 8 > size) return false;
    const uint32_t word = VM_Read<uint32_t>(bytes + next);
    const uint8_t op = VM_OpByte(word);
    if ((op != VMB_PUSH && op != VMB_PUSHV) || VM_Type1(word) != VMT_VALUE || !VM_HasOperand(word)) return false;
    const uint32_t ref = VM_Read<uint32_t>(bytes + next + 4);
    if ((ref & (VM_REF_IMM_TARGET | VM_REF_INSTANCE)) != VM_REF_IMM_TARGET) return false;
    const int32_t target = VM_ImmSigned(word);
    // A property read by id also finds the object's value slots, and slot 1 holds the element
    // store: a read of that id hands the store out.
    if (target == -9) return int32_t(ref & VM_REF_ID_MASK) != kArgumentsSlotId + 1;
    return target == -10;
}

VMArgumentsUse ScanArgumentsUse(const CCode* code)
{
    const VMBuffer* body = code->words;
    if (!body || !body->words) return VM_ARGUMENTS_UNUSED;
    const auto* bytes = reinterpret_cast<const uint8_t*>(body->words);
    const int32_t size = body->size;
    int32_t scriptRef = -1;
    Function_Find("@@script_ref@@", &scriptRef);
    VMArgumentsUse use = VM_ARGUMENTS_UNUSED;
    for (int32_t at = 0; at + 4 <= size;) {
        const uint32_t word = VM_Read<uint32_t>(bytes + at);
        const int32_t length = VM_InstructionLength(word);
        if (length > size - at) return VM_ARGUMENTS_KEPT;
        const uint8_t op = VM_OpByte(word);
        const bool operand = VM_HasOperand(word);
        const uint32_t ref = operand && length >= 8 ? VM_Read<uint32_t>(bytes + at + 4) : 0;
        const int32_t id = int32_t(ref & VM_REF_ID_MASK);
        switch (op) {
        case VMB_BREAK:
            return VM_ARGUMENTS_KEPT;   // a planted breakpoint hides the word it replaced
        case VMB_CALL:
            if (operand && VM_Type1(word) == VMT_INT32 && int32_t(ref) == scriptRef) return VM_ARGUMENTS_KEPT;
            break;
        case VMB_PUSHLOC:
            if (!operand) return VM_ARGUMENTS_KEPT;
            if (id == kArgumentsSlotId) {
                if (!ArgumentsReadAtOnce(bytes, size, at + length)) return VM_ARGUMENTS_KEPT;
                use = VM_ARGUMENTS_READ;
            }
            break;
        case VMB_PUSH: case VMB_PUSHV: case VMB_POP:
            if (op != VMB_POP && VM_Type1(word) != VMT_VALUE) break;   // a constant
            if (!operand) return VM_ARGUMENTS_KEPT;
            if (!(ref & VM_REF_IMM_TARGET)) return VM_ARGUMENTS_KEPT;
            {
                int32_t target = VM_ImmSigned(word);
                if (ref & VM_REF_INSTANCE) target += VARIABLE_USER_BASE;
                if (target == kScopeArgument) {
                    // Reading an argument through the object copies it out; a store changes it.
                    if (op == VMB_POP) return VM_ARGUMENTS_KEPT;
                    use = VM_ARGUMENTS_READ;
                    break;
                }
                if (!TargetAvoidsLocals(target) && id == kArgumentsSlotId) return VM_ARGUMENTS_KEPT;
                if (!TargetAvoidsLocals(target) && target != -7 && target != -8 && target != -12) return VM_ARGUMENTS_KEPT;
            }
            break;
        case VMB_POPV:
            if (VM_Type1(word) != VMT_ERROR) return VM_ARGUMENTS_KEPT;
            break;
        default:
            break;
        }
        at += length;
    }
    return use;
}
} // namespace

VMArgumentsUse VM_CodeArgumentsUse(CCode* code)
{
    if (code->reachesArguments < 0) code->reachesArguments = int8_t(ScanArgumentsUse(code));
    return VMArgumentsUse(code->reachesArguments);
}

bool VM_CallNeedsArgumentsObject(CCode* code)
{
    if (g_VMDebuggerAttached || (g_VMInterrupt & VM_INT_BREAKPOINTS)) return true;
    return VM_CodeArgumentsUse(code) != VM_ARGUMENTS_UNUSED;
}

uint8_t* VM_CallScript(CCode* code, int32_t argc, uint8_t* args, VMContext* context, ZLObjectBase* locals,
                       ZLObjectBase* argumentsObject)
{
    return VM_EnterScript(code, argc, args, context, locals, argumentsObject, context->pc);
}

uint8_t* VM_ReturnFromScript(uint8_t*, VMContext* context)
{
    uint8_t* slot = VM_LeaveScript(context);
    VM_PutValue(slot, Value_Real(0.0));
    return slot;
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    uint8_t type = VM_Type1(word);
    // Anything below the returned item (with-statements left open, values pushed for later)
    // goes back first; a type without an item returns nothing and ends as exit does.
    if (__builtin_expect(sp + VM_DataTypeSize(type) < context->frameBase, 0))
        VM_ReleaseAtReturn(context, sp, type != VMT_VALUE && type != VMT_ERROR && VM_DataTypeSize(type) <= 0);
    if (context->callDepth <= 0) {
        context->returned = type == VMT_VALUE || type == VMT_ERROR || VM_DataTypeSize(type) > 0;
        // The item stays as the run's result; a typed item becomes a value first, so that the
        // run's result is always a whole value.
        if (type != VMT_VALUE && type != VMT_ERROR && VM_DataTypeSize(type) > 0) {
            RValue v;
            v.flags = 0;
            uint8_t* below = VM_StackItemToValue(v, type, sp);
            sp = below - 16;
            std::memcpy(sp, &v, 16);
        } else if (type == VMT_ERROR) {
            sp -= 16;
            RValue v = Value_Undefined();
            std::memcpy(sp, &v, 16);
        }
        context->pc = context->end;
        return sp;
    }
    if (type == VMT_ERROR) {
        // `ret.e` returns undefined.
        uint8_t* slot = VM_LeaveScript(context);
        VM_PutValue(slot, Value_Undefined());
        return slot;
    }
    // A type without an item returns nothing: the call ends as with exit, with real 0 in the
    // result slot (which would otherwise keep whatever bytes lay there).
    if (VM_DataTypeSize(type) <= 0) return VM_ReturnFromScript(sp, context);
    return VM_RetQuick(word, sp, context);
}

uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    switch (VM_Imm16(word)) {
    case VM_BREAK_ARRAY_INDEX: {
        const int32_t index = VM_Read<int32_t>(sp);
        if (index < 0) Error_VM(context, "Array index must be +'ve");
        else if (index >= 32000) Error_VM(context, "Array index must be < %d", 32000);
        return sp;
    }
    case 0: {
        // A planted breakpoint or the debug loop's step break: hold the game for the debugger,
        // then run the real instruction with the breakpoints out of the code.
        g_Profiler.SetPaused(true);
        context->pc -= 4;
        const int32_t at = context->pc;
        VM_DisarmBreakpoints();
        if (g_VMDebuggerAttached) Debug_PauseLoop();
        const uint32_t real = VM_Read<uint32_t>(context->code + at);
        if (real >= VM_BREAK_WORDS && VM_Imm16(real) == 0) {
            // A break word that no breakpoint planted: step over it rather than loop on it.
            context->pc = at + 4;
            VM_ArmBreakpoints();
            return sp;
        }
        context->currentInstruction = at;
        context->instructionTop = sp;
        context->pc = at + VM_InstructionLength(real);
        sp = g_VMHandlers[VM_Opcode(real)](real, sp, context->code + at + 4, context);
        g_VMCurrentContext = context;
        VM_ArmBreakpoints();
        return sp;
    }
    default:
        return sp;
    }
}

namespace {

// `call.v n`: the function value on top, the value for this below it, then the n arguments.
// "[[Call_Script]]" holds the script (a pointer value), "[[Call_Cpp]]" the native function.
uint8_t* DoCallValue(uint32_t word, uint8_t* sp, VMContext* context)
{
    const int32_t argc = VM_Imm16(word);
    RValue function;
    std::memcpy(&function, sp, 16);
    auto* thisValue = reinterpret_cast<RValue*>(sp + 16);
    auto* args = reinterpret_cast<RValue*>(sp + 32);
    // A throw leaves the operands to this handler: the catch goes on above them.
    const auto releaseOperands = [&] {
        Value_Release(*thisValue);
        VM_ReleaseDropped(args, argc);
    };
    if ((function.kind & KIND_MASK) != VALUE_OBJECT || !function.obj) {
        if ((function.kind & KIND_MASK) == VALUE_UNSET) JS_ThrowReferenceError("Invalid callv target");
        else JS_ThrowTypeError("Invalid callv target #2");
        Value_Release(function);
        releaseOperands();
        return sp + 16;
    }
    const uint32_t thisKind = thisValue->kind & KIND_MASK;
    ZLObjectBase* thisObject = nullptr;
    if (thisKind == VALUE_OBJECT) {
        thisObject = thisValue->obj;
    } else {
        // A primitive this is wrapped (the wrapper is left to the collector), and its own
        // reference goes: the call takes its place on the stack.
        RValue wrapper = Value_Undefined();
        if (F_JS_ToObject(wrapper, *thisValue) != JS_DONE || Value_Kind(wrapper) != VALUE_OBJECT) {
            VM_OperandsKept(context);
            Error_VM(context, "could not convert rvalue of kind=%d to object", int(thisKind));
            return sp;
        }
        thisObject = wrapper.obj;
        Value_Release(*thisValue);
    }
    if (auto* script = static_cast<CScript*>(JS_PointerNamed(function.obj, g_JSNameCallScript))) {
        CCode* code = script->GetCode();
        if (!code || !code->words || !code->words->words) {
            VM_OperandsKept(context);
            Error_VM(context, "call to non-existent script\n");
            return sp;
        }
        ZLObjectBase* locals = VM_NewLocals(code->localsCount > g_VMLocalSlotCount ? code->localsCount : g_VMLocalSlotCount);
        // Script functions keep their closure as an own property; anything else takes the walk.
        if (VariableListNode* own = JS_FindNamed(function.obj, g_JSNameScope)) {
            if ((own->value.kind & KIND_MASK) == VALUE_OBJECT) locals->outerScope = own->value.obj;
        } else {
            RValue scope = Value_Undefined();
            JS_GetProperty(function.obj, scope, "[[Scope]]");
            if ((scope.kind & KIND_MASK) == VALUE_OBJECT) locals->outerScope = scope.obj;
        }
        RValue arguments = Value_Undefined();
        if (VM_CallNeedsArgumentsObject(code)) JS_CreateArgumentsObject(arguments, function.obj, argc, args, false);
        if (g_CommandLine.trace) g_TraceConsole->Output("script call = %s\n", script->name ? script->name : "");
        // The callee's frame keeps its own locals: they go when it returns.
        sp = VM_CallScript(code, argc, sp + 32, context, locals,
                           Value_Kind(arguments) == VALUE_OBJECT ? arguments.obj : nullptr);
        context->localsKept = 0;
        context->self = thisObject;
        return VM_GrowStack(sp, context);
    }
    auto native = reinterpret_cast<BuiltinFn>(JS_PointerNamed(function.obj, g_JSNameCallCpp));
    if (!native) {
        JS_ThrowTypeError("Invalid callv target #1");
        releaseOperands();
        return sp;
    }
    RValue result = Value_Undefined();
    Function_CallHeld(JS_BuiltinIndex(function.obj), native, result, static_cast<CInstance*>(thisObject),
                      static_cast<CInstance*>(context->other), argc, args);
    g_VMCurrentContext = context;
    VM_ReleaseDropped(args, argc);
    if (g_VMException.pending) {
        Value_Release(result);
        return sp + 32;
    }
    sp += 32 + int64_t(argc) * 16 - 16;
    VM_PutValue(sp, result);
    return VM_GrowStack(sp, context);
}
} // namespace

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    if (VM_Type1(word) == VMT_VALUE) return DoCallValue(word, sp, context);
    if (VM_Type1(word) != VMT_INT32) {
        Error_VM(context, "DoCall :: Execution Engine type error");
        return sp;
    }
    int32_t id = VM_Read<int32_t>(operand);
    int32_t argc = VM_Imm16(word);
    auto* args = reinterpret_cast<RValue*>(sp);
    // With the object model, script_execute of a function value goes to the built-in, which
    // calls it as the object model calls.
    if (__builtin_expect(g_ObjectModelOn, 0) && id == SCRIPT_EXECUTE_ID && argc > 0 &&
        Value_Kind(args[0]) == VALUE_OBJECT && JS_IsCallableObject(args[0].obj)) {
        const int builtin = Function_FindBuiltin("script_execute");
        if (builtin >= 0) id = builtin;
    }
    if (id >= 0 && id < SCRIPT_ID_BASE) {
        const BuiltinFunction* entry = Function_Entry(id);
        if (!entry || !entry->function) {
            Error_VM(context, "DoCall :: Execution Engine type error");
            return sp;
        }
        return VM_CallBuiltin(entry, id, argc, sp, context);
    }
    if (id >= SCRIPT_ID_BASE && id < EXTENSION_ID_BASE) {
        int32_t index = id - SCRIPT_ID_BASE;
        if (id == SCRIPT_EXECUTE_ID) {
            // The index is script_execute's argument: an argument of the wrong kind is reported
            // under that name, not under the built-in that ran last.
            static const BuiltinFunction kScriptExecute{"script_execute", nullptr, -1, 0, 0, nullptr, false};
            const BuiltinFunction* const previous = g_CurrentBuiltin;
            g_CurrentBuiltin = &kScriptExecute;
            index = argc > 0 ? Arg_GetInt32(args, 0) : -1;
            g_CurrentBuiltin = previous;
            if (argc > 0) {
                Value_Release(args[0]);
                sp += 16;
                --argc;
            }
        }
        CScript* script = Script_Get(index);
        if (!script) {
            // The arguments go with the call that cannot be made (script_execute's index went
            // already): the error leaves them to this handler.
            VM_ReleaseDropped(reinterpret_cast<RValue*>(sp), argc);
            Error_VM(context, "call to non-existent script\n");
            return sp;
        }
        CCode* code = script->GetCode();
        if (!code || !code->words || !code->words->words) {
            // Nothing runs. The result takes the place of the arguments, as for a script whose
            // code ends at once: left on the stack they would unbalance the caller, whose code
            // expects one value in their place (a with-statement would read one as its target).
            auto* given = reinterpret_cast<RValue*>(sp);
            for (int32_t i = 0; i < argc; ++i) Value_Release(given[i]);
            sp += int64_t(argc) * 16 - 16;
            VM_PutValue(sp, Value_Real(0.0));
            return VM_GrowStack(sp, context);
        }
        if (g_CommandLine.trace) g_TraceConsole->Output("script call = %s\n", script->name ? script->name : "");
        sp = VM_CallScript(code, argc, sp, context, nullptr, nullptr);
        return VM_GrowStack(sp, context);
    }
    if (id >= EXTENSION_ID_BASE) {
        RValue result = Value_Real(0.0);
        Extension_CallFunction(id - EXTENSION_ID_BASE, argc, args, result);
        g_VMCurrentContext = context;
        VM_ReleaseDropped(args, argc);
        sp += int64_t(argc) * 16 - 16;
        VM_PutValue(sp, result);
        return VM_GrowStack(sp, context);
    }
    Error_VM(context, "DoCall :: Execution Engine type error");
    return sp;
}

