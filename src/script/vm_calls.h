// Script calls and returns inside a run: the frame a call writes right before its arguments
// (VM_EnterScript, VM_LeaveScript: what DoCall, DoRet, VM_CallScript and VM_ReturnFromScript
// do), and the pieces the fast loop's own inline calls and returns share with them (the locals
// objects, the release of arguments, finding the callee).
#pragma once
#include <cstddef>
#include <cstring>
#include "core/builtins.h"
#include "core/code.h"
#include "core/scripts.h"
#include "net/profiler.h"
#include "script/vm.h"
#include "world/command_line.h"
#include "world/instance.h"
#include "world/script_object.h"


// Releases values whose slots are dropped right after (a call's arguments): only counted
// payloads need anything, and the slots are not cleared. The test is a loop without calls that
// stops at the first counted one (a plain loop over few arguments; the releases are out of line).
void VM_ReleaseCounted(RValue* values, int32_t count);
// `n` values, unrolled: most are reals, whose kind word is 0, so kinds that come to 0 together
// need nothing; the rest take the exact test.
template <int n> [[gnu::always_inline]] inline void VM_ReleaseFew(RValue* values)
{
    uint32_t kinds = 0;
    bool counted = false;
    for (int i = 0; i < n; ++i) kinds |= values[i].kind;
    if (__builtin_expect((kinds & KIND_MASK) == 0, 1)) return;
    for (int i = 0; i < n; ++i) counted |= Value_NeedsFree(values[i]);
    if (counted) VM_ReleaseCounted(values, n);
}
[[gnu::always_inline]] inline void VM_ReleaseDropped(RValue* values, int32_t count)
{
    // One to three arguments are the common calls, one the commonest.
    if (count == 1) return VM_ReleaseFew<1>(values);
    if (count == 2) return VM_ReleaseFew<2>(values);
    if (count == 3) return VM_ReleaseFew<3>(values);
    for (const RValue *v = values, *end = values + count; v < end; ++v) {
        if (__builtin_expect(Value_NeedsFree(*v), 0)) {
            VM_ReleaseCounted(values, count);
            return;
        }
    }
}

// Locals objects of finished script calls, kept for the next call. Only while the object model
// is off: then no closure can hold a locals object and no collection runs (a collection first
// hands them back, VM_FlushSpareLocals). They stay in the object slot table meanwhile. Their
// slots hold plain values or none (whatever the call left, nothing to release) and are made
// unset when the object is taken again.
constexpr int32_t VM_SPARE_LOCALS = 32;
extern ZLObjectBase* g_VMSpareLocals[VM_SPARE_LOCALS];
extern int32_t g_VMSpareLocalsCount;
void VM_FlushSpareLocals();

// A locals object of `count` unset slots for a script call, and its end (out of line: they
// run only for scripts with local variables).
ZLObjectBase* VM_TakeLocals(int32_t count);
void VM_DropLocals(ZLObjectBase* locals);

// A slot made unset with two plain stores (whatever it held is released already or plain).
[[gnu::always_inline]] inline void VM_UnsetSlot(RValue* slot)
{
    slot->v64 = 0;
    VM_Write<uint64_t>(reinterpret_cast<uint8_t*>(slot) + 8, uint64_t(VALUE_UNSET) << 32);
}
// The first `count` slots of a locals object taken from the spare list made unset.
[[gnu::always_inline]] inline void VM_UnsetSpareSlots(RValue* slots, int32_t count)
{
    // Scripts mostly have a few locals: those without a loop.
    switch (count) {
    case 4: VM_UnsetSlot(slots + 3); [[fallthrough]];
    case 3: VM_UnsetSlot(slots + 2); [[fallthrough]];
    case 2: VM_UnsetSlot(slots + 1); [[fallthrough]];
    case 1: VM_UnsetSlot(slots); break;
    default:
        for (RValue *slot = slots, *end = slots + count; slot < end; ++slot) VM_UnsetSlot(slot);
        break;
    }
}
// The slots from `slot` to `end` made unset, counted values released (out of line).
void VM_UnsetLocalSlotsFrom(RValue* slot, RValue* end);
// The slots of a locals object going back to a spare list: from the first counted value on, the
// loop above releases and clears the rest, so that this inline loop makes no call; the plain
// slots before it become unset with two plain stores when `unsetPlain`, else stay as they are.
template <bool unsetPlain> [[gnu::always_inline]] inline void VM_ClearLocalSlots(ZLObjectBase* locals)
{
    for (RValue *slot = locals->slots, *end = slot + locals->slotCount; slot < end; ++slot) {
        if (__builtin_expect(Value_NeedsFree(*slot), 0)) {
            VM_UnsetLocalSlotsFrom(slot, end);
            return;
        }
        if (unsetPlain) VM_UnsetSlot(slot);
    }
}
// Every slot unset (a spare list whose takes keep the slots as they are).
[[gnu::always_inline]] inline void VM_UnsetLocalSlots(ZLObjectBase* locals) { VM_ClearLocalSlots<true>(locals); }
// No counted value left (g_VMSpareLocals, whose takes make the slots unset).
[[gnu::always_inline]] inline void VM_ReleaseLocalSlots(ZLObjectBase* locals) { VM_ClearLocalSlots<false>(locals); }

