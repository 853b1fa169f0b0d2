// The run entry and the two run loops: VM_Run (no debugger work at all) and VM_RunDebug.
#include "script/vm.h"
#include <cstdlib>
#include "core/code.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/timing.h"
#include "platform/message_box.h"
#include "script/debug_info.h"
#include "script/errors.h"
#include "script/vm_arguments.h"
#include "script/vm_arith.h"
#include "script/vm_calls.h"
#include "script/vm_compare.h"
#include "script/vm_flow.h"
#include "script/vm_gc.h"
#include "script/vm_with.h"
#include "script/vm_stack.h"
#include "world/command_line.h"
#include "world/script_object.h"

VMContext* g_VMCurrentContext = nullptr;
int32_t g_VMArgCount = 0;
RValue* g_VMArgs = nullptr;
CallStackFrame* g_CallStack = nullptr;
uint32_t g_VMBranchCount = 0;
int32_t g_VMDebugInstructionCount = 0;
bool g_VMDebuggerAttached = false;
int32_t g_VMLocalSlotCount = 0;
ZLObjectBase* g_VMGlobalScope = nullptr;
VMStepRequest g_VMStep = {-1, nullptr, 0, 0};
bool g_VMStopPending = false;
int64_t g_DebugLastServiceMicros = 0;
VMPendingException g_VMException = {};
uint8_t g_VMInterrupt = 0;
int32_t g_VMNesting = 0;

namespace {
void DefaultStackOverflowReport(const char* codeName)
{
    if (g_CommandLine.headless || !Platform_MessageBox("Stack overflow...", codeName ? codeName : "", MessageBoxKind::Error))
        g_MessageConsole->Output("Stack overflow... %s\n", codeName ? codeName : "");
}
} // namespace
void (*g_VMStackOverflowReport)(const char* codeName) = DefaultStackOverflowReport;

// not built yet: the remote debugger's frame service replaces this body.
__attribute__((weak)) void Debug_ServiceFrame() {}

const VMHandler g_VMHandlers[32] = {
    DoPush, DoPushLocal, DoPushGlobal, DoPushBuiltin, DoPushI, DoPop, DoDup, DoConv,
    DoMul, DoDiv, DoRem, DoMod, DoAdd, DoSub, DoAnd, DoOr,
    DoXor, DoNeg, DoNot, DoShl, DoShr, DoSet, DoBranch, DoBranchTrue,
    DoBranchFalse, DoCall, DoPushEnv, DoPopEnv, DoRet, DoExit, DoPopNull, DoPopNull,
};

void VM_RaiseException() { g_VMInterrupt |= VM_INT_EXCEPTION; }

uint8_t* VM_StackItemToValue(RValue& out, uint8_t type, uint8_t* p)
{
    switch (type) {
    case VMT_DOUBLE: out.real = VM_Read<double>(p); out.kind = VALUE_REAL; return p + 8;
    case VMT_FLOAT: out.real = double(VM_Read<float>(p)); out.kind = VALUE_REAL; return p + 4;
    case VMT_INT32: out.real = double(VM_Read<int32_t>(p)); out.kind = VALUE_REAL; return p + 4;
    case VMT_INT64: out.real = double(VM_Read<int64_t>(p)); out.kind = VALUE_REAL; return p + 8;
    case VMT_BOOL: out.real = VM_Read<int32_t>(p) != 0 ? 1.0 : 0.0; out.kind = VALUE_BOOL; return p + 4;
    case VMT_VALUE: std::memcpy(&out, p, 16); return p + 16;
    case VMT_STRING: out.str = VM_Read<RefCountedString*>(p); out.kind = VALUE_STRING; return p + sizeof(void*);
    case VMT_DECLARE: out.v64 = 0; out.kind = VALUE_UNDEFINED; return p;
    default: return p;
    }
}

void VM_StackOverflow(VMContext* context)
{
    if (!(g_VMInterrupt & VM_INT_OVERFLOW)) g_VMStackOverflowReport(context ? context->codeName : nullptr);
    g_VMInterrupt |= VM_INT_OVERFLOW;
}

