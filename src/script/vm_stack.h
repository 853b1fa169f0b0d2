// Stack handlers: constants, small integers, discard and duplicate. Variable reads and stores
// (push of a variable reference, push.l, push.g, pop) take their common forms inline below
// and the rest in vm_variable_access.cpp.
#pragma once
#include "script/vm.h"
#include "world/script_object.h"

// `push.s` reads the game's string table (GameData_GetString); `push.ds` reads the texts the
// remote debugger sent with the code it runs.
extern const char* const* g_VMDebugStrings;
extern int32_t g_VMDebugStringCount;

const char* VM_StringTableText(int32_t index);
const char* VM_DebugStringText(int32_t index);

uint8_t* DoPushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushString(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* VM_PushSlotSlow(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPopVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPopNullValue(uint8_t* sp, VMContext* context);
uint8_t* DoDupGeneral(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPopGeneral(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);

// --- variables: the forms compiled code uses most go inline ---

// Tests of the value at `p` (a slot or a stack item). Past the common kinds the value is read
// again behind an empty barrier, so that the compiler neither loads its flags word ahead nor
// keeps the masked kind in a register for the uncommon ones.
inline const uint8_t* VM_ReadAgain(const uint8_t* p)
{
    asm volatile("" : "+r"(p));
    return p;
}
// A value that holds no counted payload and is set: a plain 16-byte copy moves it.
inline bool VM_IsPlainSetAt(const void* value)
{
    static_assert(VALUE_REAL == 0, "a real is kind 0");
    if (__builtin_expect((VM_Read<uint32_t>(static_cast<const uint8_t*>(value) + 12) & KIND_MASK) == VALUE_REAL, 1))
        return true;
    const uint8_t* const p = VM_ReadAgain(static_cast<const uint8_t*>(value));
    const uint32_t kind = VM_Read<uint32_t>(p + 12) & KIND_MASK;
    return kind != VALUE_STRING && kind != VALUE_ARRAY && kind != VALUE_UNSET &&
           !(kind == VALUE_PTR && (VM_Read<uint32_t>(p + 8) & VALUE_FLAG_OWNED_PTR));
}
// A slot that a plain value may overwrite without releasing anything. A real and an unset slot
// (the commonest two) in one test: one more wraps them to 1 and 0.
inline bool VM_IsPlainOrUnsetAt(const void* value)
{
    if (__builtin_expect(((VM_Read<uint32_t>(static_cast<const uint8_t*>(value) + 12) + 1u) & KIND_MASK) <= 1u, 1)) return true;
    return VM_IsPlainSetAt(value);
}

// Slot `id - 100000` of a scope object, or null. Locals indices were checked when the code
// was loaded; the bound test also covers scopes made before the code (the globals object).
inline RValue* VM_ScopeSlot(ZLObjectBase* scope, uint32_t ref)
{
    const uint32_t slot = (ref & VM_REF_ID_MASK) - 100000u;
    if (!scope || slot >= uint32_t(scope->slotCount)) return nullptr;
    return &scope->slots[slot];
}

// push.l / push.g: a copy of the slot value with references.
inline uint8_t* VM_PushSlot(ZLObjectBase* scope, uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    const RValue* slot = VM_ScopeSlot(scope, VM_Read<uint32_t>(operand));
    if (__builtin_expect(slot && VM_IsPlainSetAt(slot) && sp - 16 >= context->stackMemory + 1024, 1)) {
        sp -= 16;
        VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(slot), 16);
        return sp;
    }
    return VM_PushSlotSlow(word, sp, operand, context);
}
inline uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    return VM_PushSlot(context->locals, word, sp, operand, context);
}
inline uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    return VM_PushSlot(g_GlobalObject, word, sp, operand, context);
}

