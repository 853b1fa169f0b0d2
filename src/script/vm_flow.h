// Control-flow handlers: branches, returns and exits inline; calls and with-statements in
// vm_calls.cpp.
#pragma once
#include "script/vm.h"
#include "script/vm_unwind.h"

void PumpMessages();

// The pump of a long loop; a run that has used up its pumps (g_VMPumpsLeft) ends here.
void VM_PumpMessages(VMContext* context);

// Long loops keep the window alive: every 4,096th branch pumps the window messages.
inline void VM_CountBranch(VMContext* context)
{
    if ((++g_VMBranchCount & 4095u) == 0) VM_PumpMessages(context);
}

// Target of a branch word at `at`: its offset counts words from the branch itself.
inline int32_t VM_BranchTarget(int32_t at, uint32_t word) { return at + VM_BranchOffset(word) * 4; }

inline uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    VM_CountBranch(context);
    context->pc += VM_BranchOffset(word) * 4 - 4;
    return sp;
}

inline uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    VM_CountBranch(context);
    if (VM_Read<int32_t>(sp) != 0) context->pc += VM_BranchOffset(word) * 4 - 4;
    return sp + 4;
}

inline uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t*, VMContext* context)
{
    VM_CountBranch(context);
    if (VM_Read<int32_t>(sp) == 0) context->pc += VM_BranchOffset(word) * 4 - 4;
    return sp + 4;
}

uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);

inline uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMContext* context)
{
    // A frame ended over what it holds (a with-statement left open, values pushed for later)
    // gives that back first.
    if (__builtin_expect(sp < context->frameBase, 0)) VM_ReleaseAtReturn(context, sp, true);
    if (context->callDepth > 0) return VM_ReturnFromScript(sp, context);
    context->pc = context->end;
    return sp;
}
