#include "script/vm_load_check.h"
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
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
// items on the stack above the innermost open with-frame (or above the frame base), the
// pushenv whose frame is innermost, and how far the stack may have grown since its growth
// margin was last tested. Items are told apart only as far as memory safety needs: numbers
// (any bytes), string items (a pointer the item owns) and values (16 bytes whose kind word
// says how to read the payload); a handler that takes a string or a value must find exactly
// that item, or a file could forge a pointer out of numbers. Compiled code is stack code, so
// every path into an instruction brings the same items and the same open with-statements; a
// path with others is refused. That keeps the pass linear: an instruction is analysed again
// only when its growth bound rises, which is bounded by kUncheckedLimit.
//
// Every effect below is the one its handler has (vm_stack.h, vm_variable_access.cpp,
// vm_variables.cpp, vm_arith.h, vm_compare.h, vm_calls.cpp, vm_with.cpp). A handler that
// reports an error ends the run, so what the state would be after it does not matter there;
// its operands are still held to their declared types.

// Pushes that do not test the stack's growth margin (results of operators and conv, the move
// form of pop) may add at most this much below the last tested position: the margin is 1,024
// bytes, and a script call or a with-statement writes its record before it tests again.
constexpr int32_t kUncheckedLimit = 512;
static_assert(kUncheckedLimit + sizeof(VMCallFrame) + 5 * sizeof(void*) + 16 <= 1024,
              "a call frame or a with frame written after unchecked pushes must fit the growth margin");

enum ItemKind : uint8_t { ITEM_NUMBER, ITEM_STRING, ITEM_VALUE };

const char* KindName(ItemKind kind)
{
    return kind == ITEM_VALUE ? "value" : kind == ITEM_STRING ? "string" : "number";
}

ItemKind KindOf(uint8_t type)
{
    return type == VMT_VALUE ? ITEM_VALUE : (type == VMT_STRING || type == VMT_DEBUGSTRING) ? ITEM_STRING : ITEM_NUMBER;
}

struct Item {
    ItemKind kind;
    int32_t size;
};

// Stacks of items as shared chains: equal stacks have equal ids, so states compare in O(1).
// Adjacent numbers join into one run, since a number may be read in any width.
class ItemChains {
public:
    struct Node {
        int32_t parent;
        int32_t depth;   // bytes of this item and all below it
        int32_t size;
        ItemKind kind;
    };

    ItemChains() { nodes_.push_back(Node{-1, 0, 0, ITEM_NUMBER}); }   // 0: nothing on the stack
    const Node& operator[](int32_t id) const { return nodes_[size_t(id)]; }

    int32_t Push(int32_t top, ItemKind kind, int32_t size)
    {
        if (size == 0) return top;
        if (kind == ITEM_NUMBER && top != 0 && nodes_[size_t(top)].kind == ITEM_NUMBER)
            return Make(nodes_[size_t(top)].parent, ITEM_NUMBER, nodes_[size_t(top)].size + size);
        return Make(top, kind, size);
    }

    // The top items that make up `bytes` bytes (top first), splitting a number run at the
    // boundary; false when a string or a value straddles it. `rest` is what lies below.
    bool Top(int32_t top, int32_t bytes, std::vector<Item>& items, int32_t& rest)
    {
        items.clear();
        while (bytes > 0) {
            const Node node = nodes_[size_t(top)];
            if (node.size <= bytes) {
                items.push_back(Item{node.kind, node.size});
                bytes -= node.size;
                top = node.parent;
            } else if (node.kind == ITEM_NUMBER) {
                items.push_back(Item{ITEM_NUMBER, bytes});
                top = Make(node.parent, ITEM_NUMBER, node.size - bytes);
                bytes = 0;
            } else {
                return false;
            }
        }
        rest = top;
        return true;
    }

    // Drops the top `bytes` bytes; what remains of an item cut there is bytes, not an item.
    int32_t Drop(int32_t top, int32_t bytes)
    {
        while (bytes > 0) {
            const Node node = nodes_[size_t(top)];
            if (node.size > bytes) return Push(node.parent, ITEM_NUMBER, node.size - bytes);
            bytes -= node.size;
            top = node.parent;
        }
        return top;
    }

private:
    int32_t Make(int32_t parent, ItemKind kind, int32_t size)
    {
        const uint64_t key = (uint64_t(uint32_t(parent)) << 32) | (uint64_t(uint32_t(size)) << 2) | kind;
        auto [it, added] = index_.try_emplace(key, int32_t(nodes_.size()));
        if (added) nodes_.push_back(Node{parent, nodes_[size_t(parent)].depth + size, size, kind});
        return it->second;
    }

    std::vector<Node> nodes_;
    std::unordered_map<uint64_t, int32_t> index_;
};

