#include "script/vm_load_check.h"
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <vector>
#include "core/builtins.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "script/vm.h"
#include "script/vm_arith.h"
#include "script/vm_flow.h"
#include "world/game_data.h"
#include "world/script_object.h"

namespace {

bool Fail(std::string* error, int32_t at, const char* what, int64_t value)
{
    if (error) {
        char text[160];
        std::snprintf(text, sizeof text, "offset %d: %s %lld", at, what, static_cast<long long>(value));
        *error = text;
    }
    return false;
}

// A variable reference: its local or global slot must exist.
bool CheckReference(uint32_t word, uint32_t ref, int32_t at, const VMCodeLimits& limits, std::string* error)
{
    const int32_t id = int32_t(ref & VM_REF_ID_MASK);
    const uint8_t op = VM_Opcode(word);
    int32_t scope = (ref & VM_REF_IMM_TARGET) ? VM_ImmSigned(word) : 0;
    if (op == VMOP_PUSHLOC) scope = -7;
    if (op == VMOP_PUSHGLB) scope = -5;
    if (!(ref & VM_REF_IMM_TARGET) && op != VMOP_PUSHLOC && op != VMOP_PUSHGLB) return true;
    if (scope == -7 || (op == VMOP_PUSHLOC)) {
        if (id < VARIABLE_USER_BASE || id - VARIABLE_USER_BASE >= limits.localCount)
            return Fail(error, at, "local variable id out of range:", id);
    } else if (op == VMOP_PUSHGLB) {
        if (id < VARIABLE_USER_BASE || id - VARIABLE_USER_BASE >= limits.globalCount)
            return Fail(error, at, "global variable id out of range:", id);
    } else if (scope != -13 && id < VARIABLE_USER_BASE && id >= limits.builtinVariableCount && scope != -9 && scope != -10 &&
               scope != -11 && scope != -12) {
        return Fail(error, at, "built-in variable id out of range:", id);
    }
    return true;
}

// ---- the stack flow pass ------------------------------------------------------------------
//
// A verifier over instruction starts. Each reachable instruction gets one abstract state: the
// bytes on the stack above the innermost open with-frame (or above the frame base), the
// pushenv whose frame is innermost, and how far the stack may have grown since its growth
// margin was last tested. Compiled code is stack code, so every path into an instruction
// brings the same depth and the same open with-statements; a path with others is refused.
// That keeps the pass linear: an instruction is analysed again only when its growth bound
// rises, which is bounded by kUncheckedLimit.
//
// Every effect below is the one its handler has (vm_stack.h, vm_variable_access.cpp,
// vm_variables.cpp, vm_arith.h, vm_compare.h, vm_calls.cpp, vm_with.cpp). A handler that
// reports an error ends the run, so what the state would be after it does not matter there.

// Pushes that do not test the stack's growth margin (results of operators and conv, the move
// form of pop) may add at most this much below the last tested position: the margin is 1,024
// bytes, and a script call or a with-statement writes its record before it tests again.
constexpr int32_t kUncheckedLimit = 512;
static_assert(kUncheckedLimit + sizeof(VMCallFrame) + 5 * sizeof(void*) + 16 <= 1024,
              "a call frame or a with frame written after unchecked pushes must fit the growth margin");

struct FlowState {
    int32_t depth;       // bytes above the innermost with-frame, or above the frame base
    int32_t with;        // offset of the pushenv whose frame is innermost; -1 outside any
    int32_t unchecked;   // bytes pushed since the growth margin was last tested (a bound)
};

VMArithOp ArithOpOf(uint8_t op)
{
    switch (op) {
    case VMOP_MUL: return VMA_MUL;
    case VMOP_DIV: return VMA_DIV;
    case VMOP_REM: return VMA_REM;
    case VMOP_MOD: return VMA_MOD;
    case VMOP_ADD: return VMA_ADD;
    case VMOP_SUB: return VMA_SUB;
    case VMOP_AND: return VMA_AND;
    case VMOP_OR: return VMA_OR;
    case VMOP_XOR: return VMA_XOR;
    case VMOP_SHL: return VMA_SHL;
    default: return VMA_SHR;
    }
}

// Size of the result item of a typed binary operation, or -1 for a pair without a row (an
// error at run time). Without value items the result type follows from the data types alone,
// so the typed arithmetic itself is asked, on ones (which divide without a zero divisor).
int32_t TypedResultSize(VMArithOp op, uint32_t word, uint8_t right, uint8_t left)
{
    if (right == VMT_VALUE || left == VMT_VALUE) return 16;
    if (right > VMT_STRING || left > VMT_STRING) return -1;
    if (right == VMT_STRING || left == VMT_STRING) {
        const bool joins = op == VMA_ADD && right == VMT_STRING && left == VMT_STRING;
        const bool repeats = op == VMA_MUL && right == VMT_STRING && (left == VMT_DOUBLE || left == VMT_INT32);
        return joins || repeats ? VM_DataTypeSize(VMT_STRING) : -1;
    }
    auto one = [](uint8_t type) {
        VMOperand o;
        o.l = 1;
        if (type == VMT_DOUBLE) o.d = 1.0;
        o.type = type;
        o.isValue = false;
        return o;
    };
    VMOperand result;
    result.l = 0;
    result.type = VME_MALFORMED;
    bool divZero = false;
    if (!VM_ArithTyped(op, word, one(left), one(right), result, divZero)) return -1;
    return VM_DataTypeSize(result.type);
}

// Bytes a variable access takes from the stack besides the value: the array index, the target,
// and for the object-model targets -9 and -10 the object (and key) value. Those two count only
// as immediate targets; the access refuses them from the stack, where no check could know them.
int32_t ReferenceBytes(const uint8_t* code, int32_t pc, uint32_t word)
{
    uint32_t ref = VM_REF_NO_INDEX | VM_REF_IMM_TARGET;
    if (VM_HasOperand(word)) ref = VM_Read<uint32_t>(code + pc + 4);
    int32_t bytes = 0;
    if (!(ref & VM_REF_NO_INDEX)) bytes += 4;
    if (!(ref & VM_REF_IMM_TARGET)) return bytes + 4;
    const int32_t target = VM_ImmSigned(word) + ((ref & VM_REF_INSTANCE) ? VARIABLE_USER_BASE : 0);
    if (target == -9) bytes += 16;
    if (target == -10) bytes += 32;
    return bytes;
}

// Bytes `pop` takes for the stored value by its second data type; -1 where it reports an error.
int32_t StoredValueBytes(uint8_t type2)
{
    switch (type2) {
    case VMT_DOUBLE: case VMT_INT32: case VMT_INT64: case VMT_BOOL: case VMT_VALUE: case VMT_STRING:
        return VM_DataTypeSize(type2);
    case VMT_DELETE: case VMT_DECLARE: return 0;
    default: return -1;
    }
}

class StackFlow {
public:
    StackFlow(const uint8_t* code, int32_t size, std::string* error)
        : code_(code), size_(size), error_(error), at_(size_t(size / 4) + 1, Slot{{-1, -1, 0}, false})
    {
    }

