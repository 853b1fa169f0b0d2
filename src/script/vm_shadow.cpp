// Building the fast run loop's side table of a code block (see vm_shadow.h).
#include "script/vm_shadow.h"
#include "script/vm_load_check.h"
#include "script/vm_arguments.h"
#include "script/vm_calls.h"
#include "core/array.h"
#include "core/code.h"
#include "core/memory.h"
#include <cstring>
#include <vector>
#include "script/vm_arith.h"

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

// div and mod of a value by a value or by an int32 in the plain mode have forms of their own.
VMShadowOp DivModOp(uint32_t word, VMShadowOp generic, VMShadowOp byValue, VMShadowOp byInt32)
{
    if (VM_Mode(word) != 0) return generic;
    switch (VM_TypeByte(word)) {
    case (VMT_VALUE << 4) | VMT_VALUE: return byValue;
    case (VMT_VALUE << 4) | VMT_INT32: return byInt32;
    default: return generic;
    }
}

// --- sequences ---

struct Ins {
    uint32_t word = 0;
    int32_t at = 0;
    int32_t length = 0;
    int32_t next() const { return at + length; }
};

bool Decode(const uint8_t* code, int32_t size, int32_t at, Ins& in)
{
    if (at < 0 || at > size - 4) return false;
    in.word = WordAt(code, at);
    in.at = at;
    in.length = VM_InstructionLength(in.word);
    return in.length <= size - at;
}

uint32_t OperandWord(const uint8_t* code, const Ins& in) { return VM_Read<uint32_t>(code + in.at + 4); }

int32_t SlotOf(uint32_t ref) { return int32_t((ref & VM_REF_ID_MASK) - 100000u); }

// The scopes whose common reference form the loop serves from slots: local, self and -8.
bool SlotScope(uint32_t word, uint32_t ref, uint8_t& scope)
{
    constexpr uint32_t kForm = VM_REF_NO_INDEX | VM_REF_IMM_TARGET | VM_REF_INSTANCE;
    if ((ref & kForm) != (VM_REF_NO_INDEX | VM_REF_IMM_TARGET)) return false;
    switch (VM_ImmSigned(word)) {
    case -7: scope = VMF_LOCAL; return true;
    case -1: scope = VMF_SELF; return true;
    case -8: scope = VMF_LOCAL_OR_SELF; return true;
    default: return false;
    }
}

// An instruction that pushes the first operand of a sequence; `type` is the item it pushes.
bool Source(const uint8_t* code, const Ins& in, VMFused& f, uint8_t& type)
{
    const uint32_t w = in.word;
    switch (VM_OpByte(w)) {
    case VMB_PUSHLOC:
        if (VM_Type1(w) != VMT_VALUE) return false;
        f.source = VMF_LOCAL;
        f.src = SlotOf(OperandWord(code, in));
        type = VMT_VALUE;
        return true;
    case VMB_PUSH: {
        if (VM_Type1(w) != VMT_VALUE) return false;
        const uint32_t ref = OperandWord(code, in);
        if (!SlotScope(w, ref, f.source)) return false;
        f.src = SlotOf(ref);
        type = VMT_VALUE;
        return true;
    }
    case VMB_PUSHGLB:
        if (VM_Type1(w) != VMT_VALUE) return false;
        f.source = VMF_GLOBAL;
        f.src = SlotOf(OperandWord(code, in));
        type = VMT_VALUE;
        return true;
    case VMB_PUSHBLTN:
        if (VM_Type1(w) != VMT_VALUE) return false;
        f.src = VM_ArgumentVariableNumber(int32_t(OperandWord(code, in) & VM_REF_ID_MASK));
        f.source = VMF_ARGUMENT;
        type = VMT_VALUE;
        return f.src >= 0;
    case VMB_DUP:
        if (!VM_DupSingle(w) || VM_DupSwapBits(w) != 0) return false;
        type = VM_Type1(w);
        f.src = VM_DupField(w) * VM_DataTypeSize(type);
        switch (type) {
        case VMT_VALUE: f.source = VMF_STACK_VALUE; return true;
        case VMT_DOUBLE: f.source = VMF_STACK_DOUBLE; return true;
        case VMT_INT64: f.source = VMF_STACK_INT64; return true;
        default: return false;
        }
    default:
        return false;
    }
}

// An instruction that pushes a constant; `type` is the item it pushes.
bool Constant(const uint8_t* code, const Ins& in, VMFused& f, uint8_t& type)
{
    const uint32_t w = in.word;
    const bool immediate = ((VM_OpByte(w) == VMB_PUSH || VM_OpByte(w) == VMB_PUSHV) && VM_Type1(w) == VMT_ERROR) ||
                           (VM_OpByte(w) == VMB_PUSHI && !VM_HasOperand(w));
    if (immediate) {
        f.k = VM_ImmSigned(w);
        f.kd = double(f.k);
        type = VMT_INT32;
        return true;
    }
    if (VM_OpByte(w) != VMB_PUSH) return false;
    switch (VM_Type1(w)) {
    case VMT_DOUBLE: f.kd = VM_Read<double>(code + in.at + 4); type = VMT_DOUBLE; return true;
    case VMT_INT32: f.k = VM_Read<int32_t>(code + in.at + 4); f.kd = double(f.k); type = VMT_INT32; return true;
    case VMT_INT64: f.k = VM_Read<int64_t>(code + in.at + 4); type = VMT_INT64; return true;
    default: return false;
    }
}

// add, sub or mul of mode 0 on the pair (left, right).
bool Arith(const Ins& in, uint8_t left, uint8_t right, uint8_t& op)
{
    if (VM_Mode(in.word) != 0 || VM_TypeByte(in.word) != ((left << 4) | right)) return false;
    switch (VM_OpByte(in.word)) {
    case VMB_ADD: op = VMA_ADD; return true;
    case VMB_SUB: op = VMA_SUB; return true;
    case VMB_MUL: op = VMA_MUL; return true;
    default: return false;
    }
}

// pop.v.v into a slot of the locals or self.
bool PopToSlot(const uint8_t* code, const Ins& in, VMFused& f)
{
    if (VM_OpByte(in.word) != VMB_POP || VM_Type1(in.word) != VMT_VALUE || VM_Type2(in.word) != VMT_VALUE) return false;
    const uint32_t ref = OperandWord(code, in);
    if ((ref & VM_REF_NOT_CONFIG) || !SlotScope(in.word, ref, f.dstScope)) return false;
    f.dst = SlotOf(ref);
    return true;
}

// An instruction that exchanges the top two items of one size without moving sp: the move form
// of pop over one item, or the swap form of dup over one value. `type` is the items' type.
bool Exchange(const Ins& in, uint8_t& type)
{
    const uint32_t w = in.word;
    if (VM_OpByte(w) == VMB_POPV && VM_Type1(w) == VMT_ERROR) {
        type = VM_Type2(w);
        const int32_t size = VM_DataTypeSize(type);
        return size > 0 && 4 * VM_MoveDepth(w) == size && VM_MoveAdjust(w) == 0;
    }
    type = VMT_VALUE;
    return VM_OpByte(w) == VMB_DUP && VM_Type1(w) == VMT_VALUE && VM_DupSwapBits(w) != 0 && VM_SwapTop(w) == 1 &&
           VM_SwapBelow(w) == 1;
}