// The same two inline, for the common case of a script call and its return while the object
// model is off: the spare object on top of the list has the slot count the call needs (a
// script called again, most often), and a dropped object holds plain values or none. Anything
// else takes the out-of-line forms above.
[[gnu::always_inline]] inline ZLObjectBase* VM_TakeLocalsQuick(int32_t count)
{
    if (__builtin_expect(g_VMSpareLocalsCount > 0, 1)) {
        ZLObjectBase* const locals = g_VMSpareLocals[g_VMSpareLocalsCount - 1];
        if (__builtin_expect(locals->slotCount == count, 1)) {
            --g_VMSpareLocalsCount;
            VM_UnsetSpareSlots(locals->slots, count);
            return locals;
        }
    }
    return VM_TakeLocals(count);
}
static_assert(ZLOBJECT_PLAIN == 0, "a plain locals object has kind 0");
[[gnu::always_inline]] inline void VM_DropLocalsQuick(ZLObjectBase* locals)
{
    if (__builtin_expect(g_VMSpareLocalsCount < VM_SPARE_LOCALS && !g_ObjectModelOn &&
                             (reinterpret_cast<uintptr_t>(locals->vars) | reinterpret_cast<uintptr_t>(locals->outerScope) |
                              uintptr_t(uint32_t(locals->objectKind))) == 0,
                         1)) {
        VM_ReleaseLocalSlots(locals);
        g_VMSpareLocals[g_VMSpareLocalsCount++] = locals;
        return;
    }
    VM_DropLocals(locals);
}

// Slot 0 of a call's locals under the object model: the call's arguments object (or none).
[[gnu::always_inline]] inline ZLObjectBase* VM_CallLocals(ZLObjectBase* locals, ZLObjectBase* argumentsObject)
{
    if (__builtin_expect(g_ObjectModelOn, 0) && locals && locals->slotCount > 0) {
        Value_Release(locals->slots[0]);
        locals->slots[0].obj = argumentsObject;
        locals->slots[0].flags = 5;
        locals->slots[0].kind = VALUE_OBJECT;
    }
    return locals;
}
// The locals a script call of `code` gets when its caller gives none. Code without local
// variables needs no locals object (slot 0 holds the arguments object only under the object
// model): recursion-heavy scripts skip the pool.
[[gnu::always_inline]] inline ZLObjectBase* VM_CallLocals(const CCode* code, ZLObjectBase* argumentsObject = nullptr)
{
    if (__builtin_expect(g_ObjectModelOn, 0)) return VM_CallLocals(VM_TakeLocals(code->localsCount), argumentsObject);
    return code->localsCount > 0 ? VM_TakeLocalsQuick(code->localsCount) : nullptr;
}

// A locals object going back to the spare list from a call during which nothing ran out of
// line: inline handlers store nothing but plain values into locals, and nothing else can have
// given it named variables, a scope or another kind, so it goes back as it is (its slots are
// made unset when it is taken).
[[gnu::always_inline]] inline void VM_DropPlainLocals(ZLObjectBase* locals)
{
    if (__builtin_expect(g_VMSpareLocalsCount < VM_SPARE_LOCALS && !g_ObjectModelOn, 1)) {
        g_VMSpareLocals[g_VMSpareLocalsCount++] = locals;
        return;
    }
    VM_DropLocals(locals);
}

