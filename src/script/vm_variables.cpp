// Stack handlers that need more than the stack: strings from the string tables, value items
// that hold references, duplication, push.b and the move form of pop.
#include "core/array.h"
#include "core/variables.h"
#include "script/errors.h"
#include "world/game_data.h"
#include "script/vm_arguments.h"
#include "script/vm_objectmodel.h"
#include "script/vm_stack.h"

// Pushes, drops, duplicates and reorders items on the VM stack, and hands the ordinary pop on to
// DoPopVariable. The stack grows downwards: a push lowers sp and writes there, and the returned
// pointer is the one to go on with. Copies and drops keep reference counts in step with the items,
// while reordering moves bytes and leaves the counts alone.
const char* const* g_VMDebugStrings = nullptr;
// Must match the table's length: the lookup checks an index against this count alone.
int32_t g_VMDebugStringCount = 0;

const char* VM_StringTableText(int32_t index)
{
    return GameData_GetString(index);
}

const char* VM_DebugStringText(int32_t index)
{
    if (index < 0 || index >= g_VMDebugStringCount || !g_VMDebugStrings) return nullptr;
    return g_VMDebugStrings[index];
}

uint8_t* DoPushString(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    const int32_t index = VM_Read<int32_t>(operand);
    const char* text = VM_Type1(word) == VMT_STRING ? VM_StringTableText(index) : VM_DebugStringText(index);
    sp -= sizeof(void*);
    // Text that is not found still pushes a pointer-sized null, so the stack depth stays the same
    // and readers of string items must accept null.
    VM_Write<RefCountedString*>(sp, text ? new RefCountedString(text) : nullptr);
    return VM_GrowStack(sp, context);
}

uint8_t* DoPopNullValue(uint8_t* sp, VMContext*)
{
    RValue v;
    std::memcpy(&v, sp, 16);
    // The throw returns here, so the item is still released and popped.
    if ((v.kind & KIND_MASK) == VALUE_UNSET) JS_ThrowReferenceError("DoPopNull : Could not find variable");
    Value_Release(v);
    return sp + 16;
}

namespace {

void CopyValue(uint8_t* to, const uint8_t* from)
{
    RValue src, dst;
    std::memcpy(&src, from, 16);
    dst.v64 = 0;
    Value_CopyInto(dst, src);
    switch (src.kind & KIND_MASK) {
    case VALUE_REAL: case VALUE_STRING: case VALUE_ARRAY: case VALUE_PTR: case VALUE_OBJECT:
    case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: case VALUE_ITERATOR: break;
    // Any other kind keeps its kind but gets a zero payload.
    default: dst.v64 = 0; break;
    }
    std::memcpy(to, &dst, 16);
}

} // namespace

uint8_t* DoDupGeneral(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    const uint8_t type = VM_Type1(word);
    if (VM_DupSwapBits(word) != 0) {
        if (type != VMT_VALUE) {
            Error_Runtime("Argument type %d currently unhandled by DoDup swap mode", type);
            return sp;
        }
        // Exchanges the e values on top with the f values below them: with e = 1 and f = 2, A B C
        // (top first) becomes B C A. No item is added or lost, so reference counts stay as they
        // are.
        const int32_t e = VM_SwapTop(word), f = VM_SwapBelow(word);
        uint8_t top[16 * 15];
        std::memcpy(top, sp, size_t(16 * e));
        std::memmove(sp, sp + 16 * e, size_t(16 * f));
        std::memcpy(sp + 16 * f, top, size_t(16 * e));
        return sp;
    }
    const int32_t size = VM_DataTypeSize(type);
    if (size == 0) return sp;
    const int32_t field = VM_DupField(word);
    const bool single = VM_DupSingle(word);
    // The field is a depth in the single form and a count less one otherwise. With field 2 and
    // 8-byte items, single copies the one item at sp + 16, and the other form copies three items,
    // 24 bytes from sp.
    const int32_t count = single ? 1 : field + 1;
    const int32_t from = single ? field * size : 0;
    // A dup can push far more than the growth margin, so the room is made before writing.
    uint8_t* room = VM_EnsureStack(sp, int64_t(count) * size, context);
    if (!room) return sp;
    // Source and target are worked out only after this, since the room may come with a different
    // stack pointer.
    sp = room;
    uint8_t* const source = sp + from;
    uint8_t* const target = sp - int64_t(count) * size;
    for (int32_t i = 0; i < count; ++i) {
        if (type == VMT_VALUE) CopyValue(target + i * size, source + i * size);
        else std::memcpy(target + i * size, source + i * size, size_t(size));
        // The raw pointer is now on the stack twice, so the string needs a second reference;
        // CopyValue has seen to value items.
        if (type == VMT_STRING) {
            RefCountedString* s = VM_Read<RefCountedString*>(target + i * size);
            if (s) ++s->refCount;
        }
    }
    return target;
}

uint8_t* DoPushBuiltin(uint32_t, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    const int32_t index = int32_t(VM_Read<uint32_t>(operand) & VM_REF_ID_MASK);
    // Stays the result when the index is out of range or there is no getter, so one value is
    // pushed even after an error.
    RValue value = Value_Real(0.0);
    const int32_t count = Variable_BuiltInCount();
    if (index < count) {
        const BuiltinVariable* v = Variable_BuiltIn(index);
        // argumentN, the read every script makes, comes straight from the argument slots.
        const int32_t n = VM_ArgumentNumber(index, v);
        // An argument the caller did not pass reads as undefined; one that is passed but not plain
        // goes through the getter below.
        if (n >= 0 && n >= g_VMArgCount) {
            value = Value_Undefined();
        } else if (n >= 0 && VM_IsPlainSetAt(&g_VMArgs[n])) {
            sp -= 16;
            VM_MoveItem(sp, reinterpret_cast<const uint8_t*>(&g_VMArgs[n]), 16);
            return VM_GrowStack(sp, context);
        } else if (v && v->getter) {
            v->getter(nullptr, ARRAY_INDEX_NONE, &value);
        }
    } else {
        Error_VM(context, "DoPushBuiltin :: variable index is out of range %d max is %d", index, count);
    }
    sp -= 16;
    VM_PutValue(sp, value);
    return VM_GrowStack(sp, context);
}
uint8_t* DoPopGeneral(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context)
{
    // Has to be caught before DoPopVariable, which rejects this type as malformed.
    if (VM_Type1(word) == VMT_ERROR) {
        // The move form: the top item goes 4n bytes deeper, the block there moves up by its size.
        const int32_t size = VM_DataTypeSize(VM_Type2(word));
        const int32_t n = VM_MoveDepth(word);
        uint8_t* const limit = context->stackMemory + context->stackSize;
        // Checked before any byte moves: the block is read up to sp + 8n, and with 4n below size
        // it would land above the top, as a 16-byte item with n = 3 would put it at sp - 4.
        if (n < 0 || size == 0 || sp + 8 * n > limit || sp + 4 * n + size > limit || 4 * n < size) {
            Error_VM(context, "Pop :: Execution Error - Instruction malformed");
            return sp;
        }
        uint8_t item[16];
        std::memcpy(item, sp, size_t(size));
        std::memmove(sp + 4 * n - size, sp + 4 * n, size_t(4 * n));
        std::memcpy(sp + 4 * n, item, size_t(size));
        return VM_MoveAdjustStack(sp, word);
    }
    return DoPopVariable(word, sp, operand, context);
}
