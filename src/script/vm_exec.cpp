// The run entry and the two run loops: VM_Run (no debugger work at all) and VM_RunDebug.
#include "script/vm.h"
#include <cmath>
#include <cstdlib>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include "core/array.h"
#include "core/code.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/timing.h"
#include "core/variable_list.h"
#include "platform/message_box.h"
#include "script/debug_info.h"
#include "script/errors.h"
#include "script/js_exception.h"
#include "script/vm_arguments.h"
#include "script/vm_arith.h"
#include "script/vm_compare.h"
#include "script/vm_calls.h"
#include "script/vm_flow.h"
#include "script/vm_gc.h"
#include "script/vm_load_check.h"
#include "script/vm_unwind.h"
#include "script/vm_with.h"
#include "script/vm_shadow.h"
#include "script/vm_stack.h"
#include "world/command_line.h"
#include "world/script_object.h"

VMContext* g_VMCurrentContext = nullptr;
int32_t g_VMArgCount = 0;
RValue* g_VMArgs = nullptr;
CallStackFrame* g_CallStack = nullptr;
uint32_t g_VMBranchCount = 0;
int32_t g_VMPumpsLeft = -1;
int32_t g_VMDebugInstructionCount = 0;
bool g_VMDebuggerAttached = false;
int32_t g_VMLocalSlotCount = 0;
ZLObjectBase* g_VMGlobalScope = nullptr;
VMStepRequest g_VMStep = {-1, nullptr, 0, 0, nullptr};
bool g_VMStopPending = false;
int64_t g_DebugLastServiceMicros = 0;
VMPendingException g_VMException = {};
uint8_t g_VMInterrupt = 0;
int32_t g_VMNesting = 0;

void VM_PumpMessages(VMContext* context)
{
    PumpMessages();
    if (__builtin_expect(g_VMPumpsLeft >= 0, 0) && g_VMPumpsLeft-- == 0)
        Error_VM(context, "the code ran too long: a loop that does not end?");
}

namespace {
void DefaultStackOverflowReport(const char* codeName)
{
    if (g_CommandLine.headless || !Platform_MessageBox("Stack overflow...", codeName ? codeName : "", MessageBoxKind::Error))
        g_MessageConsole->Output("Stack overflow... %s\n", codeName ? codeName : "");
}
} // namespace
void (*g_VMStackOverflowReport)(const char* codeName) = DefaultStackOverflowReport;

const char* VM_CodeName(const VMContext* context) { return context->running ? context->running->name : context->codeName; }
VMBuffer* VM_LineTable(const VMContext* context) { return context->running ? context->running->lineData : context->lineTable; }
const char* VM_SourceText(const VMContext* context)
{
    return context->running ? context->running->sourceText : context->sourceText;
}

int32_t VM_StepLine(const VMContext* context, int32_t at)
{
    const DebugLineEntry* entry = DebugInfo_FindEntry(VM_LineTable(context), at + 4);
    // Code without line information steps one instruction at a time.
    if (!entry) return -2 - at;
    return DebugInfo_GetLineNumber(entry, VM_SourceText(context), nullptr);
}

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
    if (!(g_VMInterrupt & VM_INT_OVERFLOW)) g_VMStackOverflowReport(context ? VM_CodeName(context) : nullptr);
    g_VMInterrupt |= VM_INT_OVERFLOW;
}

namespace {
// Stack memory of finished runs, kept for the next run: a run from engine code or a library
// callback (a sort comparator, a setter) then costs no allocation and no clearing. Only
// first-size blocks are kept. A reused block is not cleared: a run reads only what it pushed
// (the load check proves every handler's pops), and its base frame and arguments are written
// before the first instruction.
constexpr int kKeptStacks = 16;
uint8_t* s_keptStacks[kKeptStacks];
int s_keptStackCount = 0;

uint8_t* TakeStack(int32_t size)
{
    uint8_t* const block = size == VM_STACK_CHUNK && s_keptStackCount > 0
                               ? s_keptStacks[--s_keptStackCount]
                               : static_cast<uint8_t*>(MemAlloc(size_t(size), __FILE__, __LINE__, true));
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzzing runs compare two runs of the same code: each block taken holds another byte, so
    // that a handler reading stack memory nothing wrote shows as a difference between them.
    static uint8_t fill = 0;
    if (block) std::memset(block, ++fill, size_t(size));
#endif
    return block;
}

void GiveStack(uint8_t* block, int32_t size)
{
    if (!block) return;
    if (size == VM_STACK_CHUNK && s_keptStackCount < kKeptStacks) s_keptStacks[s_keptStackCount++] = block;
    else MemFree(block);
}

// After the stack memory of `size` bytes at `old` was copied `delta` bytes away: the frames
// from `at` (already moved) down to the base frame take the new addresses of the frames and
// arguments they keep. A kept address outside the old memory is left alone and ends the walk.
void VM_MoveFrames(uint8_t* at, const uint8_t* old, int32_t size, ptrdiff_t delta)
{
    const auto inOld = [&](const void* p) {
        return static_cast<const uint8_t*>(p) >= old && static_cast<const uint8_t*>(p) < old + size;
    };
    // Only whole frames inside the memory (a context made by a tool may have none).
    while (at >= old + delta && at + sizeof(VMCallFrame) <= old + delta + size) {
        auto* frame = reinterpret_cast<VMCallFrame*>(at);
        if (inOld(frame->savedArgs)) frame->savedArgs = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(frame->savedArgs) + delta);
        if (!inOld(frame->savedFrameBase)) break;
        frame->savedFrameBase += delta;
        at = frame->savedFrameBase;
    }
}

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
    if (context->frameBase >= old && context->frameBase < old + context->stackSize)
        VM_MoveFrames(context->frameBase + delta, old, context->stackSize, delta);
    if (context->instructionTop >= old && context->instructionTop <= old + context->stackSize) context->instructionTop += delta;
    GiveStack(old, context->stackSize);
    context->stackMemory = block;
    context->stackSize = int32_t(size);
    context->frameBase += delta;
    return sp + delta;
}
} // namespace

void VM_CompleteFrames(uint8_t* frameBase, const VMContext* context)
{
    for (uint8_t* at = frameBase; at;) {
        auto* frame = reinterpret_cast<VMCallFrame*>(at);
        if (frame->partial != VM_FRAME_PARTIAL) break;
        frame->partial = 0;
        frame->savedSelf = context->self;
        frame->savedOther = context->other;
        frame->savedCode = reinterpret_cast<const uint8_t*>(frame->savedCodeHolder->words);
        frame->savedEnd = frame->savedCodeHolder->size;
        frame->savedArgs = reinterpret_cast<RValue*>(frame->savedFrameBase + sizeof(VMCallFrame));
        frame->savedArgCount = reinterpret_cast<const VMCallFrame*>(frame->savedFrameBase)->argCount;
        frame->argumentsObject = nullptr;
        frame->tryHandlers = nullptr;
        at = frame->savedFrameBase;
    }
}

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

// A run that ends early: every script frame gives back what it had pushed and ends, then the
// base frame gives back its own. `top` and `stop`: how the innermost frame stopped.
void EndFrames(VMContext* context, uint8_t*& sp, const uint8_t* top, VMFrameStop stop)
{
    if (context->callDepth > 0) sp = VM_EndFramesAbove(context, nullptr, top, stop);
    VM_ReleaseFrameStack(context, top, stop, false);
}

// After an interrupt: true when the loop goes on (at context->pc), false when the run ends.
bool HandleInterrupt(VMContext* context, uint8_t*& sp)
{
    VMFrameStop stop;
    const uint8_t* const top = VM_TakeInstructionTop(context, stop);
    if (g_VMInterrupt & (VM_INT_OVERFLOW | VM_INT_ERROR)) {
        // The calls an overflow or an error ended give back their locals, arguments and try
        // records as their returns would have, and what each frame had pushed for later.
        context->callDepth += context->endedCalls;
        context->endedCalls = 0;
        EndFrames(context, sp, top, stop);
        if (g_VMInterrupt & VM_INT_OVERFLOW) return false;
        g_VMInterrupt &= uint8_t(~VM_INT_ERROR);
        context->errorExit = true;
        return false;
    }
    if (!g_VMException.pending) {
        g_VMInterrupt &= uint8_t(~VM_INT_EXCEPTION);
        return true;
    }
    if (g_VMException.catchContext == context) {
        sp = JS_ResumeAtHandler(context, top);
        g_VMInterrupt &= uint8_t(~VM_INT_EXCEPTION);
        return true;
    }
    // Not ours to catch: every script frame of the run ends as if its code had ended.
    EndFrames(context, sp, top, stop);
    context->errorExit = true;
    return false;
}

// The try records of every frame still on the stack (the base frame's, and those of frames an
// error left behind).
void FreeFrameTryRecords(VMContext* context)
{
    if (!context->stackMemory || !context->frameBase) return;
    uint8_t* const top = context->stackMemory + context->stackSize;
    for (uint8_t* at = context->frameBase; at && at >= context->stackMemory && at + sizeof(VMCallFrame) <= top;) {
        auto* frame = reinterpret_cast<VMCallFrame*>(at);
        if (frame->tryHandlers) JS_FreeTryRecords(frame->tryHandlers);
        at = frame->savedFrameBase;
    }
}

bool IsKnownKind(uint32_t kind)
{
    kind &= KIND_MASK;
    return kind <= VALUE_ITERATOR || kind == VALUE_UNSET;
}

} // namespace

bool VM_RunTakesTop(const VMContext* context, const uint8_t* sp)
{
    if (sp >= context->frameBase) return false;
    RValue top;
    std::memcpy(&top, sp, 16);
    // The top 16 bytes are a value only when the code left one there: after `ret`, or in code
    // that the load check saw end only with a value on top (or nothing) everywhere.
    return IsKnownKind(top.kind) && (context->returned || VM_CodeEndsWithValue(context->code));
}

namespace {

// Steps 3 to 5 of a run: the result, the stack memory and the run's own locals.
void FinishRun(VMContext* context, RValue* result, uint8_t* sp, int32_t savedArgCount, bool releaseLocals)
{
    g_VMArgCount = savedArgCount;
    if (result && !context->errorExit && !(g_VMInterrupt & VM_INT_OVERFLOW) && VM_RunTakesTop(context, sp)) {
        Value_Release(*result);
        std::memcpy(result, sp, 16);
    }
    // The run holds its own references to its arguments (VM_Execute copies them counted) and
    // drops them with the stack: it ends in its own frame (an overflow or an error gives back
    // the calls' frames first).
    if (context->callDepth <= 0 && savedArgCount > 0 && g_VMArgs) VM_ReleaseDropped(g_VMArgs, savedArgCount);
    FreeFrameTryRecords(context);
    GiveStack(context->stackMemory, context->stackSize);
    context->stackMemory = nullptr;
    if (releaseLocals && context->localsKept == 0 && context->locals) {
        VM_ReleaseLocals(context->locals);
        context->locals = nullptr;
    }
}

} // namespace

