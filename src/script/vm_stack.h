// Stack handlers: constants, small integers, discard and duplicate. Variable reads and stores
// (push of a variable reference, push.l, push.g, push.b, pop) are in vm_variables.cpp.
#pragma once
#include "script/vm.h"

// `push.s` reads the game's string table (GameData_GetString); `push.ds` reads the texts the
// remote debugger sent with the code it runs.
extern const char* const* g_VMDebugStrings;
extern int32_t g_VMDebugStringCount;

const char* VM_StringTableText(int32_t index);
const char* VM_DebugStringText(int32_t index);

uint8_t* DoPushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushString(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPopNullValue(uint8_t* sp, VMContext* context);
uint8_t* DoDupGeneral(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPopGeneral(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);

// Copies one item of 4, 8 or 16 bytes with fixed-size moves, so that the next read of the item
// is forwarded from the store instead of waiting for byte-wise writes.
inline void VM_CopyItem(uint8_t* to, const uint8_t* from, int32_t size)
{
    if (size == 8) VM_Write<uint64_t>(to, VM_Read<uint64_t>(from));
    else if (size == 4) VM_Write<uint32_t>(to, VM_Read<uint32_t>(from));
    else std::memcpy(to, from, 16);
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

// The move form of `pop` (first type .e) exchanges stack items; the stores are out of line.
inline uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    if (VM_Type1(word) == VMT_ERROR) {
        const int32_t size = VM_DataTypeSize(VM_Type2(word));
        const int32_t n = VM_MoveDepth(word);
        if (size > 0 && 4 * n == size && sp + 8 * n <= context->stackMemory + context->stackSize) {
            VM_SwapItems(sp, size);
            return sp + 4 * VM_MoveAdjust(word);
        }
    }
    return DoPopGeneral(word, sp, operand, context);
}

inline uint8_t* DoPushI(uint32_t word, uint8_t* sp, const uint8_t*, VMContext*)
{
    sp -= 4;
    VM_Write<int32_t>(sp, VM_ImmSigned(word));
    return sp;
}

inline uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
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