// The scope object of a reference with its target in the word and no array index, for the
// scopes that hold user variables in slots (local, self); null for every other form.
inline ZLObjectBase* VM_FastScope(uint32_t word, uint32_t ref, ZLObjectBase* locals, ZLObjectBase* self)
{
    constexpr uint32_t kForm = VM_REF_NO_INDEX | VM_REF_IMM_TARGET | VM_REF_INSTANCE;
    if ((ref & kForm) != (VM_REF_NO_INDEX | VM_REF_IMM_TARGET)) return nullptr;
    const int32_t target = VM_ImmSigned(word);
    if (target == -7) return locals;
    if (target == -1 || target == -8) return target == -8 && locals ? locals : self;
    return nullptr;
}
inline ZLObjectBase* VM_FastScope(uint32_t word, uint32_t ref, const VMContext* context)
{
    return VM_FastScope(word, ref, context->locals, context->self);
}

// Copies one item of 4, 8 or 16 bytes with fixed-size moves, so that the next read of the item
// is forwarded from the store instead of waiting for byte-wise writes.
inline void VM_CopyItem(uint8_t* to, const uint8_t* from, int32_t size)
{
    if (size == 8) VM_Write<uint64_t>(to, VM_Read<uint64_t>(from));
    else if (size == 4) VM_Write<uint32_t>(to, VM_Read<uint32_t>(from));
    else std::memcpy(to, from, 16);
}

// The move form's last step: the stack pointer moves by the word's 4m bytes. Bytes it adds
// hold zeros, never what an earlier run or call left there.
inline uint8_t* VM_MoveAdjustStack(uint8_t* sp, uint32_t word)
{
    const int32_t m = VM_MoveAdjust(word);
    if (m < 0) std::memset(sp + 4 * m, 0, size_t(-4 * m));
    return sp + 4 * m;
}

// Exchanges the top two items of one size. The halves are moved as separate words: a single
// wide load would straddle the narrow store that just wrote the top item and stall.
inline void VM_SwapItems(uint8_t* p, int32_t size)
{
    if (size == 8) {
        uint64_t a = VM_Read<uint64_t>(p), b = VM_Read<uint64_t>(p + 8);
        asm("" : "+r"(a), "+r"(b));
        VM_Write<uint64_t>(p, b);
        VM_Write<uint64_t>(p + 8, a);
    } else if (size == 4) {
        uint32_t a = VM_Read<uint32_t>(p), b = VM_Read<uint32_t>(p + 4);
        asm("" : "+r"(a), "+r"(b));
        VM_Write<uint32_t>(p, b);
        VM_Write<uint32_t>(p + 4, a);
    } else {
        uint8_t item[16];
        std::memcpy(item, p, 16);
        std::memmove(p, p + 16, 16);
        std::memcpy(p + 16, item, 16);
    }
}

// Duplicating one plain item with room to spare is a copy; values (references), several items,
// the swap form and a full stack go the long way.
inline uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    const uint8_t type = VM_Type1(word);
    const bool single = VM_DupSingle(word) && VM_DupSwapBits(word) == 0;
    if (single || VM_Imm16(word) == 0) {
        const int32_t size = VM_DataTypeSize(type);
        const uint8_t* from = sp + (single ? VM_DupField(word) * size : 0);
        if (type <= VMT_BOOL && sp - size >= context->stackMemory + 1024) {
            VM_CopyItem(sp - size, from, size);
            return sp - size;
        }
        // A number value copies without references.
        if (type == VMT_VALUE && sp - 16 >= context->stackMemory + 1024) {
            const uint32_t kind = VM_Read<uint32_t>(from + 12) & KIND_MASK;
            if (kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL) {
                VM_MoveItem(sp - 16, from, 16);
                return sp - 16;
            }
        }
    } else if (type == VMT_VALUE && VM_DupSwapBits(word) && VM_SwapTop(word) == 1 && VM_SwapBelow(word) == 1) {
        // Swap form exchanging one value with the one below it.
        uint64_t a0 = VM_Read<uint64_t>(sp), a1 = VM_Read<uint64_t>(sp + 8);
        uint64_t b0 = VM_Read<uint64_t>(sp + 16), b1 = VM_Read<uint64_t>(sp + 24);
        VM_Write<uint64_t>(sp, b0);
        VM_Write<uint64_t>(sp + 8, b1);
        VM_Write<uint64_t>(sp + 16, a0);
        VM_Write<uint64_t>(sp + 24, a1);
        return sp;
    }
    return DoDupGeneral(word, sp, operand, context);
}