namespace {

// --- helpers of the sequences (vm_shadow.h) ---

// Argument n of the running call, or null when it has fewer: the fast loop reads the arguments
// after the frame (g_VMArgs and g_VMArgCount catch up before out-of-line work).
[[gnu::always_inline]] inline RValue* VM_FrameArgument(uint8_t* frameBase, uint32_t n)
{
    return n < uint32_t(reinterpret_cast<const VMCallFrame*>(frameBase)->argCount)
               ? reinterpret_cast<RValue*>(frameBase + (uint64_t(n) << 4) + sizeof(VMCallFrame))
               : nullptr;
}
[[gnu::always_inline]] inline const RValue* VM_RealArgument(uint8_t* frameBase, uint32_t n)
{
    const RValue* const v = VM_FrameArgument(frameBase, n);
    return v && (v->kind & KIND_MASK) == VALUE_REAL ? v : nullptr;
}

RValue* FusedSlot(uint8_t scope, int32_t index, ZLObjectBase* locals, ZLObjectBase* self)
{
    ZLObjectBase* object = scope == VMF_LOCAL ? locals : scope == VMF_SELF ? self : scope == VMF_GLOBAL ? g_GlobalObject
                                                                                                      : (locals ? locals : self);
    if (!object || uint32_t(index) >= uint32_t(object->slotCount)) return nullptr;
    return &object->slots[index];
}

// The real number of a sequence's value or double source and the flags word its copy carries;
// false when it is anything else.
[[gnu::always_inline]] inline bool FusedReal(const VMFused& f, const uint8_t* sp, ZLObjectBase* locals,
                                             const VMContext* context, double& out, uint32_t& flags)
{
    switch (f.source) {
    case VMF_STACK_VALUE: {
        const uint8_t* p = sp + f.src;
        if ((VM_Read<uint32_t>(p + 12) & KIND_MASK) != VALUE_REAL) return false;
        out = VM_Read<double>(p);
        flags = VM_Read<uint32_t>(p + 8);
        return true;
    }
    case VMF_STACK_DOUBLE:
        out = VM_Read<double>(sp + f.src);
        flags = 0;
        return true;
    default: {
        const RValue* v = f.source == VMF_ARGUMENT ? VM_FrameArgument(context->frameBase, uint32_t(f.src))
                                                   : FusedSlot(f.source, f.src, locals, context->self);
        if (!v || (v->kind & KIND_MASK) != VALUE_REAL) return false;
        out = v->real;
        flags = v->flags;
        return true;
    }
    }
}

inline RValue RealWithFlags(double d, uint32_t flags)
{
    RValue v;
    v.real = d;
    v.flags = flags;
    v.kind = VALUE_REAL;
    return v;
}

// A double truncated toward zero as a 64-bit integer, or a value of 2^63 and above (read as
// unsigned) for NaN and anything outside int64: so one unsigned test takes a range from 0.
[[gnu::always_inline]] inline uint64_t TruncatedOrHuge(double d)
{
#if defined(__x86_64__)
    return uint64_t(_mm_cvttsd_si64(_mm_set_sd(d)));   // the machine gives INT64_MIN for those
#else
    return d > -9223372036854775808.0 && d < 9223372036854775808.0 ? uint64_t(int64_t(d)) : uint64_t(INT64_MIN);
#endif
}

// A local counter read as an element index without its conversion: a real that truncates to
// 0 .. 2^31 - 1 (what conv.v.i then gives too).
[[gnu::always_inline]] inline bool CounterIndex(const RValue& counter, uint32_t& index)
{
    const uint64_t t = TruncatedOrHuge(counter.real);
    if ((counter.kind & KIND_MASK) != VALUE_REAL || t > uint64_t(INT32_MAX)) return false;
    index = uint32_t(t);
    return true;
}

constexpr uint64_t kGridRows = uint64_t(INT32_MAX - (ARRAY_ROW_STRIDE - 1)) / ARRAY_ROW_STRIDE + 1;
static_assert((kGridRows - 1) * ARRAY_ROW_STRIDE + (ARRAY_ROW_STRIDE - 1) <= uint64_t(INT32_MAX));

template <typename T> [[gnu::always_inline]] inline T FusedArith(uint8_t op, T a, T b)
{
    return op == VMA_ADD ? T(a + b) : op == VMA_SUB ? T(a - b) : T(a * b);
}

// The plain loop over the instruction words: the debug loop's body, and where the fast loop
// continues when it cannot go on itself (armed breakpoints, a code block without a side table).
uint8_t* RunWords(VMContext* context, uint8_t* sp)
{
    for (;;) {
        if ((g_VMInterrupt & uint8_t(~VM_INT_BREAKPOINTS)) && !HandleInterrupt(context, sp)) break;
        // A branch before the start ends the code as one past the end does (the load check
        // refuses both in game code; code made by tools may have them).
        if (context->pc >= context->end || context->pc < 0) {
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
            if (g_VMStep.mode >= 0 && VM_SourceText(context)) {
                const int32_t line = VM_StepLine(context, at);
                const bool sameCode = context->code == g_VMStep.code;
                const bool sameLine = line == g_VMStep.line && sameCode;
                if (!sameLine) {
                    bool stop = false;
                    switch (g_VMStep.mode) {
                    case 0: stop = true; break;
                    case 1: stop = context->callDepth <= g_VMStep.callDepth; break;
                    case 2: stop = context->callDepth < g_VMStep.callDepth || (context->callDepth <= g_VMStep.callDepth && !sameCode); break;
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
        context->instructionTop = sp;
        context->pc = at + VM_InstructionLength(word);
        sp = g_VMHandlers[VM_Opcode(word)](word, sp, context->code + at + 4, context);
        g_VMCurrentContext = context;
    }
    return sp;
}

} // namespace

// The fast loop. It runs the side table of each code block (vm_shadow.h) with direct jumps
// between handlers, keeps pc, sp, the locals, the stack bounds and the running code block in its
// own variables, and goes back to the context only around out-of-line work: there it writes the
// code block and locals back when an inline script call or return changed them (VM_FLUSH),
// records the instruction (for error positions) and pc, and afterwards takes everything back
// and looks at g_VMInterrupt. The calls and returns it makes itself keep the context's frame,
// code object, depth and locals-kept current (and self and other, which inline handlers read
// from there), and write only the part of the call's frame their own return reads. Inline fast
// paths raise nothing, so the interrupt is also looked at after every taken branch, which bounds
// any loop. Compiled without cross-jumping and global CSE, which would merge the handlers'
// dispatch jumps into a few shared ones that predict worse (clang has no such options).
#if defined(__clang__)
#define VM_RUN_OPTIONS
#else
#define VM_RUN_OPTIONS __attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
VM_RUN_OPTIONS void VM_Run(VMContext* context, RValue* result)
{
    static const void* const kLabels[VMX_COUNT] = {
#define VM_SHADOW_LABEL(name) &&op_##name,
        VM_SHADOW_OPS(VM_SHADOW_LABEL)
#undef VM_SHADOW_LABEL
    };
    uint8_t* sp = context->frameBase;
    const int32_t savedArgCount = g_VMArgCount;
    g_VMCurrentContext = context;
    VMBuffer* holder = nullptr;
    const uint8_t* code = nullptr;
    const uint8_t* table = nullptr;   // the side table, addressed by pc * 8
    intptr_t pc = 0, end = 0;
    ZLObjectBase* locals = nullptr;
    RValue* localSlots = nullptr;     // locals->slots, and their count (0 without locals)
    uint32_t localCount = 0;
    uint8_t* stackFloor = nullptr;    // where the growth margin begins (the loop's pushes rely on the
                                      // block's stack room, made in resync and at a call)
    uint8_t* stackEnd = nullptr;
    int64_t aux = 0;                  // the entry's decoded operand
    CCode* callee = nullptr;          // the script a call runs
    // An inline call or return changed the running code block and locals since the context had
    // them last (VM_FLUSH). In memory (volatile): it is read at calls, returns and out-of-line
    // work only, and must not take a register the handlers work in.
    volatile bool stale = false;

#define VM_TAKE_LOCALS() \
    do { \
        locals = context->locals; \
        localSlots = locals ? locals->slots : nullptr; \
        localCount = locals ? uint32_t(locals->slotCount) : 0; \
    } while (0)
#define VM_ENTRY (*reinterpret_cast<const VMShadowEntry*>(table + pc * 8))
#define VM_DISPATCH() \
    do { \
        aux = *reinterpret_cast<const int64_t*>(table + 8 + pc * 8); \
        goto **reinterpret_cast<const void* const*>(table + pc * 8); \
    } while (0)
#define VM_WORD() VM_Read<uint32_t>(code + pc)
// The running call written back into the context before anything outside the loop may look at
// it (every handler, built-in and error report reads the context).
#define VM_FLUSH() \
    do { \
        if (__builtin_expect(stale, 0)) { \
            VM_CompleteFrames(context->frameBase, context); \
            g_VMArgs = reinterpret_cast<RValue*>(context->frameBase + sizeof(VMCallFrame)); \
            g_VMArgCount = reinterpret_cast<const VMCallFrame*>(context->frameBase)->argCount; \
            context->locals = locals; \
            context->code = code; \
            context->codeHolder = holder; \
            context->end = int32_t(end); \
            stale = false; \
        } \
    } while (0)
// Out-of-line work through a handler that may move pc, switch code or grow the stack.
#define VM_OUTLINE(handler) \
    do { \
        const uint32_t word_ = VM_WORD(); \
        VM_FLUSH(); \
        context->currentInstruction = int32_t(pc); \
        context->instructionTop = sp; \
        context->pc = int32_t(pc + VM_InstructionLength(word_)); \
        sp = handler(word_, sp, code + pc + 4, context); \
        goto resync; \
    } while (0)
// An inline handler of a one-word instruction whose uncommon paths may raise an error or an
// exception, but never move pc, switch code or grow the stack.
#define VM_GUARDED(handler) \
    do { \
        VM_FLUSH(); \
        context->currentInstruction = int32_t(pc); \
        context->instructionTop = sp; \
        sp = handler(VM_WORD(), sp, code + pc + 4, context); \
        pc += 4; \
        if (__builtin_expect(g_VMInterrupt != 0, 0)) goto check; \
        context->instructionTop = nullptr; \
        VM_DISPATCH(); \
    } while (0)
#define VM_NEXT(length) do { pc += (length); VM_DISPATCH(); } while (0)
// A taken branch: pumps the window every 4,096th time and looks at the interrupt.
#define VM_JUMP(target) \
    do { \
        pc = (target); \
        if (__builtin_expect(uintptr_t(pc) > uintptr_t(end), 0)) goto check; \
        if (__builtin_expect((++g_VMBranchCount & 4095u) == 0, 0)) goto pump_messages; \
        if (__builtin_expect(g_VMInterrupt != 0, 0)) goto check; \
        VM_DISPATCH(); \
    } while (0)

// A sequence's descriptor (vm_shadow.h), and its first instruction run alone.
#define VM_SEQUENCE() const VMFused& f = *reinterpret_cast<const VMFused*>(aux)
#define VM_HEAD() do { aux = f.headAux; goto *f.head; } while (0)

    goto resync;
pump_messages:
    // The window's messages may lead anywhere (a debugger that attaches looks at the run).
    VM_FLUSH();
    VM_PumpMessages(context);
check:
    VM_FLUSH();
    context->pc = int32_t(pc);
resync:
    // Everything the loop keeps in its own variables, taken back from the context.
    if (__builtin_expect(g_VMInterrupt != 0, 0)) {
        if (g_VMInterrupt & VM_INT_BREAKPOINTS) goto words;
        uint8_t* moved = sp;   // a copy, so that sp never has its address taken
        const bool goOn = HandleInterrupt(context, moved);
        sp = moved;
        if (!goOn) {
            pc = context->pc;
            goto finish;
        }
    }
    context->instructionTop = nullptr;
    pc = context->pc;
    if (context->codeHolder != holder || context->code != code) {
        holder = context->codeHolder;
        code = context->code;
        const VMShadowEntry* shadow = nullptr;
        if (holder && reinterpret_cast<const uint8_t*>(holder->words) == code && holder->size == context->end)
            shadow = VM_ShadowOf(holder, kLabels);
        if (!shadow) goto words;
        table = reinterpret_cast<const uint8_t*>(shadow);
    }
    end = context->end;
    VM_TAKE_LOCALS();
    // The block's stack room below sp (vm_shadow.h): the pushes that follow test nothing.
    if (const int64_t room = VM_ShadowStackRoom(table, end); __builtin_expect(sp - room < context->stackMemory + 1024, 0)) {
        uint8_t* const grown = VM_EnsureStack(sp, room, context);
        if (!grown) goto resync;   // overflow: the interrupt ends the run
        sp = grown;
    }
    stackFloor = context->stackMemory + 1024;
    stackEnd = context->stackMemory + context->stackSize;
    stale = false;
    if (pc & 3) goto words;
    // Past the end (or before the start) is the end of the code, as in the word loop.
    if (uintptr_t(pc) > uintptr_t(end)) pc = end;
    VM_DISPATCH();

op_END:
    if (context->callDepth <= 0) goto finish;
    VM_FLUSH();
    context->pc = int32_t(pc);
    sp = VM_ReturnFromScript(sp, context);
    goto resync;

op_SLOW: VM_OUTLINE(g_VMHandlers[VM_Opcode(word_)]);
// An instruction start whose stack depth was not proven, or a word inside an instruction.
op_WORDS:
    VM_FLUSH();
    context->pc = int32_t(pc);
    goto words;
// Script calls and returns made inline raise nothing. A call writes the part of the frame its
// own return reads (a partial frame, vm.h), with the caller's side table, keeps the context's
// frame, code object, depth and locals-kept current and switches the loop's code block and
// locals to the callee; a return takes them back from the frame. The rest of the context, and of
// the frames, catches up at the next out-of-line work (VM_FLUSH).
// Leaves the running script call: its locals and arguments go, the caller's call comes back
// from the frame, and sp is the 16-byte slot for the result (it ends where the arguments ended).
#define VM_LEAVE() \
    do { \
        uint8_t* const base_ = context->frameBase; \
        auto* const frame_ = reinterpret_cast<VMCallFrame*>(base_); \
        /* partial: nothing ran out of line during the call (see VMCallFrame) */ \
        const bool partial_ = frame_->partial == VM_FRAME_PARTIAL; \
        --context->callDepth; \
        stale = true; \
        Profiler_EndScope(); \
        /* (a partial frame's call was given no locals: it took its own) */ \
        if (__builtin_expect(partial_, 1)) { \
            if (locals) VM_DropPlainLocals(locals); \
            holder = frame_->savedCodeHolder; \
            code = reinterpret_cast<const uint8_t*>(holder->words); \
            end = holder->size; \
        } else { \
            if (locals && context->localsKept <= 0) VM_DropLocalsQuick(locals); \
            if (__builtin_expect(frame_->tryHandlers != nullptr, 0)) VM_FreeTryRecords(frame_->tryHandlers); \
            std::memcpy(&context->self, &frame_->savedSelf, 2 * sizeof(ZLObjectBase*)); \
            holder = frame_->savedCodeHolder; \
            code = frame_->savedCode; \
            end = frame_->savedEnd; \
        } \
        uint8_t* const args_ = base_ + sizeof(VMCallFrame); \
        const int32_t argc_ = frame_->argCount; \
        VM_ReleaseDropped(reinterpret_cast<RValue*>(args_), argc_); \
        sp = args_ + int64_t(argc_) * 16 - 16; \
        context->localsKept = frame_->savedLocalsKept; \
        locals = frame_->savedLocals; \
        context->running = frame_->savedRunning; \
        pc = frame_->savedPc; \
        context->frameBase = frame_->savedFrameBase; \
        table = static_cast<const uint8_t*>(frame_->savedTable); \
        localSlots = locals ? locals->slots : nullptr; \
        localCount = locals ? uint32_t(locals->slotCount) : 0; \
    } while (0)
// After the result is in its slot: the caller's block goes on. A frame written out of line
// (DoCall, a function value's call) has no side table: resync finds the caller's block.
#define VM_RESUME() \
    do { \
        if (__builtin_expect(table != nullptr, 1)) VM_DISPATCH(); \
        VM_FLUSH(); \
        context->pc = int32_t(pc); \
        holder = nullptr; \
        goto resync; \
    } while (0)
// A built-in: called from here; the loop goes on without taking everything back when the call
// left the run as it was (same code, pc, locals and stack memory, nothing raised).
#define VM_CALL_BUILTIN(ENTRY, id, word) \
    do { \
        const BuiltinFunction* const entry_ = (ENTRY); \
        if (!entry_ || !entry_->function) VM_OUTLINE(DoCall); \
        const intptr_t next_ = pc + 8; \
        uint8_t* const memory_ = context->stackMemory; \
        VM_FLUSH(); \
        context->currentInstruction = int32_t(pc); \
        context->instructionTop = sp; \
        context->pc = int32_t(next_); \
        sp = VM_CallBuiltin(entry_, (id), VM_Imm16(word), sp, context); \
        if (__builtin_expect(g_VMInterrupt != 0 || g_VMException.pending || context->pc != next_ || \
                                 context->codeHolder != holder || context->code != code || \
                                 context->stackMemory != memory_ || sp < stackFloor, 0)) \
            goto resync; \
        context->instructionTop = nullptr; \
        pc = next_; \
        VM_TAKE_LOCALS(); \
        VM_DISPATCH(); \
    } while (0)
// call.i of a built-in (an id below the scripts', in aux): the built-in's call alone, with no
// look for a script. A one-argument built-in that has a real form (sqrt, floor, sin, ...) called
// on a finite real gets its value from it, which leaves what the call leaves: the real (flags
// 0) in the argument's place, the current built-in set, nothing else (outside the profiler,
// which counts calls).
op_CALLB: {
    const BuiltinFunction* const entry = Function_Entry(int32_t(aux));
    if (entry && entry->real1 && VM_Imm16(VM_WORD()) == 1 && __builtin_expect(!g_ProfilerActive, 1)) {
        const double x = VM_Read<double>(sp);
        double r;
        if (VM_Read<uint32_t>(sp + 12) == VALUE_REAL && std::isfinite(x) && entry->real1(x, r)) {
            g_CurrentBuiltin = entry;
            VM_Write<double>(sp, r);
            VM_Write<uint32_t>(sp + 8, 0);
            VM_NEXT(8);
        }
    }
    VM_CALL_BUILTIN(entry, int32_t(aux), VM_WORD());
}
op_CALL: {
    const uint32_t word = VM_WORD();
    // The call's own entry (not a sequence's that starts with the call) remembers the script
    // code it reached last: its operand holds the code, its branch field the epoch seen then.
    // (A sequence that starts with the call comes here with its first instruction's operand, not
    // its entry's.)
    // A remembered callee was ready for the inline switch when the site remembered it, and the
    // epoch standing says it is the same code still.
    {
        const VMShadowEntry& site = VM_ENTRY;
        if (uint32_t(site.jump) == g_ScriptCodeEpoch && __builtin_expect(site.aux == aux, 1) &&
            __builtin_expect(!g_CommandLine.trace, 1)) {
            callee = reinterpret_cast<CCode*>(aux);
            goto call_script;
        }
    }
    callee = VM_CallQuickTarget(word, code + pc + 4, reinterpret_cast<const CCode*>(aux));
    if (!callee) {
        const int32_t id = VM_Type1(word) == VMT_INT32 ? VM_Read<int32_t>(code + pc + 4) : -1;
        VM_CALL_BUILTIN(id >= 0 && id < SCRIPT_ID_BASE ? Function_Entry(id) : nullptr, id, word);
    }
    // Ready: the callee's block has its table (made on its first run) and the callee starts at
    // a word inside it. A script that is not (its first call, most often) is called out of line,
    // which makes the frame whole, and resync makes the table and the room (or runs words).
    if (!VM_CalleeReady(callee)) VM_OUTLINE(DoCall);
    if (VM_ENTRY.aux == aux) {
        auto& site = const_cast<VMShadowEntry&>(VM_ENTRY);
        VM_CallSiteRemember(callee, site.aux, site.jump);
    }
call_script:
    // The frame right before the arguments, partial (see VMCallFrame), with the caller's table.
    auto* const frame = reinterpret_cast<VMCallFrame*>(sp - sizeof(VMCallFrame));
    frame->savedLocalsKept = context->localsKept;
    frame->partial = VM_FRAME_PARTIAL;
    frame->savedLocals = locals;
    frame->savedCodeHolder = holder;
    frame->savedRunning = context->running;
    frame->savedPc = int32_t(pc + 8);
    frame->argCount = VM_Imm16(word);
    frame->savedFrameBase = context->frameBase;
    frame->savedTable = table;
    sp = reinterpret_cast<uint8_t*>(frame);
    context->frameBase = sp;
    context->running = callee;
    ++context->callDepth;
    stale = true;
    locals = VM_CallLocals(callee);
    context->localsKept = 0;
    localSlots = locals ? locals->slots : nullptr;
    localCount = locals ? uint32_t(locals->slotCount) : 0;
    Profiler_BeginScope(PROFILE_CODE, callee->index);
    holder = callee->words;
    code = reinterpret_cast<const uint8_t*>(holder->words);
    end = holder->size;
    pc = callee->codeOffset;
    // The callee's block needs only the room below the frame, which the stack mostly has.
    if (__builtin_expect(sp - VM_ShadowStackRoom(holder->shadow, end) >= stackFloor, 1)) {
        table = static_cast<const uint8_t*>(holder->shadow);
        VM_DISPATCH();
    }
    // Else resync makes the room.
    VM_FLUSH();
    context->pc = int32_t(pc);
    holder = nullptr;
    if (sp < stackFloor) sp = VM_GrowStack(sp, context);
    goto resync;
}
// ret.v
op_RETV: {
    if (__builtin_expect(context->callDepth <= 0, 0)) VM_OUTLINE(DoRet);
    // The leave writes nothing below the frame, so the value is moved once it is over. It is
    // read as it was most likely written (payload, flags, kind), so that each load is served from
    // its store.
    const uint8_t* const top = sp;
    VM_LEAVE();
    VM_Write<uint64_t>(sp, VM_Read<uint64_t>(top));
    VM_Write<uint32_t>(sp + 8, VM_Read<uint32_t>(top + 8));
    VM_Write<uint32_t>(sp + 12, VM_Read<uint32_t>(top + 12));
    VM_RESUME();
}
// ret of a typed item; `ret.e` (undefined) and the end of the run go to the whole handler.
op_RET: {
    const uint8_t type = VM_Type1(VM_WORD());
    const int32_t size = type == VMT_ERROR || type == VMT_VALUE ? 0 : VM_DataTypeSize(type);
    if (__builtin_expect(context->callDepth <= 0 || size <= 0, 0)) VM_OUTLINE(DoRet);
    uint8_t item[16];
    VM_MoveItem(item, sp, size);
    VM_LEAVE();
    VM_PutReturnedItem(sp, item, type);
    VM_RESUME();
}
// Leaves the call with the real `result` and the flags word `flags` (both read before the call's
// stack goes) in the result slot.
#define VM_RETURN_REAL(result, flags) \
    do { \
        const double result_ = (result); \
        const uint32_t flags_ = (flags); \
        VM_LEAVE(); \
        VM_PutValue(sp, RealWithFlags(result_, flags_)); \
        VM_RESUME(); \
    } while (0)
// add, sub or mul.v.v; ret.v from a script call on two reals: the result goes straight into the
// result slot, with the flags word the operation keeps (the lower operand's).
#define VM_RETURN_OP(O) \
    { \
        if (__builtin_expect(context->callDepth <= 0 || \
                                 ((VM_Read<uint32_t>(sp + 12) | VM_Read<uint32_t>(sp + 28)) & KIND_MASK) != VALUE_REAL, \
                             0)) { \
            VM_SEQUENCE(); \
            VM_HEAD(); \
        } \
        VM_RETURN_REAL(VM_Read<double>(sp + 16) O VM_Read<double>(sp), VM_Read<uint32_t>(sp + 24)); \
    }
op_F_RET_OP_A: VM_RETURN_OP(+)
op_F_RET_OP_S: VM_RETURN_OP(-)
op_F_RET_OP_M: VM_RETURN_OP(*)
#undef VM_RETURN_OP
// A value changed by a constant (push; add, sub, mul, div or mod; ret.v) from a script call on
// a real: the result goes straight into the result slot with the value's flags word, as the
// operation leaves it on the stack.
#define VM_KOP_RETURN(RESULT) \
    { \
        VM_SEQUENCE(); \
        if (__builtin_expect(context->callDepth <= 0 || (VM_Read<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL, 0)) \
            VM_HEAD(); \
        const double a = VM_Read<double>(sp); \
        VM_RETURN_REAL(RESULT, VM_Read<uint32_t>(sp + 8)); \
    }
op_F_KOP_RET: VM_KOP_RETURN(FusedArith(f.op, a, f.kd))
op_F_KOP_RET_DIV: VM_KOP_RETURN(a / f.kd)
op_F_KOP_RET_MOD: VM_KOP_RETURN(VM_FModByInt32(a, int32_t(f.k)))
#undef VM_KOP_RETURN
// Leaves the call with a copy of the plain value `v` (read before the call's arguments and
// locals go) in the result slot, as the push and ret.v would have left it.
#define VM_RETURN_COPY(v) \
    do { \
        const uint64_t payload_ = (v).v64; \
        const uint32_t flags_ = (v).flags, kind_ = (v).kind; \
        VM_LEAVE(); \
        VM_Write<uint64_t>(sp, payload_); \
        VM_Write<uint32_t>(sp + 8, flags_); \
        VM_Write<uint32_t>(sp + 12, kind_); \
        VM_RESUME(); \
    } while (0)
// push.b.v argumentN; ret.v from a script call: a plain argument goes straight into the slot.
op_F_RET_ARG: {
    VM_SEQUENCE();
    const uint32_t n = uint32_t(f.src);
    const RValue* const argument = VM_FrameArgument(context->frameBase, n);
    if (__builtin_expect(context->callDepth <= 0 || !argument, 0)) VM_HEAD();
    if (__builtin_expect(!VM_IsPlainSetAt(argument), 0)) VM_HEAD();
    VM_RETURN_COPY(*argument);
}
// push.l.v of a local; ret.v from a script call: a plain local goes straight into the slot.
op_F_RET_LOC: {
    VM_SEQUENCE();
    const uint32_t slot = uint32_t(f.src);
    if (__builtin_expect(context->callDepth <= 0 || slot >= localCount, 0)) VM_HEAD();
    const RValue& local = localSlots[slot];
    if (__builtin_expect(!VM_IsPlainSetAt(&local), 0)) VM_HEAD();
    VM_RETURN_COPY(local);
}
// pop.v.v into a local, push.l.v of it, ret.v from a script call: a plain value is stored over a
// plain or unset local and goes straight into the result slot as well.
op_F_POP_RET_LOC: {
    VM_SEQUENCE();
    const uint32_t slot = uint32_t(f.dst);
    if (__builtin_expect(context->callDepth <= 0 || slot >= localCount || !VM_IsPlainSetAt(sp) ||
                             !VM_IsPlainOrUnsetAt(&localSlots[slot]),
                         0))
        VM_HEAD();
    RValue value;
    std::memcpy(&value, sp, 16);
    VM_MoveItem(reinterpret_cast<uint8_t*>(&localSlots[slot]), sp, 16);
    VM_RETURN_COPY(value);
}
// A constant made a value, then ret.v, from a script call: the real value (flags 0, as the
// conversion makes it) goes straight into the result slot. At the top of the run the push and
// conversion run alone.
#define VM_RETURN_CONSTANT(PLAIN) \
    do { \
        if (__builtin_expect(context->callDepth <= 0, 0)) goto PLAIN; \
        RValue constant_; \
        constant_.v64 = aux; \
        constant_.flags = 0; \
        constant_.kind = VALUE_REAL; \
        VM_RETURN_COPY(constant_); \
    } while (0)
op_PUSHKV_E_RET: VM_RETURN_CONSTANT(op_PUSHKV_E);
op_PUSHKV_I_RET: VM_RETURN_CONSTANT(op_PUSHKV_I);
op_PUSHKV_D_RET: VM_RETURN_CONSTANT(op_PUSHKV_D);
#undef VM_RETURN_CONSTANT
#undef VM_RETURN_COPY
#undef VM_RETURN_REAL
#undef VM_RESUME
#undef VM_CALL_BUILTIN
#undef VM_LEAVE
// A result nobody uses (a built-in called as a statement): plain items and values go inline;
// a counted or unset value, and the break words that share the opcode, take the handler.
op_POPZ: {
    const uint32_t word = VM_WORD();
    if (__builtin_expect(word < VM_BREAK_WORDS, 1)) {
        switch (VM_Type1(word)) {
        case VMT_VALUE:
            if (!VM_IsPlainSetAt(sp)) break;
            sp += 16;
            VM_NEXT(4);
        case VMT_DOUBLE: case VMT_INT64: sp += 8; VM_NEXT(4);
        case VMT_FLOAT: case VMT_INT32: case VMT_BOOL: sp += 4; VM_NEXT(4);
        default: break;
        }
    }
    VM_OUTLINE(DoPopNull);
}
// The end of a with-statement's body over three or more targets: the next one becomes self and
// the body runs again; the end of the list and the other frames go to the whole handler.
op_POPENV:
    if (VM_WithNextTarget(sp, context->self)) VM_JUMP(pc + aux);
    goto op_SLOW;

op_PUSHARG:
    if (uint8_t* pushed = VM_PushArgumentQuick(VM_FrameArgument(context->frameBase, uint32_t(aux)), sp)) {
        sp = pushed;
        VM_NEXT(8);
    }
    goto op_SLOW;
op_PUSH8:
    sp -= 8;
    VM_Write<int64_t>(sp, aux);
    VM_NEXT(12);
op_PUSH4:
    sp -= 4;
    VM_Write<uint32_t>(sp, uint32_t(aux));
    VM_NEXT(8);
op_PUSHE:
    sp -= 4;
    VM_Write<int32_t>(sp, int32_t(aux));
    VM_NEXT(4);
// A constant pushed and made a real value at once (its `conv` right after it): aux holds the
// value's bits; the flags word is 0, as the conversion writes it.
#define VM_PUSH_CONSTANT_VALUE(LENGTH) \
    do { \
        sp -= 16; \
        VM_Write<int64_t>(sp, aux); \
        VM_Write<uint32_t>(sp + 8, 0); \
        VM_Write<uint32_t>(sp + 12, VALUE_REAL); \
        VM_NEXT(LENGTH); \
    } while (0)
op_PUSHKV_E: VM_PUSH_CONSTANT_VALUE(8);
op_PUSHKV_I: VM_PUSH_CONSTANT_VALUE(12);
op_PUSHKV_D: VM_PUSH_CONSTANT_VALUE(16);
#undef VM_PUSH_CONSTANT_VALUE
op_PUSHLOC: {
    const uint32_t slot = uint32_t(aux);
    if (__builtin_expect(slot >= localCount, 0)) goto op_SLOW;
    const RValue* v = &localSlots[slot];
    if (__builtin_expect(!VM_IsPlainSetAt(v), 0)) goto op_SLOW;
    sp -= 16;
    VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(v), 16);
    VM_NEXT(8);
}
// Two push.l.v in a row (the commonest pair of variable pushes in compiled code): the first
// local's slot in the low word of aux, the second's in the high one. When either cannot be
// pushed inline the first runs alone and the second through its own entry.
op_PUSHLOC2: {
    // (both slots are below 2^16; the entry's maxSlot is the higher)
    const uint32_t first = uint32_t(aux), second = uint32_t(uint64_t(aux) >> 32);
    if (__builtin_expect(VM_ENTRY.maxSlot >= localCount, 0)) goto op_PUSHLOC_FIRST;
    const RValue* a = &localSlots[first];
    const RValue* b = &localSlots[second];
    if (__builtin_expect(!VM_IsPlainSetAt(a) || !VM_IsPlainSetAt(b), 0)) goto op_PUSHLOC_FIRST;
    VM_MoveItem(sp - 16, reinterpret_cast<const uint8_t*>(a), 16);
    sp -= 32;
    VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(b), 16);
    VM_NEXT(16);
}
op_PUSHLOC_FIRST:
    aux = int64_t(uint32_t(aux));
    goto op_PUSHLOC;
// push.l.v of a real local, then conv.v.i: the int32 the conversion would leave, in one go.
op_PUSHLOC_INT: {
    const uint32_t slot = uint32_t(aux);
    if (__builtin_expect(slot >= localCount, 0)) goto op_PUSHLOC;
    const RValue& v = localSlots[slot];
    if (__builtin_expect((v.kind & KIND_MASK) != VALUE_REAL, 0)) goto op_PUSHLOC;
    sp -= 4;
    // In range (what a counter holds) a plain truncation; NaN and the rest as conv.v.i clamps them.
    const double d = v.real;
    VM_Write<int32_t>(sp, __builtin_expect(d > -2147483649.0 && d < 2147483648.0, 1) ? int32_t(d) : VM_TruncToInt32(d));
    VM_NEXT(12);
}
op_PUSHGLB: {
    const uint32_t slot = uint32_t(aux);
    if (__builtin_expect(!g_GlobalObject || slot >= uint32_t(g_GlobalObject->slotCount), 0))
        goto op_SLOW;
    const RValue* v = &g_GlobalObject->slots[slot];
    if (__builtin_expect(!VM_IsPlainSetAt(v), 0)) goto op_SLOW;
    sp -= 16;
    VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(v), 16);
    VM_NEXT(8);
}
op_PUSHV: {
    const uint32_t ref = uint32_t(aux);
    const RValue* v = VM_ScopeSlot(VM_FastScope(VM_WORD(), ref, locals, context->self), ref);
    if (__builtin_expect(!v || !VM_IsPlainSetAt(v), 0)) goto op_SLOW;
    sp -= 16;
    VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(v), 16);
    VM_NEXT(8);
}
// push.v of a variable of self (as op_PUSHV reaches it, without decoding the word).
op_PUSHSELF: {
    const ZLObjectBase* const self = context->self;
    if (__builtin_expect(!self || uint32_t(aux) >= uint32_t(self->slotCount), 0)) goto op_SLOW;
    const RValue* v = &self->slots[uint32_t(aux)];
    if (__builtin_expect(!VM_IsPlainSetAt(v), 0)) goto op_SLOW;
    sp -= 16;
    VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(v), 16);
    VM_NEXT(8);
}
// pop.v.v into a variable of self holding a plain value or none (op_POPV's value case).
op_POPSELF: {
    ZLObjectBase* const self = context->self;
    if (__builtin_expect(!self || uint32_t(aux) >= uint32_t(self->slotCount), 0)) goto op_SLOW;
    RValue& slot = self->slots[uint32_t(aux)];
    if (__builtin_expect(!VM_IsPlainOrUnsetAt(&slot) || !VM_IsPlainSetAt(sp), 0)) goto op_SLOW;
    VM_MoveItem(reinterpret_cast<uint8_t*>(&slot), sp, 16);
    sp += 16;
    VM_NEXT(8);
}
// An element of an array held by a slot of the locals, of self or of the globals object, index
// on top (vm_variable_access.cpp's forms for scopes -7, -1 and -5 with an index, for the case
// that needs nothing of them: an array in range holding plain values). The slot is reached by
// its number, as the whole handler reaches it for ids from 100000 on.
// A read makes the slot the array's owner when it has none, as every indexed read does.
// The forms with a constant index (push.i k right before, a pair common in compiled code) take
// the index and the slot from aux (k in the low word) and push nothing for the index; when they
// cannot run they run the push.i alone.
// INDEX, SLOT: where they come from; SLOW: where to go otherwise; IB: the index's bytes on the
// stack (4, or 0 for the constant forms); LEN: the bytes of the instructions run; ROW: the row
// when the caller has it apart (INDEX is then the column, below the row stride), or -1 for a
// packed index.
#define VM_ELEMENT_ROW(slots, count, slotValue, INDEX, SLOT, SLOW, ROW) \
    const uint32_t index_ = (INDEX), slotIndex_ = (SLOT); \
    if (__builtin_expect(slotIndex_ >= (count), 0)) goto SLOW; \
    RValue& slotValue = (slots)[slotIndex_]; \
    RefCountedArray* const array_ = slotValue.arr; \
    if (__builtin_expect((slotValue.kind & KIND_MASK) != VALUE_ARRAY || !array_, 0)) goto SLOW; \
    /* Row 0 (every one-dimensional array) without a division. */ \
    const int64_t givenRow_ = (ROW); \
    uint32_t rowIndex_ = givenRow_ < 0 ? 0u : uint32_t(givenRow_), column_ = index_; \
    if (givenRow_ < 0 && index_ >= uint32_t(ARRAY_ROW_STRIDE)) { \
        if (__builtin_expect(index_ > uint32_t(INT32_MAX), 0)) goto SLOW; \
        rowIndex_ = index_ / uint32_t(ARRAY_ROW_STRIDE); \
        column_ = index_ % uint32_t(ARRAY_ROW_STRIDE); \
    } \
    if (__builtin_expect(rowIndex_ >= uint32_t(array_->rowCount), 0)) goto SLOW; \
    ArrayRow& row_ = array_->rows[rowIndex_]
#define VM_PUSH_ELEMENT(slots, count, INDEX, SLOT, SLOW, IB, LEN, ROW) \
    do { \
        VM_ELEMENT_ROW(slots, count, slot, INDEX, SLOT, SLOW, ROW); \
        if (__builtin_expect(column_ >= uint32_t(row_.length), 0)) goto SLOW; \
        const RValue& element = row_.items[column_]; \
        if (__builtin_expect(!VM_IsPlainSetAt(&element), 0)) \
            goto SLOW; \
        if (!array_->owner) array_->owner = &slot; \
        g_IndexError.outOfRange = false; \
        sp -= 16 - (IB); \
        VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(&element), 16); \
        VM_NEXT(LEN); \
    } while (0)
