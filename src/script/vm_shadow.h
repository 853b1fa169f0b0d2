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
#include <cmath>
#include <cstdint>
#include "script/vm.h"

struct VMBuffer;

// Forms with the operation in the handler itself: one per add/sub/mul (A, S, M), or per pair
// (the constant's operation first, then the one combining with the other operand).
#define VM_SHADOW_OPS3(X, name) X(name##_A) X(name##_S) X(name##_M)
#define VM_SHADOW_OPS9(X, name) \
    X(name##_AA) X(name##_AS) X(name##_AM) X(name##_SA) X(name##_SS) X(name##_SM) X(name##_MA) X(name##_MS) X(name##_MM)

// The loop's internal operations. The run loop keeps a label table in this order.
#define VM_SHADOW_OPS(X) \
    X(END) X(SLOW) X(CALL) X(RET) X(POPZ) \
    X(PUSHKV_E) X(PUSHKV_I) X(PUSHKV_D) \
    X(PUSHKV_E_RET) X(PUSHKV_I_RET) X(PUSHKV_D_RET) \
    X(PUSH8) X(PUSH4) X(PUSHE) X(PUSHV) X(PUSHLOC) X(PUSHGLB) X(PUSHARG) X(POPV) X(POPMOVE) X(DUP) X(PUSH_LIDX) X(POP_LIDX) X(POPGLB) \
    X(PUSH_SIDX) X(POP_SIDX) X(PUSH_GIDX) X(POP_GIDX) X(POPENV) X(PUSHLOC_INT) \
    X(PUSHK_LIDX) X(POPK_LIDX) X(PUSHK_SIDX) X(POPK_SIDX) X(PUSHK_GIDX) X(POPK_GIDX) X(PUSHSELF) X(POPSELF) \
    X(PUSHL_LIDX) X(POPL_LIDX) X(PUSHL_SIDX) X(POPL_SIDX) X(PUSHL_GIDX) X(POPL_GIDX) X(PUSHLOC2) \
    X(PUSHLL_LIDX) X(POPLL_LIDX) X(PUSHLL_SIDX) X(POPLL_SIDX) X(PUSHLL_GIDX) X(POPLL_GIDX) \
    X(ADD) X(SUB) X(MUL) X(DIV) X(REM) X(MOD) X(AND) X(OR) X(XOR) X(SHL) X(SHR) X(NEG) X(NOT) X(CONV) \
    X(ADD_VV) X(SUB_VV) X(MUL_VV) X(ADD_VI) X(SUB_VI) X(MUL_VI) X(ADD_DD) X(SUB_DD) X(MUL_DD) \
    X(ADD_II) X(SUB_II) X(MUL_II) X(ADD_LL) X(SUB_LL) X(MUL_LL) \
    X(SET) X(SET_BT) X(SET_BF) X(B) X(BT) X(BF) \
    X(F_CMPBR) X(F_CMPBR_L) X(F_VARK) X(F_VARK_L) X(F_VARK_POP) X(F_KOP) X(F_OP_POP) \
    X(F_VARK_OP) X(F_AXK_POP) X(F_KOP_BELOW) \
    X(F_CMPBR_LOC) X(F_CMPBR_STK) X(F_RET_ARG) X(F_RET_LOC) \
    X(F_CMPBR_ARG) X(F_VARK_ARG) X(F_VARK_ARG_CALL) X(F_ARG_POP_LOC) X(F_VARK_CALL) \
    VM_SHADOW_OPS3(X, F_VARK_POP_LOC) VM_SHADOW_OPS3(X, F_KOP_BELOW_V) VM_SHADOW_OPS3(X, F_KOP_BELOW_L) \
    VM_SHADOW_OPS9(X, F_AXK_POP_LOC) VM_SHADOW_OPS9(X, F_VARK_OP_STK) VM_SHADOW_OPS9(X, F_VARK_OP_L) \
    VM_SHADOW_OPS3(X, F_STEP_TEST_LOC) VM_SHADOW_OPS3(X, F_KOP_V) VM_SHADOW_OPS3(X, F_KOP_I) \
    VM_SHADOW_OPS3(X, F_OP_POP_LOC) \
    X(PUSH2D_LIDX) X(POP2D_LIDX) X(PUSH2D_SIDX) X(POP2D_SIDX) X(PUSH2D_GIDX) X(POP2D_GIDX) \
    VM_SHADOW_OPS3(X, F_STEP_SAME_LOC) \
    X(F_KOP_V_DIV) X(F_KOP_V_MOD) X(F_KCMPBR) X(WORDS) \
    VM_SHADOW_OPS3(X, F_OP_POP_KEEP_LOC) X(RETV) X(DIV_VV) X(DIV_VI) X(MOD_VV) X(MOD_VI) \
    VM_SHADOW_OPS3(X, LOCALS_OP) \
    X(ADDLL_LIDX) X(ADDLL_SIDX) X(ADDLL_GIDX) X(ADD2D_LIDX) X(ADD2D_SIDX) X(ADD2D_GIDX) X(CALLB) \
    X(F_KOP_RET) X(F_KOP_RET_DIV) X(F_KOP_RET_MOD) VM_SHADOW_OPS3(X, F_RET_OP) X(F_POP_RET_LOC)

enum VMShadowOp : uint16_t {
#define VM_SHADOW_ENUM(name) VMX_##name,
    VM_SHADOW_OPS(VM_SHADOW_ENUM)
#undef VM_SHADOW_ENUM
    VMX_COUNT
};

// The first operation of the family `op` belongs to (an operation outside the families: itself).
VMShadowOp VM_ShadowFamily(VMShadowOp op);

// 32 bytes, so that an entry is found at pc * 8. A sequence's length and branch sit in its
// entry: the next pc then waits for one load only, not for the VMFused behind aux as well.
// The locals-only forms (the _LOC ones) keep their slot indices here too, so that the slots
// they read are found without waiting for the VMFused first.
struct VMShadowEntry {
    const void* label;   // the run loop's handler
    int64_t aux;         // a decoded operand (see VM_ShadowChoose), or the VMFused of a sequence
    int32_t jump;        // a sequence: its branch target, relative to its first word
    uint16_t next;       // a sequence: its length in bytes
    int8_t test;         // a sequence: how it ends (VMShadowTest)
    uint8_t headNext;    // a sequence that runs the comparison at its branch: that one's length
    // The _LOC forms: the highest slot they touch, then the VMFused's src, dst and leftSlot.
    uint16_t maxSlot, src, dst, leftSlot;
};

// How a sequence ends. VMTEST_NEXT: with the next instruction; VMTEST_JUMP: with its branch;
// the others: its branch leads to a comparison sequence of that kind, which it runs at once
// (a loop's step and its test): the loop goes from its last step to its first without a
// dispatch.
// VMTEST_LOCAL_IN_RANGE: a locals-only step whose own slot range test covers the comparison's.
enum VMShadowTest : int8_t {
    VMTEST_NEXT = 0, VMTEST_JUMP = -1, VMTEST_LOCAL = 1, VMTEST_LOCAL_IN_RANGE, VMTEST_STACK_VALUE,
    VMTEST_STACK_INT64,
};
static_assert(sizeof(VMShadowEntry) == 32, "the run loop addresses entries at pc * 8");

// Where the first operand of a sequence comes from.
enum VMFusedSource : uint8_t {
    VMF_LOCAL,          // a slot of the locals (push.l.v, or push.v of scope local)
    VMF_SELF,           // a slot of self (push.v of scope self)
    VMF_LOCAL_OR_SELF,  // scope -8: the locals when the run has them, else self
    VMF_STACK_VALUE,    // dup.v of one value `src` bytes below the top
    VMF_STACK_DOUBLE,   // dup.d
    VMF_STACK_INT64,    // dup.l
    VMF_ARGUMENT,       // argument `src` of the running script (push.b of argument0 .. argument15)
    VMF_GLOBAL,         // a slot of the globals object (push.g.v)
};

// A sequence of instructions run by one entry. When its operands are not plain numbers the
// entry runs only the first instruction, through `head`.
//   F_CMPBR:    source; push constant; set; bt/bf          (source a real or double)
//   F_CMPBR_L:  dup.l; push.l constant; set.l.l; bt/bf
//   F_VARK:     source; push constant; add/sub/mul         (a real value results)
//   F_VARK_L:   dup.l; push.l constant; add/sub/mul.l.l
//   F_VARK_POP: F_VARK, then pop.v.v into a slot of the locals or self
//   F_KOP:      push constant; add/sub/mul on the item below it
//               (F_KOP_V and F_KOP_I: on a value and on an int32, one entry per operation)
//   F_OP_POP:   add/sub/mul.v.v; pop.v.v into a slot of the locals or self
//               (F_OP_POP_LOC: into a local, one entry per operation)
//   F_VARK_OP:  F_VARK, then add/sub/mul.v.v with the value below (x + y * 2 with x computed)
//   F_AXK_POP:  push a variable; F_VARK_OP; pop.v.v       (s = a + b * 2, s += i * 2)
//   F_KOP_BELOW: exchange the top two items; F_KOP; exchange them back (the item below the
//               top changed by a constant, as code that keeps two variables on the stack does)
//   F_RET_OP:   add/sub/mul.v.v; ret.v                (a script returns the sum of two reals, ...)
//   F_KOP_RET:  F_KOP on a value, then ret.v          (return t * 2, return u + 1; _DIV and _MOD
//               are F_KOP_V_DIV and F_KOP_V_MOD, then ret.v: return u mod 7)
//   F_RET_ARG:  push.b.v of argumentN; ret.v           (a script returns one of its arguments)
//   F_RET_LOC:  push.l.v of a local; ret.v             (a script returns one of its locals)
//   F_POP_RET_LOC: pop.v.v into a local; push.l.v of it; ret.v   (var r = f(x); return r)
//   F_ARG_POP_LOC: push.b.v of argumentN; pop.v.v into a local   (var n = argument0)
// F_CMPBR_ARG and F_VARK_ARG are F_CMPBR and F_VARK on an argument (VMF_ARGUMENT);
// F_VARK_ARG_CALL and F_VARK_CALL are F_VARK_ARG and F_VARK right before a `call.i`, which they
// go on with directly.
// F_STEP_TEST_LOC is F_VARK_POP_LOC ending in a branch to an F_CMPBR_LOC (a loop's `i += k`
// and its test `i < n`): the entry keeps the test's slot in `leftSlot`, the highest slot of both
// in `maxSlot`, and the step's VMFused the test's constant, compare mask, sense and branch.
// F_STEP_SAME_LOC is F_STEP_TEST_LOC when the step changes a local in place and the test reads
// that local with "less than" (`i += 1; i < n`): the test takes the value the step made.
// F_CMPBR_LOC, F_VARK_POP_LOC and F_AXK_POP_LOC are those sequences when every variable they
// touch is a local: one bound test (`maxSlot`) serves them all. F_CMPBR_STK and F_VARK_OP_STK
// are F_CMPBR and F_VARK_OP on a value copied from the stack (dup.v), F_KOP_BELOW_V and _L are
// F_KOP_BELOW on values and on int64 items; F_VARK_OP_L is F_VARK_L, then add/sub/mul.l.l with
// the item below.
// F_KOP_V_DIV and F_KOP_V_MOD are F_KOP on a value by an int32 constant with div and mod (`x mod 2`,
// `i div 16`); a mod by 0 is not made a sequence, so it fails at its own word.
// F_KCMPBR: push constant (made a value or not); set; bt/bf -- the value on top of the stack
// (an operation's result) compared with a constant and taken off, as `if (x mod 3 == 0)` is.
// Sequences that end in a store or an operation take an unconditional branch right after
// them as their own (`jump`), as loops end.
struct VMFused {
    const void* head;         // the first instruction's own entry
    int64_t headAux;
    double kd;                // the constant as the operation sees it (a double row)
    int64_t k;                // the constant of an integer row
    int32_t src;              // source slot index, or its depth in bytes for a stack source;
                              // F_KOP_BELOW: the size of the two items
    int32_t dst;              // destination slot index
    int32_t branch;           // branch target, relative to the sequence's first word
    int32_t length;           // bytes of the whole sequence
    uint8_t source;           // VMFusedSource
    uint8_t dstScope;         // VMF_LOCAL, VMF_SELF or VMF_LOCAL_OR_SELF
    uint8_t op;               // VMA_ADD, VMA_SUB or VMA_MUL; for comparisons the compare mask
    uint8_t row;              // data type of the operation's row: VMT_VALUE, VMT_DOUBLE, VMT_INT32, VMT_INT64
    bool jumpWhen;            // the branch is taken when the comparison gives this
    uint8_t op2;              // the second operation of F_VARK_OP, F_VARK_OP_L and F_AXK_POP
    uint8_t left;             // F_AXK_POP: the scope of the variable pushed first
    bool jump;                // the sequence ends with a branch to `branch`
    int32_t leftSlot;         // F_AXK_POP: its slot
    // F_STEP_TEST_LOC: the test it runs; where its branch leads, relative to the step's first word.
    double testKd;
    int32_t testTaken;
    uint8_t testMask;
    bool testWhen;
    int32_t maxSlot;          // the _LOC forms: the highest local slot they touch (below 65,536,
                              // as the entry holds their slots in 16 bits)
};

// The operation and its decoded operand for the instruction that would start at byte offset
// `at` of a code block of `size` bytes.
VMShadowOp VM_ShadowChoose(const uint8_t* code, int32_t size, int32_t at, int64_t& aux);

// The operation the side table holds at `at`: a sequence's, or else VM_ShadowChoose's.
VMShadowOp VM_ShadowPick(const uint8_t* code, int32_t size, int32_t at);

// Stack room. The loop's pushes do not test the stack's growth margin one by one: the load
// check's flow pass (VM_CodeStackBound) proves, for every instruction start of the block, how
// many bytes lie on the stack above the frame base or the innermost with frame, and the loop
// makes room below sp for the most of them (the block's stack room) wherever it enters the
// block: at the start of a run, after every out-of-line handler (resync, which also covers
// with-statements and growth) and at a script call into it. From such a point on the loop's
// inline handlers move sp only as the pass counted, so sp stays above the room made there.
// A return needs none: it comes back to a point of the caller's block below which that room
// was made before the call, and growth only ever adds room.
// An instruction start the pass did not prove (no path reaches it from the start, and it
// cannot be taken as an entry of its own) gets the entry WORDS, which goes on in the word
// loop, whose handlers test the margin themselves; so does every word inside an instruction.
// A block whose depth is not proven at all, or needs more than this, has WORDS throughout.
inline constexpr int32_t VM_SHADOW_STACK_CAP = 65536;

// The side table of a code block, built on first use with `labels` (indexed by VMShadowOp) and
// kept with the block; null when the block cannot have one (its size is not whole words).
const VMShadowEntry* VM_ShadowOf(VMBuffer* buffer, const void* const* labels);

// The stack room a block needs below sp where the loop enters it; kept in the `aux` of the
// entry past the last word (the END entry, which has no operand). `end` is the block's size.
inline int64_t VM_ShadowStackRoom(const void* table, intptr_t end)
{
    return reinterpret_cast<const VMShadowEntry*>(static_cast<const uint8_t*>(table) + end * 8)->aux;
}

// Whether the side table made for `buffer` sends the loop to the word loop at byte offset `at`
// (false when the block has no table yet).
bool VM_ShadowRunsWords(const VMBuffer* buffer, int32_t at);

// Compare kinds 1-6 of `set` as a mask over three classes of the difference: bit 0 below
// -epsilon, bit 1 within epsilon, bit 2 above epsilon (NaN is in none).
inline constexpr uint8_t VM_CompareMask(uint8_t kind)
{
    constexpr uint8_t masks[7] = {0, 1, 3, 2, 5, 6, 4};
    return kind >= 1 && kind <= 6 ? masks[kind] : 0;
}
[[gnu::always_inline]] inline bool VM_CompareByMask(double diff, double eps, uint32_t mask)
{
    // Loops test with "less than" far more than with anything else, and the tests of an if with
    // "equal" about as often as with "less than"; equal is |diff| <= eps, which is -eps <= diff
    // <= eps (both false for a NaN). The other kinds are rarer.
    if (__builtin_expect(mask == 1, 1)) return diff < -eps;
    if (mask == 2) return std::fabs(diff) <= eps;
    switch (mask) {
    case 3: return diff <= eps;
    case 5: return diff < -eps || diff > eps;
    case 6: return diff >= -eps;
    case 4: return diff > eps;
    default: return false;
    }
}
// The same on a - k: "less than" as eps < k - a, which is the same test (k - a is exactly the
// negated difference) without negating eps.
[[gnu::always_inline]] inline bool VM_CompareWith(double a, double k, double eps, uint32_t mask)
{
    if (__builtin_expect(mask == 1, 1)) return eps < k - a;
    return VM_CompareByMask(a - k, eps, mask);
}