namespace {
// Grows the stack (doubling, so deep recursion copies in linear total time) until `bytes` fit
// below sp with the 1,024-byte margin; every item keeps its distance from the end of the
// memory. Returns the moved sp, or null after an overflow.
uint8_t* GrowFor(uint8_t* sp, int64_t bytes, VMContext* context)
{
    const int64_t used = (context->stackMemory + context->stackSize) - sp;
    int64_t size = context->stackSize;
    while (size - used - bytes < 1024) size *= 2;
    if (size == context->stackSize) return sp;
    if (size > VM_STACK_LIMIT) {
        VM_StackOverflow(context);
        return nullptr;
    }
    const int32_t added = int32_t(size - context->stackSize);
    uint8_t* old = context->stackMemory;
    auto* block = static_cast<uint8_t*>(MemAlloc(size_t(size), __FILE__, __LINE__, true));
    std::memcpy(block + added, old, size_t(context->stackSize));
    const ptrdiff_t delta = (block + added) - old;
    auto* args = reinterpret_cast<uint8_t*>(g_VMArgs);
    if (args >= old && args < old + context->stackSize) g_VMArgs = reinterpret_cast<RValue*>(args + delta);
    MemFree(old);
    context->stackMemory = block;
    context->stackSize = int32_t(size);
    context->frameBase += delta;
    return sp + delta;
}
} // namespace

uint8_t* VM_GrowStackSlow(uint8_t* sp, VMContext* context)
{
    uint8_t* moved = GrowFor(sp, 0, context);
    return moved ? moved : sp;
}

uint8_t* VM_EnsureStack(uint8_t* sp, int64_t bytes, VMContext* context) { return GrowFor(sp, bytes, context); }

ZLObjectBase* VM_NewLocals(int32_t slotCount) { return ZLObject_New(slotCount, VALUE_UNSET); }
void VM_ReleaseLocals(ZLObjectBase* locals) { ZLObject_Release(locals); }

uint8_t* VM_Step(VMContext* context, uint8_t* sp, uint32_t word)
{
    const int32_t at = context->currentInstruction;
    return g_VMHandlers[VM_Opcode(word)](word, sp, context->code + at + 4, context);
}

namespace {

// After an interrupt: true when the loop goes on (at context->pc), false when the run ends.
bool HandleInterrupt(VMContext* context, uint8_t*& sp)
{
    if (g_VMInterrupt & VM_INT_OVERFLOW) return false;
    if (g_VMInterrupt & VM_INT_ERROR) {
        g_VMInterrupt &= uint8_t(~VM_INT_ERROR);
        context->errorExit = true;
        return false;
    }
    if (!g_VMException.pending) {
        g_VMInterrupt &= uint8_t(~VM_INT_EXCEPTION);
        return true;
    }
    if (g_VMException.catchContext == context) {
        sp = g_VMException.catchStack - 16;
        std::memcpy(sp, &g_VMException.thrown, 16);
        Value_SetUndefined(g_VMException.thrown);
        g_VMException.pending = false;
        g_VMInterrupt &= uint8_t(~VM_INT_EXCEPTION);
        return true;
    }
    // Not ours to catch: every script frame of the run ends as if its code had ended.
    while (context->callDepth > 0) sp = VM_ReturnFromScript(sp, context);
    context->errorExit = true;
    return false;
}

bool IsKnownKind(uint32_t kind)
{
    kind &= KIND_MASK;
    return kind <= VALUE_ITERATOR || kind == VALUE_UNSET;
}

// Steps 3 to 5 of a run: the result, the stack memory and the run's own locals.
void FinishRun(VMContext* context, RValue* result, uint8_t* sp, int32_t savedArgCount, bool releaseLocals)
{
    g_VMArgCount = savedArgCount;
    if (result && sp < context->frameBase && !context->errorExit && !(g_VMInterrupt & VM_INT_OVERFLOW)) {
        RValue top;
        std::memcpy(&top, sp, 16);
        // The top 16 bytes are a value only when the code left one there.
        if (IsKnownKind(top.kind)) {
            Value_Release(*result);
            *result = top;
        }
    }
    MemFree(context->stackMemory);
    context->stackMemory = nullptr;
    if (releaseLocals && context->localsKept == 0 && context->locals) {
        VM_ReleaseLocals(context->locals);
        context->locals = nullptr;
    }
}

} // namespace