    bool Run(std::span<const int32_t> entries)
    {
        for (int32_t entry : entries)
            if (!Enter(entry, FlowState{0, -1, 0}, entry)) return false;
        while (!work_.empty()) {
            const int32_t pc = work_.back();
            work_.pop_back();
            at_[size_t(pc / 4)].queued = false;
            if (!Step(pc)) return false;
        }
        return true;
    }

private:
    bool Failf(int32_t at, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        if (error_) {
            char text[256];
            va_list args;
            va_start(args, format);
            std::vsnprintf(text, sizeof text, format, args);
            va_end(args);
            *error_ = "offset " + std::to_string(at) + ": " + text;
        }
        return false;
    }

    // A path from the instruction at `from` reaches `at` with state s.
    bool Enter(int32_t at, const FlowState& s, int32_t from)
    {
        if (at >= size_) return true;   // the end: the run or the script call ends there
        Slot& slot = at_[size_t(at / 4)];
        FlowState& known = slot.state;
        if (known.depth < 0) {
            known = s;
        } else if (known.depth != s.depth) {
            return Failf(at, "paths meet with %d and %d bytes on the stack (from offset %d)", known.depth, s.depth, from);
        } else if (known.with != s.with) {
            return Failf(at, "paths meet inside different with-statements (from offset %d)", from);
        } else if (s.unchecked > known.unchecked) {
            known.unchecked = s.unchecked;
        } else {
            return true;
        }
        if (!slot.queued) {
            slot.queued = true;
            work_.push_back(at);
        }
        return true;
    }