// The store writes in place only through the array's owner (any other holder copies first).
// One past the end of a row within its block lengthens the row in place (the block's spare
// values are real 0 already, and the new one is written at once).
#define VM_POP_ELEMENT(slots, count, INDEX, SLOT, SLOW, IB, LEN, ROW) \
    do { \
        VM_ELEMENT_ROW(slots, count, slot, INDEX, SLOT, SLOW, ROW); \
        const bool append_ = column_ >= uint32_t(row_.length); \
        if (__builtin_expect(append_ && (column_ != uint32_t(row_.length) || column_ >= uint32_t(row_.capacity)), 0)) \
            goto SLOW; \
        RValue& element = row_.items[column_]; \
        /* IB -1: the value is the local in bits 0-15 of aux, not on the stack */ \
        const uint8_t* const value_ = \
            (IB) < 0 ? reinterpret_cast<const uint8_t*>(&localSlots[uint32_t(aux) & 0xFFFFu]) : sp + (IB); \
        /* (a value from a local was found plain before) */ \
        if (__builtin_expect(array_->owner != &slot || !VM_IsPlainOrUnsetAt(&element) || \
                             ((IB) >= 0 && !VM_IsPlainSetAt(value_)), 0)) \
            goto SLOW; \
        IndexError_Clear(); \
        row_.length += append_; \
        VM_MoveItem(reinterpret_cast<uint8_t*>(&element), value_, 16); \
        sp += (IB) < 0 ? 0 : 16 + (IB); \
        VM_NEXT(LEN); \
    } while (0)