struct FlowState {
    int32_t stack;       // item chain above the innermost with-frame, or above the frame base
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

// Data type of the result item of a typed binary operation, or -1 for a pair without a row (an
// error at run time). Without value items the result type follows from the data types alone,
// so the typed arithmetic itself is asked, on ones (which divide without a zero divisor).
int32_t TypedResultType(VMArithOp op, uint32_t word, uint8_t right, uint8_t left)
{
    if (right == VMT_VALUE || left == VMT_VALUE) return VMT_VALUE;
    if (right > VMT_STRING || left > VMT_STRING) return -1;
    if (right == VMT_STRING || left == VMT_STRING) {
        const bool joins = op == VMA_ADD && right == VMT_STRING && left == VMT_STRING;
        const bool repeats = op == VMA_MUL && right == VMT_STRING && (left == VMT_DOUBLE || left == VMT_INT32);
        return joins || repeats ? VMT_STRING : -1;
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
    return result.type;
}

class StackFlow {
public:
    // `depthOnly`: items are told apart by size alone (every item counts as bytes, and the
    // growth-test limit is not applied); the pass then proves only how deep the stack gets.
    StackFlow(const uint8_t* code, int32_t size, std::string* error, bool depthOnly = false)
        : code_(code), size_(size), error_(error), at_(size_t(size / 4) + 1, Slot{{-1, -1, 0}, false}), depthOnly_(depthOnly)
    {
    }

    bool EndsWithValue() const { return endsWithValue_; }
    // The most bytes any reached state has above its frame base or its innermost with frame.
    int32_t MaxDepth() const { return maxDepth_; }
    bool Reached(int32_t at) const { return at_[size_t(at / 4)].state.stack >= 0; }
    // A reached ret or exit at `at` that ends its frame over more than it returns: an open
    // with-statement, or items pushed for operations still to come.
    bool EndsOverItems(int32_t at, uint32_t word) const
    {
        const FlowState& s = at_[size_t(at / 4)].state;
        if (s.stack < 0) return false;
        const uint8_t op = VM_Opcode(word), type = VM_Type1(word);
        if (word >= VM_BREAK_WORDS || (op != VMOP_RET && op != VMOP_EXIT)) return false;
        const int32_t returned = op == VMOP_EXIT ? 0 : VM_DataTypeSize(type);
        return s.with >= 0 || Depth(s) > returned;
    }

    bool Run(std::span<const int32_t> entries, std::span<const int32_t> handlers = {})
    {
        for (int32_t entry : entries)
            if (!Enter(entry, FlowState{0, -1, 0}, entry)) return false;
        // A handler starts with the thrown value alone on its frame's stack.
        for (int32_t entry : handlers)
            if (!Enter(entry, FlowState{items_.Push(0, Folded(ITEM_VALUE), 16), -1, 16}, entry)) return false;
        return Drain();
    }

    // One more entry, with an empty stack, after Run.
    bool Add(int32_t entry) { return Enter(entry, FlowState{0, -1, 0}, entry) && Drain(); }

    // Before Run: the instruction at `at` is watched. After it: whether a path reached it, and
    // then its state and the lowest item chain its step took or moved items down to (what
    // lies below is what the instruction leaves alone).
    void Watch(int32_t at) { watchAt_ = at; }
    bool Watched(FlowState& state, int32_t& untouched) const
    {
        if (watchAt_ < 0 || watchAt_ >= size_ || !Reached(watchAt_)) return false;
        state = at_[size_t(watchAt_ / 4)].state;
        untouched = watchLowest_;
        return true;
    }
    // The items of a chain, top first, and the state outside the with-statement opened at `pc`.
    void ItemsOf(int32_t chain, std::vector<Item>& items) const
    {
        items.clear();
        for (; chain > 0; chain = items_[chain].parent) items.push_back(Item{items_[chain].kind, items_[chain].size});
    }
    bool Outside(int32_t pc, FlowState& state) const
    {
        auto it = outside_.find(pc);
        if (it == outside_.end()) return false;
        state = it->second;
        return true;
    }

private:
    ItemKind Folded(ItemKind kind) const { return depthOnly_ ? ITEM_NUMBER : kind; }

    bool Drain()
    {
        while (!work_.empty()) {
            const int32_t pc = work_.back();
            work_.pop_back();
            at_[size_t(pc / 4)].queued = false;
            watching_ = pc == watchAt_;
            if (watching_) watchLowest_ = at_[size_t(pc / 4)].state.stack;
            const bool stepped = Step(pc);
            watching_ = false;
            if (!stepped) return false;
        }
        return true;
    }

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

    int32_t Depth(const FlowState& s) const { return items_[s.stack].depth; }

    // The run or the script call may end here: the run would take the top 16 bytes.
    void Ends(const FlowState& s)
    {
        const ItemChains::Node& top = items_[s.stack];
        if ((s.with >= 0 || top.depth > 0) && !(top.kind == ITEM_VALUE && top.size == 16)) endsWithValue_ = false;
    }

    // A path from the instruction at `from` reaches `at` with state s.
    bool Enter(int32_t at, const FlowState& s, int32_t from)
    {
        maxDepth_ = std::max(maxDepth_, Depth(s));
        if (at >= size_) {   // the end: the run or the script call ends there
            Ends(s);
            return true;
        }
        Slot& slot = at_[size_t(at / 4)];
        FlowState& known = slot.state;
        if (known.stack < 0) {
            known = s;
        } else if (known.stack != s.stack) {
            if (Depth(known) != Depth(s))
                return Failf(at, "paths meet with %d and %d bytes on the stack (from offset %d)", Depth(known), Depth(s), from);
            return Failf(at, "paths meet with different items on the stack (from offset %d)", from);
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

    bool Underflow(int32_t pc, const FlowState& s, int64_t bytes)
    {
        return Failf(pc, "stack underflow: needs %lld bytes, %d on the stack%s", static_cast<long long>(bytes), Depth(s),
                     s.with >= 0 ? " of the with body" : "");
    }

    bool Need(int32_t pc, const FlowState& s, int64_t bytes) { return bytes <= Depth(s) || Underflow(pc, s, bytes); }

    // Takes the top item, which must be a `kind` of `size` bytes (numbers: `size` bytes of a run).
    bool Take(int32_t pc, FlowState& s, ItemKind kind, int32_t size)
    {
        kind = Folded(kind);
        if (size == 0) return true;
        if (!Need(pc, s, size)) return false;
        const ItemChains::Node top = items_[s.stack];
        const bool fits = kind == ITEM_NUMBER ? top.kind == ITEM_NUMBER && top.size >= size : top.kind == kind && top.size == size;
        if (!fits)
            return Failf(pc, "takes a %s of %d bytes where the stack holds a %s of %d bytes", KindName(kind), size,
                         KindName(top.kind), top.size);
        s.stack = top.size == size ? top.parent : items_.Push(top.parent, ITEM_NUMBER, top.size - size);
        s.unchecked = std::max(0, s.unchecked - size);
        Lowest(s.stack);
        return true;
    }
    // The watched step took or moved items down to `chain`.
    void Lowest(int32_t chain)
    {
        if (watching_ && items_[chain].depth < items_[watchLowest_].depth) watchLowest_ = chain;
    }

    // Takes one item of a data type (types without an item take nothing).
    bool Pop(int32_t pc, FlowState& s, uint8_t type) { return Take(pc, s, KindOf(type), VM_DataTypeSize(type)); }

    // Pushes an item; `tested`: the handler tests the growth margin after.
    bool Put(int32_t pc, FlowState& s, ItemKind kind, int64_t size, bool tested)
    {
        if (Depth(s) + size > VM_STACK_LIMIT) return Failf(pc, "the stack grows beyond %d bytes", VM_STACK_LIMIT);
        s.stack = items_.Push(s.stack, Folded(kind), int32_t(size));
        const int64_t unchecked = tested || depthOnly_ ? 0 : s.unchecked + size;
        if (unchecked > kUncheckedLimit)
            return Failf(pc, "the stack grows %lld bytes without a growth test", static_cast<long long>(unchecked));
        s.unchecked = int32_t(unchecked);
        return true;
    }
    bool PutType(int32_t pc, FlowState& s, uint8_t type, bool tested)
    {
        return Put(pc, s, KindOf(type), VM_DataTypeSize(type), tested);
    }

    // The items a variable access takes besides the value: the int32 array index, the int32
    // target, and for the object-model targets -9 and -10 the object (and key) value. Those two
    // count only as immediate targets; the access refuses them from the stack, where no check
    // could know them.
    bool PopReference(int32_t pc, FlowState& s, uint32_t word)
    {
        uint32_t ref = VM_REF_NO_INDEX | VM_REF_IMM_TARGET;
        if (VM_HasOperand(word)) ref = VM_Read<uint32_t>(code_ + pc + 4);
        if (!(ref & VM_REF_NO_INDEX) && !Take(pc, s, ITEM_NUMBER, 4)) return false;
        if (!(ref & VM_REF_IMM_TARGET)) return Take(pc, s, ITEM_NUMBER, 4);
        const int32_t target = VM_ImmSigned(word) + ((ref & VM_REF_INSTANCE) ? VARIABLE_USER_BASE : 0);
        if (target == -9 || target == -10) {
            if (!Take(pc, s, ITEM_VALUE, 16)) return false;
            if (target == -10) return Take(pc, s, ITEM_VALUE, 16);
        }
        return true;
    }

    bool Step(int32_t pc);
    bool StepDup(int32_t pc, uint32_t word, FlowState& s);
    bool StepMove(int32_t pc, uint32_t word, FlowState& s);
    bool StepWith(int32_t pc, uint32_t word, FlowState s);

    struct Slot {
        FlowState state;   // stack -1: not reached
        bool queued;
    };

    const uint8_t* code_;
    int32_t size_;
    std::string* error_;
    std::vector<Slot> at_;   // by word index
    std::vector<int32_t> work_;
    ItemChains items_;
    std::vector<Item> scratch_, lower_;
    bool endsWithValue_ = true;
    bool depthOnly_ = false;
    int32_t maxDepth_ = 0;
    int32_t watchAt_ = -1;
    bool watching_ = false;
    int32_t watchLowest_ = 0;
    // By pushenv offset: the state after the statement, once its frame is gone.
    std::unordered_map<int32_t, FlowState> outside_;
};

bool StackFlow::Step(int32_t pc)
{
    FlowState s = at_[size_t(pc / 4)].state;
    const FlowState before = s;
    const uint32_t word = VM_Read<uint32_t>(code_ + pc);
    const int32_t next = pc + VM_InstructionLength(word);
    const uint8_t op = VM_Opcode(word), t1 = VM_Type1(word), t2 = VM_Type2(word);

    if (word >= VM_BREAK_WORDS) {
        // A debugger break steps back one word to find the instruction it stands for, so a
        // break word with an operand would have it decode from inside itself.
        if (next != pc + 4) return Failf(pc, "break with an operand, word 0x%08x", word);
        // The array-index check reads the int32 on top and leaves it; a debugger break in the
        // file steps over itself; other codes do nothing.
        FlowState top = s;
        if (VM_Imm16(word) == VM_BREAK_ARRAY_INDEX && !Take(pc, top, ITEM_NUMBER, 4)) return false;
        return Enter(next, s, pc);
    }
    bool ok = true;
    switch (op) {
    case VMOP_PUSH:
        switch (t1) {
        case VMT_VALUE: ok = PopReference(pc, s, word) && Put(pc, s, ITEM_VALUE, 16, true); break;
        case VMT_ERROR: ok = Put(pc, s, ITEM_NUMBER, 4, true); break;
        case VMT_DOUBLE: case VMT_FLOAT: case VMT_INT32: case VMT_INT64: case VMT_BOOL: case VMT_STRING: case VMT_DEBUGSTRING:
            // The handler reads its constant from the bytes after the word even when the word
            // has no operand flag: those must still lie inside the code.
            if (!VM_HasOperand(word) && pc + 4 + VM_OperandSize(t1) > size_)
                return Failf(pc, "push reads its constant past the end of the code");
            // A .ds push makes a string item although the type has no stack size.
            ok = t1 == VMT_DEBUGSTRING ? Put(pc, s, ITEM_STRING, VM_DataTypeSize(VMT_STRING), true) : PutType(pc, s, t1, true);
            break;
        default: break;   // pushes nothing
        }
        break;
    case VMOP_PUSHLOC: case VMOP_PUSHGLB: case VMOP_PUSHBLTN:
        ok = Put(pc, s, ITEM_VALUE, 16, true);
        break;
    case VMOP_PUSHI:
        ok = Put(pc, s, ITEM_NUMBER, 4, true);
        break;
    case VMOP_POP:
        if (t1 == VMT_ERROR) {
            ok = StepMove(pc, word, s);
        } else if (t1 == VMT_INT32 || t1 == VMT_VALUE) {
            // The value lies on top of the reference items (.i) or below them (.v); the delete
            // form answers with a bool value; second types without a store report an error.
            const bool stores = t2 <= VMT_STRING && t2 != VMT_FLOAT;
            const bool noValue = t2 == VMT_DELETE || t2 == VMT_DECLARE;
            if (!stores && !noValue) {
                ok = t1 == VMT_INT32 || PopReference(pc, s, word);
            } else if (t1 == VMT_INT32) {
                ok = (noValue || Pop(pc, s, t2)) && PopReference(pc, s, word);
            } else {
                ok = PopReference(pc, s, word) && (noValue || Pop(pc, s, t2));
            }
            if (ok && t2 == VMT_DELETE) ok = Put(pc, s, ITEM_VALUE, 16, true);
        }
        break;
    case VMOP_DUP:
        ok = StepDup(pc, word, s);
        break;
    case VMOP_CONV:
        if (!Pop(pc, s, t1)) return false;
        if (VM_ConvToBoolean(word)) ok = Put(pc, s, ITEM_NUMBER, 4, false);
        else if (VM_ConvToNumber(word)) ok = Put(pc, s, ITEM_VALUE, 16, false);
        else if (t2 <= VMT_STRING && !(t1 == VMT_VALUE && t2 == VMT_VALUE)) ok = PutType(pc, s, t2, false);
        else s = before;   // "DoConv :: Execution Error", or a value made a value in its place
        break;
    case VMOP_MUL: case VMOP_DIV: case VMOP_REM: case VMOP_MOD: case VMOP_ADD: case VMOP_SUB:
    case VMOP_AND: case VMOP_OR: case VMOP_XOR: case VMOP_SHL: case VMOP_SHR: {
        const VMArithOp arith = ArithOpOf(op);
        const uint8_t mode = VM_Mode(word);
        // Sub, mul, div and mod know only object-model mode 1; their other modes are typed.
        const bool typed = mode == 0 || ((arith == VMA_SUB || arith == VMA_MUL || arith == VMA_DIV || arith == VMA_MOD) && mode != 1);
        const int32_t result = typed ? TypedResultType(arith, word, t1, t2) : VMT_VALUE;
        if (!Pop(pc, s, t1) || !Pop(pc, s, t2)) return false;
        if (result < 0) s = before;   // a pair without a row
        else ok = PutType(pc, s, uint8_t(result), false);
        break;
    }
    case VMOP_NEG: case VMOP_NOT:
        if (!Pop(pc, s, t1)) return false;
        if (VM_Mode(word) == 0) s = before;   // the item keeps its size and kind
        else if (op == VMOP_NOT && VM_Mode(word) == 1) ok = Put(pc, s, ITEM_NUMBER, 4, false);
        else ok = Put(pc, s, ITEM_VALUE, 16, false);
        break;
    case VMOP_SET:
        // The typed kinds report items without a comparison rule; every other pair and every
        // object-model kind leaves a 4-byte bool in place of both operands.
        if (!Pop(pc, s, t1) || !Pop(pc, s, t2)) return false;
        if (VM_Mode(word) <= VMCMP_GT && (t1 > VMT_STRING || t2 > VMT_STRING)) s = before;
        else ok = Put(pc, s, ITEM_NUMBER, 4, false);
        break;
    case VMOP_B:
        return Enter(VM_BranchTarget(pc, word), s, pc);
    case VMOP_BT: case VMOP_BF:
        return Take(pc, s, ITEM_NUMBER, 4) && Enter(VM_BranchTarget(pc, word), s, pc) && Enter(next, s, pc);
    case VMOP_CALL: {
        if (t1 != VMT_INT32 && t1 != VMT_VALUE) break;   // "DoCall :: Execution Engine type error"
        // call.v takes the function value and the value for this above its arguments.
        const int32_t argc = VM_Imm16(word);
        const int64_t taken = int64_t(argc) * 16 + (t1 == VMT_VALUE ? 32 : 0);
        if (taken > Depth(s)) return Failf(pc, "call with %d arguments finds %d bytes on the stack", argc, Depth(s));
        for (int32_t i = 0; i < argc + (t1 == VMT_VALUE ? 2 : 0); ++i)
            if (!Take(pc, s, ITEM_VALUE, 16)) return false;
        // Whatever the callee returns with (a typed item, nothing, exit), the slot holds a whole
        // value afterwards (VM_PutReturnedItem, VM_ReturnFromScript).
        ok = Put(pc, s, ITEM_VALUE, 16, true);
        break;
    }
    case VMOP_PUSHENV: case VMOP_POPENV:
        return StepWith(pc, word, s);
    case VMOP_RET:
        // The run or the call ends; what lies below the returned item is discarded. A type
        // without an item returns nothing: the run ends as with exit.
        if (t1 != VMT_ERROR && VM_DataTypeSize(t1) == 0) Ends(s);
        return t1 == VMT_ERROR || Pop(pc, s, t1);
    case VMOP_EXIT:
        Ends(s);
        return true;
    case VMOP_POPZ: case VMOP_BREAK:
        ok = Pop(pc, s, t1);
        break;
    default:
        break;
    }
    return ok && Enter(next, s, pc);
}

// dup: the copy form pushes copies of `count` items of its type that lie `from` bytes below
// the top (the single form copies one item `field` items down); the swap form exchanges the
// top e values with the f values below them.
bool StackFlow::StepDup(int32_t pc, uint32_t word, FlowState& s)
{
    const uint8_t type = VM_Type1(word);
    const int32_t size = VM_DataTypeSize(type);
    const ItemKind kind = Folded(KindOf(type));
    int32_t rest = 0;
    if (VM_DupSwapBits(word) != 0) {
        if (type != VMT_VALUE) return true;   // "currently unhandled by DoDup swap mode"
        const int32_t bytes = 16 * (VM_SwapTop(word) + VM_SwapBelow(word));
        if (!Need(pc, s, bytes)) return false;
        if (!items_.Top(s.stack, bytes, scratch_, rest)) return Failf(pc, "dup swaps parts of a string or value");
        Lowest(rest);
        if (depthOnly_) return true;
        for (const Item& item : scratch_)
            if (item.kind != ITEM_VALUE || item.size != 16) return Failf(pc, "dup swaps a %s of %d bytes as a value", KindName(item.kind), item.size);
        return true;   // values exchanged with values: the items stay as they are
    }
    if (size == 0) return true;
    const bool single = VM_DupSingle(word);
    const int32_t count = single ? 1 : VM_DupField(word) + 1;
    const int32_t from = single ? VM_DupField(word) * size : 0;
    if (!Need(pc, s, int64_t(from) + int64_t(count) * size)) return false;
    if (!items_.Top(s.stack, from + count * size, scratch_, rest)) return Failf(pc, "dup copies part of a string or value");
    int32_t at = 0;
    for (const Item& item : depthOnly_ ? std::span<const Item>() : std::span<const Item>(scratch_)) {
        const bool copied = at + item.size > from;
        if (copied && (item.kind != kind || at < from || (kind != ITEM_NUMBER && item.size != size)))
            return Failf(pc, "dup copies a %s of %d bytes as a %s", KindName(item.kind), item.size, KindName(kind));
        at += item.size;
    }
    for (int32_t i = 0; i < (kind == ITEM_NUMBER ? 1 : count); ++i)
        if (!Put(pc, s, kind, kind == ITEM_NUMBER ? int64_t(count) * size : size, true)) return false;
    return true;
}

// The move form of pop exchanges the top item with the item of the same size below it when
// 4n is its size; with a deeper n its bytes move in ways only numbers survive. Then sp moves
// by 4m: m > 0 drops bytes (a string or value cut there is left as mere bytes), m < 0 adds
// bytes that hold nothing.
bool StackFlow::StepMove(int32_t pc, uint32_t word, FlowState& s)
{
    const int32_t size = VM_DataTypeSize(VM_Type2(word));
    const int32_t n = VM_MoveDepth(word), m = VM_MoveAdjust(word);
    if (n < 0 || size == 0 || 4 * n < size) return true;   // "Instruction malformed"
    if (!Need(pc, s, 8 * n)) return false;
    int32_t rest = 0;
    if (!items_.Top(s.stack, 8 * n, scratch_, rest)) return Failf(pc, "the move form moves part of a string or value");
    Lowest(rest);
    if (4 * n == size) {
        // Both blocks must be whole items; they change places.
        int32_t middle = 0;
        if (!items_.Top(s.stack, size, scratch_, middle) || !items_.Top(middle, size, lower_, rest))
            return Failf(pc, "the move form moves part of a string or value");
        int32_t stack = rest;
        for (size_t i = scratch_.size(); i-- > 0;) stack = items_.Push(stack, scratch_[i].kind, scratch_[i].size);
        for (size_t i = lower_.size(); i-- > 0;) stack = items_.Push(stack, lower_[i].kind, lower_[i].size);
        s.stack = stack;
    } else {
        for (const Item& item : scratch_)
            if (item.kind != ITEM_NUMBER) return Failf(pc, "the move form moves a %s by bytes", KindName(item.kind));
    }
    if (m < 0) return Put(pc, s, ITEM_NUMBER, -4 * int64_t(m), false);
    if (m > 0) {
        if (!Need(pc, s, 4 * m)) return false;
        s.stack = items_.Drop(s.stack, 4 * m);
        s.unchecked = std::max(0, s.unchecked - 4 * m);
        Lowest(s.stack);
    }
    return true;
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
        if (!(object ? Take(pc, s, ITEM_VALUE, 16) : Take(pc, s, ITEM_NUMBER, 4))) return false;
        outside_[pc] = FlowState{s.stack, s.with, 0};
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
    if (Depth(s) != 0) return Failf(pc, "popenv with %d bytes left on the stack of the with body", Depth(s));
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

namespace {
std::unordered_set<const void*> s_endsWithoutValue;
} // namespace

bool VM_CodeEndsWithValue(const void* words) { return s_endsWithoutValue.empty() || !s_endsWithoutValue.count(words); }

void VM_MarkCodeEndsWithValue(const void* words, bool endsWithValue)
{
    if (endsWithValue) s_endsWithoutValue.erase(words);
    else s_endsWithoutValue.insert(words);
}

namespace {

std::unordered_map<const void*, std::vector<int32_t>> s_resumePoints;

// The value of a constant pushed by the instruction at `at` (push.i, push.d, push.l, pushi.e),
// or false when it pushes no constant.
bool ConstantAt(const uint8_t* code, int32_t at, int64_t& value)
{
    const uint32_t word = VM_Read<uint32_t>(code + at);
    const uint8_t op = VM_Opcode(word), type = VM_Type1(word);
    if (op == VMOP_PUSHI) {
        value = VM_ImmSigned(word);
        return true;
    }
    if (op != VMOP_PUSH || !VM_HasOperand(word)) return false;
    if (type == VMT_INT32) value = VM_Read<int32_t>(code + at + 4);
    else if (type == VMT_INT64) value = VM_Read<int64_t>(code + at + 4);
    else if (type == VMT_DOUBLE) {
        const double d = VM_Read<double>(code + at + 4);
        if (!(d >= -2147483648.0 && d <= 2147483647.0) || d != double(int64_t(d))) return false;
        value = int64_t(d);
    } else return false;
    return true;
}

// The two arguments of the "@@try_hook@@" call whose instruction is starts[call]: each is a
// constant push, optionally converted to a value, the finally offset pushed first.
bool TryHookOffsets(const uint8_t* code, const std::vector<int32_t>& order, size_t call, int64_t out[2], int32_t& badAt)
{
    size_t i = call;
    for (int argument = 0; argument < 2; ++argument) {
        badAt = order[call];
        if (i == 0) return false;
        int32_t at = order[--i];
        const uint32_t word = VM_Read<uint32_t>(code + at);
        if (VM_Opcode(word) == VMOP_CONV && VM_Type2(word) == VMT_VALUE) {
            if (i == 0) return false;
            at = order[--i];
        }
        badAt = at;
        if (!ConstantAt(code, at, out[argument])) return false;
    }
    return true;
}

} // namespace

bool VM_IsResumePoint(const void* code, int32_t offset)
{
    auto it = s_resumePoints.find(code);
    if (it == s_resumePoints.end()) return false;
    return std::binary_search(it->second.begin(), it->second.end(), offset);
}

namespace {

// The walk over every instruction before the flow pass: lengths inside the code, operands the
// handlers read, branch targets and entries on instruction starts, and the try handler entries
// (sorted, into `handlers`). Without `limits` the indexes an operand names are not looked at:
// the stack bound of code made at run time needs only the shape of the code.
bool WalkCode(const uint8_t* code, int32_t sizeBytes, const VMCodeLimits* limits, std::string* error,
              std::span<const int32_t> entries, std::vector<int32_t>& handlers)
{
    int tryHookId = -1;
    if (!Function_Find("@@try_hook@@", &tryHookId) || tryHookId >= SCRIPT_ID_BASE) tryHookId = -1;
    std::vector<int32_t> order;      // instruction starts in code order
    std::vector<size_t> hookCalls;   // indexes into order
    if (sizeBytes < 0 || (sizeBytes & 3)) return Fail(error, 0, "code length is not whole words:", sizeBytes);
    // Instruction starts, in words; the position just past the end counts as a start.
    std::vector<uint8_t> starts(size_t(sizeBytes / 4) + 1, 0);
    std::vector<int32_t> branches;
    for (int32_t pc = 0; pc < sizeBytes;) {
        starts[size_t(pc / 4)] = 1;
        order.push_back(pc);
        const uint32_t word = VM_Read<uint32_t>(code + pc);
        const int32_t length = VM_InstructionLength(word);
        if (pc + length > sizeBytes) return Fail(error, pc, "instruction runs past the end of the code at length", length);
        const uint8_t* operand = code + pc + 4;
        const uint8_t op = VM_Opcode(word);
        const uint8_t type = VM_Type1(word);
        switch (op) {
        case VMOP_PUSH:
            if (!limits) break;
            if (type == VMT_STRING && VM_HasOperand(word)) {
                const int32_t index = VM_Read<int32_t>(operand);
                if (index < 0 || index >= limits->stringCount) return Fail(error, pc, "string index out of range:", index);
            } else if (type == VMT_VALUE && VM_HasOperand(word)) {
                if (!CheckReference(word, VM_Read<uint32_t>(operand), pc, *limits, error)) return false;
            }
            break;
        case VMOP_PUSHLOC: case VMOP_PUSHGLB:
            // These read a 4-byte reference whatever their type says; the type must make room.
            if (!VM_HasOperand(word) || VM_OperandSize(type) < 4) return Fail(error, pc, "variable push without a reference, word", word);
            if (limits && !CheckReference(word, VM_Read<uint32_t>(operand), pc, *limits, error)) return false;
            break;
        case VMOP_POP:
            // popv (no operand) stores through a reference taken from the stack.
            if (limits && (type == VMT_VALUE || type == VMT_INT32) && VM_HasOperand(word)) {
                if (!CheckReference(word, VM_Read<uint32_t>(operand), pc, *limits, error)) return false;
            }
            break;
        case VMOP_PUSHBLTN: {
            if (!VM_HasOperand(word) || VM_OperandSize(type) < 4) return Fail(error, pc, "built-in push without an index, word", word);
            const int32_t index = int32_t(VM_Read<uint32_t>(operand) & VM_REF_ID_MASK);
            if (limits && index >= limits->builtinVariableCount) return Fail(error, pc, "built-in variable index out of range:", index);
            break;
        }
        case VMOP_CALL:
            if (type == VMT_INT32) {
                if (!VM_HasOperand(word)) return Fail(error, pc, "call without a function id, word", word);
                const int32_t id = VM_Read<int32_t>(operand);
                if (tryHookId >= 0 && id == tryHookId) hookCalls.push_back(order.size() - 1);
                if (!limits) break;
                const bool ok = (id >= 0 && id < SCRIPT_ID_BASE && id < limits->functionCount) ||
                                (id >= SCRIPT_ID_BASE && id < SCRIPT_EXECUTE_ID && id - SCRIPT_ID_BASE < limits->scriptCount) ||
                                id == SCRIPT_EXECUTE_ID || id >= EXTENSION_ID_BASE;
                if (!ok) return Fail(error, pc, "call of an unknown function id", id);
            }
            break;
        case VMOP_B: case VMOP_BT: case VMOP_BF:
            branches.push_back(pc);
            break;
        default: break;
        }
        // Jumps count their offset from the word as if it stood alone: operand bytes after a
        // branch would move where it lands.
        if (op >= VMOP_B && op <= VMOP_POPENV && op != VMOP_CALL && length != 4)
            return Fail(error, pc, "branch with an operand, word", word);
        switch (op) {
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
    handlers.clear();
    for (size_t call : hookCalls) {
        int64_t offsets[2];
        int32_t badAt = 0;
        if (!TryHookOffsets(code, order, call, offsets, badAt))
            return Fail(error, badAt, "a try handler offset is not a constant, at the call at", order[call]);
        for (int64_t offset : offsets) {
            if (offset == -1) continue;
            if (offset < 0 || offset >= sizeBytes || (offset & 3) || !starts[size_t(offset / 4)])
                return Fail(error, order[call], "try handler offset is not an instruction of the code:", offset);
            handlers.push_back(int32_t(offset));
        }
    }
    std::sort(handlers.begin(), handlers.end());
    handlers.erase(std::unique(handlers.begin(), handlers.end()), handlers.end());
    return true;
}

} // namespace

bool VM_CheckCode(const uint8_t* code, int32_t sizeBytes, const VMCodeLimits& limits, std::string* error,
                  std::span<const int32_t> entries, bool* endsWithValue)
{
    std::vector<int32_t> handlers;
    if (!WalkCode(code, sizeBytes, &limits, error, entries, handlers)) return false;
    StackFlow flow(code, sizeBytes, error);
    if (!flow.Run(entries, handlers)) return false;
    if (handlers.empty()) s_resumePoints.erase(code);
    else s_resumePoints[code] = std::move(handlers);
    if (endsWithValue) *endsWithValue = flow.EndsWithValue();
    return true;
}

bool VM_FrameStackAt(const uint8_t* code, int32_t sizeBytes, int32_t entry, int32_t at, bool afterCall, VMFrameStack& out)
{
    out.pieces.clear();
    out.operands.clear();
    out.operandBytes = 0;
    if (!code || sizeBytes <= 0 || at < 0 || at > sizeBytes) return false;
    if (afterCall) {
        // The instruction that ends where the caller goes on, which must be a call.
        int32_t pc = 0;
        while (pc < sizeBytes && pc + VM_InstructionLength(VM_Read<uint32_t>(code + pc)) < at)
            pc += VM_InstructionLength(VM_Read<uint32_t>(code + pc));
        if (pc >= sizeBytes || pc + VM_InstructionLength(VM_Read<uint32_t>(code + pc)) != at) return false;
        at = pc;
    }
    if (at >= sizeBytes) return false;
    const uint32_t word = VM_Read<uint32_t>(code + at);
    if (afterCall && (VM_Opcode(word) != VMOP_CALL || word >= VM_BREAK_WORDS)) return false;
    // A popenv may have ended its frame or gone back into the body: what it left is not known.
    if (VM_Opcode(word) == VMOP_POPENV && word < VM_BREAK_WORDS) return false;
    std::vector<int32_t> handlers;
    const int32_t entries[1] = {entry};
    if (!WalkCode(code, sizeBytes, nullptr, nullptr, entries, handlers)) return false;
    auto flow = std::make_unique<StackFlow>(code, sizeBytes, nullptr);
    flow->Watch(at);
    FlowState state{};
    int32_t untouched = 0;
    if (!flow->Run(entries, handlers) || !flow->Watched(state, untouched)) return false;
    std::vector<Item> items, below;
    flow->ItemsOf(state.stack, items);
    flow->ItemsOf(untouched, below);
    // From the top down: the operands (the items above the untouched ones, where a number run
    // the instruction cut counts as its bytes), the untouched items of the innermost segment,
    // then each with frame and the items outside it.
    auto piece = [](const Item& item) {
        return VMStackPiece{item.kind == ITEM_VALUE ? VM_PIECE_VALUE : item.kind == ITEM_STRING ? VM_PIECE_STRING : VM_PIECE_BYTES, item.size};
    };
    int32_t untouchedBytes = 0;
    for (const Item& item : below) untouchedBytes += item.size;
    for (const Item& item : items) out.operandBytes += item.size;
    out.operandBytes -= untouchedBytes;
    int32_t left = out.operandBytes;
    for (size_t i = 0; i < items.size() && left > 0; ++i) {
        // A number run that reaches below the operands gives only its part above them.
        const int32_t size = std::min(items[i].size, left);
        if (size != items[i].size && items[i].kind != ITEM_NUMBER) return false;
        out.operands.insert(out.operands.begin(), VMStackPiece{piece(items[i]).kind, size});
        left -= size;
    }
    std::vector<VMStackPiece> top;
    auto add = [&](const std::vector<Item>& list) {
        for (const Item& item : list) top.push_back(piece(item));
    };
    add(below);
    for (int32_t with = state.with; with >= 0;) {
        FlowState outside{};
        if (!flow->Outside(with, outside)) return false;
        top.push_back(VMStackPiece{VM_PIECE_WITH, 0});
        flow->ItemsOf(outside.stack, items);
        add(items);
        with = outside.with;
    }
    out.pieces.assign(top.rbegin(), top.rend());
    return true;
}

bool VM_CodeStackBound(const uint8_t* code, int32_t sizeBytes, int32_t& bound, std::vector<uint8_t>& reached)
{
    std::vector<int32_t> handlers;
    if (!WalkCode(code, sizeBytes, nullptr, nullptr, VM_CODE_START, handlers)) return false;
    // The entries proven so far: the start, then each instruction start no path reached yet (the
    // body of a function declared inside the code begins with an empty stack), in code order.
    // An entry whose paths do not prove is left out and the pass made again without it; after a
    // few of those the rest stays unreached.
    std::vector<int32_t> entries{0};
    auto flow = std::make_unique<StackFlow>(code, sizeBytes, nullptr, true);
    if (!flow->Run(entries, handlers)) return false;
    int32_t refused = 0;
    for (int32_t pc = 0; pc < sizeBytes && refused < 4;) {
        const uint32_t word = VM_Read<uint32_t>(code + pc);
        if (!flow->Reached(pc)) {
            if (flow->Add(pc)) {
                entries.push_back(pc);
            } else {
                ++refused;
                flow = std::make_unique<StackFlow>(code, sizeBytes, nullptr, true);
                if (!flow->Run(entries, handlers)) return false;
            }
        }
        pc += VM_InstructionLength(word);
    }
    reached.assign(size_t(sizeBytes / 4) + 1, 0);
    for (int32_t pc = 0; pc < sizeBytes; pc += VM_InstructionLength(VM_Read<uint32_t>(code + pc)))
        reached[size_t(pc / 4)] = flow->EndsOverItems(pc, VM_Read<uint32_t>(code + pc)) ? 2 : flow->Reached(pc);
    reached.back() = 1;
    bound = flow->MaxDepth();
    return true;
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
    s_endsWithoutValue.clear();   // marks of an earlier load name memory that is gone
    s_resumePoints.clear();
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
        bool endsWithValue = true;
        if (!VM_CheckCode(reinterpret_cast<const uint8_t*>(key.first), int32_t(key.second), limits, &what, body.entries,
                          &endsWithValue)) {
            const GameCodeRecord& record = g_GameData.code[body.firstRecord];
            if (error) *error = "code " + std::to_string(body.firstRecord) + " (" + (record.name ? record.name : "?") + "): " + what;
            return false;
        }
        VM_MarkCodeEndsWithValue(key.first, endsWithValue);
    }
    g_VMLocalSlotCount = locals;
    return true;
}