    bool Need(int32_t pc, const FlowState& s, int64_t bytes)
    {
        if (bytes <= s.depth) return true;
        return Failf(pc, "stack underflow: needs %lld bytes, %d on the stack%s", static_cast<long long>(bytes), s.depth,
                     s.with >= 0 ? " of the with body" : "");
    }

    // Takes `pop` bytes and pushes `push`; `tested`: the handler tests the growth margin after.
    bool Apply(int32_t pc, FlowState& s, int64_t pop, int64_t push, bool tested)
    {
        if (!Need(pc, s, pop)) return false;
        const int64_t depth = s.depth - pop + push;
        if (depth > VM_STACK_LIMIT) return Failf(pc, "the stack grows beyond %d bytes", VM_STACK_LIMIT);
        const int64_t unchecked = tested ? 0 : std::max<int64_t>(0, s.unchecked - pop + push);
        if (unchecked > kUncheckedLimit)
            return Failf(pc, "the stack grows %lld bytes without a growth test", static_cast<long long>(unchecked));
        s.depth = int32_t(depth);
        s.unchecked = int32_t(unchecked);
        return true;
    }

    bool Step(int32_t pc);
    bool StepWith(int32_t pc, uint32_t word, FlowState s);

    struct Slot {
        FlowState state;   // depth -1: not reached
        bool queued;
    };

