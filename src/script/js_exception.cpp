#include "core/maths.h"
#include "core/variable_list.h"
#include "script/js_exception.h"
#include <atomic>
#include <cstring>
#include <string>
#include "script/errors.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/vm.h"
#include "script/vm_calls.h"
#include "script/vm_load_check.h"
#include "script/vm_unwind.h"
#include "world/script_object.h"

const char* const g_JSErrorNames[JS_ERROR_KIND_COUNT] = {
    "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError",
};
ZLObjectBase* g_JSErrorPrototypes[JS_ERROR_KIND_COUNT] = {};

namespace {

int64_t s_liveTryRecords = 0;
// The number of the current exception value's throw (a rethrow keeps it); 0 is never used.
uint32_t s_throwNumber = 0;

// The first record of a list that stands for a try statement.
TryRecord* FirstTry(TryRecord* record)
{
    while (record && record->heldThrow != 0) record = record->previous;
    return record;
}

// Frees the frame's marks of earlier throws: only the current exception value can be thrown on
// (a loop that leaves a finally block by break or continue leaves one mark per pass).
void DropEarlierMarks(VMCallFrame* frame)
{
    TryRecord* above = nullptr;
    for (auto* record = static_cast<TryRecord*>(frame->tryHandlers); record;) {
        TryRecord* const previous = record->previous;
        if (record->heldThrow != 0 && record->heldThrow != s_throwNumber) {
            if (above) above->previous = previous;
            else frame->tryHandlers = previous;
            delete record;
            --s_liveTryRecords;
        } else {
            above = record;
        }
        record = previous;
    }
}

VMCallFrame* FrameAt(uint8_t* at) { return reinterpret_cast<VMCallFrame*>(at); }

template <int K> void ConstructKind(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args)
{
    JS_Error_Construct(g_JSErrorNames[K], g_JSErrorPrototypes[K], result, function, other, argc, args);
}
// Called as a function, an error constructor makes a new error all the same.
template <int K> void CallKind(RValue& result, CInstance*, CInstance* other, int argc, RValue* args)
{
    JS_Error_Construct(g_JSErrorNames[K], g_JSErrorPrototypes[K], result, nullptr, other, argc, args);
}

} // namespace

const JSErrorConstructFn g_JSErrorConstructors[JS_ERROR_KIND_COUNT] = {
    ConstructKind<0>, ConstructKind<1>, ConstructKind<2>, ConstructKind<3>, ConstructKind<4>, ConstructKind<5>, ConstructKind<6>,
};
const BuiltinFn g_JSErrorCalls[JS_ERROR_KIND_COUNT] = {
    CallKind<0>, CallKind<1>, CallKind<2>, CallKind<3>, CallKind<4>, CallKind<5>, CallKind<6>,
};

void JS_Error_Construct(const char* name, ZLObjectBase* prototype, RValue& result, ZLObjectBase*, CInstance*, int argc,
                        RValue* args)
{
    // An undefined message is no message, as an absent one.
    RValue message = Value_Undefined();
    if (argc > 0 && args && Value_Kind(args[0]) != VALUE_UNDEFINED) {
        if (JS_ToString(message, args[0]) != JS_DONE) Value_SetString(message, "");
    } else {
        Value_SetString(message, "");
    }
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* e = result.obj;
    if (prototype) ZLObject_AddObjectProperty(e, "[[Prototype]]", prototype, 0);
    else ZLObject_AddNullProperty(e, "[[Prototype]]", 0);
    ZLObject_AddStringProperty(e, "[[Class]]", "Error", 0);
    message.flags = 0;
    ZLObject_AddValueProperty(e, "message", message, 0);
    ZLObject_AddStringProperty(e, "name", name, 0);
    Value_Release(message);
    if (e->slotCount > 0) {
        ZLObject_ReleaseSlot(e->slots[0]);
        e->slots[0] = Value_Object(JS_NewPrototypeObject(e));
        e->slots[0].flags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    }
}