// The move form of `pop` (first type .e) exchanges stack items; a plain number stored into a
// slot of the locals or of self is written inline; other stores are out of line.
__attribute__((always_inline)) inline uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    // popv has no operand: its reference words come from the stack, out of line.
    if (VM_Type1(word) == VMT_VALUE && VM_HasOperand(word)) {
        const uint32_t ref = VM_Read<uint32_t>(operand);
        RValue* slot = VM_ScopeSlot(VM_FastScope(word, ref, context), ref);
        if (slot && !(ref & VM_REF_NOT_CONFIG) &&
            VM_IsPlainOrUnsetAt(slot)) {
            switch (VM_Type2(word)) {
            case VMT_DOUBLE:
                VM_PutValue(reinterpret_cast<uint8_t*>(slot), Value_Real(VM_Read<double>(sp)));
                return sp + 8;
            case VMT_INT32:
                VM_PutValue(reinterpret_cast<uint8_t*>(slot), Value_Real(double(VM_Read<int32_t>(sp))));
                return sp + 4;
            case VMT_VALUE:
                if (VM_IsPlainSetAt(sp)) {
                    VM_MoveItem(reinterpret_cast<uint8_t*>(slot), sp, 16);
                    return sp + 16;
                }
                break;
            default: break;
            }
        }
    }
    if (VM_Type1(word) == VMT_ERROR) {
        const int32_t size = VM_DataTypeSize(VM_Type2(word));
        const int32_t n = VM_MoveDepth(word);
        if (size > 0 && 4 * n == size && sp + 8 * n <= context->stackMemory + context->stackSize) {
            VM_SwapItems(sp, size);
            return VM_MoveAdjustStack(sp, word);
        }
    }
    return DoPopGeneral(word, sp, operand, context);
}


// Tests the growth margin like every push: a long row of small constants (an array literal's
// elements) would otherwise write below the stack memory.
inline uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    sp -= 4;
    VM_Write<int32_t>(sp, VM_ImmSigned(word));
    return VM_GrowStack(sp, context);
}

__attribute__((always_inline)) inline uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    switch (VM_Type1(word)) {
    case VMT_DOUBLE: case VMT_INT64:
        sp -= 8;
        std::memcpy(sp, operand, 8);
        break;
    case VMT_INT32: case VMT_BOOL: case VMT_FLOAT:
        sp -= 4;
        std::memcpy(sp, operand, 4);
        break;
    case VMT_ERROR:
        sp -= 4;
        VM_Write<int32_t>(sp, VM_ImmSigned(word));
        break;
    case VMT_VALUE:
        if (VM_HasOperand(word)) {
            const uint32_t ref = VM_Read<uint32_t>(operand);
            const RValue* slot = VM_ScopeSlot(VM_FastScope(word, ref, context), ref);
            if (__builtin_expect(slot && VM_IsPlainSetAt(slot), 1)) {
                sp -= 16;
                VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(slot), 16);
                break;
            }
        }
        return DoPushVariable(word, sp, operand, context);
    case VMT_STRING: case VMT_DEBUGSTRING:
        return DoPushString(word, sp, operand, context);
    default:
        return sp;
    }
    return VM_GrowStack(sp, context);
}

inline uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    if (word >= VM_BREAK_WORDS) return DoBreak(word, sp, operand, context);
    switch (VM_Type1(word)) {
    case VMT_DOUBLE: case VMT_INT64: return sp + 8;
    case VMT_FLOAT: case VMT_INT32: case VMT_BOOL: return sp + 4;
    case VMT_VALUE: return DoPopNullValue(sp, context);
    case VMT_STRING: {
        RefCountedString* s = VM_Read<RefCountedString*>(sp);
        if (s) String_Release(s);
        return sp + sizeof(void*);
    }
    default: return sp;
    }
}