    const uint8_t* code_;
    int32_t size_;
    std::string* error_;
    std::vector<Slot> at_;   // by word index
    std::vector<int32_t> work_;
    // By pushenv offset: the state after the statement, once its frame is gone.
    std::unordered_map<int32_t, FlowState> outside_;
};

bool StackFlow::Step(int32_t pc)
{
    FlowState s = at_[size_t(pc / 4)].state;
    const uint32_t word = VM_Read<uint32_t>(code_ + pc);
    const int32_t next = pc + VM_InstructionLength(word);
    const uint8_t op = VM_Opcode(word), t1 = VM_Type1(word), t2 = VM_Type2(word);
    const int32_t size1 = VM_DataTypeSize(t1), size2 = VM_DataTypeSize(t2);

    if (word >= VM_BREAK_WORDS) {
        // The array-index check reads the int32 on top and leaves it; a debugger break in the
        // file steps over itself; other codes do nothing.
        if (VM_Imm16(word) == VM_BREAK_ARRAY_INDEX && !Need(pc, s, 4)) return false;
        return Enter(next, s, pc);
    }
    bool ok = true;
    switch (op) {
    case VMOP_PUSH:
        switch (t1) {
        case VMT_VALUE: ok = Apply(pc, s, ReferenceBytes(code_, pc, word), 16, true); break;
        case VMT_ERROR: ok = Apply(pc, s, 0, 4, true); break;
        case VMT_DOUBLE: case VMT_FLOAT: case VMT_INT32: case VMT_INT64: case VMT_BOOL: case VMT_STRING: case VMT_DEBUGSTRING:
            // The handler reads its constant from the bytes after the word even when the word
            // has no operand flag: those must still lie inside the code.
            if (!VM_HasOperand(word) && pc + 4 + VM_OperandSize(t1) > size_)
                return Failf(pc, "push reads its constant past the end of the code");
            ok = Apply(pc, s, 0, t1 == VMT_DEBUGSTRING ? VM_DataTypeSize(VMT_STRING) : size1, true);
            break;
        default: break;   // pushes nothing
        }
        break;
    case VMOP_PUSHLOC: case VMOP_PUSHGLB: case VMOP_PUSHBLTN:
        ok = Apply(pc, s, 0, 16, true);
        break;
    case VMOP_PUSHI:
        ok = Apply(pc, s, 0, 4, true);
        break;
    case VMOP_POP:
        if (t1 == VMT_ERROR) {
            // The move form reads 4n bytes below 4n bytes of items, then moves sp by 4m.
            const int32_t n = VM_MoveDepth(word), m = VM_MoveAdjust(word);
            if (n < 0 || size2 == 0 || 4 * n < size2) break;   // "Instruction malformed"
            ok = Need(pc, s, 8 * n) && Apply(pc, s, m > 0 ? 4 * m : 0, m < 0 ? -4 * m : 0, false);
        } else if (t1 == VMT_INT32 || t1 == VMT_VALUE) {
            // The value lies on top of the reference items (.i) or below them (.v).
            const int32_t value = StoredValueBytes(t2);
            const int32_t refs = ReferenceBytes(code_, pc, word);
            if (value < 0) {
                ok = t1 == VMT_INT32 || Apply(pc, s, refs, 0, false);
            } else if (t2 == VMT_DELETE) {
                ok = Apply(pc, s, refs, 16, true);   // pushes the bool it answers
            } else {
                ok = Apply(pc, s, int64_t(refs) + value, 0, false);
            }
        }
        break;
    case VMOP_DUP:
        if (VM_DupSwapBits(word) != 0) {
            // The swap form exchanges the top e values with the f values below them.
            if (t1 == VMT_VALUE) ok = Need(pc, s, 16 * int64_t(VM_SwapTop(word) + VM_SwapBelow(word)));
        } else if (size1 > 0) {
            const bool single = VM_DupSingle(word);
            const int64_t count = single ? 1 : VM_DupField(word) + 1;
            const int64_t from = single ? int64_t(VM_DupField(word)) * size1 : 0;
            ok = Need(pc, s, from + count * size1) && Apply(pc, s, 0, count * size1, true);
        }
        break;
    case VMOP_CONV:
        if (VM_ConvToBoolean(word)) ok = Apply(pc, s, size1, 4, false);
        else if (VM_ConvToNumber(word)) ok = Apply(pc, s, size1, 16, false);
        else if (t2 <= VMT_STRING && !(t1 == VMT_VALUE && t2 == VMT_VALUE)) ok = Apply(pc, s, size1, size2, false);
        else ok = Need(pc, s, size1);   // "DoConv :: Execution Error"
        break;
    case VMOP_MUL: case VMOP_DIV: case VMOP_REM: case VMOP_MOD: case VMOP_ADD: case VMOP_SUB:
    case VMOP_AND: case VMOP_OR: case VMOP_XOR: case VMOP_SHL: case VMOP_SHR: {
        const VMArithOp arith = ArithOpOf(op);
        const uint8_t mode = VM_Mode(word);
        // Sub, mul, div and mod know only object-model mode 1; their other modes are typed.
        const bool typed = mode == 0 || ((arith == VMA_SUB || arith == VMA_MUL || arith == VMA_DIV || arith == VMA_MOD) && mode != 1);
        const int32_t result = typed ? TypedResultSize(arith, word, t1, t2) : 16;
        ok = Need(pc, s, int64_t(size1) + size2) && (result < 0 || Apply(pc, s, int64_t(size1) + size2, result, false));
        break;
    }
    case VMOP_NEG: case VMOP_NOT:
        if (VM_Mode(word) == 0) ok = Need(pc, s, size1);   // the item keeps its size
        else ok = Apply(pc, s, size1, op == VMOP_NOT && VM_Mode(word) == 1 ? 4 : 16, false);
        break;
    case VMOP_SET: {
        // The typed kinds report items without a comparison rule; every other pair and every
        // object-model kind leaves a 4-byte bool in place of both operands.
        const bool typed = VM_Mode(word) <= VMCMP_GT;
        if (typed && (t1 > VMT_STRING || t2 > VMT_STRING)) break;
        ok = Apply(pc, s, int64_t(size1) + size2, 4, false);
        break;
    }
    case VMOP_B:
        return Enter(VM_BranchTarget(pc, word), s, pc);
    case VMOP_BT: case VMOP_BF:
        return Apply(pc, s, 4, 0, false) && Enter(VM_BranchTarget(pc, word), s, pc) && Enter(next, s, pc);
    case VMOP_CALL: {
        const int64_t argc = VM_Imm16(word);
        if (t1 != VMT_INT32 && t1 != VMT_VALUE) break;   // "DoCall :: Execution Engine type error"
        // call.v takes the function value and the value for this above its arguments.
        const int64_t taken = argc * 16 + (t1 == VMT_VALUE ? 32 : 0);
        if (taken > s.depth)
            return Failf(pc, "call with %lld arguments finds %d bytes on the stack", static_cast<long long>(argc), s.depth);
        ok = Apply(pc, s, taken, 16, true);
        break;
    }
    case VMOP_PUSHENV: case VMOP_POPENV:
        return StepWith(pc, word, s);
    case VMOP_RET:
        // The run or the call ends; what lies below the returned item is discarded.
        return t1 == VMT_ERROR || Need(pc, s, size1);
    case VMOP_EXIT:
        return true;
    case VMOP_POPZ: case VMOP_BREAK:
        ok = Apply(pc, s, size1, 0, false);
        break;
    default:
        break;
    }
    return ok && Enter(next, s, pc);
}

// with-statements. pushenv takes its target (an int32, or a value in the object form) and
// opens a frame of saved self, saved other, a null marker and up to two more words; the body
// runs above it, and the popenv at its end reads the frame's top word as the next target, so
// the body must leave nothing there. Without a target the int32 form jumps to its offset,
// which must be that popenv; the popenv jumps back to the body start for the next target.
bool StackFlow::StepWith(int32_t pc, uint32_t word, FlowState s)
{
    const int32_t next = pc + 4;
    if (VM_Opcode(word) == VMOP_PUSHENV) {
        const bool object = (word & VM_WORD_ENV_OBJECT) != 0;
        if (!Apply(pc, s, object ? 16 : 4, 0, true)) return false;
        outside_[pc] = FlowState{s.depth, s.with, 0};
        const FlowState body{0, pc, 0};
        if (object) return Enter(next, body, pc);   // no jump: an object value is one target
        const int32_t target = VM_BranchTarget(pc, word);
        if (target >= size_) return Failf(pc, "pushenv jumps to offset %d, which is not a popenv", target);
        const uint32_t end = VM_Read<uint32_t>(code_ + target);
        if (VM_Opcode(end) != VMOP_POPENV || VM_TypeByte(end) == 0xF0 || end >= VM_BREAK_WORDS)
            return Failf(pc, "pushenv jumps to offset %d, which is not a popenv", target);
        return Enter(next, body, pc) && Enter(target, body, pc);
    }
    if (s.with < 0) return Failf(pc, "popenv without a matching pushenv");
    if (s.depth != 0) return Failf(pc, "popenv with %d bytes left on the stack of the with body", s.depth);
    const int32_t opened = s.with;
    const FlowState after = outside_.at(opened);
    if (VM_TypeByte(word) == 0xF0) return Enter(next, after, pc);   // leaves the loop early
    // The object form's frame holds no further target, so its popenv never jumps back.
    if (!(VM_Read<uint32_t>(code_ + opened) & VM_WORD_ENV_OBJECT)) {
        const int32_t back = VM_BranchTarget(pc, word);
        if (back != opened + 4)
            return Failf(pc, "popenv jumps back to offset %d, not to the body start %d of the pushenv at offset %d", back,
                         opened + 4, opened);
        if (!Enter(back, FlowState{0, opened, 0}, pc)) return false;
    }
    return Enter(next, after, pc);
}

} // namespace