void JS_ThrowError(JSErrorKind kind, const char* message)
{
    RValue argument = Value_Undefined();
    Value_SetString(argument, message ? message : "");
    RValue error = Value_Undefined();
    JS_Error_Construct(g_JSErrorNames[kind], g_JSErrorPrototypes[kind], error, nullptr, nullptr, 1, &argument);
    g_JSThrownErrorName = g_JSErrorNames[kind];
    JS_Throw(error);
    Value_Release(error);
    Value_Release(argument);
}

void JS_ThrowTypeError(const char* message) { JS_ThrowError(JS_ERROR_TYPE, message); }
void JS_ThrowRangeError(const char* message) { JS_ThrowError(JS_ERROR_RANGE, message); }
void JS_ThrowReferenceError(const char* message) { JS_ThrowError(JS_ERROR_REFERENCE, message); }
void JS_ThrowSyntaxError(const char* message) { JS_ThrowError(JS_ERROR_SYNTAX, message); }

void JS_Throw(const RValue& value)
{
    RValue copy;
    Value_CopyInto(copy, value);
    Value_Release(g_VMException.thrown);
    g_VMException.thrown = copy;
    g_VMException.inFlight = true;
    if (++s_throwNumber == 0) s_throwNumber = 1;
    JS_DispatchException();
}

void JS_DispatchException()
{
    if (!g_VMCurrentContext) {
        // A native called from engine code, outside every run: its caller sees the status.
        g_VMException.pending = true;
        g_VMException.catchContext = nullptr;
        return;
    }
    for (VMContext* context = g_VMCurrentContext; context; context = context->previous) {
        if (!context->frameBase || !context->stackMemory) continue;
        uint8_t* const top = context->stackMemory + context->stackSize;
        // A frame must lie wholly inside the stack memory (a context made by a tool may have none).
        for (uint8_t* at = context->frameBase; at && at >= context->stackMemory && at + sizeof(VMCallFrame) <= top;) {
            VMCallFrame* frame = FrameAt(at);
            if (TryRecord* record = FirstTry(static_cast<TryRecord*>(frame->tryHandlers))) {
                g_VMException.pending = true;
                g_VMException.catchContext = context;
                g_VMException.handlerFrame = top - at;
                g_VMException.handlerPc = record->catchOffset != -1 ? record->catchOffset : record->finallyOffset;
                if (record->catchOffset == -1) {
                    // Its finally block holds the throw until "@@finish_finally@@" passes it on.
                    DropEarlierMarks(frame);
                    record->previous = new TryRecord{record->previous, -1, -1, s_throwNumber};
                    ++s_liveTryRecords;
                }
                VM_RaiseException();
                return;
            }
            at = frame->savedFrameBase;
        }
    }
    // No handler: the exception ends with its report, and no later finally may throw it again.
    g_VMException.pending = false;
    g_VMException.inFlight = false;
    g_VMException.catchContext = nullptr;
    RValue text = Value_Undefined();
    if (JS_ToString(text, g_VMException.thrown) != JS_DONE) Value_SetString(text, "");
    const char* shown = Value_GetCString(text);
    Error_Runtime("Unable to find a handler for exception %s", shown ? shown : "");
    Value_Release(text);
    // When the report returns (errors caught, a trap, a game launched by another), the run that
    // threw ends: the thrower left its operands as they were, for the unwinding that no handler
    // will do.
    Error_EndRun(g_VMCurrentContext);
}

