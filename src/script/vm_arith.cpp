// Out-of-line parts of the arithmetic family: error texts, string rows, object-model modes.
#include "script/vm_arith.h"
#include <climits>
#include "core/memory.h"
#include "script/errors.h"
#include "script/vm_stack.h"
#include "script/vm_unwind.h"
#include "world/script_object.h"

// The longest text an operator builds; a longer one is the pair error. Fuzzing runs under a
// memory limit that a legal 2 GB text would trip, so there the bound is 16 MiB.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int64_t VM_TEXT_LIMIT = int64_t(16) << 20;
#else
constexpr int64_t VM_TEXT_LIMIT = INT32_MAX - 1;
#endif

namespace {

const char* const kArithName[] = {"DoAdd", "DoSub", "DoMul", "DoDiv", "DoRem", "DoMod",
                                  "DoAnd", "DoOr", "DoXor", "DoShl", "DoShr"};
// The pair-without-a-row texts; DoSub's has no blank before the colons.
const char* const kExecError[] = {"DoAdd :: Execution Error", "DoSub:: Execution Error",
    "DoMul :: Execution Error", "DoDiv :: Execution Error", "DoRem :: Execution Error",
    "DoMod :: Execution Error", "DoAnd :: Execution Error", "DoOr :: Execution Error",
    "DoXor :: Execution Error", "DoShl :: Execution Error", "DoShr :: Execution Error"};

const char kString[] = "Execution Engine - Cannot operate on string type";

// Side markers per handler: value problems, string values and plain string items, each for
// the right and the left operand. Null: strings are operands of the handler (add, mul).
struct ArithMarks {
    const char* valueRight;
    const char* valueLeft;
    const char* strValueRight;
    const char* strValueLeft;
    const char* strPlainRight;
    const char* strPlainLeft;
};
const ArithMarks kMarks[] = {
    /* add */ {":1:", ":2:", nullptr, nullptr, nullptr, nullptr},
    /* sub */ {":1:", ":2:", "::", "::", "::", "::"},
    /* mul */ {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    /* div */ {":1:", ":2:", ":1:", "::", "::", "::"},
    /* rem */ {":1:", ":2:", ":1:", "::", "::", "::"},
    /* mod */ {":1:", ":2:", ":1:", "::", "::", "::"},
    /* and */ {":1:", ":2:", ":1:", ":2:", "::", "::"},
    /* or  */ {":1:", ":2:", ":1:", ":2:", "::", "::"},
    /* xor */ {":1:", ":2:", ":1:", ":2:", ":1:", ":2:"},
    /* shl */ {"::", ":2:", "::", ":2:", "::", ":2:"},
    /* shr */ {":1:", ":2:", ":1:", ":2:", ":1:", ":2:"},
};

const char* ValueProblem(uint8_t type)
{
    switch (type) {
    case VME_ARRAY: return "illegal array use";
    case VME_PTR: return "illegal pointer use";
    case VME_UNDEF: return "undefined value";
    default: return "Malformed variable";
    }
}

// Reports the problem of one operand, when it has one. Returns true when it reported.
bool ReportOperand(VMArithOp op, const VMOperand& o, bool right, VMContext* context)
{
    const ArithMarks& m = kMarks[op];
    if (op == VMA_MUL) {
        // Multiplication reports bare texts, and an array on the left as malformed.
        const char* text = nullptr;
        switch (o.type) {
        case VME_ARRAY: text = right ? "illegal array use" : "Variable is malformed"; break;
        case VME_PTR: text = "illegal pointer use"; break;
        case VME_UNDEF: text = "undefined value"; break;
        case VME_MALFORMED: text = "Variable is malformed"; break;
        default: return false;
        }
        Error_VM(context, "%s", text);
        return true;
    }
    if (o.type >= VME_ARRAY && o.type <= VME_MALFORMED) {
        Error_VM(context, "%s %s %s", kArithName[op], right ? m.valueRight : m.valueLeft, ValueProblem(o.type));
        return true;
    }
    if (o.type == VME_SVALUE || (o.type == VME_S && m.strPlainRight)) {
        const char* mark = o.type == VME_SVALUE ? (right ? m.strValueRight : m.strValueLeft)
                                                : (right ? m.strPlainRight : m.strPlainLeft);
        Error_VM(context, "%s %s %s", kArithName[op], mark, kString);
        return true;
    }
    return false;
}

void ReleaseString(RefCountedString* s)
{
    if (s) String_Release(s);
}

} // namespace

uint8_t* VM_ArithError(VMArithOp op, const VMOperand& left, const VMOperand& right, uint8_t* sp, VMContext* context)
{
    VM_OperandsKept(context);
    if (!ReportOperand(op, right, true, context) && !ReportOperand(op, left, false, context))
        Error_VM(context, "%s", kExecError[op]);
    return sp;
}

uint8_t* VM_ArithDivideByZero(VMArithOp op, uint8_t* sp, VMContext* context)
{
    VM_OperandsKept(context);
    Error_VM(context, "%s :: Divide by zero", kArithName[op]);
    return sp;
}

namespace {

// The variable that the instruction after the running one stores into, when it is a plain
// pop.v.v into a slot of the locals, self or global without an index; else null.
RValue* StoreTargetAfter(const VMContext* context)
{
    if (!context || !context->code) return nullptr;
    const int32_t next = context->currentInstruction + 4;
    if (next < 0 || next + 8 > context->end) return nullptr;
    const uint32_t word = VM_Read<uint32_t>(context->code + next);
    if (VM_OpByte(word) != VMB_POP || VM_Type1(word) != VMT_VALUE || VM_Type2(word) != VMT_VALUE)
        return nullptr;
    const uint32_t ref = VM_Read<uint32_t>(context->code + next + 4);
    constexpr uint32_t kForm = VM_REF_NO_INDEX | VM_REF_IMM_TARGET | VM_REF_INSTANCE | VM_REF_NOT_CONFIG;
    if ((ref & kForm) != (VM_REF_NO_INDEX | VM_REF_IMM_TARGET)) return nullptr;
    ZLObjectBase* scope = VM_ImmSigned(word) == -5 ? g_GlobalObject : VM_FastScope(word, ref, context);
    return VM_ScopeSlot(scope, ref);
}

// left + right into left's own record, which the stack item and `holder` alone hold (so no one
// else sees the text change): the record keeps spare room, so a text built by appending in a
// loop is copied a bounded number of times.
bool AppendInPlace(RefCountedString* left, const RefCountedString* right, const RValue* holder)
{
    if (!left || !right || left == right || left->refCount != 2 || !holder ||
        (holder->kind & KIND_MASK) != VALUE_STRING || holder->str != left)
        return false;
    const int64_t total = int64_t(left->size) + right->size;
    if (total > left->capacity) {
        int64_t capacity = int64_t(left->capacity) * 2;
        if (capacity < total) capacity = total;
        if (capacity > VM_TEXT_LIMIT) capacity = total;
        auto* text = static_cast<char*>(MemRealloc(left->text, size_t(capacity) + 1, __FILE__, __LINE__));
        if (!text) return false;
        left->text = text;
        left->capacity = int32_t(capacity);
    }
    std::memcpy(left->text + left->size, right->text, size_t(right->size));
    left->size = int32_t(total);
    left->text[total] = 0;
    left->asciiLength = -1;
    return true;
}

} // namespace

bool VM_ArithStrings(VMArithOp op, const VMOperand& left, const VMOperand& right, VMOperand& result,
                     const VMContext* context)
{
    if (op == VMA_ADD && left.type == VME_S && right.type == VME_S) {
        const int32_t la = left.s ? left.s->size : 0, lb = right.s ? right.s->size : 0;
        if (int64_t(la) + lb > VM_TEXT_LIMIT) return false;
        if (left.isValue && left.s && left.s->text && right.s && right.s->text &&
            AppendInPlace(left.s, right.s, StoreTargetAfter(context))) {
            ReleaseString(right.s);
            result.type = VME_S;
            result.s = left.s;
            return true;
        }
        auto* joined = new RefCountedString(la + lb);
        if (la) std::memcpy(joined->text, left.s->text, size_t(la));
        if (lb) std::memcpy(joined->text + la, right.s->text, size_t(lb));
        joined->text[la + lb] = 0;
        ReleaseString(left.s);
        ReleaseString(right.s);
        result.type = VME_S;
        result.s = joined;
        return true;
    }
    if (op == VMA_MUL && right.type == VME_S && (left.type == VME_D || left.type == VME_I)) {
        const int32_t n = left.type == VME_D ? VM_TruncToInt32(left.d) : left.i;
        const int32_t len = right.s ? right.s->size : 0;
        const int64_t total = n > 0 ? int64_t(n) * len : 0;
        // A repetition that cannot be held is the pair error rather than a wrapped length.
        if (total > VM_TEXT_LIMIT) return false;
        auto* repeated = new RefCountedString(int32_t(total));
        for (int64_t at = 0; at < total; at += len) std::memcpy(repeated->text + at, right.s->text, size_t(len));
        repeated->text[total] = 0;
        ReleaseString(right.s);
        result.type = VME_S;
        result.s = repeated;
        return true;
    }
    return false;
}

uint8_t* VM_UnaryError(bool negate, const VMOperand& o, uint8_t* sp, VMContext* context)
{
    const char* name = negate ? "DoNeg" : "DoNot";
    VM_OperandsKept(context);
    if (o.type == VME_S || o.type == VME_SVALUE) {
        const char* mark = negate && o.type == VME_SVALUE ? ":1:" : "::";
        Error_VM(context, "%s %s %s", name, mark, kString);
    } else if (negate) {
        Error_VM(context, "DoNeg :1: %s", ValueProblem(o.type));
    } else {
        Error_VM(context, "DoNot :: %s", o.type == VME_ARRAY ? "illegal array use" : "Malformed variable");
    }
    return sp;
}