void VM_Run(VMContext* context, RValue* result)
{
    uint8_t* sp = context->frameBase;
    const int32_t savedArgCount = g_VMArgCount;
    g_VMCurrentContext = context;
    const uint8_t* code = context->code;
    int32_t pc = context->pc;
    int32_t end = context->end;
    uint32_t word;
    const uint8_t* operand;

    static void* const kLabels[32] = {
        &&op_push, &&op_pushloc, &&op_pushglb, &&op_pushbltn, &&op_pushi, &&op_pop, &&op_dup, &&op_conv,
        &&op_mul, &&op_div, &&op_rem, &&op_mod, &&op_add, &&op_sub, &&op_and, &&op_or,
        &&op_xor, &&op_neg, &&op_not, &&op_shl, &&op_shr, &&op_set, &&op_b, &&op_bt,
        &&op_bf, &&op_call, &&op_pushenv, &&op_popenv, &&op_ret, &&op_exit, &&op_popz, &&op_popz,
    };
    // Dispatch on the whole opcode byte, so that the operand flag (bit 6) is known from the
    // entry: words without an operand are 4 bytes and need no length lookup. The pushes and
    // pop add their operand size on their own entry; other words with an operand add it and
    // dispatch once more.
#define VM_ROW_PLAIN(x) &&op_push, &&op_pushloc, &&op_pushglb, &&op_pushbltn, &&op_pushi, &&op_pop, &&op_dup, &&op_conv, \
        &&op_mul, &&op_div, &&op_rem, &&op_mod, &&op_add, &&op_sub, &&op_and, &&op_or, \
        &&op_xor, &&op_neg, &&op_not, &&op_shl, &&op_shr, &&op_set, &&op_b, &&op_bt, \
        &&op_bf, &&op_call, &&op_pushenv, &&op_popenv, &&op_ret, &&op_exit, &&op_popz, &&op_popz
#define VM_ROW_OPERAND(x) &&op_push_w, &&op_pushloc_w, &&op_pushglb_w, &&op_pushbltn_w, &&op_pushi_w, &&op_pop_w, \
        &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, \
        &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, \
        &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand, \
        &&op_operand, &&op_operand, &&op_operand, &&op_operand, &&op_operand
    static void* const kByteLabels[256] = {
        VM_ROW_PLAIN(0), VM_ROW_PLAIN(1), VM_ROW_OPERAND(2), VM_ROW_OPERAND(3),
        VM_ROW_PLAIN(4), VM_ROW_PLAIN(5), VM_ROW_OPERAND(6), VM_ROW_OPERAND(7),
    };
#undef VM_ROW_PLAIN
#undef VM_ROW_OPERAND

// Handlers that never move pc run with the loop's own pc; the others get the context's pc
// and hand it back.
#define VM_NEXT goto next
#define VM_INLINE(handler) sp = handler(word, sp, operand, context); VM_NEXT
#define VM_OUTLINE(handler) \
    context->pc = pc; \
    sp = handler(word, sp, operand, context); \
    pc = context->pc; code = context->code; end = context->end; \
    VM_NEXT

next:
    if (__builtin_expect(g_VMInterrupt != 0, 0)) {
        context->pc = pc;
        // A copy, so that sp itself never has its address taken and stays in a register.
        uint8_t* moved = sp;
        const bool goOn = HandleInterrupt(context, moved);
        sp = moved;
        if (!goOn) goto finish;
        pc = context->pc; code = context->code; end = context->end;
    }
    if (__builtin_expect(pc >= end, 0)) {
        if (context->callDepth <= 0) goto finish;
        context->pc = pc;
        sp = VM_ReturnFromScript(sp, context);
        pc = context->pc; code = context->code; end = context->end;
        VM_NEXT;
    }
    context->currentInstruction = pc;
    word = VM_Read<uint32_t>(code + pc);
    pc += 4;
    operand = code + pc;
    goto *kByteLabels[VM_OpByte(word)];

op_operand:
    pc += VM_OperandSize(VM_Type1(word));
    goto *kLabels[VM_Opcode(word)];

op_push_w: pc += VM_OperandSize(VM_Type1(word));
op_push: VM_INLINE(DoPush);
op_pushloc_w: pc += VM_OperandSize(VM_Type1(word));
op_pushloc: VM_INLINE(DoPushLocal);
op_pushglb_w: pc += VM_OperandSize(VM_Type1(word));
op_pushglb: VM_INLINE(DoPushGlobal);
op_pushbltn_w: pc += VM_OperandSize(VM_Type1(word));
op_pushbltn: if (uint8_t* quick = VM_PushArgumentQuick(sp, operand, context)) { sp = quick; VM_NEXT; } VM_INLINE(DoPushBuiltin);
op_pushi_w: pc += VM_OperandSize(VM_Type1(word));
op_pushi: VM_INLINE(DoPushI);
op_pop_w: pc += VM_OperandSize(VM_Type1(word));
op_pop: VM_INLINE(DoPop);
op_dup: VM_INLINE(DoDup);
op_conv: VM_INLINE(DoConv);
op_mul: VM_INLINE(DoMul);
op_div: VM_INLINE(DoDiv);
op_rem: VM_INLINE(DoRem);
op_mod: VM_INLINE(DoMod);
op_add: VM_INLINE(DoAdd);
op_sub: VM_INLINE(DoSub);
op_and: VM_INLINE(DoAnd);
op_or: VM_INLINE(DoOr);
op_xor: VM_INLINE(DoXor);
op_neg: VM_INLINE(DoNeg);
op_not: VM_INLINE(DoNot);
op_shl: VM_INLINE(DoShl);
op_shr: VM_INLINE(DoShr);
op_set:
    if (uint8_t* quick = VM_SetQuick(word, sp)) sp = quick;
    else sp = DoSet(word, sp, operand, context);
    // A comparison is nearly always followed by its conditional branch: take it here and
    // spare one dispatch. Anything unusual (an error, a break word, the end) goes the usual way.
    if (__builtin_expect(g_VMInterrupt == 0 && pc < end, 1)) {
        const uint32_t branch = VM_Read<uint32_t>(code + pc);
        const uint8_t op = VM_OpByte(branch);
        if (__builtin_expect(op == VMB_BF || op == VMB_BT, 1)) {
            context->currentInstruction = pc;
            VM_CountBranch();
            const bool taken = (VM_Read<int32_t>(sp) != 0) == (op == VMB_BT);
            sp += 4;
            pc += taken ? VM_BranchOffset(branch) * 4 : 4;
        }
    }
    VM_NEXT;
op_b:
    VM_CountBranch();
    pc += VM_BranchOffset(word) * 4 - 4;
    VM_NEXT;
op_bt:
    VM_CountBranch();
    if (VM_Read<int32_t>(sp) != 0) pc += VM_BranchOffset(word) * 4 - 4;
    sp += 4;
    VM_NEXT;
op_bf:
    VM_CountBranch();
    if (VM_Read<int32_t>(sp) == 0) pc += VM_BranchOffset(word) * 4 - 4;
    sp += 4;
    VM_NEXT;
op_call: if (uint8_t* entered = VM_CallQuick(word, sp, operand, context, pc)) { sp = entered; pc = context->pc; code = context->code; end = context->end; VM_NEXT; } VM_OUTLINE(DoCall);
op_pushenv: VM_OUTLINE(DoPushEnv);
op_popenv: VM_OUTLINE(DoPopEnv);
op_ret: if (uint8_t* back = VM_RetQuick(word, sp, context)) { sp = back; pc = context->pc; code = context->code; end = context->end; VM_NEXT; } VM_OUTLINE(DoRet);
op_exit: VM_OUTLINE(DoExit);
op_popz: VM_OUTLINE(DoPopNull);

#undef VM_NEXT
#undef VM_INLINE
#undef VM_OUTLINE

finish:
    context->pc = pc;
    FinishRun(context, result, sp, savedArgCount, true);
}

