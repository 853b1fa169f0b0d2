// Instruction words of the bytecode machine: fields, opcodes, data types and their sizes.
// Every reader of an instruction word goes through the accessors here; nothing shifts bits
// at the use site.
#pragma once
#include <cstdint>

// Handler index: the low five bits of the opcode byte.
enum VMOpcode : uint8_t {
    VMOP_PUSH = 0, VMOP_PUSHLOC = 1, VMOP_PUSHGLB = 2, VMOP_PUSHBLTN = 3, VMOP_PUSHI = 4,
    VMOP_POP = 5, VMOP_DUP = 6, VMOP_CONV = 7, VMOP_MUL = 8, VMOP_DIV = 9, VMOP_REM = 10,
    VMOP_MOD = 11, VMOP_ADD = 12, VMOP_SUB = 13, VMOP_AND = 14, VMOP_OR = 15, VMOP_XOR = 16,
    VMOP_NEG = 17, VMOP_NOT = 18, VMOP_SHL = 19, VMOP_SHR = 20, VMOP_SET = 21, VMOP_B = 22,
    VMOP_BT = 23, VMOP_BF = 24, VMOP_CALL = 25, VMOP_PUSHENV = 26, VMOP_POPENV = 27,
    VMOP_RET = 28, VMOP_EXIT = 29, VMOP_POPZ = 30, VMOP_BREAK = 31,
};

// Whole opcode bytes as the compiler writes them (bits 24-31 of a word).
enum VMOpByte : uint8_t {
    VMB_POPV = 0x05, VMB_CONV = 0x07, VMB_MUL = 0x08, VMB_DIV = 0x09, VMB_REM = 0x0A,
    VMB_MOD = 0x0B, VMB_ADD = 0x0C, VMB_SUB = 0x0D, VMB_AND = 0x0E, VMB_OR = 0x0F,
    VMB_XOR = 0x10, VMB_NEG = 0x11, VMB_NOT = 0x12, VMB_SHL = 0x13, VMB_SHR = 0x14,
    VMB_SET = 0x15, VMB_POP = 0x45, VMB_PUSHV = 0x80, VMB_PUSHI = 0x84, VMB_DUP = 0x86,
    VMB_CALLV = 0x99, VMB_RET = 0x9C, VMB_EXIT = 0x9D, VMB_POPZ = 0x9E, VMB_B = 0xB6,
    VMB_BT = 0xB7, VMB_BF = 0xB8, VMB_PUSHENV = 0xBA, VMB_POPENV = 0xBB, VMB_PUSH = 0xC0,
    VMB_PUSHLOC = 0xC1, VMB_PUSHGLB = 0xC2, VMB_PUSHBLTN = 0xC3, VMB_CALL = 0xD9,
    VMB_BREAK = 0xFF,
};

// Data types of stack items and inline operands (4 bits).
enum VMDataType : uint8_t {
    VMT_DOUBLE = 0, VMT_FLOAT = 1, VMT_INT32 = 2, VMT_INT64 = 3, VMT_BOOL = 4,
    VMT_VALUE = 5, VMT_STRING = 6, VMT_DEBUGSTRING = 7,
    VMT_DELETE = 8, VMT_DECLARE = 9,   // second type of `pop`: the delete and declare forms
    VMT_ERROR = 15,                    // `.e`: immediate push, undefined return, popenv exit
};

// Comparison kinds of `set` (mode field).
enum VMCompare : uint8_t {
    VMCMP_LT = 1, VMCMP_LE = 2, VMCMP_EQ = 3, VMCMP_NE = 4, VMCMP_GE = 5, VMCMP_GT = 6,
    VMCMP_JS_LT = 7, VMCMP_JS_GT = 8, VMCMP_JS_LE = 9, VMCMP_JS_GE = 10, VMCMP_JS_IN = 11,
    VMCMP_JS_EQ = 12, VMCMP_JS_NE = 13, VMCMP_JS_SEQ = 14, VMCMP_JS_SNE = 15,
};

constexpr uint32_t VM_WORD_OPERAND = 0x40000000u;   // an inline operand follows the word
constexpr uint32_t VM_WORD_BRANCH = 0x20000000u;    // low 23 bits are a branch offset
constexpr uint32_t VM_WORD_UNSIGNED = 0x8000u;      // `shr`: the unsigned form
constexpr uint32_t VM_WORD_ENV_OBJECT = 0x800000u;  // `pushenv`: the target is an object value
constexpr uint32_t VM_BREAK_WORDS = 0xFF000000u;    // `popz` words from here on are `break`
constexpr uint32_t VM_BREAK_DEBUGGER = 0xFF0F0000u; // the step break of the debug loop
constexpr uint16_t VM_BREAK_ARRAY_INDEX = 0xFFFF;   // break code of the array-index check

