// What a frame that a throw, an error or a stack overflow ends early holds on the stack: the
// strings and values its code had pushed for operations still to come, and the target lists of
// the with-statements it was inside. The stack has no kinds, so the code's own flow tells what
// lies where (VM_FrameStackAt), and the frame's with frames are read where that puts them.
#pragma once
#include <cstdint>

struct VMBuffer;
struct VMContext;

// Where a frame stopped, for what `top` is (VM_ReleaseFrameStack).
enum VMFrameStop : uint8_t {
    // The innermost frame: `top` is the stack as the instruction at currentInstruction found
    // it. Its operands are left to it (its handler may have taken them already).
    VM_STOP_AT_INSTRUCTION,
    // The same, but the instruction reported an error and left its operands as they were:
    // they go too.
    VM_STOP_AT_KEPT_OPERANDS,
    // A frame suspended in a call: `top` is where the call's operands ended.
    VM_STOP_IN_CALL,
};

// Gives back what the frame at the context's frame base holds, from `top` to the frame base.
// With `restoreSelf`, self and other become what they were outside the frame's outermost
// with-statement (a catch outside it goes on there). Nothing is given back when the stack is
// not what the code's flow says it is there (code whose flow cannot be proven, a top outside
// the frame): false. The pieces that reach into the `keepBytes` bytes at `top` (above the
// instruction's operands) are left where they are, with what they hold.
bool VM_ReleaseFrameStack(VMContext* context, const uint8_t* top, VMFrameStop stop, bool restoreSelf, int32_t keepBytes = 0);

// A ret or exit at context->currentInstruction (`sp` as it found the stack) whose frame holds
// more than the instruction returns: with-statements it did not leave, values pushed for
// later. What nothing reads again goes back (each with-statement's target list, the strings
// and values), and self and other become what they were outside the frame's outermost
// with-statement. What the run's end takes as the run's result (VM_RunTakesTop) stays.
void VM_ReleaseAtReturn(VMContext* context, const uint8_t* sp, bool endsLikeExit);

// Ends the script frames above the frame at `keep` (null: every script frame, down to the
// run's base frame), innermost first: each gives back what it had pushed, then ends as its
// code ending would (its locals, arguments and try records go; real 0 in its result slot).
// `top` and `stop` say how the innermost frame stopped, and afterwards how the frame left on
// top of them did (stopped in its call). Returns the stack pointer.
uint8_t* VM_EndFramesAbove(VMContext* context, const uint8_t* keep, const uint8_t*& top, VMFrameStop& stop);

// How the innermost frame stopped when an interrupt is handled (the instruction that raised
// it): its top, null when not known; either way both are known no more.
const uint8_t* VM_TakeInstructionTop(VMContext* context, VMFrameStop& stop);

// Called by the error reporter of a handler that leaves its operands on the stack as they
// were, before it reports (the report may end the process): the run that the error ends gives
// the operands back too.
void VM_OperandsKept(VMContext* context);

// The stacks read from a code block's flow are kept for the next frame that stops at the same
// place (code that throws in a loop reads its flow once); a block that goes takes them along.
void VM_ForgetFrameStacks(const VMBuffer* holder);
// Flow passes made for frames so far (tests: a second stop at the same place makes none).
int64_t VM_FrameStackPasses();
