// The services of natively compiled event code: built-in calls by registry index, with-statement
// iteration and the call-stack frames.
#include "script/native_bridge.h"
#include "core/builtins.h"
#include "script/errors.h"
#include "script/vm_with.h"
#include "world/instance.h"

RValue* Builtin_CallByIndex(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index,
                            RValue** args)
{
    const BuiltinFunction* entry = Function_Entry(index);
    Value_Release(*result);
    // The index comes from compiled code; one that names no built-in is never called.
    if (!entry || !entry->function || argc < 0) {
        Error_Runtime("Builtin_CallByIndex :: no built-in function with index %d", int(index));
        return result;
    }
    g_CurrentBuiltin = entry;
    // Built-ins take their arguments as one contiguous block; the compiled caller holds
    // pointers to its own variables. The copies take no references (the caller keeps them).
    constexpr int32_t kInline = 16;
    RValue inlineBlock[kInline];
    RValue* block = argc <= kInline ? inlineBlock : new RValue[size_t(argc)];
    for (int32_t i = 0; i < argc; ++i) block[i] = *args[i];
    Function_Invoke(entry, *result, self, other, argc, block);
    if (block != inlineBlock) delete[] block;
    return result;
}

void CallStack_Pop(CallStackFrame* frame) { g_CallStack = frame->previous; }

int32_t WithIterator_Begin(VMWithIterator* iterator, CInstance** self, CInstance** other, int32_t target)
{
    iterator->savedSelf = *self;
    iterator->savedOther = *other;
    iterator->targets = nullptr;
    iterator->cursor = nullptr;
    auto singleList = [&]() {
        iterator->targets = WithTargets_Allocate(1);
        iterator->targets[0] = nullptr;
        iterator->cursor = iterator->targets + 1;
    };
    if (target == -1 || target == -6) {
        singleList();
        *other = iterator->savedSelf;
        return 1;
    }
    if (target == -2) {
        singleList();
        *self = iterator->savedOther;
        *other = iterator->savedSelf;
        return 1;
    }
    if (target == -7 || target == -5 || target == -4) return -1;
    if (target >= 100000) {
        CInstance* instance = Instance_FindById(target);
        if (!instance || !Instance_IsActive(instance)) return 0;
        singleList();
        *other = iterator->savedSelf;
        *self = instance;
        return 1;
    }
    if (target != -3 && target < 0) return 0;
    const int32_t n = WithTargets_Collect(target);
    if (n <= 0) {
        WithTargetList_Clear();
        return 0;
    }
    iterator->targets = WithTargets_Allocate(n);
    *other = iterator->savedSelf;
    iterator->cursor = WithTargetList_Fill(iterator->targets, self);
    WithTargetList_Clear();
    return n;
}

bool WithIterator_Next(VMWithIterator* iterator, CInstance** self)
{
    if (!iterator->targets) return false;
    --iterator->cursor;
    if (!*iterator->cursor) {
        ++iterator->cursor;   // stays on the null entry: further calls keep answering false
        return false;
    }
    *self = *iterator->cursor;
    return true;
}

void WithIterator_End(VMWithIterator* iterator, CInstance** self, CInstance** other)
{
    if (iterator->targets) {
        WithTargets_Free(iterator->targets);
        iterator->targets = nullptr;
        iterator->cursor = nullptr;
    }
    *self = iterator->savedSelf;
    *other = iterator->savedOther;
}