bool VM_IsInstructionStart(const uint8_t* code, int32_t sizeBytes, int32_t at)
{
    if (at < 0 || (at & 3)) return false;
    for (int32_t pc = 0; pc < sizeBytes;) {
        if (pc == at) return true;
        if (pc > at) return false;
        pc += VM_InstructionLength(VM_Read<uint32_t>(code + pc));
    }
    return false;
}

bool VM_CheckCode(const uint8_t* code, int32_t sizeBytes, const VMCodeLimits& limits, std::string* error,
                  std::span<const int32_t> entries)
{
    if (sizeBytes < 0 || (sizeBytes & 3)) return Fail(error, 0, "code length is not whole words:", sizeBytes);
    // Instruction starts, in words; the position just past the end counts as a start.
    std::vector<uint8_t> starts(size_t(sizeBytes / 4) + 1, 0);
    std::vector<int32_t> branches;
    for (int32_t pc = 0; pc < sizeBytes;) {
        starts[size_t(pc / 4)] = 1;
        const uint32_t word = VM_Read<uint32_t>(code + pc);
        const int32_t length = VM_InstructionLength(word);
        if (pc + length > sizeBytes) return Fail(error, pc, "instruction runs past the end of the code at length", length);
        const uint8_t* operand = code + pc + 4;
        const uint8_t op = VM_Opcode(word);
        const uint8_t type = VM_Type1(word);
        switch (op) {
        case VMOP_PUSH:
            if (type == VMT_STRING && VM_HasOperand(word)) {
                const int32_t index = VM_Read<int32_t>(operand);
                if (index < 0 || index >= limits.stringCount) return Fail(error, pc, "string index out of range:", index);
            } else if (type == VMT_VALUE && VM_HasOperand(word)) {
                if (!CheckReference(word, VM_Read<uint32_t>(operand), pc, limits, error)) return false;
            }
            break;
        case VMOP_PUSHLOC: case VMOP_PUSHGLB:
            if (!VM_HasOperand(word)) return Fail(error, pc, "variable push without a reference, word", word);
            if (!CheckReference(word, VM_Read<uint32_t>(operand), pc, limits, error)) return false;
            break;
        case VMOP_POP:
            // popv (no operand) stores through a reference taken from the stack.
            if ((type == VMT_VALUE || type == VMT_INT32) && VM_HasOperand(word)) {
                if (!CheckReference(word, VM_Read<uint32_t>(operand), pc, limits, error)) return false;
            }
            break;
        case VMOP_PUSHBLTN: {
            if (!VM_HasOperand(word)) return Fail(error, pc, "built-in push without an index, word", word);
            const int32_t index = int32_t(VM_Read<uint32_t>(operand) & VM_REF_ID_MASK);
            if (index >= limits.builtinVariableCount) return Fail(error, pc, "built-in variable index out of range:", index);
            break;
        }
        case VMOP_CALL:
            if (type == VMT_INT32) {
                if (!VM_HasOperand(word)) return Fail(error, pc, "call without a function id, word", word);
                const int32_t id = VM_Read<int32_t>(operand);
                const bool ok = (id >= 0 && id < SCRIPT_ID_BASE && id < limits.functionCount) ||
                                (id >= SCRIPT_ID_BASE && id < SCRIPT_EXECUTE_ID && id - SCRIPT_ID_BASE < limits.scriptCount) ||
                                id == SCRIPT_EXECUTE_ID || id >= EXTENSION_ID_BASE;
                if (!ok) return Fail(error, pc, "call of an unknown function id", id);
            }
            break;
        case VMOP_B: case VMOP_BT: case VMOP_BF:
            branches.push_back(pc);
            break;
        case VMOP_PUSHENV:
            if (!(word & VM_WORD_ENV_OBJECT)) branches.push_back(pc);
            break;
        case VMOP_POPENV:
            if (VM_TypeByte(word) != 0xF0) branches.push_back(pc);
            break;
        default: break;
        }
        pc += length;
    }
    starts.back() = 1;
    for (int32_t at : branches) {
        const int64_t target = int64_t(at) + int64_t(VM_BranchOffset(VM_Read<uint32_t>(code + at))) * 4;
        if (target < 0 || target > sizeBytes || !starts[size_t(target / 4)] || (target & 3))
            return Fail(error, at, "branch target is not an instruction of the code:", target);
    }
    for (int32_t entry : entries) {
        if (entry < 0 || entry > sizeBytes || (entry & 3) || !starts[size_t(entry / 4)])
            return Fail(error, entry, "the code starts where no instruction starts: offset", entry);
    }
    return StackFlow(code, sizeBytes, error).Run(entries);
}