// The two blocks of context fields a frame keeps (see VMCallFrame).
constexpr size_t VM_FRAME_BLOCK1 = offsetof(VMContext, frameBase) - offsetof(VMContext, localsKept);
constexpr size_t VM_FRAME_BLOCK2 = offsetof(VMContext, codeName) - offsetof(VMContext, codeHolder);
static_assert(offsetof(VMCallFrame, savedCode) - offsetof(VMCallFrame, savedLocalsKept) == offsetof(VMContext, code) - offsetof(VMContext, localsKept) &&
                  offsetof(VMCallFrame, savedLocals) - offsetof(VMCallFrame, savedLocalsKept) == offsetof(VMContext, locals) - offsetof(VMContext, localsKept) &&
                  offsetof(VMCallFrame, savedSelf) - offsetof(VMCallFrame, savedLocalsKept) == offsetof(VMContext, self) - offsetof(VMContext, localsKept) &&
                  offsetof(VMCallFrame, savedOther) - offsetof(VMCallFrame, savedLocalsKept) == offsetof(VMContext, other) - offsetof(VMContext, localsKept) &&
                  offsetof(VMCallFrame, savedCodeHolder) - offsetof(VMCallFrame, savedLocalsKept) == VM_FRAME_BLOCK1,
              "the frame's first block mirrors the context");
static_assert(offsetof(VMCallFrame, savedRunning) - offsetof(VMCallFrame, savedCodeHolder) == offsetof(VMContext, running) - offsetof(VMContext, codeHolder) &&
                  offsetof(VMCallFrame, savedPc) - offsetof(VMCallFrame, savedCodeHolder) == VM_FRAME_BLOCK2,
              "the frame's second block mirrors the context");

// Writes the call's frame right before its `argc` arguments at `args` and switches the context
// to `code` (which has instruction words); the caller goes on at `returnPc` afterwards. The
// given locals are kept (the caller made them); without, the callee gets its own when it has
// local variables or the object model needs slot 0. Returns the new stack pointer (the frame).
[[gnu::always_inline]] inline uint8_t* VM_EnterScript(CCode* code, int32_t argc, uint8_t* args, VMContext* context,
                                                      ZLObjectBase* locals, ZLObjectBase* argumentsObject, int32_t returnPc)
{
    auto* frame = reinterpret_cast<VMCallFrame*>(args - sizeof(VMCallFrame));
    VMBuffer* const holder = code->words;
    std::memcpy(&frame->savedLocalsKept, &context->localsKept, VM_FRAME_BLOCK1);
    std::memcpy(&frame->savedCodeHolder, &context->codeHolder, VM_FRAME_BLOCK2);
    frame->partial = 0;
    frame->savedPc = returnPc;
    frame->savedEnd = context->end;
    frame->savedArgCount = g_VMArgCount;
    frame->argCount = argc;
    frame->savedFrameBase = context->frameBase;
    frame->savedArgs = g_VMArgs;
    frame->argumentsObject = argumentsObject;
    frame->tryHandlers = nullptr;
    frame->savedTable = nullptr;
    g_VMArgs = reinterpret_cast<RValue*>(args);
    g_VMArgCount = argc;
    context->pc = code->codeOffset;
    context->codeHolder = holder;
    context->code = reinterpret_cast<const uint8_t*>(holder->words);
    context->end = holder->size;
    context->running = code;
    context->frameBase = reinterpret_cast<uint8_t*>(frame);
    context->locals = locals ? VM_CallLocals(locals, argumentsObject) : VM_CallLocals(code, argumentsObject);
    context->localsKept = locals ? 1 : 0;
    ++context->callDepth;
    Profiler_BeginScope(PROFILE_CODE, code->index);
    return reinterpret_cast<uint8_t*>(frame);
}

// A call of the built-in `entry` (registry index `id`) with the `argc` arguments at sp, the last
// pushed first: the built-in reads them where they are, its result takes the place of the
// arguments afterwards (it is on the stack at the returned sp). A built-in that threw gives back
// its arguments and leaves the stack pointer as it was; the run unwinds. The call is named on
// the call stack for error reports and in the profiler.
[[gnu::always_inline]] inline uint8_t* VM_CallBuiltin(const BuiltinFunction* entry, int32_t id, int32_t argc, uint8_t* sp,
                                                      VMContext* context)
{
    auto* args = reinterpret_cast<RValue*>(sp);
    g_CurrentBuiltin = entry;
    CallStackFrame frame{g_CallStack, entry->name, -1};
    g_CallStack = &frame;
    RValue result = Value_Real(0.0);
    // The profiler's section only while it runs (one test instead of the scope's two).
    if (__builtin_expect(g_ProfilerActive, 0)) {
        ProfilerScope section(PROFILE_BUILTIN, id);
        Function_Invoke(entry, result, static_cast<CInstance*>(context->self), static_cast<CInstance*>(context->other), argc,
                        args);
    } else {
        Function_Invoke(entry, result, static_cast<CInstance*>(context->self), static_cast<CInstance*>(context->other), argc,
                        args);
    }
    g_VMCurrentContext = context;
    g_CallStack = frame.previous;
    VM_ReleaseDropped(args, argc);
    if (__builtin_expect(g_VMException.pending, 0)) {
        Value_Release(result);
        return sp;
    }
    sp += int64_t(argc) * 16 - 16;
    VM_PutValue(sp, result);
    return VM_GrowStack(sp, context);
}