// s += element through a local s (push.l.v s, the element's push, add.v.v, pop.v.v s): the
// element found as its push finds it, then added into s in place, which is what the add and the
// store back leave (s keeps its flags word). TARGET: s's slot, below localCount. Anything but
// two reals, or an array no slot owns yet (the words' read makes the slot its owner), runs the
// words one by one from s's push (SLOW).
#define VM_ADD_ELEMENT(slots, count, INDEX, SLOT, SLOW, LEN, ROW, TARGET) \
    do { \
        VM_ELEMENT_ROW(slots, count, slot, INDEX, SLOT, SLOW, ROW); \
        if (__builtin_expect(column_ >= uint32_t(row_.length), 0)) goto SLOW; \
        const RValue& element = row_.items[column_]; \
        RValue& sum_ = localSlots[TARGET]; \
        if (__builtin_expect(((element.kind | sum_.kind) & KIND_MASK) != VALUE_REAL || !array_->owner, 0)) goto SLOW; \
        g_IndexError.outOfRange = false; \
        sum_.real += element.real; \
        sum_.kind = VALUE_REAL; /* (a mark in the kind word goes, as the add's result has none) */ \
        VM_NEXT(LEN); \
    } while (0)
#define VM_SELF_SLOTS (context->self ? context->self->slots : nullptr)
#define VM_SELF_COUNT (context->self && context->self->slots ? uint32_t(context->self->slotCount) : 0u)
#define VM_GLOBAL_SLOTS (g_GlobalObject ? g_GlobalObject->slots : nullptr)
#define VM_GLOBAL_COUNT (g_GlobalObject && g_GlobalObject->slots ? uint32_t(g_GlobalObject->slotCount) : 0u)
#define VM_ON_STACK VM_Read<uint32_t>(sp), uint32_t(aux), op_SLOW, 4, 8, -1
#define VM_CONSTANT uint32_t(aux), uint32_t(uint64_t(aux) >> 32), op_PUSHK_ALONE, 0, 16, -1
// (through these, so that the two above are expanded into their arguments first)
#define VM_PUSH_EL(...) VM_PUSH_ELEMENT(__VA_ARGS__)
#define VM_POP_EL(...) VM_POP_ELEMENT(__VA_ARGS__)
// The six forms of one index source: push and pop for an array of the locals, self and globals.
#define VM_ELEMENT_FORMS(SOURCE, BODY) \
    op_PUSH##SOURCE##_LIDX: BODY(VM_PUSH_EL, localSlots, localCount); \
    op_POP##SOURCE##_LIDX: BODY(VM_POP_EL, localSlots, localCount); \
    op_PUSH##SOURCE##_SIDX: BODY(VM_PUSH_EL, VM_SELF_SLOTS, VM_SELF_COUNT); \
    op_POP##SOURCE##_SIDX: BODY(VM_POP_EL, VM_SELF_SLOTS, VM_SELF_COUNT); \
    op_PUSH##SOURCE##_GIDX: BODY(VM_PUSH_EL, VM_GLOBAL_SLOTS, VM_GLOBAL_COUNT); \
    op_POP##SOURCE##_GIDX: BODY(VM_POP_EL, VM_GLOBAL_SLOTS, VM_GLOBAL_COUNT);