// The constant operation of F_KOP on an item of type `left`, from the constant at `at`.
bool ConstantOp(const uint8_t* code, int32_t size, int32_t at, uint8_t left, VMFused& f, Ins& op)
{
    Ins k;
    uint8_t t2 = 0;
    if (!Decode(code, size, at, k) || !Constant(code, k, f, t2) || !Decode(code, size, k.next(), op)) return false;
    if (left == VMT_VALUE ? t2 == VMT_INT64 : left != t2) return false;
    return Arith(op, left, t2, f.op);
}

// ret.v
bool ValueReturn(const Ins& in) { return VM_OpByte(in.word) == VMB_RET && VM_Type1(in.word) == VMT_VALUE; }

// A ret.v right after `in`, the last instruction of a sequence starting at `at`: the sequence
// takes it as its own.
bool ReturnAfter(const uint8_t* code, int32_t size, int32_t at, const Ins& in, VMFused& f)
{
    Ins ret;
    if (!Decode(code, size, in.next(), ret) || !ValueReturn(ret)) return false;
    f.length = ret.next() - at;
    return true;
}

bool SlotSource(const VMFused& f) { return f.source == VMF_LOCAL || f.source == VMF_SELF || f.source == VMF_LOCAL_OR_SELF; }

// A comparison `set` of a quick kind and the bt/bf right after it, for a sequence starting at
// `at`: the compare mask, the branch's sense and target, and the sequence's length.
bool CompareBranch(const uint8_t* code, int32_t size, int32_t at, const Ins& set, VMFused& f)
{
    Ins branch;
    f.op = VM_CompareMask(VM_Mode(set.word));
    if (f.op == 0 || !Decode(code, size, set.next(), branch)) return false;
    if (VM_OpByte(branch.word) != VMB_BT && VM_OpByte(branch.word) != VMB_BF) return false;
    f.jumpWhen = VM_OpByte(branch.word) == VMB_BT;
    f.branch = branch.at - at + VM_BranchOffset(branch.word) * 4;
    f.length = branch.next() - at;
    return true;
}

// What follows a constant (of `type`, pushed at `at`; `b` is the next instruction) on a value
// below it: a div or mod by an int32 constant (F_KOP_V_DIV/_MOD; never a mod by 0, which fails
// at its own word), or a comparison with the constant, as pushed or made a value first, and the
// conditional branch after it (F_KCMPBR).
VMShadowOp ConstantOnValue(const uint8_t* code, int32_t size, int32_t at, const Ins& b, uint8_t type, VMFused& f)
{
    const uint32_t w = b.word;
    if (type == VMT_INT32 && VM_Mode(w) == 0 && VM_TypeByte(w) == ((VMT_VALUE << 4) | VMT_INT32) &&
        (VM_OpByte(w) == VMB_DIV || (VM_OpByte(w) == VMB_MOD && f.k != 0))) {
        f.row = VMT_VALUE;
        f.length = b.next() - at;
        if (ReturnAfter(code, size, at, b, f)) return VM_OpByte(w) == VMB_DIV ? VMX_F_KOP_RET_DIV : VMX_F_KOP_RET_MOD;
        return VM_OpByte(w) == VMB_DIV ? VMX_F_KOP_V_DIV : VMX_F_KOP_V_MOD;
    }
    if (type != VMT_INT32 && type != VMT_DOUBLE) return VMX_COUNT;
    Ins set = b;
    uint8_t top = type;
    if (VM_OpByte(w) == VMB_CONV && VM_Mode(w) == 0 && VM_Type1(w) == type && VM_Type2(w) == VMT_VALUE && b.length == 4) {
        if (!Decode(code, size, b.next(), set)) return VMX_COUNT;
        top = VMT_VALUE;
    }
    if (VM_OpByte(set.word) != VMB_SET || VM_TypeByte(set.word) != ((VMT_VALUE << 4) | top)) return VMX_COUNT;
    if (!CompareBranch(code, size, at, set, f)) return VMX_COUNT;
    f.row = VMT_VALUE;
    return VMX_F_KCMPBR;
}

int64_t PlainLocalPush(const uint8_t* code, int32_t size, int32_t at);
VMShadowOp PerOp(VMShadowOp first, const VMFused& f);

