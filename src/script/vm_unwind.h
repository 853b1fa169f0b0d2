// What a frame that a throw, an error or a stack overflow ends early holds on the stack: the
// strings and values its code had pushed for operations still to come, and the target lists of
// the with-statements it was inside. The stack has no kinds, so the code's own flow tells what
// lies where (VM_FrameStackAt), and the frame's with frames are read where that puts them.
#pragma once
#include <cstdint>

struct VMContext;

// Gives back what the frame at the context's frame base holds, from `top` to the frame base:
// with `innermost`, `top` is the stack as the instruction at currentInstruction found it (its
// own operands are left to it: its handler may have taken them already); else the frame is
// suspended in a call and `top` is where the call's operands ended. With `restoreSelf`, self
// and other become what they were outside the frame's outermost with-statement (a catch
// outside it goes on there). Nothing is given back when the stack is not what the code's flow
// says it is there (code whose flow cannot be proven, a top outside the frame): false.
bool VM_ReleaseFrameStack(VMContext* context, const uint8_t* top, bool innermost, bool restoreSelf);

// The top of the innermost frame for VM_ReleaseFrameStack when an interrupt is handled (the
// instruction that raised it), or null when it is not known; either way it is known no more.
const uint8_t* VM_TakeInstructionTop(VMContext* context);