#define VM_INDEX_ON_STACK(EL, slots, count) EL(slots, count, VM_ON_STACK)
#define VM_INDEX_CONSTANT(EL, slots, count) EL(slots, count, VM_CONSTANT)
VM_ELEMENT_FORMS(, VM_INDEX_ON_STACK)
VM_ELEMENT_FORMS(K, VM_INDEX_CONSTANT)
op_PUSHK_ALONE:
    aux = int64_t(uint32_t(aux));
    goto op_PUSH4;
// The forms with the index read from a local (push.l.v local; conv.v.i right before, as a
// counting loop indexes): the local's slot in the low word of aux, the array's in the high one.
// A local that is not a real in 0 .. 2^31 - 1 (after truncation), or an element the inline form
// cannot take, runs the local's push and conversion alone, then the element instruction through
// its own entry.
#define VM_INDEXED_BY_LOCAL(EL, slots, count, LOCAL, ALSO_FAILS, FIRST, ALONE, REST, LEN) \
    do { \
        const uint32_t local_ = (LOCAL); \
        uint32_t counterIndex_; \
        if (__builtin_expect(local_ >= localCount || (ALSO_FAILS) || !CounterIndex(localSlots[local_], counterIndex_), 0)) \
            goto ALONE; \
        FIRST; \
        EL(slots, count, counterIndex_, uint32_t(uint64_t(aux) >> 32), REST, 0, LEN, -1); \
    } while (0)
#define VM_LOCAL_INDEX(EL, slots, count) \
    VM_INDEXED_BY_LOCAL(EL, slots, count, uint32_t(aux), false, (void)0, op_PUSHL_ALONE, op_PUSHL_ALONE, 20)
VM_ELEMENT_FORMS(L, VM_LOCAL_INDEX)
op_PUSHL_ALONE:
    aux = int64_t(uint32_t(aux));
    goto op_PUSHLOC_INT;
// The same with a push.l.v of another local right before (the value a store takes, or what a
// read's element is then combined with): that local's slot in bits 0-15 of aux, the index's in
// bits 16-31, the array's in bits 32-47. When the first local cannot be pushed inline it runs
// alone and the rest through its own entry. A read that cannot go on runs the rest after the
// push; a store takes the value from the local itself (nothing pushed), so it runs all the
// words from the first.
#define VM_FIRST_LOCAL localSlots[uint32_t(aux) & 0xFFFFu]
#define VM_PUSH_EL_AFTER_LOCAL(slots, count, INDEX, SLOT, SLOW, IB, LEN, ROW) \
    sp -= 16; \
    VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(&VM_FIRST_LOCAL), 16); \
    VM_PUSH_ELEMENT(slots, count, INDEX, SLOT, op_PUSHLL_REST, 0, LEN, ROW)
#define VM_POP_EL_AFTER_LOCAL(slots, count, INDEX, SLOT, SLOW, IB, LEN, ROW) \
    VM_POP_ELEMENT(slots, count, INDEX, SLOT, op_PUSHLL_ALONE, -1, LEN, ROW)
#define VM_LOCALS_INDEX(EL, slots, count) \
    VM_INDEXED_BY_LOCAL(EL##_AFTER_LOCAL, slots, count, (uint32_t(aux) >> 16) & 0xFFFFu, \
                        (uint32_t(aux) & 0xFFFFu) >= localCount || \
                            !VM_IsPlainSetAt(&VM_FIRST_LOCAL), \
                        (void)0, op_PUSHLL_ALONE, op_PUSHLL_REST, 28)
VM_ELEMENT_FORMS(LL, VM_LOCALS_INDEX)
op_PUSHLL_ALONE:
    aux = int64_t(uint32_t(aux) & 0xFFFFu);
    goto op_PUSHLOC;
// s += a[i] with the slots as the LL forms hold them (s's first); the entry's maxSlot covers the
// locals read. Otherwise the words from s's push.
#define VM_ADD_LOCAL_INDEXED(slots, count) \
    do { \
        uint32_t counterIndex_; \
        if (__builtin_expect(VM_ENTRY.maxSlot >= localCount || \
                                 !CounterIndex(localSlots[(uint32_t(aux) >> 16) & 0xFFFFu], counterIndex_), 0)) \
            goto op_PUSHLL_ALONE; \
        VM_ADD_ELEMENT(slots, count, counterIndex_, uint32_t(uint64_t(aux) >> 32) & 0xFFFFu, op_PUSHLL_ALONE, 40, -1, \
                       uint32_t(aux) & 0xFFFFu); \
    } while (0)
op_ADDLL_LIDX: VM_ADD_LOCAL_INDEXED(localSlots, 0x10000u);
op_ADDLL_SIDX: VM_ADD_LOCAL_INDEXED(VM_SELF_SLOTS, VM_SELF_COUNT);
op_ADDLL_GIDX: VM_ADD_LOCAL_INDEXED(VM_GLOBAL_SLOTS, VM_GLOBAL_COUNT);
#undef VM_ADD_LOCAL_INDEXED
op_PUSHLL_REST:
    pc += 8;
    aux = int64_t((uint32_t(aux) >> 16) & 0xFFFFu);
    goto op_PUSHLOC_INT;
// An element of a two-dimensional array, a[i, j], with both indices read from locals: the
// seven words the compiler emits for every such index (each local as an int32, the first times
// the row stride, the two added) and the element word, in one entry. Slots: the first local's
// in bits 0-15 of aux, the second's in bits 16-31, the array's in bits 32-47; the words' bytes
// in bits 48-63. Both locals reals
// whose truncations are a row and a column (column below the stride, the packed index an int32)
// reach the element by row and column; anything else runs the words one by one from the first.
// (Rows below kGridRows with any column below the stride pack into an int32; a higher row is
// left to the words.)
#define VM_GRID_AT(EL, slots, count, ALONE, LEN) \
    do { \
        const uint32_t first_ = uint32_t(aux) & 0xFFFFu, second_ = (uint32_t(aux) >> 16) & 0xFFFFu; \
        if (__builtin_expect(VM_ENTRY.maxSlot >= localCount, 0)) goto ALONE; \
        const RValue& rowLocal_ = localSlots[first_]; \
        const RValue& columnLocal_ = localSlots[second_]; \
        const uint64_t gridRow_ = TruncatedOrHuge(rowLocal_.real), gridColumn_ = TruncatedOrHuge(columnLocal_.real); \
        if (__builtin_expect(((rowLocal_.kind | columnLocal_.kind) & KIND_MASK) != VALUE_REAL || gridRow_ >= kGridRows || \
                                 gridColumn_ >= uint64_t(ARRAY_ROW_STRIDE), 0)) \
            goto ALONE; \
        EL(slots, count, uint32_t(gridColumn_), uint32_t(uint64_t(aux) >> 32) & 0xFFFFu, ALONE, 0, LEN, uint32_t(gridRow_)); \
    } while (0)
#define VM_GRID_INDEX(EL, slots, count) VM_GRID_AT(EL, slots, count, op_GRID_ALONE, intptr_t(uint64_t(aux) >> 48))
// (The entry's maxSlot covers the array's slot in the locals' forms too.)
#define VM_ELEMENT_FORMS_2D(BODY) \
    op_PUSH2D_LIDX: BODY(VM_PUSH_EL, localSlots, 0x10000u); \
    op_POP2D_LIDX: BODY(VM_POP_EL, localSlots, 0x10000u); \
    op_PUSH2D_SIDX: BODY(VM_PUSH_EL, VM_SELF_SLOTS, VM_SELF_COUNT); \
    op_POP2D_SIDX: BODY(VM_POP_EL, VM_SELF_SLOTS, VM_SELF_COUNT); \
    op_PUSH2D_GIDX: BODY(VM_PUSH_EL, VM_GLOBAL_SLOTS, VM_GLOBAL_COUNT); \
    op_POP2D_GIDX: BODY(VM_POP_EL, VM_GLOBAL_SLOTS, VM_GLOBAL_COUNT);
VM_ELEMENT_FORMS_2D(VM_GRID_INDEX)
#undef VM_ELEMENT_FORMS_2D
op_GRID_ALONE:
    aux = int64_t(uint32_t(aux) & 0xFFFFu);
    goto op_PUSHLOC_INT;
// s += a[i, j]: the 2-D slots with s's in bits 48-63 (the sixteen words of 68 bytes); otherwise
// the words from s's push.
#define VM_ADD_EL_2D(slots, count, INDEX, SLOT, SLOW, IB, LEN, ROW) \
    VM_ADD_ELEMENT(slots, count, INDEX, SLOT, SLOW, LEN, ROW, uint32_t(uint64_t(aux) >> 48))
op_ADD2D_LIDX: VM_GRID_AT(VM_ADD_EL_2D, localSlots, 0x10000u, op_ADD2D_ALONE, 68);
op_ADD2D_SIDX: VM_GRID_AT(VM_ADD_EL_2D, VM_SELF_SLOTS, VM_SELF_COUNT, op_ADD2D_ALONE, 68);
op_ADD2D_GIDX: VM_GRID_AT(VM_ADD_EL_2D, VM_GLOBAL_SLOTS, VM_GLOBAL_COUNT, op_ADD2D_ALONE, 68);
op_ADD2D_ALONE:
    aux = int64_t(uint64_t(aux) >> 48);
    goto op_PUSHLOC;
#undef VM_ADD_EL_2D
#undef VM_GRID_AT
#undef VM_GRID_INDEX
#undef VM_LOCALS_INDEX
#undef VM_PUSH_EL_AFTER_LOCAL
#undef VM_POP_EL_AFTER_LOCAL
#undef VM_FIRST_LOCAL
#undef VM_INDEXED_BY_LOCAL
#undef VM_LOCAL_INDEX
#undef VM_ELEMENT_FORMS
#undef VM_INDEX_ON_STACK
#undef VM_INDEX_CONSTANT
#undef VM_ON_STACK
#undef VM_PUSH_EL
#undef VM_POP_EL
#undef VM_CONSTANT
#undef VM_SELF_SLOTS
#undef VM_SELF_COUNT
#undef VM_GLOBAL_SLOTS
#undef VM_GLOBAL_COUNT
#undef VM_PUSH_ELEMENT
#undef VM_POP_ELEMENT
#undef VM_ADD_ELEMENT
#undef VM_ELEMENT_ROW
// A plain value into a slot of the globals object that holds a plain value or none: the slot
// keeps its flags, and a slot that held none gets a variable's (as every global store does).
op_POPGLB: {
    ZLObjectBase* const globals = g_GlobalObject;
    if (__builtin_expect(!globals || uint32_t(aux) >= uint32_t(globals->slotCount), 0)) goto op_SLOW;
    RValue& slot = globals->slots[aux];
    const uint32_t kind = VM_Read<uint32_t>(sp + 12);
    if (__builtin_expect(!VM_IsPlainOrUnsetAt(&slot) || !VM_IsPlainSetAt(sp), 0))
        goto op_SLOW;
    IndexError_Clear();
    slot.flags = (slot.kind & KIND_MASK) == VALUE_UNSET ? uint32_t(VALUE_FLAGS_VARIABLE) : slot.flags;
    slot.v64 = VM_Read<int64_t>(sp);
    slot.kind = kind;
    sp += 16;
    VM_NEXT(8);
}
op_POPV: {
    const uint32_t word = VM_WORD();
    const uint32_t ref = uint32_t(aux);
    RValue* slot = VM_ScopeSlot(VM_FastScope(word, ref, locals, context->self), ref);
    if (!slot || (ref & VM_REF_NOT_CONFIG) ||
        !VM_IsPlainOrUnsetAt(slot))
        goto op_SLOW;
    switch (VM_Type2(word)) {
    case VMT_DOUBLE:
        VM_PutValue(reinterpret_cast<uint8_t*>(slot), Value_Real(VM_Read<double>(sp)));
        sp += 8;
        VM_NEXT(8);
    case VMT_INT32:
        VM_PutValue(reinterpret_cast<uint8_t*>(slot), Value_Real(double(VM_Read<int32_t>(sp))));
        sp += 4;
        VM_NEXT(8);
    case VMT_VALUE:
        if (!VM_IsPlainSetAt(sp)) goto op_SLOW;
        VM_MoveItem(reinterpret_cast<uint8_t*>(slot), sp, 16);
        sp += 16;
        VM_NEXT(8);
    default:
        goto op_SLOW;
    }
}
op_POPMOVE: {
    const uint32_t word = VM_WORD();
    const int32_t size = VM_DataTypeSize(VM_Type2(word));
    const int32_t n = VM_MoveDepth(word);
    if (size <= 0 || 4 * n != size || sp + 8 * n > stackEnd) goto op_SLOW;
    VM_SwapItems(sp, size);
    sp = VM_MoveAdjustStack(sp, word);
    VM_NEXT(4);
}
op_DUP: {
    const uint32_t word = VM_WORD();
    const uint8_t type = VM_Type1(word);
    const bool single = VM_DupSingle(word) && VM_DupSwapBits(word) == 0;
    if (single || VM_Imm16(word) == 0) {
        const int32_t size = VM_DataTypeSize(type);
        const uint8_t* from = sp + (single ? VM_DupField(word) * size : 0);
        if (size == 0) goto op_SLOW;
        if (type <= VMT_BOOL) {
            VM_CopyItem(sp - size, from, size);
            sp -= size;
            VM_NEXT(4);
        }
        if (type == VMT_VALUE) {
            const uint32_t kind = VM_Read<uint32_t>(from + 12) & KIND_MASK;
            if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
                VM_MoveItem(sp - 16, from, 16);
                sp -= 16;
                VM_NEXT(4);
            }
        }
    } else if (type == VMT_VALUE && VM_SwapTop(word) == 1 && VM_SwapBelow(word) == 1) {
        const uint64_t a0 = VM_Read<uint64_t>(sp), a1 = VM_Read<uint64_t>(sp + 8);
        const uint64_t b0 = VM_Read<uint64_t>(sp + 16), b1 = VM_Read<uint64_t>(sp + 24);
        VM_Write<uint64_t>(sp, b0);
        VM_Write<uint64_t>(sp + 8, b1);
        VM_Write<uint64_t>(sp + 16, a0);
        VM_Write<uint64_t>(sp + 24, a1);
        VM_NEXT(4);
    }
    goto op_SLOW;
}