// The debugger's loop: the same instructions through the handler table, with the periodic
// debugger service, step requests and the stop-pending break.
void VM_RunDebug(VMContext* context, RValue* result, bool releaseLocals)
{
    uint8_t* sp = context->frameBase;
    const int32_t savedArgCount = g_VMArgCount;
    g_VMCurrentContext = context;
    for (;;) {
        if (g_VMInterrupt && !HandleInterrupt(context, sp)) break;
        if (context->pc >= context->end) {
            if (context->callDepth <= 0) break;
            sp = VM_ReturnFromScript(sp, context);
            continue;
        }
        const int32_t at = context->pc;
        uint32_t word = VM_Read<uint32_t>(context->code + at);
        if (g_VMDebuggerAttached) {
            if (++g_VMDebugInstructionCount > 20000) {
                g_VMDebugInstructionCount = 0;
                if (int64_t(Timing_GetMicros()) - g_DebugLastServiceMicros > 500000) Debug_ServiceFrame();
            }
            if (g_VMStep.mode >= 0 && context->sourceText) {
                const int32_t line = DebugInfo_GetLineNumber(DebugInfo_FindEntry(context->lineTable, at + 4),
                                                             context->sourceText, nullptr);
                const bool sameLine = line == g_VMStep.line && context->sourceText == g_VMStep.source;
                if (!sameLine) {
                    bool stop = false;
                    switch (g_VMStep.mode) {
                    case 0: stop = true; break;
                    case 1: stop = context->callDepth <= g_VMStep.callDepth; break;
                    case 2: stop = context->callDepth <= g_VMStep.callDepth && context->sourceText != g_VMStep.source; break;
                    }
                    if (stop) g_VMStopPending = true;
                }
            }
            if (g_VMStopPending) {
                word = VM_BREAK_DEBUGGER;
                g_VMStopPending = false;
                g_VMStep.mode = -1;
            }
        }
        context->currentInstruction = at;
        context->pc = at + VM_InstructionLength(word);
        sp = g_VMHandlers[VM_Opcode(word)](word, sp, context->code + at + 4, context);
        g_VMCurrentContext = context;
    }
    FinishRun(context, result, sp, savedArgCount, releaseLocals);
}