// The sequence starting at `at`, if any, before a trailing branch is considered.
VMShadowOp FuseBody(const uint8_t* code, int32_t size, int32_t at, VMFused& f)
{
    Ins a, b, c, d, e;
    if (!Decode(code, size, at, a)) return VMX_COUNT;
    uint8_t t1 = 0, t2 = 0;
    if (Constant(code, a, f, t2) && Decode(code, size, a.next(), b)) {
        // constant; op on the item below: (value, int32), (value, double) and same-typed numbers.
        const uint8_t lefts[2] = {VMT_VALUE, t2};
        for (uint8_t left : lefts) {
            if (left == VMT_VALUE && t2 == VMT_INT64) continue;
            if (Arith(b, left, t2, f.op)) {
                f.row = left;
                f.length = b.next() - at;
                if (left == VMT_VALUE && ReturnAfter(code, size, at, b, f)) return VMX_F_KOP_RET;
                return VMX_F_KOP;
            }
        }
        return ConstantOnValue(code, size, at, b, t2, f);
    }
    uint8_t itemType = 0;
    if (Exchange(a, itemType) && ConstantOp(code, size, a.next(), itemType, f, c) && Decode(code, size, c.next(), d) &&
        d.word == a.word) {
        f.row = itemType;
        f.src = VM_DataTypeSize(itemType);
        f.length = d.next() - at;
        return VMX_F_KOP_BELOW;
    }
    if (Arith(a, VMT_VALUE, VMT_VALUE, f.op) && Decode(code, size, a.next(), b) && PopToSlot(code, b, f)) {
        f.row = VMT_VALUE;
        f.length = b.next() - at;
        // Stored into a local and read back at once (`var t = a * b; ... t ...`): the value stays
        // on the stack, when that read starts nothing of its own.
        if (f.dstScope == VMF_LOCAL && f.dst >= 0 && PlainLocalPush(code, size, b.next()) == f.dst) {
            f.length += 8;
            return PerOp(VMX_F_OP_POP_KEEP_LOC_A, f);
        }
        return VMX_F_OP_POP;
    }
    if (Arith(a, VMT_VALUE, VMT_VALUE, f.op) && Decode(code, size, a.next(), b) && ValueReturn(b)) {
        f.row = VMT_VALUE;
        f.length = b.next() - at;
        return PerOp(VMX_F_RET_OP_A, f);
    }
    // Stored into a local, then that local returned.
    if (PopToSlot(code, a, f) && f.dstScope == VMF_LOCAL && f.dst >= 0 && Decode(code, size, a.next(), b) &&
        VM_OpByte(b.word) == VMB_PUSHLOC && VM_Type1(b.word) == VMT_VALUE && b.length == 8 &&
        SlotOf(OperandWord(code, b)) == f.dst && Decode(code, size, b.next(), c) && ValueReturn(c)) {
        f.length = c.next() - at;
        return VMX_F_POP_RET_LOC;
    }
    if (!Source(code, a, f, t1)) return VMX_COUNT;
    if ((f.source == VMF_ARGUMENT || VM_OpByte(a.word) == VMB_PUSHLOC) && Decode(code, size, a.next(), b) &&
        ValueReturn(b)) {
        f.length = b.next() - at;
        return f.source == VMF_ARGUMENT ? VMX_F_RET_ARG : VMX_F_RET_LOC;
    }
    if (f.source == VMF_ARGUMENT && Decode(code, size, a.next(), b) && PopToSlot(code, b, f) && f.dstScope == VMF_LOCAL &&
        f.dst >= 0) {
        f.length = b.next() - at;
        return VMX_F_ARG_POP_LOC;
    }
    // A variable, then a variable changed by a constant, the two combined and stored.
    if (t1 == VMT_VALUE && SlotSource(f) && Decode(code, size, a.next(), b)) {
        VMFused g = f;
        uint8_t u1 = 0, u2 = 0;
        if (Source(code, b, g, u1) && u1 == VMT_VALUE && SlotSource(g) && Decode(code, size, b.next(), c) &&
            Constant(code, c, g, u2) && (u2 == VMT_DOUBLE || u2 == VMT_INT32) && Decode(code, size, c.next(), d) &&
            Arith(d, VMT_VALUE, u2, g.op) && Decode(code, size, d.next(), e) && Arith(e, VMT_VALUE, VMT_VALUE, g.op2)) {
            Ins store;
            if (Decode(code, size, e.next(), store) && PopToSlot(code, store, g)) {
                g.left = f.source;
                g.leftSlot = f.src;
                g.row = VMT_VALUE;
                g.length = store.next() - at;
                f = g;
                return VMX_F_AXK_POP;
            }
        }
    }
    if (!Decode(code, size, a.next(), b) || !Constant(code, b, f, t2) || !Decode(code, size, b.next(), c))
        return VMX_COUNT;
    const bool realRow = (t1 == VMT_VALUE && (t2 == VMT_DOUBLE || t2 == VMT_INT32)) ||
                         (t1 == VMT_DOUBLE && t2 == VMT_DOUBLE);
    const bool int64Row = t1 == VMT_INT64 && t2 == VMT_INT64;
    if (VM_OpByte(c.word) == VMB_SET && VM_TypeByte(c.word) == ((t1 << 4) | t2) && (realRow || int64Row)) {
        if (!CompareBranch(code, size, at, c, f)) return VMX_COUNT;
        f.row = t1;
        return int64Row ? VMX_F_CMPBR_L : VMX_F_CMPBR;
    }
    if (int64Row && Arith(c, t1, t2, f.op)) {
        f.row = VMT_INT64;
        if (Decode(code, size, c.next(), d) && Arith(d, VMT_INT64, VMT_INT64, f.op2)) {
            f.length = d.next() - at;
            return VMX_F_VARK_OP_L_AA;
        }
        f.length = c.next() - at;
        return VMX_F_VARK_L;
    }
    if (t1 != VMT_VALUE || !realRow || !Arith(c, t1, t2, f.op)) return VMX_COUNT;
    f.row = VMT_VALUE;
    if (Decode(code, size, c.next(), d) && PopToSlot(code, d, f)) {
        f.length = d.next() - at;
        return VMX_F_VARK_POP;
    }
    if (Decode(code, size, c.next(), d) && Arith(d, VMT_VALUE, VMT_VALUE, f.op2)) {
        f.length = d.next() - at;
        return VMX_F_VARK_OP;
    }
    f.length = c.next() - at;
    return VMX_F_VARK;
}

// The _LOC form of a sequence whose variables are all locals, with slots that fit the entry.
VMShadowOp LocalForm(VMShadowOp op, VMFused& f)
{
    auto local = [&f](uint8_t scope, int32_t slot) {
        f.maxSlot = slot > f.maxSlot ? slot : f.maxSlot;
        return scope == VMF_LOCAL && slot >= 0 && slot <= UINT16_MAX;
    };
    f.maxSlot = 0;
    switch (op) {
    case VMX_F_CMPBR: return local(f.source, f.src) ? VMX_F_CMPBR_LOC : op;
    case VMX_F_VARK_POP: return local(f.source, f.src) && local(f.dstScope, f.dst) ? VMX_F_VARK_POP_LOC_A : op;
    case VMX_F_AXK_POP:
        return local(f.left, f.leftSlot) && local(f.source, f.src) && local(f.dstScope, f.dst) ? VMX_F_AXK_POP_LOC_AA : op;
    default: return op;
    }
}

VMShadowOp PerOp(VMShadowOp first, const VMFused& f) { return VMShadowOp(first + f.op); }
VMShadowOp PerPair(VMShadowOp first, const VMFused& f) { return VMShadowOp(first + f.op * 3 + f.op2); }

// The forms of a sequence for the source or the items it works on, and for its operations.
VMShadowOp SpecialForm(VMShadowOp op, VMFused& f)
{
    switch (op) {
    case VMX_F_CMPBR:
        if (f.source == VMF_ARGUMENT) return VMX_F_CMPBR_ARG;
        return f.source == VMF_STACK_VALUE ? VMX_F_CMPBR_STK : LocalForm(op, f);
    case VMX_F_VARK: return f.source == VMF_ARGUMENT ? VMX_F_VARK_ARG : op;
    case VMX_F_VARK_OP: return f.source == VMF_STACK_VALUE ? PerPair(VMX_F_VARK_OP_STK_AA, f) : op;
    case VMX_F_VARK_OP_L_AA: return PerPair(VMX_F_VARK_OP_L_AA, f);
    case VMX_F_OP_POP: return f.dstScope == VMF_LOCAL && f.dst >= 0 ? PerOp(VMX_F_OP_POP_LOC_A, f) : op;
    case VMX_F_KOP:
        return f.row == VMT_VALUE ? PerOp(VMX_F_KOP_V_A, f) : f.row == VMT_INT32 ? PerOp(VMX_F_KOP_I_A, f) : op;
    case VMX_F_KOP_BELOW:
        return f.row == VMT_VALUE ? PerOp(VMX_F_KOP_BELOW_V_A, f) : f.row == VMT_INT64 ? PerOp(VMX_F_KOP_BELOW_L_A, f) : op;
    default: {
        const VMShadowOp local = LocalForm(op, f);
        if (local == VMX_F_VARK_POP_LOC_A) return PerOp(local, f);
        if (local == VMX_F_AXK_POP_LOC_AA) return PerPair(local, f);
        return local;
    }
    }
}

} // namespace