// Division and mod of a real value by a real value (the _VV forms) or an int32 (_VI), as the side
// table found the types and mode in the word: the lower operand's flags word stays. A mod by
// (nearly) zero and every other pair go to the whole handler.
// The lower operand a is the real at sp + A_AT (its kind word at sp + KIND_AT), b is B; POP bytes
// come off.
#define VM_DIVMOD(KINDS_REAL, A_AT, KIND_AT, B, POP, RESULT, ZERO, GENERIC) \
    { \
        if (KINDS_REAL) { \
            const double a = VM_Read<double>(sp + (A_AT)), b = (B); \
            if (!(ZERO)) { \
                VM_Write<double>(sp + (A_AT), RESULT); \
                VM_Write<uint32_t>(sp + (KIND_AT), VALUE_REAL); \
                sp += (POP); \
                VM_NEXT(4); \
            } \
        } \
        goto GENERIC; \
    }
#define VM_DIVMOD_VV(RESULT, ZERO, GENERIC) \
    VM_DIVMOD(((VM_Read<uint32_t>(sp + 12) | VM_Read<uint32_t>(sp + 28)) & KIND_MASK) == VALUE_REAL, 16, 28, \
              VM_Read<double>(sp), 16, RESULT, ZERO, GENERIC)
#define VM_DIVMOD_VI(RESULT, ZERO, GENERIC) \
    VM_DIVMOD((VM_Read<uint32_t>(sp + 16) & KIND_MASK) == VALUE_REAL, 4, 16, double(VM_Read<int32_t>(sp)), 4, RESULT, \
              ZERO, GENERIC)
op_DIV_VV: VM_DIVMOD_VV(a / b, false, op_DIV);
op_DIV_VI: VM_DIVMOD_VI(a / b, false, op_DIV);
op_MOD_VV: VM_DIVMOD_VV(VM_FMod(a, b), std::fabs(b) < 1e-10, op_MOD);
op_MOD_VI: VM_DIVMOD_VI(VM_FMod(a, b), std::fabs(b) < 1e-10, op_MOD);
#undef VM_DIVMOD_VV
#undef VM_DIVMOD_VI
#undef VM_DIVMOD
op_ADD: VM_GUARDED(DoAdd);
op_SUB: VM_GUARDED(DoSub);
op_MUL: VM_GUARDED(DoMul);
op_DIV: VM_GUARDED(DoDiv);
op_REM: VM_GUARDED(DoRem);
op_MOD: VM_GUARDED(DoMod);
op_AND: VM_GUARDED(DoAnd);
op_OR: VM_GUARDED(DoOr);
op_XOR: VM_GUARDED(DoXor);
op_SHL: VM_GUARDED(DoShl);
op_SHR: VM_GUARDED(DoShr);
op_NEG: {
    // A real value negated in place (kind and flags words stay), as the whole handler does.
    const uint32_t word_ = VM_WORD();
    if (VM_Mode(word_) == 0 && VM_Type1(word_) == VMT_VALUE && (VM_Read<uint32_t>(sp + 12) & KIND_MASK) == VALUE_REAL) {
        VM_Write<uint64_t>(sp, VM_Read<uint64_t>(sp) ^ 0x8000000000000000ull);
        VM_NEXT(4);
    }
    VM_GUARDED(DoNeg);
}
op_NOT: VM_GUARDED(DoNot);
op_CONV: {
    // The conversions compiled code makes around every constant and branch: an int32 or a
    // double into a value, and a real value into a bool or an int32. Each writes what the whole
    // handler writes; any other pair, a conversion flag or a value of another kind goes there.
    const uint32_t word_ = VM_WORD();
    if (VM_Mode(word_) == 0) {
        const uint8_t from = VM_Type1(word_), to = VM_Type2(word_);
        if (to == VMT_VALUE) {
            if (from == VMT_INT32) {
                const double d = double(VM_Read<int32_t>(sp));
                sp -= 12;
                VM_PutValue(sp, Value_Real(d));
                VM_NEXT(4);
            }
            if (from == VMT_DOUBLE) {
                const double d = VM_Read<double>(sp);
                sp -= 8;
                VM_PutValue(sp, Value_Real(d));
                VM_NEXT(4);
            }
        } else if (from == VMT_VALUE && (VM_Read<uint32_t>(sp + 12) & KIND_MASK) == VALUE_REAL) {
            const double d = VM_Read<double>(sp);
            if (to == VMT_BOOL) {
                sp += 12;
                VM_Write<int32_t>(sp, d > 0.5 ? 1 : 0);
                VM_NEXT(4);
            }
            if (to == VMT_INT32) {
                sp += 12;
                VM_Write<int32_t>(sp, VM_TruncToInt32(d));
                VM_NEXT(4);
            }
        }
    }
    VM_GUARDED(DoConv);
}
op_SET: VM_GUARDED(DoSet);

// Add, sub and mul on the pairs of one kind; anything unusual goes to the whole handler.
#define VM_ARITH_VV(OP, GENERIC) \
    if (((VM_Read<uint32_t>(sp + 12) | VM_Read<uint32_t>(sp + 28)) & KIND_MASK) != VALUE_REAL) goto GENERIC; \
    VM_Write<double>(sp + 16, VM_Read<double>(sp + 16) OP VM_Read<double>(sp)); \
    VM_Write<uint32_t>(sp + 28, VALUE_REAL); \
    sp += 16; \
    VM_NEXT(4)
#define VM_ARITH_VI(OP, GENERIC) \
    if ((VM_Read<uint32_t>(sp + 16) & KIND_MASK) != VALUE_REAL) goto GENERIC; \
    VM_Write<double>(sp + 4, VM_Read<double>(sp + 4) OP double(VM_Read<int32_t>(sp))); \
    VM_Write<uint32_t>(sp + 16, VALUE_REAL); \
    sp += 4; \
    VM_NEXT(4)
#define VM_ARITH_SAME(T, OP) \
    VM_Write<T>(sp + sizeof(T), T(VM_Read<T>(sp + sizeof(T)) OP VM_Read<T>(sp))); \
    sp += sizeof(T); \
    VM_NEXT(4)
op_ADD_VV: VM_ARITH_VV(+, op_ADD);
op_SUB_VV: VM_ARITH_VV(-, op_SUB);
op_MUL_VV: VM_ARITH_VV(*, op_MUL);
op_ADD_VI: VM_ARITH_VI(+, op_ADD);
op_SUB_VI: VM_ARITH_VI(-, op_SUB);
op_MUL_VI: VM_ARITH_VI(*, op_MUL);
op_ADD_DD: VM_ARITH_SAME(double, +);
op_SUB_DD: VM_ARITH_SAME(double, -);
op_MUL_DD: VM_ARITH_SAME(double, *);
op_ADD_II: VM_ARITH_SAME(uint32_t, +);
op_SUB_II: VM_ARITH_SAME(uint32_t, -);
op_MUL_II: VM_ARITH_SAME(uint32_t, *);
op_ADD_LL: VM_ARITH_SAME(uint64_t, +);
op_SUB_LL: VM_ARITH_SAME(uint64_t, -);
op_MUL_LL: VM_ARITH_SAME(uint64_t, *);
#undef VM_ARITH_VV
#undef VM_ARITH_VI
#undef VM_ARITH_SAME

// A comparison and the conditional branch after it, taken at once when the comparison is
// one of the quick kinds; otherwise the comparison runs alone and the branch follows as usual.
#define VM_SET_BRANCH(JUMP_WHEN) \
    do { \
        uint8_t* after_ = VM_SetQuick(VM_WORD(), sp); \
        if (!after_) goto op_SET; \
        const bool value_ = VM_Read<int32_t>(after_) != 0; \
        sp = after_ + 4; \
        if (value_ == (JUMP_WHEN)) VM_JUMP(pc + 4 + (aux >> 32)); \
        if (__builtin_expect((++g_VMBranchCount & 4095u) == 0, 0)) { pc += 8; goto pump_messages; } \
        VM_NEXT(8); \
    } while (0)
op_SET_BT: VM_SET_BRANCH(true);
op_SET_BF: VM_SET_BRANCH(false);
#undef VM_SET_BRANCH

op_B: VM_JUMP(pc + aux);
op_BT:
    sp += 4;
    if (VM_Read<int32_t>(sp - 4) != 0) VM_JUMP(pc + aux);
    if (__builtin_expect((++g_VMBranchCount & 4095u) == 0, 0)) { pc += 4; goto pump_messages; }
    VM_NEXT(4);
op_BF:
    sp += 4;
    if (VM_Read<int32_t>(sp - 4) == 0) VM_JUMP(pc + aux);
    if (__builtin_expect((++g_VMBranchCount & 4095u) == 0, 0)) { pc += 4; goto pump_messages; }
    VM_NEXT(4);

// Sequences (vm_shadow.h): the whole sequence on plain numbers, else its first instruction.
// The end of a sequence: the instruction after it, or the branch it took in.
// (next, test and headNext read as one word first: a sequence that ends with the next
// instruction has test VMTEST_NEXT and no headNext, so that word is its length alone)
static_assert(offsetof(VMShadowEntry, test) == offsetof(VMShadowEntry, next) + 2 &&
                  offsetof(VMShadowEntry, headNext) == offsetof(VMShadowEntry, next) + 3 && VMTEST_NEXT == 0,
              "a sequence's end is read as one word");
#define VM_SEQUENCE_END() \
    do { \
        const uint32_t tail_ = VM_Read<uint32_t>(table + offsetof(VMShadowEntry, next) + pc * 8); \
        if (__builtin_expect(tail_ <= 0xFFFFu, 1)) VM_NEXT(tail_); \
        /* (headNext is only ever set with a test that is not VMTEST_NEXT) */ \
        if (VM_ENTRY.test == VMTEST_JUMP) VM_JUMP(pc + VM_ENTRY.jump); \
        goto threaded_test; \
    } while (0)
#define VM_SEQUENCE_BRANCH(taken) \
    do { \
        if (taken) VM_JUMP(pc + VM_ENTRY.jump); \
        if (__builtin_expect((++g_VMBranchCount & 4095u) == 0, 0)) { pc += VM_ENTRY.next; goto pump_messages; } \
        VM_NEXT(VM_ENTRY.next); \
    } while (0)
op_F_CMPBR: {
    VM_SEQUENCE();
    double a;
    uint32_t flags;
    if (__builtin_expect(!FusedReal(f, sp, locals, context, a, flags), 0)) VM_HEAD();
    VM_SEQUENCE_BRANCH(VM_CompareWith(a, f.kd, g_MathEpsilon, f.op) == f.jumpWhen);
}
// An argument of the running script as a real, for the _ARG sequences: null when it is missing
// or not a real.
#define VM_ARGUMENT_REAL(n) VM_RealArgument(context->frameBase, uint32_t(n))
op_F_CMPBR_ARG: {
    VM_SEQUENCE();
    const RValue* v = VM_ARGUMENT_REAL(f.src);
    if (__builtin_expect(!v, 0)) VM_HEAD();
    VM_SEQUENCE_BRANCH(VM_CompareWith(v->real, f.kd, g_MathEpsilon, f.op) == f.jumpWhen);
}
// An argument changed by a constant, pushed.
#define VM_VARK_ARG() \
    VM_SEQUENCE(); \
    const RValue* v = VM_ARGUMENT_REAL(f.src); \
    if (__builtin_expect(!v, 0)) VM_HEAD(); \
    const double r = FusedArith(f.op, v->real, f.kd); \
    const uint32_t flags = v->flags; \
    sp -= 16; \
    VM_PutValue(sp, RealWithFlags(r, flags))