// Variable reference word (operand of push, push.l, push.g, pop).
constexpr uint32_t VM_REF_NO_INDEX = 0x80000000u;   // no array index on the stack
constexpr uint32_t VM_REF_INSTANCE = 0x40000000u;   // add 100000 to the target
constexpr uint32_t VM_REF_IMM_TARGET = 0x20000000u; // target is the word's immediate
constexpr uint32_t VM_REF_NOT_CONFIG = 0x10000000u; // pop: clear the configurable flag
constexpr uint32_t VM_REF_ID_MASK = 0x0FFFFFFFu;

// Inline operand bytes by the first data type of a word with the operand flag.
inline constexpr uint8_t VM_OPERAND_SIZE[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
// Stack bytes of an item by data type. String items hold a pointer, so they are pointer-sized.
inline constexpr uint8_t VM_ITEM_SIZE[16] = {8, 4, 4, 8, 4, 16, sizeof(void*), 0, 0, 0, 0, 0, 0, 0, 0, 0};

// --- field accessors ---
inline constexpr uint8_t VM_OpByte(uint32_t w) { return uint8_t(w >> 24); }
inline constexpr uint8_t VM_Opcode(uint32_t w) { return uint8_t((w >> 24) & 0x1F); }
inline constexpr bool VM_HasOperand(uint32_t w) { return (w & VM_WORD_OPERAND) != 0; }
inline constexpr bool VM_IsBranchForm(uint32_t w) { return (w & VM_WORD_BRANCH) != 0; }
inline constexpr uint8_t VM_Type1(uint32_t w) { return uint8_t((w >> 16) & 0xF); }
inline constexpr uint8_t VM_Type2(uint32_t w) { return uint8_t((w >> 20) & 0xF); }
inline constexpr uint8_t VM_TypeByte(uint32_t w) { return uint8_t(w >> 16); }
inline constexpr uint8_t VM_Mode(uint32_t w) { return uint8_t((w >> 8) & 0xF); }
// `dup`: bit 15 selects the single-item form, so only bits 8-14 select the swap form.
inline constexpr uint8_t VM_DupSwapBits(uint32_t w) { return uint8_t((w >> 8) & 0x7F); }
inline constexpr bool VM_DupSingle(uint32_t w) { return (w & 0x8000u) != 0; }
inline constexpr int32_t VM_DupField(uint32_t w) { return int32_t(w & 0x7FFF); }   // count - 1, or depth
inline constexpr int32_t VM_SwapTop(uint32_t w) { return int32_t((w >> 4) & 0xF); } // values on top
inline constexpr int32_t VM_SwapBelow(uint32_t w) { return int32_t(w & 0xF); }      // values below them
// Move form of `pop`: the depth in 4-byte units and the stack adjustment afterwards.
inline constexpr int32_t VM_MoveDepth(uint32_t w) { return int8_t(uint8_t(w)); }
inline constexpr int32_t VM_MoveAdjust(uint32_t w) { return int8_t(uint8_t(w >> 8)); }
// `conv` object-model forms: to a bool, to a number.
inline constexpr bool VM_ConvToBoolean(uint32_t w) { return (w & 0x100u) != 0; }
inline constexpr bool VM_ConvToNumber(uint32_t w) { return (w & 0x200u) != 0; }
inline constexpr uint16_t VM_Imm16(uint32_t w) { return uint16_t(w); }
inline constexpr int32_t VM_ImmSigned(uint32_t w) { return int32_t(int16_t(uint16_t(w))); }
inline constexpr int32_t VM_BranchOffset(uint32_t w) { return int32_t(w << 9) >> 9; }

// Byte length of the instruction that starts with w.
inline constexpr int32_t VM_InstructionLength(uint32_t w)
{
    return 4 + (VM_HasOperand(w) ? VM_OPERAND_SIZE[VM_Type1(w)] : 0);
}

// --- encoders (the assembler and tests build words with these) ---
inline constexpr uint32_t VM_MakeWord(uint8_t opByte, uint8_t type1, uint8_t type2, uint16_t low)
{
    return (uint32_t(opByte) << 24) | (uint32_t(type2 & 0xF) << 20) | (uint32_t(type1 & 0xF) << 16) | low;
}
inline constexpr uint32_t VM_MakeBranch(uint8_t opByte, int32_t offsetWords)
{
    return (uint32_t(opByte) << 24) | (uint32_t(offsetWords) & 0x7FFFFF);
}

// Stack size of an item of the data type (0 for types without an item).
inline constexpr int32_t VM_DataTypeSize(uint8_t type) { return VM_ITEM_SIZE[type & 0xF]; }
// Inline operand size of the data type.
inline constexpr int32_t VM_OperandSize(uint8_t type) { return VM_OPERAND_SIZE[type & 0xF]; }
