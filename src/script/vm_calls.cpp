// Calls, returns, with-statements and breaks.
#include "core/code.h"
#include "script/errors.h"
#include "script/vm_flow.h"
#include "script/vm_stack.h"
#include "world/script_object.h"

namespace {
int64_t DistanceFromEnd(const VMContext* c, const uint8_t* p) { return (c->stackMemory + c->stackSize) - p; }
uint8_t* FromEnd(const VMContext* c, int64_t distance) { return c->stackMemory + c->stackSize - distance; }

// Steps shared by `ret` and VM_ReturnFromScript: leave the callee's frame, release its
// arguments, and return the 16-byte result slot where the call's arguments ended.
uint8_t* LeaveFrame(VMContext* context)
{
    auto* frame = reinterpret_cast<VMCallFrame*>(context->frameBase);
    --context->callDepth;
    context->self = frame->savedSelf;
    context->other = frame->savedOther;
    context->pc = frame->savedPc;
    context->codeHolder = frame->savedCodeHolder;
    context->lineTable = frame->savedLineTable;
    context->sourceText = frame->savedSourceText;
    context->codeName = frame->savedCodeName;
    if (context->localsKept <= 0 && context->locals) VM_ReleaseLocals(context->locals);
    context->locals = frame->savedLocals;
    context->localsKept = frame->savedLocalsKept;
    if (context->codeHolder) {
        context->code = reinterpret_cast<const uint8_t*>(context->codeHolder->words);
        context->end = context->codeHolder->size;
    }
    frame->tryHandlers = nullptr;
    // The arguments start right after the frame.
    uint8_t* const args = context->frameBase + sizeof(VMCallFrame);
    for (int32_t i = 0; i < g_VMArgCount; ++i) Value_Release(reinterpret_cast<RValue*>(args)[i]);
    uint8_t* const slot = args + int64_t(g_VMArgCount) * 16 - 16;
    context->frameBase = frame->savedFrameBase < 0 ? nullptr : FromEnd(context, frame->savedFrameBase);
    g_VMArgs = reinterpret_cast<RValue*>(FromEnd(context, frame->savedArgPosition));
    g_VMArgCount = frame->savedArgCount;
    return slot;
}
} // namespace

uint8_t* VM_CallScript(CCode* code, int32_t argc, uint8_t* args, VMContext* context, ZLObjectBase* locals,
                       ZLObjectBase* argumentsObject)
{
    auto* frame = reinterpret_cast<VMCallFrame*>(args - sizeof(VMCallFrame));
    frame->savedPc = context->pc;
    frame->savedArgCount = g_VMArgCount;
    frame->savedFrameBase = context->frameBase ? DistanceFromEnd(context, context->frameBase) : -1;
    frame->savedSelf = context->self;
    frame->savedOther = context->other;
    frame->argumentsObject = argumentsObject;
    frame->savedCodeHolder = context->codeHolder;
    frame->savedLineTable = context->lineTable;
    frame->savedSourceText = context->sourceText;
    frame->savedCodeName = context->codeName;
    frame->tryHandlers = nullptr;
    frame->savedLocalsKept = context->localsKept;
    frame->savedLocals = context->locals;
    frame->savedArgPosition = DistanceFromEnd(context, reinterpret_cast<uint8_t*>(g_VMArgs));
    g_VMArgs = reinterpret_cast<RValue*>(args);
    context->pc = code->codeOffset;
    context->codeHolder = code->words;
    context->code = reinterpret_cast<const uint8_t*>(code->words->words);
    context->end = code->words->size;
    context->lineTable = code->lineData;
    context->sourceText = code->sourceText;
    context->codeName = code->name;
    context->frameBase = reinterpret_cast<uint8_t*>(frame);
    g_VMArgCount = argc;
    if (locals) {
        context->locals = locals;
        context->localsKept = 1;
    } else {
        context->locals = VM_NewLocals(code->localsCount);
        context->localsKept = 0;
    }
    if (g_ObjectModelOn && context->locals && context->locals->slotCount > 0) {
        Value_Release(context->locals->slots[0]);
        context->locals->slots[0].obj = argumentsObject;
        context->locals->slots[0].flags = 5;
        context->locals->slots[0].kind = VALUE_OBJECT;
    }
    ++context->callDepth;
    return reinterpret_cast<uint8_t*>(frame);
}

uint8_t* VM_ReturnFromScript(uint8_t*, VMContext* context)
{
    uint8_t* slot = LeaveFrame(context);
    RValue zero = Value_Real(0.0);
    std::memcpy(slot, &zero, 16);
    return slot;
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    uint8_t type = VM_Type1(word);
    if (context->callDepth <= 0) {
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
    int32_t size = VM_DataTypeSize(type);
    if (type == VMT_ERROR) {
        sp -= 16;
        RValue v = Value_Undefined();
        std::memcpy(sp, &v, 16);
        size = 16;
    }
    uint8_t item[16];
    std::memcpy(item, sp, size_t(size));
    uint8_t* slot = LeaveFrame(context);
    std::memcpy(slot, item, size_t(size));
    return slot;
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
    case 0:
        // not built yet: debugger breaks (pause, disarm, run the real instruction) replace this.
        context->pc -= 4;
        return sp;
    default:
        return sp;
    }
}

// not built yet: calls of built-ins, scripts and function values, and with-statements,
// replace these bodies.
uint8_t* DoCall(uint32_t, uint8_t* sp, const uint8_t*, VMContext* context)
{
    Error_VM(context, "DoCall :: calls are not built yet");
    return sp;
}
uint8_t* DoPushEnv(uint32_t, uint8_t* sp, const uint8_t*, VMContext* context)
{
    Error_VM(context, "DoPushEnv :: with-statements are not built yet");
    return sp;
}
uint8_t* DoPopEnv(uint32_t, uint8_t* sp, const uint8_t*, VMContext* context)
{
    Error_VM(context, "DoPopEnv :: with-statements are not built yet");
    return sp;
}