// Whether a call of the code must be given its arguments object: true while a debugger may
// show the locals, and for code that can reach the object (a variable access that may name
// local 0 or an argument through the arguments object, a target taken from the stack, or a
// function made over the locals, whose code reaches them). The code is looked at once.
bool VM_CallNeedsArgumentsObject(CCode* code);

// How a run of the code uses its arguments object: not at all; only by reading it where it is
// (a push of local 0 taken off the stack at once by a property or element read, an argument
// read through it), so nothing the run does can keep it; or in a way that may keep it (stored,
// passed, returned, made `this` of a call, captured by a function made over the locals, or a
// form the look cannot follow). Looked at once per code.
enum VMArgumentsUse : int8_t { VM_ARGUMENTS_UNUSED = 0, VM_ARGUMENTS_KEPT = 1, VM_ARGUMENTS_READ = 2 };
VMArgumentsUse VM_CodeArgumentsUse(CCode* code);

// Frees a frame's whole list of try records (js_exception.cpp).
void VM_FreeTryRecords(void*& head);

// Leaves the frame at the frame base: the caller's context, locals and arguments come back and
// the call's arguments are released. Returns the 16-byte result slot, which ends where the
// call's arguments ended.
[[gnu::always_inline]] inline uint8_t* VM_LeaveScript(VMContext* context)
{
    auto* frame = reinterpret_cast<VMCallFrame*>(context->frameBase);
    --context->callDepth;
    Profiler_EndScope();
    // Most scripts have no locals object: that test first.
    if (context->locals && context->localsKept <= 0) VM_DropLocalsQuick(context->locals);
    std::memcpy(&context->localsKept, &frame->savedLocalsKept, VM_FRAME_BLOCK1);
    std::memcpy(&context->codeHolder, &frame->savedCodeHolder, VM_FRAME_BLOCK2);
    context->pc = frame->savedPc;
    context->end = frame->savedEnd;
    if (__builtin_expect(frame->tryHandlers != nullptr, 0)) VM_FreeTryRecords(frame->tryHandlers);
    // The arguments start right after the frame.
    uint8_t* const args = context->frameBase + sizeof(VMCallFrame);
    const int32_t argc = g_VMArgCount;
    VM_ReleaseDropped(reinterpret_cast<RValue*>(args), argc);
    uint8_t* const slot = args + int64_t(argc) * 16 - 16;
    context->frameBase = frame->savedFrameBase;
    g_VMArgs = frame->savedArgs;
    g_VMArgCount = frame->savedArgCount;
    return slot;
}

// The script code a `call.i` runs when the call can be made inline: null when it needs DoCall
// (a built-in, script_execute, an extension, a missing or empty script, the "-trace" line).
// `expected` is the code object the call site found when its code table was built
// (VM_CallSiteCode), or null: it is used only once the script table confirms it, but lets the
// loads of the callee start without waiting for the table.
[[gnu::always_inline]] inline CCode* VM_CallQuickTarget(uint32_t word, const uint8_t* operand, const CCode* expected)
{
    if (VM_Type1(word) != VMT_INT32) return nullptr;
    const int32_t id = VM_Read<int32_t>(operand);
    if (!Function_IsScriptId(id) || __builtin_expect(g_CommandLine.trace, 0)) return nullptr;
    CScript* const script = Script_Get(id - SCRIPT_ID_BASE);
    CCode* code = script ? script->GetCode() : nullptr;
    if (expected && code == expected) {
        // The same object, but taken from the register that was ready first: the barrier
        // keeps the compiler from folding it back into the table's chain of loads.
        const CCode* early = expected;
        asm("" : "+r"(early));
        code = const_cast<CCode*>(early);
    }
    if (!code || !code->words || !code->words->words) return nullptr;
    return code;
}

