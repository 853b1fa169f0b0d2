// Services for event code compiled ahead of time to native functions: calling a built-in by its
// registry index, iterating the targets of a with-statement, and the call-stack frames that
// runtime-error reports print ("called from - %s (line %d)").
#pragma once
#include <cstdint>
#include "core/value.h"
#include "script/vm.h"

struct CInstance;

// Calls the built-in at registry index `index` (resolved from its name when the game loads) with
// n arguments given as pointers. `result` is released and made undefined first; an index that
// names no built-in is a runtime error and calls nothing. No call-stack frame is pushed: the
// compiled caller keeps its own.
RValue* Builtin_CallByIndex(CInstance* self, CInstance* other, RValue* result, int32_t argc, int32_t index,
                            RValue** args);

// Compiled code links its frame in front of g_CallStack itself: {g_CallStack, name, line};
// this makes the frame's previous frame the head again.
void CallStack_Pop(CallStackFrame* frame);

// A with-statement run by compiled code; lives in the caller's own frame.
struct VMWithIterator {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** targets;   // null at position 0, then every target but the last; null: none
    CInstance** cursor;    // past the last written entry; moves back one per step
};

// Use:  if (WithIterator_Begin(&it, &self, &other, target) > 0) {
//           do { body } while (WithIterator_Next(&it, &self));
//       }
//       WithIterator_End(&it, &self, &other);
// Begin answers the number of targets (-1 for local, global and noone, which change nothing);
// the body sees the targets last collected first.
int32_t WithIterator_Begin(VMWithIterator* iterator, CInstance** self, CInstance** other, int32_t target);
bool WithIterator_Next(VMWithIterator* iterator, CInstance** self);
void WithIterator_End(VMWithIterator* iterator, CInstance** self, CInstance** other);
