// The fast run loop does not decode instruction words as it goes: each code block gets, once,
// a side table with one entry per word position naming the loop's handler for an instruction
// that starts there (chosen by its opcode byte, data types and operand), plus one entry past
// the last word that ends the code. The instruction words themselves stay as they are, so the
// disassembler, the line table, saved frames, branch offsets and error positions keep working
// on them; the debug loop keeps decoding the words.
//
// An entry may also stand for a short sequence that compiled code emits often (a variable
// compared with a constant and a branch, a local changed by a constant, ...). Such an entry
// runs the whole sequence when its operands are plain numbers and otherwise runs only its
// first instruction through the ordinary handler. A branch into the middle of a sequence
// lands on the entry of that word, which is the ordinary one, so sequences need no knowledge
// of branch targets.
#pragma once
#include <cstdint>
#include "script/vm.h"

struct VMBuffer;

// The loop's internal operations. The run loop keeps a label table in this order.
#define VM_SHADOW_OPS(X) \
    X(END) X(SLOW) X(CALL) X(RET) X(POPZ) \
    X(PUSH8) X(PUSH4) X(PUSHE) X(PUSHV) X(PUSHLOC) X(PUSHGLB) X(POPV) X(POPMOVE) X(DUP) \
    X(ADD) X(SUB) X(MUL) X(DIV) X(REM) X(MOD) X(AND) X(OR) X(XOR) X(SHL) X(SHR) X(NEG) X(NOT) X(CONV) \
    X(ADD_VV) X(SUB_VV) X(MUL_VV) X(ADD_VI) X(SUB_VI) X(MUL_VI) X(ADD_DD) X(SUB_DD) X(MUL_DD) \
    X(ADD_II) X(SUB_II) X(MUL_II) X(ADD_LL) X(SUB_LL) X(MUL_LL) \
    X(SET) X(SET_BT) X(SET_BF) X(B) X(BT) X(BF)

enum VMShadowOp : uint16_t {
#define VM_SHADOW_ENUM(name) VMX_##name,
    VM_SHADOW_OPS(VM_SHADOW_ENUM)
#undef VM_SHADOW_ENUM
    VMX_COUNT
};

struct VMShadowEntry {
    const void* label;   // the run loop's handler
    int64_t aux;         // a decoded operand (see VM_ShadowChoose)
};

// The operation and its decoded operand for the instruction that would start at byte offset
// `at` of a code block of `size` bytes.
VMShadowOp VM_ShadowChoose(const uint8_t* code, int32_t size, int32_t at, int64_t& aux);

// The side table of a code block, built on first use with `labels` (indexed by VMShadowOp) and
// kept with the block; null when the block cannot have one (its size is not whole words).
const VMShadowEntry* VM_ShadowOf(VMBuffer* buffer, const void* const* labels);

// Compare kinds 1-6 of `set` as a mask over three classes of the difference: bit 0 below
// -epsilon, bit 1 within epsilon, bit 2 above epsilon (NaN is in none).
inline constexpr uint8_t VM_CompareMask(uint8_t kind)
{
    constexpr uint8_t masks[7] = {0, 1, 3, 2, 5, 6, 4};
    return kind >= 1 && kind <= 6 ? masks[kind] : 0;
}
[[gnu::always_inline]] inline bool VM_CompareByMask(double diff, double eps, uint32_t mask)
{
    const uint32_t cls = diff < -eps ? 1u : diff > eps ? 4u : diff == diff ? 2u : 0u;
    return (mask & cls) != 0;
}