bool VM_CheckGameCode(int32_t variLocals, std::string* error)
{
    // Code records that share one body (functions declared inside a script point into its
    // words with their own start offset) are checked together: each start is an entry.
    struct Body {
        size_t firstRecord;
        int32_t locals = 0;
        std::vector<int32_t> entries;
    };
    std::map<std::pair<const uint32_t*, uint32_t>, Body> bodies;
    const bool namedLocals = variLocals < 0;
    if (namedLocals) variLocals = 0;
    int32_t locals = variLocals;
    for (size_t i = 0; i < g_GameData.code.size(); ++i) {
        const GameCodeRecord& record = g_GameData.code[i];
        if (!record.words) continue;
        if (record.localsCount > locals) locals = record.localsCount;
        auto [it, added] = bodies.try_emplace({record.words, record.sizeBytes}, Body{i, 0, {}});
        Body& body = it->second;
        body.locals = std::max<int32_t>(body.locals, record.localsCount);
        // An offset beyond what an int32 holds is refused by the check as a negative start.
        body.entries.push_back(int32_t(std::min<uint32_t>(record.codeOffset, 0x80000000u)));
    }
    VMCodeLimits limits;
    limits.stringCount = int32_t(g_GameData.strings.size());
    limits.globalCount = g_GlobalObject ? g_GlobalObject->slotCount : 0;
    // Before the registry is filled (tools) any id of the built-in range is let through.
    limits.builtinVariableCount = Variable_BuiltInCount() > 0 ? Variable_BuiltInCount() : VARIABLE_BUILTIN_LIMIT;
    limits.functionCount = Function_Count();
    limits.scriptCount = Script_Count();
    for (auto& [key, body] : bodies) {
        std::sort(body.entries.begin(), body.entries.end());
        body.entries.erase(std::unique(body.entries.begin(), body.entries.end()), body.entries.end());
        limits.localCount = namedLocals ? INT32_MAX - VARIABLE_USER_BASE : std::max(body.locals, variLocals);
        std::string what;
        if (!VM_CheckCode(reinterpret_cast<const uint8_t*>(key.first), int32_t(key.second), limits, &what, body.entries)) {
            const GameCodeRecord& record = g_GameData.code[body.firstRecord];
            if (error) *error = "code " + std::to_string(body.firstRecord) + " (" + (record.name ? record.name : "?") + "): " + what;
            return false;
        }
    }
    g_VMLocalSlotCount = locals;
    return true;
}