uint8_t* JS_ResumeAtHandler(VMContext* context, const uint8_t* top)
{
    // Frames do not move while they end: the handler's frame is where its distance puts it now.
    const uint8_t* const handler = context->stackMemory + context->stackSize - g_VMException.handlerFrame;
    VMFrameStop stop = VM_STOP_AT_INSTRUCTION;
    VM_EndFramesAbove(context, handler, top, stop);
    VM_ReleaseFrameStack(context, top, stop, true);
    uint8_t* sp = context->frameBase - 16;
    RValue copy;
    Value_CopyInto(copy, g_VMException.thrown);
    VM_PutValue(sp, copy);
    context->pc = g_VMException.handlerPc;
    g_VMException.pending = false;
    return sp;
}

void JS_FreeTryRecords(void*& head)
{
    auto* record = static_cast<TryRecord*>(head);
    while (record) {
        TryRecord* previous = record->previous;
        // A frame that ends (not unwound by a throw) while its finally block holds the current
        // throw drops it, as a return out of the block does: no later finally may throw it again.
        if (record->heldThrow != 0 && record->heldThrow == s_throwNumber && g_VMException.inFlight && !g_VMException.pending) {
            g_VMException.inFlight = false;
            g_VMException.catchContext = nullptr;
        }
        delete record;
        --s_liveTryRecords;
        record = previous;
    }
    head = nullptr;
}

int64_t JS_LiveTryRecords() { return s_liveTryRecords; }

void F_JS_TryHook(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    VMContext* context = g_VMCurrentContext;
    if (!context || !context->frameBase) return;
    const int32_t catchOffset = argc > 0 ? Math_TruncSaturated(JS_NumberValue(args[0])) : -1;
    const int32_t finallyOffset = argc > 1 ? Math_TruncSaturated(JS_NumberValue(args[1])) : -1;
    // Only the places the load check proved as handler entries of this code: a jump anywhere
    // else would run the code with a stack it was never checked for.
    for (int32_t offset : {catchOffset, finallyOffset}) {
        if (offset != -1 && !VM_IsResumePoint(context->code, offset)) {
            const char* const name = VM_CodeName(context);
            Error_Runtime("try handler offset %d is not a handler entry of %s", offset, name ? name : "?");
            return;
        }
    }
    auto* frame = FrameAt(context->frameBase);
    frame->tryHandlers = new TryRecord{static_cast<TryRecord*>(frame->tryHandlers), catchOffset, finallyOffset};
    ++s_liveTryRecords;
}

void F_JS_TryUnhook(RValue&, CInstance*, CInstance*, int, RValue*)
{
    VMContext* context = g_VMCurrentContext;
    if (!context || !context->frameBase) return;
    auto* frame = FrameAt(context->frameBase);
    // The innermost try statement goes; the marks of held throws above it stay.
    TryRecord* above = nullptr;
    auto* record = static_cast<TryRecord*>(frame->tryHandlers);
    for (; record && record->heldThrow != 0; record = record->previous) above = record;
    if (!record) return;
    if (above) above->previous = record->previous;
    else frame->tryHandlers = record->previous;
    delete record;
    --s_liveTryRecords;
}

void F_JS_ThrowBuiltin(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    JS_Throw(argc > 0 ? args[0] : Value_Undefined());
}

void F_JS_FinishCatch(RValue&, CInstance*, CInstance*, int, RValue*)
{
    g_VMException.inFlight = false;
    g_VMException.catchContext = nullptr;
}

void F_JS_FinishFinally(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!g_VMException.inFlight) return;
    JS_DispatchException();
    Value_Release(result);
    Value_CopyInto(result, g_VMException.thrown);
}

void VM_FreeTryRecords(void*& head) { JS_FreeTryRecords(head); }

const char* JS_ExceptionMessage()
{
    static std::string text;
    const RValue& v = g_VMException.thrown;
    if (Value_Kind(v) == VALUE_OBJECT && v.obj) {
        RValue message = Value_Unset();
        JS_Get(v.obj, message, "message");
        const char* s = Value_GetCString(message);
        text = s ? s : "";
        Value_Release(message);
        return text.c_str();
    }
    const char* s = Value_GetCString(v);
    text = s ? s : "";
    return text.c_str();
}