op_F_VARK_ARG: {
    VM_VARK_ARG();
    VM_SEQUENCE_END();
}
op_F_VARK_ARG_CALL: {
    VM_VARK_ARG();
    pc += f.length;
    // The call's own entry (so that its operand is the call site's, see op_CALL).
    if (__builtin_expect(VM_ENTRY.label != &&op_CALL, 0)) VM_DISPATCH();
    aux = VM_ENTRY.aux;
    goto op_CALL;
}
#undef VM_VARK_ARG
#undef VM_ARGUMENT_REAL
// A plain argument copied into a local whose value is plain or unset, as the push and the pop
// would copy it.
op_F_ARG_POP_LOC: {
    VM_SEQUENCE();
    const uint32_t n = uint32_t(f.src), slot = uint32_t(f.dst);
    const RValue* const given = VM_FrameArgument(context->frameBase, n);
    if (__builtin_expect(!given || slot >= localCount, 0)) VM_HEAD();
    const RValue& argument = *given;
    RValue& local = localSlots[slot];
    if (__builtin_expect(!VM_IsPlainSetAt(&argument) || !VM_IsPlainOrUnsetAt(&local), 0))
        VM_HEAD();
    VM_MoveItem(reinterpret_cast<uint8_t*>(&local), reinterpret_cast<const uint8_t*>(&argument), 16);
    VM_SEQUENCE_END();
}
op_F_CMPBR_L: {
    VM_SEQUENCE();
    const int64_t a = VM_Read<int64_t>(sp + f.src);
    const double diff = a < f.k ? -1.0 : a > f.k ? 1.0 : 0.0;
    VM_SEQUENCE_BRANCH(VM_CompareByMask(diff, g_MathEpsilon, f.op) == f.jumpWhen);
}
#define VM_VARK() \
    VM_SEQUENCE(); \
    double a; \
    uint32_t flags; \
    if (__builtin_expect(!FusedReal(f, sp, locals, context, a, flags), 0)) VM_HEAD(); \
    sp -= 16; \
    VM_PutValue(sp, RealWithFlags(FusedArith(f.op, a, f.kd), flags))
op_F_VARK: {
    VM_VARK();
    VM_SEQUENCE_END();
}
op_F_VARK_CALL: {
    VM_VARK();
    pc += f.length;
    // The call's own entry (so that its operand is the call site's, see op_CALL).
    if (__builtin_expect(VM_ENTRY.label != &&op_CALL, 0)) VM_DISPATCH();
    aux = VM_ENTRY.aux;
    goto op_CALL;
}
#undef VM_VARK
op_F_VARK_L: {
    VM_SEQUENCE();
    const uint64_t a = VM_Read<uint64_t>(sp + f.src);
    sp -= 8;
    VM_Write<uint64_t>(sp, FusedArith(f.op, a, uint64_t(f.k)));
    VM_SEQUENCE_END();
}
op_F_VARK_POP: {
    VM_SEQUENCE();
    double a;
    uint32_t flags;
    if (__builtin_expect(!FusedReal(f, sp, locals, context, a, flags), 0)) VM_HEAD();
    RValue* to = FusedSlot(f.dstScope, f.dst, locals, context->self);
    if (__builtin_expect(!to || !VM_IsPlainOrUnsetAt(to), 0)) VM_HEAD();
    VM_PutValue(reinterpret_cast<uint8_t*>(to), RealWithFlags(FusedArith(f.op, a, f.kd), flags));
    VM_SEQUENCE_END();
}
// The constant operation of F_KOP on the item at p.
#define VM_CONSTANT_OP(p) \
    switch (f.row) { \
    case VMT_VALUE: \
        if ((VM_Read<uint32_t>((p) + 12) & KIND_MASK) != VALUE_REAL) VM_HEAD(); \
        VM_Write<double>((p), FusedArith(f.op, VM_Read<double>(p), f.kd)); \
        VM_Write<uint32_t>((p) + 12, VALUE_REAL); \
        break; \
    case VMT_DOUBLE: VM_Write<double>((p), FusedArith(f.op, VM_Read<double>(p), f.kd)); break; \
    case VMT_INT64: VM_Write<uint64_t>((p), FusedArith(f.op, VM_Read<uint64_t>(p), uint64_t(f.k))); break; \
    default: VM_Write<uint32_t>((p), FusedArith(f.op, VM_Read<uint32_t>(p), uint32_t(f.k))); break; \
    }