void VM_Execute(CCode* code, ZLObjectBase* self, ZLObjectBase* other, RValue* result,
                ZLObjectBase* locals, int argc, RValue* args, int flags, ZLObjectBase* argumentsObject)
{
    if (!code || !code->words || !code->words->words) return;
    if (g_VMNesting >= VM_NESTING_LIMIT || (g_VMInterrupt & VM_INT_OVERFLOW)) {
        VMContext probe{};
        probe.codeName = code->name;
        VM_StackOverflow(&probe);
        return;
    }
    if (g_CommandLine.trace) g_TraceConsole->Output("script = %s\n", code->name ? code->name : "");
    if (argc < 0) argc = 0;

    // The arguments end 16 bytes before the end of the memory, the base frame right below them.
    const int64_t needed = int64_t(argc) * 16 + 16 + int64_t(sizeof(VMCallFrame)) + 1024;
    int32_t stackSize = VM_STACK_CHUNK;
    while (stackSize < needed && stackSize <= VM_STACK_LIMIT) stackSize += VM_STACK_CHUNK;
    VMContext context{};
    context.stackMemory = static_cast<uint8_t*>(MemAlloc(size_t(stackSize), __FILE__, __LINE__, true));
    context.stackSize = stackSize;
    uint8_t* argStart = context.stackMemory + stackSize - 16 - argc * 16;
    if (argc > 0 && args) std::memcpy(argStart, args, size_t(argc) * 16);
    auto* base = reinterpret_cast<VMCallFrame*>(argStart - sizeof(VMCallFrame));
    std::memset(base, 0, sizeof(VMCallFrame));
    base->savedFrameBase = -1;

    const int32_t savedArgCount = g_VMArgCount;
    RValue* const savedArgs = g_VMArgs;
    g_VMArgCount = argc;
    g_VMArgs = reinterpret_cast<RValue*>(argStart);

    context.self = self;
    context.other = other;
    context.codeHolder = code->words;
    context.code = reinterpret_cast<const uint8_t*>(code->words->words);
    context.end = code->words->size;
    context.lineTable = code->lineData;
    context.sourceText = code->sourceText;
    context.codeName = code->name;
    context.pc = code->codeOffset;
    context.frameBase = reinterpret_cast<uint8_t*>(base);

    VMContext* const previous = g_VMCurrentContext;
    if (previous) previous->next = &context;
    context.previous = previous;
    g_VMCurrentContext = &context;
    ++g_VMNesting;

    if (locals) {
        context.locals = locals;
        context.localsKept = 1;
    } else {
        context.locals = VM_NewLocals(code->localsCount > g_VMLocalSlotCount ? code->localsCount : g_VMLocalSlotCount);
        context.localsKept = 0;
    }
    if (g_ObjectModelOn && context.locals && context.locals->slotCount > 0) {
        Value_Release(context.locals->slots[0]);
        context.locals->slots[0].obj = argumentsObject;
        context.locals->slots[0].flags = 5;
        context.locals->slots[0].kind = VALUE_OBJECT;
    }
    ZLObjectBase* const savedScope = g_VMGlobalScope;
    if ((flags & 1) && self) {
        self->outerScope = g_VMGlobalScope;
        g_VMGlobalScope = self;
    }

    if (g_VMDebuggerAttached) VM_RunDebug(&context, result, false);
    else VM_Run(&context, result);

    if (previous) previous->next = nullptr;
    g_VMCurrentContext = previous;
    g_VMArgCount = savedArgCount;
    g_VMArgs = savedArgs;
    g_VMGlobalScope = savedScope;
    if (context.localsKept == 0 && context.locals) VM_ReleaseLocals(context.locals);
    if (context.stackMemory) MemFree(context.stackMemory);

    if (--g_VMNesting == 0) {
        // Back at the outermost run: an overflow has been unwound, and an exception that no
        // run caught ends here.
        g_VMInterrupt = 0;
        if (g_VMException.pending) {
            g_VMException.pending = false;
            Value_Release(g_VMException.thrown);
        }
    }
}

void VM_Init()
{
    g_VMDebugInstructionCount = 0;
    g_VMBranchCount = 0;
    VM_ClearBreakpoints();
    WithTargetList_Create();
}

void VM_Shutdown() { WithTargetList_Destroy(); }

char* String_Dup(const char* text)
{
    if (!text) return nullptr;
    const size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(MemAlloc(n, __FILE__, __LINE__, false));
    std::memcpy(copy, text, n);
    return copy;
}

char* String_DupWithLength(const char* text, int32_t* outLength)
{
    if (outLength) *outLength = text ? int32_t(strlen(text)) : 0;
    return String_Dup(text);
}

char* String_Concat(const char* a, const char* b)
{
    if (!a) return String_Dup(b);
    if (!b) return String_Dup(a);
    const size_t la = strlen(a), lb = strlen(b);
    auto* joined = static_cast<char*>(MemAlloc(la + lb + 1, __FILE__, __LINE__, false));
    std::memcpy(joined, a, la);
    std::memcpy(joined + la, b, lb + 1);
    return joined;
}