VMShadowOp VM_ShadowFamily(VMShadowOp op)
{
    const VMShadowOp families[][2] = {
        {VMX_F_VARK_POP_LOC_A, VMX_F_VARK_POP_LOC_M}, {VMX_F_KOP_BELOW_V_A, VMX_F_KOP_BELOW_V_M},
        {VMX_F_KOP_BELOW_L_A, VMX_F_KOP_BELOW_L_M},   {VMX_F_AXK_POP_LOC_AA, VMX_F_AXK_POP_LOC_MM},
        {VMX_F_VARK_OP_STK_AA, VMX_F_VARK_OP_STK_MM}, {VMX_F_VARK_OP_L_AA, VMX_F_VARK_OP_L_MM},
        {VMX_F_STEP_TEST_LOC_A, VMX_F_STEP_TEST_LOC_M}, {VMX_F_KOP_V_A, VMX_F_KOP_V_M},
        {VMX_F_KOP_I_A, VMX_F_KOP_I_M},               {VMX_F_OP_POP_LOC_A, VMX_F_OP_POP_LOC_M},
        {VMX_F_STEP_SAME_LOC_A, VMX_F_STEP_SAME_LOC_M}, {VMX_F_OP_POP_KEEP_LOC_A, VMX_F_OP_POP_KEEP_LOC_M},
        {VMX_LOCALS_OP_A, VMX_LOCALS_OP_M},           {VMX_F_RET_OP_A, VMX_F_RET_OP_M},
    };
    for (const auto& range : families)
        if (op >= range[0] && op <= range[1]) return range[0];
    return op;
}