op_F_KOP: {
    VM_SEQUENCE();
    VM_CONSTANT_OP(sp);
    VM_SEQUENCE_END();
}
op_F_KOP_BELOW: {
    VM_SEQUENCE();
    if (__builtin_expect(sp + 2 * f.src > stackEnd, 0)) VM_HEAD();
    VM_CONSTANT_OP(sp + f.src);
    VM_SEQUENCE_END();
}
#undef VM_CONSTANT_OP
op_F_OP_POP: {
    VM_SEQUENCE();
    if (((VM_Read<uint32_t>(sp + 12) | VM_Read<uint32_t>(sp + 28)) & KIND_MASK) != VALUE_REAL) VM_HEAD();
    RValue* to = FusedSlot(f.dstScope, f.dst, locals, context->self);
    if (__builtin_expect(!to || !VM_IsPlainOrUnsetAt(to), 0)) VM_HEAD();
    const double r = FusedArith(f.op, VM_Read<double>(sp + 16), VM_Read<double>(sp));
    VM_PutValue(reinterpret_cast<uint8_t*>(to), RealWithFlags(r, VM_Read<uint32_t>(sp + 24)));
    sp += 32;
    VM_SEQUENCE_END();
}
op_F_VARK_OP: {
    VM_SEQUENCE();
    double b;
    uint32_t flags;
    if (__builtin_expect((VM_Read<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL ||
                         !FusedReal(f, sp, locals, context, b, flags), 0))
        VM_HEAD();
    VM_Write<double>(sp, FusedArith(f.op2, VM_Read<double>(sp), FusedArith(f.op, b, f.kd)));
    VM_Write<uint32_t>(sp + 12, VALUE_REAL);
    VM_SEQUENCE_END();
}
// The forms with their operations built in (vm_shadow.h): O is the constant's operation, O2
// the one that combines with the other operand.
#define VM_PER_OP(name, BODY) \
    op_##name##_A: BODY(+) op_##name##_S: BODY(-) op_##name##_M: BODY(*)
#define VM_PER_PAIR(name, BODY) \
    op_##name##_AA: BODY(+, +) op_##name##_AS: BODY(+, -) op_##name##_AM: BODY(+, *) \
    op_##name##_SA: BODY(-, +) op_##name##_SS: BODY(-, -) op_##name##_SM: BODY(-, *) \
    op_##name##_MA: BODY(*, +) op_##name##_MS: BODY(*, -) op_##name##_MM: BODY(*, *)
#define VM_VARK_OP_L(O, O2) \
    { \
        VM_SEQUENCE(); \
        const uint64_t b = uint64_t(VM_Read<uint64_t>(sp + f.src) O uint64_t(f.k)); \
        VM_Write<uint64_t>(sp, uint64_t(VM_Read<uint64_t>(sp) O2 b)); \
        VM_SEQUENCE_END(); \
    }
#define VM_VARK_OP_STK(O, O2) \
    { \
        VM_SEQUENCE(); \
        const uint8_t* v = sp + f.src; \
        if (__builtin_expect(((VM_Read<uint32_t>(sp + 12) | VM_Read<uint32_t>(v + 12)) & KIND_MASK) != VALUE_REAL, 0)) \
            VM_HEAD(); \
        VM_Write<double>(sp, VM_Read<double>(sp) O2 (VM_Read<double>(v) O f.kd)); \
        VM_Write<uint32_t>(sp + 12, VALUE_REAL); \
        VM_SEQUENCE_END(); \
    }
// A constant on the real value at P (the top for F_KOP_V, the one below for F_KOP_BELOW_V, which
// also needs the two items inside the stack).
#define VM_KOP_REAL(P, OUTSIDE, O) \
    { \
        VM_SEQUENCE(); \
        uint8_t* v = (P); \
        if (__builtin_expect((OUTSIDE) || (VM_Read<uint32_t>(v + 12) & KIND_MASK) != VALUE_REAL, 0)) \
            VM_HEAD(); \
        VM_Write<double>(v, VM_Read<double>(v) O f.kd); \
        VM_Write<uint32_t>(v + 12, VALUE_REAL); \
        VM_SEQUENCE_END(); \
    }
#define VM_KOP_BELOW_V(O) VM_KOP_REAL(sp + 16, sp + 32 > stackEnd, O)
#define VM_KOP_V(O) VM_KOP_REAL(sp, false, O)
#define VM_KOP_BELOW_L(O) \
    { \
        VM_SEQUENCE(); \
        uint8_t* v = sp + 8; \
        if (__builtin_expect(sp + 16 > stackEnd, 0)) VM_HEAD(); \
        VM_Write<uint64_t>(v, uint64_t(VM_Read<uint64_t>(v) O uint64_t(f.k))); \
        VM_SEQUENCE_END(); \
    }
VM_PER_PAIR(F_VARK_OP_L, VM_VARK_OP_L)
VM_PER_PAIR(F_VARK_OP_STK, VM_VARK_OP_STK)
VM_PER_OP(F_KOP_BELOW_V, VM_KOP_BELOW_V)
VM_PER_OP(F_KOP_V, VM_KOP_V)
VM_PER_OP(F_KOP_BELOW_L, VM_KOP_BELOW_L)
#undef VM_VARK_OP_L
#undef VM_VARK_OP_STK
#undef VM_KOP_BELOW_V
#undef VM_KOP_V
#undef VM_KOP_REAL
#undef VM_KOP_BELOW_L
op_F_AXK_POP: {
    VM_SEQUENCE();
    const RValue* a = FusedSlot(f.left, f.leftSlot, locals, context->self);
    double b;
    uint32_t flags;
    if (__builtin_expect(!a || (a->kind & KIND_MASK) != VALUE_REAL ||
                         !FusedReal(f, sp, locals, context, b, flags), 0))
        VM_HEAD();
    RValue* to = FusedSlot(f.dstScope, f.dst, locals, context->self);
    if (__builtin_expect(!to || !VM_IsPlainOrUnsetAt(to), 0)) VM_HEAD();
    const double r = FusedArith(f.op2, a->real, FusedArith(f.op, b, f.kd));
    VM_PutValue(reinterpret_cast<uint8_t*>(to), RealWithFlags(r, a->flags));
    VM_SEQUENCE_END();
}
// The same on locals only: the slots are in range once the highest is.
// Their slot indices are read from the entry, which is at hand before the VMFused is.
#define VM_LOCAL_SLOTS() \
    const VMShadowEntry& here = VM_ENTRY; \
    if (__builtin_expect(uint32_t(here.maxSlot) >= localCount, 0)) VM_HEAD(); \
    RValue* const slots = localSlots
op_F_CMPBR_LOC: {
    VM_SEQUENCE();
    VM_LOCAL_SLOTS();
    const RValue& v = slots[here.src];
    if (__builtin_expect((v.kind & KIND_MASK) != VALUE_REAL, 0)) VM_HEAD();
    VM_SEQUENCE_BRANCH(VM_CompareWith(v.real, f.kd, g_MathEpsilon, f.op) == f.jumpWhen);
}
// The store of F_VARK_POP_LOC, which F_STEP_TEST_LOC makes too.
#define VM_LOCAL_STEP(O) \
    VM_SEQUENCE(); \
    VM_LOCAL_SLOTS(); \
    RValue& v = slots[here.src]; \
    if (__builtin_expect((v.kind & KIND_MASK) != VALUE_REAL, 0)) VM_HEAD(); \
    if (here.dst == here.src) { \
        /* i = i + 1: the flags stay, the kind word becomes exactly a real's */ \
        v.real = v.real O f.kd; \
        v.kind = VALUE_REAL; \
    } else { \
        RValue& to = slots[here.dst]; \
        if (__builtin_expect(!VM_IsPlainOrUnsetAt(&to), 0)) VM_HEAD(); \
        VM_PutValue(reinterpret_cast<uint8_t*>(&to), RealWithFlags(v.real O f.kd, v.flags)); \
    }
#define VM_VARK_POP_LOC(O) \
    { \
        VM_LOCAL_STEP(O) \
        VM_SEQUENCE_END(); \
    }
#define VM_AXK_POP_LOC(O, O2) \
    { \
        VM_SEQUENCE(); \
        VM_LOCAL_SLOTS(); \
        RValue& a = slots[here.leftSlot]; \
        const RValue& b = slots[here.src]; \
        if (__builtin_expect(((a.kind | b.kind) & KIND_MASK) != VALUE_REAL, 0)) VM_HEAD(); \
        const double r = a.real O2 (b.real O f.kd); \
        if (here.dst == here.leftSlot) { \
            /* s = s + ...: the flags stay, the kind word becomes exactly a real's */ \
            a.real = r; \
            a.kind = VALUE_REAL; \
            VM_SEQUENCE_END(); \
        } \
        RValue& to = slots[here.dst]; \
        if (__builtin_expect(!VM_IsPlainOrUnsetAt(&to), 0)) VM_HEAD(); \
        VM_PutValue(reinterpret_cast<uint8_t*>(&to), RealWithFlags(r, a.flags)); \
        VM_SEQUENCE_END(); \
    }
// F_KOP on an int32, the operation chosen by the entry (on a real value: VM_KOP_V above).
#define VM_KOP_I(O) \
    { \
        VM_SEQUENCE(); \
        VM_Write<uint32_t>(sp, VM_Read<uint32_t>(sp) O uint32_t(f.k)); \
        VM_SEQUENCE_END(); \
    }
// F_OP_POP into a local (s = s + a[i], as loops accumulate).
#define VM_OP_INTO_LOCAL(O, KEEP) \
    { \
        VM_SEQUENCE(); \
        if (__builtin_expect(((VM_Read<uint32_t>(sp + 12) | VM_Read<uint32_t>(sp + 28)) & KIND_MASK) != VALUE_REAL || \
                             uint32_t(f.dst) >= localCount, 0)) \
            VM_HEAD(); \
        RValue& to = localSlots[uint32_t(f.dst)]; \
        if (__builtin_expect(!VM_IsPlainOrUnsetAt(&to), 0)) VM_HEAD(); \
        const RValue stored = RealWithFlags(VM_Read<double>(sp + 16) O VM_Read<double>(sp), VM_Read<uint32_t>(sp + 24)); \
        VM_PutValue(reinterpret_cast<uint8_t*>(&to), stored); \
        sp += (KEEP) ? 16 : 32; \
        if (KEEP) VM_PutValue(sp, stored); \
        VM_SEQUENCE_END(); \
    }
#define VM_OP_POP_LOC(O) VM_OP_INTO_LOCAL(O, false)
VM_PER_OP(F_OP_POP_LOC, VM_OP_POP_LOC)
#undef VM_OP_POP_LOC
// The same, then push.l.v of that local: the value stored stays on the stack as its push would
// leave it (a real from the operation is plain).
#define VM_OP_POP_KEEP_LOC(O) VM_OP_INTO_LOCAL(O, true)
VM_PER_OP(F_OP_POP_KEEP_LOC, VM_OP_POP_KEEP_LOC)
#undef VM_OP_POP_KEEP_LOC
#undef VM_OP_INTO_LOCAL
// Two push.l.v and the add, sub or mul.v.v of the two (x * y of two locals; aux and the bound
// as op_PUSHLOC2 has them): the result pushed as the operation leaves it, with the first
// local's flags word. Locals that are not both reals run as the two pushes.
#define VM_LOCALS_OP(O) \
    { \
        if (__builtin_expect(VM_ENTRY.maxSlot >= localCount, 0)) goto op_PUSHLOC_FIRST; \
        const RValue& a = localSlots[uint32_t(aux)]; \
        const RValue& b = localSlots[uint32_t(uint64_t(aux) >> 32)]; \
        if (__builtin_expect(((a.kind | b.kind) & KIND_MASK) != VALUE_REAL, 0)) goto op_PUSHLOC2; \
        sp -= 16; \
        VM_Write<double>(sp, a.real O b.real); \
        VM_Write<uint32_t>(sp + 8, a.flags); \
        VM_Write<uint32_t>(sp + 12, VALUE_REAL); \
        VM_NEXT(20); \
    }
VM_PER_OP(LOCALS_OP, VM_LOCALS_OP)
#undef VM_LOCALS_OP
VM_PER_OP(F_KOP_I, VM_KOP_I)
#undef VM_KOP_I
VM_PER_OP(F_VARK_POP_LOC, VM_VARK_POP_LOC)
VM_PER_PAIR(F_AXK_POP_LOC, VM_AXK_POP_LOC)
// A loop's locals step and its test in one: the step as F_VARK_POP_LOC, the branch to the test
// and the test's own branch counted as threaded_test counts them, one look at the interrupt,
// then the comparison from the fields the step carries. Its branch stays inside the code (the
// table checked), so no end test. A test slot that is not a real runs the test's own entry.
// Where a step and its test go on: the window is pumped when the branch count (both branches
// counted at once) passed a multiple of 4,096.
#define VM_ON_AFTER_TEST(counted) \
    do { \
        if (__builtin_expect(((counted) & 4095u) < 2, 0)) goto pump_messages; \
        VM_DISPATCH(); \
    } while (0)
#define VM_STEP_TEST_LOC(O) \
    { \
        VM_LOCAL_STEP(O) \
        const RValue& t = slots[here.leftSlot]; \
        const intptr_t from = pc; \
        const intptr_t onward = from + here.jump + here.headNext; \
        pc = from + here.jump; \
        if (__builtin_expect(g_VMInterrupt != 0 || (t.kind & KIND_MASK) != VALUE_REAL, 0)) goto threaded_slow; \
        const uint32_t counted = g_VMBranchCount += 2; \
        pc = VM_CompareWith(t.real, f.testKd, g_MathEpsilon, f.testMask) == f.testWhen ? from + f.testTaken : onward; \
        VM_ON_AFTER_TEST(counted); \
    }
VM_PER_OP(F_STEP_TEST_LOC, VM_STEP_TEST_LOC)
#undef VM_STEP_TEST_LOC
// The same when the test reads the local the step changes in place with "less than" (i += 1;
// i < n): the test takes the real the step made, with no kind check of its own.
#define VM_STEP_SAME_LOC(O) \
    { \
        VM_SEQUENCE(); \
        VM_LOCAL_SLOTS(); \
        RValue& v = slots[here.src]; \
        if (__builtin_expect((v.kind & KIND_MASK) != VALUE_REAL, 0)) VM_HEAD(); \
        const double stepped = v.real O f.kd; \
        v.real = stepped; \
        v.kind = VALUE_REAL; \
        const intptr_t from = pc; \
        pc = from + here.jump; \
        if (__builtin_expect(g_VMInterrupt != 0, 0)) goto threaded_slow; \
        const uint32_t counted = g_VMBranchCount += 2; \
        pc = (g_MathEpsilon < f.testKd - stepped) == f.testWhen ? from + f.testTaken : pc + here.headNext; \
        VM_ON_AFTER_TEST(counted); \
    }
VM_PER_OP(F_STEP_SAME_LOC, VM_STEP_SAME_LOC)
#undef VM_STEP_SAME_LOC
#undef VM_ON_AFTER_TEST
#undef VM_LOCAL_STEP
#undef VM_VARK_POP_LOC
#undef VM_AXK_POP_LOC
#undef VM_PER_OP
#undef VM_PER_PAIR
op_F_CMPBR_STK: {
    VM_SEQUENCE();
    const uint8_t* v = sp + f.src;
    if (__builtin_expect((VM_Read<uint32_t>(v + 12) & KIND_MASK) != VALUE_REAL, 0)) VM_HEAD();
    VM_SEQUENCE_BRANCH(VM_CompareWith(VM_Read<double>(v), f.kd, g_MathEpsilon, f.op) == f.jumpWhen);
}
// A value divided by an int32 constant, or taken mod it (never 0: that stays two words), as
// op_DIV / op_MOD do it: the value's flags word stays.
#define VM_KOP_V_DIVMOD(RESULT) \
    { \
        VM_SEQUENCE(); \
        if (__builtin_expect((VM_Read<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL, 0)) VM_HEAD(); \
        const double a = VM_Read<double>(sp); \
        VM_Write<double>(sp, RESULT); \
        VM_Write<uint32_t>(sp + 12, VALUE_REAL); \
        VM_SEQUENCE_END(); \
    }
op_F_KOP_V_DIV: VM_KOP_V_DIVMOD(a / f.kd)
op_F_KOP_V_MOD: VM_KOP_V_DIVMOD(VM_FModByInt32(a, int32_t(f.k)))
#undef VM_KOP_V_DIVMOD
// The value on top compared with a constant and taken off, then the branch.
op_F_KCMPBR: {
    VM_SEQUENCE();
    if (__builtin_expect((VM_Read<uint32_t>(sp + 12) & KIND_MASK) != VALUE_REAL, 0)) VM_HEAD();
    const double a = VM_Read<double>(sp);
    sp += 16;
    VM_SEQUENCE_BRANCH(VM_CompareWith(a, f.kd, g_MathEpsilon, f.op) == f.jumpWhen);
}
// A sequence's branch to a comparison sequence (a loop's step, then its test): the branch as
// VM_JUMP, then the comparison's own work; anything it cannot take runs the comparison's entry.
threaded_test: {
    const int32_t test = VM_ENTRY.test;
    // Where the loop goes on when it does not end, known from this entry alone.
    const intptr_t onward = pc + VM_ENTRY.jump + VM_ENTRY.headNext;
    pc += VM_ENTRY.jump;
    if (__builtin_expect(g_VMInterrupt != 0, 0)) goto threaded_slow;
    const VMShadowEntry& t = VM_ENTRY;
    const VMFused& g = *reinterpret_cast<const VMFused*>(t.aux);
    // The comparison of `compared` with `constant` (an int64 one compares its sign with 0).
    double compared, constant = g.kd;
    if (test <= VMTEST_LOCAL_IN_RANGE) {
        if (test == VMTEST_LOCAL && __builtin_expect(uint32_t(t.maxSlot) >= localCount, 0))
            goto threaded_slow;
        const RValue& v = localSlots[t.src];
        if (__builtin_expect((v.kind & KIND_MASK) != VALUE_REAL, 0)) goto threaded_slow;
        compared = v.real;
    } else if (test == VMTEST_STACK_VALUE) {
        const uint8_t* v = sp + g.src;
        if (__builtin_expect((VM_Read<uint32_t>(v + 12) & KIND_MASK) != VALUE_REAL, 0))
            goto threaded_slow;
        compared = VM_Read<double>(v);
    } else {
        const int64_t a = VM_Read<int64_t>(sp + g.src);
        compared = a < g.k ? -1.0 : a > g.k ? 1.0 : 0.0;
        constant = 0.0;
    }
    // Both branches counted at once; the window is pumped when the count passes a multiple of
    // 4,096 on either of them.
    const uint32_t counted = g_VMBranchCount += 2;
    const bool pump = (counted & 4095u) < 2;
    if (VM_CompareWith(compared, constant, g_MathEpsilon, g.op) == g.jumpWhen) {
        pc += t.jump;
        if (__builtin_expect(uintptr_t(pc) > uintptr_t(end) || g_VMInterrupt != 0, 0)) {
            if (pump) goto pump_messages;
            goto check;
        }
    } else {
        pc = onward;
    }
    if (__builtin_expect(pump, 0)) goto pump_messages;
    VM_DISPATCH();
}
threaded_slow:
    // The comparison runs through its own entry: count the branch into it first.
    if (__builtin_expect((++g_VMBranchCount & 4095u) == 0, 0)) goto pump_messages;
    if (__builtin_expect(g_VMInterrupt != 0, 0)) goto check;
    VM_DISPATCH();
#undef VM_LOCAL_SLOTS
#undef VM_SEQUENCE_END
#undef VM_SEQUENCE
#undef VM_HEAD
#undef VM_SEQUENCE_BRANCH

#undef VM_TAKE_LOCALS
#undef VM_ENTRY
#undef VM_DISPATCH
#undef VM_WORD
#undef VM_OUTLINE
#undef VM_GUARDED
#undef VM_NEXT
#undef VM_JUMP

words:
    // The rest of the run in the word loop; context->pc is current here.
    VM_FLUSH();
    sp = RunWords(context, sp);
    FinishRun(context, result, sp, savedArgCount, true);
    return;
finish:
    VM_FLUSH();
    context->pc = int32_t(pc);
    FinishRun(context, result, sp, savedArgCount, true);
#undef VM_FLUSH
}

// The debugger's loop: the same instructions through the handler table, with the periodic
// debugger service, step requests and the stop-pending break.
void VM_RunDebug(VMContext* context, RValue* result, bool releaseLocals)
{
    uint8_t* sp = context->frameBase;
    const int32_t savedArgCount = g_VMArgCount;
    g_VMCurrentContext = context;
    sp = RunWords(context, sp);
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
    context.stackMemory = TakeStack(stackSize);
    context.stackSize = stackSize;
    uint8_t* argStart = context.stackMemory + stackSize - 16 - argc * 16;
    // Counted copies: a script that assigns to one of its arguments releases the run's own
    // reference, never the caller's.
    if (argc > 0 && args) {
        for (int i = 0; i < argc; ++i) {
            RValue copy;
            Value_SetUndefined(copy);
            Value_CopyInto(copy, args[i]);
            std::memcpy(argStart + i * 16, &copy, 16);
        }
    }
    auto* base = reinterpret_cast<VMCallFrame*>(argStart - sizeof(VMCallFrame));
    std::memset(base, 0, sizeof(VMCallFrame));
    base->argCount = argc;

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
    context.running = code;
    context.pc = code->codeOffset;
    context.frameBase = reinterpret_cast<uint8_t*>(base);

    VMContext* const previous = g_VMCurrentContext;
    if (previous) previous->next = &context;
    context.previous = previous;
    g_VMCurrentContext = &context;
    ++g_VMNesting;

    if (locals) {
        context.locals = locals;
        context.localsKept = (flags & VM_EXEC_OWN_LOCALS) ? 0 : 1;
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

    // The fast loop does no debugger work and does not see planted breakpoints.
    if (g_VMDebuggerAttached || (g_VMInterrupt & VM_INT_BREAKPOINTS) || g_VMStep.mode >= 0 || g_VMStopPending)
        VM_RunDebug(&context, result, false);
    else VM_Run(&context, result);

    if (previous) previous->next = nullptr;
    g_VMCurrentContext = previous;
    g_VMArgCount = savedArgCount;
    g_VMArgs = savedArgs;
    g_VMGlobalScope = savedScope;
    if (context.localsKept == 0 && context.locals) VM_ReleaseLocals(context.locals);
    GiveStack(context.stackMemory, context.stackSize);

    if (--g_VMNesting == 0) {
        // Back at the outermost run: an overflow has been unwound, and an exception that no
        // run caught ends here.
        g_VMInterrupt &= VM_INT_BREAKPOINTS;
        g_VMException.inFlight = false;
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

void VM_Shutdown()
{
    WithTargetList_Destroy();
    while (s_keptStackCount > 0) MemFree(s_keptStacks[--s_keptStackCount]);
    VariableList_DropSharedKeys();
}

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