// Whether the fast loop can switch to `code` (which has instruction words) without resync: its
// block has its side table and the code starts at a word inside the block.
[[gnu::always_inline]] inline bool VM_CalleeReady(const CCode* code)
{
    const VMBuffer* const block = code->words;
    return block->shadow && !(code->codeOffset & 3) && uint32_t(code->codeOffset) <= uint32_t(block->size);
}

// A call site may remember a ready code it reached (`siteCode`, see VM_CalleeReady) and the
// g_ScriptCodeEpoch it saw then (`siteEpoch`, 0: none): while that count stands, neither the
// script table nor the code of a script has changed, so the site's script still has that code,
// and a code's block and its side table stay as they are once made. The loop then takes the
// code from the site without looking at the table (but with "-trace", which prints each call).
[[gnu::always_inline]] inline void VM_CallSiteRemember(CCode* code, int64_t& siteCode, int32_t& siteEpoch)
{
    siteCode = int64_t(reinterpret_cast<intptr_t>(code));
    siteEpoch = int32_t(g_ScriptCodeEpoch);
}

// The code object a `call.i` at byte offset `at` reaches now, for VM_CallQuickTarget's `expected`;
// null for anything but a script with instruction words.
inline const CCode* VM_CallSiteCode(const uint8_t* code, int32_t at)
{
    const uint32_t word = VM_Read<uint32_t>(code + at);
    if (VM_Type1(word) != VMT_INT32 || !VM_HasOperand(word)) return nullptr;
    const int32_t id = VM_Read<int32_t>(code + at + 4);
    CScript* const script = Function_IsScriptId(id) ? Script_Get(id - SCRIPT_ID_BASE) : nullptr;
    CCode* const target = script ? script->GetCode() : nullptr;
    return target && target->words && target->words->words ? target : nullptr;
}

// A typed item returned from a script call fills the start of the result slot, where a caller
// that knows its type takes it; the rest of the slot makes it a whole value of the item's kind
// for a caller that takes a value (never a kind word left from earlier stack contents): a
// double a real, an int32 or bool an int32, an int64 an int64, a text item a string (its
// reference goes along), a float (whose bits no value holds) undefined.
inline void VM_PutReturnedItem(uint8_t* slot, const uint8_t* item, uint8_t type)
{
    uint8_t whole[16] = {};
    uint32_t kind = VALUE_UNDEFINED;
    switch (type) {
    case VMT_DOUBLE: kind = VALUE_REAL; break;
    case VMT_INT32: case VMT_BOOL: kind = VALUE_INT32; break;
    case VMT_INT64: kind = VALUE_INT64; break;
    case VMT_STRING: kind = VALUE_STRING; break;
    default: break;
    }
    // (The undefined of a float holds no bits of it, as no undefined holds any.)
    if (kind != VALUE_UNDEFINED) std::memcpy(whole, item, size_t(VM_DataTypeSize(type)));
    std::memcpy(whole + 12, &kind, 4);
    std::memcpy(slot, whole, 16);
}

// `ret` of a typed item or a value from a script call, made inline: null when the run itself
// ends (call depth 0) or the item is the undefined of `ret.e`, which DoRet handles.
[[gnu::always_inline]] inline uint8_t* VM_RetQuick(uint32_t word, uint8_t* sp, VMContext* context)
{
    const uint8_t type = VM_Type1(word);
    if (context->callDepth <= 0 || type == VMT_ERROR) return nullptr;
    if (type == VMT_VALUE) {
        // Read as it was most likely written (payload, flags, kind), so that each load is
        // served from its store.
        const uint64_t payload = VM_Read<uint64_t>(sp);
        const uint32_t flags = VM_Read<uint32_t>(sp + 8), kind = VM_Read<uint32_t>(sp + 12);
        uint8_t* const slot = VM_LeaveScript(context);
        VM_Write<uint64_t>(slot, payload);
        VM_Write<uint32_t>(slot + 8, flags);
        VM_Write<uint32_t>(slot + 12, kind);
        return slot;
    }
    const int32_t size = VM_DataTypeSize(type);
    uint8_t item[16];
    VM_MoveItem(item, sp, size);
    uint8_t* const slot = VM_LeaveScript(context);
    VM_PutReturnedItem(slot, item, type);
    return slot;
}