namespace {

// The sequences that end in a ret.v.
bool ReturnForm(VMShadowOp op)
{
    return VM_ShadowFamily(op) == VMX_F_RET_OP_A || op == VMX_F_RET_ARG || op == VMX_F_RET_LOC || op == VMX_F_KOP_RET ||
           op == VMX_F_KOP_RET_DIV || op == VMX_F_KOP_RET_MOD || op == VMX_F_POP_RET_LOC;
}

VMShadowOp Fuse(const uint8_t* code, int32_t size, int32_t at, VMFused& f)
{
    const VMShadowOp op = SpecialForm(FuseBody(code, size, at, f), f);
    // (those that end in a branch or a return take no branch after them)
    if (op == VMX_COUNT || op == VMX_F_CMPBR || op == VMX_F_CMPBR_L || op == VMX_F_CMPBR_LOC || op == VMX_F_CMPBR_STK ||
        op == VMX_F_CMPBR_ARG || op == VMX_F_KCMPBR || ReturnForm(op))
        return op;
    Ins b;
    if (Decode(code, size, at + f.length, b) && VM_OpByte(b.word) == VMB_B) {
        f.jump = true;
        f.branch = b.at - at + VM_BranchOffset(b.word) * 4;
    }
    // An argument changed by a constant is most often the argument of a call right after.
    if ((op == VMX_F_VARK_ARG || op == VMX_F_VARK) && Decode(code, size, at + f.length, b) &&
        VM_OpByte(b.word) == VMB_CALL && VM_Type1(b.word) == VMT_INT32)
        return op == VMX_F_VARK_ARG ? VMX_F_VARK_ARG_CALL : VMX_F_VARK_CALL;
    return op;
}

// A locals step at `at` whose branch leads to the locals comparison `test`: its F_STEP_TEST_LOC
// form, with the test's fields filled in, when the test's branch stays inside the code (the
// handler then needs no end test) and its length fits the entry.
VMShadowOp StepTest(VMShadowOp stepOp, VMFused& step, int32_t at, int32_t size, VMShadowOp testOp, const VMFused& test)
{
    if (VM_ShadowFamily(stepOp) != VMX_F_VARK_POP_LOC_A || !step.jump || testOp != VMX_F_CMPBR_LOC ||
        test.length > UINT8_MAX || test.src < 0 || test.src > UINT16_MAX)
        return VMX_COUNT;
    const int64_t taken = int64_t(step.branch) + test.branch;
    if (at + taken < 0 || at + taken > size || (at + taken) % 4 != 0) return VMX_COUNT;
    step.testKd = test.kd;
    step.testTaken = int32_t(taken);
    step.testMask = test.op;
    step.testWhen = test.jumpWhen;
    step.maxSlot = test.maxSlot > step.maxSlot ? test.maxSlot : step.maxSlot;
    const bool same = step.dst == step.src && test.src == step.src && test.op == VM_CompareMask(1);
    return VMShadowOp((same ? VMX_F_STEP_SAME_LOC_A : VMX_F_STEP_TEST_LOC_A) + (stepOp - VMX_F_VARK_POP_LOC_A));
}

// The sequence at `at` with the form that runs its loop's test when it has one.
VMShadowOp FuseWithTest(const uint8_t* code, int32_t size, int32_t at, VMFused& f)
{
    const VMShadowOp op = Fuse(code, size, at, f);
    if (VM_ShadowFamily(op) != VMX_F_VARK_POP_LOC_A || !f.jump) return op;
    VMFused test{};
    const int32_t target = at + f.branch;
    if (target < 0 || target >= size || target % 4 != 0) return op;
    const VMShadowOp testOp = Fuse(code, size, target, test);
    const VMShadowOp both = StepTest(op, f, at, size, testOp, test);
    return both == VMX_COUNT ? op : both;
}

// A constant pushed and at once made a value (`push.d k; conv.d.v`, `push.i k; conv.i.v`, and the
// same for an immediate int32), the commonest pair compiled code emits: one entry pushes the real
// value. On success `aux` becomes the value's bits. The conversion is the plain one (mode 0) from
// the pushed type; `type` is that of the push (VMT_ERROR for an immediate).
bool ConstantValuePush(const uint8_t* code, int32_t size, int32_t convAt, uint8_t type, int64_t& aux)
{
    Ins conv;
    if (!Decode(code, size, convAt, conv) || VM_OpByte(conv.word) != VMB_CONV || VM_Mode(conv.word) != 0 ||
        VM_Type2(conv.word) != VMT_VALUE || conv.length != 4)
        return false;
    double value = 0;
    switch (type) {
    case VMT_ERROR:
    case VMT_INT32:
        if (VM_Type1(conv.word) != VMT_INT32) return false;
        value = double(int32_t(aux));
        break;
    case VMT_DOUBLE:
        if (VM_Type1(conv.word) != VMT_DOUBLE) return false;
        std::memcpy(&value, &aux, 8);
        break;
    default: return false;
    }
    std::memcpy(&aux, &value, 8);
    return true;
}

// ret.v at `at`: a constant made a value right before it is the called script's result.
bool ReturnsValue(const uint8_t* code, int32_t size, int32_t at)
{
    Ins ret;
    return Decode(code, size, at, ret) && VM_OpByte(ret.word) == VMB_RET && VM_Type1(ret.word) == VMT_VALUE && ret.length == 4;
}

// The constant-to-value form for a push of `length` bytes at `at`, or its returning form.
VMShadowOp ConstantValueForm(const uint8_t* code, int32_t size, int32_t at, int32_t length, VMShadowOp plain,
                             VMShadowOp returning)
{
    return ReturnsValue(code, size, at + length + 4) ? returning : plain;
}

// conv.v.i right after push.l.v: a local read as an int32, as compiled code reads a
// counter for an array index (a common pair in compiled code).
bool IndexOfLocal(const uint8_t* code, int32_t size, int32_t at)
{
    Ins conv;
    if (!Decode(code, size, at, conv)) return false;
    return VM_OpByte(conv.word) == VMB_CONV && VM_Mode(conv.word) == 0 && conv.length == 4 &&
           VM_Type1(conv.word) == VMT_VALUE && VM_Type2(conv.word) == VMT_INT32;
}

// An element of an array held by the locals, self or the globals object: the reference takes
// an index from the stack and names its scope by the word's immediate (no instance target, no
// flag change on store). The loop's push or pop for that scope, or VMX_SLOW.
VMShadowOp ElementOp(uint32_t word, uint32_t ref, bool push)
{
    constexpr uint32_t kForm = VM_REF_NO_INDEX | VM_REF_IMM_TARGET | VM_REF_INSTANCE | VM_REF_NOT_CONFIG;
    if ((ref & kForm) != VM_REF_IMM_TARGET) return VMX_SLOW;
    switch (VM_ImmSigned(word)) {
    case -7: return push ? VMX_PUSH_LIDX : VMX_POP_LIDX;
    case -1: return push ? VMX_PUSH_SIDX : VMX_POP_SIDX;
    case -5: return push ? VMX_PUSH_GIDX : VMX_POP_GIDX;
    default: return VMX_SLOW;
    }
}

// push.i k right before an element's push or pop (the pair compiled code emits for a constant
// index): the element form with k in the low word of `pair` and the slot in the high one. k
// outside 0 .. 2^31 - 1 is left to the two instructions.
VMShadowOp ConstantIndexElement(const uint8_t* code, int32_t size, int32_t at, int64_t k, int64_t& pair)
{
    Ins next;
    if (k < 0 || k > INT32_MAX || !Decode(code, size, at, next) || !VM_HasOperand(next.word) ||
        VM_Type1(next.word) != VMT_VALUE)
        return VMX_SLOW;
    const uint32_t ref = OperandWord(code, next);
    VMShadowOp op = VMX_SLOW;
    if (VM_OpByte(next.word) == VMB_PUSH || VM_OpByte(next.word) == VMB_PUSHV) op = ElementOp(next.word, ref, true);
    else if (VM_OpByte(next.word) == VMB_POP && VM_Type2(next.word) == VMT_VALUE) op = ElementOp(next.word, ref, false);
    if (op == VMX_SLOW || next.length != 8) return VMX_SLOW;
    pair = int64_t((uint64_t(uint32_t(SlotOf(ref))) << 32) | uint64_t(k));
    switch (op) {
    case VMX_PUSH_LIDX: return VMX_PUSHK_LIDX;
    case VMX_POP_LIDX: return VMX_POPK_LIDX;
    case VMX_PUSH_SIDX: return VMX_PUSHK_SIDX;
    case VMX_POP_SIDX: return VMX_POPK_SIDX;
    case VMX_PUSH_GIDX: return VMX_PUSHK_GIDX;
    case VMX_POP_GIDX: return VMX_POPK_GIDX;
    default: return VMX_SLOW;
    }
}

// push.l.v local; conv.v.i; then an element's push or pop at that index (a counting loop
// reading or filling an array): the element form taking its index from the local, with the
// local's slot in the low word of `pair` and the array's slot in the high one.
VMShadowOp LocalIndexElement(const uint8_t* code, int32_t size, int32_t at, int64_t local, int64_t& pair)
{
    int64_t k = 0;
    const VMShadowOp constant = ConstantIndexElement(code, size, at, 0, k);
    if (constant == VMX_SLOW) return VMX_SLOW;
    pair = int64_t((uint64_t(k) & ~uint64_t(UINT32_MAX)) | uint64_t(uint32_t(local)));
    switch (constant) {
    case VMX_PUSHK_LIDX: return VMX_PUSHL_LIDX;
    case VMX_POPK_LIDX: return VMX_POPL_LIDX;
    case VMX_PUSHK_SIDX: return VMX_PUSHL_SIDX;
    case VMX_POPK_SIDX: return VMX_POPL_SIDX;
    case VMX_PUSHK_GIDX: return VMX_PUSHL_GIDX;
    case VMX_POPK_GIDX: return VMX_POPL_GIDX;
    default: return VMX_SLOW;
    }
}

// What the compiler emits for every element of a two-dimensional array, `a[i, j]`, here with
// both indices read from locals: `push.l.v i; conv.v.i; push.i 32000; mul.i.i; push.l.v j;
// conv.v.i; add.i.i`, then the element's push or pop. `at` is the push.i after the first
// conversion, `first` the first local's slot. On success `aux` holds the first local's slot in
// bits 0-15, the second's in bits 16-31, the array's in bits 32-47 and the bytes of the eight
// words in bits 48-63 (see the loop's 2D forms).
VMShadowOp GridElement(const uint8_t* code, int32_t size, int32_t at, int64_t first, int64_t& aux)
{
    Ins k, mul, second, add;
    VMFused f{};
    uint8_t type = 0, op = 0;
    if (first < 0 || first > UINT16_MAX || !Decode(code, size, at, k) || !Constant(code, k, f, type) ||
        type != VMT_INT32 || f.k != ARRAY_ROW_STRIDE || !Decode(code, size, k.next(), mul) ||
        !Arith(mul, VMT_INT32, VMT_INT32, op) || op != VMA_MUL || mul.length != 4 ||
        !Decode(code, size, mul.next(), second) || VM_OpByte(second.word) != VMB_PUSHLOC ||
        VM_Type1(second.word) != VMT_VALUE || second.length != 8 || !IndexOfLocal(code, size, second.next()) ||
        !Decode(code, size, second.next() + 4, add) || !Arith(add, VMT_INT32, VMT_INT32, op) || op != VMA_ADD ||
        add.length != 4)
        return VMX_SLOW;
    const int64_t column = int64_t(uint32_t((OperandWord(code, second) & VM_REF_ID_MASK) - 100000u));
    int64_t pair = 0;
    const VMShadowOp element = LocalIndexElement(code, size, add.next(), column, pair);
    const uint64_t array = uint64_t(pair) >> 32;
    if (element == VMX_SLOW || column > UINT16_MAX || array > UINT16_MAX) return VMX_SLOW;
    // The words' bytes (from the first push, 8 + 4 before `at`), up to the element's end.
    const uint64_t length = uint64_t(add.next() + 8 - (at - 12));
    aux = int64_t((length << 48) | (array << 32) | (uint64_t(column) << 16) | uint64_t(first));
    return VMShadowOp(VMX_PUSH2D_LIDX + (element - VMX_PUSHL_LIDX));
}

// A push.l.v at `at` that the table runs by its plain entry: no sequence starts there and it is
// not read as an index. Its slot, or -1.
int64_t PlainLocalPush(const uint8_t* code, int32_t size, int32_t at)
{
    Ins in;
    if (!Decode(code, size, at, in) || VM_OpByte(in.word) != VMB_PUSHLOC || VM_Type1(in.word) != VMT_VALUE ||
        in.length != 8 || IndexOfLocal(code, size, in.next()))
        return -1;
    VMFused f{};
    if (FuseWithTest(code, size, at, f) != VMX_COUNT) return -1;
    return int64_t(uint32_t((OperandWord(code, in) & VM_REF_ID_MASK) - 100000u));
}

// push.l.v local right before the form LocalIndexElement finds at `at` (a store of a local
// into an element indexed by another, or a read beside a local): the form with that local
// too, when the three slots fit 16 bits each. `aux` is the first local's slot; on success it
// holds the three (see the loop's PUSHLL forms).
VMShadowOp LocalThenIndexedElement(const uint8_t* code, int32_t size, int32_t at, int64_t& aux)
{
    Ins second;
    if (aux < 0 || aux > UINT16_MAX || !Decode(code, size, at, second) || VM_OpByte(second.word) != VMB_PUSHLOC ||
        VM_Type1(second.word) != VMT_VALUE || second.length != 8 || !IndexOfLocal(code, size, second.next()))
        return VMX_SLOW;
    int64_t pair = 0;
    const int64_t index = int64_t(uint32_t((OperandWord(code, second) & VM_REF_ID_MASK) - 100000u));
    const VMShadowOp element = LocalIndexElement(code, size, second.next() + 4, index, pair);
    const uint64_t array = uint64_t(pair) >> 32;
    if (element == VMX_SLOW || index > UINT16_MAX || array > UINT16_MAX) return VMX_SLOW;
    aux = int64_t((array << 32) | (uint64_t(index) << 16) | uint64_t(aux));
    return VMShadowOp(VMX_PUSHLL_LIDX + (element - VMX_PUSHL_LIDX));
}

// push.l.v s right before the read of an element indexed by a local or by two (the LL or the
// 2-D form), then add.v.v and pop.v.v back into s: s += a[i] and s += a[i, j] as loops sum
// arrays. The form that adds the element into s in place, or VMX_SLOW. `aux` is s's slot; on
// success it holds the slots as the element's form has them, s's in the word that form leaves
// free (the LL forms hold s already; a 2-D form's length goes, the form's words having their
// usual sizes).
VMShadowOp AccumulatedElement(const uint8_t* code, int32_t size, int32_t at, int64_t& aux)
{
    if (aux < 0 || aux > UINT16_MAX) return VMX_SLOW;
    const int64_t sum = aux;
    Ins index;
    if (!Decode(code, size, at + 8, index) || VM_OpByte(index.word) != VMB_PUSHLOC || VM_Type1(index.word) != VMT_VALUE ||
        index.length != 8 || !IndexOfLocal(code, size, index.next()))
        return VMX_SLOW;
    int64_t slots = sum;
    int32_t after = 0;   // where the add.v.v is
    VMShadowOp form = VMX_SLOW;
    const int64_t first = int64_t(uint32_t((OperandWord(code, index) & VM_REF_ID_MASK) - 100000u));
    int64_t grid = 0;
    if (const VMShadowOp element = GridElement(code, size, at + 20, first, grid); element != VMX_SLOW) {
        if ((uint64_t(grid) >> 48) != 48 || (element != VMX_PUSH2D_LIDX && element != VMX_PUSH2D_SIDX && element != VMX_PUSH2D_GIDX))
            return VMX_SLOW;
        slots = int64_t((uint64_t(grid) & 0xFFFFFFFFFFFFull) | (uint64_t(sum) << 48));
        form = VMShadowOp(VMX_ADD2D_LIDX + (element - VMX_PUSH2D_LIDX) / 2);
        after = at + 56;
    } else {
        const VMShadowOp both = LocalThenIndexedElement(code, size, at + 8, slots);
        if (both != VMX_PUSHLL_LIDX && both != VMX_PUSHLL_SIDX && both != VMX_PUSHLL_GIDX) return VMX_SLOW;
        form = VMShadowOp(VMX_ADDLL_LIDX + (both - VMX_PUSHLL_LIDX) / 2);
        after = at + 28;
    }
    Ins add, pop;
    uint8_t op = 0;
    VMFused f{};
    if (!Decode(code, size, after, add) || add.length != 4 || !Arith(add, VMT_VALUE, VMT_VALUE, op) || op != VMA_ADD ||
        !Decode(code, size, add.next(), pop) || pop.length != 8 || !PopToSlot(code, pop, f) || f.dstScope != VMF_LOCAL ||
        f.dst != sum)
        return VMX_SLOW;
    aux = slots;
    return form;
}

// The add, sub or mul.v.v right after two push.l.v at `at` (x * y of two locals) when no
// sequence starts at it (which then keeps it): the form that pushes the result, or VMX_SLOW.
VMShadowOp LocalsOperation(const uint8_t* code, int32_t size, int32_t at)
{
    Ins in;
    uint8_t op = 0;
    VMFused f{};
    if (!Decode(code, size, at, in) || in.length != 4 || !Arith(in, VMT_VALUE, VMT_VALUE, op) ||
        FuseWithTest(code, size, at, f) != VMX_COUNT)
        return VMX_SLOW;
    return VMShadowOp(VMX_LOCALS_OP_A + op);
}

// The highest local slot a plain entry of `op` reads, for the forms whose one bound test is
// the entry's maxSlot (0 for the rest): two locals pushed (alone or combined), the 2-D element
// forms (both indices, and the array for the locals' form) and the sums into a local (the sum
// and the indices, and the array for the locals' forms). Those forms never start a sequence,
// whose entry holds the sequence's own maxSlot.
bool BoundInEntry(VMShadowOp op)
{
    return op == VMX_PUSHLOC2 || (op >= VMX_PUSH2D_LIDX && op <= VMX_POP2D_GIDX) ||
           VM_ShadowFamily(op) == VMX_LOCALS_OP_A || (op >= VMX_ADDLL_LIDX && op <= VMX_ADD2D_GIDX);
}
uint16_t HighestLocal(VMShadowOp op, int64_t aux)
{
    const uint64_t a = uint64_t(aux);
    const auto most = [](uint64_t x, uint64_t y) { return uint16_t(x > y ? x : y); };
    if (!BoundInEntry(op)) return 0;
    if (op == VMX_PUSHLOC2 || VM_ShadowFamily(op) == VMX_LOCALS_OP_A) return most(uint32_t(a), a >> 32);
    // (the sum's slot: in bits 0-15 with the index's of the LL forms, in bits 48-63 of the 2-D ones)
    const bool gridSum = op >= VMX_ADD2D_LIDX && op <= VMX_ADD2D_GIDX;
    const uint16_t indices = most(most(a & 0xFFFFu, (a >> 16) & 0xFFFFu), gridSum ? a >> 48 : 0);
    const bool localArray = op == VMX_PUSH2D_LIDX || op == VMX_POP2D_LIDX || op == VMX_ADDLL_LIDX || op == VMX_ADD2D_LIDX;
    return localArray ? most(indices, (a >> 32) & 0xFFFFu) : indices;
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
        if (type1 == VMT_ERROR) {
            aux = VM_ImmSigned(word);
            return ConstantValuePush(code, size, at + 4, type1, aux)
                       ? ConstantValueForm(code, size, at, 4, VMX_PUSHKV_E, VMX_PUSHKV_E_RET)
                       : VMX_PUSHE;
        }
        if (!operand) return VMX_SLOW;
        switch (type1) {
        case VMT_DOUBLE: case VMT_INT64:
            aux = VM_Read<int64_t>(code + at + 4);
            return ConstantValuePush(code, size, at + 12, type1, aux)
                       ? ConstantValueForm(code, size, at, 12, VMX_PUSHKV_D, VMX_PUSHKV_D_RET)
                       : VMX_PUSH8;
        case VMT_INT32: case VMT_BOOL: case VMT_FLOAT:
            aux = VM_Read<uint32_t>(code + at + 4);
            if (type1 == VMT_INT32 && ConstantValuePush(code, size, at + 8, type1, aux))
                return ConstantValueForm(code, size, at, 8, VMX_PUSHKV_I, VMX_PUSHKV_I_RET);
            if (type1 == VMT_INT32) {
                int64_t pair = 0;
                if (const VMShadowOp element = ConstantIndexElement(code, size, at + length, aux, pair); element != VMX_SLOW) {
                    aux = pair;
                    return element;
                }
            }
            return VMX_PUSH4;
        case VMT_VALUE:
            aux = VM_Read<uint32_t>(code + at + 4);
            if (const VMShadowOp element = ElementOp(word, uint32_t(aux), true); element != VMX_SLOW) {
                aux = int64_t(uint32_t((uint32_t(aux) & VM_REF_ID_MASK) - 100000u));
                return element;
            }
            // A variable of self in the plain form: its slot by number, the word not decoded again.
            if (constexpr uint32_t kForm = VM_REF_NO_INDEX | VM_REF_IMM_TARGET | VM_REF_INSTANCE;
                (uint32_t(aux) & kForm) == (VM_REF_NO_INDEX | VM_REF_IMM_TARGET) && VM_ImmSigned(word) == -1) {
                aux = int64_t(uint32_t(SlotOf(uint32_t(aux))));
                return VMX_PUSHSELF;
            }
            return VMX_PUSHV;
        default: return VMX_SLOW;
        }
    case VMB_PUSHI:
        if (operand) return VMX_SLOW;
        aux = VM_ImmSigned(word);
        return ConstantValuePush(code, size, at + 4, VMT_ERROR, aux) ? ConstantValueForm(code, size, at, 4, VMX_PUSHKV_E, VMX_PUSHKV_E_RET)
                                                                     : VMX_PUSHE;
    case VMB_PUSHLOC: case VMB_PUSHGLB:
        if (type1 != VMT_VALUE) return VMX_SLOW;
        aux = int64_t(uint32_t((VM_Read<uint32_t>(code + at + 4) & VM_REF_ID_MASK) - 100000u));
        if (VM_OpByte(word) == VMB_PUSHLOC && IndexOfLocal(code, size, at + length)) {
            int64_t pair = 0;
            if (const VMShadowOp grid = GridElement(code, size, at + length + 4, aux, pair); grid != VMX_SLOW) {
                aux = pair;
                return grid;
            }
            if (const VMShadowOp element = LocalIndexElement(code, size, at + length + 4, aux, pair); element != VMX_SLOW) {
                aux = pair;
                return element;
            }
            return VMX_PUSHLOC_INT;
        }
        if (VM_OpByte(word) == VMB_PUSHLOC && length == 8) {
            if (const VMShadowOp sum = AccumulatedElement(code, size, at, aux); sum != VMX_SLOW) return sum;
            if (const VMShadowOp both = LocalThenIndexedElement(code, size, at + 8, aux); both != VMX_SLOW) return both;
            if (const int64_t second = PlainLocalPush(code, size, at + 8);
                second >= 0 && second <= UINT16_MAX && aux <= UINT16_MAX) {
                aux = int64_t((uint64_t(second) << 32) | uint64_t(uint32_t(aux)));
                const VMShadowOp combined = LocalsOperation(code, size, at + 16);
                return combined == VMX_SLOW ? VMX_PUSHLOC2 : combined;
            }
        }
        return VM_OpByte(word) == VMB_PUSHLOC ? VMX_PUSHLOC : VMX_PUSHGLB;
    case VMB_PUSHBLTN:
        // argument0 .. argument15 are read inline (vm_arguments.h); aux is the number.
        if (type1 != VMT_VALUE) return VMX_SLOW;
        aux = VM_ArgumentVariableNumber(int32_t(VM_Read<uint32_t>(code + at + 4) & VM_REF_ID_MASK));
        return aux >= 0 ? VMX_PUSHARG : VMX_SLOW;
    case VMB_POP:
        if (type1 != VMT_VALUE) return VMX_SLOW;
        aux = VM_Read<uint32_t>(code + at + 4);
        if (const VMShadowOp element = ElementOp(word, uint32_t(aux), false);
            VM_Type2(word) == VMT_VALUE && element != VMX_SLOW) {
            aux = int64_t(uint32_t((uint32_t(aux) & VM_REF_ID_MASK) - 100000u));
            return element;
        }
        if (VM_Type2(word) == VMT_VALUE && VM_ImmSigned(word) == -5 &&
            (uint32_t(aux) & (VM_REF_NO_INDEX | VM_REF_IMM_TARGET | VM_REF_INSTANCE | VM_REF_NOT_CONFIG)) ==
                (VM_REF_NO_INDEX | VM_REF_IMM_TARGET)) {
            aux = int64_t(uint32_t((uint32_t(aux) & VM_REF_ID_MASK) - 100000u));
            return VMX_POPGLB;
        }
        if (VM_Type2(word) == VMT_VALUE && VM_ImmSigned(word) == -1 &&
            (uint32_t(aux) & (VM_REF_NO_INDEX | VM_REF_IMM_TARGET | VM_REF_INSTANCE | VM_REF_NOT_CONFIG)) ==
                (VM_REF_NO_INDEX | VM_REF_IMM_TARGET)) {
            aux = int64_t(uint32_t((uint32_t(aux) & VM_REF_ID_MASK) - 100000u));
            return VMX_POPSELF;
        }
        return VMX_POPV;
    case VMB_POPV:
        return type1 == VMT_ERROR ? VMX_POPMOVE : VMX_SLOW;
    case VMB_DUP: return VMX_DUP;
    case VMB_CONV: return VMX_CONV;
    case VMB_ADD: return ArithOp(word, VMX_ADD);
    case VMB_SUB: return ArithOp(word, VMX_SUB);
    case VMB_MUL: return ArithOp(word, VMX_MUL);
    case VMB_DIV: return DivModOp(word, VMX_DIV, VMX_DIV_VV, VMX_DIV_VI);
    case VMB_REM: return VMX_REM;
    case VMB_MOD: return DivModOp(word, VMX_MOD, VMX_MOD_VV, VMX_MOD_VI);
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
    case VMB_POPENV:
        // The end of a with-statement's body, not its early leaving (type byte 0xF0).
        if (VM_TypeByte(word) == 0xF0) return VMX_SLOW;
        aux = int64_t(VM_BranchOffset(word)) * 4;
        return VMX_POPENV;
    case VMB_CALL: case VMB_CALLV:
        // A built-in's id (below the scripts') names a built-in for good; a script call finds
        // its callee through the script table, and the code it reaches now lets the call start
        // early (vm_calls.h).
        if (VM_OpByte(word) == VMB_CALL && type1 == VMT_INT32 && operand) {
            if (const int32_t id = VM_Read<int32_t>(code + at + 4); id >= 0 && id < SCRIPT_ID_BASE) {
                aux = id;
                return VMX_CALLB;
            }
        }
        aux = reinterpret_cast<intptr_t>(VM_CallSiteCode(code, at));
        return VMX_CALL;
    case VMB_RET: return type1 == VMT_VALUE ? VMX_RETV : VMX_RET;
    case VMB_POPZ: return VMX_POPZ;
    default: return VMX_SLOW;
    }
}

