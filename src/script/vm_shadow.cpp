// Building the fast run loop's side table of a code block (see vm_shadow.h).
#include "script/vm_shadow.h"
#include "core/code.h"
#include "core/memory.h"

namespace {

uint32_t WordAt(const uint8_t* code, int32_t at) { return VM_Read<uint32_t>(code + at); }

// Add, sub and mul of mode 0 on the pairs the loop computes inline; others take the handler.
VMShadowOp ArithOp(uint32_t word, VMShadowOp generic)
{
    if (VM_Mode(word) != 0) return generic;
    const int32_t row = generic == VMX_ADD ? 0 : generic == VMX_SUB ? 1 : 2;
    switch (VM_TypeByte(word)) {
    case (VMT_VALUE << 4) | VMT_VALUE: return VMShadowOp(VMX_ADD_VV + row);
    case (VMT_VALUE << 4) | VMT_INT32: return VMShadowOp(VMX_ADD_VI + row);
    case (VMT_DOUBLE << 4) | VMT_DOUBLE: return VMShadowOp(VMX_ADD_DD + row);
    case (VMT_INT32 << 4) | VMT_INT32: return VMShadowOp(VMX_ADD_II + row);
    case (VMT_INT64 << 4) | VMT_INT64: return VMShadowOp(VMX_ADD_LL + row);
    default: return generic;
    }
}

} // namespace

VMShadowOp VM_ShadowChoose(const uint8_t* code, int32_t size, int32_t at, int64_t& aux)
{
    aux = 0;
    if (at >= size) return VMX_END;
    const uint32_t word = WordAt(code, at);
    const int32_t length = VM_InstructionLength(word);
    // A word whose operand would run past the end is left to the handler table, which the
    // loop follows with its end test.
    if (length > size - at) return VMX_SLOW;
    const uint8_t type1 = VM_Type1(word);
    const bool operand = VM_HasOperand(word);
    switch (VM_OpByte(word)) {
    case VMB_PUSH: case VMB_PUSHV:
        if (type1 == VMT_ERROR) { aux = VM_ImmSigned(word); return VMX_PUSHE; }
        if (!operand) return VMX_SLOW;
        switch (type1) {
        case VMT_DOUBLE: case VMT_INT64: aux = VM_Read<int64_t>(code + at + 4); return VMX_PUSH8;
        case VMT_INT32: case VMT_BOOL: case VMT_FLOAT: aux = VM_Read<uint32_t>(code + at + 4); return VMX_PUSH4;
        case VMT_VALUE: aux = VM_Read<uint32_t>(code + at + 4); return VMX_PUSHV;
        default: return VMX_SLOW;
        }
    case VMB_PUSHI:
        if (operand) return VMX_SLOW;
        aux = VM_ImmSigned(word);
        return VMX_PUSHE;
    case VMB_PUSHLOC: case VMB_PUSHGLB:
        if (type1 != VMT_VALUE) return VMX_SLOW;
        aux = int64_t(uint32_t((VM_Read<uint32_t>(code + at + 4) & VM_REF_ID_MASK) - 100000u));
        return VM_OpByte(word) == VMB_PUSHLOC ? VMX_PUSHLOC : VMX_PUSHGLB;
    case VMB_POP:
        if (type1 != VMT_VALUE) return VMX_SLOW;
        aux = VM_Read<uint32_t>(code + at + 4);
        return VMX_POPV;
    case VMB_POPV:
        return type1 == VMT_ERROR ? VMX_POPMOVE : VMX_SLOW;
    case VMB_DUP: return VMX_DUP;
    case VMB_CONV: return VMX_CONV;
    case VMB_ADD: return ArithOp(word, VMX_ADD);
    case VMB_SUB: return ArithOp(word, VMX_SUB);
    case VMB_MUL: return ArithOp(word, VMX_MUL);
    case VMB_DIV: return VMX_DIV;
    case VMB_REM: return VMX_REM;
    case VMB_MOD: return VMX_MOD;
    case VMB_AND: return VMX_AND;
    case VMB_OR: return VMX_OR;
    case VMB_XOR: return VMX_XOR;
    case VMB_SHL: return VMX_SHL;
    case VMB_SHR: return VMX_SHR;
    case VMB_NEG: return VMX_NEG;
    case VMB_NOT: return VMX_NOT;
    case VMB_SET: {
        const uint8_t mask = VM_CompareMask(VM_Mode(word));
        aux = mask;
        if (mask == 0 || at + 8 > size) return VMX_SET;
        // The conditional branch right after a comparison is taken by the comparison itself.
        const uint32_t next = WordAt(code, at + 4);
        if (VM_OpByte(next) != VMB_BT && VM_OpByte(next) != VMB_BF) return VMX_SET;
        aux = int64_t(mask) | (int64_t(VM_BranchOffset(next) * 4) << 32);
        return VM_OpByte(next) == VMB_BT ? VMX_SET_BT : VMX_SET_BF;
    }
    case VMB_B: aux = int64_t(VM_BranchOffset(word)) * 4; return VMX_B;
    case VMB_BT: aux = int64_t(VM_BranchOffset(word)) * 4; return VMX_BT;
    case VMB_BF: aux = int64_t(VM_BranchOffset(word)) * 4; return VMX_BF;
    case VMB_CALL: case VMB_CALLV: return VMX_CALL;
    case VMB_RET: return VMX_RET;
    case VMB_POPZ: return VMX_POPZ;
    default: return VMX_SLOW;
    }
}

const VMShadowEntry* VM_ShadowOf(VMBuffer* buffer, const void* const* labels)
{
    if (buffer->shadow) return static_cast<const VMShadowEntry*>(buffer->shadow);
    if (!buffer->words || buffer->size < 0 || buffer->size % 4 != 0) return nullptr;
    const int32_t count = buffer->size / 4 + 1;
    auto* entries = static_cast<VMShadowEntry*>(MemAlloc(size_t(count) * sizeof(VMShadowEntry), __FILE__, __LINE__, false));
    const auto* code = reinterpret_cast<const uint8_t*>(buffer->words);
    for (int32_t i = 0; i < count; ++i) {
        int64_t aux = 0;
        const VMShadowOp op = VM_ShadowChoose(code, buffer->size, i * 4, aux);
        entries[i] = {labels[op], aux};
    }
    buffer->shadow = entries;
    return entries;
}
