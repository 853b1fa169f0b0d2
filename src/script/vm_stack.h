// Stack handlers: constants, small integers, discard and duplicate. Variable reads and stores
// (push of a variable reference, push.l, push.g, push.b, pop) are in vm_variables.cpp.
#pragma once
#include "script/vm.h"

// The game's string table as the loader publishes it: entry i points at a 32-bit length
// followed by the text (null: no text). The remote debugger's table holds plain texts.
struct VMStringTable {
    const uint8_t* const* entries = nullptr;
    int32_t count = 0;
};
extern VMStringTable g_VMStrings;
extern const char* const* g_VMDebugStrings;
extern int32_t g_VMDebugStringCount;

const char* VM_StringTableText(int32_t index);
const char* VM_DebugStringText(int32_t index);

uint8_t* DoPushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushString(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPopNullValue(uint8_t* sp, VMContext* context);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);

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