VMShadowOp VM_ShadowPick(const uint8_t* code, int32_t size, int32_t at)
{
    int64_t aux = 0;
    const VMShadowOp plain = VM_ShadowChoose(code, size, at, aux);
    VMFused f{};
    const VMShadowOp fused = plain == VMX_END ? VMX_COUNT : FuseWithTest(code, size, at, f);
    return fused == VMX_COUNT ? plain : fused;
}

namespace {
const void* s_wordsLabel = nullptr;   // the run loop's WORDS handler, once a table was made
} // namespace

bool VM_ShadowRunsWords(const VMBuffer* buffer, int32_t at)
{
    if (!buffer->shadow || at < 0 || at > buffer->size || (at & 3)) return false;
    return static_cast<const VMShadowEntry*>(buffer->shadow)[at / 4].label == s_wordsLabel;
}

const VMShadowEntry* VM_ShadowOf(VMBuffer* buffer, const void* const* labels)
{
    if (buffer->shadow) return static_cast<const VMShadowEntry*>(buffer->shadow);
    if (!buffer->words || buffer->size < 0 || buffer->size % 4 != 0) return nullptr;
    const int32_t count = buffer->size / 4 + 1;
    const auto* code = reinterpret_cast<const uint8_t*>(buffer->words);
    struct Choice {
        VMShadowOp op;
        int64_t aux;
        VMShadowOp fused;
        VMFused sequence;
    };
    std::vector<Choice> choices(static_cast<size_t>(count));
    s_wordsLabel = labels[VMX_WORDS];
    // The block's stack room (see VM_SHADOW_STACK_CAP); unproven words run in the word loop.
    int32_t room = 0;
    std::vector<uint8_t> reached;
    if (!VM_CodeStackBound(code, buffer->size, room, reached) || room > VM_SHADOW_STACK_CAP) {
        room = 0;
        reached.assign(size_t(count), 0);
        reached.back() = 1;
    }
    size_t fusedCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        Choice& c = choices[size_t(i)];
        c.sequence = {};
        if (!reached[size_t(i)]) {
            c.op = VMX_WORDS;
            c.aux = 0;
            c.fused = VMX_COUNT;
            continue;
        }
        c.op = VM_ShadowChoose(code, buffer->size, i * 4, c.aux);
        // A return that ends its frame over more than it returns takes the handler, which gives
        // that back (an open with-statement's target list, values pushed for later); so do the
        // forms that take such a return as their own.
        const auto overItems = [&](int32_t at) { return at >= 0 && at < buffer->size && reached[size_t(at / 4)] == 2; };
        if (reached[size_t(i)] == 2) c.op = VMX_SLOW;
        else if (c.op == VMX_PUSHKV_E_RET && overItems(i * 4 + 8)) c.op = VMX_PUSHKV_E;
        else if (c.op == VMX_PUSHKV_I_RET && overItems(i * 4 + 12)) c.op = VMX_PUSHKV_I;
        else if (c.op == VMX_PUSHKV_D_RET && overItems(i * 4 + 16)) c.op = VMX_PUSHKV_D;
        c.fused = c.op == VMX_END || BoundInEntry(c.op) ? VMX_COUNT : FuseWithTest(code, buffer->size, i * 4, c.sequence);
        if (c.fused != VMX_COUNT && ReturnForm(c.fused) && overItems(i * 4 + c.sequence.length - 4)) c.fused = VMX_COUNT;
        fusedCount += c.fused != VMX_COUNT;
    }
    // One block: the entries, then the sequences they point at.
    const size_t bytes = size_t(count) * sizeof(VMShadowEntry) + fusedCount * sizeof(VMFused);
    auto* entries = static_cast<VMShadowEntry*>(MemAlloc(bytes, __FILE__, __LINE__, false));
    auto* sequences = reinterpret_cast<VMFused*>(entries + count);
    for (int32_t i = 0; i < count; ++i) {
        const Choice& c = choices[size_t(i)];
        if (c.fused == VMX_COUNT) {
            entries[i] = {labels[c.op], c.aux, 0, 0, VMTEST_NEXT, 0, 0, 0, 0, 0};
            entries[i].maxSlot = HighestLocal(c.op, c.aux);
            continue;
        }
        VMFused* f = sequences++;
        *f = c.sequence;
        f->head = labels[c.op];
        f->headAux = c.aux;
        entries[i] = {labels[c.fused], int64_t(reinterpret_cast<intptr_t>(f)), f->branch, uint16_t(f->length),
                      f->jump ? VMTEST_JUMP : VMTEST_NEXT, 0, 0, 0, 0, 0};
        const VMShadowOp family = VM_ShadowFamily(c.fused);
        if (family == VMX_F_CMPBR_LOC || family == VMX_F_VARK_POP_LOC_A || family == VMX_F_AXK_POP_LOC_AA ||
            family == VMX_F_STEP_TEST_LOC_A || family == VMX_F_STEP_SAME_LOC_A) {
            entries[i].maxSlot = uint16_t(f->maxSlot);
            entries[i].src = uint16_t(f->src);
            entries[i].dst = uint16_t(f->dst);
            entries[i].leftSlot = uint16_t(f->leftSlot);
        }
    }
    // Sequences that branch to a comparison sequence run it themselves.
    for (int32_t i = 0; i < count; ++i) {
        const Choice& c = choices[size_t(i)];
        if (c.fused == VMX_COUNT || !c.sequence.jump || (i * 4 + c.sequence.branch) % 4 != 0) continue;
        const int32_t target = (i * 4 + c.sequence.branch) / 4;
        if (target < 0 || target >= count) continue;
        const VMShadowOp family = VM_ShadowFamily(c.fused);
        if (family == VMX_F_STEP_TEST_LOC_A || family == VMX_F_STEP_SAME_LOC_A) {
            // The test's slot; where the loop goes on when it ends comes from jump + headNext.
            entries[i].leftSlot = uint16_t(choices[size_t(target)].sequence.src);
            entries[i].headNext = uint8_t(choices[size_t(target)].sequence.length);
            entries[i].test = VMTEST_JUMP;
            continue;
        }
        const bool localStep = family == VMX_F_VARK_POP_LOC_A || family == VMX_F_AXK_POP_LOC_AA;
        switch (choices[size_t(target)].fused) {
        case VMX_F_CMPBR_LOC:
            // The step's slot test covers the comparison's when the comparison's highest slot
            // is not above the step's.
            entries[i].test = localStep && choices[size_t(target)].sequence.maxSlot <= c.sequence.maxSlot
                                  ? VMTEST_LOCAL_IN_RANGE : VMTEST_LOCAL;
            break;
        case VMX_F_CMPBR_STK: entries[i].test = VMTEST_STACK_VALUE; break;
        case VMX_F_CMPBR_L: entries[i].test = VMTEST_STACK_INT64; break;
        default: continue;
        }
        if (entries[target].next > UINT8_MAX) {
            entries[i].test = VMTEST_JUMP;
            continue;
        }
        entries[i].headNext = uint8_t(entries[target].next);
    }
    entries[count - 1].aux = room;
    buffer->shadow = entries;
    return entries;
}
